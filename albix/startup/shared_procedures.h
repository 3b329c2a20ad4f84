// Small procedures every window uses: paths, quoting, minimum and maximum, file attributes, fitting.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "albix/startup/variant.h"

namespace albix::startup {

// Trims blanks; if the trimmed path ends with "/", stores it without that one "/" in `path`.
// Returns `path` as it then stands (unchanged, blanks included, when there was no trailing "/").
std::string TrimPathSlash(std::string& path);

// Null gives ""; anything else its text form with leading and trailing spaces (only) removed.
std::string NzTrim(const Variant& value);
// Same for a plain text.
std::string NzTrim(std::string_view text);

// The text between double quotes, inner quotes as they are. For messages and list files only:
// programs are always started with an argument vector, never through a shell.
std::string QuoteText(std::string_view text);

// Makes an existing regular file writable by its owner (the only attribute this system clears).
// A missing file is no error; a failure to change the mode is returned.
std::error_code ClearFileAttributes(const std::string& path);

// a when a compares greater (VarMax) / less (VarMin) than b, else b; b also when either is Null.
Variant VarMax(const Variant& a, const Variant& b);
Variant VarMin(const Variant& a, const Variant& b);

// Fits a w x h photo into a boxW x boxH box keeping its aspect ratio. A photo with w or h of 0
// leaves fitW and fitH untouched. Returns false (outputs untouched) for a box height of 0 or a
// result outside 16 bits.
bool FitSize(std::int16_t w, std::int16_t h, std::int16_t boxW, std::int16_t boxH, std::int16_t& fitW,
             std::int16_t& fitH);

}  // namespace albix::startup
