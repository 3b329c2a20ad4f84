// The script engine's display list: in movies of version 5 and earlier a second object placed
// on a taken depth is kept beneath (and removes take the one they name), later versions leave
// the depth as it was; a text field in system fonts used as a mask lets nothing through.

#include "platform/swf/render/renderer.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/timeline.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <optional>
#include <tuple>

#include <gtest/gtest.h>

using namespace platform::swf;
using namespace platform::swf::script;
using script_test::Asm;
namespace sb = swfbuild;
using swfbuild::loadMovie;

namespace {
// Sprites 2 (red square at 0..10 px) and 4 (blue square at 0..20 px).
void twoSprites(sb::MovieBuilder& mb) {
    mb.rectangle(1, 0, 0, 200, 200, sb::solid(255, 0, 0));
    mb.rectangle(3, 0, 0, 400, 400, sb::solid(0, 0, 255));
    sb::MovieBuilder a(1, 1), b(1, 1);
    a.place(1, 1);
    a.showFrame();
    b.place(1, 3);
    b.showFrame();
    mb.sprite(2, a);
    mb.sprite(4, b);
}
QRgb at(Engine& e, const std::shared_ptr<const Movie>& m, int x, int y) {
    render::Renderer r(m);
    return r.render(e.state(), QSize(40, 40), QImage::Format_ARGB32).pixel(x, y);
}
}  // namespace

TEST(ScriptDisplayList, SecondObjectOnATakenDepthByVersion) {
    enum Then { Nothing, RemoveTop, RemoveNamedBeneath };
    struct Case {
        uint8_t version;
        Then then;
        QRgb inner, outer;  // pixels inside both squares and inside the blue one only
        size_t beneath;
    };
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    const Case cases[] = {
        {5, Nothing, red, blue, 1},   // blue kept beneath the red holder
        {6, Nothing, red, white, 0},  // the place is ignored
        {8, Nothing, red, white, 0},
        {5, RemoveTop, blue, blue, 0},           // the one beneath takes the depth
        {5, RemoveNamedBeneath, red, white, 0},  // RemoveObject names the one beneath
        {4, Nothing, red, blue, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " then " << c.then);
        sb::MovieBuilder mb(40, 40, 12, c.version);
        twoSprites(mb);
        mb.place(1, 2);
        mb.tag(12, Asm().end());  // scripted: the engine runs the movie
        mb.showFrame();
        mb.place(1, 4);
        mb.showFrame();
        if (c.then == RemoveTop) mb.remove(1);
        if (c.then == RemoveNamedBeneath) mb.removeV1(1, 4);
        mb.tag(12, Asm().op(Action::Stop).end());
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Engine e(m);
        e.start();
        e.tick();
        e.tick();
        const DisplayState& s = e.state();
        ASSERT_EQ(s.objects.count(1), 1u);
        EXPECT_EQ(s.objects.at(1).beneath.size(), c.beneath);
        EXPECT_EQ(at(e, m, 5, 5), c.inner);
        EXPECT_EQ(at(e, m, 15, 15), c.outer);
    }
}

// createTextField + a filled clip masked by the field: nothing of the clip shows, nor the field.
TEST(ScriptDisplayList, TextFieldInSystemFontsMasksEverything) {
    // createTextField("t", 0, 0, 0, 40, 40); t.background = true; createEmptyMovieClip("a", 1);
    // a.beginFill(0xFF); a.moveTo..; a.endFill(); a.setMask(t) (or no mask)
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked);
        Asm code = Asm()
                       .i(40)
                       .i(40)
                       .i(0)
                       .i(0)
                       .i(0)
                       .s("t")
                       .i(6)
                       .get("this")
                       .s("createTextField")
                       .op(Action::CallMethod)
                       .op(Action::Pop);
        code.get("t").s("background").t(true).op(Action::SetMember);
        code.i(1).s("a").i(2).get("this").s("createEmptyMovieClip").op(Action::CallMethod).op(Action::Pop);
        code.i(0xFF).i(1).get("a").s("beginFill").op(Action::CallMethod).op(Action::Pop);
        code.i(0).i(0).i(2).get("a").s("moveTo").op(Action::CallMethod).op(Action::Pop);
        for (auto [x, y] : {std::pair{30, 0}, {30, 30}, {0, 30}, {0, 0}})
            code.i(y).i(x).i(2).get("a").s("lineTo").op(Action::CallMethod).op(Action::Pop);
        code.i(0).get("a").s("endFill").op(Action::CallMethod).op(Action::Pop);
        if (masked) code.get("t").i(1).get("a").s("setMask").op(Action::CallMethod).op(Action::Pop);
        sb::MovieBuilder mb(40, 40, 12, 8);
        mb.tag(12, code.end());
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Engine e(m);
        e.start();
        EXPECT_EQ(at(e, m, 10, 10), masked ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
    }
}

// A script moving or tinting the main timeline moves and tints everything on it.
TEST(ScriptDisplayList, MainTimelineTransformsApplyToAll) {
    struct Case {
        const char* name;
        Asm change;
        QPoint probe;
        QRgb want;
    };
    const Case cases[] = {
        {"untouched", Asm(), {5, 5}, qRgb(0, 0, 255)},
        {"moved", Asm().get("this").s("_x").i(20).op(Action::SetMember), {25, 5}, qRgb(0, 0, 255)},
        {"moved away", Asm().get("this").s("_x").i(20).op(Action::SetMember), {5, 5}, qRgb(255, 255, 255)},
        {"tinted",
         Asm().i(0xFF0000).i(1).get("c").s("setRGB").op(Action::CallMethod).op(Action::Pop),
         {5, 5},
         qRgb(255, 0, 0)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c = new Color(this); a blue square 0..10 px drawn on the main timeline
        Asm code = Asm().s("c").get("this").i(1).s("Color").op(Action::NewObject).op(Action::SetVariable);
        code.i(0xFF).i(1).get("this").s("beginFill").op(Action::CallMethod).op(Action::Pop);
        for (auto [x, y] : {std::pair{10, 0}, {10, 10}, {0, 10}, {0, 0}})
            code.i(y).i(x).i(2).get("this").s("lineTo").op(Action::CallMethod).op(Action::Pop);
        code.i(0).get("this").s("endFill").op(Action::CallMethod).op(Action::Pop);
        code.code(c.change);
        sb::MovieBuilder mb(40, 40, 12, 8);
        mb.tag(12, code.end());
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Engine e(m);
        e.start();
        EXPECT_EQ(at(e, m, c.probe.x(), c.probe.y()), c.want);
    }
}

// A colour object made without a target, with an undefined one or with an empty path changes
// nothing; setTransform takes only the fields the object holds itself, not those its prototype
// lends (Object.prototype.ab = -255 would hide the square).
TEST(ScriptDisplayList, ColorTargetsAndOwnTransformFields) {
    const Asm tint = Asm().i(0xFF0000).i(1).get("c").s("setRGB").op(Action::CallMethod).op(Action::Pop);
    const Asm lent = Asm()
                         .get("Object")
                         .s("prototype")
                         .op(Action::GetMember)
                         .s("ab")
                         .i(-255)
                         .op(Action::SetMember)
                         .s("o")
                         .i(0)
                         .op(Action::InitObject)
                         .op(Action::SetVariable)
                         .get("o")
                         .s("rb")
                         .i(255)
                         .op(Action::SetMember)
                         .get("o")
                         .i(1)
                         .get("c")
                         .s("setTransform")
                         .op(Action::CallMethod)
                         .op(Action::Pop);
    struct Case {
        const char* name;
        Asm make;  // leaves c
        Asm change;
        QRgb want;
    };
    const Case cases[] = {
        {"this", Asm().s("c").get("this").i(1).s("Color").op(Action::NewObject).op(Action::SetVariable), tint,
         qRgb(255, 0, 0)},
        {"no target", Asm().s("c").i(0).s("Color").op(Action::NewObject).op(Action::SetVariable), tint,
         qRgb(0, 0, 255)},
        {"undefined", Asm().s("c").undef().i(1).s("Color").op(Action::NewObject).op(Action::SetVariable), tint,
         qRgb(0, 0, 255)},
        {"empty path", Asm().s("c").s("").i(1).s("Color").op(Action::NewObject).op(Action::SetVariable), tint,
         qRgb(0, 0, 255)},
        {"lent field", Asm().s("c").get("this").i(1).s("Color").op(Action::NewObject).op(Action::SetVariable), lent,
         qRgb(255, 0, 255)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Asm code;
        code.code(c.make);
        code.i(0xFF).i(1).get("this").s("beginFill").op(Action::CallMethod).op(Action::Pop);
        for (auto [x, y] : {std::pair{10, 0}, {10, 10}, {0, 10}, {0, 0}})
            code.i(y).i(x).i(2).get("this").s("lineTo").op(Action::CallMethod).op(Action::Pop);
        code.i(0).get("this").s("endFill").op(Action::CallMethod).op(Action::Pop);
        code.code(c.change);
        sb::MovieBuilder mb(40, 40, 12, 8);
        mb.tag(12, code.end());
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Engine e(m);
        e.start();
        EXPECT_EQ(at(e, m, 5, 5), c.want);
    }
}

// beginFill's alpha: missing is opaque, a number is a percentage, undefined given is no number
// (a clear fill), as is null.
TEST(ScriptDisplayList, BeginFillAlphaGivenOrMissing) {
    struct Case {
        const char* name;
        Asm alpha;  // pushed before the colour; empty: beginFill(colour) alone
        int count;
        QRgb want;
    };
    const Case cases[] = {
        {"missing", Asm(), 1, qRgb(0, 0, 255)},
        {"50", Asm().i(50), 2, qRgb(127, 127, 255)},
        {"undefined", Asm().undef(), 2, qRgb(255, 255, 255)},
        {"null", Asm().null(), 2, qRgb(255, 255, 255)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Asm code;
        code.code(c.alpha).i(0xFF).i(c.count).get("this").s("beginFill").op(Action::CallMethod).op(Action::Pop);
        for (auto [x, y] : {std::pair{10, 0}, {10, 10}, {0, 10}, {0, 0}})
            code.i(y).i(x).i(2).get("this").s("lineTo").op(Action::CallMethod).op(Action::Pop);
        code.i(0).get("this").s("endFill").op(Action::CallMethod).op(Action::Pop);
        sb::MovieBuilder mb(40, 40, 12, 8);
        mb.tag(12, code.end());
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Engine e(m);
        e.start();
        QRgb got = at(e, m, 5, 5);
        EXPECT_NEAR(qRed(got), qRed(c.want), 1);
        EXPECT_NEAR(qGreen(got), qGreen(c.want), 1);
        EXPECT_EQ(qBlue(got), qBlue(c.want));
    }
}

// Actions run at any version unless the movie's attributes mark it for the bytecode engine,
// a mark that means something from version 9 on.
TEST(ScriptDisplayList, ActionsRunUnlessTheMovieIsForBytecode) {
    struct Case {
        uint8_t version;
        std::optional<uint8_t> attributes;  // the FileAttributes flags byte, none without
        bool runs;
    };
    const Case cases[] = {
        {8, std::nullopt, true}, {10, std::nullopt, true}, {15, 0x00, true}, {15, 0x10, true},
        {15, 0x08, false},       {9, 0x18, false},         {8, 0x08, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " attributes "
                                        << (c.attributes ? int(*c.attributes) : -1));
        sb::MovieBuilder mb(40, 40, 12, c.version);
        if (c.attributes) mb.tag(69, {*c.attributes, 0, 0, 0});
        // The script draws a red square over the white stage.
        mb.tag(12, Asm()
                       .n(100)
                       .n(0xff0000)
                       .i(2)
                       .s("beginFill")
                       .op(Action::CallFunction)
                       .op(Action::Pop)
                       .n(0)
                       .n(0)
                       .i(2)
                       .s("moveTo")
                       .op(Action::CallFunction)
                       .op(Action::Pop)
                       .n(0)
                       .n(20)
                       .i(2)
                       .s("lineTo")
                       .op(Action::CallFunction)
                       .op(Action::Pop)
                       .n(20)
                       .n(20)
                       .i(2)
                       .s("lineTo")
                       .op(Action::CallFunction)
                       .op(Action::Pop)
                       .n(20)
                       .n(0)
                       .i(2)
                       .s("lineTo")
                       .op(Action::CallFunction)
                       .op(Action::Pop)
                       .end());
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        ASSERT_TRUE(m);
        Timeline t(m);
        EXPECT_EQ(t.scripted(), c.runs);
        render::Renderer r(m);
        QRgb px = r.render(t.state(), QSize(40, 40), QImage::Format_ARGB32).pixel(10, 10);
        EXPECT_EQ(px, c.runs ? qRgb(255, 0, 0) : qRgb(255, 255, 255));
    }
}

// Display properties a script sets on a clip: a scroll rectangle moves the content by its corner
// and shows it only inside its size; an opaque background fills the clip's bounds beneath it
// (null takes it away); a blend mode by name composites the clip so.
TEST(ScriptDisplayList, ScrollRectOpaqueBackgroundAndBlendMode) {
    struct Case {
        const char* name;
        Asm change;
        std::vector<std::pair<QPoint, QRgb>> probes;
    };
    const QRgb blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255), green = qRgb(0, 255, 0);
    auto rect = Asm()
                    .i(5)
                    .i(5)
                    .i(20)
                    .i(20)
                    .i(4)
                    .get("flash")
                    .s("geom")
                    .op(Action::GetMember)
                    .s("Rectangle")
                    .op(Action::NewMethod);
    const Case cases[] = {
        {"untouched", Asm(), {{{2, 2}, blue}, {{12, 12}, white}, {{22, 22}, blue}, {{17, 17}, white}}},
        // a.scrollRect = new flash.geom.Rectangle(20, 20, 5, 5): the second square's corner
        // 20..25 shows at 0..5, the rest of it is cut off
        {"scrolled",
         Asm().get("a").s("scrollRect").code(rect).op(Action::SetMember),
         {{{2, 2}, blue}, {{7, 7}, white}, {{22, 22}, white}}},
        {"scrolled back",
         Asm()
             .get("a")
             .s("scrollRect")
             .code(rect)
             .op(Action::SetMember)
             .get("a")
             .s("scrollRect")
             .undef()
             .op(Action::SetMember),
         {{{2, 2}, blue}, {{22, 22}, blue}}},
        // a.opaqueBackground = 0x00FF00: the gap between the squares turns green
        {"opaque background",
         Asm().get("a").s("opaqueBackground").i(0x00FF00).op(Action::SetMember),
         {{{2, 2}, blue}, {{17, 17}, green}, {{35, 35}, white}}},
        {"opaque background taken away",
         Asm()
             .get("a")
             .s("opaqueBackground")
             .i(0x00FF00)
             .op(Action::SetMember)
             .get("a")
             .s("opaqueBackground")
             .null()
             .op(Action::SetMember),
         {{{17, 17}, white}}},
        // a.blendMode = "invert": white below turns black where the squares are
        {"inverted",
         Asm().get("a").s("blendMode").s("invert").op(Action::SetMember),
         {{{2, 2}, qRgb(0, 0, 0)}, {{17, 17}, white}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // createEmptyMovieClip("a", 1); blue squares 0..10 and 20..30 in it
        Asm code = Asm().i(1).s("a").i(2).get("this").s("createEmptyMovieClip").op(Action::CallMethod).op(Action::Pop);
        auto square = [&](int x0, int y0, int x1, int y1) {
            code.i(0xFF).i(1).get("a").s("beginFill").op(Action::CallMethod).op(Action::Pop);
            code.i(y0).i(x0).i(2).get("a").s("moveTo").op(Action::CallMethod).op(Action::Pop);
            for (auto [x, y] : {std::pair{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}})
                code.i(y).i(x).i(2).get("a").s("lineTo").op(Action::CallMethod).op(Action::Pop);
            code.i(0).get("a").s("endFill").op(Action::CallMethod).op(Action::Pop);
        };
        square(0, 0, 10, 10);
        square(20, 20, 30, 30);
        code.code(c.change);
        sb::MovieBuilder mb(40, 40, 12, 8);
        mb.tag(12, code.end());
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Engine e(m);
        e.start();
        for (auto& [where, want] : c.probes)
            EXPECT_EQ(at(e, m, where.x(), where.y()), want) << where.x() << "," << where.y();
    }
}

// A field in embedded glyphs shows what a script sets in those glyphs: htmlText read as markup
// when the field reads markup, text as it stands, and text read back without the markup.
TEST(ScriptDisplayList, ScriptTextInEmbeddedGlyphs) {
    // 'A' a square of one em, 'B' a half-em bar; both advance their width.
    auto movie = [](const Asm& code) {
        sb::MovieBuilder mb(40, 40, 12, 8);
        const int em = 1024;
        mb.font(3, {{{0, -em}, {em, -em}, {em, 0}, {0, 0}}, {{0, -em}, {em / 2, -em}, {em / 2, 0}, {0, 0}}}, 2,
                {int16_t(em), int16_t(em / 2)}, "Sq");
        sb::MovieBuilder::Field f;
        f.xMax = 1600;
        f.yMax = 400;
        f.fontId = 3;
        f.height = 200;  // 10 pixels
        f.useOutlines = true;
        f.html = true;
        mb.editText(4, f);
        // PlaceObject2 of the field as "t" at (0, 0) and as "u" 20 pixels down.
        for (auto [depth, name, ty] : {std::tuple{1, "t", 0}, std::tuple{2, "u", 400}}) {
            std::vector<uint8_t> p{0x26, uint8_t(depth), 0, 4, 0};
            if (ty == 0) p.push_back(0);
            else p.insert(p.end(), {0x16, 0x00, 0x0C, 0x80});  // 11-bit translation (0, 400)
            for (const char* c = name; *c; ++c) p.push_back(uint8_t(*c));
            p.push_back(0);
            mb.tag(26, p);
        }
        mb.tag(12, code.end());
        mb.showFrame();
        return loadMovie(mb.finish());
    };
    struct Case {
        const char* what;
        Asm code;
        QRgb at4, at14, at20;  // the colours at those columns of the first row of text
    };
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), red = qRgb(255, 0, 0);
    // The text starts at the two-pixel gutter: "AB" covers 2..12 and 12..17. A character without
    // a glyph takes half an em, so "<b>A" as text puts 'A' at 17..27.
    std::vector<Case> cases;
    cases.push_back({"markup", Asm().get("t").s("htmlText").s("<font color='#FF0000'>A</font>B").op(Action::SetMember),
                     red, black, white});
    cases.push_back({"text on a field that reads markup", Asm().get("t").s("text").s("<b>A").op(Action::SetMember),
                     white, white, black});
    cases.push_back(
        {"markup off",
         Asm().get("t").s("html").t(false).op(Action::SetMember).get("t").s("htmlText").s("<b>A").op(Action::SetMember),
         white, white, black});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = movie(c.code);
        Engine e(m);
        e.start();
        EXPECT_EQ(at(e, m, 4, 7), c.at4);
        EXPECT_EQ(at(e, m, 14, 7), c.at14);
        EXPECT_EQ(at(e, m, 20, 7), c.at20);
    }
    // u.text = t.text after markup: the text without it.
    auto m = movie(Asm()
                       .get("t")
                       .s("htmlText")
                       .s("<font color='#FF0000'>A</font>B")
                       .op(Action::SetMember)
                       .get("u")
                       .s("text")
                       .get("t")
                       .s("text")
                       .op(Action::GetMember)
                       .op(Action::SetMember));
    Engine e(m);
    e.start();
    EXPECT_EQ(at(e, m, 4, 27), black);
    EXPECT_EQ(at(e, m, 14, 27), black);
    EXPECT_EQ(at(e, m, 20, 27), white);
}

// A field in a button's state shows the variable of the timeline the button is on, set through
// that timeline's path; unnamed instances are named in the order they are made: the sprite
// placed first is the main timeline's "instance1".
TEST(ScriptDisplayList, ButtonFieldShowsItsTimelinesVariable) {
    sb::MovieBuilder mb(40, 40, 12, 6);
    const int em = 1024;
    mb.font(3, {{{0, -em}, {em, -em}, {em, 0}, {0, 0}}, {{0, -em}, {em / 2, -em}, {em / 2, 0}, {0, 0}}}, 2,
            {int16_t(em), int16_t(em / 2)}, "Sq");
    sb::MovieBuilder::Field f;
    f.xMax = 800;
    f.fontId = 3;
    f.height = 200;
    f.useOutlines = true;
    f.variable = "v";
    f.text = "B";
    mb.editText(4, f);
    // DefineButton2: the field in the up state at depth 1, no actions; on a sprite's timeline.
    mb.tag(34, {5, 0, 0, 0, 0, 0x01, 4, 0, 1, 0, 0x00, 0x00, 0x00, 0x00});
    sb::MovieBuilder inner(1, 1);
    inner.place(1, 5);
    inner.showFrame();
    mb.sprite(6, inner);
    // The frame's actions come first, and run once its objects are placed.
    mb.tag(12, Asm().get("_level0").s("instance1").op(Action::GetMember).s("v").s("A").op(Action::SetMember).end());
    mb.place(1, 6);
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    Engine e(m);
    e.start();
    // "A" covers 2..12 pixels, the first text "B" only 2..7.
    EXPECT_EQ(at(e, m, 9, 7), qRgb(0, 0, 0));
}

// A named shape is no object a script can hold: its name gives the clip it is on, so setting a
// variable or a property through it sets the clip's own; a sprite's name gives the sprite.
TEST(ScriptDisplayList, NamedShapeStandsForItsClip) {
    for (bool sprite : {false, true}) {
        SCOPED_TRACE(sprite ? "sprite" : "shape");
        sb::MovieBuilder mb(40, 40, 12, 5);
        twoSprites(mb);
        platform::swf::PlaceOp op;
        op.depth = 1;
        op.characterId = uint16_t(sprite ? 2 : 1);
        op.name = "sh";
        op.matrix = platform::swf::Matrix{};
        mb.tag(26, platform::swf::placeObjectBody(op, 2));
        // sh.v = 10; sh._x = 7; t = typeof(sh)
        Asm code;
        code.get("sh").s("v").i(10).op(Action::SetMember);
        code.get("sh").s("_x").i(7).op(Action::SetMember);
        code.setTo("t", Asm().get("sh").op(Action::TypeOf));
        mb.tag(12, code.end());
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Engine e(m);
        e.start();
        e.tick();
        Object* root = e.rootClip()->obj;
        EXPECT_EQ(toString(e, e.getMember(root, "t", Value())), "movieclip");
        EXPECT_EQ(e.getMember(root, "v", Value()).isUndefined(), sprite) << "the variable on the root";
        EXPECT_EQ(e.rootClip()->matrix.tx, sprite ? 0 : 140) << "the root moved";
    }
}

// A clip's transform.matrix reads the clip's matrix (translation in pixels) and setting it, also
// through a with block's scope, moves, scales and skews the clip.
TEST(ScriptDisplayList, TransformMatrixOfAClip) {
    sb::MovieBuilder mb(40, 40, 12, 8);
    twoSprites(mb);
    platform::swf::PlaceOp op;
    op.depth = 1;
    op.characterId = uint16_t(2);  // the red square, 0..10 px
    op.name = "mc";
    op.matrix = platform::swf::Matrix{};
    mb.tag(26, platform::swf::placeObjectBody(op, 2));
    // with (mc) transform.matrix = new flash.geom.Matrix(2, 0, 0.5, 2, 20, 4);
    Asm matrix;
    for (double v : {4.0, 20.0, 2.0, 0.5, 0.0, 2.0}) matrix.n(v);
    matrix.i(6).get("flash").s("geom").op(Action::GetMember).s("Matrix").op(Action::NewMethod);
    Asm body;
    body.get("transform").s("matrix").code(matrix).op(Action::SetMember);
    Asm code;
    code.get("mc").rec(Action::With, {uint8_t(body.b.size()), uint8_t(body.b.size() >> 8)}).code(body);
    // m = mc.transform.matrix; back = m.a + "," + m.c + "," + m.tx
    code.setTo("m", Asm().get("mc").s("transform").op(Action::GetMember).s("matrix").op(Action::GetMember));
    code.setTo("back", Asm()
                           .get("m")
                           .s("a")
                           .op(Action::GetMember)
                           .s(",")
                           .op(Action::Add2)
                           .get("m")
                           .s("c")
                           .op(Action::GetMember)
                           .op(Action::Add2)
                           .s(",")
                           .op(Action::Add2)
                           .get("m")
                           .s("tx")
                           .op(Action::GetMember)
                           .op(Action::Add2));
    mb.tag(12, code.end());
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    Engine e(m);
    e.start();
    EXPECT_EQ(toString(e, e.getMember(e.rootClip()->obj, "back", Value())), "2,0.5,20");
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
    EXPECT_EQ(at(e, m, 5, 10), white) << "moved off its place";
    EXPECT_EQ(at(e, m, 22, 6), red) << "the top left of the scaled square";
    EXPECT_EQ(at(e, m, 38, 22), red) << "skewed right as it goes down";
    EXPECT_EQ(at(e, m, 22, 22), white);
}
