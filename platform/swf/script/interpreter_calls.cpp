// Script functions: made by the define-function actions, called with their own activation, and
// the entry point that runs a frame's or an event's actions on a clip.

#include "platform/swf/script/interpreter_internal.h"

#include <new>

namespace platform::swf::script {

Value Interpreter::makeFunction(std::span<const uint8_t> body, const std::string& name, std::vector<std::string> params,
                                std::vector<uint8_t> regs, uint8_t count, uint16_t flags, bool v2) {
    auto f = std::make_shared<ScriptFunction>();
    f->code = body;
    f->pool = c.pool;
    f->params = std::move(params);
    f->paramRegisters = std::move(regs);
    f->registerCount = count;
    f->flags = flags;
    f->v2 = v2;
    f->version = e.version();
    f->scope = c.scope;
    // The clip's object is put at the front of the captured scope unless it is already there or
    // the function is being defined inside another function's activation, so a function defined on
    // a timeline can still find that timeline's variables later.
    if (c.targetObj && (f->scope.empty() || f->scope.front() != c.targetObj) && !c.activation)
        f->scope.insert(f->scope.begin(), c.targetObj);
    f->target = c.targetObj ? c.targetObj->clip : nullptr;
    f->targetObj = c.targetObj;
    // The function object gets a fresh prototype object whose constructor points back at it, so
    // instances made through it can reach their constructor; a non-empty name also binds the
    // function as a variable or local.
    Object* fo = e.newFunction(nullptr);
    fo->fn = std::move(f);
    Object* proto = e.newObject();
    e.define(proto, "constructor", Value(fo));
    e.define(fo, "prototype", Value(proto), kDontEnum | kDontDelete);
    if (!name.empty()) setVariableOrLocal(name, Value(fo));
    return Value(fo);
}

void Engine::runActions(std::span<const uint8_t> code, Clip* t) {
    // Returns without running anything when there is no clip or clip object, the call depth limit
    // is reached, or the engine has been stopped.
    if (!t || !t->obj || callDepth >= limits_.callDepth || stopped_) return;
    Context cx;
    cx.code = code;
    // Each run starts with an empty constant pool and a scope of just the clip's object, so pools
    // from earlier runs do not carry over.
    cx.pool = std::make_shared<std::vector<std::string>>();
    cx.targetObj = t->obj;
    cx.origTarget = t->obj;
    cx.scope.push_back(t->obj);
    cx.regs.resize(4);
    cx.self = Value(t->obj);
    cx.parent = ctx;
    Context* saved = ctx;
    ctx = &cx;
    ++callDepth;
    try {
        try {
            Interpreter in{*this, cx};
            in.exec(0, code.size());
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
    } catch (ScriptThrow& th) {
        uncaught(th.value);
    } catch (ScriptAbort& a) {
        // The context and depth are restored before rethrowing, so every enclosing run unwinds its
        // own state; only the outermost run reports the abort and swallows it.
        ctx = saved;
        --callDepth;
        if (saved) throw;  // unwinds to the outermost script
        warn(a.why + "; the script was stopped");
        return;
    }
    // Reached after a normal finish or a reported uncaught script throw.
    ctx = saved;
    --callDepth;
}

Value Engine::callScript(Object* fo, const Value& self, Args args, Object* superProto) {
    ScriptFunction& f = *fo->fn;
    // Unlike runActions, this throws an abort, which unwinds through every nested call.
    if (callDepth >= limits_.callDepth) throw ScriptAbort{"calls nested too deep"};
    Context cx;
    cx.code = f.code;
    cx.pool = f.pool;
    // A function of a version 5 movie closes over nothing: it sees its own variables, then the
    // clip it is called on (or its caller's timeline), then the globals.
    const bool closes = f.version >= 6;
    // One whose clip is gone runs on the clip it is called on, else on its caller's timeline.
    Object* tgt = f.targetObj && f.targetObj->clip ? f.targetObj : nullptr;
    // For example, a version 6 function whose clip has been removed, called as a method of a live
    // clip, targets that clip; called as a plain function, it targets the caller's target, and the
    // root when there is no caller.
    if (!tgt && self.type == Value::Obj && self.o->clip && version_ >= 6) tgt = self.o;
    if (!tgt && ctx) tgt = ctx->targetObj;
    if (!closes) tgt = self.type == Value::Obj && self.o->clip ? self.o : (ctx ? ctx->targetObj : nullptr);
    if (!tgt) tgt = root_->obj;
    if (closes) cx.scope = f.scope;
    else cx.scope = {tgt};
    Object* act = newObject(nullptr);
    // With no prototype, name lookups in the activation find only the locals set on it.
    act->proto = nullptr;
    cx.activation = act;
    cx.scope.push_back(act);
    cx.self = self;
    cx.targetObj = tgt;
    cx.origTarget = tgt;
    cx.parent = ctx;
    Object* argsArr = newArray(std::vector<Value>(args.begin(), args.end()));
    define(argsArr, "callee", Value(fo));
    define(argsArr, "caller", ctx && ctx->function ? Value(ctx->function) : Value::null());
    cx.function = fo;
    Object* superObj = nullptr;
    // The super object is built at most once, so the preloaded register and the "super" local hold
    // the same object.
    auto makeSuper = [&]() {
        if (superObj) return superObj;
        superObj = newObject(nullptr);
        superObj->kind = Object::Super;
        superObj->superThis = self.type == Value::Obj ? self.o : nullptr;
        superObj->superProto = superProto;
        return superObj;
    };
    if (f.v2) {
        // Register 0 is never preloaded; preloads fill consecutive registers from 1 in flag order
        // and stop when registers run out. With flags 0x01|0x04 and four registers, self goes to
        // register 1 and arguments to register 2.
        cx.regs.resize(std::max<size_t>(f.registerCount, 1));
        size_t r = 1;
        auto preload = [&](uint16_t flag, Value v) {
            if ((f.flags & flag) && r < cx.regs.size()) cx.regs[r++] = std::move(v);
        };
        preload(0x01, self);
        preload(0x04, Value(argsArr));
        // Checking the flag first avoids building a super object that would not be stored.
        if (f.flags & 0x10) preload(0x10, Value(makeSuper()));
        preload(0x40, Value(root_->obj));
        Clip* tc = tgt ? tgt->clip : nullptr;
        // A clip without a parent takes no register for it.
        if (tc && tc->parent) preload(0x80, Value(tc->parent->obj));
        preload(0x100, Value(global_));
        // Flags 0x08 and 0x20 suppress the arguments and super locals.
        if (!(f.flags & 0x08)) set(act, "arguments", Value(argsArr));
        if (!(f.flags & 0x20)) define(act, "super", Value(makeSuper()));
        for (size_t i = 0; i < f.params.size(); ++i) {
            Value v = i < args.size() ? args[i] : Value();
            // A parameter register of 0, or one past the register count, binds the parameter by
            // name on the activation instead.
            uint8_t reg = i < f.paramRegisters.size() ? f.paramRegisters[i] : 0;
            if (reg && reg < cx.regs.size()) cx.regs[reg] = v;
            else set(act, f.params[i], v);
        }
    } else {
        cx.regs.resize(4);
        set(act, "arguments", Value(argsArr));
        define(act, "super", Value(makeSuper()));
        for (size_t i = 0; i < f.params.size(); ++i) set(act, f.params[i], i < args.size() ? args[i] : Value());
    }
    Context* saved = ctx;
    ctx = &cx;
    ++callDepth;
    // The destructor restores the caller's context and the depth on every exit, including
    // exceptions.
    struct Restore {
        Engine& e;
        Context* saved;
        ~Restore() {
            e.ctx = saved;
            --e.callDepth;
        }
    } restore{*this, saved};
    try {
        Interpreter in{*this, cx};
        auto s = in.exec(0, cx.code.size());
        // Only an explicit return yields the function's result; running off the end gives an empty
        // Value.
        return s.exit == Interpreter::Exit::Return ? cx.result : Value();
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

}  // namespace platform::swf::script
