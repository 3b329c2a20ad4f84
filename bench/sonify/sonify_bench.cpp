// Decoding speed of the export against ffmpeg on the same files, single thread, one run.
// Layer II: each Layer II fixture repeated to a minute of audio; Layer III: a minute of 44.1 kHz
// stereo at 128 kbit/s made by lame.
#include "tests/support/run/run.h"
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sonify/sonify.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

int run(const std::vector<std::string>& args) { return test_support::runQuiet(args); }

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

template <class F>
double bestSeconds(F&& f, int runs = 3) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void compare(const std::string& label, const fs::path& in, const fs::path& work, double audioSeconds) {
    fs::path ours = work / "ours.wav", theirs = work / "ffmpeg.wav";
    int result = 0;
    // The export prints a summary line per call; keep it out of the table.
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    double t1 = bestSeconds([&] { result = MP3ToWAVA(in.c_str(), ours.c_str(), 0, 0, 0, 48000, 0); });
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    double t2 = bestSeconds([&] {
        run({"ffmpeg", "-v", "quiet", "-threads", "1", "-y", "-i", in.string(), "-f", "wav", theirs.string()});
    });
    std::printf("%-28s audio %5.1f s  sonify %7.4f s (%6.0fx real time, result %d)  ffmpeg %7.4f s (%6.0fx)  ratio %.2f\n",
                label.c_str(), audioSeconds, t1, audioSeconds / t1, result, t2, audioSeconds / t2, t2 / t1);
}

}  // namespace

int main() {
    fs::path work = fs::temp_directory_path() / "sonify-bench";
    fs::create_directories(work);
    std::puts("Times are the best of three runs; ratio = ffmpeg time / sonify time (above 1: sonify is faster).");

    // Layer II fixtures repeated to a minute each.
    fs::path fixtures = fs::path(ALBIX_SHARED_DIR) / "fixtures" / "mpeg-audio";
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(fixtures))
        if (e.path().filename().string().rfind("l2-", 0) == 0 && e.path().extension() == ".bit")
            names.push_back(e.path());
    std::sort(names.begin(), names.end());
    for (const auto& p : names) {
        auto bytes = readBytes(p);
        auto ref = readBytes(fs::path(p).replace_extension(".pcm"));
        if (bytes.empty()) continue;
        // Seconds of one copy: from the header's rate and the frame count.
        static const int kRates[4] = {44100, 48000, 32000, 0};
        int rate = kRates[(bytes[2] >> 2) & 3];
        static const int kBitrate[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
        // Whole frames only, so the copies join frame to frame.
        size_t whole = 0;
        int frames = 0;
        while (whole + 4 <= bytes.size() && bytes[whole] == 0xFF) {
            size_t size = size_t(kBitrate[bytes[whole + 2] >> 4] * 144000 / rate + ((bytes[whole + 2] >> 1) & 1));
            if (size == 0 || whole + size > bytes.size()) break;
            whole += size;
            ++frames;
        }
        double copySeconds = frames * 1152.0 / rate;
        int copies = int(std::ceil(60.0 / copySeconds));
        std::vector<uint8_t> minute;
        for (int i = 0; i < copies; ++i) minute.insert(minute.end(), bytes.begin(), bytes.begin() + long(whole));
        fs::path in = work / (p.stem().string() + "-minute.mp2");
        writeBytes(in, minute);
        compare("Layer II " + p.stem().string(), in, work, copies * copySeconds);
    }

    // A minute of 44.1 kHz stereo from lame at 128 kbit/s: tones, a sweep and some noise.
    std::vector<uint8_t> raw;
    const int rate = 44100;
    uint32_t seed = 1;
    for (int i = 0; i < rate * 60; ++i) {
        double t = double(i) / rate;
        seed = seed * 1664525u + 1013904223u;
        double noise = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.05;
        double l = 0.3 * std::sin(2 * M_PI * 440 * t) + 0.15 * std::sin(2 * M_PI * (200 + 50 * t) * t) + noise;
        double r = 0.3 * std::sin(2 * M_PI * 660 * t) + 0.1 * std::sin(2 * M_PI * 3000 * t) * (std::fmod(t, 0.5) < 0.1) + noise;
        for (double v : {l, r}) {
            int s = int(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
            raw.push_back(uint8_t(s & 0xFF));
            raw.push_back(uint8_t((s >> 8) & 0xFF));
        }
    }
    writeBytes(work / "minute.raw", raw);
    fs::path mp3 = work / "minute.mp3";
    if (run({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian",
             "-m", "j", "-b", "128", "-t", (work / "minute.raw").string(), mp3.string()}) != 0) {
        std::puts("lame failed");
        return 1;
    }
    compare("Layer III 44.1k stereo 128k", mp3, work, 60.0);
    return 0;
}
