/*
 * Tests the replacement of a movie's streamed music: the helpers that build encoder command lines,
 * the writer of sound stream block tags, the spreading of new MP3 frames over the movie's blocks,
 * the parser of encoder progress lines, and ReplaceSwfMusic end to end. The end-to-end tests build
 * uncompressed movies whose blocks hold numbered frames of an old music, then run the replacement
 * against a shell script that stands in for the encoder: it logs its arguments, writes a dummy WAV
 * when decoding and copies a prepared MP3 to its output when encoding. expectReplaced then walks
 * the old and new movie tag by tag. The failure cases require that the movie and its folder are
 * byte for byte as before.
 */
#include "albix/compiler/encoder_progress.h"
#include "albix/compiler/music_replacement.h"
#include "albix/resources/messages.h"

#include "album_test_util.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace albix::compiler;
using albix::resources::messageText;
using albix::startup::AlbumState;
namespace msg = albix::resources::msg;
namespace sup = support::swf;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const sup::Mp3Header kMono22{sup::kMpeg2, 8, 0, false, sup::kMono};          // 208 bytes, 22.05 kHz
const sup::Mp3Header kJoint22{sup::kMpeg2, 8, 0, false, sup::kJointStereo};  // the same, joint stereo
const sup::Mp3Header kMono44{sup::kMpeg1, 9, 0, false, sup::kMono};          // 417 bytes, 44.1 kHz

// Frames that say which they are: bytes 4 and 5 hold the frame's index, `tag` the rest.
Bytes numberedFrames(const sup::Mp3Header& h, int count, uint8_t tag) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes f = sup::syntheticFrame(h, tag);
        // The index sits little-endian right after the 4-byte header, so otherwise equal frames
        // differ and a slice taken from the wrong place fails the byte comparison.
        f[4] = uint8_t(i);
        f[5] = uint8_t(i >> 8);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// One planned block: how many old-music frames it holds, the sample count written in its body, and
// whether its tag uses the 6-byte header even when short.
struct BlockPlan {
    int frames = 3;
    uint16_t samples = 1728;
    bool longForm = false;
};

// One planned movie: its blocks, the compression and stereo bit of the stream format, and whether
// a stream head tag is written at all.
struct MoviePlan {
    std::vector<BlockPlan> blocks;
    uint8_t compression = swfbuild::kCompressionMp3;
    bool stereo = false;
    bool head = true;
};

// A movie with a background, a stream head and one block per frame, each holding frames of an
// old music (tag 0xEE) and a seek of 7.
Bytes soundMovie(const MoviePlan& plan) {
    swfbuild::MovieBuilder w;
    w.background({1, 2, 3});
    if (plan.head) {
        // The same format byte serves as both formats of the head; 1728 samples per block is three
        // frames of 576 samples.
        uint8_t f = swfbuild::soundFormatByte(plan.compression, 2, true, plan.stereo);
        w.soundStreamHead(f, f, 1728, true);
    }
    Bytes other = {1, 2, 3, 4, 5};
    // An unrelated tag whose body must come through the replacement untouched.
    w.tag(26, other);
    for (const auto& b : plan.blocks) {
        w.soundStreamBlock(b.samples, 7, numberedFrames(kMono22, b.frames, 0xEE), b.longForm);
        w.showFrame();
    }
    w.end();
    return w.bytes();
}

// Which frames each block takes, computed the plain way for whole, equal frames.
std::vector<std::pair<int, int>> expectedFrames(const std::vector<BlockPlan>& blocks, int musicFrames) {
    std::vector<std::pair<int, int>> out;
    int m = 0;
    for (const auto& b : blocks) {
        // An empty block takes no frames and does not move the music position.
        if (b.frames == 0) {
            out.push_back({m, 0});
            continue;
        }
        // A block that would run past the end of the music starts it again; with 500 frames and 3
        // per block, block 166 would need frames 498 to 500, so it takes 0 to 2.
        if (m + b.frames > musicFrames) m = 0;
        out.push_back({m, b.frames});
        m += b.frames;
    }
    return out;
}

struct Stub {
    int decodeExit = 0;
    int encodeExit = 0;
    std::string encodeOutput;  // file copied to the encoder's output; empty: none written
    bool slowEncode = false;
};

class MusicReplacementTest : public album_test::TempDirTest {
protected:
    // Every test starts with the work folder, temporary MP3 and kept copy inside the test's
    // directory and a template format of 22.05 kHz in mode 0, which the command lines turn into
    // mono.
    void SetUp() override {
        TempDirTest::SetUp();
        work_ = path("work");
        fs::create_directory(work_);
        state_.WorkFolder = work_ + "/";
        state_.TempMp3Name = work_ + "/temp.mp3";
        state_.MovieCopyName = work_ + "/copy.swf";
        state_.SwfMp3Rate = 22.05f;
        state_.SwfMp3Mode = 0;
        fs::create_directory(path("movies"));
        // The user's music is 1000 bytes of 0x11 and no MP3; the stub never reads it, so what
        // reaches the movie is only the stub's prepared output.
        music_ = write("music.mp3", Bytes(1000, 0x11));
    }

    // A stand-in encoder: logs its arguments, writes a small WAV on decode and copies a prepared
    // MP3 on encode.
    std::string stub(const Stub& s) {
        std::string p = path("lame-stub");
        std::ofstream f(p);
        f << "#!/bin/sh\n"
          << "echo \"$@\" >> '" << logPath() << "'\n"
          << "if [ \"$1\" = --decode ]; then\n";
        if (!progressGate_.empty()) {
            // Waits in 10 ms steps, at most 1000 of them, for the gate file before printing
            // decoding progress.
            f << "n=0; while [ ! -e '" << progressGate_ << "' ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
              << "printf 'input:  a.mp3  (22.05 kHz, 1 channel, MPEG-2 Layer III)\\n' >&2\n"
              << "for i in 1 2 3 4; do printf 'Frame#     %d/4    64 kbps        \\r' $i >&2; done\n"
              << "printf 'Frame#     4/4    64 kbps        \\n' >&2\n";
        }
        // The decoding arguments are --decode, input, output, so $3 is the WAV to write.
        f << "head -c 200 /dev/zero > \"$3\"; exit " << s.decodeExit << "; fi\n";
        if (!progressGate_.empty())
            f << "printf '    Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA \\n' >&2\n"
              << "printf '     0/       ( 0%%)|    0:00/     :  |    0:00/     :  |         x|     :  \\r' >&2\n"
              << "for i in 100 200 300 400; do\n"
              << "  printf '%6d/400   (%d%%)|    0:01/    0:04|    0:01/    0:04|   1.0000x|    0:03 \\r' $i $((i/4)) "
                 ">&2\n"
              << "  printf '01:00-------------------------------\\033[K\\n   kbps      %%     %%\\033[K\\n' >&2\n"
              << "done\n";
        if (s.slowEncode) f << "sleep 30\n";
        // The encoding arguments are -m, mode, --resample, rate, input, output, so $6 is where the
        // MP3 goes.
        if (!s.encodeOutput.empty()) f << "cat '" << s.encodeOutput << "' > \"$6\"\n";
        f << "exit " << s.encodeExit << "\n";
        f.close();
        // Gives the owner read, write and execute so the script can be run as a program.
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    std::string logPath() const { return path("lame.log"); }
    // When set, the stub writes progress lines as the codec does to its standard error: four
    // steps of each run, the decoding's once this file exists (at most 10 s after it starts).
    std::string progressGate_;
    std::string log() const {
        std::ifstream f(logPath());
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // Runs the replacement on the given movie with the fixture's music and the given encoder
    // program.
    JobResult run(const std::string& movie, const std::string& lame, album_test::Context& ctx) {
        MusicOptions o;
        o.lameProgram = lame;
        return ReplaceSwfMusic(state_, ctx, movie, music_, o);
    }

    // Names in the movies folder, sorted, so a leftover temporary file there shows in a
    // comparison.
    std::vector<std::string> movieFolder() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(path("movies"))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    AlbumState state_;
    std::string work_, music_;
};

// Every tag but the blocks and the head is unchanged; each block keeps its sample count, has
// seek 0, the shortest header and the expected frames of the music.
void expectReplaced(const Bytes& oldMovie, const Bytes& newMovie, const Bytes& music, int frameBytes,
                    const std::vector<std::pair<int, int>>& frames, int stereo) {
    // walk parses a movie into its tags; both movies must parse before anything else is compared.
    auto a = album_test::walk(oldMovie);
    auto b = album_test::walk(newMovie);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.lengthField, newMovie.size());
    // The header but for its length field.
    EXPECT_TRUE(std::equal(oldMovie.begin(), oldMovie.begin() + 4, newMovie.begin()));
    EXPECT_TRUE(std::equal(oldMovie.begin() + 8, oldMovie.begin() + long(a.firstTag), newMovie.begin() + 8));
    ASSERT_EQ(a.tags.size(), b.tags.size());
    size_t k = 0;
    for (size_t i = 0; i < a.tags.size(); ++i) {
        const auto& x = a.tags[i];
        const auto& y = b.tags[i];
        ASSERT_EQ(x.code, y.code);
        // Tag 19 is a sound stream block; its body is the 2-byte sample count, the 2-byte seek,
        // then the frames, so its length is the frame bytes plus 4.
        if (x.code == 19) {
            ASSERT_LT(k, frames.size());
            auto [first, count] = frames[k];
            Bytes expect(music.begin() + first * frameBytes, music.begin() + (first + count) * frameBytes);
            EXPECT_EQ(y.length, expect.size() + 4) << "block " << k;
            // The 6-bit length field holds up to 62, because 63 marks the long form with a 32-bit
            // length after it.
            EXPECT_EQ(y.headerSize, y.length <= 62 ? 2u : 6u) << "block " << k;
            EXPECT_EQ(Bytes(y.body.begin(), y.body.begin() + 2), Bytes(x.body.begin(), x.body.begin() + 2))
                << "samples";
            EXPECT_EQ(y.body[2], 0);
            EXPECT_EQ(y.body[3], 0);
            EXPECT_TRUE(std::equal(expect.begin(), expect.end(), y.body.begin() + 4)) << "block " << k;
            ++k;
        } else if (x.code == 45 || x.code == 18) {
            ASSERT_EQ(x.body.size(), y.body.size());
            EXPECT_EQ(y.body[1], uint8_t((x.body[1] & 0xFE) | stereo));
            EXPECT_EQ(y.body[0], x.body[0]);
            EXPECT_TRUE(std::equal(x.body.begin() + 2, x.body.end(), y.body.begin() + 2));
        } else {
            EXPECT_EQ(x.body, y.body) << "tag " << i;
        }
    }
    EXPECT_EQ(k, frames.size());
}

}  // namespace

TEST(MusicCommandLines, RateTextAndArguments) {
    EXPECT_EQ(lameRateText(11.025f), "11.025");
    EXPECT_EQ(lameRateText(22.05f), "22.05");
    EXPECT_EQ(lameRateText(44.1f), "44.1");
    // Rates other than the three the encoder is given come out empty, and the callers treat empty
    // as refused.
    EXPECT_EQ(lameRateText(5.5f), "");
    EXPECT_EQ(lameRateText(0), "");
    // Mode 0 encodes as mono (m), mode 1 as stereo (s); the rate text is passed to --resample.
    EXPECT_EQ(lameEncodeArguments(0, 22.05f, "a.wav", "b.mp3"),
              (std::vector<std::string>{"-m", "m", "--resample", "22.05", "a.wav", "b.mp3"}));
    EXPECT_EQ(lameEncodeArguments(1, 44.1f, "a.wav", "b.mp3"),
              (std::vector<std::string>{"-m", "s", "--resample", "44.1", "a.wav", "b.mp3"}));
    EXPECT_EQ(lameDecodeArguments("a.mp3", "b.wav"), (std::vector<std::string>{"--decode", "a.mp3", "b.wav"}));
}

// The old header's form is ignored; the new body length alone picks the short (up to 62 bytes) or
// long header.
TEST(SoundStreamBlockWriter, ShortUpToSixtyTwoBytesLongAbove) {
    struct Case {
        size_t frameBytes;
        uint16_t oldHeader;
        size_t headerSize;
    } cases[] = {
        {0, 19 << 6 | 0x3F, 2},                            // an empty block: a 4-byte body, short
        {58, 19 << 6 | 10, 2},                             // 62: short
        {59, 19 << 6 | 10, 6},                             // 63: long
        {59, 19 << 6 | 0x3F, 6}, {10, 19 << 6 | 0x3F, 2},  // a long old block that shrinks becomes short
        {5000, 19 << 6 | 4, 6},                            // a short one that grows becomes long
    };
    for (const auto& c : cases) {
        Bytes frames(c.frameBytes, 0xAB);
        Bytes out;
        // Sample count 0x1234 is written little-endian and the seek is always 0, whatever the old
        // block held.
        appendSoundStreamBlock(out, c.oldHeader, 0x1234, frames);
        ASSERT_EQ(out.size(), c.headerSize + 4 + c.frameBytes);
        uint16_t h = uint16_t(out[0] | out[1] << 8);
        EXPECT_EQ(h >> 6, 19);
        size_t body = c.frameBytes + 4;
        if (c.headerSize == 2) {
            EXPECT_EQ(size_t(h & 0x3F), body);
        } else {
            EXPECT_EQ(h & 0x3F, 0x3F);
            // The long form's 32-bit length follows the header word, little-endian.
            EXPECT_EQ(size_t(out[2] | out[3] << 8 | out[4] << 16 | out[5] << 24), body);
        }
        EXPECT_EQ(out[c.headerSize], 0x34);
        EXPECT_EQ(out[c.headerSize + 1], 0x12);
        EXPECT_EQ(out[c.headerSize + 2], 0);
        EXPECT_EQ(out[c.headerSize + 3], 0);
    }
}

TEST(MusicDistribution, BlocksTakeFramesInOrderAndWrapWhenTheMusicRunsShort) {
    // Every frame here has the same length, so offsets are whole multiples of it.
    const int fb = sup::frameLength(kMono22);
    struct Case {
        const char* name;
        std::vector<int32_t> blocks;
        int musicFrames;
    } cases[] = {
        {"longer music", std::vector<int32_t>(300, 3), 1000},
        {"shorter music wraps", std::vector<int32_t>(300, 3), 500},
        {"exact fit", std::vector<int32_t>(300, 3), 900},
        {"empty blocks", {3, 0, 3, 0}, 4},
        {"uneven blocks", {3, 4, 3, 4, 3}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes music = numberedFrames(kMono22, c.musicFrames, 0);
        auto slices = distributeMusic(music, c.blocks);
        ASSERT_TRUE(slices);
        ASSERT_EQ(slices->size(), c.blocks.size());
        int m = 0;
        for (size_t k = 0; k < c.blocks.size(); ++k) {
            int n = c.blocks[k];
            if (n > 0 && m + n > c.musicFrames) m = 0;
            // An empty block's offset is not checked, only that its length is 0.
            if (n > 0) {
                EXPECT_EQ((*slices)[k].offset, uint64_t(m * fb)) << k;
            }
            EXPECT_EQ((*slices)[k].length, uint64_t(n * fb)) << k;
            m += n;
        }
    }
    // The 500-frame case in the words of the rule: block 166 starts the music again.
    Bytes music = numberedFrames(kMono22, 500, 0);
    auto slices = distributeMusic(music, std::vector<int32_t>(300, 3));
    ASSERT_TRUE(slices);
    // Block 165 starts at 495 and still fits, since 495 + 3 = 498 is within the 500 frames.
    EXPECT_EQ((*slices)[165].offset, uint64_t(495 * fb));
    EXPECT_EQ((*slices)[166].offset, 0u);
    EXPECT_EQ((*slices)[167].offset, uint64_t(3 * fb));
}

TEST(MusicDistribution, TooShortMusicAndCutOffFramesAreRefused) {
    Bytes music = numberedFrames(kMono22, 3, 0);
    std::string error;
    // One block of 5 frames cannot be filled from 3, even by wrapping, so the call fails and fills
    // the error text.
    EXPECT_FALSE(distributeMusic(music, {5}, &error));
    EXPECT_EQ(error, messageText(msg::kMusicTooShort, {"5", "1"}));
    // A last frame cut off is not handed to a block: the block wraps to the start instead.
    Bytes cut = numberedFrames(kMono22, 4, 0);
    // Removing 10 bytes leaves 3 whole frames and a cut fourth: the first block takes frames 0 and
    // 1, the second would need 2 and the cut 3, so it wraps to 0.
    cut.erase(cut.end() - 10, cut.end());
    auto s = distributeMusic(cut, {2, 2});
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)[1].offset, 0u);
    // Frames end at an ID3v1 tag.
    Bytes tagged = numberedFrames(kMono22, 2, 0);
    Bytes id3 = sup::id3v1Tag();
    tagged.insert(tagged.end(), id3.begin(), id3.end());
    // Only two frames come before the tag, too few for a block of 3.
    EXPECT_FALSE(distributeMusic(tagged, {3}));
    // Empty music is enough when no block needs a frame.
    EXPECT_TRUE(distributeMusic(Bytes{}, {0, 0}));
}

TEST_F(MusicReplacementTest, BlocksGetTheNewFramesAndEverythingElseStays) {
    const int fb = sup::frameLength(kMono22);
    struct Case {
        const char* name;
        std::vector<BlockPlan> blocks;
        int musicFrames;
        sup::Mp3Header music;
        bool movieStereo;
        // The stereo flag the heads must have afterwards follows the new music, not the old movie:
        // joint stereo music gives 1, mono music gives 0 even in a stereo movie.
        int stereoAfter;
    } cases[] = {
        {"longer music", std::vector<BlockPlan>(300, BlockPlan{3, 1728, false}), 1000, kMono22, false, 0},
        {"shorter music wraps", std::vector<BlockPlan>(300, BlockPlan{3, 1728, true}), 500, kMono22, true, 0},
        {"exact fit, joint stereo music", std::vector<BlockPlan>(300, BlockPlan{3, 1728, false}), 900, kJoint22, false,
         1},
        {"empty block", {{3, 1728, true}, {0, 0, true}, {3, 1152, false}}, 10, kMono22, false, 0},
        {"one block", {{4, 2304, false}}, 10, kMono22, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes old = soundMovie({c.blocks, swfbuild::kCompressionMp3, c.movieStereo, true});
        std::string movie = write("movies/album.swf", old);
        Bytes music = numberedFrames(c.music, c.musicFrames, 0x55);
        std::string encoded = write("encoded.mp3", music);
        // Clears the encoder log so each case sees only its own runs.
        fs::remove(logPath());
        album_test::Context ctx;
        JobResult r = run(movie, stub({0, 0, encoded, false}), ctx);
        ASSERT_TRUE(r.done()) << r.message;
        std::vector<BlockPlan> blocks = c.blocks;
        expectReplaced(old, read(movie), music, fb, expectedFrames(blocks, c.musicFrames), c.stereoAfter);
        // The kept copy holds the movie as it was before the replacement.
        EXPECT_EQ(read(state_.MovieCopyName), old);
        EXPECT_EQ(state_.Mp3Framecount.size(), c.blocks.size() + 1);
        EXPECT_EQ(state_.Postion.size(), c.blocks.size() + 1);
        ASSERT_GE(ctx.values.size(), 4u);
        // The last four progress values reported are 96, 97, 99 and 100.
        EXPECT_EQ(std::vector<int>(ctx.values.end() - 4, ctx.values.end()), (std::vector<int>{96, 97, 99, 100}));
        EXPECT_EQ(movieFolder(), std::vector<std::string>{"album.swf"});
        // Neither a temporary file next to the movie nor the temporary MP3 is left behind.
        EXPECT_FALSE(fs::exists(state_.TempMp3Name));
    }
}

TEST_F(MusicReplacementTest, RunsTheEncoderTwiceWithTheTemplateFormat) {
    Bytes old = soundMovie({{{3}, {3}}});
    std::string movie = write("movies/album.swf", old);
    std::string encoded = write("encoded.mp3", numberedFrames(kMono22, 10, 1));
    album_test::Context ctx;
    ASSERT_TRUE(run(movie, stub({0, 0, encoded, false}), ctx).done());
    std::string l = log();
    auto nl = l.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // The first log line is the decoding run and the rest the encoding run; the rest keeps its
    // trailing newline, which the check for the output name relies on.
    std::string decode = l.substr(0, nl), encode = l.substr(nl + 1);
    // The decoder reads a copy named inside the work folder and starting with if, not the user's
    // file.
    EXPECT_EQ(decode.rfind("--decode " + work_ + "/if", 0), 0u) << decode;
    EXPECT_NE(decode.find(".mp3 " + work_ + "/if"), std::string::npos) << decode;
    // The template's mode 0 and 22.05 kHz reach the encoder, whose input is the decoder's WAV and
    // whose output is the temporary MP3.
    EXPECT_EQ(encode.rfind("-m m --resample 22.05 " + work_ + "/if", 0), 0u) << encode;
    EXPECT_NE(encode.find(".wav " + state_.TempMp3Name + "\n"), std::string::npos) << encode;
    // The user's music is never handed to the encoder, only a copy of it.
    EXPECT_EQ(l.find(music_), std::string::npos);
    // Nothing of the two runs is left in the work folder but the reserved names.
    for (auto& e : fs::directory_iterator(work_)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "copy.swf") << name;
    }
}

// Which lines are progress: the leading frame count over the total of either run; headings, the
// first line before the total is known, times and the histogram lines are not.
TEST(EncoderProgress, SharesOfTheProgressLinesOnly) {
    const struct {
        const char* line;
        std::optional<double> share;
    } cases[] = {
        {"Frame#  1200/4800    64 kbps        ", 0.25},
        {"Frame#4800/4800", 1.0},
        {"  2200/2299   (96%)|    0:00/    0:00|    0:01/    0:01|   166.22x|    0:00 ", 2200.0 / 2299},
        {"     0/2299   ( 0%)|    0:00/    0:00|    0:00/    0:00|   0.0000x|    0:00 ", 0.0},
        {"  5000/4800  (104%)", 1.0},  // a total that was only estimated
        {"     0/       ( 0%)|    0:00/     :  |    0:00/     :  |         x|     :  ", std::nullopt},
        {"    Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA ", std::nullopt},
        {"01:00----------------------------------\033[K", std::nullopt},
        {"   64.0      100.0        99.9   0.1   0.0", std::nullopt},
        {"skipping initial 1105 samples (encoder+decoder delay)", std::nullopt},
        {"    12/0", std::nullopt},
        {"", std::nullopt},
    };
    // Each line gives its share of the run done, or nothing when it is no progress line.
    for (const auto& c : cases) EXPECT_EQ(encoderProgressShare(c.line), c.share) << c.line;

    // Text cut anywhere still gives each line once, in order; the unfinished last line waits.
    const std::string text = "LAME 3.100\nFrame#  1/4  \rFrame#  2/4  \rFrame#  3/4\r\nFrame#  4/4";
    // Pieces of 1, 3 and 7 bytes and the whole text must give the same shares; a carriage return,
    // a newline or both end a line.
    for (size_t piece : {size_t(1), size_t(3), size_t(7), text.size()}) {
        std::vector<double> shares;
        EncoderProgress progress([&](double s) { shares.push_back(s); });
        for (size_t at = 0; at < text.size(); at += piece) progress.feed(std::string_view(text).substr(at, piece));
        EXPECT_EQ(shares, (std::vector<double>{0.25, 0.5, 0.75})) << piece;
        // Ending the last line lets its 4/4 through as a fourth share.
        progress.feed("\r");
        EXPECT_EQ(shares.size(), 4u) << piece;
    }
}

// With long music each codec run takes many seconds: the bar follows the frame counts the codec
// prints while it runs, the decoding's (once the movie is walked) from 35 to 50 and the
// encoding's from 50 to 70, step by step and in order.
TEST_F(MusicReplacementTest, TheBarFollowsTheCodecsOwnProgress) {
    Bytes old = soundMovie({{{3}, {3}, {3}}});
    std::string movie = write("movies/album.swf", old);
    std::string encoded = write("encoded.mp3", numberedFrames(kMono22, 12, 1));
    const std::string gate = path("walked");
    album_test::Context ctx;
    // The decoding reports only after the walk, so its steps cannot all arrive before the bar is
    // the decoding's to move.
    ctx.onTarget = [&](int target) {
        if (target == 50) std::ofstream{gate};
    };
    progressGate_ = gate;
    ASSERT_TRUE(run(movie, stub({0, 0, encoded, false}), ctx).done());
    std::vector<int> during;
    // Decoding steps 1/4 to 4/4 map onto 35 to 50 as 38.75, 42.5, 46.25 and 50, rounded to 39, 43,
    // 46 and 50; encoding steps 100/400 to 400/400 map onto 50 to 70 as 55, 60, 65 and 70, of
    // which 70 is excluded.
    for (int v : ctx.values)
        if (v > 35 && v < 70) during.push_back(v);
    EXPECT_EQ(during, (std::vector<int>{39, 43, 46, 50, 55, 60, 65})) << ::testing::PrintToString(ctx.values);
    EXPECT_TRUE(std::is_sorted(ctx.values.begin(), ctx.values.end()));
    EXPECT_EQ(ctx.values.back(), 100);
}

// Music whose name holds bytes that are no UTF-8 (a list file may name such a file) is taken by
// its bytes: copied for the encoder and put into the movie.
TEST_F(MusicReplacementTest, MusicNamedWithBytesThatAreNoUtf8IsTaken) {
    std::string movie = write("movies/album.swf", soundMovie({{{3}, {3}}}));
    std::string encoded = write("encoded.mp3", numberedFrames(kMono22, 10, 1));
    // The name starts with the bytes 0xFF and 0xFE.
    music_ = write("\xFF\xFEmusic.mp3", Bytes(1000, 0x11));
    album_test::Context ctx;
    JobResult r = run(movie, stub({0, 0, encoded, false}), ctx);
    ASSERT_TRUE(r.done()) << r.message;
    EXPECT_NE(read(movie), soundMovie({{{3}, {3}}})) << "the movie has the new music";
}

TEST_F(MusicReplacementTest, EveryFailureLeavesTheMovieAsItWas) {
    Bytes good = soundMovie({{{3}, {3}, {3}}});
    std::string music22 = write("m22.mp3", numberedFrames(kMono22, 20, 1));
    std::string music44 = write("m44.mp3", numberedFrames(kMono44, 20, 1));
    std::string garbage = write("garbage.mp3", Bytes(2000, 0x41));
    std::string tiny = write("tiny.mp3", numberedFrames(kMono22, 2, 1));
    struct Case {
        const char* name;
        Bytes movie;
        Stub stub;
        float rate;
        // runs tells which encoder runs a case must leave in the log.
        int runs;     // 0: nothing ran; 1: at most the decoding; 2: both runs
        int message;  // the message shown (0: a cancel, no message), with `args`, or up to its first value
        std::initializer_list<std::string_view> args;
        // Passed to the context; -1 for cases that are not cancelled.
        int cancelAfter = -1;
        bool missingEncoder = false;
    } cases[] = {
        {"encoder fails", good, {0, 1, music22}, 22.05f, 2, msg::kEncoderCannotEncode, {}},
        {"decoder fails", good, {2, 0, music22}, 22.05f, 1, msg::kEncoderCannotDecode, {}},
        {"encoder writes nothing", good, {0, 0, ""}, 22.05f, 2, msg::kEncoderWroteNothing, {}},
        {"encoder writes no MP3", good, {0, 0, garbage}, 22.05f, 2, msg::kEncoderWroteNoFrames, {}},
        {"wrong sample rate", good, {0, 0, music44}, 22.05f, 2, msg::kEncoderWrongRate, {"44.1", "22.05"}},
        {"music shorter than a block", good, {0, 0, tiny}, 22.05f, 2, msg::kMusicTooShort, {}},
        {"5.5 kHz stream", good, {0, 0, music22}, 5.5f, 0, msg::kTemplateRateInvalid, {"5.5"}},
        {"no template format", good, {0, 0, music22}, 0.0f, 0, msg::kNoSoundFormat, {}},
        {"no blocks", soundMovie({{}}), {0, 0, music22}, 22.05f, 1, msg::kNoSoundStream, {}},
        {"not MP3",
         soundMovie({{{3}}, swfbuild::kCompressionAdpcm}),
         {0, 0, music22},
         22.05f,
         1,
         msg::kSoundNotMp3,
         {}},
        {"movie rate differs",
         [] {
             swfbuild::MovieBuilder w;
             // A stream format with rate code 3 and one 44.1 kHz frame, while the template asks
             // for 22.05 kHz.
             uint8_t f = swfbuild::soundFormatByte(swfbuild::kCompressionMp3, 3, true, false);
             w.soundStreamHead(f, f, 1152, true);
             w.soundStreamBlock(1152, 0, numberedFrames(kMono44, 1, 0));
             w.showFrame();
             w.end();
             return w.bytes();
         }(),
         {0, 0, music22},
         22.05f,
         1,
         msg::kMovieRateDiffers,
         {"44.1", "22.05"}},
        {"compressed movie",
         [&] {
             swfbuild::MovieBuilder w;
             w.end();
             // The only compressed movie in the cases, made of nothing but an end tag.
             return w.compressedBytes();
         }(),
         {0, 0, music22},
         22.05f,
         1,
         msg::kMovieNotUncompressed,
         {}},
        {"cancel while encoding", good, {0, 0, music22, true}, 22.05f, 2, 0, {}, 40},
        {"no encoder", good, {0, 0, music22}, 22.05f, 0, msg::kEncoderMissing, {}, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string movie = write("movies/album.swf", c.movie);
        fs::permissions(movie, fs::perms::owner_read | fs::perms::owner_write);
        auto before = movieFolder();
        fs::remove(logPath());
        state_.SwfMp3Rate = c.rate;
        album_test::Context ctx(c.cancelAfter);
        // A path that names no file stands for an encoder that is not installed.
        std::string lame = c.missingEncoder ? path("no-such-lame") : stub(c.stub);
        JobResult r = run(movie, lame, ctx);
        EXPECT_FALSE(r.done());
        if (c.message) {
            EXPECT_EQ(r.status, JobResult::Status::Failed);
            const std::string part =
                c.args.size() ? messageText(c.message, c.args) : album_test::shownBefore(c.message);
            EXPECT_NE(r.message.find(part), std::string::npos) << r.message;
        } else {
            EXPECT_EQ(r.status, JobResult::Status::Cancelled);
            EXPECT_TRUE(r.message.empty());
        }
        // Every failure, cancel included, leaves the movie bytes and the movies folder as before.
        EXPECT_EQ(read(movie), c.movie);
        EXPECT_EQ(movieFolder(), before);
        const std::string l = log();
        if (c.runs == 0) {
            EXPECT_EQ(l, "");
        }
        // Only the encoding run's arguments contain -m, so this tells whether the second run took
        // place.
        EXPECT_EQ(l.find("-m ") != std::string::npos, c.runs == 2) << l;
    }
}

TEST_F(MusicReplacementTest, WorksWhenTheWorkFolderIsOnAnotherFileSystem) {
    struct stat a {
    }, b{};
    // Needs /dev/shm on another device than the test directory; otherwise the test has nothing to
    // show and is skipped.
    if (::stat("/dev/shm", &b) != 0 || ::stat(dir_.c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    std::string shm = "/dev/shm/albix-compiler-test-" + std::to_string(::getpid());
    fs::create_directory(shm);
    // Work folder, temporary MP3 and kept copy all go to the other file system, so the results
    // cannot reach the movie by a rename.
    state_.WorkFolder = shm + "/";
    state_.TempMp3Name = shm + "/temp.mp3";
    state_.MovieCopyName = shm + "/copy.swf";
    Bytes old = soundMovie({{{3}, {3}}});
    std::string movie = write("movies/album.swf", old);
    Bytes music = numberedFrames(kMono22, 10, 2);
    std::string encoded = write("encoded.mp3", music);
    album_test::Context ctx;
    JobResult r = run(movie, stub({0, 0, encoded}), ctx);
    EXPECT_TRUE(r.done()) << r.message;
    EXPECT_EQ(read(state_.MovieCopyName), old);
    expectReplaced(old, read(movie), music, sup::frameLength(kMono22), {{0, 3}, {3, 3}}, 0);
    // The folder is outside the test directory, so it is removed here.
    fs::remove_all(shm);
}

TEST_F(MusicReplacementTest, TheKeptCopyIsTheOldMovieAlsoThroughALink) {
    Bytes old = soundMovie({{{3}, {3}}});
    std::string real = write("movies/real.swf", old);
    std::string movie = path("movies/album.swf");
    // The movie path is a symbolic link to real.swf.
    fs::create_symlink(real, movie);
    Bytes music = numberedFrames(kMono22, 10, 3);
    album_test::Context ctx;
    ASSERT_TRUE(run(movie, stub({0, 0, write("encoded.mp3", music)}), ctx).done());
    // The kept copy is a file of its own, not a second link.
    EXPECT_FALSE(fs::is_symlink(state_.MovieCopyName));
    EXPECT_EQ(read(state_.MovieCopyName), old);
    EXPECT_EQ(read(real), old);  // the file the link named is not written
    // The new movie is read through the movie path while real.swf still holds the old bytes, so
    // the path no longer leads to real.swf.
    expectReplaced(old, read(movie), music, sup::frameLength(kMono22), {{0, 3}, {3, 3}}, 0);
}

// The program killed (SIGKILL) while the encoder works: the encoder ends with it, the decoder too.
TEST_F(MusicReplacementTest, AKilledProgramLeavesNoEncoderRunning) {
    std::string movie = write("movies/album.swf", soundMovie({{{3}, {3}}}));
    const std::string pids = path("encoder.pid");
    // The encoder notes its own process number, then works (as itself, not through a child).
    std::string p = path("lame-slow");
    {
        std::ofstream f(p);
        f << "#!/bin/sh\n"
          << "if [ \"$1\" = --decode ]; then head -c 200 /dev/zero > \"$3\"; exit 0; fi\n"
          << "echo $$ > '" << pids << ".tmp'; mv '" << pids << ".tmp' '" << pids << "'\n"
          << "exec sleep 60\n";
    }
    fs::permissions(p, fs::perms::owner_all);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    // The child runs the replacement; _exit ends it without running the parent's test teardown.
    if (program == 0) {
        album_test::Context ctx;
        run(movie, p, ctx);
        ::_exit(0);
    }
    pid_t encoder = 0;
    // Polls every 10 ms, up to 1000 times, for the encoder's process number.
    for (int i = 0; i < 1000 && encoder == 0; ++i) {
        std::ifstream in(pids);
        if (!(in >> encoder)) encoder = 0;
        if (encoder == 0) ::usleep(10000);
    }
    ASSERT_GT(encoder, 0) << "the encoder never started";
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        // Ended and waiting to be collected by whoever adopted it counts as gone.
        std::ifstream stat("/proc/" + std::to_string(encoder) + "/stat");
        std::string pidText, name, state;
        // The third field of /proc/<pid>/stat is the process state; no file or state Z both count
        // as ended.
        gone = !(stat >> pidText >> name >> state) || state == "Z";
        if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone) << "the encoder outlived the program";
    // Kills a surviving encoder so it does not outlast the test.
    if (!gone) ::kill(encoder, SIGKILL);
}
