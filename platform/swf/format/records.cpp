// Records shared by the movie's tags: matrices, colour transforms, strings and filter lists.
#include "platform/swf/format/records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::swf::format {

// Reads a count byte, then that many filters, each a type byte followed by a body laid out for
// that type. The whole list becomes nullopt on any of three faults: a type above 7, a convolution
// kernel larger than the bytes left, or a read past the end. On success `used` gets the bytes
// consumed, so a caller reading through a bit reader can step over exactly that many.
std::optional<FilterList> parseFilterList(std::span<const uint8_t> bytes, size_t* used) {
    ByteReader r(bytes);
    // Signed 16.16 fixed point: a raw 0x00018000 gives 98304 / 65536 = 1.5.
    auto fixed = [&] { return double(r.s32()) / 65536.0; };
    // Signed 8.8 fixed point, used for strength: a raw 384 gives 384 / 256 = 1.5.
    auto fixed8 = [&] { return double(r.s16()) / 256.0; };
    // Reinterprets four bytes as a float; NaN and infinities become 0, so later clamps and
    // arithmetic see only finite values.
    auto flt = [&] {
        uint32_t v = r.u32();
        float f;
        std::memcpy(&f, &v, 4);
        return std::isfinite(f) ? f : 0.0f;
    };
    auto rgba = [&] {
        Rgba c;
        c.r = r.u8();
        c.g = r.u8();
        c.b = r.u8();
        c.a = r.u8();
        return c;
    };
    // Keeps blur radii in [0, kMaxFilterBlur]; negative values become 0.
    auto blur = [](double v) { return std::clamp(v, 0.0, kMaxFilterBlur); };
    // The top three bits of the flag byte are inner, knockout and composite source. With onTop the
    // pass count is the low four bits, otherwise the low five, and either way it is capped at
    // kMaxFilterPasses. For example, 0x93 with onTop gives inner, onTop and 3 passes.
    auto bits = [](Filter& f, uint8_t v, bool withOnTop) {
        f.inner = v & 0x80;
        f.knockout = v & 0x40;
        f.compositeSource = v & 0x20;
        if (withOnTop) f.onTop = v & 0x10;
        f.passes = std::min<uint8_t>(kMaxFilterPasses, withOnTop ? v & 0x0F : v & 0x1F);
    };
    FilterList list;
    unsigned count = r.u8();
    // Stops early once the reader overruns; the check after the loop then rejects the list.
    for (unsigned i = 0; i < count && !r.overrun(); ++i) {
        Filter f;
        uint8_t type = r.u8();
        // Later filters can't be located once a type has no decoder, so the whole list is refused.
        if (type > 7) return std::nullopt;
        f.type = Filter::Type(type);
        switch (f.type) {
        case Filter::Type::DropShadow:
        case Filter::Type::Glow:
            // DropShadow and Glow share one layout; only DropShadow has angle and distance between
            // the blurs and the strength.
            f.colors = {rgba()};
            f.blurX = blur(fixed());
            f.blurY = blur(fixed());
            if (f.type == Filter::Type::DropShadow) {
                f.angle = fixed();
                f.distance = fixed();
            }
            f.strength = fixed8();
            bits(f, r.u8(), false);
            break;
        case Filter::Type::Blur:
            f.blurX = blur(fixed());
            f.blurY = blur(fixed());
            // The pass count sits in the top five bits of this byte; the low three bits are not
            // used.
            f.passes = std::min<uint8_t>(kMaxFilterPasses, r.u8() >> 3);
            break;
        case Filter::Type::Bevel: {
            // Files hold the highlight first, then the shadow.
            Rgba highlight = rgba(), shadow = rgba();
            f.colors = {shadow, highlight};
            f.blurX = blur(fixed());
            f.blurY = blur(fixed());
            f.angle = fixed();
            f.distance = fixed();
            f.strength = fixed8();
            bits(f, r.u8(), true);
            break;
        }
        case Filter::Type::GradientGlow:
        case Filter::Type::GradientBevel: {
            // A colour count n is followed by n RGBA entries, then n ratio bytes; an n of 0 leaves
            // both empty.
            unsigned n = r.u8();
            for (unsigned k = 0; k < n; ++k) f.colors.push_back(rgba());
            for (unsigned k = 0; k < n; ++k) f.ratios.push_back(r.u8());
            f.blurX = blur(fixed());
            f.blurY = blur(fixed());
            f.angle = fixed();
            f.distance = fixed();
            f.strength = fixed8();
            bits(f, r.u8(), true);
            break;
        }
        case Filter::Type::Convolution: {
            f.matrixX = r.u8();
            f.matrixY = r.u8();
            f.divisor = flt();
            f.bias = flt();
            size_t n = size_t(f.matrixX) * f.matrixY;
            // Checked before pushing, so a damaged width and height (up to 255 * 255 = 65025
            // weights) can't drive a long loop of reads past the end.
            if (n * 4 > r.remaining()) return std::nullopt;
            for (size_t k = 0; k < n; ++k) f.matrix.push_back(flt());
            f.defaultColor = rgba();
            uint8_t v = r.u8();
            f.clamp = v & 2;
            f.preserveAlpha = v & 1;
            // Larger kernels are read past but not drawn.
            if (n > kMaxConvolutionWeights) f.matrixX = f.matrixY = 0, f.matrix.clear();
            break;
        }
        case Filter::Type::ColorMatrix:
            for (int k = 0; k < 20; ++k) f.matrix.push_back(flt());
            break;
        }
        // Applies to every type: distance stays within plus or minus 4 * kMaxFilterBlur.
        if (f.distance > kMaxFilterBlur * 4 || f.distance < -kMaxFilterBlur * 4)
            f.distance = std::clamp(f.distance, -kMaxFilterBlur * 4, kMaxFilterBlur * 4);
        if (!std::isfinite(f.angle)) f.angle = 0;
        // Strength is kept in [0, 255] whatever the 8.8 value decoded to.
        f.strength = std::clamp(f.strength, 0.0, 255.0);
        list.push_back(std::move(f));
    }
    // A list whose reads ran off the end is refused whole; no partial list is returned.
    if (r.overrun()) return std::nullopt;
    if (used) *used = r.pos();
    return list;
}

// Aligns the bit reader and parses the list from the byte it has reached in `body`. It then
// advances the bit reader one byte at a time over the `used` bytes, so both readers end at the
// same place; `body` must therefore be the buffer the bit reader reads. An empty list is stored as
// nullptr. The result is false when the start is past the body, when the list is damaged, or when
// stepping overran.
bool skipFilters(BitReader& b, std::span<const uint8_t> body, std::shared_ptr<const FilterList>* out) {
    b.align();
    size_t at = b.bytePos(), used = 0;
    if (at > body.size()) return false;
    auto list = parseFilterList(body.subspan(at), &used);
    if (!list) return false;
    for (size_t k = 0; k < used; ++k) u8(b);
    if (out) *out = list->empty() ? nullptr : std::make_shared<const FilterList>(std::move(*list));
    return !b.overrun();
}

// Scale and rotate pairs are read only when their flag bit is set, each pair with its own 5-bit
// width; the translation is always there. For example, a record with both flags clear and width 0
// uses 1 + 1 + 5 bits and gives tx = ty = 0. Aligning after the record leaves the following byte
// fields on a boundary.
Matrix readMatrix(BitReader& b) {
    b.align();
    Matrix m;
    if (b.ub(1)) {
        unsigned n = b.ub(5);
        m.sx = b.fb(n);
        m.sy = b.fb(n);
    }
    if (b.ub(1)) {
        unsigned n = b.ub(5);
        m.r0 = b.fb(n);
        m.r1 = b.fb(n);
    }
    unsigned n = b.ub(5);
    m.tx = b.sb(n);
    m.ty = b.sb(n);
    b.align();
    return m;
}

// Add and multiply terms share one 4-bit width. Alpha terms are read only with `withAlpha`, and
// every term is truncated to int16.
ColorTransform readCxform(BitReader& b, bool withAlpha) {
    b.align();
    ColorTransform c;
    bool hasAdd = b.ub(1), hasMult = b.ub(1);
    unsigned n = b.ub(4);
    if (hasMult) {
        c.mr = int16_t(b.sb(n));
        c.mg = int16_t(b.sb(n));
        c.mb = int16_t(b.sb(n));
        if (withAlpha) c.ma = int16_t(b.sb(n));
    }
    if (hasAdd) {
        c.ar = int16_t(b.sb(n));
        c.ag = int16_t(b.sb(n));
        c.ab = int16_t(b.sb(n));
        if (withAlpha) c.aa = int16_t(b.sb(n));
    }
    b.align();
    return c;
}

// With no zero before `end`, it stops at `end`.
void skipString(BitReader& b, size_t end) {
    b.align();
    while (b.bytePos() < end && u8(b) != 0) {}
}

}  // namespace platform::swf::format
