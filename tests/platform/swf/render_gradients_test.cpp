// Gradient geometry against a plain numerical solution, and how a ramp's records colour it.

#include "platform/swf/render/gradient_geometry.h"
#include "platform/swf/render/renderer.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

using namespace platform::swf;
using platform::swf::render::Quality;
using platform::swf::render::Renderer;
namespace sb = swfbuild;

namespace {

constexpr double kR = 16384;  // the gradient circle's radius in its square

// Where along the ray from `f` through `p` a convex outline is met: the distance s from `f` at
// which `outside(f + s u)` turns true, found by halving, u the unit direction.
template <typename Outside>
double distanceToOutline(double fx, double fy, double ux, double uy, double far, Outside outside) {
    double lo = 0, hi = far;
    for (int k = 0; k < 80; ++k) {
        const double mid = (lo + hi) / 2;
        (outside(fx + mid * ux, fy + mid * uy) ? hi : lo) = mid;
    }
    return (lo + hi) / 2;
}

// The part of the way from the focal point out to the circle a point of the gradient square lies,
// by halving along the ray: with no formula for the meeting point.
double bisectedPosition(double focal, double x, double y) {
    const double f = std::clamp(focal, -render::kMaxFocal, render::kMaxFocal) * kR;
    const double dx = x - f, dy = y, d = std::hypot(dx, dy);
    if (d == 0) return 0;
    const double s =
        distanceToOutline(f, 0, dx / d, dy / d, 4 * kR, [](double px, double py) { return std::hypot(px, py) > kR; });
    return d / s;
}

// Spread modes worked out on their own: the ramp held at its ends, mirrored back and forth, or
// started over.
double spreadByHand(SpreadMode spread, double t) {
    if (spread == SpreadMode::Pad) return std::clamp(t, 0.0, 1.0);
    if (spread == SpreadMode::Repeat) return t - std::floor(t);
    const double a = std::abs(t), whole = std::floor(a), part = a - whole;
    return int64_t(whole) % 2 == 0 ? part : 1 - part;
}

const std::vector<double> kFocals = {-1, -0.99, -0.75, -0.5, -0.2, 0, 0.3, 0.5, 0.75, 0.99, 1};
const std::vector<SpreadMode> kSpreads = {SpreadMode::Pad, SpreadMode::Reflect, SpreadMode::Repeat};

std::string spreadName(SpreadMode s) {
    return s == SpreadMode::Pad ? "pad" : s == SpreadMode::Reflect ? "reflect" : "repeat";
}

// How far apart two ramp positions are; for repeat, across the seam where 1 starts over at 0.
double apart(SpreadMode spread, double a, double b) {
    const double d = std::abs(a - b);
    return spread == SpreadMode::Repeat ? std::min(d, 1 - d) : d;
}

}  // namespace

// A point's ramp position, for every focal ratio and spread mode, inside the circle and out to
// nearly three radii, against halving along the ray from the focal point.
TEST(RenderGradients, FocalPositionMatchesHalvingAlongTheRay) {
    for (double focal : kFocals)
        for (SpreadMode spread : kSpreads) {
            SCOPED_TRACE("focal " + std::to_string(focal) + ", " + spreadName(spread));
            int checked = 0;
            for (int i = -22; i <= 22; ++i)
                for (int j = -22; j <= 22; ++j) {
                    const double x = i * 2011.0 + 7, y = j * 1987.0 - 3;
                    const double want = spreadByHand(spread, bisectedPosition(focal, x, y));
                    const double got = render::gradientRatio(FillKind::Focal, focal, spread, x, y);
                    ASSERT_LE(apart(spread, got, want), 1e-9) << "at " << x << ", " << y;
                    ++checked;
                }
            EXPECT_EQ(checked, 45 * 45);
        }
}

// Radial is focal at the centre; a focal ratio does not move it. Linear runs across x alone.
TEST(RenderGradients, RadialAndLinearPositions) {
    for (SpreadMode spread : kSpreads)
        for (int i = -9; i <= 9; ++i)
            for (int j = -9; j <= 9; ++j) {
                const double x = i * 4100.0 + 11, y = j * 3900.0;
                EXPECT_NEAR(render::gradientRatio(FillKind::Radial, 0.75, spread, x, y),
                            spreadByHand(spread, bisectedPosition(0, x, y)), 1e-9);
                EXPECT_NEAR(render::gradientRatio(FillKind::Linear, 0.75, spread, x, y),
                            spreadByHand(spread, (x + kR) / (2 * kR)), 1e-12);
            }
    // The ends: the focal point itself starts the ramp, the circle ends it.
    EXPECT_EQ(render::gradientPosition(FillKind::Focal, 0.5, 0.5 * kR, 0), 0);
    EXPECT_NEAR(render::gradientPosition(FillKind::Focal, 0.5, -kR, 0), 1, 1e-12);
    EXPECT_NEAR(render::gradientPosition(FillKind::Focal, 0.5, 0, kR), 1, 1e-12);
    EXPECT_NEAR(render::gradientPosition(FillKind::Focal, -0.5, 0, -kR), 1, 1e-12);
}

namespace {

double fixed16(double v) { return std::lround(v * 65536) / 65536.0; }

struct GradientMatrix {
    std::string name;
    sb::Matrix m;  // scale and turn as 16.16 holds them
};

// A 64 x 64 stage filled by a focal gradient whose ramp is red in the ratio's level (0 black to
// 255 red), under `m`.
std::vector<uint8_t> focalMovie(const sb::Matrix& m, double focal, SpreadMode spread, sb::Fill::Kind kind) {
    sb::MovieBuilder mb(64, 64);
    mb.background({255, 255, 255});
    sb::Fill f;
    f.kind = kind;
    f.matrix = m;
    f.stops = {{0, {0, 0, 0, 255}}, {255, {255, 0, 0, 255}}};
    f.spread = uint8_t(spread);
    f.focal = focal;
    mb.rectangle(1, -200, -200, 64 * 20 + 400, 64 * 20 + 400, f, 0, {}, true);
    mb.place(1, 1);
    mb.showFrame();
    return mb.finish();
}

QImage draw(const std::vector<uint8_t>& bytes, Quality quality, QSize size) {
    std::string error;
    auto movie = Movie::load(bytes, {}, &error);
    EXPECT_TRUE(movie) << error;
    if (!movie) return {};
    Renderer r(movie);
    r.setQuality(quality);
    return r.render(movie->stateAt(0), size, QImage::Format_RGB32);
}

}  // namespace

// Drawn, under turned, sheared and stretched matrices: each pixel shows the ramp entry the halving
// finds in the shape's own space, along the ray from the focal point's place to the ellipse the
// circle becomes, for each spread mode and focal ratios from -1 to 1 (as 8.8 stores them).
TEST(RenderGradients, FocalGradientPixelsMatchHalvingInTheShape) {
    auto turned = [](double scale, double angle, double shear, int32_t tx, int32_t ty) {
        const double c = std::cos(angle), s = std::sin(angle);
        // Turn, then shear along x: [c -s; s c] * [1 shear; 0 1], all times scale.
        return sb::Matrix{fixed16(scale * c),
                          fixed16(scale * s),
                          fixed16(scale * (c * shear - s)),
                          fixed16(scale * (s * shear + c)),
                          tx,
                          ty};
    };
    const std::vector<GradientMatrix> matrices = {
        {"upright", {fixed16(0.03), 0, 0, fixed16(0.03), 640, 620}},
        {"turned", turned(0.025, 0.7, 0, 600, 660)},
        {"sheared", turned(0.028, -0.4, 0.6, 700, 600)},
        {"stretched and turned", {fixed16(0.045), fixed16(0.012), fixed16(-0.008), fixed16(0.02), 560, 700}},
    };
    for (const GradientMatrix& gm : matrices)
        for (double focal : {-1.0, -253 / 256.0, -0.5, 0.0, 0.25, 0.75, 253 / 256.0, 1.0})
            for (SpreadMode spread : kSpreads) {
                SCOPED_TRACE(gm.name + ", focal " + std::to_string(focal) + ", " + spreadName(spread));
                const QImage img = draw(focalMovie(gm.m, focal, spread, sb::Fill::Focal), Quality::High, {64, 64});
                ASSERT_FALSE(img.isNull());
                const sb::Matrix& m = gm.m;
                const double det = m.sx * m.sy - m.r1 * m.r0;
                // The gradient square's point under a shape point: the matrix undone by hand.
                auto toSquare = [&](double px, double py) {
                    const double dx = px - m.tx, dy = py - m.ty;
                    return std::pair{(m.sy * dx - m.r1 * dy) / det, (-m.r0 * dx + m.sx * dy) / det};
                };
                const double f = std::clamp(focal, -render::kMaxFocal, render::kMaxFocal) * kR;
                const double fx = m.sx * f + m.tx, fy = m.r0 * f + m.ty;  // the focal point in the shape
                int off = 0, checked = 0;
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x) {
                        // The pixel's sample in twips: its centre, a hair up and left at high quality.
                        const double px = (x + 0.5 - 1.0 / 256) * 20, py = (y + 0.5 - 1.0 / 256) * 20;
                        const double dx = px - fx, dy = py - fy, d = std::hypot(dx, dy);
                        double t = 0;
                        if (d > 0) {
                            const double s = distanceToOutline(fx, fy, dx / d, dy / d, 1e6, [&](double qx, double qy) {
                                const auto [gx, gy] = toSquare(qx, qy);
                                return std::hypot(gx, gy) > kR;
                            });
                            t = d / s;
                        }
                        t = spreadByHand(spread, t);
                        // Entry i stands at the i-th 256th of the way; a repeat past the last
                        // entry's half starts over.
                        int want = int(std::floor(t * 256 + 0.5));
                        if (want > 255) want = spread == SpreadMode::Repeat ? 0 : 255;
                        // Within a hair of the seam a repeat may show either end.
                        if (spread == SpreadMode::Repeat && (t * 256 > 254 || t * 256 < 1)) continue;
                        ++checked;
                        const int got = qRed(img.pixel(x, y));
                        if (std::abs(got - want) > 1 || qGreen(img.pixel(x, y)) != 0) {
                            if (++off <= 5)
                                ADD_FAILURE() << "pixel " << x << "," << y << " red " << got << " want " << want;
                        }
                    }
                EXPECT_EQ(off, 0);
                EXPECT_GT(checked, 3000);
            }
}

namespace {

// One row of 256 pixels drawn by a linear gradient whose ratio r falls on pixel r's centre.
QImage gradientRow(const std::vector<std::pair<uint8_t, platform::swf::Rgba>>& stops, Quality quality,
                   uint8_t interpolation = 0) {
    sb::MovieBuilder mb(256, 4);
    mb.background({255, 255, 255});
    sb::Fill f;
    f.kind = sb::Fill::Linear;
    f.matrix = {256 * 20 / 32768.0, 0, 0, 256 * 20 / 32768.0, 128 * 20, 0};
    f.stops = stops;
    f.interpolation = interpolation;
    mb.rectangle(1, 0, 0, 256 * 20, 4 * 20, f, 0, {}, true);
    mb.place(1, 1);
    mb.showFrame();
    return draw(mb.finish(), quality, {256, 4});
}

}  // namespace

// Records with equal ratios make a hard step: their ratio itself still shows the earlier record's
// colour, the later record's colour goes on from the next ratio (several at one ratio: the last
// of them). Before the first record's ratio its colour shows, past the last record's the last
// colour: the ramp runs from colour to colour between the records and holds at either end. A
// record whose ratio lies behind its predecessor's is hidden, and past the highest ratio the record
// after the one that reached it shows, as the reference pictures of such ramps show.
TEST(RenderGradients, EqualRatiosStepToTheLaterRecordAndTheEndsHoldTheirColours) {
    const platform::swf::Rgba blue{0, 0, 255, 255}, green{0, 255, 0, 255}, red{255, 0, 0, 255}, black{0, 0, 0, 255};
    auto mix = [](platform::swf::Rgba a, platform::swf::Rgba b, double t) {
        auto c = [&](int u, int v) { return int(std::lround(u * (1 - t) + v * t)); };
        return qRgb(c(a.r, b.r), c(a.g, b.g), c(a.b, b.b));
    };
    struct Case {
        std::string name;
        std::vector<std::pair<uint8_t, platform::swf::Rgba>> stops;
        std::vector<QRgb> want;  // entry by entry
        std::vector<bool> own;   // where the entry is a record's own colour
        int lightLonger = -1;    // in linear light: the entry where a hidden record's predecessor shows on
    };
    std::vector<Case> cases;
    auto add = [&](std::string name, std::vector<std::pair<uint8_t, platform::swf::Rgba>> stops, auto entry) {
        Case c{std::move(name), std::move(stops), {}, {}};
        for (int i = 0; i < 256; ++i) {
            const auto [a, b, t] = entry(i);
            c.want.push_back(mix(a, b, t));
            c.own.push_back(t == 0 || t == 1);
        }
        cases.push_back(std::move(c));
    };
    using E = std::tuple<platform::swf::Rgba, platform::swf::Rgba, double>;
    add("a step at 100", {{40, blue}, {100, green}, {100, red}, {200, black}}, [&](int i) {
        return i < 40     ? E{blue, blue, 0}
               : i <= 100 ? E{blue, green, (i - 40) / 60.0}
               : i <= 200 ? E{red, black, (i - 100) / 100.0}
                          : E{black, black, 0};
    });
    add("three at one ratio", {{0, blue}, {128, green}, {128, black}, {128, red}, {255, blue}}, [&](int i) {
        return i <= 128 ? E{blue, green, i / 128.0} : E{red, blue, (i - 128) / 127.0};
    });
    add("steps at both ends", {{0, red}, {0, green}, {255, blue}, {255, black}}, [&](int i) {
        return i == 0 ? E{red, red, 0} : E{green, blue, i / 255.0};
    });
    add("a record behind its predecessor", {{60, red}, {180, green}, {120, blue}, {240, black}}, [&](int i) {
        return i <= 60    ? E{red, red, 0}
               : i <= 180 ? E{red, green, (i - 60) / 120.0}
               : i <= 240 ? E{blue, black, (i - 120) / 120.0}
                          : E{black, black, 0};
    });
    add("past the highest", {{30, green}, {200, red}, {90, blue}}, [&](int i) {
        return i <= 30 ? E{green, green, 0} : i <= 200 ? E{green, red, (i - 30) / 170.0} : E{blue, blue, 0};
    });
    // Built ratio by ratio in linear light, the ramp moves on by one record a ratio: the red of
    // ratio 200 shows one ratio longer there.
    cases.back().lightLonger = 201;
    for (const Case& c : cases)
        for (Quality q : {Quality::High, Quality::Low})
            for (uint8_t interpolation : {0, 1}) {
                SCOPED_TRACE(c.name + (q == Quality::High ? ", high quality" : ", low quality") +
                             (interpolation ? ", linear light" : ""));
                const QImage row = gradientRow(c.stops, q, interpolation);
                ASSERT_FALSE(row.isNull());
                int off = 0, checked = 0;
                for (int x = 0; x < 256; ++x) {
                    // Mixed in linear light only the records' own colours are checked.
                    if (interpolation && (!c.own[size_t(x)] || x == c.lightLonger)) continue;
                    ++checked;
                    const QRgb got = row.pixel(x, 2), want = c.want[size_t(x)];
                    const bool near = std::abs(qRed(got) - qRed(want)) <= 1 &&
                                      std::abs(qGreen(got) - qGreen(want)) <= 1 &&
                                      std::abs(qBlue(got) - qBlue(want)) <= 1;
                    if (!near && ++off <= 5)
                        ADD_FAILURE() << "pixel " << x << " is " << std::hex << got << " want " << want;
                }
                EXPECT_EQ(off, 0);
                EXPECT_GT(checked, 0);
            }
}

// A gradient hairline (thinner than a pixel, so a pixel wide whatever the scale) shows the colours
// the same gradient fills its pixels with: both looked up by one rule, focal point included.
TEST(RenderGradients, GradientHairlinesShowTheFillsColours) {
    for (SpreadMode spread : kSpreads)
        for (double focal : {-0.75, 0.0, 0.5, 253 / 256.0}) {
            SCOPED_TRACE("focal " + std::to_string(focal) + ", " + spreadName(spread));
            sb::Fill f;
            f.kind = sb::Fill::Focal;
            f.matrix = {fixed16(0.03), fixed16(0.01), fixed16(-0.012), fixed16(0.025), 700, 170};
            f.stops = {{0, {0, 0, 0, 255}}, {100, {0, 200, 0, 255}}, {255, {255, 0, 255, 255}}};
            f.spread = uint8_t(spread);
            f.focal = focal;
            auto movie = [&](bool line) {
                sb::MovieBuilder mb(64, 16);
                mb.background({255, 255, 255});
                // Along the middle of row 8, or a rectangle over the stage.
                if (line) mb.filledLine(1, 0, 170, 64 * 20, 170, 8, f);
                else mb.rectangle(1, 0, 0, 64 * 20, 16 * 20, f, 0, {}, true);
                mb.place(1, 1);
                mb.showFrame();
                return mb.finish();
            };
            const QImage line = draw(movie(true), Quality::High, {64, 16});
            const QImage fill = draw(movie(false), Quality::High, {64, 16});
            ASSERT_FALSE(line.isNull());
            ASSERT_FALSE(fill.isNull());
            int off = 0;
            for (int x = 1; x < 63; ++x) {
                const QRgb a = line.pixel(x, 8), b = fill.pixel(x, 8);
                const int d = std::max(
                    {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                if (d > 1 && ++off <= 5) ADD_FAILURE() << "pixel " << x << " line " << std::hex << a << " fill " << b;
            }
            EXPECT_EQ(off, 0);
            EXPECT_EQ(line.pixel(30, 3), qRgb(255, 255, 255)) << "the line is a hairline";
        }
}
