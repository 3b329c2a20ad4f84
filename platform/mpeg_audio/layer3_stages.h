// Layer III decoder state, tables and stages, shared by the files that hold them: layer3.cpp
// (set-up, frames and granules), layer3_side_info.cpp (side information and scale factors),
// layer3_huffman.cpp, layer3_stereo.cpp (requantisation, stereo, reorder, alias reduction) and
// layer3_hybrid.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mpeg_audio/decoder.h"
#include "platform/mpeg_audio/layer3_tables.h"

namespace platform::mpeg_audio {

constexpr int kReservoirBytes = 8192;

struct GranuleInfo {
    int part23Length = 0;
    int bigValues = 0;
    int globalGain = 0;
    int scalefacCompress = 0;
    int windowSwitching = 0;
    int blockType = 0;
    int mixed = 0;
    int tableSelect[3] = {};
    int subblockGain[3] = {};
    int region0 = 0;
    int region1 = 0;
    int preflag = 0;
    int scalefacScale = 0;
    int count1Table = 0;
};

// Decoding tables for one Huffman code: entries are leaves (value, length) or links to a
// sub-table read with its own width.
struct HuffmanDecoder {
    std::vector<uint32_t> entries;  // leaf: 0x80000000 | len << 16 | x << 8 | y; link: width << 24 | offset
    int rootWidth = 0;
};

struct Tables {
    HuffmanDecoder huffman[32];
    float gain[262];
    float attenuation[2][4][32];
    static constexpr int kPowSize = 8207 + 16;  // |v| up to 15 + 2^13 - 1
    float pow43[kPowSize];                      // |v|^(4/3)
    float subblock[8];
    float cs[8], ca[8];
    float window[4][36];
    float shortWindow[12];
    // Stored input-major ([k][output]) so one input scales a whole row of outputs at once: the
    // outputs are independent sums, which the compiler turns into vector arithmetic while each
    // sum keeps its order of additions.
    alignas(16) float cos36[18][20];  // columns: outputs 0..8 and 18..26 (two spare)
    alignas(16) float cos12[6][8];    // columns: outputs 0..2 and 6..8 of the 12-point transform
    float isRatio[7][2];              // MPEG-1 intensity: (left, right) by position 0..6
    float lsfIs[2][32][2];
};

struct Layer3State {
    // Set up per stream.
    bool lsf = false;
    int versionRow = 1;
    const BandTable* bands = nullptr;
    int lineLimit = 576, longLimit = 576, shortLimit = 576, subbands = 32;
    int mixedLongBands = 8;
    int halfOutputBytes = 0;
    uint8_t fill = 0;
    int outChannels = 2;
    int selection = 0;  // 0 both, 1 mix, 2 left (or the only channel), 3 right

    // Reservoir.
    uint8_t reservoir[kReservoirBytes];
    int held = 0;

    // Current frame.
    int nch = 2;
    bool ms = false, intensity = false;
    int mainDataBegin = 0;
    int scfsi[2] = {};
    GranuleInfo gr[2][2];

    // Scale factors per channel; granule 1 of an MPEG-1 frame overwrites only what it carries.
    uint8_t sfLong[2][22] = {};
    uint8_t sfShort[2][13][3] = {};
    // Lower-rate intensity: the position meaning "no intensity" per band, and the scale.
    uint8_t isMaxLong[22] = {};
    uint8_t isMaxShort[13] = {};
    int intensityScale = 0;

    alignas(16) float xr[2][576];
    int lines[2] = {};                     // lines holding values
    alignas(32) float overlap[2][18][32];  // [time sample][subband]
    int overlapSubbands[2] = {};
    alignas(16) float hybrid[2][18 * 32];
};

// Tables computed once, on first use.
const Tables& tables();
void buildHuffman(HuffmanDecoder& hd, const HuffmanCode& code);

// The stages of a granule, in the order the decoder runs them.
int readSideInfo(Layer3State& s, BitReader& br, int gainAdjust);
void readScaleFactors(Layer3State& s, BitReader& br, const GranuleInfo& gi, int ch, int granule);
void readLsfScaleFactors(Layer3State& s, BitReader& br, GranuleInfo& gi, int ch);
// Decodes the Huffman part into xr as signed |v|^(4/3), zero beyond the coded values; returns
// the lines up to the last non-zero one, -1 when damaged.
int decodeSpectrum(Layer3State& s, BitReader& br, const GranuleInfo& gi, int64_t endBits, float* xr);
// Scales the signed |v|^(4/3) in xr (coded order, short bands window after window) by the band
// factors. The long and short bands of a mixed block meet at one line, so every line is scaled
// once. A zero line stays +0: the factors are positive.
void dequantize(Layer3State& s, int ch, const GranuleInfo& gi, int count);
void stereo(Layer3State& s, int granule);
// Short bands from coded order (window after window) into frequency order with the windows
// interleaved: line 3k + w of a subband is value k of window w. The values of a band then spread
// over the whole band, so `count` (lines up to the last non-zero one) grows to the end of the
// band that holds the last coded value.
void reorder(Layer3State& s, int ch, const GranuleInfo& gi, int& count);
void aliasReduction(Layer3State& s, int ch, const GranuleInfo& gi, int& count);
// Inverse MDCT, windowing and overlap-add; writes the time slots of one channel.
void hybrid(Layer3State& s, int ch, const GranuleInfo& gi, int count);

}  // namespace platform::mpeg_audio
