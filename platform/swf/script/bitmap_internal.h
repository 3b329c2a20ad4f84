#pragma once
// Pieces the BitmapData files share. Pixels are kept premultiplied, as the renderer takes them.

#include "platform/swf/script/engine.h"

#include <cstdint>

namespace platform::swf::script {

// The BitmapData object `v` is, with its pixels; null for anything else or a disposed one.
inline Object* bitmapOf(const Value& v) {
    Object* o = v.type == Value::Obj ? v.o : nullptr;
    return o && o->kind == Object::BitmapData && o->pixels ? o : nullptr;
}

inline uint32_t premultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    auto ch = [&](int s) { return (((argb >> s) & 255) * a + 127) / 255; };
    return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// Pixel work counts against the frame's actions (64 pixels one action), so loops of large
// fills or copies stop like any other script that runs too long.
void charge(Engine& e, uint64_t pixels);

// The pixels of `o` ready to change: copied first when a drawn frame still holds them.
DecodedPixels& writable(Engine& e, Object* o);

Value bdNoise(Engine& e, const Value& s, Args a);
Value bdPerlinNoise(Engine& e, const Value& s, Args a);

}  // namespace platform::swf::script
