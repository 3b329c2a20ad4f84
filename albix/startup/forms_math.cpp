/*
 * Implements the forms run time's numeric helpers: a single-precision quotient, thin wrappers over
 * the platform rounding templates, a leading-number parser and a general-format printer. Val first
 * copies the non-blank characters into a bounded buffer. It then reads either a radix literal
 * after '&' or a decimal literal, and hands only the characters it collected to strtod.
 * formatGeneral lets snprintf do the rounding in scientific form, then rebuilds the text from the
 * digit string and the decimal exponent.
 */
#include "albix/startup/forms_math.h"

#include "platform/numeric/rounding.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace albix::startup {

namespace {

using platform::numeric::roundClamped;
using platform::numeric::roundTo;

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<float> singleQuotient(double a, double b) {
    // Only an exact zero is refused; -0.0 compares equal to 0.0, so it is refused too.
    if (b == 0.0) return std::nullopt;
    return static_cast<float>(a / b);
}

std::optional<std::int16_t> roundToInt16(double value) { return roundTo<std::int16_t>(value); }
std::optional<std::int32_t> roundToInt32(double value) { return roundTo<std::int32_t>(value); }
std::int16_t roundToInt16Clamped(double value) { return roundClamped<std::int16_t>(value); }
std::int32_t roundToInt32Clamped(double value) { return roundClamped<std::int32_t>(value); }

double Val(std::string_view text) {
    // Collect the characters that count, with the blanks taken out first.
    std::string s;
    s.reserve(text.size() < 512 ? text.size() : 512);
    for (char c : text) {
        if (isSkipped(c)) continue;
        s.push_back(c);
        if (s.size() >= 512) break;  // no number is longer; keeps outside input cheap
    }
    std::size_t i = 0;
    // lower(k) folds ASCII letters to lower case by setting bit 0x20 and gives '\0' past the end,
    // so look-ahead needs no bounds check.
    auto lower = [&](std::size_t k) -> char { return k < s.size() ? static_cast<char>(s[k] | 0x20) : '\0'; };

    // Radix literal; since blanks are already gone, "& H 1F" reads like "&H1F".
    if (i < s.size() && s[i] == '&') {
        int base = 0;
        std::size_t j = i + 1;
        if (lower(j) == 'h') {
            base = 16;
            ++j;
        } else if (lower(j) == 'o') {
            base = 8;
            ++j;
        } else if (j < s.size() && s[j] >= '0' && s[j] <= '7') base = 8;  // "&17" is octal too
        if (base == 0) return 0.0;
        std::uint64_t v = 0;
        bool any = false;
        for (; j < s.size(); ++j) {
            char c = lower(j);
            // A digit at or above the base, or any character that is not a hex digit (99), stops
            // the number: "&O19" reads 1 and stops at the 9.
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
            if (d >= base) break;
            any = true;
            v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            if (v > 0xFFFFFFFFull) return 0.0;  // wider than any integer the run time holds
        }
        if (!any) return 0.0;
        // Values up to 0xFFFF are reinterpreted as 16-bit two's complement, so "&HFFFF" gives -1
        // and "&H8000" gives -32768, while "&H10000" takes the 32-bit path and gives 65536.
        if (v <= 0xFFFF) return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
        return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    }

    std::string num;
    // Decimal literal: an optional sign, digits, then an optional fraction; num holds only what
    // strtod should see, so "12abc" yields 12.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) num.push_back(s[i++]);
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        num.push_back(s[i++]);
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        num.push_back(s[i++]);
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            num.push_back(s[i++]);
            digits = true;
        }
    }
    // A lone sign or a full stop without digits counts as no number and gives 0.
    if (!digits) return 0.0;
    // D is taken as an exponent letter and rewritten to 'e' for strtod; an exponent without
    // digits, as in "5E", is left off, so the result is 5.
    if (lower(i) == 'e' || lower(i) == 'd') {
        std::size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp.push_back(s[j++]);
        bool expDigits = false;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            exp.push_back(s[j++]);
            expDigits = true;
        }
        if (expDigits) num += exp;
    }
    double v = std::strtod(num.c_str(), nullptr);
    if (!std::isfinite(v)) return 0.0;  // overflowing exponent: no usable number
    return v;
}

std::string formatGeneral(double value, int significantDigits) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    if (significantDigits < 1) significantDigits = 1;
    if (significantDigits > 17) significantDigits = 17;
    if (value == 0.0) return "0";
    char buf[64];
    // snprintf rounds to the wanted digits, so the exponent read back already includes any carry:
    // 9.999 with 3 digits prints 1.00e+01, exponent 1.
    std::snprintf(buf, sizeof buf, "%.*e", significantDigits - 1, value);
    // buf: [-]d.ddddde[+-]xx
    std::string s(buf);
    auto epos = s.find('e');
    int exponent = std::atoi(s.c_str() + epos + 1);
    std::string mant = s.substr(0, epos);
    bool negative = mant[0] == '-';
    if (negative) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // Scientific form is used when the exponent reaches the digit count or falls below -4: 1e15
    // with 15 digits gives "1E+15", and 0.00001 gives "1E-05".
    if (exponent >= significantDigits || exponent < -4) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        char e[16];
        std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += e;
    } else if (exponent < 0) {
        // Small values get leading zeros: 0.00123 has exponent -3, so "0." plus two zeros plus
        // "123" gives "0.00123".
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        // intLen digits stand before the point: 1234.5 has exponent 3 and gives "1234.5", while
        // 1200 with digits "12" is padded to "1200".
        auto intLen = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intLen) {
            out += digits + std::string(intLen - digits.size(), '0');
        } else {
            out += digits.substr(0, intLen) + "." + digits.substr(intLen);
        }
    }
    return out;
}

}  // namespace albix::startup
