#pragma once
// Script values and objects. Objects live in a per-movie heap that is swept between frames
// (mark from the globals and the clips on stage), so cycles cost nothing and a movie's objects go
// with its engine. Property names compare without regard to case in movies before version 7.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::swf::format {
struct DecodedPixels;
}

namespace platform::swf::script {

struct Object;
class Engine;
struct Clip;

struct Value {
    enum Type : uint8_t { Undefined, Null, Bool, Number, String, Obj };
    Type type = Undefined;
    bool b = false;
    double n = 0;
    std::string s;
    Object* o = nullptr;

    Value() = default;
    Value(double d) : type(Number), n(d) {}
    Value(int i) : type(Number), n(i) {}
    Value(bool v) : type(Bool), b(v) {}
    Value(std::string v) : type(String), s(std::move(v)) {}
    Value(const char* v) : type(String), s(v) {}
    Value(Object* obj) : type(obj ? Obj : Null), o(obj) {}
    static Value null() {
        Value v;
        v.type = Null;
        return v;
    }
    bool isUndefined() const { return type == Undefined; }
    bool isNullish() const { return type == Undefined || type == Null; }
    bool isObject() const { return type == Obj; }
};

using Args = std::span<const Value>;
using NativeFn = Value (*)(Engine&, const Value& self, Args args);

// A function written in the movie: its code, where it was defined and how it was declared.
struct ScriptFunction {
    std::span<const uint8_t> code;
    std::shared_ptr<const std::vector<std::string>> pool;  // the constant pool it was defined under
    std::vector<std::string> params;
    std::vector<uint8_t> paramRegisters;  // DefineFunction2: 0 = not in a register
    std::vector<Object*> scope;           // the scope chain it closes over
    uint8_t registerCount = 0;
    uint16_t flags = 0;  // DefineFunction2 preload/suppress flags
    bool v2 = false;
    uint8_t version = 5;
    Clip* target = nullptr;       // the timeline it was defined on
    Object* targetObj = nullptr;  // its script object (its clip is null once removed)
};

struct Property {
    std::string name;
    Value value;
    uint8_t flags = 0;  // kDontEnum, kDontDelete, kReadOnly
    Object* getter = nullptr;
    Object* setter = nullptr;
    uint8_t minVersion = 0;  // movies of an earlier version do not see it
};
constexpr uint8_t kDontEnum = 1, kDontDelete = 2, kReadOnly = 4;

// A node of a script's XML tree (XMLNode and XML objects). Children and parent are heap objects
// holding nodes of their own; the sweep follows them.
struct XmlNode {
    int type = 1;  // 1 element, 3 text
    Value name;    // null for text nodes and documents
    Value value;   // null for elements
    Object* parent = nullptr;
    size_t at = 0;  // its place among the parent's children
    std::vector<Object*> children;
    Object* attributes = nullptr;  // made when first asked for
    Object* childArray = nullptr;  // childNodes: made when first asked for, rewritten as the children change
};

struct Object {
    enum Kind : uint8_t { Plain, Function, Array, MovieClip, Boxed, Date, TextField, Sound, Color, Super, BitmapData };
    Kind kind = Plain;
    bool marked = false;
    Object* proto = nullptr;  // __proto__
    std::vector<Property> props;
    std::unordered_map<std::string, uint32_t> index;  // by key, built once there are many
    // Function
    NativeFn native = nullptr;
    std::shared_ptr<ScriptFunction> fn;
    NativeFn constructNative = nullptr;  // what `new` does when it differs from a call
    // Array elements
    std::vector<Value> elems;
    // MovieClip / TextField: the clip shown (null once removed)
    Clip* clip = nullptr;
    // Boxed primitive, Date time, Sound/Color target, Super's home object
    Value inner;
    Object* superThis = nullptr;
    Object* superProto = nullptr;
    std::vector<Object*> interfaces;  // implements
    // BitmapData: its pixels (premultiplied), shared with the frames drawn until it changes again;
    // null once disposed
    std::shared_ptr<format::DecodedPixels> pixels;
    bool transparent = true;
    // Sound: the sound attached (its character id, 0 for none) and where it was last heard (ms)
    uint16_t soundId = 0;
    double soundPosition = 0;
    // XMLNode: its place in the tree
    std::unique_ptr<XmlNode> xml;
    // A user-visible class tag for toString and instanceof of built-ins
    const char* className = "Object";
};

// Property name comparison key: lower case for movies before version 7.
std::string propertyKey(const std::string& name, bool caseSensitive);

// Number and string rules by movie version.
double toNumber(Engine& e, const Value& v);
std::string toString(Engine& e, const Value& v);
bool toBoolean(const Value& v, uint8_t version);
int32_t toInt32(double d);
// A count or index from a script number: whole, NaN as 0, held within +-2^53.
int64_t toInteger(double d);
uint32_t toUint32(double d);
// Held within [lo, hi], NaN as lo, so the result can be cast to a narrower type.
double clampNumber(double d, double lo, double hi);
std::string numberToString(double d, int radix = 10);
double stringToNumber(const std::string& s, uint8_t version);
const char* typeOf(const Value& v);

}  // namespace platform::swf::script
