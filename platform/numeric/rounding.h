#pragma once
// Rounding to whole numbers with halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2),
// the rule of the window and layout arithmetic.

#include <cfenv>
#include <cmath>
#include <limits>
#include <optional>

namespace platform::numeric {

// std::nearbyint follows the current rounding mode; the default is to nearest, ties to even.
// Checking the mode per call keeps the rule even if something changed it.
inline double roundHalfEven(double v) {
    if (std::fegetround() == FE_TONEAREST) return std::nearbyint(v);
    const double fl = std::floor(v);
    const double diff = v - fl;
    if (diff > 0.5) return fl + 1.0;
    if (diff < 0.5) return fl;
    return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

// Into T; nullopt when the value is not finite or its rounding is out of T's range.
template <typename T> std::optional<T> roundTo(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = roundHalfEven(value);
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max())) return std::nullopt;
    return T(r);
}

// Into T, never failing: out of range clamps to T's ends and NaN gives 0.
template <typename T> T roundClamped(double value) {
    if (std::isnan(value)) return 0;
    if (auto r = roundTo<T>(value)) return *r;
    return value < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

}  // namespace platform::numeric
