#pragma once
// Records of the RIFF AVI and WAVE formats with their little-endian encodings.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::avi {

using FourCC = uint32_t;

constexpr FourCC makeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr FourCC kStreamTypeVideo = makeFourCC('v', 'i', 'd', 's');
constexpr FourCC kStreamTypeAudio = makeFourCC('a', 'u', 'd', 's');

// Index flag: the chunk can be decoded on its own.
constexpr uint32_t kIndexKeyFrame = 0x10;
// Main header flag: the file carries an idx1 index.
constexpr uint32_t kHasIndex = 0x10;

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

struct FrameRect {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
};

// The 56-byte stream header ("strh").
struct StreamHeader {
    FourCC type = 0;
    FourCC handler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
    FrameRect frame;
};
constexpr size_t kStreamHeaderSize = 56;

// The 40-byte bitmap information header (the video stream's format).
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;  // positive: rows stored bottom-up
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // 0: uncompressed RGB
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
constexpr size_t kBitmapInfoHeaderSize = 40;

// The 16-byte PCM format record.
struct PcmFormat {
    uint16_t formatTag = kWaveFormatPcm;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};
constexpr size_t kPcmFormatSize = 16;

// Little-endian byte writer for building records.
class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    size_t size() const { return bytes_.size(); }
    // Overwrites a 32-bit value written earlier (a chunk size known only later).
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void encode(ByteWriter& w, const StreamHeader& h);
void encode(ByteWriter& w, const BitmapInfoHeader& h);
void encode(ByteWriter& w, const PcmFormat& f);
std::vector<uint8_t> encoded(const BitmapInfoHeader& h);
std::vector<uint8_t> encoded(const PcmFormat& f);

} // namespace platform::avi
