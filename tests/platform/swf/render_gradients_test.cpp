// Gradient geometry against a plain numerical solution, and how a ramp's records colour it.

#include "platform/swf/render/gradient_geometry.h"
#include "platform/swf/render/renderer.h"
#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/render/render_frame.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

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
using test_support::renderFrame;
namespace sb = swfbuild;
using swfbuild::solid;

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
std::vector<uint8_t> focalMovie(const sb::Matrix& m, double focal, SpreadMode spread, sb::FillKind kind) {
    sb::MovieBuilder mb(64, 64);
    mb.background({255, 255, 255});
    sb::FillStyle f;
    f.kind = kind;
    f.matrix = sb::typed(m);
    f.gradient.stops = {{0, {0, 0, 0, 255}}, {255, {255, 0, 0, 255}}};
    f.gradient.spread = SpreadMode(spread);
    f.gradient.focal = focal;
    mb.rectangle(1, -200, -200, 64 * 20 + 400, 64 * 20 + 400, f, 0, {}, true);
    mb.place(1, 1);
    mb.showFrame();
    return mb.finish();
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
                const QImage img = renderFrame(focalMovie(gm.m, focal, spread, sb::FillKind::Focal),
                                               {.size = {64, 64}, .quality = Quality::High});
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
QImage gradientRow(const std::vector<sb::GradientStop>& stops, Quality quality, uint8_t interpolation = 0) {
    sb::MovieBuilder mb(256, 4);
    mb.background({255, 255, 255});
    sb::FillStyle f;
    f.kind = sb::FillKind::Linear;
    f.matrix = {256 * 20 / 32768.0, 0, 0, 256 * 20 / 32768.0, 128 * 20, 0};
    f.gradient.stops = stops;
    f.gradient.interpolation = InterpolationMode(interpolation);
    mb.rectangle(1, 0, 0, 256 * 20, 4 * 20, f, 0, {}, true);
    mb.place(1, 1);
    mb.showFrame();
    return renderFrame(mb.finish(), {.size = {256, 4}, .quality = quality});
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
        std::vector<sb::GradientStop> stops;
        std::vector<QRgb> want;  // entry by entry
        std::vector<bool> own;   // where the entry is a record's own colour
        int lightLonger = -1;    // in linear light: the entry where a hidden record's predecessor shows on
    };
    std::vector<Case> cases;
    auto add = [&](std::string name, std::vector<sb::GradientStop> stops, auto entry) {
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
            sb::FillStyle f;
            f.kind = sb::FillKind::Focal;
            f.matrix = {fixed16(0.03), fixed16(0.01), fixed16(-0.012), fixed16(0.025), 700, 170};
            f.gradient.stops = {{0, {0, 0, 0, 255}}, {100, {0, 200, 0, 255}}, {255, {255, 0, 255, 255}}};
            f.gradient.spread = SpreadMode(spread);
            f.gradient.focal = focal;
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
            const QImage line = renderFrame(movie(true), {.size = {64, 16}, .quality = Quality::High});
            const QImage fill = renderFrame(movie(false), {.size = {64, 16}, .quality = Quality::High});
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

TEST(Render, LinearAndRadialGradients) {
    sb::MovieBuilder mb(256, 64);
    mb.background({255, 0, 0});
    sb::FillStyle lin;
    lin.kind = sb::FillKind::Linear;
    double s = 256 * 20 / 32768.0;
    lin.matrix = {s, 0, 0, s, 128 * 20, 16 * 20};
    lin.gradient.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    mb.rectangle(1, 0, 0, 256 * 20, 32 * 20, lin);
    sb::FillStyle rad;
    rad.kind = sb::FillKind::Radial;
    double rs = 64 * 20 / 32768.0;  // radius 32 px
    rad.matrix = {rs, 0, 0, rs, 32 * 20, 48 * 20};
    rad.gradient.stops = {{0, {0, 0, 255, 255}}, {255, {0, 255, 0, 255}}};
    mb.rectangle(2, 0, 32 * 20, 256 * 20, 32 * 20, rad);
    mb.place(1, 1);
    mb.place(2, 2);
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    EXPECT_EQ(test_support::checkPixels(img, {{0, 8, {0, 0, 0}, 3},
                                              {128, 8, {128, 128, 128}, 3},
                                              {64, 8, {64, 64, 64}, 3},
                                              {255, 8, {255, 255, 255}, 3},
                                              {32, 48, {0, 0, 255}, 10},
                                              {48, 48, {0, 128, 128}, 12},
                                              {200, 48, {0, 255, 0}, 0}}),
              "");
}

// Between a transparent and an opaque stop the colours mix as well as the alphas: half way from
// clear blue to green is half-covering teal, not half-covering green.
TEST(Render, GradientStopsMixColourAndAlphaApart) {
    sb::MovieBuilder mb(256, 32);
    sb::FillStyle lin;
    lin.kind = sb::FillKind::Linear;
    double s = 256 * 20 / 32768.0;
    lin.matrix = {s, 0, 0, s, 128 * 20, 16 * 20};
    lin.gradient.stops = {{0, {0, 0, 255, 0}}, {255, {0, 255, 0, 255}}};
    mb.rectangle(1, 0, 0, 256 * 20, 32 * 20, lin);
    mb.place(1, 1);
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    EXPECT_EQ(test_support::checkPixels(
                  img, {{0, 16, {255, 255, 255}, 3}, {128, 16, {128, 191, 191}, 3}, {255, 16, {0, 255, 0}, 3}}),
              "");
}

TEST(Render, GradientSpreadModesAndFocalPoint) {
    // A linear gradient from black to white over the middle 20 px of a 60 px wide strip.
    struct Case {
        uint8_t spread;
        int x;
        int want;
    } cases[] = {
        {0, 5, 0},   {0, 30, 128}, {0, 55, 255},  // pad: the end colours go on
        {1, 25, 64}, {1, 45, 191}, {1, 50, 128},  // reflect: back down after the end
        {2, 45, 64}, {2, 55, 191},                // repeat: starts again
    };
    for (auto& c : cases) {
        sb::MovieBuilder mb(60, 10);
        sb::FillStyle g;
        g.kind = sb::FillKind::Linear;
        double s = 20 * 20 / 32768.0;
        g.matrix = {s, 0, 0, s, 30 * 20, 0};
        g.gradient.spread = SpreadMode(c.spread);
        g.gradient.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
        mb.rectangle(1, 0, 0, 60 * 20, 10 * 20, g, 0, {}, true);
        mb.place(1, 1);
        mb.showFrame();
        QImage img = renderFrame(mb.finish());
        EXPECT_NEAR(img.pixelColor(c.x, 5).red(), c.want, 14) << "spread " << int(c.spread) << " x " << c.x;
    }
    // Focal: the bright centre moves towards the focal point.
    sb::MovieBuilder mb(64, 64);
    sb::FillStyle g;
    g.kind = sb::FillKind::Focal;
    double s = 64 * 20 / 32768.0;
    g.matrix = {s, 0, 0, s, 32 * 20, 32 * 20};
    g.gradient.focal = 0.75;
    g.gradient.stops = {{0, {255, 255, 255, 255}}, {255, {0, 0, 0, 255}}};
    mb.rectangle(1, 0, 0, 64 * 20, 64 * 20, g, 0, {}, true);
    mb.place(1, 1);
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    EXPECT_GT(img.pixelColor(50, 32).red(), 200);
    EXPECT_LT(img.pixelColor(14, 32).red(), img.pixelColor(50, 32).red() - 60);
}

// Each pixel shows the gradient's 256-entry ramp at its centre, in each spread mode: at low
// quality entry i sits in the middle of the i-th 256th of the way and between two entries the
// colour is mixed from both; antialiased the entry nearest the centre shows, entry i at the i-th
// 256th. A black-to-white gradient over 64 px of a 192 px strip, exactly: the two agree here.
TEST(Render, GradientPixelSamplesTheRampAtItsCentre) {
    for (int spread : {0, 1, 2}) {
        for (auto quality : {render::Quality::Low, render::Quality::High}) {
            SCOPED_TRACE(testing::Message() << "spread " << spread << " quality " << int(quality));
            sb::MovieBuilder mb(192, 4);
            sb::FillStyle g;
            g.kind = sb::FillKind::Linear;
            const double s = 64 * 20 / 32768.0;
            g.matrix = {s, 0, 0, s, 32 * 20, 0};
            g.gradient.spread = SpreadMode(spread);
            g.gradient.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
            mb.rectangle(1, 0, 0, 192 * 20, 4 * 20, g, 0, {}, true);
            mb.place(1, 1);
            mb.showFrame();
            const QImage img = renderFrame(mb.finish(), {.size = QSize(192, 4), .quality = quality});
            int wrong = 0;
            for (int x = 0; x < 192; ++x) {
                double t = (x + 0.5) / 64;
                if (spread == 0) t = std::min(t, 1.0);
                else if (spread == 1) t = std::fmod(t, 2.0) > 1 ? 2 - std::fmod(t, 2.0) : std::fmod(t, 2.0);
                else t -= std::floor(t);
                const int want = int(std::lround(std::clamp(t * 256 - 0.5, 0.0, 255.0)));
                if (qRed(img.pixel(x, 2)) != want) ++wrong;
                EXPECT_EQ(qRed(img.pixel(x, 2)), want) << "x " << x;
                if (wrong > 3) break;
            }
        }
    }
}

// A line drawn with a gradient samples the same ramp a gradient fill does, at pixel centres, at
// both qualities and in linear light too.
TEST(Render, GradientLineSamplesTheFillsRamp) {
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        for (auto quality : {render::Quality::Low, render::Quality::High}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " quality " << int(quality));
            sb::FillStyle g;
            g.kind = sb::FillKind::Linear;
            const double s = 64 * 20 / 32768.0;
            g.matrix = {s, 0, 0, s, 32 * 20, 0};
            g.gradient.interpolation = InterpolationMode(mode);
            g.gradient.stops = {{0, {200, 10, 30, 255}}, {255, {20, 240, 90, 255}}};
            sb::MovieBuilder mb(96, 24);
            mb.rectangle(1, 0, 0, 96 * 20, 8 * 20, g, 0, {}, true);     // rows 0..7
            mb.filledLine(2, 0, 16 * 20, 96 * 20, 16 * 20, 8 * 20, g);  // rows 12..19
            mb.place(1, 1);
            mb.place(2, 2);
            mb.showFrame();
            const QImage img = renderFrame(mb.finish(), {.size = QSize(96, 24), .quality = quality});
            int wrong = 0;
            for (int x = 0; x < 96 && wrong < 3; ++x)
                if (img.pixel(x, 4) != img.pixel(x, 16)) {
                    ++wrong;
                    ADD_FAILURE() << "x " << x << ": line " << std::hex << img.pixel(x, 16) << ", fill "
                                  << img.pixel(x, 4);
                }
            EXPECT_NE(img.pixel(10, 16), img.pixel(50, 16)) << "the line shows the gradient";
        }
    }
}

// Mixed in linear light, the stops go through eight-bit linear levels, the fraction dropped: a
// dark channel that two stops share comes back darker (20 is 13 throughout, 25 is 22, 14 is 13),
// and half way between red and blue is brighter than in the plain mix.
TEST(Render, LinearRgbGradientKeepsEightBitLinearLevels) {
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        sb::MovieBuilder mb(256, 8);
        sb::FillStyle g;
        g.kind = sb::FillKind::Linear;
        const double s = 256 * 20 / 32768.0;
        g.matrix = {s, 0, 0, s, 128 * 20, 0};
        g.gradient.interpolation = InterpolationMode(mode);
        g.gradient.stops = {{0, {255, 20, 25, 255}}, {255, {14, 20, 255, 255}}};
        mb.rectangle(1, 0, 0, 256 * 20, 8 * 20, g);
        mb.place(1, 1);
        mb.showFrame();
        const QImage img = renderFrame(mb.finish());
        const std::vector<test_support::PixelExpect> plain = {
            {0, 4, {255, 20, 25}, 0}, {128, 4, {134, 20, 140}, 1}, {255, 4, {14, 20, 255}, 0}};
        const std::vector<test_support::PixelExpect> linear = {
            {0, 4, {255, 13, 22}, 0}, {128, 4, {188, 13, 189}, 1}, {255, 4, {13, 13, 255}, 0}};
        EXPECT_EQ(test_support::checkPixels(img, mode ? linear : plain), "") << "mode " << int(mode);
    }
}

// In linear light a partly transparent mix goes into linear light premultiplied and has its alpha
// divided out there, so it comes out darker than the plain mix over white: a blue stop at alpha
// 140 shows 122,122,216 where premultiplying alone gives 123,126,255. Opaque stops are left alone.
TEST(Render, LinearRgbGradientDarkensPartlyTransparentColours) {
    struct Case {
        uint8_t mode;
        uint8_t alpha0, alpha1;
        std::vector<test_support::PixelExpect> at;
    } cases[] = {
        {1, 196, 140, {{0, 4, {228, 69, 74}, 1}, {128, 4, {186, 96, 186}, 1}, {255, 4, {122, 122, 216}, 1}}},
        {0, 196, 140, {{0, 4, {255, 74, 78}, 1}, {128, 4, {175, 100, 179}, 1}, {255, 4, {123, 126, 255}, 1}}},
        {1, 255, 255, {{0, 4, {255, 13, 22}, 0}, {255, 4, {13, 13, 255}, 0}}},
    };
    for (const auto& c : cases) {
        sb::MovieBuilder mb(256, 8);
        sb::FillStyle g;
        g.kind = sb::FillKind::Linear;
        const double s = 256 * 20 / 32768.0;
        g.matrix = {s, 0, 0, s, 128 * 20, 0};
        g.gradient.interpolation = InterpolationMode(c.mode);
        g.gradient.stops = {{0, {255, 20, 25, c.alpha0}}, {255, {14, 20, 255, c.alpha1}}};
        mb.rectangle(1, 0, 0, 256 * 20, 8 * 20, g);
        mb.place(1, 1);
        mb.showFrame();
        const QImage img = renderFrame(mb.finish());
        EXPECT_EQ(test_support::checkPixels(img, c.at), "") << "mode " << int(c.mode) << " alpha " << int(c.alpha1);
    }
}

// At low quality, in linear light a pixel mixes its two ramp entries in linear light too: across
// a hard edge (red and blue at the same ratio) a quarter, half and three quarters of the way show
// 225, 188 and 137 where the plain mix shows 191, 128 and 64, as the reference pictures of
// avm1_movieclip_begin_gradient_fill and avm1_movieclip_line_gradient_style (fixtures/swf/
// reference-movies, expected.png) mix their hard edges. Each entry spans 8 pixels. Antialiased
// nothing is mixed: red up to pixel 12, half-way between the entries, blue past it.
TEST(Render, LinearRgbGradientMixesTheEntriesOfAHardEdgeInLinearLight) {
    struct Case {
        uint8_t mode;
        int quarter, half, threeQuarters;
    } cases[] = {{1, 225, 188, 137}, {0, 191, 128, 64}};
    for (const auto& c : cases) {
        sb::MovieBuilder mb(32, 4);
        sb::FillStyle g;
        g.kind = sb::FillKind::Linear;
        const double s = 2048 * 20 / 32768.0;
        // Entry 128 (red) lies on the centre of pixel 12, entry 129 (blue) on that of pixel 20.
        g.matrix = {s, 0, 0, s, 170, 0};
        g.gradient.interpolation = InterpolationMode(c.mode);
        g.gradient.stops = {
            {0, {255, 0, 0, 255}}, {128, {255, 0, 0, 255}}, {128, {0, 0, 255, 255}}, {255, {0, 0, 255, 255}}};
        mb.rectangle(1, 0, 0, 32 * 20, 4 * 20, g);
        mb.place(1, 1);
        mb.showFrame();
        const std::vector<uint8_t> bytes = mb.finish();
        const QImage low = renderFrame(bytes, {.size = QSize(32, 4), .quality = Quality::Low});
        auto mix = [](int x, int red, int blue) { return test_support::PixelExpect{x, 2, QColor(red, 0, blue), 1}; };
        const std::vector<test_support::PixelExpect> at = {mix(10, 255, 0), mix(14, c.quarter, c.threeQuarters),
                                                           mix(16, c.half, c.half), mix(18, c.threeQuarters, c.quarter),
                                                           mix(22, 0, 255)};
        EXPECT_EQ(test_support::checkPixels(low, at), "") << "mode " << int(c.mode);
        const QImage high = renderFrame(bytes, {.size = QSize(32, 4)});
        const std::vector<test_support::PixelExpect> hard = {mix(10, 255, 0), mix(12, 255, 0), mix(13, 0, 255),
                                                             mix(16, 0, 255)};
        EXPECT_EQ(test_support::checkPixels(high, hard), "") << "antialiased, mode " << int(c.mode);
    }
}

// Antialiased, a pixel shows the single ramp entry nearest its centre. On a black-to-white
// gradient running up the stage, one entry a pixel, every centre lies half-way between two
// entries: the reference picture shows the upper one (row y shows entry 256 - y; fixtures/swf/
// reference-movies/visual_gradient_nonsequential_ratios/expected.png, drawn at high quality),
// taken here as the one on the pixel's top-left side, so running down the stage row y shows
// entry y. At low quality the entries are mixed, centred on their 256ths: row y shows 255 - y
// going up.
TEST(Render, AntialiasedGradientShowsTheNearestEntryTheTopLeftOneOnATie) {
    const double s = 256 * 20 / 32768.0;
    struct Case {
        const char* what;
        sb::Matrix matrix;
        render::Quality quality;
        int (*entry)(int y);
    } cases[] = {
        {"up, antialiased",
         {0, -s, s, 0, 2 * 20, 128 * 20},
         render::Quality::High,
         [](int y) { return std::min(255, 256 - y); }},
        {"down, antialiased", {0, s, s, 0, 2 * 20, 128 * 20}, render::Quality::High, [](int y) { return y; }},
        {"up, low quality", {0, -s, s, 0, 2 * 20, 128 * 20}, render::Quality::Low, [](int y) { return 255 - y; }},
    };
    for (const auto& c : cases) {
        sb::MovieBuilder mb(4, 256);
        sb::FillStyle g;
        g.kind = sb::FillKind::Linear;
        g.matrix = sb::typed(c.matrix);
        g.gradient.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
        mb.rectangle(1, 0, 0, 4 * 20, 256 * 20, g);
        mb.place(1, 1);
        mb.showFrame();
        const QImage img = renderFrame(mb.finish(), {.size = QSize(4, 256), .quality = c.quality});
        int wrong = 0;
        for (int y = 0; y < 256 && wrong < 4; ++y)
            if (qGreen(img.pixel(1, y)) != c.entry(y)) {
                ++wrong;
                ADD_FAILURE() << c.what << ": row " << y << " shows " << qGreen(img.pixel(1, y)) << ", want "
                              << c.entry(y);
            }
    }
}

// Mixed in sRGB, a ratio takes the first stop at or past it and the stop before that one: a stop
// whose ratio is below an earlier one's shows only where it mixes into the next, and equal ratios
// meet hard.
TEST(Render, GradientStopsOutOfOrderAndEqual) {
    struct Case {
        const char* what;
        std::vector<sb::GradientStop> stops;
        std::vector<std::pair<int, QColor>> at;  // x (the ratio) and the colour there
        uint8_t interpolation = 0;
    } cases[] = {
        {"out of order",
         {{50, {255, 0, 0, 255}}, {150, {0, 255, 0, 255}}, {100, {0, 0, 255, 255}}, {200, {255, 255, 255, 255}}},
         // 150..200 mixes blue (at 100) into white (at 200); beyond 200 the last stop, white.
         {{20, {255, 0, 0}},
          {100, {128, 128, 0}},
          {152, {132, 132, 255}},
          {198, {249, 249, 255}},
          {240, {255, 255, 255}}}},
        {"ends below the highest",
         {{0, {0, 0, 0, 255}}, {128, {255, 0, 0, 255}}, {64, {0, 0, 255, 255}}},
         // past 128 every ratio takes the last stop, though its own ratio is lower
         {{64, {128, 0, 0}}, {126, {251, 0, 0}}, {132, {0, 0, 255}}, {250, {0, 0, 255}}}},
        {"equal ratios",
         {{0, {0, 0, 0, 255}}, {128, {0, 255, 0, 255}}, {128, {0, 0, 255, 255}}, {255, {0, 0, 255, 255}}},
         {{124, {0, 247, 0}}, {132, {0, 0, 255}}}},
        // In linear light a ratio past a stop moves on by one stop only, so green, whose successor
        // lies behind it, holds one ratio longer (101) before blue mixes into white (102 on).
        {"behind its predecessor, in linear light",
         {{0, {255, 0, 0, 255}}, {100, {0, 255, 0, 255}}, {50, {0, 0, 255, 255}}, {200, {255, 255, 255, 255}}},
         {{99, {25, 254, 0}}, {101, {0, 255, 0}}, {102, {159, 159, 255}}, {198, {254, 254, 255}}},
         1},
        {"behind its predecessor, in sRGB",
         {{0, {255, 0, 0, 255}}, {100, {0, 255, 0, 255}}, {50, {0, 0, 255, 255}}, {200, {255, 255, 255, 255}}},
         {{101, {87, 87, 255}}, {102, {88, 88, 255}}}},
    };
    for (auto& c : cases) {
        sb::MovieBuilder mb(256, 8);
        sb::FillStyle g;
        g.kind = sb::FillKind::Linear;
        double s = 256 * 20 / 32768.0;
        g.matrix = {s, 0, 0, s, 128 * 20, 0};
        g.gradient.stops = c.stops;
        g.gradient.interpolation = InterpolationMode(c.interpolation);
        mb.rectangle(1, 0, 0, 256 * 20, 8 * 20, g, 0, {}, c.interpolation != 0);
        mb.place(1, 1);
        mb.showFrame();
        QImage img = renderFrame(mb.finish());
        std::vector<test_support::PixelExpect> probes;
        for (auto& [x, colour] : c.at) probes.push_back({x, 4, colour, 6});
        EXPECT_EQ(test_support::checkPixels(img, probes), "") << c.what;
    }
}
