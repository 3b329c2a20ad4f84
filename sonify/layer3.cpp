// Layer III: side information, bit reservoir, scale factors, Huffman decoding, requantisation,
// stereo processing, alias reduction and the hybrid filter, ending in the synthesis.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "sonify/decoder.h"
#include "sonify/layer3_internal.h"
#include "sonify/layer3_tables.h"

namespace sonify {

namespace {

constexpr int kReservoirBytes = 8192;
// The furthest a frame can refer back (9 bits of main_data_begin).
constexpr int kMaxLookBack = 511;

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
    float isRatio[7][2];  // MPEG-1 intensity: (left, right) by position 0..6
    float lsfIs[2][32][2];
};

void buildHuffman(HuffmanDecoder& hd, const HuffmanCode& code) {
    struct Code {
        uint32_t bits;
        int len;
        int x, y;
    };
    std::vector<Code> codes;
    for (int x = 0; x < code.dim; ++x)
        for (int y = 0; y < code.dim; ++y) {
            int i = x * code.dim + y;
            codes.push_back({code.hcod[i], code.hlen[i], x, y});
        }
    // Builds the table for the codes that share `prefixLen` leading bits; returns its offset.
    auto build = [&](auto& self, const std::vector<Code>& set, int prefixLen) -> uint32_t {
        int maxRest = 0;
        for (const Code& c : set) maxRest = std::max(maxRest, c.len - prefixLen);
        const int width = std::min(maxRest, 8);
        const uint32_t offset = uint32_t(hd.entries.size());
        hd.entries.resize(hd.entries.size() + (size_t(1) << width), 0);
        if (prefixLen == 0) hd.rootWidth = width;
        std::vector<std::vector<Code>> deeper(size_t(1) << width);
        for (const Code& c : set) {
            int rest = c.len - prefixLen;
            uint32_t tail = c.bits & ((1u << rest) - 1);
            if (rest <= width) {
                uint32_t first = tail << (width - rest);
                for (uint32_t k = 0; k < (1u << (width - rest)); ++k)
                    hd.entries[offset + first + k] =
                        0x80000000u | uint32_t(rest) << 16 | uint32_t(c.x) << 8 | uint32_t(c.y);
            } else {
                deeper[tail >> (rest - width)].push_back(c);
            }
        }
        for (size_t k = 0; k < deeper.size(); ++k) {
            if (deeper[k].empty()) continue;
            uint32_t sub = self(self, deeper[k], prefixLen + width);
            int subMax = 0;
            for (const Code& c : deeper[k]) subMax = std::max(subMax, c.len - prefixLen - width);
            hd.entries[offset + k] = uint32_t(std::min(subMax, 8)) << 24 | sub;
        }
        return offset;
    };
    build(build, codes, 0);
}

const Tables& tables() {
    static const Tables* t = [] {
        auto* tb = new Tables();
        const double pi = 4.0 * std::atan(1.0);
        for (int i = 0; i < 32; ++i) {
            HuffmanCode c = huffmanCode(i);
            if (c.dim && (i == 16 || i == 24 || i < 16)) buildHuffman(tb->huffman[i], c);
        }
        for (int i = 17; i < 24; ++i) tb->huffman[i] = tb->huffman[16];
        for (int i = 25; i < 32; ++i) tb->huffman[i] = tb->huffman[24];
        for (int i = 0; i < 262; ++i) tb->gain[i] = float(std::pow(2.0, (i - 156) / 4.0));
        for (int s = 0; s < 2; ++s)
            for (int p = 0; p < 4; ++p)
                for (int k = 0; k < 32; ++k)
                    tb->attenuation[s][p][k] = float(std::pow(2.0, -0.5 * (s + 1) * (p + k)));
        for (int i = 0; i < Tables::kPowSize; ++i) tb->pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
        for (int j = 0; j < 8; ++j) tb->subblock[j] = float(std::pow(2.0, -2.0 * j));
        const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; ++i) {
            double sq = std::sqrt(1.0 + c[i] * c[i]);
            tb->cs[i] = float(1.0 / sq);
            tb->ca[i] = float(c[i] / sq);
        }
        for (int i = 0; i < 36; ++i) {
            double longWin = std::sin(pi / 36 * (i + 0.5));
            tb->window[0][i] = float(longWin);
            tb->window[1][i] = float(i < 18   ? longWin
                                     : i < 24 ? 1.0
                                     : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5))
                                              : 0.0);
            tb->window[3][i] = float(i < 6    ? 0.0
                                     : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5))
                                     : i < 18 ? 1.0
                                              : longWin);
            tb->window[2][i] = 0;
        }
        for (int i = 0; i < 12; ++i) tb->shortWindow[i] = float(std::sin(pi / 12 * (i + 0.5)));
        for (int r = 0; r < 18; ++r) {
            int i = r < 9 ? r : r + 9;
            for (int k = 0; k < 18; ++k)
                tb->cos36[k][r] = float(std::cos(pi / 72 * (2 * i + 1 + 18) * (2 * k + 1)));
        }
        for (int r = 0; r < 6; ++r) {
            int i = r < 3 ? r : r + 3;
            for (int k = 0; k < 6; ++k)
                tb->cos12[k][r] = float(std::cos(pi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
        }
        for (int p = 0; p < 7; ++p) {
            double tn = std::tan(p * pi / 12);
            tb->isRatio[p][0] = float(tn / (1 + tn));
            tb->isRatio[p][1] = float(1 / (1 + tn));
        }
        for (int s = 0; s < 2; ++s) {
            double dd = std::pow(2.0, s == 0 ? -0.25 : -0.5);
            for (int p = 0; p < 32; ++p) {
                double l = 1, r = 1;
                if (p % 2) l = std::pow(dd, (p + 1) / 2);
                else if (p > 0) r = std::pow(dd, p / 2);
                tb->lsfIs[s][p][0] = float(l);
                tb->lsfIs[s][p][1] = float(r);
            }
        }
        return tb;
    }();
    return *t;
}

}  // namespace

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
    int lines[2] = {};  // lines holding values
    alignas(32) float overlap[2][18][32];  // [time sample][subband]
    int overlapSubbands[2] = {};
    alignas(16) float hybrid[2][18 * 32];
};

namespace {

int readSideInfo(Layer3State& s, BitReader& br, int gainAdjust) {
    const int nch = s.nch;
    const int granules = s.lsf ? 1 : 2;
    s.mainDataBegin = int(br.read(s.lsf ? 8 : 9));
    br.skip(s.lsf ? (nch == 1 ? 1 : 2) : (nch == 1 ? 5 : 3));
    if (!s.lsf)
        for (int ch = 0; ch < nch; ++ch) s.scfsi[ch] = int(br.read(4));
    else
        s.scfsi[0] = s.scfsi[1] = 0;
    for (int g = 0; g < granules; ++g)
        for (int ch = 0; ch < nch; ++ch) {
            GranuleInfo& gi = s.gr[g][ch];
            gi.part23Length = int(br.read(12));
            gi.bigValues = int(br.read(9));
            if (gi.bigValues > 288) return -1;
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
            gi.preflag = s.lsf ? 0 : int(br.read(1));
            gi.scalefacScale = int(br.read(1));
            gi.count1Table = int(br.read(1));
        }
    return 0;
}

void readScaleFactors(Layer3State& s, BitReader& br, const GranuleInfo& gi, int ch, int granule) {
    const int l1 = kSlen[gi.scalefacCompress][0], l2 = kSlen[gi.scalefacCompress][1];
    uint8_t* sl = s.sfLong[ch];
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
        if (granule == 1 && (s.scfsi[ch] & (8 >> g))) continue;  // kept from granule 0
        for (int b = kGroupStart[g]; b < kGroupStart[g + 1]; ++b) sl[b] = uint8_t(br.read(g < 2 ? l1 : l2));
    }
    sl[21] = 0;
}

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
    std::memset(s.sfLong[ch], 0, sizeof s.sfLong[ch]);
    std::memset(s.sfShort[ch], 0, sizeof s.sfShort[ch]);
    int slot = 0;
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < counts[g]; ++k, ++slot) {
            uint8_t v = uint8_t(len[g] ? br.read(len[g]) : 0);
            uint8_t maxPos = uint8_t((1 << len[g]) - 1);
            if (kind == 0) {
                if (slot < 22) s.sfLong[ch][slot] = v, s.isMaxLong[slot] = maxPos;
            } else {
                int j = slot;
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

// A pair takes at most 19 code bits, two 13-bit escapes and two signs: with 47 bits in the
// buffer the whole pair is read from a register, without a refill check per field. Gives the
// magnitudes and their sign bits (0 for a zero value).
inline void huffmanPairBits(BitReader& br, const HuffmanDecoder& hd, int linbits, int& x, int& y,
                            uint32_t& sx, uint32_t& sy) {
    if (br.count < 47) br.refill();
    uint64_t b = br.buffer;
    int used = 0;
    const uint32_t* entries = hd.entries.data();
    uint32_t base = 0;
    int width = hd.rootWidth;
    uint32_t e;
    while (true) {
        e = entries[base + (width ? uint32_t(b >> (64 - width)) : 0u)];
        if (e & 0x80000000u) {
            const int len = int((e >> 16) & 0xFF);
            b <<= len;
            used += len;
            break;
        }
        b <<= width;
        used += width;
        width = int(e >> 24);
        base = e & 0xFFFFFF;
    }
    x = int((e >> 8) & 0xFF);
    y = int(e & 0xFF);
    if (x == 15 && linbits) {
        x += int(b >> (64 - linbits));
        b <<= linbits;
        used += linbits;
    }
    // Sign bits are as good as random: taken without branches.
    const int nx = x != 0;
    sx = uint32_t(b >> 63) & uint32_t(nx);
    b <<= nx;
    used += nx;
    if (y == 15 && linbits) {
        y += int(b >> (64 - linbits));
        b <<= linbits;
        used += linbits;
    }
    const int ny = y != 0;
    sy = uint32_t(b >> 63) & uint32_t(ny);
    b <<= ny;
    used += ny;
    br.buffer = b;
    br.count -= used;
}

inline void huffmanPair(BitReader& br, const HuffmanDecoder& hd, int linbits, int& x, int& y) {
    uint32_t sx, sy;
    huffmanPairBits(br, hd, linbits, x, y, sx, sy);
    if (sx) x = -x;
    if (sy) y = -y;
}

inline float withSign(float v, uint32_t sign) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    u |= sign << 31;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// One count1 quadruple as the values 0 and +-1 (v, w, x, y); returns the code, 0 when all four
// are zero.
inline int count1Values(BitReader& br, int table, float q[4]) {
    static const auto lookup = [] {
        struct L {
            uint8_t code[64], len[64];
        } l{};
        for (int k = 0; k < 16; ++k) {
            int len = kCount1Len[k];
            for (int j = 0; j < (1 << (6 - len)); ++j) {
                l.code[(kCount1Code[k] << (6 - len)) | j] = uint8_t(k);
                l.len[(kCount1Code[k] << (6 - len)) | j] = uint8_t(len);
            }
        }
        return l;
    }();
    // Six code bits and four signs at most, all from the buffer at once.
    if (br.count < 10) br.refill();
    uint64_t b = br.buffer;
    int used;
    int code;
    if (table) {
        code = int(b >> 60) ^ 15;
        used = 4;
    } else {
        const uint32_t p = uint32_t(b >> 58);
        code = lookup.code[p];
        used = lookup.len[p];
    }
    b <<= used;
    for (int k = 0; k < 4; ++k) {
        const int v = (code >> (3 - k)) & 1;
        const uint32_t sign = uint32_t(b >> 63) & uint32_t(v);
        b <<= v;
        used += v;
        q[k] = withSign(v ? 1.0f : 0.0f, sign);
    }
    br.buffer = b;
    br.count -= used;
    return code;
}

inline void count1Quad(BitReader& br, int table, int q[4]) {
    float v[4];
    count1Values(br, table, v);
    for (int k = 0; k < 4; ++k) q[k] = int(v[k]);
}

// Decodes the Huffman part into xr as signed |v|^(4/3), zero beyond the coded values; returns
// the lines up to the last non-zero one, -1 when damaged.
int decodeSpectrum(Layer3State& s, BitReader& br, const GranuleInfo& gi, int64_t endBits, float* xr) {
    const Tables& t = tables();
    const int limit = s.lineLimit;
    int bigEnd = std::min(gi.bigValues * 2, limit);
    const int16_t* lb = s.bands->longBands;
    int r1 = lb[std::min(gi.region0 + 1, 22)];
    int r2 = lb[std::min(gi.region0 + gi.region1 + 2, 22)];
    r1 = std::min(r1, bigEnd);
    r2 = std::min(std::max(r2, r1), bigEnd);
    const int regionEnd[3] = {r1, r2, bigEnd};
    int i = 0;
    int last = 0;
    for (int r = 0; r < 3; ++r) {
        const int table = gi.tableSelect[r];
        const HuffmanDecoder& hd = t.huffman[table];
        const int linbits = kLinbits[table];
        if (hd.entries.empty()) {
            for (; i < regionEnd[r]; ++i) xr[i] = 0.0f;
            continue;
        }
        for (; i < regionEnd[r]; i += 2) {
            int x, y;
            uint32_t sx, sy;
            huffmanPairBits(br, hd, linbits, x, y, sx, sy);
            // |v| is at most 15 + 2^13 - 1, inside the table.
            xr[i] = withSign(t.pow43[x], sx);
            xr[i + 1] = withSign(t.pow43[y], sy);
            last = (x | y) ? i + 2 : last;
        }
        if (br.used() > endBits) return -1;
    }
    i = bigEnd;
    // Count1 quadruples.
    while (i + 4 <= limit && br.used() < endBits) {
        float c[4];
        const int code = count1Values(br, gi.count1Table, c);
        if (br.used() > endBits) break;  // the quadruple overran the granule: dropped
        xr[i] = c[0], xr[i + 1] = c[1], xr[i + 2] = c[2], xr[i + 3] = c[3];
        last = code ? i + 4 : last;
        i += 4;
    }
    std::memset(xr + i, 0, size_t(576 - i) * sizeof(float));
    return last;
}

// Scales the signed |v|^(4/3) in xr (coded order, short bands window after window) by the band
// factors. The long and short bands of a mixed block meet at one line, so every line is scaled
// once. A zero line stays +0: the factors are positive.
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
    for (int b = 0; b < longBands && lb[b] < count; ++b) {
        int p = gi.preflag ? kPretab[b] : 0;
        const float f = g * t.attenuation[sc][std::min(p, 3)][std::min<int>(s.sfLong[ch][b], 31)];
        for (int i = lb[b]; i < lb[b + 1]; ++i) xr[i] *= f;
    }
    if (gi.blockType != 2) return;
    for (int b = firstShort; b < 13 && 3 * sb[b] < count; ++b) {
        const int width = sb[b + 1] - sb[b];
        for (int w = 0; w < 3; ++w) {
            const float f = g * t.subblock[gi.subblockGain[w]] *
                            t.attenuation[sc][0][std::min<int>(s.sfShort[ch][b][w], 31)];
            const int start = 3 * sb[b] + w * width;
            for (int i = start; i < start + width; ++i) xr[i] *= f;
        }
    }
}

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
    if (s.ms) {
        kl *= 1.41421356f;
        kr *= 1.41421356f;
    }
    for (int i = range.start; i < range.end; ++i) {
        float v = l[i];
        l[i] = v * kl;
        r[i] = v * kr;
    }
}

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
        int last = -1;
        for (int b = 0; b < 22; ++b)
            if (anyNonZero(r, longRange(s, b))) last = b;
        for (int b = 0; b < 22; ++b) {
            Range rg = longRange(s, b);
            if (b <= last) {
                if (s.ms) midSide(l, r, rg);
            } else {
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
    for (int w = 0; w < 3; ++w)
        for (int b = firstShort; b < 13; ++b)
            if (anyNonZero(r, shortRange(s, b, w))) lastShort[w] = b, shortHasData = true;
    if (gi.mixed) {
        int lastLong = -1;
        for (int b = 0; b < longBands; ++b)
            if (anyNonZero(r, longRange(s, b))) lastLong = b;
        for (int b = 0; b < longBands; ++b) {
            Range rg = longRange(s, b);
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
                int bb = b == 12 ? 11 : b;
                intensityBand(s, l, r, rg, s.sfShort[1][bb][w], s.isMaxShort[bb]);
            }
        }
}

// Short bands from coded order (window after window) into frequency order with the windows
// interleaved: line 3k + w of a subband is value k of window w. The values of a band then spread
// over the whole band, so `count` (lines up to the last non-zero one) grows to the end of the
// band that holds the last coded value.
void reorder(Layer3State& s, int ch, const GranuleInfo& gi, int& count) {
    if (gi.blockType != 2) return;
    {
        const int16_t* sb = s.bands->shortBands;
        int b = 0;
        while (b < 12 && 3 * sb[b + 1] < count) ++b;
        if (count > 0) count = std::max(count, 3 * sb[b + 1]);
    }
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

void aliasReduction(Layer3State& s, int ch, const GranuleInfo& gi, int& count) {
    if (gi.blockType == 2 && !gi.mixed) return;
    const Tables& t = tables();
    float* xr = s.xr[ch];
    int boundaries = gi.blockType == 2 ? 1 : std::min((count + 7) / 18, 31);
    for (int i = 1; i <= boundaries; ++i) {
        // The eight butterflies of a boundary side by side (vector arithmetic).
        float a[8], b[8], lo[8], hi[8];
        for (int j = 0; j < 8; ++j) a[j] = xr[18 * i - 1 - j], b[j] = xr[18 * i + j];
        for (int j = 0; j < 8; ++j) {
            lo[j] = a[j] * t.cs[j] - b[j] * t.ca[j];
            hi[j] = b[j] * t.cs[j] + a[j] * t.ca[j];
        }
        for (int j = 0; j < 8; ++j) xr[18 * i - 1 - j] = lo[j], xr[18 * i + j] = hi[j];
    }
    count = std::max(count, 18 * boundaries + 8);
}

// The hybrid filter runs on eight neighbouring subbands at once, lane j holding subband sb0 + j:
// every lane does the same operations in the same order as one subband on its own would, so
// the vector arithmetic changes no sample. Each output is a sum over the lines in their order,
// starting from +0; a zero line adds only a zero, which leaves every sum as it is.
constexpr int kLanes = 8;
using Lanes = float[kLanes];

// Long block: lines x[k][j] with window `w`, overlap ov[i * 32 + j] in; res[i][j] the time
// samples, next[i][j] the new overlap.
inline void longGroup(const Tables& t, const Lanes* x, const float* ov, const float* w, Lanes* res,
                      Lanes* next) {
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

// Inverse MDCT, windowing and overlap-add; writes the time slots of one channel.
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

void decodeGranule(Decoder& d, Layer3State& s, int granule, int64_t& bitPos, uint8_t* out) {
    const int slot = s.lsf ? 0 : granule;
    int counts[2] = {0, 0};
    for (int ch = 0; ch < s.nch; ++ch) {
        GranuleInfo& gi = s.gr[slot][ch];
        BitReader br;
        br.start(s.reservoir + bitPos / 8, s.reservoir + s.held);
        br.skip(int(bitPos % 8));
        const int64_t base = br.used();
        const int64_t end = base + gi.part23Length;
        bitPos += gi.part23Length;
        if (s.lsf)
            readLsfScaleFactors(s, br, gi, ch);
        else
            readScaleFactors(s, br, gi, ch, granule);
        if (d.equalizer && d.equalizer->enabled)
            gi.globalGain = int(float(gi.globalGain) + d.equalizer->layer3Offset);
        float* xr = s.xr[ch];
        int count = decodeSpectrum(s, br, gi, end, xr);
        if (count < 0 || br.overrun()) count = 0;  // damaged: this channel is silent for the granule
        const int limit = gi.blockType == 2 ? s.shortLimit : s.longLimit;
        count = std::min(count, limit);
        std::memset(xr + count, 0, size_t(576 - count) * sizeof(float));
        dequantize(s, ch, gi, count);
        counts[ch] = count;
    }
    if (s.nch == 2 && (s.ms || s.intensity)) {
        stereo(s, slot);
        counts[0] = counts[1] = std::max(counts[0], counts[1]);
    }
    for (int ch = 0; ch < s.nch; ++ch) {
        const GranuleInfo& gi = s.gr[slot][ch];
        reorder(s, ch, gi, counts[ch]);
        aliasReduction(s, ch, gi, counts[ch]);
        counts[ch] = std::min(counts[ch], s.lineLimit);
    }
    // Channel output.
    if (s.nch == 1) {
        hybrid(s, 0, s.gr[slot][0], counts[0]);
        d.synthL3(d, s.hybrid[0], out, 0);
        if (s.outChannels == 2) d.synthL3(d, s.hybrid[0], out, 1);  // one channel into both
        return;
    }
    switch (s.selection) {
    case 0:
        for (int ch = 0; ch < 2; ++ch) {
            hybrid(s, ch, s.gr[slot][ch], counts[ch]);
            d.synthL3(d, s.hybrid[ch], out, ch);
        }
        break;
    case 1:
        hybrid(s, 0, s.gr[slot][0], counts[0]);
        hybrid(s, 1, s.gr[slot][1], counts[1]);
        for (int i = 0; i < 18 * 32; ++i) s.hybrid[0][i] += s.hybrid[1][i];
        d.synthL3(d, s.hybrid[0], out, 0);
        break;
    default: {
        const int ch = s.selection == 2 ? 0 : 1;
        hybrid(s, ch, s.gr[slot][ch], counts[ch]);
        d.synthL3(d, s.hybrid[ch], out, 0);
        break;
    }
    }
}

}  // namespace

int InitLayerIII(Decoder& d, const MpegHeader& h, int, int, int, int) {
    if (h.layerCode != 1) return 0;
    if (!d.l3) d.l3 = new (std::nothrow) Layer3State();
    if (!d.l3) return 0;
    tables();
    Layer3State& s = *d.l3;
    s.~Layer3State();
    new (&s) Layer3State();
    s.lsf = h.id == 0;
    s.mixedLongBands = h.id == 1 ? 8 : 6;
    int rate = kRateHz[h.id][h.rateIndex];
    if (h.sync == 2) rate /= 2;
    int subbandLimit = entryLimitFor(d.freqLimit, rate, d.reduction);
    s.versionRow = h.sync == 2 ? 2 : h.id;
    s.bands = &kBandTables[s.versionRow][h.rateIndex];
    // Every rate decodes its whole spectrum, the last long band (lines 522 to 575 at the lower
    // rates) included.
    s.lineLimit = 576;
    s.shortLimit = 576;
    s.longLimit = s.lineLimit;
    s.lineLimit = std::min(s.lineLimit + 8, subbandLimit * 18);
    s.longLimit = std::min(s.longLimit, s.lineLimit);
    s.shortLimit = std::min(s.shortLimit, s.lineLimit);
    s.subbands = (s.lineLimit + 17) / 18;
    // A stream that starts with one channel keeps one: later two-channel frames give the left.
    s.selection = h.mode == 3 ? 2 : d.selection;
    d.samplesPerChannel = (1152 >> d.reduction) >> (h.id == 0 ? 1 : 0);
    s.outChannels = (h.mode == 3 || d.selection != 0) ? 1 : 2;
    s.nch = h.mode == 3 ? 1 : 2;
    d.synthL3 = kSynthesisL3[(d.reduction + 3 * (d.eightBit ? 1 : 0)) * 2 + s.outChannels - 1];
    d.outputSamples = s.outChannels * d.samplesPerChannel;
    d.outputBytes = d.outputSamples * (d.eightBit ? 1 : 2);
    s.fill = d.eightBit ? 128 : 0;
    s.halfOutputBytes = d.outputBytes / 2;
    d.info.channels = s.outChannels;
    d.info.samplesPerFrame = d.outputSamples;
    d.info.rate = rate >> d.reduction;
    d.info.bits = d.eightBit ? 8 : 16;
    d.info.frameBytes = d.frameBytes;
    d.info.type = 0;
    ResetSynthesis(d);
    return 1;
}

FrameResult DecodeLayerIIIFrame(Decoder& d, const uint8_t* frame, size_t available, uint8_t* out) {
    if (!d.l3) return {0, 0};
    Layer3State& s = *d.l3;
    const int size = NextFrameSize(d, frame, available);
    if (size <= 4 || size_t(size) > available) return {0, 0};
    BitReader br;
    br.start(frame, frame + size);
    br.skip(12);
    br.skip(3);
    const int protection = int(br.read(1));
    br.skip(8);  // bitrate, rate, padding, private
    const int mode = int(br.read(2));
    const int ext = int(br.read(2));
    br.skip(4);
    if (protection == 0) br.skip(16);
    s.nch = mode == 3 ? 1 : 2;
    s.ms = mode == 1 && (ext & 2);
    s.intensity = mode == 1 && (ext & 1);
    // Mixing halves both channels before they are summed.
    const int gainAdjust = (s.nch == 2 && s.selection == 1) ? -4 : 0;
    if (readSideInfo(s, br, gainAdjust) < 0) return {0, 0};
    const int sideBytes = s.lsf ? (s.nch == 1 ? 9 : 17) : (s.nch == 1 ? 17 : 32);
    const int headerBytes = 4 + (protection == 0 ? 2 : 0) + sideBytes;
    const int mainBytes = size - headerBytes;
    if (mainBytes < 0) return {0, 0};

    auto silence = [&]() -> FrameResult {
        std::memset(out, s.fill, size_t(d.outputBytes));
        return {size, d.outputBytes};
    };
    // Keep only what a later frame can still refer back to when the new bytes would not fit.
    if (s.held + mainBytes > kReservoirBytes) {
        int keep = std::min(s.held, kMaxLookBack);
        std::memmove(s.reservoir, s.reservoir + s.held - keep, size_t(keep));
        s.held = keep;
    }
    if (s.held + mainBytes > kReservoirBytes) {  // larger than the whole reservoir: damaged
        s.held = 0;
        return silence();
    }
    const int start = s.held - s.mainDataBegin;
    std::memcpy(s.reservoir + s.held, frame + headerBytes, size_t(mainBytes));
    s.held += mainBytes;
    if (start < 0) return silence();

    int64_t bitPos = int64_t(start) * 8;
    const int granules = s.lsf ? 1 : 2;
    for (int g = 0; g < granules; ++g) decodeGranule(d, s, g, bitPos, out + g * s.halfOutputBytes);
    return {size, d.outputBytes};
}

void decodeHuffmanPair(BitReader& br, int table, int& x, int& y) {
    const HuffmanDecoder& hd = tables().huffman[table & 31];
    if (hd.entries.empty()) {
        x = y = 0;
        return;
    }
    huffmanPair(br, hd, kLinbits[table & 31], x, y);
}

void decodeCount1Quad(BitReader& br, int table, int q[4]) { count1Quad(br, table, q); }

void hybridSubband(const float* lines, float* overlap, float* out, int windowType, bool shortBlock) {
    const Tables& t = tables();
    Lanes x[18] = {}, res[18], next[18];
    float ov[18 * 32] = {};
    for (int k = 0; k < 18; ++k) x[k][0] = lines[k], ov[k * 32] = overlap[k];
    if (shortBlock)
        shortGroup(t, x, ov, res, next);
    else
        longGroup(t, x, ov, t.window[windowType & 3], res, next);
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

void releaseLayerIII(Decoder& d) {
    delete d.l3;
    d.l3 = nullptr;
}

}  // namespace sonify
