#pragma once
// Readers of the records tags share: matrices, colour transforms, strings and filter lists.

#include "platform/swf/format/bit_reader.h"
#include "platform/swf/format/types.h"

#include <memory>
#include <span>

namespace platform::swf::format {

// Byte-level reads on a bit reader (the records mix both and are byte aligned where bytes start).
inline uint8_t u8(BitReader& b) {
    b.align();
    return uint8_t(b.ub(8));
}
inline uint16_t u16(BitReader& b) {
    uint16_t lo = u8(b);
    return uint16_t(lo | (u8(b) << 8));
}
inline uint32_t u32(BitReader& b) {
    uint32_t lo = u16(b);
    return lo | (uint32_t(u16(b)) << 16);
}

inline Rgba readRgb(BitReader& b) {
    Rgba c;
    c.r = u8(b);
    c.g = u8(b);
    c.b = u8(b);
    c.a = 255;
    return c;
}
inline Rgba readRgba(BitReader& b) {
    Rgba c;
    c.r = u8(b);
    c.g = u8(b);
    c.b = u8(b);
    c.a = u8(b);
    return c;
}

Matrix readMatrix(BitReader& b);
ColorTransform readCxform(BitReader& b, bool withAlpha);
// Steps to the byte after the next zero (or to `end`).
void skipString(BitReader& b, size_t end);
// Steps over a filter list read by parseFilterList; false when it is damaged.
bool skipFilters(BitReader& b, std::span<const uint8_t> body, std::shared_ptr<const FilterList>* out);

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::readCxform;
using format::readMatrix;
using format::readRgb;
using format::readRgba;
using format::skipFilters;
using format::skipString;
using format::u16;
using format::u32;
using format::u8;

}  // namespace platform::swf
