// Layer III tables, Huffman decoding, hybrid filter and the bit reservoir.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/mpeg_audio/decoder.h"
#include "platform/mpeg_audio/layer3_internal.h"
#include "platform/mpeg_audio/layer3_tables.h"
#include "tests/support/sonify/mpeg_frames.h"

using namespace platform::mpeg_audio;
using sonify_support::BitWriter;
using sonify_support::LayerIIIGranule;

namespace {

const double kPi = 3.14159265358979323846;

// Checks each of the 32 big-value tables as a prefix code. Tables 0, 4 and 14 must report no
// codes. Every other table must have code lengths from 1 to 19, codes that fit their length, and a
// Kraft sum of exactly 1. After sorting, a code that is a prefix of another sorts directly before
// it or before a string that shares that prefix, so checking only neighbouring codes is enough.
TEST(HuffmanTables, PrefixFreeAndComplete) {
    for (int t = 0; t < 32; ++t) {
        HuffmanCode c = huffmanCode(t);
        if (t == 0 || t == 4 || t == 14) {
            EXPECT_EQ(c.dim, 0) << t;
            continue;
        }
        ASSERT_GT(c.dim, 0) << t;
        std::vector<std::string> codes;
        double kraft = 0;
        // Entries are indexed x * dim + y, the same layout encodePair uses, so dim * dim entries
        // cover every (x, y) pair.
        for (int i = 0; i < c.dim * c.dim; ++i) {
            ASSERT_GT(c.hlen[i], 0);
            ASSERT_LE(c.hlen[i], 19);
            // A code value of hlen bits or more would lose its high bits when written, and the
            // table would disagree with itself.
            ASSERT_LT(c.hcod[i], 1u << c.hlen[i]) << t << " " << i;
            std::string bits;
            // Spells the code most significant bit first, which is the order BitWriter::put sends
            // it in.
            for (int b = c.hlen[i] - 1; b >= 0; --b) bits += ((c.hcod[i] >> b) & 1) ? '1' : '0';
            codes.push_back(bits);
            // Each code adds 2^-hlen to the Kraft sum; for example, a 1-bit code takes 0.5 and a
            // 3-bit code takes 0.125.
            kraft += std::ldexp(1.0, -c.hlen[i]);
        }
        // A sum above 1 is impossible for a prefix code. The exact check on the next line also
        // rules out unused code space.
        EXPECT_LE(kraft, 1.0) << t;
        EXPECT_DOUBLE_EQ(kraft, 1.0) << t;  // every table of the standard is a complete code
        std::sort(codes.begin(), codes.end());
        for (size_t i = 1; i < codes.size(); ++i)
            EXPECT_NE(codes[i].compare(0, codes[i - 1].size(), codes[i - 1]), 0)
                << "table " << t << ": " << codes[i - 1] << " is a prefix of " << codes[i];
    }
    double kraft = 0;
    // Count1 table A has 16 codes, one for each 4-bit pattern of a quad, and must also be
    // complete.
    for (int i = 0; i < 16; ++i) kraft += std::ldexp(1.0, -kCount1Len[i]);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
}

// The encoder of the test: the table's code for (min(x,15), min(y,15)), linbits, signs.
void encodePair(BitWriter& w, int table, int x, int y) {
    HuffmanCode c = huffmanCode(table);
    const int lin = kLinbits[table];
    int ax = std::abs(x), ay = std::abs(y);
    // Values of 15 and above share the escape index 15. For example, ax = 20 sends index 15 and
    // then 5 in linbits. For a table without linbits, |x| and |y| must stay below dim, or the
    // index lands on the wrong code.
    int cx = std::min(ax, 15), cy = std::min(ay, 15);
    int i = cx * c.dim + cy;
    w.put(c.hcod[i], c.hlen[i]);
    // The order is x linbits, x sign, y linbits, y sign, and the decoder must read in this same
    // order. A zero value gets no sign bit.
    if (lin && cx == 15) w.put(uint32_t(ax - 15), lin);
    if (ax) w.put(x < 0, 1);
    if (lin && cy == 15) w.put(uint32_t(ay - 15), lin);
    if (ay) w.put(y < 0, 1);
}

TEST(HuffmanTables, RoundTripThroughAnEncoder) {
    std::mt19937 rng(5);
    for (int t = 1; t < 32; ++t) {
        HuffmanCode c = huffmanCode(t);
        if (!c.dim) continue;
        // This is the largest magnitude the table can carry. With linbits it is 15 plus the
        // largest linbits field; for example, 1 linbit gives 16. Without linbits it is the largest
        // index, dim - 1.
        const int maxValue = kLinbits[t] ? 15 + (1 << kLinbits[t]) - 1 : c.dim - 1;
        std::uniform_int_distribution<int> v(-maxValue, maxValue);
        std::vector<std::pair<int, int>> pairs;
        // Every code of the table once, then random values with linbits and signs.
        for (int x = 0; x < c.dim; ++x)
            for (int y = 0; y < c.dim; ++y) pairs.push_back({x, -y});
        // Random pairs reach the linbits and sign paths that the exhaustive loop above only partly
        // covers.
        for (int k = 0; k < 400; ++k) pairs.push_back({v(rng), v(rng)});
        BitWriter w;
        for (auto [x, y] : pairs) encodePair(w, t, x, y);
        // Rounds up to whole bytes, so the reader never runs short of input on the last code.
        auto bytes = w.bytes((w.bitCount() + 7) / 8);
        BitReader br;
        br.start(bytes.data(), bytes.data() + bytes.size());
        for (auto [x, y] : pairs) {
            int dx, dy;
            decodeHuffmanPair(br, t, dx, dy);
            ASSERT_EQ(dx, x) << "table " << t;
            ASSERT_EQ(dy, y) << "table " << t;
        }
        // The decoder must have consumed exactly the encoded bits, with no bit skipped or read
        // ahead into the padding.
        EXPECT_EQ(br.used(), int64_t(w.bitCount())) << t;
    }
}

// The input is all ones, so any bit read by a zero table would change used(). The outputs start at
// 9 to prove the decoder writes them.
TEST(HuffmanTables, ZeroTablesReadNoBits) {
    const uint8_t data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    for (int t : {0, 4, 14}) {
        BitReader br;
        br.start(data, data + 4);
        int x = 9, y = 9;
        decodeHuffmanPair(br, t, x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(br.used(), 0);
    }
}

// Encodes every one of the 16 count1 codes with every sign mask, giving 256 quads. Only nonzero
// entries send a sign bit, so some masks produce repeated quads, which decode the same.
TEST(HuffmanTables, Count1TablesAAndB) {
    for (int table = 0; table < 2; ++table) {
        BitWriter w;
        std::vector<std::array<int, 4>> quads;
        for (int code = 0; code < 16; ++code)
            for (int signs = 0; signs < 16; ++signs) {
                std::array<int, 4> q;
                for (int k = 0; k < 4; ++k) {
                    // Bit 3 of the code is the first value. For example, code 0b1010 gives (1, 0,
                    // 1, 0).
                    int v = (code >> (3 - k)) & 1;
                    q[size_t(k)] = ((signs >> k) & 1) ? -v : v;
                }
                quads.push_back(q);
                if (table == 0) w.put(kCount1Code[code], kCount1Len[code]);
                else w.put(uint32_t(code ^ 15), 4);  // table B sends the inverted bits
                for (int k = 0; k < 4; ++k)
                    if (q[size_t(k)]) w.put(q[size_t(k)] < 0, 1);
            }
        auto bytes = w.bytes((w.bitCount() + 7) / 8);
        BitReader br;
        br.start(bytes.data(), bytes.data() + bytes.size());
        for (const auto& q : quads) {
            int d[4];
            // Reads the code and then one sign per nonzero value, mirroring the writer above.
            decodeCount1Quad(br, table, d);
            for (int k = 0; k < 4; ++k) ASSERT_EQ(d[k], q[size_t(k)]) << table;
        }
    }
}

// For each of the 3 × 3 table sets, the long boundaries rise strictly from 0 to 576 over 23
// entries (22 bands). The short boundaries rise from 0 to 192 over 14 entries; three windows of
// 192 lines make the 576.
TEST(Layer3Tables, BandBoundaries) {
    for (int v = 0; v < 3; ++v)
        for (int r = 0; r < 3; ++r) {
            const BandTable& b = kBandTables[v][r];
            EXPECT_EQ(b.longBands[0], 0);
            EXPECT_EQ(b.shortBands[0], 0);
            for (int i = 1; i < 23; ++i) EXPECT_GT(b.longBands[i], b.longBands[i - 1]) << v << r << i;
            for (int i = 1; i < 14; ++i) EXPECT_GT(b.shortBands[i], b.shortBands[i - 1]) << v << r << i;
            EXPECT_EQ(b.longBands[22], 576);
            EXPECT_EQ(b.shortBands[13], 192);
            // Long and short bands even (Huffman pairs never straddle a boundary).
            for (int i = 0; i < 23; ++i) EXPECT_EQ(b.longBands[i] % 2, 0);
        }
    // Mixed blocks switch at line 36 for MPEG-1 (8 long bands) and the lower rates (6).
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(kBandTables[1][r].longBands[8], 36);
        EXPECT_EQ(3 * kBandTables[1][r].shortBands[3], 36);
        EXPECT_EQ(kBandTables[0][r].longBands[6], 36);
        EXPECT_EQ(3 * kBandTables[0][r].shortBands[3], 36);
    }
}

// Sixteen scalefac_compress values must map to sixteen different (slen1, slen2) pairs. The map
// size proves there are no duplicates.
TEST(Layer3Tables, ScaleFactorLengths) {
    // slen1 and slen2 by scalefac_compress: all 16 distinct pairs, slen1 up to 4, slen2 up to 3.
    std::map<std::pair<int, int>, int> seen;
    for (int i = 0; i < 16; ++i) {
        EXPECT_LE(kSlen[i][0], 4);
        EXPECT_LE(kSlen[i][1], 3);
        ++seen[{kSlen[i][0], kSlen[i][1]}];
    }
    EXPECT_EQ(seen.size(), 16u);
    EXPECT_EQ(kSlen[15][0], 4);
    EXPECT_EQ(kSlen[15][1], 3);
    // The lower-rate band counts cover 21 long bands, 12 short bands of three windows, and for
    // mixed blocks 6 long bands and 9 short bands.
    for (int row = 0; row < 6; ++row) {
        // Kind 0 counts long bands (21). Kind 1 counts short bands times windows (12 × 3 = 36).
        // Kind 2 counts the mixed split (6 + 9 × 3 = 33).
        int sums[3] = {};
        for (int kind = 0; kind < 3; ++kind)
            for (int g = 0; g < 4; ++g) sums[kind] += kLsfBandCounts[row][kind][g];
        EXPECT_EQ(sums[0], 21) << row;
        EXPECT_EQ(sums[1], 36) << row;
        EXPECT_EQ(sums[2], 33) << row;
    }
    int pre = 0;
    // 1+1+1+1+2+2+3+3+3+2 = 19. Bands 10 and 21 must be zero, so the preemphasis starts and ends
    // exactly where listed.
    for (int b = 0; b < 22; ++b) pre += kPretab[b];
    EXPECT_EQ(pre, 19);  // 1,1,1,1,2,2,3,3,3,2 over bands 11 to 20
    EXPECT_EQ(kPretab[10], 0);
    EXPECT_EQ(kPretab[21], 0);
}

// The standard's inverse MDCT, windows and overlap-add, written out directly.
double windowValue(int type, int i) {
    // Builds the window for each block type. Type 0 is the plain 36-point sine. Type 1 is the sine
    // for 0–17, ones for 18–23, the falling half of a 12-point sine for 24–29, then zeros. Type 3
    // mirrors type 1. Type 2 returns 0 here because short blocks use their own window in
    // directBlock.
    double longWin = std::sin(kPi / 36 * (i + 0.5));
    switch (type) {
    case 0: return longWin;
    case 1: return i < 18 ? longWin : i < 24 ? 1 : i < 30 ? std::sin(kPi / 12 * (i - 18 + 0.5)) : 0;
    case 3: return i < 6 ? 0 : i < 12 ? std::sin(kPi / 12 * (i - 6 + 0.5)) : i < 18 ? 1 : longWin;
    default: return 0;
    }
}

// Long blocks take 18 coefficients through a 36-point inverse MDCT and a window. Short blocks run
// three 12-point transforms on the interleaved coefficients x[3k + w]. Each result is placed at 6
// + 6w, so z[0..5] and z[30..35] stay zero and the windows overlap by 6.
std::vector<double> directBlock(const float* x, int type, bool shortBlock) {
    std::vector<double> z(36, 0.0);
    if (!shortBlock) {
        for (int i = 0; i < 36; ++i) {
            double s = 0;
            for (int k = 0; k < 18; ++k) s += x[k] * std::cos(kPi / 72 * (2 * i + 19) * (2 * k + 1));
            z[size_t(i)] = s * windowValue(type, i);
        }
    } else {
        for (int w = 0; w < 3; ++w)
            for (int i = 0; i < 12; ++i) {
                double s = 0;
                for (int k = 0; k < 6; ++k) s += x[3 * k + w] * std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1));
                z[size_t(6 + 6 * w + i)] += s * std::sin(kPi / 12 * (i + 0.5));
            }
    }
    return z;
}

// Checks hybridSubband against directBlock. Each output sample must equal the new block's first
// half plus the previous block's second half, and the kept overlap must equal the new second half.
// The first sequence switches long → start → short → short → stop → long. The 0.05 tolerance
// allows for float rounding on inputs up to 1000.
TEST(Hybrid, MatchesDirectInverseMdctForEveryBlockType) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1000, 1000);
    struct Case {
        int type;
        bool shortBlock;
    };
    // Long start, short, long stop, normal; and the long-window subbands of a mixed block.
    const std::vector<std::vector<Case>> sequences = {
        {{0, false}, {1, false}, {2, true}, {2, true}, {3, false}, {0, false}},
        {{0, false}, {0, false}, {0, true}, {0, false}},
    };
    for (const auto& seq : sequences) {
        // A zero overlap stands for a freshly started channel, with no earlier block.
        float overlap[18] = {};
        std::vector<double> refOverlap(18, 0.0);
        for (const Case& c : seq) {
            float x[18], out[18];
            for (float& v : x) v = u(rng);
            hybridSubband(x, overlap, out, c.type, c.shortBlock);
            auto z = directBlock(x, c.type, c.shortBlock);
            for (int i = 0; i < 18; ++i) {
                EXPECT_NEAR(out[i], z[size_t(i)] + refOverlap[size_t(i)], 0.05) << c.type << " " << i;
                // Keeps z[18..35] as the overlap for the next block in the sequence.
                refOverlap[size_t(i)] = z[size_t(18 + i)];
            }
            for (int i = 0; i < 18; ++i) EXPECT_NEAR(overlap[i], refOverlap[size_t(i)], 0.05);
        }
    }
}

// A whole granule runs eight subbands at a time; each subband must come out exactly as when it
// is filtered on its own, with the odd subbands inverted, the two lowest subbands of a mixed
// block long, and the subbands past the data giving out only their overlap.
TEST(Hybrid, GranuleMatchesSubbandBySubbandExactly) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-1000, 1000);
    struct Step {
        int type;
        bool mixed;
        int count;
    };
    // The counts cover full, odd (575), partial, tiny (20) and empty (0) granules, mixed and
    // unmixed. Lines past the count stay zero.
    const Step steps[] = {{0, false, 576}, {1, false, 575}, {2, false, 430}, {2, true, 300},
                          {2, true, 20},   {3, false, 200}, {0, false, 37},  {0, false, 0},
                          {1, true, 576},  {3, true, 100},  {0, false, 576}};
    // Both overlap buffers are sample-major, sample i of subband sb at i * 32 + sb, matching the
    // out layout. They persist across steps, so each step also tests how the overlap carries over.
    std::vector<float> overlap(18 * 32, 0.0f), refOverlap(18 * 32, 0.0f);
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "type " << st.type << " mixed " << st.mixed << " count " << st.count);
        // Filling out with -1 makes any sample that hybridGranule fails to write show as a
        // mismatch.
        std::vector<float> lines(576, 0.0f), out(18 * 32, -1.0f);
        for (int i = 0; i < st.count; ++i) lines[size_t(i)] = u(rng);
        hybridGranule(lines.data(), st.count, st.type, st.mixed, overlap.data(), out.data());
        for (int sb = 0; sb < 32; ++sb) {
            float ov[18], res[18];
            for (int i = 0; i < 18; ++i) ov[i] = refOverlap[size_t(i * 32 + sb)];
            // Mixed granules make subbands 0 and 1 long with type 0, whatever their block type.
            // The other subbands are short only for type 2.
            const bool longHere = st.type != 2 || (st.mixed && sb < 2);
            const int type = st.mixed && sb < 2 ? 0 : st.type;
            hybridSubband(&lines[size_t(18 * sb)], ov, res, longHere ? type : 2, !longHere);
            for (int i = 0; i < 18; ++i) {
                // Odd samples of odd subbands are negated. ASSERT_EQ demands bit-identical floats,
                // so the granule path must do the same arithmetic as the single-subband path.
                const float expected = (sb & 1) && (i & 1) ? -res[i] : res[i];
                ASSERT_EQ(out[size_t(i * 32 + sb)], expected) << "subband " << sb << " sample " << i;
                refOverlap[size_t(i * 32 + sb)] = ov[i];
            }
        }
        ASSERT_EQ(overlap, refOverlap);
    }
}

// Calls ReleaseDecoder before delete, so a decoder left by a failed ASSERT is still released.
struct ReleaseAndDelete {
    void operator()(Decoder* d) const {
        ReleaseDecoder(*d);
        delete d;
    }
};
using DecoderPtr = std::unique_ptr<Decoder, ReleaseAndDelete>;

// One (1, 0) pair per granule with table 1: '01' and a plus sign, 3 bits.
LayerIIIGranule toneGranule() {
    LayerIIIGranule g;
    g.part23Length = 3;
    g.bigValues = 1;
    g.globalGain = 180;
    g.table = 1;
    return g;
}

struct Decoded {
    std::vector<int> consumed;
    std::vector<std::vector<uint8_t>> frames;
};

// Parses the first header to initialise the decoder, then decodes frame by frame until DecodeFrame
// consumes nothing. Each frame's consumed bytes and its output, trimmed to outputBytes, are
// recorded.
Decoded decodeStream(const std::vector<uint8_t>& stream, int convert = 0) {
    DecoderPtr d(new Decoder());
    ResetDecoder(*d, 1);
    MpegHeader h;
    int size = ParseHeader(stream.data(), int64_t(stream.size()), h);
    EXPECT_GT(size, 0);
    EXPECT_EQ(InitDecoder(*d, h, size, 0, 0, convert, 48000), 1);
    Decoded out;
    size_t pos = 0;
    while (pos < stream.size()) {
        // 4608 bytes holds 1152 samples × 2 channels × 2 bytes. The 0x5A fill shows up if
        // outputBytes overstates what was written.
        std::vector<uint8_t> pcm(4608, 0x5A);
        FrameResult r = DecodeFrame(*d, stream.data() + pos, stream.size() - pos, pcm.data());
        if (r.inputBytes <= 0) break;
        pos += size_t(r.inputBytes);
        out.consumed.push_back(r.inputBytes);
        pcm.resize(size_t(r.outputBytes));
        out.frames.push_back(pcm);
    }
    return out;
}

bool allBytes(const std::vector<uint8_t>& b, uint8_t v) {
    return std::all_of(b.begin(), b.end(), [v](uint8_t x) { return x == v; });
}

// Frame 0 points 50 bytes back into a reservoir that does not exist yet. It must still consume its
// whole 417 bytes and emit a full frame of silence: 2304 bytes of 0 for 16-bit output, or 1152
// bytes of 128 for 8-bit (convert 8). The later frames use their own main data and carry the tone.
TEST(Reservoir, FirstFrameReferringBackGivesOneSilentFrame) {
    const LayerIIIGranule g[2] = {toneGranule(), toneGranule()};
    for (int convert : {0, 8}) {
        std::vector<uint8_t> stream;
        auto first = sonify_support::buildLayerIIIFrame(9, 0, 50, g, {0x48});
        stream.insert(stream.end(), first.begin(), first.end());
        for (int i = 0; i < 4; ++i) {
            auto f = sonify_support::buildLayerIIIFrame(9, 0, 0, g, {0x48});
            stream.insert(stream.end(), f.begin(), f.end());
        }
        Decoded d = decodeStream(stream, convert);
        ASSERT_EQ(d.frames.size(), 5u);
        EXPECT_EQ(d.consumed[0], 417);
        EXPECT_EQ(d.frames[0].size(), convert ? 1152u : 2304u);
        EXPECT_TRUE(allBytes(d.frames[0], convert ? 128 : 0));
        EXPECT_FALSE(allBytes(d.frames[1], convert ? 128 : 0));
        // With identical granules in every frame, the output repeats once the overlap history
        // matches.
        EXPECT_EQ(d.frames[3], d.frames[4]);  // steady state
    }
}

// Decodes 300 frames while varying size and padding. Every frame after the first starts its main
// data 20 bytes back, where the previous frame placed 0x48 (01001000: one '010' code per granule).
TEST(Reservoir, CompactionOverManyFramesAndVariableSizes) {
    const LayerIIIGranule g[2] = {toneGranule(), toneGranule()};
    // Each frame's granules lie in the last 20 bytes of the previous frame's main data.
    const int bitrates[4] = {9, 5, 14, 9};
    std::vector<uint8_t> stream;
    for (int n = 0; n < 300; ++n) {
        int bi = bitrates[n % 4];
        int pad = n % 3 == 0;
        // Main data is the frame size less the 4-byte header and 17 bytes of side information.
        int mainBytes = sonify_support::layerIIIFrameBytes(bi, pad) - 4 - 17;
        std::vector<uint8_t> main(size_t(mainBytes), 0);
        if (n == 0) main[0] = 0x48;
        main[size_t(mainBytes - 20)] = 0x48;
        auto f = sonify_support::buildLayerIIIFrame(bi, pad, n == 0 ? 0 : 20, g, main);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // The stream is kept longer than ten times 8192 bytes, so decoding runs well past any buffer
    // of that size.
    ASSERT_GT(stream.size(), 10u * 8192);
    Decoded d = decodeStream(stream);
    ASSERT_EQ(d.frames.size(), 300u);
    // Each frame must consume exactly its own size, padding included, even though its audio comes
    // from the previous frame.
    for (int n = 0; n < 300; ++n)
        EXPECT_EQ(d.consumed[size_t(n)], sonify_support::layerIIIFrameBytes(bitrates[n % 4], n % 3 == 0));
    // From frame 2 on the output must not drift, which shows no reservoir data is lost or
    // misplaced as it moves along.
    for (size_t n = 3; n < 300; ++n) ASSERT_EQ(d.frames[n], d.frames[2]) << n;
    EXPECT_FALSE(allBytes(d.frames[2], 0));
}

// 288 pairs fill all 576 lines. At 289, the frames must be rejected, which leaves no frames
// decoded. Table 0 reads no bits, so only the limit decides the outcome.
TEST(SideInfo, BigValuesLimit) {
    for (int bigValues : {288, 289}) {
        LayerIIIGranule g;
        g.bigValues = bigValues;
        g.table = 0;  // all zero, reads nothing
        const LayerIIIGranule gs[2] = {g, g};
        auto f = sonify_support::buildLayerIIIFrame(9, 0, 0, gs, {});
        std::vector<uint8_t> stream = f;
        stream.insert(stream.end(), f.begin(), f.end());
        Decoded d = decodeStream(stream);
        EXPECT_EQ(d.frames.size(), bigValues == 288 ? 2u : 0u);
    }
}

// The main data byte 0x52 is 01010010. Granule 0 gets '01' but runs out of bits before its sign.
// Granule 1 must still start exactly at bit 2, after granule 0's declared length.
TEST(SideInfo, DamagedChannelIsSilencedAndTheNextGranuleDecodes) {
    // Granule 0 claims 2 bits but its pair needs 3: it is silenced; granule 1 decodes.
    LayerIIIGranule bad = toneGranule();
    bad.part23Length = 2;
    LayerIIIGranule good = toneGranule();
    const LayerIIIGranule gs[2] = {bad, good};
    // Granule 1 starts 2 bits in: '01' then its own '010'.
    auto f = sonify_support::buildLayerIIIFrame(9, 0, 0, gs, {0x52});
    Decoded d = decodeStream(f);
    ASSERT_EQ(d.frames.size(), 1u);
    const auto& pcm = d.frames[0];
    // The first 1152 bytes are granule 0's 576 samples of 16-bit mono.
    std::vector<uint8_t> first(pcm.begin(), pcm.begin() + 1152), second(pcm.begin() + 1152, pcm.end());
    EXPECT_TRUE(allBytes(first, 0));
    EXPECT_FALSE(allBytes(second, 0));
}

}  // namespace

namespace {

using sonify_support::LayerIIIChannel;

// Left: one (1, 0) pair at line 0; right: no values, only its 21 scale factors of 3 bits, all
// set to `position`. Returns the decoded (left, right) samples of the last frame.
std::pair<std::vector<int>, std::vector<int>> intensityFrame(int id, int ext, int position, int isScale) {
    LayerIIIChannel gr[2][2];
    sonify_support::BitWriter main;
    for (int g = 0; g < (id ? 2 : 1); ++g) {
        LayerIIIChannel& l = gr[g][0];
        l.part23Length = 3;
        l.bigValues = 1;
        l.scalefacCompress = 0;
        l.globalGain = 205;
        LayerIIIChannel& r = gr[g][1];
        // 63 bits is the 21 scale factors of 3 bits each. The right channel carries no spectral
        // values, so its samples come only from the intensity processing.
        r.part23Length = 63;
        r.bigValues = 0;
        r.globalGain = 205;
        // MPEG-1: slen (3, 3); lower rates, intensity channel: lengths (3, 3, 3) and the scale.
        r.scalefacCompress = id ? 13 : ((36 * 3 + 6 * 3 + 3) << 1 | isScale);
        main.put(0b010, 3);
        for (int b = 0; b < 21; ++b) main.put(uint32_t(position), 3);
    }
    auto bytes = main.bytes((main.bitCount() + 7) / 8);
    auto frame = sonify_support::buildLayerIIIFrameEx(id, 0, id ? 9 : 8, 1, ext, gr, bytes);
    std::vector<uint8_t> stream;
    for (int i = 0; i < 3; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    Decoded d = decodeStream(stream);
    EXPECT_EQ(d.frames.size(), 3u);
    std::pair<std::vector<int>, std::vector<int>> lr;
    const auto& pcm = d.frames.back();
    // Stereo 16-bit output interleaves 4 bytes per sample pair: left first, then right, both
    // little-endian.
    for (size_t i = 0; i + 3 < pcm.size(); i += 4) {
        lr.first.push_back(int16_t(pcm[i] | pcm[i + 1] << 8));
        lr.second.push_back(int16_t(pcm[i + 2] | pcm[i + 3] << 8));
    }
    return lr;
}

// The right/left ratio of the output, from the largest left sample.
double ratio(const std::pair<std::vector<int>, std::vector<int>>& lr, double* leftPeak = nullptr) {
    size_t at = 0;
    for (size_t i = 0; i < lr.first.size(); ++i)
        if (std::abs(lr.first[i]) > std::abs(lr.first[at])) at = i;
    if (leftPeak) *leftPeak = std::abs(lr.first[at]);
    return lr.first[at] ? double(lr.second[at]) / lr.first[at] : 1e9;
}

TEST(Stereo, IntensityMpeg1) {
    // Position p sets the split through tan(p·π/12). For p = 2 the right/left ratio is 1/tan(π/6)
    // ≈ 1.73, and p = 3 gives tan(π/4) = 1, an even split.
    const double t2 = std::tan(2 * kPi / 12);
    struct Case {
        int ext, position;
        double ratio;
    };
    const Case cases[] = {
        {1, 3, 1.0},                               // centre
        {1, 2, (1 / (1 + t2)) / (t2 / (1 + t2))},  // toward the right
        {1, 7, 0.0},                               // no intensity: the right stays silent
        {3, 7, 1.0},                               // with mid/side: plain mid, side 0
        {3, 3, 1.0},
    };
    double peak7 = 0, peak3 = 0;
    for (const auto& c : cases) {
        double peak = 0;
        double r = ratio(intensityFrame(1, c.ext, c.position, 0), &peak);
        EXPECT_NEAR(r, c.ratio, 0.02) << c.ext << " " << c.position;
        // Position 7 leaves the left at full level. The ratio of the two peaks then shows the
        // centred split's factor on the left.
        if (c.ext == 1 && c.position == 7) peak7 = peak;
        if (c.ext == 1 && c.position == 3) peak3 = peak;
    }
    // Centred intensity halves the left (factor 1/2 on each side).
    EXPECT_NEAR(peak3 / peak7, 0.5, 0.02);
}

TEST(Stereo, IntensityLowerRates) {
    // At the lower rates the factor is d0 with scale bit 0 and d1 with scale bit 1. An odd
    // position p scales the left by d^((p+1)/2), and an even one scales the right by d^(p/2). For
    // example, position 4 with scale 1 gives d1² = 0.5.
    const double d0 = std::pow(2.0, -0.25), d1 = std::pow(2.0, -0.5);
    struct Case {
        int ext, position, scale;
        double ratio;
    };
    const Case cases[] = {
        {1, 0, 0, 1.0},           {1, 1, 0, 1 / d0}, {1, 2, 0, d0},
        {1, 3, 0, 1 / (d0 * d0)}, {1, 1, 1, 1 / d1}, {1, 4, 1, d1 * d1},
        {1, 7, 0, 0.0},           {3, 7, 0, 1.0},    {3, 2, 1, d1},
    };
    // Position 7 leaves the right silent with intensity alone (ext 1). With mid/side also on (ext
    // 3), a plain mid gives equal channels, while a real position still applies its factor.
    for (const auto& c : cases)
        EXPECT_NEAR(ratio(intensityFrame(0, c.ext, c.position, c.scale)), c.ratio, 0.02)
            << c.ext << " " << c.position << " " << c.scale;
}

// Mode extension 2 turns on mid/side without intensity. Both channels carry one pair per granule,
// mid +1 and side -1, so the sum cancels on the left and doubles on the right.
TEST(Stereo, MidSide) {
    // Mid only (side all zero): both outputs equal the mid; mid/side with no intensity.
    LayerIIIChannel gr[2][2];
    sonify_support::BitWriter main;
    for (int g = 0; g < 2; ++g) {
        gr[g][0].part23Length = 3;
        gr[g][0].bigValues = 1;
        gr[g][1].part23Length = 3;
        gr[g][1].bigValues = 1;
        main.put(0b010, 3);  // mid (1, 0)
        main.put(0b011, 3);  // side (-1, 0)
    }
    auto frame = sonify_support::buildLayerIIIFrameEx(1, 0, 9, 1, 2, gr, main.bytes((main.bitCount() + 7) / 8));
    std::vector<uint8_t> stream;
    for (int i = 0; i < 3; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
    Decoded d = decodeStream(stream);
    ASSERT_EQ(d.frames.size(), 3u);
    // M = 1, S = -1: left = (M + S) / sqrt 2 = 0, right = (M - S) / sqrt 2 = sqrt 2.
    const auto& pcm = d.frames.back();
    int maxLeft = 0, maxRight = 0;
    for (size_t i = 0; i + 3 < pcm.size(); i += 4) {
        maxLeft = std::max(maxLeft, std::abs(int(int16_t(pcm[i] | pcm[i + 1] << 8))));
        maxRight = std::max(maxRight, std::abs(int(int16_t(pcm[i + 2] | pcm[i + 3] << 8))));
    }
    // Left must be exactly zero, which requires mid and side to dequantise to equal magnitudes
    // before they are combined.
    EXPECT_EQ(maxLeft, 0);
    EXPECT_GT(maxRight, 100);
}

}  // namespace
