// XMLNode and XML: a tree of nodes, its parser and its serializer. A movie's XML text is outside
// input: the parser keeps its open elements on a list of its own (no recursion), stops at a depth
// cap, and charges its work to the frame's budget; every walk of a tree is a loop too.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <string_view>

namespace platform::swf::script {

namespace xmldom {

// parseXML's status codes.
constexpr int kOk = 0, kCdataOpen = -2, kDeclOpen = -3, kDoctypeOpen = -4, kCommentOpen = -5, kBadElement = -6,
              kTooDeep = -7, kAttributeOpen = -8, kStartUnmatched = -9, kEndUnmatched = -10;
// Elements nest at most 4096 deep: open holds the document plus its open elements, so a push is
// refused once it already holds 4097. The element that meets the cap stays in the tree, and the
// status becomes kTooDeep.
constexpr size_t kMaxDepth = 4096;
// The whole text is paid for before parsing, at one action per 64 bytes, so 6400 bytes cost 100 on
// top of the one action charged per node made.
constexpr size_t kBytesPerAction = 64;

// Only an object that carries a node counts. A primitive or a plain object gives null, and the
// accessors and methods below then return undefined.
XmlNode* nodeOf(const Value& v) { return v.type == Value::Obj && v.o->xml ? v.o->xml.get() : nullptr; }
Object* nodeObj(const Value& v) { return nodeOf(v) ? v.o : nullptr; }

// New nodes take XMLNode.prototype as it is now (a movie may replace it).
Object* nodeProto(Engine& e) {
    // XMLNode is looked up on the global object at each call. When it is gone, is not an object,
    // or its prototype is not an object, the prototype saved by installXmlBuiltins is used.
    Value ctor = e.getMember(e.global(), "XMLNode", Value(e.global()));
    if (ctor.type == Value::Obj) {
        Value p = e.getMember(ctor.o, "prototype", ctor);
        if (p.type == Value::Obj) return p.o;
    }
    return e.xmlNodeProto;
}

// The object gets a fresh node, replacing any node it already had.
void makeNode(Object* o, int type, Value name, Value value) {
    o->xml = std::make_unique<XmlNode>();
    o->xml->type = type;
    o->xml->name = std::move(name);
    o->xml->value = std::move(value);
}

Object* newNode(Engine& e, int type, Value name, Value value) {
    // Each node made costs one action, so a parse's cost grows with its count of elements and
    // texts as well as with its length.
    e.charge(1);
    Object* o = e.newObject(nodeProto(e));
    makeNode(o, type, std::move(name), std::move(value));
    return o;
}

Object* attributesOf(Engine& e, XmlNode* n) {
    // The attributes object is made on first need and then kept, so reading attributes twice gives
    // the same object.
    if (!n->attributes) n->attributes = e.newObject();
    return n->attributes;
}

// childNodes stays the same array; it is rewritten whenever the children change.
void refreshChildArray(Engine& e, XmlNode* n) {
    if (!n->childArray) return;
    // Nothing is done until a script has read childNodes. After that, each change of children
    // rewrites the array at one action per 16 children, so 320 children cost 20.
    e.charge(n->children.size() / 16);
    n->childArray->elems.assign(n->children.begin(), n->children.end());
}

// The children from `from` on learn their new places.
void renumber(Engine& e, XmlNode* p, size_t from) {
    // The min keeps a start past the end from wrapping the subtraction. Removing index 3 from a
    // list that now holds 9 charges (9 - 3) / 16, which is 0.
    e.charge((p->children.size() - std::min(from, p->children.size())) / 16);
    for (size_t i = from; i < p->children.size(); ++i) p->children[i]->xml->at = i;
}

// The child is erased only when its parent still holds it at its recorded index. Either way its
// parent link is cleared and the parent's childNodes is rewritten.
void detach(Engine& e, Object* child) {
    XmlNode* c = child->xml.get();
    if (!c->parent) return;
    XmlNode* p = c->parent->xml.get();
    if (c->at < p->children.size() && p->children[c->at] == child) {
        p->children.erase(p->children.begin() + long(c->at));
        renumber(e, p, c->at);
    }
    c->parent = nullptr;
    refreshChildArray(e, p);
}

// Whether `a` is `b` or one of its ancestors.
bool isAncestorOrSelf(Engine& e, Object* a, Object* b) {
    if (a->xml->children.empty()) return a == b;  // a leaf is nobody's ancestor: no walk up
    // The walk goes from b up to its root. It is charged only when a is not met on the way, at one
    // action per 16 steps.
    uint64_t steps = 0;
    for (Object* p = b; p; p = p->xml->parent) {
        if (p == a) return true;
        ++steps;
    }
    e.charge(steps / 16);
    return false;
}

// Puts `child` under `parent` before `before` (at the end when null).
void insertChild(Engine& e, Object* parent, Object* child, Object* before) {
    if (isAncestorOrSelf(e, child, parent)) return;  // a node cannot hold itself
    // The child is detached before `at` is read. If it sits earlier under the same parent,
    // removing it moves `before` down one: with children A, B, C, inserting A before C puts it at
    // index 1 and gives B, A, C.
    detach(e, child);
    XmlNode* p = parent->xml.get();
    const size_t at = before ? before->xml->at : p->children.size();
    p->children.insert(p->children.begin() + long(at), child);
    child->xml->parent = parent;
    // Renumbering from `at` gives the new child and every later sibling their shifted indexes.
    renumber(e, p, at);
    refreshChildArray(e, p);
}

// -- text

std::string decodeEntities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        // An entity must end with ';' within 12 characters of its '&', so its name has at most 11.
        // An unterminated or longer one leaves the '&' as text, and scanning goes on from the next
        // character.
        const size_t semi = s.find(';', i + 1);
        if (semi == std::string_view::npos || semi - i > 12) {
            out += s[i++];
            continue;
        }
        const std::string_view ent = s.substr(i + 1, semi - i - 1);
        static const struct {
            const char* name;
            char ch;
        } named[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        bool done = false;
        for (auto& n : named)
            if (ent == n.name) {
                out += n.ch;
                done = true;
            }
        // A numeric reference is decimal, or hex after x or X: "&#65;" gives A and "&#x263A;"
        // gives three UTF-8 bytes. Zero, the surrogate range and anything above 0x10FFFF are left
        // as text.
        if (!done && ent.size() >= 2 && ent[0] == '#') {
            const bool hex = ent[1] == 'x' || ent[1] == 'X';
            const std::string_view digits = ent.substr(hex ? 2 : 1);
            uint32_t code = 0;
            bool ok = !digits.empty();
            for (char ch : digits) {
                int d = ch >= '0' && ch <= '9'                            ? ch - '0'
                        : hex && (ch | 0x20) >= 'a' && (ch | 0x20) <= 'f' ? (ch | 0x20) - 'a' + 10
                                                                          : -1;
                if (d < 0) ok = false;
                else code = code * (hex ? 16 : 10) + uint32_t(d);
                // The bound is checked after each digit, so the value never exceeds 0x10FFFF * 16
                // + 15 and cannot overflow 32 bits.
                if (code > 0x10FFFF) ok = false;
                if (!ok) break;
            }
            if (ok && code > 0 && !(code >= 0xD800 && code <= 0xDFFF)) {
                out += toUtf8(std::u32string(1, char32_t(code)));
                done = true;
            }
        }
        // On failure only the '&' is copied, and the characters after it are read again as
        // ordinary text, so "&bogus;" comes out unchanged.
        if (done) i = semi + 1;
        else out += s[i++];
    }
    return out;
}

// Every character that decodeEntities names is written as an entity, so decoding the output gives
// back the input.
void appendEscaped(std::string& out, const std::string& s) {
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += ch;
        }
    }
}

// Only these four characters count as space. A vertical tab or a form feed is kept as text even
// when ignoreWhite is set.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool allSpace(std::string_view s) { return std::all_of(s.begin(), s.end(), isSpace); }

// -- the parser

// Reads `text` into `doc` (its children replaced) and gives the status. Nodes are kept as far
// as the text was read when it stops at a fault.
int parseInto(Engine& e, Object* doc, const std::string& text) {
    XmlNode* d = doc->xml.get();
    // The old children's parent links are cleared before the list is emptied, so nodes a script
    // still holds become roots of their own instead of pointing at this document.
    for (Object* c : d->children) c->xml->parent = nullptr;
    d->children.clear();
    refreshChildArray(e, d);
    e.charge(text.size() / kBytesPerAction);

    // ignoreWhite is read through getMember, so a value set on a prototype counts as well.
    const bool ignoreWhite = toBoolean(e.getMember(doc, "ignoreWhite", Value(doc)), 7);
    // idMap is read once, before parsing. When it is not an object, ids are not recorded.
    Value idMapV = e.getMember(doc, "idMap", Value(doc));
    Object* idMap = idMapV.type == Value::Obj ? idMapV.o : nullptr;
    // The last entry of open is where new nodes go. The document stays at the bottom, because an
    // end tag pops only when more than the document is open.
    std::vector<Object*> open{doc};
    // Each node's index is set to the length of the list it joins, before the push, so the index
    // equals its place.
    auto add = [&](Object* n) {
        XmlNode* p = open.back()->xml.get();
        n->xml->at = p->children.size();
        p->children.push_back(n);
        n->xml->parent = open.back();
    };
    auto addText = [&](std::string value) { add(newNode(e, 3, Value::null(), Value(std::move(value)))); };
    const std::string_view s(text);
    const size_t end = s.size();
    size_t i = 0;
    int status = kOk;
    auto startsAt = [&](size_t at, std::string_view what) { return s.substr(at, what.size()) == what; };
    // The loop stops at the first fault, and every node added up to that point stays in the tree.
    while (i < end && status == kOk) {
        if (s[i] != '<') {
            size_t lt = s.find('<', i);
            if (lt == std::string_view::npos) lt = end;
            const std::string_view raw = s.substr(i, lt - i);
            // A run of text up to the next '<' becomes one text node. With ignoreWhite, a run made
            // only of spaces is dropped, while a run with any other character keeps its spaces.
            if (!(ignoreWhite && allSpace(raw))) addText(decodeEntities(raw));
            i = lt;
            continue;
        }
        if (startsAt(i, "<!--")) {
            const size_t close = s.find("-->", i + 4);
            if (close == std::string_view::npos) status = kCommentOpen;
            else i = close + 3;
            continue;
        }
        if (startsAt(i, "<![CDATA[")) {
            const size_t close = s.find("]]>", i + 9);
            if (close == std::string_view::npos) {
                status = kCdataOpen;
                continue;
            }
            // CDATA content is taken as it stands, without entity decoding, and becomes an
            // ordinary text node. Serializing it later therefore escapes its special characters.
            addText(std::string(s.substr(i + 9, close - i - 9)));
            i = close + 3;
            continue;
        }
        if (startsAt(i, "<!")) {
            // A document type: its internal subset in brackets may hold '>'.
            size_t j = i + 2;
            // Brackets are counted, so in "<!DOCTYPE a [<!ENTITY b '>'>]>" the two inner '>' are
            // passed over and the declaration ends at the last one.
            int depth = 0;
            for (; j < end; ++j) {
                if (s[j] == '[') ++depth;
                else if (s[j] == ']' && depth > 0) --depth;
                else if (s[j] == '>' && depth == 0) break;
            }
            if (j >= end) {
                status = kDoctypeOpen;
                continue;
            }
            // The whole declaration is stored, brackets included, and a later one in the same text
            // replaces an earlier one.
            e.define(doc, "docTypeDecl", Value(std::string(s.substr(i, j + 1 - i))), kDontEnum);
            i = j + 1;
            continue;
        }
        if (startsAt(i, "<?")) {
            // Any "<?...?>" is stored as xmlDecl, not only the XML declaration, and the last one
            // in the text wins.
            const size_t close = s.find("?>", i + 2);
            if (close == std::string_view::npos) {
                status = kDeclOpen;
                continue;
            }
            e.define(doc, "xmlDecl", Value(std::string(s.substr(i, close + 2 - i))), kDontEnum);
            i = close + 2;
            continue;
        }
        if (startsAt(i, "</")) {
            const size_t close = s.find('>', i + 2);
            if (close == std::string_view::npos) {
                status = kBadElement;
                continue;
            }
            std::string_view name = s.substr(i + 2, close - i - 2);
            while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
            // The open element's end, or else: one further out left an element inside unclosed,
            // none at all has no start.
            auto named = [&](Object* o) { return o->xml->name.type == Value::String && o->xml->name.s == name; };
            // The end tag's name loses its trailing spaces only. With "<a><b></a>" the open list
            // is document, a, b; a is found further out, so the status is kStartUnmatched. "</c>"
            // with c never opened gives kEndUnmatched.
            if (open.size() > 1 && named(open.back())) open.pop_back();
            else status = std::any_of(open.begin() + 1, open.end(), named) ? kStartUnmatched : kEndUnmatched;
            i = close + 1;
            continue;
        }
        // A start tag: its name, then attributes up to '>' or "/>".
        size_t j = i + 1;
        while (j < end && !isSpace(s[j]) && s[j] != '/' && s[j] != '>') ++j;
        // The name runs up to a space, '/' or '>', so "<>" and "< a>" have no name and fail as
        // kBadElement.
        if (j == i + 1) {
            status = kBadElement;
            continue;
        }
        Object* el = newNode(e, 1, Value(std::string(s.substr(i + 1, j - i - 1))), Value::null());
        // The element joins its parent before its attributes are read, so an element with a faulty
        // attribute is still left in the tree.
        add(el);
        bool closed = false, empty = false;
        while (status == kOk && !closed) {
            while (j < end && isSpace(s[j])) ++j;
            if (j >= end) {
                status = kBadElement;
                break;
            }
            if (s[j] == '>') {
                closed = true;
                ++j;
                break;
            }
            if (s[j] == '/') {
                if (j + 1 < end && s[j + 1] == '>') {
                    closed = empty = true;
                    j += 2;
                } else status = kBadElement;
                break;
            }
            const size_t nameAt = j;
            while (j < end && !isSpace(s[j]) && s[j] != '=' && s[j] != '/' && s[j] != '>') ++j;
            const std::string attr(s.substr(nameAt, j - nameAt));
            while (j < end && isSpace(s[j])) ++j;
            // An attribute needs a name and an '=', so "<a b>" fails here as kBadElement.
            if (attr.empty() || j >= end || s[j] != '=') {
                status = kBadElement;
                break;
            }
            ++j;
            while (j < end && isSpace(s[j])) ++j;
            if (j >= end || (s[j] != '"' && s[j] != '\'')) {
                status = kBadElement;
                break;
            }
            // The value ends at the next quote of the same kind, so a="it's" keeps its apostrophe.
            const size_t close = s.find(s[j], j + 1);
            if (close == std::string_view::npos) {
                status = kAttributeOpen;
                break;
            }
            const Value value(decodeEntities(s.substr(j + 1, close - j - 1)));
            e.charge(1);
            e.define(attributesOf(e, el->xml.get()), attr, value, 0);
            // Each id attribute maps its value to the element in idMap. A later element with the
            // same id is assigned over the earlier one.
            if (attr == "id" && idMap) e.set(idMap, value.s, Value(el));
            j = close + 1;
        }
        i = j;
        if (status != kOk) break;
        // A self-closed element is never pushed, so whatever follows it becomes its sibling.
        if (!empty) {
            if (open.size() > kMaxDepth) status = kTooDeep;
            else open.push_back(el);
        }
    }
    // Text that ends with elements still open gives kStartUnmatched, and what was read is kept.
    if (status == kOk && open.size() > 1) status = kStartUnmatched;
    refreshChildArray(e, d);  // the new nodes' own arrays are made when first asked for
    return status;
}

// -- the serializer

void appendAttributes(Engine& e, std::string& out, XmlNode* n) {
    if (!n->attributes) return;
    // Newest first (one a script adds leads); copied first: a value's toString may run a script
    // that changes them.
    std::vector<std::pair<std::string, Value>> list;
    // Attributes that have a getter or are marked hidden are left out.
    for (auto it = n->attributes->props.rbegin(); it != n->attributes->props.rend(); ++it)
        if (!(it->flags & kDontEnum) && !it->getter) list.emplace_back(it->name, it->value);
    for (auto& [name, value] : list) {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped(out, toString(e, value));
        out += '"';
    }
}

std::string serialize(Engine& e, Object* root) {
    std::string out;
    // The declarations are written only for a nameless element, such as a document made by the XML
    // constructor. xmlDecl comes before docTypeDecl, and each is written only when it is the
    // root's own string property.
    if (XmlNode* r = root->xml.get(); r->type == 1 && r->name.isNullish()) {
        for (const char* decl : {"xmlDecl", "docTypeDecl"})
            if (Property* p = e.ownProperty(root, decl); p && p->value.type == Value::String) out += p->value.s;
    }
    // The cap of 16 MiB is checked before each step of the walk, so the text can pass it by one
    // node's worth before the abort is thrown.
    const size_t cap = size_t(16) << 20;
    struct Step {
        Object* node;
        size_t next;  // the child to write next
    };
    std::vector<Step> stack{{root, 0}};
    // open writes a node's start and says whether the walk must go down into it. Each node costs
    // one action plus one per MiB already written, so nodes written after 3 MiB cost 4 each.
    auto open = [&](Object* o) {
        XmlNode* n = o->xml.get();
        e.charge(1 + out.size() / (size_t(1) << 20));
        if (n->type == 3) {
            // A text node with a null value writes nothing. Any other value is converted to a
            // string and escaped.
            appendEscaped(out, n->value.isNullish() ? std::string() : toString(e, n->value));
            return false;
        }
        // A nameless element writes no tag, only its children, so a document's top-level nodes
        // come out side by side.
        if (n->name.isNullish()) return !n->children.empty();
        out += '<';
        out += toString(e, n->name);
        appendAttributes(e, out, n);
        if (n->children.empty()) {
            // A childless element closes itself, as in "<br />".
            out += " />";
            return false;
        }
        out += '>';
        return true;
    };
    // A root with nothing to go down into, such as a text node or an empty element, is already
    // finished here.
    if (!open(root)) return e.checkString(std::move(out));
    while (!stack.empty()) {
        if (out.size() > cap) throw ScriptAbort{"a text grew too long"};
        Step& top = stack.back();
        XmlNode* n = top.node->xml.get();
        if (top.next < n->children.size()) {
            Object* child = n->children[top.next++];
            if (open(child)) stack.push_back({child, 0});
            continue;
        }
        // A nameless element's frame is popped with no end tag, matching its missing start tag.
        if (!n->name.isNullish() && n->type != 3) {
            out += "</";
            out += toString(e, n->name);
            out += '>';
        }
        stack.pop_back();
    }
    return e.checkString(std::move(out));
}

Object* cloneTree(Engine& e, Object* from, bool deep) {
    auto copyOne = [&](Object* src) {
        XmlNode* n = src->xml.get();
        // The copy keeps the source's prototype, type, name and value. Each visible attribute's
        // stored value is copied, so a getter is not carried over. The copy has no parent and gets
        // no childNodes array until one is asked for.
        Object* c = e.newObject(src->proto);
        makeNode(c, n->type, n->name, n->value);
        if (n->attributes) {
            Object* attrs = attributesOf(e, c->xml.get());
            for (auto& p : n->attributes->props)
                if (!(p.flags & kDontEnum)) e.define(attrs, p.name, p.value, 0);
        }
        e.charge(1);
        return c;
    };
    Object* top = copyOne(from);
    if (!deep) return top;
    // Pairs wait on a stack. The order in which they are taken does not matter, since each copy
    // gets its children in the source's order.
    std::vector<std::pair<Object*, Object*>> todo{{from, top}};  // source, copy
    while (!todo.empty()) {
        auto [src, dst] = todo.back();
        todo.pop_back();
        for (Object* child : src->xml->children) {
            Object* c = copyOne(child);
            c->xml->at = dst->xml->children.size();
            dst->xml->children.push_back(c);
            c->xml->parent = dst;
            todo.push_back({child, c});
        }
    }
    return top;
}

// -- namespaces: an attribute whose name starts "xmlns" declares one; "xmlns:p" for the prefix
// p, any other such name for the default prefix. The nearest declaration wins, the first of a node's.

std::string declaredPrefix(const std::string& attr) { return attr.size() > 5 && attr[5] == ':' ? attr.substr(6) : ""; }

// match returns undefined to mean "go on"; anything else ends the search. The charge counts each
// node and each of its properties, so three ancestors of ten attributes each make 33 steps,
// charged as 2.
template <class Match> Value findDeclaration(Engine& e, Object* from, Match match) {
    uint64_t steps = 0;
    for (Object* o = from; o; o = o->xml->parent) {
        ++steps;
        XmlNode* n = o->xml.get();
        if (!n->attributes) continue;
        // Copied first: matching converts values, which may run a script that changes them.
        std::vector<std::pair<std::string, Value>> declared;
        // "xmlns:p" declares "p", while "xmlns" and "xmlns:" both declare the empty, default
        // prefix.
        for (auto& p : n->attributes->props)
            if (!(p.flags & kDontEnum) && !p.getter && p.name.compare(0, 5, "xmlns") == 0)
                declared.emplace_back(declaredPrefix(p.name), p.value);
        steps += n->attributes->props.size();
        for (auto& [prefix, value] : declared)
            if (Value v = match(prefix, value); !v.isUndefined()) {
                e.charge(steps / 16);
                return v;
            }
    }
    e.charge(steps / 16);
    return Value::null();
}

Value namespaceForPrefix(Engine& e, Object* o, const std::string& prefix) {
    // A declaration that is found gives its value as a string. The result is null when no node up
    // to the root declares the prefix.
    return findDeclaration(
        e, o, [&](const std::string& p, const Value& v) { return p == prefix ? Value(toString(e, v)) : Value(); });
}

// The part of an element's name before the colon and after it; none for other nodes.
bool splitName(XmlNode* n, std::string& prefix, std::string& local) {
    // Only the first colon splits the name, so "a:b:c" has prefix "a" and local name "b:c". A name
    // with no colon has the empty prefix.
    if (n->type != 1 || n->name.type != Value::String) return false;
    const size_t colon = n->name.s.find(':');
    prefix = colon == std::string::npos ? "" : n->name.s.substr(0, colon);
    local = colon == std::string::npos ? n->name.s : n->name.s.substr(colon + 1);
    return true;
}

// -- XMLNode

Value nodeCtor(Engine& e, const Value& s, Args a) {
    // Called without an object, as a plain function, it does nothing.
    Object* o = self(s);
    if (!o) return {};
    // The type is stored as given, and only type 3 takes the text as its value. So new XMLNode(1,
    // "item") writes as "<item />" and new XMLNode(3, "hi") as "hi".
    const int type = int(toInteger(num(e, a, 0)));
    Value v = arg(a, 1);
    Value text = v.isUndefined() ? Value::null() : Value(toString(e, v));
    if (type == 3) makeNode(o, 3, Value::null(), text);
    else makeNode(o, type, text, Value::null());
    return {};
}

Value getNodeType(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    return n ? Value(double(n->type)) : Value();
}
Value getNodeName(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    return n ? n->name : Value();
}
Value setNodeName(Engine& e, const Value& s, Args a) {
    // Null or undefined sets the name to null; anything else is stored as its string.
    if (XmlNode* n = nodeOf(s)) n->name = arg(a, 0).isNullish() ? Value::null() : Value(str(e, a, 0));
    return {};
}
Value getNodeValue(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    return n ? n->value : Value();
}
Value setNodeValue(Engine& e, const Value& s, Args a) {
    // Null or undefined sets the value to null; anything else is stored as its string.
    if (XmlNode* n = nodeOf(s)) n->value = arg(a, 0).isNullish() ? Value::null() : Value(str(e, a, 0));
    return {};
}
Value getAttributes(Engine& e, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    return n ? Value(attributesOf(e, n)) : Value();
}
Value setAttributes(Engine&, const Value& s, Args a) {
    // Any object given becomes the attributes object itself, shared with the script rather than
    // copied. A non-object is ignored.
    if (XmlNode* n = nodeOf(s); n && arg(a, 0).type == Value::Obj) n->attributes = arg(a, 0).o;
    return {};
}
Value getChildNodes(Engine& e, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    // The array is made on first read and kept, so each read gives the same array, and later
    // changes rewrite it in place.
    if (!n->childArray) {
        n->childArray = e.newArray();
        refreshChildArray(e, n);
    }
    return Value(n->childArray);
}
Value getFirstChild(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    return n->children.empty() ? Value::null() : Value(n->children.front());
}
Value getLastChild(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    return n->children.empty() ? Value::null() : Value(n->children.back());
}
Value getParentNode(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    return n->parent ? Value(n->parent) : Value::null();
}
Value sibling(const Value& s, bool next) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    if (!n->parent) return Value::null();
    auto& list = n->parent->xml->children;
    // Siblings are found from the node's recorded index in its parent's list.
    if (next) return n->at + 1 < list.size() ? Value(list[n->at + 1]) : Value::null();
    return n->at > 0 && n->at <= list.size() ? Value(list[n->at - 1]) : Value::null();
}
Value getNextSibling(Engine&, const Value& s, Args) { return sibling(s, true); }
Value getPreviousSibling(Engine&, const Value& s, Args) { return sibling(s, false); }
Value getPrefix(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    std::string prefix, local;
    return splitName(n, prefix, local) ? Value(prefix) : Value::null();
}
Value getLocalName(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    std::string prefix, local;
    return splitName(n, prefix, local) ? Value(local) : Value::null();
}
Value getNamespaceURI(Engine& e, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    if (!n) return {};
    std::string prefix, local;
    if (!splitName(n, prefix, local)) return Value::null();
    // The prefix, empty when the name has no colon, is looked up from this node outward.
    return namespaceForPrefix(e, s.o, prefix);
}

Value appendChild(Engine& e, const Value& s, Args a) {
    Object* parent = nodeObj(s);
    Object* child = nodeObj(arg(a, 0));
    if (parent && child) insertChild(e, parent, child, nullptr);
    return {};
}
Value insertBefore(Engine& e, const Value& s, Args a) {
    Object* parent = nodeObj(s);
    Object* child = nodeObj(arg(a, 0));
    Object* before = nodeObj(arg(a, 1));
    // Nothing happens unless `before` is already a child of this node and differs from the node
    // being moved.
    if (!parent || !child || !before || child == before || before->xml->parent != parent) return {};
    insertChild(e, parent, child, before);
    return {};
}
Value removeNode(Engine& e, const Value& s, Args) {
    if (Object* o = nodeObj(s)) detach(e, o);
    return {};
}
Value cloneNode(Engine& e, const Value& s, Args a) {
    Object* o = nodeObj(s);
    // The copy is deep only when the argument converts to true.
    return o ? Value(cloneTree(e, o, toBoolean(arg(a, 0), 7))) : Value();
}
Value hasChildNodes(Engine&, const Value& s, Args) {
    XmlNode* n = nodeOf(s);
    return n ? Value(!n->children.empty()) : Value();
}
Value nodeToString(Engine& e, const Value& s, Args) {
    Object* o = nodeObj(s);
    return o ? Value(serialize(e, o)) : Value();
}
Value getNamespaceForPrefix(Engine& e, const Value& s, Args a) {
    Object* o = nodeObj(s);
    return o ? namespaceForPrefix(e, o, str(e, a, 0)) : Value();
}
Value getPrefixForNamespace(Engine& e, const Value& s, Args a) {
    Object* o = nodeObj(s);
    if (!o) return {};
    const std::string uri = str(e, a, 0);
    // Gives the prefix of the nearest declaration whose value equals the URI, or the empty string
    // for a default declaration. The result is null when there is none.
    return findDeclaration(
        e, o, [&](const std::string& p, const Value& v) { return toString(e, v) == uri ? Value(p) : Value(); });
}

// -- XML

Value xmlCtor(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return {};
    // A document is a nameless element, which is what serialize takes as the mark of one.
    makeNode(o, 1, Value::null(), Value::null());
    // A fresh idMap and a status of 0 come first, so a null or undefined argument leaves an empty
    // document with status 0.
    e.define(o, "idMap", Value(e.newObject()), kDontEnum);
    e.define(o, "status", Value(0), kDontEnum);
    if (!arg(a, 0).isNullish()) e.define(o, "status", Value(parseInto(e, o, str(e, a, 0))), kDontEnum);
    return {};
}
Value parseXML(Engine& e, const Value& s, Args a) {
    Object* o = nodeObj(s);
    if (!o) return {};
    // status is assigned with set, so the code of the latest parse replaces the one before.
    e.set(o, "status", Value(parseInto(e, o, str(e, a, 0))));
    return {};
}
Value createElement(Engine& e, const Value&, Args a) {
    // The new node is attached nowhere, and `this` is not read, so it works when called on any
    // object.
    return Value(newNode(e, 1, arg(a, 0).isNullish() ? Value::null() : Value(str(e, a, 0)), Value::null()));
}
Value createTextNode(Engine& e, const Value&, Args a) {
    return Value(newNode(e, 3, Value::null(), arg(a, 0).isNullish() ? Value::null() : Value(str(e, a, 0))));
}
// A movie's scripts reach nothing outside: loading and sending do nothing.
Value xmlRefused(Engine& e, const Value&, Args) {
    // Nothing is fetched or sent. The caller gets false along with a warning.
    e.warn("a movie asked to load or send XML; nothing is loaded or sent");
    return Value(false);
}
Value xmlNothing(Engine&, const Value&, Args) { return {}; }

void accessor(Engine& e, Object* proto, const char* name, NativeFn get, NativeFn set) {
    // The property is defined as a hidden placeholder and then given native getter and setter
    // functions. Read-only properties get a null setter.
    e.define(proto, name, Value(), kDontEnum);
    Property* p = e.ownProperty(proto, name);
    p->getter = e.newFunction(get);
    p->setter = set ? e.newFunction(set) : nullptr;
}

}  // namespace xmldom

void installXmlBuiltins(Engine& e, Object* where) {
    using namespace xmldom;
    // The prototype is also kept in e.xmlNodeProto, as the fallback that new nodes use when the
    // global XMLNode.prototype cannot be read.
    Object* nodeProto = e.newObject();
    e.xmlNodeProto = nodeProto;
    makeClass(e, where, "XMLNode", nodeCtor, nodeProto);
    const struct {
        const char* name;
        NativeFn get, set;
    } accessors[] = {{"nodeType", getNodeType, nullptr},
                     {"nodeName", getNodeName, setNodeName},
                     {"nodeValue", getNodeValue, setNodeValue},
                     {"attributes", getAttributes, setAttributes},
                     {"childNodes", getChildNodes, nullptr},
                     {"firstChild", getFirstChild, nullptr},
                     {"lastChild", getLastChild, nullptr},
                     {"nextSibling", getNextSibling, nullptr},
                     {"previousSibling", getPreviousSibling, nullptr},
                     {"parentNode", getParentNode, nullptr},
                     {"prefix", getPrefix, nullptr},
                     {"localName", getLocalName, nullptr},
                     {"namespaceURI", getNamespaceURI, nullptr}};
    for (auto& x : accessors) accessor(e, nodeProto, x.name, x.get, x.set);
    const struct {
        const char* name;
        NativeFn fn;
    } nodeMethods[] = {{"appendChild", appendChild},
                       {"insertBefore", insertBefore},
                       {"removeNode", removeNode},
                       {"cloneNode", cloneNode},
                       {"hasChildNodes", hasChildNodes},
                       {"toString", nodeToString},
                       {"getNamespaceForPrefix", getNamespaceForPrefix},
                       {"getPrefixForNamespace", getPrefixForNamespace}};
    for (auto& m : nodeMethods) e.defineMethod(nodeProto, m.name, m.fn);

    // XML.prototype inherits from XMLNode.prototype, so a document has every node accessor and
    // method as well as its own.
    Object* xmlProto = e.newObject(nodeProto);
    e.xmlProto = xmlProto;
    makeClass(e, where, "XML", xmlCtor, xmlProto);
    const struct {
        const char* name;
        NativeFn fn;
    } xmlMethods[] = {{"parseXML", parseXML},
                      {"createElement", createElement},
                      {"createTextNode", createTextNode},
                      {"load", xmlRefused},
                      {"send", xmlRefused},
                      {"sendAndLoad", xmlRefused},
                      {"addRequestHeader", xmlNothing},
                      {"getBytesLoaded", xmlNothing},
                      {"getBytesTotal", xmlNothing}};
    for (auto& m : xmlMethods) e.defineMethod(xmlProto, m.name, m.fn);
    e.define(xmlProto, "contentType", Value("application/x-www-form-urlencoded"));
}

}  // namespace platform::swf::script
