// The example tune: a 16-bit stereo WAV at 44.1 kHz of the length asked, audible, unclipped,
// fading in and out, with more than one pitch; bad arguments write nothing.
#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads a little-endian 32-bit value at byte offset at; the caller makes sure at+4 stays within
// the string.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
// Same as le32 for 16 bits; casting the result to int16_t gives a signed sample.
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Zero crossings of the left channel in one second from `from` seconds.
int crossings(const std::vector<int16_t>& left, int from) {
    int n = 0;
    // The loop starts one sample past the start of the second, so each compared pair lies inside
    // that second, and a short file simply stops at its end. A tone of f Hz gives about 2f
    // crossings a second.
    for (size_t i = size_t(from) * 44100 + 1; i < size_t(from + 1) * 44100 && i < left.size(); ++i)
        if ((left[i - 1] < 0) != (left[i] < 0)) ++n;
    return n;
}

}  // namespace

TEST(ExampleTone, WritesAnAudibleStereoTuneOfTheLengthAsked) {
    fs::path root = test_support::freshDir("tune");
    fs::path wav = root / "music.wav";
    auto r = platform::system::runAndWait(EXAMPLE_TONE_PROGRAM, {wav.string(), "5"});
    ASSERT_TRUE(r.succeeded());
    auto bytes = platform::system::readFile(wav);
    ASSERT_TRUE(bytes);
    const std::string& b = *bytes;
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(b, 20), 1);       // PCM
    EXPECT_EQ(le16(b, 22), 2);       // stereo
    EXPECT_EQ(le32(b, 24), 44100u);  // rate
    EXPECT_EQ(le16(b, 34), 16);      // bits
    EXPECT_EQ(b.substr(36, 4), "data");
    const uint32_t data = le32(b, 40);
    // 5 seconds × 44100 frames × 4 bytes (two 16-bit channels) is 882000 data bytes. The file is
    // the 44-byte header plus that, and the RIFF size counts everything after its first 8 bytes.
    EXPECT_EQ(data, 5u * 44100 * 4);
    ASSERT_EQ(b.size(), 44u + data);
    EXPECT_EQ(le32(b, 4), 36 + data);

    std::vector<int16_t> left;
    int peak = 0;
    // Each 4-byte frame holds the left sample, then the right.
    for (size_t at = 44; at + 4 <= b.size(); at += 4) {
        int16_t l = int16_t(le16(b, at)), rr = int16_t(le16(b, at + 2));
        left.push_back(l);
        peak = std::max({peak, std::abs(int(l)), std::abs(int(rr))});
    }
    EXPECT_GT(peak, 8000) << "audible";
    EXPECT_LT(peak, 32000) << "not clipped";
    // The fade checks give the last sample ten times the room of the first.
    EXPECT_LT(std::abs(int(left.front())), 50) << "fades in";
    EXPECT_LT(std::abs(int(left.back())), 500) << "fades out";
    // The notes change: the pitch differs from second to second somewhere.
    std::vector<int> perSecond;
    // Only seconds 0 to 3 are compared; the fifth second is left out.
    for (int s = 0; s < 4; ++s) perSecond.push_back(crossings(left, s));
    EXPECT_NE(*std::min_element(perSecond.begin(), perSecond.end()),
              *std::max_element(perSecond.begin(), perSecond.end()));
}

TEST(ExampleTone, RefusesBadArgumentsAndWritesNothing) {
    fs::path root = test_support::freshDir("bad");
    const std::string wav = (root / "music.wav").string();
    // The cases are: no length, zero, 601, a word, a unit suffix, nan, an extra argument, and a
    // folder that does not exist.
    const std::vector<std::vector<std::string>> bad = {
        {wav},       {wav, "0"},   {wav, "601"},        {wav, "ten"},
        {wav, "5s"}, {wav, "nan"}, {wav, "5", "extra"}, {(root / "missing" / "music.wav").string(), "5"},
    };
    for (const auto& args : bad) {
        auto r = platform::system::runAndWait(EXAMPLE_TONE_PROGRAM, args);
        EXPECT_TRUE(r.started && r.exitedNormally && r.exitCode == 1) << args.back();
        // The same wav path is checked after every case, so a file left by any earlier refusal
        // would fail every later check too.
        EXPECT_FALSE(fs::exists(wav)) << args.back();
    }
}
