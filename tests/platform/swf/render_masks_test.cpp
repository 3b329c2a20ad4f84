// Masks let through what their shapes fill: the content seen through a mask covers the pixels the
// mask's shape covers drawn plain, exactly at low quality, and up to edge pixels above it.

#include "platform/swf/render/renderer.h"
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
namespace sb = swfbuild;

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

QImage draw(const std::vector<uint8_t>& bytes, Quality quality) {
    std::string error;
    auto m = Movie::load(bytes, {}, &error);
    EXPECT_TRUE(m) << error;
    if (!m) return {};
    Renderer r(m);
    r.setQuality(quality);
    return r.render(m->stateAt(0), QSize(kWidth, kHeight), QImage::Format_RGB32);
}

// How much of a pixel is red over white, 0 to 255.
int redCover(QRgb c) { return 255 - qGreen(c); }

}  // namespace

// Low quality: the content seen through the mask is exactly the shape's own pixels.
TEST(RenderMasks, LowQualityMaskLetsThroughExactlyWhatItsShapeFills) {
    for (const ShapeCase& c : shapeCases())
        for (const Placement& at : kPlacements) {
            SCOPED_TRACE(c.name + ", " + at.name);
            const QImage plain = draw(maskMovie(c, at, false), Quality::Low);
            const QImage masked = draw(maskMovie(c, at, true), Quality::Low);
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
            const QImage plain = draw(maskMovie(c, at, false), Quality::High);
            const QImage masked = draw(maskMovie(c, at, true), Quality::High);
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
        const QImage plain = draw(movie(false), Quality::Low), masked = draw(movie(true), Quality::Low);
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
