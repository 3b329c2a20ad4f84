// Writes 1,500 frames of 720 × 576 through the AVI writer and the same number of bytes with dd to
// the same folder, and prints both rates and their ratio.
//   avi_bench [folder] [frames]
#include "tests/support/run/run.h"
#include "reelcast/avi_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int runProgram(const std::vector<std::string>& argv) { return test_support::runQuiet(argv); }

void writeWav(const fs::path& p) {
    // One second of silence, 22,050 Hz stereo 16-bit.
    const uint32_t rate = 22050, bytes = rate * 4;
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 0x01, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(bytes >> (8 * i)));
    b.resize(b.size() + bytes, 0);
    uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv) {
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(ALBIX_BINARY_DIR) / "avi-bench";
    const int frames = argc > 2 ? std::atoi(argv[2]) : 1500;
    const int w = 720, h = 576;
    fs::create_directories(dir);
    writeWav(dir / "bench.wav");

    // One rendered-looking frame; every queued bitmap is a fresh copy, as the capture makes them.
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31 + (i >> 11));

    struct Round {
        double writer = 0, frames = 0, closing = 0, withFill = 0, dd = 0;
    };
    std::vector<Round> rounds;
    uint64_t bytes = 0;
    size_t parts = 0;
    // Alternating rounds, each from a flushed cache, so both sides see the same disk weather.
    const int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        Round r;
        reelcast::TAviWriter writer;
        writer.Width = w;
        writer.Height = h;
        writer.FrameRate = 25;
        writer.FrameTime = 40;
        writer.PartFrames = 1500;
        writer.AVIFileName = (dir / "bench.avi").string();
        writer.WaveFileName = (dir / "bench.wav").string();
        auto timed = [&](double& sum, auto&& call) {
            auto a = Clock::now();
            bool ok = call();
            sum += seconds(a, Clock::now());
            return ok;
        };
        ::sync();
        auto start = Clock::now();
        bool ok = timed(r.frames, [&] { return writer.OpenJob(); });
        for (int i = 0; ok && i < frames; ++i) {
            // The capture draws every frame into a bitmap from the writer's pool.
            auto b = writer.NewBitmap(w, h, reelcast::TChannelOrder::Rgb);
            std::memcpy(b->Pixels.data(), pixels.data(), pixels.size());
            writer.Queue.push_back(std::move(b));
            if (writer.Queue.size() >= 12) ok = timed(r.frames, [&] { return writer.WriteQueuedFrames(); });
        }
        ok = ok && timed(r.frames, [&] { return writer.WriteQueuedFrames() && writer.AddAudio(); }) &&
             timed(r.closing, [&] { return writer.CloseJob(); });
        r.withFill = seconds(start, Clock::now());
        r.writer = r.frames + r.closing;
        if (!ok) {
            std::fprintf(stderr, "writer failed: %s\n", writer.LastError().c_str());
            return 1;
        }
        bytes = 0;
        parts = writer.Partitions().size();
        for (const auto& part : writer.Partitions()) bytes += fs::file_size(part->FileName);
        for (const auto& part : writer.Partitions()) fs::remove(part->FileName);

        // dd writes the same bytes and flushes them to disk, as the writer does when it closes a part.
        fs::path ddFile = dir / "dd.bin";
        ::sync();
        auto t2 = Clock::now();
        int rc = runProgram({"dd", "if=/dev/zero", "of=" + ddFile.string(), "bs=1M", "count=" + std::to_string(bytes),
                             "iflag=count_bytes", "conv=fsync", "status=none"});
        r.dd = seconds(t2, Clock::now());
        fs::remove(ddFile);
        if (rc != 0) {
            std::fprintf(stderr, "dd failed\n");
            return 1;
        }
        rounds.push_back(r);
    }
    fs::remove(dir / "bench.wav");

    auto rate = [&](double s) { return double(bytes) / s / 1e6; };
    std::printf("folder            %s\n", dir.c_str());
    std::printf("frames            %d of %dx%d, %llu bytes in %zu part(s)\n", frames, w, h,
                (unsigned long long)bytes, parts);
    for (size_t i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds[i];
        std::printf("round %zu  writer %.2f s %.0f MB/s (frames %.2f s, closing %.2f s; with bitmap fill %.2f s)"
                    "  dd %.2f s %.0f MB/s  ratio %.2f\n",
                    i + 1, r.writer, rate(r.writer), r.frames, r.closing, r.withFill, r.dd, rate(r.dd),
                    r.dd / r.writer);
    }
    auto median = [&](double Round::*field) {
        std::vector<double> v;
        for (const Round& r : rounds) v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double mw = median(&Round::writer), mf = median(&Round::withFill), md = median(&Round::dd);
    std::printf("median            writer %.0f MB/s, with bitmap fill %.0f MB/s, dd conv=fsync %.0f MB/s\n", rate(mw),
                rate(mf), rate(md));
    std::printf("ratio writer/dd   %.2f (with bitmap fill %.2f; goal >= 0.95)\n", md / mw, md / mf);
    std::printf("peer command      dd if=/dev/zero of=<folder>/dd.bin bs=1M count=%llu iflag=count_bytes conv=fsync\n",
                (unsigned long long)bytes);
    return 0;
}
