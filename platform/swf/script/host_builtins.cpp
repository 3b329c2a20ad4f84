// The host's objects that reach outside the movie: the security sandbox, the page bridge and its
// value encoding. Nothing here opens a file, a connection or another program: the bridge is never
// available, its calls answer null and its helpers only turn values into text and back.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <cctype>
#include <cmath>
#include <iterator>
#include <optional>

namespace platform::swf::script {

namespace {

Value nothing(Engine&, const Value&, Args) { return {}; }
Value member(Engine& e, const Value& v, const char* name) { return v.type == Value::Obj ? e.get(v, name) : Value(); }
Value answerNull(Engine&, const Value&, Args) { return Value::null(); }
Value answerFalse(Engine&, const Value&, Args) { return Value(false); }

// -- the bridge's text encoding
// The five markup characters as entities; an empty text (or none) is null.
Value escapeXml(Engine& e, const Value&, Args a) {
    if (a.empty()) return Value::null();
    const std::string s = toString(e, a[0]);
    if (s.empty()) return Value::null();
    std::string out;
    out.reserve(s.size());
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
    e.charge(s.size() / 64);
    return Value(e.checkString(std::move(out)));
}

// Only those five entities, spelled in lower case, are read back; anything else stays as written.
Value unescapeXml(Engine& e, const Value&, Args a) {
    if (a.empty()) return Value::null();
    const std::string s = toString(e, a[0]);
    if (s.empty()) return Value::null();
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&')
            for (auto& [name, c] : kEntities)
                if (s.compare(i, std::char_traits<char>::length(name), name) == 0) {
                    out += c;
                    i += std::char_traits<char>::length(name);
                    replaced = true;
                    break;
                }
        if (!replaced) out += s[i++];
    }
    e.charge(s.size() / 64);
    return Value(e.checkString(std::move(out)));
}

std::string toXml(Engine& e, const Value& v, int depth);

// Elements 0 to length-1 of anything with a length, each as a property.
std::string arrayToXml(Engine& e, const Value& v, int depth) {
    std::string s = "<array>";
    const double length = toNumber(e, e.get(v, "length"));
    for (double i = 0; i < length; ++i) {
        e.charge(1);
        const std::string id = numberToString(i);
        s += "<property id=\"" + id + "\">" + toXml(e, e.get(v, id), depth + 1) + "</property>";
        s = e.checkString(std::move(s));
    }
    return s + "</array>";
}

// A call's arguments: the first (the name called) is left out.
std::string argumentsToXml(Engine& e, const Value& v, int depth) {
    std::string s = "<arguments>";
    const double length = toNumber(e, e.get(v, "length"));
    for (double i = 1; i < length; ++i) {
        e.charge(1);
        s += toXml(e, e.get(v, numberToString(i)), depth + 1);
        s = e.checkString(std::move(s));
    }
    return s + "</arguments>";
}

// The enumerable properties, in the order a for-in loop visits them; names are written as they are.
std::string objectToXml(Engine& e, const Value& v, int depth) {
    std::string s = "<object>";
    if (v.type == Value::Obj)
        for (const std::string& name : e.enumerate(v.o)) {
            s += "<property id=\"" + name + "\">" + toXml(e, e.get(v, name), depth + 1) + "</property>";
            s = e.checkString(std::move(s));
        }
    return s + "</object>";
}

std::string toXml(Engine& e, const Value& v, int depth) {
    if (depth > 256) throw ScriptAbort{"values nested too deep for the page bridge"};
    switch (v.type) {
    case Value::String: {
        const Value text = escapeXml(e, Value(), std::vector<Value>{v});
        return "<string>" + toString(e, text) + "</string>";
    }
    case Value::Undefined: return "<undefined/>";
    case Value::Number: return "<number>" + numberToString(v.n) + "</number>";
    case Value::Null: return "<null/>";
    case Value::Bool: return v.b ? "<true/>" : "<false/>";
    default: break;
    }
    // An object with a length of its own is a list; any other object but a function is a record.
    if (toBoolean(e.callMethod(v, "hasOwnProperty", std::vector<Value>{Value("length")}), e.version()))
        return arrayToXml(e, v, depth);
    if (std::string(typeOf(v)) == "object") return objectToXml(e, v, depth);
    return "<null/>";
}

Value toXmlFn(Engine& e, const Value&, Args a) { return Value(toXml(e, arg(a, 0), 0)); }
Value arrayToXmlFn(Engine& e, const Value&, Args a) { return Value(arrayToXml(e, arg(a, 0), 0)); }
Value argumentsToXmlFn(Engine& e, const Value&, Args a) { return Value(argumentsToXml(e, arg(a, 0), 0)); }
Value objectToXmlFn(Engine& e, const Value&, Args a) { return Value(objectToXml(e, arg(a, 0), 0)); }

// -- values read back from the bridge's XML (nodes, or anything shaped like them)
// A node's name when it is text (a string object counts as its text).
std::string nodeName(Engine& e, const Value& node) {
    const Value n = member(e, node, "nodeName");
    if (n.type == Value::String) return n.s;
    if (n.type == Value::Obj && n.o->kind == Object::Boxed && n.o->inner.type == Value::String) return n.o->inner.s;
    return {};
}
Value toAs(Engine& e, const Value& node, int depth);
// Each child named property gives the entry its id names.
void readProperties(Engine& e, const Value& node, Object* into, int depth) {
    const Value children = member(e, node, "childNodes");
    const double length = toNumber(e, member(e, children, "length"));
    for (double i = 0; i < length && i < 65536; ++i) {
        e.charge(1);
        const Value child = e.get(children, numberToString(i));
        if (nodeName(e, child) != "property") continue;
        const std::string id = toString(e, member(e, member(e, child, "attributes"), "id"));
        e.set(into, id, toAs(e, member(e, child, "firstChild"), depth + 1));
    }
}
Value arrayToAs(Engine& e, const Value& node, int depth) {
    Object* a = e.newArray();
    readProperties(e, node, a, depth);
    return Value(a);
}
Value objectToAs(Engine& e, const Value& node, int depth) {
    Object* o = e.newObject();
    readProperties(e, node, o, depth);
    return Value(o);
}
// Every child is one argument, in order.
Value argumentsToAs(Engine& e, const Value& node, int depth) {
    std::vector<Value> out;
    const Value children = member(e, node, "childNodes");
    const double length = toNumber(e, member(e, children, "length"));
    for (double i = 0; i < length && i < 65536; ++i) {
        e.charge(1);
        out.push_back(toAs(e, e.get(children, numberToString(i)), depth + 1));
    }
    return Value(e.newArray(std::move(out)));
}
// The value a node stands for by its name; a name it does not know (in any other case) is undefined.
Value toAs(Engine& e, const Value& node, int depth) {
    if (depth > 256) throw ScriptAbort{"values nested too deep for the page bridge"};
    const std::string name = nodeName(e, node);
    if (name == "number") return Value(toNumber(e, Value(toString(e, member(e, node, "firstChild")))));
    if (name == "string") {
        const std::string text = toString(e, member(e, node, "firstChild"));
        if (text.empty()) return Value(text);
        return unescapeXml(e, Value(), std::vector<Value>{Value(text)});
    }
    if (name == "true") return Value(true);
    if (name == "false") return Value(false);
    if (name == "null") return Value::null();
    if (name == "array") return arrayToAs(e, node, depth);
    if (name == "object") return objectToAs(e, node, depth);
    return {};
}
Value toAsFn(Engine& e, const Value&, Args a) { return toAs(e, arg(a, 0), 0); }
Value arrayToAsFn(Engine& e, const Value&, Args a) { return arrayToAs(e, arg(a, 0), 0); }
Value objectToAsFn(Engine& e, const Value&, Args a) { return objectToAs(e, arg(a, 0), 0); }
Value argumentsToAsFn(Engine& e, const Value&, Args a) { return argumentsToAs(e, arg(a, 0), 0); }

// -- the sandbox: a movie run from a file has local files, or the network when its attributes ask.
void installSecurity(Engine& e, Object* system) {
    Object* security = e.newObject();
    e.define(system, "security", Value(security));
    for (const char* n : {"allowDomain", "allowInsecureDomain", "loadPolicyFile"}) e.defineMethod(security, n, nothing);
    e.define(security, "sandboxType", Value(e.movie().useNetwork() ? "localWithNetwork" : "localWithFile"));
}

void installExternalInterface(Engine& e, Object* where) {
    Object* bridge = makeClass(e, where, "ExternalInterface", nothing, e.newObject());
    e.define(bridge, "available", Value(false));
    e.defineMethod(bridge, "addCallback", answerFalse);
    e.defineMethod(bridge, "call", answerNull);
    e.defineMethod(bridge, "_escapeXML", escapeXml);
    e.defineMethod(bridge, "_unescapeXML", unescapeXml);
    e.defineMethod(bridge, "_toXML", toXmlFn);
    e.defineMethod(bridge, "_arrayToXML", arrayToXmlFn);
    e.defineMethod(bridge, "_argumentsToXML", argumentsToXmlFn);
    e.defineMethod(bridge, "_objectToXML", objectToXmlFn);
    e.defineMethod(bridge, "_toAS", toAsFn);
    e.defineMethod(bridge, "_arrayToAS", arrayToAsFn);
    e.defineMethod(bridge, "_objectToAS", objectToAsFn);
    e.defineMethod(bridge, "_argumentsToAS", argumentsToAsFn);
}

// -- the stage as the scripts see it
const Rect& movieStage(Engine& e) { return e.movie().stage(); }
Value* stageSlot(Engine& e, const char* name) {
    Property* p = e.ownProperty(e.stageObject, name);
    return p ? &p->value : nullptr;
}
bool unscaled(Engine& e) {
    const Value* mode = stageSlot(e, "scaleMode");
    return mode && mode->type == Value::String && mode->s == "noScale";
}
// Unscaled, the stage is the screen's size (in the screen's own pixels); else the movie's.
std::pair<double, double> stageSize(Engine& e) {
    const auto& screen = e.host().screen;
    if (unscaled(e) && screen && screen->scale > 0)
        return {screen->width / screen->scale, screen->height / screen->scale};
    const Rect& r = movieStage(e);
    return {(r.xMax - r.xMin) / 20.0, (r.yMax - r.yMin) / 20.0};
}
Value stageWidth(Engine& e, const Value&, Args) { return Value(stageSize(e).first); }
Value stageHeight(Engine& e, const Value&, Args) { return Value(stageSize(e).second); }
Value stageSlotValue(Engine& e, const char* name) {
    const Value* v = stageSlot(e, name);
    return v ? *v : Value();
}
Value stageScaleMode(Engine& e, const Value&, Args) { return stageSlotValue(e, "scaleMode"); }
Value stageAlign(Engine& e, const Value&, Args) { return stageSlotValue(e, "align"); }

// One of the four modes named in any case; any other text is the default, showAll. A change that
// resizes the stage tells its listeners.
Value setStageScaleMode(Engine& e, const Value&, Args a) {
    std::string mode = "showAll";
    const std::string asked = str(e, a, 0);
    for (const char* m : {"showAll", "exactFit", "noBorder", "noScale"})
        if (sameName(asked, m, false)) mode = m;
    const auto before = stageSize(e);
    if (Value* slot = stageSlot(e, "scaleMode")) *slot = Value(mode);
    if (stageSize(e) != before) e.broadcast(e.stageObject, "onResize", {});
    return {};
}
// The sides named by the letters L, T, R and B in any case and order, kept in that order.
Value setStageAlign(Engine& e, const Value&, Args a) {
    const std::string asked = str(e, a, 0);
    std::string align;
    for (char side : {'L', 'T', 'R', 'B'})
        if (asked.find(side) != std::string::npos || asked.find(char(side - 'A' + 'a')) != std::string::npos)
            align += side;
    if (Value* slot = stageSlot(e, "align")) *slot = Value(align);
    return {};
}

void installStage(Engine& e) {
    Object* stage = e.stageObject;
    if (!stage) return;
    auto accessor = [&](const char* name, NativeFn get, NativeFn set, Value initial) {
        if (!e.ownProperty(stage, name)) e.define(stage, name, Value(), kDontEnum);
        Property* p = e.ownProperty(stage, name);
        p->value = initial;
        p->getter = e.newFunction(get);
        p->setter = set ? e.newFunction(set, 1) : nullptr;
    };
    accessor("scaleMode", stageScaleMode, setStageScaleMode, Value("showAll"));
    accessor("align", stageAlign, setStageAlign, Value(""));
    accessor("width", stageWidth, nullptr, Value());
    accessor("height", stageHeight, nullptr, Value());
}

// -- the context menu: kept as the scripts build it; no menu is shown.
const char* const kBuiltInItems[] = {"save", "zoom", "quality", "play", "loop", "rewind", "forward_back", "print"};

// Properties are set in reverse so a for-in loop visits them in their documented order.
void fillBuiltInItems(Engine& e, Object* items, Object* from) {
    for (size_t i = std::size(kBuiltInItems); i-- > 0;) {
        const char* n = kBuiltInItems[i];
        e.set(items, n, from ? e.getMember(from, n, Value(from)) : Value(true));
    }
}
Value contextMenuCtor(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return {};
    e.set(o, "onSelect", arg(a, 0));
    Object* items = e.newObject();
    fillBuiltInItems(e, items, nullptr);
    e.set(o, "builtInItems", Value(items));
    e.set(o, "customItems", Value(e.newArray()));
    return {};
}
Value contextMenuHideBuiltIns(Engine& e, const Value& s, Args) {
    if (Object* items = self(member(e, s, "builtInItems")))
        for (const char* n : kBuiltInItems) e.set(items, n, Value(false));
    return {};
}
// A new menu with the same handler, the same built-in choices and a copy of each custom item.
Value contextMenuCopy(Engine& e, const Value& s, Args) {
    Object* ctor = self(e.getMember(e.global(), "ContextMenu", Value(e.global())));
    if (!ctor) return {};
    const Value copy = e.construct(Value(ctor), std::vector<Value>{member(e, s, "onSelect")});
    Object* to = self(copy);
    if (!to) return copy;
    if (Object* items = self(member(e, copy, "builtInItems")); items && self(member(e, s, "builtInItems")))
        fillBuiltInItems(e, items, self(member(e, s, "builtInItems")));
    if (Object* custom = self(member(e, s, "customItems"))) {
        std::vector<Value> copies;
        const double length = toNumber(e, e.get(Value(custom), "length"));
        for (double i = 0; i < length && i < 65536; ++i) {
            const Value item = e.get(Value(custom), numberToString(i));
            copies.push_back(e.callMethod(item, "copy", {}));
        }
        e.set(to, "customItems", Value(e.newArray(std::move(copies))));
    }
    return copy;
}
Value contextMenuItemCtor(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return {};
    e.set(o, "visible", a.size() > 4 ? arg(a, 4) : Value(true));
    e.set(o, "enabled", a.size() > 3 ? arg(a, 3) : Value(true));
    e.set(o, "separatorBefore", a.size() > 2 ? arg(a, 2) : Value(false));
    e.set(o, "onSelect", arg(a, 1));
    e.set(o, "caption", arg(a, 0));
    return {};
}
Value contextMenuItemCopy(Engine& e, const Value& s, Args) {
    Object* ctor = self(e.getMember(e.global(), "ContextMenuItem", Value(e.global())));
    if (!ctor) return {};
    std::vector<Value> args;
    for (const char* n : {"caption", "onSelect", "separatorBefore", "enabled", "visible"})
        args.push_back(member(e, s, n));
    return e.construct(Value(ctor), args);
}

void installContextMenu(Engine& e, Object* g) {
    Object* menu = e.newObject();
    makeClass(e, g, "ContextMenu", contextMenuCtor, menu);
    e.defineMethod(menu, "copy", contextMenuCopy);
    e.defineMethod(menu, "hideBuiltInItems", contextMenuHideBuiltIns);
    Object* item = e.newObject();
    makeClass(e, g, "ContextMenuItem", contextMenuItemCtor, item);
    e.defineMethod(item, "copy", contextMenuItemCopy);
}

// -- files the user would pick: no dialog is shown and nothing is read, sent or fetched. A browse
// with a valid list of file kinds answers true, as a shown dialog would, and the user never picks.

// A filter's own field (a getter that throws counts as none); nullopt when it has none.
std::optional<Value> ownField(Engine& e, Object* o, const char* name) {
    Property* p = e.ownProperty(o, name);
    if (!p) return std::nullopt;
    if (!p->getter) return p->value;
    try {
        return e.call(Value(p->getter), Value(o), {});
    } catch (ScriptThrow&) {
        return std::nullopt;
    }
}

// No list at all is every file; else a list of at least one filter, each an object with its own
// description and extension that are not empty as texts (a mac type, if any, is read as text).
bool validFileFilters(Engine& e, Args a) {
    if (a.empty()) return true;
    Object* list = self(a[0]);
    if (!list) return false;
    const double length = toNumber(e, e.get(a[0], "length"));
    if (!(length >= 1)) return false;
    for (double i = 0; i < length && i < 4096; ++i) {
        e.charge(1);
        Object* filter = self(e.get(a[0], numberToString(i)));
        if (!filter) return false;
        const std::optional<Value> description = ownField(e, filter, "description");
        const std::optional<Value> extension = ownField(e, filter, "extension");
        if (!description || !extension || description->isUndefined() || extension->isUndefined()) return false;
        if (toString(e, *description).empty() || toString(e, *extension).empty()) return false;
        if (const std::optional<Value> mac = ownField(e, filter, "macType"); mac && !mac->isUndefined())
            (void)toString(e, *mac);
    }
    return true;
}
Value fileBrowse(Engine& e, const Value&, Args a) { return Value(validFileFilters(e, a)); }

void installFileReference(Engine& e, Object* net) {
    Object* list = e.newObject();
    makeClass(e, net, "FileReferenceList", nothing, list);
    e.defineMethod(list, "browse", fileBrowse);
    Object* file = e.newObject();
    makeClass(e, net, "FileReference", nothing, file);
    e.defineMethod(file, "browse", fileBrowse);
    for (const char* n : {"addListener", "removeListener", "cancel"}) e.defineMethod(file, n, nothing);
    // Nothing is fetched or sent for a script.
    for (const char* n : {"download", "upload"}) e.defineMethod(file, n, answerFalse);
}

// -- variables to and from a server: kept and written as text; nothing is loaded or sent.
std::string urlEscape(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (uint8_t c : s) {
        if (std::isalnum(c)) out.push_back(char(c));
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}
std::string urlUnescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out.push_back(' ');
        else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) &&
                 std::isxdigit(uint8_t(s[i + 2]))) {
            out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else out.push_back(s[i]);
    }
    return out;
}

// Every variable a for-in loop visits, as name=value escaped, joined by &.
Value loadVarsToString(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    if (!o) return Value("");
    std::string out;
    for (const std::string& name : e.enumerate(o)) {
        const std::string value = toString(e, e.get(s, name));
        if (!out.empty()) out += '&';
        out += urlEscape(name) + "=" + urlEscape(value);
        out = e.checkString(std::move(out));
    }
    return Value(out);
}
// Sets each name=value pair of the text (unescaped) as a variable.
Value loadVarsDecode(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o || a.empty()) return {};
    const std::string text = str(e, a, 0);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(at, end - at);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            e.set(o, urlUnescape(pair.substr(0, eq)),
                  Value(eq == std::string::npos ? "" : urlUnescape(pair.substr(eq + 1))));
        }
        e.charge(1);
        at = end + 1;
    }
    return {};
}
// A load of `target` begins: it is not loaded and has no bytes yet. The load itself never happens.
void beginLoad(Engine& e, Object* target) {
    e.set(target, "loaded", Value(false));
    e.define(target, "_bytesLoaded", Value(0));
    e.define(target, "_bytesTotal", Value());
}
Value loadVarsLoad(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o || a.empty() || a[0].isNullish()) return Value(false);
    beginLoad(e, o);
    e.warn("a movie asked to load variables; nothing is loaded");
    return Value(true);
}
Value loadVarsSend(Engine& e, const Value& s, Args a) {
    if (!self(s) || a.empty() || a[0].isNullish()) return Value(false);
    e.warn("a movie asked to send variables; nothing is sent");
    return Value(true);
}
Value loadVarsSendAndLoad(Engine& e, const Value& s, Args a) {
    Object* target = self(arg(a, 1));
    if (!self(s) || a.empty() || a[0].isNullish() || !target) return Value(false);
    beginLoad(e, target);
    e.warn("a movie asked to send and load variables; nothing is sent or loaded");
    return Value(true);
}
Value loadVarsBytesLoaded(Engine& e, const Value& s, Args) { return member(e, s, "_bytesLoaded"); }
Value loadVarsBytesTotal(Engine& e, const Value& s, Args) { return member(e, s, "_bytesTotal"); }
// What arrives is decoded and the load is over; nothing (a failure) reports a failed load.
Value loadVarsOnData(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return {};
    if (arg(a, 0).isNullish()) {
        e.callMethod(s, "onLoad", std::vector<Value>{Value(false)});
        return {};
    }
    e.callMethod(s, "decode", std::vector<Value>{arg(a, 0)});
    e.set(o, "loaded", Value(true));
    e.callMethod(s, "onLoad", std::vector<Value>{Value(true)});
    return {};
}

void installLoadVars(Engine& e, Object* g) {
    Object* proto = e.newObject();
    makeClass(e, g, "LoadVars", nothing, proto);
    e.defineMethod(proto, "load", loadVarsLoad);
    e.defineMethod(proto, "send", loadVarsSend);
    e.defineMethod(proto, "sendAndLoad", loadVarsSendAndLoad);
    e.defineMethod(proto, "toString", loadVarsToString);
    e.defineMethod(proto, "decode", loadVarsDecode);
    e.defineMethod(proto, "getBytesLoaded", loadVarsBytesLoaded);
    e.defineMethod(proto, "getBytesTotal", loadVarsBytesTotal);
    e.defineMethod(proto, "addRequestHeader", nothing);
    e.defineMethod(proto, "onLoad", nothing);
    e.defineMethod(proto, "onData", loadVarsOnData);
    e.define(proto, "contentType", Value("application/x-www-form-urlencoded"));
}

}  // namespace

void installHostBuiltins(Engine& e, Object* g, Object* flash) {
    if (Object* system = self(e.getMember(g, "System", Value(g)))) {
        installSecurity(e, system);
        if (Object* caps = self(e.getMember(system, "capabilities", Value(system)))) {
            // The screen in its own pixels (device pixels over the device's scale).
            const auto& screen = e.host().screen;
            const bool known = screen && screen->scale > 0;
            e.define(caps, "screenResolutionX", Value(known ? std::round(screen->width / screen->scale) : 720.0), 0);
            e.define(caps, "screenResolutionY", Value(known ? std::round(screen->height / screen->scale) : 576.0), 0);
            e.define(caps, "pixelAspectRatio", Value(1), 0);
            e.define(caps, "screenDPI", Value(72), 0);
        }
    }
    installStage(e);
    installLoadVars(e, g);
    installContextMenu(e, g);
    Object* external = e.newObject();
    e.define(flash, "external", Value(external));
    installExternalInterface(e, external);
    Object* net = e.newObject();
    e.define(flash, "net", Value(net));
    installFileReference(e, net);
}

}  // namespace platform::swf::script
