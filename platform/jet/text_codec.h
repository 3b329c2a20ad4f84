#pragma once
// Text encodings of Jet files: UCS-2 (plain or in the compressed form) in Jet 4, a single-byte
// code page in Jet 3.

#include "platform/text/utf.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::jet {

// UCS-2 little endian or the compressed form (starting FF FE) to UTF-8. Odd trailing bytes and
// unpaired surrogates become U+FFFD rather than failing.
std::string ucs2ToUtf8(std::span<const uint8_t> bytes);

// UTF-8 to UTF-16 code units; nullopt when the text is not valid UTF-8.
using text::utf8ToUtf16;

// Stored form of a Jet 4 text value: compressed when allowed, every unit is 1..255 and it is
// shorter that way; UCS-2 otherwise.
std::string encodeJet4Text(const std::u16string& units, bool allowCompression);

// Single-byte code page (for example 1252) to UTF-8; unknown code pages fall back to 1252.
std::string codePageToUtf8(std::span<const uint8_t> bytes, int codePage);

// ASCII case folding comparison, as Jet compares object names.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform::jet
