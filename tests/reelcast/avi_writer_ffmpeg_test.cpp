// The part files checked by independent readers: ffprobe for the stream parameters and frame
// count, ffmpeg for a clean decode, per-frame MD5s and the audio bytes.
#include "reelcast/avi_writer.h"
#include "tests/support/avi/avi_fixtures.h"
#include "tests/support/riff/riff_walker.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace reelcast;
namespace fs = std::filesystem;
namespace fx = test_support::avi;
namespace rw = test_support::riff;

namespace {

using Fields = std::map<std::string, std::string>;

// ffprobe's default output: one [STREAM] block of key=value lines per stream.
std::vector<Fields> probeStreams(const fs::path& file) {
    fx::RunResult r = fx::run({"ffprobe", "-v", "error", "-show_streams", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Fields> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[STREAM]") out.emplace_back();
        else if (!out.empty() && line.find('=') != std::string::npos)
            out.back()[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    return out;
}

// The frame as a decoder hands it out: top-down rows of B, G, R, no padding.
std::vector<uint8_t> decodedFrame(int w, int h, int n) {
    std::vector<uint8_t> rgb = fx::patternFrame(w, h, w * 3, n);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    return rgb;
}

struct WrittenJob {
    fs::path dir;
    fx::Wav wav;
    uint32_t rate = 22050;
};

// Writes `frames` frames of w × h at `frameRate`, `partFrames` a part, with a 5.5 s WAV.
WrittenJob writeJob(const std::string& name, int w, int h, int frameRate, int partFrames, int frames) {
    WrittenJob run;
    run.dir = test_support::freshDir(name);
    fx::WavSpec s;
    s.rate = run.rate;
    s.blocks = run.rate * 11 / 2;
    run.wav = fx::makeWav(s);
    fx::writeFile(run.dir / "sound.wav", run.wav.bytes);
    TAviWriter writer;
    writer.Width = w;
    writer.Height = h;
    writer.FrameRate = frameRate;
    writer.FrameTime = 1000 / frameRate;
    writer.PartFrames = partFrames;
    writer.AVIFileName = (run.dir / "movie.avi").string();
    writer.WaveFileName = (run.dir / "sound.wav").string();
    EXPECT_TRUE(writer.OpenJob()) << writer.LastError();
    for (int i = 0; i < frames; ++i) {
        auto b = std::make_unique<FrameBitmap>();
        b->width = w;
        b->height = h;
        b->stride = w * 3 + 5;  // a source stride that is not the file's
        b->pixels = fx::patternFrame(w, h, b->stride, i);
        writer.Queue.push_back(std::move(b));
        if (writer.Queue.size() >= 12) {
            EXPECT_TRUE(writer.WriteQueuedFrames()) << writer.LastError();
        }
    }
    EXPECT_TRUE(writer.WriteQueuedFrames()) << writer.LastError();
    EXPECT_TRUE(writer.AddAudio()) << writer.LastError();
    EXPECT_TRUE(writer.CloseJob()) << writer.LastError();
    return run;
}

// `firstSample` and `samples`: the WAV's samples the part must hold.
void checkPart(const WrittenJob& run, const fs::path& part, int w, int h, int frameRate, int firstFrame, int frameCount,
               uint32_t firstSample, uint32_t samples) {
    SCOPED_TRACE(part.string());
    rw::AviFile avi = rw::walkAvi(part);
    for (const auto& p : avi.problems) ADD_FAILURE() << p;
    ASSERT_EQ(avi.streams.size(), 2u);
    EXPECT_EQ(avi.totalFrames, uint32_t(frameCount));

    std::vector<Fields> streams = probeStreams(part);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_type"], "video");
    EXPECT_EQ(streams[0]["codec_name"], "rawvideo");
    EXPECT_EQ(streams[0]["pix_fmt"], "bgr24");
    EXPECT_EQ(streams[0]["width"], std::to_string(w));
    EXPECT_EQ(streams[0]["height"], std::to_string(h));
    EXPECT_EQ(streams[0]["r_frame_rate"], std::to_string(frameRate) + "/1");
    if (frameCount > 0) {
        // The video of a full part lasts exactly as long as its audio slice.
        EXPECT_DOUBLE_EQ(std::stod(streams[0]["duration"]), double(frameCount) / frameRate);
    }
    EXPECT_EQ(streams[1]["codec_type"], "audio");
    EXPECT_EQ(streams[1]["codec_name"], "pcm_s16le");
    EXPECT_EQ(streams[1]["sample_rate"], std::to_string(run.rate));
    EXPECT_EQ(streams[1]["channels"], "2");

    fx::RunResult counted =
        fx::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames", "-of", "default=nw=1:nk=1", part.string()});
    EXPECT_EQ(counted.exitCode, 0) << counted.err;
    if (avi.streams[0].length == 0)
        EXPECT_TRUE(counted.out == "0\n" || counted.out == "N/A\n") << counted.out;  // ffprobe prints N/A for none
    else EXPECT_EQ(counted.out, std::to_string(avi.streams[0].length) + "\n");

    fx::RunResult decode = fx::run({"ffmpeg", "-nostdin", "-v", "error", "-i", part.string(), "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "") << "the decoder complained";

    fx::RunResult md5 =
        fx::run({"ffmpeg", "-nostdin", "-v", "error", "-i", part.string(), "-map", "0:v", "-f", "framemd5", "-"});
    ASSERT_EQ(md5.exitCode, 0) << md5.err;
    std::vector<std::string> hashes;
    std::istringstream lines(md5.out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 2));
    ASSERT_EQ(hashes.size(), size_t(frameCount)) << md5.out;
    for (int i = 0; i < frameCount; ++i)
        EXPECT_EQ(hashes[size_t(i)], fx::md5Hex(decodedFrame(w, h, firstFrame + i))) << "frame " << firstFrame + i;

    fs::path raw = run.dir / (part.stem().string() + ".pcm");
    fx::RunResult audio = fx::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", part.string(), "-map", "0:a",
                                   "-c:a", "copy", "-f", "s16le", raw.string()});
    ASSERT_EQ(audio.exitCode, 0) << audio.err;
    EXPECT_TRUE(fx::readBytes(raw) == run.wav.blocks(firstSample, samples, 4))
        << "audio bytes differ from the WAV's slice";
}

}  // namespace

TEST(AviPartsWithFfmpeg, FullSizePartsDecodeToTheFramesAndAudioWritten) {
    ASSERT_TRUE(fx::haveProgram("ffprobe") && fx::haveProgram("ffmpeg") && fx::haveProgram("md5sum"));
    // 5 frames a second, 10 a part: two seconds of audio each; 12 frames make parts of 10 and 2,
    // and the second part's sound lasts its two frames.
    WrittenJob run = writeJob("ffmpeg-full", 720, 576, 5, 10, 12);
    checkPart(run, run.dir / "movie001.avi", 720, 576, 5, 0, 10, 0, 2 * run.rate);
    checkPart(run, run.dir / "movie002.avi", 720, 576, 5, 10, 2, 2 * run.rate, 2 * run.rate / 5);
    EXPECT_FALSE(fs::exists(run.dir / "movie003.avi"));
    fs::remove_all(run.dir);
}

TEST(AviPartsWithFfmpeg, OddWidthRowsArePadded) {
    ASSERT_TRUE(fx::haveProgram("ffprobe") && fx::haveProgram("ffmpeg") && fx::haveProgram("md5sum"));
    WrittenJob run = writeJob("ffmpeg-721", 721, 576, 2, 4, 3);
    checkPart(run, run.dir / "movie001.avi", 721, 576, 2, 0, 3, 0, 3 * run.rate / 2);
    fs::remove_all(run.dir);
}

TEST(AviPartsWithFfmpeg, PartWithoutFramesIsReadable) {
    ASSERT_TRUE(fx::haveProgram("ffprobe") && fx::haveProgram("ffmpeg") && fx::haveProgram("md5sum"));
    WrittenJob run = writeJob("ffmpeg-empty", 720, 576, 12, 24, 0);
    checkPart(run, run.dir / "movie001.avi", 720, 576, 12, 0, 0, 0, 0);
    fs::remove_all(run.dir);
}

namespace {

double probeDuration(const fs::path& file, const char* stream) {
    fx::RunResult r = fx::run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=duration",
                               "-of", "default=nw=1:nk=1", file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::atof(r.out.c_str());
}

}  // namespace

// Parts of 1,500 frames at 12 fps (125 s each), small frames to keep it quick. The sound of every
// part lasts as long as its frames (or ends where the music does), and the parts' sound laid end
// to end is the music up to the end of the video.
TEST(AviPartsWithFfmpeg, SoundOfEveryPartEndsWithItsFrames) {
    ASSERT_TRUE(fx::haveProgram("ffprobe") && fx::haveProgram("ffmpeg"));
    const int fps = 12, partFrames = 1500, w = 16, h = 8;
    const uint32_t rate = 8000;
    struct Case {
        int frames;
        double musicSeconds;
    } cases[] = {
        {1000, 83.7},   // one part, music a fraction of a second longer than the movie
        {1000, 200.0},  // one part, music much longer
        {1000, 50.25},  // one part, music that ends first
        {2200, 183.6},  // two parts, the last one short, music not whole seconds
        {2200, 400.0},  // two parts, music much longer
        {2200, 150.5},  // two parts, music that ends inside the second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.musicSeconds) + " s of music");
        fs::path dir = test_support::freshDir("ffmpeg-sound");
        fx::WavSpec spec;
        spec.channels = 1;
        spec.rate = rate;
        spec.blocks = uint32_t(c.musicSeconds * rate);
        fx::Wav wav = fx::makeWav(spec);
        fx::writeFile(dir / "music.wav", wav.bytes);
        TAviWriter writer;
        writer.Width = w;
        writer.Height = h;
        writer.FrameRate = fps;
        writer.FrameTime = 1000 / fps;
        writer.PartFrames = partFrames;
        writer.AVIFileName = (dir / "movie.avi").string();
        writer.WaveFileName = (dir / "music.wav").string();
        ASSERT_TRUE(writer.OpenJob()) << writer.LastError();
        for (int i = 0; i < c.frames; ++i) {
            auto b = std::make_unique<FrameBitmap>();
            b->width = w;
            b->height = h;
            b->stride = w * 3;
            b->pixels = fx::patternFrame(w, h, b->stride, i);
            writer.Queue.push_back(std::move(b));
            if (writer.Queue.size() >= 12) {
                ASSERT_TRUE(writer.WriteQueuedFrames()) << writer.LastError();
            }
        }
        ASSERT_TRUE(writer.WriteQueuedFrames()) << writer.LastError();
        ASSERT_TRUE(writer.AddAudio()) << writer.LastError();
        ASSERT_TRUE(writer.CloseJob()) << writer.LastError();

        const int parts = (c.frames + partFrames - 1) / partFrames;
        EXPECT_FALSE(fs::exists(dir / ("movie00" + std::to_string(parts + 1) + ".avi")));
        std::vector<uint8_t> sound;
        for (int p = 0; p < parts; ++p) {
            fs::path part = dir / ("movie00" + std::to_string(p + 1) + ".avi");
            SCOPED_TRACE(part.string());
            const int frames = std::min(partFrames, c.frames - p * partFrames);
            const double start = double(p * partFrames) / fps;
            const double video = probeDuration(part, "v:0");
            EXPECT_NEAR(video, double(frames) / fps, 1e-6);
            fs::path raw = dir / "part.pcm";
            fx::RunResult r = fx::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", part.string(), "-map", "0:a",
                                       "-c:a", "copy", "-f", "s16le", raw.string()});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            auto bytes = fx::readBytes(raw);
            // The audio as the decoder hands it out (ffprobe gives no duration for PCM in AVI).
            const double audio = double(bytes.size()) / 2 / rate;
            // Where the music lasts, sound and picture agree to within a frame.
            const double expected = std::clamp(c.musicSeconds - start, 0.0, video);
            EXPECT_NEAR(audio, expected, 1.0 / fps);
            if (c.musicSeconds >= start + video) {
                EXPECT_NEAR(audio, video, 1.0 / fps);
            }
            sound.insert(sound.end(), bytes.begin(), bytes.end());
        }
        const size_t videoEnd = size_t(c.frames) * rate / fps;
        const size_t expectedSamples = std::min<size_t>(spec.blocks, videoEnd);
        EXPECT_EQ(sound.size(), expectedSamples * 2);
        EXPECT_TRUE(sound == wav.blocks(0, expectedSamples, 2)) << "the parts' sound is not the music";
        fs::remove_all(dir);
    }
}
