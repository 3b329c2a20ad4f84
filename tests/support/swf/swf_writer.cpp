#include "tests/support/swf/swf_writer.h"

#include "platform/bytes/little_endian.h"
#include "platform/swf/tag_reader.h"

#include <bit>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <zlib.h>

namespace support::swf {

namespace {

using platform::bytes::appendU16;
using platform::bytes::appendU32;

// Bits needed to hold v as a signed field.
unsigned signedBits(int32_t v) {
    uint32_t mag = v < 0 ? ~uint32_t(v) : uint32_t(v);
    return unsigned(std::bit_width(mag)) + 1;
}

class BitWriter {
public:
    void put(uint32_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) {
            acc_ = uint8_t((acc_ << 1) | ((v >> i) & 1));
            if (++used_ == 8) flush();
        }
    }
    // Pads the last byte with zero bits and hands the bytes to `out`.
    void finish(std::vector<uint8_t>& out) {
        if (used_) {
            acc_ = uint8_t(acc_ << (8 - used_));
            flush();
        }
        for (uint8_t b : out_) out.push_back(b);
    }

private:
    void flush() {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
    }
    std::vector<uint8_t> out_;
    uint8_t acc_ = 0;
    unsigned used_ = 0;
};

}  // namespace

uint8_t soundFormatByte(uint8_t compression, uint8_t rateCode, bool sixteenBit, bool stereo) {
    return uint8_t((compression << 4) | ((rateCode & 3) << 2) | (sixteenBit ? 2 : 0) | (stereo ? 1 : 0));
}

SwfWriter::SwfWriter(const MovieOptions& o) {
    data_ = {uint8_t(o.signature), 'W', 'S', o.version, 0, 0, 0, 0};
    unsigned n = o.rectBits < 0 ? 0 : unsigned(o.rectBits);
    if (o.rectBits < 0) {
        for (int32_t v : {o.xMin, o.xMax, o.yMin, o.yMax}) n = std::max(n, signedBits(v));
    }
    if (n > 31) throw std::invalid_argument("frame size field wider than 31 bits");
    BitWriter bits;
    bits.put(n, 5);
    uint32_t mask = n >= 32 ? ~0u : (1u << n) - 1;
    for (int32_t v : {o.xMin, o.xMax, o.yMin, o.yMax}) bits.put(uint32_t(v) & mask, n);
    bits.finish(data_);
    appendU16(data_, o.frameRateFixed);
    appendU16(data_, o.frameCount);
    headerSize_ = data_.size();
}

size_t SwfWriter::tag(uint16_t code, std::span<const uint8_t> body, bool forceLong) {
    size_t at = data_.size();
    platform::swf::writeTagHeader(data_, code, uint32_t(body.size()), forceLong);
    data_.insert(data_.end(), body.begin(), body.end());
    return at;
}

size_t SwfWriter::tagHeaderOnly(uint16_t code, uint32_t declaredLength, bool forceLong) {
    size_t at = data_.size();
    platform::swf::writeTagHeader(data_, code, declaredLength, forceLong);
    return at;
}

void SwfWriter::raw(std::span<const uint8_t> bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }

size_t SwfWriter::showFrame() { return tag(platform::swf::tag::ShowFrame, {}); }
size_t SwfWriter::end() { return tag(platform::swf::tag::End, {}); }

size_t SwfWriter::setBackgroundColor(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t body[3] = {r, g, b};
    return tag(platform::swf::tag::SetBackgroundColor, body);
}

size_t SwfWriter::defineBitsJpeg2(uint16_t characterId, std::span<const uint8_t> jpeg, bool forceLong) {
    std::vector<uint8_t> body;
    appendU16(body, characterId);
    body.insert(body.end(), {0xFF, 0xD9, 0xFF, 0xD8});
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    return tag(platform::swf::tag::DefineBitsJPEG2, body, forceLong);
}

size_t SwfWriter::soundStreamHead(uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock, bool version2,
                                  int16_t latencySeek, bool forceLong) {
    std::vector<uint8_t> body = {playbackFormat, streamFormat};
    appendU16(body, samplesPerBlock);
    if ((streamFormat >> 4) == kCompressionMp3) appendU16(body, uint16_t(latencySeek));
    return tag(version2 ? platform::swf::tag::SoundStreamHead2 : platform::swf::tag::SoundStreamHead, body, forceLong);
}

size_t SwfWriter::soundStreamBlock(uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames,
                                   bool forceLong) {
    std::vector<uint8_t> body;
    appendU16(body, sampleCount);
    appendU16(body, uint16_t(seek));
    body.insert(body.end(), frames.begin(), frames.end());
    return tag(platform::swf::tag::SoundStreamBlock, body, forceLong);
}

size_t SwfWriter::defineSound(uint16_t soundId, uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data,
                              bool forceLong) {
    std::vector<uint8_t> body;
    appendU16(body, soundId);
    body.push_back(format);
    appendU32(body, sampleCount);
    body.insert(body.end(), data.begin(), data.end());
    return tag(platform::swf::tag::DefineSound, body, forceLong);
}

size_t SwfWriter::defineMp3Sound(uint16_t soundId, uint8_t rateCode, bool stereo, uint32_t sampleCount, int16_t seek,
                                 std::span<const uint8_t> frames, bool forceLong) {
    std::vector<uint8_t> data;
    appendU16(data, uint16_t(seek));
    data.insert(data.end(), frames.begin(), frames.end());
    return defineSound(soundId, soundFormatByte(kCompressionMp3, rateCode, true, stereo), sampleCount, data, forceLong);
}

std::vector<uint8_t> SwfWriter::bytes() const { return bytes(uint32_t(data_.size())); }

std::vector<uint8_t> SwfWriter::bytes(uint32_t declaredLength) const {
    std::vector<uint8_t> out = data_;
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(declaredLength >> (8 * i));
    return out;
}

std::vector<uint8_t> SwfWriter::compressedBytes() const {
    auto plain = bytes();
    uLongf size = compressBound(uLong(plain.size() - 8));
    std::vector<uint8_t> out(8 + size);
    if (compress2(out.data() + 8, &size, plain.data() + 8, uLong(plain.size() - 8), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflate failed");
    for (int i = 0; i < 8; ++i) out[size_t(i)] = plain[size_t(i)];
    out[0] = 'C';
    out.resize(8 + size);
    return out;
}

bool writeBytes(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace support::swf
