// The action interpreter: what each action record does to the stack, registers and scope chain of
// a call, run by the loop of action_loop.h; blocks (with, try) run as nested ranges of the same code.
// `step` sends each record to the handler of its family: the stack and arithmetic, variables and
// objects, control flow (jumps, calls, functions, blocks), or clips and the timeline.

#include "platform/swf/actions/action_code.h"
#include "platform/swf/actions/action_record.h"
#include "platform/swf/script/interpreter_internal.h"

#include <cmath>
#include <optional>
#include <random>

namespace platform::swf::script {

// The family handlers are inlined into `step`, and `step` into the loop below, its only caller: a
// call per record would cost the engine's loop.

[[gnu::always_inline]] inline void Interpreter::stackStep(Action a, std::span<const uint8_t> b) {
    switch (a) {
    case Action::Push: doPush(b); break;
    case Action::Pop: pop(); break;
    case Action::Add: {
        auto [x, y] = popOperands();
        push(x + y);
        break;
    }
    case Action::Subtract: {
        // The right operand was pushed last, so it comes off first: pushing 7 and then 2 gives x =
        // 7 and y = 2, and 5 is pushed.
        double y = popNum(), x = popNum();  // the right operand first
        push(x - y);
        break;
    }
    case Action::Multiply: {
        auto [x, y] = popOperands();
        push(x * y);
        break;
    }
    case Action::Divide: {
        double y = popNum(), x = popNum();  // the right operand first
        // Before code version 5, a divisor of zero pushes the text #ERROR# instead of a number.
        // From version 5 the quotient follows IEEE rules, so 1/0 is Infinity and 0/0 is NaN.
        if (y == 0 && codeVersion() < 5) push(Value("#ERROR#"));
        else push(x / y);
        break;
    }
    case Action::Equals: {
        // Both sides are compared as numbers. Two texts that are not numbers both become NaN and
        // compare unequal, and "5" equals 5.
        double y = popNum(), x = popNum();  // the right operand first
        pushBool(x == y);
        break;
    }
    case Action::Less: {
        auto [x, y] = popOperands();
        pushBool(x < y);
        break;
    }
    case Action::And: {
        // Both operands are already off the stack, so neither side is skipped. The version decides
        // how each one converts to a boolean.
        Value y = pop(), x = pop();
        pushBool(toBoolean(x, e.version()) && toBoolean(y, e.version()));
        break;
    }
    case Action::Or: {
        Value y = pop(), x = pop();
        pushBool(toBoolean(x, e.version()) || toBoolean(y, e.version()));
        break;
    }
    case Action::Not: pushBool(!toBoolean(pop(), e.version())); break;
    case Action::StringEquals: {
        // The popped texts are compared byte for byte, with no conversion to numbers.
        std::string y = popOldStr(), x = popOldStr();
        pushBool(x == y);
        break;
    }
    case Action::StringLength:
    // The length counts code points, not bytes: "é" is two UTF-8 bytes but counts as 1.
    case Action::MBStringLength: push(double(utf8Length(popOldStr()))); break;
    case Action::StringAdd: {
        std::string y = popOldStr(), x = popOldStr();
        push(e.checkString(x + y));
        break;
    }
    case Action::StringExtract:
    case Action::MBStringExtract: {
        // The count is on top, then the index, then the text. The index starts at 1, so "hello"
        // with index 2 and count 3 gives utf8Substr(s, 1, 3), which is "ell".
        double count = popNum(), index = popNum();
        std::string s = popOldStr();
        push(utf8Substr(s, toInteger(index) - 1, toInteger(count)));
        break;
    }
    case Action::StringLess: {
        std::string y = popOldStr(), x = popOldStr();
        // std::string compares bytes in order, so "B" is less than "a" because upper-case letters
        // have lower codes.
        pushBool(x < y);
        break;
    }
    case Action::StringGreater: {
        std::string y = popOldStr(), x = popOldStr();
        pushBool(x > y);
        break;
    }
    case Action::ToInteger: {
        double d = popNum();
        // Truncation goes toward zero, so -2.7 becomes -2. NaN becomes 0, and either infinity is
        // pushed unchanged.
        push(std::isfinite(d) ? std::trunc(d) : (std::isnan(d) ? 0.0 : d));
        break;
    }
    case Action::CharToAscii:
    case Action::MBCharToAscii: {
        std::u32string s = utf8ToCodePointsBytewise(popOldStr());
        // Only the first code point is read. An empty text gives 0, and a byte that is not UTF-8
        // counts as a code point of its own.
        push(s.empty() ? 0.0 : double(s[0]));
        break;
    }
    case Action::AsciiToChar:
    case Action::MBAsciiToChar: {
        uint32_t code32 = toUint32(popNum());
        // The code is cut to 21 bits before it is encoded: 65 gives "A", and 0x200041 masks to
        // 0x41, which also gives "A".
        push(toUtf8(std::u32string(1, char32_t(code32 & 0x1FFFFF))));
        break;
    }
    // The clock is floored to whole milliseconds.
    case Action::GetTime: push(std::floor(e.timeMs())); break;
    case Action::RandomNumber: {
        double max = popNum();
        int32_t m = toInt32(max);
        // The maximum is made a 32-bit integer, and the result is a whole number from 0 to m - 1.
        // A maximum of 10 gives 0 to 9, 2.9 gives 0 or 1, and anything below 1 pushes 0.
        push(m <= 0 ? 0.0 : double(std::uniform_int_distribution<int32_t>(0, m - 1)(e.rng())));
        break;
    }
    case Action::Equals2: {
        Value y = pop(), x = pop();
        pushBool(equals(x, y));
        break;
    }
    case Action::StrictEquals: {
        Value y = pop(), x = pop();
        pushBool(strictEquals(x, y));
        break;
    }
    case Action::ToNumber: push(toNumber(e, pop())); break;
    case Action::ToString: push(toString(e, pop())); break;
    case Action::TypeOf: {
        Value v = pop();
        push(Value(typeOf(v)));
        break;
    }
    case Action::Add2: {
        // Both operands become primitives first. If either is a text they are joined, so "1" + 2
        // gives "12"; otherwise they add as numbers, so true + 1 gives 2.
        Value y = e.toPrimitive(pop()), x = e.toPrimitive(pop());
        // An object that gives no primitive adds as undefined, from version 8 as NaN.
        const Value none = e.version() >= 8 ? Value(NAN) : Value();
        if (x.type == Value::Obj) x = none;
        if (y.type == Value::Obj) y = none;
        // A joined text passes through checkString, like every other text this loop builds.
        if (x.type == Value::String || y.type == Value::String) push(e.checkString(toString(e, x) + toString(e, y)));
        else push(toNumber(e, x) + toNumber(e, y));
        break;
    }
    case Action::Less2: {
        Value y = pop(), x = pop();
        push(less(x, y));
        break;
    }
    case Action::Greater: {
        Value y = pop(), x = pop();
        // Greater has no comparison of its own: x > y is asked as less(y, x), with the operands
        // swapped.
        push(less(y, x));
        break;
    }
    case Action::Modulo: {
        auto [x, y] = popOperands();
        // fmod gives the sign of the dividend: -7 modulo 3 is -1, and 7 modulo -3 is 1.
        push(std::fmod(x, y));
        break;
    }
    // The rest of the stack family goes on to bitStep. That way step sends the whole family to
    // this one entry.
    default: bitStep(a, b); break;
    }
}

// The rest of the stack family: bit operations, counting and the stack's own moves.
[[gnu::always_inline]] inline void Interpreter::bitStep(Action a, std::span<const uint8_t> b) {
    // Every operand here is first made a 32-bit integer, so 2^32 + 5 acts as 5.
    switch (a) {
    case Action::BitAnd: {
        int32_t y = toInt32(popNum()), x = toInt32(popNum());
        push(double(x & y));
        break;
    }
    case Action::BitOr: {
        int32_t y = toInt32(popNum()), x = toInt32(popNum());
        push(double(x | y));
        break;
    }
    case Action::BitXor: {
        int32_t y = toInt32(popNum()), x = toInt32(popNum());
        push(double(x ^ y));
        break;
    }
    case Action::BitLShift: {
        // Only the low five bits of a shift count are used, so a shift by 33 moves one place.
        uint32_t y = toUint32(popNum()) & 31;
        int32_t x = toInt32(popNum());
        // The shift is done on the unsigned bits so that an overflowing shift wraps: 1 << 31
        // pushes -2147483648.
        push(double(int32_t(uint32_t(x) << y)));
        break;
    }
    case Action::BitRShift: {
        uint32_t y = toUint32(popNum()) & 31;
        int32_t x = toInt32(popNum());
        // The signed shift keeps the sign: -8 >> 1 pushes -4.
        push(double(x >> y));
        break;
    }
    case Action::BitURShift: {
        uint32_t y = toUint32(popNum()) & 31;
        uint32_t x = toUint32(popNum());
        // The unsigned shift fills with zeros: -1 becomes 0xFFFFFFFF, and shifting it by 28 pushes
        // 15.
        push(double(x >> y));
        break;
    }
    case Action::Increment: push(popNum() + 1); break;
    case Action::Decrement: push(popNum() - 1); break;
    case Action::PushDuplicate: {
        // On an empty stack, undefined is duplicated.
        Value v = c.stack.empty() ? Value() : c.stack.back();
        push(v);
        break;
    }
    case Action::StackSwap: {
        Value y = pop(), x = pop();
        push(y);
        push(x);
        break;
    }
    case Action::StoreRegister: {
        // The top value is copied without being popped. An empty body names register 0. A register
        // beyond this call's register count is left alone, and the value is lost.
        uint8_t r = b.empty() ? 0 : b[0];
        Value v = c.stack.empty() ? Value() : c.stack.back();
        if (r < c.regs.size()) c.regs[r] = v;
        break;
    }
    default: break;
    }
}

[[gnu::always_inline]] inline void Interpreter::objectStep(Action a, std::span<const uint8_t> b) {
    switch (a) {
    // The name is popped first and resolved by getVariable, which handles both paths and the scope
    // chain.
    case Action::GetVariable: push(getVariable(popStr())); break;
    case Action::SetVariable: {
        // The value is on top and the name is under it, so the order of these two pops matters.
        Value v = pop();
        std::string n = popStr();
        setVariable(n, v);
        break;
    }
    case Action::CallFunction:
        // haltIfGone follows every function call, because script ran inside the call.
        callFunction();
        haltIfGone();
        break;
    case Action::CallMethod: {
        // A method of nothing is never looked for.
        const bool onSomething = c.stack.size() >= 2 && !c.stack[c.stack.size() - 2].isNullish();
        // onSomething is read before callMethod pops anything, while the object still sits second
        // from the top, under the method's name.
        callMethod();
        if (onSomething) haltIfGone();
        break;
    }
    case Action::ConstantPool: {
        // Each text of the pool passes through codeText before the new list replaces the context's
        // previous pool.
        auto pool = readConstantPool(b);
        for (auto& t : pool) t = codeText(std::move(t));
        c.pool = std::make_shared<std::vector<std::string>>(std::move(pool));
        break;
    }
    case Action::DefineLocal: {
        Value v = pop();
        // The value is popped before the name, because it lies above it on the stack.
        defineLocal(popStr(), v);
        break;
    }
    case Action::DefineLocal2: {
        std::string n = popStr();
        // Inside a function the name is declared in its activation, otherwise on the timeline. A
        // variable that already exists there keeps its value.
        Object* where = c.activation ? c.activation : targetObject();
        if (where && !e.ownProperty(where, n)) e.set(where, n, Value());
        break;
    }
    case Action::Delete: {
        std::string n = popStr();
        // The name is on top and the object is under it. A value that toObject cannot make an
        // object pushes false.
        Object* o = e.toObject(pop());
        pushBool(o ? e.deleteProperty(o, n) : false);
        break;
    }
    case Action::Delete2: {
        std::string n = popStr();
        bool done = false;
        // The scope chain is searched from its innermost end, because the vector lists the
        // outermost first. Only the first object that has the name loses it; if none has it, false
        // is pushed.
        for (size_t i = c.scope.size(); i-- > 0 && !done;)
            if (c.scope[i] && e.hasProperty(c.scope[i], n)) {
                pushBool(e.deleteProperty(c.scope[i], n));
                done = true;
            }
        if (!done) pushBool(false);
        break;
    }
    case Action::Enumerate:
    case Action::Enumerate2: {
        Value v = pop();
        // Enumerate names a variable and looks it up. Enumerate2 takes the object itself, and a
        // primitive gives no names.
        Object* o =
            a == Action::Enumerate ? e.toObject(getVariable(toString(e, v))) : (v.type == Value::Obj ? v.o : nullptr);
        // The null goes below the names as the marker where the loop stops popping. The names are
        // pushed in reverse, so the first name comes off first.
        push(Value::null());
        if (o) {
            auto names = e.enumerate(o);
            for (auto it = names.rbegin(); it != names.rend(); ++it) push(Value(*it));
        }
        break;
    }
    case Action::GetMember: {
        Value n = pop();
        Value o = pop();
        // The name is turned into text, so o[1] reads the property "1".
        push(e.get(o, toString(e, n)));
        break;
    }
    case Action::SetMember: {
        Value v = pop();
        Value n = pop();
        Value o = pop();
        // A member set on a primitive is dropped, and nothing is pushed.
        if (Object* obj = o.type == Value::Obj ? o.o : nullptr) e.set(obj, toString(e, n), v);
        break;
    }
    default: newStep(a); break;
    }
}

// The rest of the object family: making arrays, objects and instances, and classes.
[[gnu::always_inline]] inline void Interpreter::newStep(Action a) {
    switch (a) {
    case Action::InitArray: {
        double n = popNum();
        std::vector<Value> elems;
        // The element popped first becomes index 0. The count is cut to kMaxStack, and a count of
        // 0 or less makes an empty array.
        for (int64_t i = 0; i < toInteger(n) && i < int64_t(kMaxStack); ++i) elems.push_back(pop());
        push(Value(e.newArray(std::move(elems))));
        break;
    }
    case Action::InitObject: {
        double n = popNum();
        Object* o = e.newObject();
        std::vector<std::pair<std::string, Value>> pairs;
        for (int64_t i = 0; i < toInteger(n) && i < int64_t(kMaxStack); ++i) {
            Value v = pop();
            std::string k = popStr();
            pairs.emplace_back(std::move(k), std::move(v));
        }
        // Made in the order the stack gives them (the last written first), so a for-in loop lists
        // them as written; a name written twice keeps its last value.
        for (auto& [k, v] : pairs)
            if (!e.ownProperty(o, k)) e.set(o, k, v);
        push(Value(o));
        break;
    }
    case Action::NewMethod: {
        Value name = pop();
        Value obj = pop();
        auto args = popArgs();
        // An undefined or empty name constructs obj itself. Any other name constructs obj's member
        // of that name.
        Value ctor =
            name.isUndefined() || (name.type == Value::String && name.s.empty()) ? obj : e.get(obj, toString(e, name));
        push(e.construct(ctor, args));
        // As with CallMethod, the halt check is skipped when there was no object to find the
        // constructor on.
        if (!obj.isNullish()) haltIfGone();
        break;
    }
    case Action::NewObject: {
        std::string name = popStr();
        auto args = popArgs();
        // The constructor is found as a variable by its name, so a path name works as well.
        Value ctor = getVariable(name);
        push(e.construct(ctor, args));
        haltIfGone();
        break;
    }
    case Action::InstanceOf: {
        Value ctor = pop();
        Value obj = pop();
        // A primitive on either side always pushes false.
        pushBool(obj.type == Value::Obj && ctor.type == Value::Obj && e.instanceOf(obj.o, ctor.o));
        break;
    }
    case Action::Extends: {
        Value sup = pop();
        Value sub = pop();
        // Unless both sides are objects, nothing changes. Both values have been popped either way.
        if (sub.type != Value::Obj || sup.type != Value::Obj) break;
        // The new prototype inherits from the parent's prototype. __constructor__ is what super
        // calls use, and constructor is set only before version 7.
        Object* proto = e.newObject(e.toObject(e.get(sup, "prototype")));
        e.define(proto, "__constructor__", sup);
        if (e.version() < 7) e.define(proto, "constructor", sup);
        // The subclass's prototype is hidden from for-in loops and cannot be deleted.
        e.define(sub.o, "prototype", Value(proto), kDontEnum | kDontDelete);
        break;
    }
    case Action::CastOp: {
        Value obj = pop();
        Value ctor = pop();
        // CastOp pops the object first and the constructor second, the reverse of InstanceOf. A
        // value that is not an instance becomes null.
        push(obj.type == Value::Obj && ctor.type == Value::Obj && e.instanceOf(obj.o, ctor.o) ? obj : Value::null());
        break;
    }
    case Action::ImplementsOp: {
        Value ctor = pop();
        double n = popNum();
        std::vector<Object*> ifaces;
        // At most 1024 interfaces are read, and entries that are not objects are dropped. The list
        // replaces any list the prototype had before.
        for (int64_t i = 0; i < toInteger(n) && i < 1024; ++i) {
            Value v = pop();
            if (v.type == Value::Obj) ifaces.push_back(v.o);
        }
        if (Object* proto = e.toObject(e.get(ctor, "prototype"))) proto->interfaces = std::move(ifaces);
        break;
    }
    default: break;  // unknown: stepped over by its length
    }
}

void Interpreter::callFunction() {
    std::string name = popStr();
    auto args = popArgs();
    Value fn, self;
    Object* where = nullptr;
    // A plain name (no ':', '/' or '.') that special does not answer is looked up in the scope
    // chain, which records the object that held it. A path name, or a special name with no
    // function, is read by getVariable.
    if (!special(name, fn) && name.find_first_of(":/.") == std::string::npos) lookupScope(name, fn, &where);
    else if (fn.isUndefined()) fn = getVariable(name);
    if (fn.type != Value::Obj) {
        // The arguments are already popped, so a name that is not an object still leaves the stack
        // balanced, with undefined pushed.
        push(Value());
        return;
    }
    // super() called by name: the parent class's constructor on this object.
    if (fn.o->kind == Object::Super) {
        push(e.callSuperConstructor(fn.o, args));
        return;
    }
    // A function found on a timeline or a with object runs on it.
    if (where && where != c.activation && where != e.global()) self = Value(where);
    else if (Object* t = targetObject()) self = Value(t);
    // A function found in the activation or the globals, and one reached through a path, runs with
    // the current target as this.
    push(e.call(fn, self, args));
}

void Interpreter::callMethod() {
    Value name = pop();
    Value obj = pop();
    auto args = popArgs();
    // With no name, obj itself is called with undefined as this. A super object instead runs the
    // parent class's constructor.
    if (name.isUndefined() || (name.type == Value::String && name.s.empty())) {
        if (obj.type == Value::Obj && obj.o->kind == Object::Super) {
            push(e.callSuperConstructor(obj.o, args));
        } else {
            push(e.call(obj, Value(), args));
        }
        return;
    }
    std::string n = toString(e, name);
    // super.name(...) looks the method up on the parent class, not on the object itself.
    if (obj.type == Value::Obj && obj.o->kind == Object::Super) {
        push(e.callSuperMethod(obj.o, n, args));
        return;
    }
    push(e.callMethod(obj, n, args));
}

// The offset counts from pc, which already points past the jump's record. A target outside the
// code ends the range. A target outside [start, end] is handed back as a Jump, so the enclosing
// block can move there: in a block from 100 to 200, a jump to 250 returns Jump at 250.
[[gnu::always_inline]] inline std::optional<Interpreter::Status> Interpreter::jumpBy(int16_t off, size_t& pc,
                                                                                     size_t start, size_t end) {
    size_t to = size_t(int64_t(pc) + off);
    if (int64_t(pc) + off < 0 || to > c.code.size()) return Status{Exit::End, end};
    if (to < start || to > end) return Status{Exit::Jump, to};
    pc = to;
    return std::nullopt;
}

[[gnu::always_inline]] inline std::optional<Interpreter::Status>
Interpreter::controlStep(Action a, std::span<const uint8_t> b, size_t& pc, size_t start, size_t end) {
    switch (a) {
    // The offset is signed: 0xFFF0 jumps back 16 bytes.
    case Action::Jump: return jumpBy(int16_t(u16(b, 0)), pc, start, end);
    case Action::If:
        // A false condition goes on with the next record. The condition is popped either way.
        if (toBoolean(pop(), e.version())) return jumpBy(int16_t(u16(b, 0)), pc, start, end);
        break;
    case Action::DefineFunction: {
        // The function's body is the `size` bytes after this record. It is cut to the end of the
        // current range, and pc skips over it, so the body is not run here.
        size_t p = 0;
        std::string name = cstr(b, p);
        size_t n = u16(b, p);
        p += 2;
        std::vector<std::string> params;
        for (size_t i = 0; i < n && p < b.size(); ++i) params.push_back(cstr(b, p));
        size_t size = u16(b, p);
        size = std::min(size, end - pc);
        // Functions made by DefineFunction get 4 registers and no flags, and false marks them as
        // the older kind.
        Value f = makeFunction(c.code.subspan(pc, size), name, std::move(params), {}, 4, 0, false);
        // Only an anonymous function is pushed; a named one leaves nothing on the stack.
        if (name.empty()) push(f);
        pc += size;
        break;
    }
    case Action::DefineFunction2: {
        size_t p = 0;
        std::string name = cstr(b, p);
        size_t n = u16(b, p);
        // The header holds the name, a 16-bit parameter count, one byte for the register count,
        // then 16 bits of flags. Each parameter then has a register byte followed by its name.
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
        Value f =
            makeFunction(c.code.subspan(pc, size), name, std::move(params), std::move(regs), regCount, flags, true);
        if (name.empty()) push(f);
        pc += size;
        break;
    }
    // A Return status goes past every with and try block on its way out, because afterBlock hands
    // it back unchanged.
    case Action::Return: c.result = pop(); return Status{Exit::Return, pc};
    case Action::With: return withBlock(b, pc, start, end);
    // The thrown value unwinds to the nearest tryBlock whose try part or catch part holds this
    // record, or out of the script.
    case Action::Throw: throw ScriptThrow{pop()};
    case Action::Try: return tryBlock(b, pc, start, end);
    default: break;
    }
    return std::nullopt;
}

// Where the loop goes on after a nested block ended with `s`; `after` is the end of the block.
std::optional<Interpreter::Status> Interpreter::afterBlock(Status s, size_t& pc, size_t start, size_t end,
                                                           size_t after) {
    if (s.exit == Exit::Return) return s;
    if (s.exit == Exit::Jump) {
        // A jump that leaves this range too is passed further out; one inside it moves pc there.
        if (s.pc < start || s.pc > end) return s;
        pc = s.pc;
    } else {
        // A block that simply ended goes on right after its last byte.
        pc = after;
    }
    return std::nullopt;
}

std::optional<Interpreter::Status> Interpreter::withBlock(std::span<const uint8_t> b, size_t& pc, size_t start,
                                                          size_t end) {
    // The block's size is cut to the current range. If the value cannot be made an object, the
    // whole block is stepped over.
    size_t size = std::min<size_t>(u16(b, 0), end - pc);
    Object* o = e.toObject(pop());
    size_t blockEnd = pc + size;
    if (!o) {
        pc = blockEnd;
        return std::nullopt;
    }
    // The object is pushed as the innermost scope only while the block runs. It is popped on an
    // exception as well, so the scope chain stays balanced.
    c.scope.push_back(o);
    Status s;
    try {
        s = exec(pc, blockEnd);
    } catch (...) {
        c.scope.pop_back();
        throw;
    }
    c.scope.pop_back();
    return afterBlock(s, pc, start, end, blockEnd);
}

std::optional<Interpreter::Status> Interpreter::tryBlock(std::span<const uint8_t> b, size_t& pc, size_t start,
                                                         size_t end) {
    // A record shorter than its 7-byte header is ignored, and what follows runs as plain code.
    if (b.size() < 7) return std::nullopt;
    uint8_t flags = b[0];
    size_t trySize = u16(b, 1), catchSize = u16(b, 3), finallySize = u16(b, 5);
    size_t p = 7;
    std::string catchName;
    uint8_t catchReg = 0;
    // Flag 4 puts the caught value in a register; without it, the value goes into a variable whose
    // name follows the header.
    if (flags & 4) catchReg = p < b.size() ? b[p] : 0;
    else catchName = cstr(b, p);
    // Each part begins where the one before it ends. With pc 100, a try of 10, a catch of 5 and a
    // finally of 3, the parts are 100–110, 110–115 and 115–118, and the code goes on at 118.
    size_t tryStart = pc, catchStart = std::min(end, tryStart + trySize);
    size_t finallyStart = std::min(end, catchStart + ((flags & 1) ? catchSize : 0));
    size_t after = std::min(end, finallyStart + ((flags & 2) ? finallySize : 0));
    // Without a catch, the catch part is empty, so the try part runs straight into the finally
    // part.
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
                // A throw from the catch part is held back until the finally part has run.
                pending = t2.value;
                s = {Exit::End, finallyStart};
            }
        } else {
            // With no catch part, the value is thrown again after the finally part.
            pending = t.value;
        }
    }
    if (flags & 2) {
        // The finally part keeps the result the try or catch part set. A finally part that returns
        // or jumps out wins over both a pending throw and the try's own exit.
        Value keep = c.result;
        Status f = exec(finallyStart, after);
        if (f.exit != Exit::End) return f;
        c.result = keep;
    }
    if (pending) throw ScriptThrow{*pending};
    return afterBlock(s, pc, start, end, after);
}

[[gnu::always_inline]] inline void Interpreter::clipStep(Action a, std::span<const uint8_t> b) {
    switch (a) {
    case Action::NextFrame:
        // NextFrame passes false where GotoFrame passes the clip's own playing state.
        if (Clip* t = target()) e.gotoFrame(t, t->frame + 1, false);
        break;
    case Action::PreviousFrame:
        if (Clip* t = target()) {
            // On the first frame there is nowhere to go back to, so the clip only stops.
            if (t->frame > 0) e.gotoFrame(t, t->frame - 1, false);
            else t->playing = false;
        }
        break;
    case Action::Play:
        if (Clip* t = target()) t->playing = true;
        break;
    case Action::Stop:
        if (Clip* t = target()) t->playing = false;
        break;
    case Action::ToggleQuality: break;
    case Action::StopSounds: e.stopAllSounds(); break;
    case Action::GotoFrame:
        // The frame number is read from the first two bytes of the body. A shorter body does
        // nothing.
        if (Clip* t = target(); t && b.size() >= 2) e.gotoFrame(t, u16(b, 0), t->playing);
        break;
    case Action::GetURL: {
        size_t p = 0;
        std::string url = cstr(b, p), win = cstr(b, p);
        e.getURL(url, win, target());
        break;
    }
    case Action::WaitForFrame: break;  // every frame is loaded
    case Action::SetTarget: {
        size_t p = 0;
        setTarget(cstr(b, p));
        break;
    }
    case Action::GoToLabel: {
        size_t p = 0;
        std::string label = cstr(b, p);
        if (Clip* t = target()) {
            auto f = e.frameOf(t, Value(label));
            // An unknown label leaves the clip where it is.
            if (f) e.gotoFrame(t, *f, t->playing);
        }
        break;
    }
    case Action::Call:
        // Like a function call, a frame's actions may run script, so the halt check follows.
        callFrame();
        haltIfGone();
        break;
    case Action::GetURL2: {
        // A clip as the target (flag 0x40: loadMovie, loadVariables) is asked of the host alike.
        Value win = pop(), url = pop();
        // The window is on top and the URL is under it, so the window is popped first.
        e.getURL(toString(e, url), toString(e, win), target());
        break;
    }
    case Action::GotoFrame2: {
        if (b.empty()) break;
        uint8_t flags = b[0];
        // Flag 2 says a 16-bit bias follows the flags byte. Flag 1 is passed on to gotoValue
        // together with the popped frame.
        uint16_t bias = (flags & 2) ? u16(b, 1) : 0;
        gotoValue(target(), frameText(pop()), flags & 1, bias);
        break;
    }
    case Action::SetTarget2: {
        Value v = pop();
        // A clip's object becomes the target directly. Any other value is read as a path text.
        if (v.type == Value::Obj && v.o->clip) c.targetObj = v.o->clip->obj;
        else setTarget(toString(e, v));
        break;
    }
    default: clipObjectStep(a); break;
    }
}

// The rest of the clip family: properties, copies, dragging and paths of clips.
[[gnu::always_inline]] inline void Interpreter::clipObjectStep(Action a) {
    switch (a) {
    case Action::GetProperty: {
        // The property's number is on top and the target is under it. An unknown number or a
        // missing clip pushes undefined.
        auto idx = propertyIndex(pop());
        Value t = pop();
        Clip* cl = targetOf(t);
        push(cl && idx ? e.clipProperty(cl, *idx) : Value());
        break;
    }
    case Action::SetProperty: {
        Value v = pop();
        int idx = toInt32(popNum());
        Value t = pop();
        if (Clip* cl = targetOf(t)) e.setClipProperty(cl, idx, v);
        else if (v.isObject() && idx == 13) (void)toString(e, v);  // converted all the same
        else if (v.isObject() && idx != 11 && idx != 14 && idx != 15) (void)toNumber(e, v);
        break;
    }
    case Action::CloneSprite: {
        double depth = popNum();
        std::string name = popStr();
        Clip* src = targetOf(pop());
        // 16384 is taken off the depth after it is clamped, so a depth of 16385 places the copy at
        // depth 1.
        if (src) e.duplicateClip(src, name, int32_t(clampNumber(depth, -1e9, 1e9)) - 16384, nullptr);
        break;
    }
    case Action::RemoveSprite:
        if (Clip* cl = targetOf(pop())) e.removeClip(cl);
        break;
    case Action::StartDrag: {
        Clip* cl = targetOf(pop());
        // An object given as a flag is read as a number.
        auto flag = [&](const Value& v) {
            // A primitive flag converts as usual. An object flag is read as a number, and only a
            // nonzero number that is not NaN counts as set.
            if (!v.isObject()) return toBoolean(v, e.version());
            const double n = toNumber(e, v);
            return n != 0 && !std::isnan(n);
        };
        // The lock flag is on top, then the constraint flag, then four edges, which come off
        // bottom, right, top and left in that order.
        bool lock = flag(pop());
        bool constrain = flag(pop());
        std::optional<Rect> box;
        if (constrain) {
            double y2 = popNum(), x2 = popNum(), y1 = popNum(), x1 = popNum();
            // Pixels become twips at 20 per pixel, so 10.5 becomes 210; the result is clamped to
            // ±1e9 before it is made an integer.
            auto tw = [](double v) { return int32_t(clampNumber(v * 20, -1e9, 1e9)); };
            box = Rect{tw(x1), tw(x2), tw(y1), tw(y2)};
        }
        if (cl) e.startDrag(cl, lock, box);
        break;
    }
    case Action::EndDrag: e.stopDrag(); break;
    case Action::Trace: e.trace(pop()); break;
    case Action::TargetPath: {
        Value v = pop();
        Clip* cl = e.clipOf(v);
        // A value that names no clip pushes undefined.
        push(cl ? Value(e.targetPath(cl, false)) : Value());
        break;
    }
    default: break;
    }
}

// A property's number: a text of digits after a leading 0 is octal; one that is no number, or
// below 0 once its fraction is cut, names none.
std::optional<int> Interpreter::propertyIndex(const Value& v) {
    double n;
    if (v.type == Value::String) {
        size_t a = 0;
        while (a < v.s.size() && std::isspace(uint8_t(v.s[a]))) ++a;
        const std::string t = v.s.substr(a);
        // digits counts the characters after one leading sign, if there is one.
        const size_t digits = t.size() - (t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1);
        const std::string body = t.substr(t.size() - digits);
        // "010" is read as octal and gives 8, while "12" and "08" go through toNumber and give 12
        // and 8.
        if (body.size() > 1 && body[0] == '0' && body.find_first_not_of("01234567") == std::string::npos) {
            n = double(std::strtoll(body.c_str(), nullptr, 8));
            // A sign is applied after the octal read, so "-010" gives -8, and that names no
            // property.
            if (t[0] == '-') n = -n;
        } else {
            n = toNumber(e, v);
        }
    } else {
        n = toNumber(e, v);
    }
    if (std::isnan(n)) return std::nullopt;
    n = std::trunc(n);
    // A negative number, or one above a million, names no property; 3.9 names 3.
    if (n < 0 || n > 1e6) return std::nullopt;
    return int(n);
}

// Call: a frame's actions as a subroutine.
// A frame given as an object is named by its text.
Value Interpreter::frameText(Value v) {
    // Clips and primitives pass unchanged.
    if (v.isObject() && !v.o->clip) return Value(toString(e, v));
    return v;
}

void Interpreter::callFrame() {
    Value v = frameText(pop());
    Clip* t = target();
    // A path and a frame are split at the last colon: "/a/b:5" resolves /a/b from the target and
    // calls its frame "5".
    if (v.type == Value::String && v.s.find(':') != std::string::npos) {
        t = e.resolveTarget(t, v.s.substr(0, v.s.rfind(':')));
        v = Value(v.s.substr(v.s.rfind(':') + 1));
    }
    // A clip with no timeline, or a path that resolves to nothing, runs nothing.
    if (!t || !t->frames) return;
    auto f = e.frameOf(t, v);
    if (!f || *f >= t->frames->size()) return;
    // Each action list of that frame runs to its end on the found clip, before the record after
    // Call.
    for (auto& a : (*t->frames)[*f].actions) e.runActions(a, t);
}

// Which family each code belongs to; codes not named here are unknown and stepped over.
[[gnu::always_inline]] inline std::optional<Interpreter::Status> Interpreter::step(const ActionRecord& rec, size_t& pc,
                                                                                   size_t start, size_t end) {
    // A halted interpreter leaves with a Return status at the end of the range, which unwinds
    // every nested block.
    if (halted) [[unlikely]]
        return Status{Exit::Return, end};
    const Action a = Action(rec.code);
    const std::span<const uint8_t> b = rec.body;
    switch (a) {
    case Action::Push:
    case Action::Pop:
    case Action::Add:
    case Action::Subtract:
    case Action::Multiply:
    case Action::Divide:
    case Action::Equals:
    case Action::Less:
    case Action::And:
    case Action::Or:
    case Action::Not:
    case Action::StringEquals:
    case Action::StringLength:
    case Action::MBStringLength:
    case Action::StringAdd:
    case Action::StringExtract:
    case Action::MBStringExtract:
    case Action::StringLess:
    case Action::StringGreater:
    case Action::ToInteger:
    case Action::CharToAscii:
    case Action::MBCharToAscii:
    case Action::AsciiToChar:
    case Action::MBAsciiToChar:
    case Action::GetTime:
    case Action::RandomNumber:
    case Action::Equals2:
    case Action::StrictEquals:
    case Action::ToNumber:
    case Action::ToString:
    case Action::TypeOf:
    case Action::Add2:
    case Action::Less2:
    case Action::Greater:
    case Action::Modulo:
    case Action::BitAnd:
    case Action::BitOr:
    case Action::BitXor:
    case Action::BitLShift:
    case Action::BitRShift:
    case Action::BitURShift:
    case Action::Increment:
    case Action::Decrement:
    case Action::PushDuplicate:
    case Action::StackSwap:
    case Action::StoreRegister: stackStep(a, b); break;
    case Action::GetVariable:
    case Action::SetVariable:
    case Action::CallFunction:
    case Action::CallMethod:
    case Action::ConstantPool:
    case Action::DefineLocal:
    case Action::DefineLocal2:
    case Action::Delete:
    case Action::Delete2:
    case Action::Enumerate:
    case Action::Enumerate2:
    case Action::GetMember:
    case Action::SetMember:
    case Action::InitArray:
    case Action::InitObject:
    case Action::NewMethod:
    case Action::NewObject:
    case Action::InstanceOf:
    case Action::Extends:
    case Action::CastOp:
    case Action::ImplementsOp: objectStep(a, b); break;
    case Action::Jump:
    case Action::If:
    case Action::DefineFunction:
    case Action::DefineFunction2:
    case Action::Return:
    case Action::With:
    case Action::Throw:
    case Action::Try: return controlStep(a, b, pc, start, end);
    case Action::WaitForFrame2: {
        // Every frame is loaded; a whole frame number past 16001 (as a 32-bit number) names none
        // that can ever load, and the records the action guards are stepped over.
        Value v = frameText(pop());
        bool loaded = true;
        if (v.type == Value::Number && std::isfinite(v.n) && v.n == std::trunc(v.n))
            loaded = int32_t(uint32_t(toInt32(v.n)) - 1u) <= 16000;
        if (!loaded && !b.empty())
            for (uint8_t i = 0; i < b[0]; ++i) {
                ActionRecord skipped;
                if (readActionRecord(c.code, pc, end, skipped) != RecordRead::Record) break;
            }
        return std::nullopt;
    }
    case Action::NextFrame:
    case Action::PreviousFrame:
    case Action::Play:
    case Action::Stop:
    case Action::ToggleQuality:
    case Action::StopSounds:
    case Action::GotoFrame:
    case Action::GetURL:
    case Action::WaitForFrame:
    case Action::SetTarget:
    case Action::GoToLabel:
    case Action::Call:
    case Action::GetURL2:
    case Action::GotoFrame2:
    case Action::SetTarget2:
    case Action::GetProperty:
    case Action::SetProperty:
    case Action::CloneSprite:
    case Action::RemoveSprite:
    case Action::StartDrag:
    case Action::EndDrag:
    case Action::Trace:
    case Action::TargetPath: clipStep(a, b); break;
    default: break;  // unknown: stepped over by its length
    }
    return std::nullopt;
}

Interpreter::Status Interpreter::exec(size_t start, size_t end) {
    // Every with and try block enters here as well as each script, so the clock check also runs
    // for each nested block.
    if (e.scriptsStopped()) e.checkClock();
    return runActionLoop(*this, c.code, start, end);
}

}  // namespace platform::swf::script
