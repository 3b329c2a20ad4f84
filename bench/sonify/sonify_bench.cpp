// Decoding speed of the export against peer decoders, all as whole processes on inputs long
// enough that starting a process is a small part of the time: each program starts, reads the file
// and writes a WAV. Layer III: ten minutes of 44.1 kHz stereo at 128 kbit/s made by lame (longer
// with SONIFY_BENCH_MINUTES, the ten minutes repeated); Layer II: a fixture repeated to thirty
// minutes. Peers: ffmpeg -threads 1 and mpg123 when installed. Each command runs five times, the
// commands taking turns; the median is reported. A program's start-up is timed as the same
// command on the first frames of the input; its share of the whole run is printed, and the
// ratios are given with and without it.
//   sonify_bench [CONVERTER...]   (default: this build's sonify-convert)
// Several converters (say an earlier build's and this one's) are timed in the same run, each
// against the peers.
#include "bench/support/bench_support.h"
#include "tests/support/run/run.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// The converter programs timed: sonify-convert from this build, or those named on the command
// line (to time other builds of the library the same way, in the same run).
std::vector<std::string> g_converters;

struct Timing {
    double wall = -1;  // median wall time
    double cpu = -1;   // median user + system time of the process
};

double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Medians of `runs` rounds in which every command runs once, in turn, so a change in the load
// of the machine falls on all of them alike; negative for a command that failed. The output of
// the previous run is removed before each run: dropping a large file costs its writer time that
// is not decoding.
std::vector<Timing> measure(const std::vector<std::vector<std::string>>& cmds, const std::vector<fs::path>& outputs,
                            int runs = 5) {
    std::vector<std::vector<double>> wall(cmds.size()), cpu(cmds.size());
    std::vector<bool> failed(cmds.size(), false);
    for (int i = 0; i < runs; ++i)
        for (size_t c = 0; c < cmds.size(); ++c) {
            if (failed[c]) continue;
            std::error_code ec;
            fs::remove(outputs[c], ec);
            double c0 = childCpuSeconds();
            auto t0 = std::chrono::steady_clock::now();
            if (test_support::runQuiet(cmds[c]) != 0) {
                failed[c] = true;
                continue;
            }
            wall[c].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            cpu[c].push_back(childCpuSeconds() - c0);
        }
    std::vector<Timing> t(cmds.size());
    for (size_t c = 0; c < cmds.size(); ++c)
        if (!failed[c]) t[c] = {bench_support::median(wall[c]), bench_support::median(cpu[c])};
    return t;
}

struct Peer {
    std::string name;
    std::vector<std::string> cmd;
    fs::path output;
};

// MPEG-1 Layer II/III frames from the start of `b`: the bytes of the first `maxFrames` whole
// frames (all when 0), their count and the sample rate.
struct Frames {
    size_t bytes = 0;
    int count = 0;
    int rate = 0;
};
Frames wholeFrames(const std::vector<uint8_t>& b, int maxFrames = 0) {
    static const int kRates[4] = {44100, 48000, 32000, 0};
    static const int kLayerII[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    static const int kLayerIII[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    Frames f;
    if (b.size() < 4) return f;
    f.rate = kRates[(b[2] >> 2) & 3];
    const int* bitrates = ((b[1] >> 1) & 3) == 1 ? kLayerIII : kLayerII;
    while (f.rate && f.bytes + 4 <= b.size() && b[f.bytes] == 0xFF && (maxFrames == 0 || f.count < maxFrames)) {
        const uint8_t h = b[f.bytes + 2];
        const size_t size = size_t(bitrates[h >> 4] * 144000 / f.rate + ((h >> 1) & 1));
        if (size == 0 || f.bytes + size > b.size()) break;
        f.bytes += size;
        ++f.count;
    }
    return f;
}

std::string nameOf(size_t converter) {
    return g_converters.size() == 1 ? "sonify" : "sonify#" + std::to_string(converter + 1);
}

// Wall time includes waiting for the disk: sonify flushes its WAV to the disk before renaming it
// into place (about 100 MB for ten minutes), the peers leave it in the page cache. CPU time
// (user + system) compares the decoding work itself.
void compare(const std::string& label, const fs::path& in, const fs::path& work, double audioSeconds) {
    // The start-up input: the first 20 frames (half a second).
    const auto bytes = swfbuild::readBytes(in.string());
    const Frames head = wholeFrames(bytes, 20);
    const fs::path start = work / ("start" + in.extension().string());
    swfbuild::writeBytes(start.string(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(head.bytes)));

    auto commands = [&](const fs::path& input, const std::string& prefix) {
        std::vector<Peer> all;
        for (size_t i = 0; i < g_converters.size(); ++i) {
            const fs::path out = work / (prefix + "sonify-" + std::to_string(i + 1) + ".wav");
            all.push_back({nameOf(i), {g_converters[i], input.string(), out.string()}, out});
        }
        const fs::path ff = work / (prefix + "ffmpeg.wav"), mpg = work / (prefix + "mpg123.wav");
        all.push_back({"ffmpeg",
                       {"ffmpeg", "-v", "quiet", "-threads", "1", "-y", "-i", input.string(), "-f", "wav", ff.string()},
                       ff});
        if (test_support::haveProgram("mpg123"))
            all.push_back({"mpg123", {"mpg123", "-q", "-w", mpg.string(), input.string()}, mpg});
        return all;
    };
    const std::vector<Peer> full = commands(in, ""), brief = commands(start, "start-");
    std::vector<std::vector<std::string>> cmds;
    std::vector<fs::path> outputs;
    for (const auto* set : {&full, &brief})
        for (const Peer& p : *set) cmds.push_back(p.cmd), outputs.push_back(p.output);
    const std::vector<Timing> t = measure(cmds, outputs);
    for (const fs::path& o : outputs) {
        std::error_code ec;
        fs::remove(o, ec);
    }
    const size_t n = full.size();

    std::printf("\n%s, %.0f s of audio\n", label.c_str(), audioSeconds);
    for (size_t c = 0; c < n; ++c) {
        if (t[c].wall < 0) {
            std::printf("  %-8s failed: %s\n", full[c].name.c_str(), bench_support::joined(full[c].cmd).c_str());
            continue;
        }
        const double share = t[n + c].cpu >= 0 ? 100.0 * t[n + c].cpu / t[c].cpu : -1;
        std::printf("  %-8s wall %7.3f s  cpu %7.3f s  %6.0fx real time (cpu)  start-up cpu %6.3f s = %4.1f%%%s   %s\n",
                    full[c].name.c_str(), t[c].wall, t[c].cpu, audioSeconds / t[c].cpu, t[n + c].cpu, share,
                    share >= 2.0 ? " (over 2%)" : "", bench_support::joined(full[c].cmd).c_str());
    }
    if (!test_support::haveProgram("mpg123"))
        std::printf("  mpg123 not installed (scripts/install-deps.sh installs it)\n");
    for (size_t o = 0; o < g_converters.size(); ++o) {
        if (t[o].wall < 0) continue;
        for (size_t p = g_converters.size(); p < n; ++p) {
            if (t[p].wall < 0) continue;
            const double ours = t[o].cpu - t[n + o].cpu, theirs = t[p].cpu - t[n + p].cpu;
            std::printf("  %s : %s = %.2f (cpu), %.2f (wall), %.2f (cpu without start-up)   peer: %s\n",
                        full[o].name.c_str(), full[p].name.c_str(), t[o].cpu / t[p].cpu, t[o].wall / t[p].wall,
                        ours / theirs, bench_support::joined(full[p].cmd).c_str());
        }
    }
    std::fflush(stdout);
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
        double r = 0.3 * std::sin(2 * M_PI * 660 * t) +
                   0.1 * std::sin(2 * M_PI * 3000 * t) * (std::fmod(t, 0.5) < 0.1) + noise;
        for (double v : {l, r}) {
            int s = int(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
            raw.push_back(uint8_t(s & 0xFF));
            raw.push_back(uint8_t((s >> 8) & 0xFF));
        }
    }
    return raw;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) g_converters.push_back(argv[i]);
    if (g_converters.empty()) g_converters.push_back(SONIFY_CONVERT);
    int minutes = 10;
    if (const char* m = std::getenv("SONIFY_BENCH_MINUTES")) minutes = std::clamp(std::atoi(m), 10, 600);
    fs::path work = fs::temp_directory_path() / "sonify-bench";
    fs::create_directories(work);
    std::printf("Whole processes, median of five runs; ratio = sonify time / peer time (below 1: sonify is faster).\n");
    for (size_t i = 0; g_converters.size() > 1 && i < g_converters.size(); ++i)
        std::printf("sonify#%zu: %s\n", i + 1, g_converters[i].c_str());
    std::fflush(stdout);

    fs::path mp3 = work / "ten-minutes-128k.mp3";
    if (!fs::exists(mp3)) {
        swfbuild::writeBytes((work / "ten.raw").string(), tenMinutes(44100));
        fs::path part = work / "ten-minutes.part.mp3";
        if (test_support::runQuiet({"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                                    "--little-endian", "-m", "j", "-b", "128", "-t", (work / "ten.raw").string(),
                                    part.string()}) != 0) {
            std::puts("lame failed");
            return 1;
        }
        fs::rename(part, mp3);
        fs::remove(work / "ten.raw");
    }
    fs::path layer3 = mp3;
    const int copies3 = (minutes + 9) / 10;
    if (copies3 > 1) {
        // Whole frames of the ten minutes, joined frame to frame.
        const auto ten = swfbuild::readBytes(mp3.string());
        const Frames f = wholeFrames(ten);
        std::vector<uint8_t> all;
        for (int i = 0; i < copies3; ++i) all.insert(all.end(), ten.begin(), ten.begin() + long(f.bytes));
        layer3 = work / ("layer3-" + std::to_string(copies3 * 10) + "-minutes.mp3");
        swfbuild::writeBytes(layer3.string(), all);
    }
    compare("Layer III 44.1 kHz joint stereo 128 kbit/s", layer3, work, 600.0 * copies3);

    // Layer II: one fixture repeated, whole frames only, so the copies join frame to frame.
    fs::path fixture = fs::path(ALBIX_SHARED_DIR) / "fixtures" / "mpeg-audio" / "l2-fl10.bit";
    const auto bytes = swfbuild::readBytes(fixture.string());
    const Frames f = wholeFrames(bytes);
    if (f.count > 0) {
        const double copySeconds = f.count * 1152.0 / f.rate;
        const int copies = int(std::ceil(1800.0 / copySeconds));
        std::vector<uint8_t> all;
        for (int i = 0; i < copies; ++i) all.insert(all.end(), bytes.begin(), bytes.begin() + long(f.bytes));
        fs::path in = work / "l2-fl10-long.mp2";
        swfbuild::writeBytes(in.string(), all);
        compare("Layer II " + fixture.stem().string() + " repeated", in, work, copies * copySeconds);
    } else {
        std::printf("\nLayer II fixture missing: %s\n", fixture.string().c_str());
    }
    return 0;
}
