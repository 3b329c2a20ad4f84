/*
 * Tests conversions among UTF-8, UTF-16 and code points. Strict converters return nullopt on
 * malformed input, while the lenient UTF-16 one replaces unpaired surrogates with U+FFFD. A
 * bytewise decoder keeps each byte it cannot decode as the code point of the same value. A by-form
 * decoder accepts any sequence whose lead and continuation bytes are well shaped, even when the
 * value it gives is one the strict form refuses.
 */
#include "platform/text/utf.h"

#include <gtest/gtest.h>

using namespace platform::text;

TEST(Utf, CodePointsAtEveryLengthBoundaryRoundTrip) {
    struct Case {
        char32_t cp;
        std::string utf8;
        std::u16string utf16;
    };
    // The cases are taken at each end of the one- to four-byte ranges, plus U+FFFD and the last
    // code point. NUL is built with an explicit length because a string literal would end at it.
    const Case cases[] = {{U'\0', std::string(1, '\0'), std::u16string(1, u'\0')},
                          {U'\x7F', "\x7F", u"\x7F"},
                          {U'\x80', "\xC2\x80", u"\x80"},
                          {U'\x7FF', "\xDF\xBF", u"\x7FF"},
                          {U'\x800', "\xE0\xA0\x80", u"\x800"},
                          {U'\xFFFD', "\xEF\xBF\xBD", u"\xFFFD"},
                          {U'\U00010000', "\xF0\x90\x80\x80", u"\U00010000"},
                          {U'\U0010FFFF', "\xF4\x8F\xBF\xBF", u"\U0010FFFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.cp));
        EXPECT_EQ(toUtf8(std::u32string(1, c.cp)), c.utf8);
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(utf16ToUtf8Lenient(c.utf16), c.utf8);
    }
}

TEST(Utf, MalformedInputIsRefusedOrReplaced) {
    const char* badUtf8[] = {
        "\x80", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\xF8\x88\x80\x80\x80"};
    // Every one of these malformed inputs is refused as a whole; none gives a partial result.
    for (const char* b : badUtf8) EXPECT_EQ(utf8ToUtf16(b), std::nullopt) << b;

    struct Case {
        std::u16string units;
        std::string lenient;
    };
    // In the third case the first high surrogate has no partner and becomes U+FFFD. The second
    // high surrogate pairs with the low one into the four-byte form of U+10000, as in the first
    // test.
    const Case unpaired[] = {{u"a\xD800", "a\xEF\xBF\xBD"},
                             {std::u16string{u'\xDC00', u'b'}, "\xEF\xBF\xBD"
                                                               "b"},
                             {std::u16string{u'\xD800', u'\xD800', u'\xDC00'}, "\xEF\xBF\xBD\xF0\x90\x80\x80"}};
    for (const Case& c : unpaired) {
        EXPECT_EQ(utf16ToUtf8(c.units), std::nullopt);
        EXPECT_EQ(utf16ToUtf8Lenient(c.units), c.lenient);
    }
}

TEST(Utf, BytewiseDecodingKeepsEveryByteThatIsNotUtf8) {
    struct Case {
        std::string bytes;
        std::u32string codePoints;
    };
    const Case cases[] = {{"a\xC3\xA9", U"a\u00E9"},
                          {"\xE4\xB8\xAD", U"\u4E2D"},
                          {"\xF0\x9F\x98\x80!", U"\U0001F600!"},
                          {"\xC3", U"\u00C3"},                      // cut at the end
                          {"\xE4\xB8", U"\u00E4\u00B8"},            // cut at the end
                          {"\xC3(", U"\u00C3("},                    // no continuation byte
                          {"\x80\xFF", U"\u0080\u00FF"},            // no lead byte
                          {"\xC0\x80", std::u32string(1, U'\0')}};  // overlong, taken as it decodes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(utf8ToCodePointsBytewise(c.bytes), c.codePoints);
    }
    // Valid UTF-8 decoded bytewise and encoded again comes back byte for byte.
    const std::string valid = "x\xC2\x80\xDF\xBF\xE0\xA0\x80\xF4\x8F\xBF\xBF";
    EXPECT_EQ(toUtf8(utf8ToCodePointsBytewise(valid)), valid);
}

TEST(Utf, DecodingByFormPassesWhatOnlyTheStrictFormRefuses) {
    struct Case {
        std::string utf8;
        std::optional<std::u32string> byForm;
        std::u32string bytewise;
    };
    // The by-form decoder returns the raw value even when it is overlong, a surrogate or above
    // U+10FFFF. It gives nullopt only when the shape breaks, and there the bytewise decoder maps
    // each stray byte to itself.
    const Case cases[] = {
        {"a\xC3\xA9", U"a\xE9", U"a\xE9"},
        {std::string("\xC0\x80", 2), std::u32string(1, U'\0'), std::u32string(1, U'\0')},
        {"\xED\xA0\x80", std::u32string(1, char32_t(0xD800)), std::u32string(1, char32_t(0xD800))},
        {"\xF4\x90\x80\x80", std::u32string(1, char32_t(0x110000)), std::u32string(1, char32_t(0x110000))},
        {"x\xE4\xB8", std::nullopt, U"x\xE4\xB8"},
        {"\x80"
         "a",
         std::nullopt,
         U"\x80"
         "a"},
        {"\xC3(\xE2\x82\xAC", std::nullopt, U"\xC3(\x20AC"},
        {"\xF8\x88", std::nullopt, U"\xF8\x88"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8ToCodePointsByForm(c.utf8), c.byForm);
        EXPECT_EQ(utf8ToCodePointsBytewise(c.utf8), c.bytewise);
    }
}
