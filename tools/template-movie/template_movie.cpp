#include "template_movie.h"

#include "albix/compiler/mp3_frames.h"
#include "platform/avi/riff_format.h"
#include "platform/bytes/little_endian.h"
#include "platform/swf/tag_reader.h"
#include "platform/system/file_util.h"
#include "platform/system/process.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace template_movie {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kEnd = 0, kShowFrame = 1, kDefineShape = 2, kSetBackgroundColor = 9, kSoundStreamBlock = 19,
                   kDefineBitsJpeg2 = 21, kPlaceObject2 = 26, kRemoveObject2 = 28, kSoundStreamHead2 = 45;

using platform::bytes::appendU16;

void tag(Bytes& m, uint16_t code, const Bytes& body, bool forceLong = false) {
    platform::swf::writeTagHeader(m, code, uint32_t(body.size()), forceLong);
    m.insert(m.end(), body.begin(), body.end());
}

class BitWriter {
public:
    void bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
            if (++used_ == 8) flushByte();
        }
    }
    void sbits(int32_t value, int n) { bits(uint32_t(value), n); }
    void align() {
        if (used_ > 0) {
            acc_ = uint8_t(acc_ << (8 - used_));
            flushByte();
        }
    }
    Bytes& out() { return out_; }

private:
    void flushByte() {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
    }
    Bytes out_;
    uint8_t acc_ = 0;
    int used_ = 0;
};

// Bits a signed field needs for every value given (at least 1).
int signedBits(std::initializer_list<int32_t> values) {
    int n = 1;
    for (int32_t v : values) {
        int need = 1;
        while (need < 32 && (v < -(int64_t(1) << (need - 1)) || v >= (int64_t(1) << (need - 1)))) ++need;
        n = std::max(n, need);
    }
    return n;
}

void rect(BitWriter& w, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    int n = signedBits({xMin, xMax, yMin, yMax});
    w.bits(uint32_t(n), 5);
    for (int32_t v : {xMin, xMax, yMin, yMax}) w.sbits(v, n);
    w.align();
}

void matrix(BitWriter& w, std::optional<int32_t> scale, int32_t tx, int32_t ty) {
    if (scale) {
        w.bits(1, 1);
        int n = signedBits({*scale});
        w.bits(uint32_t(n), 5);
        w.sbits(*scale, n);
        w.sbits(*scale, n);
    } else {
        w.bits(0, 1);
    }
    w.bits(0, 1);  // no rotation
    int n = signedBits({tx, ty});
    w.bits(uint32_t(n), 5);
    w.sbits(tx, n);
    w.sbits(ty, n);
    w.align();
}

// Multiplies red, green and blue by 1 and alpha by alpha256 / 256.
void fadeTransform(BitWriter& w, int32_t alpha256) {
    w.bits(0, 1);  // no add terms
    w.bits(1, 1);  // multiply terms
    const int n = 10;
    w.bits(n, 4);
    for (int32_t v : {256, 256, 256, alpha256}) w.sbits(v, n);
    w.align();
}

// A w x h pixel rectangle filled with bitmap `bitmapId`, clipped, one bitmap pixel per pixel.
Bytes photoShape(uint16_t shapeId, uint16_t bitmapId, int w, int h) {
    const int32_t tw = w * 20, th = h * 20;
    BitWriter b;
    appendU16(b.out(), shapeId);
    rect(b, 0, tw, 0, th);
    b.out().push_back(1);     // one fill style
    b.out().push_back(0x41);  // clipped bitmap fill
    appendU16(b.out(), bitmapId);
    matrix(b, 20 << 16, 0, 0);  // 20 twips per bitmap pixel
    b.out().push_back(0);       // no line styles
    b.bits(1, 4);               // fill index bits
    b.bits(0, 4);               // line index bits
    // Move to the origin with fill style 1 on the right of the edges.
    b.bits(0, 1);
    b.bits(0b00101, 5);
    b.bits(1, 5);
    b.sbits(0, 1);
    b.sbits(0, 1);
    b.bits(1, 1);
    const int n = signedBits({tw, th, -tw, -th});
    auto edge = [&](bool vertical, int32_t d) {
        b.bits(1, 1);
        b.bits(1, 1);
        b.bits(uint32_t(n - 2), 4);
        b.bits(0, 1);  // not a general line
        b.bits(vertical ? 1 : 0, 1);
        b.sbits(d, n);
    };
    edge(false, tw);
    edge(true, th);
    edge(false, -tw);
    edge(true, -th);
    b.bits(0, 6);  // end of shape
    b.align();
    return b.out();
}

Bytes placeObject(bool first, uint16_t depth, uint16_t characterId, int32_t tx, int32_t ty, int32_t alpha256) {
    BitWriter b;
    b.out().push_back(first ? 0x0E : 0x0D);
    appendU16(b.out(), depth);
    if (first) appendU16(b.out(), characterId);
    matrix(b, std::nullopt, tx, ty);
    fadeTransform(b, alpha256);
    return b.out();
}

Bytes wavTone(int rate, int channels, double seconds) {
    const uint32_t frames = uint32_t(std::max(1.0, seconds * rate));
    const uint32_t dataBytes = frames * uint32_t(channels) * 2;
    Bytes w = platform::avi::wavHeader(platform::avi::pcmFormat(uint16_t(channels), uint32_t(rate), 16), dataBytes);
    w.reserve(w.size() + dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        // A soft chord that changes pitch each second, so the stream is not one flat tone.
        double f = 330.0 * (1.0 + 0.25 * (int(t) % 3));
        double v = 0.3 * std::sin(2 * M_PI * f * t) + 0.15 * std::sin(2 * M_PI * f * 1.5 * t);
        for (int c = 0; c < channels; ++c) {
            double s = c == 0 ? v : 0.3 * std::sin(2 * M_PI * f * 1.25 * t);
            appendU16(w, uint32_t(uint16_t(int16_t(std::lround(s * 32767)))));
        }
    }
    return w;
}

int rateHz(int code) { return code == 1 ? 11025 : code == 2 ? 22050 : 44100; }
const char* rateText(int code) { return code == 1 ? "11.025" : code == 2 ? "22.05" : "44.1"; }

std::optional<Bytes> encodeTone(const MoviePlan& plan, double seconds, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Bytes> {
        if (error) *error = why;
        return std::nullopt;
    };
    auto root = platform::system::privateTempRoot("albix-template", error);
    if (!root) return std::nullopt;
    std::string pattern = (*root / "toneXXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return fail("cannot make a temporary folder in " + root->string());
    std::filesystem::path dir(buf.data());
    struct Cleanup {
        std::filesystem::path d;
        ~Cleanup() { platform::system::removeTreeNoFollow(d); }
    } cleanup{dir};
    const int channels = plan.stereo ? 2 : 1;
    const int hz = rateHz(plan.rateCode);
    std::string wav = (dir / "tone.wav").string(), mp3 = (dir / "tone.mp3").string();
    if (!platform::system::writeFileAtomic(wav, wavTone(hz, channels, seconds), error)) return std::nullopt;
    const int kbps = plan.rateCode == 3 ? (plan.stereo ? 96 : 64) : (plan.stereo ? 48 : 32);
    auto r = platform::system::runAndWait(plan.lameProgram,
                                          {"--quiet", "-t", "--cbr", "-b", std::to_string(kbps), "-m",
                                           plan.stereo ? "s" : "m", "--resample", rateText(plan.rateCode), wav, mp3});
    if (!r.succeeded())
        return fail("lame failed: " + (r.error.empty() ? "exit status " + std::to_string(r.exitCode) : r.error));
    std::string readError;
    auto bytes = platform::system::readFile(mp3, 256u << 20, &readError);
    if (!bytes || bytes->empty()) return fail("lame wrote nothing: " + readError);
    return Bytes(bytes->begin(), bytes->end());
}

}  // namespace

std::optional<std::vector<SlotSize>> parseSlots(const std::string& text) {
    std::vector<SlotSize> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        size_t x = item.find('x');
        if (x == std::string::npos) return std::nullopt;
        SlotSize s;
        auto r1 = std::from_chars(item.data(), item.data() + x, s.width);
        auto r2 = std::from_chars(item.data() + x + 1, item.data() + item.size(), s.height);
        if (r1.ec != std::errc() || r1.ptr != item.data() + x || r2.ec != std::errc() ||
            r2.ptr != item.data() + item.size() || s.width < 1 || s.height < 1 || s.width > 8192 || s.height > 8192)
            return std::nullopt;
        out.push_back(s);
        start = end + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<int> parseRate(const std::string& text) {
    if (text == "11.025") return 1;
    if (text == "22.05") return 2;
    if (text == "44.1") return 3;
    return std::nullopt;
}

std::optional<GeneratedMovie> generateTemplateMovie(const MoviePlan& plan, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<GeneratedMovie> {
        if (error) *error = why;
        return std::nullopt;
    };
    const int n = int(plan.slots.size());
    if (n < 1 || n > 1000) return fail("between 1 and 1000 slots are needed");
    if (plan.rateCode < 1 || plan.rateCode > 3) return fail("the stream rate must be 11.025, 22.05 or 44.1 kHz");
    const int fps = std::clamp(plan.framesPerSecond, 1, 60);
    const double seconds = plan.seconds > 0 ? plan.seconds : 3.0 * n;
    if (seconds > 3600) return fail("at most an hour of movie");
    const int frames = std::max(n, int(std::lround(seconds * fps)));
    if (frames > 65535) return fail("too many frames");

    const int hz = rateHz(plan.rateCode);
    const int samplesPerFrame = plan.rateCode == 3 ? 1152 : 576;
    auto mp3 = encodeTone(plan, double(frames) / fps + 0.5, error);
    if (!mp3) return std::nullopt;
    // The encoded frames, whole ones only.
    std::vector<std::pair<size_t, size_t>> mp3Frames;
    for (size_t p = 0; p < mp3->size();) {
        int64_t len = albix::compiler::GetMp3FramesLength(*mp3, int64_t(p) + 1, 1);
        if (len <= 0 || p + size_t(len) > mp3->size()) break;
        mp3Frames.push_back({p, size_t(len)});
        p += size_t(len);
    }
    if (mp3Frames.empty()) return fail("lame wrote no MP3 frames");

    int stageW = 1, stageH = 1;
    for (auto& s : plan.slots) {
        stageW = std::max(stageW, s.width);
        stageH = std::max(stageH, s.height);
    }

    GeneratedMovie g;
    Bytes& m = g.movie;
    m = {'F', 'W', 'S', 6, 0, 0, 0, 0};
    {
        BitWriter b;
        rect(b, 0, stageW * 20, 0, stageH * 20);
        m.insert(m.end(), b.out().begin(), b.out().end());
    }
    appendU16(m, uint32_t(fps) << 8);
    appendU16(m, uint32_t(frames));
    tag(m, kSetBackgroundColor, {0, 0, 0});
    {
        const uint8_t format = uint8_t(plan.rateCode << 2 | 1 << 1 | (plan.stereo ? 1 : 0));
        Bytes head = {format, uint8_t(2 << 4 | format)};
        appendU16(head, uint32_t(std::lround(double(hz) / fps)));
        appendU16(head, 0);  // latency seek
        tag(m, kSoundStreamHead2, head);
    }
    for (int k = 0; k < n; ++k) {
        const auto& s = plan.slots[size_t(k)];
        Bytes jpeg = makeJpeg(s.width, s.height, uint32_t(k + 1));
        Bytes body;
        appendU16(body, uint32_t(k + 1));
        body.insert(body.end(), {0xFF, 0xD9, 0xFF, 0xD8});
        size_t tagAt = m.size();
        Bytes all = body;
        all.insert(all.end(), jpeg.begin(), jpeg.end());
        tag(m, kDefineBitsJpeg2, all, true);
        SlotPlacement slot;
        slot.position = uint32_t(tagAt + 6 + body.size() + 1);
        slot.placeholderLength = uint32_t(jpeg.size());
        slot.size = std::to_string(s.width) + "x" + std::to_string(s.height);
        g.slots.push_back(slot);
        tag(m, kDefineShape, photoShape(uint16_t(n + k + 1), uint16_t(k + 1), s.width, s.height));
    }

    size_t nextFrame = 0;
    uint64_t samplesSent = 0;
    for (int f = 0; f < frames; ++f) {
        const int k = int(int64_t(f) * n / frames);
        const int first = int((int64_t(k) * frames + n - 1) / n);
        const int last = int((int64_t(k + 1) * frames + n - 1) / n) - 1;
        const int span = std::max(1, last - first + 1), t = f - first;
        const auto& s = plan.slots[size_t(k)];
        // Slides across a tenth of the stage width while fading in and out.
        const double progress = span > 1 ? double(t) / (span - 1) : 0.5;
        const int32_t drift = stageW * 2;  // twips
        const int32_t tx = (stageW - s.width) * 10 + int32_t(std::lround((progress - 0.5) * drift));
        const int32_t ty = (stageH - s.height) * 10;
        const double ramp = std::max(1.0, span / 4.0);
        const double alpha = std::min({1.0, (t + 1) / ramp, (span - t) / ramp});
        if (t == 0 && k > 0) {
            Bytes remove;
            appendU16(remove, 1);
            tag(m, kRemoveObject2, remove);
        }
        tag(m, kPlaceObject2, placeObject(t == 0, 1, uint16_t(n + k + 1), tx, ty, int32_t(std::lround(alpha * 256))));

        const uint64_t due = uint64_t(f + 1) * uint64_t(hz) / uint64_t(fps);
        Bytes data;
        int count = 0;
        while (samplesSent < due && nextFrame < mp3Frames.size()) {
            auto [at, len] = mp3Frames[nextFrame++];
            data.insert(data.end(), mp3->begin() + long(at), mp3->begin() + long(at + len));
            samplesSent += uint64_t(samplesPerFrame);
            ++count;
        }
        if (count > 0) {
            Bytes block;
            appendU16(block, uint32_t(count * samplesPerFrame));
            appendU16(block, 0);
            block.insert(block.end(), data.begin(), data.end());
            tag(m, kSoundStreamBlock, block);
            ++g.soundBlocks;
        }
        tag(m, kShowFrame, {});
    }
    tag(m, kEnd, {});
    if (m.size() > UINT32_MAX) return fail("the movie would be larger than 4 GB");
    for (int i = 0; i < 4; ++i) m[4 + size_t(i)] = uint8_t(m.size() >> (8 * i));
    g.frameCount = frames;
    return g;
}

std::vector<std::vector<uint8_t>> cutAtSlots(const GeneratedMovie& movie) {
    std::vector<std::vector<uint8_t>> chunks;
    size_t from = 0;
    for (const auto& s : movie.slots) {
        size_t at = s.position - 1;
        chunks.emplace_back(movie.movie.begin() + long(from), movie.movie.begin() + long(at));
        from = at + s.placeholderLength;
    }
    chunks.emplace_back(movie.movie.begin() + long(from), movie.movie.end());
    return chunks;
}

}  // namespace template_movie
