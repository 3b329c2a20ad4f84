#pragma once
// Little-endian fields of the file formats: read from bytes, written in place, appended.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::bytes {

inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void writeU32(uint8_t* p, uint32_t v) {
    writeU16(p, uint16_t(v));
    writeU16(p + 2, uint16_t(v >> 16));
}

inline void appendU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    appendU16(out, uint16_t(v));
    appendU16(out, uint16_t(v >> 16));
}

// Builds a record field by field.
class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) { appendU16(bytes_, v); }
    void u32(uint32_t v) { appendU32(bytes_, v); }
    void i16(int16_t v) { u16(uint16_t(v)); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void raw(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    size_t size() const { return bytes_.size(); }
    // Overwrites a 32-bit value written earlier (a size known only later).
    void patch32(size_t at, uint32_t v) { writeU32(&bytes_[at], v); }
    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace platform::bytes
