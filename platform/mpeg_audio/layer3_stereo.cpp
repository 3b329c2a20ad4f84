// Layer III requantisation, stereo processing, reordering of short blocks and alias reduction.
#include <algorithm>
#include <cstring>

#include "platform/mpeg_audio/layer3_stages.h"

namespace platform::mpeg_audio {

// Each line of a band is multiplied by the granule gain gain[globalGain + 6] and the band's
// attenuation. The index is clamped to 0..261, so gainAdjust and the mid/side offset cannot leave
// the table. Long bands cover all 22 for long blocks, or mixedLongBands for a mixed block. Short
// bands are scaled only for block type 2.
void dequantize(Layer3State& s, int ch, const GranuleInfo& gi, int count) {
    const Tables& t = tables();
    float* xr = s.xr[ch];
    const int gainIndex = std::clamp(gi.globalGain + 6, 0, 261);
    const float g = t.gain[gainIndex];
    const int sc = gi.scalefacScale;
    const int16_t* lb = s.bands->longBands;
    const int16_t* sb = s.bands->shortBands;
    int longBands = 22, firstShort = 13;
    if (gi.blockType == 2) {
        longBands = gi.mixed ? s.mixedLongBands : 0;
        firstShort = gi.mixed ? 3 : 0;
    }
    // Each loop stops at the first band starting at or past count, since every line there is zero.
    for (int b = 0; b < longBands && lb[b] < count; ++b) {
        // preflag adds kPretab per band. The pretab value is capped at 3 and the scale factor at
        // 31 to stay inside attenuation[2][4][32].
        int p = gi.preflag ? kPretab[b] : 0;
        const float f = g * t.attenuation[sc][std::min(p, 3)][std::min<int>(s.sfLong[ch][b], 31)];
        for (int i = lb[b]; i < lb[b + 1]; ++i) xr[i] *= f;
    }
    if (gi.blockType != 2) return;
    for (int b = firstShort; b < 13 && 3 * sb[b] < count; ++b) {
        const int width = sb[b + 1] - sb[b];
        for (int w = 0; w < 3; ++w) {
            const float f =
                g * t.subblock[gi.subblockGain[w]] * t.attenuation[sc][0][std::min<int>(s.sfShort[ch][b][w], 31)];
            const int start = 3 * sb[b] + w * width;
            for (int i = start; i < start + width; ++i) xr[i] *= f;
        }
    }
}

namespace {

// Line ranges of the coded order: long band b, or short band b of window w.
struct Range {
    int start, end;
};
inline Range longRange(const Layer3State& s, int b) { return {s.bands->longBands[b], s.bands->longBands[b + 1]}; }
inline Range shortRange(const Layer3State& s, int b, int w) {
    const int16_t* sb = s.bands->shortBands;
    int width = sb[b + 1] - sb[b];
    return {3 * sb[b] + w * width, 3 * sb[b] + (w + 1) * width};
}
inline bool anyNonZero(const float* x, Range r) {
    for (int i = r.start; i < r.end; ++i)
        if (x[i] != 0.0f) return true;
    return false;
}

// Unscaled sum and difference; the gain offset is taken in readSideInfo.
void midSide(float* l, float* r, Range range) {
    for (int i = range.start; i < range.end; ++i) {
        float a = l[i], b = r[i];
        l[i] = a + b;
        r[i] = a - b;
    }
}

// Intensity for one band: `pos` as coded; false when the band is not intensity coded.
void intensityBand(const Layer3State& s, float* l, float* r, Range range, int pos, int maxPos) {
    const Tables& t = tables();
    float kl, kr;
    // In MPEG-1, positions 0..6 index isRatio and 7 means the band is not intensity coded. At
    // lower rates the limit is the band's maxPos, and the position is capped at 31. A band that is
    // not intensity coded gets mid/side if that is on, and is otherwise left unchanged.
    if (!s.lsf) {
        if (pos >= 7) {
            if (s.ms) midSide(l, r, range);
            return;
        }
        kl = t.isRatio[pos][0];
        kr = t.isRatio[pos][1];
    } else {
        if (pos >= maxPos) {
            if (s.ms) midSide(l, r, range);
            return;
        }
        kl = t.lsfIs[s.intensityScale][std::min(pos, 31)][0];
        kr = t.lsfIs[s.intensityScale][std::min(pos, 31)][1];
    }
    // The ratios take a factor of √2 under mid/side, where the other bands go through midSide's
    // unscaled sum and difference.
    if (s.ms) {
        kl *= 1.41421356f;
        kr *= 1.41421356f;
    }
    // Both outputs come from the left value, so the right channel's zero lines in this band are
    // replaced.
    for (int i = range.start; i < range.end; ++i) {
        float v = l[i];
        l[i] = v * kl;
        r[i] = v * kr;
    }
}

}  // namespace

// Works on xr in coded order, so it must run before reorder. The right channel's side info and
// scale factors decide which bands use intensity. Bands up to the last one holding a non-zero
// right value stay mid/side (or unchanged); the bands above use intensity.
void stereo(Layer3State& s, int granule) {
    float* l = s.xr[0];
    float* r = s.xr[1];
    const GranuleInfo& gi = s.gr[granule][1];
    if (!s.intensity) {
        if (s.ms) midSide(l, r, {0, 576});
        return;
    }
    const uint8_t* sfl = s.sfLong[1];
    if (gi.blockType != 2) {
        // last stays -1 when the right channel is all zero, which makes every band intensity
        // coded.
        int last = -1;
        for (int b = 0; b < 22; ++b)
            if (anyNonZero(r, longRange(s, b))) last = b;
        for (int b = 0; b < 22; ++b) {
            Range rg = longRange(s, b);
            if (b <= last) {
                if (s.ms) midSide(l, r, rg);
            } else {
                // Band 21 has no scale factor, so it takes band 20's position and limit.
                int bb = b == 21 ? 20 : b;
                intensityBand(s, l, r, rg, sfl[bb], s.isMaxLong[bb]);
            }
        }
        return;
    }
    const int longBands = gi.mixed ? s.mixedLongBands : 0;
    const int firstShort = gi.mixed ? 3 : 0;
    int lastShort[3] = {-1, -1, -1};
    bool shortHasData = false;
    // The last non-zero band is tracked per window, so each window's intensity region can start at
    // a different band.
    for (int w = 0; w < 3; ++w)
        for (int b = firstShort; b < 13; ++b)
            if (anyNonZero(r, shortRange(s, b, w))) lastShort[w] = b, shortHasData = true;
    if (gi.mixed) {
        int lastLong = -1;
        for (int b = 0; b < longBands; ++b)
            if (anyNonZero(r, longRange(s, b))) lastLong = b;
        for (int b = 0; b < longBands; ++b) {
            Range rg = longRange(s, b);
            // Any non-zero short value in the right channel keeps every long band of a mixed block
            // on mid/side.
            if (shortHasData || b <= lastLong) {
                if (s.ms) midSide(l, r, rg);
            } else {
                intensityBand(s, l, r, rg, sfl[b], s.isMaxLong[b]);
            }
        }
    }
    for (int w = 0; w < 3; ++w)
        for (int b = firstShort; b < 13; ++b) {
            Range rg = shortRange(s, b, w);
            if (b <= lastShort[w]) {
                if (s.ms) midSide(l, r, rg);
            } else {
                // Band 12 borrows band 11's position and limit.
                int bb = b == 12 ? 11 : b;
                intensityBand(s, l, r, rg, s.sfShort[1][bb][w], s.isMaxShort[bb]);
            }
        }
}

void reorder(Layer3State& s, int ch, const GranuleInfo& gi, int& count) {
    if (gi.blockType != 2) return;
    {
        const int16_t* sb = s.bands->shortBands;
        int b = 0;
        while (b < 12 && 3 * sb[b + 1] < count) ++b;
        if (count > 0) count = std::max(count, 3 * sb[b + 1]);
    }
    // Every value moves, so the values go through tmp. Only lines from the first short band on are
    // copied back, which keeps a mixed block's long lines as they were.
    float tmp[576];
    float* xr = s.xr[ch];
    const int16_t* sb = s.bands->shortBands;
    const int first = gi.mixed ? 3 : 0;
    for (int b = first; b < 13; ++b) {
        const int width = sb[b + 1] - sb[b];
        const int start = 3 * sb[b];
        for (int w = 0; w < 3; ++w)
            for (int k = 0; k < width; ++k) tmp[start + 3 * k + w] = xr[start + w * width + k];
    }
    const int from = 3 * sb[first];
    std::memcpy(xr + from, tmp + from, size_t(576 - from) * sizeof(float));
}

// Runs butterflies over the 8 lines on each side of the subband boundaries 18i. Pure short blocks
// are skipped, and mixed blocks handle only boundary 1. Long blocks treat every boundary whose
// lower 8 lines can hold a value. Example: count 40 gives 47 / 18 = 2 boundaries and a final count
// of max(40, 44) = 44.
void aliasReduction(Layer3State& s, int ch, const GranuleInfo& gi, int& count) {
    if (gi.blockType == 2 && !gi.mixed) return;
    const Tables& t = tables();
    float* xr = s.xr[ch];
    int boundaries = gi.blockType == 2 ? 1 : std::min((count + 7) / 18, 31);
    for (int i = 1; i <= boundaries; ++i) {
        // The eight butterflies of a boundary side by side (vector arithmetic).
        float a[8], b[8], lo[8], hi[8];
        // All values are read before any are written, so each butterfly uses the lines as they
        // were before it.
        for (int j = 0; j < 8; ++j) a[j] = xr[18 * i - 1 - j], b[j] = xr[18 * i + j];
        for (int j = 0; j < 8; ++j) {
            lo[j] = a[j] * t.cs[j] - b[j] * t.ca[j];
            hi[j] = b[j] * t.cs[j] + a[j] * t.ca[j];
        }
        for (int j = 0; j < 8; ++j) xr[18 * i - 1 - j] = lo[j], xr[18 * i + j] = hi[j];
    }
    count = std::max(count, 18 * boundaries + 8);
}

}  // namespace platform::mpeg_audio
