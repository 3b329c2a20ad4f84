/*
 * Tests the MP3 frame walker: frame lengths from header bits, lengths of runs of frames from a
 * 1-based byte position, frame counts, and header fields read at a position. Data is built in
 * memory from synthetic frames whose headers come from Mp3Header values. Each length check is made
 * twice, once through GetMp3FramesLength on a byte buffer and once through mp3::frameLength on the
 * header's second and third bytes. The last test writes the same bytes to a temporary file and
 * requires the file overloads to agree with the in-memory ones at every position tried. A failed
 * measurement reads as -1.
 */
#include "albix/compiler/mp3_frames.h"

#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

#include "platform/system/file_util.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

using namespace albix::compiler;
using support::swf::Mp3Header;
namespace sup = support::swf;

namespace {

// Joins byte vectors end to end, in argument order, so a test can lay frames, bad headers and tags
// side by side.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// MPEG-1, bitrate index 9 (128 kbit/s), sample-rate index 0 (44.1 kHz), unpadded: 144 * 128000 /
// 44100 = 417.96, truncated to 417 bytes per frame.
const Mp3Header kMpeg1_128{sup::kMpeg1, 9, 0, false, sup::kJointStereo};

}  // namespace

// Each case has a frame built exactly as long as the expected length, so measuring one frame from
// position 1 must cover the whole buffer.
TEST(Mp3Frames, FrameLengthsOfEveryVersion) {
    struct Case {
        Mp3Header h;
        int64_t length;
        const char* what;
    } cases[] = {
        {{sup::kMpeg1, 9, 0, false}, 417, "MPEG-1 128 kbit/s 44.1 kHz"},
        {{sup::kMpeg1, 9, 0, true}, 418, "the same with padding"},
        {{sup::kMpeg2, 8, 0, false}, 208, "MPEG-2 64 kbit/s 22.05 kHz"},
        {{sup::kMpeg25, 1, 0, false}, 52, "MPEG-2.5 8 kbit/s 11.025 kHz"},
        {{sup::kMpeg1, 0, 0, false}, 104, "index 0 read as 32 kbit/s, not free format"},
        {{sup::kMpeg2, 0, 0, false}, 26, "index 0 read as 8 kbit/s"},
        {{sup::kMpeg25, 0, 2, false}, 72, "index 0 at 8 kHz"},
        {{sup::kMpeg1, 14, 1, true}, 961, "320 kbit/s at 48 kHz, padded"},
    };
    for (const auto& c : cases) {
        // Filler byte 0, total size equal to the expected length; for example 320 kbit/s at 48 kHz
        // gives 144 * 320000 / 48000 = 960, plus 1 for padding is 961.
        auto frame = sup::syntheticFrame(c.h, 0, int(c.length));
        EXPECT_EQ(GetMp3FramesLength(frame, 1, 1), c.length) << c.what;
        auto h = sup::headerBytes(c.h);
        EXPECT_EQ(mp3::frameLength(h[1], h[2]), c.length) << c.what;
    }
}

// A reserved version has no length of its own, so the walker uses the length of the frame before
// it in the same call, or 4 (a bare header) when none came before.
TEST(Mp3Frames, ReservedVersionRepeatsThePreviousLength) {
    Mp3Header reserved{sup::kMpegReserved, 9, 0, false};
    // First in a measurement: 4 bytes.
    auto lone = sup::syntheticFrame(reserved, 0, 4);
    EXPECT_EQ(GetMp3FramesLength(lone, 1, 1), 4);
    // After a 417-byte frame within the same measurement: 417 again.
    auto data = concat(
        {sup::syntheticFrame(kMpeg1_128), sup::syntheticFrame(reserved, 0, 417), sup::syntheticFrame(kMpeg1_128)});
    // 417 for the first frame, 417 reused for the reserved one and 417 for the last: 1251.
    EXPECT_EQ(GetMp3FramesLength(data, 1, 3), 3 * 417);
    // Counting measures one frame at a time, so there the reserved frame is 4 bytes and the
    // walk continues inside its filler (zeros: MPEG-2.5, 8 kbit/s, 11.025 kHz, 52 bytes).
    EXPECT_EQ(FindMp3Framecount(lone), 1);
}

// Positions are 1-based: 1 is the first byte, 418 = 1 + 417 is the second frame, and 0 is refused.
TEST(Mp3Frames, LengthOfSeveralFramesAndTheEnd) {
    auto three = sup::syntheticFrames(kMpeg1_128, 3);
    // Three frames of 417 bytes give 1251; asking for a fourth past the end gives -1, not the
    // length of the three.
    EXPECT_EQ(GetMp3FramesLength(three, 1, 3), 1251);
    EXPECT_EQ(GetMp3FramesLength(three, 1, 4), -1);
    EXPECT_EQ(GetMp3FramesLength(three, 418, 2), 834);
    // Zero frames measure 0 as long as the position lies inside the data, including its last byte
    // at 1251.
    EXPECT_EQ(GetMp3FramesLength(three, 1, 0), 0);
    EXPECT_EQ(GetMp3FramesLength(three, 1251, 0), 0);   // the last byte is still inside
    EXPECT_EQ(GetMp3FramesLength(three, 1252, 0), -1);  // beyond the data
    EXPECT_EQ(GetMp3FramesLength(three, 0, 1), -1);
    EXPECT_EQ(GetMp3FramesLength(std::span<const uint8_t>(), 1, 1), -1);
}

// Counting ends where the data no longer starts a frame, such as an ID3v1 tag, while a length
// request that runs into the tag fails.
TEST(Mp3Frames, CountStopsAtId3TagAndCountsACutLastFrame) {
    auto frames = sup::syntheticFrames(kMpeg1_128, 3);
    EXPECT_EQ(FindMp3Framecount(frames), 3);
    EXPECT_EQ(FindMp3Framecount(concat({frames, sup::id3v1Tag()})), 3);
    EXPECT_EQ(GetMp3FramesLength(concat({frames, sup::id3v1Tag()}), 1, 4), -1);
    // Two whole frames and 166 bytes of a third: the third header starts inside the data.
    std::vector<uint8_t> cut(frames.begin(), frames.begin() + 1000);
    EXPECT_EQ(FindMp3Framecount(cut), 3);
    EXPECT_EQ(FindMp3Framecount({}), 0);
}

// A bitrate index of 15 or a sample-rate index of 3 makes a header unusable whatever the padding
// bit; the walk stops there, so the two frames after it are never reached.
TEST(Mp3Frames, UnusableHeadersEndTheWalk) {
    auto two = sup::syntheticFrames(kMpeg1_128, 2);
    struct Case {
        Mp3Header bad;
        const char* what;
    } cases[] = {
        {{sup::kMpeg1, 15, 0, false}, "bitrate index 15"},
        {{sup::kMpeg1, 15, 0, true}, "bitrate index 15 with padding"},
        {{sup::kMpeg2, 9, 3, false}, "sample-rate index 3"},
        {{sup::kMpeg25, 15, 3, true}, "both"},
    };
    for (const auto& c : cases) {
        // Two good frames (834 bytes), then a 400-byte frame with the bad header, then two more
        // good frames.
        auto data = concat({two, sup::syntheticFrame(c.bad, 0, 400), two});
        EXPECT_EQ(FindMp3Framecount(data), 2) << c.what;
        EXPECT_EQ(GetMp3FramesLength(data, 1, 2), 834) << c.what;
        EXPECT_EQ(GetMp3FramesLength(data, 1, 3), -1) << c.what;
    }
}

// 40,000 is more than an int16_t can hold, so the count must not be kept in 16 bits; 40,000 * 4 =
// 160,000 bytes in all.
TEST(Mp3Frames, CountsBeyondSixteenBits) {
    // Reserved-version headers measure 4 bytes each when counted: 40,000 of them.
    std::vector<uint8_t> data;
    auto h = sup::headerBytes({sup::kMpegReserved, 9, 0, false});
    for (int i = 0; i < 40000; ++i) data.insert(data.end(), h.begin(), h.end());
    EXPECT_EQ(FindMp3Framecount(data), 40000);
    EXPECT_EQ(GetMp3FramesLength(data, 1, 40000), 160000);
}

// Stereo and joint stereo give a stereo flag of 1; dual channel and mono give 0.
TEST(Mp3Frames, HeaderFieldsAndStereoFlag) {
    struct Case {
        Mp3Header h;
        int16_t bitrate;
        float rate;
        int16_t stereo;
    } cases[] = {
        {{sup::kMpeg1, 9, 0, false, sup::kJointStereo}, 128, 44.1f, 1},
        {{sup::kMpeg1, 14, 1, false, sup::kStereo}, 320, 48.0f, 1},
        {{sup::kMpeg2, 8, 0, false, sup::kDualChannel}, 64, 22.05f, 0},
        {{sup::kMpeg2, 4, 2, false, sup::kMono}, 32, 16.0f, 0},
        {{sup::kMpeg25, 1, 0, false, sup::kMono}, 8, 11.025f, 0},
        {{sup::kMpeg25, 0, 1, false, sup::kStereo}, 8, 12.0f, 1},
        {{sup::kMpeg1, 9, 3, false, sup::kMono}, 128, 0.0f, 0},  // reserved rate reads as 0
    };
    for (const auto& c : cases) {
        auto frame = sup::syntheticFrame(c.h);
        // Outputs start at -1 so a field the reader does not write would show as a mismatch.
        int16_t bitrate = -1, stereo = -1;
        float rate = -1;
        ReadMp3Header(frame, 1, bitrate, rate, stereo);
        EXPECT_EQ(bitrate, c.bitrate);
        EXPECT_FLOAT_EQ(rate, c.rate);
        EXPECT_EQ(stereo, c.stereo);
    }
    // Reserved version: bitrate and rate keep what they held; the stereo flag is still read.
    auto reserved = sup::syntheticFrame({sup::kMpegReserved, 9, 0, false, sup::kStereo}, 0, 8);
    int16_t bitrate = 77, stereo = -1;
    float rate = 1.5f;
    ReadMp3Header(reserved, 1, bitrate, rate, stereo);
    EXPECT_EQ(bitrate, 77);
    EXPECT_FLOAT_EQ(rate, 1.5f);
    EXPECT_EQ(stereo, 1);
    // Beyond the data: rate and stereo 0, bitrate unchanged.
    stereo = 1;
    ReadMp3Header(reserved, 9, bitrate, rate, stereo);
    EXPECT_EQ(bitrate, 77);
    EXPECT_EQ(rate, 0.0f);
    EXPECT_EQ(stereo, 0);
}

// Five padded MPEG-2 frames of 209 bytes fill positions 1 to 1045, so 210 starts the second frame,
// 1045 is the last byte of the MPEG-2 part and 1046 starts the first MPEG-1 frame; 10 frames is
// one more than the 9 present.
TEST(Mp3Frames, FileAndMemoryAgree) {
    std::string dir = test_support::makeTempDir("mp3frames");
    ASSERT_FALSE(dir.empty());
    auto data = concat({sup::syntheticFrames({sup::kMpeg2, 8, 0, true, sup::kMono}, 5),
                        sup::syntheticFrames(kMpeg1_128, 4), sup::id3v1Tag()});
    std::string path = dir + "/music.mp3";
    ASSERT_TRUE(swfbuild::writeBytes(path, data));
    for (int64_t pos :
         {int64_t(1), int64_t(210), int64_t(1045), int64_t(1046), int64_t(data.size()), int64_t(data.size()) + 1})
        for (int n : {0, 1, 3, 9, 10})
            EXPECT_EQ(GetMp3FramesLength(path, pos, n), GetMp3FramesLength(data, pos, n)) << pos << " " << n;
    int16_t b1 = 0, s1 = 0, b2 = 0, s2 = 0;
    float r1 = 0, r2 = 0;
    ReadMp3Header(path, 210, b1, r1, s1);
    ReadMp3Header(data, 210, b2, r2, s2);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(s1, s2);
    // A file that does not exist measures -1, like data too short.
    EXPECT_EQ(GetMp3FramesLength(dir + "/missing.mp3", 1, 1), -1);
    platform::system::removeTreeNoFollow(dir);
}
