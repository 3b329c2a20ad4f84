// Placement filters, blend layers and the version 5 display list, drawn from small built movies.

#include "platform/swf/render/filters.h"
#include "platform/swf/render/renderer.h"
#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/render/render_frame.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <sstream>

using namespace platform::swf;
using platform::swf::render::Quality;
using platform::swf::render::Renderer;
using test_support::renderFrame;
namespace sb = swfbuild;
using swfbuild::solid;

namespace {
constexpr double kPi = 3.14159265358979323846;

// A 60 x 60 white stage with one `color` square of 20 pixels at (20, 20) carrying `filters`.
std::vector<uint8_t> squareWith(const std::vector<std::vector<uint8_t>>& filters, sb::Rgba color = {255, 0, 0, 255},
                                std::optional<uint8_t> blend = {}) {
    sb::MovieBuilder mb(60, 60);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 400, 400, solid(color.r, color.g, color.b, color.a));
    mb.place3(1, 1, {1, 0, 0, 1, 400, 400}, filters.empty() ? std::vector<uint8_t>{} : sb::filterList(filters), blend);
    mb.showFrame();
    return mb.finish();
}

// Share of a box of `width` pixels centred on pixel `x` that falls on pixels [lo, hi), each pixel
// a unit interval: the blur's weight of a covered run.
double boxShare(double width, int x, int lo, int hi) {
    double a = x + 0.5 - width / 2, b = x + 0.5 + width / 2;
    return std::max(0.0, std::min(b, double(hi)) - std::max(a, double(lo))) / width;
}
}  // namespace

// A blur's reach beyond the centre pixel, (width - 1) / 2, is in stage pixels: drawn at twice the
// stage's size a box of 10 reaches twice as far, as one of 19 does; its profile is that of a box.
TEST(RenderFilters, BlurIsABoxWhoseReachGrowsWithTheStageScale) {
    auto movie = squareWith({sb::blurFilter(10, 10, 1)});
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const double width = 9.0 * scale + 1;
        QImage img = renderFrame(movie, {.size = QSize(60 * scale, 60 * scale), .expectNoWarnings = true});
        const int lo = 20 * scale, hi = 40 * scale, row = 30 * scale;
        std::vector<test_support::PixelExpect> points;
        for (int d : {-6, -5, -3, -1, 0, 2, 4, 5, 8}) {
            const int x = hi + d * scale;
            double a = boxShare(width, x, lo, hi);
            int g = int(std::lround(255 * (1 - a)));
            points.push_back({x, row, QColor(255, g, g), 3});
        }
        for (int d : {1, 4, 6}) {
            const int x = lo - d * scale;
            double a = boxShare(width, x, lo, hi);
            int g = int(std::lround(255 * (1 - a)));
            points.push_back({x, row, QColor(255, g, g), 3});
        }
        EXPECT_EQ(test_support::checkPixels(img, points), "");
    }
}

TEST(RenderFilters, MorePassesSpreadFurther) {
    QImage one = renderFrame(squareWith({sb::blurFilter(6, 6, 1)}), {.expectNoWarnings = true});
    QImage three = renderFrame(squareWith({sb::blurFilter(6, 6, 3)}), {.expectNoWarnings = true});
    // Five pixels out one pass of six reaches nothing, three passes still do.
    EXPECT_EQ(one.pixelColor(45, 30), QColor(255, 255, 255));
    EXPECT_LT(three.pixelColor(45, 30).green(), 250);
    EXPECT_GT(three.pixelColor(45, 30).green(), 150);
}

// Drop shadows without blur: outer, knockout, inner, hidden object; offset to the right.
TEST(RenderFilters, DropShadowSidesAndKnockout) {
    struct Case {
        const char* name;
        sb::FilterFlags flags;
        std::vector<test_support::PixelExpect> points;
    };
    const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255);
    sb::FilterFlags knockout, inner, hide, knockoutHidden;
    knockout.knockout = true;
    inner.inner = true;
    hide.compositeSource = false;
    knockoutHidden.knockout = true;
    knockoutHidden.compositeSource = false;
    const std::vector<Case> cases = {
        {"outer",
         {},
         {{30, 30, red, 2},
          {42, 30, blue, 2},
          {45, 30, blue, 2},
          {47, 30, white, 2},
          {18, 30, white, 2},
          {30, 18, white, 2}}},
        {"knockout", knockout, {{30, 30, white, 2}, {42, 30, blue, 2}, {22, 30, white, 2}}},
        {"inner",
         inner,
         {{21, 30, blue, 2}, {25, 30, blue, 2}, {27, 30, red, 2}, {38, 30, red, 2}, {42, 30, white, 2}}},
        {"hidden object", hide, {{30, 30, blue, 2}, {45, 30, blue, 2}, {23, 30, white, 2}}},
        // Knocked out as well: the object still cuts its shape from the shadow.
        {"knockout, hidden object", knockoutHidden, {{30, 30, white, 2}, {42, 30, blue, 2}, {38, 30, white, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = renderFrame(squareWith({sb::dropShadowFilter({0, 0, 255, 255}, 0, 0, 0, 6, 1, c.flags)}),
                                 {.expectNoWarnings = true});
        EXPECT_EQ(test_support::checkPixels(img, c.points), "");
    }
}

// A shadow at 90 degrees falls below; strength scales a half-transparent shadow up.
TEST(RenderFilters, DropShadowAngleAndStrength) {
    QImage down = renderFrame(squareWith({sb::dropShadowFilter({0, 0, 0, 255}, 0, 0, kPi / 2, 4, 1, {})}),
                              {.expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(down, {{30, 42, {0, 0, 0}, 2}, {42, 30, {255, 255, 255}, 2}}), "");
    QImage weak =
        renderFrame(squareWith({sb::dropShadowFilter({0, 0, 0, 255}, 8, 8, 0, 0, 1, {})}), {.expectNoWarnings = true});
    QImage strong =
        renderFrame(squareWith({sb::dropShadowFilter({0, 0, 0, 255}, 8, 8, 0, 0, 2, {})}), {.expectNoWarnings = true});
    int w = weak.pixelColor(41, 30).green(), s = strong.pixelColor(41, 30).green();
    EXPECT_LT(w, 200);
    EXPECT_NEAR(255 - s, std::min(255, 2 * (255 - w)), 4);
}

TEST(RenderFilters, GlowOutsideAndInside) {
    sb::FilterFlags inner;
    inner.inner = true;
    QImage outer = renderFrame(squareWith({sb::glowFilter({0, 255, 0, 255}, 8, 8, 1, {})}), {.expectNoWarnings = true});
    // One pixel out the glow is the share of the box on the square.
    double a = boxShare(8, 40, 20, 40);
    int rb = int(std::lround(255 * (1 - a)));
    EXPECT_EQ(test_support::checkPixels(
                  outer, {{30, 30, {255, 0, 0}, 2}, {40, 30, {rb, 255, rb}, 4}, {50, 30, {255, 255, 255}, 2}}),
              "");
    QImage in = renderFrame(squareWith({sb::glowFilter({0, 255, 0, 255}, 8, 8, 1, inner)}), {.expectNoWarnings = true});
    // Inside by the edge: the box's share outside the square is green over the red.
    double out = boxShare(8, 39, 40, 60);
    EXPECT_EQ(test_support::checkPixels(
                  in, {{30, 30, {255, 0, 0}, 2},
                       {42, 30, {255, 255, 255}, 2},
                       {39, 30, {int(std::lround(255 * (1 - out))), int(std::lround(255 * out)), 0}, 4}}),
              "");
}

// A bevel lit from the top left: highlight on the edges facing the light, shadow on the others,
// inside, outside or on both sides of them.
TEST(RenderFilters, BevelInnerOuterAndFull) {
    struct Case {
        const char* name;
        bool inner, onTop;
        std::vector<test_support::PixelExpect> points;
    };
    const QColor grey(128, 128, 128), white(255, 255, 255), black(0, 0, 0), yellow(255, 255, 0);
    const std::vector<Case> cases = {
        {"inner",
         true,
         false,
         {{21, 21, white, 3}, {38, 38, black, 3}, {30, 30, grey, 2}, {18, 18, yellow, 2}, {42, 42, yellow, 2}}},
        {"outer", false, false, {{21, 21, grey, 2}, {38, 38, grey, 2}, {42, 42, black, 3}, {18, 18, white, 3}}},
        {"full", false, true, {{21, 21, white, 3}, {38, 38, black, 3}, {42, 42, black, 3}, {18, 18, white, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sb::FilterFlags f;
        f.inner = c.inner;
        f.onTop = c.onTop;
        sb::MovieBuilder mb(60, 60);
        mb.background({255, 255, 0});
        mb.rectangle(1, 0, 0, 400, 400, solid(128, 128, 128));
        mb.place3(1, 1, {1, 0, 0, 1, 400, 400},
                  sb::filterList({sb::bevelFilter({0, 0, 0, 255}, {255, 255, 255, 255}, 0, 0, kPi / 4, 4, 1, f)}));
        mb.showFrame();
        EXPECT_EQ(test_support::checkPixels(renderFrame(mb.finish(), {.expectNoWarnings = true}), c.points), "");
    }
}

TEST(RenderFilters, GradientGlowAndBevelMapThePlaneThroughTheirRamp) {
    // Glow: nothing at 0 to blue at 255; without blur the glow is the object's own shape, moved.
    QImage glow = renderFrame(
        squareWith({sb::gradientFilter(false, {{0, {0, 0, 0, 0}}, {255, {0, 0, 255, 255}}}, 0, 0, 0, 5, 1, {})}),
        {.expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(
                  glow, {{30, 30, {255, 0, 0}, 2}, {43, 30, {0, 0, 255}, 2}, {47, 30, {255, 255, 255}, 2}}),
              "");
    // Bevel: green highlight at 0, nothing at 128, magenta shadow at 255; drawn over both sides.
    sb::FilterFlags full;
    full.onTop = true;
    QImage bevel = renderFrame(
        squareWith({sb::gradientFilter(true, {{0, {0, 255, 0, 255}}, {128, {0, 0, 0, 0}}, {255, {255, 0, 255, 255}}}, 0,
                                       0, 0, 3, 1, full)}),
        {.expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(bevel, {{21, 30, {0, 255, 0}, 3},
                                                {38, 30, {255, 0, 255}, 3},
                                                {30, 30, {255, 0, 0}, 3},
                                                {18, 30, {0, 255, 0}, 3},
                                                {41, 30, {255, 0, 255}, 3},
                                                {30, 21, {255, 0, 0}, 3}}),
              "");
}

TEST(RenderFilters, ColourMatrixAndConvolution) {
    // Red and blue swapped, alpha kept.
    std::vector<float> swap = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    QImage m = renderFrame(squareWith({sb::colorMatrixFilter(swap)}, {255, 128, 0, 255}), {.expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(m, {{30, 30, {0, 128, 255}, 2}, {10, 10, {255, 255, 255}, 0}}), "");
    // Offsets are in colour units: a brightening matrix.
    std::vector<float> lift = {1, 0, 0, 0, 0, 0, 1, 0, 0, 100, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(
        test_support::checkPixels(renderFrame(squareWith({sb::colorMatrixFilter(lift)}), {.expectNoWarnings = true}),
                                  {{30, 30, {255, 100, 0}, 2}}),
        "");
    // A 1 x 1 kernel over a divisor of two halves the colour; alpha preserved.
    QImage half = renderFrame(squareWith({sb::convolutionFilter(1, 1, 2, 0, {1}, {0, 0, 0, 0}, true, true)}),
                              {.expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(half, {{30, 30, {128, 0, 0}, 2}}), "");
    // A 3 x 1 kernel taking the left neighbour moves the square a pixel right inside its layer.
    QImage shift = renderFrame(
        squareWith({sb::convolutionFilter(3, 1, 1, 0, {1, 0, 0}, {0, 0, 0, 0}, false, false)}, {0, 0, 255, 255}),
        {.expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(
                  shift, {{20, 30, {255, 255, 255}, 2}, {21, 30, {0, 0, 255}, 2}, {40, 30, {0, 0, 255}, 2}}),
              "");
}

// Filters run in order: a blur of a drop shadow's result blurs the shadow too.
TEST(RenderFilters, FiltersApplyInOrderAndReachIntoTheirMargins) {
    FilterList list;
    Filter shadow;
    shadow.type = Filter::Type::DropShadow;
    shadow.colors = {{0, 0, 0, 255}};
    shadow.distance = 6;
    Filter blur;
    blur.type = Filter::Type::Blur;
    blur.blurX = blur.blurY = 4;
    list = {shadow, blur};
    QMargins m = render::filterMargins(list);
    EXPECT_EQ(m.left(), 2);
    EXPECT_EQ(m.right(), 8);
    EXPECT_EQ(m.top(), 2);
    EXPECT_EQ(m.bottom(), 2);
    QImage layer(30, 10, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y)
        for (int x = 2; x < 12; ++x) layer.setPixel(x, y, 0xFFFF0000u);
    render::applyFilters(layer, list);
    // The shadow ends at 18; blurred, pixel 19 still gets some of it.
    EXPECT_GT(qAlpha(layer.pixel(19, 5)), 20);
    EXPECT_LT(qAlpha(layer.pixel(19, 5)), 128);
}

// Filters of a sprite work on its whole picture; blend modes inside composite against what the
// sprite drew below them, inside its layer.
TEST(RenderFilters, SpritesAreFilteredAsOnePictureWithTheirBlendModesInside) {
    sb::MovieBuilder mb(60, 60);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 400, 400, solid(255, 0, 0));
    mb.rectangle(2, 0, 0, 200, 400, solid(0, 255, 0));
    sb::MovieBuilder body(60, 60);
    body.place(1, 1);
    body.place3(2, 2, {}, {}, 12);  // erase: cuts the left half out of the red
    body.showFrame();
    mb.sprite(5, body);
    mb.place3(1, 5, {1, 0, 0, 1, 400, 400}, sb::filterList({sb::dropShadowFilter({0, 0, 255, 255}, 0, 0, 0, 4, 1, {})}),
              2);
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), {.expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(img, {{25, 30, {255, 255, 255}, 2},
                                              {35, 30, {255, 0, 0}, 2},
                                              {42, 30, {0, 0, 255}, 2},
                                              {31, 30, {255, 0, 0}, 2}}),
              "");
}

TEST(RenderFilters, VersionFiveDrawsTheSecondObjectBeneath) {
    for (uint8_t version : {5, 6}) {
        SCOPED_TRACE(int(version));
        sb::MovieBuilder mb(60, 60, 12, version);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 400, 400, solid(255, 0, 0));
        mb.rectangle(2, 0, 0, 400, 400, solid(0, 0, 255));
        mb.place(1, 1, {1, 0, 0, 1, 200, 200});
        mb.place(1, 2, {1, 0, 0, 1, 400, 400});
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), {.expectNoWarnings = true});
        QColor under = version <= 5 ? QColor(0, 0, 255) : QColor(255, 255, 255);
        EXPECT_EQ(
            test_support::checkPixels(img, {{15, 15, {255, 0, 0}, 0}, {25, 25, {255, 0, 0}, 0}, {35, 35, under, 0}}),
            "");
    }
}

// Filter sizes are stage pixels: drawn at twice the stage's size, a drop shadow lies twice as far
// away (the object's own scale leaves them alone).
TEST(RenderFilters, FiltersGrowWithTheStageScale) {
    // A hard shadow 10 pixels to the right of the 20-pixel square at (20, 20).
    const auto bytes = squareWith({sb::dropShadowFilter({0, 0, 255, 255}, 0, 0, 0, 10, 1, {})});
    for (int scale : {1, 2}) {
        QImage img = renderFrame(bytes, {.size = QSize(60 * scale, 60 * scale), .expectNoWarnings = true});
        // Just right of the square: shadow; beyond the shadow's reach: background.
        EXPECT_EQ(test_support::checkPixels(img, {{(40 + 5) * scale, 30 * scale, QColor(0, 0, 255), 8},
                                                  {(40 + 10) * scale + 2, 30 * scale, QColor(255, 255, 255), 8}}),
                  "")
            << "scale " << scale;
    }
}

// A placement's opaque background fills the object's bounds beneath it, whatever the object leaves
// uncovered.
TEST(RenderFilters, OpaqueBackgroundFillsTheBounds) {
    sb::MovieBuilder mb(60, 60, 12, 11);
    mb.background({255, 255, 255});
    // A 40-pixel outline of 1-pixel lines at (10, 10), nothing filled inside.
    sb::FillStyle none;
    none.color = {0, 0, 0, 0};
    mb.rectangle(1, 0, 0, 800, 800, none, 20, {255, 0, 0, 255});
    sb::BitWriter w;
    w.u8(0x06);  // character and matrix
    w.u8(0x40);  // opaque background
    w.u16(1);
    w.u16(1);
    sb::writeMatrix(w, {1, 0, 0, 1, 200, 200});
    for (uint8_t c : {0, 255, 0, 255}) w.u8(c);
    mb.tag(70, w.take());
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), {.expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(img, {{30, 30, QColor(0, 255, 0), 0}, {5, 5, QColor(255, 255, 255), 0}}), "");
}

// Alpha and erase change only the picture of a parent with a blend mode; placed on the stage they
// leave it as it is. Subtract takes a partly covering layer's premultiplied colour off what lies
// below.
TEST(RenderFilters, AlphaEraseWithoutALayerAndSubtractOfPartCover) {
    struct Case {
        uint8_t blend;
        sb::Rgba color;
        QColor inside;
    } cases[] = {
        {11, {0, 0, 255, 128}, QColor(0, 255, 0)},
        {12, {0, 0, 255, 255}, QColor(0, 255, 0)},
        {9, {255, 0, 64, 128}, QColor(0, 255, 0)},  // green less (128, 0, 32): red and blue stay at 0
        {9, {0, 128, 0, 128}, QColor(0, 191, 0)},   // green less (0, 64, 0)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << int(c.blend) << " alpha " << int(c.color.a));
        sb::MovieBuilder mb(60, 60);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 800, 800, solid(0, 255, 0));
        mb.rectangle(2, 0, 0, 400, 400, solid(c.color.r, c.color.g, c.color.b, c.color.a));
        mb.place(1, 1, {1, 0, 0, 1, 200, 200});
        mb.place3(2, 2, {1, 0, 0, 1, 400, 400}, {}, c.blend);
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), {.expectNoWarnings = true});
        EXPECT_EQ(test_support::checkPixels(
                      img, {{30, 30, c.inside, 2}, {15, 15, {0, 255, 0}, 0}, {5, 5, {255, 255, 255}, 0}}),
                  "");
    }
}

// A filtered object is drawn into a bitmap whose corner is its bounds' corner moved to the nearest
// whole pixel, so the object and what its filters make of it move by up to half a pixel with it.
TEST(RenderFilters, FilteredObjectsMoveToTheNearestWholePixel) {
    const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255);
    const std::vector<float> identity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    sb::MovieBuilder mb(60, 60);
    mb.background({255, 255, 255});
    // 20.3 pixels wide, its left edge at 20.45: drawn where it is, it takes the centres of pixels
    // 20 to 40; moved to 20, those of 20 to 39.
    mb.rectangle(1, 0, 0, 406, 100, solid(255, 0, 0));
    mb.place3(1, 1, {1, 0, 0, 1, 409, 100}, {});
    mb.place3(2, 1, {1, 0, 0, 1, 409, 300}, sb::filterList({sb::colorMatrixFilter(identity)}));
    mb.place3(3, 1, {1, 0, 0, 1, 409, 500},
              sb::filterList({sb::dropShadowFilter({0, 0, 255, 255}, 0, 0, 0, 10, 1, {})}));
    mb.showFrame();
    const QImage img = renderFrame(mb.finish(), {.quality = render::Quality::Low, .expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(img, {{19, 7, white, 0},
                                              {20, 7, red, 0},
                                              {40, 7, red, 0},
                                              {41, 7, white, 0},
                                              {19, 17, white, 0},
                                              {20, 17, red, 0},
                                              {39, 17, red, 0},
                                              {40, 17, white, 0},
                                              {20, 27, red, 0},
                                              {39, 27, red, 0},
                                              {40, 27, blue, 0},
                                              {49, 27, blue, 0},
                                              {50, 27, white, 0}}),
              "");
}

// The bitmap's corner is the bounds' corner, a line's half width included: a square outlined one
// pixel wide on whole pixels has its bounds half a pixel out, so filtered it moves half a pixel
// right and down and its lines take the pixels after the ones they take unfiltered. Turned, it
// moves by its origin, here on whole pixels.
TEST(RenderFilters, FilteredObjectsMoveByTheirBoundsCorner) {
    const std::vector<float> identity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    struct Case {
        const char* what;
        sb::Matrix at;
        bool filtered;
        int left, top;  // the column and row the square's left and top lines take
    };
    const Case cases[] = {
        {"unfiltered", {1, 0, 0, 1, 200, 200}, false, 9, 9},
        {"filtered", {1, 0, 0, 1, 200, 200}, true, 10, 10},
        {"filtered, turned a quarter", {0, 1, -1, 0, 400, 200}, true, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sb::MovieBuilder mb(40, 40);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 200, 200, solid(255, 255, 255), 20, {0, 0, 0, 255});
        mb.place3(1, 1, c.at, c.filtered ? sb::filterList({sb::colorMatrixFilter(identity)}) : std::vector<uint8_t>{});
        mb.showFrame();
        const QImage img = renderFrame(mb.finish(), {.quality = render::Quality::Low, .expectNoWarnings = true});
        const QColor black(0, 0, 0), white(255, 255, 255);
        EXPECT_EQ(test_support::checkPixels(img, {{c.left - 1, 15, white, 0},
                                                  {c.left, 15, black, 0},
                                                  {c.left + 1, 15, white, 0},
                                                  {15, c.top - 1, white, 0},
                                                  {15, c.top, black, 0},
                                                  {15, c.top + 1, white, 0}}),
                  "");
    }
}

// At twice the stage's size a blur of 2 is a box of three whole pixels and a blur of 1 none.
TEST(RenderFilters, SmallBlursAtTwiceTheStageSize) {
    QImage two =
        renderFrame(squareWith({sb::blurFilter(2, 2, 1)}), {.size = QSize(120, 120), .expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(two, {{38, 60, {255, 255, 255}, 0},
                                              {39, 60, {255, 170, 170}, 1},
                                              {40, 60, {255, 85, 85}, 1},
                                              {41, 60, {255, 0, 0}, 0},
                                              {79, 60, {255, 85, 85}, 1},
                                              {80, 60, {255, 170, 170}, 1},
                                              {81, 60, {255, 255, 255}, 0}}),
              "");
    QImage one =
        renderFrame(squareWith({sb::blurFilter(1, 1, 1)}), {.size = QSize(120, 120), .expectNoWarnings = true});
    EXPECT_EQ(test_support::checkPixels(
                  one, {{40, 60, {255, 0, 0}, 0}, {79, 60, {255, 0, 0}, 0}, {80, 60, {255, 255, 255}, 0}}),
              "");
}

// A box with fractional outer pixels (a width of 20 or 4) drops the remainder of each pass, with
// weights in 65536ths that sum to a little under one; a whole box (5, 3) rounds. Shown on the
// horizontal blur of an upright red line one pixel wide: its alpha 255 at 20 is 12 (rounding gives
// 13), at 4 is 63 (not 64); a line of alpha 128 at 5 is 26 (not 25), at 3 is 43 (not 42). Blur, glow
// and bevel share the box: the bevel's shadow beside the line (strength 1, offset 10 along the
// angle 0) is the blurred line's alpha.
TEST(RenderFilters, FractionalBoxesDropTheRemainderWholeBoxesRound) {
    struct Case {
        const char* name;
        double width;
        uint8_t alpha;
        int level;                 // the blurred alpha beside the line
        std::vector<int> offsets;  // from the line, within the box's whole pixels
    };
    const std::vector<Case> cases = {
        {"20", 20, 255, 12, {-9, -4, 3, 9}},
        {"4", 4, 255, 63, {-1, 1}},
        {"5", 5, 128, 26, {-2, -1, 1, 2}},
        {"3", 3, 128, 43, {-1, 1}},
    };
    enum class Kind { Blur, Glow, Bevel };
    for (Kind kind : {Kind::Blur, Kind::Glow, Kind::Bevel}) {
        for (const Case& c : cases) {
            if (kind == Kind::Bevel && c.alpha != 255) continue;
            SCOPED_TRACE(std::string(c.name) + (kind == Kind::Blur   ? " blur"
                                                : kind == Kind::Glow ? " glow"
                                                                     : " bevel"));
            std::vector<uint8_t> filter;
            if (kind == Kind::Blur) filter = sb::blurFilter(c.width, 0, 1);
            else if (kind == Kind::Glow) filter = sb::glowFilter({255, 0, 0, 255}, c.width, 0, 1, {});
            else filter = sb::bevelFilter({0, 0, 0, 255}, {0, 0, 255, 255}, c.width, 0, 0, 10, 1, {});
            sb::MovieBuilder mb(60, 60);
            mb.background({255, 255, 255});
            mb.rectangle(1, 0, 0, 20, 800, solid(255, 0, 0, c.alpha));
            mb.place3(1, 1, {1, 0, 0, 1, 600, 200}, sb::filterList({filter}));
            mb.showFrame();
            QImage img = renderFrame(mb.finish(), {.expectNoWarnings = true});
            const int g = 255 - c.level;
            std::vector<test_support::PixelExpect> points;
            for (int d : c.offsets) {
                // The bevel's shadow lies the offset to the right of the line, in black.
                if (kind == Kind::Bevel) points.push_back({30 + 10 + d, 30, QColor(g, g, g), 0});
                else points.push_back({30 + d, 30, QColor(255, g, g), 0});
            }
            EXPECT_EQ(test_support::checkPixels(img, points), "");
        }
    }
}

// The colour transform of a filtered object colours its filtered picture, what the filters added
// included: the object is drawn as it is, filtered, and then transformed. A black glow under a
// transform that adds red comes out red at the glow's own cover; under one that halves alpha the
// glow is the full glow at half its cover (not the weaker glow of a fainter square).
TEST(RenderFilters, ColourTransformColoursTheFilteredPicture) {
    auto movie = [](const std::optional<ColorTransform>& cx) {
        sb::MovieBuilder mb(60, 60);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 400, 400, solid(0, 0, 255));
        const std::vector<uint8_t> filters = sb::filterList({sb::glowFilter({0, 0, 0, 255}, 8, 8, 1, {})});
        platform::swf::format::PlaceOp op;
        op.depth = 1;
        op.characterId = 1;
        op.matrix = platform::swf::format::Matrix{1, 0, 0, 1, 400, 400};
        op.colorTransform = cx;
        platform::swf::format::PlaceEncoding encoding;
        encoding.filters = filters;
        mb.tag(70, platform::swf::format::placeObjectBody(op, 3, encoding));
        mb.showFrame();
        return mb.finish();
    };
    const QImage plain = renderFrame(movie(std::nullopt), {.expectNoWarnings = true});
    ASSERT_FALSE(plain.isNull());
    ColorTransform addRed;
    addRed.ar = 255;
    ColorTransform halfAlpha;
    halfAlpha.ma = 128;
    struct Case {
        const char* what;
        ColorTransform cx;
        QColor square;
        // The glow's pixel from that pixel's level `v` (every channel) without the transform.
        std::function<QColor(int)> glow;
    };
    const Case cases[] = {
        {"adding red", addRed, QColor(255, 0, 255), [](int v) { return QColor(255, v, v); }},
        {"halving alpha", halfAlpha, QColor(127, 127, 255),
         [](int v) {
             const int half = (255 + v) / 2;
             return QColor(half, half, half);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage img = renderFrame(movie(c.cx), {.expectNoWarnings = true});
        ASSERT_FALSE(img.isNull());
        std::vector<test_support::PixelExpect> checks = {{30, 30, c.square, 2}};
        int glowing = 0;
        for (int x : {14, 17, 18, 19, 41, 42}) {
            const int v = plain.pixelColor(x, 30).green();
            glowing += v < 230;
            checks.push_back({x, 30, c.glow(v), 3});
        }
        EXPECT_GE(glowing, 4) << "the glow reaches out";
        EXPECT_EQ(test_support::checkPixels(img, checks), "");
    }
}

// An object cached as a bitmap is drawn into its picture as it is; its colour transform then
// colours that picture as a whole. Two opaque squares that overlap inside a sprite at half alpha
// show one even half-transparent area, the overlap no darker; drawn directly each square fades
// on its own and the overlap shows both.
TEST(RenderFilters, ColourTransformColoursACachedPictureAsAWhole) {
    auto movie = [](bool cached) {
        sb::MovieBuilder mb(60, 60);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 400, 400, solid(0, 0, 255));
        sb::MovieBuilder body(60, 60);
        body.place(1, 1);
        body.place(2, 1, {1, 0, 0, 1, 200, 0});
        body.showFrame();
        mb.sprite(2, body);
        platform::swf::format::PlaceOp op;
        op.depth = 1;
        op.characterId = 2;
        op.matrix = platform::swf::format::Matrix{1, 0, 0, 1, 200, 400};
        ColorTransform half;
        half.ma = 128;
        op.colorTransform = half;
        if (cached) op.cacheAsBitmap = true;
        mb.tag(70, platform::swf::format::placeObjectBody(op, 3));
        mb.showFrame();
        return mb.finish();
    };
    // Squares at x 10..30 and 20..40, rows 20..40; they overlap at 20..30.
    const QColor once(127, 127, 255), twice(63, 63, 255);
    EXPECT_EQ(test_support::checkPixels(renderFrame(movie(true), {.expectNoWarnings = true}),
                                        {{15, 30, once, 2}, {25, 30, once, 2}, {35, 30, once, 2}}),
              "");
    EXPECT_EQ(test_support::checkPixels(renderFrame(movie(false), {.expectNoWarnings = true}),
                                        {{15, 30, once, 2}, {25, 30, twice, 2}, {35, 30, once, 2}}),
              "");
}
