// Layer III hybrid filter: inverse MDCT, windowing and overlap-add.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/mpeg_audio/layer3_internal.h"
#include "platform/mpeg_audio/layer3_stages.h"

namespace platform::mpeg_audio {

namespace {

// The hybrid filter runs on eight neighbouring subbands at once, lane j holding subband sb0 + j:
// every lane does the same operations in the same order as one subband on its own would, so
// the vector arithmetic changes no sample. Each output is a sum over the lines in their order,
// starting from +0; a zero line adds only a zero, which leaves every sum as it is.
constexpr int kLanes = 8;
using Lanes = float[kLanes];

// Long block: lines x[k][j] with window `w`, overlap ov[i * 32 + j] in; res[i][j] the time
// samples, next[i][j] the new overlap.
inline void longGroup(const Tables& t, const Lanes* x, const float* ov, const float* w, Lanes* res, Lanes* next) {
    Lanes h[18];
    for (int r = 0; r < 18; ++r) {
        Lanes acc = {};
        for (int k = 0; k < 18; ++k) {
            const float c = t.cos36[k][r];
            for (int j = 0; j < kLanes; ++j) acc[j] += x[k][j] * c;
        }
        std::memcpy(h[r], acc, sizeof acc);
    }
    // z[i] = h[i], z[17 - i] = -h[i], z[18 + i] = z[35 - i] = h[9 + i] for i < 9.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < kLanes; ++j) {
            res[i][j] = h[i][j] * w[i] + ov[i * 32 + j];
            res[17 - i][j] = -h[i][j] * w[17 - i] + ov[(17 - i) * 32 + j];
            next[i][j] = h[9 + i][j] * w[18 + i];
            next[17 - i][j] = h[9 + i][j] * w[35 - i];
        }
}

// Short block: three 12-point transforms on the interleaved windows (line 3k + w), windowed
// and added into place.
inline void shortGroup(const Tables& t, const Lanes* x, const float* ov, Lanes* res, Lanes* next) {
    Lanes buf[36] = {};
    for (int w = 0; w < 3; ++w) {
        Lanes h[6];
        for (int r = 0; r < 6; ++r) {
            Lanes acc = {};
            for (int k = 0; k < 6; ++k) {
                const float c = t.cos12[k][r];
                for (int j = 0; j < kLanes; ++j) acc[j] += x[3 * k + w][j] * c;
            }
            std::memcpy(h[r], acc, sizeof acc);
        }
        // z[i] = h[i], z[5 - i] = -h[i], z[6 + i] = z[11 - i] = h[3 + i] for i < 3.
        Lanes* b = buf + 6 + 6 * w;
        const float* sw = t.shortWindow;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < kLanes; ++j) {
                b[i][j] += h[i][j] * sw[i];
                b[5 - i][j] += -h[i][j] * sw[5 - i];
                b[6 + i][j] += h[3 + i][j] * sw[6 + i];
                b[11 - i][j] += h[3 + i][j] * sw[11 - i];
            }
    }
    for (int i = 0; i < 18; ++i)
        for (int j = 0; j < kLanes; ++j) {
            res[i][j] = buf[i][j] + ov[i * 32 + j];
            next[i][j] = buf[18 + i][j];
        }
}

// The lines of subbands sb0.. sb0 + 7 as lanes; subbands from `dataSubbands` on read zeros.
inline void gatherLanes(const float* xr, int sb0, int dataSubbands, Lanes* x) {
    for (int j = 0; j < kLanes; ++j) {
        const int sb = sb0 + j;
        if (sb < dataSubbands)
            for (int k = 0; k < 18; ++k) x[k][j] = xr[18 * sb + k];
        else
            for (int k = 0; k < 18; ++k) x[k][j] = 0.0f;
    }
}

}  // namespace

SONIFY_VECTOR_CLONES void hybrid(Layer3State& s, int ch, const GranuleInfo& gi, int count) {
    const Tables& t = tables();
    float* out = s.hybrid[ch];
    float* ov = s.overlap[ch][0];
    const float* xr = s.xr[ch];
    const int dataSubbands = std::min((count + 17) / 18, s.subbands);
    // Subbands past the data still give out their overlap; beyond those it is zero.
    const int active = std::max(dataSubbands, std::min(s.overlapSubbands[ch], s.subbands));
    const int groups = (active + kLanes - 1) / kLanes;
    const bool shortBlock = gi.blockType == 2;
    const float* window = t.window[shortBlock ? 0 : gi.blockType];
    for (int g = 0; g < groups; ++g) {
        const int sb0 = g * kLanes;
        Lanes x[18], res[18], next[18];
        gatherLanes(xr, sb0, dataSubbands, x);
        if (!shortBlock) {
            longGroup(t, x, ov + sb0, window, res, next);
        } else {
            shortGroup(t, x, ov + sb0, res, next);
        }
        if (gi.mixed && g == 0) {
            // The two lowest subbands of a mixed block are long blocks on the normal window.
            Lanes lres[18], lnext[18];
            longGroup(t, x, ov + sb0, t.window[0], lres, lnext);
            for (int i = 0; i < 18; ++i)
                for (int j = 0; j < 2; ++j) res[i][j] = lres[i][j], next[i][j] = lnext[i][j];
        }
        // Odd subbands: every odd time sample negated (frequency inversion).
        for (int i = 1; i < 18; i += 2)
            for (int j = 1; j < kLanes; j += 2) res[i][j] = -res[i][j];
        for (int i = 0; i < 18; ++i) {
            std::memcpy(out + i * 32 + sb0, res[i], sizeof res[i]);
            std::memcpy(ov + i * 32 + sb0, next[i], sizeof next[i]);
        }
    }
    for (int i = 0; i < 18; ++i)
        std::memset(out + i * 32 + groups * kLanes, 0, size_t(32 - groups * kLanes) * sizeof(float));
    s.overlapSubbands[ch] = dataSubbands;
}

void hybridSubband(const float* lines, float* overlap, float* out, int windowType, bool shortBlock) {
    const Tables& t = tables();
    Lanes x[18] = {}, res[18], next[18];
    float ov[18 * 32] = {};
    for (int k = 0; k < 18; ++k) x[k][0] = lines[k], ov[k * 32] = overlap[k];
    if (shortBlock) shortGroup(t, x, ov, res, next);
    else longGroup(t, x, ov, t.window[windowType & 3], res, next);
    for (int i = 0; i < 18; ++i) out[i] = res[i][0], overlap[i] = next[i][0];
}

void hybridGranule(const float* lines, int count, int blockType, bool mixed, float* overlap, float* out) {
    auto s = std::make_unique<Layer3State>();
    s->subbands = 32;
    s->overlapSubbands[0] = 32;
    std::memcpy(s->xr[0], lines, sizeof s->xr[0]);
    std::memcpy(s->overlap[0], overlap, sizeof s->overlap[0]);
    GranuleInfo gi;
    gi.blockType = blockType & 3;
    gi.mixed = mixed ? 1 : 0;
    hybrid(*s, 0, gi, count);
    std::memcpy(overlap, s->overlap[0], sizeof s->overlap[0]);
    std::memcpy(out, s->hybrid[0], sizeof s->hybrid[0]);
}

}  // namespace platform::mpeg_audio
