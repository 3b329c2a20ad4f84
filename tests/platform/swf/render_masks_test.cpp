// Masks let through what their shapes fill: the content seen through a mask covers the pixels the
// mask's shape covers drawn plain, exactly at low quality, and up to edge pixels above it.

#include "platform/swf/render/renderer.h"
#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/render/render_frame.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace platform::swf;
using platform::swf::render::Quality;
using platform::swf::render::Renderer;
using test_support::renderFrame;
namespace sb = swfbuild;
using swfbuild::solid;

namespace {

constexpr int kWidth = 160, kHeight = 120;

// An edge to (x, y), through the control point (cx, cy) when curved; twips, absolute.
struct Edge {
    bool curved;
    int32_t cx, cy, x, y;
};
// A closed outline from (x0, y0), the fill styles (1-based, 0 none) left and right of its way.
struct Outline {
    int32_t x0, y0;
    std::vector<Edge> edges;
    unsigned fill0 = 0, fill1 = 1;
};

// DefineShape4 of `outlines` filled red (one or two fill styles), by the non-zero rule when
// `nonZero`, else even-odd.
std::vector<uint8_t> shapeTag(uint16_t id, const std::vector<Outline>& outlines, bool nonZero, int fills) {
    int32_t x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    auto grow = [&](int32_t x, int32_t y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    for (const Outline& o : outlines) {
        grow(o.x0, o.y0);
        for (const Edge& e : o.edges) {
            grow(e.x, e.y);
            if (e.curved) grow(e.cx, e.cy);
        }
    }
    sb::BitWriter w;
    w.u16(id);
    sb::writeRect(w, x0, x1, y0, y1);
    sb::writeRect(w, x0, x1, y0, y1);
    w.u8(nonZero ? 0x04 : 0x00);
    w.u8(uint8_t(fills));
    for (int i = 0; i < fills; ++i) w.u8(0x00), w.u8(255), w.u8(0), w.u8(0), w.u8(255);
    w.u8(0);     // no lines
    w.ub(4, 2);  // fill bits
    w.ub(4, 0);  // line bits
    for (const Outline& o : outlines) {
        w.ub(1, 0);
        w.ub(5, 0x01 | 0x02 | 0x04);  // move, both fills
        w.ub(5, 20), w.sb(20, o.x0), w.sb(20, o.y0);
        w.ub(2, o.fill0), w.ub(2, o.fill1);
        int32_t atX = o.x0, atY = o.y0;
        for (const Edge& e : o.edges) {
            w.ub(1, 1);
            if (e.curved) {
                w.ub(1, 0), w.ub(4, 14);  // 16 bits a field
                w.sb(16, e.cx - atX), w.sb(16, e.cy - atY), w.sb(16, e.x - e.cx), w.sb(16, e.y - e.cy);
            } else {
                w.ub(1, 1), w.ub(4, 14), w.ub(1, 1);
                w.sb(16, e.x - atX), w.sb(16, e.y - atY);
            }
            atX = e.x, atY = e.y;
        }
    }
    w.ub(6, 0);
    w.align();
    return w.take();
}

struct P {
    double x, y;
};

// A stroke `width` twips wide along `path` (an open polyline of a curve's points) turned into a
// fill: out along one side in curves, a straight end, back along the other side, and closed. Where
// the path loops the band crosses itself.
Outline bandAlong(const std::vector<P>& path, double width) {
    const size_t n = path.size();
    auto normal = [&](size_t i) {
        const P a = path[i == 0 ? 0 : i - 1], b = path[i + 1 < n ? i + 1 : n - 1];
        const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
        return P{-dy / l * width / 2, dx / l * width / 2};
    };
    auto side = [&](size_t i, double s) {
        const P nrm = normal(i);
        return P{path[i].x + s * nrm.x, path[i].y + s * nrm.y};
    };
    auto r = [](double v) { return int32_t(std::lround(v)); };
    Outline o;
    const P start = side(0, 1);
    o.x0 = r(start.x), o.y0 = r(start.y);
    // Points of the path two apart: the one between is each curve's middle.
    auto curvesAlong = [&](double s, bool forward) {
        for (size_t k = 0; k + 2 < n; k += 2) {
            const size_t a = forward ? k : n - 1 - k, m = forward ? k + 1 : n - 2 - k, b = forward ? k + 2 : n - 3 - k;
            const P pa = side(a, s), pm = side(m, s), pb = side(b, s);
            const P c{2 * pm.x - (pa.x + pb.x) / 2, 2 * pm.y - (pa.y + pb.y) / 2};
            o.edges.push_back({true, r(c.x), r(c.y), r(pb.x), r(pb.y)});
        }
    };
    curvesAlong(1, true);
    const P end = side(n - 1, -1);
    o.edges.push_back({false, 0, 0, r(end.x), r(end.y)});
    curvesAlong(-1, false);
    o.edges.push_back({false, 0, 0, o.x0, o.y0});
    return o;
}

// A looped curve (a prolate cycloid) across the stage: 101 points, two loops.
std::vector<P> loopedPath(double x0, double y0, double scale) {
    std::vector<P> pts;
    for (int i = 0; i <= 100; ++i) {
        const double t = 4 * std::numbers::pi * i / 100;
        pts.push_back({x0 + scale * (t - 2.2 * std::sin(t)), y0 - scale * 2.2 * std::cos(t)});
    }
    return pts;
}

// A closed polygon of `n` corners round (cx, cy), going clockwise on the screen unless `reverse`,
// its sides curved outwards by `bulge` twips.
Outline ring(double cx, double cy, double radius, int n, bool reverse, double bulge = 0) {
    Outline o;
    auto at = [&](int k) {
        const double a = 2 * std::numbers::pi * k / n * (reverse ? -1 : 1);
        return P{cx + radius * std::cos(a), cy + radius * std::sin(a)};
    };
    auto r = [](double v) { return int32_t(std::lround(v)); };
    o.x0 = r(at(0).x), o.y0 = r(at(0).y);
    for (int k = 1; k <= n; ++k) {
        const P a = at(k - 1), b = at(k);
        const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2, l = std::hypot(mx - cx, my - cy);
        const P c{mx + (mx - cx) / l * bulge, my + (my - cy) / l * bulge};
        o.edges.push_back({bulge != 0, r(c.x), r(c.y), r(b.x), r(b.y)});
    }
    return o;
}

struct ShapeCase {
    std::string name;
    std::vector<Outline> outlines;
    bool nonZero;
    int fills = 1;
};

std::vector<ShapeCase> shapeCases() {
    std::vector<ShapeCase> cases;
    const Outline band = bandAlong(loopedPath(200, 1200, 110), 30);
    const Outline wideBand = bandAlong(loopedPath(300, 1300, 95), 140);
    for (bool nonZero : {false, true}) {
        const std::string rule = nonZero ? " non-zero" : " even-odd";
        // A band that crosses itself, and a second closed outline after a move.
        cases.push_back({"looped thin band and a ring" + rule, {band, ring(2600, 600, 300, 24, false, 20)}, nonZero});
        cases.push_back({"looped wide band" + rule, {wideBand}, nonZero});
        // The same band with its fill on the other side of its edges' way.
        Outline leftBand = band;
        leftBand.fill0 = 1, leftBand.fill1 = 0;
        cases.push_back(
            {"looped thin band filled on its left" + rule, {ring(900, 500, 200, 9, true), leftBand}, nonZero});
        // Several outlines apart, and one inside another: a hole by either rule when it runs the
        // other way round.
        cases.push_back({"outlines apart and a hole" + rule,
                         {ring(700, 700, 500, 40, false, 30), ring(700, 700, 250, 16, true, -15),
                          ring(2200, 1600, 600, 7, false), ring(2600, 500, 250, 5, true, 60)},
                         nonZero});
    }
    // Two fill styles either side of shared edges, as adjacent regions are stored.
    const Outline left = ring(1200, 1200, 700, 32, false, 10);
    Outline inner = ring(1200, 1200, 350, 12, false, 40);
    inner.fill0 = 1, inner.fill1 = 2;
    cases.push_back({"two fills sharing edges", {left, inner}, false, 2});
    return cases;
}

struct Placement {
    std::string name;
    sb::Matrix matrix;
    bool inSprite;
    bool withSecond = false;   // a second shape beside it in the sprite
    bool inOuterMask = false;  // shown through a rectangle's mask over the left of the stage as well
};

const std::vector<Placement> kPlacements = {
    {"as it is", {}, false},
    {"turned", {std::cos(0.5), std::sin(0.5), -std::sin(0.5), std::cos(0.5), 900, -300}, false},
    {"scaled", {1.3, 0, 0, 0.6, -100, 300}, false},
    {"skewed, in a sprite", {0.9, 0.2, 0.45, 0.8, 40, 90}, true},
    {"in a sprite with a second shape", {1.1, -0.1, 0.05, 0.9, 60, 120}, true, true},
    {"turned, inside another mask", {0.8, -0.6, 0.6, 0.8, -200, 1000}, false, false, true},
};

// PlaceObject2 of `id` at `depth` as a mask over the depths up to `clipDepth`.
void placeMask(sb::MovieBuilder& mb, uint16_t depth, uint16_t id, const sb::Matrix& m, uint16_t clipDepth) {
    sb::BitWriter w;
    w.u8(0x02 | 0x04 | 0x40);
    w.u16(depth);
    w.u16(id);
    sb::writeMatrix(w, m);
    w.u16(clipDepth);
    mb.tag(26, w.take());
}

// The shape (id 1) drawn plain, or as the mask of a red rectangle over the whole stage; in a
// sprite (id 3) placed at `at` when `inSprite`.
std::vector<uint8_t> maskMovie(const ShapeCase& c, const Placement& at, bool asMask) {
    sb::MovieBuilder mb(kWidth, kHeight);
    mb.background({255, 255, 255});
    mb.tag(83, shapeTag(1, c.outlines, c.nonZero, c.fills));
    mb.tag(83, shapeTag(4, {ring(300, 300, 900, 9, false, 80), ring(2000, 1500, 500, 5, false)}, false, 1));
    uint16_t shown = 1;
    sb::Matrix m = at.matrix;
    if (at.inSprite) {
        sb::MovieBuilder body(kWidth, kHeight);
        body.place(1, 1, at.matrix);
        if (at.withSecond) body.place(2, 4, {0.8, 0.3, -0.3, 0.8, 1500, 200});
        body.showFrame();
        mb.sprite(3, body);
        shown = 3;
        m = {};
    }
    if (at.inOuterMask) {
        mb.rectangle(5, 0, 0, 2230, 1990, swfbuild::solid(0, 0, 255));
        placeMask(mb, 1, 5, {0.96, 0.28, -0.28, 0.96, 317, -211}, 10);
    }
    if (asMask) {
        mb.rectangle(2, 0, 0, kWidth * 20, kHeight * 20, swfbuild::solid(255, 0, 0));
        placeMask(mb, 2, shown, m, 3);
        mb.place(3, 2);
    } else {
        mb.place(2, shown, m);
    }
    mb.showFrame();
    return mb.finish();
}

// How much of a pixel is red over white, 0 to 255.
int redCover(QRgb c) { return 255 - qGreen(c); }

}  // namespace

// Low quality: the content seen through the mask is exactly the shape's own pixels.
TEST(RenderMasks, LowQualityMaskLetsThroughExactlyWhatItsShapeFills) {
    for (const ShapeCase& c : shapeCases())
        for (const Placement& at : kPlacements) {
            SCOPED_TRACE(c.name + ", " + at.name);
            const QImage plain =
                renderFrame(maskMovie(c, at, false), {.size = QSize(kWidth, kHeight), .quality = Quality::Low});
            const QImage masked =
                renderFrame(maskMovie(c, at, true), {.size = QSize(kWidth, kHeight), .quality = Quality::Low});
            ASSERT_FALSE(plain.isNull());
            ASSERT_FALSE(masked.isNull());
            int covered = 0, differ = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    covered += plain.pixel(x, y) == qRgb(255, 0, 0);
                    differ += plain.pixel(x, y) != masked.pixel(x, y);
                }
            EXPECT_EQ(differ, 0) << "pixels that differ";
            EXPECT_GT(covered, 150) << "the shape shows";
        }
}

// Above low quality both are anti-aliased: they agree but for pixels on or next to the shape's edges.
TEST(RenderMasks, HighQualityMaskLetsThroughWhatItsShapeFillsButForEdgePixels) {
    for (const ShapeCase& c : shapeCases())
        for (const Placement& at : kPlacements) {
            SCOPED_TRACE(c.name + ", " + at.name);
            const QImage plain =
                renderFrame(maskMovie(c, at, false), {.size = QSize(kWidth, kHeight), .quality = Quality::High});
            const QImage masked =
                renderFrame(maskMovie(c, at, true), {.size = QSize(kWidth, kHeight), .quality = Quality::High});
            ASSERT_FALSE(plain.isNull());
            ASSERT_FALSE(masked.isNull());
            auto partly = [&](int x, int y) {
                const int k = redCover(plain.pixel(std::clamp(x, 0, kWidth - 1), std::clamp(y, 0, kHeight - 1)));
                return k > 0 && k < 255;
            };
            int whole = 0, differ = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const int k = redCover(plain.pixel(x, y)), km = redCover(masked.pixel(x, y));
                    whole += k == 255;
                    bool nearEdge = false;
                    for (int dy = -1; dy <= 1 && !nearEdge; ++dy)
                        for (int dx = -1; dx <= 1 && !nearEdge; ++dx) nearEdge = partly(x + dx, y + dy);
                    if (!nearEdge && k != km) ++differ;
                }
            EXPECT_EQ(differ, 0) << "pixels that differ";
            EXPECT_GT(whole, 40) << "the shape shows";
        }
}

// A static text whose glyphs overlap (advances shorter than the glyphs) masks at low quality by
// exactly the pixels it fills drawn plain, upright and turned.
TEST(RenderMasks, LowQualityTextWithOverlappingGlyphsMasksByItsPixels) {
    const int em = 1024;
    for (const sb::Matrix& at : {sb::Matrix{1, 0, 0, 1, 100, 300}, sb::Matrix{0.9, 0.44, -0.44, 0.9, 500, 100}}) {
        SCOPED_TRACE(at.r0 == 0 ? "upright" : "turned");
        auto movie = [&](bool asMask) {
            sb::MovieBuilder mb(kWidth, kHeight);
            mb.background({255, 255, 255});
            // 'A' a leaning band, 'B' a wide triangle: each reaches well past its advance.
            mb.font(
                3,
                {{{0, 0}, {em / 3, -em}, {em * 2 / 3, -em}, {em / 3, 0}}, {{0, 0}, {em, -em * 4 / 5}, {em * 3 / 2, 0}}},
                2, {int16_t(em / 2), int16_t(em / 2)});
            sb::MovieBuilder::GlyphRun run{3, 1200, {255, 0, 0, 255}, 0, 1300, {}};
            for (int k = 0; k < 9; ++k) run.glyphs.push_back({uint8_t(k % 2), int16_t(350 + 40 * (k % 3))});
            mb.text(4, {}, {run});
            if (asMask) {
                mb.rectangle(5, 0, 0, kWidth * 20, kHeight * 20, swfbuild::solid(255, 0, 0));
                placeMask(mb, 1, 4, at, 2);
                mb.place(2, 5);
            } else {
                mb.place(1, 4, at);
            }
            mb.showFrame();
            return mb.finish();
        };
        const QImage plain = renderFrame(movie(false), {.size = QSize(kWidth, kHeight), .quality = Quality::Low}),
                     masked = renderFrame(movie(true), {.size = QSize(kWidth, kHeight), .quality = Quality::Low});
        ASSERT_FALSE(plain.isNull());
        ASSERT_FALSE(masked.isNull());
        int covered = 0, differ = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                covered += plain.pixel(x, y) == qRgb(255, 0, 0);
                differ += plain.pixel(x, y) != masked.pixel(x, y);
            }
        EXPECT_EQ(differ, 0) << "pixels that differ";
        EXPECT_GT(covered, 300) << "the text shows";
    }
}

// At low quality a mask lets through just the pixels it would fill itself: upright edges through
// pixel centres and a slanted one passing close to them.
TEST(Render, LowQualityMaskClipsToThePixelsItWouldFill) {
    const double shear = 3342 / 65536.0;
    const sb::Matrix maskAt{1, 0, shear, 1, 210, 10};
    auto movie = [&](bool masked) {
        sb::MovieBuilder mb(40, 40);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 800, 800, solid(255, 0, 0));
        mb.rectangle(2, 0, 0, 200, 600, solid(255, 0, 0));
        if (masked) {
            sb::BitWriter w;  // the mask: PlaceObject2 with a clip depth over depth 2
            w.u8(0x02 | 0x04 | 0x40);
            w.u16(1);
            w.u16(2);
            sb::writeMatrix(w, maskAt);
            w.u16(2);
            mb.tag(26, w.take());
            mb.place(2, 1);
        } else {
            mb.place(1, 2, maskAt);
        }
        mb.showFrame();
        return mb.finish();
    };
    auto draw = [](const std::vector<uint8_t>& bytes) {
        return renderFrame(bytes, {.size = QSize(40, 40), .quality = Quality::Low});
    };
    const QImage clipped = draw(movie(true)), filled = draw(movie(false));
    ASSERT_FALSE(clipped.isNull());
    ASSERT_FALSE(filled.isNull());
    int red = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            EXPECT_EQ(clipped.pixel(x, y), filled.pixel(x, y)) << x << "," << y;
            red += filled.pixel(x, y) == qRgb(255, 0, 0);
        }
    EXPECT_GT(red, 250);
}

// Above low quality a mask's edges are anti-aliased: a pixel half inside the mask shows half of
// what it masks, a corner pixel a quarter; a mask on whole pixels cuts sharp.
TEST(Render, MaskEdgesCoverPixelsByHowMuchTheyCover) {
    struct Row {
        const char* what;
        int32_t at, size;  // the mask square, twips
        int edge;          // the column and row of its left and top edges
        int cover;         // the red those edge pixels get of 255 (green and blue the rest)
    };
    const Row rows[] = {
        {"edges through pixel centres", 210, 200, 10, 128},
        {"edges on whole pixels", 200, 200, 10, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sb::MovieBuilder mb(40, 40);
        mb.background({255, 255, 255});
        mb.rectangle(1, 0, 0, 800, 800, solid(255, 0, 0));
        mb.rectangle(2, 0, 0, row.size, row.size, solid(0, 0, 255));
        sb::BitWriter w;  // the mask: PlaceObject2 with a clip depth over depth 2
        w.u8(0x02 | 0x04 | 0x40);
        w.u16(1);
        w.u16(2);
        sb::writeMatrix(w, {1, 0, 0, 1, row.at, row.at});
        w.u16(2);
        mb.tag(26, w.take());
        mb.place(2, 1);
        mb.showFrame();
        const QImage img = renderFrame(mb.finish(), {.size = QSize(40, 40)});
        const int mid = row.edge + 5;
        auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
        EXPECT_EQ(img.pixel(mid, mid), qRgb(255, 0, 0));
        EXPECT_EQ(img.pixel(row.edge - 1, mid), qRgb(255, 255, 255));
        for (QPoint edge : {QPoint(row.edge, mid), QPoint(mid, row.edge)}) {
            const QColor c = img.pixelColor(edge);
            EXPECT_EQ(c.red(), 255) << edge.x() << "," << edge.y();
            EXPECT_TRUE(near(c.green(), 255 - row.cover) && near(c.blue(), 255 - row.cover))
                << edge.x() << "," << edge.y() << ": " << c.green() << ", " << c.blue();
        }
        const int corner = img.pixelColor(row.edge, row.edge).green();
        EXPECT_TRUE(near(corner, row.cover == 255 ? 0 : 255 - 64)) << corner;
    }
}

// Where an alpha-mode clip's gradient is wholly transparent (here its padded start, left of 20 px)
// the layer below stays whole, as the reference picture shows (fixtures/swf/reference-movies/
// visual_blend_modes_layer_alpha/expected.png: a gradient clip in alpha mode inside a layer);
// where its alpha rises from nothing it takes away all but that alpha.
TEST(Render, AlphaModeGradientLeavesTheLayerWhereItIsTransparent) {
    sb::MovieBuilder mb(40, 10, 12, 15);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 800, 200, solid(255, 0, 0));
    sb::FillStyle g;
    g.kind = sb::FillKind::Linear;
    const double s = 20 * 20 / 32768.0;
    g.matrix = {s, 0, 0, s, 30 * 20, 0};
    g.gradient.stops = {{0, {0, 0, 0, 0}}, {255, {255, 255, 255, 255}}};
    mb.rectangle(2, 0, 0, 800, 200, g);
    sb::MovieBuilder cut(40, 10);
    cut.place(1, 2);
    cut.showFrame();
    mb.sprite(3, cut);
    sb::MovieBuilder layer(40, 10);
    layer.place(1, 1);
    layer.place3(2, 3, {}, {}, uint8_t(11));
    layer.showFrame();
    mb.sprite(4, layer);
    mb.place3(1, 4, {}, {}, uint8_t(2));
    mb.showFrame();
    const QImage img = renderFrame(mb.finish());
    ASSERT_FALSE(img.isNull());
    // At x 25 the ramp's entry is 70 (its centre 0.275 of the way), at 35 it is 198.
    EXPECT_EQ(
        test_support::checkPixels(
            img,
            {{2, 5, {255, 0, 0}, 0}, {19, 5, {255, 0, 0}, 0}, {25, 5, {255, 185, 185}, 2}, {35, 5, {255, 57, 57}, 2}}),
        "");
}

// A clip in alpha mode inside a layer takes away from the layer only where it lies: what the
// layer holds right beside its edges stays whole, and under it what its alpha leaves.
TEST(Render, AlphaModeTakesAwayOnlyWhereTheClipLies) {
    sb::MovieBuilder mb(40, 40);
    mb.background({255, 255, 255});
    mb.rectangle(1, 0, 0, 800, 800, solid(255, 0, 0));
    mb.rectangle(2, 0, 0, 200, 200, solid(0, 0, 0, 128));
    sb::MovieBuilder cut(40, 40);
    cut.place(1, 2);
    cut.showFrame();
    mb.sprite(3, cut);
    sb::MovieBuilder layer(40, 40);
    layer.place(1, 1);
    layer.place3(2, 3, {1, 0, 0, 1, 200, 200}, {}, uint8_t(11));
    layer.showFrame();
    mb.sprite(4, layer);
    mb.place3(1, 4, {}, {}, uint8_t(2));
    mb.showFrame();
    const QImage img = renderFrame(mb.finish());
    ASSERT_FALSE(img.isNull());
    for (QPoint beside : {QPoint(9, 15), QPoint(15, 9), QPoint(20, 15), QPoint(15, 20), QPoint(2, 2)})
        EXPECT_EQ(img.pixel(beside), qRgb(255, 0, 0)) << beside.x() << "," << beside.y();
    const QColor under = img.pixelColor(15, 15);
    EXPECT_EQ(under.red(), 255);
    EXPECT_NEAR(under.green(), 127, 3);
}

namespace {
// The text of `kind` (0 static text in an embedded font, 1 a field in that font, 2 a field in a
// device font) at depth 1, black: alone, or as the mask of a red rectangle over the stage.
std::vector<uint8_t> textMovie(int kind, bool asMask) {
    sb::MovieBuilder mb(100, 40);
    mb.background({255, 255, 255});
    const int em = 1024;
    // 'A' a square of one em, 'B' a quarter-em bar; with advances for the field.
    if (kind == 2) mb.font(3, {}, 2);
    else
        mb.font(3, {{{0, -em}, {em, -em}, {em, 0}, {0, 0}}, {{0, -em}, {em / 4, -em}, {em / 4, 0}, {0, 0}}}, 2,
                {int16_t(em * 3 / 2), int16_t(em / 2)});
    if (kind == 0) {
        sb::MovieBuilder::GlyphRun run{3, 400, {0, 0, 0, 255}, 100, 600, {{0, 600}, {1, 300}, {0, 0}}};
        mb.text(4, {}, {run});
    } else {
        sb::MovieBuilder::Field f;
        f.xMax = 1900;
        f.yMax = 700;
        f.fontId = 3;
        f.height = 400;
        f.color = {0, 0, 0, 255};
        f.text = kind == 1 ? "ABA" : "Hello";
        f.useOutlines = kind == 1;
        mb.editText(4, f);
    }
    const sb::Matrix at{1, 0, 0, 1, 200, 100};
    if (asMask) {
        mb.rectangle(5, 0, 0, 2000, 800, solid(255, 0, 0));
        sb::BitWriter w;  // PlaceObject2 of the text, clipping depth 2
        w.u8(0x02 | 0x04 | 0x40);
        w.u16(1);
        w.u16(4);
        sb::writeMatrix(w, at);
        w.u16(2);
        mb.tag(26, w.take());
        mb.place(2, 5);
    } else {
        mb.place(1, 4, at);
    }
    mb.showFrame();
    return mb.finish();
}
}  // namespace

// A text masks by its glyphs, as a shape does by its fills: static text, a field of embedded
// glyphs and a field in a device font each let the content show where they would draw
// themselves, and nowhere else. Pixels the text covers whole come through red; pixels it leaves
// white stay white; device glyphs, drawn from their hinted masks, may differ along the edges.
TEST(Render, TextMasksClipToTheirGlyphs) {
    for (int kind : {0, 1, 2})
        for (auto quality : {platform::swf::render::Quality::Low, platform::swf::render::Quality::High}) {
            SCOPED_TRACE(std::string(kind == 0   ? "static text"
                                     : kind == 1 ? "embedded field"
                                                 : "device field") +
                         (quality == platform::swf::render::Quality::Low ? ", low quality" : ", high quality"));
            auto draw = [&](bool asMask) {
                return renderFrame(textMovie(kind, asMask), {.size = QSize(100, 40), .quality = quality});
            };
            const QImage text = draw(false), masked = draw(true);
            ASSERT_FALSE(text.isNull());
            ASSERT_FALSE(masked.isNull());
            int inked = 0, shown = 0, stray = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 100; ++x) {
                    const QColor t = text.pixelColor(x, y), k = masked.pixelColor(x, y);
                    const bool red = k.red() > 200 && k.green() < 60;
                    if (t.red() < 30) {
                        ++inked;
                        shown += red;
                    } else if (t.red() == 255) {
                        stray += k.green() < 200;
                    }
                }
            EXPECT_GT(inked, 40);
            const bool hinted = kind == 2;
            EXPECT_GE(shown, hinted ? inked * 8 / 10 : inked) << "of " << inked << " inked pixels";
            EXPECT_LE(stray, hinted ? inked / 5 : 0) << "red where the text leaves white";
        }
}
