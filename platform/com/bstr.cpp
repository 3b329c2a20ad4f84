/*
 * Allocates, measures and frees BSTRs by hand: each is one malloc block holding a 32-bit byte
 * count, the UTF-16 units and a zero unit, and the pointer handed out points just past the count.
 * Readers and freeString step back four bytes from that pointer, so only pointers made here may be
 * passed in.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace platform::com {

BSTR allocStringLen(const OLECHAR* text, UINT units) {
    if (units > kMaxBstrUnits) return nullptr;
    // Example: 5 units give 10 bytes of text, so 4 + 10 + 2 = 16 bytes are allocated; the
    // kMaxBstrUnits check keeps the byte count within the 32-bit prefix.
    std::size_t bytes = static_cast<std::size_t>(units) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    auto prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* s = reinterpret_cast<OLECHAR*>(block + sizeof prefix);
    if (text) std::memcpy(s, text, bytes);
    else std::memset(s, 0, bytes);
    s[units] = 0;
    return s;
}

BSTR allocString(const OLECHAR* text) {
    if (!text) return nullptr;
    std::size_t n = 0;
    while (text[n] != 0) {
        // Checked before counting each unit, so an overlong text is refused without scanning past
        // the limit.
        if (n >= kMaxBstrUnits) return nullptr;
        ++n;
    }
    return allocStringLen(text, static_cast<UINT>(n));
}

UINT stringByteLen(BSTR s) {
    if (!s) return 0;
    std::uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(s) - sizeof prefix, sizeof prefix);
    return prefix;
}

UINT stringLen(BSTR s) { return stringByteLen(s) / sizeof(OLECHAR); }

void freeString(BSTR s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(std::uint32_t));
}

std::u16string_view view(BSTR s) { return s ? std::u16string_view(s, stringLen(s)) : std::u16string_view(); }

BSTR allocFromUtf8(std::string_view utf8) {
    auto units = utf8ToUtf16(utf8);
    if (!units || units->size() > kMaxBstrUnits) return nullptr;
    return allocStringLen(units->data(), static_cast<UINT>(units->size()));
}

void variantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT variantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt == VT_BSTR) freeString(v->bstrVal);
    variantInit(v);
    return S_OK;
}

}  // namespace platform::com
