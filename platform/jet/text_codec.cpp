/*
 * Converts between stored text and UTF-8: Jet 4 UCS-2 text, plain or in the compressed form marked
 * by FF FE, and single-byte code-page text through iconv. It also encodes UTF-16 units back into
 * Jet 4 bytes and compares names ignoring ASCII case. Cut-off or undefined input gives U+FFFD
 * rather than a failure.
 */
#include "platform/jet/text_codec.h"

#include "platform/bytes/little_endian.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace platform::jet {

using text::appendUtf8;

std::string ucs2ToUtf8(std::span<const uint8_t> b) {
    std::u16string units;
    // Bytes 41 42 00 34 12 after the FF FE mark decode as 'A', 'B', then the single unit 0x1234.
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
                // A lone byte left in two-byte mode becomes U+FFFD and ends decoding.
                if (i + 1 >= b.size()) {
                    units.push_back(u'\uFFFD');
                    break;
                }
                units.push_back(char16_t(platform::bytes::readU16(&b[i])));
                i += 2;
            }
        }
    } else {
        size_t n = b.size() / 2;
        units.reserve(n);
        for (size_t i = 0; i < n; ++i) units.push_back(char16_t(platform::bytes::readU16(&b[2 * i])));
        // An odd trailing byte becomes U+FFFD.
        if (b.size() % 2) units.push_back(u'\uFFFD');
    }
    return text::utf16ToUtf8Lenient(units);
}

std::string encodeJet4Text(const std::u16string& units, bool allowCompression) {
    std::string out;
    // Compression needs more than two units, none of them zero (zero is the mode switch) and all
    // below 0x100. "abc" becomes FF FE 61 62 63, five bytes instead of six.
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
    // A code page of 0 or less means 1252. An unknown name falls back to CP1252, and if iconv has
    // neither, each byte is taken as its own code point.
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
    // Output is appended after every iconv call, so on E2BIG the loop simply continues with the
    // buffer emptied.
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

// Only ASCII letters fold; other bytes must match exactly.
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

}  // namespace platform::jet
