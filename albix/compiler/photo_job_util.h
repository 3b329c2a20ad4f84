#pragma once
// Small helpers the photo jobs share.

#include "platform/numeric/rounding.h"
#include "platform/system/input_file.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace albix::compiler::detail {

// Bar value `part / whole * scale`, rounded half to even.
inline int barShare(double part, double whole, double scale) {
    if (whole <= 0) return 0;
    return int(platform::numeric::roundHalfEven(part / whole * scale));
}

// True when both name the same file, also through different spellings or links.
inline bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    return platform::system::sameFile(a.c_str(), b.c_str());
}

inline std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace albix::compiler::detail
