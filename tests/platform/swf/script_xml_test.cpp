// The script engine's XML objects: the parser and serializer over a table of texts (nesting, empty
// elements, escaping, white space, declarations, faults and their status), changes to the tree,
// namespaces, trees too deep for recursion, the frame budget, and loads that reach nothing.

#include "platform/swf/model/movie.h"
#include "platform/swf/script/engine.h"
#include "script_asm.h"
#include "tests/support/swfbuild/test_movies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::swf;
using namespace platform::swf::script;
namespace sb = swfbuild;

namespace {

// Each test builds its own engine around a movie whose script is only the end of the assembled
// code, and starts it in the constructor before any test reads a global.
struct Fixture {
    Engine e;
    Fixture() : e(sb::scriptMovie(script_test::Asm().end(), {.side = 100, .version = 8})) { e.start(); }
    // Reads a global by name, passing the global object itself as the receiver.
    Value global(const char* name) { return e.getMember(e.global(), name, Value(e.global())); }
    // new XML(text), with XML.prototype.ignoreWhite as asked.
    Value parse(const std::string& text, bool ignoreWhite = false) {
        // Every parse call sets ignoreWhite on the prototype again, so the default false is back
        // unless a call asks for true.
        Value proto = e.get(global("XML"), "prototype");
        e.set(proto.o, "ignoreWhite", Value(ignoreWhite));
        Value arg(text);
        return e.construct(global("XML"), Args(&arg, 1));
    }
    // Goes through the engine's own string conversion, so null and undefined read back as "null"
    // and "undefined", and a numeric status reads back as its decimal text.
    std::string text(const Value& v) { return toString(e, v); }
    // The argument vector is a by-value parameter, so the Args view over its data stays valid for
    // the whole call.
    Value call(const Value& self, const char* method, std::vector<Value> args = {}) {
        return e.callMethod(self, method, Args(args.data(), args.size()));
    }
    Value get(const Value& v, const char* name) { return e.get(v, name); }
};

// Each case checks both the written text and the status; a fault still leaves the tree built
// before it, so "<a><b></b>" keeps a with its child b and reports -9.
TEST(ScriptXml, ParsesAndWritesBackByTheRules) {
    struct Case {
        const char* what;
        const char* in;
        bool ignoreWhite;
        const char* out;
        // The value of the document's status property after the parse; it is 0 in every case that
        // parses cleanly.
        int status;
    };
    const Case cases[] = {
        {"nesting and an empty element", "<a><b>t</b><c></c></a>", false, "<a><b>t</b><c /></a>", 0},
        {"self-closed elements, attributes newest first", "<a y='2' x=\"1\"/><b/>", false, "<a x=\"1\" y=\"2\" /><b />",
         0},
        {"white space round attributes", "<a  x = '1'\n/>", false, "<a x=\"1\" />", 0},
        {"entities read, the five written back", "<a t=\"&lt;&amp;&quot;&apos;&gt;\">&lt;&#65;&#x42;&apos;\"</a>",
         false, "<a t=\"&lt;&amp;&quot;&apos;&gt;\">&lt;AB&apos;&quot;</a>", 0},
        {"an unknown entity stays as it is", "<a>&nbsp;&</a>", false, "<a>&amp;nbsp;&amp;</a>", 0},
        {"CDATA is a text node, escaped when written", "<a><![CDATA[<b>&]]></a>", false, "<a>&lt;b&gt;&amp;</a>", 0},
        {"comments are dropped", "<!-- c --><a><!--x-->t</a>", false, "<a>t</a>", 0},
        {"white space kept", "<a> <b> x </b>\n</a>", false, "<a> <b> x </b>\n</a>", 0},
        {"white space only text dropped with ignoreWhite", "<a> <b> x </b>\n\t</a> ", true, "<a><b> x </b></a>", 0},
        {"declaration and document type lead the text", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>",
         false, "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a />", 0},
        {"text around elements at the top", "x<a/>y", false, "x<a />y", 0},
        {"an unclosed element", "<a><b></b>", false, "<a><b /></a>", -9},
        {"an end inside an unclosed element", "<a><b></a>", false, "<a><b /></a>", -9},
        {"an end without a start", "<a></a></b>", false, "<a />", -10},
        {"an end of another name", "<a></c>", false, "<a />", -10},
        {"an attribute without a value", "<a b></a>", false, "<a />", -6},
        {"an attribute value without quotes", "<a b=1/>", false, "<a />", -6},
        {"an unterminated attribute value", "<a b='1/>", false, "<a />", -8},
        {"a tag cut off", "<a", false, "<a />", -6},
        {"a tag without a name", "<>", false, "", -6},
        {"an unterminated comment", "<a/><!-- x", false, "<a />", -5},
        {"an unterminated CDATA section", "<![CDATA[x", false, "", -2},
        {"an unterminated declaration", "<?xml version", false, "", -3},
        {"an unterminated document type", "<!DOCTYPE a [ > ", false, "", -4},
    };
    // A fresh fixture per case, so one case's ignoreWhite setting, or anything else left in the
    // engine, cannot reach the next.
    for (const auto& c : cases) {
        Fixture f;
        Value doc = f.parse(c.in, c.ignoreWhite);
        EXPECT_EQ(f.text(doc), c.out) << c.what;
        // Status is compared as text, so -9 must read back as "-9".
        EXPECT_EQ(f.text(f.get(doc, "status")), std::to_string(c.status)) << c.what;
    }
}

TEST(ScriptXml, NodesExposeTheirPlaceKindAndNames) {
    Fixture f;
    // A default namespace and a prefixed one on the same root, so prefixes and URIs below it must
    // be resolved through ancestors.
    Value doc = f.parse("<p:a xmlns:p='u1' xmlns='u0'><b>t</b><c/></p:a>");
    Value a = f.get(doc, "firstChild");
    Value b = f.get(a, "firstChild"), c = f.get(a, "lastChild"), t = f.get(b, "firstChild");
    // The document node itself has no name, and that reads back as null.
    EXPECT_EQ(f.text(f.get(doc, "nodeName")), "null");
    EXPECT_EQ(f.text(f.get(a, "nodeName")), "p:a");
    EXPECT_EQ(f.text(f.get(a, "prefix")), "p");
    EXPECT_EQ(f.text(f.get(a, "localName")), "a");
    EXPECT_EQ(f.text(f.get(a, "namespaceURI")), "u1");
    EXPECT_EQ(f.text(f.get(b, "namespaceURI")), "u0");  // the default one, from the parent
    // c declares nothing itself, so the prefix for u1 comes from its parent a.
    EXPECT_EQ(f.text(f.call(c, "getPrefixForNamespace", {Value("u1")})), "p");
    // A prefix declared nowhere up the chain gives null, not an empty string.
    EXPECT_EQ(f.text(f.call(c, "getNamespaceForPrefix", {Value("q")})), "null");
    // A text node reports type 3 and holds its content in nodeValue, while its nodeName is null.
    EXPECT_EQ(f.text(f.get(t, "nodeType")), "3");
    EXPECT_EQ(f.text(f.get(t, "nodeValue")), "t");
    EXPECT_EQ(f.text(f.get(t, "nodeName")), "null");
    // Sibling and parent links are compared by object identity (.o), so the same node objects must
    // come back on each read.
    EXPECT_EQ(f.get(b, "nextSibling").o, c.o);
    EXPECT_EQ(f.get(c, "previousSibling").o, b.o);
    EXPECT_EQ(f.text(f.get(b, "previousSibling")), "null");
    EXPECT_EQ(f.text(f.get(c, "nextSibling")), "null");
    EXPECT_EQ(f.get(b, "parentNode").o, a.o);
    EXPECT_EQ(f.text(f.get(doc, "parentNode")), "null");
    // A namespace declaration is also an ordinary entry of the attributes object, under its full
    // name.
    EXPECT_EQ(f.text(f.get(f.get(a, "attributes"), "xmlns:p")), "u1");
    // One set by a script is the newest; changing one keeps its place.
    f.e.set(f.get(c, "attributes").o, "k", Value("1"));
    f.e.set(f.get(c, "attributes").o, "n", Value("2"));
    f.e.set(f.get(c, "attributes").o, "k", Value("3"));
    EXPECT_EQ(f.text(c), "<c n=\"2\" k=\"3\" />");
    // A shallow clone carries the attributes over in the same order.
    EXPECT_EQ(f.text(f.call(c, "cloneNode", {Value(false)})), "<c n=\"2\" k=\"3\" />");
}

TEST(ScriptXml, TreeChangesKeepChildNodesInStepAndRefuseCycles) {
    Fixture f;
    // Two top-level elements, so the document has more than one child to reorder.
    Value doc = f.parse("<a><b/></a><c/>");
    Value a = f.get(doc, "firstChild"), b = f.get(a, "firstChild"), c = f.get(doc, "lastChild");
    // Taken before any change, so the later checks can show that this one array is rewritten in
    // place.
    Value kids = f.get(doc, "childNodes");
    f.call(doc, "appendChild", {b});  // moves from a to the end of the document
    EXPECT_EQ(f.text(doc), "<a /><c /><b />");
    EXPECT_EQ(f.get(doc, "childNodes").o, kids.o);  // the same array, rewritten
    EXPECT_EQ(f.text(kids), "<a />,<c />,<b />");
    // The node to insert comes first and the reference child second; b is already a child of doc,
    // so it moves rather than being copied.
    f.call(doc, "insertBefore", {b, a});
    EXPECT_EQ(f.text(doc), "<b /><a /><c />");
    EXPECT_EQ(f.get(b, "nextSibling").o, a.o);
    EXPECT_EQ(f.get(c, "previousSibling").o, a.o);
    EXPECT_EQ(f.text(f.get(b, "previousSibling")), "null");
    // Both appends would make a node its own ancestor, so each is refused and the tree stays as it
    // was.
    f.call(a, "appendChild", {doc});  // a document cannot go inside itself
    f.call(b, "appendChild", {b});
    EXPECT_EQ(f.text(doc), "<b /><a /><c />");
    f.call(doc, "insertBefore", {c, f.call(doc, "createElement", {Value("z")})});  // not a child: nothing
    EXPECT_EQ(f.text(doc), "<b /><a /><c />");
    // The text node keeps the raw ampersand, which is escaped only when written.
    f.call(a, "appendChild", {f.call(doc, "createTextNode", {Value("x&y")})});
    // Removal clears c's own links and its neighbours' links to it, as the next three checks show.
    f.call(c, "removeNode");
    EXPECT_EQ(f.text(doc), "<b /><a>x&amp;y</a>");
    EXPECT_EQ(f.text(f.get(c, "parentNode")), "null");
    EXPECT_EQ(f.text(f.get(c, "previousSibling")), "null");
    EXPECT_EQ(f.text(f.get(a, "nextSibling")), "null");
    EXPECT_EQ(f.text(f.call(a, "hasChildNodes")), "true");
    EXPECT_EQ(f.text(f.call(b, "hasChildNodes")), "false");

    // A deep clone copies the subtree as new node objects with no parent; a shallow one copies
    // only the element.
    Value deep = f.call(a, "cloneNode", {Value(true)});
    Value shallow = f.call(a, "cloneNode", {Value(false)});
    EXPECT_EQ(f.text(deep), "<a>x&amp;y</a>");
    EXPECT_EQ(f.text(shallow), "<a />");
    EXPECT_EQ(f.text(f.get(deep, "parentNode")), "null");
    EXPECT_NE(f.get(deep, "firstChild").o, f.get(a, "firstChild").o);

    // Parsing again replaces the children; the old ones are left without a parent.
    f.call(doc, "parseXML", {Value("<n/>")});
    EXPECT_EQ(f.text(doc), "<n />");
    EXPECT_EQ(f.text(f.get(a, "parentNode")), "null");
    // The array taken before the first change now lists only n.
    EXPECT_EQ(f.text(kids), "<n />");
}

TEST(ScriptXml, IdsAreMappedAcrossParses) {
    Fixture f;
    Value doc = f.parse("<a id='one'><b id='two'/></a>");
    // The same map object survives a second parse, and entries from the first stay after their
    // tree is replaced.
    Value map = f.get(doc, "idMap");
    EXPECT_EQ(f.get(map, "one").o, f.get(doc, "firstChild").o);
    f.call(doc, "parseXML", {Value("<c id='three'/>")});
    EXPECT_EQ(f.get(doc, "idMap").o, map.o);
    // two's node is no longer in the document but can still be reached through the map, and it is
    // written on its own.
    EXPECT_EQ(f.text(f.get(map, "two")), "<b id=\"two\" />");
    EXPECT_EQ(f.get(map, "three").o, f.get(doc, "firstChild").o);
}

TEST(ScriptXml, TreesTooDeepForRecursionAreParsedWrittenAndCloned) {
    Fixture f;
    // 4000 nested elements around one text node; the input has no spaces, so the written text must
    // equal it exactly.
    const int depth = 4000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</a>";
    Value doc = f.parse(text);
    EXPECT_EQ(f.text(f.get(doc, "status")), "0");
    EXPECT_EQ(f.text(doc), text);
    EXPECT_EQ(f.text(f.call(doc, "cloneNode", {Value(true)})), text);

    // Past the depth cap the parse stops with a status; nothing overflows.
    std::string deeper;
    // 200000 start tags, none of them closed, to drive the parse past its depth limit.
    for (int i = 0; i < 200000; ++i) deeper += "<b>";
    Value over = f.parse(deeper);
    EXPECT_EQ(f.text(f.get(over, "status")), "-7");

    // A chain made by a script, far deeper than any parse, is written and cloned by loops too.
    Value top = f.call(doc, "createElement", {Value("c")}), at = top;
    // Builds a chain of 50001 c elements, each the only child of the one before.
    for (int i = 0; i < 50000; ++i) {
        Value next = f.call(doc, "createElement", {Value("c")});
        f.call(at, "appendChild", {next});
        at = next;
    }
    const std::string written = f.text(top);
    // Each of the 50000 outer elements writes "<c>" and "</c>", 7 characters, and the empty
    // innermost one writes "<c />", 5 characters: 350005 in all.
    EXPECT_EQ(written.size(), size_t(50000) * 7 + 5);
    EXPECT_EQ(f.text(f.call(top, "cloneNode", {Value(true)})), written);
}

TEST(ScriptXml, ParsingChargesTheFrameBudget) {
    Fixture f;
    std::string text;
    while (text.size() < (size_t(1) << 20)) text += "<item k='v'>some text</item>";
    // Set far above the expected charge, so the difference afterwards measures what parsing took.
    f.e.actionsLeft = 100'000'000;
    f.parse(text);
    const uint64_t used = 100'000'000 - f.e.actionsLeft;
    // Each repeat is 28 characters, one element plus one text node; the loop stops at 37450
    // repeats, 1048600 characters, so the bounds are 16384 and 74900.
    EXPECT_GE(used, text.size() / 64);
    EXPECT_GE(used, 2 * (text.size() / 28));  // every node counts: an element and its text each
}

TEST(ScriptXml, LoadsAndSendsReachNothing) {
    Fixture f;
    Value doc = f.parse("<a/>");
    // load, send and sendAndLoad each return false and leave the parsed document as it was.
    for (const char* m : {"load", "send", "sendAndLoad"}) {
        EXPECT_EQ(f.text(f.call(doc, m, {Value("http://example.invalid/x.xml")})), "false") << m;
        EXPECT_EQ(f.text(doc), "<a />") << m;
    }
    // The failed calls never set loaded, so it stays undefined rather than false.
    EXPECT_EQ(f.text(f.get(doc, "loaded")), "undefined");
}

}  // namespace
