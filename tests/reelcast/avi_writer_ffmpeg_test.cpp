// The part files checked by independent readers: ffprobe for the stream parameters and frame
// count, ffmpeg for a clean decode, per-frame MD5s and the audio bytes.
#include "reelcast/avi_writer.h"
#include "tests/support/avi/avi_fixtures.h"
#include "tests/support/riff/riff_walker.h"

#include <gtest/gtest.h>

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
    run.dir = fx::freshDir(name);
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
        auto b = std::make_unique<TFrameBitmap>();
        b->Width = w;
        b->Height = h;
        b->Stride = w * 3 + 5;  // a source stride that is not the file's
        b->Pixels = fx::patternFrame(w, h, b->Stride, i);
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

void checkPart(const WrittenJob& run, const fs::path& part, int w, int h, int frameRate, int firstFrame,
               int frameCount, uint32_t firstSecond, uint32_t seconds) {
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

    fx::RunResult counted = fx::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1",
                                     part.string()});
    EXPECT_EQ(counted.exitCode, 0) << counted.err;
    if (avi.streams[0].length == 0)
        EXPECT_TRUE(counted.out == "0\n" || counted.out == "N/A\n") << counted.out;  // ffprobe prints N/A for none
    else
        EXPECT_EQ(counted.out, std::to_string(avi.streams[0].length) + "\n");

    fx::RunResult decode = fx::run({"ffmpeg", "-nostdin", "-v", "error", "-i", part.string(), "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "") << "the decoder complained";

    fx::RunResult md5 = fx::run({"ffmpeg", "-nostdin", "-v", "error", "-i", part.string(), "-map", "0:v", "-f",
                                 "framemd5", "-"});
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
    EXPECT_TRUE(fx::readBytes(raw) == run.wav.blocks(firstSecond * run.rate, seconds * run.rate, 4))
        << "audio bytes differ from the WAV's slice";
}

} // namespace

TEST(AviPartsWithFfmpeg, FullSizePartsDecodeToTheFramesAndAudioWritten) {
    ASSERT_TRUE(fx::haveProgram("ffprobe") && fx::haveProgram("ffmpeg") && fx::haveProgram("md5sum"));
    // 5 frames a second, 10 a part: two seconds of audio each; 12 frames make parts of 10 and 2.
    WrittenJob run = writeJob("ffmpeg-full", 720, 576, 5, 10, 12);
    checkPart(run, run.dir / "movie001.avi", 720, 576, 5, 0, 10, 0, 2);
    checkPart(run, run.dir / "movie002.avi", 720, 576, 5, 10, 2, 2, 2);
    EXPECT_FALSE(fs::exists(run.dir / "movie003.avi"));
    fs::remove_all(run.dir);
}

TEST(AviPartsWithFfmpeg, OddWidthRowsArePadded) {
    ASSERT_TRUE(fx::haveProgram("ffprobe") && fx::haveProgram("ffmpeg") && fx::haveProgram("md5sum"));
    WrittenJob run = writeJob("ffmpeg-721", 721, 576, 2, 4, 3);
    checkPart(run, run.dir / "movie001.avi", 721, 576, 2, 0, 3, 0, 2);
    fs::remove_all(run.dir);
}

TEST(AviPartsWithFfmpeg, PartWithoutFramesIsReadable) {
    ASSERT_TRUE(fx::haveProgram("ffprobe") && fx::haveProgram("ffmpeg") && fx::haveProgram("md5sum"));
    WrittenJob run = writeJob("ffmpeg-empty", 720, 576, 12, 24, 0);
    checkPart(run, run.dir / "movie001.avi", 720, 576, 12, 0, 0, 0, 2);
    fs::remove_all(run.dir);
}
