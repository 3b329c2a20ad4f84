// Every fixture stream decoded through the exported routine meets the limited-accuracy criterion.
#include <gtest/gtest.h>

#include <cstdio>

#include "sonify/sonify.h"
#include "test_util.h"

using namespace sonify_test;

namespace {

struct Stream {
    const char* name;
    int channels;
    long frameSamples;
};

class Conformance : public ::testing::TestWithParam<Stream> {};

TEST_P(Conformance, MeetsLimitedAccuracy) {
    const Stream& s = GetParam();
    fs::path dir = scratchDir(std::string("conformance-") + s.name);
    fs::path wav = dir / "out.wav";
    std::string in = fixture(std::string(s.name) + ".bit").string();
    ASSERT_EQ(MP3ToWAVA(in.c_str(), wav.string().c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    auto bytes = readBytes(wav);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(le16(bytes, 22), s.channels);
    auto decoded = pcm16(bytes, 44);
    auto reference = pcm16(readBytes(fixture(std::string(s.name) + ".pcm")));
    Comparison c = compareAligned(decoded, reference, s.channels, s.frameSamples);
    std::printf("%-22s offset %5ld  rms %.3f LSB  max %d LSB  over %zu samples\n", s.name,
                c.offset, c.rms, c.maxDiff, c.compared);
    // Limited accuracy: RMS below 2^-11/sqrt(12) of full scale, 4.6 LSB at 16 bits.
    EXPECT_LT(c.rms, 32768.0 / 2048.0 / std::sqrt(12.0));
    // Most of the stream must be compared, not a sliver of it.
    EXPECT_GT(double(c.compared), 0.9 * double(std::min(decoded.size(), reference.size())));
}

const Stream kLayer12[] = {
    {"l1-fl1", 2, 384}, {"l1-fl2", 2, 384}, {"l1-fl3", 2, 384}, {"l1-fl4", 1, 384},
    {"l1-fl5", 2, 384}, {"l1-fl6", 2, 384}, {"l2-fl10", 2, 1152}, {"l2-fl11", 2, 1152},
    {"l2-fl12", 2, 1152}, {"l2-fl13", 1, 1152}, {"l2-fl15", 2, 1152},
};

INSTANTIATE_TEST_SUITE_P(LayerIAndII, Conformance, ::testing::ValuesIn(kLayer12),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
