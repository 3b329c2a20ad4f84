// Bitmaps and bitmap fills as the renderer draws them.

#include "platform/swf/render/renderer.h"
#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/render/render_frame.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::swf;
using platform::swf::render::Quality;
using platform::swf::render::Renderer;
using test_support::renderFrame;
namespace sb = swfbuild;
using swfbuild::solid;

namespace {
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

TEST(Render, Jpeg2WithPrefixOnClippedBitmapFill) {
    auto jpeg = jpegOf(twoHalves());
    for (bool prefix : {true, false}) {
        sb::MovieBuilder mb(64, 32);
        mb.background({0, 0, 255});
        mb.jpeg2(7, jpeg, prefix);
        sb::FillStyle f;
        f.kind = sb::FillKind::Bitmap;
        f.repeat = false;
        f.bitmapId = 7;
        f.matrix = {20, 0, 0, 20, 0, 0};  // one bitmap pixel = one stage pixel
        mb.rectangle(1, 0, 0, 32 * 20, 16 * 20, f);
        // The same bitmap on a region smaller than the bitmap: only its right half shows.
        sb::FillStyle g = f;
        g.matrix = {20, 0, 0, 20, -16 * 20, 0};
        mb.rectangle(2, 0, 0, 16 * 20, 16 * 20, g);
        mb.place(1, 1);
        mb.place(2, 2, {1, 0, 0, 1, 40 * 20, 16 * 20});  // at (40,16)
        mb.showFrame();
        QImage img = renderFrame(mb.finish());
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
    sb::FillStyle f;
    f.kind = sb::FillKind::Bitmap;
    f.smooth = false;
    f.bitmapId = 3;
    f.matrix = {20, 0, 0, 20, 0, 0};
    mb.rectangle(1, 0, 0, 64 * 20, 16 * 20, f);
    mb.place(1, 1);
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    const QColor red(255, 0, 0), green(0, 255, 0);
    EXPECT_EQ(
        test_support::checkPixels(img, {{8, 8, red, 16}, {24, 8, green, 16}, {40, 8, red, 16}, {56, 8, green, 16}}),
        "");
}

TEST(Render, AlphaColourTransformOnBitmapAndJpegAlphaPlane) {
    QImage grey(8, 8, QImage::Format_RGB32);
    grey.fill(QColor(0, 0, 0));
    sb::MovieBuilder mb(32, 8);
    mb.background({255, 255, 255});
    mb.jpeg3(4, jpegOf(grey), std::vector<uint8_t>(64, 64));  // black at a quarter
    mb.lossless(5, 8, 8, std::vector<uint32_t>(64, 0xFF0000FF), false);
    sb::FillStyle f;
    f.kind = sb::FillKind::Bitmap;
    f.repeat = false;
    f.matrix = {20, 0, 0, 20, 0, 0};
    f.bitmapId = 4;
    mb.rectangle(1, 0, 0, 160, 160, f);
    f.bitmapId = 5;
    mb.rectangle(2, 0, 0, 160, 160, f);
    mb.place(1, 1);
    mb.place(2, 2, {1, 0, 0, 1, 160, 0}, sb::ColorTransform{256, 256, 256, 128, 0, 0, 0, 0});
    mb.place(3, 2, {1, 0, 0, 1, 320, 0}, sb::ColorTransform{256, 256, 0, 256, 0, 0, 0, 0});
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    EXPECT_EQ(test_support::checkPixels(img, {{4, 4, {191, 191, 191}, 4},
                                              {12, 4, {127, 127, 255}, 2},
                                              {20, 4, {0, 0, 0}, 0},
                                              {28, 4, {255, 255, 255}, 0}}),
              "");
}

TEST(Render, ColourTransformOnALargeBitmapDrawnSmall) {
    // 64 x 64 red bitmap shown at 16 x 16 with red turned to blue: the transform is applied to the
    // pixels drawn, and the rest of the picture is left alone.
    for (bool alpha : {false, true}) {
        sb::MovieBuilder mb(32, 32);
        mb.background({0, 255, 0});
        mb.lossless(5, 64, 64, std::vector<uint32_t>(64 * 64, alpha ? 0x80FF0000u : 0xFFFF0000u), alpha);
        sb::FillStyle f;
        f.kind = sb::FillKind::Bitmap;
        f.repeat = false;
        f.bitmapId = 5;
        f.matrix = {20, 0, 0, 20, 0, 0};
        mb.rectangle(1, 0, 0, 64 * 20, 64 * 20, f);
        mb.place(1, 1, {0.25, 0, 0, 0.25, 8 * 20, 8 * 20}, sb::ColorTransform{0, 256, 256, 256, 0, 0, 255, 0});
        mb.showFrame();
        QImage img = renderFrame(mb.finish());
        QColor inside = alpha ? QColor(0, 127, 128) : QColor(0, 0, 255);
        EXPECT_EQ(test_support::checkPixels(
                      img, {{16, 16, inside, 3}, {9, 9, inside, 3}, {4, 16, {0, 255, 0}, 0}, {28, 28, {0, 255, 0}, 0}}),
                  "")
            << "alpha " << alpha;
    }
}

TEST(Render, DecodedBitmapsStayWithinTheBudget) {
    sb::MovieBuilder mb(32, 16);
    mb.lossless(5, 16, 16, std::vector<uint32_t>(256, 0xFFFF0000u), false);
    mb.lossless(6, 16, 16, std::vector<uint32_t>(256, 0xFF0000FFu), false);
    for (uint16_t id : {5, 6}) {
        sb::FillStyle f;
        f.kind = sb::FillKind::Bitmap;
        f.repeat = false;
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
        sb::FillStyle f;
        f.kind = sb::FillKind::Bitmap;
        f.repeat = false;
        f.bitmapId = 5;
        f.matrix = {20, 0, 0, 20, 0, 0};
        mb.rectangle(1, 0, 0, 64 * 20, 64 * 20, f);
        mb.place(1, 1, {0.125, 0, 0, 0.125, 4 * 20, 4 * 20}, c.cx);  // 8 x 8 at (4,4)
        mb.showFrame();
        QImage img = renderFrame(mb.finish());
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
    sb::FillStyle f;
    f.kind = sb::FillKind::Bitmap;
    f.repeat = false;
    f.smooth = false;
    f.bitmapId = 5;
    f.matrix = {20, 0, 0, 20, 4 * 20, 0};  // bitmap at x 4..20 inside a region 0..24
    mb.rectangle(1, 0, 0, 24 * 20, 8 * 20, f);
    mb.place(1, 1);
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
    EXPECT_EQ(
        test_support::checkPixels(
            img, {{1, 4, {255, 0, 0}, 0}, {6, 4, {255, 0, 0}, 0}, {14, 4, {0, 255, 0}, 0}, {22, 4, {0, 255, 0}, 0}}),
        "");
}

// A smoothed bitmap fill is smoothed at every quality (low included), a hard one at none: a black
// and a white bitmap pixel drawn 16 stage pixels wide each blend across their meeting line only
// when the fill asks for smoothing.
TEST(Render, BitmapFillsKeepTheirOwnSmoothingAtLowQuality) {
    struct Case {
        bool repeat, smooth;
        bool blended;
    } cases[] = {{false, true, true}, {true, true, true}, {false, false, false}, {true, false, false}};
    for (const Case& c : cases) {
        for (auto quality : {render::Quality::Low, render::Quality::High}) {
            SCOPED_TRACE(testing::Message()
                         << "repeat " << c.repeat << " smooth " << c.smooth << " quality " << int(quality));
            sb::MovieBuilder mb(32, 8);
            mb.background({255, 0, 0});
            mb.lossless(5, 2, 1, {0xFF000000u, 0xFFFFFFFFu}, false);
            const sb::FillStyle f = sb::bitmapFill(5, {16 * 20, 0, 0, 8 * 20, 0, 0}, c.repeat, c.smooth);
            mb.rectangle(1, 0, 0, 32 * 20, 8 * 20, f);
            mb.place(1, 1);
            mb.showFrame();
            QImage img =
                renderFrame(mb.finish(), {.size = QSize(32, 8), .quality = quality, .format = QImage::Format_ARGB32});
            int between = 0;
            for (int x = 0; x < 32; ++x) {
                const int g = qGreen(img.pixel(x, 4));
                EXPECT_EQ(qRed(img.pixel(x, 4)), g) << x;  // no background shows through
                between += g != 0 && g != 255;
            }
            if (!c.repeat) {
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
        sb::FillStyle f;
        f.kind = sb::FillKind::Bitmap;
        f.bitmapId = 5;
        f.matrix = {2.5, 0, 0, 2.5, 0, 0};  // a bitmap pixel is an eighth of a stage pixel
        mb.rectangle(1, 0, 0, 32 * 20, 16 * 20, f);
        mb.place(1, 1);
        mb.showFrame();
        QImage img =
            renderFrame(mb.finish(), {.size = QSize(32, 16), .quality = quality, .format = QImage::Format_ARGB32});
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
    sb::FillStyle f;
    f.kind = sb::FillKind::Bitmap;
    f.repeat = false;
    f.bitmapId = 5;
    f.matrix = {5, 0, 0, 5, 0, 0};  // a bitmap pixel is a quarter of a stage pixel
    mb.rectangle(1, 0, 0, 64 * 5, 16 * 5, f);
    mb.place(1, 1, {1, 0, 0, 1, 2, 0});
    mb.showFrame();
    QImage img = renderFrame(
        mb.finish(), {.size = QSize(16, 4), .quality = Quality::Low, .format = QImage::Format_ARGB32_Premultiplied});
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
    sb::FillStyle f;
    f.kind = sb::FillKind::Bitmap;
    f.bitmapId = 5;
    f.matrix = {20, 0, 0, 20, 0, 0};
    mb.rectangle(1, 0, 0, 8 * 20, 8 * 20, f);
    mb.place(1, 1, {1, 0, 0, 1, 88, 52});
    mb.showFrame();
    QImage img = renderFrame(mb.finish());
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
