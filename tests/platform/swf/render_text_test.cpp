// Static text and text fields as the renderer draws them.

#include "platform/swf/render/renderer.h"
#include "platform/swf/text/device_font.h"
#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/render/render_frame.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::swf;
using platform::swf::render::Quality;
using platform::swf::render::Renderer;
using platform::swf::text::DeviceFace;
using test_support::renderFrame;
namespace sb = swfbuild;
using swfbuild::solid;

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
        QImage img = renderFrame(mb.finish());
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
        QImage img = renderFrame(mb.finish());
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
    QImage img = renderFrame(mb.finish());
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
        const std::vector<uint8_t> bytes = mb.finish();
        QImage low =
            renderFrame(bytes, {.size = QSize(60, 40), .quality = Quality::Low, .format = QImage::Format_ARGB32});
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
        QImage high = renderFrame(bytes, {.size = QSize(60, 40), .format = QImage::Format_ARGB32});
        int blended = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                blended += high.pixel(x, y) != qRgb(255, 0, 0) && high.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(blended, 0);
    }
}
