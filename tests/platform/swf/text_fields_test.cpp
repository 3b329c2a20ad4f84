// Text fields: markup into styled paragraphs, embedded glyphs laid out with styles, wrapping and
// automatic size, device text drawn with its styles, border and background.

#include "platform/swf/render/renderer.h"
#include "platform/swf/script/timeline.h"
#include "platform/swf/text/text_layout.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

using namespace platform::swf;
using platform::swf::render::Renderer;
namespace sb = swfbuild;
using swfbuild::loadMovie;

namespace {
EditText baseField() {
    EditText f;
    f.height = 240;
    f.color = {1, 2, 3, 255};
    f.align = EditText::Align::Left;
    return f;
}

std::vector<EditText::Paragraph> parse(const char32_t* text, size_t maxChars = 1000) {
    return parseFieldText(text, true, baseField(), maxChars);
}

// 'A' a square of one em advancing one em, 'B' a half-em bar advancing half an em.
void squareFont(sb::MovieBuilder& mb, uint16_t id, const std::string& name, int scaleA = 1) {
    int em = 1024;
    mb.font(id,
            {{{0, -em / scaleA}, {em / scaleA, -em / scaleA}, {em / scaleA, 0}, {0, 0}},
             {{0, -em}, {em / 2, -em}, {em / 2, 0}, {0, 0}}},
            2, {int16_t(em), int16_t(em / 2)}, name);
}

QRect inkBox(const QImage& img, std::function<bool(QColor)> inked) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (inked(img.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}
}  // namespace

TEST(TextMarkup, StylesParagraphsAndEntities) {
    auto p = parse(U"<p align='center'><b>Bold</b> and <i>it</i></p><p align=\"right\">next</p>");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].align, EditText::Align::Center);
    EXPECT_EQ(p[1].align, EditText::Align::Right);
    ASSERT_EQ(p[0].spans.size(), 3u);
    EXPECT_EQ(p[0].spans[0].text, U"Bold");
    EXPECT_TRUE(p[0].spans[0].style.bold);
    EXPECT_FALSE(p[0].spans[1].style.bold);
    EXPECT_TRUE(p[0].spans[2].style.italic);
    EXPECT_EQ(p[1].spans.at(0).text, U"next");

    p = parse(U"<font face='Serif' size='20' color='#ff8000'>x<font size='+4'>y</font></font>z");
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].spans.size(), 3u);
    EXPECT_EQ(p[0].spans[0].style.face, "Serif");
    EXPECT_EQ(p[0].spans[0].style.height, 400);
    EXPECT_EQ(p[0].spans[0].style.color, (Rgba{255, 128, 0, 255}));
    EXPECT_EQ(p[0].spans[1].style.height, 480);
    EXPECT_EQ(p[0].spans[2].style.height, 240);
    EXPECT_EQ(p[0].spans[2].style.color, (Rgba{1, 2, 3, 255}));
    EXPECT_TRUE(p[0].spans[2].style.face.empty());

    p = parse(U"a<br>b<BR/>c\rd");
    EXPECT_EQ(plainText(p), U"a\nb\nc\nd");
    EXPECT_EQ(plainText(parse(U"&lt;&#65;&#x42;&amp;&bogus;<span class='k'>s</span><u>u</u>")), U"<AB&&bogus;su");
    p = parse(U"<textformat leftmargin='5' indent='3' leading='2' "
              U"blockindent='1'><p>x</p></textformat><li>one</li><li>two</li>");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].leftMargin, 120);
    EXPECT_EQ(p[0].indent, 60);
    EXPECT_EQ(p[0].leading, 40);
    EXPECT_TRUE(p[1].bullet && p[2].bullet);
    EXPECT_EQ(plainText(p), U"x\none\ntwo");
    // Caps and damage: characters stop at the cap; an unclosed tag ends the text.
    EXPECT_EQ(plainText(parse(U"<b>abcdef</b>", 3)), U"abc");
    EXPECT_EQ(plainText(parse(U"ab<font size='9")), U"ab");
    // Plain text: one paragraph a line, markup left as it is.
    auto plain = parseFieldText(U"<b>a</b>\r\nb", false, baseField(), 100);
    EXPECT_EQ(plainText(plain), U"<b>a</b>\nb");
}

// Faces named by markup pick the embedded font of that name; sizes scale the glyphs.
TEST(TextFieldGlyphs, FacesSizesWrapAndAutomaticSize) {
    sb::MovieBuilder mb(200, 100);
    squareFont(mb, 3, "Alpha");
    squareFont(mb, 6, "Beta", 2);
    sb::MovieBuilder::Field f;
    f.fontId = 3;
    f.height = 200;
    f.useOutlines = true;
    f.html = true;
    f.text = "<font face='Beta'>A</font>A<font size='20'>A</font>";
    mb.editText(4, f);
    sb::MovieBuilder::Field wrap = f;
    wrap.html = false;
    wrap.wordWrap = true;
    wrap.xMax = 1000;  // 40 + 3 squares of 200 + space fit, the fourth goes on
    wrap.text = "AAA AA AAA";
    mb.editText(5, wrap);
    sb::MovieBuilder::Field fit = f;
    fit.html = false;
    fit.autoSize = true;
    fit.xMax = 4000;
    fit.yMax = 100;
    fit.text = "AB\nA";
    mb.editText(7, fit);
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    const EditText* a = m->editText(4);
    ASSERT_TRUE(a && a->laidOut);
    ASSERT_EQ(a->laidOut->glyphs.size(), 3u);
    EXPECT_EQ(a->laidOut->glyphs[0].fontId, 6);
    EXPECT_EQ(a->laidOut->glyphs[1].fontId, 3);
    EXPECT_DOUBLE_EQ(a->laidOut->glyphs[1].x - a->laidOut->glyphs[0].x, 200);
    EXPECT_DOUBLE_EQ(a->laidOut->glyphs[2].height, 400);
    EXPECT_FALSE(a->fitted);

    const EditText* w = m->editText(5);
    ASSERT_TRUE(w && w->laidOut);
    std::vector<double> rows;
    for (auto& g : w->laidOut->glyphs)
        if (rows.empty() || g.y != rows.back()) rows.push_back(g.y);
    ASSERT_EQ(rows.size(), 3u);                                          // "AAA", "AA", "AAA"
    EXPECT_DOUBLE_EQ(w->laidOut->glyphs[3].x, w->laidOut->glyphs[0].x);  // each line from the left
    // Ascent + descent apart, each baseline dropping its fraction of a twip.
    EXPECT_DOUBLE_EQ(rows[0], std::floor(40 + 200 * 800 / 1024.0));
    EXPECT_DOUBLE_EQ(rows[1], std::floor(rows[0] + 200 * 1000 / 1024.0));

    const EditText* s = m->editText(7);
    ASSERT_TRUE(s && s->fitted);
    // Widest line "AB": 1.5 em of 200 twips, two pixels each side; two lines of ascent + descent,
    // their baselines on whole twips.
    EXPECT_EQ(s->fitted->xMin, 0);
    EXPECT_EQ(s->fitted->xMax, 300 + 80);
    const double second = std::floor(std::floor(40 + 200 * 800 / 1024.0) + 200 * 1000 / 1024.0);
    EXPECT_EQ(s->fitted->yMax, std::lround(second + 200 * 200 / 1024.0 + 40));
}

// Pens move along a line of embedded glyphs in whole twips: each advance drops its fraction.
TEST(TextFieldGlyphs, AdvancesInWholeTwips) {
    sb::MovieBuilder mb(200, 100);
    squareFont(mb, 3, "Alpha");
    sb::MovieBuilder::Field f;
    f.fontId = 3;
    f.height = 201;  // 'A' advances 201 twips, 'B' 100.5
    f.useOutlines = true;
    f.xMax = 4000;
    f.text = "BBBA";
    mb.editText(4, f);
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    const EditText* t = m->editText(4);
    ASSERT_TRUE(t && t->laidOut);
    ASSERT_EQ(t->laidOut->glyphs.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(t->laidOut->glyphs[i].x, 40 + 100.0 * double(i)) << i;
}

// Lines of embedded glyphs sit on whole twips: a baseline drops the fraction of the ascent above
// it, and a centred line the half twip its centring leaves.
TEST(TextFieldGlyphs, BaselinesAndCentringInWholeTwips) {
    struct Case {
        uint16_t height;
        uint8_t align;
        double firstX, firstBaseline, secondBaseline;
    } cases[] = {
        // 201 twips: ascent 157.03, descent 39.26; "B" advances 100, a line of the field's 921 leaves 821.
        {201, 0, 40, 197, 393},
        {201, 1, 861, 197, 393},
        {201, 2, 450, 197, 393},  // 410.5 to the left of the line
        // 250 twips: ascent 195.31, descent 48.83; "B" advances 125, leaving 796 to share.
        {250, 2, 438, 235, 479},
        {256, 0, 40, 240, 490},  // ascent 200 and descent 50: nothing to drop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " twips, align " << int(c.align));
        sb::MovieBuilder mb(200, 100);
        squareFont(mb, 3, "Alpha");
        sb::MovieBuilder::Field f;
        f.fontId = 3;
        f.height = c.height;
        f.useOutlines = true;
        f.multiline = true;
        f.xMax = 1001;
        f.yMax = 2000;
        f.align = c.align;
        f.text = "B\nB";
        mb.editText(4, f);
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        const EditText* t = m->editText(4);
        ASSERT_TRUE(t && t->laidOut);
        ASSERT_EQ(t->laidOut->glyphs.size(), 2u);
        EXPECT_DOUBLE_EQ(t->laidOut->glyphs[0].x, c.firstX);
        EXPECT_DOUBLE_EQ(t->laidOut->glyphs[1].x, c.firstX);
        EXPECT_DOUBLE_EQ(t->laidOut->glyphs[0].y, c.firstBaseline);
        EXPECT_DOUBLE_EQ(t->laidOut->glyphs[1].y, c.secondBaseline);
    }
}

// A font's kerning pairs move the glyph after them where markup asks for kerning, not elsewhere.
TEST(TextFieldGlyphs, KerningWhereMarkupAsksForIt) {
    sb::MovieBuilder mb(200, 100);
    const int em = 1024;
    mb.font(3, {{{0, -em}, {em, -em}, {em, 0}, {0, 0}}, {{0, -em}, {em / 2, -em}, {em / 2, 0}, {0, 0}}}, 2,
            {int16_t(em), int16_t(em / 2)}, "Alpha", {{'A', 'B', -256}, {'B', 'A', 128}});
    sb::MovieBuilder::Field f;
    f.fontId = 3;
    f.height = 200;
    f.useOutlines = true;
    f.html = true;
    f.xMax = 4000;
    f.text = "<font kerning='1'>ABA</font>AB";
    mb.editText(4, f);
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    const EditText* t = m->editText(4);
    ASSERT_TRUE(t && t->laidOut);
    ASSERT_EQ(t->laidOut->glyphs.size(), 5u);
    // A (200 - 50), B (100 + 25), A (no pair with A), then the plain span's A and B unkerned.
    const double expected[] = {40, 190, 315, 515, 715};
    for (size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(t->laidOut->glyphs[i].x, expected[i]) << i;
}

// A field with a border is white with a black line round it, sized to its text when asked.
TEST(TextFieldDrawing, BorderBackgroundAndAutomaticSize) {
    for (bool autoSize : {false, true}) {
        SCOPED_TRACE(autoSize);
        sb::MovieBuilder mb(100, 60);
        mb.background({100, 100, 100});
        squareFont(mb, 3, "Alpha");
        sb::MovieBuilder::Field f;
        f.xMin = 200;
        f.xMax = 1800;  // 10 .. 90 pixels
        f.yMin = 200;
        f.yMax = 1000;  // 10 .. 50
        f.fontId = 3;
        f.height = 200;
        f.color = {0, 0, 255, 255};
        f.useOutlines = true;
        f.border = true;
        f.autoSize = autoSize;
        f.text = "AA";
        mb.editText(4, f);
        mb.place(1, 4);
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Renderer r(m);
        QImage img = r.render(m->stateAt(0), QSize(100, 60));
        EXPECT_EQ(img.pixelColor(5, 5), QColor(100, 100, 100));
        EXPECT_EQ(img.pixelColor(14, 15), QColor(0, 0, 255));  // the first square
        EXPECT_EQ(img.pixelColor(10, 12), QColor(0, 0, 0)) << "left border, on the field's first pixels";
        EXPECT_EQ(img.pixelColor(11, 12), QColor(255, 255, 255));
        // Text 20 pixels wide from 12: with automatic size the field ends at 34 (the border the
        // pixel just outside it), else at 90.
        QColor far = img.pixelColor(60, 14), low = img.pixelColor(20, 40);
        if (autoSize) {
            EXPECT_EQ(far, QColor(100, 100, 100));
            EXPECT_EQ(low, QColor(100, 100, 100));
            EXPECT_EQ(img.pixelColor(33, 14), QColor(255, 255, 255));
            EXPECT_EQ(img.pixelColor(34, 14), QColor(0, 0, 0));
            EXPECT_EQ(img.pixelColor(35, 14), QColor(100, 100, 100));
        } else {
            EXPECT_EQ(far, QColor(255, 255, 255));
            EXPECT_EQ(low, QColor(255, 255, 255));
        }
    }
}

// A field's embedded glyphs take their colour as white ink times the colour in 8.8 fixed point:
// levels between none and full come out one below; a static text's glyphs keep the exact colour.
TEST(TextFieldDrawing, FieldInkOneLevelBelowStaticTextExact) {
    const struct {
        Rgba asked, field;
    } cases[] = {
        {{255, 153, 204, 255}, {255, 152, 203, 255}},
        {{0, 1, 128, 255}, {0, 0, 127, 255}},
        {{123, 116, 94, 255}, {122, 115, 93, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.asked.g) << " " << int(c.asked.b));
        sb::MovieBuilder mb(100, 60);
        squareFont(mb, 3, "Alpha");
        sb::MovieBuilder::Field f;
        f.xMax = 1000;
        f.yMax = 600;
        f.fontId = 3;
        f.height = 200;
        f.color = c.asked;
        f.useOutlines = true;
        f.text = "A";
        mb.editText(4, f);
        mb.place(1, 4);
        // The same square as a static text, lower down.
        mb.text(5, {}, {{3, 200, c.asked, 100, 1000, {{0, 200}}}});
        mb.place(2, 5);
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Renderer r(m);
        r.setQuality(render::Quality::Low);
        QImage img = r.render(m->stateAt(0), QSize(100, 60));
        auto rgb = [](Rgba v) { return QColor(v.r, v.g, v.b); };
        EXPECT_EQ(img.pixelColor(6, 6), rgb(c.field)) << "inside the field's square";
        EXPECT_EQ(img.pixelColor(8, 45), rgb(c.asked)) << "inside the static text's square";
    }
}

// A border lies on device pixels, one pixel wide at any stage scale: from the field's first
// pixel to the one just past its right and bottom edges, the corner those two share left clear
// unless a script made the field (a defined field of embedded outlines covers it five eighths);
// a shear that moves no edge by half a pixel changes nothing, and a script's colour is used.
TEST(TextFieldDrawing, BorderOnDevicePixels) {
    using script_test::Asm;
    struct Case {
        const char* name;
        int scale;              // stage pixels to device pixels
        double rotation;        // degrees, of the placement
        bool script;            // made by createTextField, its borderColor red
        QRect ink;              // the border's pixels in device pixels
        bool outlines = false;  // a defined field of embedded outlines
    };
    const Case cases[] = {
        {"placed", 1, 0, false, QRect(5, 10, 11, 11)},
        {"stage scale 2", 2, 0, false, QRect(10, 20, 21, 21)},
        {"small shear", 1, 0.2, false, QRect(5, 10, 11, 11)},
        {"script colour at scale 2", 2, 0, true, QRect(10, 20, 21, 21)},
        {"embedded outlines", 1, 0, false, QRect(5, 10, 11, 11), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sb::MovieBuilder mb(60, 40);
        mb.background({100, 100, 100});
        if (c.script) {
            // createTextField("t", 1, 5, 10, 10, 10); t.border = t.background = true;
            // t.borderColor = 0xFF0000
            Asm a;
            a.n(10)
                .n(10)
                .n(10)
                .n(5)
                .n(1)
                .s("t")
                .i(6)
                .get("this")
                .s("createTextField")
                .op(Action::CallMethod)
                .op(Action::Pop);
            a.get("t").s("border").t(true).op(Action::SetMember);
            a.get("t").s("background").t(true).op(Action::SetMember);
            a.get("t").s("borderColor").n(0xFF0000).op(Action::SetMember);
            mb.tag(12, a.end());
        } else {
            sb::MovieBuilder::Field f;
            f.xMax = 200;  // 10 x 10 pixels
            f.yMax = 200;
            f.border = true;
            f.useOutlines = c.outlines;
            mb.editText(4, f);
            sb::Matrix m;
            const double r = c.rotation * 3.14159265358979 / 180;
            m.sx = m.sy = std::cos(r);
            m.r0 = std::sin(r);
            m.r1 = -std::sin(r);
            m.tx = 100;
            m.ty = 200;
            mb.place(1, 4, m);
        }
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Renderer r(m);
        Timeline t(m);
        QImage img = r.render(t.state(), QSize(60 * c.scale, 40 * c.scale));
        const QColor want = c.script ? QColor(255, 0, 0) : QColor(0, 0, 0);
        EXPECT_EQ(inkBox(img, [&](QColor px) { return px == want; }), c.ink);
        const QPoint corner = c.ink.bottomRight();
        // Five eighths covered: three eighths of the background's grey left.
        const QColor cornerColour = c.script ? want : c.outlines ? QColor(38, 38, 38) : QColor(100, 100, 100);
        EXPECT_EQ(img.pixelColor(corner), cornerColour) << "the corner past the field";
        EXPECT_EQ(img.pixelColor(corner - QPoint(1, 0)), want) << "the bottom line";
        EXPECT_EQ(img.pixelColor(corner - QPoint(0, 1)), want) << "the right line";
        EXPECT_EQ(img.pixelColor(c.ink.topLeft() + QPoint(1, 1)), QColor(255, 255, 255)) << "one pixel wide";
    }
}

// System-font text keeps its colours per run and its alignment per paragraph.
TEST(TextFieldDrawing, DeviceTextStylesAndAlignment) {
    auto render = [](const std::string& html) {
        sb::MovieBuilder mb(200, 60);
        mb.background({255, 255, 255});
        mb.font(3, {}, 2);
        sb::MovieBuilder::Field f;
        f.xMax = 4000;
        f.yMax = 1200;
        f.fontId = 3;
        f.height = 400;
        f.html = true;
        f.multiline = true;
        f.text = html;
        mb.editText(4, f);
        mb.place(1, 4);
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Renderer r(m);
        return r.render(m->stateAt(0), QSize(200, 60));
    };
    auto blue = [](QColor c) { return c.blue() > 150 && c.red() < 100 && c.green() < 100; };
    auto red = [](QColor c) { return c.red() > 150 && c.blue() < 100 && c.green() < 100; };
    QImage two = render("<font color='#0000ff'>blue</font> <font color='#ff0000'>red</font>");
    QRect b = inkBox(two, blue), rd = inkBox(two, red);
    ASSERT_FALSE(b.isEmpty());
    ASSERT_FALSE(rd.isEmpty());
    EXPECT_LT(b.right(), rd.left());
    QImage left = render("<p><font color='#0000ff'>mmm</font></p>");
    QImage centre = render("<p align='center'><font color='#0000ff'>mmm</font></p>");
    QImage right = render("<p align='right'><font color='#0000ff'>mmm</font></p>");
    QRect l = inkBox(left, blue), c = inkBox(centre, blue), r = inkBox(right, blue);
    ASSERT_FALSE(l.isEmpty() || c.isEmpty() || r.isEmpty());
    EXPECT_NEAR(l.left(), 2, 2);
    EXPECT_NEAR(c.center().x(), 100, 2);
    // Right-aligned, the last pen position is a pixel inside the gutter: 200 - 2 - 1.
    const DeviceFace* face = DeviceFace::find("F", false, false);
    ASSERT_NE(face, nullptr);
    DeviceFace::Mask m = face->mask(U'm', 20);
    EXPECT_NEAR(r.right(), 197 - face->advance(U'm', 20) + m.left + m.width - 1, 2);
    // A second paragraph is drawn below the first; bold ink is heavier than plain.
    QImage lines = render("<font color='#0000ff'>mm</font><br><font color='#ff0000'>mm</font>");
    EXPECT_LT(inkBox(lines, blue).bottom(), inkBox(lines, red).top());
    auto count = [&](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += blue(img.pixelColor(x, y));
        return n;
    };
    EXPECT_GT(count(render("<b><font color='#0000ff'>mmmm</font></b>")),
              count(render("<font color='#0000ff'>mmmm</font>")));
}

// Device text: the baseline one ascent below the top, glyphs whole pixels apart from a line start
// that keeps its fraction, alignment in the width, words wrapped at spaces, line after line, and
// no extent without text.
TEST(DeviceTextLayout, GutterAlignmentWrapAndExtent) {
    const DeviceFace* face = DeviceFace::find("_sans", false, false);
    ASSERT_NE(face, nullptr) << "no system sans serif font";
    auto lookup = [](const EditText::Style& st, char32_t c) { return deviceFaceFor(st, nullptr, c); };
    auto widthOf = [&](std::u32string_view s) {
        int w = 0;
        for (char32_t c : s) w += face->advance(c, 12);
        return w;
    };
    const double asc = face->ascent(12), desc = face->descent(12);
    ASSERT_GT(asc, 0);
    struct Case {
        EditText::Align align;
        bool wrap;
        int16_t leading;
    } cases[] = {{EditText::Align::Left, false, 0},
                 {EditText::Align::Right, false, 0},
                 {EditText::Align::Center, false, 0},
                 {EditText::Align::Left, true, 3},
                 {EditText::Align::Right, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.align) << " wrap " << c.wrap);
        EditText f = baseField();
        f.align = c.align;
        f.wordWrap = c.wrap;
        f.leading = c.leading * 20;
        f.paragraphs = parseFieldText(U"Hello finest World", false, f, 100);
        const int box = 56;
        DeviceTextLayout t = layoutDeviceText(f, 1 / 20.0, box, lookup);
        ASSERT_FALSE(t.lines.empty());
        EXPECT_EQ(t.lines[0].top, 0);
        EXPECT_DOUBLE_EQ(t.lines[0].baseline, asc);
        for (size_t i = 0; i < t.lines.size(); ++i) {
            const auto& l = t.lines[i];
            ASSERT_FALSE(l.glyphs.empty());
            EXPECT_EQ(l.glyphs.front().x, l.left);
            for (size_t k = 1; k < l.glyphs.size(); ++k) {
                const double step = l.glyphs[k].x - l.glyphs[k - 1].x;
                EXPECT_EQ(step, std::round(step)) << "glyph " << k << " is a fraction of a pixel on";
            }
            if (c.align == EditText::Align::Left) {
                EXPECT_EQ(l.left, 0);
            }
            if (c.align == EditText::Align::Right) {
                EXPECT_DOUBLE_EQ(l.left + l.width, box - 1);
            }
            if (c.align == EditText::Align::Center) {
                // Half of what is left, an odd remainder leaving the line half a pixel in.
                EXPECT_DOUBLE_EQ(l.left, std::max(0.0, (box - l.width) / 2.0));
            }
            if (i) {
                EXPECT_DOUBLE_EQ(l.top, t.lines[i - 1].bottom + c.leading);
            }
            EXPECT_DOUBLE_EQ(l.bottom, l.baseline + desc);
        }
        if (c.wrap) {
            // "Hello finest" is wider than 56 pixels: one word a line.
            ASSERT_EQ(t.lines.size(), 3u);
            EXPECT_EQ(t.lines[1].width, widthOf(U"finest"));
            EXPECT_EQ(t.lines[2].glyphs.front().code, U'W');
            EXPECT_NEAR(t.height, 3 * (asc + desc) + 2 * c.leading, 1e-9);
        } else {
            ASSERT_EQ(t.lines.size(), 1u);
            EXPECT_DOUBLE_EQ(t.width, widthOf(U"Hello finest World"));
            EXPECT_DOUBLE_EQ(t.height, asc + desc);
        }
    }
    EditText empty = baseField();
    empty.paragraphs = parseFieldText(U"", false, empty, 100);
    DeviceTextLayout none = layoutDeviceText(empty, 1 / 20.0, 60, lookup);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    EXPECT_TRUE(none.lines.empty());
}

// The generic names but _serif, and families the machine lacks with no substitute, take the one
// default face, unhinted; a family that is installed, or that fontconfig substitutes for (DejaVu
// Sans for Bitstream Vera Sans), and the serif face are hinted faces of their own.
TEST(DeviceFaces, DefaultFaceForGenericAndMissingNames) {
    const DeviceFace* sans = DeviceFace::find("_sans", false, false);
    ASSERT_NE(sans, nullptr) << "no system font";
    EXPECT_FALSE(sans->hinted());
    struct Case {
        const char* family;
        bool sameAsSans;
    } cases[] = {{"", true},
                 {"_typewriter", true},
                 {"No Such Family Here", true},
                 {"DejaVu Sans", false},
                 {"Bitstream Vera Sans", false},
                 {"_serif", false},
                 {"DejaVu Serif", false}};
    for (const Case& c : cases) {
        const DeviceFace* f = DeviceFace::find(c.family, false, false);
        ASSERT_NE(f, nullptr) << c.family;
        EXPECT_EQ(f == sans, c.sameAsSans) << "family '" << c.family << "'";
        EXPECT_EQ(f->hinted(), !c.sameAsSans) << "family '" << c.family << "'";
    }
    EXPECT_EQ(DeviceFace::find("Bitstream Vera Sans", false, false), DeviceFace::find("DejaVu Sans", false, false));
    EXPECT_EQ(DeviceFace::find("DejaVu Serif", false, false), DeviceFace::find("_serif", false, false));
    // Masks are the unhinted outline at the size, cut for the pen's fraction of a pixel: as wide as
    // the outline's extent, and a half-pixel pen moves the coverage.
    const DeviceFace::Outline o = sans->outline(U'm');
    ASSERT_FALSE(o.steps.empty());
    for (int px : {9, 12, 20, 29}) {
        SCOPED_TRACE(px);
        const double extent = (o.xMax - o.xMin) * px / sans->unitsPerEm();
        const DeviceFace::Mask whole = sans->mask(U'm', px, 0, 0), half = sans->mask(U'm', px, 128, 0);
        EXPECT_GE(whole.width, int(std::floor(extent)));
        EXPECT_LE(whole.width, int(std::ceil(extent)) + 1);
        EXPECT_NE(whole.coverage, half.coverage);
    }
}
