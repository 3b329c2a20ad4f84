// Layer III side information and scale factors.
#include <algorithm>
#include <cstring>

#include "platform/mpeg_audio/layer3_stages.h"

namespace platform::mpeg_audio {

// Fills s.mainDataBegin, s.scfsi and one GranuleInfo per granule and channel from the side
// information. It returns -1 as soon as a granule claims more than 288 big-value pairs, and 0
// otherwise. s.nch, s.lsf and s.ms must already be set for the frame, because they choose the
// field widths, the granule count and the gain offset.
int readSideInfo(Layer3State& s, BitReader& br, int gainAdjust) {
    const int nch = s.nch;
    const int granules = s.lsf ? 1 : 2;
    // Lower-rate streams have one granule and narrower fields. main_data_begin is 8 bits against
    // 9, and the bits skipped next are 1 or 2 against 5 or 3, for one or two channels.
    s.mainDataBegin = int(br.read(s.lsf ? 8 : 9));
    br.skip(s.lsf ? (nch == 1 ? 1 : 2) : (nch == 1 ? 5 : 3));
    if (!s.lsf)
        for (int ch = 0; ch < nch; ++ch) s.scfsi[ch] = int(br.read(4));
    else s.scfsi[0] = s.scfsi[1] = 0;
    for (int g = 0; g < granules; ++g)
        for (int ch = 0; ch < nch; ++ch) {
            GranuleInfo& gi = s.gr[g][ch];
            gi.part23Length = int(br.read(12));
            gi.bigValues = int(br.read(9));
            // 288 pairs are 576 lines, a whole granule.
            if (gi.bigValues > 288) return -1;
            // When mid/side is on, every band of both channels loses 2 gain steps. gainAdjust is
            // added as given, and dequantize clamps the resulting index.
            gi.globalGain = int(br.read(8)) + gainAdjust - (s.ms ? 2 : 0);
            gi.scalefacCompress = int(br.read(s.lsf ? 9 : 4));
            gi.windowSwitching = int(br.read(1));
            if (gi.windowSwitching) {
                gi.blockType = int(br.read(2));
                gi.mixed = int(br.read(1));
                gi.tableSelect[0] = int(br.read(5));
                gi.tableSelect[1] = int(br.read(5));
                gi.tableSelect[2] = 0;
                for (int w = 0; w < 3; ++w) gi.subblockGain[w] = int(br.read(3));
                // With window switching the region counts are not coded but fixed: 5 and 15 for
                // lower-rate short blocks, 7 and 13 otherwise.
                if (s.lsf && gi.blockType == 2) {
                    gi.region0 = 5;
                    gi.region1 = 15;
                } else {
                    gi.region0 = 7;
                    gi.region1 = 13;
                }
                // Block type 0 with window switching is reserved; decode it as a long block.
                if (gi.blockType == 0) gi.mixed = 0;
            } else {
                gi.blockType = 0;
                gi.mixed = 0;
                for (int r = 0; r < 3; ++r) gi.tableSelect[r] = int(br.read(5));
                for (int w = 0; w < 3; ++w) gi.subblockGain[w] = 0;
                gi.region0 = int(br.read(4));
                gi.region1 = int(br.read(3));
            }
            // preflag is coded only in MPEG-1; for lower rates readLsfScaleFactors sets it from
            // scalefacCompress.
            gi.preflag = s.lsf ? 0 : int(br.read(1));
            gi.scalefacScale = int(br.read(1));
            gi.count1Table = int(br.read(1));
        }
    return 0;
}

// Reads MPEG-1 scale factors for one channel and granule. The field widths come from kSlen by
// scalefacCompress: l1 for the lower bands, l2 for the upper ones.
void readScaleFactors(Layer3State& s, BitReader& br, const GranuleInfo& gi, int ch, int granule) {
    const int l1 = kSlen[gi.scalefacCompress][0], l2 = kSlen[gi.scalefacCompress][1];
    uint8_t* sl = s.sfLong[ch];
    // Short blocks ignore scfsi. A mixed block first reads long bands 0..7 and starts its short
    // bands at 3. Short bands 0..5 use l1 and 6..11 use l2, three windows each. Band 12 has no
    // factor and is set to 0.
    if (gi.blockType == 2) {
        int firstShort = 0;
        if (gi.mixed) {
            for (int b = 0; b < 8; ++b) sl[b] = uint8_t(br.read(l1));
            firstShort = 3;
        }
        for (int b = firstShort; b < 12; ++b)
            for (int w = 0; w < 3; ++w) s.sfShort[ch][b][w] = uint8_t(br.read(b < 6 ? l1 : l2));
        for (int w = 0; w < 3; ++w) s.sfShort[ch][12][w] = 0;
        return;
    }
    static const int kGroupStart[5] = {0, 6, 11, 16, 21};
    for (int g = 0; g < 4; ++g) {
        // Group 0 is the highest scfsi bit. For example, scfsi 8 keeps bands 0..5 in granule 1.
        // This relies on sfLong still holding granule 0's values, so granule 0 must be read first.
        if (granule == 1 && (s.scfsi[ch] & (8 >> g))) continue;  // kept from granule 0
        for (int b = kGroupStart[g]; b < kGroupStart[g + 1]; ++b) sl[b] = uint8_t(br.read(g < 2 ? l1 : l2));
    }
    sl[21] = 0;
}

// Splits scalefacCompress into up to four field widths len[] and a row of kLsfBandCounts. Example:
// sfc 123 gives len 1, 2, 2, 3 and row 0. For the right channel of an intensity frame, the low bit
// becomes intensityScale instead. Example: sfc 101 gives scale 1 and t 50, so len 1, 2, 2 and row
// 3.
void readLsfScaleFactors(Layer3State& s, BitReader& br, GranuleInfo& gi, int ch) {
    int len[4] = {};
    int row = 0;
    const int sfc = gi.scalefacCompress;
    if (s.intensity && ch == 1) {
        s.intensityScale = sfc & 1;
        const int t = sfc >> 1;
        if (t < 180) {
            len[0] = t / 36, len[1] = (t % 36) / 6, len[2] = t % 6, row = 3;
        } else if (t < 244) {
            int u = t - 180;
            len[0] = u >> 4, len[1] = (u >> 2) & 3, len[2] = u & 3, row = 4;
        } else {
            int u = t - 244;
            len[0] = u / 3, len[1] = u % 3, row = 5;
        }
        gi.preflag = 0;
    } else if (sfc < 400) {
        len[0] = (sfc >> 4) / 5, len[1] = (sfc >> 4) % 5, len[2] = (sfc & 15) >> 2, len[3] = sfc & 3;
        row = 0;
        gi.preflag = 0;
    } else if (sfc < 500) {
        int t = sfc - 400;
        len[0] = (t >> 2) / 5, len[1] = (t >> 2) % 5, len[2] = t & 3;
        row = 1;
        gi.preflag = 0;
    } else {
        int t = sfc - 500;
        len[0] = t / 3, len[1] = t % 3;
        row = 2;
        gi.preflag = 1;
    }
    const int kind = gi.blockType == 2 ? (gi.mixed ? 2 : 1) : 0;
    const uint8_t* counts = kLsfBandCounts[row][kind];
    // Both tables are cleared, so bands the counts never reach read as 0.
    std::memset(s.sfLong[ch], 0, sizeof s.sfLong[ch]);
    std::memset(s.sfShort[ch], 0, sizeof s.sfShort[ch]);
    int slot = 0;
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < counts[g]; ++k, ++slot) {
            uint8_t v = uint8_t(len[g] ? br.read(len[g]) : 0);
            // maxPos is the all-ones value of the field, which stereo treats as "not intensity
            // coded". A zero-width group gives maxPos 0, so its bands are never intensity coded.
            uint8_t maxPos = uint8_t((1 << len[g]) - 1);
            if (kind == 0) {
                // Slots past band 21 are still read from the stream but dropped.
                if (slot < 22) s.sfLong[ch][slot] = v, s.isMaxLong[slot] = maxPos;
            } else {
                int j = slot;
                // In a mixed block the first 6 values are long bands 0..5. Later values continue
                // at short band 3, window by window: slot 6 becomes band 3 window 0, and slot 8
                // becomes band 3 window 2.
                if (kind == 2) {
                    if (j < 6) {
                        s.sfLong[ch][j] = v;
                        s.isMaxLong[j] = maxPos;
                        continue;
                    }
                    j = j - 6 + 9;  // short band 3 onwards
                }
                if (j / 3 < 13) s.sfShort[ch][j / 3][j % 3] = v, s.isMaxShort[j / 3] = maxPos;
            }
        }
    }
    // The last bands carry no scale factor; intensity there follows the band before.
    s.isMaxLong[21] = s.isMaxLong[20];
    s.isMaxShort[12] = s.isMaxShort[11];
}

}  // namespace platform::mpeg_audio
