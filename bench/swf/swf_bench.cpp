// Frames per second drawing 720 x 576 pictures of an album-like movie (three full-size JPEG
// photos moving, growing and fading on an 800 x 600 stage), single thread, and the cost of
// seeking to a random frame. The peer is the same three photos drawn with bare QPainter calls at
// the same places: the floor any drawing of this movie costs. The whole run is held to one core.

#include "bench/support/bench_support.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/timeline.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

using namespace platform::swf;
namespace sb = swfbuild;

namespace {
// 240 frames at 25 per second make a 9.6-second cycle. The photos are 1024 x 768 pixels, larger
// than the 720 x 576 target.
constexpr int kFrames = 240, kPhotos = 3, kPhotoW = 1024, kPhotoH = 768;

// Builds a synthetic photo from a gradient in each channel plus noise of 0 to 23. The red channel
// is shifted by 70 per seed, so the three photos differ, and fixed seeds give the same pixels
// every run.
QImage photo(int seed) {
    QImage img(kPhotoW, kPhotoH, QImage::Format_RGB32);
    std::mt19937 rng{uint32_t(seed)};
    for (int y = 0; y < kPhotoH; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < kPhotoW; ++x) {
            int n = int(rng() % 24);
            line[x] =
                qRgb((x * 255 / kPhotoW + seed * 70 + n) & 255, (y * 255 / kPhotoH + n) & 255, ((x + y) / 8 + n) & 255);
        }
    }
    return img;
}

struct Placement {
    sb::Matrix m;
    int alpha;
};

// Where photo k is at frame f: sliding in, growing a little, fading in and out; `turn` degrees
// turned.
Placement placement(int k, int f, double turn = 0) {
    // Each photo is offset by a third of the cycle, so t runs from 0 to 1 for every photo, each at
    // a different phase. Example: k = 1 and f = 200 give (200 + 80) % 240 = 40, so t = 1/6, scale
    // is about 0.58, alpha is 128 and x = (-200 + 100) * 20 = -2000 twips.
    double t = double((f + k * kFrames / kPhotos) % kFrames) / kFrames;
    double scale = 0.55 + 0.2 * t;
    // c and s include the factor of 20 twips per pixel, so the matrix takes photo pixels to stage
    // twips, which is how the bare painter peer uses it.
    const double c = std::cos(turn * 3.14159 / 180) * scale * 20, s = std::sin(turn * 3.14159 / 180) * scale * 20;
    Placement p;
    p.m = {c, s, -s, c, int32_t((-200 + 600 * t) * 20), int32_t((40 + 60 * k) * 20)};
    // Alpha is 0 at t = 0, rises to just under 256 at t = 0.5 and falls back towards 0.
    p.alpha = int(256 * std::sin(t * 3.14159));
    return p;
}

// Holds the built movie together with the source images, which the bare painter peers draw
// directly.
struct Album {
    std::shared_ptr<const Movie> movie;
    std::vector<QImage> photos;
};

// `tint`: the photos fade through black (colour multiplied) instead of through transparency.
Album makeAlbum(bool tint, double turn = 0) {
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
            sb::FillStyle f;
            f.kind = sb::FillKind::Bitmap;
            f.repeat = false;
            f.bitmapId = uint16_t(10 + k);
            // Bitmap ids are 10 + k and the rectangle shapes filled with them are 1 + k. A fill
            // matrix of 20 spreads each bitmap pixel over 20 twips, matching the rectangle's
            // kPhotoW * 20 twips.
            f.matrix = {20, 0, 0, 20, 0, 0};
            mb.rectangle(uint16_t(1 + k), 0, 0, kPhotoW * 20, kPhotoH * 20, f);
        }
        for (int fr = 0; fr < kFrames; ++fr) {
            for (int k = 0; k < kPhotos; ++k) {
                Placement p = placement(k, fr, turn);
                sb::ColorTransform cx;
                // The tinted album multiplies the three colour channels by alpha, so each photo
                // darkens into the black background. Otherwise only the alpha channel is
                // multiplied.
                if (tint) cx.mr = cx.mg = cx.mb = int16_t(p.alpha);
                else cx.ma = int16_t(p.alpha);
                // Frame 0 places shape 1 + k at depth 1 + k. Later frames only move the object at
                // that depth, so each frame carries three updates.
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

// Each album is built once, on first use by a benchmark and before its timed loop, then shared by
// every benchmark that asks for it.
const Album& album() {
    static Album a = makeAlbum(false);
    return a;
}

const Album& tintedAlbum() {
    static Album a = makeAlbum(true);
    return a;
}

const Album& turnedAlbum() {
    static Album a = makeAlbum(false, 8);
    return a;
}

// Frames of `a` drawn one after another, the first (which decodes the photos) left out.
void drawAlbumFrames(benchmark::State& state, const Album& a) {
    render::Renderer r(a.movie);
    QImage target(720, 576, QImage::Format_RGB32);
    Timeline t(a.movie, {.drawer = render::makeScriptDrawer});
    // This untimed first render decodes the JPEGs, so the loop measures steady-state drawing only.
    r.render(t.state(), target);
    for (auto _ : state) {
        t.advance();
        r.render(t.state(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
    // kIsRate divides the iteration count by the elapsed time, which gives frames per second,
    // since each iteration draws one frame.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DrawFrame720x576(benchmark::State& state) { drawAlbumFrames(state, album()); }
BENCHMARK(BM_DrawFrame720x576)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawFrame720x576Tinted(benchmark::State& state) { drawAlbumFrames(state, tintedAlbum()); }
BENCHMARK(BM_DrawFrame720x576Tinted)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same photos turned by 8 degrees, which the painter smooths on its own path.
void BM_DrawFrame720x576Turned(benchmark::State& state) { drawAlbumFrames(state, turnedAlbum()); }
BENCHMARK(BM_DrawFrame720x576Turned)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same photos the way templates compose them: one in a sprite whose own 24-frame timeline
// moves and fades it (looping), one seen through a mask (clip depth), one plain; over them a
// caption of static text and a text field with embedded glyphs (30 and 60 glyphs), and a field
// drawn with a system font.
Album makeComposedAlbum() {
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
        sb::FillStyle f;
        f.kind = sb::FillKind::Bitmap;
        f.repeat = false;
        f.bitmapId = uint16_t(10 + k);
        f.matrix = {20, 0, 0, 20, 0, 0};
        mb.rectangle(uint16_t(1 + k), 0, 0, kPhotoW * 20, kPhotoH * 20, f);
    }
    sb::MovieBuilder inner(1, 1);
    for (int fr = 0; fr < 24; ++fr) {
        double s = 0.5 + 0.01 * fr;
        sb::ColorTransform cx;
        // Over its 24 frames the sprite's alpha rises from 128 to 128 + 23 * 5 = 243, its scale
        // grows from 0.5 to 0.73, and it slides 100 twips per frame.
        cx.ma = int16_t(128 + fr * 5);
        if (fr == 0) inner.place(1, 1, {s * 20 / 20, 0, 0, s, fr * 100, 0}, cx);
        else inner.move(1, {s, 0, 0, s, fr * 100, 0}, cx);
        inner.showFrame();
    }
    mb.sprite(20, inner);
    sb::FillStyle maskFill;
    maskFill.color = {255, 255, 255, 255};
    // Character 30, a white rectangle of 400 x 300 pixels, serves only as the mask.
    mb.rectangle(30, 0, 0, 400 * 20, 300 * 20, maskFill);
    // Glyphs: a triangle and a bar, in turn.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> glyphs;
    for (int g = 0; g < 26; ++g) {
        // Odd indices are bars and even indices are triangles, so glyph index g % 26 alternates
        // between the two shapes.
        if (g % 2) glyphs.push_back({{0, -700}, {500, -700}, {500, 0}, {0, 0}});
        else glyphs.push_back({{0, 0}, {300, -750}, {600, 0}});
    }
    mb.font(40, glyphs, 2, std::vector<int16_t>(26, 700));
    sb::MovieBuilder::GlyphRun run{40, 480, {255, 255, 200, 255}, 0, 0, {}};
    // The 30 glyphs use indices 0 to 25, then 0 to 3.
    for (int g = 0; g < 30; ++g) run.glyphs.push_back({uint8_t(g % 26), 360});
    mb.text(41, {}, {run});
    sb::MovieBuilder::Field field;
    field.xMin = 0;
    field.xMax = 14000;
    field.yMin = 0;
    field.yMax = 1600;
    field.fontId = 40;
    field.height = 360;
    field.color = {200, 220, 255, 255};
    field.useOutlines = true;
    field.multiline = true;
    // Letters A to Z repeat, and position 30 is a line break, so the field shows 30 letters and
    // then 29 on two lines.
    for (int g = 0; g < 60; ++g) field.text += char(g == 30 ? '\n' : 'A' + g % 26);
    mb.editText(42, field);
    // Font 45 has no glyphs, and the field that uses it turns useOutlines off.
    mb.font(45, {}, 2);
    sb::MovieBuilder::Field device = field;
    device.fontId = 45;
    device.useOutlines = false;
    device.text = "Album 2026\nSummer by the sea";
    mb.editText(43, device);
    for (int fr = 0; fr < kFrames; ++fr) {
        Placement p1 = placement(1, fr), p2 = placement(2, fr);
        if (fr == 0) {
            // Depth 1 holds the sprite, whose own timeline runs from here on.
            mb.place(1, 20, {1, 0, 0, 1, 0, 40 * 20});
            // The mask at depth 2 clips depth 3.
            sb::BitWriter w;
            // After the flag byte come depth 2, character 30, a matrix putting the mask at (200,
            // 150) pixels, and clip depth 3.
            w.u8(0x40 | 0x04 | 0x02);
            w.u16(2);
            w.u16(30);
            sb::writeMatrix(w, {1, 0, 0, 1, 200 * 20, 150 * 20});
            w.u16(3);
            mb.tag(26, w.take());
            // Depth 3 is the clipped photo (shape 2) and depth 4 the plain one (shape 3). Depths 5
            // to 7 hold the static text, the outline field and the system-font field, none of
            // which move later.
            mb.place(3, 2, p1.m);
            mb.place(4, 3, p2.m);
            mb.place(5, 41, {1, 0, 0, 1, 40 * 20, 520 * 20});
            mb.place(6, 42, {1, 0, 0, 1, 40 * 20, 440 * 20});
            mb.place(7, 43, {1, 0, 0, 1, 500 * 20, 20 * 20});
        } else {
            // After frame 0 only the two photos move.
            mb.move(3, p1.m);
            mb.move(4, p2.m);
        }
        mb.showFrame();
    }
    al.movie = Movie::load(mb.finish(true));
    return al;
}

const Album& composedAlbum() {
    static Album a = makeComposedAlbum();
    return a;
}

void BM_DrawFrame720x576Composed(benchmark::State& state) {
    const Album& a = composedAlbum();
    render::Renderer r(a.movie);
    QImage target(720, 576, QImage::Format_RGB32);
    Timeline t(a.movie, {.drawer = render::makeScriptDrawer});
    // As in drawAlbumFrames, this first render stays outside the timing so that JPEG decoding is
    // not counted.
    r.render(t.state(), target);
    // For a look at what is drawn: ALBIX_BENCH_PICTURE=file.png keeps the first frame.
    if (const char* keep = getenv("ALBIX_BENCH_PICTURE")) target.save(QString::fromLocal8Bit(keep));
    for (auto _ : state) {
        t.advance();
        r.render(t.state(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrame720x576Composed)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two 400 x 300 photos on a 720 x 576 stage drawn at its own size, moving every frame: one
// blurred (box of 8, two passes), one with a glow (box of 10, two passes, strength 2).
Album makeFilteredAlbum() {
    Album al;
    sb::MovieBuilder mb(720, 576, 25);
    mb.background({0, 0, 0});
    for (int k = 0; k < 2; ++k) {
        // The photos are scaled to 400 x 300 before encoding, and these scaled images are what the
        // two-photo peer draws.
        QImage img = photo(k).scaled(400, 300);
        al.photos.push_back(img);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPEG", 90);
        mb.jpeg2(uint16_t(10 + k), std::vector<uint8_t>(bytes.begin(), bytes.end()), true);
        sb::FillStyle f;
        f.kind = sb::FillKind::Bitmap;
        f.repeat = false;
        f.bitmapId = uint16_t(10 + k);
        f.matrix = {20, 0, 0, 20, 0, 0};
        mb.rectangle(uint16_t(1 + k), 0, 0, 400 * 20, 300 * 20, f);
    }
    sb::FilterFlags two;
    two.passes = 2;
    auto blurred = sb::filterList({sb::blurFilter(8, 8, 2)});
    auto glowing = sb::filterList({sb::glowFilter({255, 255, 200, 255}, 10, 10, 2, two)});
    for (int fr = 0; fr < kFrames; ++fr) {
        // Positions repeat every 40 frames: photo a moves right from x = 10 to 49 pixels while b
        // moves left from 300 to 261.
        sb::Matrix a{1, 0, 0, 1, (10 + fr % 40) * 20, 20 * 20}, b{1, 0, 0, 1, (300 - fr % 40) * 20, 250 * 20};
        if (fr == 0) {
            // Only frame 0 passes the filter lists; later frames move the objects with matrices
            // alone.
            mb.place3(1, 1, a, blurred);
            mb.place3(2, 2, b, glowing);
        } else {
            mb.move(1, a);
            mb.move(2, b);
        }
        mb.showFrame();
    }
    al.movie = Movie::load(mb.finish(true));
    return al;
}

void BM_DrawFrameBlurredAndGlowingPhotos(benchmark::State& state) {
    // Built once for this function; the two-photo peer builds its own copy in its own static.
    static Album a = makeFilteredAlbum();
    render::Renderer r(a.movie);
    QImage target(720, 576, QImage::Format_RGB32);
    Timeline t(a.movie, {.drawer = render::makeScriptDrawer});
    r.render(t.state(), target);
    for (auto _ : state) {
        t.advance();
        r.render(t.state(), target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrameBlurredAndGlowingPhotos)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of the filtered frame: the same two photos drawn plainly with bare painter calls.
void BM_BarePainterTwoPhotosPeer(benchmark::State& state) {
    static Album a = makeFilteredAlbum();
    QImage target(720, 576, QImage::Format_RGB32);
    int f = 0;
    for (auto _ : state) {
        // This uses the same fr % 40 offsets as the filtered movie, so the peer draws the two
        // photos at the same places, without filters.
        f = (f + 1) % kFrames;
        target.fill(Qt::black);
        QPainter p(&target);
        p.drawImage(QPointF(10 + f % 40, 20), a.photos[0]);
        p.drawImage(QPointF(300 - f % 40, 250), a.photos[1]);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BarePainterTwoPhotosPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePainterPeer(benchmark::State& state) {
    const Album& a = album();
    QImage target(720, 576, QImage::Format_RGB32);
    QTransform base;
    // 800 x 600 times 0.9 is 720 x 540. The 36 spare rows of 576 are split evenly, leaving 18
    // above.
    base.translate(0, 18);
    base.scale(0.9 / 20, 0.9 / 20);  // 800 x 600 shown all in 720 x 576
    int f = 0;
    for (auto _ : state) {
        f = (f + 1) % kFrames;
        target.fill(Qt::black);
        QPainter p(&target);
        // Bilinear smoothing for the scaled photos.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int k = 0; k < kPhotos; ++k) {
            Placement pl = placement(k, f);
            // Opacity carries the same fade, alpha / 256.
            p.setOpacity(pl.alpha / 256.0);
            // Applies the photo matrix (pixels to twips) and then base (twips to target pixels).
            // Only the scale and translation terms are used, as these photos are not turned.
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
    Timeline t(a.movie, {.drawer = render::makeScriptDrawer});
    std::mt19937 rng(7);
    for (auto _ : state) {
        // The fixed seed gives the same sequence of frames from 0 to 239 on every run. This
        // benchmark is timed in CPU time and does no drawing.
        t.seek(rng() % kFrames);
        // Using the object count keeps the seek from being optimised away.
        benchmark::DoNotOptimize(t.state().objects.size());
    }
}
BENCHMARK(BM_SeekRandomFrame)->Unit(benchmark::kMicrosecond);

void BM_SeekAndDrawRandomFrame(benchmark::State& state) {
    const Album& a = album();
    render::Renderer r(a.movie);
    QImage target(720, 576, QImage::Format_RGB32);
    Timeline t(a.movie, {.drawer = render::makeScriptDrawer});
    r.render(t.state(), target);
    std::mt19937 rng(7);
    for (auto _ : state) {
        t.seek(rng() % kFrames);
        // Draws the frame just sought, so the time covers the seek plus a full render.
        r.render(t.state(), target);
    }
}
BENCHMARK(BM_SeekAndDrawRandomFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading a movie (no drawing): many shapes, fonts, texts and fields defined, then placed and
// moved over many frames, uncompressed so that the tags' decoding is what is timed.
std::vector<uint8_t> definitionsMovie() {
    sb::MovieBuilder mb(800, 600, 25);
    std::vector<std::vector<std::pair<int32_t, int32_t>>> glyphs;
    // Glyph heights differ by one unit (700 + g), so the 26 outlines are all distinct.
    for (int g = 0; g < 26; ++g) glyphs.push_back({{0, 0}, {600, 0}, {600, 700 + g}, {0, 700}});
    mb.font(900, glyphs, 2, std::vector<int16_t>(26, 620), "Bench");
    // Each of the 400 rounds defines four characters: rectangle k + 1, edit field 1000 + k, static
    // text 2000 + k and morph shape 3000 + k. The colour bytes wrap; for example, k = 300 gives
    // red 44 and green 88.
    for (int k = 0; k < 400; ++k) {
        sb::FillStyle f;
        f.color = {uint8_t(k), uint8_t(2 * k), 90, 255};
        mb.rectangle(uint16_t(1 + k), k * 10, k * 5, 2000 + k, 1500, f, uint16_t(20 + k % 7), {0, 0, 0, 255});
        sb::MovieBuilder::Field field;
        field.fontId = 900;
        field.text = "ABCDEFG";
        field.useOutlines = true;
        mb.editText(uint16_t(1000 + k), field);
        sb::MovieBuilder::GlyphRun run{900, 240, {0, 0, 0, 255}, 0, 240, {}};
        for (int g = 0; g < 12; ++g) run.glyphs.push_back({uint8_t(g % 26), int16_t(620)});
        mb.text(uint16_t(2000 + k), {}, {run});
        mb.morphRectangle(uint16_t(3000 + k), {0, 0, 200, 200}, {255, 0, 0, 255}, {100, 100, 400, 300},
                          {0, 0, 255, 255});
    }
    for (int fr = 0; fr < kFrames; ++fr) {
        // Only 20 objects are on stage: characters 1, 20, 39 and so on up to 362 (1 + 19k), all
        // rectangles, placed at depths 1 to 20 and moved every frame.
        for (int k = 0; k < 20; ++k) {
            sb::Matrix m{1, 0, 0, 1, int32_t(fr * 20 + k), int32_t(k * 100)};
            if (fr == 0) mb.place(uint16_t(1 + k), uint16_t(1 + k * 19), m);
            else mb.move(uint16_t(1 + k), m);
        }
        mb.showFrame();
    }
    return mb.finish(false);
}

void BM_LoadMovie(benchmark::State& state) {
    // Built once, so the loop times only Movie::load.
    static const std::vector<uint8_t> bytes = definitionsMovie();
    for (auto _ : state) {
        auto movie = Movie::load(bytes);
        benchmark::DoNotOptimize(movie->frameCount());
    }
    // Reporting the bytes processed turns the result into a reading throughput.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadMovie)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Passing 0 as the overwrite flag keeps any platform the user has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One core for everything: the painter's helper threads then share it, and the real time is
    // the cost of a frame on one thread.
    bench_support::pinToOneCore();
    QGuiApplication app(argc, argv);
    // The reporter prints as usual and records each run's time for the ratios below.
    bench_support::RatioReporter reporter;
    reporter.run(&argc, argv);
    auto find = [&](const char* prefix) { return reporter.time(prefix); };
    // The slash limits the match to the plain frame benchmark, whose name continues with
    // /real_time under UseRealTime. Without the slash, a missing plain run would match the
    // Composed one, which sorts next.
    double ours = find("BM_DrawFrame720x576/"), tinted = find("BM_DrawFrame720x576Tinted"),
           peer = find("BM_BarePainterPeer");
    // Times are in milliseconds, so 1000 / time is frames per second, and a ratio above 1 means
    // the player frame takes longer than the bare painter frame. Example: 2 ms against 1.25 ms
    // gives a ratio of 1.60 and 500 fps.
    if (ours > 0 && peer > 0)
        std::printf("ratio: player frame / bare painter frame = %.2f (player %.0f fps, goal 500 on one core)\n",
                    ours / peer, 1000.0 / ours);
    double composed = find("BM_DrawFrame720x576Composed");
    if (composed > 0 && peer > 0)
        std::printf(
            "ratio: player frame with a sprite, a mask and text / bare painter frame = %.2f (%.0f fps, goal 200)\n",
            composed / peer, 1000.0 / composed);
    if (tinted > 0 && peer > 0)
        std::printf("ratio: player frame with colour-multiplied photos / bare painter frame = %.2f (%.0f fps)\n",
                    tinted / peer, 1000.0 / tinted);
    // The filtered frame is compared with the peer that draws the same two photos, not with the
    // three-photo peer.
    double filtered = find("BM_DrawFrameBlurredAndGlowingPhotos"), twoPeer = find("BM_BarePainterTwoPhotosPeer");
    if (filtered > 0 && twoPeer > 0)
        std::printf("ratio: player frame with a blurred and a glowing photo / bare painter frame of the two plain "
                    "photos = %.2f (%.0f fps, goal 120)\n",
                    filtered / twoPeer, 1000.0 / filtered);
    benchmark::Shutdown();
    return 0;
}
