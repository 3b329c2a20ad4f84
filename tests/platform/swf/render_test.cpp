#include "platform/swf/render/renderer.h"
#include "platform/swf/text/device_font.h"
#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/swf/swf_writer.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>

using namespace platform::swf;
using platform::swf::render::Renderer;
using platform::swf::text::DeviceFace;
namespace sb = swfbuild;
using swfbuild::solid;

namespace {
QImage renderFrame(const std::vector<uint8_t>& bytes, uint32_t frame, QSize size = {}) {
    std::string error;
    auto m = Movie::load(bytes, {}, &error);
    EXPECT_TRUE(m) << error;
    if (!m) return {};
    Renderer r(m);
    if (size.isEmpty()) size = QSize(m->stage().xMax / 20, m->stage().yMax / 20);
    return r.render(m->stateAt(frame), size);
}

std::vector<uint8_t> jpegOf(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, "JPEG", 95));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// 32 x 16: red left half, green right half.
QImage twoHalves() {
    QImage img(32, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) img.setPixelColor(x, y, x < 16 ? QColor(255, 0, 0) : QColor(0, 255, 0));
    return img;
}
}  // namespace

TEST(Render, BackgroundOnly) {
    sb::MovieBuilder mb(40, 30);
    mb.background({200, 100, 50});
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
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
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes, 0),
                                        {{10, 10, red, 0}, {49, 49, red, 0}, {50, 0, blue, 0}, {99, 49, blue, 0}}),
              "");
    // Square target: scaled by 2, centred vertically (rows 50..149), background above and below.
    EXPECT_EQ(test_support::checkPixels(
                  renderFrame(bytes, 0, {200, 200}),
                  {{50, 25, blue, 0}, {50, 52, red, 0}, {99, 147, red, 0}, {50, 152, blue, 0}, {150, 100, blue, 0}}),
              "");
    // Wide target: scaled by 2, centred horizontally (columns 100..299).
    EXPECT_EQ(test_support::checkPixels(
                  renderFrame(bytes, 0, {400, 100}),
                  {{50, 50, blue, 0}, {102, 50, red, 0}, {197, 98, red, 0}, {250, 50, blue, 0}, {350, 50, blue, 0}}),
              "");
    // Odd size, fractional scale: edges anti-aliased, insides exact.
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes, 0, {720, 576}),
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
    auto zws = support::swf::lzmaMovie(plain);
    ASSERT_EQ(zws.at(0), 'Z');
    const QImage a = renderFrame(plain, 0), b = renderFrame(zws, 0);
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
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes, 0), {{10, 10, red, 0}, {65, 25, white, 0}}), "");
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes, 1), {{10, 10, white, 0}, {65, 25, red, 0}}), "");
    EXPECT_EQ(test_support::checkPixels(renderFrame(bytes, 2), {{10, 10, white, 0}, {65, 25, white, 0}}), "");
}

TEST(Render, Jpeg2WithPrefixOnClippedBitmapFill) {
    auto jpeg = jpegOf(twoHalves());
    for (bool prefix : {true, false}) {
        sb::MovieBuilder mb(64, 32);
        mb.background({0, 0, 255});
        mb.jpeg2(7, jpeg, prefix);
        sb::Fill f;
        f.kind = sb::Fill::ClippedBitmap;
        f.bitmapId = 7;
        f.matrix = {20, 0, 0, 20, 0, 0};  // one bitmap pixel = one stage pixel
        mb.rectangle(1, 0, 0, 32 * 20, 16 * 20, f);
        // The same bitmap on a region smaller than the bitmap: only its right half shows.
        sb::Fill g = f;
        g.matrix = {20, 0, 0, 20, -16 * 20, 0};
        mb.rectangle(2, 0, 0, 16 * 20, 16 * 20, g);
        mb.place(1, 1);
        mb.place(2, 2, {1, 0, 0, 1, 40 * 20, 16 * 20});  // at (40,16)
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), 0);
        const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
        EXPECT_EQ(test_support::checkPixels(img, {{4, 8, red, 16},
                                                  {12, 4, red, 16},
                                                  {20, 8, green, 16},
                                                  {28, 12, green, 16},
                                                  {8, 24, blue, 0},
                                                  {48, 24, green, 16},
                                                  {60, 8, blue, 0},
                                                  {38, 24, blue, 0}}),
                  "")
            << "prefix " << prefix;
    }
}

TEST(Render, RepeatingBitmapFillAndJpegTables) {
    auto jpeg = jpegOf(twoHalves());
    sb::MovieBuilder mb(64, 16);
    mb.jpegWithTables(3, jpeg);
    sb::Fill f;
    f.kind = sb::Fill::RepeatBitmapHard;
    f.bitmapId = 3;
    f.matrix = {20, 0, 0, 20, 0, 0};
    mb.rectangle(1, 0, 0, 64 * 20, 16 * 20, f);
    mb.place(1, 1);
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
    const QColor red(255, 0, 0), green(0, 255, 0);
    EXPECT_EQ(
        test_support::checkPixels(img, {{8, 8, red, 16}, {24, 8, green, 16}, {40, 8, red, 16}, {56, 8, green, 16}}),
        "");
}

TEST(Render, LinearAndRadialGradients) {
    sb::MovieBuilder mb(256, 64);
    mb.background({255, 0, 0});
    sb::Fill lin;
    lin.kind = sb::Fill::Linear;
    double s = 256 * 20 / 32768.0;
    lin.matrix = {s, 0, 0, s, 128 * 20, 16 * 20};
    lin.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    mb.rectangle(1, 0, 0, 256 * 20, 32 * 20, lin);
    sb::Fill rad;
    rad.kind = sb::Fill::Radial;
    double rs = 64 * 20 / 32768.0;  // radius 32 px
    rad.matrix = {rs, 0, 0, rs, 32 * 20, 48 * 20};
    rad.stops = {{0, {0, 0, 255, 255}}, {255, {0, 255, 0, 255}}};
    mb.rectangle(2, 0, 32 * 20, 256 * 20, 32 * 20, rad);
    mb.place(1, 1);
    mb.place(2, 2);
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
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
    sb::Fill lin;
    lin.kind = sb::Fill::Linear;
    double s = 256 * 20 / 32768.0;
    lin.matrix = {s, 0, 0, s, 128 * 20, 16 * 20};
    lin.stops = {{0, {0, 0, 255, 0}}, {255, {0, 255, 0, 255}}};
    mb.rectangle(1, 0, 0, 256 * 20, 32 * 20, lin);
    mb.place(1, 1);
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
    EXPECT_EQ(test_support::checkPixels(
                  img, {{0, 16, {255, 255, 255}, 3}, {128, 16, {128, 191, 191}, 3}, {255, 16, {0, 255, 0}, 3}}),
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
    QImage img = renderFrame(mb.finish(), 0);
    EXPECT_EQ(test_support::checkPixels(img, {{5, 10, {255, 127, 127}, 2},
                                              {15, 10, {0, 0, 255}, 0},
                                              {25, 10, {128, 255, 128}, 2},
                                              {35, 10, {255, 255, 255}, 0}}),
              "");
}

TEST(Render, AlphaColourTransformOnBitmapAndJpegAlphaPlane) {
    QImage grey(8, 8, QImage::Format_RGB32);
    grey.fill(QColor(0, 0, 0));
    sb::MovieBuilder mb(32, 8);
    mb.background({255, 255, 255});
    mb.jpeg3(4, jpegOf(grey), std::vector<uint8_t>(64, 64));  // black at a quarter
    mb.lossless(5, 8, 8, std::vector<uint32_t>(64, 0xFF0000FF), false);
    sb::Fill f;
    f.kind = sb::Fill::ClippedBitmap;
    f.matrix = {20, 0, 0, 20, 0, 0};
    f.bitmapId = 4;
    mb.rectangle(1, 0, 0, 160, 160, f);
    f.bitmapId = 5;
    mb.rectangle(2, 0, 0, 160, 160, f);
    mb.place(1, 1);
    mb.place(2, 2, {1, 0, 0, 1, 160, 0}, sb::ColorTransform{256, 256, 256, 128, 0, 0, 0, 0});
    mb.place(3, 2, {1, 0, 0, 1, 320, 0}, sb::ColorTransform{256, 256, 0, 256, 0, 0, 0, 0});
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
    EXPECT_EQ(test_support::checkPixels(img, {{4, 4, {191, 191, 191}, 4},
                                              {12, 4, {127, 127, 255}, 2},
                                              {20, 4, {0, 0, 0}, 0},
                                              {28, 4, {255, 255, 255}, 0}}),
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
    QImage img = renderFrame(bytes, 0);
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
    QImage big = renderFrame(bytes, 0, {240, 120});
    int dark = 0;
    for (int x = 130; x < 150; ++x) dark += big.pixelColor(x, 60).green() < 160;
    EXPECT_GE(dark, 1);
    EXPECT_LE(dark, 2);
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
        sb::Fill g;
        g.kind = sb::Fill::Linear;
        double s = 20 * 20 / 32768.0;
        g.matrix = {s, 0, 0, s, 30 * 20, 0};
        g.spread = c.spread;
        g.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
        mb.rectangle(1, 0, 0, 60 * 20, 10 * 20, g, 0, {}, true);
        mb.place(1, 1);
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), 0);
        EXPECT_NEAR(img.pixelColor(c.x, 5).red(), c.want, 14) << "spread " << int(c.spread) << " x " << c.x;
    }
    // Focal: the bright centre moves towards the focal point.
    sb::MovieBuilder mb(64, 64);
    sb::Fill g;
    g.kind = sb::Fill::Focal;
    double s = 64 * 20 / 32768.0;
    g.matrix = {s, 0, 0, s, 32 * 20, 32 * 20};
    g.focal = 0.75;
    g.stops = {{0, {255, 255, 255, 255}}, {255, {0, 0, 0, 255}}};
    mb.rectangle(1, 0, 0, 64 * 20, 64 * 20, g, 0, {}, true);
    mb.place(1, 1);
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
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
            sb::Fill g;
            g.kind = sb::Fill::Linear;
            const double s = 64 * 20 / 32768.0;
            g.matrix = {s, 0, 0, s, 32 * 20, 0};
            g.spread = uint8_t(spread);
            g.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
            mb.rectangle(1, 0, 0, 192 * 20, 4 * 20, g, 0, {}, true);
            mb.place(1, 1);
            mb.showFrame();
            std::string error;
            auto m = Movie::load(mb.finish(), {}, &error);
            ASSERT_TRUE(m) << error;
            Renderer r(m);
            r.setQuality(quality);
            const QImage img = r.render(m->stateAt(0), QSize(192, 4));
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
            sb::Fill g;
            g.kind = sb::Fill::Linear;
            const double s = 64 * 20 / 32768.0;
            g.matrix = {s, 0, 0, s, 32 * 20, 0};
            g.interpolation = mode;
            g.stops = {{0, {200, 10, 30, 255}}, {255, {20, 240, 90, 255}}};
            sb::MovieBuilder mb(96, 24);
            mb.rectangle(1, 0, 0, 96 * 20, 8 * 20, g, 0, {}, true);     // rows 0..7
            mb.filledLine(2, 0, 16 * 20, 96 * 20, 16 * 20, 8 * 20, g);  // rows 12..19
            mb.place(1, 1);
            mb.place(2, 2);
            mb.showFrame();
            std::string error;
            auto m = Movie::load(mb.finish(), {}, &error);
            ASSERT_TRUE(m) << error;
            Renderer r(m);
            r.setQuality(quality);
            const QImage img = r.render(m->stateAt(0), QSize(96, 24));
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
        sb::Fill g;
        g.kind = sb::Fill::Linear;
        const double s = 256 * 20 / 32768.0;
        g.matrix = {s, 0, 0, s, 128 * 20, 0};
        g.interpolation = mode;
        g.stops = {{0, {255, 20, 25, 255}}, {255, {14, 20, 255, 255}}};
        mb.rectangle(1, 0, 0, 256 * 20, 8 * 20, g);
        mb.place(1, 1);
        mb.showFrame();
        const QImage img = renderFrame(mb.finish(), 0);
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
        sb::Fill g;
        g.kind = sb::Fill::Linear;
        const double s = 256 * 20 / 32768.0;
        g.matrix = {s, 0, 0, s, 128 * 20, 0};
        g.interpolation = c.mode;
        g.stops = {{0, {255, 20, 25, c.alpha0}}, {255, {14, 20, 255, c.alpha1}}};
        mb.rectangle(1, 0, 0, 256 * 20, 8 * 20, g);
        mb.place(1, 1);
        mb.showFrame();
        const QImage img = renderFrame(mb.finish(), 0);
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
        sb::Fill g;
        g.kind = sb::Fill::Linear;
        const double s = 2048 * 20 / 32768.0;
        // Entry 128 (red) lies on the centre of pixel 12, entry 129 (blue) on that of pixel 20.
        g.matrix = {s, 0, 0, s, 170, 0};
        g.interpolation = c.mode;
        g.stops = {{0, {255, 0, 0, 255}}, {128, {255, 0, 0, 255}}, {128, {0, 0, 255, 255}}, {255, {0, 0, 255, 255}}};
        mb.rectangle(1, 0, 0, 32 * 20, 4 * 20, g);
        mb.place(1, 1);
        mb.showFrame();
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        Renderer r(m);
        r.setQuality(render::Quality::Low);
        const QImage low = r.render(m->stateAt(0), QSize(32, 4));
        auto mix = [](int x, int red, int blue) { return test_support::PixelExpect{x, 2, QColor(red, 0, blue), 1}; };
        const std::vector<test_support::PixelExpect> at = {mix(10, 255, 0), mix(14, c.quarter, c.threeQuarters),
                                                           mix(16, c.half, c.half), mix(18, c.threeQuarters, c.quarter),
                                                           mix(22, 0, 255)};
        EXPECT_EQ(test_support::checkPixels(low, at), "") << "mode " << int(c.mode);
        r.setQuality(render::Quality::High);
        const QImage high = r.render(m->stateAt(0), QSize(32, 4));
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
        sb::Fill g;
        g.kind = sb::Fill::Linear;
        g.matrix = c.matrix;
        g.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
        mb.rectangle(1, 0, 0, 4 * 20, 256 * 20, g);
        mb.place(1, 1);
        mb.showFrame();
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        Renderer r(m);
        r.setQuality(c.quality);
        const QImage img = r.render(m->stateAt(0), QSize(4, 256));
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
        std::vector<std::pair<uint8_t, sb::Rgba>> stops;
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
        sb::Fill g;
        g.kind = sb::Fill::Linear;
        double s = 256 * 20 / 32768.0;
        g.matrix = {s, 0, 0, s, 128 * 20, 0};
        g.stops = c.stops;
        g.interpolation = c.interpolation;
        mb.rectangle(1, 0, 0, 256 * 20, 8 * 20, g, 0, {}, c.interpolation != 0);
        mb.place(1, 1);
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), 0);
        std::vector<test_support::PixelExpect> probes;
        for (auto& [x, colour] : c.at) probes.push_back({x, 4, colour, 6});
        EXPECT_EQ(test_support::checkPixels(img, probes), "") << c.what;
    }
}

TEST(Render, ColourTransformOnALargeBitmapDrawnSmall) {
    // 64 x 64 red bitmap shown at 16 x 16 with red turned to blue: the transform is applied to the
    // pixels drawn, and the rest of the picture is left alone.
    for (bool alpha : {false, true}) {
        sb::MovieBuilder mb(32, 32);
        mb.background({0, 255, 0});
        mb.lossless(5, 64, 64, std::vector<uint32_t>(64 * 64, alpha ? 0x80FF0000u : 0xFFFF0000u), alpha);
        sb::Fill f;
        f.kind = sb::Fill::ClippedBitmap;
        f.bitmapId = 5;
        f.matrix = {20, 0, 0, 20, 0, 0};
        mb.rectangle(1, 0, 0, 64 * 20, 64 * 20, f);
        mb.place(1, 1, {0.25, 0, 0, 0.25, 8 * 20, 8 * 20}, sb::ColorTransform{0, 256, 256, 256, 0, 0, 255, 0});
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), 0);
        QColor inside = alpha ? QColor(0, 127, 128) : QColor(0, 0, 255);
        EXPECT_EQ(test_support::checkPixels(
                      img, {{16, 16, inside, 3}, {9, 9, inside, 3}, {4, 16, {0, 255, 0}, 0}, {28, 28, {0, 255, 0}, 0}}),
                  "")
            << "alpha " << alpha;
    }
}

TEST(Render, StaticTextWithEmbeddedFonts) {
    // Glyph 0: a square standing on the baseline; glyph 1: a thin bar. Ten pixels high.
    for (int version : {1, 2, 3}) {
        int em = version == 3 ? 20480 : 1024;
        sb::MovieBuilder mb(60, 30);
        mb.background({255, 255, 255});
        mb.font(3, {{{0, -em}, {em, -em}, {em, 0}, {0, 0}}, {{0, -em}, {em / 4, -em}, {em / 4, 0}, {0, 0}}}, version);
        sb::MovieBuilder::GlyphRun run{3, 200, {0, 0, 255, 255}, 100, 400, {{0, 300}, {1, 300}, {0, 0}}};
        mb.text(4, {}, {run}, version == 1);
        mb.place(1, 4, {1, 0, 0, 1, 0, 100});  // 5 px down
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), 0);
        const QColor blue(0, 0, 255), white(255, 255, 255);
        // Squares at x 5..15 and 35..45, the bar at 20..22.5, rows 15..25.
        EXPECT_EQ(test_support::checkPixels(img, {{10, 20, blue, 0},
                                                  {40, 20, blue, 0},
                                                  {21, 20, blue, 0},
                                                  {27, 20, white, 0},
                                                  {10, 12, white, 0},
                                                  {10, 27, white, 0},
                                                  {3, 20, white, 0}}),
                  "")
            << "font version " << version;
    }
}

TEST(Render, DecodedBitmapsStayWithinTheBudget) {
    sb::MovieBuilder mb(32, 16);
    mb.lossless(5, 16, 16, std::vector<uint32_t>(256, 0xFFFF0000u), false);
    mb.lossless(6, 16, 16, std::vector<uint32_t>(256, 0xFF0000FFu), false);
    for (uint16_t id : {5, 6}) {
        sb::Fill f;
        f.kind = sb::Fill::ClippedBitmap;
        f.bitmapId = id;
        f.matrix = {20, 0, 0, 20, 0, 0};
        mb.rectangle(id, 0, 0, 320, 320, f);
    }
    mb.place(1, 5);
    mb.place(2, 6, {1, 0, 0, 1, 320, 0});
    mb.showFrame();
    auto m = Movie::load(mb.finish());
    ASSERT_TRUE(m);
    Renderer r(m);
    r.setCacheBudget(16 * 16 * 4);  // room for one of the two
    for (int pass = 0; pass < 3; ++pass) {
        QImage img = r.render(m->stateAt(0), {32, 16});
        EXPECT_EQ(test_support::checkPixels(img, {{8, 8, {255, 0, 0}, 0}, {24, 8, {0, 0, 255}, 0}}), "");
        EXPECT_LE(r.cachedBytes(), uint64_t(16 * 16 * 4));
    }
}

TEST(Render, OpaquePhotoFadingThroughGrey) {
    struct Case {
        sb::ColorTransform cx;
        QColor want;
    } cases[] = {
        {{128, 128, 128, 256, 0, 0, 0, 0}, {128, 64, 0}},           // half way to black
        {{128, 128, 128, 256, 127, 127, 127, 0}, {255, 191, 127}},  // half way to white
        {{0, 0, 0, 256, 60, 60, 60, 0}, {60, 60, 60}},              // all the way to a grey
        {{128, 128, 128, 256, 200, 200, 200, 0}, {255, 255, 200}},  // beyond: the general path
    };
    for (auto& c : cases) {
        sb::MovieBuilder mb(16, 16);
        mb.background({0, 0, 255});
        mb.lossless(5, 64, 64, std::vector<uint32_t>(64 * 64, 0xFFFF8000u), false);
        sb::Fill f;
        f.kind = sb::Fill::ClippedBitmap;
        f.bitmapId = 5;
        f.matrix = {20, 0, 0, 20, 0, 0};
        mb.rectangle(1, 0, 0, 64 * 20, 64 * 20, f);
        mb.place(1, 1, {0.125, 0, 0, 0.125, 4 * 20, 4 * 20}, c.cx);  // 8 x 8 at (4,4)
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), 0);
        EXPECT_EQ(test_support::checkPixels(img, {{8, 8, c.want, 2}, {1, 1, {0, 0, 255}, 0}}), "")
            << c.want.name().toStdString();
    }
}

TEST(Render, ClippedBitmapRepeatsItsEdgesBeyondItself) {
    sb::MovieBuilder mb(24, 8);
    mb.background({255, 255, 255});
    std::vector<uint32_t> px(16 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) px[size_t(y * 16 + x)] = x < 8 ? 0xFFFF0000u : 0xFF00FF00u;
    mb.lossless(5, 16, 8, px, false);
    sb::Fill f;
    f.kind = sb::Fill::ClippedBitmapHard;
    f.bitmapId = 5;
    f.matrix = {20, 0, 0, 20, 4 * 20, 0};  // bitmap at x 4..20 inside a region 0..24
    mb.rectangle(1, 0, 0, 24 * 20, 8 * 20, f);
    mb.place(1, 1);
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
    EXPECT_EQ(
        test_support::checkPixels(
            img, {{1, 4, {255, 0, 0}, 0}, {6, 4, {255, 0, 0}, 0}, {14, 4, {0, 255, 0}, 0}, {22, 4, {0, 255, 0}, 0}}),
        "");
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
        QImage img = renderFrame(mb.finish(), 0);
        // Up-state squares at x 5..15 and 25..35 (the second cut by the stage); the other not shown.
        EXPECT_EQ(test_support::checkPixels(
                      img, {{10, 5, {255, 0, 0}, 0}, {20, 5, {255, 255, 255}, 0}, {27, 5, {255, 0, 0}, 0}}),
                  "")
            << "version " << (v2 ? 2 : 1);
    }
}

TEST(Render, TextFieldsWithEmbeddedGlyphsAreLaidOutByTheFontsAdvances) {
    // 'A' a square of one em advancing 1.5 em, 'B' a quarter-em bar advancing half an em; ten
    // pixels high, the field two pixels in from its edges, its baseline at the font's ascent.
    for (int version : {2, 3}) {
        int em = version == 3 ? 20480 : 1024;
        sb::MovieBuilder mb(60, 30);
        mb.background({255, 255, 255});
        mb.font(3, {{{0, -em}, {em, -em}, {em, 0}, {0, 0}}, {{0, -em}, {em / 4, -em}, {em / 4, 0}, {0, 0}}}, version,
                {int16_t(em * 3 / 2), int16_t(em / 2)});
        sb::MovieBuilder::Field f;
        f.fontId = 3;
        f.height = 200;
        f.color = {0, 0, 255, 255};
        f.text = "ABA";
        f.useOutlines = true;
        mb.editText(4, f);
        mb.place(1, 4, {1, 0, 0, 1, 0, 100});
        mb.showFrame();
        QImage img = renderFrame(mb.finish(), 0);
        const QColor blue(0, 0, 255), white(255, 255, 255);
        // Rows 5..15; 'A' at x 2..12, 'B' at 17..19.5, 'A' at 22..32.
        EXPECT_EQ(test_support::checkPixels(img, {{7, 10, blue, 0},
                                                  {18, 10, blue, 0},
                                                  {27, 10, blue, 0},
                                                  {14, 10, white, 0},
                                                  {21, 10, white, 0},
                                                  {34, 10, white, 0},
                                                  {7, 17, white, 0},
                                                  {7, 3, white, 0}}),
                  "")
            << "font version " << version;
    }
}

TEST(Render, TextFieldsWithoutGlyphsUseASystemFontInsideTheirBounds) {
    sb::MovieBuilder mb(100, 60);
    mb.background({255, 255, 255});
    mb.font(3, {}, 2);  // a device font: no outlines
    sb::MovieBuilder::Field f;
    f.xMax = 2000;
    f.yMax = 600;  // 30 pixels
    f.fontId = 3;
    f.height = 400;
    f.color = {255, 0, 0, 255};
    f.text = "Hello \xE4\xBD\xA0\xE5\xA5\xBD";  // with two CJK characters
    mb.editText(4, f);
    mb.place(1, 4);
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QColor c = img.pixelColor(x, y);
            bool inked = c.red() > 128 && c.green() < 128;
            if (!inked) continue;
            if (x < 100 && y < 30) ++inside;
            else ++outside;
        }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
}

// Device text at low quality takes the pixels whose centres its glyphs' unhinted outlines hold
// (no blending), each glyph a whole pixel advance on from a line start that keeps the field's
// fraction of a pixel; at high quality its edges are blended. 'l' is a bar in the sans faces, so
// its columns and rows follow from its outline's box.
TEST(Render, DeviceTextAtLowQualityTakesThePixelCentresItsOutlinesHold) {
    const DeviceFace* face = DeviceFace::find("_sans", false, false);
    ASSERT_NE(face, nullptr) << "no system font";
    const DeviceFace::Outline bar = face->outline(U'l');
    ASSERT_FALSE(bar.steps.empty());
    for (const auto& step : bar.steps)
        ASSERT_TRUE(step.kind <= DeviceFace::Outline::Line && (step.x[0] == bar.xMin || step.x[0] == bar.xMax))
            << "the face's 'l' is not a bar";
    const double s = 20 / face->unitsPerEm();
    const int advance = face->advance(U'l', 20);
    struct Case {
        int tx, ty;  // twips
    } cases[] = {{0, 0}, {7, 0}, {13, 9}, {19, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.tx << "," << c.ty << " twips");
        sb::MovieBuilder mb(60, 40);
        mb.background({255, 255, 255});
        mb.font(3, {}, 2);
        sb::MovieBuilder::Field f;
        f.xMax = 1000;
        f.yMax = 600;
        f.fontId = 3;
        f.height = 400;  // 20 pixels
        f.color = {255, 0, 0, 255};
        f.text = "lll";
        mb.editText(4, f);
        mb.place(1, 4, {1, 0, 0, 1, c.tx, c.ty});
        mb.showFrame();
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        Renderer r(m);
        r.setQuality(render::Quality::Low);
        QImage low = r.render(m->stateAt(0), QSize(60, 40), QImage::Format_ARGB32);
        // The pen starts two pixels (the gutter) in; the baseline one ascent below that.
        const double left = 2 + c.tx / 20.0, baseline = 2 + c.ty / 20.0 + face->ascent(20);
        auto inBar = [&](int x, int y) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (cy < baseline - bar.yMax * s || cy >= baseline - bar.yMin * s) return false;
            for (int k = 0; k < 3; ++k) {
                const double pen = left + k * advance;
                if (cx >= pen + bar.xMin * s && cx < pen + bar.xMax * s) return true;
            }
            return false;
        };
        int wrong = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const QRgb p = low.pixel(x, y);
                wrong += (p != qRgb(255, 0, 0) && p != qRgb(255, 255, 255)) || ((p == qRgb(255, 0, 0)) != inBar(x, y));
            }
        EXPECT_EQ(wrong, 0);
        r.setQuality(render::Quality::High);
        QImage high = r.render(m->stateAt(0), QSize(60, 40), QImage::Format_ARGB32);
        int blended = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                blended += high.pixel(x, y) != qRgb(255, 0, 0) && high.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(blended, 0);
    }
}

// At low quality a pixel takes the colour of the region its centre lies in, a centre on an edge
// counting to the region right of or below it; nothing is blended along the edges.
TEST(Render, LowQualityPixelsTakeTheRegionOfTheirCentre) {
    sb::MovieBuilder mb(40, 40);
    mb.background({255, 255, 255});
    sb::Fill red;
    red.color = {255, 0, 0, 255};
    // Every edge through pixel centres: 10.5 to 20.5 px.
    mb.rectangle(1, 210, 210, 200, 200, red);
    mb.place(1, 1);
    mb.showFrame();
    std::string error;
    auto m = Movie::load(mb.finish(), {}, &error);
    ASSERT_TRUE(m) << error;
    Renderer r(m);
    r.setQuality(platform::swf::render::Quality::Low);
    QImage img = r.render(m->stateAt(0), QSize(40, 40), QImage::Format_ARGB32);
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
    std::string error;
    auto m = Movie::load(mb.finish(), {}, &error);
    ASSERT_TRUE(m) << error;
    Renderer r(m);
    r.setQuality(platform::swf::render::Quality::Low);
    QImage img = r.render(m->stateAt(0), QSize(40, 40), QImage::Format_RGB32);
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
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        Renderer r(m);
        r.setQuality(platform::swf::render::Quality::Low);
        QImage img = r.render(m->stateAt(0), QSize(40, 40), QImage::Format_RGB32);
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
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        Renderer r(m);
        r.setQuality(platform::swf::render::Quality::Low);
        QImage img = r.render(m->stateAt(0), QSize(40, 40), QImage::Format_RGB32);
        const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        for (int k = 13; k <= 18; ++k) {
            EXPECT_EQ(img.pixel(10, k), black) << "left edge, row " << k;
            EXPECT_EQ(img.pixel(11, k), white) << "inside the left edge, row " << k;
            EXPECT_EQ(img.pixel(20, k), black) << "right edge, row " << k;
            EXPECT_EQ(img.pixel(21, k), white) << "beyond the right edge, row " << k;
        }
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
        std::string error;
        auto m = Movie::load(bytes, {}, &error);
        EXPECT_TRUE(m) << error;
        if (!m) return QImage();
        Renderer r(m);
        r.setQuality(platform::swf::render::Quality::Low);
        return r.render(m->stateAt(0), QSize(40, 40), QImage::Format_RGB32);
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

namespace {
// Low quality into `size`, or the stage's own size.
QImage renderLow(const std::vector<uint8_t>& bytes, QSize size) {
    std::string error;
    auto m = Movie::load(bytes, {}, &error);
    EXPECT_TRUE(m) << error;
    if (!m) return {};
    Renderer r(m);
    r.setQuality(platform::swf::render::Quality::Low);
    return r.render(m->stateAt(0), size, QImage::Format_RGB32);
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
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        Renderer r(m);
        const QImage img = r.render(m->stateAt(0), QSize(40, 40), QImage::Format_RGB32);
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
    sb::Fill g;
    g.kind = sb::Fill::Linear;
    const double s = 20 * 20 / 32768.0;
    g.matrix = {s, 0, 0, s, 30 * 20, 0};
    g.stops = {{0, {0, 0, 0, 0}}, {255, {255, 255, 255, 255}}};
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
    const QImage img = renderFrame(mb.finish(), 0);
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
    const QImage img = renderFrame(mb.finish(), 0);
    ASSERT_FALSE(img.isNull());
    for (QPoint beside : {QPoint(9, 15), QPoint(15, 9), QPoint(20, 15), QPoint(15, 20), QPoint(2, 2)})
        EXPECT_EQ(img.pixel(beside), qRgb(255, 0, 0)) << beside.x() << "," << beside.y();
    const QColor under = img.pixelColor(15, 15);
    EXPECT_EQ(under.red(), 255);
    EXPECT_NEAR(under.green(), 127, 3);
}

// A smoothed bitmap fill is smoothed at every quality (low included), a hard one at none: a black
// and a white bitmap pixel drawn 16 stage pixels wide each blend across their meeting line only
// when the fill asks for smoothing.
TEST(Render, BitmapFillsKeepTheirOwnSmoothingAtLowQuality) {
    struct Case {
        sb::Fill::Kind kind;
        bool blended;
    } cases[] = {{sb::Fill::ClippedBitmap, true},
                 {sb::Fill::RepeatBitmap, true},
                 {sb::Fill::ClippedBitmapHard, false},
                 {sb::Fill::RepeatBitmapHard, false}};
    for (const Case& c : cases) {
        for (auto quality : {render::Quality::Low, render::Quality::High}) {
            SCOPED_TRACE(testing::Message() << "fill " << int(c.kind) << " quality " << int(quality));
            sb::MovieBuilder mb(32, 8);
            mb.background({255, 0, 0});
            mb.lossless(5, 2, 1, {0xFF000000u, 0xFFFFFFFFu}, false);
            sb::Fill f;
            f.kind = c.kind;
            f.bitmapId = 5;
            f.matrix = {16 * 20, 0, 0, 8 * 20, 0, 0};
            mb.rectangle(1, 0, 0, 32 * 20, 8 * 20, f);
            mb.place(1, 1);
            mb.showFrame();
            std::string error;
            auto m = Movie::load(mb.finish(), {}, &error);
            ASSERT_TRUE(m) << error;
            Renderer r(m);
            r.setQuality(quality);
            QImage img = r.render(m->stateAt(0), QSize(32, 8), QImage::Format_ARGB32);
            int between = 0;
            for (int x = 0; x < 32; ++x) {
                const int g = qGreen(img.pixel(x, 4));
                EXPECT_EQ(qRed(img.pixel(x, 4)), g) << x;  // no background shows through
                between += g != 0 && g != 255;
            }
            if (c.kind == sb::Fill::ClippedBitmap || c.kind == sb::Fill::ClippedBitmapHard) {
                // (A repeating smoothed fill also blends where the bitmap wraps round.)
                EXPECT_EQ(qGreen(img.pixel(2, 4)), 0);
                EXPECT_EQ(qGreen(img.pixel(29, 4)), 255);
            }
            if (c.blended) {
                EXPECT_GE(between, 8);
                EXPECT_GT(qGreen(img.pixel(16, 4)), 64);
                EXPECT_LT(qGreen(img.pixel(15, 4)), 191);
            } else {
                EXPECT_EQ(between, 0);
                EXPECT_EQ(qGreen(img.pixel(15, 4)), 0);
                EXPECT_EQ(qGreen(img.pixel(16, 4)), 255);
            }
        }
    }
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
    QImage img = renderFrame(mb.finish(), 0);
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
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        Renderer r(m);
        r.setQuality(quality);
        const QImage img = r.render(m->stateAt(0), QSize(60, 50), QImage::Format_RGB32);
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
        const QImage img = renderFrame(mb.finish(), 0);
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
            std::string error;
            auto m = Movie::load(mb.finish(), {}, &error);
            ASSERT_TRUE(m) << error;
            Renderer r(m);
            r.setQuality(quality);
            const QImage img = r.render(m->stateAt(0), QSize(80, 60), QImage::Format_RGB32);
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

// At high quality a smoothed bitmap shown at an eighth of its size is sampled from a copy halved
// three times: of every eight columns two are white, so each pixel is a quarter white, where
// sampling the bitmap itself at the pixel centres would hit the white columns alone. Low quality
// samples the bitmap itself.
TEST(Render, SmoothedBitmapShrunkFarIsSampledFromAHalvedCopy) {
    std::vector<uint32_t> px(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) px[size_t(i)] = (i % 8 == 3 || i % 8 == 4) ? 0xFFFFFFFFu : 0xFF000000u;
    for (auto quality : {render::Quality::High, render::Quality::Low}) {
        SCOPED_TRACE(testing::Message() << "quality " << int(quality));
        sb::MovieBuilder mb(32, 16);
        mb.background({255, 0, 0});
        mb.lossless(5, 64, 64, px, false);
        sb::Fill f;
        f.kind = sb::Fill::RepeatBitmap;
        f.bitmapId = 5;
        f.matrix = {2.5, 0, 0, 2.5, 0, 0};  // a bitmap pixel is an eighth of a stage pixel
        mb.rectangle(1, 0, 0, 32 * 20, 16 * 20, f);
        mb.place(1, 1);
        mb.showFrame();
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        Renderer r(m);
        r.setQuality(quality);
        QImage img = r.render(m->stateAt(0), QSize(32, 16), QImage::Format_ARGB32);
        for (int x = 1; x < 31; x += 3) {
            const QRgb c = img.pixel(x, 7);
            EXPECT_EQ(qRed(c), qGreen(c)) << x;  // no background shows through
            if (quality == render::Quality::High) EXPECT_NEAR(qGreen(c), 64, 3) << x;
            else EXPECT_GT(qGreen(c), 200) << x;
        }
    }
}

// A smoothed bitmap shrunk to a quarter mixes the two bitmap pixels around each pixel centre by
// the fraction between them held in 8 bits: columns black but every fourth white, placed a tenth
// of a pixel right, put each centre a tenth of the way from a black column to a white one, so the
// pixel is a tenth white (a fraction held in 4 bits would round to an eighth, 32, which left the
// shrunk bitmaps of fixtures/swf/reference-movies/acid_color-0/expected.png up to 7 levels off).
// At low quality (high quality samples a halved copy).
TEST(Render, SmoothedBitmapShrunkKeepsItsFractionInEightBits) {
    std::vector<uint32_t> px(64 * 16);
    for (int i = 0; i < 64 * 16; ++i) px[size_t(i)] = i % 4 == 2 ? 0xFFFFFFFFu : 0xFF000000u;
    sb::MovieBuilder mb(16, 4);
    mb.background({255, 0, 0});
    mb.lossless(5, 64, 16, px, false);
    sb::Fill f;
    f.kind = sb::Fill::ClippedBitmap;
    f.bitmapId = 5;
    f.matrix = {5, 0, 0, 5, 0, 0};  // a bitmap pixel is a quarter of a stage pixel
    mb.rectangle(1, 0, 0, 64 * 5, 16 * 5, f);
    mb.place(1, 1, {1, 0, 0, 1, 2, 0});
    mb.showFrame();
    std::string error;
    auto m = Movie::load(mb.finish(), {}, &error);
    ASSERT_TRUE(m) << error;
    Renderer r(m);
    r.setQuality(render::Quality::Low);
    QImage img = r.render(m->stateAt(0), QSize(16, 4), QImage::Format_ARGB32_Premultiplied);
    for (int x = 1; x < 15; x += 2) {
        const QRgb c = img.pixel(x, 2);
        EXPECT_EQ(qRed(c), qGreen(c)) << x;
        EXPECT_NEAR(qGreen(c), 25, 1) << x;
    }
}

// At high quality a bitmap fill's object is moved to whole pixels: a black and white bitmap placed
// at (4.4, 2.6) shows at (4, 3), its edges and the line between its columns on pixel edges. (A repeating fill: a region
// that is exactly the bitmap is drawn as an image, which the painter already puts on whole pixels.)
TEST(Render, BitmapFillPlacedOnWholePixelsAtHighQuality) {
    std::vector<uint32_t> px(8 * 8);
    for (int i = 0; i < 64; ++i) px[size_t(i)] = i % 8 < 4 ? 0xFF000000u : 0xFFFFFFFFu;
    sb::MovieBuilder mb(20, 16);
    mb.background({0, 255, 0});
    mb.lossless(5, 8, 8, px, false);
    sb::Fill f;
    f.kind = sb::Fill::RepeatBitmap;
    f.bitmapId = 5;
    f.matrix = {20, 0, 0, 20, 0, 0};
    mb.rectangle(1, 0, 0, 8 * 20, 8 * 20, f);
    mb.place(1, 1, {1, 0, 0, 1, 88, 52});
    mb.showFrame();
    QImage img = renderFrame(mb.finish(), 0);
    EXPECT_EQ(test_support::checkPixels(img, {{3, 6, {0, 255, 0}, 0},
                                              {4, 6, {0, 0, 0}, 0},
                                              {7, 6, {0, 0, 0}, 0},
                                              {8, 6, {255, 255, 255}, 0},
                                              {11, 6, {255, 255, 255}, 0},
                                              {12, 6, {0, 255, 0}, 0},
                                              {6, 2, {0, 255, 0}, 0},
                                              {6, 3, {0, 0, 0}, 0},
                                              {9, 10, {255, 255, 255}, 0},
                                              {9, 11, {0, 255, 0}, 0}}),
              "");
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
                std::string error;
                auto m = Movie::load(textMovie(kind, asMask), {}, &error);
                EXPECT_TRUE(m) << error;
                if (!m) return QImage();
                Renderer r(m);
                r.setQuality(quality);
                return r.render(m->stateAt(0), QSize(100, 40), QImage::Format_RGB32);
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
