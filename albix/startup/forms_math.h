// Arithmetic of the forms run time that the window code relies on: quotients kept in single
// precision, rounding halves to the even neighbour into 16 or 32 bits, and the leading-number rule.
// Nothing here fails by crashing: an overflow or a division by zero comes back as an empty optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace albix::startup {

// a / b computed in double precision and stored in single precision. Empty when b is 0.
std::optional<float> singleQuotient(double a, double b);

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Empty when the result lies outside the target range or the value is not a number.
std::optional<std::int16_t> roundToInt16(double value);
std::optional<std::int32_t> roundToInt32(double value);

// Same rounding, clamped into range instead of failing (for layout code that must not fail).
std::int16_t roundToInt16Clamped(double value);
std::int32_t roundToInt32Clamped(double value);

// The leading number of a text (0 when it has none). Blanks, tabs, carriage returns and line feeds
// are skipped wherever they stand; reading stops at the first character that cannot continue the
// number. Accepts a sign, digits, one full stop, an exponent (E or D) and the radix prefixes &H and
// &O (their value read as a 16-bit, or when larger a 32-bit, two's complement integer).
double Val(std::string_view text);

// Decimal text of a number in the general form: at most `significantDigits` significant digits,
// trailing zeros and a trailing full stop dropped, an exponent written as E+NN / E-NN only when the
// number is too large or too small for the plain form. 15 digits for double values, 7 for single.
std::string formatGeneral(double value, int significantDigits = 15);

}  // namespace albix::startup
