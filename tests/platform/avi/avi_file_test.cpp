/*
 * Tests the AVI writer end to end. Each test builds streams through AviFileWriter and AviStream,
 * then reads the finished file back with the RIFF walker, which lists stream headers, formats,
 * index entries and any structural problems it found. Streams are created first, and each gets its
 * format before any sample. Samples go in at consecutive positions, and nothing reaches the target
 * path until finish() succeeds. Size limits, refused calls and dropped writers are checked for
 * leaving either a valid file or the earlier one.
 */
#include "platform/avi/avi_file.h"
#include "tests/support/avi/avi_fixtures.h"
#include "tests/support/riff/riff_walker.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

using namespace platform::avi;
namespace fx = test_support::avi;
namespace rw = test_support::riff;

namespace {

StreamHeader videoHeader() {
    StreamHeader h;
    h.type = kStreamTypeVideo;
    h.scale = 1;
    h.rate = 5;
    h.frame = {0, 0, 3, 2};
    return h;
}

// A 3×2 picture at 24 bits: each row is 3 × 3 = 9 bytes, rounded up to 12 for 4-byte row
// alignment, and two rows give the 24 bytes every test frame carries.
std::vector<uint8_t> smallVideoFormat() {
    BitmapInfoHeader b;
    b.width = 3;
    b.height = 2;
    b.bitCount = 24;
    b.sizeImage = 24;  // rows of 12 bytes
    return encoded(b);
}

// Joins the walker's problems one per line, so a failing expectation prints all of them.
std::string problems(const rw::AviFile& a) {
    std::string s;
    for (const auto& p : a.problems) s += p + "\n";
    return s;
}

}  // namespace

TEST(AviFileWriter, StreamsChunksAndIndexAreConsistent) {
    auto d = test_support::freshDir("consistent");
    auto path = d / "a.avi";
    AviFileWriter f(path);
    ASSERT_TRUE(f.isOpen()) << f.error();
    AviStream* v = f.createStream(videoHeader());
    ASSERT_NE(v, nullptr);
    auto fmt = smallVideoFormat();
    ASSERT_TRUE(v->setFormat(fmt.data(), fmt.size()));
    std::vector<uint8_t> frame(24);
    // Three key frames, filled with the byte values 1, 2 and 3, written at positions 0, 1 and 2
    // with no gap.
    for (uint32_t i = 0; i < 3; ++i) {
        frame.assign(24, uint8_t(i + 1));
        ASSERT_TRUE(v->write(i, frame.data(), frame.size(), 1, kIndexKeyFrame)) << f.error();
    }
    // An audio stream added after the video, with an odd-sized chunk that needs a pad byte.
    StreamHeader ah;
    ah.type = kStreamTypeAudio;
    ah.scale = 1;
    ah.rate = 8000;
    ah.sampleSize = 1;
    AviStream* a = f.createStream(ah);
    ASSERT_NE(a, nullptr);
    PcmFormat pf{1, 1, 8000, 8000, 1, 8};
    auto pfb = encoded(pf);
    ASSERT_TRUE(a->setFormat(pfb.data(), pfb.size()));
    std::vector<uint8_t> pcm(7, 0x55);
    // Seven one-byte samples at position 0 make a 7-byte chunk that needs a pad byte. The next
    // write starts at 7, so the stream's length comes to 7 + 3 = 10.
    ASSERT_TRUE(a->write(0, pcm.data(), pcm.size(), 7, kIndexKeyFrame));
    ASSERT_TRUE(a->write(7, pcm.data(), 3, 3, kIndexKeyFrame));
    EXPECT_FALSE(std::filesystem::exists(path));  // only the temporary so far
    ASSERT_TRUE(f.finish()) << f.error();

    rw::AviFile w = rw::walkAvi(path);
    EXPECT_TRUE(w.problems.empty()) << problems(w);
    ASSERT_EQ(w.streams.size(), 2u);
    // totalFrames follows the video stream's three frames, not the ten audio samples.
    EXPECT_EQ(w.totalFrames, 3u);
    EXPECT_EQ(w.streams[0].length, 3u);
    EXPECT_EQ(w.streams[1].length, 10u);
    EXPECT_EQ(w.streams[0].format, fmt);
    EXPECT_EQ(w.streams[1].format, pfb);
    // Five index entries: three video chunks, then two audio chunks, so entry 3 is the first audio
    // one. Each id carries its stream number, 00 for video and 01 for audio.
    ASSERT_EQ(w.index.size(), 5u);
    EXPECT_EQ(rw::fourccText(w.index[0].id), "00db");
    EXPECT_EQ(rw::fourccText(w.index[3].id), "01wb");
    EXPECT_EQ(w.index[0].flags, kIndexKeyFrame);
    // 1,000,000 microseconds × scale 1 / rate 5 = 200000 a frame.
    EXPECT_EQ(w.usPerFrame, 200000u);
    // Only the finished file remains in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d), std::filesystem::directory_iterator()), 1);
}

TEST(AviFileWriter, RefusesWritesThatWouldCorruptTheFile) {
    auto d = test_support::freshDir("refuse");
    AviFileWriter f(d / "b.avi");
    AviStream* v = f.createStream(videoHeader());
    ASSERT_NE(v, nullptr);
    std::vector<uint8_t> frame(24);
    EXPECT_FALSE(v->write(0, frame.data(), frame.size(), 1, 0)) << "a sample before any format";
    auto fmt = smallVideoFormat();
    ASSERT_TRUE(v->setFormat(fmt.data(), fmt.size()));
    // Position 1 is refused because the stream still expects 0. The following write at 0 is
    // accepted, so the refusal left the count unchanged.
    EXPECT_FALSE(v->write(1, frame.data(), frame.size(), 1, 0)) << "a gap in the positions";
    ASSERT_TRUE(v->write(0, frame.data(), frame.size(), 1, 0));
    // Once a sample is written the format is fixed, even when the same bytes are offered again.
    EXPECT_FALSE(v->setFormat(fmt.data(), fmt.size())) << "format changed after a sample";
    StreamHeader zero = videoHeader();
    zero.rate = 0;
    // A zero rate is refused at creation, and no stream is returned.
    EXPECT_EQ(f.createStream(zero), nullptr);
    ASSERT_TRUE(f.finish());
    // The refused calls left nothing behind that breaks the file's structure.
    EXPECT_TRUE(rw::walkAvi(d / "b.avi").problems.empty());
}

TEST(AviFileWriter, SizeLimitFailsCleanlyAndLeavesAValidFile) {
    auto d = test_support::freshDir("limit");
    auto path = d / "c.avi";
    AviFileWriter f(path);
    // Each 24-byte frame costs an 8-byte chunk header plus its data, 32 in all, and a 16-byte
    // index entry. The 12 and 8 are the movi list header and the idx1 header, and 2048 is the rest
    // of the fixed overhead. Five frames fit exactly, and a sixth would need 48 more bytes.
    f.setSizeLimit(2048 + 12 + 5 * 32 + 8 + 5 * 16);  // room for exactly five chunks of 24 bytes
    AviStream* v = f.createStream(videoHeader());
    auto fmt = smallVideoFormat();
    ASSERT_TRUE(v->setFormat(fmt.data(), fmt.size()));
    std::vector<uint8_t> frame(24, 9);
    uint32_t written = 0;
    while (v->write(written, frame.data(), frame.size(), 1, kIndexKeyFrame)) ++written;
    // The loop stops at the first refused write, which must be the sixth, at position 5.
    EXPECT_EQ(written, 5u);
    // The refusal is reported as EFBIG, the errno for a file grown too large.
    EXPECT_EQ(f.errorCode(), EFBIG);
    EXPECT_LE(f.projectedSize(), 2048u + 12 + 5 * 32 + 8 + 5 * 16);
    // finish() still succeeds after a refused write. The file holds only the five accepted frames,
    // and its size equals the limit.
    ASSERT_TRUE(f.finish()) << f.error();
    rw::AviFile w = rw::walkAvi(path);
    EXPECT_TRUE(w.problems.empty()) << problems(w);
    EXPECT_EQ(w.streams[0].length, 5u);
    EXPECT_EQ(w.fileSize, 2048u + 12 + 5 * 32 + 8 + 5 * 16);
}

TEST(AviFileWriter, TargetIsReplacedOnlyWhenFinished) {
    auto d = test_support::freshDir("replace");
    auto path = d / "d.avi";
    // An earlier three-byte file at the target, to see when it gets replaced.
    fx::writeFile(path, {'o', 'l', 'd'});
    {
        AviFileWriter f(path);
        AviStream* v = f.createStream(videoHeader());
        auto fmt = smallVideoFormat();
        ASSERT_TRUE(v->setFormat(fmt.data(), fmt.size()));
        // Dropped unfinished: the earlier file stays as it was.
    }
    EXPECT_EQ(fx::readBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    AviFileWriter f(path);
    AviStream* v = f.createStream(videoHeader());
    auto fmt = smallVideoFormat();
    ASSERT_TRUE(v->setFormat(fmt.data(), fmt.size()));
    // A stream with a format but no samples still finishes into a file with no problems, and only
    // now is the earlier file replaced.
    ASSERT_TRUE(f.finish());
    EXPECT_TRUE(rw::walkAvi(path).problems.empty());
    // A second finish() on the same writer is refused.
    EXPECT_FALSE(f.finish()) << "finishing twice";
}
