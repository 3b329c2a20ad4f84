#pragma once
// Bounds-checked readers over movie bytes. Reading past the end never touches memory outside the
// span: it yields zeros and sets the overrun flag, which callers check once per record.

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

// Bit fields as movies store them: most significant bit first.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> data, size_t bytePos = 0)
        : data_(data), bitPos_(uint64_t(bytePos) * 8) {}

    bool overrun() const { return overrun_; }
    size_t bytePos() const { return size_t((bitPos_ + 7) / 8); }  // next whole byte
    void align() { bitPos_ = (bitPos_ + 7) & ~uint64_t(7); }

    uint32_t ub(unsigned nbits) {
        if (nbits == 0) return 0;
        if (nbits > 32) {
            overrun_ = true;
            return 0;
        }
        uint32_t v = 0;
        for (unsigned i = 0; i < nbits; ++i) {
            uint64_t byte = bitPos_ >> 3;
            uint32_t bit = 0;
            if (byte < data_.size()) bit = (data_[byte] >> (7 - (bitPos_ & 7))) & 1u;
            else overrun_ = true;
            v = (v << 1) | bit;
            ++bitPos_;
        }
        return v;
    }
    int32_t sb(unsigned nbits) {
        if (nbits == 0) return 0;
        uint32_t v = ub(nbits);
        if (nbits < 32 && (v & (1u << (nbits - 1)))) v |= ~((1u << nbits) - 1);
        return int32_t(v);
    }
    // 16.16 fixed point stored in nbits.
    double fb(unsigned nbits) { return double(sb(nbits)) / 65536.0; }

private:
    std::span<const uint8_t> data_;
    uint64_t bitPos_;
    bool overrun_ = false;
};

}  // namespace platform::swf::format
