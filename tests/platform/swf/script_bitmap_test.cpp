// BitmapData made by scripts: its pixel methods and values, shown by attachBitmap and bitmap
// fills (drawn by the renderer), fills that follow later changes, and the pixel budget.

#include "platform/swf/model/movie.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/engine.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

using namespace platform::swf;
using namespace platform::swf::script;
using script_test::Asm;
using script_test::newFilter;
namespace sb = swfbuild;

namespace {

// The scripts draw through the renderer, as in the player.
const ScriptHost kDrawing{.drawer = render::makeScriptDrawer};

// new flash.display.BitmapData(w, h, transparent, fill)
Asm newBitmap(int w, int h, bool transparent, double fill) {
    // Constructor arguments are pushed last to first (fill, transparent, height, width), then
    // their count of 4, then the class read from flash.display and its name, which NewMethod takes
    // off the stack in reverse.
    return Asm()
        .n(fill)
        .t(transparent)
        .i(h)
        .i(w)
        .i(4)
        .get("flash")
        .s("display")
        .op(Action::GetMember)
        .s("BitmapData")
        .op(Action::NewMethod);
}
// obj.method(args...) with the arguments given first to last; leaves the result.
Asm callOn(const std::string& obj, const std::string& method, std::vector<Asm> args) {
    // The object is read from the variable by name each time the call runs, so it must already be
    // set by then.
    return callMethod(Asm().get(obj), method, std::move(args));
}
Asm num(double v) { return Asm().n(v); }
// {x: .., y: .., width: .., height: ..}
Asm rect(double x, double y, double w, double h) {
    // InitObject takes the number of name/value pairs, not of pushed values: four properties give
    // a count of 4 after eight pushes.
    return Asm().s("x").n(x).s("y").n(y).s("width").n(w).s("height").n(h).i(4).op(Action::InitObject);
}
// Two pairs, so the count is 2.
Asm point(double x, double y) { return Asm().s("x").n(x).s("y").n(y).i(2).op(Action::InitObject); }

// Every test movie is a 40-unit square stage; an empty frame2 is passed as an empty vector, where
// frame2.end() would have given a lone end byte.
std::shared_ptr<const Movie> movieWith(const Asm& code, int frames = 1, const Asm& frame2 = {}, uint8_t version = 8) {
    return sb::scriptMovie(code.end(), {.side = 40,
                                        .version = version,
                                        .frames = frames,
                                        .secondFrame = frame2.b.empty() ? std::vector<uint8_t>{} : frame2.end()});
}

// A fresh renderer draws the engine's current state at 40 by 40, the side movieWith gives the
// stage.
QImage picture(Engine& e, const std::shared_ptr<const Movie>& m) {
    render::Renderer r(m);
    return r.render(e.state(), QSize(40, 40), QImage::Format_ARGB32);
}

// Each colour channel may differ by up to 2 to allow for rounding in blending, and alpha is not
// compared: 255,127,127 passes against 255,128,126.
bool near(QRgb got, QRgb want) {
    return std::abs(qRed(got) - qRed(want)) <= 2 && std::abs(qGreen(got) - qGreen(want)) <= 2 &&
           std::abs(qBlue(got) - qBlue(want)) <= 2;
}

// A position in the rendered picture and the colour expected there within near's tolerance.
struct Probe {
    int x, y;
    QRgb rgb;
};
// A named script and the pixels to check once it has run in its own movie.
struct PictureCase {
    const char* name;
    Asm code;
    std::vector<Probe> probes;
};
}  // namespace

// The pixels a script sets are the pixels drawn, wherever the bitmap is attached.
TEST(ScriptBitmap, AttachedBitmapsShowTheirPixels) {
    const QRgb white = qRgb(255, 255, 255), red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    // b = new BitmapData(...); this.attachBitmap(b, 1) after `more`
    // in a clip made for it, moved by x
    auto attached = [&](const Asm& make, const Asm& more, double x = 0) {
        // b is made before `more` runs, so the extra calls change the bitmap before it is
        // attached.
        Asm a = Asm().setTo("b", make).code(more);
        // The empty clip is created at depth 1 of the root and the answer of createEmptyMovieClip
        // is stored as c.
        a.setTo("c", callOn("this", "createEmptyMovieClip", {Asm().s("c"), num(1)}));
        // attachBitmap's answer is popped so nothing is left on the stack.
        a.code(callOn("c", "attachBitmap", {Asm().get("b"), num(1)})).op(Action::Pop);
        // A move of 0 is left out, so only the moved case sets _x.
        if (x) a.get("c").s("_x").n(x).op(Action::SetMember);
        return a;
    };
    // Worked colour: the half transparent fill has alpha 0x80, 128 of 255, so over the white stage
    // red stays 255 while green and blue fall to 255 times 127/255, 127. An opaque bitmap drops
    // the alpha byte of its fill, so 0x000000FF still shows blue. The fillRect of 50 by 50 at
    // (10,10) is cut to the 20-pixel bitmap, so (25,25) is white.
    std::vector<PictureCase> cases = {
        {"opaque fill", attached(newBitmap(10, 10, false, 0xFF0000), {}), {{5, 5, red}, {15, 5, white}}},
        {"half transparent fill over the stage",
         attached(newBitmap(10, 10, true, 0x80FF0000), {}),
         {{5, 5, qRgb(255, 127, 127)}}},
        {"opaque ignores alpha", attached(newBitmap(10, 10, false, 0x000000FF), {}), {{5, 5, blue}}},
        {"setPixel32 one pixel",
         attached(newBitmap(10, 10, false, 0xFFFFFF),
                  callOn("b", "setPixel32", {num(3), num(4), num(0xFF0000FF)}).op(Action::Pop)),
         {{3, 4, blue}, {4, 4, white}}},
        {"fillRect cut to the bitmap",
         attached(newBitmap(20, 20, false, 0xFFFFFF),
                  callOn("b", "fillRect", {rect(10, 10, 50, 50), num(0xFFFF0000)}).op(Action::Pop)),
         {{15, 15, red}, {9, 9, white}, {25, 25, white}}},
        {"copyPixels to a point",
         attached(newBitmap(20, 20, false, 0xFFFFFF),
                  Asm()
                      .setTo("s", newBitmap(4, 4, false, 0x0000FF))
                      .code(callOn("b", "copyPixels", {Asm().get("s"), rect(0, 0, 2, 2), point(10, 12)}))
                      .op(Action::Pop)),
         {{10, 12, blue}, {11, 13, blue}, {12, 12, white}, {9, 12, white}}},
        {"moved with its clip", attached(newBitmap(5, 5, false, 0xFF0000), {}, 20), {{22, 2, red}, {2, 2, white}}},
        {"disposed shows nothing",
         attached(newBitmap(10, 10, false, 0xFF0000), callOn("b", "dispose", {}).op(Action::Pop)),
         {{5, 5, white}}},
    };
    // Each case gets its own movie and engine, so no bitmap or clip carries over between cases.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = movieWith(c.code);
        Engine e(m, {}, kDrawing);
        // start() runs the first frame's script, so the bitmap is attached before the picture is
        // taken.
        e.start();
        QImage img = picture(e, m);
        // A failing probe reports its position and both colours in hex.
        for (auto& p : c.probes)
            EXPECT_TRUE(near(img.pixel(p.x, p.y), p.rgb))
                << "(" << p.x << "," << p.y << ") got " << std::hex << img.pixel(p.x, p.y) << " want " << p.rgb;
    }
}

// What the methods answer: sizes, pixels in and out (alpha kept or dropped), after dispose.
TEST(ScriptBitmap, MethodsAnswerTheStoredPixels) {
    // want is the answer as toString writes it, so 32-bit pixel values read back as signed
    // numbers.
    struct Case {
        const char* name;
        Asm code;  // leaves the answer
        const char* want;
    };
    // Stores the made bitmap in b and then runs the code that reads from it.
    auto on = [](const Asm& make, const Asm& then) { return Asm().setTo("b", make).code(then); };
    // Worked answers: 0x80FF0000 read by getPixel32 is 0x80FF0000 minus 2^32, -2130771968, and
    // getPixel drops the top byte, 0xFF0000, 16711680. An opaque bitmap stores alpha 0xFF whatever
    // the fill says, so 0x10FF0000 reads 0xFFFF0000, -65536, and default white reads -1. setPixel
    // writes 0xFF under the old alpha 0x40: 0x400000FF, 1073742079. The merged copy lays
    // half-alpha red over blue: red 255 times 128/255 is 128 and blue 255 times 127/255 is 127, so
    // 0x80007F, 8388735.
    std::vector<Case> cases = {
        {"width", on(newBitmap(7, 3, true, 0), Asm().get("b").s("width").op(Action::GetMember)), "7"},
        {"height", on(newBitmap(7, 3, true, 0), Asm().get("b").s("height").op(Action::GetMember)), "3"},
        {"too wide is no bitmap", on(newBitmap(3000, 3, true, 0), Asm().get("b").s("width").op(Action::GetMember)),
         "-1"},
        {"NaN size is no bitmap",
         on(Asm()
                .n(0)
                .t(true)
                .n(NAN)
                .n(NAN)
                .i(4)
                .get("flash")
                .s("display")
                .op(Action::GetMember)
                .s("BitmapData")
                .op(Action::NewMethod),
            Asm().get("b").s("width").op(Action::GetMember)),
         "-1"},
        {"rectangle",
         on(newBitmap(7, 3, true, 0),
            Asm().get("b").s("rectangle").op(Action::GetMember).s("width").op(Action::GetMember)),
         "7"},
        {"default fill is opaque white",
         on(Asm().i(2).i(2).i(2).get("flash").s("display").op(Action::GetMember).s("BitmapData").op(Action::NewMethod),
            callOn("b", "getPixel32", {num(0), num(0)})),
         "-1"},
        {"getPixel drops alpha", on(newBitmap(2, 2, true, 0x80FF0000), callOn("b", "getPixel", {num(1), num(1)})),
         "16711680"},
        {"getPixel32 keeps alpha", on(newBitmap(2, 2, true, 0x80FF0000), callOn("b", "getPixel32", {num(1), num(1)})),
         "-2130771968"},
        {"opaque stores full alpha",
         on(newBitmap(2, 2, false, 0x10FF0000), callOn("b", "getPixel32", {num(0), num(0)})), "-65536"},
        {"outside reads 0", on(newBitmap(2, 2, false, 0xFF0000), callOn("b", "getPixel", {num(5), num(-1)})), "0"},
        {"setPixel keeps alpha",
         on(newBitmap(2, 2, true, 0x40000000), callOn("b", "setPixel", {num(0), num(0), num(0xFF)})
                                                   .op(Action::Pop)
                                                   .code(callOn("b", "getPixel32", {num(0), num(0)}))),
         "1073742079"},
        {"NaN coordinates set nothing",
         on(newBitmap(2, 2, false, 0), callOn("b", "setPixel32", {num(NAN), num(NAN), num(0xFFFFFFFF)})
                                           .op(Action::Pop)
                                           .code(callOn("b", "getPixel", {num(0), num(0)}))),
         "0"},
        {"clone is separate",
         on(newBitmap(2, 2, false, 0), Asm()
                                           .setTo("c", callOn("b", "clone", {}))
                                           .code(callOn("b", "setPixel", {num(0), num(0), num(0xFF)}).op(Action::Pop))
                                           .code(callOn("c", "getPixel", {num(0), num(0)}))),
         "0"},
        {"merged copy blends",
         on(newBitmap(1, 1, true, 0xFF0000FF), Asm()
                                                   .setTo("s", newBitmap(1, 1, true, 0x80FF0000))
                                                   .code(callOn("b", "copyPixels",
                                                                {Asm().get("s"), rect(0, 0, 1, 1), point(0, 0),
                                                                 Asm().null(), Asm().null(), Asm().t(true)}))
                                                   .op(Action::Pop)
                                                   .code(callOn("b", "getPixel", {num(0), num(0)}))),
         "8388735"},
        {"plain copy replaces",
         on(newBitmap(1, 1, true, 0xFF0000FF),
            Asm()
                .setTo("s", newBitmap(1, 1, true, 0x80FF0000))
                .code(callOn("b", "copyPixels", {Asm().get("s"), rect(0, 0, 1, 1), point(0, 0)}))
                .op(Action::Pop)
                .code(callOn("b", "getPixel32", {num(0), num(0)}))),
         "-2130771968"},
        {"disposed has no size",
         on(newBitmap(2, 2, true, 0),
            callOn("b", "dispose", {}).op(Action::Pop).get("b").s("width").op(Action::GetMember)),
         "-1"},
    };
    // A width of -1 is the answer expected from a bitmap refused for its size (3000 wide or NaN
    // sides) and from a disposed one.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Asm code;
        // The case code must leave exactly one value on the stack, which becomes r.
        code.s("r").code(c.code).op(Action::SetVariable);
        auto m = movieWith(code);
        Engine e(m, {}, kDrawing);
        e.start();
        // r is read from the root clip's object after the first frame has run, and turned into
        // text the way the engine does it.
        EXPECT_EQ(toString(e, e.getMember(e.rootClip()->obj, "r", Value())), c.want);
    }
}

namespace {
// A clip `name` at `depth` holding a filled square from (0,0) of `side` pixels.
Asm squareClip(const std::string& name, int depth, double color, int side) {
    // Each drawing call's answer is popped so the stack stays empty between calls.
    Asm a = callOn("this", "createEmptyMovieClip", {Asm().s(name), num(depth)}).op(Action::Pop);
    a.code(callOn(name, "beginFill", {num(color)})).op(Action::Pop);
    a.code(callOn(name, "moveTo", {num(0), num(0)})).op(Action::Pop);
    // The four lineTo calls go round the square and end at (0,0), where moveTo began, so the
    // fill's outline is closed.
    for (auto [x, y] : {std::pair{side, 0}, {side, side}, {0, side}, {0, 0}})
        a.code(callOn(name, "lineTo", {num(x), num(y)})).op(Action::Pop);
    return a.code(callOn(name, "endFill", {})).op(Action::Pop);
}
// "v1 v2 ...": the values, joined by spaces.
Asm spaced(const std::vector<Asm>& values) {
    // Trace for three values: v0, then " " and Add2 give "v0 "; v1 and Add2 give "v0 v1"; " " and
    // v2 follow in the same way. Add2 with a string operand joins text, so numbers become text,
    // while a single value is left as it is with no Add2.
    Asm a;
    for (size_t i = 0; i < values.size(); ++i) {
        a.code(values[i]);
        if (i) a.op(Action::Add2);
        if (i + 1 < values.size()) a.s(" ").op(Action::Add2);
    }
    return a;
}
// "v1 v2 ...": b.getPixel (or getPixel32) at each point.
Asm pixelsOf(const std::vector<std::pair<int, int>>& at, const char* method = "getPixel") {
    std::vector<Asm> values;
    for (auto [x, y] : at) values.push_back(callOn("b", method, {num(x), num(y)}));
    return spaced(values);
}
// A fresh engine on every call, so each answer comes from running the movie from its start.
std::string answer(const std::shared_ptr<const Movie>& m) {
    Engine e(m, {}, kDrawing);
    e.start();
    return toString(e, e.getMember(e.rootClip()->obj, "r", Value()));
}
}  // namespace

// The pixel methods: colour transforms, scrolling, merging, channel copies, flood fill, colour
// bounds, hit tests and comparisons, each on a small bitmap whose answer is read back.
TEST(ScriptBitmap, PixelMethodsChangeAndAnswer) {
    struct Case {
        const char* name;
        Asm code;  // leaves the answer
        std::string want;
    };
    // Stores the bitmap in b before the code that works on it.
    auto on = [](const Asm& make, const Asm& then) { return Asm().setTo("b", make).code(then); };
    // Pops what the call returns so only the reading code's value is left for the answer.
    auto then = [](Asm call, Asm answer) { return call.op(Action::Pop).code(answer); };
    // {redMultiplier: .5, greenOffset: 16, alphaMultiplier: 1...}
    Asm halfRedPlusGreen = Asm()
                               .s("redMultiplier")
                               .n(0.5)
                               .s("greenMultiplier")
                               .n(1)
                               .s("blueMultiplier")
                               .n(1)
                               .s("alphaMultiplier")
                               .n(1)
                               .s("redOffset")
                               .n(0)
                               .s("greenOffset")
                               .n(16)
                               .s("blueOffset")
                               .n(0)
                               .s("alphaOffset")
                               .n(0)
                               .i(8)
                               .op(Action::InitObject);
    // b: 3x1 opaque, pixels 0x0000FF 0x00FF00 0xFF0000 (left to right)
    Asm stripe = Asm()
                     .setTo("b", newBitmap(3, 1, false, 0x0000FF))
                     .code(callOn("b", "setPixel", {num(1), num(0), num(0x00FF00)}))
                     .op(Action::Pop)
                     .code(callOn("b", "setPixel", {num(2), num(0), num(0xFF0000)}))
                     .op(Action::Pop);
    // Reads field f of the object in variable r; the colour bounds cases store their rectangle
    // there.
    auto rectField = [](const std::string& r, const char* f) { return Asm().get(r).s(f).op(Action::GetMember); };
    // Adding "," to the number x makes text, so each later field is appended rather than summed: a
    // rectangle at 1,0 of 2 by 1 gives "1,0,2,1".
    Asm bounds = Asm()
                     .code(rectField("r", "x"))
                     .s(",")
                     .op(Action::Add2)
                     .code(rectField("r", "y"))
                     .op(Action::Add2)
                     .s(",")
                     .op(Action::Add2)
                     .code(rectField("r", "width"))
                     .op(Action::Add2)
                     .s(",")
                     .op(Action::Add2)
                     .code(rectField("r", "height"))
                     .op(Action::Add2);
    // Traces: in the colour transform case red 0xC0, 192, halved is 96, 0x60, and green 0 plus 16
    // is 0x10, giving 0x601000, 6295552, while the pixel outside the rectangle keeps 0xC00000,
    // 12582912. Scrolling the stripe right by one keeps pixel 0 blue and moves blue and green into
    // pixels 1 and 2: 255 255 65280. Merge with red multiplier 128 of 256 takes 127 of the
    // source's 255 over black, 0x7F0000, 8323072, and blue's multiplier 0 leaves blue at 0.
    std::vector<Case> cases = {
        {"colorTransform inside the rectangle only",
         on(newBitmap(2, 1, false, 0xC00000),
            then(callOn("b", "colorTransform", {rect(0, 0, 1, 1), halfRedPlusGreen}), pixelsOf({{0, 0}, {1, 0}}))),
         "6295552 12582912"},
        {"scroll moves and keeps what it uncovers",
         Asm().code(stripe).code(then(callOn("b", "scroll", {num(1), num(0)}), pixelsOf({{0, 0}, {1, 0}, {2, 0}}))),
         "255 255 65280"},
        {"merge halfway",
         on(newBitmap(1, 1, false, 0x000000), Asm()
                                                  .setTo("s", newBitmap(1, 1, false, 0xFF00FF))
                                                  .code(then(callOn("b", "merge",
                                                                    {Asm().get("s"), rect(0, 0, 1, 1), point(0, 0),
                                                                     num(128), num(128), num(0), num(128)}),
                                                             pixelsOf({{0, 0}})))),
         "8323072"},
        {"copyChannel red into blue",
         on(newBitmap(1, 1, false, 0x400000),
            Asm()
                .setTo("s", newBitmap(1, 1, false, 0x800000))
                .code(then(callOn("b", "copyChannel", {Asm().get("s"), rect(0, 0, 1, 1), point(0, 0), num(1), num(4)}),
                           pixelsOf({{0, 0}})))),
         "4194432"},
        {"floodFill stops at other colours",
         Asm().code(stripe).code(
             then(callOn("b", "setPixel", {num(2), num(0), num(0x0000FF)}),
                  then(callOn("b", "floodFill", {num(0), num(0), num(0x123456)}), pixelsOf({{0, 0}, {1, 0}, {2, 0}})))),
         "1193046 65280 255"},
        {"getColorBoundsRect finds the colour",
         Asm().code(stripe).setTo("r", callOn("b", "getColorBoundsRect", {num(0xFFFFFF), num(0x00FF00)})).code(bounds),
         "1,0,1,1"},
        {"getColorBoundsRect without it",
         Asm()
             .code(stripe)
             .setTo("r", callOn("b", "getColorBoundsRect", {num(0xFFFFFF), num(0x0000FF), Asm().t(false)}))
             .code(bounds),
         "1,0,2,1"},
        {"hitTest at a point",
         on(newBitmap(2, 2, true, 0x00000000),
            then(callOn("b", "setPixel32", {num(1), num(1), num(0xFF000000)}),
                 callOn("b", "hitTest", {point(10, 10), num(255), point(11, 11)})
                     .s(",")
                     .op(Action::Add2)
                     .code(callOn("b", "hitTest", {point(10, 10), num(255), point(10, 10)}))
                     .op(Action::Add2))),
         "true,false"},
        {"hitTest of a rectangle",
         on(newBitmap(2, 2, true, 0x00000000),
            then(callOn("b", "setPixel32", {num(1), num(1), num(0x80000000)}),
                 callOn("b", "hitTest", {point(0, 0), num(128), rect(1, 1, 5, 5)})
                     .s(",")
                     .op(Action::Add2)
                     .code(callOn("b", "hitTest", {point(0, 0), num(129), rect(1, 1, 5, 5)}))
                     .op(Action::Add2))),
         "true,false"},
        {"compare of equal bitmaps",
         on(newBitmap(2, 2, false, 0x102030), callOn("b", "compare", {newBitmap(2, 2, false, 0x102030)})), "0"},
        {"compare of another width",
         on(newBitmap(2, 2, false, 0x102030), callOn("b", "compare", {newBitmap(3, 2, false, 0x102030)})), "-3"},
        {"compare gives the differences",
         on(newBitmap(1, 1, false, 0x102030),
            Asm()
                .setTo("d", callOn("b", "compare", {newBitmap(1, 1, false, 0x0F2040)}))
                .code(callOn("d", "getPixel32", {num(0), num(0)}))),
         "-16711440"},
    };
    // More traces: copyChannel with channels 1 and 4 moves the source's red 0x80 into blue, giving
    // 0x400080, 4194432. compare gives each channel's difference under alpha 0xFF: red 0x10 minus
    // 0x0F is 1, green 0, blue 0x30 minus 0x40 wraps to 0xF0, so 0xFF0100F0, read signed as
    // -16711440. hitTest places the bitmap's corner at the first point, so (11,11) probes its
    // pixel (1,1).
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Asm run;  // the bounds cases keep their rectangle in r
        run.s("answer").code(c.code).op(Action::SetVariable);
        auto m = movieWith(run);
        Engine e(m, {}, kDrawing);
        e.start();
        EXPECT_EQ(toString(e, e.getMember(e.rootClip()->obj, "answer", Value())), c.want);
    }
}

// draw: a clip as it looks itself (its placing, tint and hiding left out) or another bitmap,
// moved by the matrix, tinted by the colour transform, blended, cut to the rectangle.
TEST(ScriptBitmap, DrawPaintsClipsAndBitmapsIntoPixels) {
    // The getPixel answers of opaque red and white, 0xFF0000 and 0xFFFFFF, as the decimal text
    // toString gives.
    const char* red = "16711680";
    const char* white = "16777215";
    // Multipliers of 0 for red, green and blue with a green offset of 255 turn anything drawn pure
    // green, 0x00FF00, read as 65280; alpha keeps multiplier 1.
    Asm ct0G = Asm()
                   .i(0)
                   .i(0)
                   .i(255)
                   .i(0)
                   .i(1)
                   .i(0)
                   .i(0)
                   .i(0)
                   .i(8)
                   .get("flash")
                   .s("geom")
                   .op(Action::GetMember)
                   .s("ColorTransform")
                   .op(Action::NewMethod);  // new ColorTransform(0, 0, 0, 1, 0, 255, 0, 0)
    // An identity matrix moved 10 to the right with ty NaN, which the case expects to act as 0, so
    // the 10-pixel square covers x 10 to 19 and y 0 to 9.
    Asm shift =
        Asm().s("a").i(1).s("b").i(0).s("c").i(0).s("d").i(1).s("tx").i(10).s("ty").n(NAN).i(6).op(Action::InitObject);
    // Each answer is the pixels at `at`, joined by spaces; transparent cases start from a bitmap
    // filled with 0 and read with getPixel32 so alpha shows.
    struct Case {
        const char* name;
        Asm before;  // after the red square clip c and the 20x20 bitmap b are made
        Asm draw;    // leaves b.draw's answer
        std::vector<std::pair<int, int>> at;
        std::string want;
        bool transparent = false;
        const char* method = "getPixel";
    };
    // draw is called on b, and the loop pops its answer.
    auto draw = [](std::vector<Asm> args) { return callOn("b", "draw", std::move(args)); };
    // The placing case sets _x 30, _alpha 10 and _visible false on c, yet full red still lands at
    // (5,5). Multiply over a blue bitmap: red times blue channel by channel is 0 inside the
    // square, and blue stays 255 outside. A transparent bitmap reads 0xFFFF0000, -65536, where the
    // square is drawn and 0 elsewhere. The string "c" is not the clip, so nothing is drawn.
    std::vector<Case> cases = {
        {"placing left out",
         Asm()
             .get("c")
             .s("_x")
             .i(30)
             .op(Action::SetMember)
             .get("c")
             .s("_alpha")
             .i(10)
             .op(Action::SetMember)
             .get("c")
             .s("_visible")
             .t(false)
             .op(Action::SetMember),
         draw({Asm().get("c")}),
         {{5, 5}, {15, 15}},
         std::string(red) + " " + white},
        {"matrix moves it (NaN is 0)",
         {},
         draw({Asm().get("c"), shift}),
         {{5, 5}, {15, 5}, {15, 12}},
         std::string(white) + " " + red + " " + white},
        {"colour transform",
         {},
         draw({Asm().get("c"), Asm().undef(), ct0G}),
         {{5, 5}, {15, 15}},
         std::string("65280 ") + white},
        {"clip rectangle",
         {},
         draw({Asm().get("c"), Asm().undef(), Asm().undef(), Asm().undef(), rect(0, 0, 5, 20)}),
         {{2, 2}, {7, 2}},
         std::string(red) + " " + white},
        {"another bitmap",
         Asm().setTo("s", newBitmap(4, 4, false, 0xFF)),
         draw({Asm().get("s")}),
         {{2, 2}, {5, 5}},
         std::string("255 ") + white},
        {"its mask cuts it",
         squareClip("m", 2, 0x00FF00, 4).code(callOn("c", "setMask", {Asm().get("m")})).op(Action::Pop),
         draw({Asm().get("c")}),
         {{2, 2}, {7, 7}},
         std::string(red) + " " + white},
        {"a mask draws nothing",
         squareClip("m", 2, 0x00FF00, 4).code(callOn("c", "setMask", {Asm().get("m")})).op(Action::Pop),
         draw({Asm().get("m")}),
         {{2, 2}},
         white},
        {"multiply blend",
         Asm().code(callOn("b", "fillRect", {rect(0, 0, 20, 20), num(0xFF0000FF)})).op(Action::Pop),
         draw({Asm().get("c"), Asm().undef(), Asm().undef(), Asm().s("multiply")}),
         {{5, 5}, {15, 15}},
         "0 255"},
        {"transparent keeps what is not drawn",
         {},
         draw({Asm().get("c")}),
         {{5, 5}, {15, 15}},
         "-65536 0",
         true,
         "getPixel32"},
        {"a value that is no clip draws nothing", {}, draw({Asm().s("c")}), {{5, 5}}, white},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The red 10-pixel square clip c at depth 1 comes first, so a case's before code can move,
        // hide or mask it.
        Asm code = squareClip("c", 1, 0xFF0000, 10);
        // Transparent cases fill with 0 so undrawn pixels read 0; the others start opaque white.
        code.setTo("b", newBitmap(20, 20, c.transparent, c.transparent ? 0 : 0xFFFFFF)).code(c.before);
        code.code(c.draw).op(Action::Pop);
        // The pixels read after draw become r, the variable answer() reads.
        code.setTo("r", pixelsOf(c.at, c.method));
        // answer builds a fresh engine, runs the first frame and reads r.
        EXPECT_EQ(answer(movieWith(code)), c.want);
    }
}

// loadBitmap: a bitmap holding the picture exported under a name; nothing for other names.
TEST(ScriptBitmap, LoadBitmapCopiesAnExportedPicture) {
    struct Case {
        const char* name;
        Asm code;
        const char* want;
    };
    // loadBitmap is called on the BitmapData class itself: the name, an argument count of 1, the
    // class read from flash.display, then the method name for CallMethod.
    Asm load = Asm()
                   .s("pic")
                   .i(1)
                   .get("flash")
                   .s("display")
                   .op(Action::GetMember)
                   .s("BitmapData")
                   .op(Action::GetMember)
                   .s("loadBitmap")
                   .op(Action::CallMethod);
    // The same call with a name that no picture is exported under.
    Asm loadOther = Asm()
                        .s("nothing")
                        .i(1)
                        .get("flash")
                        .s("display")
                        .op(Action::GetMember)
                        .s("BitmapData")
                        .op(Action::GetMember)
                        .s("loadBitmap")
                        .op(Action::CallMethod);
    // The size answer joins width, "x" and height: 3 plus "x" is "3x", then "3x2". Pixel (2,1) is
    // index 1 times 3 plus 2, 5, the one set to 0x800000FF, read signed as -2147483393. Loading
    // again after setPixel32 still gives red at (0,0), so each load is a new copy. The unknown
    // name answers typeof "undefined".
    std::vector<Case> cases = {
        {"size",
         Asm()
             .setTo("b", load)
             .get("b")
             .s("width")
             .op(Action::GetMember)
             .s("x")
             .op(Action::Add2)
             .get("b")
             .s("height")
             .op(Action::GetMember)
             .op(Action::Add2),
         "3x2"},
        {"pixels", Asm().setTo("b", load).code(pixelsOf({{0, 0}, {2, 1}}, "getPixel32")), "-65536 -2147483393"},
        {"a copy: changes stay in it",
         Asm()
             .setTo("b", load)
             .code(callOn("b", "setPixel32", {num(0), num(0), num(0)}))
             .op(Action::Pop)
             .setTo("b", load)
             .code(pixelsOf({{0, 0}}, "getPixel32")),
         "-65536"},
        {"unknown name", Asm().code(loadOther).op(Action::TypeOf), "undefined"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh movie per case, built tag by tag instead of through movieWith, so it can hold an
        // exported picture.
        sb::MovieBuilder mb(40, 40, 12, 8);
        // Six pixels, three wide and two high: all opaque red except the last, which is half-alpha
        // blue.
        std::vector<uint32_t> argb(6, 0xFFFF0000u);
        argb[5] = 0x800000FFu;
        mb.lossless(7, 3, 2, argb, true);
        // The record holds the id 7 given to lossless and the name pic, so loadBitmap("pic") finds
        // that picture; loadOther's name is in no record.
        std::vector<uint8_t> exp = {1, 0, 7, 0, 'p', 'i', 'c', 0};
        mb.tag(56, exp);
        // The case's script stores its answer in r and is closed by end() before the frame is
        // shown.
        mb.tag(12, Asm().s("r").code(c.code).op(Action::SetVariable).end());
        mb.showFrame();
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        // A load failure stops the case and prints the loader's error.
        ASSERT_TRUE(m) << error;
        EXPECT_EQ(answer(m), c.want);
    }
}

// A bitmap fill shows the bitmap as it is when drawn, also after the script changes it; the
// frame drawn before keeps the pixels it showed.
TEST(ScriptBitmap, FillsFollowTheirBitmap) {
    // b = new BitmapData(10, 10, false, red); beginFill over (0,0)-(20,20), repeating
    Asm first = Asm().setTo("b", newBitmap(10, 10, false, 0xFF0000));
    // The root's own drawing is filled with b; moveTo puts the pen at (0,0) once the fill has
    // begun.
    first.code(callOn("this", "beginBitmapFill", {Asm().get("b")})).op(Action::Pop);
    first.code(callOn("this", "moveTo", {num(0), num(0)})).op(Action::Pop);
    for (auto [x, y] : {std::pair{20, 0}, {20, 20}, {0, 20}, {0, 0}})
        first.code(callOn("this", "lineTo", {num(x), num(y)})).op(Action::Pop);
    first.code(callOn("this", "endFill", {})).op(Action::Pop);
    // The second frame's script refills all of b with opaque blue, after the first picture has
    // been taken.
    Asm second = callOn("b", "fillRect", {rect(0, 0, 10, 10), num(0xFF0000FF)}).op(Action::Pop);
    auto m = movieWith(first, 1, second);
    Engine e(m, {}, kDrawing);
    e.start();
    // The first frame's state is held as its own value so it can be drawn again once the bitmap
    // has changed.
    DisplayState before = e.state();
    QImage one = picture(e, m);
    EXPECT_TRUE(near(one.pixel(5, 5), qRgb(255, 0, 0)));
    // The 10-pixel bitmap repeats across the 20-unit square, so (15,15) shows it again, while
    // (25,25) lies outside the square and shows the white stage.
    EXPECT_TRUE(near(one.pixel(15, 15), qRgb(255, 0, 0))) << "the fill repeats";
    EXPECT_TRUE(near(one.pixel(25, 25), qRgb(255, 255, 255)));
    // tick runs the second frame, whose script recolours b.
    e.tick();
    QImage two = picture(e, m);
    EXPECT_TRUE(near(two.pixel(5, 5), qRgb(0, 0, 255)));
    EXPECT_TRUE(near(two.pixel(15, 15), qRgb(0, 0, 255)));
    // A fresh renderer draws the kept state, which must still show red: a frame's state keeps the
    // pixels it had rather than following b.
    render::Renderer r(m);
    QImage old = r.render(before, QSize(40, 40), QImage::Format_ARGB32);
    EXPECT_TRUE(near(old.pixel(5, 5), qRgb(255, 0, 0))) << "a kept frame changed with the bitmap";
}

// Bitmaps beyond the pixel budget stop the script with a warning; the movie goes on.
TEST(ScriptBitmap, PixelBudgetStopsTheScript) {
    // while (true) { a.push(new BitmapData(2000, 2000)) }
    Asm body = Asm().setTo("a", Asm().i(0).op(Action::InitArray));
    // Each pass pushes one more 2000 by 2000 bitmap onto array a and drops push's answer.
    Asm loop = callOn("a", "push", {newBitmap(2000, 2000, true, 0)}).op(Action::Pop);
    // The jump record is five bytes and its offset counts from the byte after it, so minus the
    // loop's size minus 5 lands on the loop's first byte, making an endless loop.
    loop.jump(Action::Jump, int16_t(-int(loop.b.size()) - 5));
    body.code(loop);
    // Two frames, so the test can check that the movie moves on after the script is stopped.
    auto m = movieWith(body, 2);
    EngineLimits limits;
    // A budget of 64 shifted left by 20, 67,108,864 bytes.
    limits.bitmapBytes = uint64_t(64) << 20;
    Engine e(m, limits, kDrawing);
    e.start();
    bool warned = false;
    // Any warning that mentions "bitmap" counts.
    for (auto& w : e.warnings()) warned |= w.find("bitmap") != std::string::npos;
    EXPECT_TRUE(warned);
    e.tick();
    // After tick the root is at frame 1, so stopping the script did not halt the movie.
    EXPECT_EQ(e.rootFrame(), 1u);
}

// Filling a large bitmap over and over is work like any other: the script is stopped.
TEST(ScriptBitmap, PixelWorkCountsAgainstTheActionCap) {
    // b = new BitmapData(2000, 2000); while (true) b.fillRect(b.rectangle, 0)
    Asm body = Asm().setTo("b", newBitmap(2000, 2000, true, 0));
    // Each pass reads b.rectangle again and fills the whole bitmap with 0; the jump below makes
    // the loop endless as in the budget test.
    Asm loop = callOn("b", "fillRect", {Asm().get("b").s("rectangle").op(Action::GetMember), num(0)}).op(Action::Pop);
    loop.jump(Action::Jump, int16_t(-int(loop.b.size()) - 5));
    body.code(loop);
    auto m = movieWith(body, 2);
    EngineLimits limits;
    // A cap far below the pixel count of one fill, 4,000,000.
    limits.actionsPerFrame = 100'000;
    Engine e(m, limits, kDrawing);
    e.start();
    bool warned = false;
    for (auto& w : e.warnings()) warned |= w.find("too long") != std::string::npos;
    EXPECT_TRUE(warned);
    // The actions counted in the frame stay within the cap even though each fill touches every
    // pixel.
    EXPECT_LE(e.lastFrameActions(), 100'000u);
}

namespace {
// [v0, v1, ...] (numbers, or whatever `items` push)
Asm list(std::vector<Asm> items) {
    // InitArray pops the count and then the elements, the first popped becoming element 0, so
    // items are pushed last to first.
    Asm a;
    for (auto it = items.rbegin(); it != items.rend(); ++it) a.code(*it);
    return a.i(int32_t(items.size())).op(Action::InitArray);
}
// A number array built from plain doubles.
Asm nums(std::vector<double> v) {
    std::vector<Asm> items;
    for (double d : v) items.push_back(num(d));
    return list(items);
}
// {length: n, 0: v0, ...}: a list that is no array.
Asm lengthObject(double length, std::vector<double> v) {
    // The pair count covers length plus one pair per value, so a length below v's size hides the
    // later values, and one above it leaves elements missing.
    Asm a = Asm().s("length").n(length);
    for (size_t i = 0; i < v.size(); ++i) a.s(std::to_string(i)).n(v[i]);
    return a.i(int32_t(v.size() + 1)).op(Action::InitObject);
}
// How the root's drawing fills: "rrggbbaa@ratio ..." for a gradient, "solid rrggbbaa", "none".
std::string fillOf(Engine& e) {
    // Display object 0 of the current state is read; no such object or no drawing gives "none".
    const DisplayState& st = e.state();
    auto it = st.objects.find(0);
    if (it == st.objects.end() || !it->second.drawing) return "none";
    const FillStyle* filled = nullptr;  // the last layer's that fills an area
    for (auto& l : it->second.drawing->layers)
        if (!l.fills.empty() && !l.fillPaths.empty() && l.fillPaths[0].size() > 2) filled = &l.fills[0];
    if (!filled) return "none";
    const FillStyle& f = *filled;
    char buf[32];
    auto hex = [&](Rgba c) {
        // Eight hex digits: red, green, blue, then alpha, so opaque red is ff0000ff.
        std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
        return std::string(buf);
    };
    if (f.kind == FillKind::Solid) return "solid " + hex(f.color);
    std::string out;
    // Stops are joined by spaces, each written as colour@ratio: "ff0000ff@0 0000ff80@255".
    for (auto& s : f.gradient.stops) out += (out.empty() ? "" : " ") + hex(s.color) + "@" + std::to_string(s.ratio);
    return out;
}
}  // namespace

// beginGradientFill's lists: arrays or objects with a length; the colours count the stops; an
// element a list lacks takes the value read before it for that stop (alpha the colour, ratio
// the alpha); only numbers are colours; ratios never step back; a ratio past 0..255 or no
// matrix leaves the fill out; no stops fill black.
TEST(ScriptGradient, ListsGiveTheStops) {
    struct Case {
        const char* name;
        Asm colors, alphas, ratios;
        std::string want;
        bool matrix = true;
    };
    // Traces: an alpha of 50 is 50% of 255, 127.5, held as 0x80. With no alphas the colour stands
    // in: 0x000040 is 64, and 64% of 255 is 163, a3. With no ratios the alpha stands in: 10 gives
    // ratio 10 and alpha 25.5, held as 1a; 20 gives 51, 33. An object of length 1 leaves the
    // second alpha missing, so it takes the colour 0x0000FF, 255, held as ff. The ratio 50.7 after
    // 100 becomes 100, and 255.8 is held as 255.
    std::vector<Case> cases = {
        {"arrays", nums({0xFF0000, 0x0000FF}), nums({100, 50}), nums({0, 255}), "ff0000ff@0 0000ff80@255"},
        {"objects with a length", lengthObject(2, {0xFF0000, 0x0000FF}), lengthObject(2, {100, 50}),
         lengthObject(2, {0, 255}), "ff0000ff@0 0000ff80@255"},
        {"past an object's length is missing", nums({0xFF0000, 0x0000FF}), lengthObject(1, {100, 50}), nums({0, 255}),
         "ff0000ff@0 0000ffff@255"},
        {"missing alphas take the colour", nums({0x000040, 0xFF0000}), nums({}), nums({0, 255}),
         "000040a3@0 ff0000ff@255"},
        {"missing ratios take the alpha", nums({0xFF0000, 0x0000FF}), nums({10, 20}), nums({}),
         "ff00001a@10 0000ff33@20"},
        {"missing colours are black", lengthObject(2, {}), nums({100, 100}), nums({0, 255}), "000000ff@0 000000ff@255"},
        {"the colours count the stops", nums({0xFF0000}), nums({100, 50, 20}), nums({0, 128, 255}), "ff0000ff@0"},
        {"only numbers are colours", list({Asm().s("255"), num(0xFF)}), nums({100, 100}), nums({0, 255}),
         "000000ff@0 0000ffff@255"},
        {"ratios never step back", nums({0xFF0000, 0x0000FF}), nums({100, 100}), nums({100, 50.7}),
         "ff0000ff@100 0000ffff@100"},
        {"undefined alpha and ratio are 0", nums({0xFF0000, 0x0000FF}), list({Asm().undef(), num(100)}),
         list({Asm().undef(), num(255.8)}), "ff000000@0 0000ffff@255"},
        {"ratio past 255", nums({0xFF0000}), nums({100}), nums({256}), "none"},
        {"ratio below 0", nums({0xFF0000}), nums({100}), nums({-1}), "none"},
        {"no stops fill black", nums({}), nums({}), nums({}), "solid 000000ff"},
        {"no matrix", nums({0xFF0000}), nums({100}), nums({0}), "none", false},
    };
    // Each case draws its own square in its own movie.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // this.beginGradientFill("linear", colors, alphas, ratios, matrix); a square; endFill
        Asm code = c.matrix ? Asm().s("a").i(1).s("b").i(0).s("c").i(0).s("d").i(1).s("tx").i(0).s("ty").i(0).i(6).op(
                                  Action::InitObject)
                            : Asm().undef();
        // Arguments go on the stack last to first: the matrix, or undefined in its place, is
        // already in code, then ratios, alphas, colours and the type, with a count of 5 either
        // way.
        code.code(c.ratios)
            .code(c.alphas)
            .code(c.colors)
            .s("linear")
            .i(5)
            .get("this")
            .s("beginGradientFill")
            .op(Action::CallMethod)
            .op(Action::Pop);
        // No moveTo is called, so the square starts from the pen's place at (0,0) and closes
        // there, giving the area fillOf looks for.
        for (auto [x, y] : {std::pair{20, 0}, {20, 20}, {0, 20}, {0, 0}})
            code.code(callOn("this", "lineTo", {num(x), num(y)})).op(Action::Pop);
        code.code(callOn("this", "endFill", {})).op(Action::Pop);
        auto m = movieWith(code);
        Engine e(m, {}, kDrawing);
        e.start();
        EXPECT_EQ(fillOf(e), c.want);
    }
}

namespace {
// this.<method>(type, [red, blue], [100, 100], ratios, identity matrix, extra...)
Asm gradientCall(const char* method, Asm type, Asm ratios, std::vector<Asm> extra = {}, bool matrix = true) {
    // Extra arguments follow the matrix in the call, so they are pushed first, last to first;
    // without a matrix they follow ratios directly and the count drops by one.
    Asm code;
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) code.code(*it);
    if (matrix)
        code.s("a").i(1).s("b").i(0).s("c").i(0).s("d").i(1).s("tx").i(0).s("ty").i(0).i(6).op(Action::InitObject);
    code.code(ratios).code(nums({100, 100})).code(nums({0xFF0000, 0x0000FF})).code(type);
    // Five fixed arguments with a matrix, four without, plus the extras.
    return code.i(int32_t(extra.size() + (matrix ? 5 : 4)))
        .get("this")
        .s(method)
        .op(Action::CallMethod)
        .op(Action::Pop);
}
// The style of the root drawing's last line: "gradient", "solid" or "none".
std::string lineOf(Engine& e) {
    // The root's drawing is searched from its last layer and, within a layer, from its last line
    // style, for one whose path has at least two points, so a style that drew nothing is passed
    // over; the index guard skips styles with no path.
    const DisplayState& st = e.state();
    auto it = st.objects.find(0);
    if (it == st.objects.end() || !it->second.drawing) return "none";
    const auto& layers = it->second.drawing->layers;
    for (auto l = layers.rbegin(); l != layers.rend(); ++l)
        for (size_t i = l->lines.size(); i-- > 0;)
            if (i < l->linePaths.size() && l->linePaths[i].size() > 1)
                return l->lines[i].hasFill ? "gradient" : "solid";
    return "none";
}
// The fill of a 20-unit square drawn after `code` in the root's drawing (its last layer's with a
// fill); none when it has no fill.
std::optional<FillStyle> squareFill(Asm code) {
    // The square is drawn from wherever the pen is after `code` has begun the fill.
    for (auto [x, y] : {std::pair{20, 0}, {20, 20}, {0, 20}, {0, 0}})
        code.code(callOn("this", "lineTo", {num(x), num(y)})).op(Action::Pop);
    code.code(callOn("this", "endFill", {})).op(Action::Pop);
    auto m = movieWith(code);
    Engine e(m, {}, kDrawing);
    e.start();
    auto it = e.state().objects.find(0);
    if (it == e.state().objects.end() || !it->second.drawing) return std::nullopt;
    std::optional<FillStyle> last;
    // Unlike fillOf, a layer counts here whenever it has a fill style, path or not, and only its
    // first fill style is taken.
    for (auto& l : it->second.drawing->layers)
        if (!l.fills.empty()) last = l.fills[0];
    return last;
}
}  // namespace

// A radial gradient's focal ratio: a number in -1..1 moves the focus (past it, clamped), held in
// 256ths as a shape's is; one that is no number leaves it at the centre, as none does.
TEST(ScriptGradient, FocalRatioOfARadialGradient) {
    struct Case {
        const char* name;
        std::vector<Asm> extra;
        FillKind kind;
        double focal;
    };
    // Traces in 256ths: 0.8 is 204.8 and -0.8 is -204.8, held as 204 and -204 with the fraction
    // dropped towards zero; 0.003 is 0.768 of a 256th, held as 0, which leaves a plain radial
    // gradient. -3 is clamped to -1. The extra arguments are the spread method, the interpolation
    // and the focal ratio.
    const Case cases[] = {
        {"none", {}, FillKind::Radial, 0},
        {"half", {Asm().s("pad"), Asm().s("RGB"), num(0.5)}, FillKind::Focal, 0.5},
        {"past the edge", {Asm().s("pad"), Asm().s("RGB"), num(-3)}, FillKind::Focal, -1},
        {"in 256ths, the fraction dropped", {Asm().s("pad"), Asm().s("RGB"), num(0.8)}, FillKind::Focal, 204 / 256.0},
        {"below zero towards zero", {Asm().s("pad"), Asm().s("RGB"), num(-0.8)}, FillKind::Focal, -204 / 256.0},
        {"less than a 256th", {Asm().s("pad"), Asm().s("RGB"), num(0.003)}, FillKind::Radial, 0},
        {"no number", {Asm().s("pad"), Asm().s("RGB"), Asm().s("far")}, FillKind::Radial, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Red and blue stops at ratios 0 and 255 on an identity matrix, plus the case's extra
        // arguments.
        Asm code = gradientCall("beginGradientFill", Asm().s("radial"), nums({0, 255}), c.extra);
        std::optional<FillStyle> filled = squareFill(code);
        ASSERT_TRUE(filled);
        // The kinds are compared as integers.
        EXPECT_EQ(int(filled->kind), int(c.kind));
        EXPECT_DOUBLE_EQ(filled->gradient.focal, c.focal);
    }
}

// A gradient's matrix keeps its scale and turn in 65536ths, the fraction dropped towards zero, as a
// shape's fill style holds it; every way of giving the matrix is held so.
TEST(ScriptGradient, MatrixIsHeldInSixtyFiveThousandths) {
    struct Case {
        const char* name;
        Asm matrix;
        double sx, r0, r1, sy;
    };
    const double quarterTurn = std::atan(1.0);
    // Traces in 65536ths: 0.5 plus 1e-6 is 32768.07, held as 32768, 0.5; -0.25 minus 1e-6 is
    // -16384.07, held as -16384, -0.25; a third is 21845.33, held as 21845; minus two thirds is
    // -43690.67, held as -43690. sx, r0, r1 and sy are taken from a, b, c and d in that order.
    const Case cases[] = {
        {"a to ty",
         Asm()
             .s("a")
             .n(0.5 + 1e-6)
             .s("b")
             .n(-0.25 - 1e-6)
             .s("c")
             .n(1.0 / 3)
             .s("d")
             .n(-2.0 / 3)
             .s("tx")
             .i(0)
             .s("ty")
             .i(0)
             .i(6)
             .op(Action::InitObject),
         0.5, -0.25, 21845 / 65536.0, -43690 / 65536.0},
        // 200 pixels turned an eighth: 0.08631674... of the gradient's square each way.
        {"box",
         Asm()
             .s("matrixType")
             .s("box")
             .s("x")
             .i(0)
             .s("y")
             .i(0)
             .s("w")
             .i(200)
             .s("h")
             .i(200)
             .s("r")
             .n(quarterTurn)
             .i(6)
             .op(Action::InitObject),
         5656 / 65536.0, 5656 / 65536.0, -5656 / 65536.0, 5656 / 65536.0},
        // a..i on the 32768-twip square: a = 32768 / 20 / 3 makes a third.
        {"a to i",
         Asm()
             .s("a")
             .n(1638.4 / 3)
             .s("b")
             .i(0)
             .s("d")
             .i(0)
             .s("e")
             .n(1638.4)
             .s("g")
             .i(0)
             .s("h")
             .i(0)
             .i(6)
             .op(Action::InitObject),
         21845 / 65536.0, 0, 0, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // this.beginGradientFill("radial", [red, blue], [100, 100], [0, 255], matrix); a square
        Asm code;
        // The matrix is the last argument, so it goes on the stack first.
        code.code(c.matrix)
            .code(nums({0, 255}))
            .code(nums({100, 100}))
            .code(nums({0xFF0000, 0x0000FF}))
            .s("radial")
            .i(5)
            .get("this")
            .s("beginGradientFill")
            .op(Action::CallMethod)
            .op(Action::Pop);
        std::optional<FillStyle> filled = squareFill(code);
        ASSERT_TRUE(filled);
        EXPECT_DOUBLE_EQ(filled->matrix.sx, c.sx);
        EXPECT_DOUBLE_EQ(filled->matrix.r0, c.r0);
        EXPECT_DOUBLE_EQ(filled->matrix.r1, c.r1);
        EXPECT_DOUBLE_EQ(filled->matrix.sy, c.sy);
    }
}

// The calls of later movies: a ratio loses its fraction (-0.99 is 0); arrays of another length
// than the colours, a count past 5..8 or an unknown type change nothing; an undefined type ends
// the fill (or the line), a null one changes nothing.
TEST(ScriptGradient, CallsOfLaterMoviesStartKeepOrEndTheStyle) {
    // The fill a good linear call of red and blue at 0 and 255 gives, as fillOf writes it.
    const std::string gradient = "ff0000ff@0 0000ffff@255";
    Asm good = gradientCall("beginGradientFill", Asm().s("linear"), nums({0, 255}));
    Asm goodLine = gradientCall("lineGradientStyle", Asm().s("linear"), nums({0, 255}));
    // Four extra arguments after the matrix make nine in all.
    std::vector<Asm> nine = {Asm().s("pad"), Asm().s("RGB"), num(0), Asm().s("invalid")};
    struct Case {
        const char* name;
        Asm before, call;
        std::string fill, line;
    };
    // The ratio -0.99 loses its fraction, so the gradient still starts at ratio 0. A ratios list
    // of one against two colours, nine arguments, no matrix, a type in capitals and a null type
    // all leave the earlier fill; an undefined type ends it. For lineGradientStyle an undefined
    // type ends the line as well.
    std::vector<Case> cases = {
        {"fraction dropped",
         {},
         gradientCall("beginGradientFill", Asm().s("linear"), nums({-0.99, 255})),
         gradient,
         "solid"},
        {"ratios of another length", good, gradientCall("beginGradientFill", Asm().s("radial"), nums({255})), gradient,
         "solid"},
        {"nine arguments", good, gradientCall("beginGradientFill", Asm().s("radial"), nums({0, 255}), nine), gradient,
         "solid"},
        {"no matrix", good, gradientCall("beginGradientFill", Asm().s("radial"), nums({0, 255}), {}, false), gradient,
         "solid"},
        {"type in capitals", good, gradientCall("beginGradientFill", Asm().s("LINEAR"), nums({0, 255})), gradient,
         "solid"},
        {"null type", good, gradientCall("beginGradientFill", Asm().null(), nums({0, 255})), gradient, "solid"},
        {"undefined type ends the fill", good, gradientCall("beginGradientFill", Asm().undef(), nums({0, 255})), "none",
         "solid"},
        {"line gradient", {}, goodLine, "none", "gradient"},
        {"line gradient of another length",
         {},
         gradientCall("lineGradientStyle", Asm().s("linear"), nums({255})),
         "none",
         "solid"},
        {"line gradient with nine arguments",
         {},
         gradientCall("lineGradientStyle", Asm().s("linear"), nums({0, 255}), nine),
         "none",
         "solid"},
        {"undefined type ends the line", goodLine, gradientCall("lineGradientStyle", Asm().undef(), nums({0, 255})),
         "none", "none"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with a 4-pixel black line, so the line reads solid unless
        // lineGradientStyle took effect or ended it.
        Asm code = callOn("this", "lineStyle", {num(4), num(0)}).op(Action::Pop);
        // before sets a good style first, so a call that changes nothing leaves that style in
        // place.
        code.code(c.before).code(c.call);
        for (auto [x, y] : {std::pair{20, 0}, {20, 20}, {0, 20}, {0, 0}})
            code.code(callOn("this", "lineTo", {num(x), num(y)})).op(Action::Pop);
        // The movie is made as version 15 in place of the default 8.
        auto m = movieWith(code, 1, {}, 15);
        Engine e(m, {}, kDrawing);
        e.start();
        EXPECT_EQ(fillOf(e), c.fill);
        EXPECT_EQ(lineOf(e), c.line);
    }
}

// lineStyle's fourth and fifth arguments: pixel hinting, and the scale mode that keeps the line's
// width out of the clip's horizontal scale, vertical scale or both.
TEST(ScriptDrawing, LineStyleScaleModeAndHinting) {
    struct Case {
        Asm hinting, mode;
        bool hint, noH, noV;
    } cases[] = {
        {Asm(), Asm(), false, false, false},
        {Asm().t(true), Asm().s("normal"), true, false, false},
        {Asm().t(false), Asm().s("none"), false, true, true},
        {Asm().t(false), Asm().s("horizontal"), false, true, false},
        {Asm().t(false), Asm().s("vertical"), false, false, true},
        {Asm().t(false), Asm().undef(), false, false, false},
    };
    for (auto& c : cases) {
        // Width 4, colour 0, alpha 100; hinting and mode are appended only when the case gives
        // them.
        std::vector<Asm> args{num(4), num(0), num(100)};
        // An empty Asm leaves the argument out altogether, unlike the last case, which passes
        // undefined.
        if (!c.hinting.b.empty()) args.push_back(c.hinting);
        if (!c.mode.b.empty()) args.push_back(c.mode);
        Asm code = callOn("this", "lineStyle", args).op(Action::Pop);
        code.code(callOn("this", "lineTo", {num(20), num(0)})).op(Action::Pop);
        auto m = movieWith(code, 1, {}, 15);
        Engine e(m, {}, kDrawing);
        e.start();
        const DisplayState& st = e.state();
        auto it = st.objects.find(0);
        ASSERT_TRUE(it != st.objects.end() && it->second.drawing);
        const auto& layers = it->second.drawing->layers;
        ASSERT_FALSE(layers.empty());
        // One lineStyle and one lineTo must leave exactly one line style in the last layer.
        ASSERT_EQ(layers.back().lines.size(), 1u);
        const LineStyle& ls = layers.back().lines[0];
        // The case number comes from the element's place in the array.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(ls.pixelHinting, c.hint);
        EXPECT_EQ(ls.noHScale, c.noH);
        EXPECT_EQ(ls.noVScale, c.noV);
        // Width 4 is held as 80, twenty units per pixel, whatever the hinting and scale mode.
        EXPECT_EQ(ls.width, 80);
    }
}

namespace {
// Runs `code` and gives the straight ARGB pixels of the bitmap in variable `name` (empty if none).
std::vector<uint32_t> bitmapAfter(const Asm& code, const char* name = "b") {
    auto m = movieWith(code);
    Engine e(m, {}, kDrawing);
    e.start();
    std::vector<uint32_t> out;
    Value v = e.getMember(e.rootClip()->obj, name, Value());
    // No pixels come back when the variable is not an object or holds no bitmap, so cases that
    // never make c get an empty list.
    if (v.type != Value::Obj || !v.o->pixels) return out;
    for (uint32_t p : v.o->pixels->argb) {
        uint32_t a = p >> 24;
        // Stored channels are treated as premultiplied: each is scaled by 255 over alpha with
        // rounding and capped at 255. For alpha 128 and stored red 64, (64 times 255 plus 64) over
        // 128 is 128; alpha 0 gives 0.
        auto ch = [&](int sh) { return a ? std::min(255u, (((p >> sh) & 255) * 255 + a / 2) / a) : 0u; };
        // Opaque pixels need no scaling and are kept as stored.
        out.push_back(a == 255 ? p : (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0));
    }
    return out;
}
// Another name for nums.
Asm newArray(const std::vector<double>& v) { return nums(v); }
}  // namespace

// noise and perlinNoise: the same seed gives the same picture, values stay in the channels and
// range asked for; grey gives equal channels; alpha only where the bitmap keeps it.
TEST(ScriptBitmap, NoiseFollowsSeedChannelsAndRange) {
    // A 16 by 16 bitmap filled with 0 gets noise with the case's arguments, and noise's answer is
    // dropped.
    auto noise = [](bool transparent, std::vector<Asm> args, const char* name = "b") {
        return Asm()
            .setTo(name, newBitmap(16, 16, transparent, 0))
            .code(callOn(name, "noise", std::move(args)))
            .op(Action::Pop);
    };
    // A 32 by 32 transparent bitmap gets perlinNoise with base 8 by 8, 3 octaves, the seed, no
    // stitching, and the fractal, channel and grey choices.
    auto perlin = [](double seed, bool fractal, double channels, bool gray, const char* name = "b") {
        return Asm()
            .setTo(name, newBitmap(32, 32, true, 0))
            .code(callOn(
                name, "perlinNoise",
                {num(8), num(8), num(3), num(seed), Asm().t(false), Asm().t(fractal), num(channels), Asm().t(gray)}))
            .op(Action::Pop);
    };
    using Px = std::vector<uint32_t>;
    // The number of different pixel values.
    auto distinct = [](const Px& p) { return std::set<uint32_t>(p.begin(), p.end()).size(); };
    struct Case {
        const char* name;
        Asm code;
        std::function<bool(const Px& b, const Px& c)> holds;
    };
    // Channel numbers add up: 1 red, 4 blue, 7 red, green and blue, 8 alpha, 15 all four. With low
    // and high both 100 on red only, every pixel is red 0x64 on opaque black, 0xFF640000; alpha
    // varies only where the 8 is included and the bitmap is transparent.
    std::vector<Case> cases = {
        {"same seed, same picture", noise(false, {num(7)}).code(noise(false, {num(7)}, "c")),
         [](const Px& b, const Px& c) { return !b.empty() && b == c; }},
        {"other seed, other picture", noise(false, {num(7)}).code(noise(false, {num(8)}, "c")),
         [&](const Px& b, const Px& c) { return !b.empty() && b != c && distinct(b) > 100; }},
        {"one value in red only", noise(true, {num(3), num(100), num(100), num(1)}),
         [](const Px& b, const Px&) {
             return !b.empty() && std::all_of(b.begin(), b.end(), [](uint32_t p) { return p == 0xFF640000u; });
         }},
        {"grey has equal channels", noise(false, {num(3), num(0), num(255), num(7), Asm().t(true)}),
         [&](const Px& b, const Px&) {
             return distinct(b) > 50 && std::all_of(b.begin(), b.end(), [](uint32_t p) {
                        return ((p >> 16) & 255) == (p & 255) && ((p >> 8) & 255) == (p & 255);
                    });
         }},
        {"alpha asked for on an opaque bitmap stays opaque", noise(false, {num(3), num(0), num(255), num(15)}),
         [](const Px& b, const Px&) {
             return !b.empty() && std::all_of(b.begin(), b.end(), [](uint32_t p) { return p >> 24 == 255; });
         }},
        {"alpha asked for on a transparent bitmap varies", noise(true, {num(3), num(0), num(255), num(8)}),
         [](const Px& b, const Px&) {
             std::set<uint32_t> alphas;
             for (uint32_t p : b) alphas.insert(p >> 24);
             return alphas.size() > 50;
         }},
        {"perlin: same seed, same picture", perlin(5, true, 7, false).code(perlin(5, true, 7, false, "c")),
         [&](const Px& b, const Px& c) { return distinct(b) > 100 && b == c; }},
        {"perlin: other seed, other picture", perlin(5, true, 7, false).code(perlin(6, true, 7, false, "c")),
         [](const Px& b, const Px& c) { return !b.empty() && b != c; }},
        {"perlin: fractal grey is centred on grey", perlin(5, true, 7, true),
         [](const Px& b, const Px&) {
             double sum = 0;
             for (uint32_t p : b) sum += p & 255;
             bool grey = std::all_of(b.begin(), b.end(), [](uint32_t p) { return ((p >> 16) & 255) == (p & 255); });
             return grey && !b.empty() && std::abs(sum / double(b.size()) - 127.5) < 40;
         }},
        {"perlin: blue only leaves red and green 0", perlin(5, false, 4, false),
         [](const Px& b, const Px&) {
             return !b.empty() && std::all_of(b.begin(), b.end(), [](uint32_t p) { return (p & 0xFFFF00u) == 0; }) &&
                    std::any_of(b.begin(), b.end(), [](uint32_t p) { return (p & 255) > 0; });
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice, once to read b and once for c, so the same-seed cases also show
        // that separate runs give the same pixels.
        EXPECT_TRUE(c.holds(bitmapAfter(c.code, "b"), bitmapAfter(c.code, "c")));
    }
}

// threshold and paletteMap: pixel by pixel from a source rectangle to a destination corner.
TEST(ScriptBitmap, ThresholdAndPaletteMapChangePixels) {
    // b: 4x1, red red blue blue; s: the source (b itself unless the case makes another)
    Asm setup = Asm()
                    .setTo("b", newBitmap(4, 1, true, 0xFFFF0000))
                    .code(callOn("b", "fillRect", {rect(2, 0, 2, 1), num(0xFF0000FF)}))
                    .op(Action::Pop);
    struct Case {
        const char* name;
        Asm code;  // leaves an answer
        const char* answer;
        std::vector<uint32_t> want;
    };
    // Arguments: source, rectangle, point, test, threshold, colour, mask, copy source. With no
    // mask the two red pixels equal 0xFFFF0000 and turn green, answering 2. With mask 0xFF only
    // blue is tested, so the blue pixels, 0xFF above 0x80, become 0. Every pixel of the all-green
    // source fails "!=" green, so none count and, with copy source true, all three are copied into
    // b at x 1 to 3. The test "=>" changes nothing and answers 0.
    std::vector<Case> cases = {
        {"equal to the threshold",
         callOn("b", "threshold",
                {Asm().get("b"), rect(0, 0, 4, 1), point(0, 0), Asm().s("=="), num(0xFFFF0000), num(0xFF00FF00)}),
         "2",
         {0xFF00FF00, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF}},
        {"masked test",
         callOn("b", "threshold",
                {Asm().get("b"), rect(0, 0, 4, 1), point(0, 0), Asm().s(">"), num(0x80), num(0), num(0xFF)}),
         "2",
         {0xFFFF0000, 0xFFFF0000, 0, 0}},
        {"failing pixels copied from the source",
         Asm()
             .setTo("s", newBitmap(4, 1, true, 0xFF00FF00))
             .code(callOn("b", "threshold",
                          {Asm().get("s"), rect(0, 0, 3, 1), point(1, 0), Asm().s("!="), num(0xFF00FF00), num(0),
                           num(0xFFFFFFFF), Asm().t(true)})),
         "0",
         {0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00}},
        {"an unknown test changes nothing",
         callOn("b", "threshold", {Asm().get("b"), rect(0, 0, 4, 1), point(0, 0), Asm().s("=>"), num(0)}),
         "0",
         {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF}},
        {"palette: red looked up, the others kept",
         callOn("b", "paletteMap", {Asm().get("b"), rect(0, 0, 4, 1), point(0, 0), Asm().get("inv")}),
         "undefined",
         {0xFF000000, 0xFF000000, 0xFF00FFFF, 0xFF00FFFF}},
    };
    // inv: red i gives green 255 - i
    std::vector<double> inv(256);
    // Red value i maps to green 255 minus i: inv[0] is 255 shifted left 8, 65280, and inv[255] is
    // 0, so red pixels get red 0 and green 0, while blue pixels, red 0, gain green 255 and keep
    // their blue.
    for (int i = 0; i < 256; ++i) inv[size_t(i)] = double((255 - i) << 8);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // inv is built before setup so the palette case can read it; each case stores its call's
        // answer in answer.
        Asm code = Asm().setTo("inv", newArray(inv)).code(setup).setTo("answer", c.code);
        auto m = movieWith(code);
        Engine e(m, {}, kDrawing);
        e.start();
        EXPECT_EQ(toString(e, e.getMember(e.rootClip()->obj, "answer", Value())), c.answer);
        // bitmapAfter runs the same code again in a fresh engine and reads b's pixels.
        EXPECT_EQ(bitmapAfter(code), c.want);
    }
}

// Hostile arguments (NaN, infinities, huge counts, wrong types) change nothing they cannot and
// never stop the script; whole-bitmap work beyond the frame's actions stops it with a warning.
TEST(ScriptBitmap, HostileArgumentsAreClamped) {
    const double inf = INFINITY;
    struct Case {
        const char* name;
        Asm call;
        bool stopped;  // the action cap stops the script
    };
    // A point whose x is NaN and whose y is minus infinity.
    Asm badPoint = Asm().s("x").n(NAN).s("y").n(-inf).i(2).op(Action::InitObject);
    Asm hugeMatrix =
        Asm().s("a").n(inf).s("b").n(NAN).s("c").n(-1e300).s("d").n(1e300).s("tx").n(inf).s("ty").n(NAN).i(6).op(
            Action::InitObject);
    // Only the last case is expected to stop: 16 octaves over a 1000 by 1000 bitmap on all four
    // channels, against the frame's cap of 200,000 actions.
    std::vector<Case> cases = {
        {"noise", callOn("b", "noise", {num(NAN), num(inf), num(-inf), num(NAN), Asm().s("x")}), false},
        {"perlinNoise",
         callOn("b", "perlinNoise",
                {num(1e-300), num(NAN), num(1e9), num(inf), Asm().t(true), Asm().t(true), num(NAN), Asm().t(false),
                 list({badPoint, Asm().s("p")})}),
         false},
        {"perlinNoise huge bases",
         callOn("b", "perlinNoise", {num(inf), num(-inf), num(16), num(1), Asm().t(true), Asm().t(false)}), false},
        {"threshold",
         callOn("b", "threshold",
                {Asm().get("b"), rect(NAN, -inf, inf, 1e300), badPoint, Asm().s("<"), num(NAN), num(inf), num(NAN),
                 Asm().t(true)}),
         false},
        {"paletteMap",
         callOn(
             "b", "paletteMap",
             {Asm().get("b"), rect(-5, -5, 1e9, 1e9), point(-3, 2), nums({NAN, inf}), Asm().s("x"), num(3), list({})}),
         false},
        {"draw",
         callOn("b", "draw",
                {Asm().get("this"), hugeMatrix, Asm().get("b"), num(NAN), rect(NAN, NAN, inf, inf), Asm().t(true)}),
         false},
        {"draw itself", callOn("b", "draw", {Asm().get("b"), hugeMatrix}), false},
        {"many perlin octaves on a large bitmap",
         Asm()
             .setTo("b", newBitmap(1000, 1000, true, 0))
             .code(callOn("b", "perlinNoise",
                          {num(100), num(100), num(16), num(1), Asm().t(true), Asm().t(true), num(15)})),
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // r is set to "done" only after the call returns, so it stays undefined when the cap
        // stopped the script.
        Asm code = Asm()
                       .setTo("b", newBitmap(64, 64, true, 0xFF336699))
                       .code(c.call)
                       .op(Action::Pop)
                       .setTo("r", Asm().s("done"));
        // Two frames, so the test can check that the movie still moves on.
        auto m = movieWith(code, 2);
        EngineLimits limits;
        limits.actionsPerFrame = 200'000;
        Engine e(m, limits, kDrawing);
        e.start();
        EXPECT_EQ(toString(e, e.getMember(e.rootClip()->obj, "r", Value())), c.stopped ? "undefined" : "done");
        e.tick();
        // The next frame still comes, whether or not the script was stopped.
        EXPECT_EQ(e.rootFrame(), 1u);
    }
}

// pixelDissolve: pixels of the area in an order the seed picks take the source's pixel, or the
// fill colour when the source is the bitmap itself; a count of one less than the area takes all.
TEST(ScriptBitmap, PixelDissolveTakesSeededPixelsFromTheSource) {
    constexpr uint32_t kBlue = 0xFF0000FFu, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
    // A 10 by 10 blue bitmap dissolved into itself over its whole area from (0,0), with red as the
    // fill colour that self-dissolving takes.
    auto self = [](double seed, double count, const char* name = "b") {
        return Asm()
            .setTo(name, newBitmap(10, 10, true, kBlue))
            .code(callOn(name, "pixelDissolve",
                         {Asm().get(name), rect(0, 0, 10, 10), point(0, 0), num(seed), num(count), num(kRed)}))
            .op(Action::Pop);
    };
    using Px = std::vector<uint32_t>;
    // How many pixels equal c.
    auto countOf = [](const Px& p, uint32_t c) { return std::count(p.begin(), p.end(), c); };
    struct Case {
        const char* name;
        Asm code;
        std::function<bool(const Px& b, const Px& c)> holds;
    };
    // c: a 10x10 green source; its 4x3 corner goes to (5, 6) of b, cut at b's edge.
    const Asm copy =
        Asm()
            .setTo("b", newBitmap(10, 10, true, kBlue))
            .setTo("c", newBitmap(10, 10, true, kGreen))
            .code(callOn("b", "pixelDissolve", {Asm().get("c"), rect(0, 0, 4, 3), point(7, 8), num(3), num(12)}))
            .op(Action::Pop);
    // A count of 99 over a 100-pixel area turns all 100 red; a count of 0 leaves all blue; 30
    // leaves only red and blue, with more than 50 still blue.
    const std::vector<Case> cases = {
        {"a count of one less than the area", self(0, 99),
         [&](const Px& b, const Px&) { return b.size() == 100 && countOf(b, kRed) == 100; }},
        {"part of the area, the rest kept", self(7, 30),
         [&](const Px& b, const Px&) {
             return countOf(b, kRed) > 0 && countOf(b, kRed) + countOf(b, kBlue) == 100 && countOf(b, kBlue) > 50;
         }},
        {"same seed, same pixels", self(7, 30).code(self(7, 30, "c")),
         [](const Px& b, const Px& c) { return !b.empty() && b == c; }},
        {"other seed, other pixels", self(7, 30).code(self(8, 30, "c")),
         [](const Px& b, const Px& c) { return !b.empty() && b != c; }},
        {"no count, no change", self(7, 0),
         [&](const Px& b, const Px&) { return b.size() == 100 && countOf(b, kBlue) == 100; }},
        {"from another bitmap to the destination point", copy,
         [&](const Px& b, const Px&) {
             // The source area lands at (7,8) onward, so only x 7 to 9 and y 8 to 9 of b lie
             // inside it and turn green.
             if (b.size() != 100) return false;
             for (int y = 0; y < 10; ++y)
                 for (int x = 0; x < 10; ++x)
                     if (b[size_t(y * 10 + x)] != (x >= 7 && y >= 8 ? kGreen : kBlue)) return false;
             return true;
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice, for b and for c.
        EXPECT_TRUE(c.holds(bitmapAfter(c.code, "b"), bitmapAfter(c.code, "c")));
    }
}

// applyFilter: the filtered source rectangle (transparent around it) replaces the pixels it covers
// at the destination point; generateFilterRect answers how far that reaches.
TEST(ScriptBitmap, ApplyFilterReplacesTheAreaItsResultCovers) {
    constexpr uint32_t kBlue = 0xFF0000FFu, kRed = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
    // s: 20x20, transparent but for a red 4x4 square at (8, 8); b: 20x20 blue (or opaque white).
    auto apply = [](Asm area, Asm at, Asm filter, bool opaque = false) {
        return Asm()
            .setTo("s", newBitmap(20, 20, true, 0))
            .code(callOn("s", "fillRect", {rect(8, 8, 4, 4), num(kRed)}))
            .op(Action::Pop)
            .setTo("b", newBitmap(20, 20, !opaque, opaque ? kWhite : kBlue))
            .setTo("r", callOn("b", "applyFilter", {Asm().get("s"), area, at, filter}));
    };
    // A blur of 4 by 4 at quality 1.
    const Asm blur = newFilter("BlurFilter", {4, 4, 1});
    // The 20 numbers are the colour matrix rows for red, green, blue and alpha, five each: element
    // 5 copies red into green and element 18 keeps alpha, so red becomes green and the other
    // output channels are 0.
    const Asm redToGreen = Asm()
                               .code(nums({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}))
                               .i(1)
                               .get("flash")
                               .s("filters")
                               .op(Action::GetMember)
                               .s("ColorMatrixFilter")
                               .op(Action::NewMethod);
    using Px = std::vector<uint32_t>;
    // Reads (x, y) of a 20 by 20 bitmap; a bitmap of any other size gives a fixed value in place
    // of indexing past its end.
    auto at = [](const Px& b, int x, int y) { return b.size() == 400 ? b[size_t(y * 20 + x)] : 0xDEADu; };
    struct Case {
        const char* name;
        Asm code;
        std::string answer;
        std::function<bool(const Px&)> holds;
    };
    // Blur: the middle stays straight red with partial alpha and x 7 gains some alpha, while the
    // whole 20 by 20 result replaces b, so (0,0) becomes 0. The colour matrix case moves the
    // square at (8,8) to b's corner: (0,0) to (3,3) green, (4,4) still blue. On opaque white the
    // blurred red is laid over white, keeping alpha 255 and red 255 with blue lowered. With no
    // filter applyFilter answers -1 and b stays blue.
    const std::vector<Case> cases = {
        {"a blur spreads the square and clears what it covers", apply(rect(0, 0, 20, 20), point(0, 0), blur), "0",
         [&](const Px& b) {
             const uint32_t mid = at(b, 10, 10), side = at(b, 7, 10);
             return (mid >> 24) > 100 && (mid >> 24) < 255 && (mid & 0xFFFFFF) == 0xFF0000 && (side >> 24) > 0 &&
                    at(b, 0, 0) == 0;
         }},
        {"the rectangle lands at the destination point", apply(rect(8, 8, 4, 4), point(0, 0), redToGreen), "0",
         [&](const Px& b) {
             return at(b, 0, 0) == 0xFF00FF00u && at(b, 3, 3) == 0xFF00FF00u && at(b, 4, 4) == kBlue &&
                    at(b, 10, 10) == kBlue;
         }},
        {"a bitmap without alpha takes the result over its pixels", apply(rect(0, 0, 20, 20), point(0, 0), blur, true),
         "0",
         [&](const Px& b) {
             const uint32_t mid = at(b, 10, 10);
             return at(b, 0, 0) == kWhite && (mid >> 24) == 255 && ((mid >> 16) & 255) == 255 && (mid & 255) < 200;
         }},
        {"no filter: nothing changes", apply(rect(0, 0, 20, 20), point(0, 0), Asm().undef()), "-1",
         [&](const Px& b) { return std::count(b.begin(), b.end(), kBlue) == 400; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer and the pixels come from two separate runs of the same code.
        EXPECT_EQ(answer(movieWith(c.code)), c.answer);
        EXPECT_TRUE(c.holds(bitmapAfter(c.code, "b")));
    }

    // The answer of generateFilterRect for the square: x y right bottom.
    auto reach = [](Asm filter) {
        auto part = [](const char* n) { return Asm().get("g").s(n).op(Action::GetMember); };
        return Asm()
            .setTo("b", newBitmap(4, 4, true, 0))
            .setTo("g", callOn("b", "generateFilterRect", {rect(8, 8, 4, 4), filter}))
            .setTo("r", spaced({part("x"), part("y"), part("x").code(part("width")).op(Action::Add2),
                                part("y").code(part("height")).op(Action::Add2)}));
    };
    std::istringstream blurred(answer(movieWith(reach(blur))));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    blurred >> x0 >> y0 >> x1 >> y1;
    // A blur grows the square equally around its centre at 10, so left plus right and top plus
    // bottom both stay 20.
    EXPECT_TRUE(x0 < 8 && y0 < 8 && x1 > 12 && y1 > 12 && x0 + x1 == 20 && y0 + y1 == 20)
        << x0 << " " << y0 << " " << x1 << " " << y1;
    // A shadow cast to the right with no blur reaches to the right only.
    std::istringstream shadow(answer(movieWith(reach(newFilter("DropShadowFilter", {4, 0, 0, 1, 0, 0})))));
    // Distance 4 at angle 0 with no blur moves the shadow 4 to the right, so only the right edge
    // grows, from 12 to 16.
    shadow >> x0 >> y0 >> x1 >> y1;
    EXPECT_TRUE(x0 == 8 && y0 == 8 && x1 == 16 && y1 == 12) << x0 << " " << y0 << " " << x1 << " " << y1;
}
