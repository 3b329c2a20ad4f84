// Layer III Huffman decoding: the decoding tables built from the codes, and the spectrum read
// from big-value pairs and count1 quadruples.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mpeg_audio/layer3_internal.h"
#include "platform/mpeg_audio/layer3_stages.h"

namespace platform::mpeg_audio {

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

namespace {

// A pair takes at most 19 code bits, two 13-bit escapes and two signs: with 47 bits in the
// buffer the whole pair is read from a register, without a refill check per field. Gives the
// magnitudes and their sign bits (0 for a zero value).
inline void huffmanPairBits(BitReader& br, const HuffmanDecoder& hd, int linbits, int& x, int& y, uint32_t& sx,
                            uint32_t& sy) {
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

}  // namespace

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

void decodeHuffmanPair(BitReader& br, int table, int& x, int& y) {
    const HuffmanDecoder& hd = tables().huffman[table & 31];
    if (hd.entries.empty()) {
        x = y = 0;
        return;
    }
    huffmanPair(br, hd, kLinbits[table & 31], x, y);
}

void decodeCount1Quad(BitReader& br, int table, int q[4]) { count1Quad(br, table, q); }

}  // namespace platform::mpeg_audio
