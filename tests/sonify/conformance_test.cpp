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
    bool skipToSync = false;
    bool variableChannels = false;
};

// The mode of every frame of an MPEG-1 Layer III stream at 44.1 kHz.
std::vector<int> frameModes(const std::vector<uint8_t>& b) {
    static const int kBitrate[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<int> modes;
    size_t i = 0;
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        modes.push_back(b[i + 3] >> 6);
        size_t size = size_t(144 * kBitrate[b[i + 2] >> 4] * 1000 / 44100 + ((b[i + 2] >> 1) & 1));
        if (size == 0) break;
        i += size;
    }
    return modes;
}

class Conformance : public ::testing::TestWithParam<Stream> {};

TEST_P(Conformance, MeetsLimitedAccuracy) {
    const Stream& s = GetParam();
    fs::path dir = scratchDir(std::string("conformance-") + s.name);
    fs::path wav = dir / "out.wav";
    std::string in = fixture(std::string(s.name) + ".bit").string();
    if (s.skipToSync) {
        // This stream starts with bytes that are not a frame; the export converts only files
        // that start with one, so the test hands it the stream from its first frame on. Its
        // first two frames then refer back to main data that is not there and come out as
        // silence, which is why its alignment may reach two frames.
        auto bytes = readBytes(in);
        size_t i = 0;
        while (i + 1 < bytes.size() && !(bytes[i] == 0xFF && (bytes[i + 1] & 0xF0) == 0xF0)) ++i;
        bytes.erase(bytes.begin(), bytes.begin() + long(i));
        in = (dir / "in.bit").string();
        writeBytes(in, bytes);
    }
    ASSERT_EQ(MP3ToWAVA(in.c_str(), wav.string().c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    auto bytes = readBytes(wav);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(le16(bytes, 22), s.channels);
    const int channels = le16(bytes, 22);
    auto decoded = pcm16(bytes, 44);
    auto reference = pcm16(readBytes(fixture(std::string(s.name) + ".pcm")));
    if (s.variableChannels) {
        // This stream changes between one and two channels; its reference holds each frame with
        // that frame's own channels. The output keeps the first frame's single channel, and a
        // two-channel frame gives its left channel, so the comparison takes the reference's
        // left channel frame by frame.
        std::vector<int16_t> left;
        size_t at = 0;
        for (int mode : frameModes(readBytes(in))) {
            const size_t n = mode == 3 ? 1152 : 2304;
            for (size_t i = 0; i < n && at + i < reference.size(); i += (mode == 3 ? 1 : 2))
                left.push_back(reference[at + i]);
            at += n;
        }
        reference.swap(left);
    }
    Comparison c = compareAligned(decoded, reference, channels, s.frameSamples);
    std::printf("%-22s offset %5ld  rms %.3f LSB  max %d LSB  over %zu samples\n", s.name, c.offset, c.rms, c.maxDiff,
                c.compared);
    // Limited accuracy: RMS below 2^-11/sqrt(12) of full scale, 4.6 LSB at 16 bits.
    EXPECT_LT(c.rms, 32768.0 / 2048.0 / std::sqrt(12.0));
    // No sample strays from the reference by more than 2^-14 of full scale (2 LSB): lost spectral
    // lines show up here long before they move the RMS over its limit.
    EXPECT_LE(c.maxDiff, 2);
    // Most of the stream must be compared, not a sliver of it.
    EXPECT_GT(double(c.compared), 0.9 * double(std::min(decoded.size(), reference.size())));
}

const Stream kLayer12[] = {
    {"l1-fl1", 2, 384},   {"l1-fl2", 2, 384},   {"l1-fl3", 2, 384},   {"l1-fl4", 1, 384},
    {"l1-fl5", 2, 384},   {"l1-fl6", 2, 384},   {"l2-fl10", 2, 1152}, {"l2-fl11", 2, 1152},
    {"l2-fl12", 2, 1152}, {"l2-fl13", 1, 1152}, {"l2-fl15", 2, 1152},
};

const Stream kLayer3[] = {
    {"l3-compl", 1, 1152},           {"l3-he_32khz", 1, 1152},
    {"l3-he_44khz", 1, 1152},        {"l3-he_mode", 1, 1152, false, true},
    {"l3-hecommon", 2, 1152},        {"l3-si", 1, 1152},
    {"l3-si_huff", 1, 1152},         {"l3-sin1k0db", 2, 2 * 1152, true},
    {"M2L3_bitrate_16_all", 1, 576}, {"M2L3_noise", 2, 576},
};

std::string streamName(const testing::TestParamInfo<Stream>& info) {
    std::string n = info.param.name;
    for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(LayerIAndII, Conformance, ::testing::ValuesIn(kLayer12), streamName);
INSTANTIATE_TEST_SUITE_P(LayerIII, Conformance, ::testing::ValuesIn(kLayer3), streamName);

}  // namespace
