// A scripted movie at 720 x 576: 500 clips, each moved by its own enterFrame script, played and
// drawn on one core. Reports frames per second with drawing and the script engine's share of a
// frame (advancing the movie: the scripts, the clips' timelines and the display list).

#include "bench/support/bench_support.h"
#include "platform/swf/actions/timeline_actions.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/timeline.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>

using namespace platform::swf;
namespace sb = swfbuild;

namespace {
constexpr int kClips = 500;

// Appends the characters of s and then a zero byte, so every name ends with a terminator.
void str(std::vector<uint8_t>& b, const char* s) {
    while (*s) b.push_back(uint8_t(*s++));
    b.push_back(0);
}

// onClipEvent(enterFrame) { _x = (_x + 3) % 720; _rotation += 2 }
std::vector<uint8_t> moveScript() {
    std::vector<uint8_t> a;
    // Each pushed name becomes a record of 3 header bytes and then a body: a type byte 0, the text
    // and its terminator. The length is written as two bytes with the high one always 0, so names
    // must stay under 256 bytes; "_x" gives a 4-byte body.
    auto push = [&](const char* s) {
        std::vector<uint8_t> body{0};
        str(body, s);
        a.push_back(0x96);
        a.push_back(uint8_t(body.size()));
        a.push_back(0);
        a.insert(a.end(), body.begin(), body.end());
    };
    // Integers take a fixed 8 bytes: a length of 5, a type byte 7 and the value in little-endian
    // order.
    auto pushInt = [&](int32_t v) {
        a.insert(a.end(), {0x96, 5, 0, 7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    push("_x");
    push("_x");
    a.push_back(0x1C);
    pushInt(3);
    a.push_back(0x47);
    pushInt(720);
    a.push_back(0x3F);
    a.push_back(0x1D);
    push("_rotation");
    push("_rotation");
    a.push_back(0x1C);
    pushInt(2);
    a.push_back(0x47);
    a.push_back(0x1D);
    a.push_back(0);
    return a;
}

std::shared_ptr<const Movie> makeMovie() {
    sb::MovieBuilder mb(720, 576, 25, 6);
    sb::FillStyle f;
    f.color = {40, 120, 220, 255};
    mb.rectangle(1, -200, -200, 400, 400, f);
    sb::MovieBuilder dot(1, 1);
    dot.place(1, 1);
    dot.showFrame();
    mb.sprite(2, dot);
    auto script = moveScript();
    for (int i = 0; i < kClips; ++i) {
        // PlaceObject2: character, matrix, name and clip actions.
        sb::BitWriter w;
        w.u8(0x02 | 0x04 | 0x20 | 0x80);
        w.u16(uint16_t(i + 1));
        w.u16(2);
        // Spreads the clips over the stage, scaled by 20. For example, i = 20 gives x = 740 % 720
        // = 20, so 400, and y = 1060 % 576 = 484, so 9680.
        sb::writeMatrix(w, {1, 0, 0, 1, (i * 37 % 720) * 20, (i * 53 % 576) * 20});
        std::vector<uint8_t> body = w.take();
        std::string name = "c" + std::to_string(i);
        str(body, name.c_str());
        // Writes v in little-endian order, low byte first.
        auto u32 = [&](uint32_t v) {
            for (int k = 0; k < 4; ++k) body.push_back(uint8_t(v >> (8 * k)));
        };
        body.push_back(0);
        body.push_back(0);  // reserved
        u32(0x02);          // all events
        u32(0x02);          // enterFrame
        u32(uint32_t(script.size()));
        body.insert(body.end(), script.begin(), script.end());
        u32(0);
        mb.tag(26, body);
    }
    mb.showFrame();
    mb.showFrame();
    auto bytes = mb.finish();
    return Movie::load(bytes);
}

const std::shared_ptr<const Movie>& movie() {
    // Built once on first use and shared by both benchmarks, so building the movie is not timed
    // and both draw the same clips.
    static auto m = makeMovie();
    return m;
}

void BM_Script500ClipsAdvance(benchmark::State& state) {
    Timeline t(movie(), {.drawer = render::makeScriptDrawer});
    for (auto _ : state) {
        t.advance();
        benchmark::DoNotOptimize(t.state().objects.size());
    }
    // Read once after the loop, so it reports the count the timeline holds after its last advance.
    state.counters["actions/frame"] = double(t.scriptActions());
}
BENCHMARK(BM_Script500ClipsAdvance)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Script500ClipsAdvanceAndDraw720x576(benchmark::State& state) {
    Timeline t(movie(), {.drawer = render::makeScriptDrawer});
    render::Renderer r(movie());
    QImage target(720, 576, QImage::Format_RGB32);
    for (auto _ : state) {
        t.advance();
        r.render(t.state(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
    // The rate counter divides iterations by elapsed time, which gives drawn frames per second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Script500ClipsAdvanceAndDraw720x576)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame script as the replay (seeking, kept states) runs it without the engine: a constant
// pool, values pushed and worked on (stepped over there), a jump by label and the play state.
std::vector<uint8_t> replayScript() {
    // The 12 is the record's length: the two-byte count 2, plus "loop\0" and "_x.y\0" at five
    // bytes each.
    std::vector<uint8_t> a{0x88, 12, 0, 2, 0};
    str(a, "loop");
    str(a, "_x.y");
    for (int i = 0; i < 8; ++i) {
        // The 10 counts the bytes after the header: five for the 7-typed integer, two for 8,1 and
        // three more.
        a.insert(a.end(), {0x96, 10, 0, 7, uint8_t(i), 0, 0, 0, 8, 1, 1, 0, 0});
        a.insert(a.end(), {0x0A, 0x17, 0x06});
        a.insert(a.end(), {0x96, 2, 0, 8, 0, 0x9F, 1, 0, 0, 0x07});
    }
    // The script comes to 17 + 8 × 26 + 1 = 226 bytes.
    a.push_back(0);
    return a;
}

std::shared_ptr<const Movie> makeReplayMovie() {
    sb::MovieBuilder mb(720, 576, 25, 6);
    auto script = replayScript();
    // 2000 frames, each with the same script, so a seek to a late frame has many scripted frames
    // before it.
    for (int i = 0; i < 2000; ++i) {
        mb.tag(12, script);
        mb.showFrame();
    }
    return Movie::load(mb.finish());
}

void BM_TimelineScriptRun(benchmark::State& state) {
    auto script = replayScript();
    uint64_t records = 0;
    for (auto _ : state) {
        script::Effects fx;
        uint32_t budget = 1u << 20;
        script::run(script, fx, budget);
        // run lowers budget as it works, so the difference is what one run used up.
        records += (1u << 20) - budget;
        benchmark::DoNotOptimize(fx);
    }
    state.counters["records"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimelineScriptRun);

void BM_ReplayScriptedFramesSeek(benchmark::State& state) {
    static auto m = makeReplayMovie();
    // The fixed seed makes the sequence of seeks the same on every run; rng() % 2000 stays within
    // frames 0 to 1999.
    std::mt19937 rng(7);
    for (auto _ : state) benchmark::DoNotOptimize(m->stateAt(rng() % 2000).objects.size());
}
BENCHMARK(BM_ReplayScriptedFramesSeek)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform the caller already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    bench_support::pinToOneCore();
    QGuiApplication app(argc, argv);
    bench_support::RatioReporter reporter;
    reporter.run(&argc, argv);
    // The trailing slash keeps this name from also matching the draw benchmark, whose name starts
    // the same way.
    const double script = reporter.time("BM_Script500ClipsAdvance/"),
                 all = reporter.time("BM_Script500ClipsAdvanceAndDraw");
    // Guards the divisions. For example, all = 4 ms and script = 1 ms print 250 fps and 25%.
    if (all > 0)
        std::printf("500 scripted clips at 720x576: %.0f fps with drawing (goal 200); script and timeline %.2f ms "
                    "of a %.2f ms frame (%.0f%%)\n",
                    1000.0 / all, script, all, 100.0 * script / all);
    benchmark::Shutdown();
}
