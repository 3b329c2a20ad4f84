// Text fields and formats seen from scripts: TextFormat's conversions, the focus and the
// selection of fields, autoSize names and the formats a field reports.

#include "platform/swf/model/movie.h"
#include "platform/swf/script/engine.h"
#include "script_asm.h"
#include "tests/support/swfbuild/test_movies.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform::swf;
using namespace platform::swf::script;
namespace sb = swfbuild;
using script_test::Asm;
using script_test::callMethod;

namespace {

// Runs `code` on the first frame and gives the root's variable `r` as text.
std::string result(const Asm& code, uint8_t version = 8) {
    // Builds a one-frame movie of the given version from code.end(), runs its first frame through
    // start, then reads r from the root clip.
    auto m = sb::scriptMovie(code.end(), {.side = 100, .version = version, .frames = 1});
    Engine e(m);
    e.start();
    Value v = e.getMember(e.rootClip()->obj, "r", Value());
    // Undefined is reported as the text "undefined" by its type; every other value goes through
    // toString.
    return v.type == Value::Undefined ? "undefined" : toString(e, v);
}

Asm setMember(const std::string& var, const std::string& name, const Asm& value) {
    // Pushes the object, then the name, then the value, the order in which SetMember takes them
    // off the stack.
    return Asm().get(var).s(name).code(value).op(Action::SetMember);
}
// GetMember on var's object and the name leaves the member's value on the stack.
Asm member(const std::string& var, const std::string& name) { return Asm().get(var).s(name).op(Action::GetMember); }
// t = createTextField("t", 1, 0, 0, 100, 20), as a version 8 movie gives it back.
Asm makeField() {
    // Pushes the name "t" first, so that SetVariable stores the call's result under it.
    return Asm()
        .s("t")
        .code(callMethod(Asm().get("this"), "createTextField",
                         {Asm().s("t"), Asm().i(1), Asm().i(0), Asm().i(0), Asm().i(100), Asm().i(20)}))
        .op(Action::SetVariable);
}

TEST(ScriptTextFormat, ValuesAreConvertedByConstructorAndSetters) {
    struct Case {
        uint8_t version;
        const char* property;
        double value;
        bool throughSetter;
        const char* expect;
    } cases[] = {
        {8, "size", 1.5, false, "1"},     {8, "size", 1.5, true, "2"},         // the setter rounds
        {8, "size", 2.5, true, "2"},      {8, "size", -9.5, true, "-10"},      // halves to even
        {7, "size", 1.9, true, "1"},      {8, "leftMargin", -3, false, "-3"},  // older setters cut
        {8, "leftMargin", -3, true, "0"}, {8, "indent", -3, true, "-3"},       // margins stay at 0
        {7, "indent", -3, true, "0"},     {8, "color", -1, false, "4294967295"}, {8, "color", 1.9, true, "1"},
        {8, "bold", 0, true, "false"},    {8, "bold", 0.5, false, "true"},       {8, "align", 3, false, "null"},
    };
    // Each case stores c.value into c.property, either through the constructor or by assigning it
    // after an empty constructor, and reads it back as r; size 1.5 gives 1 from the constructor
    // but 2 from the setter.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " " << c.property << " = " << c.value
                                        << (c.throughSetter ? " (setter)" : " (constructor)"));
        Asm code;
        if (c.throughSetter) {
            // new TextFormat() with an argument count of 0, stored in f.
            code.s("f").i(0).s("TextFormat").op(Action::NewObject).op(Action::SetVariable);
            code.code(setMember("f", c.property, Asm().n(c.value)));
        } else {
            // new TextFormat(...) with only this argument given, the others undefined.
            static const char* const order[] = {"font",        "size",   "color",  "bold",  "italic",
                                                "underline",   "url",    "target", "align", "leftMargin",
                                                "rightMargin", "indent", "leading"};
            // Finds the property's place in the constructor's parameter order; each case's
            // property must be in this list, because the search has no end check.
            int at = 0;
            while (std::string(order[at]) != c.property) ++at;
            // Arguments go on in reverse: the value first, then undefined for each earlier
            // parameter, then the count. For "size", at is 1, so this builds new
            // TextFormat(undefined, 1.5) with a count of 2.
            code.s("f").n(c.value);
            for (int i = 0; i < at; ++i) code.undef();
            code.i(at + 1).s("TextFormat").op(Action::NewObject).op(Action::SetVariable);
        }
        code.setTo("r", member("f", c.property));
        EXPECT_EQ(result(code, c.version), c.expect);
    }
}

TEST(ScriptTextFormat, AnAlignmentSetterKeepsTheOldValueForUnknownNames) {
    Asm code = Asm().s("f").i(0).s("TextFormat").op(Action::NewObject).op(Action::SetVariable);
    // "RIGHT" is taken as right whatever its case, while "middle" and null do not replace it, so
    // the read gives "right".
    code.code(setMember("f", "align", Asm().s("RIGHT"))).code(setMember("f", "align", Asm().s("middle")));
    code.code(setMember("f", "align", Asm().null())).setTo("r", member("f", "align"));
    EXPECT_EQ(result(code), "right");
}

TEST(ScriptTextField, ReplaceSelWorksOnTheFieldsOwnSelection) {
    // Without the focus the caret is at the start; the focus selects the whole text; setSelection
    // takes the first index as the anchor and the second as the caret.
    struct Case {
        const char* name;
        Asm steps;
        const char* expect;
    } cases[] = {
        {"unfocused", Asm(), "|abcd"},
        {"focused", Asm().code(callMethod(Asm().get("Selection"), "setFocus", {Asm().get("t")})).op(Action::Pop), "|"},
        {"selected backwards",
         Asm()
             .code(callMethod(Asm().get("Selection"), "setFocus", {Asm().get("t")}))
             .op(Action::Pop)
             .code(callMethod(Asm().get("Selection"), "setSelection", {Asm().i(3), Asm().i(1)}))
             .op(Action::Pop),
         "a|d"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The field gets "abcd", then the case's focus and selection steps, then replaceSel("|")
        // with its result popped. setSelection(3, 1) selects "bc", so replacing it gives "a|d".
        Asm code = makeField().code(setMember("t", "text", Asm().s("abcd"))).code(c.steps);
        code.code(callMethod(Asm().get("t"), "replaceSel", {Asm().s("|")})).op(Action::Pop);
        code.setTo("r", member("t", "text"));
        EXPECT_EQ(result(code), c.expect);
    }
}

TEST(ScriptTextField, SelectionIndicesAreMinusOneWithoutAFocusedField) {
    Asm begin = callMethod(Asm().get("Selection"), "getBeginIndex", {});
    // No field has the focus yet, so the begin index is -1.
    EXPECT_EQ(result(makeField().setTo("r", begin)), "-1");
    Asm focused = makeField()
                      .code(setMember("t", "text", Asm().s("hello")))
                      .code(callMethod(Asm().get("Selection"), "setFocus", {Asm().get("t")}))
                      .op(Action::Pop)
                      .setTo("r", callMethod(Asm().get("Selection"), "getEndIndex", {}));
    // Focusing selects all of "hello", so the end index is 5.
    EXPECT_EQ(result(focused), "5");
}

TEST(ScriptTextField, HidingTheFocusedFieldTakesTheFocusAway) {
    Asm getFocus = callMethod(Asm().get("Selection"), "getFocus", {});
    struct Case {
        const char* name;
        const char* hidden;
        const char* expect;
    } cases[] = {{"the focused field", "t", "null"}, {"another field", "u", "_level0.t"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creates a second field u at depth 2, focuses t, then hides c.hidden and stores getFocus
        // in r.
        Asm code = makeField()
                       .s("u")
                       .code(callMethod(Asm().get("this"), "createTextField",
                                        {Asm().s("u"), Asm().i(2), Asm().i(0), Asm().i(30), Asm().i(100), Asm().i(20)}))
                       .op(Action::SetVariable)
                       .code(callMethod(Asm().get("Selection"), "setFocus", {Asm().get("t")}))
                       .op(Action::Pop)
                       .code(setMember(c.hidden, "_visible", Asm().t(false)))
                       .s("r")
                       .code(getFocus)
                       .op(Action::SetVariable);
        // Runs the movie here instead of through result, because result spells out only undefined,
        // and this case must tell null apart.
        auto m = sb::scriptMovie(code.end(), {.side = 100, .version = 8, .frames = 1});
        Engine e(m);
        e.start();
        Value v = e.getMember(e.rootClip()->obj, "r", Value());
        EXPECT_EQ(v.type == Value::Null ? std::string("null") : toString(e, v), c.expect);
    }
}

TEST(ScriptTextField, AutoSizeTakesItsNamesInAnyCase) {
    struct Case {
        Asm value;
        const char* expect;
    } cases[] = {{Asm().s("RIght"), "right"}, {Asm().s("rightf"), "none"}, {Asm().t(true), "left"},
                 {Asm().s("true"), "none"},   {Asm().i(1), "none"},        {Asm().s("Center"), "center"}};
    for (Case& c : cases) {
        // Text naming a mode matches whatever its case, and true maps to left, while "rightf", the
        // text "true" and the number 1 all read back as none.
        Asm code = makeField().code(setMember("t", "autoSize", c.value)).setTo("r", member("t", "autoSize"));
        EXPECT_EQ(result(code), c.expect);
    }
}

TEST(ScriptTextField, TheFormatOfNoCharactersIsAllNull) {
    Asm format = callMethod(Asm().get("t"), "getTextFormat", {});
    // With no text, getTextFormat covers no characters, so its font is null.
    Asm empty = makeField().s("f").code(format).op(Action::SetVariable).setTo("r", member("f", "font"));
    EXPECT_EQ(result(empty), "null");
    Asm filled = makeField()
                     .code(setMember("t", "text", Asm().s("x")))
                     .s("f")
                     .code(format)
                     .op(Action::SetVariable)
                     .setTo("r", member("f", "font"));
    // One character is enough for the format to report the field's font.
    EXPECT_EQ(result(filled), "Times New Roman");
    Asm fresh = makeField().s("f").code(callMethod(Asm().get("t"), "getNewTextFormat", {})).op(Action::SetVariable);
    // getNewTextFormat reports a size of 12 even on the empty field.
    EXPECT_EQ(result(Asm(fresh).setTo("r", member("f", "size"))), "12");
}

TEST(ScriptTextField, MaxCharsIsNullWithoutALimit) {
    // An unset maxChars reads as null; setting it to 12 reads back as 12.
    EXPECT_EQ(result(makeField().setTo("r", member("t", "maxChars"))), "null");
    EXPECT_EQ(result(makeField().code(setMember("t", "maxChars", Asm().i(12))).setTo("r", member("t", "maxChars"))),
              "12");
}

TEST(ScriptTextField, HtmlTextWritesTheRunsBackAsMarkup) {
    // t.html = true; t.multiline = true; t.htmlText = "<p>ab<b>cd</b></p><p>e</p>";
    // then setTextFormat over a range with a TextFormat that sets `what`.
    struct Case {
        const char* name;
        int from, to;
        const char* property;
        Asm value;
        const char* expect;
    } cases[] = {
        {"no change", 0, 0, nullptr, Asm(),
         "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\">ab<B>cd</B></FONT></P><P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" "
         "COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">e</FONT></P>"},
        {"a nested size", 1, 3, "size", Asm().i(14),
         "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\">a<FONT SIZE=\"14\">b<B>c</B></FONT><B>d</B></FONT></P><P ALIGN=\"LEFT\"><FONT "
         "FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">e</FONT></P>"},
        {"the second paragraph's margin", 5, 6, "leftMargin", Asm().i(3),
         "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
         "KERNING=\"0\">ab<B>cd</B></FONT></P><TEXTFORMAT LEFTMARGIN=\"3\"><P ALIGN=\"LEFT\"><FONT FACE=\"Times "
         "New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">e</FONT></P></TEXTFORMAT>"},
    };
    // The second paragraph starts at index 5. The range 1 to 3 covers "b" and "c", giving FONT
    // SIZE="14" around "b<B>c</B>", and 5 to 6 covers "e", so its paragraph is wrapped in
    // TEXTFORMAT LEFTMARGIN="3".
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Asm code = makeField()
                       .code(setMember("t", "html", Asm().t(true)))
                       .code(setMember("t", "multiline", Asm().t(true)))
                       .code(setMember("t", "htmlText", Asm().s("<p>ab<b>cd</b></p><p>e</p>")));
        // A null property is the no-change case: htmlText is read back as the field writes it,
        // with no setTextFormat.
        if (c.property) {
            code.s("f").i(0).s("TextFormat").op(Action::NewObject).op(Action::SetVariable);
            code.code(setMember("f", c.property, c.value));
            // Applies the one property set on f to the characters from `from` up to, but not
            // including, `to`; the result is popped.
            code.code(callMethod(Asm().get("t"), "setTextFormat", {Asm().i(c.from), Asm().i(c.to), Asm().get("f")}))
                .op(Action::Pop);
        }
        code.setTo("r", member("t", "htmlText"));
        EXPECT_EQ(result(code), c.expect);
    }
}

}  // namespace
