// Header parsing, tables, synthesis and Layer I/II decoding of the Sonify decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/mpeg_audio/decoder.h"
#include "tests/support/sonify/mpeg_frames.h"

using namespace platform::mpeg_audio;
using sonify_support::buildLayerIFrame;
using sonify_support::LayerIFrame;

namespace {

// Used only by the direct reference formulas the fast routines are checked against.
const double kPi = 3.14159265358979323846;

// Runs ReleaseDecoder before delete, so each decoder a test takes is released however the test
// ends.
struct ReleaseAndDelete {
    void operator()(Decoder* d) const {
        ReleaseDecoder(*d);
        delete d;
    }
};
using DecoderPtr = std::unique_ptr<Decoder, ReleaseAndDelete>;

// Every test decoder comes from here, already reset and owned by the releasing deleter.
DecoderPtr freshDecoder() {
    DecoderPtr d(new Decoder());
    ResetDecoder(*d, 1);
    return d;
}

// A size and bitrate of 0 mean the header is refused.
struct HeaderCase {
    std::vector<uint8_t> bytes;
    int size;
    int bitrate;
};

TEST(Header, FrameSizesAndRejections) {
    const HeaderCase cases[] = {
        {{0xFF, 0xFB, 0x90, 0x44}, 417, 128000},   // MPEG-1 Layer III 128k 44.1k
        {{0xFF, 0xFB, 0x92, 0x44}, 417, 128000},   // same, padded (the padding is not counted)
        {{0xFF, 0xFD, 0xE4, 0x00}, 1152, 384000},  // Layer II 48k 384k
        {{0xFF, 0xFD, 0x54, 0x00}, 240, 80000},    // Layer II 48k 80k: parses, refused later
        {{0xFF, 0xFF, 0x10, 0x00}, 32, 32000},     // Layer I 44.1k 32k
        {{0xFF, 0xFF, 0x10, 0x80}, 32, 32000},
        {{0xFF, 0xE3, 0x18, 0x00}, 72, 8000},  // MPEG-2.5 Layer III 8k 8k
        {{0xFF, 0xE2, 0x18, 0x00}, 72, 8000},
        {{0xFF, 0xF3, 0x80, 0x00}, 208, 64000},                     // MPEG-2 Layer III 22.05k 64k
        {{0xFF, 0xF5, 0x80, 0x00}, 417, 64000},                     // MPEG-2 Layer II 22.05k 64k
        {{0xFF, 0xF7, 0x80, 0x00}, 4 * (128 * 240 / 441), 128000},  // MPEG-2 Layer I
        {{0xFF, 0xFB, 0xF0, 0x00}, 0, 0},                           // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, 0, 0},                           // sample-rate index 3
        {{0xFF, 0xF9, 0x90, 0x00}, 0, 0},                           // layer code 0
        {{0xFF, 0xEB, 0x90, 0x00}, 0, 0},                           // 2.5 sync with the MPEG-1 version bit
        {{0xFF, 0xE5, 0x90, 0x00}, 0, 0},                           // 2.5 sync with Layer II
        {{0xFF, 0xDB, 0x90, 0x00}, 0, 0},                           // second nibble 0xD
        {{0xFE, 0xFB, 0x90, 0x00}, 0, 0},                           // first byte
        {{0xFF, 0xFB, 0x90}, 0, 0},                                 // shorter than a header
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        MpegHeader h;
        // Starts at -1 so that a refusal is seen to write 0 into the bitrate and not just leave it
        // alone.
        int bitrate = -1;
        int size = ParseHeaderAndBitrate(c.bytes.data(), int64_t(c.bytes.size()), h, bitrate);
        EXPECT_EQ(size, c.size) << testing::PrintToString(c.bytes);
        EXPECT_EQ(bitrate, c.bitrate) << testing::PrintToString(c.bytes);
    }
}

TEST(Header, FieldsAsCoded) {
    const uint8_t b[4] = {0xFF, 0xFA, 0x93, 0x6F};
    MpegHeader h;
    ASSERT_EQ(ParseHeader(b, 4, h), 417);
    EXPECT_EQ(h.sync, 1);
    EXPECT_EQ(h.id, 1);
    EXPECT_EQ(h.layerCode, 1);
    EXPECT_EQ(h.protection, 0);
    EXPECT_EQ(h.bitrateIndex, 9);
    EXPECT_EQ(h.rateIndex, 0);
    EXPECT_EQ(h.padding, 1);
    EXPECT_EQ(h.privateBit, 1);
    EXPECT_EQ(h.mode, 1);
    EXPECT_EQ(h.modeExtension, 2);
    EXPECT_EQ(h.rightsBit, 1);
    EXPECT_EQ(h.original, 1);
    EXPECT_EQ(h.emphasis, 3);
}

// The bitrate index is 0 (free format), so the frame size must be found from where the next sync
// appears. The filler byte 0x11 can never look like a sync.
std::vector<uint8_t> freeFormatStream(const std::vector<int>& frameStarts, size_t length) {
    std::vector<uint8_t> s(length, 0x11);
    for (int p : frameStarts) {
        s[size_t(p)] = 0xFF;
        s[size_t(p) + 1] = 0xFB;
        s[size_t(p) + 2] = 0x00;
        s[size_t(p) + 3] = 0x44;
    }
    return s;
}

// Free-format frames 300 bytes apart give a size of 300, and a bitrate of 300 * 44100 / 144 =
// 91875.
TEST(Header, FreeFormatSearch) {
    std::vector<int> starts;
    for (int p = 0; p + 4 <= 3000; p += 300) starts.push_back(p);
    auto s = freeFormatStream(starts, 3000);
    MpegHeader h;
    int bitrate = 0;
    EXPECT_EQ(ParseHeaderAndBitrate(s.data(), int64_t(s.size()), h, bitrate), 300);
    EXPECT_EQ(bitrate, 91875);

    // Other data after the third frame: 300 fails, 600 fits every predicted start.
    std::vector<int> gap = {0, 300, 600};
    for (int p = 1200; p + 4 <= 3000; p += 300) gap.push_back(p);
    s = freeFormatStream(gap, 3000);
    EXPECT_EQ(ParseHeader(s.data(), int64_t(s.size()), h), 600);

    // No repeat of the sync bytes at all.
    s = freeFormatStream({0}, 3000);
    EXPECT_EQ(ParseHeader(s.data(), int64_t(s.size()), h), 0);
}

// A table of -1 marks a bitrate and mode pair that is refused. The other cases pick among tables 0
// to 3 for MPEG-1 and table 4 for MPEG-2.
TEST(Tables, LayerIIAllocationChoice) {
    struct Case {
        int id, mode, rateIndex, bitrateIndex, table;
    };
    const Case cases[] = {
        {1, 0, 0, 2, -1},  {1, 0, 0, 3, -1},  {1, 0, 0, 5, -1},  {1, 0, 0, 1, -1},  // forbidden stereo
        {1, 3, 0, 11, -1}, {1, 3, 0, 14, -1}, {1, 0, 0, 15, -1},                    // forbidden mono
        {1, 0, 0, 4, 2},   {1, 0, 1, 6, 2},   {1, 0, 2, 4, 3},   {1, 3, 2, 2, 3},  {1, 3, 0, 1, 2},  {1, 3, 0, 3, 0},
        {1, 0, 0, 7, 0},   {1, 0, 0, 9, 0},   {1, 0, 0, 10, 1},  {1, 0, 2, 14, 1}, {1, 0, 1, 14, 0}, {1, 3, 0, 6, 1},
        {1, 0, 0, 0, 1},   {1, 0, 1, 0, 0},   {0, 0, 0, 1, 4},   {0, 3, 2, 14, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layerIIAllocationTable(c.id, c.mode, c.rateIndex, c.bitrateIndex), c.table)
            << c.id << " " << c.mode << " " << c.rateIndex << " " << c.bitrateIndex;
}

// For each of the 5 tables, the group sizes must add up to its subband count, and each used
// group's class row must start at 0 and rise.
TEST(Tables, AllocationTablesIntegrity) {
    const int subbands[5] = {27, 30, 8, 12, 30};
    const int widths[4] = {4, 4, 3, 2};
    for (int t = 0; t < 5; ++t) {
        int sum = 0;
        for (int g = 0; g < 4; ++g) {
            sum += kAllocationTables[t].groupSizes[g];
            if (!kAllocationTables[t].groupSizes[g]) continue;
            const int8_t* row = kAllocationTables[t].classes[g];
            EXPECT_EQ(row[0], 0);
            // Classes rise strictly with the code over every code the field can hold.
            for (int c = 1; c < (1 << widths[g]); ++c) EXPECT_GT(row[c], row[c - 1]) << t << g << c;
        }
        EXPECT_EQ(sum, subbands[t]);
    }
    // Spot values: the high-rate tables end in 65535 steps, the low-rate ones in 32767 and 127.
    EXPECT_EQ(kClassSteps[kAllocationTables[0].classes[0][15]], 65535);
    EXPECT_EQ(kClassSteps[kAllocationTables[1].classes[3][3]], 65535);
    EXPECT_EQ(kClassSteps[kAllocationTables[2].classes[0][15]], 32767);
    EXPECT_EQ(kClassSteps[kAllocationTables[3].classes[2][7]], 127);
    EXPECT_EQ(kClassSteps[kAllocationTables[4].classes[3][3]], 9);
}

// Indexed as [id][layer][bitrate index]. Index 0 (free format) and index 15 (forbidden) hold 0.
TEST(Tables, BitrateTables) {
    // Layer rows rise strictly and end where the standard's do.
    const int last[2][3] = {{256, 160, 160}, {448, 384, 320}};
    for (int id = 0; id < 2; ++id)
        for (int l = 0; l < 3; ++l) {
            EXPECT_EQ(kBitrates[id][l][0], 0);
            EXPECT_EQ(kBitrates[id][l][15], 0);
            for (int i = 2; i < 15; ++i) EXPECT_GT(kBitrates[id][l][i], kBitrates[id][l][i - 1]);
            EXPECT_EQ(kBitrates[id][l][14], last[id][l]);
        }
}

// The window's odd symmetry is checked entry by entry, along with a few known values and the rule
// that every value is whole in units of 2^-16.
TEST(Tables, SynthesisWindow) {
    // D[512 - i] = -D[i], except at multiples of 64 where the sign stays.
    for (int i = 1; i < 512; ++i) {
        float expected = (i % 64 == 0) ? kSynthesisWindow[i] : -kSynthesisWindow[i];
        EXPECT_EQ(kSynthesisWindow[512 - i], expected) << i;
    }
    EXPECT_EQ(kSynthesisWindow[0], 0.0f);
    EXPECT_NEAR(kSynthesisWindow[32], -0.000442505, 1e-9);
    EXPECT_NEAR(kSynthesisWindow[64], 0.003250122, 1e-9);
    EXPECT_NEAR(kSynthesisWindow[96], -0.007003784, 1e-9);
    EXPECT_NEAR(kSynthesisWindow[256], 1.144989014, 1e-9);
    // Every value is a whole multiple of 2^-16.
    for (int i = 0; i < 512; ++i) {
        double units = kSynthesisWindow[i] * 65536.0;
        EXPECT_EQ(units, std::round(units)) << i;
    }
}

TEST(Synthesis, FastDctMatchesDirectFormula) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1000, 1000);
    for (int trial = 0; trial < 20; ++trial) {
        float x[32], y[32];
        for (float& v : x) v = u(rng);
        Dct32(x, y);
        for (int m = 0; m < 32; ++m) {
            double ref = 0;
            for (int n = 0; n < 32; ++n) ref += x[n] * std::cos((2 * n + 1) * m * kPi / 64);
            EXPECT_NEAR(y[m], ref, 0.02) << m;
        }
    }
}

// The standard's synthesis flow, written out directly: V by matrix, the 1024-value shift
// buffer, U and the window D.
struct DirectSynthesis {
    // Holds the last 16 slots of 64 matrixed values; each slot shifts them along by 64.
    std::vector<double> v = std::vector<double>(1024, 0.0);
    // Each call shifts the history, matrixes the 32 subband values into 64 new ones, gathers the
    // 512-value U from alternating 32-value halves of V, and windows 16 taps per output sample.
    void slot(const float* s, double* out) {
        for (int i = 1023; i >= 64; --i) v[size_t(i)] = v[size_t(i - 64)];
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * s[k];
            v[size_t(i)] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 32; ++j) {
                u[i * 64 + j] = v[size_t(i * 128 + j)];
                u[i * 64 + 32 + j] = v[size_t(i * 128 + 96 + j)];
            }
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 16; ++i) sum += kSynthesisWindow[j + 32 * i] * u[j + 32 * i];
            out[j] = sum;
        }
    }
};

// Reads little-endian 16-bit samples; an odd trailing byte is dropped.
std::vector<int16_t> asSamples(const std::vector<uint8_t>& b) {
    std::vector<int16_t> s;
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(int16_t(b[i] | b[i + 1] << 8));
    return s;
}

// Random single-channel slots in the Layer I/II layout (subband k at position k).
std::vector<float> randomSlots(int slots, int bands, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-3000, 3000);
    std::vector<float> s(size_t(slots) * 64, 0.0f);
    for (int t = 0; t < slots; ++t)
        for (int k = 0; k < bands; ++k) s[size_t(t) * 64 + size_t(k)] = u(rng);
    return s;
}

// The reference output is truncated toward zero and clamped like the decoder's PCM, and may differ
// from it by at most one step.
TEST(Synthesis, MatchesStandardFlowWithItsSign) {
    auto d = freshDecoder();
    ResetSynthesis(*d);
    const int slots = 36;
    auto in = randomSlots(slots, 32, 3);
    std::vector<uint8_t> pcm(size_t(slots) * 32 * 2);
    kSynthesisL12[0](*d, in.data(), pcm.data(), slots);
    auto got = asSamples(pcm);
    DirectSynthesis ref;
    int worst = 0;
    for (int t = 0; t < slots; ++t) {
        double out[32];
        ref.slot(&in[size_t(t) * 64], out);
        for (int j = 0; j < 32; ++j) {
            int expected = int(std::max(-32768.0, std::min(32767.0, std::trunc(out[j]))));
            worst = std::max(worst, std::abs(expected - got[size_t(t) * 32 + size_t(j)]));
        }
    }
    EXPECT_LE(worst, 1);
}

TEST(Synthesis, DcInSubbandZeroKeepsItsSign) {
    auto d = freshDecoder();
    ResetSynthesis(*d);
    std::vector<float> in(64 * 36, 0.0f);
    // Twenty slots are skipped below so that the starting transient of the filter has passed
    // before the sign is checked.
    for (int t = 0; t < 36; ++t) in[size_t(t) * 64] = 1000.0f;
    std::vector<uint8_t> pcm(36 * 32 * 2);
    kSynthesisL12[0](*d, in.data(), pcm.data(), 36);
    auto s = asSamples(pcm);
    // Once the filter has settled, a positive subband-0 value is a positive level.
    for (size_t i = 32 * 20; i < s.size(); ++i) EXPECT_GT(s[i], 0) << i;
}

// Index 15 * eight + h picks channel handling h at full rate, for 16-bit or 8-bit output; entry 1
// writes two channels. Silence must be 0 at 16 bits and 128 at 8 bits, and the 0x55 byte just past
// the expected count must stay untouched.
TEST(Synthesis, SilenceGivesZeroOrMidScale) {
    std::vector<float> in(64 * 12, 0.0f);
    for (int eight = 0; eight < 2; ++eight)
        for (int h = 0; h < 5; ++h) {
            auto d = freshDecoder();
            ResetSynthesis(*d);
            std::vector<uint8_t> pcm(12 * 64 * 2 + 16, 0x55);
            kSynthesisL12[15 * eight + h](*d, in.data(), pcm.data(), 12);
            size_t n = 12 * 32 * (h == 1 ? 2 : 1) * (eight ? 1 : 2);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(pcm[i], eight ? 128 : 0);
            EXPECT_EQ(pcm[n], 0x55);  // nothing written past the frame
        }
}

// Sums are truncated toward zero, then clamped to 16 bits. The 8-bit cases fit the high byte plus
// 128: 256 gives 129 and -2 gives 127.
TEST(Synthesis, PcmClippingAndEightBit) {
    struct Case {
        double sum;
        int v16;
        int v8;
    };
    const Case cases[] = {{40000.7, 32767, 255}, {-40000.7, -32768, 0}, {2.9, 2, 128},
                          {-2.9, -2, 127},       {1e30, 32767, 255},    {-1e30, -32768, 0},
                          {256.0, 256, 129},     {-256.5, -256, 127},   {0.0, 0, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(pcmClip(c.sum), c.v16) << c.sum;
        EXPECT_EQ(pcm8(pcmClip(c.sum)), c.v8) << c.sum;
    }
}

// Entry 5 * r halves the output rate r times. Its output must match every 2^r-th sample of the
// full-rate output, within one step, once the bands above 15 (r = 1) or 8 (r = 2) are cleared.
TEST(Synthesis, ReducedRatesAreDecimatedFullRate) {
    for (int r = 1; r <= 2; ++r) {
        const int bands = r == 1 ? 15 : 8;
        auto in = randomSlots(36, 32, 11 + unsigned(r));
        auto cleared = in;
        for (int t = 0; t < 36; ++t)
            for (int k = bands; k < 32; ++k) cleared[size_t(t) * 64 + size_t(k)] = 0;
        auto full = freshDecoder();
        auto reduced = freshDecoder();
        ResetSynthesis(*full);
        ResetSynthesis(*reduced);
        std::vector<uint8_t> a(36 * 32 * 2), b(36 * 32 * 2);
        kSynthesisL12[0](*full, cleared.data(), a.data(), 36);
        kSynthesisL12[5 * r](*reduced, in.data(), b.data(), 36);
        auto fa = asSamples(a), fb = asSamples(b);
        const size_t step = size_t(1) << r;
        for (size_t i = 0; i < size_t(36 * (32 >> r)); ++i) ASSERT_NEAR(fb[i], fa[i * step], 1) << r << " " << i;
    }
}

// Entry 1 interleaves both channels, 2 averages them, and 3 and 4 keep the left or right channel
// alone. Each is compared with single-channel runs.
TEST(Synthesis, ChannelSelection) {
    // Two coded channels: subband k of channel c at 2k + c.
    auto left = randomSlots(12, 32, 21), right = randomSlots(12, 32, 22);
    std::vector<float> pair(12 * 64), mixed(12 * 64, 0.0f);
    for (int t = 0; t < 12; ++t)
        for (int k = 0; k < 32; ++k) {
            pair[size_t(t * 64 + 2 * k)] = left[size_t(t * 64 + k)];
            pair[size_t(t * 64 + 2 * k + 1)] = right[size_t(t * 64 + k)];
            mixed[size_t(t * 64 + k)] = (left[size_t(t * 64 + k)] + right[size_t(t * 64 + k)]) * 0.5f;
        }
    auto run = [](int entry, const std::vector<float>& in, size_t samples) {
        auto d = freshDecoder();
        ResetSynthesis(*d);
        std::vector<uint8_t> pcm(samples * 2);
        kSynthesisL12[entry](*d, in.data(), pcm.data(), 12);
        return asSamples(pcm);
    };
    auto l = run(0, left, 384), r = run(0, right, 384), m = run(0, mixed, 384);
    auto both = run(1, pair, 768), mix = run(2, pair, 384), lo = run(3, pair, 384), ro = run(4, pair, 384);
    for (size_t i = 0; i < 384; ++i) {
        EXPECT_EQ(both[2 * i], l[i]);
        EXPECT_EQ(both[2 * i + 1], r[i]);
        EXPECT_EQ(lo[i], l[i]);
        EXPECT_EQ(ro[i], r[i]);
        EXPECT_NEAR(mix[i], m[i], 1);
    }
}

// The Layer III synthesis runs a granule's 18 slots side by side; it must give byte for byte
// what the slot-by-slot synthesis gives for the same values, at every rate reduction, both
// sample widths, one channel or two, over granules that follow one another. Some values clip.
TEST(Synthesis, GranulePathMatchesSlotBySlotPathExactly) {
    const int granules = 5, slots = 18 * granules;
    for (int eight = 0; eight < 2; ++eight)
        for (int r = 0; r < 3; ++r)
            for (int channels = 1; channels <= 2; ++channels) {
                SCOPED_TRACE(testing::Message() << "reduction " << r << " eight " << eight << " channels " << channels);
                std::vector<std::vector<float>> ch;
                for (int c = 0; c < channels; ++c) {
                    ch.push_back(randomSlots(slots, 32, 31 + unsigned(c) + 2 * unsigned(r)));
                    // Every seventh slot gets 90000 in subband 1, which drives its output into
                    // clipping.
                    for (int t = 0; t < slots; t += 7) ch.back()[size_t(t) * 64 + 1] = 90000.0f;
                }
                // Slot by slot: the Layer I/II routine, both channels interleaved in one slot.
                std::vector<float> slotsIn(size_t(slots) * 64, 0.0f);
                for (int t = 0; t < slots; ++t)
                    for (int k = 0; k < 32; ++k)
                        for (int c = 0; c < channels; ++c)
                            slotsIn[size_t(t * 64 + (channels == 2 ? 2 * k + c : k))] =
                                ch[size_t(c)][size_t(t * 64 + k)];
                const size_t bytes = size_t(slots) * size_t(32 >> r) * size_t(channels) * (eight ? 1 : 2);
                std::vector<uint8_t> a(bytes + 8, 0x55), b(bytes + 8, 0x55);
                auto d1 = freshDecoder();
                ResetSynthesis(*d1);
                // Index (r + 3 * eight) * 5 picks the rate and width, and +1 gives the two-channel
                // entry.
                kSynthesisL12[(r + 3 * eight) * 5 + (channels == 2 ? 1 : 0)](*d1, slotsIn.data(), a.data(), slots);
                // A granule at a time: the Layer III routine, once per channel.
                auto d2 = freshDecoder();
                ResetSynthesis(*d2);
                const size_t granuleBytes = bytes / granules;
                for (int g = 0; g < granules; ++g)
                    for (int c = 0; c < channels; ++c) {
                        std::vector<float> hybrid(18 * 32);
                        for (int t = 0; t < 18; ++t)
                            for (int k = 0; k < 32; ++k)
                                hybrid[size_t(t * 32 + k)] = ch[size_t(c)][size_t((18 * g + t) * 64 + k)];
                        // The Layer III table has two entries per rate and width, for one or two
                        // channels. c tells the routine which interleaved channel of the granule's
                        // output it fills.
                        kSynthesisL3[(r + 3 * eight) * 2 + channels - 1](*d2, hybrid.data(),
                                                                         b.data() + size_t(g) * granuleBytes, c);
                    }
                ASSERT_EQ(a, b);
                EXPECT_EQ(b[bytes], 0x55);  // nothing written past the last granule
            }
}

// start is given only two of the three bytes. Reads past the end give zeros, the overrun flag
// stays set, and used() counts every bit asked for: 12 + 4 + 8 + 1000 + 24.
TEST(BitReader, NeverReadsPastItsData) {
    const uint8_t data[3] = {0xAB, 0xCD, 0xEF};
    BitReader br;
    br.start(data, data + 2);
    EXPECT_EQ(br.read(12), 0xABCu);
    EXPECT_FALSE(br.overrun());
    EXPECT_EQ(br.read(4), 0xDu);
    EXPECT_FALSE(br.overrun());
    EXPECT_EQ(br.read(8), 0u);  // 0xEF lies beyond the end
    EXPECT_TRUE(br.overrun());
    br.skipLong(1000);
    EXPECT_EQ(br.read(24), 0u);
    EXPECT_EQ(br.used(), 24 + 1000 + 24);
}

// The three inputs given to InitDecoder, then the channels, rate and bits it reports and the
// subband entry limit it sets.
struct InitCase {
    int reduction, convert, freqLimit;
    int channels, rate, bits, limit;
};

// 144 * 192000 / 44100 = 626.9, so the frame is 626 bytes. Reductions outside 0 to 2 are clamped
// (5 acts as 2, -1 as 0), and each one halves the rate and the samples per frame.
TEST(Init, ClampsOfReductionConversionAndLimit) {
    // Layer II, 44.1 kHz, stereo, 192 kbit/s (table 1, 30 subbands).
    const uint8_t hb[4] = {0xFF, 0xFD, 0xA0, 0x00};
    MpegHeader h;
    int size = ParseHeader(hb, 4, h);
    ASSERT_EQ(size, 626);
    const InitCase cases[] = {
        {0, 0, 48000, 2, 44100, 16, 30},  {1, 0, 48000, 2, 22050, 16, 15},
        {2, 0, 48000, 2, 11025, 16, 8},   {5, 0, 48000, 2, 11025, 16, 8},
        {-1, 0, 48000, 2, 44100, 16, 30}, {0, 9, 48000, 1, 44100, 8, 30},
        {0, 2, 48000, 1, 44100, 16, 30},  {0, 0, 0, 2, 44100, 16, 1},
        {0, 0, 4000, 2, 44100, 16, 6},    {0, 0x7FFFFFFF, 0x7FFFFFFF, 1, 44100, 8, 30},
    };
    for (const auto& c : cases) {
        auto d = freshDecoder();
        ASSERT_EQ(InitDecoder(*d, h, size, c.reduction, 0, c.convert, c.freqLimit), 1);
        StreamInfo info;
        GetStreamInfo(*d, info);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.rate, c.rate);
        EXPECT_EQ(info.bits, c.bits);
        EXPECT_EQ(info.frameBytes, size);
        EXPECT_EQ(info.samplesPerFrame, c.channels * (1152 >> std::clamp(c.reduction, 0, 2)));
        EXPECT_EQ(d->l12.entryLimit, c.limit);
    }
    // The forbidden 80 kbit/s stereo stream is refused.
    const uint8_t bad[4] = {0xFF, 0xFD, 0x58, 0x00};
    auto d = freshDecoder();
    EXPECT_EQ(InitDecoder(
                  *d,
                  [&] {
                      MpegHeader x;
                      ParseHeader(bad, 4, x);
                      return x;
                  }(),
                  261, 0, 0, 0, 48000),
              0);
}

// Decodes frame after frame until DecodeFrame reports no input used, and joins the PCM. The frame
// count is stored only when a pointer is given.
std::vector<int16_t> decodeLayerI(const std::vector<uint8_t>& stream, int convert = 0, int* frames = nullptr) {
    auto d = freshDecoder();
    MpegHeader h;
    int size = ParseHeader(stream.data(), int64_t(stream.size()), h);
    EXPECT_GT(size, 0);
    EXPECT_EQ(InitDecoder(*d, h, size, 0, 0, convert, 48000), 1);
    std::vector<uint8_t> out;
    size_t pos = 0;
    int n = 0;
    while (pos < stream.size()) {
        std::vector<uint8_t> pcm(4608);
        FrameResult r = DecodeFrame(*d, stream.data() + pos, stream.size() - pos, pcm.data());
        if (r.inputBytes <= 0) break;
        pos += size_t(r.inputBytes);
        out.insert(out.end(), pcm.begin(), pcm.begin() + r.outputBytes);
        ++n;
    }
    if (frames) *frames = n;
    return asSamples(out);
}

TEST(LayerI, DequantisedLevelsReachTheSynthesis) {
    auto stream = sonify_support::layerIStream(8);
    auto s = decodeLayerI(stream);
    // Stereo at 16 bits: 384 samples per channel per frame.
    ASSERT_EQ(s.size(), 8u * 384 * 2);
    // Left subband 0: +30/31 of a quarter of full scale, right subband 1: -30/31 of an eighth.
    std::vector<float> slots(8 * 12 * 64, 0.0f);
    for (int t = 0; t < 8 * 12; ++t) {
        slots[size_t(t) * 64 + 0] = float(30.0 / 31.0 * 16384.0);
        slots[size_t(t) * 64 + 3] = float(-30.0 / 31.0 * 8192.0);
    }
    auto d = freshDecoder();
    ResetSynthesis(*d);
    std::vector<uint8_t> pcm(8 * 384 * 4);
    // Entry 1 is the two-channel synthesis, so the expected samples are built with the same
    // interleaving the decoder uses.
    kSynthesisL12[1](*d, slots.data(), pcm.data(), 8 * 12);
    auto expected = asSamples(pcm);
    for (size_t i = 0; i < s.size(); ++i) ASSERT_NEAR(s[i], expected[i], 1) << i;
    // The left channel settles to a positive level.
    EXPECT_GT(s[384 * 2 * 6], 5000);
}

TEST(LayerI, ForbiddenAllocationEndsTheStream) {
    LayerIFrame f;
    f.alloc[0][0] = 4;
    f.code[0][0] = 20;
    auto good = buildLayerIFrame(f);
    LayerIFrame bad = f;
    // Allocation 15 is forbidden in Layer I, so decoding ends at this frame and the good frame
    // after it is never reached.
    bad.alloc[1][5] = 15;
    auto badFrame = buildLayerIFrame(bad);
    std::vector<uint8_t> stream = good;
    stream.insert(stream.end(), badFrame.begin(), badFrame.end());
    stream.insert(stream.end(), good.begin(), good.end());
    int frames = 0;
    auto s = decodeLayerI(stream, 0, &frames);
    EXPECT_EQ(frames, 1);
}

TEST(LayerI, EachFrameByItsOwnSize) {
    LayerIFrame a;
    a.alloc[0][0] = 3;
    a.code[0][0] = 3;
    LayerIFrame b = a;
    // The padding byte makes this frame's size differ from an exact half. Each frame must be
    // stepped over by its own header, or the six would not all be found.
    b.bitrateIndex = 6;  // 192 kbit/s: half the size
    b.padding = 1;
    std::vector<uint8_t> stream;
    for (int i = 0; i < 6; ++i) {
        auto f = buildLayerIFrame(i % 2 ? b : a);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    int frames = 0;
    auto s = decodeLayerI(stream, 0, &frames);
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(s.size(), 6u * 384 * 2);
}

TEST(LayerI, EntryLimitSilencesHighBandsAndKeepsStep) {
    auto stream = sonify_support::layerIStream(10, 0, 20, 20);
    auto d = freshDecoder();
    MpegHeader h;
    int size = ParseHeader(stream.data(), int64_t(stream.size()), h);
    // The last argument, 4000, is the frequency limit. Every output byte must be zero, yet all ten
    // frames are still consumed.
    ASSERT_EQ(InitDecoder(*d, h, size, 0, 0, 0, 4000), 1);
    size_t pos = 0;
    int frames = 0;
    std::vector<uint8_t> pcm(4608);
    while (pos < stream.size()) {
        FrameResult r = DecodeFrame(*d, stream.data() + pos, stream.size() - pos, pcm.data());
        if (r.inputBytes <= 0) break;
        pos += size_t(r.inputBytes);
        ++frames;
        for (int i = 0; i < r.outputBytes; ++i) ASSERT_EQ(pcm[size_t(i)], 0);
    }
    EXPECT_EQ(frames, 10);
}

TEST(LayerII, SilentFramesAtEveryRate) {
    struct Case {
        int id, rateIndex, bitrateIndex, mode;
    };
    const Case cases[] = {{1, 0, 10, 0}, {1, 1, 4, 3}, {1, 2, 4, 0}, {0, 0, 8, 0}, {0, 2, 1, 3}};
    for (const auto& c : cases) {
        auto frame = sonify_support::silentLayerIIFrame(c.id, c.rateIndex, c.bitrateIndex, c.mode);
        std::vector<uint8_t> stream;
        for (int i = 0; i < 3; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
        auto d = freshDecoder();
        MpegHeader h;
        int size = ParseHeader(stream.data(), int64_t(stream.size()), h);
        ASSERT_EQ(size_t(size), frame.size());
        ASSERT_EQ(InitDecoder(*d, h, size, 0, 0, 0, 48000), 1);
        std::vector<uint8_t> pcm(4608, 0x77);
        FrameResult r = DecodeFrame(*d, stream.data(), stream.size(), pcm.data());
        EXPECT_EQ(r.inputBytes, size);
        // 1152 samples of 2 bytes for each channel; mode 3 is single channel.
        EXPECT_EQ(r.outputBytes, 1152 * 2 * (c.mode == 3 ? 1 : 2));
        for (int i = 0; i < r.outputBytes; ++i) ASSERT_EQ(pcm[size_t(i)], 0);
    }
}

}  // namespace

namespace {

// A Layer II joint-stereo frame at 48 kHz, 192 kbit/s (table 0, bound 4 subbands): subband 5
// is shared, class 3 (7 steps), left with two scale factors (selection 1), right with one.
std::vector<uint8_t> jointLayerIIFrame(int protection) {
    sonify_support::BitWriter w;
    sonify_support::putHeader(w, 1, 1, 2, protection, 10, 1, 0, 1, 0);
    // A protection bit of 0 means a 16-bit CRC follows the header; it is written here and then
    // passed over unchecked.
    if (protection == 0) w.put(0x1234, 16);  // a CRC that is not checked
    const int widths[27] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2};
    // Subbands below the bound of 4 carry an allocation for each channel, and those from 4 up
    // carry one shared allocation. Only subband 5 gets class 3.
    for (int sb = 0; sb < 27; ++sb)
        for (int ch = 0; ch < (sb < 4 ? 2 : 1); ++ch) w.put(sb == 5 ? 3 : 0, widths[sb]);
    w.put(1, 2);  // left selection 1: one scale factor for thirds 0-1, one for third 2
    w.put(2, 2);  // right selection 2: one for all parts
    // Scale factors: left 6 for thirds 0 to 1 and 9 for third 2; right 9 for all thirds.
    w.put(6, 6);
    w.put(9, 6);
    w.put(9, 6);
    for (int gr = 0; gr < 12; ++gr)
        for (int k = 0; k < 3; ++k) w.put(uint32_t(k == 1 ? 0 : 6), 3);  // +3, -3, +3 steps
    // The bits are padded out to the full 576-byte frame.
    return w.bytes(576);
}

// The same frame with and without a CRC must decode the same. Scale factor 6 gives 65536 / 4 =
// 16384 and 9 gives 8192. The first 24 of 36 slots (granules 0 to 7, three slots each) use left's
// first factor.
TEST(LayerII, JointStereoSharingAndScaleFactorSelection) {
    for (int protection : {1, 0}) {
        auto frame = jointLayerIIFrame(protection);
        std::vector<uint8_t> stream = frame;
        stream.insert(stream.end(), frame.begin(), frame.end());
        auto d = freshDecoder();
        MpegHeader h;
        int size = ParseHeader(stream.data(), int64_t(stream.size()), h);
        ASSERT_EQ(size, 576);
        ASSERT_EQ(InitDecoder(*d, h, size, 0, 0, 0, 48000), 1);
        std::vector<uint8_t> out;
        for (size_t pos = 0; pos < stream.size();) {
            std::vector<uint8_t> pcm(4608);
            FrameResult r = DecodeFrame(*d, stream.data() + pos, stream.size() - pos, pcm.data());
            ASSERT_EQ(r.inputBytes, 576);
            pos += 576;
            out.insert(out.end(), pcm.begin(), pcm.begin() + r.outputBytes);
        }
        // Expected subband values: +-3 of 7 steps is +-6/7; left at 16384 for granules 0-7 and
        // 8192 after, right at 8192 throughout.
        std::vector<float> slots(2 * 36 * 64, 0.0f);
        for (int f = 0; f < 2; ++f)
            for (int t = 0; t < 36; ++t) {
                float v = (t % 3 == 1) ? -6.0f / 7.0f : 6.0f / 7.0f;
                float* row = &slots[size_t(f * 36 + t) * 64];
                row[2 * 5] = v * (t < 24 ? 16384.0f : 8192.0f);
                row[2 * 5 + 1] = v * 8192.0f;
            }
        auto ref = freshDecoder();
        ResetSynthesis(*ref);
        std::vector<uint8_t> pcm(2 * 4608);
        // 72 slots: two frames of 36.
        kSynthesisL12[1](*ref, slots.data(), pcm.data(), 72);
        auto got = asSamples(out), want = asSamples(pcm);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << protection << " " << i;
        EXPECT_GT(*std::max_element(got.begin(), got.end()), 1000);
    }
}

// Each group entry splits its index into digits, least significant first, and centres them. For
// example, 5 in base 3 is 2, 1, 0, which becomes 1, 0, -1, and group9[1] gives 1, 0, 0 minus 4.
// Scale factor i is 65536 * 2^(-i/3), so index 3 gives 32768.
TEST(LayerII, GroupingTables) {
    auto d = freshDecoder();
    BuildLayerIITables(*d);
    const auto& s = d->l12;
    EXPECT_EQ(std::vector<int>(s.group3[26], s.group3[26] + 3), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(std::vector<int>(s.group3[0], s.group3[0] + 3), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(std::vector<int>(s.group3[13], s.group3[13] + 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(std::vector<int>(s.group3[5], s.group3[5] + 3), (std::vector<int>{1, 0, -1}));
    EXPECT_EQ(std::vector<int>(s.group5[124], s.group5[124] + 3), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(std::vector<int>(s.group9[728], s.group9[728] + 3), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(std::vector<int>(s.group9[1], s.group9[1] + 3), (std::vector<int>{-3, -4, -4}));
    EXPECT_FLOAT_EQ(s.scaleFactors[0], 65536.0f);
    EXPECT_FLOAT_EQ(s.scaleFactors[3], 32768.0f);
    EXPECT_FLOAT_EQ(s.multipliers[1], 2.0f / 3.0f);
}

}  // namespace
