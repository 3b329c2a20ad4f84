// Number, Boolean, Math and Date.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace platform::swf::script {

namespace {

// -- Number, Boolean
Value numberCtor(Engine& e, const Value& s, Args a) {
    // When the constructor runs under construct (self is a fresh plain object whose prototype is
    // Number's), the object becomes a boxed number. Called as a plain function, it only converts:
    // Number("3") gives 3, and no argument gives 0.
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
    // An undefined radix counts as 10, and any other radix goes through toInt32 first.
    int radix = a.empty() || a[0].isUndefined() ? 10 : toInt32(num(e, a, 0));
    return Value(script::numberToString(toNumber(e, v), radix));
}
Value numberValueOf(Engine& e, const Value& s, Args) {
    Value v = s.type == Value::Obj && s.o->kind == Object::Boxed ? s.o->inner : s;
    return Value(toNumber(e, v));
}
Value booleanCtor(Engine& e, const Value& s, Args a) {
    // The same object test as Number's. Boolean() called with no argument returns undefined,
    // whereas new Boolean() wraps false.
    bool v = toBoolean(arg(a, 0), e.version());
    if (Object* o = self(s); o && o->kind == Object::Plain && o->proto == e.booleanProto) {
        o->kind = Object::Boxed;
        o->className = "Boolean";
        o->inner = Value(v);
        return Value(o);
    }
    // Called without a value, it gives none.
    if (a.empty()) return {};
    return Value(v);
}
// The boxed value is unwrapped before conversion, so a Boolean object prints its own value rather
// than the truth of being an object.
Value booleanToString(Engine& e, const Value& s, Args) {
    Value v = s.type == Value::Obj && s.o->kind == Object::Boxed ? s.o->inner : s;
    return Value(toBoolean(v, e.version()) ? "true" : "false");
}
Value booleanValueOf(Engine& e, const Value& s, Args) {
    Value v = s.type == Value::Obj && s.o->kind == Object::Boxed ? s.o->inner : s;
    return Value(toBoolean(v, e.version()));
}

// -- Math
#define MATH1(name, expr)                                                                                              \
    Value name(Engine& e, const Value&, Args a) {                                                                      \
        double x = num(e, a, 0);                                                                                       \
        (void)x;                                                                                                       \
        return Value(expr);                                                                                            \
    }
// Each function converts only its first argument through num. mathRound is floor(x + 0.5), so
// halves go up: 2.5 gives 3 and -2.5 gives -2.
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
// Each argument is converted, the missing second one too (undefined), before any NaN decides.
Value mathMinMax(Engine& e, Args a, bool max) {
    // No arguments gives the identity of the fold: -Infinity for max and Infinity for min.
    if (a.empty()) return Value(max ? -INFINITY : INFINITY);
    double m = max ? -INFINITY : INFINITY;
    bool nan = false;
    // At least two arguments are converted, so a lone argument still has a missing second one
    // converted after it. The NaN flag is kept because std::max(m, NaN) returns m: without the
    // flag, a NaN would be dropped instead of taking over the result.
    for (size_t i = 0; i < std::max<size_t>(a.size(), 2); ++i) {
        double x = num(e, a, i);
        nan = nan || std::isnan(x);
        m = max ? std::max(m, x) : std::min(m, x);
    }
    return Value(nan ? NAN : m);
}
Value mathMax(Engine& e, const Value&, Args a) { return mathMinMax(e, a, true); }
Value mathMin(Engine& e, const Value&, Args a) { return mathMinMax(e, a, false); }
// The value is drawn from the engine's generator, in the half-open range [0, 1).
Value mathRandom(Engine& e, const Value&, Args) { return Value(std::uniform_real_distribution<double>(0, 1)(e.rng())); }

// -- Date (on the frame clock: the movie starts at a fixed moment)
constexpr double kEpochStart = 1.1e12;  // a fixed start, so every run gives the same dates
// A self that is not a Date gives NaN, and so does a time beyond ±8.64e15 ms, so every getter
// answers NaN for both.
double dateValue(const Value& s) {
    double t = s.type == Value::Obj && s.o->kind == Object::Date ? s.o->inner.n : NAN;
    // The date type's range; beyond it a time has no calendar parts.
    return std::abs(t) <= 8.64e15 ? t : NAN;
}
// Year, month, day, hours, minutes, seconds as milliseconds; NaN when a part is not a finite number
// or the year is outside what the date type can hold.
double dateFromParts(Engine& e, Args a) {
    // The day defaults to 1 and the time to 0. With exactly two arguments only the year and month
    // are read. Any non-finite part, NaN included, makes the whole date NaN.
    double parts[6] = {num(e, a, 0), num(e, a, 1), 1, 0, 0, 0};
    for (size_t i = 2; i < 6 && i < a.size(); ++i) parts[i] = num(e, a, i);
    for (double p : parts)
        if (!std::isfinite(p)) return NAN;
    // A year below 100 counts from 1900, as tm_year does: 99 means 1999 and stays 99. A full year
    // is shifted: 2005 becomes 105.
    double y = parts[0] < 100 ? parts[0] : parts[0] - 1900;
    // The bound keeps the year within int before it is stored in tm_year.
    if (std::abs(y) > 300000) return NAN;
    std::tm tm{};
    tm.tm_year = int(y);
    tm.tm_mon = toInt32(parts[1]);
    tm.tm_mday = toInt32(parts[2]);
    tm.tm_hour = toInt32(parts[3]);
    tm.tm_min = toInt32(parts[4]);
    tm.tm_sec = toInt32(parts[5]);
    // timegm reads the fields as UTC and, like mktime, carries overflowing fields: month 12 of
    // 2005 becomes January 2006. toInt32 drops fractional seconds, and the constructor adds the
    // seventh argument in milliseconds on top.
    return double(timegm(&tm)) * 1000;
}
Value dateCtor(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    // Called without an object, Date gives the text of the current time rather than a number.
    if (!o) return Value(toString(e, Value(kEpochStart + e.timeMs())));
    o->kind = Object::Date;
    o->className = "Date";
    // "Now" is the fixed start plus the engine's clock, in milliseconds. One argument is a time in
    // milliseconds; two or more are calendar parts.
    double t = kEpochStart + e.timeMs();
    if (a.size() == 1) t = num(e, a, 0);
    else if (a.size() >= 2) {
        t = dateFromParts(e, a);
        if (a.size() > 6) t += num(e, a, 6);
    }
    o->inner = Value(t);
    // Returns undefined; construct then hands back the object it made.
    return {};
}
std::tm dateParts(double t) {
    // Flooring keeps times before the epoch correct: -1 ms gives second -1, which is 23:59:59 on
    // the day before.
    time_t secs = time_t(std::floor(t / 1000));
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}
Value dateGetTime(Engine&, const Value& s, Args) { return Value(dateValue(s)); }
#define DATEPART(name, expr)                                                                                           \
    Value name(Engine&, const Value& s, Args) {                                                                        \
        double t = dateValue(s);                                                                                       \
        if (std::isnan(t)) return Value(NAN);                                                                          \
        std::tm tm = dateParts(t);                                                                                     \
        (void)tm;                                                                                                      \
        return Value(double(expr));                                                                                    \
    }
// getYear answers years since 1900 (2005 gives 105). getMilliseconds uses fmod, so a negative time
// gives a negative part: -1 gives -1.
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
    // Only a Date is changed. The return value passes through dateValue, so a time out of range
    // reads back as NaN.
    if (Object* o = self(s); o && o->kind == Object::Date) o->inner = Value(num(e, a, 0));
    return Value(dateValue(s));
}
Value dateToString(Engine&, const Value& s, Args) {
    double t = dateValue(s);
    if (std::isnan(t)) return Value("Invalid Date");
    std::tm tm = dateParts(t);
    char buf[64];
    // The text is always UTC. Time 0 gives "Thu Jan  1 00:00:00 GMT+0000 1970", where %e pads the
    // day with a space.
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S GMT+0000 %Y", &tm);
    return Value(std::string(buf));
}
// Unlike the constructor, a seventh argument (milliseconds) is not added here.
Value dateUTC(Engine& e, const Value&, Args a) { return Value(dateFromParts(e, a)); }

}  // namespace

void installNumberBuiltins(Engine& e, Object* g) {
    // makeClass ties the constructor to the shared numberProto, which is the prototype numberCtor
    // checks for when it decides whether to box.
    Object* numberFn = makeClass(e, g, "Number", numberCtor, e.numberProto);
    e.define(numberFn, "MAX_VALUE", Value(1.79769313486231e+308));
    e.define(numberFn, "MIN_VALUE", Value(4.94065645841247e-324));
    e.define(numberFn, "NaN", Value(NAN));
    e.define(numberFn, "POSITIVE_INFINITY", Value(INFINITY));
    e.define(numberFn, "NEGATIVE_INFINITY", Value(-INFINITY));
    e.defineMethod(e.numberProto, "toString", numberToStringFn);
    e.defineMethod(e.numberProto, "valueOf", numberValueOf);
    makeClass(e, g, "Boolean", booleanCtor, e.booleanProto);
    e.defineMethod(e.booleanProto, "toString", booleanToString);
    e.defineMethod(e.booleanProto, "valueOf", booleanValueOf);

    // Math is a plain object, not a class: its functions take no self, and nothing constructs it.
    Object* math = e.newObject();
    e.define(g, "Math", Value(math));
    struct {
        const char* n;
        NativeFn f;
    } mathFns[] = {{"abs", mathAbs},     {"acos", mathAcos},     {"asin", mathAsin},   {"atan", mathAtan},
                   {"atan2", mathAtan2}, {"ceil", mathCeil},     {"cos", mathCos},     {"exp", mathExp},
                   {"floor", mathFloor}, {"log", mathLog},       {"max", mathMax},     {"min", mathMin},
                   {"pow", mathPow},     {"random", mathRandom}, {"round", mathRound}, {"sin", mathSin},
                   {"sqrt", mathSqrt},   {"tan", mathTan}};
    for (auto& m : mathFns) e.defineMethod(math, m.n, m.f);
    e.define(math, "PI", Value(3.141592653589793));
    e.define(math, "E", Value(2.718281828459045));
    e.define(math, "LN2", Value(0.6931471805599453));
    e.define(math, "LN10", Value(2.302585092994046));
    e.define(math, "LOG2E", Value(1.4426950408889634));
    e.define(math, "LOG10E", Value(0.4342944819032518));
    e.define(math, "SQRT1_2", Value(0.7071067811865476));
    e.define(math, "SQRT2", Value(1.4142135623730951));
}

void installDateBuiltins(Engine& e, Object* g) {
    // Date.UTC is defined on the constructor itself, not on its prototype.
    Object* dateFn = makeClass(e, g, "Date", dateCtor, e.dateProto);
    e.defineMethod(dateFn, "UTC", dateUTC);
    struct {
        const char* n;
        NativeFn f;
    } dateFns[] = {{"getTime", dateGetTime},
                   {"valueOf", dateGetTime},
                   {"getFullYear", dateGetFullYear},
                   {"getYear", dateGetYear},
                   {"getMonth", dateGetMonth},
                   {"getDate", dateGetDate},
                   {"getDay", dateGetDay},
                   {"getHours", dateGetHours},
                   {"getMinutes", dateGetMinutes},
                   {"getSeconds", dateGetSeconds},
                   {"getMilliseconds", dateGetMilliseconds},
                   {"getUTCFullYear", dateGetFullYear},
                   {"getUTCMonth", dateGetMonth},
                   {"getUTCDate", dateGetDate},
                   {"getUTCDay", dateGetDay},
                   {"getUTCHours", dateGetHours},
                   {"getUTCMinutes", dateGetMinutes},
                   {"getUTCSeconds", dateGetSeconds},
                   {"getUTCMilliseconds", dateGetMilliseconds},
                   {"setTime", dateSetTime},
                   {"toString", dateToString}};
    // The getUTC names share the plain getters, because every part is computed with gmtime.
    for (auto& m : dateFns) e.defineMethod(e.dateProto, m.n, m.f);
    // The offset is always 0, matching the UTC parts and the "GMT+0000" in toString.
    e.define(e.dateProto, "getTimezoneOffset",
             Value(e.newFunction([](Engine&, const Value&, Args) { return Value(0); })));
}

}  // namespace platform::swf::script
