#pragma once
// The playing time of an MP3 file from its frame headers: an ID3v2 tag is skipped, the first
// frame counts only when further valid frames follow it directly, and the time is the sum of the
// frames' samples over their sample rates. Nothing is decoded.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace albix::compiler {

// Seconds of MPEG audio in `data`; nullopt when no run of valid frames is found.
std::optional<double> mp3DurationSeconds(std::span<const uint8_t> data);
// The same for a file (read up to a cap); nullopt when it cannot be read or holds no MP3.
std::optional<double> mp3FileDurationSeconds(const std::string& path);

// Whole seconds as "mm:ss" under an hour, else "hh:mm:ss" (hours with two digits or more).
std::string SecondsToTime(int64_t s);
// Nearest whole number, halves to the even neighbour.
int64_t roundHalfEven(double seconds);
// The duration text of a music file, "" when it cannot be read as MP3.
std::string ReadMusicLenngth(const std::string& path);

}  // namespace albix::compiler
