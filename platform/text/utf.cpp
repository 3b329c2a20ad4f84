/*
 * Converts text between UTF-8, UTF-16 and code points through two shared helpers. sequenceAt
 * checks a UTF-8 sequence's shape and builds its value, and nextUnit decodes one code point from
 * UTF-16. The strict UTF-8 reader adds value checks on top of sequenceAt. The by-form reader takes
 * whatever sequenceAt accepts, and the bytewise reader falls back to one byte per code point.
 * Every UTF-8 writer goes through appendUtf8.
 */
#include "platform/text/utf.h"

#include <cstdint>

namespace platform::text {

namespace {
bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Decodes the code point at units[i], moving i past it; nullopt for an unpaired surrogate.
std::optional<char32_t> nextUnit(std::u16string_view units, size_t& i) {
    uint32_t u = units[i++];
    // A high unit followed by a low one makes one code point. For example, D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (isHigh(u) && i < units.size() && isLow(units[i]))
        return char32_t(0x10000 + ((u - 0xD800) << 10) + (units[i++] - 0xDC00u));
    // A lone high unit (at the end, or not followed by a low one) or a lone low unit fails. i has
    // already moved past it, so the lenient caller goes on with the next unit.
    if (isHigh(u) || isLow(u)) return std::nullopt;
    return char32_t(u);
}

struct Sequence {
    char32_t cp = 0;
    size_t length = 0;  // 0: no well-formed sequence starts here
};

// The UTF-8 sequence at in[i] checked by its form only: lead byte, continuation bytes, room.
Sequence sequenceAt(std::string_view in, size_t i) {
    const uint8_t b0 = uint8_t(in[i]);
    Sequence s;
    // A byte below 0x80 is a code point by itself.
    if (b0 < 0x80) return {b0, 1};
    if ((b0 & 0xE0) == 0xC0) {
        s.cp = b0 & 0x1F;
        s.length = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
        s.cp = b0 & 0x0F;
        s.length = 3;
    } else if ((b0 & 0xF8) == 0xF0) {
        s.cp = b0 & 0x07;
        s.length = 4;
    } else return {};
    // A sequence cut off by the end of the input is not well formed.
    if (i + s.length > in.size()) return {};
    for (size_t k = 1; k < s.length; ++k) {
        const uint8_t b = uint8_t(in[i + k]);
        if ((b & 0xC0) != 0x80) return {};
        // Each continuation byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        s.cp = (s.cp << 6) | (b & 0x3F);
    }
    return s;
}
}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        // The two-byte form carries 11 bits: five in the lead byte and six in the continuation
        // byte.
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        // The four-byte form carries 21 bits: three in the lead byte and six in each continuation
        // byte.
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::string toUtf8(std::u32string_view codePoints) {
    std::string out;
    // Every code point takes at least one byte, so the input size is a lower bound.
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) appendUtf8(out, c);
    return out;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const Sequence seq = sequenceAt(in, i);
        if (seq.length == 0) return std::nullopt;
        uint32_t c = seq.cp;
        const size_t len = seq.length;
        // Indexed by sequence length, kMin is the smallest value that needs that many bytes, so
        // anything smaller is overlong. For example, C0 80 decodes to 0 with length 2, which is
        // below 0x80, so it is refused.
        static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        // Past the BMP a value becomes a surrogate pair. For 0x1F600: minus 0x10000 is 0xF600, the
        // top ten bits 0x3D give D83D, and the low ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        i += len;
    }
    return out;
}

std::optional<std::u32string> utf8ToCodePointsByForm(std::string_view in) {
    std::u32string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const Sequence seq = sequenceAt(in, i);
        if (seq.length == 0) return std::nullopt;
        out.push_back(seq.cp);
        i += seq.length;
    }
    return out;
}

std::u32string utf8ToCodePointsBytewise(std::string_view in) {
    std::u32string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const Sequence seq = sequenceAt(in, i);
        // A byte that starts no well-formed sequence (for example 0xE9 before 'a') becomes U+00E9,
        // and the scan resumes at the next byte.
        out.push_back(seq.length ? seq.cp : char32_t(uint8_t(in[i])));
        i += seq.length ? seq.length : 1;
    }
    return out;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size();) {
        auto c = nextUnit(units, i);
        if (!c) return std::nullopt;
        appendUtf8(out, *c);
    }
    return out;
}

std::string utf16ToUtf8Lenient(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    // nextUnit has already stepped past a bad unit, so replacing it with U+FFFD still lets the
    // loop move on.
    for (size_t i = 0; i < units.size();) appendUtf8(out, nextUnit(units, i).value_or(U'\uFFFD'));
    return out;
}

}  // namespace platform::text
