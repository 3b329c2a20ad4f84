// Filters set by scripts: flash.filters objects with their defaults, the `filters` property of
// clips (read back as copies), drawn by the renderer over the clip's drawn bounds.

#include "platform/swf/model/movie.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/engine.h"
#include "script_asm.h"
#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace platform::swf;
using namespace platform::swf::script;
using script_test::Asm;
using script_test::newFilter;
namespace sb = swfbuild;

namespace {
// Builds a 60 px square scripted movie from the bytes `code.end()` returns. Version 8 is the
// default because the last case of DefaultsReadBackAndVersions shows `flash` is undefined at
// version 7.
std::shared_ptr<const Movie> movieWith(const Asm& code, uint8_t version = 8) {
    return sb::scriptMovie(code.end(), {.side = 60, .version = version});
}
// c = createEmptyMovieClip("c", 1); a blue square 20..40 px drawn in it
Asm blueSquare() {
    // Arguments go on the stack last-first, then their count, then the object and the method name.
    // So this runs `c = this.createEmptyMovieClip("c", 1)`.
    Asm a = Asm().setTo("c", Asm().i(1).s("c").i(2).get("this").s("createEmptyMovieClip").op(Action::CallMethod));
    // `beginFill(0xFF)` with one argument; the popped result is not needed.
    a.i(0xFF).i(1).get("c").s("beginFill").op(Action::CallMethod).op(Action::Pop);
    // `y` is pushed before `x` because arguments go last-first, giving `moveTo(20, 20)`.
    a.i(20).i(20).i(2).get("c").s("moveTo").op(Action::CallMethod).op(Action::Pop);
    // The four corners trace the square back to its start at (20, 20), so the fill covers 20..40
    // on both axes.
    for (auto [x, y] : {std::pair{40, 20}, {40, 40}, {20, 40}, {20, 20}})
        a.i(y).i(x).i(2).get("c").s("lineTo").op(Action::CallMethod).op(Action::Pop);
    // `endFill()` takes no arguments, hence the zero count.
    a.i(0).get("c").s("endFill").op(Action::CallMethod).op(Action::Pop);
    return a;
}
}  // namespace

TEST(ScriptFilters, FiltersSetByScriptsAreDrawn) {
    struct Case {
        const char* name;
        Asm filter;  // leaves a filter object
        std::vector<test_support::PixelExpect> probes;
    };
    // White is what the renderer leaves where nothing is drawn, as the "no filter" case's probe at
    // (19, 30) expects.
    const QColor white(255, 255, 255), blue(0, 0, 255), red(255, 0, 0);
    // A 4×5 colour matrix has 20 entries, row by row. Index 4 is the red row's offset column, so
    // every drawn pixel gets full red with no green or blue. Index 18 is the alpha row's alpha
    // column, so alpha passes through unchanged.
    std::vector<double> toRed(20, 0);
    toRed[4] = 255;  // red from nothing
    toRed[18] = 1;   // alpha kept
    std::vector<Case> cases = {
        {"no filter", Asm(), {{30, 30, blue, 0}, {19, 30, white, 0}}},
        {"colour matrix",
         Asm().code([&] {
             Asm m;
             // Pushing the entries in reverse makes `InitArray` build them in their stored order,
             // with `toRed[0]` first.
             for (auto it = toRed.rbegin(); it != toRed.rend(); ++it) m.n(*it);
             m.i(20).op(Action::InitArray);
             // Runs `new flash.filters.ColorMatrixFilter(matrix)` with one argument.
             return m.i(1).get("flash").s("filters").op(Action::GetMember).s("ColorMatrixFilter").op(Action::NewMethod);
         }()),
         {{30, 30, red, 2}, {10, 10, white, 0}}},
        // A wide blur spreads the square: its middle stays blue-ish, outside it turns blue-ish.
        {"blur",
         newFilter("BlurFilter", {16, 16, 1}),
         {{30, 30, QColor(0, 0, 255), 60}, {18, 30, QColor(127, 127, 255), 70}}},
    };
    // Each case builds, runs and renders its own movie, so no case sees another's filters.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Asm code = blueSquare();
        // An empty filter program means "no filter". That case never assigns `filters`, so the
        // clip is drawn untouched.
        if (!c.filter.b.empty())
            code.get("c").s("filters").code(c.filter).i(1).op(Action::InitArray).op(Action::SetMember);
        auto m = movieWith(code);
        Engine e(m);
        e.start();
        render::Renderer r(m);
        // The image is 60 by 60, the same size as the movie's side, so probe coordinates are movie
        // pixels.
        QImage img = r.render(e.state(), QSize(60, 60), QImage::Format_ARGB32);
        // `checkPixels` is compared with empty text, so any text it returns about a mismatched
        // probe fails the case and appears in the output.
        EXPECT_EQ(test_support::checkPixels(img, c.probes), "");
    }
}

TEST(ScriptFilters, DefaultsReadBackAndVersions) {
    struct Case {
        const char* name;
        uint8_t version;
        Asm code;  // leaves the answer
        const char* want;
    };
    // Reads `c.filters[0].<member>`. Going through `filters` checks the value the clip hands back,
    // not the object the script built.
    auto firstOf = [](const char* member) {
        // c.filters[0].<member>
        return Asm()
            .get("c")
            .s("filters")
            .op(Action::GetMember)
            .i(0)
            .op(Action::GetMember)
            .s(member)
            .op(Action::GetMember);
    };
    // Draws the square, assigns `[f]` to `c.filters`, and leaves that first filter's member on the
    // stack.
    auto withFilter = [&](const Asm& f, const char* member) {
        Asm a = blueSquare();
        a.get("c").s("filters").code(f).i(1).op(Action::InitArray).op(Action::SetMember);
        return a.code(firstOf(member));
    };
    std::vector<Case> cases = {
        {"blur default", 8, newFilter("BlurFilter", {}).s("blurX").op(Action::GetMember), "4"},
        {"glow default colour", 8, newFilter("GlowFilter", {}).s("color").op(Action::GetMember), "16711680"},
        {"shadow default angle", 8, newFilter("DropShadowFilter", {}).s("angle").op(Action::GetMember), "45"},
        {"read back", 8, withFilter(newFilter("BlurFilter", {7, 3, 2}), "blurY"), "3"},
        {"read back quality", 8, withFilter(newFilter("BlurFilter", {7, 3, 2}), "quality"), "2"},
        {"read back shadow angle", 8, withFilter(newFilter("DropShadowFilter", {5, 90}), "angle"), "90"},
        {"NaN blur read back as 0", 8, withFilter(newFilter("BlurFilter", {NAN, NAN, NAN}), "blurX"), "0"},
        {"colour matrix of the wrong size is dropped", 8,
         [&] {
             // Makes `new flash.filters.ColorMatrixFilter([1])`, a matrix of one entry instead of
             // 20. It then assigns it to `c.filters` and reads the list's length, which is
             // expected to be 0.
             Asm a = blueSquare();
             a.get("c")
                 .s("filters")
                 .i(1)
                 .i(1)
                 .op(Action::InitArray)
                 .i(1)
                 .get("flash")
                 .s("filters")
                 .op(Action::GetMember)
                 .s("ColorMatrixFilter")
                 .op(Action::NewMethod)
                 .i(1)
                 .op(Action::InitArray)
                 .op(Action::SetMember);
             return a.get("c").s("filters").op(Action::GetMember).s("length").op(Action::GetMember);
         }(),
         "0"},
        {"no flash.filters before version 8", 7, Asm().get("flash").op(Action::TypeOf), "undefined"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Asm code;
        // Stores what the case leaves on the stack in the variable `r` on the root.
        code.s("r").code(c.code).op(Action::SetVariable);
        auto m = movieWith(code, c.version);
        Engine e(m);
        e.start();
        EXPECT_EQ(toString(e, e.getMember(e.rootClip()->obj, "r", Value())), c.want);
        // An engine warning fails the case even when the answer matches.
        for (auto& w : e.warnings()) ADD_FAILURE() << w;
    }
}

// Filters a placement carries stay on the clip in scripted movies.
TEST(ScriptFilters, PlacementFiltersAreKept) {
    // The fourth argument is the SWF version, here 8.
    sb::MovieBuilder mb(60, 60, 12, 8);
    mb.rectangle(1, 200, 200, 400, 400, sb::solid(0, 0, 255));
    // The placement carries a one-entry filter list with a blur, giving the engine a filter that
    // no script set.
    mb.place3(1, 1, {}, sb::filterList({sb::blurFilter(4, 4, 1)}));
    // Tag 12 is a DoAction. An empty action list is enough to make the movie run through the
    // script engine.
    mb.tag(12, Asm().end());
    mb.showFrame();
    std::string error;
    // `load` returns null on failure and writes the reason into `error`, which the assertion
    // prints.
    auto m = Movie::load(mb.finish(), {}, &error);
    ASSERT_TRUE(m) << error;
    Engine e(m);
    e.start();
    const DisplayState& s = e.state();
    ASSERT_EQ(s.objects.count(1), 1u);
    // `filters` is checked before it is dereferenced on the following lines.
    ASSERT_TRUE(s.objects.at(1).filters);
    ASSERT_EQ(s.objects.at(1).filters->size(), 1u);
    EXPECT_EQ(s.objects.at(1).filters->front().type, Filter::Type::Blur);
}
