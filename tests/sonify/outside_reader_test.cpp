// WAV files of streams that stop early, read back by an outside reader (ffprobe and ffmpeg).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sonify/sonify.h"
#include "test_util.h"
#include "tests/support/run/run.h"

using namespace sonify_test;

// Damages a middle stretch of a fixture, expects the export to report damage, then checks that
// ffprobe and ffmpeg accept the WAV it still wrote.
TEST(OutsideReader, DamagedStreamGivesAWholeWav) {
    if (!test_support::haveProgram("ffprobe") || !test_support::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffprobe";
    fs::path dir = scratchDir("outside-reader");
    auto l3 = fixtureBytes("l3-compl.bit");
    std::mt19937 rng(11);
    // Overwrites 3000 bytes, starting a third of the way in, with seeded random values so earlier
    // frames still decode; the fixture must be longer than size/3 + 3000.
    for (size_t i = 0; i < 3000; ++i) l3[l3.size() / 3 + i] = uint8_t(rng());
    writeBytes(dir / "in.mp3", l3);
    fs::path out = dir / "out.wav";
    ASSERT_EQ(MP3ToWAVA((dir / "in.mp3").c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_E_DAMAGED);
    auto w = readBytes(out);
    ASSERT_GT(w.size(), 44u);
    const int channels = le16(w, 22);
    // Bytes after the 44-byte header divided by two bytes per channel; for example, 2 channels and
    // 4044 bytes give 1000 frames.
    const size_t samples = (w.size() - 44) / size_t(2 * channels);
    ASSERT_GT(samples, 0u);

    auto probe = test_support::runCapture({"ffprobe", "-v", "error", "-show_entries",
                                           "stream=codec_name,channels,sample_rate,duration_ts", "-of",
                                           "default=noprint_wrappers=1", out.string()});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    // Header offset 24 supplies the rate, and duration_ts must equal the frame count, so the
    // header's sizes agree with the bytes present.
    EXPECT_EQ(probe.out, "codec_name=pcm_s16le\nsample_rate=" + std::to_string(le32(w, 24)) + "\nchannels=" +
                             std::to_string(channels) + "\nduration_ts=" + std::to_string(samples) + "\n");
    // Read to its end without a complaint, every sample as written.
    auto decoded = test_support::runCapture(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", out.string(), "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");
    // On a mismatch, the printed size shows whether the output was cut short.
    EXPECT_TRUE(decoded.out == std::string(w.begin() + 44, w.end())) << decoded.out.size() << " bytes";
}
