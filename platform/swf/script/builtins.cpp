// The built-in objects: Object, Function, Array, String, Number, Boolean, Math, Date, the global
// functions, Key, Mouse, Stage, Color, Sound and the geometry classes.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace platform::swf::script {

void installClipBuiltins(Engine& e);
void installBitmapBuiltins(Engine& e, Object* display);
void installFilterBuiltins(Engine& e, Object* where);

namespace {

Value arg(Args a, size_t i) { return i < a.size() ? a[i] : Value(); }
double num(Engine& e, Args a, size_t i) { return toNumber(e, arg(a, i)); }
std::string str(Engine& e, Args a, size_t i) { return toString(e, arg(a, i)); }
Object* self(const Value& v) { return v.type == Value::Obj ? v.o : nullptr; }

// -- Object
Value objectCtor(Engine& e, const Value&, Args a) {
    if (!a.empty() && a[0].type != Value::Undefined && a[0].type != Value::Null) return Value(e.toObject(a[0]));
    return Value(e.newObject());
}
Value objectToString(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    if (o && o->kind == Object::Function) return Value("[type Function]");
    (void)e;
    return Value("[object Object]");
}
Value objectValueOf(Engine&, const Value& s, Args) { return s; }
Value objectHasOwnProperty(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return Value(false);
    std::string n = str(e, a, 0);
    if (o->kind == Object::Array) {
        char* end = nullptr;
        unsigned long i = std::strtoul(n.c_str(), &end, 10);
        if (!n.empty() && *end == 0) return Value(i < o->elems.size());
    }
    return Value(e.ownProperty(o, n) != nullptr);
}
Value objectAddProperty(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o || a.size() < 2) return Value(false);
    std::string n = str(e, a, 0);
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
    for (Object* p = v->proto; p; p = p->proto)
        if (p == o) return Value(true);
    return Value(false);
}
Value objectIsEnumerable(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return Value(false);
    Property* p = e.ownProperty(o, str(e, a, 0));
    return Value(p && !(p->flags & kDontEnum));
}
Value objectWatch(Engine&, const Value&, Args) { return Value(false); }
Value objectRegisterClass(Engine&, const Value&, Args) { return Value(true); }

// -- Function
Value functionCall(Engine& e, const Value& s, Args a) {
    Value thisv = arg(a, 0);
    if (thisv.isNullish()) thisv = Value();
    return e.call(s, thisv, a.size() > 1 ? a.subspan(1) : Args{});
}
Value functionApply(Engine& e, const Value& s, Args a) {
    Value thisv = arg(a, 0);
    std::vector<Value> args;
    if (Object* arr = self(arg(a, 1)); arr && arr->kind == Object::Array) args = arr->elems;
    return e.call(s, thisv, args);
}
Value functionCtor(Engine& e, const Value&, Args) { return Value(e.newObject()); }

// -- Array
Object* arr(const Value& s) {
    Object* o = self(s);
    return o && o->kind == Object::Array ? o : nullptr;
}
Value arrayCtor(Engine& e, const Value&, Args a) {
    if (a.size() == 1 && a[0].type == Value::Number) {
        double n = a[0].n;
        if (n >= 0 && n < double(1 << 22)) return Value(e.newArray(std::vector<Value>(size_t(n))));
        return Value(e.newArray());
    }
    return Value(e.newArray(std::vector<Value>(a.begin(), a.end())));
}
std::string joinArray(Engine& e, Object* o, const std::string& sep, int nesting = 0) {
    std::string out;
    for (size_t i = 0; i < o->elems.size(); ++i) {
        if (i) out += sep;
        const Value& v = o->elems[i];
        if (v.isUndefined()) { if (e.version() >= 7) out += "undefined"; continue; }
        if (v.type == Value::Obj && v.o->kind == Object::Array && nesting < 16) out += joinArray(e, v.o, ",", nesting + 1);
        else out += toString(e, v);
        if (out.size() > (size_t(16) << 20)) throw ScriptAbort{"a text grew too long"};
    }
    return out;
}
Value arrayJoin(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return Value("");
    return Value(joinArray(e, o, a.empty() || a[0].isUndefined() ? "," : str(e, a, 0)));
}
Value arrayToString(Engine& e, const Value& s, Args) {
    Object* o = arr(s);
    return o ? Value(joinArray(e, o, ",")) : Value("");
}
Value arrayPush(Engine&, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return {};
    if (o->elems.size() + a.size() > (1u << 22)) throw ScriptAbort{"an array grew too long"};
    for (auto& v : a) o->elems.push_back(v);
    return Value(double(o->elems.size()));
}
Value arrayPop(Engine&, const Value& s, Args) {
    Object* o = arr(s);
    if (!o || o->elems.empty()) return {};
    Value v = o->elems.back();
    o->elems.pop_back();
    return v;
}
Value arrayShift(Engine&, const Value& s, Args) {
    Object* o = arr(s);
    if (!o || o->elems.empty()) return {};
    Value v = o->elems.front();
    o->elems.erase(o->elems.begin());
    return v;
}
Value arrayUnshift(Engine&, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return {};
    o->elems.insert(o->elems.begin(), a.begin(), a.end());
    return Value(double(o->elems.size()));
}
size_t clampIndex(double d, size_t n) {
    if (std::isnan(d)) return 0;
    if (d < 0) d = std::max(0.0, double(n) + d);
    return size_t(std::min(d, double(n)));
}
Value arraySlice(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return {};
    size_t n = o->elems.size();
    size_t from = clampIndex(a.empty() ? 0 : num(e, a, 0), n);
    size_t to = a.size() < 2 || a[1].isUndefined() ? n : clampIndex(num(e, a, 1), n);
    std::vector<Value> out;
    for (size_t i = from; i < to; ++i) out.push_back(o->elems[i]);
    return Value(e.newArray(std::move(out)));
}
Value arraySplice(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o || a.empty()) return {};
    size_t n = o->elems.size();
    size_t from = clampIndex(num(e, a, 0), n);
    size_t count = a.size() < 2 ? n - from : size_t(clampNumber(num(e, a, 1), 0.0, double(n - from)));
    std::vector<Value> removed(o->elems.begin() + long(from), o->elems.begin() + long(from + count));
    o->elems.erase(o->elems.begin() + long(from), o->elems.begin() + long(from + count));
    if (a.size() > 2) o->elems.insert(o->elems.begin() + long(from), a.begin() + 2, a.end());
    return Value(e.newArray(std::move(removed)));
}
Value arrayConcat(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    std::vector<Value> out = o ? o->elems : std::vector<Value>{};
    for (auto& v : a) {
        if (Object* x = arr(v)) out.insert(out.end(), x->elems.begin(), x->elems.end());
        else out.push_back(v);
    }
    return Value(e.newArray(std::move(out)));
}
Value arrayReverse(Engine&, const Value& s, Args) {
    Object* o = arr(s);
    if (o) std::reverse(o->elems.begin(), o->elems.end());
    return s;
}
constexpr int kCaseInsensitive = 1, kDescending = 2, kUnique = 4, kReturnIndexed = 8, kNumeric = 16;
int compareValues(Engine& e, const Value& x, const Value& y, int flags) {
    if (flags & kNumeric) {
        double a = toNumber(e, x), b = toNumber(e, y);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    std::string a = toString(e, x), b = toString(e, y);
    if (flags & kCaseInsensitive) { a = propertyKey(a, false); b = propertyKey(b, false); }
    return a < b ? -1 : a > b ? 1 : 0;
}
Value sortWith(Engine& e, Object* o, std::function<int(const Value&, const Value&)> cmp, int flags) {
    std::vector<size_t> idx(o->elems.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
        int r = cmp(o->elems[a], o->elems[b]);
        return (flags & kDescending) ? r > 0 : r < 0;
    });
    if (flags & kUnique)
        for (size_t i = 1; i < idx.size(); ++i)
            if (cmp(o->elems[idx[i - 1]], o->elems[idx[i]]) == 0) return Value(0);
    if (flags & kReturnIndexed) {
        std::vector<Value> out;
        for (size_t i : idx) out.push_back(double(i));
        return Value(e.newArray(std::move(out)));
    }
    std::vector<Value> sorted;
    for (size_t i : idx) sorted.push_back(o->elems[i]);
    o->elems = std::move(sorted);
    return Value(o);
}
Value arraySort(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o) return {};
    Value fn;
    int flags = 0;
    if (!a.empty() && a[0].type == Value::Obj && a[0].o->kind == Object::Function) {
        fn = a[0];
        if (a.size() > 1) flags = toInt32(num(e, a, 1));
    } else if (!a.empty()) {
        flags = toInt32(num(e, a, 0));
    }
    if (fn.type == Value::Obj)
        return sortWith(e, o, [&](const Value& x, const Value& y) {
            Value args[2] = {x, y};
            return toInt32(toNumber(e, e.call(fn, Value(), args)));
        }, flags);
    return sortWith(e, o, [&](const Value& x, const Value& y) { return compareValues(e, x, y, flags); }, flags);
}
Value arraySortOn(Engine& e, const Value& s, Args a) {
    Object* o = arr(s);
    if (!o || a.empty()) return {};
    std::string field = str(e, a, 0);
    int flags = a.size() > 1 ? toInt32(num(e, a, 1)) : 0;
    return sortWith(e, o, [&](const Value& x, const Value& y) {
        return compareValues(e, e.get(x, field), e.get(y, field), flags);
    }, flags);
}

// -- String
std::string thisString(Engine& e, const Value& s) {
    if (s.type == Value::Obj && s.o->kind == Object::Boxed) return toString(e, s.o->inner);
    return toString(e, s);
}
Value stringCtor(Engine& e, const Value& s, Args a) {
    std::string v = a.empty() ? "" : str(e, a, 0);
    if (Object* o = self(s); o && o->kind == Object::Plain && o->proto == e.stringProto) {
        o->kind = Object::Boxed;
        o->className = "String";
        o->inner = Value(v);
        return Value(o);
    }
    return Value(v);
}
Value stringConstruct(Engine& e, const Value&, Args a) { return Value(e.newString(a.empty() ? "" : str(e, a, 0))); }
Value stringToString(Engine& e, const Value& s, Args) { return Value(thisString(e, s)); }
Value stringCharAt(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToU32(thisString(e, s));
    double i = num(e, a, 0);
    if (!(i >= 0) || i >= double(u.size())) return Value("");
    return Value(u32ToUtf8(u.substr(size_t(i), 1)));
}
Value stringCharCodeAt(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToU32(thisString(e, s));
    double i = num(e, a, 0);
    if (!(i >= 0) || i >= double(u.size())) return Value(NAN);
    return Value(double(u[size_t(i)]));
}
Value stringIndexOf(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToU32(thisString(e, s)), n = utf8ToU32(str(e, a, 0));
    double from = a.size() > 1 ? num(e, a, 1) : 0;
    size_t f = std::isnan(from) || from < 0 ? 0 : size_t(std::min(from, double(u.size())));
    size_t r = u.find(n, f);
    return Value(r == std::u32string::npos ? -1.0 : double(r));
}
Value stringLastIndexOf(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToU32(thisString(e, s)), n = utf8ToU32(str(e, a, 0));
    size_t from = a.size() > 1 ? size_t(clampNumber(num(e, a, 1), 0.0, double(u.size()))) : std::u32string::npos;
    size_t r = u.rfind(n, from);
    return Value(r == std::u32string::npos ? -1.0 : double(r));
}
Value stringSubstr(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToU32(thisString(e, s));
    double st = num(e, a, 0);
    if (std::isnan(st)) st = 0;
    if (st < 0) st = std::max(0.0, double(u.size()) + st);
    size_t from = size_t(std::min(st, double(u.size())));
    double len = a.size() > 1 && !a[1].isUndefined() ? num(e, a, 1) : double(u.size());
    if (std::isnan(len) || len < 0) len = len < 0 ? std::max(0.0, double(u.size()) - from + len) : 0;
    return Value(u32ToUtf8(u.substr(from, size_t(std::min(len, double(u.size() - from))))));
}
Value stringSubstring(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToU32(thisString(e, s));
    auto cl = [&](double d) { return std::isnan(d) ? size_t(0) : size_t(std::clamp(d, 0.0, double(u.size()))); };
    size_t x = cl(num(e, a, 0)), y = a.size() > 1 && !a[1].isUndefined() ? cl(num(e, a, 1)) : u.size();
    if (x > y) std::swap(x, y);
    return Value(u32ToUtf8(u.substr(x, y - x)));
}
Value stringSlice(Engine& e, const Value& s, Args a) {
    std::u32string u = utf8ToU32(thisString(e, s));
    size_t x = clampIndex(num(e, a, 0), u.size());
    size_t y = a.size() > 1 && !a[1].isUndefined() ? clampIndex(num(e, a, 1), u.size()) : u.size();
    if (y < x) return Value("");
    return Value(u32ToUtf8(u.substr(x, y - x)));
}
Value stringSplit(Engine& e, const Value& s, Args a) {
    std::string t = thisString(e, s);
    std::vector<Value> out;
    if (a.empty() || a[0].isUndefined()) {
        out.push_back(Value(t));
        return Value(e.newArray(std::move(out)));
    }
    std::string sep = str(e, a, 0);
    size_t limit = a.size() > 1 && !a[1].isUndefined() ? size_t(std::max(0.0, num(e, a, 1))) : size_t(-1);
    if (sep.empty()) {
        std::u32string u = utf8ToU32(t);
        for (char32_t ch : u) {
            if (out.size() >= limit) break;
            out.push_back(Value(u32ToUtf8(std::u32string(1, ch))));
        }
    } else {
        size_t p = 0;
        while (out.size() < limit) {
            size_t q = t.find(sep, p);
            if (q == std::string::npos) { out.push_back(Value(t.substr(p))); break; }
            out.push_back(Value(t.substr(p, q - p)));
            p = q + sep.size();
        }
    }
    return Value(e.newArray(std::move(out)));
}
Value stringUpper(Engine& e, const Value& s, Args) {
    std::string t = thisString(e, s);
    for (char& c : t) c = char(std::toupper(uint8_t(c)));
    return Value(t);
}
Value stringLower(Engine& e, const Value& s, Args) {
    std::string t = thisString(e, s);
    for (char& c : t) c = char(std::tolower(uint8_t(c)));
    return Value(t);
}
Value stringConcat(Engine& e, const Value& s, Args a) {
    std::string t = thisString(e, s);
    for (auto& v : a) t += toString(e, v);
    return Value(e.checkString(t));
}
Value stringFromCharCode(Engine& e, const Value&, Args a) {
    std::u32string u;
    for (auto& v : a) u.push_back(char32_t(toUint32(toNumber(e, v)) & 0xFFFF));
    return Value(u32ToUtf8(u));
}

// -- Number, Boolean
Value numberCtor(Engine& e, const Value& s, Args a) {
    double v = a.empty() ? 0 : num(e, a, 0);
    if (Object* o = self(s); o && o->kind == Object::Plain && o->proto == e.numberProto) {
        o->kind = Object::Boxed;
        o->className = "Number";
        o->inner = Value(v);
        return Value(o);
    }
    return Value(v);
}
Value numberToStringFn(Engine& e, const Value& s, Args a) {
    Value v = s.type == Value::Obj && s.o->kind == Object::Boxed ? s.o->inner : s;
    int radix = a.empty() || a[0].isUndefined() ? 10 : toInt32(num(e, a, 0));
    return Value(script::numberToString(toNumber(e, v), radix));
}
Value numberValueOf(Engine& e, const Value& s, Args) {
    Value v = s.type == Value::Obj && s.o->kind == Object::Boxed ? s.o->inner : s;
    return Value(toNumber(e, v));
}
Value booleanCtor(Engine& e, const Value& s, Args a) {
    bool v = toBoolean(arg(a, 0), e.version());
    if (Object* o = self(s); o && o->kind == Object::Plain && o->proto == e.booleanProto) {
        o->kind = Object::Boxed;
        o->className = "Boolean";
        o->inner = Value(v);
        return Value(o);
    }
    return Value(v);
}
Value booleanToString(Engine& e, const Value& s, Args) {
    Value v = s.type == Value::Obj && s.o->kind == Object::Boxed ? s.o->inner : s;
    return Value(toBoolean(v, e.version()) ? "true" : "false");
}
Value booleanValueOf(Engine& e, const Value& s, Args) {
    Value v = s.type == Value::Obj && s.o->kind == Object::Boxed ? s.o->inner : s;
    return Value(toBoolean(v, e.version()));
}

// -- Math
#define MATH1(name, expr) \
    Value name(Engine& e, const Value&, Args a) { double x = num(e, a, 0); (void)x; return Value(expr); }
MATH1(mathAbs, std::abs(x))
MATH1(mathAcos, std::acos(x))
MATH1(mathAsin, std::asin(x))
MATH1(mathAtan, std::atan(x))
MATH1(mathCeil, std::ceil(x))
MATH1(mathCos, std::cos(x))
MATH1(mathExp, std::exp(x))
MATH1(mathFloor, std::floor(x))
MATH1(mathLog, std::log(x))
MATH1(mathRound, std::floor(x + 0.5))
MATH1(mathSin, std::sin(x))
MATH1(mathSqrt, std::sqrt(x))
MATH1(mathTan, std::tan(x))
#undef MATH1
Value mathAtan2(Engine& e, const Value&, Args a) { return Value(std::atan2(num(e, a, 0), num(e, a, 1))); }
Value mathPow(Engine& e, const Value&, Args a) { return Value(std::pow(num(e, a, 0), num(e, a, 1))); }
Value mathMax(Engine& e, const Value&, Args a) {
    if (a.empty()) return Value(-INFINITY);
    double m = -INFINITY;
    for (size_t i = 0; i < a.size(); ++i) {
        double x = num(e, a, i);
        if (std::isnan(x)) return Value(NAN);
        m = std::max(m, x);
    }
    return Value(m);
}
Value mathMin(Engine& e, const Value&, Args a) {
    if (a.empty()) return Value(INFINITY);
    double m = INFINITY;
    for (size_t i = 0; i < a.size(); ++i) {
        double x = num(e, a, i);
        if (std::isnan(x)) return Value(NAN);
        m = std::min(m, x);
    }
    return Value(m);
}
Value mathRandom(Engine& e, const Value&, Args) { return Value(std::uniform_real_distribution<double>(0, 1)(e.rng())); }

// -- globals
Value globalGetTimer(Engine& e, const Value&, Args) { return Value(std::floor(e.timeMs())); }
Value globalRandom(Engine& e, const Value&, Args a) {
    int32_t m = toInt32(num(e, a, 0));
    return Value(m <= 0 ? 0.0 : double(std::uniform_int_distribution<int32_t>(0, m - 1)(e.rng())));
}
Value globalTrace(Engine& e, const Value&, Args a) { e.trace(str(e, a, 0)); return {}; }
Value globalIsNaN(Engine& e, const Value&, Args a) { return Value(bool(std::isnan(num(e, a, 0)))); }
Value globalIsFinite(Engine& e, const Value&, Args a) { return Value(bool(std::isfinite(num(e, a, 0)))); }
Value globalParseInt(Engine& e, const Value&, Args a) {
    std::string s = str(e, a, 0);
    int radix = a.size() > 1 ? toInt32(num(e, a, 1)) : 0;
    size_t p = 0;
    while (p < s.size() && std::isspace(uint8_t(s[p]))) ++p;
    bool neg = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) neg = s[p++] == '-';
    if (radix == 0) {
        if (s.compare(p, 2, "0x") == 0 || s.compare(p, 2, "0X") == 0) { radix = 16; p += 2; }
        else if (p + 1 < s.size() && s[p] == '0' && e.version() < 7) radix = 8;
        else radix = 10;
    } else if (radix == 16 && (s.compare(p, 2, "0x") == 0 || s.compare(p, 2, "0X") == 0)) {
        p += 2;
    }
    if (radix < 2 || radix > 36) return Value(NAN);
    double v = 0;
    bool any = false;
    for (; p < s.size(); ++p) {
        int d = std::isdigit(uint8_t(s[p])) ? s[p] - '0' : std::isalpha(uint8_t(s[p])) ? std::tolower(uint8_t(s[p])) - 'a' + 10 : 99;
        if (d >= radix) break;
        v = v * radix + d;
        any = true;
    }
    if (!any) return Value(NAN);
    return Value(neg ? -v : v);
}
Value globalParseFloat(Engine& e, const Value&, Args a) {
    std::string s = str(e, a, 0);
    const char* c = s.c_str();
    while (*c && std::isspace(uint8_t(*c))) ++c;
    char* end = nullptr;
    double v = std::strtod(c, &end);
    if (end == c) return Value(NAN);
    return Value(v);
}
Value globalEscape(Engine& e, const Value&, Args a) {
    std::string s = str(e, a, 0), out;
    static const char* hex = "0123456789ABCDEF";
    for (uint8_t c : s) {
        if (std::isalnum(c)) out.push_back(char(c));
        else { out.push_back('%'); out.push_back(hex[c >> 4]); out.push_back(hex[c & 15]); }
    }
    return Value(out);
}
Value globalUnescape(Engine& e, const Value&, Args a) {
    std::string s = str(e, a, 0), out;
    for (size_t i = 0; i < s.size(); ++i) {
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
    if (a[0].type == Value::Obj && a[0].o->kind == Object::Function)
        return Value(double(e.addInterval(a[0], Value(), "", num(e, a, 1), std::vector<Value>(a.begin() + 2, a.end()))));
    if (a.size() < 3) return {};
    return Value(double(e.addInterval(Value(), a[0], str(e, a, 1), num(e, a, 2), std::vector<Value>(a.begin() + 3, a.end()))));
}
Value globalClearInterval(Engine& e, const Value&, Args a) { e.clearInterval(toInt32(num(e, a, 0))); return {}; }
Value globalASSetPropFlags(Engine& e, const Value&, Args a) {
    Object* o = self(arg(a, 0));
    if (!o) return {};
    int set = toInt32(num(e, a, 2)), clear = a.size() > 3 ? toInt32(num(e, a, 3)) : 0;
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
    for (auto& p : o->props)
        if (all || std::find(names.begin(), names.end(), p.name) != names.end())
            p.flags = uint8_t((p.flags & ~clear) | (set & 7));
    return {};
}
Value globalNothing(Engine& e, const Value&, Args a) {
    if (!a.empty()) e.warn("a movie asked for something from outside; nothing is loaded");
    return {};
}
Value errorCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s); o && !a.empty()) e.set(o, "message", a[0]);
    return {};
}
Value errorToString(Engine& e, const Value& s, Args) { return e.get(s, "message"); }

// -- Date (on the frame clock: the movie starts at a fixed moment)
constexpr double kEpochStart = 1.1e12;  // a fixed start, so every run gives the same dates
double dateValue(const Value& s) {
    double t = s.type == Value::Obj && s.o->kind == Object::Date ? s.o->inner.n : NAN;
    // The date type's range; beyond it a time has no calendar parts.
    return std::abs(t) <= 8.64e15 ? t : NAN;
}
// Year, month, day, hours, minutes, seconds as milliseconds; NaN when a part is not a finite number
// or the year is outside what the date type can hold.
double dateFromParts(Engine& e, Args a) {
    double parts[6] = {num(e, a, 0), num(e, a, 1), 1, 0, 0, 0};
    for (size_t i = 2; i < 6 && i < a.size(); ++i) parts[i] = num(e, a, i);
    for (double p : parts)
        if (!std::isfinite(p)) return NAN;
    double y = parts[0] < 100 ? parts[0] : parts[0] - 1900;
    if (std::abs(y) > 300000) return NAN;
    std::tm tm{};
    tm.tm_year = int(y);
    tm.tm_mon = toInt32(parts[1]);
    tm.tm_mday = toInt32(parts[2]);
    tm.tm_hour = toInt32(parts[3]);
    tm.tm_min = toInt32(parts[4]);
    tm.tm_sec = toInt32(parts[5]);
    return double(timegm(&tm)) * 1000;
}
Value dateCtor(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return Value(toString(e, Value(kEpochStart + e.timeMs())));
    o->kind = Object::Date;
    o->className = "Date";
    double t = kEpochStart + e.timeMs();
    if (a.size() == 1) t = num(e, a, 0);
    else if (a.size() >= 2) {
        t = dateFromParts(e, a);
        if (a.size() > 6) t += num(e, a, 6);
    }
    o->inner = Value(t);
    return {};
}
std::tm dateParts(double t) {
    time_t secs = time_t(std::floor(t / 1000));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}
Value dateGetTime(Engine&, const Value& s, Args) { return Value(dateValue(s)); }
#define DATEPART(name, expr) \
    Value name(Engine&, const Value& s, Args) { double t = dateValue(s); if (std::isnan(t)) return Value(NAN); std::tm tm = dateParts(t); (void)tm; return Value(double(expr)); }
DATEPART(dateGetFullYear, tm.tm_year + 1900)
DATEPART(dateGetYear, tm.tm_year)
DATEPART(dateGetMonth, tm.tm_mon)
DATEPART(dateGetDate, tm.tm_mday)
DATEPART(dateGetDay, tm.tm_wday)
DATEPART(dateGetHours, tm.tm_hour)
DATEPART(dateGetMinutes, tm.tm_min)
DATEPART(dateGetSeconds, tm.tm_sec)
DATEPART(dateGetMilliseconds, std::fmod(t, 1000))
#undef DATEPART
Value dateSetTime(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s); o && o->kind == Object::Date) o->inner = Value(num(e, a, 0));
    return Value(dateValue(s));
}
Value dateToString(Engine&, const Value& s, Args) {
    double t = dateValue(s);
    if (std::isnan(t)) return Value("Invalid Date");
    std::tm tm = dateParts(t);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S GMT+0000 %Y", &tm);
    return Value(std::string(buf));
}
Value dateUTC(Engine& e, const Value&, Args a) {
    return Value(dateFromParts(e, a));
}

// -- Key, Mouse, Stage
Value keyIsDownFn(Engine& e, const Value&, Args a) { return Value(e.keyIsDown(toInt32(num(e, a, 0)))); }
Value keyGetCode(Engine& e, const Value&, Args) { return Value(double(e.lastKey())); }
Value keyGetAscii(Engine& e, const Value&, Args) { return Value(double(e.lastAscii())); }
Value keyIsToggled(Engine&, const Value&, Args) { return Value(false); }
Value listenersAdd(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o || a.empty()) return Value(false);
    Value l = e.getMember(o, "_listeners", s);
    if (l.type != Value::Obj) {
        l = Value(e.newArray());
        e.define(o, "_listeners", l);
    }
    for (auto& v : l.o->elems)
        if (v.type == Value::Obj && a[0].type == Value::Obj && v.o == a[0].o) return Value(true);
    if (l.o->elems.size() < 65536) l.o->elems.push_back(a[0]);
    return Value(true);
}
Value listenersRemove(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o || a.empty()) return Value(false);
    Value l = e.getMember(o, "_listeners", s);
    if (l.type != Value::Obj) return Value(false);
    auto& v = l.o->elems;
    auto it = std::find_if(v.begin(), v.end(), [&](const Value& x) { return x.type == Value::Obj && a[0].type == Value::Obj && x.o == a[0].o; });
    if (it == v.end()) return Value(false);
    v.erase(it);
    return Value(true);
}
Value broadcastMessage(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s); o && !a.empty()) e.broadcast(o, toString(e, a[0]), a.subspan(1));
    return {};
}
Value initializeBroadcaster(Engine& e, const Value&, Args a) {
    Object* o = self(arg(a, 0));
    if (!o) return {};
    e.define(o, "_listeners", Value(e.newArray()));
    e.defineMethod(o, "addListener", listenersAdd);
    e.defineMethod(o, "removeListener", listenersRemove);
    e.defineMethod(o, "broadcastMessage", broadcastMessage);
    return {};
}
Value mouseShow(Engine&, const Value&, Args) { return Value(1); }
Value stageWidth(Engine& e, const Value&, Args) {
    const Rect& r = e.movie().stage();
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
    return e.clipOf(o->inner);
}
Value colorCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        Value t = arg(a, 0);
        if (t.type != Value::Obj) {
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
    return Value(double((uint32_t(c->cx.ar & 255) << 16) | (uint32_t(c->cx.ag & 255) << 8) | uint32_t(c->cx.ab & 255)));
}
Value colorSetTransform(Engine& e, const Value& s, Args a) {
    Clip* c = colorTarget(e, s);
    Object* t = self(arg(a, 0));
    if (!c || !t) return {};
    auto field = [&](const char* n, int16_t& out, double scale) {
        Value v = e.getMember(t, n, Value(t));
        if (!v.isUndefined()) out = int16_t(clampNumber(toNumber(e, v) * scale, -32768.0, 32767.0));
    };
    field("ra", c->cx.mr, 2.56); field("ga", c->cx.mg, 2.56); field("ba", c->cx.mb, 2.56); field("aa", c->cx.ma, 2.56);
    field("rb", c->cx.ar, 1); field("gb", c->cx.ag, 1); field("bb", c->cx.ab, 1); field("ab", c->cx.aa, 1);
    e.changed();
    return {};
}
Value colorGetTransform(Engine& e, const Value& s, Args) {
    Clip* c = colorTarget(e, s);
    if (!c) return {};
    Object* o = e.newObject();
    e.set(o, "ra", Value(c->cx.mr / 2.56)); e.set(o, "ga", Value(c->cx.mg / 2.56));
    e.set(o, "ba", Value(c->cx.mb / 2.56)); e.set(o, "aa", Value(c->cx.ma / 2.56));
    e.set(o, "rb", Value(double(c->cx.ar))); e.set(o, "gb", Value(double(c->cx.ag)));
    e.set(o, "bb", Value(double(c->cx.ab))); e.set(o, "ab", Value(double(c->cx.aa)));
    return Value(o);
}

// -- Sound (the host plays the movie's own sounds; scripts' sounds are kept silent)
Value soundCtor(Engine&, const Value& s, Args a) {
    if (Object* o = self(s)) { o->kind = Object::Sound; o->inner = arg(a, 0); }
    return {};
}
Value soundNothing(Engine&, const Value&, Args) { return {}; }
Value soundGetVolume(Engine&, const Value&, Args) { return Value(100); }

// -- geometry
Value pointCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        e.set(o, "x", a.empty() ? Value(0) : Value(num(e, a, 0)));
        e.set(o, "y", a.size() < 2 ? Value(0) : Value(num(e, a, 1)));
    }
    return {};
}
Value rectangleCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        const char* n[4] = {"x", "y", "width", "height"};
        for (size_t i = 0; i < 4; ++i) e.set(o, n[i], i < a.size() ? Value(num(e, a, i)) : Value(0));
    }
    return {};
}
Value matrixCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        const char* n[6] = {"a", "b", "c", "d", "tx", "ty"};
        double def[6] = {1, 0, 0, 1, 0, 0};
        for (size_t i = 0; i < 6; ++i) e.set(o, n[i], Value(i < a.size() ? num(e, a, i) : def[i]));
    }
    return {};
}
struct M6 { double a, b, c, d, tx, ty; };
M6 readM(Engine& e, Object* o) {
    auto g = [&](const char* n) { return toNumber(e, e.getMember(o, n, Value(o))); };
    return {g("a"), g("b"), g("c"), g("d"), g("tx"), g("ty")};
}
void writeM(Engine& e, Object* o, const M6& m) {
    e.set(o, "a", Value(m.a)); e.set(o, "b", Value(m.b)); e.set(o, "c", Value(m.c));
    e.set(o, "d", Value(m.d)); e.set(o, "tx", Value(m.tx)); e.set(o, "ty", Value(m.ty));
}
M6 concatM(const M6& m, const M6& n) {  // m then n
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d,
            m.tx * n.a + m.ty * n.c + n.tx, m.tx * n.b + m.ty * n.d + n.ty};
}
Value matrixTranslate(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) { M6 m = readM(e, o); m.tx += num(e, a, 0); m.ty += num(e, a, 1); writeM(e, o, m); }
    return {};
}
Value matrixScale(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) writeM(e, o, concatM(readM(e, o), {num(e, a, 0), 0, 0, num(e, a, 1), 0, 0}));
    return {};
}
Value matrixRotate(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        double r = num(e, a, 0);
        writeM(e, o, concatM(readM(e, o), {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0}));
    }
    return {};
}
Value matrixConcat(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    Object* n = self(arg(a, 0));
    if (o && n) writeM(e, o, concatM(readM(e, o), readM(e, n)));
    return {};
}
Value matrixIdentity(Engine& e, const Value& s, Args) {
    if (Object* o = self(s)) writeM(e, o, {1, 0, 0, 1, 0, 0});
    return {};
}
Value matrixInvert(Engine& e, const Value& s, Args) {
    if (Object* o = self(s)) {
        M6 m = readM(e, o);
        double det = m.a * m.d - m.b * m.c;
        if (det == 0) { writeM(e, o, {1, 0, 0, 1, 0, 0}); return {}; }
        M6 r{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
        r.tx = -(r.a * m.tx + r.c * m.ty);
        r.ty = -(r.b * m.tx + r.d * m.ty);
        writeM(e, o, r);
    }
    return {};
}
Value matrixClone(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    if (!o) return {};
    Object* n = e.newObject(e.matrixProto);
    writeM(e, n, readM(e, o));
    return Value(n);
}
Value matrixTransformPoint(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    Object* p = self(arg(a, 0));
    if (!o || !p) return {};
    M6 m = readM(e, o);
    double x = toNumber(e, e.getMember(p, "x", Value(p))), y = toNumber(e, e.getMember(p, "y", Value(p)));
    Object* r = e.newObject(e.pointProto);
    e.set(r, "x", Value(m.a * x + m.c * y + m.tx));
    e.set(r, "y", Value(m.b * x + m.d * y + m.ty));
    return Value(r);
}
Value matrixCreateBox(Engine& e, const Value& s, Args a, bool gradient) {
    Object* o = self(s);
    if (!o) return {};
    double w = num(e, a, 0), h = num(e, a, 1), r = a.size() > 2 ? num(e, a, 2) : 0;
    double tx = a.size() > 3 ? num(e, a, 3) : 0, ty = a.size() > 4 ? num(e, a, 4) : 0;
    double sx = gradient ? w / 1638.4 : w, sy = gradient ? h / 1638.4 : h;
    writeM(e, o, {sx * std::cos(r), sx * std::sin(r), -sy * std::sin(r), sy * std::cos(r), tx + (gradient ? w / 2 : 0),
                  ty + (gradient ? h / 2 : 0)});
    return {};
}
Value matrixCreateGradientBox(Engine& e, const Value& s, Args a) { return matrixCreateBox(e, s, a, true); }
Value matrixCreateBoxFn(Engine& e, const Value& s, Args a) { return matrixCreateBox(e, s, a, false); }
Value colorTransformCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        const char* n[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                            "redOffset", "greenOffset", "blueOffset", "alphaOffset"};
        for (size_t i = 0; i < 8; ++i) e.set(o, n[i], Value(i < a.size() ? num(e, a, i) : (i < 4 ? 1.0 : 0.0)));
    }
    return {};
}
Value toStringMatrix(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    if (!o) return {};
    M6 m = readM(e, o);
    return Value("(a=" + numberToString(m.a) + ", b=" + numberToString(m.b) + ", c=" + numberToString(m.c) +
                 ", d=" + numberToString(m.d) + ", tx=" + numberToString(m.tx) + ", ty=" + numberToString(m.ty) + ")");
}

Object* makeClass(Engine& e, Object* where, const std::string& name, NativeFn ctor, Object* proto) {
    Object* f = e.newFunction(ctor);
    e.define(f, "prototype", Value(proto), kDontEnum | kDontDelete);
    e.define(proto, "constructor", Value(f));
    e.define(where, name, Value(f));
    return f;
}

} // namespace

void Engine::installBuiltins() {
    // Prototypes first: newObject gives every object Object.prototype.
    heap_.push_back(std::make_unique<Object>());
    objectProto = heap_.back().get();
    objectProto->proto = nullptr;
    functionProto = newObject(objectProto);
    global_ = newObject(objectProto);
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
    defineMethod(objectProto, "unwatch", objectWatch);

    makeClass(*this, g, "Function", functionCtor, functionProto);
    defineMethod(functionProto, "call", functionCall);
    defineMethod(functionProto, "apply", functionApply);

    Object* arrayFn = makeClass(*this, g, "Array", arrayCtor, arrayProto);
    arrayFn->constructNative = arrayCtor;
    define(arrayFn, "CASEINSENSITIVE", Value(1)); define(arrayFn, "DESCENDING", Value(2));
    define(arrayFn, "UNIQUESORT", Value(4)); define(arrayFn, "RETURNINDEXEDARRAY", Value(8));
    define(arrayFn, "NUMERIC", Value(16));
    defineMethod(arrayProto, "push", arrayPush);
    defineMethod(arrayProto, "pop", arrayPop);
    defineMethod(arrayProto, "shift", arrayShift);
    defineMethod(arrayProto, "unshift", arrayUnshift);
    defineMethod(arrayProto, "slice", arraySlice);
    defineMethod(arrayProto, "splice", arraySplice);
    defineMethod(arrayProto, "concat", arrayConcat);
    defineMethod(arrayProto, "join", arrayJoin);
    defineMethod(arrayProto, "toString", arrayToString);
    defineMethod(arrayProto, "reverse", arrayReverse);
    defineMethod(arrayProto, "sort", arraySort);
    defineMethod(arrayProto, "sortOn", arraySortOn);

    Object* stringFn = makeClass(*this, g, "String", stringCtor, stringProto);
    stringFn->constructNative = stringConstruct;
    defineMethod(stringFn, "fromCharCode", stringFromCharCode);
    defineMethod(stringProto, "toString", stringToString);
    defineMethod(stringProto, "valueOf", stringToString);
    defineMethod(stringProto, "charAt", stringCharAt);
    defineMethod(stringProto, "charCodeAt", stringCharCodeAt);
    defineMethod(stringProto, "indexOf", stringIndexOf);
    defineMethod(stringProto, "lastIndexOf", stringLastIndexOf);
    defineMethod(stringProto, "substr", stringSubstr);
    defineMethod(stringProto, "substring", stringSubstring);
    defineMethod(stringProto, "slice", stringSlice);
    defineMethod(stringProto, "split", stringSplit);
    defineMethod(stringProto, "toUpperCase", stringUpper);
    defineMethod(stringProto, "toLowerCase", stringLower);
    defineMethod(stringProto, "concat", stringConcat);

    Object* numberFn = makeClass(*this, g, "Number", numberCtor, numberProto);
    define(numberFn, "MAX_VALUE", Value(1.79769313486231e+308));
    define(numberFn, "MIN_VALUE", Value(4.94065645841247e-324));
    define(numberFn, "NaN", Value(NAN));
    define(numberFn, "POSITIVE_INFINITY", Value(INFINITY));
    define(numberFn, "NEGATIVE_INFINITY", Value(-INFINITY));
    defineMethod(numberProto, "toString", numberToStringFn);
    defineMethod(numberProto, "valueOf", numberValueOf);
    makeClass(*this, g, "Boolean", booleanCtor, booleanProto);
    defineMethod(booleanProto, "toString", booleanToString);
    defineMethod(booleanProto, "valueOf", booleanValueOf);

    Object* math = newObject();
    define(g, "Math", Value(math));
    struct { const char* n; NativeFn f; } mathFns[] = {
        {"abs", mathAbs}, {"acos", mathAcos}, {"asin", mathAsin}, {"atan", mathAtan}, {"atan2", mathAtan2},
        {"ceil", mathCeil}, {"cos", mathCos}, {"exp", mathExp}, {"floor", mathFloor}, {"log", mathLog},
        {"max", mathMax}, {"min", mathMin}, {"pow", mathPow}, {"random", mathRandom}, {"round", mathRound},
        {"sin", mathSin}, {"sqrt", mathSqrt}, {"tan", mathTan}};
    for (auto& m : mathFns) defineMethod(math, m.n, m.f);
    define(math, "PI", Value(3.141592653589793));
    define(math, "E", Value(2.718281828459045));
    define(math, "LN2", Value(0.6931471805599453));
    define(math, "LN10", Value(2.302585092994046));
    define(math, "LOG2E", Value(1.4426950408889634));
    define(math, "LOG10E", Value(0.4342944819032518));
    define(math, "SQRT1_2", Value(0.7071067811865476));
    define(math, "SQRT2", Value(1.4142135623730951));

    Object* dateFn = makeClass(*this, g, "Date", dateCtor, dateProto);
    defineMethod(dateFn, "UTC", dateUTC);
    struct { const char* n; NativeFn f; } dateFns[] = {
        {"getTime", dateGetTime}, {"valueOf", dateGetTime}, {"getFullYear", dateGetFullYear}, {"getYear", dateGetYear},
        {"getMonth", dateGetMonth}, {"getDate", dateGetDate}, {"getDay", dateGetDay}, {"getHours", dateGetHours},
        {"getMinutes", dateGetMinutes}, {"getSeconds", dateGetSeconds}, {"getMilliseconds", dateGetMilliseconds},
        {"getUTCFullYear", dateGetFullYear}, {"getUTCMonth", dateGetMonth}, {"getUTCDate", dateGetDate},
        {"getUTCDay", dateGetDay}, {"getUTCHours", dateGetHours}, {"getUTCMinutes", dateGetMinutes},
        {"getUTCSeconds", dateGetSeconds}, {"getUTCMilliseconds", dateGetMilliseconds}, {"setTime", dateSetTime},
        {"toString", dateToString}};
    for (auto& m : dateFns) defineMethod(dateProto, m.n, m.f);
    define(dateProto, "getTimezoneOffset", Value(newFunction([](Engine&, const Value&, Args) { return Value(0); })));

    makeClass(*this, g, "Error", errorCtor, errorProto);
    define(errorProto, "message", Value("Error"));
    define(errorProto, "name", Value("Error"));
    defineMethod(errorProto, "toString", errorToString);

    struct { const char* n; NativeFn f; } globals[] = {
        {"getTimer", globalGetTimer}, {"random", globalRandom}, {"trace", globalTrace}, {"isNaN", globalIsNaN},
        {"isFinite", globalIsFinite}, {"parseInt", globalParseInt}, {"parseFloat", globalParseFloat},
        {"escape", globalEscape}, {"unescape", globalUnescape}, {"setInterval", globalSetInterval},
        {"clearInterval", globalClearInterval}, {"ASSetPropFlags", globalASSetPropFlags},
        {"setTimeout", globalSetInterval}, {"clearTimeout", globalClearInterval},
        {"fscommand", globalNothing}, {"loadVariables", globalNothing}, {"loadVariablesNum", globalNothing},
        {"loadMovieNum", globalNothing}, {"unloadMovieNum", globalNothing}, {"getURL", globalNothing},
        {"updateAfterEvent", soundNothing}, {"showRedrawRegions", soundNothing}};
    for (auto& m : globals) defineMethod(g, m.n, m.f);
    define(g, "NaN", Value(NAN));
    define(g, "Infinity", Value(INFINITY));

    // Broadcasters
    Object* asBroadcaster = newObject();
    define(g, "AsBroadcaster", Value(asBroadcaster));
    defineMethod(asBroadcaster, "initialize", initializeBroadcaster);
    keyObject = newObject();
    define(g, "Key", Value(keyObject));
    initializeBroadcaster(*this, Value(), std::vector<Value>{Value(keyObject)});
    defineMethod(keyObject, "isDown", keyIsDownFn);
    defineMethod(keyObject, "getCode", keyGetCode);
    defineMethod(keyObject, "getAscii", keyGetAscii);
    defineMethod(keyObject, "isToggled", keyIsToggled);
    struct { const char* n; int code; } keys[] = {
        {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40}, {"END", 35},
        {"ENTER", 13}, {"ESCAPE", 27}, {"HOME", 36}, {"INSERT", 45}, {"LEFT", 37}, {"PGDN", 34}, {"PGUP", 33},
        {"RIGHT", 39}, {"SHIFT", 16}, {"SPACE", 32}, {"TAB", 9}, {"UP", 38}, {"ALT", 18}};
    for (auto& k : keys) define(keyObject, k.n, Value(k.code));
    mouseObject = newObject();
    define(g, "Mouse", Value(mouseObject));
    initializeBroadcaster(*this, Value(), std::vector<Value>{Value(mouseObject)});
    defineMethod(mouseObject, "show", mouseShow);
    defineMethod(mouseObject, "hide", mouseShow);
    stageObject = newObject();
    define(g, "Stage", Value(stageObject));
    initializeBroadcaster(*this, Value(), std::vector<Value>{Value(stageObject)});
    {
        Property p{"width", Value(), kDontEnum, newFunction(stageWidth), nullptr};
        stageObject->props.push_back(p);
        Property q{"height", Value(), kDontEnum, newFunction(stageHeight), nullptr};
        stageObject->props.push_back(q);
        define(stageObject, "scaleMode", Value("showAll"), 0);
        define(stageObject, "align", Value(""), 0);
    }
    Object* selection = newObject();
    define(g, "Selection", Value(selection));
    for (const char* n : {"setSelection", "getBeginIndex", "getEndIndex", "getCaretIndex"})
        defineMethod(selection, n, soundNothing);
    defineMethod(selection, "setFocus", [](Engine& e, const Value&, Args a) {
        Value t = arg(a, 0);
        Clip* c = e.clipOf(t);
        if (!c && t.type == Value::String) c = e.resolveTarget(e.rootClip(), t.s);
        e.setFocus(c);
        return Value(c != nullptr);
    });
    defineMethod(selection, "getFocus", [](Engine& e, const Value&, Args) {
        return e.focus() ? Value(e.targetPath(e.focus(), false)) : Value::null();
    });
    Object* system = newObject();
    define(g, "System", Value(system));
    Object* caps = newObject();
    define(system, "capabilities", Value(caps));
    define(caps, "screenResolutionX", Value(720), 0);
    define(caps, "screenResolutionY", Value(576), 0);
    define(caps, "language", Value("en"), 0);

    makeClass(*this, g, "Color", colorCtor, colorProto);
    defineMethod(colorProto, "setRGB", colorSetRGB);
    defineMethod(colorProto, "getRGB", colorGetRGB);
    defineMethod(colorProto, "setTransform", colorSetTransform);
    defineMethod(colorProto, "getTransform", colorGetTransform);
    makeClass(*this, g, "Sound", soundCtor, soundProto);
    for (const char* n : {"attachSound", "start", "stop", "setVolume", "setPan", "loadSound", "setTransform"})
        defineMethod(soundProto, n, soundNothing);
    defineMethod(soundProto, "getVolume", soundGetVolume);
    defineMethod(soundProto, "getPan", [](Engine&, const Value&, Args) { return Value(0); });

    // Things from outside: kept, but they load nothing.
    for (const char* n : {"XML", "LoadVars", "LocalConnection", "XMLSocket", "NetConnection", "NetStream", "SharedObject"}) {
        Object* proto = newObject();
        makeClass(*this, g, n, [](Engine& e, const Value&, Args) {
            e.warn("a movie made an object for reaching outside; nothing is loaded or sent");
            return Value();
        }, proto);
        for (const char* m : {"load", "send", "sendAndLoad", "connect", "close", "parseXML", "getLocal", "flush"})
            defineMethod(proto, m, globalNothing);
    }

    Object* flash = newObject();
    define(g, "flash", Value(flash));
    Object* geom = newObject();
    define(flash, "geom", Value(geom));
    makeClass(*this, geom, "Point", pointCtor, pointProto);
    makeClass(*this, geom, "Rectangle", rectangleCtor, rectangleProto);
    makeClass(*this, geom, "Matrix", matrixCtor, matrixProto);
    defineMethod(matrixProto, "translate", matrixTranslate);
    defineMethod(matrixProto, "scale", matrixScale);
    defineMethod(matrixProto, "rotate", matrixRotate);
    defineMethod(matrixProto, "concat", matrixConcat);
    defineMethod(matrixProto, "identity", matrixIdentity);
    defineMethod(matrixProto, "invert", matrixInvert);
    defineMethod(matrixProto, "clone", matrixClone);
    defineMethod(matrixProto, "transformPoint", matrixTransformPoint);
    defineMethod(matrixProto, "createGradientBox", matrixCreateGradientBox);
    defineMethod(matrixProto, "createBox", matrixCreateBoxFn);
    defineMethod(matrixProto, "toString", toStringMatrix);
    makeClass(*this, geom, "ColorTransform", colorTransformCtor, colorTransformProto);
    Object* filters = newObject();
    define(flash, "filters", Value(filters));
    installFilterBuiltins(*this, filters);
    Object* display = newObject();
    define(flash, "display", Value(display));
    installBitmapBuiltins(*this, display);

    installClipBuiltins(*this);
    if (version_ < 6) {
        for (const char* n : {"setInterval", "clearInterval", "setTimeout", "clearTimeout", "Stage",
                              "AsBroadcaster", "System", "Selection", "TextField"})
            deleteProperty(g, n);
        deleteProperty(functionProto, "call");
        deleteProperty(functionProto, "apply");
        deleteProperty(keyObject, "addListener");
        deleteProperty(mouseObject, "addListener");
    }
    if (version_ < 7) deleteProperty(g, "Error");
    if (version_ < 8) deleteProperty(g, "flash");
}

} // namespace platform::swf::script
