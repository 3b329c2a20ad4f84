/*
 * Unit tests of the sound-stream readers on SWF movies assembled byte by byte with MovieBuilder:
 * FnREADSwfmp3RateType reads rate and mode from a stream head, FnPutSwfmp3mode rewrites one bit of
 * that head in place, and ReadSwfSoundBlocks walks the tags to list the sound blocks, optionally
 * extract their data, and drive the progress bar. RecordingContext records bar values and can
 * cancel after a chosen number of pumps; NullJobContext serves where progress does not matter.
 * Block positions count from 1, so a tag at byte offset n shows as n + 1, and when there are
 * blocks each derived list carries one trailing empty entry. A refused or cancelled read must
 * leave the caller's state and files as they were.
 */
#include "albix/compiler/sound_stream.h"

#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

#include "platform/swf/format/tag_reader.h"
#include "platform/system/file_util.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace albix::compiler;
namespace sup = support::swf;
namespace tags = platform::swf::format::tag;

namespace {

// Records the bar and cancels after a given number of pumps.
class RecordingContext final : public JobContext {
public:
    // A negative count never cancels.
    explicit RecordingContext(int cancelAfterPumps = -1) : cancelAfter_(cancelAfterPumps) {}
    int barValue() const override { return bar_; }
    void setBarValue(int v) override {
        bar_ = v;
        values.push_back(v);
    }
    void setBarTarget(int) override {}
    void pump() override { ++pumps; }
    // stopNow turns true once the pumps exceed the count, so a count of 0 cancels after the first
    // pump.
    bool stopNow() const override { return cancelAfter_ >= 0 && pumps > cancelAfter_; }

    std::vector<int> values;
    int pumps = 0;

private:
    int bar_ = 0;
    int cancelAfter_;
};

class SoundStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::makeTempDir("soundstream");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }

    // Writes into the test's folder and returns the path; a failed write is a test failure.
    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "movie.swf") {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(swfbuild::writeBytes(path, bytes));
        return path;
    }

    std::string dir_;
};

const sup::Mp3Header kFrame{sup::kMpeg2, 8, 0, false, sup::kMono};  // 208 bytes

}  // namespace

TEST_F(SoundStreamTest, FirstTagPositionFollowsTheFrameSizeWidth) {
    struct Case {
        unsigned nbits;
        int position;
    } cases[] = {{0, 14}, {14, 21}, {15, 22}, {16, 22}, {31, 30}};
    // The header is 8 bytes, then the frame rect (a 5-bit width field plus four values of nbits,
    // rounded up to whole bytes), then 4 bytes of rate and count. For nbits 14 the rect is 5 + 56
    // = 61 bits, so 8 bytes, giving 8 + 8 + 4 = 20 and position 21; for nbits 0 it is 1 byte,
    // giving position 14.
    for (auto c : cases) {
        swfbuild::MovieOptions o;
        o.rectBits = c.nbits;
        // A zero-size rect, so only the bit width changes the header length.
        o.xMax = o.yMax = 0;
        swfbuild::MovieBuilder w(o);
        w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, 2));
        w.end();
        SoundStreamState s;
        NullJobContext ctx;
        ASSERT_TRUE(ReadSwfSoundBlocks(write(w.bytes()), "", false, 5, 30, s, ctx)) << c.nbits;
        ASSERT_EQ(s.blockCount(), 1u);
        EXPECT_EQ(s.blocks[0], (SoundBlock{uint64_t(c.position), 426, 2})) << c.nbits;  // 2 + 4 + 2 * 208
    }
}

TEST_F(SoundStreamTest, RateAndModeFromEitherHeadCode) {
    struct Case {
        uint8_t format;
        float rate;
        int16_t mode;
    } cases[] = {{0x2A, 22.05f, 0}, {0x23, 5.5f, 1}, {0x2F, 44.1f, 1}, {0x26, 11.025f, 0}, {0x12, 5.5f, 0}};
    // version2 picks which of the two head tags is written; both must read alike.
    for (bool version2 : {false, true}) {
        for (auto c : cases) {
            swfbuild::MovieBuilder w;
            w.background({1, 2, 3});
            // The first format argument is fixed at 0x0A; the expected rate and mode follow the
            // second.
            w.soundStreamHead(0x0A, c.format, 1152, version2);
            w.end();
            float rate = -1;
            int16_t mode = -1;
            NullJobContext ctx;
            FnREADSwfmp3RateType(write(w.bytes()), rate, mode, ctx);
            EXPECT_FLOAT_EQ(rate, c.rate) << int(c.format) << " v2 " << version2;
            EXPECT_EQ(mode, c.mode) << int(c.format) << " v2 " << version2;
            // A template's preview compressed with zlib or LZMA gives the same.
            for (const auto& packed : {w.compressedBytes(), swfbuild::lzmaMovie(w.bytes())}) {
                rate = -1;
                mode = -1;
                FnREADSwfmp3RateType(write(packed), rate, mode, ctx);
                // The first byte of the packed file identifies its signature in failure messages.
                EXPECT_FLOAT_EQ(rate, c.rate) << char(packed[0]);
                EXPECT_EQ(mode, c.mode) << char(packed[0]);
            }
        }
    }
}

TEST_F(SoundStreamTest, HeadNotFoundKeepsTheCallersValues) {
    struct Case {
        const char* what;
        std::vector<uint8_t> movie;
    } cases[] = {
        {"long-form head",
         [] {
             swfbuild::MovieBuilder w;
             // A head written with a long tag header is not read.
             w.soundStreamHead(0, 0x2B, 1152, true, 0, true);
             w.end();
             return w.bytes();
         }()},
        {"End first",
         [] {
             swfbuild::MovieBuilder w;
             w.end();
             // A head placed after End is never reached.
             w.soundStreamHead(0, 0x2B, 1152);
             return w.bytes();
         }()},
        {"no head",
         [] {
             swfbuild::MovieBuilder w;
             w.showFrame();
             w.end();
             return w.bytes();
         }()},
        {"compressed",
         [] {
             swfbuild::MovieOptions o;
             // Signature 'C' on a body that is not compressed.
             o.signature = 'C';
             swfbuild::MovieBuilder w(o);
             w.soundStreamHead(0, 0x2B, 1152);
             w.end();
             return w.bytes();
         }()},
        {"zero length",
         [] {
             swfbuild::MovieBuilder w;
             w.soundStreamHead(0, 0x2B, 1152);
             w.end();
             return w.bytes(0);
         }()},
        {"head too short",
         [] {
             swfbuild::MovieBuilder w;
             // A head with only one body byte.
             const uint8_t one[1] = {0x2B};
             w.tag(tags::SoundStreamHead, one);
             w.end();
             return w.bytes();
         }()},
        {"cut head",
         [] {
             swfbuild::MovieBuilder w;
             // A SoundStreamHead2 header that announces 4 body bytes, with none following.
             w.tagHeaderOnly(tags::SoundStreamHead2, 4);
             return w.bytes();
         }()},
    };
    for (const auto& c : cases) {
        std::string path = write(c.movie);
        float rate = 7.5f;
        int16_t mode = 9;
        NullJobContext ctx;
        FnREADSwfmp3RateType(path, rate, mode, ctx);
        // On every case that is not read, the rate and mode stay as the caller set them.
        EXPECT_EQ(rate, 7.5f) << c.what;
        EXPECT_EQ(mode, 9) << c.what;
        // The put leaves each of these files byte for byte as it was.
        FnPutSwfmp3mode(path, 0, ctx);
        EXPECT_EQ(swfbuild::readBytes(path), c.movie) << c.what;
    }
    float rate = 7.5f;
    int16_t mode = 9;
    NullJobContext ctx;
    // A missing file also leaves the rate as it was.
    FnREADSwfmp3RateType(dir_ + "/none.swf", rate, mode, ctx);
    EXPECT_EQ(rate, 7.5f);
}

TEST_F(SoundStreamTest, LongHeadIsPassedOverForALaterShortOne) {
    swfbuild::MovieBuilder w;
    // The long-header head comes first and is passed over; the expected values are those of the
    // short head after it.
    w.soundStreamHead(0, 0x2F, 1152, false, 0, true);
    w.soundStreamHead(0, 0x2A, 576, true);
    w.end();
    float rate = 0;
    int16_t mode = 5;
    NullJobContext ctx;
    FnREADSwfmp3RateType(write(w.bytes()), rate, mode, ctx);
    EXPECT_FLOAT_EQ(rate, 22.05f);
    EXPECT_EQ(mode, 0);
}

TEST_F(SoundStreamTest, PutChangesExactlyTheStereoBit) {
    swfbuild::MovieBuilder w;
    w.background({0, 0, 0});
    // soundStreamHead returns the head tag's byte offset.
    size_t head = w.soundStreamHead(0x0A, 0x2A, 576, true);
    w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, 1));
    w.soundStreamHead(0x0A, 0x2A, 576);  // a second head stays as it is
    w.end();
    const auto original = w.bytes();
    std::string path = write(original);
    NullJobContext ctx;
    struct Step {
        int16_t mode;
        uint8_t expected;
    } steps[] = {{1, 0x2B}, {1, 0x2B}, {0, 0x2A}, {0, 0x2A}, {3, 0x2B}};
    // The steps run in turn on the same file, each from the last one's result: setting the bit
    // when it is already set, or clearing it when already clear, changes nothing, and mode 3 acts
    // like mode 1; 0x2A and 0x2B differ only in the low bit.
    for (auto s : steps) {
        FnPutSwfmp3mode(path, s.mode, ctx);
        auto now = swfbuild::readBytes(path);
        ASSERT_EQ(now.size(), original.size());
        auto expected = original;
        expected[head + 3] = s.expected;  // position of the tag + 3, counted from 1
        EXPECT_EQ(now, expected) << s.mode;
    }
}

TEST_F(SoundStreamTest, BlockListOfShortLongAndTinyBlocks) {
    swfbuild::MovieBuilder w;
    w.soundStreamHead(0, 0x2A, 576, true);
    size_t b0 = w.soundStreamBlock(576, 0, {});                                        // 4-byte body
    size_t b1 = w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, 3));           // long by size
    size_t b2 = w.soundStreamBlock(576, 0, sup::syntheticFrame(kFrame, 0, 20), true);  // long by choice
    const uint8_t three[3] = {1, 2, 3};
    size_t b3 = w.tag(tags::SoundStreamBlock, std::span<const uint8_t>(three, 0));  // empty body
    size_t b4 = w.tag(tags::SoundStreamBlock, three);                               // 3-byte body
    size_t b5 = w.tag(tags::SoundStreamBlock, three, true);
    size_t b6 = w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, 1));
    w.showFrame();
    w.end();
    SoundStreamState s;
    NullJobContext ctx;
    ASSERT_TRUE(ReadSwfSoundBlocks(write(w.bytes()), "", false, 5, 30, s, ctx));
    // Positions are offsets plus one, and sizes include the tag header.
    auto pos = [](size_t offset, size_t size) { return std::to_string(offset + 1) + "," + std::to_string(size); };
    // A short tag header is 2 bytes and a long one 6, and frames follow 4 more bytes (6 + 4 + 624
    // for three 208-byte frames); the 3-byte body gives 2 + 3 = 5 short and 6 + 3 = 9 long; the
    // last entry is the trailing empty one.
    EXPECT_EQ(blockPostions(s.blocks),
              (std::vector<std::string>{pos(b0, 6), pos(b1, 6 + 4 + 624), pos(b2, 6 + 4 + 20), pos(b3, 2), pos(b4, 5),
                                        pos(b5, 9), pos(b6, 6 + 4 + 208), ""}));
    // Blocks without frames, including the tiny ones, count 0; b2's single 20-byte frame counts 1;
    // the trailing entry is 0.
    EXPECT_EQ(blockFramecounts(s.blocks), (std::vector<int32_t>{0, 3, 1, 0, 0, 0, 1, 0}));
    // Seven blocks, one per SoundStreamBlock tag, the tiny ones included.
    EXPECT_EQ(s.blockCount(), 7u);
    EXPECT_EQ(s.streamCompression, std::optional<uint8_t>(2));
}

TEST_F(SoundStreamTest, LongBlockAtAGivenPosition) {
    // A filler tag puts the block's header at position 5023 (offset 5022).
    swfbuild::MovieBuilder w;
    // A filler body of this length makes the filler's 6-byte long header plus body end exactly at
    // offset 5022.
    size_t filler = 5022 - w.firstTagOffset() - 6;
    w.tag(tags::DefineBitsJPEG2, std::vector<uint8_t>(filler, 0x55), true);
    // A long block with 408 bytes of data.
    size_t at = w.soundStreamBlock(576, 0, std::vector<uint8_t>(408, 0), true);
    w.end();
    ASSERT_EQ(at, 5022u);
    SoundStreamState s;
    NullJobContext ctx;
    ASSERT_TRUE(ReadSwfSoundBlocks(write(w.bytes()), "", false, 5, 30, s, ctx));
    ASSERT_EQ(s.blockCount(), 1u);
    EXPECT_EQ(s.blocks[0].position, 5023u);
    // 418 = a 6-byte long header + 4 + 408.
    EXPECT_EQ(s.blocks[0].size, 418u);
}

TEST_F(SoundStreamTest, ThreeBlocksGiveArraysUpToThree) {
    swfbuild::MovieBuilder w;
    for (int i = 0; i < 3; ++i) {
        w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, i + 1));
        w.showFrame();
    }
    w.end();
    SoundStreamState s;
    NullJobContext ctx;
    ASSERT_TRUE(ReadSwfSoundBlocks(write(w.bytes()), "", false, 5, 30, s, ctx));
    auto counts = blockFramecounts(s.blocks);
    auto positions = blockPostions(s.blocks);
    // Three blocks give four entries: the three plus a trailing empty one.
    ASSERT_EQ(counts.size(), 4u);
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(counts[3], 0);
    EXPECT_EQ(positions[3], "");
    // The third block holds three frames.
    EXPECT_EQ(counts[2], 3);
    EXPECT_FALSE(s.streamCompression);  // no head in this movie
    EXPECT_EQ(s.SwfMp3Rate, 0);
}

TEST_F(SoundStreamTest, NoBlocksLeavesEmptyArraysAndReportsCompression) {
    swfbuild::MovieBuilder w;
    w.soundStreamHead(0, swfbuild::soundFormatByte(swfbuild::kCompressionAdpcm, 2, true, false), 576);
    w.end();
    SoundStreamState s;
    // A stale entry from an earlier read, which a successful read must replace.
    s.blocks = {{1, 2, 9}};
    NullJobContext ctx;
    ASSERT_TRUE(ReadSwfSoundBlocks(write(w.bytes()), "", false, 5, 30, s, ctx));
    // With no blocks, both derived lists are empty, without a trailing entry.
    EXPECT_TRUE(s.blocks.empty());
    EXPECT_TRUE(blockFramecounts(s.blocks).empty());
    EXPECT_TRUE(blockPostions(s.blocks).empty());
    EXPECT_EQ(s.streamCompression, std::optional<uint8_t>(swfbuild::kCompressionAdpcm));
}

TEST_F(SoundStreamTest, ManyBlocksAreCountedIn32Bits) {
    swfbuild::MovieBuilder w;
    // 40000 is more than an int16_t can hold (32767), yet the count and the last position must
    // still be right.
    const int blocks = 40000;
    for (int i = 0; i < blocks; ++i) w.soundStreamBlock(0, 0, {});
    w.end();
    SoundStreamState s;
    NullJobContext ctx;
    ASSERT_TRUE(ReadSwfSoundBlocks(write(w.bytes()), "", false, 5, 30, s, ctx));
    EXPECT_EQ(s.blockCount(), size_t(blocks));
    // Each empty block is a 6-byte tag (2-byte header, 4-byte body), so block k sits at
    // firstTagOffset + 6k, plus one for the 1-based position.
    EXPECT_EQ(blockPostions(s.blocks)[blocks - 1], std::to_string(w.firstTagOffset() + 1 + 6 * (blocks - 1)) + ",6");
}

TEST_F(SoundStreamTest, CancelKeepsEverythingAsItWas) {
    swfbuild::MovieBuilder w;
    for (int i = 0; i < 5; ++i) w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, 2));
    w.end();
    std::string movie = write(w.bytes());
    std::string extract = dir_ + "/extract.mp3";
    // Five blocks and End make six pumps, so with 5 the stop turns on only at End's pump, and the
    // read still counts as cancelled.
    for (int after : {0, 1, 3, 5}) {
        SoundStreamState s;
        // A stale block list that a cancelled read must keep.
        s.blocks = {{14, 6, 4}};
        RecordingContext ctx(after);
        EXPECT_FALSE(ReadSwfSoundBlocks(movie, extract, true, 5, 30, s, ctx)) << after;
        EXPECT_EQ(s.blocks, (std::vector<SoundBlock>{{14, 6, 4}}));
        EXPECT_FALSE(std::filesystem::exists(extract));
        // Only the movie remains in the folder: neither the extract nor a temporary file is left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary left";
    }
}

TEST_F(SoundStreamTest, BarRisesFromBaseToBasePlusSpan) {
    swfbuild::MovieBuilder w;
    for (int i = 0; i < 10; ++i) {
        w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, 3));
        w.showFrame();
    }
    w.end();
    SoundStreamState s;
    RecordingContext ctx;
    ASSERT_TRUE(ReadSwfSoundBlocks(write(w.bytes()), "", false, 5, 30, s, ctx));
    // Ten blocks, ten ShowFrame tags and End make 21 tags, so there is at least one value per tag
    // after the initial 0.
    ASSERT_GE(ctx.values.size(), 21u);
    EXPECT_EQ(ctx.values.front(), 0);
    // After the initial 0 the bar only rises.
    EXPECT_TRUE(std::is_sorted(ctx.values.begin() + 1, ctx.values.end()));
    // The first value after the 0 is at least the base of 5.
    EXPECT_GE(ctx.values[1], 5);
    EXPECT_EQ(ctx.values.back(), 35);  // the tag before End ends 2 bytes short of the file
    EXPECT_EQ(ctx.pumps, 21);          // once per tag, End included
}

TEST_F(SoundStreamTest, ExtractSwitchWritesTheBlockDataAndAnOldExtractIsRemoved) {
    swfbuild::MovieBuilder w;
    auto a = sup::syntheticFrames(kFrame, 2), b = sup::syntheticFrames(kFrame, 1);
    w.soundStreamBlock(576, 0, a);
    // An empty block adds nothing to the extract.
    w.soundStreamBlock(0, 0, {});
    // The data of a block with a long header goes in as well.
    w.soundStreamBlock(576, 0, b, true);
    w.end();
    std::string movie = write(w.bytes());
    std::string extract = dir_ + "/extract.mp3";
    SoundStreamState s;
    NullJobContext ctx;
    ASSERT_TRUE(ReadSwfSoundBlocks(movie, extract, true, 5, 30, s, ctx));
    // The extract is each block's frames in order, without the 4 bytes ahead of them.
    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(swfbuild::readBytes(extract), expected);
    // With the switch off the old extract is still removed.
    ASSERT_TRUE(ReadSwfSoundBlocks(movie, extract, false, 5, 30, s, ctx));
    EXPECT_FALSE(std::filesystem::exists(extract));
    // And also when the movie is missing.
    swfbuild::writeBytes(extract, a);
    EXPECT_FALSE(ReadSwfSoundBlocks(dir_ + "/missing.swf", extract, false, 5, 30, s, ctx));
    EXPECT_FALSE(std::filesystem::exists(extract));
}

TEST_F(SoundStreamTest, RefusedMoviesStoreNothing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> movie;
    } cases[] = {
        {"compressed",
         [] {
             swfbuild::MovieOptions o;
             o.signature = 'C';
             swfbuild::MovieBuilder w(o);
             w.soundStreamBlock(0, 0, {});
             w.end();
             return w.bytes();
         }()},
        {"really compressed",
         [] {
             swfbuild::MovieBuilder w;
             w.soundStreamBlock(0, 0, {});
             w.end();
             return w.compressedBytes();
         }()},
        {"zero length",
         [] {
             swfbuild::MovieBuilder w;
             w.soundStreamBlock(0, 0, {});
             w.end();
             return w.bytes(0);
         }()},
        {"foreign", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 0, 0, 0, 0, 0, 0}},
        {"block past the end",
         [] {
             swfbuild::MovieBuilder w;
             w.soundStreamBlock(0, 0, {});
             // A header that announces 100 body bytes the file does not have.
             w.tagHeaderOnly(tags::SoundStreamBlock, 100);
             return w.bytes();
         }()},
        {"4 GiB block",
         [] {
             swfbuild::MovieBuilder w;
             // A long header that announces 0xFFFFFFFF body bytes.
             w.tagHeaderOnly(tags::SoundStreamBlock, 0xFFFFFFFFu, true);
             return w.bytes();
         }()},
        {"cut long header",
         [] {
             swfbuild::MovieBuilder w;
             w.soundStreamBlock(0, 0, {});
             // A long tag header cut after four of its six bytes.
             const uint8_t h[4] = {0xFF, 0x04, 1, 0};
             w.raw(h);
             return w.bytes();
         }()},
    };
    for (const auto& c : cases) {
        SoundStreamState s;
        s.blocks = {{1, 2, 1}};
        NullJobContext ctx;
        EXPECT_FALSE(ReadSwfSoundBlocks(write(c.movie), "", false, 5, 30, s, ctx)) << c.what;
        // The stale entry survives every refused movie.
        EXPECT_EQ(s.blocks, (std::vector<SoundBlock>{{1, 2, 1}})) << c.what;
    }
}

TEST_F(SoundStreamTest, EveryTruncationTerminates) {
    swfbuild::MovieBuilder w;
    w.soundStreamHead(0, 0x2A, 576, true);
    w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, 2), true);
    w.showFrame();
    w.soundStreamBlock(576, 0, sup::syntheticFrames(kFrame, 1));
    w.end();
    auto full = w.bytes();
    std::vector<size_t> boundaries;
    {
        auto h = platform::swf::format::readHeader(full);
        ASSERT_TRUE(h);
        boundaries.push_back(h->firstTagOffset);  // a header alone is a movie without tags
        platform::swf::format::TagReader r(full, h->firstTagOffset);
        platform::swf::format::Tag t;
        while (r.next(t)) boundaries.push_back(t.end());
    }
    // For every length from 8 bytes up, the read succeeds exactly where the cut falls on a tag
    // boundary (or right after the header) and is refused anywhere else.
    for (size_t cut = 8; cut < full.size(); ++cut) {
        std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
        std::string path = write(part);
        SoundStreamState s;
        NullJobContext ctx;
        bool ok = ReadSwfSoundBlocks(path, "", false, 5, 30, s, ctx);
        bool atBoundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        EXPECT_EQ(ok, atBoundary) << cut;
        float rate = 0;
        int16_t mode = 0;
        FnREADSwfmp3RateType(path, rate, mode, ctx);
        FnPutSwfmp3mode(path, 1, ctx);
        // Whatever the cut, neither the rate reader nor the put changes the file's length.
        EXPECT_EQ(swfbuild::readBytes(path).size(), cut);
    }
}
