// The script engine: values and coercion by movie version, each action group, functions and
// objects, clips and their properties, events, limits, and determinism of the frame clock.

#include "platform/swf/model/movie.h"
#include "platform/swf/script/engine.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace platform::swf;
using namespace platform::swf::script;
namespace sb = swfbuild;
using swfbuild::loadMovie;
using swfbuild::solid;

namespace {
using Bytes = std::vector<uint8_t>;
using script_test::Asm;

// Builds a 100-unit-square scripted movie of the given version and frame count from the finished
// action list; `end()` closes the list before it goes into the frame's action tag.
std::shared_ptr<const Movie> movieWith(const Asm& code, uint8_t version = 8, int frames = 1) {
    return sb::scriptMovie(code.end(), {.side = 100, .version = version, .frames = frames});
}

// Runs `code` on the first frame and gives the root's variable `name` as text and its type.
std::pair<std::string, std::string> result(const Asm& code, uint8_t version = 8, const char* name = "r") {
    // Each call makes a fresh movie and engine, so running the same code twice starts from nothing
    // both times.
    auto m = movieWith(code, version);
    Engine e(m);
    // `start` runs the first frame's actions, so the variable is already set when it is read back
    // below.
    e.start();
    Value v = e.getMember(e.rootClip()->obj, name, Value());
    // An undefined result is written as the word "undefined" rather than passed through
    // `toString`, so a table row can tell an unset variable apart from any text.
    std::string text = v.type == Value::Undefined ? "undefined" : toString(e, v);
    // The second half is the value's own type name, which lets a row check, for example, that a
    // comparison gives a boolean and not the text "true".
    return {text, typeOf(v)};
}

}  // namespace

TEST(ScriptValues, CoercionFollowsTheMovieVersion) {
    struct Case {
        const char* what;
        uint8_t version;
        Asm expr;
        const char* text;
        const char* type;
    };
    // Each expression is stored in `r` and run at its row's version. Worked rows: "-010" is octal
    // 10, giving -8; "037777777777" is 2^32-1, which read as 32-bit signed gives -1; -1 >>> 28
    // keeps the top four bits, giving 15; 1 << 31 wraps to -2147483648; substring("abcdef", 2, 3)
    // starts at the second character, giving "bcd"; the escaped text is six bytes but five
    // characters.
    const Case cases[] = {
        {"undefined + 1 is 1 before version 7", 6, Asm().undef().i(1).op(Action::Add2), "1", "number"},
        {"undefined + 1 is NaN from version 7", 7, Asm().undef().i(1).op(Action::Add2), "NaN", "number"},
        {"text + undefined is empty before 7", 6, Asm().s("a").undef().op(Action::Add2), "a", "string"},
        {"text + undefined names it from 7", 7, Asm().s("a").undef().op(Action::Add2), "aundefined", "string"},
        {"a non-empty text is false before 7", 6, Asm().s("abc").op(Action::Not), "true", "boolean"},
        {"a non-empty text is true from 7", 7, Asm().s("abc").op(Action::Not), "false", "boolean"},
        {"numeric text is true before 7", 6, Asm().s("2").op(Action::Not), "false", "boolean"},
        {"null equals undefined", 6, Asm().null().undef().op(Action::Equals2), "true", "boolean"},
        {"1 == \"1\"", 6, Asm().i(1).s("1").op(Action::Equals2), "true", "boolean"},
        {"1 === \"1\" is false", 6, Asm().i(1).s("1").op(Action::StrictEquals), "false", "boolean"},
        {"texts compare as texts", 6, Asm().s("10").s("9").op(Action::Less2), "true", "boolean"},
        {"numbers compare as numbers", 6, Asm().i(10).i(9).op(Action::Less2), "false", "boolean"},
        {"NaN compares as undefined", 6, Asm().s("x").i(1).op(Action::Less2), "undefined", "undefined"},
        {"version 4 add is numeric", 4, Asm().s("3").s("4").op(Action::Add), "7", "number"},
        {"string add joins", 4, Asm().s("3").s("4").op(Action::StringAdd), "34", "string"},
        {"version 4 comparisons give booleans written 1 and 0", 4, Asm().i(1).i(2).op(Action::Less), "1", "boolean"},
        {"octal text is a number from 6", 6, Asm().s("-010").op(Action::ToNumber), "-8", "number"},
        {"octal text keeps 32 bits", 6, Asm().s("037777777777").op(Action::ToNumber), "-1", "number"},
        {"octal after white space is decimal", 6, Asm().s(" 010").op(Action::ToNumber), "10", "number"},
        {"no octal text before 6", 5, Asm().s("010").op(Action::ToNumber), "10", "number"},
        {"no text reads as Infinity", 6, Asm().s("Infinity").op(Action::ToNumber), "NaN", "number"},
        {"an object whose valueOf gives an object is not less", 6,
         Asm().i(0).op(Action::InitObject).i(1).op(Action::Less2), "false", "boolean"},
        {"NaN in base 2 overflows its negation", 6, Asm().i(2).i(1).n(NAN).s("toString").op(Action::CallMethod),
         "-/0000000000000000000000000000000", "string"},
        {"modulo", 6, Asm().i(7).i(3).op(Action::Modulo), "1", "number"},
        {"unsigned shift", 6, Asm().i(-1).i(28).op(Action::BitURShift), "15", "number"},
        {"shift left wraps", 6, Asm().i(1).i(31).op(Action::BitLShift), "-2147483648", "number"},
        {"decimal fractions print short", 6, Asm().n(0.1).n(0.2).op(Action::Add2), "0.3", "number"},
        {"large numbers print with exponent", 6, Asm().n(1e21), "1e+21", "number"},
        {"division by zero", 6, Asm().i(1).i(0).op(Action::Divide), "Infinity", "number"},
        {"version 4 division by zero", 4, Asm().i(1).i(0).op(Action::Divide), "#ERROR#", "string"},
        {"to integer truncates", 6, Asm().n(-2.7).op(Action::ToInteger), "-2", "number"},
        {"hex text is a number from 6", 6, Asm().s("0x1F").op(Action::ToNumber), "31", "number"},
        {"string length counts characters", 6, Asm().s("h\xC3\xA9llo").op(Action::StringLength), "5", "number"},
        {"substring counts from 1", 6, Asm().s("abcdef").i(2).i(3).op(Action::StringExtract), "bcd", "string"},
        {"char to code", 6, Asm().s("A").op(Action::CharToAscii), "65", "number"},
        {"code to char", 6, Asm().i(66).op(Action::AsciiToChar), "B", "string"},
        {"typeof a clip", 6, Asm().get("this").op(Action::TypeOf), "movieclip", "string"},
        {"typeof a function", 6, Asm().function("", {}, Asm()).op(Action::TypeOf), "function", "string"},
        {"typeof null", 6, Asm().null().op(Action::TypeOf), "null", "string"},
        {"a clip as text is its path", 6, Asm().get("_root").op(Action::ToString), "_level0", "string"},
        {"target path", 6, Asm().get("this").op(Action::TargetPath), "_level0", "string"},
    };
    for (const Case& c : cases) {
        // `setTo` wraps the expression, so every row reads its outcome from the same variable `r`.
        auto [text, type] = result(Asm().setTo("r", c.expr), c.version);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
    }
}

// "Foo" is set and "foo" is read: version 6 finds the same variable, while version 7 finds none
// and gives undefined.
TEST(ScriptValues, NamesIgnoreCaseBeforeVersion7) {
    Asm code = Asm().setTo("Foo", Asm().i(1)).setTo("r", Asm().get("foo"));
    EXPECT_EQ(result(code, 6).first, "1");
    EXPECT_EQ(result(code, 7).first, "undefined");
}

// A watcher gets the name, the old and the new value and its data, and what it gives is stored;
// unwatch ends it.
TEST(ScriptObjects, WatchersSeeEachAssignment) {
    // Arguments go on the stack last first, so this is o.watch("p", fn, 3): 3 is the data, then
    // the function, then the name, then the argument count 3. The call's result is popped.
    auto watch = [](const Asm& fn) {
        return Asm().i(3).code(fn).s("p").i(3).get("o").s("watch").op(Action::CallMethod).op(Action::Pop);
    };
    // The returned value is stored as the property's new value. For the change from "a" to "b"
    // with data 3 it joins "p", "a", "b" and 3 into "pab3".
    const Asm watcher = Asm().function("", {"n", "old", "nv", "d"},
                                       Asm()
                                           .get("n")
                                           .get("old")
                                           .op(Action::Add2)
                                           .get("nv")
                                           .op(Action::Add2)
                                           .get("d")
                                           .op(Action::Add2)
                                           .op(Action::Return));
    // An object literal with zero members, that is {}.
    Asm code = Asm().setTo("o", Asm().i(0).op(Action::InitObject));
    // The property is set before the watch starts, so the watcher later sees "a" as the old value
    // and this first assignment is not seen.
    code.get("o").s("p").s("a").op(Action::SetMember);
    code.code(watch(watcher));
    code.get("o").s("p").s("b").op(Action::SetMember);
    code.setTo("r", Asm().get("o").s("p").op(Action::GetMember));
    // `r` holds the watcher's return value "pab3" and not "b", which shows that what the watcher
    // gives is stored.
    EXPECT_EQ(result(code, 8).first, "pab3");
    // The calls are appended to the same script, which is run again from the start: the watched
    // assignment happens once more, then `unwatch("p")` runs, and the later assignment of "c" goes
    // straight in.
    code.s("p").i(1).get("o").s("unwatch").op(Action::CallMethod).op(Action::Pop);
    code.get("o").s("p").s("c").op(Action::SetMember);
    code.setTo("r", Asm().get("o").s("p").op(Action::GetMember));
    // With the watcher removed, the plain value is stored and read back.
    EXPECT_EQ(result(code, 8).first, "c");
    // A watcher that is no function is refused.
    EXPECT_EQ(result(Asm()
                         .setTo("o", Asm().i(0).op(Action::InitObject))
                         .setTo("r", Asm().i(3).i(5).s("p").i(3).get("o").s("watch").op(Action::CallMethod)),
                     8)
                  .first,
              "false");
}

// Each case builds its own bytecode and leaves its answer in `r`; all of them run at version 7.
TEST(ScriptActions, ControlFlowFunctionsAndObjects) {
    struct Case {
        const char* what;
        Asm code;  // leaves the result in r
        const char* text;
    };
    // while (i < 5) { s += i; i++ }
    Asm loopBody =
        Asm().setTo("s", Asm().get("s").get("i").op(Action::Add2)).setTo("i", Asm().get("i").op(Action::Increment));
    // The test is negated, so `If` jumps out of the loop once i < 5 no longer holds.
    Asm cond = Asm().get("i").i(5).op(Action::Less2).op(Action::Not);
    // The forward jump skips the body plus the 5-byte backward `Jump` record that ends the loop;
    // the five passes give s = 0+1+2+3+4 = 10.
    Asm loop = Asm()
                   .setTo("s", Asm().i(0))
                   .setTo("i", Asm().i(0))
                   .code(cond)
                   .jump(Action::If, int16_t(loopBody.b.size() + 5))
                   .code(loopBody);
    // The backward offset covers the body, this `Jump` itself (5 bytes), the `If` record (5 bytes)
    // and the condition, so it lands on the first byte of the condition. Changing any of these
    // pieces changes the sum.
    loop.jump(Action::Jump, int16_t(-(int(loopBody.b.size()) + 5 + 5 + int(cond.b.size()))));
    loop.setTo("r", Asm().get("s"));
    // function add(a, b) { return a + b }   (registers 1 and 2)
    Asm add =
        Asm().function2("add", {{1, "a"}, {2, "b"}}, 3, 0x2A, Asm().reg(1).reg(2).op(Action::Add2).op(Action::Return));
    // Arguments are pushed last first, so 4 then 3 gives add(3, 4) in registers 1 and 2, which is
    // 7.
    Asm call = Asm().code(add).setTo("r", Asm().i(4).i(3).i(2).s("add").op(Action::CallFunction));
    // function f(x) { return arguments.length * 10 + x }   (SWF 5 form)
    Asm f1 = Asm().function("f", {"x"},
                            Asm()
                                .get("arguments")
                                .s("length")
                                .op(Action::GetMember)
                                .i(10)
                                .op(Action::Multiply)
                                .get("x")
                                .op(Action::Add2)
                                .op(Action::Return));
    // This is f(9, 7): x is 9 and arguments.length is 2, so 2*10 + 9 = 29.
    Asm call1 = Asm().code(f1).setTo("r", Asm().i(7).i(9).i(2).s("f").op(Action::CallFunction));
    // o = {a: 1, b: "x"}; r = o.a + o.b
    Asm obj =
        Asm()
            .setTo("o", Asm().s("a").i(1).s("b").s("x").i(2).op(Action::InitObject))
            .setTo("r",
                   Asm().get("o").s("a").op(Action::GetMember).get("o").s("b").op(Action::GetMember).op(Action::Add2));
    // a = [3, 1, 2]; a.sort(); r = a.join("-")
    Asm arr = Asm()
                  .setTo("a", Asm().i(2).i(1).i(3).i(3).op(Action::InitArray))
                  .i(0)
                  .get("a")
                  .s("sort")
                  .op(Action::CallMethod)
                  .op(Action::Pop)
                  .setTo("r", Asm().s("-").i(1).get("a").s("join").op(Action::CallMethod));
    // try { throw "boom" } catch (e) { r = "caught " + e }
    Asm thrower = Asm().s("boom").op(Action::Throw);
    Asm catcher = Asm().setTo("r", Asm().s("caught ").get("e").op(Action::Add2));
    // The try record holds the flags byte, then the try, catch and finally sizes as 16-bit
    // little-endian values (finally is 0), then the catch variable's name. Only the low byte of
    // each size is written, so both bodies must stay under 256 bytes.
    Bytes tryBody{1};  // catch block, name in a variable
    tryBody.push_back(uint8_t(thrower.b.size()));
    tryBody.push_back(0);
    tryBody.push_back(uint8_t(catcher.b.size()));
    tryBody.push_back(0);
    tryBody.push_back(0);
    tryBody.push_back(0);
    Asm::str(tryBody, "e");
    // The thrown text goes into `e` and the catch body runs, giving "caught boom".
    Asm tryCatch = Asm().rec(Action::Try, tryBody).code(thrower).code(catcher);
    // with (o) { r = a }   with o = {a: 5}
    Asm inner = Asm().setTo("r", Asm().get("a"));
    // The `With` record's block size has only its low byte filled, so `inner` must stay under 256
    // bytes.
    Asm with = Asm()
                   .setTo("o", Asm().s("a").i(5).i(1).op(Action::InitObject))
                   .get("o")
                   .rec(Action::With, {uint8_t(inner.b.size()), 0})
                   .code(inner);
    // function C() {}; x = new C(); r = x instanceof C
    Asm inst = Asm()
                   .function("C", {}, Asm())
                   .setTo("x", Asm().i(0).s("C").op(Action::NewObject))
                   .setTo("r", Asm().get("x").get("C").op(Action::InstanceOf));
    // B extends A; A.prototype.hi = function() { return "hi" }; r = new B().hi()
    Asm ext = Asm()
                  .function("A", {}, Asm())
                  .function("B", {}, Asm())
                  .get("B")
                  .get("A")
                  .op(Action::Extends)
                  .get("A")
                  .s("prototype")
                  .op(Action::GetMember)
                  .s("hi")
                  .function("", {}, Asm().s("hi").op(Action::Return))
                  .op(Action::SetMember)
                  .setTo("r", Asm().i(0).i(0).s("B").op(Action::NewObject).s("hi").op(Action::CallMethod));
    // for (k in {p: 1}) r = k
    Asm enumBody = Asm().s("r").reg(0).op(Action::SetVariable);
    // `Enumerate2` pushes a null marker and then the member names. Each pass stores the top name
    // in register 0 and leaves the loop when it equals null; the object {p: 1} gives one pass,
    // which sets `r` to "p".
    Asm forIn = Asm()
                    .s("p")
                    .i(1)
                    .i(1)
                    .op(Action::InitObject)
                    .op(Action::Enumerate2)
                    .rec(Action::StoreRegister, {0})
                    .null()
                    .op(Action::Equals2)
                    .jump(Action::If, int16_t(enumBody.b.size() + 5))
                    .code(enumBody);
    // The backward offset is a hand-count of the body, the two jump records and the records before
    // the `If` that each pass must repeat. It has to match the byte sizes `Asm` writes for those
    // records.
    forIn.jump(Action::Jump, -int16_t(enumBody.b.size() + 5 + 5 + 1 + 4 + 3 + 4));
    const Case cases[] = {
        {"a loop with If and Jump", loop, "10"},
        {"DefineFunction2 with registers", call, "7"},
        {"DefineFunction with arguments", call1, "29"},
        {"object literal members", obj, "1x"},
        {"array sort and join", arr, "1-2-3"},
        {"try, throw and catch", tryCatch, "caught boom"},
        {"with puts an object in scope", with, "5"},
        {"instanceof", inst, "true"},
        {"extends gives the prototype chain", ext, "hi"},
        {"enumeration of an object", forIn, "p"},
        {"Math and String built-ins", Asm().setTo("r", Asm().s("b").i(1).s("abc").s("indexOf").op(Action::CallMethod)),
         "1"},
    };
    // Version 7 is used for every control-flow case.
    for (const Case& c : cases) EXPECT_EQ(result(c.code, 7).first, c.text) << c.what;
}

TEST(ScriptClips, PropertiesPathsAndMadeClips) {
    // A sprite named "box" holding a rectangle, placed on the root.
    sb::MovieBuilder mb(200, 200, 12, 7);
    // 800 by 400 twips is 40 by 20 pixels, which is where "w" = 40 comes from.
    mb.rectangle(1, 0, 0, 800, 400, solid(255, 0, 0));
    sb::MovieBuilder box(1, 1);
    box.place(1, 1);
    box.showFrame();
    // The sprite has two frames, so `_totalframes` reads 2 and `stop` can be checked by a later
    // tick.
    box.showFrame();
    mb.sprite(2, box);
    // PlaceObject2 with a name
    Bytes place{0x02 | 0x20, 1, 0, 2, 0};
    Asm::str(place, "box");
    mb.tag(26, place);
    // In order: width read before scaling, `_x` set to 30, `_x` read back as property 0 through a
    // slash path, the dotted target path, the frame count, a clip made at depth 2, `_xscale`
    // doubled so the width becomes 80, and finally the sprite is stopped.
    Asm code = Asm()
                   .setTo("w", Asm().get("box").s("_width").op(Action::GetMember))
                   .get("box")
                   .s("_x")
                   .i(30)
                   .op(Action::SetMember)
                   .setTo("x", Asm().s("/box").i(0).op(Action::GetProperty))
                   .setTo("p", Asm().get("_root.box").op(Action::TargetPath))
                   .setTo("t", Asm().get("box").s("_totalframes").op(Action::GetMember))
                   .i(2)
                   .s("made")
                   .i(2)
                   .get("this")
                   .s("createEmptyMovieClip")
                   .op(Action::CallMethod)
                   .op(Action::Pop)
                   .setTo("d", Asm().i(0).get("made").s("getDepth").op(Action::CallMethod))
                   .get("box")
                   .s("_xscale")
                   .i(200)
                   .op(Action::SetMember)
                   .setTo("w2", Asm().get("box").s("_width").op(Action::GetMember))
                   .i(0)
                   .get("box")
                   .s("stop")
                   .op(Action::CallMethod)
                   .op(Action::Pop);
    mb.tag(12, code.end());
    mb.showFrame();
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    Engine e(m);
    e.start();
    Object* root = e.rootClip()->obj;
    auto var = [&](const char* n) { return toString(e, e.getMember(root, n, Value())); };
    EXPECT_EQ(var("w"), "40");
    EXPECT_EQ(var("x"), "30");
    EXPECT_EQ(var("p"), "_level0.box");
    EXPECT_EQ(var("t"), "2");
    EXPECT_EQ(var("d"), "2");
    EXPECT_EQ(var("w2"), "80");
    // The made clip is found by name among the root's children, and its depth is the one it was
    // created with.
    Clip* made = e.childByName(e.rootClip(), "made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->depth, 2);
    // The display list shows the clip moved and scaled; the stopped sprite stays on its frame.
    const DisplayState& s = e.state();
    ASSERT_EQ(s.objects.count(1), 1u);
    // A 30 px `_x` is 600 twips in the display list's matrix, and `_xscale` 200 becomes a scale of
    // 2.
    EXPECT_EQ(s.objects.at(1).matrix.tx, 600);
    EXPECT_DOUBLE_EQ(s.objects.at(1).matrix.sx, 2);
    // Without the `stop`, this tick would move the two-frame sprite to its second frame.
    e.tick();
    EXPECT_EQ(e.childByName(e.rootClip(), "box")->frame, 0u);
}

TEST(ScriptClips, EnterFrameMovesClipsAndTimeFollowsTheFrameClock) {
    // onEnterFrame = function() { this._x += 1; t = getTimer(); r = random(1000) }
    Asm handler = Asm()
                      .get("this")
                      .s("_x")
                      .get("this")
                      .s("_x")
                      .op(Action::GetMember)
                      .i(1)
                      .op(Action::Add2)
                      .op(Action::SetMember)
                      .setTo("t", Asm().op(Action::GetTime))
                      .setTo("r", Asm().i(1000).op(Action::RandomNumber));
    // The handler is stored as the root's `onEnterFrame`, so each tick moves the root, reads the
    // clock and draws a random number.
    Asm code = Asm().get("this").s("onEnterFrame").function("", {}, handler).op(Action::SetMember);
    // Two frames, so the ticks step through frames rather than staying on a single frame.
    auto m = movieWith(code, 7, 2);
    std::vector<std::string> first;
    // Two engines on the same movie must give the same clock and random sequence, frame by frame.
    for (int run = 0; run < 2; ++run) {
        Engine e(m);
        e.start();
        std::vector<std::string> seen;
        for (int i = 0; i < 5; ++i) {
            e.tick();
            Object* root = e.rootClip()->obj;
            seen.push_back(toString(e, e.getMember(root, "t", Value())) + "/" +
                           toString(e, e.getMember(root, "r", Value())));
        }
        // Five ticks of +1 px each is 5 px, which is 100 twips.
        EXPECT_EQ(e.rootClip()->matrix.tx, 5 * 20);
        // 12 frames a second: the clock steps by 83.3 ms a frame.
        EXPECT_EQ(seen.front().substr(0, seen.front().find('/')), "83");
        if (run == 0) first = seen;
        else EXPECT_EQ(seen, first);  // the same movie gives the same values
    }
}

// Each runaway script sits on frame 1, and frame 2 sets `after`; the test passes only if a warning
// is raised and the next frame still runs.
TEST(ScriptLimits, RunawayScriptsAreStoppedAndTheMovieGoesOn) {
    struct Case {
        const char* what;
        Asm code;
    };
    // for (;;) {}
    Asm spin = Asm().jump(Action::Jump, -5);
    // function f() { f() } f()
    Asm recurse =
        Asm().function("f", {}, Asm().i(0).s("f").op(Action::CallFunction)).i(0).s("f").op(Action::CallFunction);
    // s = "xx..."; for (;;) s = s + s
    Asm doubling = Asm().setTo("s", Asm().get("s").get("s").op(Action::StringAdd));
    // The jump goes back over the doubling and its own 5-byte record, so the text doubles on every
    // pass.
    Asm grow = Asm()
                   .setTo("s", Asm().s("0123456789abcdef"))
                   .code(doubling)
                   .jump(Action::Jump, int16_t(-int(doubling.b.size()) - 5));
    // for (;;) a = new Object()   with an ever longer chain
    Asm objects = Asm()
                      .setTo("a", Asm().i(0).s("Object").op(Action::NewObject))
                      .get("a")
                      .s("next")
                      .get("keep")
                      .op(Action::SetMember)
                      .setTo("keep", Asm().get("a"));
    // Each new object links to the one before it through `next` and `keep` holds the newest, so
    // every object stays reachable.
    objects.jump(Action::Jump, int16_t(-int(objects.b.size()) - 5));
    const Case cases[] = {{"an endless loop", spin},
                          {"endless recursion", recurse},
                          {"a text doubling", grow},
                          {"endless objects", objects}};
    for (const Case& c : cases) {
        sb::MovieBuilder mb(10, 10, 12, 7);
        mb.tag(12, c.code.end());
        mb.showFrame();
        mb.tag(12, Asm().setTo("after", Asm().i(1)).end());
        mb.showFrame();
        EngineLimits limits;
        // With these caps, the loop hits the action count, the doubling hits the string bytes, the
        // object chain hits the object count, and the recursion is stopped as well.
        limits.actionsPerFrame = 200'000;
        limits.objects = 50'000;
        limits.stringBytes = 1 << 20;
        Engine e(loadMovie(mb.finish()), limits);
        e.start();
        // `start` has already run frame 1, so its warning is there before any tick.
        EXPECT_FALSE(e.warnings().empty()) << c.what;
        // The tick runs frame 2, whose `after = 1` shows that the engine went on past the stopped
        // script.
        e.tick();
        EXPECT_EQ(toString(e, e.getMember(e.rootClip()->obj, "after", Value())), "1") << c.what;
    }
}

// Both a GetURL to a level and a GetURL2 are asked to load from outside. The test expects only a
// warning, and the first warning must say "nothing is loaded".
TEST(ScriptLimits, LoadingFromOutsideOnlyWarns) {
    Asm code = Asm()
                   .rec(Action::GetURL,
                        [] {
                            Bytes b;
                            Asm::str(b, "http://example.com/x.swf");
                            Asm::str(b, "_level1");
                            return b;
                        }())
                   .s("http://example.com/")
                   .s("")
                   .rec(Action::GetURL2, {0x40});
    auto m = movieWith(code, 7);
    Engine e(m);
    e.start();
    ASSERT_FALSE(e.warnings().empty());
    EXPECT_NE(e.warnings().front().find("nothing is loaded"), std::string::npos);
}

// Each sprite places a red square at depth 1 and a sprite at depth 2, so placing follows the
// depth-2 chain either into itself or back and forth between the two sprites.
TEST(ScriptLimits, SpritesThatPlaceEachOtherNestToACap) {
    struct Case {
        const char* what;
        uint16_t inFirst, inSecond;  // what sprites 2 and 3 place on their first frame
    };
    const Case cases[] = {{"a sprite placing itself", 2, 0}, {"two sprites placing each other", 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sb::MovieBuilder mb(10, 10, 12, 8);
        mb.rectangle(1, 0, 0, 20, 20, solid(255, 0, 0));
        sb::MovieBuilder a(1, 1), b(1, 1);
        a.place(1, 1);
        // `inFirst` is the character placed at depth 2 in sprite 2; when it is 2, the sprite holds
        // itself.
        a.place(2, c.inFirst);
        a.showFrame();
        b.place(1, 1);
        // Zero means sprite 3 places nothing at depth 2.
        if (c.inSecond) b.place(2, c.inSecond);
        b.showFrame();
        mb.sprite(2, a);
        mb.sprite(3, b);
        mb.place(2, 2);
        // The empty action tag on the first frame makes the movie scripted, so the engine runs it.
        mb.tag(12, Asm().end());
        mb.showFrame();
        mb.tag(12, Asm().setTo("after", Asm().i(1)).end());
        mb.showFrame();
        Engine e(loadMovie(mb.finish()));
        e.start();
        int deepest = 0;
        for (Clip* clip = e.rootClip(); clip;) {
            // Children are keyed by the stored depth, which is the timeline depth minus 16384; the
            // walk follows depth 2 down until no child is found.
            auto it = clip->children.find(2 - 16384);
            clip = it == clip->children.end() ? nullptr : it->second.get();
            if (clip) ++deepest;
        }
        // The chain stops at 64 nested clips, and the last warning names the nesting.
        EXPECT_EQ(deepest, 64);
        ASSERT_FALSE(e.warnings().empty());
        EXPECT_NE(e.warnings().back().find("nest"), std::string::npos);
        e.tick();
        // Frame 2 still runs after the cap was reached.
        EXPECT_EQ(toString(e, e.getMember(e.rootClip()->obj, "after", Value())), "1");
    }
}

// A copy placed on its source's own depth replaces the source, and still takes the source's
// position, drawing and clip actions (read before the source is gone), by either way of asking.
TEST(ScriptClips, ADuplicateOnItsSourcesOwnDepthTakesTheSourceAsItWas) {
    using script_test::call;
    using script_test::callMethod;
    // The source is made at depth 5, given a red line to (40, 30) and moved to x = 30 px, which is
    // the state the copy must take over.
    const Asm made = Asm()
                         .code(callMethod(Asm().get("this"), "createEmptyMovieClip", {Asm().s("src"), Asm().i(5)}))
                         .op(Action::Pop)
                         .code(call("src", "lineStyle", {Asm().i(2), Asm().i(0xFF0000)}))
                         .code(call("src", "lineTo", {Asm().i(40), Asm().i(30)}))
                         .get("src")
                         .s("_x")
                         .i(30)
                         .op(Action::SetMember);
    struct Case {
        const char* what;
        Asm duplicate;
    };
    const Case cases[] = {
        {"the clip method", call("src", "duplicateMovieClip", {Asm().s("copy"), Asm().i(5)})},
        // CloneSprite takes the stored depth (the script depth + 16384).
        {"the action", Asm().s("src").s("copy").i(5 + 16384).op(Action::CloneSprite)},
    };
    for (const Case& c : cases) {
        Engine e(movieWith(Asm().code(made).code(c.duplicate)));
        e.start();
        // The source's name no longer finds a clip because the copy replaced it on depth 5.
        EXPECT_EQ(e.childByName(e.rootClip(), "src"), nullptr) << c.what;
        Clip* copy = e.childByName(e.rootClip(), "copy");
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(copy->depth, 5) << c.what;
        // The copy keeps the source's 30 px offset, which is 600 twips, and also keeps its
        // drawing.
        EXPECT_EQ(copy->matrix.tx, 600) << c.what;
        ASSERT_TRUE(copy->drawing) << c.what;
        EXPECT_FALSE(copy->drawing->empty()) << c.what;
        // The copy is still there after a frame.
        e.tick();
        EXPECT_NE(e.childByName(e.rootClip(), "copy"), nullptr) << c.what;
    }
}

// Scope and path rules of clips and variables: each case leaves `r` on the root.
TEST(ScriptScope, PathsPropertiesAndClassesFollowTheirRules) {
    using script_test::callMethod;
    // {b: inner} as an object literal.
    auto withB = [](const Asm& inner) { return Asm().s("b").code(inner).i(1).op(Action::InitObject); };
    // `InitObject` with zero members makes an empty object, so `a.b.c` cannot be found in a root
    // `a` built from it.
    const Asm emptyObject = Asm().i(0).op(Action::InitObject);
    // The name of a target that does not exist, passed to `SetTarget` below.
    Asm::Bytes nowhere;
    Asm::str(nowhere, "nowhere");
    struct Case {
        const char* what;
        Asm code;
        const char* text;
    };
    // Worked rows: "013" read as octal is property 11, `_target`, which on the root is "/"; -0.8
    // is cut to 0, which is `_x`, and it reads 0 on the root.
    const Case cases[] = {
        {"a property number with a leading 0 is octal (11: _target)",
         Asm().setTo("r", Asm().s("").s("013").op(Action::GetProperty)), "/"},
        {"a property text that is no number names none",
         Asm().setTo("r", Asm().s("").s("11ABC").op(Action::GetProperty)), "undefined"},
        {"a property number below 0 names none", Asm().setTo("r", Asm().s("").i(-1).op(Action::GetProperty)),
         "undefined"},
        {"a property number's fraction is cut", Asm().setTo("r", Asm().s("").n(-0.8).op(Action::GetProperty)), "0"},
        {"a dotted path is tried from the next scope when the nearest lacks its end",
         Asm()
             .get("_global")
             .s("a")
             .code(withB(Asm().s("c").s("g").i(1).op(Action::InitObject)))
             .op(Action::SetMember)
             .setTo("a", withB(emptyObject))
             .setTo("r", Asm().get("a.b.c")),
         "g"},
        {"the nearest scope holding the whole path wins",
         Asm()
             .get("_global")
             .s("a")
             .code(withB(Asm().s("global")))
             .op(Action::SetMember)
             .setTo("a", withB(Asm().s("root")))
             .setTo("r", Asm().get("a.b")),
         "root"},
        {"the globals inherit nothing", Asm().setTo("r", Asm().get("_global").s("toString").op(Action::GetMember)),
         "undefined"},
        {"registerClass wants a name and a constructor",
         Asm().setTo("r", callMethod(Asm().get("Object"), "registerClass", {Asm().s("x")})), "false"},
        {"registerClass takes null as no class",
         Asm().setTo("r", callMethod(Asm().get("Object"), "registerClass", {Asm().s("x"), Asm().null()})), "true"},
        {"registerClass refuses a constructor that is none",
         Asm().setTo("r", callMethod(Asm().get("Object"), "registerClass", {Asm().s("x"), Asm().i(5)})), "false"},
        {"a removed clip converts to an empty text",
         Asm()
             .setTo("m", callMethod(Asm().get("this"), "createEmptyMovieClip", {Asm().s("m"), Asm().i(3)}))
             .code(script_test::call("m", "removeMovieClip"))
             .setTo("r", Asm().s("<").get("m").op(Action::Add2).s(">").op(Action::Add2)),
         "<>"},
        {"super() called by name runs the parent class's constructor, two classes up",
         Asm()
             .function("A", {}, Asm().get("this").s("x").s("made by A").op(Action::SetMember))
             .function("B", {}, Asm().i(0).s("super").op(Action::CallFunction).op(Action::Pop))
             .get("B")
             .get("A")
             .op(Action::Extends)
             .function("C", {}, Asm().i(0).s("super").op(Action::CallFunction).op(Action::Pop))
             .get("C")
             .get("B")
             .op(Action::Extends)
             .setTo("r", Asm().i(0).s("C").op(Action::NewObject).s("x").op(Action::GetMember)),
         "made by A"},
        {"an unknown target is the root from version 7: variables go there",
         Asm().rec(Action::SetTarget, nowhere).setTo("r", Asm().s("set")).rec(Action::SetTarget, {0}), "set"},
    };
    // `result` uses its default version 8 for every row here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(result(c.code).first, c.text);
    }
}
