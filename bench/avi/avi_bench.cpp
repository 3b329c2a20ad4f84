// Writes 1,500 frames of 720 × 576 through the AVI writer and the same number of bytes with dd to
// the same folder, both as whole processes (ours: this program started again with --write), and
// prints both rates and their ratio. Our child also reports the writer's own share.
//   avi_bench [folder] [frames]
#include "bench/support/bench_support.h"
#include "reelcast/avi_writer.h"
#include "tests/support/run/run.h"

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
    std::vector<uint8_t> b = {'R',  'I',  'F',  'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                              't',  ' ',  16,   0,   0, 0, 1,  0, 2,   0,   0x22, 0x56, 0,   0,
                              0x88, 0x58, 0x01, 0,   4, 0, 16, 0, 'd', 'a', 't',  'a'};
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(bytes >> (8 * i)));
    b.resize(b.size() + bytes, 0);
    uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// The child: one round of the writer over `frames` frames into dir/bench.avi. Prints its own
// breakdown (frames, closing, with bitmap fill) and the bytes written on standard output.
int writerChild(const fs::path& dir, int frames) {
    const int w = 720, h = 576;
    // One rendered-looking frame; every queued bitmap is a fresh copy, as the capture makes them.
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31 + (i >> 11));
    double framesS = 0, closingS = 0;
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
    auto start = Clock::now();
    bool ok = timed(framesS, [&] { return writer.OpenJob(); });
    for (int i = 0; ok && i < frames; ++i) {
        // The capture draws every frame into a bitmap from the writer's pool.
        auto b = writer.NewBitmap(w, h, reelcast::ChannelOrder::Rgb);
        std::memcpy(b->pixels.data(), pixels.data(), pixels.size());
        writer.Queue.push_back(std::move(b));
        if (writer.Queue.size() >= 12) ok = timed(framesS, [&] { return writer.WriteQueuedFrames(); });
    }
    ok = ok && timed(framesS, [&] { return writer.WriteQueuedFrames() && writer.AddAudio(); }) &&
         timed(closingS, [&] { return writer.CloseJob(); });
    double withFill = seconds(start, Clock::now());
    if (!ok) {
        std::fprintf(stderr, "writer failed: %s\n", writer.LastError().c_str());
        return 1;
    }
    uint64_t bytes = 0;
    for (const auto& part : writer.Partitions()) bytes += fs::file_size(part->FileName);
    std::printf("%.6f %.6f %.6f %llu %zu\n", framesS, closingS, withFill, (unsigned long long)bytes,
                writer.Partitions().size());
    return 0;  // the parent removes the movie, outside the time of this process
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) return writerChild(argv[2], std::atoi(argv[3]));
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(ALBIX_BINARY_DIR) / "avi-bench";
    const int frames = argc > 2 ? std::atoi(argv[2]) : 1500;
    const int w = 720, h = 576;
    fs::create_directories(dir);
    writeWav(dir / "bench.wav");

    struct Round {
        double process = 0, writer = 0, frames = 0, closing = 0, withFill = 0, dd = 0;
    };
    std::vector<Round> rounds;
    uint64_t bytes = 0;
    size_t parts = 0;
    const std::string self = fs::canonical("/proc/self/exe").string();
    // Alternating rounds, each from a flushed cache, so both sides see the same disk weather. Both
    // run as whole processes: ours is this program started again to write one movie.
    const int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        Round r;
        ::sync();
        auto start = Clock::now();
        test_support::RunOutput child =
            test_support::runCapture({self, "--write", dir.string(), std::to_string(frames)});
        r.process = seconds(start, Clock::now());
        unsigned long long written = 0;
        if (child.exitCode != 0 || std::sscanf(child.out.c_str(), "%lf %lf %lf %llu %zu", &r.frames, &r.closing,
                                               &r.withFill, &written, &parts) != 5) {
            std::fprintf(stderr, "writer failed: %s\n", child.err.c_str());
            return 1;
        }
        bytes = written;
        r.writer = r.frames + r.closing;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".avi") fs::remove(e.path());
        }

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
    std::printf("frames            %d of %dx%d, %llu bytes in %zu part(s)\n", frames, w, h, (unsigned long long)bytes,
                parts);
    for (size_t i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds[i];
        std::printf("round %zu  ours %.2f s %.0f MB/s (inside: writer %.2f s = frames %.2f s + closing %.2f s; with "
                    "bitmap fill %.2f s)  dd %.2f s %.0f MB/s  ratio %.2f\n",
                    i + 1, r.process, rate(r.process), r.writer, r.frames, r.closing, r.withFill, r.dd, rate(r.dd),
                    r.dd / r.process);
    }
    auto median = [&](double Round::*field) {
        std::vector<double> v;
        for (const Round& r : rounds) v.push_back(r.*field);
        return bench_support::median(v);
    };
    double mp = median(&Round::process), mw = median(&Round::writer), mf = median(&Round::withFill),
           md = median(&Round::dd);
    std::printf("median            ours %.0f MB/s (writer alone %.0f MB/s, with bitmap fill %.0f MB/s), dd conv=fsync "
                "%.0f MB/s\n",
                rate(mp), rate(mw), rate(mf), rate(md));
    std::printf("ratio ours/dd     %.2f as whole processes, our rate over dd's (goal >= 0.95); writer alone %.2f, "
                "with bitmap fill %.2f\n",
                md / mp, md / mw, md / mf);
    std::printf("ours command      %s --write <folder> %d\n", self.c_str(), frames);
    std::printf("peer command      dd if=/dev/zero of=<folder>/dd.bin bs=1M count=%llu iflag=count_bytes conv=fsync\n",
                (unsigned long long)bytes);
    return 0;
}
