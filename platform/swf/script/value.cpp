#include "platform/swf/script/value.h"

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::swf::script {

namespace {
// The lower case of a letter as names compare in older movies: Latin, Greek, Cyrillic and
// Armenian letters and the full-width Latin ones (letters added to the character set later,
// such as U+023A, keep their case).
char32_t foldCase(char32_t c) {
    auto evenUpper = [&](char32_t a, char32_t b) { return c >= a && c <= b && (c - a) % 2 == 0; };
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (evenUpper(0x100, 0x136) || evenUpper(0x139, 0x147) || evenUpper(0x14A, 0x176) || evenUpper(0x179, 0x17D))
        return c + 1;
    if (c == 0x178) return 0xFF;
    if (c == 0x1C4 || c == 0x1C5 || c == 0x1C7 || c == 0x1C8 || c == 0x1CA || c == 0x1CB || c == 0x1F1 || c == 0x1F2)
        return (c == 0x1C4 || c == 0x1C7 || c == 0x1CA || c == 0x1F1) ? c + 2 : c + 1;
    if (evenUpper(0x1CD, 0x1DB) || evenUpper(0x1DE, 0x1EE) || evenUpper(0x1F8, 0x21E)) return c + 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (evenUpper(0x460, 0x480) || evenUpper(0x48A, 0x4BE) || evenUpper(0x4D0, 0x4F8)) return c + 1;
    if (c >= 0x4C1 && c <= 0x4CD && (c - 0x4C1) % 2 == 0) return c + 1;
    if (c >= 0x531 && c <= 0x556) return c + 48;
    if (evenUpper(0x1E00, 0x1E94) || evenUpper(0x1EA0, 0x1EF8)) return c + 1;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
    return c;
}
}  // namespace

uint8_t Engine::codeVersion() const { return ctx && ctx->function ? std::max<uint8_t>(5, version_) : version_; }

std::string propertyKey(const std::string& name, bool caseSensitive) {
    if (caseSensitive) return name;
    std::string k = name;
    bool wide = false;
    for (char& c : k) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        wide |= uint8_t(c) >= 0x80;
    }
    if (!wide) return k;
    std::u32string cps = utf8ToCodePointsBytewise(name);
    for (char32_t& c : cps) c = foldCase(c);
    return toUtf8(cps);
}

bool sameName(const std::string& a, const std::string& b, bool cs) {
    if (cs) return a == b;
    bool wide = false;
    if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
            wide |= uint8_t(x) >= 0x80 || uint8_t(y) >= 0x80;
            return x == y || ((x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z');
        }))
        return true;
    return (wide || std::any_of(a.begin(), a.end(), [](char x) { return uint8_t(x) >= 0x80; })) &&
           propertyKey(a, false) == propertyKey(b, false);
}

int32_t toInt32(double d) {
    if (!std::isfinite(d)) return 0;
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return int32_t(uint32_t(m));
}

int64_t toInteger(double d) {
    if (std::isnan(d)) return 0;
    constexpr double kLimit = 9007199254740992.0;
    return int64_t(std::trunc(std::clamp(d, -kLimit, kLimit)));
}

uint32_t toUint32(double d) { return uint32_t(toInt32(d)); }

double clampNumber(double d, double lo, double hi) { return std::isnan(d) ? lo : std::clamp(d, lo, hi); }

std::string numberToString(double d, int radix) {
    if (std::isnan(d) && radix != 10 && radix >= 2 && radix <= 36) {
        // NaN becomes the lowest 32-bit number, whose negation stays negative: its digits come
        // out below '0'.
        int32_t n = INT32_MIN;
        std::string out;
        do {
            out.insert(out.begin(), char('0' + n % radix));
            n /= radix;
        } while (n);
        return "-" + out;
    }
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return "0";
    if (radix != 10 && radix >= 2 && radix <= 36) {
        bool neg = d < 0;
        uint32_t u = neg ? uint32_t(-toInt32(d)) : toUint32(d);
        if (neg) u = uint32_t(-toInt32(d));
        std::string out;
        do {
            out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % radix]);
            u /= radix;
        } while (u);
        return neg ? "-" + out : out;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    std::string s = buf;
    // Exponents as the player writes them: 1e+21, 1e-7.
    if (auto e = s.find('e'); e != std::string::npos) {
        std::string mant = s.substr(0, e);
        char sign = s[e + 1];
        std::string digits = s.substr(e + 2);
        while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
        s = mant + "e" + sign + digits;
    }
    return s;
}

namespace {
// Version 4 texts: the number their longest leading decimal gives, 0 when there is none.
double leadingNumber(const std::string& s) {
    size_t p = 0;
    while (p < s.size() && std::isspace(uint8_t(s[p]))) ++p;
    const size_t start = p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    size_t digits = 0;
    while (p < s.size() && std::isdigit(uint8_t(s[p]))) ++p, ++digits;
    if (p < s.size() && s[p] == '.') {
        ++p;
        while (p < s.size() && std::isdigit(uint8_t(s[p]))) ++p, ++digits;
    }
    if (!digits) return 0;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        size_t q = p + 1;
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
        if (q < s.size() && std::isdigit(uint8_t(s[q]))) {
            p = q;
            while (p < s.size() && std::isdigit(uint8_t(s[p]))) ++p;
        }
    }
    return std::strtod(s.substr(start, p - start).c_str(), nullptr);
}
}  // namespace

double stringToNumber(const std::string& s, uint8_t version) {
    if (version < 5) return leadingNumber(s);
    // White space may lead the number, not follow it.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(uint8_t(s[a]))) ++a;
    if (a == b) return NAN;
    std::string t = s.substr(a, b - a);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        if (version < 6) return NAN;
        char* end = nullptr;
        long long v = std::strtoll(t.c_str() + 2, &end, 16);
        return *end ? NAN : double(int32_t(uint32_t(v)));
    }
    // From version 6 a number written with a leading zero and no white space before it is octal,
    // kept to 32 bits as hexadecimal is; its sign applies after.
    if (version >= 6 && a == 0) {
        size_t d = (t[0] == '+' || t[0] == '-') ? 1 : 0;
        if (t.size() > d + 1 && t[d] == '0' &&
            std::all_of(t.begin() + long(d), t.end(), [](char c) { return c >= '0' && c <= '7'; })) {
            uint32_t v = 0;
            for (size_t i = d; i < t.size(); ++i) v = v * 8 + uint32_t(t[i] - '0');
            const double n = double(int32_t(v));
            return t[0] == '-' ? -n : n;
        }
    }
    for (char c : t)
        if (!(std::isdigit(uint8_t(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return NAN;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return NAN;
    return v;
}

double toNumber(Engine& e, const Value& v) {
    switch (v.type) {
    case Value::Undefined:
    case Value::Null: return e.version() >= 7 ? NAN : 0;
    case Value::Bool: return v.b ? 1 : 0;
    case Value::Number: return v.n;
    case Value::String: return stringToNumber(v.s, e.version());
    case Value::Obj: {
        Value p = e.toPrimitive(v);
        if (p.type == Value::Obj) return NAN;
        return toNumber(e, p);
    }
    }
    return NAN;
}

std::string toString(Engine& e, const Value& v) {
    switch (v.type) {
    case Value::Undefined: return e.version() >= 7 ? "undefined" : "";
    case Value::Null: return "null";
    case Value::Bool:
        if (e.codeVersion() < 5) return v.b ? "1" : "0";
        return v.b ? "true" : "false";
    case Value::Number: return numberToString(v.n);
    case Value::String: return v.s;
    case Value::Obj: {
        if (v.o->kind == Object::MovieClip)
            return v.o->clip ? e.targetPath(v.o->clip, false) : std::string();  // removed: no path
        Value p = e.toPrimitive(v, true);
        if (p.type == Value::Obj) return v.o->kind == Object::Function ? "[type Function]" : "[type Object]";
        return toString(e, p);
    }
    }
    return {};
}

bool toBoolean(const Value& v, uint8_t version) {
    switch (v.type) {
    case Value::Undefined:
    case Value::Null: return false;
    case Value::Bool: return v.b;
    case Value::Number: return !(v.n == 0 || std::isnan(v.n));
    case Value::String:
        if (version >= 7) return !v.s.empty();
        {
            double d = stringToNumber(v.s, version);
            return !(d == 0 || std::isnan(d));
        }
    case Value::Obj: return true;
    }
    return false;
}

const char* typeOf(const Value& v) {
    switch (v.type) {
    case Value::Undefined: return "undefined";
    case Value::Null: return "null";
    case Value::Bool: return "boolean";
    case Value::Number: return "number";
    case Value::String: return "string";
    case Value::Obj:
        if (v.o->kind == Object::MovieClip) return "movieclip";
        if (v.o->kind == Object::Function) return "function";
        return "object";
    }
    return "undefined";
}

}  // namespace platform::swf::script
