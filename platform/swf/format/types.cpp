/*
 * Composes matrices so the right-hand one applies first, its translation carried through the left
 * one, and applies colour transforms per channel by mult/256 plus add, clamped to a byte.
 */
#include "platform/swf/format/types.h"

#include <algorithm>

namespace platform::swf::format {

Matrix Matrix::operator*(const Matrix& n) const {
    Matrix m;
    m.sx = sx * n.sx + r1 * n.r0;
    m.r1 = sx * n.r1 + r1 * n.sy;
    m.r0 = r0 * n.sx + sy * n.r0;
    m.sy = r0 * n.r1 + sy * n.sy;
    m.tx = sx * n.tx + r1 * n.ty + tx;
    m.ty = r0 * n.tx + sy * n.ty + ty;
    return m;
}

Rgba ColorTransform::apply(Rgba c) const {
    auto ch = [](int v, int mult, int add) {
        // Integer division truncates toward zero: 200 * 128 / 256 + 10 gives 110.
        int out = (v * mult) / 256 + add;
        return uint8_t(std::clamp(out, 0, 255));
    };
    return {ch(c.r, mr, ar), ch(c.g, mg, ag), ch(c.b, mb, ab), ch(c.a, ma, aa)};
}

}  // namespace platform::swf::format
