/*
 * Tests the BSTR helpers and related types. A BSTR points at UTF-16 units that follow a 4-byte
 * byte count and end with a zero unit; it is allocated and freed through allocString,
 * allocStringLen and freeString. Also covered are UTF-8/UTF-16 conversion, which refuses invalid
 * input with nullopt, the owning Bstr wrapper, VARIANT clearing, and GUID text.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/guid.h"

using namespace platform::com;

TEST(Bstr, LayoutIsPrefixUnitsAndTerminator) {
    const char16_t text[] = u"abc";
    BSTR s = allocString(text);
    ASSERT_NE(s, nullptr);
    std::uint32_t prefix;
    // The count sits in the 4 bytes just before the returned pointer.
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 6u);  // bytes, terminator not counted
    EXPECT_EQ(stringLen(s), 3u);
    EXPECT_EQ(stringByteLen(s), 6u);
    // A terminating zero follows the last unit, though the count leaves it out.
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(std::u16string(view(s)), u"abc");
    freeString(s);
}

TEST(Bstr, LengthCountsEmbeddedZerosAndNullIsEmpty) {
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR s = allocStringLen(text, 3);
    // Length comes from the prefix, not from a search for zero, so the embedded zero at index 1 is
    // counted.
    EXPECT_EQ(stringLen(s), 3u);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[3], 0);
    freeString(s);
    // A null source with a length gives 4 zeroed units plus the terminator.
    BSTR z = allocStringLen(nullptr, 4);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(z[i], 0);
    freeString(z);
    EXPECT_EQ(stringLen(nullptr), 0u);
    EXPECT_EQ(allocString(nullptr), nullptr);
    freeString(nullptr);
    // A length one past kMaxBstrUnits is refused with nullptr.
    EXPECT_EQ(allocStringLen(nullptr, kMaxBstrUnits + 1), nullptr);
}

TEST(Bstr, Utf8Conversions) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xE7\x85\xA7\xE7\x89\x87.jpg", u"\u7167\u7247.jpg"},
        {"\xF0\x9F\x93\xB7", u"\U0001F4F7"},
        {"\xC3\xA9", u"\u00E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    }
    const char* bad8[] = {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\xF4\x90\x80\x80", "a\x80"};
    // Each byte sequence here must be refused whole with nullopt, not converted in part.
    for (const char* b : bad8) EXPECT_EQ(utf8ToUtf16(b), std::nullopt) << b;
    const char16_t lone1[] = {0xD800, 0};
    const char16_t lone2[] = {u'a', 0xDC00, 0};
    const char16_t swapped[] = {0xDC00, 0xD800, 0};
    // 0xD800 is a high surrogate and 0xDC00 a low one. Alone, or in the wrong order, they have no
    // UTF-8 form, so conversion gives nullopt.
    for (const char16_t* b : {lone1, lone2, swapped}) EXPECT_EQ(utf16ToUtf8(b), std::nullopt);
    Bstr owned("\xE7\x85\xA7");
    EXPECT_EQ(owned.utf8(), "\xE7\x85\xA7");
    // Invalid UTF-8 leaves the wrapper holding a null BSTR.
    EXPECT_EQ(Bstr(std::string_view("\xFF")).get(), nullptr);
}

TEST(Variant, ClearFreesTheString) {
    VARIANT v;
    variantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_BSTR;
    v.bstrVal = allocFromUtf8("x");
    EXPECT_EQ(variantClear(&v), S_OK);  // ASan reports a leak if not freed
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(variantClear(nullptr), E_INVALIDARG);
}

TEST(Guid, FormatAndParse) {
    // Formatting uses braces and upper-case hex.
    EXPECT_EQ(formatGuid(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
    // Lower-case hex is accepted on parsing, and formatting it back gives upper case.
    auto g = parseGuid("{78b0c1ad-4d32-4477-a4cf-cf5a66e94aa8}");
    ASSERT_TRUE(g);
    EXPECT_EQ(formatGuid(*g), "{78B0C1AD-4D32-4477-A4CF-CF5A66E94AA8}");
    EXPECT_EQ(g->Data1, 0x78B0C1ADu);
    // Data1 is the first group read as one number; Data4[7] is the last byte of the last group.
    EXPECT_EQ(g->Data4[7], 0xA8);
    const char* bad[] = {"",
                         "78B0C1AD-4D32-4477-A4CF-CF5A66E94AA8",
                         "{78B0C1AD-4D32-4477-A4CF-CF5A66E94AA}",
                         "{78B0C1AD-4D32-4477-A4CF-CF5A66E94AAG}",
                         "{78B0C1AD+4D32-4477-A4CF-CF5A66E94AA8}",
                         "{78B0C1AD-4D32-4477-A4CF-CF5A66E94AA8}x"};
    // Refused: empty text, missing braces, a short last group, a non-hex digit, a wrong separator,
    // and trailing text.
    for (const char* b : bad) EXPECT_EQ(parseGuid(b), std::nullopt) << b;
    static_assert(sizeof(GUID) == 16);
}
