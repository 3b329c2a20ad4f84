// The built-in objects: Object, Function, the global functions, Error, Key, Mouse, Stage,
// Selection, System and Color, and the installing of every built-in (Sound: sound_builtins.cpp).

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::swf::script {

namespace {

// -- Object
Value objectCtor(Engine& e, const Value&, Args a) {
    // A defined, non-null argument is turned into an object by toObject. Otherwise a new empty
    // object is made.
    if (!a.empty() && a[0].type != Value::Undefined && a[0].type != Value::Null) return Value(e.toObject(a[0]));
    return Value(e.newObject());
}
Value objectToString(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    // Function objects report "[type Function]"; every other object reports "[object Object]".
    if (o && o->kind == Object::Function) return Value("[type Function]");
    (void)e;
    return Value("[object Object]");
}
Value objectValueOf(Engine&, const Value& s, Args) { return s; }
Value objectHasOwnProperty(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return Value(false);
    std::string n = str(e, a, 0);
    // For arrays, a name that strtoul reads whole is own when it is below the length, so "2" is
    // own on a three-element array and "3" is not. "length" is always own, and other names fall
    // through to the stored properties.
    if (o->kind == Object::Array) {
        char* end = nullptr;
        unsigned long i = std::strtoul(n.c_str(), &end, 10);
        if (!n.empty() && *end == 0) return Value(i < o->elems.size());
        if (n == "length") return Value(true);
    }
    return Value(e.ownProperty(o, n) != nullptr);
}
Value objectAddProperty(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    // The setter must be given, if only as null.
    if (!o || a.size() < 3) return Value(false);
    std::string n = str(e, a, 0);
    // A first argument that is itself an object counts as having no getter, so the call fails. A
    // setter that is not a function is stored as null.
    Object* g = self(arg(a, 0)) ? nullptr : self(arg(a, 1));
    Object* st = self(arg(a, 2));
    if (n.empty() || !g || g->kind != Object::Function) return Value(false);
    e.define(o, n, Value(), 0);
    Property* p = e.ownProperty(o, n);
    p->getter = g;
    p->setter = st && st->kind == Object::Function ? st : nullptr;
    return Value(true);
}
Value objectIsPrototypeOf(Engine&, const Value& s, Args a) {
    Object* o = self(s);
    Object* v = self(arg(a, 0));
    if (!o || !v) return Value(false);
    int hops = 0;
    // The walk starts at the argument's prototype, so an object is not its own prototype. It stops
    // after 256 hops, so a prototype loop ends.
    for (Object* p = v->proto; p && hops < 256; p = p->proto, ++hops)
        if (p == o) return Value(true);
    return Value(false);
}
Value objectIsEnumerable(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return Value(false);
    // Only the object's own properties are asked about, so an inherited property is never reported
    // as enumerable.
    Property* p = e.ownProperty(o, str(e, a, 0));
    return Value(p && !(p->flags & kDontEnum));
}
// watch(name, fn, data): fn is told of each assignment to the name and gives the value stored.
Value objectWatch(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    Object* fn = self(arg(a, 1));
    if (!o || a.empty() || !fn || fn->kind != Object::Function) return Value(false);
    const std::string n = str(e, a, 0);
    // There is one watcher per name, compared by the engine's case rule. Watching a name again
    // replaces its function and data in place.
    for (auto& w : o->watchers)
        if (sameName(w.name, n, e.caseSensitive())) {
            w.fn = fn;
            w.data = arg(a, 2);
            return Value(true);
        }
    // An object can watch at most 1024 names; beyond that, watch returns false.
    if (o->watchers.size() >= 1024) return Value(false);
    o->watchers.push_back({n, fn, arg(a, 2), false});
    return Value(true);
}
Value objectUnwatch(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o || a.empty()) return Value(false);
    const std::string n = str(e, a, 0);
    // The first watcher with the name is removed. The result is false when none has that name.
    for (size_t i = 0; i < o->watchers.size(); ++i)
        if (sameName(o->watchers[i].name, n, e.caseSensitive())) {
            o->watchers.erase(o->watchers.begin() + long(i));
            return Value(true);
        }
    return Value(false);
}
// registerClass(exported name, constructor): the sprite's instances are made by it from then on;
// null takes the class away. Any name is taken; a constructor that is neither fails.
Value objectRegisterClass(Engine& e, const Value&, Args a) {
    if (a.size() < 2) return Value(false);
    const Value& ctor = a[1];
    const bool isCtor = ctor.type == Value::Obj && ctor.o->kind == Object::Function;
    if (!isCtor && !ctor.isNullish()) return Value(false);
    // An id of 0 from exportedId registers nothing, yet true is still returned.
    if (const uint16_t id = e.movie().exportedId(toString(e, a[0]))) e.registerClipClass(id, isCtor ? ctor.o : nullptr);
    return Value(true);
}

// -- Function
// Without an object to call on (undefined or null), a function is called on the global object.
Value functionCall(Engine& e, const Value& s, Args a) {
    Value thisv = arg(a, 0);
    if (thisv.isNullish()) thisv = Value(e.global());
    // Arguments after the first are passed on. With only a this-value, the call gets no arguments.
    return e.call(s, thisv, a.size() > 1 ? a.subspan(1) : Args{});
}
// An argument passed from an array costs about four actions: copied into the call, then into its
// arguments object, paid before the call.
constexpr size_t kActionsPerArgument = 4;
Value functionApply(Engine& e, const Value& s, Args a) {
    Value thisv = arg(a, 0);
    if (thisv.isNullish()) thisv = Value(e.global());
    std::vector<Value> args;
    // Any object with a length will do for the arguments; each one is paid for before it is taken.
    if (Object* arr = self(arg(a, 1)); arr && arr->kind == Object::Array) {
        // An array's elements are paid for in full, with no cap, before they are copied.
        e.afford(arr->elems.size() * kActionsPerArgument);
        args = arr->elems;
    } else if (arr) {
        // An array-like's length is clamped to 0..256, so {length: 1000} passes 256 arguments read
        // by index and costs 1024 actions up front. A second argument that is not an object passes
        // no arguments.
        const int64_t n = std::clamp<int64_t>(toInteger(toNumber(e, e.getMember(arr, "length", Value(arr)))), 0, 256);
        e.afford(uint64_t(n) * kActionsPerArgument);
        for (int64_t i = 0; i < n; ++i) args.push_back(e.getMember(arr, std::to_string(i), Value(arr)));
    }
    return e.call(s, thisv, args);
}
// Function(f) gives back what it is given; code cannot be made from text. Without an argument:
// a bare object, with no prototype.
Value functionCtor(Engine& e, const Value&, Args a) {
    if (!a.empty()) return a[0];
    Object* o = e.newObject();
    // The prototype that newObject linked is cleared, so the object inherits not even
    // Object.prototype's methods.
    o->proto = nullptr;
    return Value(o);
}

// -- globals
Value globalGetTimer(Engine& e, const Value&, Args) { return Value(std::floor(e.timeMs())); }
Value globalRandom(Engine& e, const Value&, Args a) {
    int32_t m = toInt32(num(e, a, 0));
    // random(m) gives a whole number from 0 to m - 1 from the engine's generator, so random(6)
    // gives 0 to 5. An m of 0 or less gives 0, and m is cut to a 32-bit integer first.
    return Value(m <= 0 ? 0.0 : double(std::uniform_int_distribution<int32_t>(0, m - 1)(e.rng())));
}
Value globalTrace(Engine& e, const Value&, Args a) {
    e.trace(arg(a, 0));
    return {};
}
// A missing argument is no number (undefined given is one in movies before version 7).
Value globalIsNaN(Engine& e, const Value&, Args a) { return Value(a.empty() || std::isnan(num(e, a, 0))); }
Value globalIsFinite(Engine& e, const Value&, Args a) { return Value(!a.empty() && std::isfinite(num(e, a, 0))); }
Value globalParseInt(Engine& e, const Value&, Args a) {
    std::string s = str(e, a, 0);
    int radix = a.size() > 1 ? toInt32(num(e, a, 1)) : 0;
    // Leading space and one sign are skipped, and digits stop at the first character invalid in
    // the radix, so "  -12px" gives -12.
    size_t p = 0;
    while (p < s.size() && std::isspace(uint8_t(s[p]))) ++p;
    bool neg = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) neg = s[p++] == '-';
    // With no radix, "0x1F" reads as hex, giving 31. A leading 0 with more after it reads as octal
    // before version 7, so "017" is 15 there and 17 from version 7 on; a lone "0" stays decimal.
    if (radix == 0) {
        if (s.compare(p, 2, "0x") == 0 || s.compare(p, 2, "0X") == 0) {
            radix = 16;
            p += 2;
        } else if (p + 1 < s.size() && s[p] == '0' && e.version() < 7) radix = 8;
        else radix = 10;
    } else if (radix == 16 && (s.compare(p, 2, "0x") == 0 || s.compare(p, 2, "0X") == 0)) {
        p += 2;
    }
    // A radix outside 2..36 gives NaN, as does a string with no digit valid in the radix.
    if (radix < 2 || radix > 36) return Value(NAN);
    double v = 0;
    bool any = false;
    for (; p < s.size(); ++p) {
        // A character that is neither a digit nor a letter maps to 99, so it ends the number in
        // every radix. "ff" in radix 10 gives NaN.
        int d = std::isdigit(uint8_t(s[p]))   ? s[p] - '0'
                : std::isalpha(uint8_t(s[p])) ? std::tolower(uint8_t(s[p])) - 'a' + 10
                                              : 99;
        if (d >= radix) break;
        v = v * radix + d;
        any = true;
    }
    if (!any) return Value(NAN);
    return Value(neg ? -v : v);
}
// Digits after a second point still count (the point is passed over, and no exponent follows);
// the exponent wraps as a 32-bit number; there is no Infinity.
Value globalParseFloat(Engine& e, const Value&, Args a) {
    // No argument gives undefined rather than NaN.
    if (a.empty()) return {};
    const std::string s = str(e, a, 0);
    size_t p = 0;
    while (p < s.size() && std::isspace(uint8_t(s[p]))) ++p;
    std::string digits;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) digits += s[p++];
    bool any = false, point = false, second = false;
    for (; p < s.size(); ++p) {
        if (std::isdigit(uint8_t(s[p]))) {
            digits += s[p];
            any = true;
        } else if (s[p] == '.') {
            // A second point is dropped while digits go on, so "1.2.3" collects "1.23" and reads
            // as 1.23.
            if (point) second = true;
            else digits += '.';
            point = true;
        } else {
            break;
        }
    }
    // "Infinity" and a lone sign have no digit, so they give NaN.
    if (!any) return Value(NAN);
    int64_t exponent = 0;
    if (!second && p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        size_t q = p + 1;
        bool neg = false;
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) neg = s[q++] == '-';
        uint32_t ex = 0;
        // The exponent's digits wrap in 32 bits and are then read as signed: "1e4294967295" gives
        // -1 and so 0.1. An exponent with no digits is 0 and is dropped, so "1e" reads as 1.
        for (; q < s.size() && std::isdigit(uint8_t(s[q])); ++q) ex = ex * 10 + uint32_t(s[q] - '0');
        exponent = neg ? -int64_t(int32_t(ex)) : int64_t(int32_t(ex));
    }
    if (exponent) {
        digits.push_back('e');
        digits.append(std::to_string(exponent));
    }
    return Value(std::strtod(digits.c_str(), nullptr));
}
Value globalEscape(Engine& e, const Value&, Args a) {
    std::string s = str(e, a, 0), out;
    static const char* hex = "0123456789ABCDEF";
    for (uint8_t c : s) {
        // Every byte that is not a letter or digit becomes %XX in upper-case hex, so a space
        // becomes %20.
        if (std::isalnum(c)) out.push_back(char(c));
        else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return Value(out);
}
Value globalUnescape(Engine& e, const Value&, Args a) {
    std::string s = str(e, a, 0), out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' followed by two hex digits becomes that byte. Any other '%' is kept as it is, so
        // "%G1" is unchanged.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(uint8_t(s[i + 1])) && std::isxdigit(uint8_t(s[i + 2]))) {
            out.push_back(char(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return Value(out);
}
Value globalSetInterval(Engine& e, const Value&, Args a) {
    if (a.size() < 2) return {};
    // There are two forms. setInterval(fn, ms, ...) names a function, and setInterval(obj, "name",
    // ms, ...) names a method of an object. The arguments after the delay go to addInterval with
    // it, and the interval's number is returned.
    if (a[0].type == Value::Obj && a[0].o->kind == Object::Function)
        return Value(
            double(e.addInterval(a[0], Value(), "", num(e, a, 1), std::vector<Value>(a.begin() + 2, a.end()))));
    if (a.size() < 3) return {};
    return Value(
        double(e.addInterval(Value(), a[0], str(e, a, 1), num(e, a, 2), std::vector<Value>(a.begin() + 3, a.end()))));
}
Value globalClearInterval(Engine& e, const Value&, Args a) {
    e.clearInterval(toInt32(num(e, a, 0)));
    return {};
}
Value globalASSetPropFlags(Engine& e, const Value&, Args a) {
    Object* o = self(arg(a, 0));
    if (!o) return {};
    int set = toInt32(num(e, a, 2)), clear = a.size() > 3 ? toInt32(num(e, a, 3)) : 0;
    // Names come from an array's elements or from a comma-separated string, with no trimming, so
    // "a, b" names "a" and " b". A null or undefined name list means every property.
    std::vector<std::string> names;
    if (Object* list = self(arg(a, 1)); list && list->kind == Object::Array)
        for (auto& v : list->elems) names.push_back(toString(e, v));
    else if (arg(a, 1).type == Value::String) {
        std::string s = arg(a, 1).s;
        size_t p = 0;
        while (true) {
            size_t q = s.find(',', p);
            names.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos) break;
            p = q + 1;
        }
    }
    bool all = arg(a, 1).isNullish();
    // Above the three kinds, bits hide a property from movies before a version: 128 before 6,
    // 256 and 1024 before 7, 4096 before 8, 8192 before 9, 16384 before 10.
    static const std::pair<int, uint8_t> kHiding[] = {{16384, 10}, {8192, 9}, {4096, 8}, {1024, 7}, {256, 7}, {128, 6}};
    for (auto& p : o->props)
        if (all || std::find(names.begin(), names.end(), p.name) != names.end()) {
            int kept = 0;
            for (auto [bit, version] : kHiding)
                if (p.minVersion >= version) kept |= bit;
            // A property hidden before version 7 has minVersion 7, so kept gains 1024, 256 and
            // 128. With nothing set or cleared it keeps minVersion 7. Setting 4096 moves it to 8,
            // because the list is tried from the highest version down.
            const int flags = (((p.flags | kept) & ~clear) | set);
            // Only the low three bits are stored as flags; the hiding bits live on as minVersion.
            p.flags = uint8_t(flags & 7);
            p.minVersion = 0;
            for (auto [bit, version] : kHiding)
                if (flags & bit) {
                    p.minVersion = version;
                    break;
                }
        }
    return {};
}
Value globalNothing(Engine& e, const Value&, Args a) {
    // The warning is given only when there are arguments; nothing is fetched in either case.
    if (!a.empty()) e.warn("a movie asked for something from outside; nothing is loaded");
    return {};
}
Value errorCtor(Engine& e, const Value& s, Args a) {
    // An undefined message leaves the prototype's.
    if (Object* o = self(s); o && !a.empty() && !a[0].isUndefined()) e.set(o, "message", a[0]);
    return {};
}
// The message is read with get, so an error without its own message shows the prototype's "Error".
Value errorToString(Engine& e, const Value& s, Args) { return e.get(s, "message"); }

// -- Key, Mouse, Stage
Value keyIsDownFn(Engine& e, const Value&, Args a) { return Value(e.keyIsDown(toInt32(num(e, a, 0)))); }
Value keyGetCode(Engine& e, const Value&, Args) { return Value(double(e.lastKey())); }
Value keyGetAscii(Engine& e, const Value&, Args) { return Value(double(e.lastAscii())); }
// Toggle state is not tracked, so isToggled always gives false.
Value keyIsToggled(Engine&, const Value&, Args) { return Value(false); }
// Listeners are told apart as values: the same object, or equal primitives, undefined and null
// being one; no conversion is asked of them.
bool sameListener(const Value& x, const Value& y) {
    if (x.isNullish() || y.isNullish()) return x.isNullish() && y.isNullish();
    // Values of different types never match, so 1 and "1" are different listeners, as are true and
    // 1.
    if (x.type != y.type) return false;
    switch (x.type) {
    case Value::Bool: return x.b == y.b;
    case Value::Number: return x.n == y.n;
    case Value::String: return x.s == y.s;
    case Value::Obj: return x.o == y.o;
    default: return false;
    }
}
// Adding a listener again moves it to the end.
Value listenersAdd(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return Value(false);
    // _listeners is read with getMember, so a list inherited from a prototype is used and changed
    // in place.
    Value l = e.getMember(o, "_listeners", s);
    if (l.type != Value::Obj) return Value(false);
    const Value who = arg(a, 0);
    // The listener is erased first and then pushed again, so adding it again moves it to the end.
    // Once 65536 are held, a new listener is dropped, yet true is still returned.
    std::erase_if(l.o->elems, [&](const Value& v) { return sameListener(v, who); });
    if (l.o->elems.size() < 65536) l.o->elems.push_back(who);
    return Value(true);
}
Value listenersRemove(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return Value(false);
    Value l = e.getMember(o, "_listeners", s);
    if (l.type != Value::Obj) return Value(false);
    auto& v = l.o->elems;
    const Value who = arg(a, 0);
    auto it = std::find_if(v.begin(), v.end(), [&](const Value& x) { return sameListener(x, who); });
    if (it == v.end()) return Value(false);
    v.erase(it);
    return Value(true);
}
// True once it was sent to some listener.
Value broadcastMessage(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o || a.empty()) return {};
    Value l = e.getMember(o, "_listeners", s);
    // Whether there were listeners is noted before broadcasting, so changes made by listeners do
    // not alter the result. With no listeners, undefined is returned rather than false.
    const bool some = l.type == Value::Obj && !l.o->elems.empty();
    e.broadcast(o, toString(e, a[0]), a.subspan(1));
    return some ? Value(true) : Value();
}
// The object is given the broadcaster's own methods (the same functions) and no listeners.
Value initializeBroadcaster(Engine& e, const Value&, Args a) {
    Object* o = self(arg(a, 0));
    if (!o || !e.asBroadcaster) return {};
    // The methods are copied from AsBroadcaster as they are at this moment. Initializing an object
    // again gives it a fresh, empty listener list.
    for (const char* m : {"broadcastMessage", "addListener", "removeListener"})
        e.define(o, m, e.getMember(e.asBroadcaster, m, Value(e.asBroadcaster)));
    e.define(o, "_listeners", Value(e.newArray()));
    return {};
}
Value broadcasterCtor(Engine&, const Value&, Args) { return {}; }
// show and hide both do nothing but return 1.
Value mouseShow(Engine&, const Value&, Args) { return Value(1); }
Value stageWidth(Engine& e, const Value&, Args) {
    const Rect& r = e.movie().stage();
    // The stage rectangle is in twentieths of a pixel, so a width of 11000 gives 550.
    return Value((r.xMax - r.xMin) / 20.0);
}
Value stageHeight(Engine& e, const Value&, Args) {
    const Rect& r = e.movie().stage();
    return Value((r.yMax - r.yMin) / 20.0);
}

// -- Color
Clip* colorTarget(Engine& e, const Value& s) {
    Object* o = self(s);
    if (!o) return nullptr;
    // The target is stored in `inner`, and the methods act only when clipOf finds a clip there.
    return e.clipOf(o->inner);
}
Value colorCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        Value t = arg(a, 0);
        // No target, an undefined one or an empty path: a colour object that changes nothing.
        if (t.isUndefined() || (t.type == Value::String && t.s.empty())) {
            t = Value();
        } else if (t.type != Value::Obj) {
            // A path is resolved from the clip of the running code's target, or from the root when
            // there is none. A path that names no clip leaves the object without a target.
            Clip* base = e.ctx && e.ctx->targetObj ? e.ctx->targetObj->clip : e.rootClip();
            Clip* c = e.resolveTarget(base, toString(e, t));
            t = c && c->obj ? Value(c->obj) : Value();
        }
        o->inner = t;
        o->kind = Object::Color;
    }
    return {};
}
Value colorSetRGB(Engine& e, const Value& s, Args a) {
    Clip* c = colorTarget(e, s);
    if (!c) return {};
    uint32_t rgb = toUint32(num(e, a, 0));
    // The multipliers go to 0 and the offsets take the colour, so 0xFF8000 gives offsets 255, 128
    // and 0 and the clip shows flat orange. Alpha is left as it was.
    c->cx.mr = c->cx.mg = c->cx.mb = 0;
    c->cx.ar = int16_t((rgb >> 16) & 255);
    c->cx.ag = int16_t((rgb >> 8) & 255);
    c->cx.ab = int16_t(rgb & 255);
    e.changed();
    return {};
}
Value colorGetRGB(Engine& e, const Value& s, Args) {
    Clip* c = colorTarget(e, s);
    if (!c) return {};
    // Only the offsets are read, each cut to its low 8 bits, so an offset of -1 reads back as 255.
    return Value(double((uint32_t(c->cx.ar & 255) << 16) | (uint32_t(c->cx.ag & 255) << 8) | uint32_t(c->cx.ab & 255)));
}
Value colorSetTransform(Engine& e, const Value& s, Args a) {
    Clip* c = colorTarget(e, s);
    Object* t = self(arg(a, 0));
    if (!c || !t) return {};
    // Only the object's own fields count: one its prototype lends is left as it was.
    auto field = [&](const char* n, int16_t& out, double scale) {
        if (!e.ownProperty(t, n)) return;
        Value v = e.getMember(t, n, Value(t));
        if (!v.isUndefined()) out = int16_t(clampNumber(toNumber(e, v) * scale, -32768.0, 32767.0));
    };
    // Percentages become multipliers out of 256, so an ra of 50 stores 128. Offsets are stored
    // unscaled, and every value is clamped to a 16-bit integer.
    field("ra", c->cx.mr, 2.56);
    field("ga", c->cx.mg, 2.56);
    field("ba", c->cx.mb, 2.56);
    field("aa", c->cx.ma, 2.56);
    field("rb", c->cx.ar, 1);
    field("gb", c->cx.ag, 1);
    field("bb", c->cx.ab, 1);
    field("ab", c->cx.aa, 1);
    e.changed();
    return {};
}
Value colorGetTransform(Engine& e, const Value& s, Args) {
    Clip* c = colorTarget(e, s);
    if (!c) return {};
    Object* o = e.newObject();
    // This is the inverse of setTransform, so a multiplier of 256 reads back as 100.
    e.set(o, "ra", Value(c->cx.mr / 2.56));
    e.set(o, "ga", Value(c->cx.mg / 2.56));
    e.set(o, "ba", Value(c->cx.mb / 2.56));
    e.set(o, "aa", Value(c->cx.ma / 2.56));
    e.set(o, "rb", Value(double(c->cx.ar)));
    e.set(o, "gb", Value(double(c->cx.ag)));
    e.set(o, "bb", Value(double(c->cx.ab)));
    e.set(o, "ab", Value(double(c->cx.aa)));
    return Value(o);
}

Value soundNothing(Engine&, const Value&, Args) { return {}; }

// Selection: the focus, and the selected part of the focused text field (-1 without one).
bool takesFocus(Engine& e, Clip* c) {
    // Text fields and buttons always take focus. A sprite takes it only with focusEnabled true or
    // one of these mouse handlers as a function, and both are read through getMember, so inherited
    // ones count.
    if (c->kind == Clip::EditText || c->kind == Clip::Button) return true;
    if (c->kind != Clip::Sprite || !c->obj) return false;
    if (toBoolean(e.getMember(c->obj, "focusEnabled", Value(c->obj)), e.version())) return true;
    for (const char* h :
         {"onPress", "onRelease", "onReleaseOutside", "onRollOver", "onRollOut", "onDragOver", "onDragOut"}) {
        Value fn = e.getMember(c->obj, h, Value(c->obj));
        if (fn.type == Value::Obj && fn.o->kind == Object::Function) return true;
    }
    return false;
}
Value selectionIndex(Engine& e, int which) {
    Clip* f = e.selectionField();
    if (!f) return Value(-1);
    const int32_t a = f->selAnchor, c = f->selCaret;
    // which 0 gives the start, 1 the end and 2 the caret. The first two are ordered the same
    // whichever way the selection was made.
    return Value(which == 0 ? std::min(a, c) : which == 1 ? std::max(a, c) : c);
}
void installSelection(Engine& engine, Object* selection) {
    engine.defineMethod(selection, "getBeginIndex", [](Engine& e, const Value&, Args) { return selectionIndex(e, 0); });
    engine.defineMethod(selection, "getEndIndex", [](Engine& e, const Value&, Args) { return selectionIndex(e, 1); });
    engine.defineMethod(selection, "getCaretIndex", [](Engine& e, const Value&, Args) { return selectionIndex(e, 2); });
    engine.defineMethod(selection, "setSelection", [](Engine& e, const Value&, Args a) {
        Clip* f = e.selectionField();
        if (!f || a.empty()) return Value();
        const double len = double(f->text.size());
        // Each index is clamped to 0 through the text's size, so setSelection(-5, 100) on a text
        // of size 10 selects 0 to 10. Given one index, only the anchor moves, and the caret is
        // kept within the text.
        auto at = [&](const Value& v) { return int32_t(std::clamp(double(toInt32(toNumber(e, v))), 0.0, len)); };
        // The first index is where the selection starts from, the second where the caret goes.
        f->selAnchor = at(a[0]);
        if (a.size() > 1) f->selCaret = at(a[1]);
        f->selCaret = std::min<int32_t>(f->selCaret, int32_t(len));
        return Value();
    });
    engine.defineMethod(selection, "setFocus", [](Engine& e, const Value&, Args a) {
        Value t = arg(a, 0);
        // Null or undefined clears the focus and reports success.
        if (t.isNullish()) {
            e.setFocus(nullptr);
            return Value(true);
        }
        Clip* c = e.clipOf(t);
        // A string that does not already name a clip is read as a path from the root. A clip that
        // cannot take focus is refused with false.
        if (!c && t.type == Value::String) c = e.resolveTarget(e.rootClip(), t.s);
        if (!c || !takesFocus(e, c)) return Value(false);
        e.setFocus(c);
        return Value(true);
    });
    engine.defineMethod(selection, "getFocus", [](Engine& e, const Value&, Args) {
        // The focused clip is given as its target path, or null when nothing has focus.
        return e.focus() ? Value(e.targetPath(e.focus(), false)) : Value::null();
    });
}

// The objects of the keyboard, the mouse, the stage, the focus and the system, with the
// broadcaster that lets listeners hear the first three.
void installInputObjects(Engine& engine, Object* g) {
    // The engine keeps the constructor object. Its addListener, removeListener and
    // broadcastMessage are what initialize copies onto each broadcaster.
    Object* asBroadcaster = makeClass(engine, g, "AsBroadcaster", broadcasterCtor, engine.newObject());
    engine.asBroadcaster = asBroadcaster;
    engine.define(g, "AsBroadcaster", Value(asBroadcaster));
    engine.defineMethod(asBroadcaster, "initialize", initializeBroadcaster);
    engine.defineMethod(asBroadcaster, "addListener", listenersAdd);
    engine.defineMethod(asBroadcaster, "removeListener", listenersRemove);
    engine.defineMethod(asBroadcaster, "broadcastMessage", broadcastMessage);
    engine.keyObject = engine.newObject();
    engine.define(g, "Key", Value(engine.keyObject));
    // Key, Mouse, Stage, Selection and IME each get the broadcaster methods and an empty listener
    // list.
    initializeBroadcaster(engine, Value(), std::vector<Value>{Value(engine.keyObject)});
    engine.defineMethod(engine.keyObject, "isDown", keyIsDownFn);
    engine.defineMethod(engine.keyObject, "getCode", keyGetCode);
    engine.defineMethod(engine.keyObject, "getAscii", keyGetAscii);
    engine.defineMethod(engine.keyObject, "isToggled", keyIsToggled);
    struct {
        const char* n;
        int code;
    } keys[] = {{"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40},
                {"END", 35},      {"ENTER", 13},    {"ESCAPE", 27},  {"HOME", 36},      {"INSERT", 45},
                {"LEFT", 37},     {"PGDN", 34},     {"PGUP", 33},    {"RIGHT", 39},     {"SHIFT", 16},
                {"SPACE", 32},    {"TAB", 9},       {"UP", 38},      {"ALT", 18}};
    for (auto& k : keys) engine.define(engine.keyObject, k.n, Value(k.code));
    engine.mouseObject = engine.newObject();
    engine.define(g, "Mouse", Value(engine.mouseObject));
    initializeBroadcaster(engine, Value(), std::vector<Value>{Value(engine.mouseObject)});
    engine.defineMethod(engine.mouseObject, "show", mouseShow);
    engine.defineMethod(engine.mouseObject, "hide", mouseShow);
    engine.stageObject = engine.newObject();
    engine.define(g, "Stage", Value(engine.stageObject));
    initializeBroadcaster(engine, Value(), std::vector<Value>{Value(engine.stageObject)});
    {
        // Width and height are pushed straight into the property list as hidden getters with no
        // setter, so each read measures the movie's stage at that moment.
        Property p{"width", Value(), kDontEnum, engine.newFunction(stageWidth), nullptr};
        engine.stageObject->props.push_back(p);
        Property q{"height", Value(), kDontEnum, engine.newFunction(stageHeight), nullptr};
        engine.stageObject->props.push_back(q);
        engine.define(engine.stageObject, "scaleMode", Value("showAll"), 0);
        engine.define(engine.stageObject, "align", Value(""), 0);
    }
    Object* selection = engine.newObject();
    engine.selectionObject = selection;
    engine.define(g, "Selection", Value(selection));
    initializeBroadcaster(engine, Value(), std::vector<Value>{Value(selection)});
    installSelection(engine, selection);
    // Each text field is a broadcaster that starts with itself as its one listener.
    engine.defineMethod(engine.textFieldProto, "addListener", listenersAdd);
    engine.defineMethod(engine.textFieldProto, "removeListener", listenersRemove);
    engine.defineMethod(engine.textFieldProto, "broadcastMessage", broadcastMessage);
    Object* system = engine.newObject();
    engine.define(g, "System", Value(system));
    Object* caps = engine.newObject();
    engine.define(system, "capabilities", Value(caps));
    // The capabilities are fixed values, not read from the screen or the system.
    engine.define(caps, "screenResolutionX", Value(720), 0);
    engine.define(caps, "screenResolutionY", Value(576), 0);
    engine.define(caps, "language", Value("en"), 0);
    Object* ime = engine.newObject();
    engine.define(system, "IME", Value(ime));
    initializeBroadcaster(engine, Value(), std::vector<Value>{Value(ime)});
    // A clip loader is a broadcaster that hears itself first; nothing is loaded through it.
    makeClass(
        engine, g, "MovieClipLoader",
        [](Engine& e, const Value& s, Args) -> Value {
            // A new loader gets the broadcaster methods and then has itself added as its first
            // listener.
            if (s.type == Value::Obj) {
                initializeBroadcaster(e, Value(), std::vector<Value>{s});
                listenersAdd(e, s, std::vector<Value>{s});
            }
            return {};
        },
        engine.newObject());
}

}  // namespace

Object* makeClass(Engine& e, Object* where, const std::string& name, NativeFn ctor, Object* proto) {
    Object* f = e.newFunction(ctor);
    // The prototype is hidden and cannot be deleted. The prototype's constructor links back to the
    // function, which is stored under the name on `where` and returned.
    e.define(f, "prototype", Value(proto), kDontEnum | kDontDelete);
    e.define(proto, "constructor", Value(f));
    e.define(where, name, Value(f));
    return f;
}

void Engine::installBuiltins() {
    // Prototypes first: newObject gives every object Object.prototype.
    heap_.push_back(std::make_unique<Object>());
    objectProto = heap_.back().get();
    objectProto->proto = nullptr;
    functionProto = newObject(objectProto);
    // The globals inherit nothing (not even Object's methods).
    global_ = newObject(objectProto);
    global_->proto = nullptr;  // the global object inherits nothing
    // Every prototype exists before the first installer runs; installInputObjects, for one, adds
    // methods to textFieldProto.
    arrayProto = newObject();
    stringProto = newObject();
    numberProto = newObject();
    booleanProto = newObject();
    dateProto = newObject();
    clipProto = newObject();
    buttonProto = newObject();
    textFieldProto = newObject();
    errorProto = newObject();
    soundProto = newObject();
    colorProto = newObject();
    matrixProto = newObject();
    pointProto = newObject();
    rectangleProto = newObject();
    colorTransformProto = newObject();
    transformProto = newObject();
    bitmapDataProto = newObject();

    Object* g = global_;
    Object* objectCtorFn = makeClass(*this, g, "Object", objectCtor, objectProto);
    objectCtorFn->constructNative = objectCtor;
    defineMethod(objectCtorFn, "registerClass", objectRegisterClass);
    defineMethod(objectProto, "toString", objectToString);
    defineMethod(objectProto, "toLocaleString", objectToString);
    defineMethod(objectProto, "valueOf", objectValueOf);
    defineMethod(objectProto, "hasOwnProperty", objectHasOwnProperty);
    defineMethod(objectProto, "addProperty", objectAddProperty);
    defineMethod(objectProto, "isPrototypeOf", objectIsPrototypeOf);
    defineMethod(objectProto, "isPropertyEnumerable", objectIsEnumerable);
    defineMethod(objectProto, "watch", objectWatch);
    defineMethod(objectProto, "unwatch", objectUnwatch);

    makeClass(*this, g, "Function", functionCtor, functionProto);
    defineMethod(functionProto, "call", functionCall);
    defineMethod(functionProto, "apply", functionApply);

    installArrayBuiltins(*this, g);
    installStringBuiltins(*this, g);
    installNumberBuiltins(*this, g);
    installDateBuiltins(*this, g);

    makeClass(*this, g, "Error", errorCtor, errorProto);
    define(errorProto, "message", Value("Error"));
    define(errorProto, "name", Value("Error"));
    defineMethod(errorProto, "toString", errorToString);

    struct {
        const char* n;
        NativeFn f;
    } globals[] = {{"getTimer", globalGetTimer},
                   {"random", globalRandom},
                   {"trace", globalTrace},
                   {"isNaN", globalIsNaN},
                   {"isFinite", globalIsFinite},
                   {"parseInt", globalParseInt},
                   {"parseFloat", globalParseFloat},
                   {"escape", globalEscape},
                   {"unescape", globalUnescape},
                   {"setInterval", globalSetInterval},
                   {"clearInterval", globalClearInterval},
                   {"ASSetPropFlags", globalASSetPropFlags},
                   {"setTimeout", globalSetInterval},
                   {"clearTimeout", globalClearInterval},
                   {"fscommand", globalNothing},
                   {"loadVariables", globalNothing},
                   {"loadVariablesNum", globalNothing},
                   {"loadMovieNum", globalNothing},
                   {"unloadMovieNum", globalNothing},
                   {"getURL", globalNothing},
                   {"updateAfterEvent", soundNothing},
                   {"showRedrawRegions", soundNothing}};
    for (auto& m : globals) defineMethod(g, m.n, m.f);
    // The global object holds a hidden `o`, null.
    define(g, "o", Value::null());
    define(g, "NaN", Value(NAN));
    define(g, "Infinity", Value(INFINITY));

    installInputObjects(*this, g);

    makeClass(*this, g, "Color", colorCtor, colorProto);
    defineMethod(colorProto, "setRGB", colorSetRGB);
    defineMethod(colorProto, "getRGB", colorGetRGB);
    defineMethod(colorProto, "setTransform", colorSetTransform);
    defineMethod(colorProto, "getTransform", colorGetTransform);
    installSoundBuiltins(*this, g);
    installXmlBuiltins(*this, g);

    // Things from outside: kept, but they load nothing.
    for (const char* n : {"LoadVars", "LocalConnection", "XMLSocket", "NetConnection", "NetStream", "SharedObject"}) {
        Object* proto = newObject();
        // Each of these constructors only warns, and every method on its prototype does nothing
        // and returns undefined.
        makeClass(
            *this, g, n,
            [](Engine& e, const Value&, Args) {
                e.warn("a movie made an object for reaching outside; nothing is loaded or sent");
                return Value();
            },
            proto);
        for (const char* m : {"load", "send", "sendAndLoad", "connect", "close", "parseXML", "getLocal", "flush"})
            defineMethod(proto, m, globalNothing);
    }

    // Devices, printing and the text of static texts: there to be found, with nothing behind them.
    for (const char* n : {"Camera", "Microphone", "PrintJob", "TextSnapshot", "Video"})
        makeClass(*this, g, n, soundNothing, newObject());
    Object* accessibility = newObject();
    define(g, "Accessibility", Value(accessibility));
    defineMethod(accessibility, "isActive", [](Engine&, const Value&, Args) { return Value(false); });
    defineMethod(accessibility, "updateProperties", soundNothing);

    Object* flash = newObject();
    define(g, "flash", Value(flash));
    Object* geom = newObject();
    define(flash, "geom", Value(geom));
    installGeometryBuiltins(*this, geom);
    Object* filters = newObject();
    define(flash, "filters", Value(filters));
    installFilterBuiltins(*this, filters);
    Object* display = newObject();
    define(flash, "display", Value(display));
    installBitmapBuiltins(*this, display);
    installHostBuiltins(*this, g, flash);

    installClipBuiltins(*this);
    // Pruning runs after every installer, so names that the installers put on the global object
    // are removed too. A version 5 movie sees no setInterval, Error, Function call or apply, and
    // Key and Mouse have no addListener.
    if (version_ < 6) {
        for (const char* n :
             {"setInterval", "clearInterval", "setTimeout", "clearTimeout", "Stage", "AsBroadcaster", "System",
              "Selection", "TextField", "Camera", "Microphone", "PrintJob", "TextSnapshot", "Video", "Accessibility"})
            deleteProperty(g, n);
        deleteProperty(functionProto, "call");
        deleteProperty(functionProto, "apply");
        deleteProperty(keyObject, "addListener");
        deleteProperty(mouseObject, "addListener");
    }
    if (version_ < 6) deleteProperty(g, "Error");
    // Version 4 has no names for the numbers beyond the ordinary.
    if (version_ < 5) {
        deleteProperty(g, "NaN");
        deleteProperty(g, "Infinity");
    }
    // The whole flash namespace, with its geometry, filters and bitmaps, is removed below version
    // 8.
    if (version_ < 8) deleteProperty(g, "flash");
}

}  // namespace platform::swf::script
