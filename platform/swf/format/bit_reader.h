#pragma once
// Bounds-checked readers over movie bytes. Reading past the end never touches memory outside the
// span: it yields zeros and sets the overrun flag, which callers check once per record.

#include "platform/bytes/bit_reader.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::swf::format {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data, size_t pos = 0) : data_(data), pos_(pos) {}

    size_t pos() const { return pos_; }
    size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    bool overrun() const { return overrun_; }
    std::span<const uint8_t> data() const { return data_; }

    void seek(size_t pos) {
        if (pos > data_.size()) {
            overrun_ = true;
            pos = data_.size();
        }
        pos_ = pos;
    }
    bool skip(size_t n) {
        if (n > remaining()) {
            overrun_ = true;
            pos_ = data_.size();
            return false;
        }
        pos_ += n;
        return true;
    }
    uint8_t u8() {
        if (pos_ >= data_.size()) {
            overrun_ = true;
            return 0;
        }
        return data_[pos_++];
    }
    uint16_t u16() {
        uint16_t lo = u8();
        return uint16_t(lo | (uint16_t(u8()) << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    int16_t s16() { return int16_t(u16()); }
    int32_t s32() { return int32_t(u32()); }
    // A span of n bytes from here, or an empty span (and the overrun flag) when fewer are left.
    std::span<const uint8_t> bytes(size_t n) {
        if (n > remaining()) {
            overrun_ = true;
            pos_ = data_.size();
            return {};
        }
        auto out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

private:
    std::span<const uint8_t> data_;
    size_t pos_;
    bool overrun_ = false;
};

// Bit fields as movies store them, most significant bit first: the one bit reader.
using BitReader = platform::bytes::BitReader;

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::BitReader;
using format::ByteReader;

}  // namespace platform::swf
