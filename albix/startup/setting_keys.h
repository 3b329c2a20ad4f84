// The album program's settings: key names and the values a setting takes when the INI file lacks
// it. Plain constants apart from the Qt-based settings reader, so tools without Qt
// (make-template) use the same defaults.
#pragma once

#include <cstdint>
#include <string_view>

namespace albix::startup {

// The 9-character key of the template text scrambler.
inline constexpr std::string_view kDataKeySetting = "DataKey";
// Default scrambler key (9 printable characters) used when the setting is absent.
inline constexpr std::string_view kDefaultDataKey = "Tq7Lm2Xr9";
// The LAME program; the converter reads the same key from the same file.
inline constexpr std::string_view kLameProgramSetting = "LameProgram";
// Default LAME program: a bare name, looked up on PATH when it is run.
inline constexpr std::string_view kDefaultLameProgram = "lame";
inline constexpr std::string_view kMaxImagePixelsSetting = "MaxImagePixels";
inline constexpr std::uint64_t kDefaultMaxImagePixels = 120'000'000;
inline constexpr std::string_view kMaxLongValueBytesSetting = "MaxLongValueBytes";
inline constexpr std::uint64_t kDefaultMaxLongValueBytes = 256ull << 20;
// The projector (the head of every self-running album); by default this file name beside the program.
inline constexpr std::string_view kProjectorProgramSetting = "ProjectorProgram";
inline constexpr std::string_view kDefaultProjectorProgram = "projector";
// The converter the AVI export starts; by default this file name beside the program.
inline constexpr std::string_view kConverterProgramSetting = "ConverterProgram";
inline constexpr std::string_view kDefaultConverterProgram = "reelcast";

}  // namespace albix::startup
