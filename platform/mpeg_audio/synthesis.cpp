// Polyphase synthesis: a fast 32-point DCT per slot, a ring of DCT outputs per channel and a
// 16-tap window per output sample, then PCM conversion.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/mpeg_audio/decoder.h"

namespace platform::mpeg_audio {

// Synthesis window D[i] in units of 2^-16.
static const int32_t kWindowUnits[] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,     -4,
    -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,    -16,    -17,
    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,
    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,
    -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,    218,    222,    225,    227,    228,
    228,    227,    224,    221,    215,    208,    200,    189,    177,    163,    146,    127,    106,    83,
    57,     29,     -2,     -36,    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,   -459,   -519,
    -581,   -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,
    -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,
    -2080,  -2063,  2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,
    794,    605,    402,    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,
    -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
    -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,   4561,
    3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,  -9975,  -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838,
    -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,  74992,  74856,  74630,  74313,  73908,  73415,  72835,  72169,  71420,
    70590,  69679,  68692,  67629,  66494,  65290,  64019,  62684,  61289,  59838,  58333,  56778,  55178,  53534,
    51853,  50137,  48390,  46617,  44821,  43006,  41176,  39336,  37489,  35640,  33791,  31947,  30112,  28289,
    26482,  24694,  22929,  21189,  19478,  17799,  16155,  14548,  12980,  11455,  9975,   8540,   7154,   5818,
    4533,   3300,   2122,   998,    -70,    -1082,  -2037,  -2935,  -3776,  -4561,  -5288,  -5959,  6574,   7134,
    7640,   8092,   8492,   8840,   9139,   9389,   9592,   9750,   9863,   9935,   9966,   9959,   9916,   9838,
    9727,   9585,   9416,   9219,   8998,   8755,   8491,   8209,   7910,   7597,   7271,   6935,   6589,   6237,
    5879,   5517,   5153,   4788,   4425,   4063,   3705,   3351,   3004,   2663,   2330,   2006,   1692,   1388,
    1095,   814,    545,    288,    45,     -185,   -402,   -605,   -794,   -970,   -1131,  -1280,  -1414,  -1535,
    -1644,  -1739,  -1822,  -1893,  -1952,  -2000,  2037,   2063,   2080,   2087,   2085,   2075,   2057,   2032,
    2001,   1962,   1919,   1870,   1817,   1759,   1698,   1634,   1567,   1498,   1428,   1356,   1283,   1210,
    1137,   1064,   991,    919,    848,    779,    711,    645,    581,    519,    459,    401,    347,    294,
    244,    197,    153,    111,    72,     36,     2,      -29,    -57,    -83,    -106,   -127,   -146,   -163,
    -177,   -189,   -200,   -208,   -215,   -221,   -224,   -227,   -228,   -228,   -227,   -225,   -222,   -218,
    213,    208,    202,    196,    190,    183,    176,    169,    161,    154,    147,    139,    132,    125,
    117,    111,    104,    97,     91,     85,     79,     73,     68,     63,     58,     53,     49,     45,
    41,     38,     35,     31,     29,     26,     24,     21,     19,     17,     16,     14,     13,     11,
    10,     9,      8,      7,      7,      6,      5,      5,      4,      4,      3,      3,      2,      2,
    2,      2,      1,      1,      1,      1,      1,      1,
};

static_assert(sizeof kWindowUnits / sizeof kWindowUnits[0] == 512);

const float kSynthesisWindow[512] = {
#define W(i) float(kWindowUnits[i] / 65536.0)
#define W8(i) W(i), W(i + 1), W(i + 2), W(i + 3), W(i + 4), W(i + 5), W(i + 6), W(i + 7)
#define W64(i) W8(i), W8(i + 8), W8(i + 16), W8(i + 24), W8(i + 32), W8(i + 40), W8(i + 48), W8(i + 56)
    W64(0), W64(64), W64(128), W64(192), W64(256), W64(320), W64(384), W64(448),
#undef W64
#undef W8
#undef W
};

namespace {

// 0.5 / cos((2k+1) pi / (2L)) for the butterfly of block length L.
struct DctCoefficients {
    float c32[16], c16[8], c8[4], c4[2], c2[1];
    DctCoefficients() {
        const double pi = 4.0 * std::atan(1.0);
        auto fill = [&](float* c, int L) {
            for (int k = 0; k < L / 2; ++k) c[k] = float(0.5 / std::cos((2 * k + 1) * pi / (2 * L)));
        };
        fill(c32, 32);
        fill(c16, 16);
        fill(c8, 8);
        fill(c4, 4);
        fill(c2, 2);
    }
    const float* forLength(int L) const {
        switch (L) {
        case 32: return c32;
        case 16: return c16;
        case 8: return c8;
        case 4: return c4;
        default: return c2;
        }
    }
};

const DctCoefficients& dctCoefficients() {
    static const DctCoefficients c;
    return c;
}

// The folded sums a[k] = in[k] + in[N-1-k] and scaled differences b[k] = (in[k] - in[N-1-k]) c[k],
// four at a time where the processor has vector registers (the same operations on each value).
// T is float, or a vector of floats holding one slot per lane.
template <int N, class T> [[gnu::always_inline]] inline void fold(const T* in, T* a, T* b, const float* c) {
#if defined(__SSE2__)
    if constexpr (N >= 8 && std::is_same_v<T, float>) {
        for (int k = 0; k < N / 2; k += 4) {
            __m128 lo = _mm_loadu_ps(in + k);
            __m128 hi = _mm_loadu_ps(in + N - 4 - k);
            hi = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_ps(a + k, _mm_add_ps(lo, hi));
            _mm_storeu_ps(b + k, _mm_mul_ps(_mm_sub_ps(lo, hi), _mm_loadu_ps(c + k)));
        }
        return;
    }
#endif
    for (int k = 0; k < N / 2; ++k) {
        a[k] = in[k] + in[N - 1 - k];
        b[k] = (in[k] - in[N - 1 - k]) * c[k];
    }
}

// Lee's recursive split: even outputs are the DCT of the folded sums, odd outputs come from the
// DCT of the scaled differences, added pairwise.
template <int N, class T> [[gnu::always_inline]] inline void dct(const T* in, T* out, const DctCoefficients& cf) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        T a[N / 2], b[N / 2], A[N / 2], B[N / 2];
        const float* c = cf.forLength(N);
        fold<N>(in, a, b, c);
        dct<N / 2>(a, A, cf);
        dct<N / 2>(b, B, cf);
        for (int k = 0; k < N / 2; ++k) out[2 * k] = A[k];
        for (int k = 0; k < N / 2 - 1; ++k) out[2 * k + 1] = B[k] + B[k + 1];
        out[N - 1] = B[N / 2 - 1];
    }
}

inline void storeSample(uint8_t* pcm, int index, int32_t v, bool eightBit) {
    if (eightBit) {
        pcm[index] = pcm8(v);
    } else {
        pcm[2 * index] = uint8_t(v);
        pcm[2 * index + 1] = uint8_t(v >> 8);
    }
}

// Pushes one slot into a ring and writes N = 32 >> R samples, every `step` places. A ring row is
// the slot's 64-value V vector of the standard's synthesis, built from the 32 DCT outputs by
// V's symmetries; each row is stored twice (at p and p + 16) so 16 consecutive rows never wrap.
// Output j is then sum over q of D[64q + j] V(2q)[j] + D[64q + 32 + j] V(2q + 1)[32 + j],
// with V(m) the row m slots back, which the compiler turns into vector arithmetic.
// `y` holds the slot's 32 DCT outputs.
template <int R, bool E8> inline void windowSlot(float (*ring)[64], int& pos, const float* y, uint8_t* pcm, int step) {
    constexpr int N = 32 >> R;
    constexpr int f = 1 << R;
    const int p = pos;
    float* v = ring[p];
    for (int j = 0; j < 16; ++j) {
        v[j] = y[16 + j];
        v[32 + j] = -y[16 - j];
    }
    v[16] = 0.0f;
    for (int j = 17; j < 32; ++j) v[j] = -y[48 - j];
    for (int j = 16; j < 32; ++j) v[32 + j] = -y[j - 16];
    std::memcpy(ring[p + 16], v, 64 * sizeof(float));
    alignas(32) float acc[32] = {};
    for (int q = 0; q < 8; ++q) {
        const float* even = ring[p + 2 * q];
        const float* odd = ring[p + 2 * q + 1] + 32;
        const float* de = kSynthesisWindow + 64 * q;
        const float* dd = de + 32;
        for (int j = 0; j < 32; ++j) acc[j] += de[j] * even[j] + dd[j] * odd[j];
    }
    // pcmClip on all samples at once (clamp, then truncate), then the stores.
    int32_t v32[N];
    for (int jj = 0; jj < N; ++jj) v32[jj] = int32_t(std::min(std::max(acc[jj * f], -32768.0f), 32767.0f));
    if constexpr (!E8 && std::endian::native == std::endian::little) {
        int16_t v16[N];
        for (int jj = 0; jj < N; ++jj) v16[jj] = int16_t(v32[jj]);
        if (step == 1) {
            std::memcpy(pcm, v16, sizeof v16);
        } else {
            for (int jj = 0; jj < N; ++jj) std::memcpy(pcm + 2 * jj * step, &v16[jj], 2);
        }
    } else {
        for (int jj = 0; jj < N; ++jj) storeSample(pcm, jj * step, v32[jj], E8);
    }
    pos = (p + 15) & 15;
}

template <int R, bool E8> inline void synthSlot(float (*ring)[64], int& pos, const float* x, uint8_t* pcm, int step) {
    float y[32];
    dct<32>(x, y, dctCoefficients());
    windowSlot<R, E8>(ring, pos, y, pcm, step);
}

// Zeroes the subbands a reduced rate leaves out, so the output is exactly the decimated one.
template <int R> inline void bandLimit(float* x) {
    if constexpr (R == 1) std::memset(x + 15, 0, 17 * sizeof(float));
    if constexpr (R == 2) std::memset(x + 8, 0, 24 * sizeof(float));
}

inline void equalize(const Decoder& d, float* x) {
    const Equalizer* eq = d.equalizer;
    if (eq && eq->enabled)
        for (int n = 0; n < 32; ++n) x[n] *= eq->gains[n];
}

template <int R, bool E8, int H>
SONIFY_VECTOR_CLONES void synthL12(Decoder& d, const float* samples, uint8_t* pcm, int slots) {
    constexpr int N = 32 >> R;
    constexpr int bytes = E8 ? 1 : 2;
    SynthesisState& s = d.synth;
    for (int t = 0; t < slots; ++t, samples += 64) {
        float x[32];
        if constexpr (H == 1) {
            float x1[32];
            for (int n = 0; n < 32; ++n) {
                x[n] = samples[2 * n];
                x1[n] = samples[2 * n + 1];
            }
            bandLimit<R>(x);
            bandLimit<R>(x1);
            int pos = s.position[0];
            synthSlot<R, E8>(s.ring[0], pos, x, pcm, 2);
            pos = s.position[0];
            synthSlot<R, E8>(s.ring[1], pos, x1, pcm + bytes, 2);
            s.position[0] = pos;
            pcm += 2 * N * bytes;
            continue;
        } else if constexpr (H == 0) {
            std::memcpy(x, samples, sizeof x);
            equalize(d, x);
        } else if constexpr (H == 2) {
            for (int n = 0; n < 32; ++n) x[n] = (samples[2 * n] + samples[2 * n + 1]) * 0.5f;
        } else {
            for (int n = 0; n < 32; ++n) x[n] = samples[2 * n + (H - 3)];
        }
        bandLimit<R>(x);
        synthSlot<R, E8>(s.ring[0], s.position[0], x, pcm, 1);
        pcm += N * bytes;
    }
}

// Eight slots side by side, one per lane: the DCTs of a granule's 18 slots run as vector
// arithmetic, each lane doing exactly what the DCT of its slot alone does.
typedef float SlotLanes __attribute__((vector_size(32), may_alias));

template <int R, bool E8, int U>
SONIFY_VECTOR_CLONES void synthL3(Decoder& d, const float* hybrid, uint8_t* pcm, int channel) {
    constexpr int N = 32 >> R;
    constexpr int bytes = E8 ? 1 : 2;
    constexpr int kBlocks = 3;  // 24 lanes for 18 slots
    constexpr int kBands = R == 0 ? 32 : R == 1 ? 15 : 8;
    SynthesisState& s = d.synth;
    const int c = U == 2 && channel != 0 ? 1 : 0;
    if (c) pcm += bytes;
    // x[block][n][lane]: subband n of slot 8 * block + lane; the spare lanes and the bands a
    // reduced rate leaves out are zero.
    alignas(32) float x[kBlocks][32][8] = {};
    for (int t = 0; t < 18; ++t)
        for (int n = 0; n < kBands; ++n) x[t / 8][n][t % 8] = hybrid[t * 32 + n];
    const Equalizer* eq = d.equalizer;
    if (eq && eq->enabled)
        for (int b = 0; b < kBlocks; ++b)
            for (int n = 0; n < kBands; ++n)
                for (int l = 0; l < 8; ++l) x[b][n][l] *= eq->gains[n];
    alignas(32) float y[kBlocks][32][8];
    for (int b = 0; b < kBlocks; ++b)
        dct<32>(reinterpret_cast<const SlotLanes*>(x[b]), reinterpret_cast<SlotLanes*>(y[b]), dctCoefficients());
    for (int t = 0; t < 18; ++t) {
        float slot[32];
        for (int m = 0; m < 32; ++m) slot[m] = y[t / 8][m][t % 8];
        windowSlot<R, E8>(s.ring[c], s.position[c], slot, pcm, U);
        pcm += U * N * bytes;
    }
}

}  // namespace

void Dct32(const float* x, float* y) { dct<32>(x, y, dctCoefficients()); }

void ResetSynthesis(Decoder& d) {
    std::memset(d.synth.ring, 0, sizeof d.synth.ring);
    d.synth.position[0] = d.synth.position[1] = 0;
}

#define L12_ROW(R, E) synthL12<R, E, 0>, synthL12<R, E, 1>, synthL12<R, E, 2>, synthL12<R, E, 3>, synthL12<R, E, 4>
const SynthesisRoutineL12 kSynthesisL12[30] = {
    L12_ROW(0, false), L12_ROW(1, false), L12_ROW(2, false), L12_ROW(0, true), L12_ROW(1, true), L12_ROW(2, true),
};
#undef L12_ROW

const SynthesisRoutineL3 kSynthesisL3[12] = {
    synthL3<0, false, 1>, synthL3<0, false, 2>, synthL3<1, false, 1>, synthL3<1, false, 2>,
    synthL3<2, false, 1>, synthL3<2, false, 2>, synthL3<0, true, 1>,  synthL3<0, true, 2>,
    synthL3<1, true, 1>,  synthL3<1, true, 2>,  synthL3<2, true, 1>,  synthL3<2, true, 2>,
};

}  // namespace platform::mpeg_audio
