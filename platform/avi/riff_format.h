#pragma once
// Records of the RIFF AVI and WAVE formats with their little-endian encodings.

#include "platform/bytes/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::avi {

using FourCC = uint32_t;

constexpr FourCC makeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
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

using platform::bytes::ByteWriter;
using platform::bytes::readU16;
using platform::bytes::readU32;

void encode(ByteWriter& w, const StreamHeader& h);
void encode(ByteWriter& w, const BitmapInfoHeader& h);
void encode(ByteWriter& w, const PcmFormat& f);
std::vector<uint8_t> encoded(const BitmapInfoHeader& h);
std::vector<uint8_t> encoded(const PcmFormat& f);

// Plain PCM: block alignment and byte rate follow from the channels and the sample width.
PcmFormat pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);
// The 44-byte head of a canonical WAVE file: RIFF, "fmt " with the record, and the "data" chunk
// header for dataBytes of samples.
std::vector<uint8_t> wavHeader(const PcmFormat& f, uint32_t dataBytes);

}  // namespace platform::avi
