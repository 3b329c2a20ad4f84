#pragma once
// Conversions between UTF-8, UTF-16 and code points. The strict forms refuse malformed input
// (nullopt); the lenient ones put U+FFFD where a unit does not decode.

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// One code point as UTF-8 (values are not checked: the caller has a code point already).
void appendUtf8(std::string& out, char32_t cp);
std::string toUtf8(std::u32string_view codePoints);

// Strict: overlong forms, surrogates, values past U+10FFFF and cut sequences are refused.
std::optional<std::u16string> utf8ToUtf16(std::string_view utf8);
// By form only: lead and continuation bytes must fit and nothing may be cut off, but overlong
// forms, surrogates and values past U+10FFFF pass (movie text is read this way).
std::optional<std::u32string> utf8ToCodePointsByForm(std::string_view utf8);
// As by form, but a byte that starts no well-formed sequence stands for itself (as in Latin-1),
// so any bytes give code points.
std::u32string utf8ToCodePointsBytewise(std::string_view utf8);
// Strict: an unpaired surrogate is refused.
std::optional<std::string> utf16ToUtf8(std::u16string_view units);
// Lenient: an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8Lenient(std::u16string_view units);

}  // namespace platform::text
