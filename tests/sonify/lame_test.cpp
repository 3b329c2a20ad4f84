// Streams made by the lame encoder (test material only) decode to the source signal: its
// frequency, level, sign and channel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sonify/sonify.h"
#include "test_util.h"
#include "tests/support/run/run.h"

using namespace sonify_test;

namespace {

const double kPi = 3.14159265358979323846;

int run(const std::vector<std::string>& args) { return test_support::runQuiet(args); }

struct Signal {
    std::vector<double> left, right;  // in [-1, 1]
};

// Left: a tone at fl with its second harmonic, right: the same at fr and half the level; or
// bursts of them with sharp edges. The harmonic makes the waveform asymmetric, so an inverted
// output cannot pass for a shifted one.
Signal makeSignal(int rate, double seconds, double fl, double fr, bool bursts) {
    Signal s;
    const size_t n = size_t(rate * seconds);
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double gate = 1.0;
        if (bursts) gate = std::fmod(t, 0.05) < 0.012 ? 1.0 : 0.0;
        s.left.push_back(gate * (0.4 * std::sin(2 * kPi * fl * t) + 0.2 * std::cos(4 * kPi * fl * t)));
        s.right.push_back(gate * (0.2 * std::sin(2 * kPi * fr * t) + 0.1 * std::cos(4 * kPi * fr * t)));
    }
    return s;
}

std::vector<uint8_t> toRaw(const Signal& s, bool mono) {
    std::vector<uint8_t> raw;
    for (size_t i = 0; i < s.left.size(); ++i) {
        for (int c = 0; c < (mono ? 1 : 2); ++c) {
            int v = int(std::lround((c ? s.right[i] : s.left[i]) * 32767.0));
            raw.push_back(uint8_t(v & 0xFF));
            raw.push_back(uint8_t((v >> 8) & 0xFF));
        }
    }
    return raw;
}

struct Match {
    double correlation = -2;  // normalised, at the best lag
    long lag = 0;
    double levelRatio = 0;  // RMS of decoded / RMS of source over the compared part
};

Match bestMatch(const std::vector<double>& decoded, const std::vector<double>& source) {
    Match best;
    const long start = 4000;  // past the encoder's start-up
    const long len = std::min<long>(long(source.size()) - start - 4000, 30000);
    for (long lag = 0; lag < 3000; ++lag) {
        double sxy = 0, sxx = 0, syy = 0;
        for (long i = start; i < start + len; ++i) {
            if (size_t(i + lag) >= decoded.size()) break;
            double x = source[size_t(i)], y = decoded[size_t(i + lag)];
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        if (sxx <= 0 || syy <= 0) continue;
        double c = sxy / std::sqrt(sxx * syy);
        // Keep the lag with the largest magnitude, so an inverted output shows as negative.
        if (std::fabs(c) > std::fabs(best.correlation) || best.correlation < -1.5)
            best = {c, lag, std::sqrt(syy / sxx)};
    }
    return best;
}

struct LameCase {
    const char* name;
    int rate;
    std::vector<std::string> options;
    bool mono;
    double fl, fr;
    bool bursts;
    double minCorrelation;
};

class LameStreams : public ::testing::TestWithParam<LameCase> {};

TEST_P(LameStreams, DecodeToTheSource) {
    const LameCase& c = GetParam();
    fs::path dir = scratchDir(std::string("lame-") + c.name);
    Signal s = makeSignal(c.rate, 3.0, c.fl, c.fr, c.bursts);
    writeBytes(dir / "in.raw", toRaw(s, c.mono));
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", c.rate / 1000.0);
    std::vector<std::string> args = {"lame",     "--quiet",         "-r", "-s", rate, "--bitwidth", "16",
                                     "--signed", "--little-endian", "-t"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back((dir / "in.raw").string());
    args.push_back((dir / "in.mp3").string());
    ASSERT_EQ(run(args), 0) << "lame failed";

    fs::path wav = dir / "out.wav";
    ASSERT_EQ(MP3ToWAVA((dir / "in.mp3").c_str(), wav.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    auto bytes = readBytes(wav);
    ASSERT_GT(bytes.size(), 44u);
    const int channels = le16(bytes, 22);
    EXPECT_EQ(channels, c.mono ? 1 : 2);
    EXPECT_EQ(le32(bytes, 24), uint32_t(c.rate));
    auto pcm = pcm16(bytes, 44);
    std::vector<double> left, right;
    for (size_t i = 0; i + size_t(channels) <= pcm.size(); i += size_t(channels)) {
        left.push_back(pcm[i] / 32768.0);
        if (channels == 2) right.push_back(pcm[i + 1] / 32768.0);
    }
    EXPECT_NEAR(double(left.size()), double(s.left.size()), 3000.0);

    Match l = bestMatch(left, s.left);
    std::printf("%s: left correlation %.3f lag %ld level %.3f\n", c.name, l.correlation, l.lag, l.levelRatio);
    EXPECT_GT(l.correlation, c.minCorrelation);  // frequency, shape and sign
    EXPECT_NEAR(20 * std::log10(l.levelRatio), 0.0, 1.0);
    if (!c.mono) {
        Match r = bestMatch(right, s.right);
        std::printf("%s: right correlation %.3f lag %ld level %.3f\n", c.name, r.correlation, r.lag, r.levelRatio);
        EXPECT_GT(r.correlation, c.minCorrelation);
        EXPECT_NEAR(20 * std::log10(r.levelRatio), 0.0, 1.0);
        // The channels are not swapped: the left output does not follow the right source.
        Match cross = bestMatch(left, s.right);
        EXPECT_LT(std::fabs(cross.correlation), 0.3);
    }
}

// One lame stream decoded with every output form: reduced rates, mixing, one channel, 8 bits.
TEST(LameOutputForms, ReductionSelectionAndSampleWidth) {
    fs::path dir = scratchDir("lame-forms");
    Signal s = makeSignal(44100, 3.0, 440, 1000, false);
    writeBytes(dir / "in.raw", toRaw(s, false));
    ASSERT_EQ(run({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian", "-t", "-m",
                   "j", "-b", "160", (dir / "in.raw").string(), (dir / "in.mp3").string()}),
              0);
    struct Form {
        int reduction, convert;
        int channels, rate, bits;
        int expect;  // 0 left, 1 right, 2 mix of both
    };
    const Form forms[] = {
        {1, 0, 2, 22050, 16, 0}, {2, 0, 2, 11025, 16, 0}, {0, 1, 1, 44100, 16, 2}, {0, 2, 1, 44100, 16, 0},
        {0, 3, 1, 44100, 16, 1}, {0, 8, 2, 44100, 8, 0},  {1, 9, 1, 22050, 8, 2},
    };
    for (const Form& f : forms) {
        fs::path wav = dir / "out.wav";
        ASSERT_EQ(MP3ToWAVA((dir / "in.mp3").c_str(), wav.c_str(), f.reduction, f.convert, 0, 48000, 0), SONIFY_OK);
        auto bytes = readBytes(wav);
        ASSERT_EQ(le16(bytes, 22), f.channels);
        ASSERT_EQ(le32(bytes, 24), uint32_t(f.rate));
        ASSERT_EQ(le16(bytes, 34), f.bits);
        std::vector<double> first;
        const size_t step = size_t(f.channels * f.bits / 8);
        for (size_t i = 44; i + step <= bytes.size(); i += step)
            first.push_back(f.bits == 8 ? (bytes[i] - 128) / 128.0 : int16_t(bytes[i] | bytes[i + 1] << 8) / 32768.0);
        // The source at the output rate (every 2nd or 4th sample; its tones lie far below the
        // reduced band edge).
        std::vector<double> expected;
        const size_t decim = size_t(1) << f.reduction;
        for (size_t i = 0; i < s.left.size(); i += decim)
            expected.push_back(f.expect == 0 ? s.left[i] : f.expect == 1 ? s.right[i] : (s.left[i] + s.right[i]) / 2);
        Match m = bestMatch(first, expected);
        std::printf("reduction %d convert %d: correlation %.3f level %.3f\n", f.reduction, f.convert, m.correlation,
                    m.levelRatio);
        EXPECT_GT(m.correlation, f.bits == 8 ? 0.95 : 0.98) << f.reduction << " " << f.convert;
        EXPECT_NEAR(20 * std::log10(m.levelRatio), 0.0, 1.0) << f.reduction << " " << f.convert;
    }
}

TEST(LameOutputForms, FrequencyLimit) {
    fs::path dir = scratchDir("lame-limit");
    Signal s = makeSignal(44100, 2.0, 440, 7000, false);
    writeBytes(dir / "in.raw", toRaw(s, false));
    ASSERT_EQ(run({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian", "-t", "-m",
                   "s", "-b", "192", (dir / "in.raw").string(), (dir / "in.mp3").string()}),
              0);
    fs::path wav = dir / "out.wav";
    ASSERT_EQ(MP3ToWAVA((dir / "in.mp3").c_str(), wav.c_str(), 0, 0, 0, 4000, 0), SONIFY_OK);
    auto pcm = pcm16(readBytes(wav), 44);
    std::vector<double> left, right;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        left.push_back(pcm[i] / 32768.0);
        right.push_back(pcm[i + 1] / 32768.0);
    }
    // Every frame decoded in step: as many samples as the full-band decoding.
    fs::path full = dir / "full.wav";
    ASSERT_EQ(MP3ToWAVA((dir / "in.mp3").c_str(), full.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    EXPECT_EQ(fs::file_size(full), fs::file_size(wav));
    Match l = bestMatch(left, s.left);
    EXPECT_GT(l.correlation, 0.95);  // 440 Hz and 880 Hz lie below the limit
    double energy = 0;
    for (size_t i = 4000; i < right.size(); ++i) energy += right[i] * right[i];
    double rms = std::sqrt(energy / double(right.size() - 4000));
    EXPECT_LT(rms, 0.001);  // 7 kHz and 14 kHz are above it: silence
}

const LameCase kCases[] = {
    {"mpeg1_joint", 44100, {"-m", "j", "-b", "128"}, false, 440, 1000, false, 0.98},
    {"mpeg2_22k", 22050, {"-m", "s", "-b", "64"}, false, 330, 800, false, 0.98},
    {"mpeg25_8k", 8000, {"-m", "s", "-b", "24"}, false, 300, 700, false, 0.95},
    {"free_format", 44100, {"--freeformat", "-b", "200", "-m", "s"}, false, 500, 1200, false, 0.98},
    {"mono", 44100, {"-m", "m", "-b", "96"}, true, 440, 0, false, 0.98},
    {"transients", 44100, {"-m", "j", "-b", "128"}, false, 1000, 2500, true, 0.95},
};

INSTANTIATE_TEST_SUITE_P(Lame, LameStreams, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
