// BSTR strings and the text conversions around them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/com_base.h"
#include "platform/text/utf.h"

namespace platform::com {

// Longest BSTR in units: its byte length must fit the 32-bit prefix.
inline constexpr UINT kMaxBstrUnits = 0x7FFFFFF0u;

// A new BSTR copied from a zero-terminated text (nullptr gives nullptr).
BSTR allocString(const OLECHAR* text);
// A new BSTR of `units` units copied from `text`, or zero-filled when text is nullptr.
// nullptr when out of memory or too long.
BSTR allocStringLen(const OLECHAR* text, UINT units);
// Length in units / bytes from the prefix; 0 for nullptr.
UINT stringLen(BSTR s);
UINT stringByteLen(BSTR s);
// Frees a BSTR (nullptr is fine).
void freeString(BSTR s);

// A new BSTR from UTF-8 (nullptr when the UTF-8 is malformed or memory runs out).
BSTR allocFromUtf8(std::string_view utf8);
// UTF-16 units to UTF-8 (nullopt when a surrogate is unpaired) and back.
using platform::text::utf16ToUtf8;
using platform::text::utf8ToUtf16;
// The units of a BSTR by its prefix (nullptr gives an empty view).
std::u16string_view view(BSTR s);

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(BSTR adopt) : s_(adopt) {}
    explicit Bstr(std::string_view utf8) : s_(allocFromUtf8(utf8)) {}
    ~Bstr() { freeString(s_); }
    Bstr(Bstr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Bstr& operator=(Bstr&& o) noexcept {
        if (this != &o) {
            freeString(s_);
            s_ = o.s_;
            o.s_ = nullptr;
        }
        return *this;
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return s_; }
    BSTR* out() {
        freeString(s_);
        s_ = nullptr;
        return &s_;
    }
    BSTR release() {
        BSTR s = s_;
        s_ = nullptr;
        return s;
    }
    std::optional<std::string> utf8() const { return utf16ToUtf8(view(s_)); }

private:
    BSTR s_ = nullptr;
};

// VARIANT helpers.
void variantInit(VARIANT* v);
// Frees what the variant owns (a BSTR) and sets it to VT_EMPTY.
HRESULT variantClear(VARIANT* v);

}  // namespace platform::com
