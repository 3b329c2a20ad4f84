/*
 * Converts script values to keys, numbers, strings, booleans and type names as the player does in
 * each movie version. toNumber, toString and toBoolean switch on the value's type and send objects
 * through the engine's toPrimitive. The version decides several cases: undefined reads as 0 or ""
 * before version 7, strings are read by their leading number before version 5, and hexadecimal
 * text is accepted from version 6. The integer helpers wrap or clamp doubles so that NaN and
 * infinities never reach a cast.
 */
#include "platform/swf/script/value.h"

#include "platform/swf/script/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::swf::script {

// Caseless keys fold only ASCII A to Z, so "Foo" becomes "foo"; other bytes are kept as they are.
std::string propertyKey(const std::string& name, bool caseSensitive) {
    if (caseSensitive) return name;
    std::string k = name;
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return k;
}

int32_t toInt32(double d) {
    if (!std::isfinite(d)) return 0;
    // The truncated value is taken modulo 2^32 and moved into 0 to 2^32-1 before the cast:
    // 4294967297.5 gives 1, -1 gives -1, and 2147483648 gives -2147483648.
    double m = std::fmod(std::trunc(d), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return int32_t(uint32_t(m));
}

int64_t toInteger(double d) {
    if (std::isnan(d)) return 0;
    // Clamped to plus or minus 2^53, so infinities become those limits and NaN becomes 0.
    constexpr double kLimit = 9007199254740992.0;
    return int64_t(std::trunc(std::clamp(d, -kLimit, kLimit)));
}

uint32_t toUint32(double d) { return uint32_t(toInt32(d)); }

// NaN becomes the lower bound.
double clampNumber(double d, double lo, double hi) { return std::isnan(d) ? lo : std::clamp(d, lo, hi); }

std::string numberToString(double d, int radix) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return "0";
    // Only radixes from 2 to 36 other than 10 take this path; any other radix prints in decimal.
    // The value passes through toInt32, so fractions are dropped: -255.9 in radix 16 prints "-ff".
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
    // Fifteen significant digits, so 0.1 + 0.2 prints "0.3".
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
    // Skips leading whitespace, then takes an optional sign, digits and an optional fraction: "
    // 12.5abc" gives 12.5 and "abc" gives 0.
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
    // A sign or point without digits gives 0.
    if (!digits) return 0;
    // An exponent counts only when a digit follows: "1e" gives 1, "2e3x" gives 2000.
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
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(uint8_t(s[a]))) ++a;
    // Only leading whitespace is skipped: an empty or blank text gives NaN, and "12 " fails the
    // character check below.
    if (a == b) return NAN;
    std::string t = s.substr(a, b - a);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        // Version 5 rejects hexadecimal. From version 6 any trailing non-hex character gives NaN
        // and the value wraps to 32 bits, so "0xFFFFFFFF" gives -1. "0x" alone skips this branch
        // and fails the character check.
        if (version < 6) return NAN;
        char* end = nullptr;
        long long v = std::strtoll(t.c_str() + 2, &end, 16);
        return *end ? NAN : double(int32_t(uint32_t(v)));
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
    // Undefined and null read as 0 before version 7 and as NaN from version 7 on.
    case Value::Null: return e.version() >= 7 ? NAN : 0;
    case Value::Bool: return v.b ? 1 : 0;
    case Value::Number: return v.n;
    case Value::String: return stringToNumber(v.s, e.version());
    case Value::Obj: {
        Value p = e.toPrimitive(v);
        // An object that gives no primitive reads as NaN.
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
    case Value::Bool: return v.b ? "true" : "false";
    case Value::Number: return numberToString(v.n);
    case Value::String: return v.s;
    case Value::Obj: {
        // A movie clip still attached to its clip prints as its target path.
        if (v.o->kind == Object::MovieClip && v.o->clip) return e.targetPath(v.o->clip, false);
        Value p = e.toPrimitive(v, true);
        // An object with no primitive prints as "[type Function]" or "[type Object]".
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
        // From version 7 any non-empty text is true. Earlier versions read the text as a number,
        // so "0" and "abc" are false and "2" is true.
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
        // Movie clips and functions have their own type names; any other object is "object".
        if (v.o->kind == Object::MovieClip) return "movieclip";
        if (v.o->kind == Object::Function) return "function";
        return "object";
    }
    return "undefined";
}

}  // namespace platform::swf::script
