#pragma once
// The interpreter of one call: its stack, registers and scope chain, and the helpers its action
// handlers share. The loop is in interpreter.cpp, variables and targets in
// interpreter_variables.cpp, comparisons and pushed values in interpreter_values.cpp, functions
// and the entry points in interpreter_calls.cpp.

#include "platform/swf/actions/action_code.h"
#include "platform/swf/actions/action_loop.h"
#include "platform/swf/actions/action_record.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include "platform/bytes/little_endian.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::swf::script {

constexpr size_t kMaxStack = 1 << 16;

struct Interpreter {
    Engine& e;
    Engine::Context& c;
    bool halted = false;  // the script's own clip went in a call: the script ends

    using Exit = LoopExit;
    using Status = LoopStatus;

    void push(Value v) {
        if (c.stack.size() >= kMaxStack) throw ScriptAbort{"stack overflow"};
        if (v.type == Value::String) e.charge(v.s.size() / 1024);  // long texts are copied as they go
        c.stack.push_back(std::move(v));
    }
    Value pop() {
        if (c.stack.empty()) return {};
        Value v = std::move(c.stack.back());
        c.stack.pop_back();
        return v;
    }
    double popNum() { return toNumber(e, pop()); }
    // The two operands of a numeric operator, the left one converted first.
    std::pair<double, double> popOperands() {
        Value y = pop(), x = pop();
        double a = toNumber(e, x);
        return {a, toNumber(e, y)};
    }
    std::string popStr() { return toString(e, pop()); }
    // The operand of an old string action: an object is asked for its text but gives its type.
    std::string popOldStr() {
        Value v = pop();
        if (v.type != Value::Obj || (v.o->clip && v.o->kind == Object::MovieClip)) return toString(e, v);
        e.toPrimitive(v, true);
        return v.o->kind == Object::Function ? "[type Function]" : "[type Object]";
    }

    // The clip frame actions act on: the one set as the target while it is there, else the
    // script's own clip, else the root (a target path that named nothing is the root from
    // version 7 on, the script's own clip before).
    Clip* target() {
        if (c.targetObj && c.targetObj->clip) [[likely]]
            return c.targetObj->clip;
        return fallbackTarget();
    }
    Clip* fallbackTarget();
    Object* targetObject() {
        Clip* t = target();
        return t ? t->obj : nullptr;
    }
    // The script's own clip in the scope chain stands for the target (variables follow a
    // tellTarget); any other clip of the chain that was removed stands for the root.
    Object* scopeObject(Object* o) {
        if (o == c.origTarget) [[likely]]
            return c.targetObj && c.targetObj->clip ? c.targetObj : targetObject();
        if (o && o->kind == Object::MovieClip && !o->clip) [[unlikely]]
            return e.rootClip()->obj;
        return o;
    }

    // -- variables
    bool lookupScope(const std::string& name, Value& out, Object** where = nullptr);
    bool special(const std::string& name, Value& out);
    Value getVariable(const std::string& name);
    void setVariable(const std::string& name, const Value& v);
    void defineLocal(const std::string& name, const Value& v);
    void setVariableOrLocal(const std::string& name, const Value& v);

    // -- frames and targets
    void gotoValue(Clip* t, const Value& v, bool play, uint16_t bias);
    void setTarget(const std::string& path);
    Clip* targetOf(const Value& v);
    std::optional<int> propertyIndex(const Value& v);

    // -- functions
    Value makeFunction(std::span<const uint8_t> body, const std::string& name, std::vector<std::string> params,
                       std::vector<uint8_t> regs, uint8_t count, uint16_t flags, bool v2);

    // -- comparisons
    Value less(const Value& a, const Value& b);
    bool equals(const Value& a, const Value& b);
    bool strictEquals(const Value& a, const Value& b);

    // -- the loop (action_loop.h) over [start, end) of the call's code, with this as its mode
    Status exec(size_t start, size_t end);
    // Every record read counts, the End action too; a script past its budget is stopped.
    void beforeRecord() {
        if (e.actionsLeft == 0) throw ScriptAbort{"script ran too long"};
        if (e.actionsLeft <= e.clockCheckAt) e.checkClock();
        --e.actionsLeft;
    }
    std::optional<Status> step(const ActionRecord& rec, size_t& pc, size_t start, size_t end);

    // -- the families of actions `step` sends records to (interpreter.cpp)
    void stackStep(Action a, std::span<const uint8_t> b);  // the stack and arithmetic
    void bitStep(Action a, std::span<const uint8_t> b);
    void objectStep(Action a, std::span<const uint8_t> b);  // variables and objects
    void newStep(Action a);
    void callFunction();
    void callMethod();
    // Control flow: jumps, functions, returns and the with and try blocks.
    std::optional<Status> controlStep(Action a, std::span<const uint8_t> b, size_t& pc, size_t start, size_t end);
    std::optional<Status> jumpBy(int16_t off, size_t& pc, size_t start, size_t end);
    std::optional<Status> withBlock(std::span<const uint8_t> b, size_t& pc, size_t start, size_t end);
    std::optional<Status> tryBlock(std::span<const uint8_t> b, size_t& pc, size_t start, size_t end);
    std::optional<Status> afterBlock(Status s, size_t& pc, size_t start, size_t end, size_t after);
    void clipStep(Action a, std::span<const uint8_t> b);  // clips and the timeline
    void clipObjectStep(Action a);
    void callFrame();
    Value frameText(Value v);
    // A call that reached its function (or found none) ends the script whose clip is gone by then.
    void haltIfGone() {
        if (c.origTarget && !c.origTarget->clip) halted = true;
    }

    uint8_t codeVersion() const { return c.function ? std::max<uint8_t>(5, e.version()) : e.version(); }
    void pushBool(bool v) { push(Value(v)); }

    std::vector<Value> popArgs() {
        double n = popNum();
        std::vector<Value> args;
        if (!(n > 0)) return args;
        size_t count = size_t(std::min<double>(n, double(c.stack.size())));
        for (size_t i = 0; i < count; ++i) args.push_back(pop());
        return args;
    }

    void doPush(std::span<const uint8_t> b);
    // A text written in the code, as the movie's version stores it.
    std::string codeText(std::string s) const;
};

}  // namespace platform::swf::script
