#pragma once
// Pieces shared by the files of the built-in objects.

#include "platform/swf/script/engine.h"

#include <string>

namespace platform::swf::script {

inline Value arg(Args a, size_t i) { return i < a.size() ? a[i] : Value(); }
inline double num(Engine& e, Args a, size_t i) { return toNumber(e, arg(a, i)); }
inline std::string str(Engine& e, Args a, size_t i) { return toString(e, arg(a, i)); }
inline Object* self(const Value& v) { return v.type == Value::Obj ? v.o : nullptr; }

// A constructor `name` on `where` with `proto` as its prototype.
Object* makeClass(Engine& e, Object* where, const std::string& name, NativeFn ctor, Object* proto);

void installArrayBuiltins(Engine& e, Object* g);
void installStringBuiltins(Engine& e, Object* g);
void installNumberBuiltins(Engine& e, Object* g);
void installDateBuiltins(Engine& e, Object* g);
void installGeometryBuiltins(Engine& e, Object* geom);
// A clip given another clip's transform object takes its matrix and colours; false for anything else.
bool setClipTransform(Engine& e, Clip* c, const Value& v);
void installFilterBuiltins(Engine& e, Object* where);
void installBitmapBuiltins(Engine& e, Object* display);
void installClipBuiltins(Engine& e);
void installSoundBuiltins(Engine& e, Object* where);
void installXmlBuiltins(Engine& e, Object* where);
// System.security, the page bridge and the host's other objects (host_builtins.cpp).
void installHostBuiltins(Engine& e, Object* g, Object* flash);

}  // namespace platform::swf::script
