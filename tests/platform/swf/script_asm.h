#pragma once
// A small assembler for the action lists of script tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace script_test {

// A small assembler for action lists.
struct Asm {
    using Bytes = std::vector<uint8_t>;
    Bytes b;
    Asm& op(uint8_t code) {
        b.push_back(code);
        return *this;
    }
    Asm& rec(uint8_t code, const Bytes& body) {
        b.push_back(code);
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
        return rec(0x96, p);
    }
    Asm& n(double v) {
        Bytes p{6};
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 4; i < 8; ++i) p.push_back(uint8_t(u >> (8 * i)));
        for (int i = 0; i < 4; ++i) p.push_back(uint8_t(u >> (8 * i)));
        return rec(0x96, p);
    }
    Asm& i(int32_t v) { return rec(0x96, {7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    Asm& t(bool v) { return rec(0x96, {5, uint8_t(v)}); }
    Asm& null() { return rec(0x96, {2}); }
    Asm& undef() { return rec(0x96, {3}); }
    Asm& reg(uint8_t r) { return rec(0x96, {4, r}); }
    Asm& get(const std::string& name) { return s(name).op(0x1C); }
    // name = <what the code leaves on the stack>
    Asm& setTo(const std::string& name, const Asm& expr) {
        s(name);
        b.insert(b.end(), expr.b.begin(), expr.b.end());
        return op(0x1D);
    }
    Asm& code(const Asm& more) {
        b.insert(b.end(), more.b.begin(), more.b.end());
        return *this;
    }
    Asm& jump(uint8_t code, int16_t off) { return rec(code, {uint8_t(off), uint8_t(uint16_t(off) >> 8)}); }
    Asm& function2(const std::string& name, std::vector<std::pair<uint8_t, std::string>> params, uint8_t regs,
                   uint16_t flags, const Asm& body) {
        Bytes p;
        str(p, name);
        p.push_back(uint8_t(params.size()));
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
        rec(0x8E, p);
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
        rec(0x9B, p);
        b.insert(b.end(), body.b.begin(), body.b.end());
        return *this;
    }
    Bytes end() const {
        Bytes out = b;
        out.push_back(0);
        return out;
    }
};

// obj.method(args...) with its result left on the stack (args in the order written).
inline Asm callMethod(const Asm& obj, const std::string& method, std::vector<Asm> args) {
    Asm a;
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.code(*it);
    a.i(int32_t(args.size())).code(obj).s(method).op(0x52);
    return a;
}
// var.method(args...) as a statement.
inline Asm call(const std::string& var, const std::string& method, std::vector<Asm> args = {}) {
    return callMethod(Asm().get(var), method, std::move(args)).op(0x17);
}
// var = new Sound(target), or new Sound() without one.
inline Asm newSound(const std::string& var, const Asm* target = nullptr) {
    Asm a;
    a.s(var);
    if (target) a.code(*target).i(1);
    else a.i(0);
    return a.s("Sound").op(0x40).op(0x1D);
}

// new flash.filters.<name>(args...)
inline Asm newFilter(const std::string& name, std::vector<double> args) {
    Asm a;
    for (auto it = args.rbegin(); it != args.rend(); ++it) a.n(*it);
    return a.i(int32_t(args.size())).get("flash").s("filters").op(0x4E).s(name).op(0x53);
}

}  // namespace script_test
