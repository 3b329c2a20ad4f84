// The host's objects as scripts see them: the sandbox, the page bridge's text encoding, the stage
// and the screen, variables sent as text, file pickers that pick nothing, geometry, tab indexes,
// and the order of a frame's init actions. Each movie is made here and its trace lines compared.

#include "platform/swf/model/movie.h"
#include "platform/swf/script/script_host.h"
#include "platform/swf/script/timeline.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace platform::swf;
namespace sb = swfbuild;
using platform::swf::script::Action;
using script_test::Asm;
using script_test::callMethod;

namespace {

// Settings for `traces`; the defaults give a version 8 movie with no FileAttributes tag, no screen
// and no init actions.
struct Options {
    uint8_t version = 8;
    // When set, this becomes the first byte of a FileAttributes tag.
    // SandboxFollowsTheMovieAttributes shows that only its lowest bit changes the sandbox.
    std::optional<uint8_t> attributes = {};  // the FileAttributes flags byte, none without
    std::optional<ScriptHost::Screen> screen = {};
    // Each entry becomes one init-action tag in frame 1, written in list order before the frame's
    // own actions.
    std::vector<std::pair<uint16_t, Asm>> initActions = {};  // sprite id and its init actions, frame 1
};

// The lines the movie traces in its first frame.
std::vector<std::string> traces(const Asm& code, const Options& run = {}) {
    // The stage is 100 by 100, which is why `Stage.width` traces 100 when no screen is given.
    sb::MovieBuilder mb(100, 100, 12, run.version);
    // Tag 69 is FileAttributes. Its body is four bytes: the flags byte, then three zero bytes.
    if (run.attributes) mb.tag(69, {*run.attributes, 0, 0, 0});
    for (auto& [id, init] : run.initActions) {
        // The sprite id goes into the tag body as two bytes, low byte first, ahead of the action
        // bytes.
        std::vector<uint8_t> body{uint8_t(id), uint8_t(id >> 8)};
        const auto bytes = init.end();
        body.insert(body.end(), bytes.begin(), bytes.end());
        // Tag 59 is DoInitAction. The tags are added in `initActions` order, so
        // InitActionsRunInTheirOrder can check that ids 7 then 3 run in that stored order.
        mb.tag(59, body);
    }
    mb.tag(12, code.end());
    mb.showFrame();
    auto movie = sb::loadMovie(mb.finish());
    // A movie that fails to load is recorded as a failure. The function then returns no lines, so
    // the caller's comparison fails as well.
    EXPECT_TRUE(movie);
    if (!movie) return {};
    std::vector<std::string> lines;
    // The lines are collected while the Timeline is being built, since nothing else runs it before
    // they are returned. The trace callback holds `lines` by reference, and `timeline` does not
    // outlive it.
    Timeline timeline(movie, {.trace = [&](const std::string& line) { lines.push_back(line); }, .screen = run.screen});
    return lines;
}

// a.b.c as a value.
Asm path(const std::string& dotted) {
    // Only dots split the path, so a part such as "b c" in "v.b c" stays whole.
    std::istringstream in(dotted);
    std::string part;
    Asm a;
    bool first = true;
    while (std::getline(in, part, '.')) {
        // The first part is read as a variable; each later part is a member of the value before
        // it. For example, "System.security.sandboxType" becomes `get System`, then `GetMember
        // security`, then `GetMember sandboxType`.
        if (first) a.get(part);
        else a.s(part).op(Action::GetMember);
        first = false;
    }
    return a;
}
Asm traced(const Asm& value) { return Asm().code(value).op(Action::Trace); }
Asm setMember(const std::string& object, const std::string& name, const Asm& value) {
    // `SetMember` expects the object, the name and the value in that order, with the value on top.
    return Asm().code(path(object)).s(name).code(value).op(Action::SetMember);
}
// Elements are pushed last-first so `InitArray` yields them in the given order. An empty list
// pushes only the count 0.
Asm array(std::vector<Asm> elems) {
    Asm a;
    for (auto it = elems.rbegin(); it != elems.rend(); ++it) a.code(*it);
    return a.i(int32_t(elems.size())).op(Action::InitArray);
}
Asm newObject(const std::string& ctor, std::vector<Asm> args = {}) {
    Asm a;
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.code(*it);
    const size_t dot = ctor.rfind('.');
    // A name without a dot is a global constructor, called with `NewObject`.
    if (dot == std::string::npos) return a.i(int32_t(args.size())).s(ctor).op(Action::NewObject);
    // With a dot, the part before the last dot is the object and the rest is the method. For
    // example, "flash.geom.Point" calls `Point` on `flash.geom` with `NewMethod`.
    return a.i(int32_t(args.size())).code(path(ctor.substr(0, dot))).s(ctor.substr(dot + 1)).op(Action::NewMethod);
}
// { name: value, ... }
Asm object(std::vector<std::pair<std::string, Asm>> fields) {
    Asm a;
    for (auto& [n, v] : fields) a.s(n).code(v);
    // Each field pushes its name and then its value; `InitObject` pops as many pairs as the count.
    return a.i(int32_t(fields.size())).op(Action::InitObject);
}

}  // namespace

// A movie run from a file gets local files, or the network when its attributes ask for it.
TEST(ScriptHostObjects, SandboxFollowsTheMovieAttributes) {
    // With no tag or a zero flags byte the sandbox is local files. With the lowest bit set it is
    // the network, and the extra bit in 0x09 changes nothing.
    const Asm code = traced(path("System.security.sandboxType"));
    EXPECT_EQ(traces(code), std::vector<std::string>{"localWithFile"});
    EXPECT_EQ(traces(code, {.attributes = 0x00}), std::vector<std::string>{"localWithFile"});
    EXPECT_EQ(traces(code, {.attributes = 0x01}), std::vector<std::string>{"localWithNetwork"});
    EXPECT_EQ(traces(code, {.attributes = 0x09}), std::vector<std::string>{"localWithNetwork"});
}

// The bridge to a page is never there, and its helpers only turn values into text.
TEST(ScriptHostObjects, PageBridgeWritesValuesAsText) {
    struct Case {
        const char* what;
        const char* method;
        Asm value;
        const char* text;
    };
    // The empty text gives "null", not an empty line. Only the lower-case named entities are
    // decoded, so `&Lt;` and `&#x20;` stay as written. A function becomes `<null/>`.
    const Case cases[] = {
        {"markup characters", "_escapeXML", Asm().s("a<b>&'\""), "a&lt;b&gt;&amp;&apos;&quot;"},
        {"an empty text is null", "_escapeXML", Asm().s(""), "null"},
        {"a number as text", "_escapeXML", Asm().i(-2), "-2"},
        {"lower-case entities only", "_unescapeXML", Asm().s("&amp;lt;&Lt;&quot;&#x20;"), "&lt;&Lt;\"&#x20;"},
        {"true", "_toXML", Asm().t(true), "<true/>"},
        {"null", "_toXML", Asm().null(), "<null/>"},
        {"undefined", "_toXML", Asm().undef(), "<undefined/>"},
        {"a number", "_toXML", Asm().n(5.5), "<number>5.5</number>"},
        {"a text, escaped", "_toXML", Asm().s("x<"), "<string>x&lt;</string>"},
        {"the empty text", "_toXML", Asm().s(""), "<string>null</string>"},
        {"a list", "_toXML", array({Asm().i(1), Asm().s("a")}),
         "<array><property id=\"0\"><number>1</number></property><property id=\"1\"><string>a</string></property>"
         "</array>"},
        {"an object", "_toXML", object({{"k", Asm().t(false)}}),
         "<object><property id=\"k\"><false/></property></object>"},
        {"anything with its own length is a list", "_toXML", object({{"length", Asm().i(1)}}),
         "<array><property id=\"0\"><undefined/></property></array>"},
        {"a function", "_toXML", Asm().function("", {}, Asm()), "<null/>"},
        {"arguments leave out the name called", "_argumentsToXML", array({Asm().s("f"), Asm().i(2)}),
         "<arguments><number>2</number></arguments>"},
    };
    // Each case calls one of `ExternalInterface`'s helpers with the value as its only argument and
    // traces the result.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(traces(traced(callMethod(path("flash.external.ExternalInterface"), c.method, {c.value}))),
                  std::vector<std::string>{c.text});
    }
    // `available` is false, and `call` returns null without reaching any page.
    EXPECT_EQ(traces(traced(path("flash.external.ExternalInterface.available"))
                         .code(traced(callMethod(path("flash.external.ExternalInterface"), "call", {Asm().s("f")})))),
              (std::vector<std::string>{"false", "null"}));
}

// Align keeps the sides it names in a fixed order; scale modes are matched without case, anything
// else is the default. Unscaled, the stage is the screen's size, and its listeners hear the change.
TEST(ScriptHostObjects, StageAlignScaleModeAndScreen) {
    // Sides are matched without case and kept at most once, in the order L, T, R, B; other
    // characters are skipped. So "TllLBbbtRrrlBr" gives "LTRB", " @!l!" gives "L", and "xyz" gives
    // the empty text.
    const std::pair<const char*, const char*> aligns[] = {
        {"TL", "LT"}, {"br", "RB"}, {"TllLBbbtRrrlBr", "LTRB"}, {"xyz", ""}, {" @!l!", "L"}};
    for (auto& [in, out] : aligns)
        EXPECT_EQ(traces(setMember("Stage", "align", Asm().s(in)).code(traced(path("Stage.align")))),
                  std::vector<std::string>{out})
            << in;
    // Modes are matched without case and written back in their own spelling; anything unknown is
    // "showAll".
    const std::pair<const char*, const char*> modes[] = {
        {"EXACTFIT", "exactFit"}, {"noborder", "noBorder"}, {"noScale", "noScale"}, {"anything", "showAll"}};
    for (auto& [in, out] : modes)
        EXPECT_EQ(traces(setMember("Stage", "scaleMode", Asm().s(in)).code(traced(path("Stage.scaleMode")))),
                  std::vector<std::string>{out})
            << in;

    // A listener traces "resized" on `onResize`. The width is traced before and after switching to
    // `noScale`, then the height and the screen resolution.
    const Asm resize = Asm()
                           .setTo("l", object({}))
                           .code(setMember("l", "onResize", Asm().function("", {}, traced(Asm().s("resized")))))
                           .code(callMethod(path("Stage"), "addListener", {Asm().get("l")}))
                           .op(Action::Pop)
                           .code(traced(path("Stage.width")))
                           .code(setMember("Stage", "scaleMode", Asm().s("noScale")))
                           .code(traced(path("Stage.width")))
                           .code(traced(path("Stage.height")))
                           .code(traced(path("System.capabilities.screenResolutionX")))
                           .code(traced(path("System.capabilities.screenResolutionY")));
    // The 800 and 600 equal 1200 and 900 divided by 1.5. The change to `noScale` fires the
    // listener before the new width is read.
    EXPECT_EQ(traces(resize, {.screen = ScriptHost::Screen{1200, 900, 1.5}}),
              (std::vector<std::string>{"100", "resized", "800", "600", "800", "600"}));
    // Without a screen the stage stays the movie's size and nothing is resized.
    EXPECT_EQ(traces(resize), (std::vector<std::string>{"100", "100", "100", "720", "576"}));
}

// Variables go out as escaped pairs in for-in order and come back in; nothing is loaded or sent.
TEST(ScriptHostObjects, LoadVarsWritesAndReadsVariablesAndLoadsNothing) {
    // `decode` turns `%26` into `&` and `+` into a space, giving `a` = "1&2" and "b c" = "d".
    // `toString` writes the pairs back with the space as `%20`, the later-added pair first.
    const Asm code = Asm()
                         .setTo("v", newObject("LoadVars"))
                         .code(callMethod(path("v"), "decode", {Asm().s("a=1%262&b+c=d")}))
                         .op(Action::Pop)
                         .code(traced(path("v.a")))
                         .code(traced(path("v.b c")))
                         .code(traced(callMethod(path("v"), "toString", {})))
                         .code(traced(callMethod(path("v"), "load", {})))
                         .code(traced(callMethod(path("v"), "load", {Asm().s("vars.txt")})))
                         .code(traced(path("v.loaded")))
                         .code(traced(callMethod(path("v"), "getBytesLoaded", {})))
                         .code(traced(callMethod(path("v"), "sendAndLoad", {Asm().s("x"), Asm().undef()})));
    // `load()` without a URL is false. `load("vars.txt")` is true yet `loaded` stays false with 0
    // bytes loaded, and `sendAndLoad` with an undefined target is false.
    EXPECT_EQ(traces(code),
              (std::vector<std::string>{"1&2", "d", "b%20c=d&a=1%262", "false", "true", "false", "0", "false"}));
}

// A file picker shows nothing; browse only says whether its list of file kinds is valid.
TEST(ScriptHostObjects, FileBrowseChecksItsFilters) {
    // A valid filter entry: an object with a non-empty `description` and an `extension`.
    const Asm good = object({{"description", Asm().s("Text")}, {"extension", Asm().s("*.txt")}});
    struct Case {
        const char* what;
        std::vector<Asm> args;
        const char* result;
    };
    // Calling `browse` with no argument at all succeeds. Any argument must be a non-empty array
    // whose elements are all such objects.
    const Case cases[] = {
        {"no list at all", {}, "true"},
        {"one good filter", {array({good})}, "true"},
        {"an empty list", {array({})}, "false"},
        {"a text", {Asm().s("*.txt")}, "false"},
        {"undefined", {Asm().undef()}, "false"},
        {"an element that is no object", {array({good, Asm().i(1)})}, "false"},
        {"no extension", {array({object({{"description", Asm().s("Text")}})})}, "false"},
        {"an empty description",
         {array({object({{"description", Asm().s("")}, {"extension", Asm().s("*")}})})},
         "false"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both picker kinds must give the same answer for every case.
        for (const char* kind : {"FileReferenceList", "FileReference"})
            EXPECT_EQ(traces(Asm()
                                 .setTo("f", newObject(std::string("flash.net.") + kind))
                                 .code(traced(callMethod(path("f"), "browse", c.args)))),
                      std::vector<std::string>{c.result})
                << kind;
    }
}

TEST(ScriptHostObjects, PointArithmetic) {
    struct Case {
        Asm value;
        const char* text;
    };
    // `add` adds members with `+`, so a text `x` concatenates ("a" + 1 = "a1"). The distance from
    // (-100, 0) to (200, 400) is the 300-400-500 triangle. `interpolate` at 0.25 gives 0.25·(-100)
    // + 0.75·100 = 50 and 0.25·(-200) + 0.75·200 = 100. A plain object as the first point of
    // `distance` gives undefined.
    const Case cases[] = {
        {newObject("flash.geom.Point"), "(x=0, y=0)"},
        {newObject("flash.geom.Point", {Asm().i(1)}), "(x=1, y=undefined)"},
        {callMethod(newObject("flash.geom.Point", {Asm().i(1), Asm().i(2)}), "add",
                    {object({{"x", Asm().i(3)}, {"y", Asm().i(4)}})}),
         "(x=4, y=6)"},
        {callMethod(newObject("flash.geom.Point", {Asm().s("a"), Asm().i(2)}), "add",
                    {newObject("flash.geom.Point", {Asm().i(1), Asm().i(1)})}),
         "(x=a1, y=3)"},
        {callMethod(path("flash.geom.Point"), "distance",
                    {newObject("flash.geom.Point", {Asm().i(-100), Asm().i(0)}),
                     newObject("flash.geom.Point", {Asm().i(200), Asm().i(400)})}),
         "500"},
        {callMethod(path("flash.geom.Point"), "distance",
                    {object({{"x", Asm().i(0)}, {"y", Asm().i(0)}}), newObject("flash.geom.Point")}),
         "undefined"},
        {callMethod(path("flash.geom.Point"), "interpolate",
                    {newObject("flash.geom.Point", {Asm().i(-100), Asm().i(-200)}),
                     newObject("flash.geom.Point", {Asm().i(100), Asm().i(200)}), Asm().n(0.25)}),
         "(x=50, y=100)"},
        {path("flash.geom.Point").s("polar").op(Action::GetMember).op(Action::TypeOf), "function"},
    };
    for (auto& c : cases) EXPECT_EQ(traces(traced(c.value)), std::vector<std::string>{c.text});
    // (30, 40) has length 50, so normalizing to 10 scales it by 1/5 to (6, 8).
    const Asm normalized = Asm()
                               .setTo("p", newObject("flash.geom.Point", {Asm().i(30), Asm().i(40)}))
                               .code(callMethod(path("p"), "normalize", {Asm().i(10)}))
                               .op(Action::Pop)
                               .code(traced(path("p")))
                               .code(traced(path("p.length")));
    EXPECT_EQ(traces(normalized), (std::vector<std::string>{"(x=6, y=8)", "10"}));
}

// A clip's or button's tab index is a signed 32-bit whole number, a field's an unsigned one.
TEST(ScriptHostObjects, TabIndexIsKeptWhole) {
    // Clip `c` goes at depth 1 and field `t` at depth 2, each created with a fixed size of 10 by
    // 10 at (0, 0).
    const Asm clip = callMethod(Asm().get("this"), "createEmptyMovieClip", {Asm().s("c"), Asm().i(1)}).op(Action::Pop);
    const Asm field = callMethod(Asm().get("this"), "createTextField",
                                 {Asm().s("t"), Asm().i(2), Asm().i(0), Asm().i(0), Asm().i(10), Asm().i(10)})
                          .op(Action::Pop);
    struct Case {
        Asm value;
        const char* clip;
        const char* field;
    };
    // -4 stays as -4 on the clip but wraps to 2³² − 4 on the field, and 2³¹ does the reverse. The
    // text "x" becomes -2³¹ on the clip and 0 on the field, 1.9 is cut to 1, and null or undefined
    // reads back as undefined.
    const Case cases[] = {
        {Asm().i(-4), "-4", "4294967292"},         {Asm().n(2147483648.0), "-2147483648", "2147483648"},
        {Asm().s("x"), "-2147483648", "0"},        {Asm().n(1.9), "1", "1"},
        {Asm().undef(), "undefined", "undefined"}, {Asm().null(), "undefined", "undefined"},
    };
    for (auto& c : cases) {
        const Asm code = Asm()
                             .code(clip)
                             .code(field)
                             .code(setMember("c", "tabIndex", c.value))
                             .code(setMember("t", "tabIndex", c.value))
                             .code(traced(path("c.tabIndex")))
                             .code(traced(path("t.tabIndex")));
        EXPECT_EQ(traces(code), (std::vector<std::string>{c.clip, c.field}));
    }
}

// A clip's colours read and set through its transform, and concatenated up to the root.
TEST(ScriptHostObjects, TransformColoursAndTheirConcatenation) {
    // ColorTransform takes the red, green, blue and alpha multipliers, then the four offsets. The
    // root's red multiplier 2 doubles `c`'s 0.5 to 1 and its red offset 10 to 20, and its blue
    // multiplier 64 scales the offset -600.
    const Asm code =
        Asm()
            .code(callMethod(Asm().get("this"), "createEmptyMovieClip", {Asm().s("c"), Asm().i(1)}))
            .op(Action::Pop)
            .code(
                setMember("c.transform", "colorTransform",
                          newObject("flash.geom.ColorTransform", {Asm().n(0.5), Asm().i(1), Asm().i(1), Asm().i(1),
                                                                  Asm().i(10), Asm().i(0), Asm().i(-600), Asm().i(0)})))
            .code(setMember("this.transform", "colorTransform",
                            newObject("flash.geom.ColorTransform", {Asm().i(2), Asm().i(1), Asm().i(64), Asm().i(1),
                                                                    Asm().i(0), Asm().i(0), Asm().i(0), Asm().i(0)})))
            .code(traced(path("c.transform.colorTransform.redMultiplier")))
            .code(traced(path("c.transform.concatenatedColorTransform.redMultiplier")))
            .code(traced(path("c.transform.concatenatedColorTransform.redOffset")))
            // 64 * -600 is -38400, which wraps at 16 bits to 27136.
            .code(traced(path("c.transform.concatenatedColorTransform.blueOffset")))
            .code(traced(newObject("flash.geom.Transform").op(Action::TypeOf)));
    // The last line shows that `new flash.geom.Transform()` with no clip is not an object.
    EXPECT_EQ(traces(code), (std::vector<std::string>{"0.5", "1", "20", "27136", "undefined"}));
}

// Init actions run before the frame's actions, in the order the frame stores them.
TEST(ScriptHostObjects, InitActionsRunInTheirOrder) {
    Options run;
    // Sprite 7's actions are listed before sprite 3's and are expected to run first, so the order
    // follows the tags, not the ids.
    run.initActions = {{7, traced(Asm().s("seven"))}, {3, traced(Asm().s("three"))}};
    EXPECT_EQ(traces(traced(Asm().s("frame")), run), (std::vector<std::string>{"seven", "three", "frame"}));
}

// A sound made for a clip finds it again by its path: renamed away or removed it has no levels, and
// a clip made again under the path is its target with levels of its own.
TEST(ScriptHostObjects, SoundFindsItsClipByPath) {
    const Asm make = callMethod(Asm().get("this"), "createEmptyMovieClip", {Asm().s("a"), Asm().i(1)}).op(Action::Pop);
    const Asm volume = traced(callMethod(path("s"), "getVolume", {}));
    // Volume 40 is read while the clip is named `a`. It is undefined after the rename to `b`, 40
    // again once the name is back, and undefined after removal. A new `a` then reads the default
    // of 100 instead of the old 40.
    const Asm code = Asm()
                         .code(make)
                         .setTo("s", newObject("Sound", {path("a")}))
                         .code(callMethod(path("s"), "setVolume", {Asm().i(40)}))
                         .op(Action::Pop)
                         .code(volume)
                         .code(setMember("a", "_name", Asm().s("b")))
                         .code(volume)
                         .code(setMember("b", "_name", Asm().s("a")))
                         .code(volume)
                         .code(callMethod(path("a"), "removeMovieClip", {}))
                         .op(Action::Pop)
                         .code(volume)
                         .code(make)
                         .code(volume);
    EXPECT_EQ(traces(code), (std::vector<std::string>{"40", "undefined", "40", "undefined", "100"}));
}

// Values read back from the bridge's XML, from objects shaped like its nodes.
TEST(ScriptHostObjects, PageBridgeReadsValuesBack) {
    // Builds an object with `nodeName` and, when given, a `firstChild`, the only members these
    // cases give `_toAS`.
    auto node = [](const char* name, std::optional<Asm> child = std::nullopt) {
        std::vector<std::pair<std::string, Asm>> fields{{"nodeName", Asm().s(name)}};
        if (child) fields.push_back({"firstChild", *child});
        return object(std::move(fields));
    };
    struct Case {
        Asm node;
        const char* text;
    };
    // Node names are matched with case ("TRUE" is undefined). Numbers allow leading but not
    // trailing spaces and reject "Infinity". Text is unescaped, and a string node without a child,
    // or an object without `nodeName`, gives undefined.
    const Case cases[] = {
        {node("true"), "true"},
        {node("TRUE"), "undefined"},
        {node("null"), "null"},
        {node("number", Asm().s("-2.5")), "-2.5"},
        {node("number", Asm().s(" 7")), "7"},
        {node("number", Asm().s("7 ")), "NaN"},
        {node("number", Asm().s("Infinity")), "NaN"},
        {node("string", Asm().s("a&amp;b")), "a&b"},
        {node("string"), "undefined"},
        {object({}), "undefined"},
    };
    for (auto& c : cases)
        EXPECT_EQ(traces(traced(callMethod(path("flash.external.ExternalInterface"), "_toAS", {c.node}))),
                  std::vector<std::string>{c.text});
    // An array node's property children by id.
    const Asm property = object({{"nodeName", Asm().s("property")},
                                 {"attributes", object({{"id", Asm().s("1")}})},
                                 {"firstChild", node("number", Asm().s("5"))}});
    const Asm list = object({{"nodeName", Asm().s("array")}, {"childNodes", array({property})}});
    EXPECT_EQ(traces(traced(callMethod(path("flash.external.ExternalInterface"), "_toAS", {list}))),
              std::vector<std::string>{"undefined,5"});
}
