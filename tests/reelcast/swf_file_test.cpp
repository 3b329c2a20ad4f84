#include "reelcast/swf_file.h"

#include "tests/support/special/special_files.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swf/swf_writer.h"

#include "platform/swf/tag_reader.h"
#include "platform/system/file_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using reelcast::TSWFFile;
namespace fs = std::filesystem;
namespace sup = support::swf;
namespace tags = platform::swf::tag;

namespace {

class SwfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = sup::makeTempDir("reelcast");
        ASSERT_FALSE(dir_.empty());
        out_ = dir_ + "/out";
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }

    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "show.swf") {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(sup::writeBytes(path, bytes));
        return path;
    }
    TSWFFile job(const std::vector<uint8_t>& bytes, const std::string& name = "show.swf") {
        TSWFFile f;
        EXPECT_TRUE(f.ReadHeader(write(bytes, name))) << f.lastError();
        return f;
    }

    std::string dir_, out_;
};

std::vector<uint8_t> bytesOf(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int x : v) out.push_back(uint8_t(x));
    return out;
}

}  // namespace

TEST_F(SwfFileTest, NewJobIsEmpty) {
    TSWFFile f;
    EXPECT_EQ(f.State, reelcast::JobState::Stopped);
    EXPECT_EQ(f.Progress, 0);
    EXPECT_EQ(f.FrameRate, 0);
    EXPECT_TRUE(f.FileName().empty());
    EXPECT_TRUE(f.MusicFileName.empty());
    EXPECT_TRUE(f.AVIFileName.empty());
}

TEST_F(SwfFileTest, HeaderFieldsAndFirstTag) {
    struct Case {
        unsigned nbits;
        int32_t firstTag;
        uint16_t rateWord;
        uint16_t rate;
    } cases[] = {{0, 13, 0x0C80, 12}, {15, 21, 0x1800, 24}, {16, 21, 0x0080, 0}, {31, 29, 0x1900, 25}};
    for (auto c : cases) {
        sup::MovieOptions o;
        o.rectBits = c.nbits;
        o.xMax = o.yMax = 0;
        o.frameRateFixed = c.rateWord;
        o.frameCount = 321;
        sup::SwfWriter w(o);
        w.end();
        TSWFFile f;
        std::string path = write(w.bytes());
        ASSERT_TRUE(f.ReadHeader(path)) << c.nbits << " " << f.lastError();
        EXPECT_EQ(f.FirstTagOffset, c.firstTag) << c.nbits;
        EXPECT_EQ(f.FrameRate, c.rate) << c.nbits;
        EXPECT_EQ(f.FrameCount, 321);
        EXPECT_EQ(f.FileName(), path);
    }
}

TEST_F(SwfFileTest, BadHeadersFail) {
    sup::MovieOptions o;
    o.rectBits = 15;
    sup::SwfWriter w(o);
    w.end();
    auto good = w.bytes();
    auto relabel = [](std::vector<uint8_t> b, uint32_t len) {
        for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(len >> (8 * i));
        return b;
    };
    auto cut = [&](size_t n) {
        return relabel(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), uint32_t(n));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"compressed",
         [&] {
             auto b = good;
             b[0] = 'C';
             return b;
         }()},
        {"really compressed", w.compressedBytes()},
        {"lower-case signature",
         [&] {
             auto b = good;
             b[0] = 'f';
             return b;
         }()},
        {"shorter than 8 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
        {"length one more than the size", relabel(good, uint32_t(good.size() + 1))},
        {"length one less than the size", relabel(good, uint32_t(good.size() - 1))},
        {"ends before the frame size", cut(8)},
        {"ends inside the frame size", cut(12)},
        {"ends inside the rate and count", cut(8 + 9 + 3)},
    };
    for (const auto& c : cases) {
        TSWFFile f;
        std::string path = write(c.bytes);
        EXPECT_FALSE(f.ReadHeader(path)) << c.what;
        EXPECT_EQ(f.FileName(), path) << c.what;
    }
    TSWFFile f;
    EXPECT_FALSE(f.ReadHeader(dir_ + "/missing.swf"));
    EXPECT_FALSE(f.ReadHeader(dir_));
    // A pipe given as the movie is refused at once, not waited on until someone writes it.
    test_support::Fifo fifo(dir_ + "/pipe.swf");
    ASSERT_TRUE(fifo.made());
    bool read = true;
    EXPECT_TRUE(test_support::endsWithoutAWriter(fifo, [&] { read = f.ReadHeader(fifo.path().string()); }));
    EXPECT_FALSE(read);
    EXPECT_NE(f.lastError().find("not a regular file"), std::string::npos) << f.lastError();
}

TEST_F(SwfFileTest, EventSoundsAreWrittenInTagOrderWithPaddedIds) {
    sup::SwfWriter w;
    auto mp3 = sup::syntheticFrames({sup::kMpeg2, 8, 0, false, sup::kMono}, 3);
    auto adpcm = bytesOf({0x10, 0x20, 0x30, 0x40, 0x50});
    w.defineMp3Sound(3, 2, false, 1728, 0x0123, mp3);
    w.tag(tags::DefineBitsJPEG2, std::vector<uint8_t>(100, 7), true);  // skipped, long form
    w.defineSound(1200, sup::soundFormatByte(sup::kCompressionAdpcm, 1, true, false), 5000, adpcm);
    w.defineMp3Sound(45, 3, true, 10, 0, {}, false);
    w.defineSound(65535, 0x2E, 0, bytesOf({0, 0, 9}));
    w.end();
    w.defineMp3Sound(7, 2, false, 1, 0, mp3);  // after End: not reached
    auto f = job(w.bytes());
    auto files = f.ExtractEventSounds(out_);
    EXPECT_EQ(files, (std::vector<std::string>{out_ + "/show003.mp3", out_ + "/show1200.wav", out_ + "/show045.mp3",
                                               out_ + "/show65535.mp3"}));
    // The file holds what follows the 9 bytes of id, format, sample count and two more.
    EXPECT_EQ(sup::readBytes(files[0]), mp3);
    EXPECT_EQ(sup::readBytes(files[1]), bytesOf({0x30, 0x40, 0x50}));
    EXPECT_TRUE(sup::readBytes(files[2]).empty());
    EXPECT_EQ(sup::readBytes(files[3]), bytesOf({9}));
    struct stat st {};
    ASSERT_EQ(::stat(out_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // a folder made here is private
}

TEST_F(SwfFileTest, StreamSoundJoinsTheBlocks) {
    sup::SwfWriter w;
    auto a = sup::syntheticFrames({sup::kMpeg1, 9, 0, false, sup::kStereo}, 2);
    auto b = sup::syntheticFrames({sup::kMpeg1, 9, 0, true, sup::kStereo}, 1);
    w.soundStreamHead(0, 0x2F, 1152, true);
    w.soundStreamBlock(1152, 0, a, true);
    w.showFrame();
    w.tag(tags::SoundStreamBlock, bytesOf({1, 2}));  // too short for its 4-byte prefix
    w.soundStreamBlock(1152, 0, {});
    w.soundStreamBlock(1152, 0, b);
    w.end();
    w.soundStreamBlock(1152, 0, a);  // after End
    auto f = job(w.bytes());
    std::string name = "stale";
    f.ExtractStreamSound(out_ + "/", name);
    EXPECT_EQ(name, out_ + "/show.mp3");
    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(sup::readBytes(name), expected);
}

TEST_F(SwfFileTest, MovieWithoutSoundsGivesEmptyResults) {
    sup::SwfWriter w;
    w.showFrame();
    w.end();
    auto f = job(w.bytes());
    EXPECT_TRUE(f.ExtractEventSounds(out_).empty());
    std::string name = "stale";
    f.ExtractStreamSound(out_, name);
    EXPECT_EQ(name, "");
    ASSERT_TRUE(fs::exists(out_ + "/show.mp3"));
    EXPECT_EQ(fs::file_size(out_ + "/show.mp3"), 0u);
}

TEST_F(SwfFileTest, DamagedTagsStopWithWhatWasWritten) {
    auto mp3 = sup::syntheticFrames({sup::kMpeg2, 8, 0, false, sup::kMono}, 2);
    struct Case {
        const char* what;
        bool walkBroken;
        std::function<void(sup::SwfWriter&)> damage;
    } cases[] = {
        {"DefineSound shorter than its fixed part", false,
         [](sup::SwfWriter& w) {
             w.tag(tags::DefineSound, bytesOf({1, 0, 0x20, 0}));
         }},
        {"4 GiB DefineSound", true,
         [](sup::SwfWriter& w) {
             w.tagHeaderOnly(tags::DefineSound, 0xFFFFFFFFu, true);
             w.raw(std::vector<uint8_t>(64, 1));
         }},
        {"4 GiB block", true, [](sup::SwfWriter& w) { w.tagHeaderOnly(tags::SoundStreamBlock, 0xFFFFFFFFu, true); }},
        {"other tag past the end", true,
         [](sup::SwfWriter& w) {
             w.tagHeaderOnly(tags::DefineBitsJPEG2, 5000);
             w.raw(bytesOf({1, 2, 3}));
         }},
    };
    for (const auto& c : cases) {
        fs::remove_all(out_);
        // A stream file of an earlier run keeps its content when this one fails.
        ASSERT_TRUE(platform::system::ensurePrivateDir(out_));
        ASSERT_TRUE(sup::writeBytes(out_ + "/show.mp3", bytesOf({42})));
        sup::SwfWriter w;
        w.defineMp3Sound(1, 2, false, 1152, 0, mp3);
        w.soundStreamBlock(576, 0, mp3);
        c.damage(w);
        w.defineMp3Sound(2, 2, false, 1152, 0, mp3);
        w.end();
        auto f = job(w.bytes());
        EXPECT_EQ(f.ExtractEventSounds(out_), std::vector<std::string>{out_ + "/show001.mp3"}) << c.what;
        std::string name = "stale";
        f.ExtractStreamSound(out_, name);
        if (c.walkBroken) {
            EXPECT_EQ(name, "") << c.what;
            EXPECT_EQ(sup::readBytes(out_ + "/show.mp3"), bytesOf({42})) << c.what;
        } else {
            EXPECT_EQ(name, out_ + "/show.mp3") << c.what;
            EXPECT_EQ(sup::readBytes(name), mp3) << c.what;
        }
        EXPECT_FALSE(fs::exists(out_ + "/show002.mp3")) << c.what;
        size_t entries = size_t(std::distance(fs::directory_iterator(out_), {}));
        EXPECT_EQ(entries, 2u) << c.what << ": no temporaries left";
    }
}

TEST_F(SwfFileTest, EveryTruncationTerminates) {
    sup::SwfWriter w;
    auto mp3 = sup::syntheticFrames({sup::kMpeg2, 8, 0, false, sup::kMono}, 2);
    w.defineMp3Sound(1, 2, false, 1152, 0, mp3, true);
    w.soundStreamBlock(576, 0, mp3);
    w.end();
    auto full = w.bytes();
    for (size_t cut = 0; cut < full.size(); ++cut) {
        std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
        TSWFFile f;
        std::string path = write(part);
        bool ok = f.ReadHeader(path);
        EXPECT_FALSE(ok) << cut;  // the length field no longer matches
        // Forced past the header check, the walk must still end cleanly.
        f.FirstTagOffset = int32_t(w.firstTagOffset());
        auto files = f.ExtractEventSounds(out_);
        EXPECT_LE(files.size(), 1u);
        std::string name;
        f.ExtractStreamSound(out_, name);
        // The block is the last tag before End: only a cut just before End leaves a whole movie
        // (one without End) with the block in it.
        EXPECT_EQ(name, cut == full.size() - 2 ? out_ + "/show.mp3" : "") << cut;
    }
}

TEST_F(SwfFileTest, OutputFolderMustBePrivate) {
    sup::SwfWriter w;
    w.defineMp3Sound(1, 2, false, 1152, 0, sup::syntheticFrames({sup::kMpeg2, 8, 0, false, sup::kMono}, 1));
    w.end();
    auto f = job(w.bytes());

    // No folder named: the private temporary folder of this user.
    auto files = f.ExtractEventSounds("");
    ASSERT_EQ(files.size(), 1u);
    auto root = reelcast::soundTempFolder();
    ASSERT_TRUE(root);
    EXPECT_EQ(fs::path(files[0]).parent_path(), fs::path(*root));
    struct stat st {};
    ASSERT_EQ(::stat(root->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove(files[0]);

    // A folder others can write to, and a link to a folder, are refused.
    std::string open = dir_ + "/open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    EXPECT_TRUE(f.ExtractEventSounds(open).empty());
    std::string link = dir_ + "/link";
    std::string real = dir_ + "/real";
    ASSERT_TRUE(platform::system::ensurePrivateDir(real));
    fs::create_directory_symlink(real, link);
    EXPECT_TRUE(f.ExtractEventSounds(link).empty());
    std::string name = "x";
    f.ExtractStreamSound(link, name);
    EXPECT_EQ(name, "");
    EXPECT_TRUE(fs::is_empty(real));
    // Missing parents are created.
    EXPECT_EQ(f.ExtractEventSounds(dir_ + "/a/b/c").size(), 1u);
}

TEST_F(SwfFileTest, ExtensionsAreTakenFromTheLastElementOnly) {
    sup::SwfWriter w;
    w.defineMp3Sound(9, 2, false, 1152, 0, {});
    w.end();
    fs::create_directory(dir_ + "/v1.2");
    auto f = job(w.bytes(), "v1.2/show");
    EXPECT_EQ(f.ExtractEventSounds(out_), std::vector<std::string>{out_ + "/show009.mp3"});
    EXPECT_EQ(f.GetAVIFileName(), dir_ + "/v1.2/show.AVI");
    auto g = job(w.bytes(), "v1.2/clip.final.swf");
    EXPECT_EQ(g.ExtractEventSounds(out_), std::vector<std::string>{out_ + "/clip.final009.mp3"});
    EXPECT_EQ(g.GetAVIFileName(), dir_ + "/v1.2/clip.final.AVI");
    g.AVIFileName = "/videos/out.avi";
    EXPECT_EQ(g.GetAVIFileName(), "/videos/out.avi");
}

TEST_F(SwfFileTest, ExtractionNeedsTheHeader) {
    sup::SwfWriter w;
    w.defineMp3Sound(9, 2, false, 1152, 0, {});
    w.end();
    TSWFFile f;
    EXPECT_TRUE(f.ExtractEventSounds(out_).empty());
    std::string name = "x";
    f.ExtractStreamSound(out_, name);
    EXPECT_EQ(name, "");
    EXPECT_FALSE(fs::exists(out_));
}
