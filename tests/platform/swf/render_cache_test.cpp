// Objects placed as cached bitmaps: drawn once and reused while only their position moves (it is
// rounded to whole pixels), redrawn when what they show, their scale, rotation or colour changes,
// and the picture within a level or two of drawing them directly there, at any stage scale.

#include "platform/swf/render/renderer.h"
#include "platform/swf/script/timeline.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::swf;
using platform::swf::render::Renderer;
namespace sb = swfbuild;
using swfbuild::loadMovie;
using swfbuild::solid;

namespace {
sb::Matrix rotated(double degrees, double scale, int32_t tx, int32_t ty) {
    double a = degrees * 3.14159265358979323846 / 180;
    return {scale * std::cos(a), scale * std::sin(a), -scale * std::sin(a), scale * std::cos(a), tx, ty};
}

struct Step {
    const char* what;
    sb::Matrix matrix;
    std::optional<sb::ColorTransform> cx;
    bool redrawn;  // the cached picture is drawn again for this frame (stage at its own size)
    std::optional<bool> redrawnAtTwice = std::nullopt;  // where the stage at twice its size differs
    // Where the picture shows with the stage at its own size, when that is not `matrix`: a cached
    // picture sits on whole pixels.
    std::optional<sb::Matrix> shownAtOne = std::nullopt;
};

// A 100 x 80 stage: a grey bar, then sprite 5 (a tilted red square with an outline, a
// half-transparent blue one over it, a clear square round both, and a one-frame-in-two green dot:
// the sprite's own animation) placed at depth 2 with `cache`, moved frame by frame as `steps` say.
std::vector<uint8_t> movie(bool cache, const std::vector<Step>& steps, bool animated,
                           std::optional<uint8_t> blend = {}) {
    sb::MovieBuilder mb(100, 80, 10);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 2000, 300, solid(90, 90, 90));
    mb.rectangle(2, -200, -200, 400, 400, solid(220, 30, 30), 30, {0, 0, 0, 255});
    mb.rectangle(3, -100, -100, 300, 300, solid(20, 40, 230, 128));
    mb.rectangle(4, 0, 0, 100, 100, solid(20, 200, 40));
    // Clear, it puts the corner of the sprite's bounds on whole pixels at the scales used here.
    mb.rectangle(6, -400, -400, 1200, 1200, solid(0, 0, 0, 0));
    sb::MovieBuilder body(100, 80);
    body.place(5, 6, {1, 0, 0, 1, 0, 0});
    body.place(1, 2, rotated(25, 1, 0, 0));
    body.place(2, 3, rotated(-10, 1.3, 50, 30));
    if (animated) body.place(3, 4, {1, 0, 0, 1, 150, 150});
    body.showFrame();
    if (animated) body.remove(3);
    body.showFrame();
    mb.sprite(5, body);
    mb.place(1, 1, {1, 0, 0, 1, 0, 700});
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i == 0) mb.place3(2, 5, steps[0].matrix, {}, blend, cache ? std::optional<bool>(true) : std::nullopt);
        else mb.move(2, steps[i].matrix, steps[i].cx);
        mb.showFrame();
    }
    return mb.finish();
}

// Worst channel difference between two pictures of the same size.
int worstDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max(
                {worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

const std::vector<Step> kSteps = {
    {"placed", {1, 0, 0, 1, 800, 800}, {}, true},
    {"moved 3 pixels right", {1, 0, 0, 1, 860, 800}, {}, false},
    {"moved 2 pixels up and left", {1, 0, 0, 1, 820, 760}, {}, false},
    {"moved half a pixel (a whole one at twice the size)",
     {1, 0, 0, 1, 830, 760},
     {},
     false,
     false,
     sb::Matrix{1, 0, 0, 1, 840, 760}},
    {"back on whole pixels", {1, 0, 0, 1, 860, 800}, {}, false},
    {"scaled", {1.5, 0, 0, 1.5, 860, 800}, {}, true},
    {"rotated", rotated(40, 1.5, 860, 800), {}, true},
    {"tinted", rotated(40, 1.5, 860, 800), sb::ColorTransform{128, 256, 256, 256, 60, 0, 0, 0}, true},
    {"tinted and moved a pixel", rotated(40, 1.5, 880, 800), sb::ColorTransform{128, 256, 256, 256, 60, 0, 0, 0},
     false},
};
}  // namespace

// Still sprite: each frame drawn through the cache matches drawing it directly (stage at its own
// size and at twice it), and the picture is drawn again only where the table says.
TEST(RenderCache, ReusedWhileOnlyMovedByWholePixelsAndLikeDrawingDirectly) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "stage at " << scale);
        auto cached = loadMovie(movie(true, kSteps, false));
        // Drawn directly where the cached picture shows.
        std::vector<Step> shown = kSteps;
        if (scale == 1)
            for (auto& step : shown)
                if (step.shownAtOne) step.matrix = *step.shownAtOne;
        auto direct = loadMovie(movie(false, shown, false));
        ASSERT_TRUE(cached && direct);
        Timeline tc(cached), td(direct);
        Renderer rc(cached), rd(direct);
        const QSize size(int(100 * scale), int(80 * scale));
        for (size_t i = 0; i < kSteps.size(); ++i) {
            SCOPED_TRACE(kSteps[i].what);
            if (i > 0) {
                tc.advance();
                td.advance();
            }
            uint64_t before = rc.cachedPictureDraws();
            QImage a = rc.render(tc.state(), size, QImage::Format_ARGB32);
            QImage b = rd.render(td.state(), size, QImage::Format_ARGB32);
            bool redrawn = scale > 1 ? kSteps[i].redrawnAtTwice.value_or(kSteps[i].redrawn) : kSteps[i].redrawn;
            EXPECT_EQ(rc.cachedPictureDraws() - before, redrawn ? 1u : 0u);
            EXPECT_LE(worstDifference(a, b), 2);
            EXPECT_EQ(rd.cachedPictureDraws(), 0u);
            // The same picture drawn again costs nothing more.
            before = rc.cachedPictureDraws();
            EXPECT_EQ(rc.render(tc.state(), size, QImage::Format_ARGB32), a);
            EXPECT_EQ(rc.cachedPictureDraws(), before);
        }
        EXPECT_GT(rc.cachedPictureBytes(), 0u);
    }
}

// A sprite that animates inside is drawn again on each of its changes, and each picture is right.
TEST(RenderCache, ASpritesOwnChangesRedrawItsPicture) {
    std::vector<Step> still(5, Step{"still", {1, 0, 0, 1, 800, 800}, {}, true, {}});
    auto cached = loadMovie(movie(true, still, true));
    auto direct = loadMovie(movie(false, still, true));
    ASSERT_TRUE(cached && direct);
    Timeline tc(cached), td(direct);
    Renderer rc(cached), rd(direct);
    std::vector<uint64_t> draws;
    for (size_t i = 0; i < still.size(); ++i) {
        if (i > 0) {
            tc.advance();
            td.advance();
        }
        QImage a = rc.render(tc.state(), {100, 80}, QImage::Format_ARGB32);
        EXPECT_LE(worstDifference(a, rd.render(td.state(), {100, 80}, QImage::Format_ARGB32)), 2) << i;
        draws.push_back(rc.cachedPictureDraws());
    }
    // Two looks (with and without the dot), each drawn once and then found again.
    EXPECT_EQ(draws, (std::vector<uint64_t>{1, 2, 2, 2, 2}));
}

// The cached picture composites with the blend mode the object has, as the object would.
TEST(RenderCache, CachedPicturesBlendLikeTheObject) {
    for (uint8_t blend : {uint8_t(3), uint8_t(8), uint8_t(14)}) {  // multiply, difference, hard light
        SCOPED_TRACE(int(blend));
        auto cached = loadMovie(movie(true, {kSteps[0]}, false, blend));
        auto direct = loadMovie(movie(false, {kSteps[0]}, false, blend));
        ASSERT_TRUE(cached && direct);
        Renderer rc(cached), rd(direct);
        QImage a = rc.render(cached->stateAt(0), {100, 80}, QImage::Format_ARGB32);
        QImage b = rd.render(direct->stateAt(0), {100, 80}, QImage::Format_ARGB32);
        EXPECT_EQ(rc.cachedPictureDraws(), 1u);
        EXPECT_LE(worstDifference(a, b), 2);
        // The blend shows: the bar below the object is not simply covered.
        auto normal = loadMovie(movie(false, {kSteps[0]}, false));
        ASSERT_TRUE(normal);
        EXPECT_GT(worstDifference(a, Renderer(normal).render(normal->stateAt(0), {100, 80}, QImage::Format_ARGB32)),
                  20);
    }
}

// A morph shape cached as a bitmap: the picture holds the whole outline at the placement's ratio
// (bounds taken from the morphed outline) and matches drawing it directly; its colour at a ratio
// drops the fraction of the mix (255 to 0 two thirds of the way is 84, 0 to 255 is 170).
TEST(RenderCache, MorphShapeCachedAtItsRatio) {
    QImage pictures[2];
    for (bool cache : {false, true}) {
        sb::MovieBuilder mb(100, 80, 10);
        mb.background({255, 255, 255});
        mb.morphRectangle(1, {0, 0, 400, 400}, {255, 0, 0, 255}, {0, 0, 1200, 800}, {0, 0, 255, 255});
        mb.placeRatio(1, 1, {1, 0, 0, 1, 200, 200}, 43691, cache);
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        ASSERT_TRUE(m);
        Timeline t(m);
        Renderer r(m);
        pictures[cache] = r.render(t.state(), QSize(100, 80), QImage::Format_ARGB32);
        EXPECT_EQ(r.cachedPictureDraws(), cache ? 1u : 0u);
    }
    const QImage& img = pictures[1];
    EXPECT_EQ(worstDifference(img, pictures[0]), 0);
    // 10 + 46.7 px wide, 10 + 33.3 px high
    EXPECT_EQ(img.pixel(12, 12), qRgb(84, 0, 170));
    EXPECT_EQ(img.pixel(55, 42), qRgb(84, 0, 170));
    EXPECT_EQ(img.pixel(58, 40), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(40, 45), qRgb(255, 255, 255));
}

// Upright, a cached picture's grid starts at the corner of the object's bounds moved to the
// nearest whole pixel: a square whose corner lies half a pixel off the object's position shows
// where drawing it half a pixel further on would put it.
TEST(RenderCache, UprightPictureSitsWithItsBoundsCornerOnAWholePixel) {
    auto movie = [](bool cache, int32_t x) {
        sb::MovieBuilder mb(60, 60, 10);
        mb.background({255, 255, 255});
        mb.rectangle(1, -290, -290, 400, 400, solid(220, 30, 30));
        sb::MovieBuilder body(60, 60);
        body.place(1, 1, {1, 0, 0, 1, 0, 0});
        body.showFrame();
        mb.sprite(2, body);
        mb.place3(1, 2, {1, 0, 0, 1, x, x}, {}, {}, cache ? std::optional<bool>(true) : std::nullopt);
        mb.showFrame();
        return loadMovie(mb.finish());
    };
    auto cached = movie(true, 800), moved = movie(false, 810), direct = movie(false, 800);
    ASSERT_TRUE(cached && moved && direct);
    auto draw = [](const std::shared_ptr<const Movie>& m) {
        return Renderer(m).render(m->stateAt(0), {60, 60}, QImage::Format_ARGB32);
    };
    const QImage a = draw(cached);
    EXPECT_LE(worstDifference(a, draw(moved)), 2);
    EXPECT_GT(worstDifference(a, draw(direct)), 60);
}
