#include "platform/jet/text_codec.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace platform::jet {

namespace {

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::string unitsToUtf8(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        appendUtf8(out, u);
    }
    return out;
}

} // namespace

std::string ucs2ToUtf8(std::span<const uint8_t> b) {
    std::u16string units;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        // Compressed: single bytes until a zero byte switches to two-byte units and back.
        bool compressed = true;
        size_t i = 2;
        while (i < b.size()) {
            if (b[i] == 0) {
                compressed = !compressed;
                ++i;
                continue;
            }
            if (compressed) {
                units.push_back(char16_t(b[i]));
                ++i;
            } else {
                if (i + 1 >= b.size()) {
                    units.push_back(u'\uFFFD');
                    break;
                }
                units.push_back(char16_t(b[i] | (b[i + 1] << 8)));
                i += 2;
            }
        }
    } else {
        size_t n = b.size() / 2;
        units.reserve(n);
        for (size_t i = 0; i < n; ++i) units.push_back(char16_t(b[2 * i] | (b[2 * i + 1] << 8)));
        if (b.size() % 2) units.push_back(u'\uFFFD');
    }
    return unitsToUtf8(units);
}

std::optional<std::u16string> utf8ToUtf16(std::string_view s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = uint8_t(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else return std::nullopt;
        if (i + len > s.size()) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            uint8_t cc = uint8_t(s[i + k]);
            if ((cc & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t minFor[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minFor[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += len;
    }
    return out;
}

std::string encodeJet4Text(const std::u16string& units, bool allowCompression) {
    std::string out;
    bool canCompress = allowCompression && units.size() > 2;
    for (char16_t u : units)
        if (u == 0 || u > 0xFF) canCompress = false;
    if (canCompress) {
        out.reserve(units.size() + 2);
        out.push_back(char(0xFF));
        out.push_back(char(0xFE));
        for (char16_t u : units) out.push_back(char(u));
        return out;
    }
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

std::string codePageToUtf8(std::span<const uint8_t> bytes, int codePage) {
    std::string name = "CP" + std::to_string(codePage > 0 ? codePage : 1252);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-8", "CP1252");
    std::string out;
    if (cd == iconv_t(-1)) {
        for (uint8_t b : bytes) appendUtf8(out, b);
        return out;
    }
    std::vector<char> in(bytes.begin(), bytes.end());
    char* ip = in.data();
    size_t il = in.size();
    std::vector<char> buf(il * 4 + 16);
    while (il > 0) {
        char* op = buf.data();
        size_t ol = buf.size();
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        out.append(buf.data(), size_t(op - buf.data()));
        if (r == size_t(-1)) {
            if (errno == E2BIG) continue;
            // A byte the code page does not define: show a replacement and go on.
            appendUtf8(out, 0xFFFD);
            ++ip;
            --il;
        }
    }
    iconv_close(cd);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace platform::jet
