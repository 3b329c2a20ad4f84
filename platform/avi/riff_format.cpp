/*
 * Encodes the AVI stream header, the bitmap header and the PCM record field by field,
 * little-endian and in their on-disk order, and builds plain PCM records and canonical WAVE heads
 * from them. The encode overloads append to a caller's ByteWriter so a record can sit inside a
 * larger one, while encoded wraps them for a record that stands alone.
 */
#include "platform/avi/riff_format.h"

namespace platform::avi {

void encode(ByteWriter& w, const StreamHeader& h) {
    w.u32(h.type);
    w.u32(h.handler);
    w.u32(h.flags);
    w.u16(h.priority);
    w.u16(h.language);
    w.u32(h.initialFrames);
    w.u32(h.scale);
    w.u32(h.rate);
    w.u32(h.start);
    w.u32(h.length);
    w.u32(h.suggestedBufferSize);
    w.u32(h.quality);
    w.u32(h.sampleSize);
    // The frame rectangle's four 16-bit values bring the record to its 56 bytes: eleven 32-bit
    // fields (44) plus priority and language (4) plus these 8.
    w.i16(h.frame.left);
    w.i16(h.frame.top);
    w.i16(h.frame.right);
    w.i16(h.frame.bottom);
}

void encode(ByteWriter& w, const BitmapInfoHeader& h) {
    w.u32(h.size);
    w.i32(h.width);
    w.i32(h.height);
    w.u16(h.planes);
    w.u16(h.bitCount);
    w.u32(h.compression);
    w.u32(h.sizeImage);
    w.i32(h.xPelsPerMeter);
    w.i32(h.yPelsPerMeter);
    w.u32(h.clrUsed);
    w.u32(h.clrImportant);
}

void encode(ByteWriter& w, const PcmFormat& f) {
    w.u16(f.formatTag);
    w.u16(f.channels);
    w.u32(f.samplesPerSec);
    w.u32(f.avgBytesPerSec);
    w.u16(f.blockAlign);
    w.u16(f.bitsPerSample);
}

std::vector<uint8_t> encoded(const BitmapInfoHeader& h) {
    ByteWriter w;
    encode(w, h);
    return std::move(w.bytes());
}

std::vector<uint8_t> encoded(const PcmFormat& f) {
    ByteWriter w;
    encode(w, f);
    return std::move(w.bytes());
}

PcmFormat pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    PcmFormat f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    // Bits are rounded up to whole bytes per channel: 2 channels of 24 bits give 2 * 3 = 6, and 12
    // bits would take 2 bytes each.
    f.blockAlign = uint16_t(channels * ((bits + 7) / 8));
    // The product is computed in 32 bits, e.g. 48000 * 6 = 288000.
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

std::vector<uint8_t> wavHeader(const PcmFormat& f, uint32_t dataBytes) {
    ByteWriter w;
    w.u32(makeFourCC('R', 'I', 'F', 'F'));
    // The RIFF size covers everything after its own 8-byte header: "WAVE" (4), the fmt chunk
    // header (8), the record (16) and the data header (8), so 36 + dataBytes.
    w.u32(uint32_t(4 + 8 + kPcmFormatSize + 8) + dataBytes);
    w.u32(makeFourCC('W', 'A', 'V', 'E'));
    w.u32(makeFourCC('f', 'm', 't', ' '));
    w.u32(uint32_t(kPcmFormatSize));
    encode(w, f);
    w.u32(makeFourCC('d', 'a', 't', 'a'));
    w.u32(dataBytes);
    return std::move(w.bytes());
}

}  // namespace platform::avi
