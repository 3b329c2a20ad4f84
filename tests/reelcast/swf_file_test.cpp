/*
 * Tests for TSWFFile, which reads a movie's header and writes its event sounds and its stream
 * sound out as MP3 or WAV files. Each test builds a movie in memory with swfbuild, writes it into
 * a fresh temporary folder and reads it back. ReadHeader must succeed before either extraction
 * does anything, since both walk the tags from FirstTagOffset. The fixture's out_ folder is where
 * extracted files go, and TearDown removes the whole temporary tree.
 */
#include "reelcast/swf_file.h"

#include "tests/support/special/special_files.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

#include "platform/swf/format/tag_reader.h"
#include "platform/system/file_util.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using reelcast::TSWFFile;
namespace fs = std::filesystem;
namespace sup = support::swf;
namespace tags = platform::swf::format::tag;

namespace {

// Each test gets its own temporary folder, so file names such as show.swf can repeat across tests
// without clashing.
class SwfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT_FALSE inside SetUp stops the test before its body runs when no folder could be
        // made.
        dir_ = test_support::makeTempDir("reelcast");
        ASSERT_FALSE(dir_.empty());
        out_ = dir_ + "/out";
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }

    // EXPECT rather than ASSERT lets the caller go on, and a failed write then shows up as a
    // failed ReadHeader.
    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "show.swf") {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(swfbuild::writeBytes(path, bytes));
        return path;
    }
    // Returns the job with its header read, ready for ExtractEventSounds or ExtractStreamSound;
    // lastError is printed when the read fails.
    TSWFFile job(const std::vector<uint8_t>& bytes, const std::string& name = "show.swf") {
        TSWFFile f;
        EXPECT_TRUE(f.ReadHeader(write(bytes, name))) << f.lastError();
        return f;
    }

    std::string dir_, out_;
};

// Lets byte lists be written as plain ints; each value is cut to its low 8 bits.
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

// The frame rectangle takes 5 + 4 * nbits bits, rounded up to whole bytes, after the 8-byte
// signature and length and before the 4 bytes of rate and count. For example, nbits 15 gives 65
// bits, so 9 bytes and a first tag at 8 + 9 + 4 = 21; nbits 0 gives 1 byte and 13; nbits 31 gives
// 17 bytes and 29.
TEST_F(SwfFileTest, HeaderFieldsAndFirstTag) {
    struct Case {
        unsigned nbits;
        int32_t firstTag;
        uint16_t rateWord;
        uint16_t rate;
    } cases[] = {{0, 13, 0x0C80, 12}, {15, 21, 0x1800, 24}, {16, 21, 0x0080, 0}, {31, 29, 0x1900, 25}};
    for (auto c : cases) {
        swfbuild::MovieOptions o;
        o.rectBits = c.nbits;
        o.xMax = o.yMax = 0;
        o.frameRateFixed = c.rateWord;
        o.frameCount = 321;
        swfbuild::MovieBuilder w(o);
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

// Compressed movies (zlib "CWS", LZMA "ZWS") are read as the plain movie they unpack to.
TEST_F(SwfFileTest, CompressedMoviesReadAsTheirPlainImage) {
    swfbuild::MovieOptions o;
    o.rectBits = 15;
    o.frameRateFixed = 0x1800;
    o.frameCount = 5;
    swfbuild::MovieBuilder w(o);
    w.showFrame();
    w.end();
    // The first three bytes of each form are its signature, which the trace prints so a failure
    // names the form.
    for (const auto& bytes : {w.compressedBytes(), swfbuild::lzmaMovie(w.bytes())}) {
        SCOPED_TRACE(std::string(bytes.begin(), bytes.begin() + 3));
        TSWFFile f;
        ASSERT_TRUE(f.ReadHeader(write(bytes))) << f.lastError();
        EXPECT_EQ(f.FirstTagOffset, 21);
        EXPECT_EQ(f.FrameRate, 24);
        EXPECT_EQ(f.FrameCount, 5);
        EXPECT_TRUE(f.HasFrames());
    }
}

// Every case must be refused, yet FileName still reports the path that was tried.
TEST_F(SwfFileTest, BadHeadersFail) {
    swfbuild::MovieOptions o;
    o.rectBits = 15;
    swfbuild::MovieBuilder w(o);
    w.end();
    auto good = w.bytes();
    // Overwrites the little-endian 32-bit length field at bytes 4 to 7, so only the stated length
    // differs from the real size.
    auto relabel = [](std::vector<uint8_t> b, uint32_t len) {
        for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(len >> (8 * i));
        return b;
    };
    // Truncates the movie to n bytes and sets the length field to n, so the length check passes
    // and only the missing header bytes can fail the read.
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
             // The 'C' signature promises zlib data but the body is still plain, so unpacking it
             // must fail.
             b[0] = 'C';
             return b;
         }()},
        {"LZMA cut short",
         [&] {
             auto b = swfbuild::lzmaMovie(good);
             b.resize(b.size() / 2);
             return b;
         }()},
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
    // A folder in place of the movie must be refused as well as a missing path.
    EXPECT_FALSE(f.ReadHeader(dir_));
    // A pipe given as the movie is refused at once, not waited on until someone writes it.
    test_support::Fifo fifo(dir_ + "/pipe.swf");
    ASSERT_TRUE(fifo.made());
    bool read = true;
    // endsWithoutAWriter runs the read with nothing writing to the pipe; it returns true only if
    // the read comes back on its own.
    EXPECT_TRUE(test_support::endsWithoutAWriter(fifo, [&] { read = f.ReadHeader(fifo.path().string()); }));
    EXPECT_FALSE(read);
    EXPECT_NE(f.lastError().find("not a regular file"), std::string::npos) << f.lastError();
}

// Sound ids are padded to at least three digits (3 becomes 003, 1200 stays 1200). Files come out
// in tag order. A sound whose format has no converter is skipped and named in UnconvertedSound
// instead.
TEST_F(SwfFileTest, EventSoundsAreWrittenInTagOrderWithPaddedIds) {
    swfbuild::MovieBuilder w;
    auto mp3 = sup::syntheticFrames({sup::kMpeg2, 8, 0, false, sup::kMono}, 3);
    auto adpcm = bytesOf({0x10, 0x20, 0x30, 0x40, 0x50});
    w.defineMp3Sound(3, 2, false, 1728, 0x0123, mp3);
    w.tag(tags::DefineBitsJPEG2, std::vector<uint8_t>(100, 7), true);  // skipped, long form
    w.defineSound(1200, swfbuild::soundFormatByte(swfbuild::kCompressionAdpcm, 1, true, false), 5000, adpcm);
    w.defineMp3Sound(45, 3, true, 10, 0, {}, false);
    // The high nibble 2 marks MP3. The first two data bytes are the seek value, so only the byte 9
    // reaches the file.
    w.defineSound(65535, 0x2E, 0, bytesOf({0, 0, 9}));
    // Uncompressed little-endian, 44.1 kHz, 16-bit stereo: two sample pairs.
    w.defineSound(8, 0x3F, 2, bytesOf({1, 0, 2, 0, 0xFF, 0x7F, 0, 0x80}));
    // Nellymoser: no converter for it here.
    w.defineSound(9, 0x6E, 4, bytesOf({1, 2, 3, 4}));
    w.end();
    // Tags after End must be ignored, so the list has no show007.mp3.
    w.defineMp3Sound(7, 2, false, 1, 0, mp3);  // after End: not reached
    auto f = job(w.bytes());
    auto files = f.ExtractEventSounds(out_);
    EXPECT_EQ(files, (std::vector<std::string>{out_ + "/show003.mp3", out_ + "/show1200.wav", out_ + "/show045.mp3",
                                               out_ + "/show65535.mp3", out_ + "/show008.wav"}));
    // An MP3 file holds what follows the 9 bytes of id, format, sample count and seek value.
    EXPECT_EQ(swfbuild::readBytes(files[0]), mp3);
    EXPECT_TRUE(swfbuild::readBytes(files[2]).empty());
    EXPECT_EQ(swfbuild::readBytes(files[3]), bytesOf({9}));
    // Other sounds become PCM WAV files: ADPCM decoded (11 kHz mono here), raw samples as they are.
    auto adpcmWav = swfbuild::readBytes(files[1]);
    ASSERT_GE(adpcmWav.size(), 44u);
    EXPECT_EQ(std::string(adpcmWav.begin(), adpcmWav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(adpcmWav.begin() + 8, adpcmWav.begin() + 12), "WAVE");
    EXPECT_EQ(adpcmWav[22], 1);                          // mono
    EXPECT_EQ(adpcmWav[24] | adpcmWav[25] << 8, 11025);  // its rate
    auto rawWav = swfbuild::readBytes(files[4]);
    // 44 header bytes plus the 8 sample bytes: raw 16-bit samples are copied unchanged.
    ASSERT_EQ(rawWav.size(), 44u + 8);
    EXPECT_EQ(rawWav[22], 2);
    EXPECT_EQ(rawWav[24] | rawWav[25] << 8 | rawWav[26] << 16, 44100);
    EXPECT_EQ(std::vector<uint8_t>(rawWav.begin() + 44, rawWav.end()), bytesOf({1, 0, 2, 0, 0xFF, 0x7F, 0, 0x80}));
    EXPECT_NE(f.UnconvertedSound.find("Nellymoser"), std::string::npos) << f.UnconvertedSound;
    struct stat st {};
    ASSERT_EQ(::stat(out_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // a folder made here is private
}

// Each block's 4-byte prefix is dropped and the rest joined in order. A block too short for its
// prefix is skipped, an empty block adds nothing, and a block after End is never reached.
TEST_F(SwfFileTest, StreamSoundJoinsTheBlocks) {
    swfbuild::MovieBuilder w;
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
    // The folder is given with a trailing slash, yet the name comes back with a single slash; the
    // stale value in name shows that it is overwritten.
    f.ExtractStreamSound(out_ + "/", name);
    EXPECT_EQ(name, out_ + "/show.mp3");
    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(swfbuild::readBytes(name), expected);
}

// A stream of uncompressed or ADPCM sound becomes a PCM WAV of all its blocks (no MP3 prefix is
// skipped); one in a format with no converter here gives no file and says which format it is.
TEST_F(SwfFileTest, StreamsOfOtherFormatsAreDecodedOrNamed) {
    struct Case {
        const char* label;
        uint8_t format;
        std::vector<std::vector<uint8_t>> blocks;
        std::string name;  // "" when no file is given
        std::vector<uint8_t> samples;
    } cases[] = {
        {"16-bit little-endian mono",
         swfbuild::soundFormatByte(3, 1, true, false),
         {bytesOf({1, 0, 2, 0}), bytesOf({3, 0})},
         "/show.wav",
         bytesOf({1, 0, 2, 0, 3, 0})},
        // 8-bit samples are unsigned: 128 is silence.
        {"8-bit raw mono",
         swfbuild::soundFormatByte(0, 1, false, false),
         {bytesOf({128, 129})},
         "/show.wav",
         bytesOf({0, 0, 0, 1})},
        {"Nellymoser", swfbuild::soundFormatByte(6, 1, true, false), {bytesOf({1, 2, 3})}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        swfbuild::MovieBuilder w;
        // The short header stands for 11 kHz here, which the rate checked below confirms.
        w.soundStreamHead(c.format, c.format, 2, true);
        for (const auto& b : c.blocks) {
            w.tag(tags::SoundStreamBlock, b);
            w.showFrame();
        }
        w.end();
        auto f = job(w.bytes());
        std::string name = "stale";
        f.ExtractStreamSound(out_, name);
        // With no converter, the name is cleared to "" and the format is reported in
        // UnconvertedSound.
        if (c.name.empty()) {
            EXPECT_EQ(name, "");
            EXPECT_FALSE(f.UnconvertedSound.empty());
            continue;
        }
        EXPECT_TRUE(f.UnconvertedSound.empty());
        ASSERT_EQ(name, out_ + c.name);
        auto wav = swfbuild::readBytes(name);
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
        EXPECT_EQ(wav[24] | wav[25] << 8, 11025);
        EXPECT_EQ(std::vector<uint8_t>(wav.begin() + 44, wav.end()), c.samples);
    }
    // An ADPCM stream decodes block by block into one WAV.
    swfbuild::MovieBuilder w;
    const uint8_t adpcm = swfbuild::soundFormatByte(swfbuild::kCompressionAdpcm, 2, true, false);
    w.soundStreamHead(adpcm, adpcm, 4096, true);
    // Code size 2 bits (0), first sample 0x1000, step index 0, then codes.
    w.tag(tags::SoundStreamBlock, bytesOf({0x00, 0x10, 0x00, 0x00, 0x55, 0x55}));
    w.tag(tags::SoundStreamBlock, bytesOf({0x00, 0x10, 0x00, 0x00, 0x55, 0x55}));
    w.end();
    auto f = job(w.bytes());
    std::string name;
    f.ExtractStreamSound(out_, name);
    ASSERT_EQ(name, out_ + "/show.wav");
    auto wav = swfbuild::readBytes(name);
    ASSERT_GT(wav.size(), 44u);
    // The two identical blocks must give two equal halves of the data, each more than 2 bytes
    // long.
    const size_t perBlock = (wav.size() - 44) / 2;
    EXPECT_GT(perBlock, 2u);
    // Each block starts afresh from its own first sample.
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.begin() + 44 + long(perBlock), wav.begin() + 44 + long(perBlock)));
}

// With no stream sound the name is "", yet an empty show.mp3 is still left in the folder.
TEST_F(SwfFileTest, MovieWithoutSoundsGivesEmptyResults) {
    swfbuild::MovieBuilder w;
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

// In each case the damage comes after the first event sound and the stream block but before the
// second event sound. Event extraction must stop at the damage with show001 written. When the tag
// walk itself breaks, stream extraction gives "" and leaves the earlier show.mp3 as it was.
TEST_F(SwfFileTest, DamagedTagsStopWithWhatWasWritten) {
    auto mp3 = sup::syntheticFrames({sup::kMpeg2, 8, 0, false, sup::kMono}, 2);
    struct Case {
        const char* what;
        bool walkBroken;
        std::function<void(swfbuild::MovieBuilder&)> damage;
    } cases[] = {
        {"DefineSound shorter than its fixed part", false,
         [](swfbuild::MovieBuilder& w) {
             // Four bytes cannot hold the sound's fixed fields, but the tag's own length is sound,
             // so the walk still reaches the stream block.
             w.tag(tags::DefineSound, bytesOf({1, 0, 0x20, 0}));
         }},
        {"4 GiB DefineSound", true,
         [](swfbuild::MovieBuilder& w) {
             // A long-form length of 0xFFFFFFFF runs far past the movie's end, which breaks the
             // walk.
             w.tagHeaderOnly(tags::DefineSound, 0xFFFFFFFFu, true);
             w.raw(std::vector<uint8_t>(64, 1));
         }},
        {"4 GiB block", true,
         [](swfbuild::MovieBuilder& w) { w.tagHeaderOnly(tags::SoundStreamBlock, 0xFFFFFFFFu, true); }},
        {"other tag past the end", true,
         [](swfbuild::MovieBuilder& w) {
             w.tagHeaderOnly(tags::DefineBitsJPEG2, 5000);
             w.raw(bytesOf({1, 2, 3}));
         }},
    };
    for (const auto& c : cases) {
        // Each case starts from a private folder that holds only a one-byte show.mp3 from a
        // supposed earlier run.
        fs::remove_all(out_);
        // A stream file of an earlier run keeps its content when this one fails.
        ASSERT_TRUE(platform::system::ensurePrivateDir(out_));
        ASSERT_TRUE(swfbuild::writeBytes(out_ + "/show.mp3", bytesOf({42})));
        swfbuild::MovieBuilder w;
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
            EXPECT_EQ(swfbuild::readBytes(out_ + "/show.mp3"), bytesOf({42})) << c.what;
        } else {
            EXPECT_EQ(name, out_ + "/show.mp3") << c.what;
            EXPECT_EQ(swfbuild::readBytes(name), mp3) << c.what;
        }
        EXPECT_FALSE(fs::exists(out_ + "/show002.mp3")) << c.what;
        size_t entries = size_t(std::distance(fs::directory_iterator(out_), {}));
        // Only show001.mp3 and show.mp3 may remain; no partial or temporary file is left behind.
        EXPECT_EQ(entries, 2u) << c.what << ": no temporaries left";
    }
}

// Cuts the movie at every length from 0 up to one byte short. Each header read must fail because
// the length field no longer fits, and both extractions must still return once FirstTagOffset is
// forced past that check.
TEST_F(SwfFileTest, EveryTruncationTerminates) {
    swfbuild::MovieBuilder w;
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
    swfbuild::MovieBuilder w;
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
    // Nothing may be written through the link into the folder it points to.
    EXPECT_TRUE(fs::is_empty(real));
    // Missing parents are created.
    EXPECT_EQ(f.ExtractEventSounds(dir_ + "/a/b/c").size(), 1u);
}

// Only a dot in the file's own name starts an extension, so the folder v1.2 is left alone. A name
// with no extension gets .AVI added, and a name with several dots loses only its last part.
TEST_F(SwfFileTest, ExtensionsAreTakenFromTheLastElementOnly) {
    swfbuild::MovieBuilder w;
    w.defineMp3Sound(9, 2, false, 1152, 0, {});
    w.end();
    fs::create_directory(dir_ + "/v1.2");
    auto f = job(w.bytes(), "v1.2/show");
    EXPECT_EQ(f.ExtractEventSounds(out_), std::vector<std::string>{out_ + "/show009.mp3"});
    EXPECT_EQ(f.GetAVIFileName(), dir_ + "/v1.2/show.AVI");
    auto g = job(w.bytes(), "v1.2/clip.final.swf");
    EXPECT_EQ(g.ExtractEventSounds(out_), std::vector<std::string>{out_ + "/clip.final009.mp3"});
    EXPECT_EQ(g.GetAVIFileName(), dir_ + "/v1.2/clip.final.AVI");
    // A set AVIFileName is returned as it is, unless it names a folder.
    g.AVIFileName = "/videos/out.avi";
    EXPECT_EQ(g.GetAVIFileName(), "/videos/out.avi");
    // A folder takes the parts under the movie's own name: one that exists however it is
    // named, or a name that ends as a folder's (which need not exist: its check names it).
    fs::create_directory(dir_ + "/videos");
    fs::create_directory(dir_ + "/folder.avi");
    const std::pair<std::string, std::string> folders[] = {
        {dir_ + "/videos", dir_ + "/videos/clip.final.AVI"},
        {dir_ + "/videos/", dir_ + "/videos/clip.final.AVI"},
        {dir_ + "/.", dir_ + "/./clip.final.AVI"},
        {dir_ + "/folder.avi", dir_ + "/folder.avi/clip.final.AVI"},
        {dir_ + "/missing/", dir_ + "/missing/clip.final.AVI"},
        {"/", "/clip.final.AVI"},
        {dir_ + "/videos/new.avi", dir_ + "/videos/new.avi"},
    };
    // A given path is treated as a folder when it exists as a directory or ends in a slash or
    // "/."; otherwise it is used as the file name itself.
    for (const auto& [given, used] : folders) {
        g.AVIFileName = given;
        EXPECT_EQ(g.GetAVIFileName(), used) << given;
    }
}

// Without ReadHeader both extractions do nothing: no files, a cleared name and no output folder
// made.
TEST_F(SwfFileTest, ExtractionNeedsTheHeader) {
    swfbuild::MovieBuilder w;
    w.defineMp3Sound(9, 2, false, 1152, 0, {});
    w.end();
    TSWFFile f;
    EXPECT_TRUE(f.ExtractEventSounds(out_).empty());
    std::string name = "x";
    f.ExtractStreamSound(out_, name);
    EXPECT_EQ(name, "");
    EXPECT_FALSE(fs::exists(out_));
}

// A header over zeroed bytes has no frame; a frame shown, or an object placed on a movie of one
// frame that never shows it, counts as one.
TEST_F(SwfFileTest, HasFramesOnlyWithAFrameOrAPlacedObject) {
    struct Case {
        const char* label;
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tags;
        bool frames;
    } cases[] = {
        {"nothing but the end", {}, false},
        {"a background only", {{tags::SetBackgroundColor, bytesOf({1, 2, 3})}}, false},
        {"a frame shown", {{tags::ShowFrame, {}}}, true},
        {"an object placed", {{tags::PlaceObject2, bytesOf({0x02, 1, 0})}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        swfbuild::MovieBuilder w;
        for (const auto& [code, body] : c.tags) w.tag(code, body);
        w.end();
        auto f = job(w.bytes());
        EXPECT_EQ(f.HasFrames(), c.frames);
    }
}
