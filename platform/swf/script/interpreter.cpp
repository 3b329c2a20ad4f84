// The action interpreter: what each action record does to the stack, registers and scope chain of
// a call, run by the loop of action_loop.h; blocks (with, try) run as nested ranges of the same code.

#include "platform/swf/script/action_record.h"
#include "platform/swf/script/interpreter_internal.h"

#include <cmath>
#include <optional>
#include <random>

namespace platform::swf::script {

// Inline: the loop below is its only caller, and a call per record would cost the engine's loop.
[[gnu::always_inline]] inline std::optional<Interpreter::Status> Interpreter::step(const ActionRecord& rec, size_t& pc,
                                                                                   size_t start, size_t end) {
    const auto code = c.code;
    const uint8_t op = rec.code;
    const std::span<const uint8_t> b = rec.body;
    switch (op) {
    // SWF 3
    case 0x04:
        if (Clip* t = target()) e.gotoFrame(t, t->frame + 1, false);
        break;
    case 0x05:
        if (Clip* t = target()) {
            if (t->frame > 0) e.gotoFrame(t, t->frame - 1, false);
            else t->playing = false;
        }
        break;
    case 0x06:
        if (Clip* t = target()) t->playing = true;
        break;
    case 0x07:
        if (Clip* t = target()) t->playing = false;
        break;
    case 0x08: break;  // quality
    case 0x09: e.stopAllSounds(); break;
    case 0x81:
        if (Clip* t = target(); t && b.size() >= 2) e.gotoFrame(t, u16(b, 0), t->playing);
        break;
    case 0x83: {
        size_t p = 0;
        std::string url = cstr(b, p), win = cstr(b, p);
        e.getURL(url, win, target());
        break;
    }
    case 0x8A: {  // WaitForFrame: every frame is loaded
        break;
    }
    case 0x8B: {
        size_t p = 0;
        setTarget(cstr(b, p));
        break;
    }
    case 0x8C: {
        size_t p = 0;
        std::string label = cstr(b, p);
        if (Clip* t = target()) {
            auto f = e.frameOf(t, Value(label));
            if (f) e.gotoFrame(t, *f, t->playing);
        }
        break;
    }
    // SWF 4
    case 0x96: doPush(b); break;
    case 0x17: pop(); break;
    case 0x0A: {
        double y = popNum(), x = popNum();
        push(x + y);
        break;
    }
    case 0x0B: {
        double y = popNum(), x = popNum();
        push(x - y);
        break;
    }
    case 0x0C: {
        double y = popNum(), x = popNum();
        push(x * y);
        break;
    }
    case 0x0D: {
        double y = popNum(), x = popNum();
        if (y == 0 && e.version() < 5) push(Value("#ERROR#"));
        else push(x / y);
        break;
    }
    case 0x0E: {
        double y = popNum(), x = popNum();
        pushBool(x == y);
        break;
    }
    case 0x0F: {
        double y = popNum(), x = popNum();
        pushBool(x < y);
        break;
    }
    case 0x10: {
        Value y = pop(), x = pop();
        pushBool(toBoolean(x, e.version()) && toBoolean(y, e.version()));
        break;
    }
    case 0x11: {
        Value y = pop(), x = pop();
        pushBool(toBoolean(x, e.version()) || toBoolean(y, e.version()));
        break;
    }
    case 0x12: pushBool(!toBoolean(pop(), e.version())); break;
    case 0x13: {
        std::string y = popStr(), x = popStr();
        pushBool(x == y);
        break;
    }
    case 0x14: push(double(utf8Length(popStr()))); break;
    case 0x31: push(double(utf8Length(popStr()))); break;
    case 0x21: {
        std::string y = popStr(), x = popStr();
        push(e.checkString(x + y));
        break;
    }
    case 0x15:
    case 0x35: {
        double count = popNum(), index = popNum();
        std::string s = popStr();
        push(utf8Substr(s, toInteger(index) - 1, toInteger(count)));
        break;
    }
    case 0x29: {
        std::string y = popStr(), x = popStr();
        pushBool(x < y);
        break;
    }
    case 0x68: {
        std::string y = popStr(), x = popStr();
        pushBool(x > y);
        break;
    }
    case 0x18: {
        double d = popNum();
        push(std::isfinite(d) ? std::trunc(d) : (std::isnan(d) ? 0.0 : d));
        break;
    }
    case 0x32:
    case 0x36: {
        std::u32string s = utf8ToCodePointsBytewise(popStr());
        push(s.empty() ? 0.0 : double(s[0]));
        break;
    }
    case 0x33:
    case 0x37: {
        uint32_t code32 = toUint32(popNum());
        push(toUtf8(std::u32string(1, char32_t(code32 & 0x1FFFFF))));
        break;
    }
    case 0x99: {
        int16_t off = int16_t(u16(b, 0));
        size_t to = size_t(int64_t(pc) + off);
        if (int64_t(pc) + off < 0 || to > code.size()) return Status{Exit::End, end};
        if (to < start || to > end) return Status{Exit::Jump, to};
        pc = to;
        break;
    }
    case 0x9D: {
        int16_t off = int16_t(u16(b, 0));
        if (toBoolean(pop(), e.version())) {
            size_t to = size_t(int64_t(pc) + off);
            if (int64_t(pc) + off < 0 || to > code.size()) return Status{Exit::End, end};
            if (to < start || to > end) return Status{Exit::Jump, to};
            pc = to;
        }
        break;
    }
    case 0x9E: {  // Call: a frame's actions as a subroutine
        Value v = pop();
        Clip* t = target();
        if (v.type == Value::String && v.s.find(':') != std::string::npos) {
            t = e.resolveTarget(t, v.s.substr(0, v.s.rfind(':')));
            v = Value(v.s.substr(v.s.rfind(':') + 1));
        }
        if (!t || !t->frames) break;
        auto f = e.frameOf(t, v);
        if (!f || *f >= t->frames->size()) break;
        for (auto& a : (*t->frames)[*f].actions) e.runActions(a, t);
        break;
    }
    case 0x1C: push(getVariable(popStr())); break;
    case 0x1D: {
        Value v = pop();
        std::string n = popStr();
        setVariable(n, v);
        break;
    }
    case 0x9A: {
        uint8_t flags = b.empty() ? 0 : b[0];
        Value win = pop(), url = pop();
        if (flags & 0x40) {  // target is a clip: loadMovie / loadVariables
            e.getURL(toString(e, url), toString(e, win), target());
        } else {
            e.getURL(toString(e, url), toString(e, win), target());
        }
        break;
    }
    case 0x9F: {
        if (b.empty()) break;
        uint8_t flags = b[0];
        uint16_t bias = (flags & 2) ? u16(b, 1) : 0;
        gotoValue(target(), pop(), flags & 1, bias);
        break;
    }
    case 0x20: {
        Value v = pop();
        if (v.type == Value::Obj && v.o->clip) c.targetObj = v.o->clip->obj;
        else setTarget(toString(e, v));
        break;
    }
    case 0x22: {
        int idx = toInt32(popNum());
        Value t = pop();
        Clip* cl = targetOf(t);
        push(cl ? e.clipProperty(cl, idx) : Value());
        break;
    }
    case 0x23: {
        Value v = pop();
        int idx = toInt32(popNum());
        Value t = pop();
        if (Clip* cl = targetOf(t)) e.setClipProperty(cl, idx, v);
        break;
    }
    case 0x24: {
        double depth = popNum();
        std::string name = popStr();
        Clip* src = targetOf(pop());
        if (src) e.duplicateClip(src, name, int32_t(clampNumber(depth, -1e9, 1e9)) - 16384, nullptr);
        break;
    }
    case 0x25: {
        if (Clip* cl = targetOf(pop())) e.removeClip(cl);
        break;
    }
    case 0x27: {
        Clip* cl = targetOf(pop());
        bool lock = toBoolean(pop(), e.version());
        bool constrain = toBoolean(pop(), e.version());
        std::optional<Rect> box;
        if (constrain) {
            double y2 = popNum(), x2 = popNum(), y1 = popNum(), x1 = popNum();
            auto tw = [](double v) { return int32_t(clampNumber(v * 20, -1e9, 1e9)); };
            box = Rect{tw(x1), tw(x2), tw(y1), tw(y2)};
        }
        if (cl) e.startDrag(cl, lock, box);
        break;
    }
    case 0x28: e.stopDrag(); break;
    case 0x8D: pop(); break;  // WaitForFrame2: loaded
    case 0x26: e.trace(popStr()); break;
    case 0x34: push(std::floor(e.timeMs())); break;
    case 0x30: {
        double max = popNum();
        int32_t m = toInt32(max);
        push(m <= 0 ? 0.0 : double(std::uniform_int_distribution<int32_t>(0, m - 1)(e.rng())));
        break;
    }
    // SWF 5
    case 0x3D: {
        std::string name = popStr();
        auto args = popArgs();
        Value fn, self;
        Object* where = nullptr;
        if (!special(name, fn) && name.find_first_of(":/.") == std::string::npos) lookupScope(name, fn, &where);
        else if (fn.isUndefined()) fn = getVariable(name);
        if (fn.type != Value::Obj) {
            push(Value());
            break;
        }
        // A function found on a timeline or a with object runs on it.
        if (where && where != c.activation && where != e.global()) self = Value(where);
        else if (c.targetObj) self = Value(c.targetObj);
        push(e.call(fn, self, args));
        break;
    }
    case 0x52: {
        Value name = pop();
        Value obj = pop();
        auto args = popArgs();
        if (name.isUndefined() || (name.type == Value::String && name.s.empty())) {
            if (obj.type == Value::Obj && obj.o->kind == Object::Super) {
                push(e.callSuperConstructor(obj.o, args));
            } else {
                push(e.call(obj, Value(), args));
            }
            break;
        }
        std::string n = toString(e, name);
        if (obj.type == Value::Obj && obj.o->kind == Object::Super) {
            push(e.callSuperMethod(obj.o, n, args));
            break;
        }
        push(e.callMethod(obj, n, args));
        break;
    }
    case 0x88: {
        c.pool = std::make_shared<std::vector<std::string>>(readConstantPool(b));
        break;
    }
    case 0x9B: {
        size_t p = 0;
        std::string name = cstr(b, p);
        size_t n = u16(b, p);
        p += 2;
        std::vector<std::string> params;
        for (size_t i = 0; i < n && p < b.size(); ++i) params.push_back(cstr(b, p));
        size_t size = u16(b, p);
        size = std::min(size, end - pc);
        Value f = makeFunction(code.subspan(pc, size), name, std::move(params), {}, 4, 0, false);
        if (name.empty()) push(f);
        pc += size;
        break;
    }
    case 0x8E: {
        size_t p = 0;
        std::string name = cstr(b, p);
        size_t n = u16(b, p);
        uint8_t regCount = p + 2 < b.size() ? b[p + 2] : 0;
        uint16_t flags = u16(b, p + 3);
        p += 5;
        std::vector<std::string> params;
        std::vector<uint8_t> regs;
        for (size_t i = 0; i < n && p < b.size(); ++i) {
            regs.push_back(b[p++]);
            params.push_back(cstr(b, p));
        }
        size_t size = u16(b, p);
        size = std::min(size, end - pc);
        Value f = makeFunction(code.subspan(pc, size), name, std::move(params), std::move(regs), regCount, flags, true);
        if (name.empty()) push(f);
        pc += size;
        break;
    }
    case 0x3C: {
        Value v = pop();
        defineLocal(popStr(), v);
        break;
    }
    case 0x41: {
        std::string n = popStr();
        Object* where = c.activation ? c.activation : c.targetObj;
        if (where && !e.ownProperty(where, n)) e.set(where, n, Value());
        break;
    }
    case 0x3A: {
        std::string n = popStr();
        Object* o = e.toObject(pop());
        pushBool(o ? e.deleteProperty(o, n) : false);
        break;
    }
    case 0x3B: {
        std::string n = popStr();
        bool done = false;
        for (size_t i = c.scope.size(); i-- > 0 && !done;)
            if (c.scope[i] && e.hasProperty(c.scope[i], n)) {
                pushBool(e.deleteProperty(c.scope[i], n));
                done = true;
            }
        if (!done) pushBool(false);
        break;
    }
    case 0x46:
    case 0x55: {
        Value v = pop();
        Object* o = op == 0x46 ? e.toObject(getVariable(toString(e, v))) : (v.type == Value::Obj ? v.o : nullptr);
        push(Value::null());
        if (o) {
            auto names = e.enumerate(o);
            for (auto it = names.rbegin(); it != names.rend(); ++it) push(Value(*it));
        }
        break;
    }
    case 0x49: {
        Value y = pop(), x = pop();
        pushBool(equals(x, y));
        break;
    }
    case 0x66: {
        Value y = pop(), x = pop();
        pushBool(strictEquals(x, y));
        break;
    }
    case 0x4E: {
        Value n = pop();
        Value o = pop();
        push(e.get(o, toString(e, n)));
        break;
    }
    case 0x4F: {
        Value v = pop();
        Value n = pop();
        Value o = pop();
        if (Object* obj = o.type == Value::Obj ? o.o : nullptr) e.set(obj, toString(e, n), v);
        break;
    }
    case 0x42: {
        double n = popNum();
        std::vector<Value> elems;
        for (int64_t i = 0; i < toInteger(n) && i < int64_t(kMaxStack); ++i) elems.push_back(pop());
        push(Value(e.newArray(std::move(elems))));
        break;
    }
    case 0x43: {
        double n = popNum();
        Object* o = e.newObject();
        std::vector<std::pair<std::string, Value>> pairs;
        for (int64_t i = 0; i < toInteger(n) && i < int64_t(kMaxStack); ++i) {
            Value v = pop();
            std::string k = popStr();
            pairs.emplace_back(std::move(k), std::move(v));
        }
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) e.set(o, it->first, it->second);
        push(Value(o));
        break;
    }
    case 0x53: {
        Value name = pop();
        Value obj = pop();
        auto args = popArgs();
        Value ctor =
            name.isUndefined() || (name.type == Value::String && name.s.empty()) ? obj : e.get(obj, toString(e, name));
        push(e.construct(ctor, args));
        break;
    }
    case 0x40: {
        std::string name = popStr();
        auto args = popArgs();
        Value ctor = getVariable(name);
        push(e.construct(ctor, args));
        break;
    }
    case 0x45: {
        Value v = pop();
        Clip* cl = e.clipOf(v);
        push(cl ? Value(e.targetPath(cl, true)) : Value());
        break;
    }
    case 0x94: {
        size_t size = std::min<size_t>(u16(b, 0), end - pc);
        Object* o = e.toObject(pop());
        size_t blockEnd = pc + size;
        if (!o) {
            pc = blockEnd;
            break;
        }
        c.scope.push_back(o);
        Status s;
        try {
            s = exec(pc, blockEnd);
        } catch (...) {
            c.scope.pop_back();
            throw;
        }
        c.scope.pop_back();
        if (s.exit == Exit::Return) return s;
        if (s.exit == Exit::Jump) {
            if (s.pc < start || s.pc > end) return s;
            pc = s.pc;
        } else {
            pc = blockEnd;
        }
        break;
    }
    case 0x4A: push(toNumber(e, pop())); break;
    case 0x4B: push(toString(e, pop())); break;
    case 0x44: {
        Value v = pop();
        push(Value(typeOf(v)));
        break;
    }
    case 0x47: {
        Value y = e.toPrimitive(pop()), x = e.toPrimitive(pop());
        if (x.type == Value::String || y.type == Value::String) push(e.checkString(toString(e, x) + toString(e, y)));
        else push(toNumber(e, x) + toNumber(e, y));
        break;
    }
    case 0x48: {
        Value y = pop(), x = pop();
        push(less(x, y));
        break;
    }
    case 0x67: {
        Value y = pop(), x = pop();
        push(less(y, x));
        break;
    }
    case 0x3F: {
        double y = popNum(), x = popNum();
        push(std::fmod(x, y));
        break;
    }
    case 0x60: {
        int32_t y = toInt32(popNum()), x = toInt32(popNum());
        push(double(x & y));
        break;
    }
    case 0x61: {
        int32_t y = toInt32(popNum()), x = toInt32(popNum());
        push(double(x | y));
        break;
    }
    case 0x62: {
        int32_t y = toInt32(popNum()), x = toInt32(popNum());
        push(double(x ^ y));
        break;
    }
    case 0x63: {
        uint32_t y = toUint32(popNum()) & 31;
        int32_t x = toInt32(popNum());
        push(double(int32_t(uint32_t(x) << y)));
        break;
    }
    case 0x64: {
        uint32_t y = toUint32(popNum()) & 31;
        int32_t x = toInt32(popNum());
        push(double(x >> y));
        break;
    }
    case 0x65: {
        uint32_t y = toUint32(popNum()) & 31;
        uint32_t x = toUint32(popNum());
        push(double(x >> y));
        break;
    }
    case 0x50: push(popNum() + 1); break;
    case 0x51: push(popNum() - 1); break;
    case 0x4C: {
        Value v = c.stack.empty() ? Value() : c.stack.back();
        push(v);
        break;
    }
    case 0x3E: c.result = pop(); return Status{Exit::Return, pc};
    case 0x4D: {
        Value y = pop(), x = pop();
        push(y);
        push(x);
        break;
    }
    case 0x87: {
        uint8_t r = b.empty() ? 0 : b[0];
        Value v = c.stack.empty() ? Value() : c.stack.back();
        if (r < c.regs.size()) c.regs[r] = v;
        break;
    }
    // SWF 6 and 7
    case 0x54: {
        Value ctor = pop();
        Value obj = pop();
        pushBool(obj.type == Value::Obj && ctor.type == Value::Obj && e.instanceOf(obj.o, ctor.o));
        break;
    }
    case 0x69: {
        Value sup = pop();
        Value sub = pop();
        if (sub.type != Value::Obj || sup.type != Value::Obj) break;
        Object* proto = e.newObject(e.toObject(e.get(sup, "prototype")));
        e.define(proto, "__constructor__", sup);
        if (e.version() < 7) e.define(proto, "constructor", sup);
        e.define(sub.o, "prototype", Value(proto));
        break;
    }
    case 0x2B: {
        Value obj = pop();
        Value ctor = pop();
        push(obj.type == Value::Obj && ctor.type == Value::Obj && e.instanceOf(obj.o, ctor.o) ? obj : Value::null());
        break;
    }
    case 0x2C: {
        Value ctor = pop();
        double n = popNum();
        std::vector<Object*> ifaces;
        for (int64_t i = 0; i < toInteger(n) && i < 1024; ++i) {
            Value v = pop();
            if (v.type == Value::Obj) ifaces.push_back(v.o);
        }
        if (Object* proto = e.toObject(e.get(ctor, "prototype"))) proto->interfaces = std::move(ifaces);
        break;
    }
    case 0x2A: throw ScriptThrow{pop()};
    case 0x8F: {
        if (b.size() < 7) break;
        uint8_t flags = b[0];
        size_t trySize = u16(b, 1), catchSize = u16(b, 3), finallySize = u16(b, 5);
        size_t p = 7;
        std::string catchName;
        uint8_t catchReg = 0;
        if (flags & 4) catchReg = p < b.size() ? b[p] : 0;
        else catchName = cstr(b, p);
        size_t tryStart = pc, catchStart = std::min(end, tryStart + trySize);
        size_t finallyStart = std::min(end, catchStart + ((flags & 1) ? catchSize : 0));
        size_t after = std::min(end, finallyStart + ((flags & 2) ? finallySize : 0));
        if (!(flags & 1)) catchStart = finallyStart;
        Status s{Exit::End, catchStart};
        std::optional<Value> pending;
        try {
            s = exec(tryStart, catchStart);
        } catch (ScriptThrow& t) {
            if (flags & 1) {
                if (flags & 4) {
                    if (catchReg < c.regs.size()) c.regs[catchReg] = t.value;
                } else setVariableOrLocal(catchName, t.value);
                try {
                    s = exec(catchStart, finallyStart);
                } catch (ScriptThrow& t2) {
                    pending = t2.value;
                    s = {Exit::End, finallyStart};
                }
            } else {
                pending = t.value;
            }
        }
        if (flags & 2) {
            Value keep = c.result;
            Status f = exec(finallyStart, after);
            if (f.exit != Exit::End) return f;
            c.result = keep;
        }
        if (pending) throw ScriptThrow{*pending};
        if (s.exit == Exit::Return) return s;
        if (s.exit == Exit::Jump) {
            if (s.pc < start || s.pc > end) return s;
            pc = s.pc;
        } else {
            pc = after;
        }
        break;
    }
    default: break;  // unknown: stepped over by its length
    }
    return std::nullopt;
}

Interpreter::Status Interpreter::exec(size_t start, size_t end) {
    if (e.scriptsStopped()) e.checkClock();
    return runActionLoop(*this, c.code, start, end);
}

}  // namespace platform::swf::script
