/*
 * Builds MPEG audio frames bit by bit for decoder tests. BitWriter packs fields highest bit first,
 * and putHeader writes the 32-bit header. The Layer I, II and III builders then add their body and
 * cut or zero-pad it to the frame length given by bitrate and sample rate.
 */
#include "tests/support/sonify/mpeg_frames.h"

namespace sonify_support {

namespace {
const int kL1Bitrate[2][16] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                               {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}};
const int kL2Bitrate[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                               {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}};
// Sample rates divided by 50, indexed by id and then rate index; row 1 holds 44100, 48000 and
// 32000 Hz.
const int kRate50[2][3] = {{441, 480, 320}, {882, 960, 640}};
}  // namespace

// Writes the low `bits` bits of value, highest first, starting a new zero byte at each byte
// boundary. put(5, 3) after 8 bits makes the second byte 0xA0.
void BitWriter::put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (bits_ % 8 == 0) data_.push_back(0);
        if ((value >> i) & 1) data_.back() |= uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

std::vector<uint8_t> BitWriter::bytes(size_t size) const {
    std::vector<uint8_t> out = data_;
    out.resize(size, 0);
    return out;
}

void putHeader(BitWriter& w, int sync, int id, int layerCode, int protection, int bitrateIndex, int rateIndex,
               int padding, int mode, int modeExtension) {
    w.put(sync == 2 ? 0xFFE : 0xFFF, 12);
    w.put(uint32_t(id), 1);
    w.put(uint32_t(layerCode), 2);
    w.put(uint32_t(protection), 1);
    w.put(uint32_t(bitrateIndex), 4);
    w.put(uint32_t(rateIndex), 2);
    w.put(uint32_t(padding), 1);
    w.put(0, 1);
    w.put(uint32_t(mode), 2);
    w.put(uint32_t(modeExtension), 2);
    w.put(0, 4);
}

int layerIFrameBytes(const LayerIFrame& f) {
    if (f.bitrateIndex == 0) return f.freeFormatBytes + 4 * f.padding;
    return (kL1Bitrate[f.id][f.bitrateIndex] * 240 / kRate50[f.id][f.rateIndex]) * 4 + 4 * f.padding;
}

std::vector<uint8_t> buildLayerIFrame(const LayerIFrame& f) {
    BitWriter w;
    putHeader(w, 1, f.id, 3, f.protection, f.bitrateIndex, f.rateIndex, f.padding, f.mode, f.modeExtension);
    // Protection 0 means a 16-bit CRC field follows the header; a fixed value fills it and no
    // checksum is computed.
    if (f.protection == 0) w.put(0xBEEF, 16);
    const int nch = f.mode == 3 ? 1 : 2;
    // In joint stereo (mode 1), the mode extension sets the subband where channels start sharing:
    // extension 0 gives 4 and 3 gives 16. Above it, one allocation serves both channels.
    const int bound = f.mode == 1 ? 4 * (f.modeExtension + 1) : 32;
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch) w.put(f.alloc[ch][sb], 4);
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
            // Scale factors stay per channel above the bound, but whether each is written follows
            // the shared allocation in alloc[0].
            int a = sb < bound ? f.alloc[ch][sb] : f.alloc[0][sb];
            if (a) w.put(f.scalefactor[ch][sb], 6);
        }
    // Twelve sample slots per subband, each code alloc + 1 bits wide; shared subbands write only
    // channel 0's code.
    for (int slot = 0; slot < 12; ++slot)
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < (sb < bound ? nch : 1); ++ch)
                if (f.alloc[ch][sb]) w.put(f.code[ch][sb], f.alloc[ch][sb] + 1);
    return w.bytes(size_t(layerIFrameBytes(f)));
}

int layerIIFrameBytes(int id, int rateIndex, int bitrateIndex) {
    return kL2Bitrate[id][bitrateIndex] * 2880 / kRate50[id][rateIndex];
}

std::vector<uint8_t> silentLayerIIFrame(int id, int rateIndex, int bitrateIndex, int mode, int freeFormatBytes,
                                        int padding) {
    BitWriter w;
    putHeader(w, 1, id, 2, 1, bitrateIndex, rateIndex, padding, mode, 0);
    // Free format (index 0) takes the caller's byte count. Either way the padding bit adds one
    // byte, and everything after the 4-byte header stays zero.
    int size = bitrateIndex == 0 ? freeFormatBytes : layerIIFrameBytes(id, rateIndex, bitrateIndex);
    return w.bytes(size_t(size + padding));
}

std::vector<uint8_t> layerIStream(int frames, int mode, int leftBand, int rightBand) {
    LayerIFrame f;
    f.mode = mode;
    // Allocation code 4: 5-bit samples of 31 steps; code 30 is +30/31, code 0 is -30/31.
    f.alloc[0][leftBand] = 4;
    f.scalefactor[0][leftBand] = 6;  // a quarter of full scale
    f.code[0][leftBand] = 30;
    if (mode != 3) {
        f.alloc[1][rightBand] = 4;
        f.scalefactor[1][rightBand] = 9;  // an eighth
        f.code[1][rightBand] = 0;
    }
    std::vector<uint8_t> out;
    auto frame = buildLayerIFrame(f);
    for (int i = 0; i < frames; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

}  // namespace sonify_support

namespace sonify_support {

int layerIIIFrameBytes(int bitrateIndex, int padding) {
    static const int kBitrate[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    // Fixed to MPEG-1 Layer III at 44100 Hz: index 9 (128 kbit/s) gives 128 * 2880 / 882 = 417
    // bytes.
    return kBitrate[bitrateIndex] * 2880 / 882 + padding;
}

std::vector<uint8_t> buildLayerIIIFrame(int bitrateIndex, int padding, int mainDataBegin,
                                        const LayerIIIGranule granules[2], const std::vector<uint8_t>& mainData) {
    BitWriter w;
    // MPEG-1 (id 1), Layer III (code 1), no CRC, rate index 0 and mono (mode 3), matching the size
    // formula above.
    putHeader(w, 1, 1, 1, 1, bitrateIndex, 0, padding, 3, 0);
    w.put(uint32_t(mainDataBegin), 9);
    w.put(0, 5);  // private bits
    w.put(0, 4);  // scale-factor selection
    for (int g = 0; g < 2; ++g) {
        const LayerIIIGranule& gr = granules[g];
        w.put(uint32_t(gr.part23Length), 12);
        w.put(uint32_t(gr.bigValues), 9);
        w.put(uint32_t(gr.globalGain), 8);
        w.put(0, 4);  // scalefac_compress: no scale-factor bits
        w.put(0, 1);  // no window switching
        w.put(uint32_t(gr.table), 5);
        w.put(uint32_t(gr.table), 5);
        w.put(uint32_t(gr.table), 5);
        w.put(15, 4);  // region0_count: the whole big-value part in region 0
        w.put(7, 3);
        w.put(0, 1);  // preflag
        w.put(0, 1);  // scalefac_scale
        w.put(0, 1);  // count1 table A
    }
    std::vector<uint8_t> frame = w.bytes(size_t(layerIIIFrameBytes(bitrateIndex, padding)));
    // Mono MPEG-1 side information is 17 bytes (18 + 2 * 59 bits = 136), so main data starts at
    // byte 21 after the 4-byte header. Data beyond the frame is dropped.
    for (size_t i = 0; i < mainData.size() && 21 + i < frame.size(); ++i) frame[21 + i] = mainData[i];
    return frame;
}

}  // namespace sonify_support

namespace sonify_support {

std::vector<uint8_t> buildLayerIIIFrameEx(int id, int rateIndex, int bitrateIndex, int mode, int modeExtension,
                                          const LayerIIIChannel gr[2][2], const std::vector<uint8_t>& mainData) {
    static const int kBitrate[2][16] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
    const int nch = mode == 3 ? 1 : 2;
    const bool lsf = id == 0;
    BitWriter w;
    putHeader(w, 1, id, 1, 1, bitrateIndex, rateIndex, 0, mode, modeExtension);
    // MPEG-2 (lsf) side information has an 8-bit main_data_begin, 1 or 2 private bits and no
    // scfsi. MPEG-1 uses 9 bits, 5 or 3 private bits and 4 scfsi bits per channel.
    w.put(0, lsf ? 8 : 9);
    w.put(0, lsf ? (nch == 1 ? 1 : 2) : (nch == 1 ? 5 : 3));
    if (!lsf) w.put(0, 4 * nch);
    for (int g = 0; g < (lsf ? 1 : 2); ++g)
        for (int ch = 0; ch < nch; ++ch) {
            const LayerIIIChannel& c = gr[g][ch];
            w.put(uint32_t(c.part23Length), 12);
            w.put(uint32_t(c.bigValues), 9);
            w.put(uint32_t(c.globalGain), 8);
            w.put(uint32_t(c.scalefacCompress), lsf ? 9 : 4);
            w.put(0, 1);
            for (int r = 0; r < 3; ++r) w.put(uint32_t(c.table), 5);
            w.put(15, 4);
            w.put(7, 3);
            if (!lsf) w.put(0, 1);
            w.put(0, 1);
            w.put(0, 1);
        }
    const size_t side = (w.bitCount() + 7) / 8;
    const int rate50 = kRate50[id][rateIndex];
    // MPEG-2 frames hold half the samples, hence 1440 instead of 2880: id 0 at 22050 Hz (441) and
    // 64 kbit/s gives 64 * 1440 / 441 = 208 bytes, with no padding.
    const int size = kBitrate[id][bitrateIndex] * (lsf ? 1440 : 2880) / rate50;
    std::vector<uint8_t> frame = w.bytes(size_t(size));
    for (size_t i = 0; i < mainData.size() && side + i < frame.size(); ++i) frame[side + i] = mainData[i];
    return frame;
}

}  // namespace sonify_support
