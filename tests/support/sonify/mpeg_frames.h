// Builders of small MPEG audio Layer I and II frames for the Sonify tests and fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonify_support {

class BitWriter {
public:
    void put(uint32_t value, int bits);
    std::vector<uint8_t> bytes(size_t size) const;  // zero-padded to `size`
    size_t bitCount() const { return bits_; }

private:
    std::vector<uint8_t> data_;
    size_t bits_ = 0;
};

// Writes the four header bytes for the given fields.
void putHeader(BitWriter& w, int sync, int id, int layerCode, int protection, int bitrateIndex, int rateIndex,
               int padding, int mode, int modeExtension);

// A Layer I frame whose every slot carries the same sample code per channel and subband.
struct LayerIFrame {
    int id = 1;
    int rateIndex = 0;      // 44.1 kHz
    int bitrateIndex = 12;  // 384 kbit/s
    int padding = 0;
    int mode = 0;
    int modeExtension = 0;
    int protection = 1;
    int freeFormatBytes = 0;  // frame size when bitrateIndex is 0
    uint8_t alloc[2][32] = {};
    uint8_t scalefactor[2][32] = {};
    uint16_t code[2][32] = {};
};
int layerIFrameBytes(const LayerIFrame& f);
std::vector<uint8_t> buildLayerIFrame(const LayerIFrame& f);

// A Layer II frame without any allocation (silence) of the given size or bitrate.
std::vector<uint8_t> silentLayerIIFrame(int id, int rateIndex, int bitrateIndex, int mode, int freeFormatBytes = 0,
                                        int padding = 0);
int layerIIFrameBytes(int id, int rateIndex, int bitrateIndex);

// A Layer I stereo tone: `frames` frames with a constant level in one subband per channel.
std::vector<uint8_t> layerIStream(int frames, int mode = 0, int leftBand = 0, int rightBand = 1);

}  // namespace sonify_support

namespace sonify_support {

// An MPEG-1 Layer III mono frame at 44.1 kHz: both granules carry `bigValues` pairs coded with
// `table` whose bits the caller places in `mainData` (taken as the frame's main data bytes).
struct LayerIIIGranule {
    int part23Length = 0;
    int bigValues = 0;
    int globalGain = 210;
    int table = 1;
};
std::vector<uint8_t> buildLayerIIIFrame(int bitrateIndex, int padding, int mainDataBegin,
                                        const LayerIIIGranule granules[2], const std::vector<uint8_t>& mainData);
int layerIIIFrameBytes(int bitrateIndex, int padding);

}  // namespace sonify_support

namespace sonify_support {

// A Layer III frame of any version and mode; granule slots [granule][channel] (one granule at
// the lower rates), long blocks only, `table` for all three regions, region 0 over everything.
struct LayerIIIChannel {
    int part23Length = 0;
    int bigValues = 0;
    int globalGain = 180;
    int scalefacCompress = 0;
    int table = 1;
};
std::vector<uint8_t> buildLayerIIIFrameEx(int id, int rateIndex, int bitrateIndex, int mode, int modeExtension,
                                          const LayerIIIChannel gr[2][2], const std::vector<uint8_t>& mainData);

}  // namespace sonify_support
