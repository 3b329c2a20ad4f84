/*
 * Builds byte-coded action lists for script tests by appending to one byte vector, b, through
 * chained calls that each return the assembler. Single-byte codes go in through op; codes that
 * carry data go through rec, and each push helper wraps one typed value in a Push record. The free
 * functions keep the stack order the engine pops: arguments last to first, then their count, then
 * the target and the member name. end() gives a closed copy, so an assembler can still be appended
 * into others through code() before or after it is ended.
 */
#pragma once
// A small assembler for the action lists of script tests.

#include "platform/swf/actions/action_code.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Tests name the codes they assemble.
using platform::swf::script::Action;

namespace script_test {

// A small assembler for action lists.
struct Asm {
    using Bytes = std::vector<uint8_t>;
    Bytes b;
    Asm& op(Action a) {
        b.push_back(uint8_t(a));
        return *this;
    }
    Asm& rec(Action a, const Bytes& body) {
        b.push_back(uint8_t(a));
        // The body length follows the code as two bytes, low byte first.
        b.push_back(uint8_t(body.size()));
        b.push_back(uint8_t(body.size() >> 8));
        b.insert(b.end(), body.begin(), body.end());
        return *this;
    }
    static void str(Bytes& out, const std::string& s) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    Asm& s(const std::string& v) {
        Bytes p{0};
        str(p, v);
        return rec(Action::Push, p);
    }
    Asm& n(double v) {
        Bytes p{6};
        uint64_t u;
        std::memcpy(&u, &v, 8);
        // The double goes in with its high 32-bit word first, each word low byte first: 1.0
        // (0x3FF0000000000000) becomes 00 00 F0 3F 00 00 00 00 after the type byte.
        for (int i = 4; i < 8; ++i) p.push_back(uint8_t(u >> (8 * i)));
        for (int i = 0; i < 4; ++i) p.push_back(uint8_t(u >> (8 * i)));
        return rec(Action::Push, p);
    }
    Asm& i(int32_t v) {
        return rec(Action::Push, {7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    Asm& t(bool v) { return rec(Action::Push, {5, uint8_t(v)}); }
    Asm& null() { return rec(Action::Push, {2}); }
    Asm& undef() { return rec(Action::Push, {3}); }
    Asm& reg(uint8_t r) { return rec(Action::Push, {4, r}); }
    Asm& get(const std::string& name) { return s(name).op(Action::GetVariable); }
    // name = <what the code leaves on the stack>
    Asm& setTo(const std::string& name, const Asm& expr) {
        // The name is pushed before the value, so SetVariable finds the value on top and the name
        // beneath it.
        s(name);
        b.insert(b.end(), expr.b.begin(), expr.b.end());
        return op(Action::SetVariable);
    }
    Asm& code(const Asm& more) {
        b.insert(b.end(), more.b.begin(), more.b.end());
        return *this;
    }
    // The signed offset is stored low byte first; with the code and length the record is five
    // bytes, which callers count when jumping back over a loop.
    Asm& jump(Action a, int16_t off) { return rec(a, {uint8_t(off), uint8_t(uint16_t(off) >> 8)}); }
    Asm& function2(const std::string& name, std::vector<std::pair<uint8_t, std::string>> params, uint8_t regs,
                   uint16_t flags, const Asm& body) {
        Bytes p;
        str(p, name);
        p.push_back(uint8_t(params.size()));
        // The parameter count takes two bytes, and the high one is always zero.
        p.push_back(0);
        p.push_back(regs);
        p.push_back(uint8_t(flags));
        p.push_back(uint8_t(flags >> 8));
        for (auto& [r, pn] : params) {
            p.push_back(r);
            str(p, pn);
        }
        p.push_back(uint8_t(body.b.size()));
        p.push_back(uint8_t(body.b.size() >> 8));
        rec(Action::DefineFunction2, p);
        // Only the body's size is in the record; the body itself follows the record, so the size
        // written above must match what is appended here.
        b.insert(b.end(), body.b.begin(), body.b.end());
        return *this;
    }
    Asm& function(const std::string& name, std::vector<std::string> params, const Asm& body) {
        Bytes p;
        str(p, name);
        p.push_back(uint8_t(params.size()));
        p.push_back(0);
        for (auto& pn : params) str(p, pn);
        p.push_back(uint8_t(body.b.size()));
        p.push_back(uint8_t(body.b.size() >> 8));
        rec(Action::DefineFunction, p);
        b.insert(b.end(), body.b.begin(), body.b.end());
        return *this;
    }
    Bytes end() const {
        // The zero byte ends the list in the copy only, leaving b open for more code.
        Bytes out = b;
        out.push_back(0);
        return out;
    }
};

// obj.method(args...) with its result left on the stack (args in the order written).
inline Asm callMethod(const Asm& obj, const std::string& method, std::vector<Asm> args) {
    Asm a;
    // Arguments go in last to first, so the first one is popped first after the count; then come
    // the count, the object and the method name, in the reverse of the order CallMethod pops them.
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.code(*it);
    a.i(int32_t(args.size())).code(obj).s(method).op(Action::CallMethod);
    return a;
}
// var.method(args...) as a statement.
inline Asm call(const std::string& var, const std::string& method, std::vector<Asm> args = {}) {
    return callMethod(Asm().get(var), method, std::move(args)).op(Action::Pop);
}
// var = new Sound(target), or new Sound() without one.
inline Asm newSound(const std::string& var, const Asm* target = nullptr) {
    Asm a;
    a.s(var);
    if (target) a.code(*target).i(1);
    else a.i(0);
    return a.s("Sound").op(Action::NewObject).op(Action::SetVariable);
}

// new flash.filters.<name>(args...)
inline Asm newFilter(const std::string& name, std::vector<double> args) {
    Asm a;
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.n(*it);
    return a.i(int32_t(args.size())).get("flash").s("filters").op(Action::GetMember).s(name).op(Action::NewMethod);
}

}  // namespace script_test
