#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace platform::com {

BSTR allocStringLen(const OLECHAR* text, UINT units) {
  if (units > kMaxBstrUnits) return nullptr;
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

std::optional<std::string> utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::optional<std::u16string> utf8ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b0 = static_cast<unsigned char>(in[i]);
    std::uint32_t c;
    std::size_t len;
    if (b0 < 0x80) { c = b0; len = 1; }
    else if ((b0 & 0xE0) == 0xC0) { c = b0 & 0x1F; len = 2; }
    else if ((b0 & 0xF0) == 0xE0) { c = b0 & 0x0F; len = 3; }
    else if ((b0 & 0xF8) == 0xF0) { c = b0 & 0x07; len = 4; }
    else return std::nullopt;
    if (i + len > in.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(in[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return out;
}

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
