// Objects: properties by name (without regard to case before version 7), arrays, calls and the
// heap with its sweep between frames.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"
#include "platform/text/utf.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

namespace {
// Once an object has this many own properties, lookups switch from a linear scan to the index map,
// which is keyed by propertyKey.
constexpr size_t kIndexFrom = 12;

// Only canonical decimal indices count, at most 9 digits and with no leading zero. "0" and "42"
// are indices; "042", "-1" and "1e3" are ordinary names. Nine digits keep the value below 10^9, so
// it cannot overflow.
bool arrayIndex(const std::string& name, size_t& out) {
    if (name.empty() || name.size() > 9) return false;
    size_t v = 0;
    for (char ch : name) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + size_t(ch - '0');
    }
    if (name.size() > 1 && name[0] == '0') return false;
    out = v;
    return true;
}
// Array index writes at or past 4,194,304 abort the script, and larger length writes are ignored.
constexpr size_t kMaxArray = 1 << 22;
}  // namespace

size_t utf8Length(const std::string& s) { return utf8ToCodePointsBytewise(s).size(); }

// Positions count code points, not bytes. A negative start becomes 0, and a negative or overlong
// count runs to the end: "héllo" with start 1 and count 10 gives "éllo".
std::string utf8Substr(const std::string& s, int64_t start, int64_t count) {
    std::u32string u = utf8ToCodePointsBytewise(s);
    if (start < 0) start = 0;
    if (start >= int64_t(u.size())) return {};
    if (count < 0 || start + count > int64_t(u.size())) count = int64_t(u.size()) - start;
    return toUtf8(u.substr(size_t(start), size_t(count)));
}

// At most 64 messages are kept, and each distinct text only once.
void Engine::warn(const std::string& what) {
    // Once the scripts are stopped for good, the first message (which says so) is the last.
    if (stopWarned_) return;
    // The stop message is kept even when the list is full. Every message after it is dropped.
    if (stopped_) {
        stopWarned_ = true;
        warnings_.push_back(what);
        return;
    }
    if (warnings_.size() < 64 && std::find(warnings_.begin(), warnings_.end(), what) == warnings_.end())
        warnings_.push_back(what);
}

std::string Engine::checkString(std::string s) {
    if (s.size() > limits_.stringBytes) throw ScriptAbort{"a text grew too long"};
    return s;
}

Object* Engine::newObject(Object* proto) {
    if (heap_.size() >= limits_.objects) throw ScriptAbort{"too many objects"};
    heap_.push_back(std::make_unique<Object>());
    Object* o = heap_.back().get();
    o->proto = proto ? proto : objectProto;
    return o;
}

std::shared_ptr<DecodedPixels> Engine::newPixels(uint32_t width, uint32_t height, const std::vector<uint32_t>* from) {
    // Each pixel costs 4 bytes, so 100×50 is charged 20,000. The deleter owns its own copy of the
    // shared counter, so the bytes are given back whenever the last holder of the pixels drops
    // them.
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (bitmapBytes_->load() + bytes > limits_.bitmapBytes) throw ScriptAbort{"too many bitmap pixels"};
    *bitmapBytes_ += bytes;
    auto budget = bitmapBytes_;
    std::shared_ptr<DecodedPixels> px(new DecodedPixels, [budget, bytes](DecodedPixels* p) {
        *budget -= bytes;
        delete p;
    });
    px->width = width;
    px->height = height;
    // Source pixels whose count does not match width×height are ignored, and the image starts all
    // zero.
    if (from && from->size() == size_t(width) * height) px->argb = *from;
    else px->argb.assign(size_t(width) * height, 0);
    return px;
}

Object* Engine::newArray(std::vector<Value> elems) {
    Object* o = newObject(arrayProto);
    o->kind = Object::Array;
    o->className = "Array";
    o->elems = std::move(elems);
    return o;
}

Object* Engine::newFunction(NativeFn fn, int length) {
    Object* o = newObject(functionProto);
    o->kind = Object::Function;
    o->className = "Function";
    o->native = fn;
    (void)length;
    return o;
}

Object* Engine::newString(const std::string& s) {
    Object* o = newObject(stringProto);
    o->kind = Object::Boxed;
    o->className = "String";
    o->inner = Value(s);
    // A string object's length is its own, as the constructor sets it.
    define(o, "length", Value(double(utf8Length(s))));
    return o;
}

Property* Engine::ownProperty(Object* o, const std::string& name) {
    Property* p = findOwn(o, name);
    // A property whose minVersion is above the movie's version is hidden from scripts. findOwn
    // still sees it, which lets define overwrite it.
    return p && p->minVersion > version_ ? nullptr : p;
}

Property* Engine::findOwn(Object* o, const std::string& name) {
    if (o->props.size() >= kIndexFrom) {
        // The index is built lazily on the first lookup after the size limit is reached.
        // deleteProperty clears it, and the next lookup rebuilds it, since erasing shifts the
        // positions.
        if (o->index.empty())
            for (uint32_t i = 0; i < o->props.size(); ++i)
                o->index.emplace(propertyKey(o->props[i].name, caseSensitive()), i);
        auto it = o->index.find(propertyKey(name, caseSensitive()));
        return it == o->index.end() ? nullptr : &o->props[it->second];
    }
    if (caseSensitive()) {
        for (auto& p : o->props)
            if (p.name == name) return &p;
    } else {
        for (auto& p : o->props)
            if (sameName(p.name, name, false)) return &p;
    }
    return nullptr;
}

void Engine::define(Object* o, const std::string& name, Value v, uint8_t flags) {
    // Redefining replaces everything: value, flags, version gate and any getter or setter.
    if (Property* p = findOwn(o, name)) {
        p->value = std::move(v);
        p->flags = flags;
        p->minVersion = 0;
        p->getter = p->setter = nullptr;
        return;
    }
    o->props.push_back({name, std::move(v), flags, nullptr, nullptr});
    // An existing index is extended with the new position. Reaching the limit builds the index
    // from every property.
    if (!o->index.empty() || o->props.size() >= kIndexFrom) {
        if (o->index.empty()) {
            for (uint32_t i = 0; i < o->props.size(); ++i)
                o->index.emplace(propertyKey(o->props[i].name, caseSensitive()), i);
        } else {
            o->index.emplace(propertyKey(name, caseSensitive()), uint32_t(o->props.size() - 1));
        }
    }
}

void Engine::defineMethod(Object* o, const std::string& name, NativeFn fn, int length) {
    define(o, name, Value(newFunction(fn, length)));
}

bool Engine::hasProperty(Object* o, const std::string& name) {
    int hops = 0;
    // The chain is followed for at most 256 prototypes. Array indices count only below the current
    // size, and "length" always counts on arrays and string boxes.
    for (Object* p = o; p && hops < 256; p = p->proto, ++hops) {
        if (p->kind == Object::Array) {
            size_t i;
            if (arrayIndex(name, i)) return i < p->elems.size();
            if (name == "length") return true;
        }
        if (p->kind == Object::Boxed && p->inner.type == Value::String && sameName(name, "length", caseSensitive()))
            return true;
        // Clip members and child names count only on the object asked, never on a clip found
        // further down its chain.
        if (p->clip && p == o) {
            Value v;
            if (clipMember(p->clip, name, v)) return true;
        }
        if (ownProperty(p, name)) return true;
        if (p->clip && p == o && childByName(p->clip, name)) return true;
    }
    return false;
}

bool Engine::deleteProperty(Object* o, const std::string& name) {
    if (o->kind == Object::Array) {
        size_t i;
        // Deleting an element leaves a hole (undefined) and keeps the length: deleting "1" of
        // [a,b,c] gives [a,undefined,c].
        if (arrayIndex(name, i) && i < o->elems.size()) {
            o->elems[i] = Value();
            return true;
        }
    }
    Property* p = ownProperty(o, name);
    // kDontDelete properties, and missing ones, report false. Inherited properties are never
    // deleted through the child.
    if (!p || (p->flags & kDontDelete)) return false;
    size_t at = size_t(p - o->props.data());
    o->props.erase(o->props.begin() + long(at));
    o->index.clear();
    return true;
}

// Lookup order: an array's getter properties, its elements, then its length; clip members; a
// string box's length; the prototype chain with named children on the object itself; the __proto__
// pseudo-name; and last, when `resolve` is set, __resolve.
Value Engine::getMember(Object* o, const std::string& name, const Value& self, bool resolve) {
    if (o->kind == Object::Array) {
        // A property an array was given by addProperty comes before its elements and length.
        if (!o->props.empty())
            if (Property* pr = ownProperty(o, name); pr && pr->getter) return call(Value(pr->getter), self, {});
        size_t i;
        if (arrayIndex(name, i)) return i < o->elems.size() ? o->elems[i] : Value();
        if (name == "length") return Value(double(o->elems.size()));
    }
    if (o->clip) {
        Value v;
        if (clipMember(o->clip, name, v)) return v;
    }
    // A string object has its text's length, as the text itself does.
    if (o->kind == Object::Boxed && o->inner.type == Value::String && sameName(name, "length", caseSensitive()) &&
        !ownProperty(o, name))
        return Value(double(utf8Length(o->inner.s)));
    int hops = 0;
    Object* p = o;
    for (; p && hops < 256; p = p->proto, ++hops) {
        if (Property* pr = ownProperty(p, name)) {
            if (pr->getter) return call(Value(pr->getter), self, {});
            return pr->value;
        }
        // A named child no script can hold (a shape, a static text) stands for the clip it is on.
        if (p == o && o->clip)
            if (Clip* ch = childByName(o->clip, name)) return Value(ch->obj ? ch->obj : o);
    }
    // The loop ends with p non-null only after 256 hops, which means a cycle or an overlong chain,
    // so the script is stopped.
    if (p) throw ScriptAbort{"a prototype chain too long or going round"};
    if (name == "__proto__" || (!caseSensitive() && propertyKey(name, false) == "__proto__"))
        return o->proto ? Value(o->proto) : Value();
    return resolve ? resolveMissing(o, name, self) : Value();
}

// A name found nowhere asks the nearest __resolve that holds an object: a function is called with
// the name, anything else gives undefined; primitives and clips there are passed over, and a
// getter ends the search.
Value Engine::resolveMissing(Object* o, const std::string& name, const Value& self) {
    // Looking up __resolve itself never falls back to __resolve, which would otherwise recurse.
    if (sameName(name, "__resolve", caseSensitive())) return {};
    int hops = 0;
    for (Object* p = o; p && hops < 256; p = p->proto, ++hops) {
        Property* pr = ownProperty(p, "__resolve");
        if (!pr) continue;
        // A __resolve given by addProperty ends the search with undefined.
        if (pr->getter || pr->setter) return {};
        const Value& r = pr->value;
        if (r.type != Value::Obj || r.o->kind == Object::MovieClip) continue;
        if (r.o->kind != Object::Function) return {};
        Value arg(name);
        return call(r, self, std::span<const Value>(&arg, 1));
    }
    return {};
}

Value Engine::get(const Value& target, const std::string& name) {
    switch (target.type) {
    case Value::Obj: return getMember(target.o, name, target);
    // Primitives are not boxed: members come from the matching prototype, with the primitive
    // itself as `this`. A string's length is answered directly, in code points.
    case Value::String:
        if (name == "length") return Value(double(utf8Length(target.s)));
        return getMember(stringProto, name, target);
    case Value::Number: return getMember(numberProto, name, target);
    case Value::Bool: return getMember(booleanProto, name, target);
    default: return {};
    }
}

// Setters nest 65 deep at most: an assignment past that calls none and the script goes on.
void Engine::callSetter(Object* setter, Object* o, const Value& v) {
    // The counter is decremented by the guard's destructor, so an abort thrown inside a setter
    // still restores it.
    if (settersRunning_ >= 65) return;
    ++settersRunning_;
    struct Done {
        int& n;
        ~Done() { --n; }
    } done{settersRunning_};
    Value arg = v;
    call(Value(setter), Value(o), Args(&arg, 1));
}

void Engine::set(Object* o, const std::string& name, const Value& v) {
    if (o->kind == Object::Array) {
        size_t i;
        if (arrayIndex(name, i)) {
            // An index write grows the array, and the new slots are undefined: setting "5" on [a]
            // gives length 6.
            if (i >= kMaxArray) throw ScriptAbort{"an array grew too long"};
            if (i >= o->elems.size()) o->elems.resize(i + 1);
            o->elems[i] = v;
            return;
        }
        // A length in range truncates or pads the array: length 2 on five elements keeps the first
        // two. A negative, NaN or too-large length leaves the array as it was.
        if (name == "length") {
            double n = toNumber(*this, v);
            if (n >= 0 && n < double(kMaxArray)) o->elems.resize(size_t(n));
            return;
        }
    }
    // A clip's own members (such as its properties) take the write before any ordinary property
    // does.
    if (o->clip && setClipMember(o->clip, name, v)) return;
    if (name == "__proto__" || (!caseSensitive() && propertyKey(name, false) == "__proto__")) {
        // A cycle may be made: a look-up that goes round it stops the script.
        o->proto = v.type == Value::Obj ? v.o : nullptr;
        return;
    }
    // A watcher of the name is told first; what it gives is stored.
    if (!o->watchers.empty())
        for (size_t i = 0; i < o->watchers.size(); ++i) {
            // Only the first idle watcher of the name runs. It receives the name, the old value
            // (undefined when a getter supplies it), the new value and its data. Its result is
            // stored by a recursive set in which the running flag stops it from being called
            // again.
            if (o->watchers[i].running || !sameName(o->watchers[i].name, name, caseSensitive())) continue;
            Property* p = ownProperty(o, name);
            Value args[4] = {Value(name), p && !p->getter ? p->value : Value(), v, o->watchers[i].data};
            o->watchers[i].running = true;
            struct Done {
                Object* o;
                std::string name;
                ~Done() {
                    // Every watcher of the name is cleared on the way out, even when the call
                    // throws.
                    for (auto& w : o->watchers) w.running = w.running && w.name != name;
                }
            } done{o, o->watchers[i].name};
            Value stored = call(Value(o->watchers[i].fn), Value(o), Args(args, 4));
            set(o, name, stored);
            return;
        }
    if (Property* p = ownProperty(o, name)) {
        if (p->setter) {
            callSetter(p->setter, o, v);
            return;
        }
        // A property with only a getter, or one marked read-only, ignores the write without any
        // error.
        if (p->getter) return;
        if (p->flags & kReadOnly) return;
        p->value = v;
        // A write to a clip's object calls changed(), both for an existing property here and for a
        // new one below.
        if (o->clip) changed();
        return;
    }
    int hops = 0;
    // A setter found on the prototype chain runs with the object as `this`. An inherited getter
    // without a setter blocks the write instead of letting it create an own property.
    for (Object* p = o->proto; p && hops < 256; p = p->proto, ++hops)
        if (Property* pr = ownProperty(p, name); pr && (pr->setter || pr->getter)) {
            if (pr->setter) callSetter(pr->setter, o, v);
            return;
        }
    if (o->props.size() >= 1'000'000) throw ScriptAbort{"an object grew too large"};
    define(o, name, v, 0);
    if (o->clip) changed();
}

std::vector<std::string> Engine::enumerate(Object* o) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    int hops = 0;
    // One action is charged per 16 entries of properties, elements and children.
    charge((o->props.size() + o->elems.size() + (o->clip ? o->clip->children.size() : 0)) / 16);
    // Named children that scripts can hold are listed first, so they take precedence over
    // variables of the same name.
    if (o->clip)
        for (auto& [d, ch] : o->clip->children)
            if (ch->obj && !ch->name.empty() && seen.insert(propertyKey(ch->name, caseSensitive())).second)
                out.push_back(ch->name);
    // The farthest prototype's names come first, the object's own last; a name is listed where the
    // nearest object holding it has it. Each object's properties come newest first, its elements
    // after them from the last.
    std::vector<Object*> chain;
    for (Object* p = o; p && hops < 256; p = p->proto, ++hops) chain.push_back(p);
    std::vector<std::vector<std::string>> levels(chain.size());
    for (size_t l = 0; l < chain.size(); ++l) {
        Object* p = chain[l];
        for (auto pr = p->props.rbegin(); pr != p->props.rend(); ++pr) {
            if (pr->minVersion > version_) continue;
            // The name is marked seen before the kDontEnum check, so a hidden property also hides
            // the same name further down the chain. Example: own a, then b, and a prototype
            // holding c and a, give c, b, a after the children.
            if (!seen.insert(propertyKey(pr->name, caseSensitive())).second) continue;
            if (!(pr->flags & kDontEnum)) levels[l].push_back(pr->name);
        }
        if (p->kind == Object::Array)
            for (size_t i = p->elems.size(); i-- > 0;)
                if (seen.insert(std::to_string(i)).second) levels[l].push_back(std::to_string(i));
    }
    for (size_t l = levels.size(); l-- > 0;) out.insert(out.end(), levels[l].begin(), levels[l].end());
    return out;
}

Object* Engine::toObject(const Value& v) {
    switch (v.type) {
    case Value::Obj: return v.o;
    // Each call makes a new box; the same primitive never maps to one object. Undefined and null
    // give nullptr.
    case Value::String: return newString(v.s);
    case Value::Number: {
        Object* o = newObject(numberProto);
        o->kind = Object::Boxed;
        o->className = "Number";
        o->inner = v;
        return o;
    }
    case Value::Bool: {
        Object* o = newObject(booleanProto);
        o->kind = Object::Boxed;
        o->className = "Boolean";
        o->inner = v;
        return o;
    }
    default: return nullptr;
    }
}

Value Engine::toPrimitive(const Value& v, bool preferString) {
    if (v.type != Value::Obj) return v;
    Object* o = v.o;
    if (o->kind == Object::Boxed) return o->inner;
    // A Date gives its time unless a string is preferred, in which case its valueOf or toString is
    // asked like any other object's.
    if (o->kind == Object::Date && !preferString) return o->inner;
    // A clip on stage (or a text field) is a value of its own whose primitive is its path; one
    // whose clip is gone has an empty path.
    if (o->kind == Object::MovieClip || o->kind == Object::TextField)
        return o->clip ? Value(targetPath(o->clip, false)) : Value(std::string());
    const char* order[2] = {"valueOf", "toString"};
    // The first method that returns a non-object wins. If neither does, the object itself comes
    // back, and callers test for Obj to spot that.
    if (preferString) std::swap(order[0], order[1]);
    // The conversion methods are looked up without __resolve.
    for (const char* m : order) {
        Value fn = getMember(o, m, v, false);
        if (fn.type == Value::Obj && fn.o->kind == Object::Function) {
            Value r = call(fn, v, {});
            if (r.type != Value::Obj) return r;
        }
    }
    return v;
}

bool Engine::instanceOf(Object* o, Object* ctor) {
    Value protoV = getMember(ctor, "prototype", Value(ctor));
    Object* proto = protoV.type == Value::Obj ? protoV.o : nullptr;
    if (!proto) return false;
    int hops = 0;
    // The walk starts at the object's prototype, not the object. An interface listed on any
    // prototype matches if it is the constructor itself, or if its own prototype chain reaches the
    // constructor's prototype.
    for (Object* p = o->proto; p && hops < 256; p = p->proto, ++hops) {
        if (p == proto) return true;
        for (Object* i : p->interfaces) {
            if (i == ctor) return true;
            Value ip = getMember(i, "prototype", Value(i));
            int up = 0;
            for (Object* q = ip.type == Value::Obj ? ip.o : nullptr; q && up < 256; q = q->proto, ++up)
                if (q == proto) return true;
        }
    }
    return false;
}

Value Engine::call(const Value& fn, const Value& self, Args args) {
    if (fn.type != Value::Obj || fn.o->kind != Object::Function) return {};
    Object* f = fn.o;
    if (f->native) {
        if (callDepth >= limits_.callDepth) throw ScriptAbort{"calls nested too deep"};
        // Text methods walk their texts (as code points): an action per 32 bytes.
        auto text = [](const Value& v) -> const std::string* {
            if (v.type == Value::String) return &v.s;
            if (v.type == Value::Obj && v.o->kind == Object::Boxed && v.o->inner.type == Value::String)
                return &v.o->inner.s;
            return nullptr;
        };
        // One action is charged per 32 bytes of text in self and in the string arguments: a
        // 100-byte self and a 60-byte argument cost 5.
        uint64_t bytes = text(self) ? text(self)->size() : 0;
        for (auto& a : args)
            if (a.type == Value::String) bytes += a.s.size();
        charge(bytes / 32);
        ++callDepth;
        struct Down {
            uint32_t& d;
            ~Down() { --d; }
        } down{callDepth};
        return f->native(*this, self, args);
    }
    if (!f->fn) return {};
    Object* superProto = nullptr;
    // A plain call of a script function sets super to the prototype above self's prototype.
    if (self.type == Value::Obj && self.o->proto) superProto = self.o->proto->proto;
    return callScript(f, self, args, superProto);
}

Value Engine::callMethod(const Value& self, const std::string& name, Args args) {
    // No method name: the value itself is called, as a plain function.
    if (name.empty()) return call(self, Value(), args);
    Value fn = get(self, name);
    if (fn.type != Value::Obj || fn.o->kind != Object::Function) return {};
    // Super is taken from the object that actually holds the method. With obj → B.prototype →
    // A.prototype and the method on A.prototype, super is A.prototype's prototype rather than
    // B.prototype's.
    if (fn.o->fn && self.type == Value::Obj) {
        // super inside the method refers to the prototype above the one holding it
        Object* home = nullptr;
        int hops = 0;
        for (Object* p = self.o; p && hops < 256; p = p->proto, ++hops)
            if (Property* pr = ownProperty(p, name); pr && pr->value.type == Value::Obj && pr->value.o == fn.o) {
                home = p;
                break;
            }
        return callScript(fn.o, self, args, home ? home->proto : (self.o->proto ? self.o->proto->proto : nullptr));
    }
    return call(fn, self, args);
}

Value Engine::callSuperConstructor(Object* sup, Args args) {
    Object* proto = sup->superProto;
    if (!proto) return {};
    // The class being made names its parent: the prototype just below `proto` on this one's
    // chain holds it (`proto` itself names the grandparent when the parent extends another).
    Value ctor;
    int hops = 0;
    // The search starts at superThis's prototype and takes the first object whose prototype is
    // `proto`. That object's own __constructor__ is preferred over proto's __constructor__, then
    // over proto's constructor.
    for (Object* p = sup->superThis ? sup->superThis->proto : nullptr; p && hops < 256; p = p->proto, ++hops)
        if (p->proto == proto) {
            if (Property* own = ownProperty(p, "__constructor__")) ctor = own->value;
            break;
        }
    if (ctor.type != Value::Obj) ctor = getMember(proto, "__constructor__", Value(proto));
    if (ctor.type != Value::Obj) ctor = getMember(proto, "constructor", Value(proto));
    if (ctor.type != Value::Obj || ctor.o->kind != Object::Function) return {};
    Value self = sup->superThis ? Value(sup->superThis) : Value();
    if (ctor.o->fn) return callScript(ctor.o, self, args, proto->proto);
    return call(ctor, self, args);
}

Value Engine::callSuperMethod(Object* sup, const std::string& name, Args args) {
    Object* proto = sup->superProto;
    if (!proto) return {};
    Value self = sup->superThis ? Value(sup->superThis) : Value();
    Value fn = getMember(proto, name, self);
    if (fn.type != Value::Obj || fn.o->kind != Object::Function) return {};
    Object* home = nullptr;
    int hops = 0;
    // As in callMethod, super inside the called method is the prototype above the one that holds
    // it. When no holder is found it is null.
    for (Object* p = proto; p && hops < 256; p = p->proto, ++hops)
        if (Property* pr = ownProperty(p, name); pr && pr->value.type == Value::Obj && pr->value.o == fn.o) {
            home = p;
            break;
        }
    if (fn.o->fn) return callScript(fn.o, self, args, home ? home->proto : nullptr);
    return call(fn, self, args);
}

Value Engine::construct(const Value& ctor, Args args) {
    if (ctor.type != Value::Obj || ctor.o->kind != Object::Function) return {};
    Object* f = ctor.o;
    if (f->constructNative) {
        // The depth is raised before the check. The guard's destructor lowers it again on the
        // abort as well.
        ++callDepth;
        struct Down {
            uint32_t& d;
            ~Down() { --d; }
        } down{callDepth};
        if (callDepth >= limits_.callDepth) throw ScriptAbort{"calls nested too deep"};
        return f->constructNative(*this, Value(), args);
    }
    Value protoV = getMember(f, "prototype", ctor);
    // A constructor whose prototype is not an object gives instances Object's prototype.
    Object* proto = protoV.type == Value::Obj ? protoV.o : objectProto;
    Object* o = newObject(proto);
    define(o, "__constructor__", ctor);
    // Before version 7 each instance also gets its own `constructor`.
    if (version_ < 7) define(o, "constructor", ctor);
    Value r;
    if (f->fn) r = callScript(f, Value(o), args, proto->proto);
    else r = call(ctor, Value(o), args);
    // Only a native constructor may substitute an object for the instance. A script function's
    // return value is discarded.
    if (r.type == Value::Obj && f->native) return r;
    return Value(o);
}

// -- the sweep

void Engine::markValue(const Value& v) {
    if (v.type == Value::Obj) mark(v.o);
}

// The mark uses an explicit worklist, not recursion, so deep object graphs cannot exhaust the
// native stack. Null entries and already-marked objects are skipped, which also ends cycles.
void Engine::mark(Object* root) {
    std::vector<Object*> todo{root};
    while (!todo.empty()) {
        Object* o = todo.back();
        todo.pop_back();
        if (!o || o->marked) continue;
        o->marked = true;
        todo.push_back(o->proto);
        for (auto& p : o->props) {
            if (p.value.type == Value::Obj) todo.push_back(p.value.o);
            todo.push_back(p.getter);
            todo.push_back(p.setter);
        }
        for (auto& v : o->elems)
            if (v.type == Value::Obj) todo.push_back(v.o);
        if (o->inner.type == Value::Obj) todo.push_back(o->inner.o);
        todo.push_back(o->superThis);
        todo.push_back(o->superProto);
        for (Object* i : o->interfaces) todo.push_back(i);
        for (auto& w : o->watchers) {
            todo.push_back(w.fn);
            if (w.data.type == Value::Obj) todo.push_back(w.data.o);
        }
        if (o->fn) {
            for (Object* s : o->fn->scope) todo.push_back(s);
            todo.push_back(o->fn->targetObj);
        }
        if (o->clip && o->clip->obj) todo.push_back(o->clip->obj);
        if (o->xml) {
            todo.push_back(o->xml->parent);
            todo.push_back(o->xml->attributes);
            todo.push_back(o->xml->childArray);
            for (Object* c : o->xml->children) todo.push_back(c);
            if (o->xml->name.type == Value::Obj) todo.push_back(o->xml->name.o);
            if (o->xml->value.type == Value::Obj) todo.push_back(o->xml->value.o);
        }
    }
}

// Children and the clips listed in beneath are followed recursively, together with any bitmap and
// drawing fill sources.
void Engine::markClip(Clip* c) {
    if (c->obj) mark(c->obj);
    if (c->bitmap) mark(c->bitmap);
    if (c->drawing)
        for (auto& [layer, src] : c->drawing->bitmapFills) mark(src);
    for (auto& under : c->beneath) markClip(under.get());
    for (auto& [d, ch] : c->children) markClip(ch.get());
}

void Engine::collectGarbage() {
    // No sweep runs while a script context is active, because values held only on its stack and
    // registers are not roots here. A sweep also waits until the heap has reached twice its last
    // surviving size plus 20,000: 5,000 survivors means the next sweep comes at 30,000.
    if (ctx || heap_.size() < heapAfterSweep_ * 2 + 20000) return;
    for (auto& o : heap_) o->marked = false;
    mark(global_);
    for (Object* p :
         {objectProto,     functionProto,  arrayProto,          stringProto,    numberProto, booleanProto, dateProto,
          clipProto,       buttonProto,    textFieldProto,      errorProto,     soundProto,  colorProto,   matrixProto,
          pointProto,      rectangleProto, colorTransformProto, transformProto, keyObject,   mouseObject,  stageObject,
          bitmapDataProto, asBroadcaster,  xmlNodeProto,        xmlProto})
        if (p) mark(p);
    markClip(root_.get());
    for (auto& [id, ctor] : clipClasses_) mark(ctor);
    for (auto& q : queue_) mark(q.clipObj);
    for (auto& v : voices_) mark(v.owner);  // a playing sound's object hears its end
    for (auto& iv : intervals_) {
        markValue(iv.fn);
        markValue(iv.self);
        for (auto& a : iv.args) markValue(a);
    }
    // Unmarked objects are moved to the tail and erased, and their unique_ptrs free them. The
    // survivor count becomes the next threshold's base.
    auto keep = std::partition(heap_.begin(), heap_.end(), [](const std::unique_ptr<Object>& o) { return o->marked; });
    heap_.erase(keep, heap_.end());
    heapAfterSweep_ = heap_.size();
}

}  // namespace platform::swf::script
