/*
 * Builds MPEG Layer III test data and tag blocks. headerBytes packs header fields, and frameLength
 * gets a frame's size from per-version bitrate and sample-rate tables; syntheticFrame fills a
 * frame of that length after the header. parseHeader reads the same bit layout back so that
 * splitFrames can walk a buffer frame by frame. Separate builders produce ID3v1, ID3v2.4, APEv2
 * and Lyrics3 v2 tags. encodeToneWithLame writes a wavTone into a temporary folder, runs lame on
 * it through runProgram, reads the result back and removes the folder.
 */
#include "tests/support/swf/mp3_builder.h"

#include "tests/support/run/run.h"

#include "platform/system/file_util.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <numbers>
#include <sys/wait.h>
#include <unistd.h>

namespace support::swf {

namespace {

// Index 0 (free format), index 15 and the reserved version all give 0, which makes frameLength
// return 0.
int bitrate(const Mp3Header& h) {
    static const int v1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int v2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    if (h.bitrateIndex < 0 || h.bitrateIndex > 15) return 0;
    if (h.version == kMpeg1) return v1[h.bitrateIndex];
    if (h.version == kMpeg2 || h.version == kMpeg25) return v2[h.bitrateIndex];
    return 0;
}

// MPEG-2 halves the base rate and MPEG-2.5 quarters it; for example, index 0 under MPEG-2.5 gives
// 44100 / 4 = 11025 Hz.
int sampleRate(const Mp3Header& h) {
    static const int base[3] = {44100, 48000, 32000};
    if (h.sampleRateIndex < 0 || h.sampleRateIndex > 2) return 0;
    switch (h.version) {
    case kMpeg1: return base[h.sampleRateIndex];
    case kMpeg2: return base[h.sampleRateIndex] / 2;
    case kMpeg25: return base[h.sampleRateIndex] / 4;
    default: return 0;
    }
}

void putLe(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

std::optional<Mp3Header> parseHeader(std::span<const uint8_t> b) {
    // The first 11 bits must be sync bits; bits 2-1 of the second byte must be 01, the Layer III
    // code.
    if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
    if (((b[1] >> 1) & 3) != 1) return std::nullopt;  // Layer III only
    Mp3Header h;
    h.version = (b[1] >> 3) & 3;
    h.bitrateIndex = b[2] >> 4;
    h.sampleRateIndex = (b[2] >> 2) & 3;
    h.padding = (b[2] >> 1) & 1;
    h.channelMode = b[3] >> 6;
    // Rejecting length 0 keeps splitFrames from stepping forward by zero bytes.
    if (frameLength(h) == 0) return std::nullopt;
    return h;
}

}  // namespace

std::array<uint8_t, 4> headerBytes(const Mp3Header& h) {
    std::array<uint8_t, 4> b{};
    b[0] = 0xFF;
    // Version goes in bits 4-3, layer code 01 in bits 2-1, and bit 0 set means no CRC follows.
    b[1] = uint8_t(0xE0 | ((h.version & 3) << 3) | (1 << 1) | 1);  // Layer III, no CRC
    b[2] = uint8_t(((h.bitrateIndex & 15) << 4) | ((h.sampleRateIndex & 3) << 2) | (h.padding ? 2 : 0));
    b[3] = uint8_t((h.channelMode & 3) << 6);
    return b;
}

int frameLength(const Mp3Header& h) {
    int kbps = bitrate(h), hz = sampleRate(h);
    if (kbps == 0 || hz == 0) return 0;
    int samplesPerFrame = h.version == kMpeg1 ? 1152 : 576;
    // For MPEG-1 at 128 kbit/s and 44100 Hz: 1152 / 8 = 144, 144 * 128 * 1000 / 44100 = 417 after
    // truncation, and padding makes it 418. MPEG-2 and 2.5 use 72 in place of 144.
    return samplesPerFrame / 8 * kbps * 1000 / hz + (h.padding ? 1 : 0);
}

std::vector<uint8_t> syntheticFrame(const Mp3Header& h, uint8_t fill, int length) {
    if (length < 0) length = frameLength(h);
    // The floor of 4 keeps the header in the frame even when frameLength gives 0.
    if (length < 4) length = 4;
    auto head = headerBytes(h);
    std::vector<uint8_t> f(size_t(length), fill);
    for (size_t i = 0; i < head.size(); ++i) f[i] = head[i];
    return f;
}

std::vector<uint8_t> syntheticFrames(const Mp3Header& h, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
        // The fill byte is the frame index truncated to 8 bits, so neighbouring frames differ in
        // content.
        auto f = syntheticFrame(h, uint8_t(i));
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::vector<uint8_t> id3v1Tag() {
    std::vector<uint8_t> t(128, 0);
    const char start[] = "TAGtone";
    // The terminating NUL is not copied; the title field after "TAG" begins with "tone", and the
    // rest stays zero.
    for (size_t i = 0; i + 1 < sizeof start; ++i) t[i] = uint8_t(start[i]);
    t[127] = 255;  // no genre
    return t;
}

namespace {
void append(std::vector<uint8_t>& out, const char* text) {
    for (const char* c = text; *c; ++c) out.push_back(uint8_t(*c));
}
void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void appendSyncSafe(std::vector<uint8_t>& out, uint32_t v) {
    // Each byte carries 7 bits with the top bit clear, so only 28 bits fit; higher bits are
    // dropped.
    for (int shift : {21, 14, 7, 0}) out.push_back(uint8_t((v >> shift) & 0x7F));
}
}  // namespace

std::vector<uint8_t> id3v2Tag(size_t payload, bool footer) {
    // One APIC-like frame: its id, its size, two flag bytes, then the bytes.
    std::vector<uint8_t> frame;
    append(frame, "APIC");
    appendSyncSafe(frame, uint32_t(payload));
    frame.insert(frame.end(), {0, 0});
    frame.insert(frame.end(), payload, 0xAB);
    std::vector<uint8_t> t;
    append(t, "ID3");
    // Version 4.0, then the flags byte, where 0x10 announces a footer. The size counts only the
    // frame, not the 10-byte header or the footer. For example, payload 100 gives a 110-byte frame
    // and a 120-byte tag, or 130 bytes with the footer.
    t.insert(t.end(), {4, 0, uint8_t(footer ? 0x10 : 0)});
    appendSyncSafe(t, uint32_t(frame.size()));
    t.insert(t.end(), frame.begin(), frame.end());
    if (footer) {
        append(t, "3DI");
        t.insert(t.end(), {4, 0, 0x10});
        appendSyncSafe(t, uint32_t(frame.size()));
    }
    return t;
}

std::vector<uint8_t> apeTag(size_t payload, bool header) {
    std::vector<uint8_t> item;
    appendLe32(item, uint32_t(payload));
    appendLe32(item, 2);  // binary
    append(item, "Cover Art (Front)");
    // The key is NUL-terminated and its value follows it directly.
    item.push_back(0);
    item.insert(item.end(), payload, 0xCD);
    // Header and footer: preamble, version 2000, the size of the items and the footer, the item
    // count, flags (bit 31: there is a header; bit 29: this is the header), eight zero bytes.
    auto block = [&](bool isHeader) {
        std::vector<uint8_t> b;
        append(b, "APETAGEX");
        appendLe32(b, 2000);
        appendLe32(b, uint32_t(item.size() + 32));
        appendLe32(b, 1);
        // Bit 31 is set in both blocks whenever a header exists, bit 29 only in the leading one;
        // the size counts items and footer but not the header.
        appendLe32(b, (header ? 0x80000000u : 0) | (isHeader ? 0x20000000u : 0));
        b.insert(b.end(), 8, 0);
        return b;
    };
    std::vector<uint8_t> t;
    if (header) t = block(true);
    t.insert(t.end(), item.begin(), item.end());
    auto footer = block(false);
    t.insert(t.end(), footer.begin(), footer.end());
    return t;
}

std::vector<uint8_t> lyrics3Tag(size_t lyrics) {
    std::vector<uint8_t> t;
    append(t, "LYRICSBEGIN");
    append(t, "LYR");
    const std::string count = std::to_string(lyrics);
    // A count longer than five digits is written whole without padding.
    append(t, std::string(5 - std::min<size_t>(5, count.size()), '0').c_str());
    append(t, count.c_str());
    t.insert(t.end(), lyrics, 'a');
    // The six-digit size covers everything from "LYRICSBEGIN" through the fields, not the size
    // itself or "LYRICS200". For example, 10 lyrics bytes give 11 + 3 + 5 + 10 = 29, so the tag
    // ends "000029LYRICS200".
    const std::string size = std::to_string(t.size());
    std::vector<uint8_t> end;
    append(end, std::string(6 - std::min<size_t>(6, size.size()), '0').c_str());
    append(end, size.c_str());
    append(end, "LYRICS200");
    t.insert(t.end(), end.begin(), end.end());
    return t;
}

std::vector<std::vector<uint8_t>> splitFrames(std::span<const uint8_t> mp3) {
    std::vector<std::vector<uint8_t>> frames;
    size_t p = 0;
    while (p + 4 <= mp3.size()) {
        auto h = parseHeader(mp3.subspan(p, 4));
        if (!h) break;
        size_t len = size_t(frameLength(*h));
        // p never exceeds the size here, so the subtraction cannot wrap. Trailing bytes such as
        // tags are not returned.
        if (len > mp3.size() - p) break;
        frames.emplace_back(mp3.begin() + long(p), mp3.begin() + long(p + len));
        p += len;
    }
    return frames;
}

std::vector<uint8_t> wavTone(int rate, int channels, double seconds, double hz) {
    // The frame count truncates seconds * rate.
    uint32_t frames = uint32_t(seconds * rate);
    uint32_t dataBytes = frames * uint32_t(channels) * 2;
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    // The RIFF size is the 36 header bytes after this field plus the data.
    putLe(w, 36 + dataBytes, 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(w, 16, 4);
    putLe(w, 1, 2);  // PCM
    putLe(w, uint32_t(channels), 2);
    putLe(w, uint32_t(rate), 4);
    putLe(w, uint32_t(rate * channels * 2), 4);
    putLe(w, uint32_t(channels * 2), 2);
    putLe(w, 16, 2);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    putLe(w, dataBytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        double s = std::sin(2 * std::numbers::pi * hz * i / rate) * 0.5;
        // Samples are at half amplitude; every channel after the first is scaled by 0.7 so the
        // channels differ.
        for (int c = 0; c < channels; ++c) putLe(w, uint32_t(uint16_t(int16_t(s * 32767 * (c ? 0.7 : 1.0)))), 2);
    }
    return w;
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
    if (!output) return test_support::runQuiet(argv);
    auto r = test_support::runCapture(argv);
    *output += r.out;
    *output += r.err;
    // A process that never started, or a code of 128 or more, gives -1.
    return r.started && r.exitCode < 128 ? r.exitCode : -1;
}

bool programAvailable(const std::string& name) { return test_support::haveProgram(name); }

std::optional<std::vector<uint8_t>> encodeToneWithLame(int rate, int channels, double seconds, int kbps,
                                                       std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::vector<uint8_t>> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!programAvailable("lame")) return fail("lame is not installed");
    std::string dir = test_support::makeTempDir("lame");
    if (dir.empty()) return fail("no temporary folder");
    std::string wav = dir + "/tone.wav", mp3 = dir + "/tone.mp3";
    if (!swfbuild::writeBytes(wav, wavTone(rate, channels, seconds))) return fail("cannot write " + wav);
    std::string log;
    int rc = runProgram({"lame", "--quiet", "-t", "--cbr", "-b", std::to_string(kbps), "-m", channels == 1 ? "m" : "s",
                         "--resample", std::to_string(rate / 1000.0), wav, mp3},
                        &log);
    auto bytes = swfbuild::readBytes(mp3);
    // The folder is removed before the result is checked, so it goes on failure too.
    platform::system::removeTreeNoFollow(dir);
    if (rc != 0 || bytes.empty()) return fail("lame failed: " + log);
    return bytes;
}

}  // namespace support::swf
