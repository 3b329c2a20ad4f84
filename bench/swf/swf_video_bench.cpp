// Decoding speed of embedded video at 720 x 576: 50 frames of a test picture encoded by ffmpeg
// (Sorenson H.263, a key frame every 25), put into a movie and drawn frame after frame by the
// player on one core. The peer is ffmpeg decoding the same stream on one thread, in one process
// long enough that its start-up is under 2% of the time. Goal: at least ten times real time at
// the movie's 25 frames a second.

#include "bench/support/bench_support.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/render/video_decoder.h"
#include "platform/swf/script/timeline.h"
#include "tests/support/run/run.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace platform::swf;
namespace sb = swfbuild;
namespace fs = std::filesystem;

namespace {
constexpr int kW = 720, kH = 576, kFrames = 50;

struct Clip {
    fs::path flv;
    std::shared_ptr<const Movie> movie;
};

const Clip& clip() {
    static Clip c = [] {
        Clip out;
        out.flv = fs::temp_directory_path() / ("albix-video-bench-" + std::to_string(getpid()) + ".flv");
        test_support::runQuiet({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                                "-frames:v", std::to_string(kFrames), "-c:v", "flv", "-q:v", "4", "-g", "25", "-f",
                                "flv", out.flv.string()});
        std::ifstream in(out.flv, std::ios::binary);
        std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        sb::MovieBuilder mb(kW, kH, 25, 8);
        mb.tag(60, {1, 0, uint8_t(kFrames), 0, uint8_t(kW & 255), uint8_t(kW >> 8), uint8_t(kH & 255), uint8_t(kH >> 8),
                    0, 2});
        size_t pos = 13;
        int n = 0;
        while (pos + 11 <= f.size()) {
            size_t size = size_t(f[pos + 1]) << 16 | size_t(f[pos + 2]) << 8 | f[pos + 3];
            if (pos + 11 + size > f.size()) break;
            if (f[pos] == 9 && size > 1) {
                sb::BitWriter v;
                v.u16(1);
                v.u16(uint16_t(n));
                v.raw(std::vector<uint8_t>(f.begin() + long(pos + 12), f.begin() + long(pos + 11 + size)));
                mb.tag(61, v.take());
                sb::BitWriter p;
                p.u8(uint8_t(n == 0 ? 0x02 | 0x10 : 0x01 | 0x10));
                p.u16(1);
                if (n == 0) p.u16(1);
                p.u16(uint16_t(n));
                mb.tag(26, p.take());
                mb.showFrame();
                ++n;
            }
            pos += 11 + size + 4;
        }
        out.movie = Movie::load(mb.finish());
        return out;
    }();
    return c;
}

void BM_DecodeAndDrawVideo720x576(benchmark::State& state) {
    const Clip& c = clip();
    if (!c.movie || !c.movie->video(1) || !render::VideoDecoder::available()) {
        state.SkipWithError("no video (ffmpeg or libavcodec missing)");
        return;
    }
    render::Renderer r(c.movie);
    QImage target(kW, kH, QImage::Format_RGB32);
    Timeline t(c.movie, {.drawer = render::makeScriptDrawer});
    for (auto _ : state) {
        t.advance();
        r.render(t.state(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAndDrawVideo720x576)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bench_support::pinToOneCore();
    QGuiApplication app(argc, argv);
    bench_support::RatioReporter reporter;
    reporter.run(&argc, argv);
    const double perFrameMs = reporter.time("BM_DecodeAndDrawVideo720x576");
    // The peer: ffmpeg decoding the same clip on one thread, played over and over in one process
    // (-stream_loop) until its start-up, timed alone on one frame, is under 2% of the run.
    const Clip& c = clip();
    auto timed = [](const std::vector<std::string>& args) {
        auto start = std::chrono::steady_clock::now();
        int rc = test_support::runQuiet(args);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return rc == 0 ? ms : -1.0;
    };
    std::vector<double> starts;
    for (int k = 0; k < 3; ++k) {
        starts.push_back(timed(
            {"ffmpeg", "-v", "error", "-threads", "1", "-i", c.flv.string(), "-frames:v", "1", "-f", "null", "-"}));
    }
    std::sort(starts.begin(), starts.end());
    const double startupMs = starts[1];
    int passes = 20;
    double runMs = -1;
    std::vector<std::string> peer;
    for (int attempt = 0; attempt < 3; ++attempt) {
        peer = {"ffmpeg", "-v",           "error", "-threads", "1", "-stream_loop", std::to_string(passes - 1),
                "-i",     c.flv.string(), "-f",    "null",     "-"};
        runMs = timed(peer);
        if (runMs <= 0 || startupMs <= 0 || startupMs / runMs < 0.02) break;
        // Enough frames for the start-up to be 1.5% of the run, from this run's time a frame.
        double frameMs = std::max(1e-3, (runMs - startupMs) / (double(passes) * kFrames));
        passes = std::max(passes + 1, int(startupMs / 0.015 / frameMs / kFrames) + 1);
    }
    double peerMs = runMs / (double(passes) * kFrames);
    std::string command;
    for (const auto& a : peer) command += (command.empty() ? "" : " ") + a;
    std::printf("peer command: %s (%d frames in one process on the same core; start-up %.0f ms = %.1f%% of it)\n",
                command.c_str(), passes * kFrames, startupMs, runMs > 0 ? 100 * startupMs / runMs : 0.0);
    if (perFrameMs > 0 && runMs > 0)
        std::printf("ratio: player video frame (decode and draw) / ffmpeg decode of a frame = %.2f "
                    "(player %.0f fps = %.1f x real time at 25 fps, goal 10; ffmpeg %.2f ms a frame)\n",
                    perFrameMs / peerMs, 1000.0 / perFrameMs, 1000.0 / perFrameMs / 25, peerMs);
    std::error_code ec;
    fs::remove(c.flv, ec);
    benchmark::Shutdown();
    return 0;
}
