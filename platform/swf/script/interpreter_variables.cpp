// Variables, the special names and paths of the interpreter, and the targets of frame actions.

#include "platform/swf/script/interpreter_internal.h"

namespace platform::swf::script {

// Scopes are searched from the innermost (the back of c.scope) outward, each through scopeObject,
// so the script's own clip stands for the current target and a removed clip stands for the root.
// The first object that has the name gives the value, and `where` receives that object so a caller
// can write back to the same holder.
bool Interpreter::lookupScope(const std::string& name, Value& out, Object** where) {
    for (size_t i = c.scope.size(); i-- > 0;) {
        Object* o = scopeObject(c.scope[i]);
        if (!o) continue;
        if (e.hasProperty(o, name)) {
            out = e.getMember(o, name, Value(o));
            if (where) *where = o;
            return true;
        }
    }
    // The target is asked only when a tellTarget has moved it away from the script's own clip.
    // Otherwise the scope loop above has already searched it through scopeObject.
    if (Object* t = targetObject(); t && c.targetObj != c.origTarget && e.hasProperty(t, name)) {
        out = e.getMember(t, name, Value(t));
        if (where) *where = t;
        return true;
    }
    if (e.version() >= 6 || true) {
        if (e.hasProperty(e.global(), name)) {
            out = e.getMember(e.global(), name, Value(e.global()));
            if (where) *where = e.global();
            return true;
        }
    }
    return false;
}

bool Interpreter::special(const std::string& name, Value& out) {
    // Before case sensitivity applies, both sides go through propertyKey, so "_ROOT" matches
    // "_root". The first-letter checks skip the comparisons for most names.
    auto eq = [&](const char* s) { return e.caseSensitive() ? name == s : propertyKey(name, false) == s; };
    if (name.empty()) return false;
    if (name[0] == 't' || name[0] == 'T') {
        if (eq("this")) {
            // Outside a method, where self is undefined, `this` is the current target's object.
            out = c.self.isUndefined() && targetObject() ? Value(targetObject()) : c.self;
            return true;
        }
    }
    if (name[0] != '_') return false;
    if (eq("_root") || eq("_level0")) {
        out = Value(e.rootClip()->obj);
        return true;
    }
    if (eq("_global") && e.version() >= 6) {
        out = Value(e.global());
        return true;
    }
    // `_parent` is always answered here, even at the root: a target with no parent gives undefined
    // rather than falling through to an ordinary variable lookup.
    if (eq("_parent")) {
        Clip* t = target();
        out = t && t->parent ? Value(t->parent->obj) : Value();
        return true;
    }
    return false;
}

// Special names come first, then the three path forms. Example: "/a/b:x" resolves "/a/b" as a clip
// path from the target and reads member x. "a/b" with no colon gives the clip object itself, or
// undefined if nothing matches.
Value Interpreter::getVariable(const std::string& name) {
    Value v;
    if (special(name, v)) return v;
    // Paths: "a/b:c", "/a:c", "_root.a.b"
    if (name.find_first_of(":/.") != std::string::npos) {
        auto colon = name.rfind(':');
        if (colon != std::string::npos) {
            Clip* t = e.resolveTarget(target(), name.substr(0, colon));
            if (!t) return {};
            return e.getMember(t->obj, name.substr(colon + 1), Value(t->obj));
        }
        if (name.find('/') != std::string::npos) {
            Clip* t = e.resolveTarget(target(), name);
            return t ? Value(t->obj) : Value();
        }
        // Dotted: the first part as a variable, the rest as members. A name that is not special
        // is followed from each scope that holds it, nearest first, until the whole path is there.
        std::vector<std::string> parts;
        // Splits at every dot: "a.b.c" becomes ["a", "b", "c"], and "a..b" gives an empty middle
        // part.
        for (size_t p = 0;;) {
            size_t next = name.find('.', p);
            parts.push_back(name.substr(p, next == std::string::npos ? std::string::npos : next - p));
            if (next == std::string::npos) break;
            p = next + 1;
        }
        // With `must` set, a missing link means this holder does not have the whole path, so the
        // next scope is tried. A special first part walks with `must` off and so always yields a
        // value, which is what lets the `*walk` below dereference safely.
        auto walk = [&](Value cur, bool must) -> std::optional<Value> {
            for (size_t i = 1; i < parts.size(); ++i) {
                const std::string& part = parts[i];
                if (part == "_parent" || (!e.caseSensitive() && propertyKey(part, false) == "_parent")) {
                    Clip* cl = e.clipOf(cur);
                    cur = cl && cl->parent ? Value(cl->parent->obj) : Value();
                    continue;
                }
                if (must && cur.type == Value::Obj && !e.hasProperty(cur.o, part)) return std::nullopt;
                cur = e.get(cur, part);
                if (must && cur.isUndefined()) return std::nullopt;
            }
            return cur;
        };
        Value first;
        if (special(parts[0], first)) return *walk(first, false);
        auto tryFrom = [&](Object* o) -> std::optional<Value> {
            if (!o || !e.hasProperty(o, parts[0])) return std::nullopt;
            return walk(e.getMember(o, parts[0], Value(o)), true);
        };
        for (size_t i = c.scope.size(); i-- > 0;)
            if (auto got = tryFrom(scopeObject(c.scope[i]))) return *got;
        if (c.targetObj != c.origTarget)
            if (auto got = tryFrom(targetObject())) return *got;
        if (auto got = tryFrom(e.global())) return *got;
        return {};
    }
    if (lookupScope(name, v)) return v;
    return {};
}

// The split is at the last colon, or else at the last dot. "a.b.c" becomes path "a.b" and variable
// "c", and "/x:y" becomes path "/x" and variable "y". A split at position 0, as in ".y", falls
// through to a plain-name assignment.
void Interpreter::setVariable(const std::string& name, const Value& v) {
    if (name.find_first_of(":/.") != std::string::npos) {
        auto colon = name.rfind(':');
        size_t split = colon != std::string::npos ? colon : name.rfind('.');
        if (split != std::string::npos && split > 0) {
            std::string path = name.substr(0, split), var = name.substr(split + 1);
            Object* o = nullptr;
            if (colon != std::string::npos || path.find('/') != std::string::npos) {
                Clip* t = e.resolveTarget(target(), path);
                o = t ? t->obj : nullptr;
            } else {
                o = e.toObject(getVariable(path));
            }
            if (o) e.set(o, var, v);
            return;
        }
    }
    // An existing variable is written where the scope chain holds it. A new one goes on the target
    // object; _global is never chosen here.
    for (size_t i = c.scope.size(); i-- > 0;) {
        Object* o = scopeObject(c.scope[i]);
        if (o && e.hasProperty(o, name)) {
            e.set(o, name, v);
            return;
        }
    }
    Object* t = targetObject();
    if (!t) return;
    e.set(t, name, v);
}

// Inside a function the activation object receives the local. At frame level the local lands on
// the target clip.
void Interpreter::defineLocal(const std::string& name, const Value& v) {
    Object* where = c.activation ? c.activation : targetObject();
    if (where) e.set(where, name, v);
}

void Interpreter::setVariableOrLocal(const std::string& name, const Value& v) {
    if (c.activation) e.set(c.activation, name, v);
    else if (Object* t = targetObject()) e.set(t, name, v);
}

// A string "clip:frame" first moves to the named clip, then handles the frame part there. Nested
// colons such as "a:b:3" split at the last one. `bias` is added to the frame number that frameOf
// finds.
void Interpreter::gotoValue(Clip* t, const Value& v, bool play, uint16_t bias) {
    if (!t) return;
    if (v.type == Value::String) {
        auto colon = v.s.rfind(':');
        if (colon != std::string::npos) {
            t = e.resolveTarget(t, v.s.substr(0, colon));
            if (!t) return;
            Value rest(v.s.substr(colon + 1));
            gotoValue(t, rest, play, bias);
            return;
        }
    }
    auto f = e.frameOf(t, v);
    if (!f) return;
    e.gotoFrame(t, *f + bias, play);
}

void Interpreter::setTarget(const std::string& path) {
    if (path.empty()) {
        c.targetObj = c.origTarget;
        return;
    }
    // Paths are resolved from the script's own clip, not from the current target. A path that
    // names nothing leaves targetObj null, so fallbackTarget decides where actions go.
    Clip* t = e.resolveTarget(c.origTarget ? c.origTarget->clip : target(), path);
    c.targetObj = t ? t->obj : nullptr;
}

Clip* Interpreter::fallbackTarget() {
    // Version 7 and later send actions from an unresolved tellTarget to the root. Earlier versions
    // send them to the script's own clip while it still exists.
    if (!c.targetObj && e.version() >= 7) return e.rootClip();
    if (c.origTarget && c.origTarget->clip) return c.origTarget->clip;
    return e.rootClip();
}

Clip* Interpreter::targetOf(const Value& v) {
    // A clip object is used directly; anything else is taken as a path text, and an empty text
    // means the current target.
    if (v.type == Value::Obj && v.o->clip) return v.o->clip;
    std::string path = toString(e, v);
    if (path.empty()) return target();
    return e.resolveTarget(target(), path);
}

}  // namespace platform::swf::script
