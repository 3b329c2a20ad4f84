// Comparisons of the interpreter and the values a push action carries.

#include "platform/swf/script/interpreter_internal.h"

#include <cmath>

namespace platform::swf::script {

Value Interpreter::less(const Value& a, const Value& b) {
    // Objects compare by their valueOf alone: one that gives an object makes the comparison false
    // there and then (the right operand not converted); one without valueOf compares as undefined
    // (from version 8 as no number); a clip as no number.
    bool objectValue = false;
    auto operand = [&](const Value& v) {
        if (!v.isObject()) return v;
        Object* o = v.o;
        if (o->kind == Object::MovieClip || o->kind == Object::TextField) return Value(NAN);
        if (o->kind == Object::Boxed || o->kind == Object::Date) return o->inner;
        Value fn = e.getMember(o, "valueOf", v, false);
        if (!fn.isObject() || fn.o->kind != Object::Function) return e.version() >= 8 ? Value(NAN) : Value();
        Value p = e.call(fn, v, {});
        objectValue = p.isObject();
        return p;
    };
    Value pa = operand(a);
    if (objectValue) return Value(false);
    Value pb = operand(b);
    if (objectValue) return Value(false);
    if (pa.type == Value::String && pb.type == Value::String) return Value(pa.s < pb.s);
    double x = toNumber(e, pa), y = toNumber(e, pb);
    if (std::isnan(x) || std::isnan(y)) return Value();
    return Value(x < y);
}

bool Interpreter::equals(const Value& a, const Value& b) {
    if (a.type == b.type) return strictEquals(a, b);
    if (a.isNullish() && b.isNullish()) return true;
    // An object that gives no primitive equals undefined and null.
    if (a.isNullish() && b.type == Value::Obj) return e.toPrimitive(b).type == Value::Obj;
    if (b.isNullish() && a.type == Value::Obj) return e.toPrimitive(a).type == Value::Obj;
    if (a.isNullish() || b.isNullish()) return false;
    if (a.type == Value::Number && b.type == Value::String) return a.n == stringToNumber(b.s, e.version());
    if (a.type == Value::String && b.type == Value::Number) return stringToNumber(a.s, e.version()) == b.n;
    if (a.type == Value::Bool) return equals(Value(a.b ? 1.0 : 0.0), b);
    if (b.type == Value::Bool) return equals(a, Value(b.b ? 1.0 : 0.0));
    if (a.type == Value::Obj) {
        // An object that gives no primitive compares as undefined.
        Value p = e.toPrimitive(a);
        if (p.type == Value::Obj) p = Value();
        return equals(p, b);
    }
    if (b.type == Value::Obj) {
        Value p = e.toPrimitive(b);
        if (p.type == Value::Obj) p = Value();
        return equals(a, p);
    }
    return false;
}

bool Interpreter::strictEquals(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case Value::Undefined:
    case Value::Null: return true;
    case Value::Bool: return a.b == b.b;
    // NaN equals NaN here.
    case Value::Number: return a.n == b.n || (std::isnan(a.n) && std::isnan(b.n));
    case Value::String: return a.s == b.s;
    case Value::Obj:
        if (a.o->kind == Object::MovieClip && b.o->kind == Object::MovieClip && a.o->clip && a.o->clip == b.o->clip)
            return true;
        return a.o == b.o;
    }
    return false;
}

// Movies of version 5 and earlier write their texts in the Western code page, not UTF-8.
std::string codePageText(const std::string& s) {
    if (std::all_of(s.begin(), s.end(), [](char ch) { return uint8_t(ch) < 0x80; })) return s;
    static const char16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                     0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    std::u32string cps;
    for (char ch : s) {
        const uint8_t u = uint8_t(ch);
        cps.push_back(u >= 0x80 && u < 0xA0 ? char32_t(k80[u - 0x80]) : char32_t(u));
    }
    return toUtf8(cps);
}

std::string Interpreter::codeText(std::string s) const { return e.version() <= 5 ? codePageText(s) : s; }

void Interpreter::doPush(std::span<const uint8_t> b) {
    readPushValues(b, [&](PushValue&& v) {
        switch (v.kind) {
        case PushValue::Text: push(Value(codeText(std::move(v.text)))); break;
        case PushValue::Number: push(v.number); break;
        case PushValue::Null: push(Value::null()); break;
        case PushValue::Undefined: push(Value()); break;
        case PushValue::Register: push(v.index < c.regs.size() ? c.regs[v.index] : Value()); break;
        case PushValue::Bool: push(Value(v.flag)); break;
        case PushValue::Constant: push(c.pool && v.index < c.pool->size() ? Value((*c.pool)[v.index]) : Value()); break;
        }
    });
}

}  // namespace platform::swf::script
