// Movies with real MP3 frames (made by lame), checked against ffprobe and ffmpeg: the stream the
// movie announces, the frame counts of its blocks, and the stream the converter extracts.

#include "albix/compiler/mp3_frames.h"
#include "albix/compiler/sound_stream.h"
#include "reelcast/swf_file.h"

#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

#include "platform/system/file_util.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace albix::compiler;
namespace sup = support::swf;

namespace {

// One audio format: the sample rate in Hz, the channel count, the bitrate for lame, and the rate
// code written into the movie's sound format byte.
struct Case {
    int rate;
    int channels;
    int kbps;
    uint8_t rateCode;
};

// Lets gtest print a case readably in failure messages.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.channels << " ch, " << c.kbps << " kbit/s";
}

class SoundIntegration : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The test is skipped, not failed, when any of the three tools is missing.
        for (const char* tool : {"lame", "ffmpeg", "ffprobe"})
            if (!sup::programAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
        dir_ = test_support::makeTempDir("soundint");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        if (!dir_.empty()) platform::system::removeTreeNoFollow(dir_);
    }
    std::string dir_;
};

}  // namespace

TEST_P(SoundIntegration, StreamMatchesIndependentTools) {
    const Case c = GetParam();
    std::string error;
    auto mp3 = sup::encodeToneWithLame(c.rate, c.channels, 2.0, c.kbps, &error);
    ASSERT_TRUE(mp3) << error;
    // The frames should cover the whole file; the sum check below catches any bytes lame wrote
    // besides frames.
    auto frames = sup::splitFrames(*mp3);
    ASSERT_GT(frames.size(), 20u);
    size_t total = 0;
    for (const auto& f : frames) total += f.size();
    ASSERT_EQ(total, mp3->size()) << "lame wrote more than plain frames";

    // One block per movie frame at 12 frames per second, each with the frames that bring the
    // stream up to that frame's time.
    const int fps = 12;
    // MPEG-1 rates (32 kHz and up) carry 1152 samples per frame, and the lower rates 576.
    const int samplesPerFrame = c.rate >= 32000 ? 1152 : 576;
    const bool stereo = c.channels == 2;
    const uint8_t format = swfbuild::soundFormatByte(swfbuild::kCompressionMp3, c.rateCode, true, stereo);
    swfbuild::MovieOptions o;
    // The frame rate is in 8.8 fixed point, so 12 << 8 means 12.0.
    o.frameRateFixed = fps << 8;
    std::vector<std::vector<uint8_t>> blocks;
    size_t next = 0;
    // One block per movie frame until every MP3 frame has been placed; a block may be empty.
    for (int frame = 1; next < frames.size(); ++frame) {
        std::vector<uint8_t> block;
        // An MP3 frame joins the block while its first sample lies before this movie frame's end.
        // At 22050 Hz with 576 samples, movie frame 1 ends at sample 1837, so frames starting at
        // 0, 576, 1152 and 1728 go in, and the one at 2304 waits for block 2.
        while (next < frames.size() && int64_t(next) * samplesPerFrame < int64_t(frame) * c.rate / fps) {
            block.insert(block.end(), frames[next].begin(), frames[next].end());
            ++next;
        }
        blocks.push_back(std::move(block));
    }
    o.frameCount = uint16_t(blocks.size());
    swfbuild::MovieBuilder w(o);
    w.background({255, 255, 255});
    // The same format byte is given for both slots, with c.rate / fps samples per movie frame,
    // 1837 at 22050 Hz.
    w.soundStreamHead(format, format, uint16_t(c.rate / fps), true);
    std::vector<int32_t> expectedCounts;
    for (const auto& b : blocks) {
        // Each block's expected frame count is recounted from its own bytes, with 0 for an empty
        // block.
        int32_t n = int32_t(b.size() ? sup::splitFrames(b).size() : 0);
        expectedCounts.push_back(n);
        // The block's sample count is its frame count times the samples per frame.
        w.soundStreamBlock(uint16_t(n * samplesPerFrame), 0, b);
        w.showFrame();
    }
    w.end();
    std::string movie = dir_ + "/movie.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, w.bytes()));

    // ffprobe sees the stream the head announces.
    std::string probe;
    ASSERT_EQ(sup::runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=codec_name,sample_rate,channels", "-of", "default=noprint_wrappers=1", movie},
                              &probe),
              0)
        << probe;
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=" + std::to_string(c.channels)), std::string::npos) << probe;

    // The converter's stream extraction equals ffmpeg's stream copy, byte for byte.
    reelcast::TSWFFile job;
    ASSERT_TRUE(job.ReadHeader(movie)) << job.lastError();
    std::string extracted;
    job.ExtractStreamSound(dir_ + "/sounds", extracted);
    // The extracted stream lands in the given folder, named after the movie.
    ASSERT_EQ(extracted, dir_ + "/sounds/movie.mp3");
    std::string copied = dir_ + "/ffmpeg.mp3", log;
    // ffmpeg is asked for bare frames, with no Xing header and no ID3v2 tag, so its copy can equal
    // the converter's output byte for byte.
    ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", movie, "-map", "0:a", "-c", "copy", "-f", "mp3",
                               "-write_xing", "0", "-id3v2_version", "0", copied},
                              &log),
              0)
        << log;
    auto ours = swfbuild::readBytes(extracted);
    // The extract equals the encoder's file exactly.
    EXPECT_EQ(ours, *mp3);
    EXPECT_TRUE(ours == swfbuild::readBytes(copied))
        << "sizes " << ours.size() << " and " << swfbuild::readBytes(copied).size();

    // The compiler's view of the same movie.
    float rate = 0;
    int16_t mode = -1;
    NullJobContext ctx;
    FnREADSwfmp3RateType(movie, rate, mode, ctx);
    // The rate read back is the kHz value for the case's rate code.
    EXPECT_FLOAT_EQ(rate, swfStreamRateKhz(c.rateCode));
    EXPECT_EQ(mode, stereo ? 1 : 0);
    SoundStreamState s;
    // No extract file is written; 5 and 30 are the bar's base and span, as in the other sound
    // tests.
    ASSERT_TRUE(ReadSwfSoundBlocks(movie, "", false, 5, 30, s, ctx));
    // The block list carries one extra 0 entry after the blocks, so the expected counts get one
    // too.
    expectedCounts.push_back(0);
    EXPECT_EQ(blockFramecounts(s.blocks), expectedCounts);
    EXPECT_EQ(s.streamCompression, std::optional<uint8_t>(kSoundCompressionMp3));
    EXPECT_FLOAT_EQ(s.SwfMp3Rate, rate);  // the head read in the same walk
    EXPECT_EQ(s.SwfMp3Mode, mode);

    // Frame tools on the encoder's own file.
    int16_t bitrate = 0, flag = -1;
    float khz = 0;
    // Reads the first frame's header: the bitrate in kbit/s, the rate in kHz and a stereo flag.
    ReadMp3Header(extracted, 1, bitrate, khz, flag);
    EXPECT_EQ(bitrate, c.kbps);
    EXPECT_FLOAT_EQ(khz, float(c.rate) / 1000.0f);
    EXPECT_EQ(flag, stereo ? 1 : 0);
    EXPECT_EQ(FindMp3Framecount(*mp3), int32_t(frames.size()));
    EXPECT_EQ(GetMp3FramesLength(extracted, 1, int64_t(frames.size())), int64_t(mp3->size()));
    // Asking for one frame more than the file holds gives -1.
    EXPECT_EQ(GetMp3FramesLength(extracted, 1, int64_t(frames.size()) + 1), -1);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoundIntegration,
                         ::testing::Values(Case{22050, 1, 32, 2}, Case{44100, 2, 128, 3}, Case{11025, 1, 16, 1}),
                         [](const auto& param) {
                             // Names such as "22050Hz1ch"; the bitrate is left out.
                             return std::to_string(param.param.rate) + "Hz" + std::to_string(param.param.channels) +
                                    "ch";
                         });
