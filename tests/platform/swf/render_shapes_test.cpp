// Shapes, lines, colour transforms and placements as the renderer draws them.

#include "platform/swf/render/renderer.h"
#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/render/render_frame.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>

using namespace platform::swf;
using platform::swf::render::Quality;
using platform::swf::render::Renderer;
using test_support::renderFrame;
namespace sb = swfbuild;
using swfbuild::solid;

TEST(Render, BackgroundOnly) {
    sb::MovieBuilder mb(40, 30);
    mb.background({200, 100, 50});
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    ASSERT_EQ(img.size(), QSize(40, 30));
    EXPECT_EQ(test_support::checkPixels(
                  img, {{0, 0, {200, 100, 50}, 0}, {39, 29, {200, 100, 50}, 0}, {20, 15, {200, 100, 50}, 0}}),
              "");
}

TEST(Render, SolidRectangleLetterboxedByShowAll) {
    // Stage 100 x 50; a red rectangle over its left half, blue background.
    sb::MovieBuilder mb(100, 50);
    mb.background({0, 0, 255});
    mb.rectangle(1, 0, 0, 50 * 20, 50 * 20, solid(255, 0, 0));
    mb.place(1, 1);
    mb.showFrame();
    auto bytes = mb.finish();
    const QColor red(255, 0, 0), blue(0, 0, 255);
    // Own size.
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes),
                                        {{10, 10, red, 0}, {49, 49, red, 0}, {50, 0, blue, 0}, {99, 49, blue, 0}}),
              "");
    // Square target: scaled by 2, centred vertically (rows 50..149), background above and below.
    EXPECT_EQ(test_support::checkPixels(
                  renderFrame(bytes, {.size = {200, 200}}),
                  {{50, 25, blue, 0}, {50, 52, red, 0}, {99, 147, red, 0}, {50, 152, blue, 0}, {150, 100, blue, 0}}),
              "");
    // Wide target: scaled by 2, centred horizontally (columns 100..299).
    EXPECT_EQ(test_support::checkPixels(
                  renderFrame(bytes, {.size = {400, 100}}),
                  {{50, 50, blue, 0}, {102, 50, red, 0}, {197, 98, red, 0}, {250, 50, blue, 0}, {350, 50, blue, 0}}),
              "");
    // Odd size, fractional scale: edges anti-aliased, insides exact.
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes, {.size = {720, 576}}),
                                        {{100, 288, red, 0}, {600, 288, blue, 0}, {360, 30, blue, 0}}),
              "");
}

// An LZMA-compressed movie ("ZWS") is drawn as the plain movie it unpacks to.
TEST(Render, LzmaCompressedMovieDrawsAsItsPlainMovie) {
    sb::MovieBuilder mb(100, 50);
    mb.background({0, 0, 255});
    mb.rectangle(1, 0, 0, 50 * 20, 50 * 20, solid(255, 0, 0));
    mb.place(1, 1);
    mb.showFrame();
    auto plain = mb.finish();
    auto zws = swfbuild::lzmaMovie(plain);
    ASSERT_EQ(zws.at(0), 'Z');
    const QImage a = renderFrame(plain), b = renderFrame(zws);
    ASSERT_EQ(a.size(), QSize(100, 50));
    EXPECT_EQ(a, b);
    EXPECT_EQ(test_support::checkPixels(b, {{10, 10, QColor(255, 0, 0), 0}, {99, 49, QColor(0, 0, 255), 0}}), "");
}

TEST(Render, MoveOverThreeFramesAndRemove) {
    sb::MovieBuilder mb(100, 50);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 200, 200, solid(255, 0, 0));
    mb.place(1, 1, {1, 0, 0, 1, 100, 100});  // at (5,5) px, 10 x 10
    mb.showFrame();
    mb.move(1, {1, 0, 0, 1, 1200, 400});  // at (60,20)
    mb.showFrame();
    mb.remove(1);
    mb.showFrame();
    auto bytes = mb.finish();
    const QColor red(255, 0, 0), white(255, 255, 255);
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes), {{10, 10, red, 0}, {65, 25, white, 0}}), "");
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes, {.frame = 1}), {{10, 10, white, 0}, {65, 25, red, 0}}), "");
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes, {.frame = 2}), {{10, 10, white, 0}, {65, 25, white, 0}}),
              "");
}

TEST(Render, AlphaAndAddColourTransforms) {
    sb::MovieBuilder mb(40, 20);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 200, 400, solid(255, 0, 0));
    mb.place(1, 1, {}, sb::ColorTransform{256, 256, 256, 128, 0, 0, 0, 0});                    // half transparent
    mb.place(2, 1, {1, 0, 0, 1, 200, 0}, sb::ColorTransform{0, 256, 256, 256, 0, 0, 255, 0});  // red -> blue
    mb.place(3, 1, {1, 0, 0, 1, 400, 0}, sb::ColorTransform{256, 256, 256, 256, -255, 255, 0, -128});  // green, half
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    EXPECT_EQ(test_support::checkPixels(img, {{5, 10, {255, 127, 127}, 2},
                                              {15, 10, {0, 0, 255}, 0},
                                              {25, 10, {128, 255, 128}, 2},
                                              {35, 10, {255, 255, 255}, 0}}),
              "");
}

TEST(Render, LineStylesWidthsAndHairlines) {
    sb::MovieBuilder mb(60, 30);
    mb.background({255, 255, 255});
    // 20 x 20 px green square outlined 4 px black at (5,5); a 1-twip outline at (35,5).
    mb.rectangle(1, 0, 0, 400, 400, solid(0, 255, 0), 80, {0, 0, 0, 255});
    mb.rectangle(2, 0, 0, 400, 400, solid(0, 255, 0), 1, {0, 0, 0, 255});  // 1 twip
    mb.place(1, 1, {1, 0, 0, 1, 100, 100});
    mb.place(2, 2, {1, 0, 0, 1, 700, 100});
    mb.showFrame();
    auto bytes = mb.finish();
    QImage img = renderFrame(bytes);
    // Stroke centred on the edge: 2 px either side of x = 5, so x = 3..6 black.
    EXPECT_EQ(test_support::checkPixels(img, {{4, 15, {0, 0, 0}, 0},
                                              {15, 4, {0, 0, 0}, 0},
                                              {25, 15, {0, 0, 0}, 0},
                                              {15, 15, {0, 255, 0}, 0},
                                              {1, 15, {255, 255, 255}, 0},
                                              {50, 15, {0, 255, 0}, 0},
                                              {33, 15, {255, 255, 255}, 0},
                                              {35, 15, {0, 0, 0}, 130}}),
              "");
    // The thin line is drawn a pixel wide at any scale.
    QImage big = renderFrame(bytes, {.size = {240, 120}});
    int dark = 0;
    for (int x = 130; x < 150; ++x) dark += big.pixelColor(x, 60).green() < 160;
    EXPECT_GE(dark, 1);
    EXPECT_LE(dark, 2);
}

TEST(Render, ButtonsShowTheirUpState) {
    for (bool v2 : {false, true}) {
        sb::MovieBuilder mb(30, 10);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 200, 200, solid(255, 0, 0));
        sb::BitWriter w;
        w.u16(7);
        if (v2) {
            w.u8(0);
            w.u16(0);
        }
        struct Rec {
            uint8_t states;
            int32_t x;
        } recs[] = {{0x01, 0}, {0x02 | 0x04 | 0x08, 200}, {0x01 | 0x02, 400}};
        for (auto& r : recs) {
            w.u8(r.states);
            w.u16(1);
            w.u16(uint16_t(r.x / 200 + 1));
            sb::writeMatrix(w, {1, 0, 0, 1, r.x, 0});
            if (v2) sb::writeCxform(w, {256, 256, 256, 256, 0, 0, 0, 0}, true);
        }
        w.u8(0);
        if (!v2) w.u8(0);  // no actions
        mb.tag(v2 ? 34 : 7, w.take());
        mb.place(1, 7, {1, 0, 0, 1, 100, 0});
        mb.showFrame();
        QImage img = renderFrame(mb.finish());
        // Up-state squares at x 5..15 and 25..35 (the second cut by the stage); the other not shown.
        EXPECT_EQ(test_support::checkPixels(
                      img, {{10, 5, {255, 0, 0}, 0}, {20, 5, {255, 255, 255}, 0}, {27, 5, {255, 0, 0}, 0}}),
                  "")
            << "version " << (v2 ? 2 : 1);
    }
}

// At low quality a pixel takes the colour of the region its centre lies in, a centre on an edge
// counting to the region right of or below it; nothing is blended along the edges.
TEST(Render, LowQualityPixelsTakeTheRegionOfTheirCentre) {
    sb::MovieBuilder mb(40, 40);
    mb.background({255, 255, 255});
    sb::FillStyle red;
    red.color = {255, 0, 0, 255};
    // Every edge through pixel centres: 10.5 to 20.5 px.
    mb.rectangle(1, 210, 210, 200, 200, red);
    mb.place(1, 1);
    mb.showFrame();
    QImage img =
        renderFrame(mb.finish(), {.size = QSize(40, 40), .quality = Quality::Low, .format = QImage::Format_ARGB32});
    int lo = 40, hi = -1, top = 40, bottom = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const QRgb p = img.pixel(x, y);
            EXPECT_TRUE(p == qRgb(255, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y << " is blended";
            if (p == qRgb(255, 0, 0)) lo = std::min(lo, x), hi = std::max(hi, x), top = std::min(top, y), bottom = y;
        }
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 19);
    EXPECT_EQ(top, 10);
    EXPECT_EQ(bottom, 19);
}

// The low-quality rule holds for slanted edges to well under a 64th of a pixel: a left edge whose
// crossing with a row's centre line lies a hundredth of a pixel either side of a pixel centre.
TEST(Render, LowQualitySlantedEdgesKeepTheirExactCourse) {
    sb::MovieBuilder mb(40, 40);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 400, 600, solid(255, 0, 0));
    // A shear of 3342/65536 from 10 px: row 9 crosses 0.0155 px left of a centre, row 29 0.0043 right.
    const double shear = 3342 / 65536.0;
    mb.place(1, 1, {1, 0, shear, 1, 200, 0});
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), {.size = QSize(40, 40), .quality = Quality::Low});
    for (int y = 0; y < 30; ++y) {
        const double crossing = 10 + shear * (y + 0.5);
        int first = 0;
        while (first < 40 && img.pixel(first, y) != qRgb(255, 0, 0)) ++first;
        EXPECT_EQ(first, int(std::ceil(crossing - 0.5))) << "row " << y << " crosses at " << crossing;
    }
}

// At low quality an outline is placed with its offset in whole twips and its points in 256ths of a
// pixel: an edge that lies a little right of a pixel centre, but on it once so held, takes that
// centre's pixel (a centre on a left edge counts inside).
TEST(Render, LowQualityOffsetsInWholeTwipsAndPointsIn256ths) {
    struct Case {
        const char* what;
        int32_t x, size;   // the square's left edge and size in its own twips, inside a sprite
        int32_t placedAt;  // where the sprite places it
        double scale;      // the sprite's scale
    };
    const Case cases[] = {
        // A quarter of 841 twips: 10.5125 px, whose offset in whole twips is 210: 10.5 px.
        {"offset 210.25 twips", 0, 800, 841, 0.25},
        // 210 twips scaled by 65545/65536: 10.50144 px, 10.5 in 256ths.
        {"point 10.50144 px", 210, 200, 0, 65545 / 65536.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sb::MovieBuilder mb(40, 40);
        mb.background({255, 255, 255});
        mb.rectangle(1, c.x, c.x, c.size, c.size, solid(255, 0, 0));
        sb::MovieBuilder inner(1, 1);
        inner.place(1, 1, {1, 0, 0, 1, c.placedAt, c.placedAt});
        inner.showFrame();
        mb.sprite(2, inner);
        mb.place(1, 2, {c.scale, 0, 0, c.scale, 0, 0});
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), {.size = QSize(40, 40), .quality = Quality::Low});
        const QRgb red = qRgb(255, 0, 0);
        EXPECT_EQ(img.pixel(10, 15), red) << "first column";
        EXPECT_EQ(img.pixel(9, 15), qRgb(255, 255, 255)) << "before it";
        EXPECT_EQ(img.pixel(15, 10), red) << "first row";
        EXPECT_NE(img.pixel(15, 9), red) << "above it";
    }
}

// One-pixel lines at low quality: an upright one through pixel centres takes the pixel left of
// them, whichever way it runs.
TEST(Render, LowQualityHairlinesOnPixelCentresTakeThePixelBefore) {
    // 10.5 to 20.5 px across and 10.95 to 20.95 down, the rectangle mirrored so that its sides run
    // the other ways.
    const sb::Matrix placements[] = {
        {1, 0, 0, 1, 210, 219}, {-1, 0, 0, 1, 410, 219}, {1, 0, 0, -1, 210, 419}, {-1, 0, 0, -1, 410, 419}};
    for (const sb::Matrix& at : placements) {
        SCOPED_TRACE(testing::Message() << "scale " << at.sx << " x " << at.sy);
        sb::MovieBuilder mb(40, 40);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 200, 200, solid(255, 255, 255), 1, {0, 0, 0, 255});
        mb.place(1, 1, at);
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), {.size = QSize(40, 40), .quality = Quality::Low});
        const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        for (int k = 13; k <= 18; ++k) {
            EXPECT_EQ(img.pixel(10, k), black) << "left edge, row " << k;
            EXPECT_EQ(img.pixel(11, k), white) << "inside the left edge, row " << k;
            EXPECT_EQ(img.pixel(20, k), black) << "right edge, row " << k;
            EXPECT_EQ(img.pixel(21, k), white) << "beyond the right edge, row " << k;
        }
    }
}

namespace {
// Low quality into `size`, or the stage's own size.
QImage renderLow(const std::vector<uint8_t>& bytes, QSize size) {
    return renderFrame(bytes, {.size = size, .quality = Quality::Low});
}

// Columns of row `y` that are not white.
std::vector<int> inkIn(const QImage& img, int y) {
    std::vector<int> xs;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) != qRgb(255, 255, 255)) xs.push_back(x);
    return xs;
}
}  // namespace

// Aliased lines of any width take the pixels whose centres their stroke covers: an upright line
// at x takes the column ceil(x) - 1 (a pixel wide: the one x lies in, or the one before it when x
// is whole), and a line thinner than a pixel, however it is scaled, is one pixel wide.
TEST(Render, LowQualityLinesTakeThePixelsTheirStrokeCovers) {
    struct Row {
        const char* what;
        int32_t at;  // twips of the rectangle's corner
        uint16_t width;
        double scale;
        int left, right;  // the columns its upright sides take
    };
    const Row rows[] = {
        {"a pixel wide, 0.65 px in", 13, 20, 1, 0, 10},
        {"a pixel wide, 1.35 px in", 27, 20, 1, 1, 11},
        {"a pixel wide, on a pixel centre", 30, 20, 1, 1, 11},
        {"a pixel wide, on a pixel edge", 40, 20, 1, 1, 11},
        {"a hairline, 0.65 px in", 13, 1, 1, 0, 10},
        {"a pixel wide scaled to a third", 13, 20, 1.0 / 3, 0, 3},
        {"three pixels wide", 13, 20, 3, 0, 31},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sb::MovieBuilder mb(40, 20);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 200, 100, solid(255, 255, 255), row.width, {0, 0, 0, 255});
        mb.place(1, 1, {row.scale, 0, 0, row.scale, row.at, row.at});
        mb.showFrame();
        const QImage img = renderLow(mb.finish(), QSize(40, 20));
        ASSERT_FALSE(img.isNull());
        // A row across the middle of the sides: one pixel each unless the line is wider.
        const int y = int(row.at / 20.0 + 50 * row.scale / 20);
        const std::vector<int> ink = inkIn(img, y);
        ASSERT_FALSE(ink.empty());
        EXPECT_EQ(ink.front(), row.left);
        EXPECT_EQ(ink.back(), row.right);
        if (row.width * row.scale <= 20) {
            EXPECT_EQ(ink.size(), 2u);
        }
    }
}

// An open line's round caps reach half a pixel past its ends: a line ending on a pixel corner
// leaves the pixel diagonally beyond the end alone.
TEST(Render, LowQualityLineCapsStopHalfAPixelPastTheEnd) {
    sb::MovieBuilder mb(40, 20);
    mb.background({255, 255, 255});
    // Two sides of a square only: from (10, 15) up to (10, 5) and on to (30, 5) px.
    sb::BitWriter w;
    w.u16(1);
    swfbuild::writeRect(w, 180, 620, 80, 320);
    w.u8(0);    // no fills
    w.u8(1);    // one line style
    w.u16(20);  // a pixel wide
    w.u8(0), w.u8(0), w.u8(0), w.u8(255);
    w.ub(4, 0);  // fill bits
    w.ub(4, 1);  // line bits
    w.ub(1, 0);  // style change: move and line style
    w.ub(5, 0x01 | 0x08);
    w.ub(5, 10), w.sb(10, 200), w.sb(10, 300);
    w.ub(1, 1);
    w.ub(1, 1), w.ub(1, 1), w.ub(4, 7), w.ub(1, 0), w.ub(1, 1), w.sb(9, -200);  // up 10 px
    w.ub(1, 1), w.ub(1, 1), w.ub(4, 8), w.ub(1, 0), w.ub(1, 0), w.sb(10, 400);  // right 20 px
    w.ub(6, 0);                                                                 // end
    w.align();
    mb.tag(32, w.take());
    mb.place(1, 1);
    mb.showFrame();
    const QImage img = renderLow(mb.finish(), QSize(40, 20));
    ASSERT_FALSE(img.isNull());
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    EXPECT_EQ(img.pixel(9, 4), white) << "beyond the corner the two ends meet at";
    EXPECT_EQ(img.pixel(10, 4), black) << "the level line's first pixel";
    EXPECT_EQ(img.pixel(29, 4), black) << "the level line's last pixel";
    EXPECT_EQ(img.pixel(30, 4), white) << "past the level line's end";
    EXPECT_EQ(img.pixel(9, 5), black) << "the upright line's first pixel";
    EXPECT_EQ(img.pixel(9, 14), black) << "the upright line's last pixel";
    EXPECT_EQ(img.pixel(9, 15), white) << "past the upright line's end";
}

// One-pixel lines at low quality on whole pixels take the pixels their points lie in, the row or
// column after the edge, and every corner, whichever way the sides run.
TEST(Render, LowQualityHairlinesOnPixelEdgesTakeThePixelsTheirPointsLieIn) {
    // 10 to 20 px both ways, mirrored so that the sides run the other ways.
    const sb::Matrix placements[] = {
        {1, 0, 0, 1, 200, 200}, {-1, 0, 0, 1, 400, 200}, {1, 0, 0, -1, 200, 400}, {-1, 0, 0, -1, 400, 400}};
    for (const sb::Matrix& at : placements) {
        SCOPED_TRACE(testing::Message() << "scale " << at.sx << " x " << at.sy);
        sb::MovieBuilder mb(40, 40);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 200, 200, solid(255, 255, 255), 1, {0, 0, 0, 255});
        mb.place(1, 1, at);
        mb.showFrame();
        const QImage img = renderLow(mb.finish(), QSize(40, 40));
        ASSERT_FALSE(img.isNull());
        const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        for (int k = 10; k <= 20; ++k) {
            for (int side : {10, 20}) {
                EXPECT_EQ(img.pixel(side, k), black) << "upright side " << side << ", row " << k;
                EXPECT_EQ(img.pixel(k, side), black) << "level side " << side << ", column " << k;
            }
            EXPECT_EQ(img.pixel(9, k), white) << "before the left side, row " << k;
            EXPECT_EQ(img.pixel(21, k), white) << "after the right side, row " << k;
            EXPECT_EQ(img.pixel(k, 9), white) << "above the top, column " << k;
            EXPECT_EQ(img.pixel(k, 21), white) << "below the bottom, column " << k;
        }
        EXPECT_EQ(img.pixel(15, 15), white) << "inside";
    }
}

// At low quality a curve is cut in chords once, in its shape's own twips, whatever scale it is
// drawn at: this one, 8 twips deep over 80, in the two that meet at its vertex. Each column's
// first filled row is the first whose centre lies below those chords, at either scale, where the
// curve itself lies up to a pixel and more higher.
TEST(Render, LowQualityCurvesTakeTheChordsOfTheirShape) {
    // From (0, 8) through control (40, -8) to (80, 8) twips, then straight round (80, 40) and (0, 40).
    sb::BitWriter w;
    w.u16(1);
    swfbuild::writeRect(w, 0, 80, 0, 40);
    w.u8(1);  // one fill
    w.u8(0), w.u8(255), w.u8(0), w.u8(0), w.u8(255);
    w.u8(0);     // no lines
    w.ub(4, 1);  // fill bits
    w.ub(4, 0);  // line bits
    w.ub(1, 0);
    w.ub(5, 0x01 | 0x04);  // move, fill on the right
    w.ub(5, 8), w.sb(8, 0), w.sb(8, 8);
    w.ub(1, 1);
    w.ub(1, 1), w.ub(1, 0), w.ub(4, 6), w.sb(8, 40), w.sb(8, -16), w.sb(8, 40), w.sb(8, 16);  // the curve
    w.ub(1, 1), w.ub(1, 1), w.ub(4, 5), w.ub(1, 0), w.ub(1, 1), w.sb(7, 32);                  // down
    w.ub(1, 1), w.ub(1, 1), w.ub(4, 6), w.ub(1, 0), w.ub(1, 0), w.sb(8, -80);                 // left
    w.ub(1, 1), w.ub(1, 1), w.ub(4, 5), w.ub(1, 0), w.ub(1, 1), w.sb(7, -32);                 // up
    w.ub(6, 0);
    w.align();
    const std::vector<uint8_t> shape = w.take();
    for (const double scale : {10.0, 5.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        sb::MovieBuilder mb(60, 30);
        mb.background({255, 255, 255});
        mb.tag(32, shape);
        // 3 twips down: no chord passes through a pixel centre.
        mb.place(1, 1, {scale, 0, 0, scale, 100, 103});
        mb.showFrame();
        const QImage img = renderLow(mb.finish(), QSize(60, 30));
        ASSERT_FALSE(img.isNull());
        auto deviceY = [&](double twips) { return (103 + twips * scale) / 20; };
        int curveHigher = 0;
        for (int x = 5; x < int(5 + 4 * scale); ++x) {
            // Where the column's centre meets the chords and the curve, in the shape's twips.
            const double u = (x + 0.5 - 5) * 20 / scale;
            const double chord = u < 40 ? 8 - u / 5 : (u - 40) / 5;
            const double t = u / 80, curve = 8 * (1 - 2 * t) * (1 - 2 * t);
            int first = 0;
            while (first < 30 && img.pixel(x, first) == qRgb(255, 255, 255)) ++first;
            EXPECT_EQ(first, int(std::ceil(deviceY(chord) - 0.5))) << "column " << x;
            curveHigher += int(std::ceil(deviceY(curve) - 0.5)) < first;
        }
        EXPECT_GT(curveHigher, 0) << "the curve itself would fill more";
    }
}

// At low quality the chords a curved line is drawn in meet in a miter, whatever the line's joins:
// a 20 px round-joined line along a curve cut in two chords, which turn by 22.6 degrees at its
// vertex, reaches 10.2 px above the vertex there (a round join would reach 10) and only there.
TEST(Render, LowQualityLineChordsMeetInAMiter) {
    // From (0, 8) through control (40, -8) to (80, 8) twips, 400 twips wide.
    sb::BitWriter w;
    w.u16(1);
    swfbuild::writeRect(w, -200, 280, -200, 210);
    w.u8(0);  // no fills
    w.u8(1);  // one line
    w.u16(400), w.u8(0), w.u8(0), w.u8(0);
    w.ub(4, 0);  // fill bits
    w.ub(4, 1);  // line bits
    w.ub(1, 0);
    w.ub(5, 0x01 | 0x08);  // move, line
    w.ub(5, 8), w.sb(8, 0), w.sb(8, 8);
    w.ub(1, 1);
    w.ub(1, 1), w.ub(1, 0), w.ub(4, 6), w.sb(8, 40), w.sb(8, -16), w.sb(8, 40), w.sb(8, 16);  // the curve
    w.ub(6, 0);
    w.align();
    sb::MovieBuilder mb(30, 30);
    mb.background({255, 255, 255});
    mb.tag(2, w.take());
    // The vertex on the centre of column 10; row 5's centre 202 twips above it.
    mb.place(1, 1, {1, 0, 0, 1, 170, 312});
    mb.showFrame();
    const QImage img = renderLow(mb.finish(), QSize(30, 30));
    ASSERT_FALSE(img.isNull());
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    EXPECT_EQ(img.pixel(10, 5), black) << "the miter above the vertex";
    EXPECT_EQ(img.pixel(9, 5), white);
    EXPECT_EQ(img.pixel(11, 5), white);
    EXPECT_EQ(img.pixel(10, 4), white);
    EXPECT_EQ(img.pixel(10, 6), black);
}

// At low quality a round join is a sixteen-sided polygon with a corner on each axis of the line's
// own space, stretched with it: a square outlined 40 px wide, drawn as it is and in a clip that
// stretches it, takes the pixels whose centres lie in its sides' bands or in those polygons, and
// leaves out those between a polygon's sides and the circle through its corners.
TEST(Render, LowQualityRoundJoinsAreSixteenSidedInTheLinesSpace) {
    const double half = 400;  // the line's half width, twips
    auto inLine = [&](double x, double y) {
        // The square from (600, 600) to (1400, 1400) twips.
        const double lo = 600, hi = 1400;
        if (x >= lo && x <= hi && std::min(std::abs(y - lo), std::abs(y - hi)) <= half) return true;
        if (y >= lo && y <= hi && std::min(std::abs(x - lo), std::abs(x - hi)) <= half) return true;
        for (double cx : {lo, hi}) {
            for (double cy : {lo, hi}) {
                const double dx = x - cx, dy = y - cy, r = std::hypot(dx, dy);
                if (r > half) continue;
                const double side = std::numbers::pi / 8;
                const double off = std::fmod(std::atan2(dy, dx) + 2 * std::numbers::pi, side) - side / 2;
                if (r * std::cos(off) <= half * std::cos(side / 2)) return true;
            }
        }
        return false;
    };
    const sb::Matrix stretches[] = {{1, 0, 0, 1, 113, 97}, {1.75, 0.25, 0, 1, 113, 97}};
    for (const sb::Matrix& m : stretches) {
        SCOPED_TRACE(testing::Message() << "clip scale " << m.sx << ", skew " << m.r0);
        sb::MovieBuilder inner(10, 10);
        inner.place(1, 1);
        inner.showFrame();
        sb::MovieBuilder mb(180, 130);
        mb.background({255, 255, 255});
        mb.rectangle(1, 600, 600, 800, 800, solid(255, 255, 255), 800, {0, 0, 0, 255});
        mb.sprite(2, inner);
        mb.place(1, 2, m);
        mb.showFrame();
        const QImage img = renderLow(mb.finish(), QSize(180, 130));
        ASSERT_FALSE(img.isNull());
        // A pixel centre back in the shape's twips (the clip's matrix undone).
        auto inShape = [&](double px, double py, double& x, double& y) {
            const double dx = px * 20 - m.tx, dy = py * 20 - m.ty, det = m.sx * m.sy - m.r0 * m.r1;
            x = (m.sy * dx - m.r1 * dy) / det;
            y = (m.sx * dy - m.r0 * dx) / det;
        };
        int checked = 0, outsideButInCircle = 0;
        for (int py = 0; py < img.height(); ++py) {
            for (int px = 0; px < img.width(); ++px) {
                // Only centres clear of the outline by a fiftieth of a pixel either way.
                int votes = 0;
                double x = 0, y = 0;
                for (auto [ox, oy] : {std::pair{0.0, 0.0}, {0.02, 0}, {-0.02, 0}, {0, 0.02}, {0, -0.02}}) {
                    inShape(px + 0.5 + ox, py + 0.5 + oy, x, y);
                    votes += inLine(x, y);
                }
                if (votes != 0 && votes != 5) continue;
                ++checked;
                const bool in = votes == 5;
                EXPECT_EQ(img.pixel(px, py), in ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << px << ", " << py;
                // Past both sides of a corner and within the line's half width of it.
                inShape(px + 0.5, py + 0.5, x, y);
                if (!in && std::hypot(std::abs(x - 1000) - 400, std::abs(y - 1000) - 400) < half &&
                    std::abs(x - 1000) > 400 && std::abs(y - 1000) > 400)
                    ++outsideButInCircle;
            }
        }
        EXPECT_GT(checked, 20000);
        EXPECT_GT(outsideButInCircle, 0) << "a round join would take more";
    }
}

// A stage whose size has a fraction of a pixel shows at the scale of its whole-pixel size: 1 px
// lines on its edges 0.65 px in from its corner stay on the outermost pixels.
TEST(Render, StageWithAFractionOfAPixelShowsUnscaled) {
    sb::MovieBuilder mb(101, 25);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 2000, 480, solid(255, 255, 255), 20, {0, 0, 0, 255});
    mb.place(1, 1);
    mb.showFrame();
    std::vector<uint8_t> bytes = mb.finish();
    // The stage from -13 to 2013 and -13 to 493 twips in place of the builder's.
    sb::BitWriter rect;
    swfbuild::writeRect(rect, -13, 2013, -13, 493);
    const std::vector<uint8_t> stage = rect.take();
    const size_t old = (5 + 4 * size_t(bytes[8] >> 3) + 7) / 8;
    bytes.erase(bytes.begin() + 8, bytes.begin() + 8 + long(old));
    bytes.insert(bytes.begin() + 8, stage.begin(), stage.end());
    const uint32_t length = uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[size_t(4 + i)] = uint8_t(length >> (8 * i));
    const QImage img = renderLow(bytes, QSize(101, 25));
    ASSERT_FALSE(img.isNull());
    const std::vector<int> row = inkIn(img, 12);
    EXPECT_EQ(row, (std::vector<int>{0, 100}));
    std::vector<int> column;
    for (int y = 0; y < 25; ++y)
        if (img.pixel(50, y) != qRgb(255, 255, 255)) column.push_back(y);
    EXPECT_EQ(column, (std::vector<int>{0, 24}));
}

namespace {
// How many pixels of ink a 2-pixel outline of a 10 x 10 pixel square shows across its left side
// (along the middle row) and across its top (along the middle column), placed with `own` inside a
// clip placed with `parent`.
std::pair<double, double> outlineWidths(bool noHScale, bool noVScale, const sb::Matrix& own, const sb::Matrix& parent,
                                        QSize stage) {
    sb::MovieBuilder body(1, 1);
    platform::swf::LineStyle line;
    line.width = 40;
    line.color = {0, 0, 0, 255};
    line.noHScale = noHScale;
    line.noVScale = noVScale;
    sb::MovieBuilder mb(stage.width(), stage.height());
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 200, 200, solid(255, 255, 255), line);
    body.place(1, 1, own);
    body.showFrame();
    mb.sprite(2, body);
    mb.place(1, 2, parent);
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    QRectF square = QRectF(0, 0, 10, 10);
    auto toStage = [&](const sb::Matrix& m, QPointF q) {
        return QPointF(m.sx * q.x() + m.r1 * q.y() + m.tx / 20.0, m.r0 * q.x() + m.sy * q.y() + m.ty / 20.0);
    };
    const QPointF centre = toStage(parent, toStage(own, square.center()));
    const int cx = int(centre.x()), cy = int(centre.y());
    double across = 0, down = 0;
    for (int x = 0; x < cx; ++x) across += (255 - qRed(img.pixel(x, cy))) / 255.0;
    for (int y = 0; y < cy; ++y) down += (255 - qRed(img.pixel(cx, y))) / 255.0;
    return {across, down};
}
}  // namespace

// A normal line is as wide as its placement's lesser axis scale makes it, its pen round however the
// placement stretches the shape, while a clip it sits in stretches the pen too. A line that keeps
// out its placement's horizontal scale is as wide as the vertical scale makes it (and the other way
// round); one that keeps out both shrinks by the placement's mean scale, the stretch still shaping
// it; the scale of the clip it sits in applies to all of them.
TEST(Render, LinesKeepOutThePlacementsScaleTheirStyleSays) {
    const sb::Matrix wide{4, 0, 0, 1, 10 * 20, 10 * 20}, plain{1, 0, 0, 1, 0, 0}, doubled{2, 0, 0, 2, 0, 0},
        atTen{1, 0, 0, 1, 10 * 20, 10 * 20}, stretched{4, 0, 0, 1, 0, 0};
    struct Case {
        bool noH, noV;
        sb::Matrix own, parent;
        double across, down;  // pixels
    } cases[] = {
        {false, false, wide, plain, 2, 2},       // a normal line: the lesser scale, 1, all round
        {false, false, atTen, stretched, 8, 2},  // in a clip stretched 4 x 1: stretched with the clip
        {true, false, wide, plain, 2, 2},        // "horizontal": the vertical scale, 1
        {false, true, wide, plain, 8, 8},        // "vertical": the horizontal scale, 4
        {true, true, wide, plain, 4, 1},         // "none": half as wide in the shape (mean scale 2), then stretched
        {true, true, atTen, doubled, 4, 4},      // "none" in a clip scaled 2: the clip's scale applies
        {true, false, atTen, doubled, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "noH " << c.noH << " noV " << c.noV << " own " << c.own.sx << "x" << c.own.sy
                                        << " parent " << c.parent.sx);
        auto [across, down] = outlineWidths(c.noH, c.noV, c.own, c.parent, QSize(80, 60));
        EXPECT_NEAR(across, c.across, 0.02);
        EXPECT_NEAR(down, c.down, 0.02);
    }
}

namespace {
// A shape of one red fill whose contours are given as a start and steps in twips: each contour
// is walked with the fill on its left, as far as its steps go (a contour need not come back).
// With `nonZero` the body of a DefineShape4 whose fills take the non-zero winding rule.
std::vector<uint8_t> contoursShape(
    uint16_t id, int32_t xMax, int32_t yMax,
    const std::vector<std::pair<std::pair<int32_t, int32_t>, std::vector<std::pair<int32_t, int32_t>>>>& contours,
    bool nonZero = false) {
    sb::BitWriter w;
    w.u16(id);
    swfbuild::writeRect(w, 0, xMax, 0, yMax);
    if (nonZero) {
        swfbuild::writeRect(w, 0, xMax, 0, yMax);  // the edges' bounds
        w.u8(0x04);                                // the winding rule
    }
    w.u8(1);  // one fill style
    w.u8(0x00), w.u8(255), w.u8(0), w.u8(0), w.u8(255);
    w.u8(0);     // no line styles
    w.ub(4, 1);  // fill bits
    w.ub(4, 0);  // line bits
    bool first = true;
    for (const auto& [from, steps] : contours) {
        w.ub(1, 0);
        w.ub(5, first ? 0x01 | 0x02 : 0x01);  // move, and fill0 once
        w.ub(5, 14), w.sb(14, from.first), w.sb(14, from.second);
        if (first) w.ub(1, 1);
        first = false;
        for (const auto& [dx, dy] : steps) {
            w.ub(1, 1), w.ub(1, 1), w.ub(4, 12), w.ub(1, 1);  // a straight edge, 14 bits, both ways
            w.sb(14, dx), w.sb(14, dy);
        }
    }
    w.ub(6, 0);
    w.align();
    return w.take();
}
}  // namespace

// A fill's region is its edges': a contour that stops short of its start is not closed by an edge
// back there, and along a row its spans are in or out by the fill rule between one crossing and
// the next; past the row's last crossing nothing is filled, where a row that the open contour
// leaves with an odd count would have no end. The contour here walks a square and a smaller one
// inside its top left corner and stops a side short, so the rows of the missing side count three
// crossings.
TEST(Render, AnUnclosedFillTakesTheSpansBetweenItsEdges) {
    struct Probe {
        int x, y;
        bool red;
    };
    // In pixels: the outer square from (20, 10) to (40, 40), the corner square from (10, 10); the
    // contour stops at (20, 30), short of its start at (20, 10).
    const Probe probes[] = {
        {15, 15, true}, {25, 15, false}, {35, 15, false}, {45, 15, false}, {55, 15, false},
        {25, 25, true}, {35, 25, false}, {45, 25, false}, {55, 25, false}, {25, 35, true},
        {35, 35, true}, {45, 35, false}, {15, 35, false}, {25, 5, false},  {25, 45, false},
    };
    for (auto quality : {platform::swf::render::Quality::Low, platform::swf::render::Quality::High}) {
        SCOPED_TRACE(quality == platform::swf::render::Quality::Low ? "low quality" : "high quality");
        sb::MovieBuilder mb(60, 50);
        mb.background({255, 255, 255});
        mb.tag(32,
               contoursShape(
                   1, 1200, 1000,
                   {{{400, 200},
                     {{400, 0}, {0, 600}, {-400, 0}, {0, -600}, {-200, 0}, {0, 200}, {400, 0}, {0, 200}, {-200, 0}}}}));
        mb.place(1, 1);
        mb.showFrame();
        const QImage img = renderFrame(mb.finish(), {.size = QSize(60, 50), .quality = quality});
        for (const Probe& pr : probes)
            EXPECT_EQ(img.pixel(pr.x, pr.y), pr.red ? qRgb(255, 0, 0) : qRgb(255, 255, 255)) << pr.x << "," << pr.y;
    }
}

// By the non-zero winding rule an unclosed contour's spans are in where its winding is not 0,
// still none past a row's last crossing; by even-odd they alternate. The contour walks a square
// and on round a smaller one inside it the same way, and stops short: on its middle rows four
// crossings, the ring between the squares in by either rule, the inner square by winding alone.
TEST(Render, AnUnclosedFillTakesItsSpansByTheFillRule) {
    for (bool nonZero : {false, true}) {
        SCOPED_TRACE(nonZero ? "non-zero winding" : "even-odd");
        sb::MovieBuilder mb(40, 40);
        mb.background({255, 255, 255});
        mb.tag(nonZero ? 83 : 32,
               contoursShape(
                   1, 800, 800,
                   {{{100, 100}, {{400, 0}, {0, 400}, {-400, 0}, {0, -350}, {350, 0}, {0, 300}, {-300, 0}, {0, -250}}}},
                   nonZero));
        mb.place(1, 1);
        mb.showFrame();
        const QImage img = renderFrame(mb.finish());
        ASSERT_FALSE(img.isNull());
        const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
        // Pixels: the outer square 5..25, the inner 7.5..22.5; row 15 crosses both.
        EXPECT_EQ(img.pixel(6, 15), red) << "between the squares, left";
        EXPECT_EQ(img.pixel(23, 15), red) << "between the squares, right";
        EXPECT_EQ(img.pixel(15, 15), nonZero ? red : white) << "inside the inner square";
        EXPECT_EQ(img.pixel(30, 15), white) << "past the last crossing";
        EXPECT_EQ(img.pixel(15, 2), white) << "above";
        // Row 9 crosses the outer square's sides and the inner one's right side: three crossings,
        // the span right of the inner side out by either rule, nothing past the right side.
        EXPECT_EQ(img.pixel(15, 9), red) << "row 9 inside";
        EXPECT_EQ(img.pixel(23, 9), white) << "row 9 right of the inner side";
        EXPECT_EQ(img.pixel(30, 9), white) << "row 9 past its last crossing";
    }
}

namespace {
// DefineShape3 of open curved strokes: each a curve from a start through a control point to an
// end (twips), drawn with a 2-pixel black line and carrying a fill style on one side (yellow on
// the left, red on the right), as masks' and their contents' strokes often do.
std::vector<uint8_t> curvedStrokes(uint16_t id, const std::vector<std::array<int32_t, 6>>& curves) {
    sb::BitWriter w;
    w.u16(id);
    swfbuild::writeRect(w, 0, 1600, 0, 1200);
    w.u8(2);  // yellow, red
    w.u8(0x00), w.u8(255), w.u8(255), w.u8(0), w.u8(255);
    w.u8(0x00), w.u8(255), w.u8(0), w.u8(0), w.u8(255);
    w.u8(1);  // one black line, 2 px
    w.u16(40), w.u8(0), w.u8(0), w.u8(0), w.u8(255);
    w.ub(4, 2);  // fill bits
    w.ub(4, 1);  // line bits
    for (size_t i = 0; i < curves.size(); ++i) {
        const auto& c = curves[i];
        const bool left = i % 2 == 0;
        w.ub(1, 0);
        w.ub(5, 0x01 | 0x02 | 0x04 | 0x08);  // move, both fills, the line
        w.ub(5, 14), w.sb(14, c[0]), w.sb(14, c[1]);
        w.ub(2, left ? 1 : 0), w.ub(2, left ? 0 : 2), w.ub(1, 1);
        w.ub(1, 1), w.ub(1, 0), w.ub(4, 12);  // a curved edge, 14 bits
        w.sb(14, c[2] - c[0]), w.sb(14, c[3] - c[1]), w.sb(14, c[4] - c[2]), w.sb(14, c[5] - c[3]);
    }
    w.ub(6, 0);
    w.align();
    return w.take();
}
}  // namespace

// Open curved strokes that carry fill styles, as such a movie's masked content: each crosses a row
// once, so its fill has no span anywhere and only the strokes show, masked or not, at either
// quality; nothing of the fills' yellow or red shows beside them.
TEST(Render, OpenCurvedStrokesCarryingFillsShowOnlyTheirLines) {
    const std::vector<std::array<int32_t, 6>> curves = {
        {100, 100, 700, 100, 700, 1100},
        {300, 200, 300, 900, 1100, 1000},
        {900, 100, 1500, 300, 1500, 1100},
    };
    for (bool masked : {false, true})
        for (auto quality : {platform::swf::render::Quality::Low, platform::swf::render::Quality::High}) {
            SCOPED_TRACE(std::string(masked ? "masked" : "not masked") +
                         (quality == platform::swf::render::Quality::Low ? ", low quality" : ", high quality"));
            sb::MovieBuilder mb(80, 60);
            mb.background({255, 255, 255});
            mb.tag(32, curvedStrokes(1, curves));
            if (masked) {
                mb.rectangle(2, 0, 0, 1600, 1200, solid(0, 0, 255));
                sb::BitWriter w;  // PlaceObject2 of the mask, clipping depth 2
                w.u8(0x02 | 0x04 | 0x40);
                w.u16(1);
                w.u16(2);  // the rectangle
                sb::writeMatrix(w, {});
                w.u16(2);
                mb.tag(26, w.take());
            }
            mb.place(2, 1);  // the strokes
            mb.showFrame();
            const QImage img = renderFrame(mb.finish(), {.size = QSize(80, 60), .quality = quality});
            int tinted = 0, dark = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    // The line mixes black into white: grey. A fill would bring red without blue.
                    tinted += c.red() - c.blue() > 24;
                    dark += c.red() < 64 && c.green() < 64 && c.blue() < 64;
                }
            EXPECT_EQ(tinted, 0) << "pixels of the fills";
            EXPECT_GT(dark, 100) << "the strokes";
        }
}
