// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sumkit {

class Md5 {
public:
    using Digest = std::array<std::uint8_t, 16>;

    Md5() { reset(); }
    void reset();
    void update(const void* data, std::size_t length);
    // Pads, appends the bit count, returns the digest and wipes the context (ready for reuse).
    Digest finish();

private:
    void transform(const std::uint8_t* blocks, std::size_t count);

    std::uint32_t state_[4];
    std::uint32_t count_[2];  // bit count, low word first
    std::uint8_t buffer_[64];
};

// 32 lowercase hexadecimal digits.
std::string toHex(const Md5::Digest& d);
std::string md5Hex(std::string_view bytes);

}  // namespace sumkit
