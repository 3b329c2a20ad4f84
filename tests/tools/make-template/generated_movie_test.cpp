// The generated template movie: its tags walked by a reader of the test's own, its stream judged
// by ffprobe, and the tool's command line.
#include "tools/template-movie/template_movie.h"

#include "albix/compiler/mp3_frames.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
namespace sup = support::swf;
using Bytes = std::vector<uint8_t>;

namespace {

// offset is where the tag header starts, headerSize is 2 or 6, and body holds the bytes after the
// header.
struct Tag {
    uint16_t code;
    size_t offset, headerSize;
    Bytes body;
};

std::vector<Tag> tagsOf(const Bytes& m) {
    std::vector<Tag> out;
    // Tags start after the 8 bytes of signature, version and length, then the frame rectangle,
    // then 4 bytes of frame rate and count. The rectangle is a 5-bit field width followed by four
    // fields of that width, rounded up to bytes: a width of 15 gives (5+60+7)/8 = 9, so tags begin
    // at byte 21.
    size_t p = 8 + (5 + 4 * (m[8] >> 3) + 7) / 8 + 4;
    while (p + 2 <= m.size()) {
        uint16_t h = uint16_t(m[p] | m[p + 1] << 8);
        // The low 6 bits hold the length and the high 10 the code. A length of 0x3F means a 32-bit
        // length follows, which makes a 6-byte header.
        size_t len = h & 0x3F, hs = 2;
        if (len == 0x3F) {
            len = size_t(m[p + 2] | m[p + 3] << 8 | m[p + 4] << 16 | size_t(m[p + 5]) << 24);
            hs = 6;
        }
        EXPECT_LE(p + hs + len, m.size());
        // A tag that runs past the end is reported and stops the walk, so nothing is read beyond
        // the buffer.
        if (p + hs + len > m.size()) break;
        out.push_back({uint16_t(h >> 6), p, hs, Bytes(m.begin() + long(p + hs), m.begin() + long(p + hs + len))});
        p += hs + len;
        // The end tag, code 0, stops the walk, and the check after the loop then requires it to be
        // the last tag in the file.
        if (out.back().code == 0) break;
    }
    EXPECT_EQ(p, m.size());
    return out;
}

bool haveTools() { return sup::programAvailable("lame") && sup::programAvailable("ffprobe"); }

class GeneratedMovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without lame or ffprobe, each test of the fixture is skipped, not failed.
        if (!haveTools()) GTEST_SKIP() << "lame or ffprobe missing";
        dir = test_support::makeTempDir("genmovie");
        ASSERT_FALSE(dir.empty());
    }
    // dir stays empty when SetUp skipped, and then nothing is removed.
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string dir;
};

}  // namespace

TEST(TemplateMovieOptions, SlotsAndRates) {
    auto s = template_movie::parseSlots("640x480,480x640");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 2u);
    EXPECT_EQ((*s)[1].width, 480);
    EXPECT_EQ((*s)[1].height, 640);
    // The refused forms are: empty, a trailing comma, no height, a zero side, a side too large, an
    // extra x, and a non-digit.
    for (const char* bad : {"", "640x480,", "640", "0x10", "10x0", "9000x10", "10x10x", "ax10"})
        EXPECT_FALSE(template_movie::parseSlots(bad)) << bad;
    // The rates map to codes 1 to 3, and the next test passes those same codes as rateCode; 5.5
    // and 48 have no code.
    EXPECT_EQ(template_movie::parseRate("11.025"), 1);
    EXPECT_EQ(template_movie::parseRate("22.05"), 2);
    EXPECT_EQ(template_movie::parseRate("44.1"), 3);
    EXPECT_FALSE(template_movie::parseRate("5.5"));
    EXPECT_FALSE(template_movie::parseRate("48"));
}

TEST_F(GeneratedMovieTest, SlotsShapesPlacementsAndStream) {
    // Each case pairs a rate code with its Hz and its MP3 samples per frame: 576 for 11025 and
    // 22050, and 1152 for 44100.
    struct Case {
        int rateCode;
        bool stereo;
        int hz, samplesPerFrame;
    } cases[] = {{1, false, 11025, 576}, {2, false, 22050, 576}, {3, true, 44100, 1152}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        template_movie::MoviePlan plan;
        plan.slots = {{64, 48}, {48, 64}, {30, 20}};
        plan.seconds = 3;
        plan.rateCode = c.rateCode;
        plan.stereo = c.stereo;
        std::string error;
        auto g = template_movie::generateTemplateMovie(plan, &error);
        ASSERT_TRUE(g) << error;
        const Bytes& m = g->movie;
        // Bytes 4 to 7 hold the file length, which must equal the buffer size, so the movie is
        // stored uncompressed.
        EXPECT_EQ(size_t(m[4] | m[5] << 8 | m[6] << 16 | size_t(m[7]) << 24), m.size());
        // Three seconds make 36 frames.
        EXPECT_EQ(g->frameCount, 36);
        auto tags = tagsOf(m);
        std::map<int, int> count;
        size_t slot = 0;
        uint64_t samples = 0;
        for (const auto& t : tags) {
            ++count[t.code];
            if (t.code == 21) {
                // A long header, the id, the marker pair, then exactly the slot's placeholder JPEG.
                ASSERT_LT(slot, g->slots.size());
                EXPECT_EQ(t.headerSize, 6u);
                // The 6 header bytes, 2 id bytes and 4 marker bytes put the placeholder 12 bytes
                // past the tag start; position is 1-based, hence the +1.
                EXPECT_EQ(t.offset + 12 + 1, g->slots[slot].position);
                EXPECT_EQ(t.body.size(), g->slots[slot].placeholderLength + 6u);
                EXPECT_EQ(Bytes(t.body.begin() + 2, t.body.begin() + 8), (Bytes{0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8}));
                ++slot;
            } else if (t.code == 45) {
                // This is the stream's format byte: 2 in the high nibble, the rate code in bits 2
                // and 3, bit 1 set, and bit 0 set only for stereo. 44.1 kHz stereo gives 0x2F.
                uint8_t expect = uint8_t(2 << 4 | c.rateCode << 2 | 2 | (c.stereo ? 1 : 0));
                EXPECT_EQ(t.body[1], expect);
            } else if (t.code == 2) {
                // One clipped bitmap fill of the photo's own bitmap.
                size_t rect = (5 + 4 * size_t(t.body[2] >> 3) + 7) / 8;
                ASSERT_GT(t.body.size(), 6 + rect);
                EXPECT_EQ(t.body[2 + rect], 1);
                EXPECT_EQ(t.body[3 + rect], 0x41);
                int bitmap = t.body[4 + rect] | t.body[5 + rect] << 8;
                EXPECT_EQ(int(t.body[0] | t.body[1] << 8), 3 + bitmap);
                EXPECT_TRUE(bitmap >= 1 && bitmap <= 3);
            } else if (t.code == 19) {
                // Each block starts with its sample count and 2 more bytes. The rest are MP3
                // frames, and their count times samplesPerFrame must equal that sample count.
                uint16_t n = uint16_t(t.body[0] | t.body[1] << 8);
                Bytes frames(t.body.begin() + 4, t.body.end());
                EXPECT_EQ(int(n), albix::compiler::FindMp3Framecount(frames) * c.samplesPerFrame);
                samples += n;
            }
        }
        EXPECT_EQ(slot, 3u);
        EXPECT_EQ(count[2], 3);    // a shape per photo
        EXPECT_EQ(count[26], 36);  // a placement per frame
        // Three photos give two changes.
        EXPECT_EQ(count[28], 2);   // the photo before is taken away at each change
        EXPECT_EQ(count[1], 36);
        EXPECT_EQ(count[0], 1);
        EXPECT_EQ(count[19], g->soundBlocks);
        // The stream keeps pace with the frames: never behind, at most one MP3 frame ahead.
        EXPECT_GE(samples, uint64_t(c.hz) * 3);
        // At 11025 Hz, 3 s needs 33075 samples; 58 frames of 576 give 33408, which lies in the
        // range.
        EXPECT_LT(samples, uint64_t(c.hz) * 3 + uint64_t(c.samplesPerFrame));
        // The cut rows put back together with the placeholders are the movie again.
        auto chunks = template_movie::cutAtSlots(*g);
        ASSERT_EQ(chunks.size(), 4u);
        Bytes back;
        for (size_t j = 0; j < chunks.size(); ++j) {
            back.insert(back.end(), chunks[j].begin(), chunks[j].end());
            if (j < 3) {
                auto& s = g->slots[j];
                // position is 1-based, so the placeholder starts at index position-1.
                back.insert(back.end(), m.begin() + s.position - 1, m.begin() + s.position - 1 + s.placeholderLength);
            }
        }
        EXPECT_EQ(back, m);

        std::string swf = dir + "/t.swf";
        std::ofstream(swf, std::ios::binary).write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
        std::string out;
        // With nk=1, compact output prints only the values, joined by |, as in mp3|44100|2.
        ASSERT_EQ(sup::runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                                   "-of", "compact=p=0:nk=1", swf},
                                  &out),
                  0);
        EXPECT_NE(out.find("mp3|" + std::to_string(c.hz) + "|" + (c.stereo ? "2" : "1")), std::string::npos) << out;
        // The photos show up as an mjpeg stream.
        EXPECT_NE(out.find("mjpeg"), std::string::npos) << out;
    }
}

TEST_F(GeneratedMovieTest, ToolWritesTheMovieAndRefusesBadOptions) {
    std::string tpl = dir + "/demo.dma", movie = dir + "/demo.swf";
    std::string out;
    ASSERT_EQ(sup::runProgram({MAKE_TEMPLATE_PROGRAM, tpl, "--slots", "64x48,48x64", "--seconds", "2", "--rate", "44.1",
                               "--stereo", "--movie", movie},
                              &out),
              0)
        << out;
    // The template goes to its own path, and the movie goes to the --movie path.
    ASSERT_TRUE(fs::exists(tpl));
    ASSERT_EQ(
        sup::runProgram(
            {"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0", movie}, &out),
        0);
    // csv=p=0 prints the sample rate and channel count as "44100,2".
    EXPECT_NE(out.find("44100,2"), std::string::npos) << out;
    for (const std::vector<std::string>& bad : {
             // The bad runs are: a rate with no code, zero seconds, and --seconds with no value;
             // each must exit 2.
             std::vector<std::string>{dir + "/x.tpe", "--slots", "64x48", "--rate", "5.5"},
             {dir + "/x.tpe", "--slots", "64x48", "--seconds", "0"},
             {dir + "/x.tpe", "--slots", "64x48", "--seconds"},
         }) {
        std::vector<std::string> argv = {MAKE_TEMPLATE_PROGRAM};
        argv.insert(argv.end(), bad.begin(), bad.end());
        EXPECT_EQ(sup::runProgram(argv), 2);
    }
    // None of the refused runs left a template behind.
    EXPECT_FALSE(fs::exists(dir + "/x.tpe"));
}
