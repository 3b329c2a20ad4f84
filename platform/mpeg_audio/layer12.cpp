// Layers I and II: allocation, scale factors and samples up to the synthesis.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/mpeg_audio/decoder.h"

namespace platform::mpeg_audio {

const int kClassSteps[18] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

// Code-to-class rows by group; groups have allocation fields of 4, 4, 3 and 2 bits.
const AllocationTable kAllocationTables[5] = {
    {{3, 8, 12, 4},
     {{0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
      {0, 1, 2, 3, 4, 5, 6, 17},
      {0, 1, 2, 17}}},
    {{3, 8, 12, 7},
     {{0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17},
      {0, 1, 2, 3, 4, 5, 6, 17},
      {0, 1, 2, 17}}},
    {{2, 0, 6, 0}, {{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, {0, 1, 2, 4, 5, 6, 7, 8}, {}}},
    {{2, 0, 10, 0}, {{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, {0, 1, 2, 4, 5, 6, 7, 8}, {}}},
    {{4, 0, 7, 19},
     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}, {0, 1, 2, 4, 5, 6, 7, 8}, {0, 1, 2, 4}}},
};

namespace {
const int kGroupWidth[4] = {4, 4, 3, 2};

// Bits per sample code of a class; grouped classes (1, 2, 4) carry one code for three samples.
int codeBits(int cls) {
    switch (cls) {
    case 1: return 5;
    case 2: return 7;
    case 3: return 3;
    case 4: return 10;
    default: return cls - 1;
    }
}

// Returns the frame's size only when it is more than the 4 header bytes and lies wholly within
// `available`; otherwise 0, which both frame decoders treat as "no frame" and answer with {0, 0}.
int layerFrameSize(const Decoder& d, const uint8_t* frame, size_t available) {
    int size = NextFrameSize(d, frame, available);
    return size > 4 && size_t(size) <= available ? size : 0;
}
}  // namespace

// Chooses the allocation table index from header fields: 4 for id 0, and -1 for bitrate index 15,
// rate index 3, one channel at 224 or more, or two channels at 32, 48, 56 or 80. The others go by
// per-channel rate. For example, two channels at 192 give 96 per channel, so rate index 1 gives
// table 0 and any other rate index gives table 1.
int layerIIAllocationTable(int id, int mode, int rateIndex, int bitrateIndex) {
    if (id == 0) return 4;
    if (bitrateIndex == 15 || rateIndex == 3) return -1;
    int total = kBitrates[1][1][bitrateIndex];
    if (mode == 3) {
        if (total >= 224) return -1;
    } else if (total == 32 || total == 48 || total == 56 || total == 80) {
        return -1;
    }
    int perChannel = mode == 3 ? total : total / 2;
    if (bitrateIndex == 0) perChannel = 1000;  // free format: the high-rate tables
    // Low per-channel rates take the short tables: 3 at rate index 2, otherwise 2.
    if (perChannel == 32 || perChannel == 48) return rateIndex == 2 ? 3 : 2;
    if (perChannel >= 56 && perChannel <= 80) return 0;
    return rateIndex == 1 ? 0 : 1;
}

// Fills the Layer II lookup tables. The multiplier for class c is 2 / steps, and scale factor i is
// 65536 * 2^(-i/3): index 0 gives 65536 and index 3 gives 32768. The group tables split a code
// into three centred digits, lowest digit first.
void BuildLayerIITables(Decoder& d) {
    Layer12State& s = d.l12;
    s.multipliers[0] = 0;
    for (int c = 1; c < 18; ++c) s.multipliers[c] = float(2.0 / kClassSteps[c]);
    for (int i = 0; i < 64; ++i) s.scaleFactors[i] = float(65536.0 * std::pow(2.0, -i / 3.0));
    for (int code = 0; code < 32; ++code)
        for (int k = 0, v = code; k < 3; ++k, v /= 3) s.group3[code][k] = int8_t(v % 3 - 1);
    for (int code = 0; code < 128; ++code)
        for (int k = 0, v = code; k < 3; ++k, v /= 5) s.group5[code][k] = int8_t(v % 5 - 2);
    for (int code = 0; code < 1024; ++code)
        for (int k = 0, v = code; k < 3; ++k, v /= 9) s.group9[code][k] = int16_t(v % 9 - 4);
}

static void finishInit(Decoder& d, const MpegHeader& h, int samplesPerChannel, int rate) {
    d.samplesPerChannel = samplesPerChannel >> d.reduction;
    d.channelIndex = h.mode == 3 ? 0 : d.selection + 1;
    d.synthL12 = kSynthesisL12[(d.reduction + 3 * (d.eightBit ? 1 : 0)) * 5 + d.channelIndex];
    int outChannels = kOutputChannels[d.channelIndex];
    d.outputSamples = outChannels * d.samplesPerChannel;
    d.outputBytes = d.outputSamples * (d.eightBit ? 1 : 2);
    d.info.channels = outChannels;
    d.info.samplesPerFrame = d.outputSamples;
    d.info.rate = rate >> d.reduction;
    d.info.bits = d.eightBit ? 8 : 16;
    d.info.frameBytes = d.frameBytes;
    d.info.type = 0;
    // Samples left from an earlier stream must not reach the first synthesis call.
    std::memset(d.l12.samples, 0, sizeof d.l12.samples);
    ResetSynthesis(d);
}

int InitLayerI(Decoder& d, const MpegHeader& h, int, int, int, int) {
    if (d.l12.layer1Pending) {
        d.l12.layer1Mult[0] = 0;
        for (int c = 1; c < 16; ++c) d.l12.layer1Mult[c] = float(2.0 / ((2 << c) - 1));
        d.l12.layer1Pending = 0;
    }
    if (h.layerCode != 3) return 0;
    int rate = kRateHz[h.id][h.rateIndex];
    d.l12.entries = 32;
    // Subbands at or past this limit are still parsed but never stored.
    d.l12.entryLimit = std::min(entryLimitFor(d.freqLimit, rate, d.reduction), 32);
    finishInit(d, h, 384, rate);
    return 1;
}

// Sets up Layer II decoding by copying the chosen table's group sizes and class rows into the
// state. The subband count is the sum of the group sizes: table 0 gives 3 + 8 + 12 + 4 = 27, table
// 2 gives 8 and table 4 gives 30. Returns 0 for another layer or a forbidden combination.
int InitLayerII(Decoder& d, const MpegHeader& h, int, int, int, int) {
    if (h.layerCode != 2) return 0;
    int table = layerIIAllocationTable(h.id, h.mode, h.rateIndex, h.bitrateIndex);
    if (table < 0) return 0;
    const AllocationTable& t = kAllocationTables[table];
    d.l12.table = table;
    int entries = 0;
    for (int g = 0; g < 4; ++g) {
        d.l12.groupSizes[g] = t.groupSizes[g];
        entries += t.groupSizes[g];
        for (int c = 0; c < 16; ++c) d.l12.groupClass[g][c] = t.classes[g][c];
    }
    int rate = kRateHz[h.id][h.rateIndex];
    d.l12.entries = entries;
    d.l12.entryLimit = std::min(entryLimitFor(d.freqLimit, rate, d.reduction), entries);
    finishInit(d, h, 1152, rate);
    return 1;
}

// Decodes one Layer II frame. The steps run in bitstream order: allocation classes, scale-factor
// selection, scale factors, then twelve groups of three samples per subband. The samples go into
// 64-float rows, and the 36 rows are passed to the synthesis.
FrameResult DecodeLayerIIFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* out) {
    int size = layerFrameSize(d, frame, available);
    if (size == 0) return {0, 0};
    MpegHeader h;
    ParseHeader(frame, 4, h);  // fields only; the size is known
    Layer12State& s = d.l12;
    // Each frame may carry its own bitrate and so its own allocation table.
    int table = layerIIAllocationTable(h.id, h.mode, h.rateIndex, h.bitrateIndex);
    if (table < 0) return {0, 0};
    const AllocationTable& t = kAllocationTables[table];
    BitReader& br = d.bits;
    br.start(frame, frame + size);
    br.skip(32);
    // A protection bit of 0 means a 16-bit CRC follows the header.
    if (h.protection == 0) br.skip(16);

    // The channel count comes from the decoder state, not from this frame's mode.
    const int nch = d.channels;
    int sblimit = 0;
    for (int g = 0; g < 4; ++g) sblimit += t.groupSizes[g];
    // In joint stereo (mode 1), subbands below the bound have one class per channel. From the
    // bound on, a single class and a single sample set serve both channels. Mode extensions 0 to 3
    // give 4, 8, 12 or 16, clamped to the table, so table 2 with extension 3 gives 8.
    int bound = h.mode == 1 ? 4 * (h.modeExtension + 1) : sblimit;
    bound = std::min(bound, sblimit);
    const int limit = std::min(s.entryLimit, sblimit);

    // Zero-filled so that channel 1 stays silent in a single-channel frame.
    uint8_t cls[2][32] = {};
    int sb = 0;
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < t.groupSizes[g]; ++k, ++sb) {
            if (sb < bound) {
                // The field width indexes a row of matching length: a 3-bit field picks one of 8
                // classes.
                for (int ch = 0; ch < nch; ++ch) cls[ch][sb] = uint8_t(t.classes[g][br.read(kGroupWidth[g])]);
            } else {
                uint8_t c = uint8_t(t.classes[g][br.read(kGroupWidth[g])]);
                cls[0][sb] = cls[1][sb] = c;
            }
        }
    }
    // Only subbands with a nonzero class carry selection bits and scale factors; all others keep
    // 0.
    uint8_t scfsi[2][32] = {};
    for (sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (cls[ch][sb]) scfsi[ch][sb] = uint8_t(br.read(2));
    float factor[2][32][3] = {};
    for (sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            int c = cls[ch][sb];
            if (!c) continue;
            int i0, i1, i2;
            // Selection 0 sends three factors, 1 shares the first between parts 0 and 1, 2 sends
            // one for all three, and 3 shares the second between parts 1 and 2.
            switch (scfsi[ch][sb]) {
            case 0:
                i0 = br.read(6);
                i1 = br.read(6);
                i2 = br.read(6);
                break;
            case 1:
                i0 = i1 = br.read(6);
                i2 = br.read(6);
                break;
            case 2: i0 = i1 = i2 = br.read(6); break;
            default:
                i0 = br.read(6);
                i1 = i2 = br.read(6);
                break;
            }
            // The class multiplier is folded into each factor, so class 3 at index 0 gives 65536 *
            // 2/7.
            float m = s.multipliers[c];
            factor[ch][sb][0] = s.scaleFactors[i0] * m;
            factor[ch][sb][1] = s.scaleFactors[i1] * m;
            factor[ch][sb][2] = s.scaleFactors[i2] * m;
        }
    }

    // With two channels a row interleaves left and right at sb * 2 + ch; with one channel it is
    // indexed by sb.
    const int stride = nch == 2 ? 2 : 1;
    std::memset(s.samples, 0, sizeof s.samples);
    for (int gr = 0; gr < 12; ++gr) {
        // Groups 0 to 3 use scale-factor part 0, groups 4 to 7 part 1, and groups 8 to 11 part 2.
        const int part = gr >> 2;
        // Each group fills three consecutive rows, so group 5 writes rows 15 to 17.
        float* rows = &s.samples[gr * 3][0];
        for (sb = 0; sb < sblimit; ++sb) {
            int chans = sb < bound ? nch : 1;
            for (int ch = 0; ch < chans; ++ch) {
                int c = cls[ch][sb];
                if (!c) continue;
                int v[3];
                // Grouped classes read one code for all three samples: class 2 reads 7 bits and
                // splits them through the base-5 table.
                if (c == 1 || c == 2 || c == 4) {
                    int code = int(br.read(codeBits(c)));
                    for (int k = 0; k < 3; ++k)
                        v[k] = c == 1 ? s.group3[code][k] : c == 2 ? s.group5[code][k] : s.group9[code][k];
                } else {
                    int bits = codeBits(c);
                    // Ungrouped codes are centred by subtracting the midpoint. Class 5 has 15
                    // steps, reads 4 bits and subtracts 7, so codes 0 to 14 give -7 to 7.
                    int mid = (kClassSteps[c] - 1) / 2;
                    for (int k = 0; k < 3; ++k) v[k] = int(br.read(bits)) - mid;
                }
                // The codes are read before this skip so that the reader stays aligned with later
                // subbands.
                if (sb >= limit) continue;
                if (sb < bound) {
                    float f = factor[ch][sb][part];
                    for (int k = 0; k < 3; ++k) rows[k * 64 + sb * stride + ch] = float(v[k]) * f;
                } else {
                    // Past the bound, the one shared sample is scaled by each channel's own
                    // factor.
                    for (int cc = 0; cc < nch; ++cc) {
                        float f = factor[cc][sb][part];
                        for (int k = 0; k < 3; ++k) rows[k * 64 + sb * stride + cc] = float(v[k]) * f;
                    }
                }
            }
        }
    }
    d.synthL12(d, &s.samples[0][0], out, 36);
    return {size, d.outputBytes};
}

FrameResult DecodeLayerIFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* out) {
    int size = layerFrameSize(d, frame, available);
    if (size == 0) return {0, 0};
    MpegHeader h;
    ParseHeader(frame, 4, h);
    Layer12State& s = d.l12;
    BitReader& br = d.bits;
    br.start(frame, frame + size);
    br.skip(32);
    if (h.protection == 0) br.skip(16);
    const int nch = d.channels;
    int bound = h.mode == 1 ? 4 * (h.modeExtension + 1) : 32;
    // The set-up already capped this limit at 32, so it is not clamped again here.
    const int limit = s.entryLimit;

    uint8_t alloc[2][32] = {};
    for (int sb = 0; sb < 32; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < nch; ++ch) alloc[ch][sb] = uint8_t(br.read(4));
        } else {
            alloc[0][sb] = alloc[1][sb] = uint8_t(br.read(4));
        }
    }
    // Code 15 is forbidden: the rest of the frame cannot be parsed.
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (alloc[ch][sb] == 15) return {0, 0};
    float factor[2][32] = {};
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (alloc[ch][sb]) factor[ch][sb] = s.scaleFactors[br.read(6)] * s.layer1Mult[alloc[ch][sb]];

    const int stride = nch == 2 ? 2 : 1;
    // Only the 12 rows this frame writes are cleared.
    std::memset(s.samples, 0, 12 * 64 * sizeof(float));
    for (int slot = 0; slot < 12; ++slot) {
        float* row = s.samples[slot];
        for (int sb = 0; sb < 32; ++sb) {
            int chans = sb < bound ? nch : 1;
            for (int ch = 0; ch < chans; ++ch) {
                int c = alloc[ch][sb];
                if (!c) continue;
                // Allocation c reads c + 1 bits and subtracts 2^c - 1. For example, c = 3 reads 4
                // bits and subtracts 7, so code 0 gives -7 and code 14 gives 7.
                int v = int(br.read(c + 1)) - ((1 << c) - 1);
                if (sb >= limit) continue;
                if (sb < bound) {
                    row[sb * stride + ch] = float(v) * factor[ch][sb];
                } else {
                    for (int cc = 0; cc < nch; ++cc) row[sb * stride + cc] = float(v) * factor[cc][sb];
                }
            }
        }
    }
    d.synthL12(d, &s.samples[0][0], out, 12);
    return {size, d.outputBytes};
}

}  // namespace platform::mpeg_audio
