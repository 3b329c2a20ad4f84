#pragma once
// Where a point of a gradient falls along its ramp: the one rule every gradient fill and line is
// drawn by.

#include "platform/swf/model/movie.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::render {

// Half the side of a gradient's square: its matrix maps -16384..16384 each way onto the shape.
inline constexpr double kGradientHalf = 16384;
// The farthest a focal point lies from the centre, as a part of the radius: near the circle, never
// on it, where the ramp behind the focal point would have no end.
inline constexpr double kMaxFocal = 0.999;

// How far along the gradient the point (x, y) of its square lies, before the spread mode: for a
// linear gradient 0 at the square's left side and 1 at its right; for a radial one the part of the
// way from the focal point (the centre when `focal` is 0, else `focal` of the radius along the
// x axis, held within kMaxFocal) out along the ray through the point to the circle. Beyond the
// ends it runs on below 0 or past 1.
inline double gradientPosition(FillKind kind, double focal, double x, double y) {
    if (kind == FillKind::Linear) return (x + kGradientHalf) / (2 * kGradientHalf);
    const double f = kind == FillKind::Focal && focal == focal ? std::clamp(focal, -kMaxFocal, kMaxFocal) : 0;
    if (f == 0) return std::sqrt(x * x + y * y) / kGradientHalf;
    // The ray from the focal point F through P meets the circle at F + s (P - F), s > 0 the root
    // of |F + s d|^2 = R^2; P lies 1 / s of the way there.
    const double fx = f * kGradientHalf, dx = x - fx, dy = y, dd = dx * dx + dy * dy;
    if (dd == 0) return 0;
    const double fd = fx * dx;
    const double s = (-fd + std::sqrt(fd * fd + dd * (kGradientHalf * kGradientHalf - fx * fx))) / dd;
    return s > 0 ? 1 / s : 1;
}

// A position along the gradient brought into 0..1 as `spread` says: held at the ends (pad),
// mirrored at every end (reflect) or started again at every end (repeat). One that cannot be told
// (a point at infinity) is taken as the end.
inline double spreadPosition(SpreadMode spread, double t) {
    if (!std::isfinite(t)) t = 1;
    if (spread == SpreadMode::Reflect) {
        t = std::fmod(std::abs(t), 2.0);
        if (t > 1) t = 2 - t;
    } else if (spread == SpreadMode::Repeat) {
        t -= std::floor(t);
    }
    return std::clamp(t, 0.0, 1.0);
}

// The part of its ramp (0 its first ratio, 1 ratio 255) a gradient shows at the point (x, y) of its
// square.
inline double gradientRatio(FillKind kind, double focal, SpreadMode spread, double x, double y) {
    return spreadPosition(spread, gradientPosition(kind, focal, x, y));
}

}  // namespace platform::swf::render
