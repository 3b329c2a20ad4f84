#pragma once
// What the bitmap tags define, kept as stored, and the pixels they unpack to.

#include <cstdint>
#include <vector>

namespace platform::swf::format {

// A bitmap kept as stored until it is drawn.
struct Bitmap {
    enum class Kind : uint8_t { Jpeg, Lossless } kind = Kind::Jpeg;
    uint16_t id = 0;
    std::vector<uint8_t> encoded;    // Jpeg: a complete image stream (tables merged, stray EOI/SOI
                                     // pairs removed); Lossless: the zlib data
    std::vector<uint8_t> alphaZlib;  // Jpeg with an alpha plane: one byte per pixel, zlib
    // Lossless only:
    uint8_t format = 0;  // 3 palette, 4 15-bit, 5 32-bit
    uint16_t width = 0, height = 0;
    uint16_t colorTableSize = 0;  // entries - 1, palette only
    bool hasAlpha = false;        // DefineBitsLossless2
};

// Pixels as 0xAARRGGBB words, colour premultiplied by alpha, rows packed.
struct DecodedPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::Bitmap;
using format::DecodedPixels;

}  // namespace platform::swf
