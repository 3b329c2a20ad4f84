// XMLNode and XML: a tree of element and text nodes that scripts build, walk, parse from text and
// write back as text. Nothing is loaded or sent.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace platform::swf::script {

namespace {

// Documents deeper than this are cut: the rest of the text is dropped.
constexpr size_t kMaxDepth = 256;
// Cap on the nodes one parse may create (1u << 20 = 1,048,576); the add step in parseInto throws
// ScriptAbort past it instead of going on building.
constexpr size_t kMaxNodes = 1u << 20;

// Gives the tree node only when the value is an object that carries one, so every accessor and
// method below returns undefined for a `this` that is not a node, without touching o->xml.
XmlNode* nodeOf(const Value& v) { return v.type == Value::Obj && v.o->xml ? v.o->xml.get() : nullptr; }

// The new node has no parent and no children; callers set its name or value and the named/valued
// flags themselves.
Object* newNode(Engine& e, Object* proto, uint8_t type) {
    Object* o = e.newObject(proto);
    o->className = "XMLNode";
    o->xml = std::make_shared<XmlNode>();
    o->xml->type = type;
    return o;
}

// Looks the global XMLNode and its prototype up at call time, so a script that replaced either
// changes what parsed and created nodes inherit; null when either is not an object.
Object* nodeProtoOf(Engine& e) {
    Value v = e.getMember(e.global(), "XMLNode", Value(e.global()));
    if (v.type == Value::Obj) {
        Value p = e.getMember(v.o, "prototype", v);
        if (p.type == Value::Obj) return p.o;
    }
    return nullptr;
}

// Made on first use, so nodes never asked for attributes carry none, and writeNode then writes no
// attributes for them.
Object* attributesOf(Engine& e, Object* o) {
    if (!o->xml->attributes) o->xml->attributes = e.newObject();
    return o->xml->attributes;
}

// The array of children a script holds keeps what it was given until the children change.
void childrenChanged(Object* o) {
    // Only copies into an array already handed out by getChildNodes; edits a script makes to that
    // array never flow back into the tree, and the next change overwrites them.
    if (o && o->xml && o->xml->childNodes) o->xml->childNodes->elems = o->elems;
}

// Removes every entry for the child from the parent's list and clears its parent link; a node with
// no parent is left as it is. It runs before any attach, so a node sits in at most one child list.
void detach(Object* child) {
    Object* parent = child->xml->parent;
    if (!parent) return;
    std::erase_if(parent->elems, [&](const Value& v) { return v.type == Value::Obj && v.o == child; });
    child->xml->parent = nullptr;
    childrenChanged(parent);
}

// Whether `a` is `b` or holds it somewhere below.
bool holds(Object* a, Object* b) {
    // Walks up from b through parent links, so the cost is b's depth; appendChild and insertBefore
    // use it to refuse an insertion that would turn the parent chain into a loop.
    for (Object* p = b; p; p = p->xml ? p->xml->parent : nullptr)
        if (p == a) return true;
    return false;
}

// Used for text and attribute values on output; element and attribute names are written unchanged.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Encodes a code point in one to four bytes; for example 0xE9 gives 0xC3 0xA9. Values at or above
// 0x110000 write nothing.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 63));
        out += char(0x80 | (cp & 63));
    } else if (cp < 0x110000) {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 63));
        out += char(0x80 | ((cp >> 6) & 63));
        out += char(0x80 | (cp & 63));
    }
}

// Character and the five named references; an unknown one stays as written.
std::string unescaped(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        size_t semi = s.find(';', i);
        // With no ';' after it, or more than 11 characters between '&' and ';', the '&' is kept
        // literally and scanning goes on with the character after it.
        if (semi == std::string::npos || semi - i > 12) {
            out += s[i];
            continue;
        }
        std::string name = s.substr(i + 1, semi - i - 1);
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            // "#x41" reads as hex and "#65" as decimal; trailing non-digits leave *end nonzero,
            // and the reference is then kept as written.
            const bool hex = name[1] == 'x' || name[1] == 'X';
            char* end = nullptr;
            unsigned long cp = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
            if (*end) {
                out += s[i];
                continue;
            }
            // Numbers too large for Unicode are clamped, so they come out as U+10FFFF rather than
            // nothing.
            appendUtf8(out, uint32_t(std::min(cp, 0x10FFFFul)));
        } else {
            out += s[i];
            continue;
        }
        // Jumping to the ';' lets the loop's ++i resume just after the reference.
        i = semi;
    }
    return out;
}

// Writes the node and its subtree as text; nodes deeper than kMaxDepth below the starting node are
// left out.
void writeNode(Engine& e, Object* o, std::string& out, size_t depth) {
    XmlNode& n = *o->xml;
    if (depth > kMaxDepth) return;
    if (n.type == 3) {
        out += escaped(n.value);
        return;
    }
    // A node without a name is written as a document. Its declarations are read only when its
    // class tag is "XML", so a plain XMLNode whose name was cleared writes just its children.
    if (!n.named) {  // the document: its declarations, then its nodes
        if (std::string_view(o->className) == "XML") {
            Value d = e.getMember(o, "xmlDecl", Value(o));
            if (!d.isNullish()) out += toString(e, d);
            Value t = e.getMember(o, "docTypeDecl", Value(o));
            if (!t.isNullish()) out += toString(e, t);
        }
        for (auto& c : o->elems)
            if (c.type == Value::Obj && c.o->xml) writeNode(e, c.o, out, depth + 1);
        return;
    }
    out += "<" + n.name;
    // Attributes come out in property order, skipping DontEnum ones; each value is converted to a
    // string and then escaped.
    if (n.attributes)
        for (auto& p : n.attributes->props)
            if (!(p.flags & kDontEnum)) out += " " + p.name + "=\"" + escaped(toString(e, p.value)) + "\"";
    // An element without children is written self-closing, as in "<br />".
    if (o->elems.empty()) {
        out += " />";
        return;
    }
    out += ">";
    for (auto& c : o->elems)
        if (c.type == Value::Obj && c.o->xml) writeNode(e, c.o, out, depth + 1);
    out += "</" + n.name + ">";
}

// Detaching first means that appending a node to the parent it already has moves it to the end.
void appendTo(Object* parent, Object* child) {
    detach(child);
    child->xml->parent = parent;
    parent->elems.push_back(Value(child));
    childrenChanged(parent);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads `text` into the document `doc`, replacing its nodes.
void parseInto(Engine& e, Object* doc, const std::string& text) {
    // The old children lose their parent link and become free-standing nodes. The xmlDecl and
    // docTypeDecl properties are not cleared here; they are only overwritten when the new text has
    // declarations.
    for (auto& c : doc->elems)
        if (c.type == Value::Obj && c.o->xml) c.o->xml->parent = nullptr;
    doc->elems.clear();
    childrenChanged(doc);
    // Read through getMember, so the prototype's default of false applies unless the document or a
    // script sets it.
    const bool ignoreWhite = toBoolean(e.getMember(doc, "ignoreWhite", Value(doc)), e.version());
    Object* nodeProto = nodeProtoOf(e);
    Object* idMap = nullptr;
    // When the document has an object idMap, each parsed element with an "id" attribute is stored
    // there under that id's value.
    if (Value m = e.getMember(doc, "idMap", Value(doc)); m.type == Value::Obj) idMap = m.o;
    // Stack of elements still open, with the document at the bottom; add attaches each new node to
    // the top entry.
    std::vector<Object*> open{doc};
    size_t made = 0;
    auto add = [&](Object* n) {
        if (++made > kMaxNodes) throw ScriptAbort{"an XML text made too many nodes"};
        appendTo(open.back(), n);
    };
    size_t p = 0;
    const size_t size = text.size();
    std::string decl;
    while (p < size) {
        // Text runs up to the next '<' or the end of the input and becomes one text node after
        // entity decoding.
        if (text[p] != '<') {
            size_t q = text.find('<', p);
            if (q == std::string::npos) q = size;
            std::string raw = text.substr(p, q - p);
            p = q;
            // Only runs made wholly of spaces, tabs, CR and LF are dropped; a run mixing text and
            // whitespace keeps its whitespace.
            if (ignoreWhite && std::all_of(raw.begin(), raw.end(), isSpace)) continue;
            Object* t = newNode(e, nodeProto, 3);
            t->xml->valued = true;
            t->xml->value = unescaped(raw);
            add(t);
            continue;
        }
        // Comments are skipped; an unterminated one swallows the rest of the text.
        if (text.compare(p, 4, "<!--") == 0) {
            size_t q = text.find("-->", p + 4);
            p = q == std::string::npos ? size : q + 3;
            continue;
        }
        // CDATA content becomes a text node as written, with no entity decoding; an unterminated
        // section runs to the end.
        if (text.compare(p, 9, "<![CDATA[") == 0) {
            size_t q = text.find("]]>", p + 9);
            std::string raw = text.substr(p + 9, (q == std::string::npos ? size : q) - p - 9);
            p = q == std::string::npos ? size : q + 3;
            Object* t = newNode(e, nodeProto, 3);
            t->xml->valued = true;
            t->xml->value = raw;
            add(t);
            continue;
        }
        // Processing instructions are concatenated, so "<?xml ...?><?pi?>" leaves both in xmlDecl.
        if (text.compare(p, 2, "<?") == 0) {
            size_t q = text.find("?>", p + 2);
            size_t stop = q == std::string::npos ? size : q + 2;
            decl += text.substr(p, stop - p);
            e.set(doc, "xmlDecl", Value(decl));
            p = stop;
            continue;
        }
        // Any other "<!" declaration replaces docTypeDecl, so the last one seen wins.
        if (text.compare(p, 2, "<!") == 0) {
            size_t q = text.find('>', p + 2);
            size_t stop = q == std::string::npos ? size : q + 1;
            e.set(doc, "docTypeDecl", Value(text.substr(p, stop - p)));
            p = stop;
            continue;
        }
        // A closing tag, trimmed of trailing whitespace, must match the innermost open element's
        // name exactly (case counts).
        if (text.compare(p, 2, "</") == 0) {
            size_t q = text.find('>', p + 2);
            std::string name = text.substr(p + 2, (q == std::string::npos ? size : q) - p - 2);
            while (!name.empty() && isSpace(name.back())) name.pop_back();
            p = q == std::string::npos ? size : q + 1;
            if (open.size() > 1 && open.back()->xml->name == name) open.pop_back();
            else break;  // a closing tag that closes nothing ends the reading
            continue;
        }
        // An element: its name, its attributes, then > or />.
        size_t q = p + 1;
        while (q < size && !isSpace(text[q]) && text[q] != '>' && text[q] != '/') ++q;
        // An element's name runs up to whitespace, '>' or '/'.
        Object* el = newNode(e, nodeProto, 1);
        el->xml->named = true;
        el->xml->name = text.substr(p + 1, q - p - 1);
        bool closed = false, ended = false;
        // Each pass reads one attribute, or stops at '>' or '/>'; running off the end leaves ended
        // false.
        while (q < size) {
            while (q < size && isSpace(text[q])) ++q;
            if (q >= size) break;
            if (text[q] == '>') {
                ++q;
                ended = true;
                break;
            }
            if (text[q] == '/' && q + 1 < size && text[q + 1] == '>') {
                q += 2;
                closed = ended = true;
                break;
            }
            size_t a = q;
            while (q < size && !isSpace(text[q]) && text[q] != '=' && text[q] != '>' && text[q] != '/') ++q;
            std::string attr = text.substr(a, q - a);
            while (q < size && isSpace(text[q])) ++q;
            // Each pass must move q forward. A stray '/' that does not start "/>" is stepped over,
            // and with no name read, one more character is skipped. For example, "<a /x>" skips
            // "/x" and then ends at '>'.
            if (q >= size || text[q] != '=') {
                if (q < size && text[q] == '/' && !(q + 1 < size && text[q + 1] == '>')) ++q;
                if (attr.empty() && q < size && text[q] != '>' && text[q] != '/') ++q;
                continue;
            }
            ++q;
            while (q < size && isSpace(text[q])) ++q;
            // An unquoted value stops the attribute loop with ended still false, so "<a b=c>" adds
            // element a and drops the rest of the text.
            if (q >= size || (text[q] != '"' && text[q] != '\'')) break;
            const char quote = text[q++];
            // A missing closing quote takes the rest of the text as the value; q then passes the
            // end and is pulled back at the min below.
            size_t z = text.find(quote, q);
            if (z == std::string::npos) z = size;
            std::string value = unescaped(text.substr(q, z - q));
            q = z + 1;
            if (!attr.empty()) {
                Object* at = attributesOf(e, el);
                // When an attribute repeats, the first value is kept.
                if (!e.ownProperty(at, attr)) e.define(at, attr, Value(value), 0);
                if (idMap && attr == "id") e.set(idMap, value, Value(el));
            }
        }
        p = std::min(q, size);
        add(el);
        // An element whose tag never reaches '>' or "/>" is still added, but reading stops there.
        if (!ended) break;
        if (!closed) {
            // At kMaxDepth open levels the element is added but cannot open, and the rest of the
            // text is dropped.
            if (open.size() >= kMaxDepth) break;
            open.push_back(el);
        }
    }
}

// -- XMLNode
Value nodeCtor(Engine& e, const Value& s, Args a) {
    // A first argument of 3 makes a text node and any other number an element; a second argument
    // becomes the value or the name to match.
    Object* o = self(s);
    if (!o) return {};
    o->xml = std::make_shared<XmlNode>();
    o->className = "XMLNode";
    const int type = toInt32(num(e, a, 0));
    o->xml->type = type == 3 ? 3 : 1;
    if (a.size() > 1) {
        if (o->xml->type == 3) o->xml->valued = true, o->xml->value = str(e, a, 1);
        else o->xml->named = true, o->xml->name = str(e, a, 1);
    }
    return {};
}

Value nullOr(Object* o) { return o ? Value(o) : Value::null(); }

Value getNodeType(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    return n ? Value(double(n->type)) : Value();
}
Value getNodeName(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    // Null for text nodes and for unnamed nodes such as documents.
    return n->named && n->type == 1 ? Value(n->name) : Value::null();
}
Value setNodeName(Engine& e, const Value& s, Args a) {
    if (XmlNode* n = nodeOf(s)) {
        // Setting null or undefined clears the name, after which writeNode writes the node as a
        // document, with no tag of its own.
        n->named = !arg(a, 0).isNullish();
        n->name = n->named ? str(e, a, 0) : std::string();
    }
    return {};
}
Value getNodeValue(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    // Null for elements and for text nodes whose value was cleared.
    return n->valued && n->type == 3 ? Value(n->value) : Value::null();
}
Value setNodeValue(Engine& e, const Value& s, Args a) {
    if (XmlNode* n = nodeOf(s)) {
        // Null or undefined clears the value; anything else is stored as its string.
        n->valued = !arg(a, 0).isNullish();
        n->value = n->valued ? str(e, a, 0) : std::string();
    }
    return {};
}
Value getFirstChild(Engine&, const Value& s, Args) {
    if (!nodeOf(s)) return {};
    // Children live in the object's elems, in document order.
    return s.o->elems.empty() ? Value::null() : s.o->elems.front();
}
Value getLastChild(Engine&, const Value& s, Args) {
    if (!nodeOf(s)) return {};
    return s.o->elems.empty() ? Value::null() : s.o->elems.back();
}
Value getChildNodes(Engine& e, const Value& s, Args) {
    if (!nodeOf(s)) return {};
    // The array is made from the current children on first read; later reads return that same
    // array, which childrenChanged refreshes.
    if (!s.o->xml->childNodes) s.o->xml->childNodes = e.newArray(s.o->elems);
    return Value(s.o->xml->childNodes);
}
Value getParentNode(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    return n ? nullOr(n->parent) : Value();
}
// Finds this node in its parent's list by a linear search and steps one place either way; null at
// either end, when there is no parent, or when the node is not found.
Value sibling(const Value& s, int step) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    if (!n->parent) return Value::null();
    auto& kids = n->parent->elems;
    for (size_t i = 0; i < kids.size(); ++i)
        if (kids[i].type == Value::Obj && kids[i].o == s.o) {
            const int64_t j = int64_t(i) + step;
            return j >= 0 && j < int64_t(kids.size()) ? kids[size_t(j)] : Value::null();
        }
    return Value::null();
}
Value getNextSibling(Engine&, const Value& s, Args) { return sibling(s, 1); }
Value getPreviousSibling(Engine&, const Value& s, Args) { return sibling(s, -1); }
Value getAttributes(Engine& e, const Value& s, Args) {
    if (!nodeOf(s)) return {};
    return Value(attributesOf(e, s.o));
}
Value setAttributes(Engine&, const Value& s, Args a) {
    // A non-object argument is ignored; an object becomes the attributes as it is, shared rather
    // than copied.
    if (XmlNode* n = nodeOf(s); n && arg(a, 0).type == Value::Obj) n->attributes = a[0].o;
    return {};
}
// The parts of a name written prefix:local.
Value namePart(const Value& s, bool prefix) {
    // For example "soap:Body" gives prefix "soap" and localName "Body"; a name with no colon gives
    // prefix "" and the whole name as localName.
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    if (!n->named || n->type != 1) return Value::null();
    const size_t colon = n->name.find(':');
    if (prefix) return Value(colon == std::string::npos ? std::string() : n->name.substr(0, colon));
    return Value(colon == std::string::npos ? n->name : n->name.substr(colon + 1));
}
Value getPrefix(Engine&, const Value& s, Args) { return namePart(s, true); }

// Namespaces come from xmlns and xmlns:prefix attributes of the node or the nodes above it.
Value namespaceFor(Engine& e, Object* o, const std::string& prefix) {
    // Looks for "xmlns" for an empty prefix, or "xmlns:soap" for "soap", on this node and then its
    // ancestors (at most kMaxDepth nodes). The nearest own attribute wins, and null means none was
    // found.
    const std::string want = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    size_t hops = 0;
    for (Object* p = o; p && p->xml && hops < kMaxDepth; p = p->xml->parent, ++hops)
        if (p->xml->attributes)
            if (Property* pr = e.ownProperty(p->xml->attributes, want)) return Value(toString(e, pr->value));
    return Value::null();
}
Value getNamespaceURI(Engine& e, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    if (!n->named || n->type != 1) return Value::null();
    const size_t colon = n->name.find(':');
    // The prefix is taken from the node's own name, so an unprefixed element resolves through the
    // default "xmlns".
    return namespaceFor(e, s.o, colon == std::string::npos ? std::string() : n->name.substr(0, colon));
}
Value nodeNamespaceForPrefix(Engine& e, const Value& s, Args a) {
    if (!nodeOf(s)) return {};
    return namespaceFor(e, s.o, str(e, a, 0));
}
Value nodePrefixForNamespace(Engine& e, const Value& s, Args a) {
    // Returns the prefix of the nearest xmlns attribute whose value equals the URI: "" for a
    // default xmlns, and the part after "xmlns:" otherwise.
    if (!nodeOf(s)) return {};
    const std::string uri = str(e, a, 0);
    size_t hops = 0;
    for (Object* p = s.o; p && p->xml && hops < kMaxDepth; p = p->xml->parent, ++hops) {
        if (!p->xml->attributes) continue;
        for (auto& pr : p->xml->attributes->props) {
            if (toString(e, pr.value) != uri) continue;
            if (pr.name == "xmlns") return Value("");
            if (pr.name.rfind("xmlns:", 0) == 0) return Value(pr.name.substr(6));
        }
    }
    return Value::null();
}
Value getLocalName(Engine&, const Value& s, Args) { return namePart(s, false); }

Value nodeAppendChild(Engine&, const Value& s, Args a) {
    XmlNode* n = nodeOf(s);
    // Ignored unless both this and the argument are nodes.
    if (!n || !nodeOf(arg(a, 0))) return {};
    Object* child = a[0].o;
    if (holds(child, s.o)) return {};  // a node cannot go inside itself
    appendTo(s.o, child);
    return {};
}
Value nodeInsertBefore(Engine&, const Value& s, Args a) {
    XmlNode* n = nodeOf(s);
    if (!n || !nodeOf(arg(a, 0)) || !nodeOf(arg(a, 1))) return {};
    Object* child = a[0].o;
    Object* before = a[1].o;
    // Refused when the child would end up inside itself, when `before` is not one of this node's
    // children, or when the child is `before`.
    if (holds(child, s.o) || before->xml->parent != s.o || child == before) return {};
    // Detaching first can shift positions in this same list, so the search for `before` comes
    // after it.
    detach(child);
    auto& kids = s.o->elems;
    auto at = std::find_if(kids.begin(), kids.end(), [&](const Value& v) { return v.o == before; });
    child->xml->parent = s.o;
    kids.insert(at, Value(child));
    childrenChanged(s.o);
    return {};
}
Value nodeRemoveNode(Engine&, const Value& s, Args) {
    // Takes the node out of its parent; its own subtree stays with it.
    if (nodeOf(s)) detach(s.o);
    return {};
}
Value nodeHasChildNodes(Engine&, const Value& s, Args) { return nodeOf(s) ? Value(!s.o->elems.empty()) : Value(); }
// The copy shares the original's prototype, copies name, value and their flags, and copies own
// attributes with their flags into a new attribute object. Deep copies recurse through children up
// to kMaxDepth levels, and deeper levels are dropped. The copy has no parent.
Object* cloneOf(Engine& e, Object* o, bool deep, size_t depth) {
    Object* c = newNode(e, o->proto, o->xml->type);
    XmlNode& n = *c->xml;
    n.named = o->xml->named;
    n.valued = o->xml->valued;
    n.name = o->xml->name;
    n.value = o->xml->value;
    if (o->xml->attributes) {
        Object* at = attributesOf(e, c);
        for (auto& p : o->xml->attributes->props) e.define(at, p.name, p.value, p.flags);
    }
    if (deep && depth < kMaxDepth)
        for (auto& k : o->elems)
            if (k.type == Value::Obj && k.o->xml) appendTo(c, cloneOf(e, k.o, true, depth + 1));
    return c;
}
Value nodeCloneNode(Engine& e, const Value& s, Args a) {
    if (!nodeOf(s)) return {};
    // A true-ish first argument copies the whole subtree; otherwise only the node itself is
    // copied.
    return Value(cloneOf(e, s.o, toBoolean(arg(a, 0), e.version()), 0));
}
Value nodeToString(Engine& e, const Value& s, Args) {
    // A non-node `this` gets the generic object text instead of a serialization.
    if (!nodeOf(s)) return Value("[object Object]");
    std::string out;
    writeNode(e, s.o, out, 0);
    return Value(e.checkString(std::move(out)));
}

// -- XML
Value xmlCtor(Engine& e, const Value& s, Args a) {
    // A document is an unnamed node, which makes writeNode write only its declarations and
    // children. Its class tag "XML" turns on those declarations, and it gets its own idMap object
    // for parsed ids.
    Object* o = self(s);
    if (!o) return {};
    o->xml = std::make_shared<XmlNode>();
    o->className = "XML";
    e.define(o, "idMap", Value(e.newObject()));
    if (!a.empty() && !a[0].isNullish()) parseInto(e, o, str(e, a, 0));
    return {};
}
Value xmlParse(Engine& e, const Value& s, Args a) {
    // Replaces the node's contents with the parsed text; any node object is accepted, not only an
    // XML document.
    if (nodeOf(s)) parseInto(e, s.o, str(e, a, 0));
    return {};
}
Value xmlCreateElement(Engine& e, const Value&, Args a) {
    // Created nodes take the current XMLNode prototype and are not attached anywhere until
    // appended.
    Object* n = newNode(e, nodeProtoOf(e), 1);
    n->xml->named = true;
    n->xml->name = str(e, a, 0);
    return Value(n);
}
Value xmlCreateTextNode(Engine& e, const Value&, Args a) {
    Object* n = newNode(e, nodeProtoOf(e), 3);
    n->xml->valued = true;
    n->xml->value = str(e, a, 0);
    return Value(n);
}
// Stands in for the loading and sending methods: none of them does anything, and each returns
// false.
Value nothingLoaded(Engine&, const Value&, Args) { return Value(false); }

// Defines a DontEnum placeholder and then hangs native getter and setter functions on it; without
// a setter, the setter is null.
void accessor(Engine& e, Object* proto, const char* name, NativeFn get, NativeFn set = nullptr) {
    e.define(proto, name, Value(), kDontEnum);
    Property* p = e.ownProperty(proto, name);
    p->getter = e.newFunction(get);
    p->setter = set ? e.newFunction(set) : nullptr;
}

}  // namespace

void installXmlBuiltins(Engine& e, Object* g) {
    // XML's prototype inherits from XMLNode's, so documents get every node accessor and method.
    // ignoreWhite, status, loaded and contentType defaults sit on the XML prototype, where
    // parseInto reads ignoreWhite.
    Object* nodeProto = e.newObject();
    makeClass(e, g, "XMLNode", nodeCtor, nodeProto);
    accessor(e, nodeProto, "nodeType", getNodeType);
    accessor(e, nodeProto, "nodeName", getNodeName, setNodeName);
    accessor(e, nodeProto, "nodeValue", getNodeValue, setNodeValue);
    accessor(e, nodeProto, "firstChild", getFirstChild);
    accessor(e, nodeProto, "lastChild", getLastChild);
    accessor(e, nodeProto, "childNodes", getChildNodes);
    accessor(e, nodeProto, "parentNode", getParentNode);
    accessor(e, nodeProto, "nextSibling", getNextSibling);
    accessor(e, nodeProto, "previousSibling", getPreviousSibling);
    accessor(e, nodeProto, "attributes", getAttributes, setAttributes);
    accessor(e, nodeProto, "prefix", getPrefix);
    accessor(e, nodeProto, "localName", getLocalName);
    accessor(e, nodeProto, "namespaceURI", getNamespaceURI);
    e.defineMethod(nodeProto, "getNamespaceForPrefix", nodeNamespaceForPrefix);
    e.defineMethod(nodeProto, "getPrefixForNamespace", nodePrefixForNamespace);
    e.defineMethod(nodeProto, "appendChild", nodeAppendChild);
    e.defineMethod(nodeProto, "insertBefore", nodeInsertBefore);
    e.defineMethod(nodeProto, "removeNode", nodeRemoveNode);
    e.defineMethod(nodeProto, "hasChildNodes", nodeHasChildNodes);
    e.defineMethod(nodeProto, "cloneNode", nodeCloneNode);
    e.defineMethod(nodeProto, "toString", nodeToString);

    Object* proto = e.newObject(nodeProto);
    makeClass(e, g, "XML", xmlCtor, proto);
    e.defineMethod(proto, "parseXML", xmlParse);
    e.defineMethod(proto, "createElement", xmlCreateElement);
    e.defineMethod(proto, "createTextNode", xmlCreateTextNode);
    // All the network methods share one native that does nothing.
    for (const char* m : {"load", "send", "sendAndLoad", "getBytesLoaded", "getBytesTotal"})
        e.defineMethod(proto, m, nothingLoaded);
    e.define(proto, "ignoreWhite", Value(false));
    e.define(proto, "status", Value(0));
    e.define(proto, "loaded", Value());
    e.define(proto, "contentType", Value("application/x-www-form-urlencoded"));
}

}  // namespace platform::swf::script
