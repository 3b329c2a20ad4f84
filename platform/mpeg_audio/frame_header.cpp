// Header fields and table values; nothing here refers to the decoder, so a reader of headers
// links no more than this.
#include "platform/mpeg_audio/frame_header.h"

namespace platform::mpeg_audio {

const int kBitrates[2][3][16] = {
    // Lower sampling rates (id 0).
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    // MPEG-1 rates (id 1).
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
// Index 3 is reserved: kRate50 holds -999 there, and kRateHz holds a 1 that SampleRateHz never
// returns, since it answers 0 for that index first.
const int kRate50[2][4] = {{441, 480, 320, -999}, {882, 960, 640, -999}};
const int kRateHz[2][4] = {{22050, 24000, 16000, 1}, {44100, 48000, 32000, 1}};

MpegHeader ReadHeaderFields(const uint8_t* b) {
    MpegHeader h;
    const int nibble = b[1] >> 4;
    // sync needs 0xFF followed by a high nibble of F or E. id is the low bit of the two-bit
    // version field.
    h.sync = b[0] != 0xFF ? 0 : nibble == 0xF ? 1 : nibble == 0xE ? 2 : 0;
    h.id = (b[1] >> 3) & 1;
    h.version = (b[1] >> 3) & 3;
    h.layerCode = (b[1] >> 1) & 3;
    h.protection = b[1] & 1;
    h.bitrateIndex = b[2] >> 4;
    h.rateIndex = (b[2] >> 2) & 3;
    h.padding = (b[2] >> 1) & 1;
    h.privateBit = b[2] & 1;
    h.mode = b[3] >> 6;
    h.modeExtension = (b[3] >> 4) & 3;
    h.rightsBit = (b[3] >> 3) & 1;
    h.original = (b[3] >> 2) & 1;
    h.emphasis = b[3] & 3;
    return h;
}

int BitrateKbps(const MpegHeader& h) {
    if (h.version == kVersionReserved || h.version < 0 || h.version > 3 || h.layerCode < 1 || h.layerCode > 3 ||
        h.bitrateIndex < 0 || h.bitrateIndex > 15)
        return 0;
    // Version 1 selects the MPEG-1 row and every other version the lower-rate row. 3 - layerCode
    // maps Layer I, II, III to 0, 1, 2, so version 1, Layer III, index 9 gives kBitrates[1][2][9]
    // = 128.
    return kBitrates[h.version == kVersion1 ? 1 : 0][3 - h.layerCode][h.bitrateIndex];
}

int SampleRateHz(const MpegHeader& h) {
    if (h.rateIndex < 0 || h.rateIndex > 2) return 0;
    switch (h.version) {
    case kVersion1: return kRateHz[1][h.rateIndex];
    case kVersion2: return kRateHz[0][h.rateIndex];
    // MPEG-2.5 halves the lower rates, so index 0 gives 11025 Hz.
    case kVersion25: return kRateHz[0][h.rateIndex] / 2;
    default: return 0;
    }
}

int SamplesPerFrame(const MpegHeader& h) {
    switch (h.layerCode) {
    case 3: return 384;
    case 2: return 1152;
    case 1: return h.version == kVersion1 ? 1152 : 576;
    default: return 0;
    }
}

int FrameBytes(const MpegHeader& h) {
    const int64_t bitsPerSecond = int64_t(BitrateKbps(h)) * 1000;
    const int64_t rate = SampleRateHz(h);
    const int samples = SamplesPerFrame(h);
    if (bitsPerSecond == 0 || rate == 0 || samples == 0) return 0;
    // Layer I counts in 4-byte slots, the others in bytes.
    if (h.layerCode == 3) return int((samples / 32 * bitsPerSecond / rate + h.padding) * 4);
    return int(samples / 8 * bitsPerSecond / rate + h.padding);
}

std::optional<WalkedFrame> WalkedFrameAt(std::span<const uint8_t> data, size_t pos) {
    if (pos >= data.size() || data.size() - pos < 4) return std::nullopt;
    const MpegHeader h = ReadHeaderFields(&data[pos]);
    WalkedFrame f;
    f.bytes = FrameBytes(h);
    // Free format has no bitrate, so FrameBytes gives 0 and nothing is returned. Fewer than 4
    // remaining bytes also yield nothing.
    if (h.sync == 0 || f.bytes < 4) return std::nullopt;
    f.samples = SamplesPerFrame(h);
    f.rate = SampleRateHz(h);
    f.stereo = h.mode != 3;
    return f;
}

}  // namespace platform::mpeg_audio
