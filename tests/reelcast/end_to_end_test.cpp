// The program end to end: a generated album movie with its own music converted by
// `reelcast /SWF:<movie> /AVI:<out> /StartNow`, checked with ffprobe and ffmpeg.
#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/hostile_movies.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
namespace sup = support::swf;

namespace {

constexpr int kRate = 12;
constexpr int kSeconds = 3;
constexpr int kFrames = kRate * kSeconds;

// Key=value lines of one ffprobe stream.
std::map<std::string, std::string> probeStream(const std::string& file, const std::string& which) {
    std::string out;
    int rc = sup::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", which, "-show_entries",
                              "stream=codec_type,width,height,pix_fmt,r_frame_rate,nb_read_frames,duration,sample_rate",
                              "-of", "default=nw=1", file},
                             &out);
    std::map<std::string, std::string> m;
    if (rc != 0) return m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

std::vector<uint8_t> wavData(const std::vector<uint8_t>& wav) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | uint32_t(wav[at + 7]) << 24;
        if (std::equal(wav.begin() + long(at), wav.begin() + long(at) + 4, "data")) {
            size_t end = std::min(wav.size(), at + 8 + size_t(size));
            return {wav.begin() + long(at) + 8, wav.begin() + long(end)};
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// An album-like movie: a background, a photo-sized panel sliding across, and its music as an MP3
// sound stream spread over the frames.
std::vector<uint8_t> albumMovie(const std::vector<uint8_t>& mp3) {
    swfbuild::MovieBuilder m(720, 576, kRate);
    m.background({20, 30, 60});
    swfbuild::FillStyle panel;
    panel.color = {230, 200, 40};
    m.rectangle(1, 0, 0, 4000, 3000, panel, 40, {255, 255, 255});
    // SoundStreamHead2: 22.05 kHz, 16-bit, mono, MP3; 1152 samples per block.
    uint8_t format = (2 << 4) | (2 << 2) | (1 << 1);
    m.tag(45, {format, format, 0x80, 0x04, 0, 0});
    auto frames = sup::splitFrames(mp3);
    size_t next = 0;
    for (int f = 0; f < kFrames; ++f) {
        size_t until = frames.size() * size_t(f + 1) / kFrames;
        std::vector<uint8_t> block{0x80, 0x04, 0, 0};
        for (; next < until; ++next) block.insert(block.end(), frames[next].begin(), frames[next].end());
        if (block.size() > 4) m.tag(19, block);
        swfbuild::Matrix at;
        at.tx = 200 * f;
        at.ty = 100 * f;
        if (f == 0) m.place(1, 1, at);
        else m.move(1, at);
        m.showFrame();
    }
    return m.finish();
}

// An unattended run whose own folders (instance socket, sounds) go under `dir`; the test's own
// environment stays as it is.
platform::system::ProcessOptions unattended(const std::string& dir) {
    // A run-time folder of its own: converters of tests running side by side would otherwise find
    // each other's single-instance socket and hand their jobs over.
    const std::string runtime = dir + "/runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    platform::system::ProcessOptions o;
    o.extraEnvironment = {"TMPDIR=" + dir + "/tmp", "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=offscreen",
                          "REELCAST_NO_POWEROFF=1", "REELCAST_EXIT_WHEN_IDLE=1"};
    return o;
}

}  // namespace

// A movie whose sound stream is uncompressed samples gets that sound in its video, also when the
// movie is LZMA-compressed.
TEST(ReelcastProgram, ConvertsAnUncompressedSoundStream) {
    if (!sup::programAvailable("ffmpeg") || !sup::programAvailable("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    std::string dir = test_support::makeTempDir("reelcast-pcm");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir + "/tmp");
    const char* tmpBefore = std::getenv("TMPDIR");
    const std::string tmpSaved = tmpBefore ? tmpBefore : "";
    swfbuild::MovieBuilder m(720, 576, kRate);
    m.background({20, 30, 60});
    // SoundStreamHead2: uncompressed little-endian, 11 kHz, 16-bit mono, 919 samples a frame.
    const uint8_t format = (3 << 4) | (1 << 2) | (1 << 1);
    const int perFrame = 11025 / kRate;
    m.tag(45, {format, format, uint8_t(perFrame & 0xFF), uint8_t(perFrame >> 8)});
    std::vector<int16_t> expected;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<uint8_t> block;
        for (int i = 0; i < perFrame; ++i) {
            const int16_t v = int16_t(8000 * std::sin(double(f * perFrame + i) * 0.05));
            expected.push_back(v);
            block.push_back(uint8_t(v & 0xFF));
            block.push_back(uint8_t(uint16_t(v) >> 8));
        }
        m.tag(19, block);
        m.showFrame();
    }
    const auto plain = m.finish();
    // The same movie LZMA-compressed ("ZWS") converts to the same frames and sound.
    for (const auto& [name, bytes] :
         {std::pair{std::string("pcm"), plain}, {std::string("pcmz"), swfbuild::lzmaMovie(plain)}}) {
        SCOPED_TRACE(name);
        std::string movie = dir + "/" + name + ".swf", out = dir + "/" + name + ".avi";
        ASSERT_TRUE(swfbuild::writeBytes(movie, bytes));
        platform::system::ChildProcess program;
        ASSERT_TRUE(program.start(REELCAST_PROGRAM, {"/SWF:" + movie, "/AVI:" + out, "/StartNow"}, unattended(dir)));
        EXPECT_EQ(program.wait(), 0);
        const std::string part = dir + "/" + name + "001.avi";
        EXPECT_EQ(probeStream(part, "v:0")["nb_read_frames"], std::to_string(kFrames));
        std::string raw = dir + "/audio.raw";
        ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part, "-map", "0:a", "-f", "s16le", "-acodec",
                                   "pcm_s16le", raw}),
                  0);
        auto got = swfbuild::readBytes(raw);
        // The sound of the movie's frames, sample for sample.
        ASSERT_GE(got.size(), size_t(kSeconds - 1) * 11025 * 2);
        for (size_t i = 0; i + 1 < got.size() && i / 2 < expected.size(); i += 2)
            ASSERT_EQ(int16_t(got[i] | got[i + 1] << 8), expected[i / 2]) << "sample " << i / 2;
    }
    const char* tmpAfter = std::getenv("TMPDIR");
    EXPECT_EQ(tmpAfter ? std::string(tmpAfter) : "", tmpSaved) << "the test's environment is left as it was";
    platform::system::removeTreeNoFollow(dir);
}

TEST(ReelcastProgram, ConvertsAnAlbumMovieWithItsOwnMusic) {
    if (!sup::programAvailable("ffprobe") || !sup::programAvailable("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    std::string error;
    auto mp3 = sup::encodeToneWithLame(22050, 1, kSeconds, 64, &error);
    if (!mp3) GTEST_SKIP() << error;

    std::string dir = test_support::makeTempDir("reelcast-e2e");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir + "/tmp");
    fs::create_directories(dir + "/my movies");
    std::string movie = dir + "/my movies/album.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, albumMovie(*mp3)));
    std::string out = dir + "/my movies/album video.avi";

    platform::system::ChildProcess program;
    ASSERT_TRUE(program.start(REELCAST_PROGRAM, {"/SWF:" + movie, "/AVI:" + out, "/StartNow"}, unattended(dir)))
        << program.error();
    EXPECT_EQ(program.wait(), 0);

    std::string part = dir + "/my movies/album video001.avi";
    ASSERT_TRUE(fs::exists(part));
    EXPECT_FALSE(fs::exists(dir + "/my movies/album video002.avi"));
    // No sound file beside the user's movie.
    EXPECT_FALSE(fs::exists(dir + "/my movies/album.mp3"));
    EXPECT_FALSE(fs::exists(dir + "/my movies/album.wav"));
    // The sounds went to the private folder and were removed with the job.
    std::string sounds = dir + "/tmp/reelcast-" + std::to_string(::geteuid());
    EXPECT_EQ(fs::status(sounds).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(sounds))
        EXPECT_EQ(e.path().filename().string().rfind("job-", 0), std::string::npos) << e.path();

    auto video = probeStream(part, "v:0");
    EXPECT_EQ(video["codec_type"], "video");
    EXPECT_EQ(video["width"], "720");
    EXPECT_EQ(video["height"], "576");
    EXPECT_EQ(video["pix_fmt"], "bgr24");
    EXPECT_EQ(video["r_frame_rate"], "12/1");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kFrames));
    auto audio = probeStream(part, "a:0");
    EXPECT_EQ(audio["codec_type"], "audio");
    EXPECT_EQ(audio["sample_rate"], "22050");
    double vd = std::atof(video["duration"].c_str());
    EXPECT_NEAR(vd, double(kSeconds), 1.0 / kRate);

    // The part's sound is the movie's own music: the very samples its stream decodes to.
    std::string ref = dir + "/ref.wav";
    swfbuild::writeBytes(dir + "/ref.mp3", *mp3);
    ASSERT_EQ(sup::runProgram({"lame", "--quiet", "--decode", dir + "/ref.mp3", ref}), 0);
    auto expected = wavData(swfbuild::readBytes(ref));
    std::string raw = dir + "/audio.raw";
    ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part, "-map", "0:a", "-f", "s16le", "-acodec",
                               "pcm_s16le", raw}),
              0);
    auto got = swfbuild::readBytes(raw);
    // The audio lasts as long as the video, to within one frame.
    double ad = double(got.size()) / (22050 * 2);
    EXPECT_NEAR(ad, vd, 1.0 / kRate) << "audio " << ad << " s, video " << vd << " s";
    ASSERT_EQ(got.size(), size_t(kSeconds) * 22050 * 2);
    ASSERT_GE(expected.size(), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));

    // A frame in the middle shows the panel, not a blank picture.
    std::string rgb = dir + "/frame.rgb";
    ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part, "-vf", "select=eq(n\\,18)", "-frames:v", "1",
                               "-f", "rawvideo", "-pix_fmt", "rgb24", rgb}),
              0);
    auto pixels = swfbuild::readBytes(rgb);
    ASSERT_EQ(pixels.size(), size_t(720) * 576 * 3);
    size_t yellow = 0, background = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        if (pixels[i] > 200 && pixels[i + 1] > 170 && pixels[i + 2] < 90) ++yellow;
        if (pixels[i] < 40 && pixels[i + 1] < 50 && pixels[i + 2] > 40 && pixels[i + 2] < 80) ++background;
    }
    EXPECT_GT(yellow, 10000u);
    EXPECT_GT(background, 10000u);
    platform::system::removeTreeNoFollow(dir);
}

// A movie whose scripts spend every frame's actions on searches among thousands of clips and on
// a megabyte text: its ten frames convert within a minute.
TEST(ReelcastProgram, CostlyScriptsConvertWithinAMinute) {
    if (!sup::programAvailable("ffprobe")) GTEST_SKIP() << "ffprobe missing";
    std::string error;
    auto mp3 = sup::encodeToneWithLame(22050, 1, 1, 64, &error);
    if (!mp3) GTEST_SKIP() << error;
    std::string dir = test_support::makeTempDir("reelcast-costly");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir + "/tmp");
    std::string movie = dir + "/costly.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, swfbuild::costlyScriptMovie(3000, 1 << 20, 10, 0)));
    ASSERT_TRUE(swfbuild::writeBytes(dir + "/music.mp3", *mp3));
    auto begun = std::chrono::steady_clock::now();
    platform::system::ChildProcess program;
    ASSERT_TRUE(program.start(
        REELCAST_PROGRAM, {"/SWF:" + movie, "/MP3:" + dir + "/music.mp3", "/AVI:" + dir + "/costly.avi", "/StartNow"},
        unattended(dir)))
        << program.error();
    EXPECT_EQ(program.wait(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
    auto video = probeStream(dir + "/costly001.avi", "v:0");
    EXPECT_EQ(video["nb_read_frames"], "10");
    if (!HasFailure()) fs::remove_all(dir);
}
