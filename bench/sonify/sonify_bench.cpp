// Decoding speed of the export against peer decoders, all as whole processes on inputs long
// enough that starting a process is a small part of the time: each program starts, reads the file
// and writes a WAV. Layer III: ten minutes of 44.1 kHz stereo at 128 kbit/s made by lame;
// Layer II: a fixture repeated to thirty minutes. Peers: ffmpeg -threads 1 and mpg123 when
// installed. Each command runs five times; the median is reported.
#include "tests/support/run/run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

// Median wall time of `runs` runs of the command; negative when it failed.
double medianSeconds(const std::vector<std::string>& cmd, int runs = 5) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (test_support::runQuiet(cmd) != 0) return -1;
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Start-up of a process that does nothing, for the share it takes of the times below.
double startSeconds() { return medianSeconds({"true"}, 9); }

struct Peer {
    std::string name;
    std::vector<std::string> cmd;
};

void compare(const std::string& label, const fs::path& in, const fs::path& work, double audioSeconds) {
    const std::string ours = (work / "ours.wav").string(), theirs = (work / "peer.wav").string();
    const std::vector<std::string> own = {SONIFY_CONVERT, in.string(), ours};
    double t1 = medianSeconds(own);
    std::printf("\n%s, %.0f s of audio\n  sonify  %7.3f s  %6.0fx real time   %s\n", label.c_str(), audioSeconds, t1,
                audioSeconds / t1, joined(own).c_str());
    std::vector<Peer> peers = {{"ffmpeg", {"ffmpeg", "-v", "quiet", "-threads", "1", "-y", "-i", in.string(), "-f", "wav", theirs}}};
    if (test_support::haveProgram("mpg123")) peers.push_back({"mpg123", {"mpg123", "-q", "-w", theirs, in.string()}});
    else std::printf("  mpg123 not installed (scripts/install-deps.sh installs it)\n");
    for (const Peer& p : peers) {
        double t2 = medianSeconds(p.cmd);
        if (t2 < 0) {
            std::printf("  %-7s failed: %s\n", p.name.c_str(), joined(p.cmd).c_str());
            continue;
        }
        std::printf("  %-7s %7.3f s  %6.0fx real time   ratio sonify : %s = %.2f   %s\n", p.name.c_str(), t2,
                    audioSeconds / t2, p.name.c_str(), t1 / t2, joined(p.cmd).c_str());
    }
}

// Ten minutes of music-like stereo: tones with a slow vibrato, a sweep, bursts and some noise.
std::vector<uint8_t> tenMinutes(int rate) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(rate) * 600 * 4);
    uint32_t seed = 1;
    for (int i = 0; i < rate * 600; ++i) {
        double t = double(i) / rate;
        seed = seed * 1664525u + 1013904223u;
        double noise = (double(seed >> 8) / double(1 << 24) - 0.5) * 0.05;
        double l = 0.3 * std::sin(2 * M_PI * 440 * t * (1 + 0.01 * std::sin(0.3 * t))) +
                   0.15 * std::sin(2 * M_PI * (200 + 50 * std::fmod(t, 20)) * t) + noise;
        double r = 0.3 * std::sin(2 * M_PI * 660 * t) + 0.1 * std::sin(2 * M_PI * 3000 * t) * (std::fmod(t, 0.5) < 0.1) + noise;
        for (double v : {l, r}) {
            int s = int(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
            raw.push_back(uint8_t(s & 0xFF));
            raw.push_back(uint8_t((s >> 8) & 0xFF));
        }
    }
    return raw;
}

}  // namespace

int main() {
    fs::path work = fs::temp_directory_path() / "sonify-bench";
    fs::create_directories(work);
    std::printf("Whole processes, median of five runs; ratio = sonify time / peer time (below 1: sonify is faster).\n");
    std::printf("Starting a process takes %.4f s here.\n", startSeconds());

    fs::path mp3 = work / "ten-minutes-128k.mp3";
    if (!fs::exists(mp3)) {
        writeBytes(work / "ten.raw", tenMinutes(44100));
        fs::path part = work / "ten-minutes.part.mp3";
        if (test_support::runQuiet({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed", "--little-endian",
                                    "-m", "j", "-b", "128", "-t", (work / "ten.raw").string(), part.string()}) != 0) {
            std::puts("lame failed");
            return 1;
        }
        fs::rename(part, mp3);
        fs::remove(work / "ten.raw");
    }
    compare("Layer III 44.1 kHz joint stereo 128 kbit/s", mp3, work, 600.0);

    // Layer II: one fixture repeated, whole frames only, so the copies join frame to frame.
    fs::path fixture = fs::path(ALBIX_SHARED_DIR) / "fixtures" / "mpeg-audio" / "l2-fl10.bit";
    auto bytes = readBytes(fixture);
    if (bytes.size() > 4) {
        static const int kRates[4] = {44100, 48000, 32000, 0};
        static const int kBitrate[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
        int rate = kRates[(bytes[2] >> 2) & 3];
        size_t whole = 0;
        int frames = 0;
        while (rate && whole + 4 <= bytes.size() && bytes[whole] == 0xFF) {
            size_t size = size_t(kBitrate[bytes[whole + 2] >> 4] * 144000 / rate + ((bytes[whole + 2] >> 1) & 1));
            if (size == 0 || whole + size > bytes.size()) break;
            whole += size;
            ++frames;
        }
        if (frames > 0) {
            double copySeconds = frames * 1152.0 / rate;
            int copies = int(std::ceil(1800.0 / copySeconds));
            std::vector<uint8_t> all;
            for (int i = 0; i < copies; ++i) all.insert(all.end(), bytes.begin(), bytes.begin() + long(whole));
            fs::path in = work / "l2-fl10-long.mp2";
            writeBytes(in, all);
            compare("Layer II " + fixture.stem().string() + " repeated", in, work, copies * copySeconds);
        }
    }
    return 0;
}
