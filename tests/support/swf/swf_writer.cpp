/*
 * Writes SWF movies for tests. SwfWriter wraps a platform MovieWriter built from MovieOptions, and
 * each tag method builds a body with the format helpers and passes it to movie_.tag, so returned
 * offsets and the final bytes come from that writer. lzmaMovie turns a finished plain "FWS" movie
 * into the LZMA-compressed "ZWS" form. The file helpers read and write whole byte vectors.
 */
#include "tests/support/swf/swf_writer.h"

#include <fstream>
#include <iterator>
#include <lzma.h>

namespace support::swf {

namespace {

namespace fmt = platform::swf;

// Each option is copied as it is into the platform's header fields.
fmt::MovieFields fields(const MovieOptions& o) {
    fmt::MovieFields f;
    f.signature = o.signature;
    f.version = o.version;
    f.frameSize = {o.xMin, o.xMax, o.yMin, o.yMax};
    f.rectBits = o.rectBits;
    f.frameRateFixed = o.frameRateFixed;
    f.frameCount = o.frameCount;
    return f;
}

}  // namespace

SwfWriter::SwfWriter(const MovieOptions& o) : movie_(fields(o)) {}

size_t SwfWriter::tag(uint16_t code, std::span<const uint8_t> body, bool forceLong) {
    return movie_.tag(code, body, forceLong);
}

size_t SwfWriter::tagHeaderOnly(uint16_t code, uint32_t declaredLength, bool forceLong) {
    return movie_.tagHeaderOnly(code, declaredLength, forceLong);
}

void SwfWriter::raw(std::span<const uint8_t> bytes) { movie_.raw(bytes); }

// ShowFrame and End carry empty bodies.
size_t SwfWriter::showFrame() { return tag(fmt::tag::ShowFrame, {}); }
size_t SwfWriter::end() { return tag(fmt::tag::End, {}); }

size_t SwfWriter::setBackgroundColor(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t body[3] = {r, g, b};
    return tag(fmt::tag::SetBackgroundColor, body);
}

size_t SwfWriter::defineBitsJpeg2(uint16_t characterId, std::span<const uint8_t> jpeg, bool forceLong) {
    return tag(fmt::tag::DefineBitsJPEG2, fmt::defineBitsJpeg2Body(characterId, jpeg, true), forceLong);
}

size_t SwfWriter::soundStreamHead(uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock, bool version2,
                                  int16_t latencySeek, bool forceLong) {
    return tag(version2 ? fmt::tag::SoundStreamHead2 : fmt::tag::SoundStreamHead,
               fmt::soundStreamHeadBody(playbackFormat, streamFormat, samplesPerBlock, latencySeek), forceLong);
}

size_t SwfWriter::soundStreamBlock(uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames,
                                   bool forceLong) {
    return tag(fmt::tag::SoundStreamBlock, fmt::mp3StreamBlockBody(sampleCount, seek, frames), forceLong);
}

size_t SwfWriter::defineSound(uint16_t soundId, uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data,
                              bool forceLong) {
    return tag(fmt::tag::DefineSound, fmt::defineSoundBody(soundId, format, sampleCount, data), forceLong);
}

size_t SwfWriter::defineMp3Sound(uint16_t soundId, uint8_t rateCode, bool stereo, uint32_t sampleCount, int16_t seek,
                                 std::span<const uint8_t> frames, bool forceLong) {
    // The seek value is stored as two little-endian bytes before the frames, as DefineSound data
    // for MP3 starts.
    std::vector<uint8_t> data = {uint8_t(uint16_t(seek)), uint8_t(uint16_t(seek) >> 8)};
    data.insert(data.end(), frames.begin(), frames.end());
    // The format byte always marks 16-bit samples.
    return defineSound(soundId, soundFormatByte(kCompressionMp3, rateCode, true, stereo), sampleCount, data, forceLong);
}

std::vector<uint8_t> SwfWriter::bytes() const { return movie_.bytes(); }
std::vector<uint8_t> SwfWriter::bytes(uint32_t declaredLength) const { return movie_.bytes(declaredLength); }
std::vector<uint8_t> SwfWriter::compressedBytes() const { return movie_.compressedBytes(9); }

std::vector<uint8_t> lzmaMovie(std::span<const uint8_t> plain) {
    // Fewer than 8 bytes or another signature gives an empty result.
    if (plain.size() < 8 || plain[0] != 'F' || plain[1] != 'W' || plain[2] != 'S') return {};
    // The older container's encoder: its 13-byte head is the 5 properties bytes and a length.
    lzma_options_lzma options;
    // lzma_lzma_preset returns true on failure.
    if (lzma_lzma_preset(&options, 6)) return {};
    lzma_stream zs = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&zs, &options) != LZMA_OK) return {};
    // The output buffer is sized ahead at 1.5 times the input plus 1024. If it proves too small,
    // the loop ends on a code other than LZMA_STREAM_END and the result is empty.
    std::vector<uint8_t> packed(plain.size() + plain.size() / 2 + 1024);
    // The 8-byte header stays uncompressed, so only the bytes after it are encoded.
    zs.next_in = plain.data() + 8;
    zs.avail_in = plain.size() - 8;
    zs.next_out = packed.data();
    zs.avail_out = packed.size();
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK) rc = lzma_code(&zs, LZMA_FINISH);
    packed.resize(packed.size() - zs.avail_out);
    lzma_end(&zs);
    if (rc != LZMA_STREAM_END || packed.size() < 13) return {};
    // The copied header keeps the uncompressed length field; only the first letter becomes 'Z'.
    std::vector<uint8_t> out(plain.begin(), plain.begin() + 8);
    out[0] = 'Z';
    // The alone encoder's head is 5 properties bytes and an 8-byte size. ZWS wants a 4-byte length
    // of the stream after the properties, so the 13 head bytes are left out of the count, and the
    // 8-byte size is dropped while the properties are kept.
    const uint32_t body = uint32_t(packed.size() - 13);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(body >> (8 * i)));
    out.insert(out.end(), packed.begin(), packed.begin() + 5);
    out.insert(out.end(), packed.begin() + 13, packed.end());
    return out;
}

bool writeBytes(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state after write reports whether opening or writing failed.
    return bool(f);
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace support::swf
