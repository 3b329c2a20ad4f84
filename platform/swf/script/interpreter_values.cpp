// Comparisons of the interpreter and the values a push action carries.

#include "platform/swf/script/interpreter_internal.h"

#include <bit>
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
    if (a.isNullish() || b.isNullish()) return false;
    if (a.type == Value::Number && b.type == Value::String) return a.n == stringToNumber(b.s, e.version());
    if (a.type == Value::String && b.type == Value::Number) return stringToNumber(a.s, e.version()) == b.n;
    if (a.type == Value::Bool) return equals(Value(a.b ? 1.0 : 0.0), b);
    if (b.type == Value::Bool) return equals(a, Value(b.b ? 1.0 : 0.0));
    if (a.type == Value::Obj) {
        Value p = e.toPrimitive(a);
        if (p.type == Value::Obj) return false;
        return equals(p, b);
    }
    if (b.type == Value::Obj) {
        Value p = e.toPrimitive(b);
        if (p.type == Value::Obj) return false;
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
    case Value::Number: return a.n == b.n;
    case Value::String: return a.s == b.s;
    case Value::Obj:
        if (a.o->kind == Object::MovieClip && b.o->kind == Object::MovieClip && a.o->clip && a.o->clip == b.o->clip)
            return true;
        return a.o == b.o;
    }
    return false;
}

void Interpreter::doPush(std::span<const uint8_t> b) {
    size_t p = 0;
    auto need = [&](size_t n) { return b.size() - p >= n; };
    while (p < b.size()) {
        uint8_t type = b[p++];
        switch (type) {
        case 0: push(Value(cstr(b, p))); break;
        case 1: {
            if (!need(4)) return;
            float f = std::bit_cast<float>(platform::bytes::readU32(b.data() + p));
            p += 4;
            push(double(f));
            break;
        }
        case 2: push(Value::null()); break;
        case 3: push(Value()); break;
        case 4: {
            if (!need(1)) return;
            uint8_t r = b[p++];
            push(r < c.regs.size() ? c.regs[r] : Value());
            break;
        }
        case 5:
            if (!need(1)) return;
            push(Value(b[p++] != 0));
            break;
        case 6: {
            if (!need(8)) return;
            // Two little-endian halves, the high half first.
            uint64_t hi = platform::bytes::readU32(b.data() + p), lo = platform::bytes::readU32(b.data() + p + 4);
            double d = std::bit_cast<double>(hi << 32 | lo);
            p += 8;
            push(d);
            break;
        }
        case 7: {
            if (!need(4)) return;
            int32_t i = int32_t(platform::bytes::readU32(b.data() + p));
            p += 4;
            push(double(i));
            break;
        }
        case 8:
        case 9: {
            size_t n = type == 8 ? 1 : 2;
            if (!need(n)) return;
            size_t index = n == 2 ? platform::bytes::readU16(b.data() + p) : b[p];
            p += n;
            push(c.pool && index < c.pool->size() ? Value((*c.pool)[index]) : Value());
            break;
        }
        default: return;
        }
    }
}

}  // namespace platform::swf::script
