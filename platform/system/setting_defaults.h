// The values a setting takes when the INI file lacks it. Plain constants apart from the Qt-based
// settings reader, so tools without Qt (make-template) use the same defaults.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::system {

// Default scrambler key (9 printable characters) used when the setting is absent.
inline constexpr std::string_view kDefaultDataKey = "Tq7Lm2Xr9";
// Default LAME program: a bare name, looked up on PATH when it is run.
inline constexpr std::string_view kDefaultLameProgram = "lame";
inline constexpr std::uint64_t kDefaultMaxImagePixels = 120'000'000;
inline constexpr std::uint64_t kDefaultMaxLongValueBytes = 256ull << 20;
// Default projector (the head of every self-running album): this file name beside the program.
inline constexpr std::string_view kDefaultProjectorProgram = "projector";
// Default converter (the AVI export): this file name beside the program.
inline constexpr std::string_view kDefaultConverterProgram = "reelcast";

}  // namespace platform::system
