// Frames per second drawing 720 x 576 pictures of an album-like movie (three full-size JPEG
// photos moving, growing and fading on an 800 x 600 stage), single thread, and the cost of
// seeking to a random frame. The peer is the same three photos drawn with bare QPainter calls at
// the same places: the floor any drawing of this movie costs. The whole run is held to one core.

#include "platform/swf/render/renderer.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include <sched.h>

using namespace platform::swf;
namespace sb = swfbuild;

namespace {
constexpr int kFrames = 240, kPhotos = 3, kPhotoW = 1024, kPhotoH = 768;

QImage photo(int seed) {
    QImage img(kPhotoW, kPhotoH, QImage::Format_RGB32);
    std::mt19937 rng{uint32_t(seed)};
    for (int y = 0; y < kPhotoH; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < kPhotoW; ++x) {
            int n = int(rng() % 24);
            line[x] = qRgb((x * 255 / kPhotoW + seed * 70 + n) & 255, (y * 255 / kPhotoH + n) & 255, ((x + y) / 8 + n) & 255);
        }
    }
    return img;
}

struct Placement { sb::Matrix m; int alpha; };

// Where photo k is at frame f: sliding in, growing a little, fading in and out.
Placement placement(int k, int f) {
    double t = double((f + k * kFrames / kPhotos) % kFrames) / kFrames;
    double scale = 0.55 + 0.2 * t;
    Placement p;
    p.m = {scale * 20, 0, 0, scale * 20, int32_t((-200 + 600 * t) * 20), int32_t((40 + 60 * k) * 20)};
    p.alpha = int(256 * std::sin(t * 3.14159));
    return p;
}

struct Album {
    std::shared_ptr<const Movie> movie;
    std::vector<QImage> photos;
};

// `tint`: the photos fade through black (colour multiplied) instead of through transparency.
Album makeAlbum(bool tint) {
    {
        Album al;
        sb::MovieBuilder mb(800, 600, 25);
        mb.background({0, 0, 0});
        for (int k = 0; k < kPhotos; ++k) {
            al.photos.push_back(photo(k));
            QByteArray bytes;
            QBuffer buf(&bytes);
            buf.open(QIODevice::WriteOnly);
            al.photos.back().save(&buf, "JPEG", 90);
            mb.jpeg2(uint16_t(10 + k), std::vector<uint8_t>(bytes.begin(), bytes.end()), true);
            sb::Fill f;
            f.kind = sb::Fill::ClippedBitmap;
            f.bitmapId = uint16_t(10 + k);
            f.matrix = {20, 0, 0, 20, 0, 0};
            mb.rectangle(uint16_t(1 + k), 0, 0, kPhotoW * 20, kPhotoH * 20, f);
        }
        for (int fr = 0; fr < kFrames; ++fr) {
            for (int k = 0; k < kPhotos; ++k) {
                Placement p = placement(k, fr);
                sb::ColorTransform cx;
                if (tint) cx.mr = cx.mg = cx.mb = int16_t(p.alpha);
                else cx.ma = int16_t(p.alpha);
                if (fr == 0) mb.place(uint16_t(1 + k), uint16_t(1 + k), p.m, cx);
                else mb.move(uint16_t(1 + k), p.m, cx);
            }
            mb.showFrame();
        }
        auto bytes = mb.finish(true);
        al.movie = Movie::load(bytes);
        return al;
    }
}

const Album& album() {
    static Album a = makeAlbum(false);
    return a;
}

const Album& tintedAlbum() {
    static Album a = makeAlbum(true);
    return a;
}

void BM_DrawFrame720x576(benchmark::State& state) {
    const Album& a = album();
    render::Renderer r(a.movie);
    QImage target(720, 576, QImage::Format_RGB32);
    Timeline t(a.movie);
    r.render(t.state(), target);  // first frame decodes the photos
    for (auto _ : state) {
        t.advance();
        r.render(t.state(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrame720x576)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawFrame720x576Tinted(benchmark::State& state) {
    const Album& a = tintedAlbum();
    render::Renderer r(a.movie);
    QImage target(720, 576, QImage::Format_RGB32);
    Timeline t(a.movie);
    r.render(t.state(), target);
    for (auto _ : state) {
        t.advance();
        r.render(t.state(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrame720x576Tinted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePainterPeer(benchmark::State& state) {
    const Album& a = album();
    QImage target(720, 576, QImage::Format_RGB32);
    QTransform base;
    base.translate(0, 18);
    base.scale(0.9 / 20, 0.9 / 20);  // 800 x 600 shown all in 720 x 576
    int f = 0;
    for (auto _ : state) {
        f = (f + 1) % kFrames;
        target.fill(Qt::black);
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int k = 0; k < kPhotos; ++k) {
            Placement pl = placement(k, f);
            p.setOpacity(pl.alpha / 256.0);
            p.setTransform(QTransform(pl.m.sx, 0, 0, pl.m.sy, pl.m.tx, pl.m.ty) * base);
            p.drawImage(QPointF(0, 0), a.photos[size_t(k)]);
        }
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BarePainterPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeekRandomFrame(benchmark::State& state) {
    const Album& a = album();
    Timeline t(a.movie);
    std::mt19937 rng(7);
    for (auto _ : state) {
        t.seek(rng() % kFrames);
        benchmark::DoNotOptimize(t.state().objects.size());
    }
}
BENCHMARK(BM_SeekRandomFrame)->Unit(benchmark::kMicrosecond);

void BM_SeekAndDrawRandomFrame(benchmark::State& state) {
    const Album& a = album();
    render::Renderer r(a.movie);
    QImage target(720, 576, QImage::Format_RGB32);
    Timeline t(a.movie);
    r.render(t.state(), target);
    std::mt19937 rng(7);
    for (auto _ : state) {
        t.seek(rng() % kFrames);
        r.render(t.state(), target);
    }
}
BENCHMARK(BM_SeekAndDrawRandomFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (auto& r : runs) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One core for everything: the painter's helper threads then share it, and the real time is
    // the cost of a frame on one thread.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto find = [&](const char* prefix) {
        for (auto& [name, v] : reporter.perIteration)
            if (name.rfind(prefix, 0) == 0) return v;
        return 0.0;
    };
    double ours = find("BM_DrawFrame720x576/"), tinted = find("BM_DrawFrame720x576Tinted"),
           peer = find("BM_BarePainterPeer");
    if (ours > 0 && peer > 0)
        std::printf("ratio: player frame / bare painter frame = %.2f (player %.0f fps, goal 200)\n", ours / peer,
                    1000.0 / ours);
    if (tinted > 0 && peer > 0)
        std::printf("ratio: player frame with colour-multiplied photos / bare painter frame = %.2f (%.0f fps)\n",
                    tinted / peer, 1000.0 / tinted);
    benchmark::Shutdown();
    return 0;
}
