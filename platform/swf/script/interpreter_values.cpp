// Comparisons of the interpreter and the values a push action carries.

#include "platform/swf/script/interpreter_internal.h"

#include <cmath>

namespace platform::swf::script {

Value Interpreter::less(const Value& a, const Value& b) {
    Value pa = e.toPrimitive(a), pb = e.toPrimitive(b);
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

void Interpreter::doPush(std::span<const uint8_t> b) {
    readPushValues(b, [&](PushValue&& v) {
        switch (v.kind) {
        case PushValue::Text: push(Value(std::move(v.text))); break;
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
