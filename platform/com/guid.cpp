/*
 * Converts GUIDs to and from the 38-character braced text, with fields in the order Data1, Data2,
 * Data3, then the eight Data4 bytes, the first two of them before the fourth dash.
 */
#include "platform/com/guid.h"

#include <cstdio>

namespace platform::com {

std::string formatGuid(const GUID& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

std::optional<GUID> parseGuid(std::string_view t) {
    if (t.size() != 38 || t.front() != '{' || t.back() != '}') return std::nullopt;
    std::string_view body = t.substr(1, 36);
    // Offsets inside the 36 characters between the braces; dashes at 8, 13, 18 and 23 split groups
    // of 8, 4, 4, 4 and 12 digits.
    if (body[8] != '-' || body[13] != '-' || body[18] != '-' || body[23] != '-') return std::nullopt;
    auto hex = [&](std::size_t pos, std::size_t n, std::uint64_t& out) {
        out = 0;
        for (std::size_t k = 0; k < n; ++k) {
            char c = body[pos + k];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            // At most eight digits are read per call, so the 64-bit accumulator cannot overflow;
            // the callers narrow it to the field's width.
            out = out * 16 + static_cast<unsigned>(d);
        }
        return true;
    };
    GUID g{};
    std::uint64_t v;
    if (!hex(0, 8, v)) return std::nullopt;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!hex(9, 4, v)) return std::nullopt;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!hex(14, 4, v)) return std::nullopt;
    g.Data3 = static_cast<std::uint16_t>(v);
    // Start of each two-digit Data4 byte: 19 and 21 lie in the fourth group, 24 through 34 in the
    // last, skipping the dash at 23.
    static constexpr std::size_t kPos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int k = 0; k < 8; ++k) {
        if (!hex(kPos[k], 2, v)) return std::nullopt;
        g.Data4[k] = static_cast<std::uint8_t>(v);
    }
    return g;
}

}  // namespace platform::com
