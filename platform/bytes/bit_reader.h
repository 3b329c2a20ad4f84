#pragma once
// The one reader of bit fields, most significant bit first, as both movies and MPEG audio store
// them. It never reads past its end: beyond it come zeros, and `overrun` tells afterwards, so a
// caller checks once per record instead of at every field. Bits are taken from a 64-bit window
// refilled a whole word at a time; the audio decoder's Huffman tables read the window itself
// (`buffer`, `count`, `refill`), everyone else the calls below.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::bytes {

struct BitReader {
    const uint8_t* begin = nullptr;
    const uint8_t* ptr = nullptr;  // next byte to enter the window
    const uint8_t* end = nullptr;
    uint64_t buffer = 0;    // the window: its next bit is the top one
    int count = 0;          // bits in the window
    int64_t zeroBytes = 0;  // bytes past the end that entered the window as zeros
    bool tooWide = false;   // a field wider than 32 bits was asked for
    int64_t startBits = 0;  // where reading began, past the end when it was asked to begin there

    BitReader() = default;
    // Reads `data` from its byte `bytePos`.
    explicit BitReader(std::span<const uint8_t> data, size_t bytePos = 0) {
        start(data.data(), data.data() + data.size());
        startBits = 8 * int64_t(bytePos);
        if (bytePos > data.size()) {
            zeroBytes = int64_t(bytePos - data.size());
            bytePos = data.size();
        }
        ptr += bytePos;
    }

    void start(const uint8_t* p, const uint8_t* e) {
        begin = ptr = p;
        end = e < p ? p : e;
        buffer = 0;
        count = 0;
        zeroBytes = 0;
        tooWide = false;
        startBits = 0;
    }
    void refill() {
        if (end - ptr >= 8) {
            // Whole bytes from one big-endian load.
            uint64_t w = 0;
            for (int i = 0; i < 8; ++i) w = (w << 8) | ptr[i];
            const int bytes = (64 - count) >> 3;
            const int bits = bytes * 8;
            w = bits == 64 ? w : (w >> (64 - bits));
            buffer |= bits == 64 ? w : (w << (64 - count - bits));
            count += bits;
            ptr += bytes;
            return;
        }
        while (count <= 56) {
            uint64_t b = 0;
            if (ptr < end) b = *ptr++;
            else ++zeroBytes;
            buffer |= b << (56 - count);
            count += 8;
        }
    }
    // n at most 32.
    uint32_t peek(int n) {
        if (count < n) refill();
        return n == 0 ? 0 : uint32_t(buffer >> (64 - n));
    }
    void skip(int n) {
        if (count < n) refill();
        buffer = n >= 64 ? 0 : buffer << n;
        count -= n;
    }
    uint32_t read(int n) {
        uint32_t v = peek(n);
        skip(n);
        return v;
    }
    void skipLong(int64_t n) {
        while (n > 32) {
            skip(32);
            n -= 32;
        }
        if (n > 0) skip(int(n));
    }
    // Bits consumed from `begin`, and bits there are.
    int64_t used() const { return 8 * (int64_t(ptr - begin) + zeroBytes) - count; }
    int64_t available() const { return 8 * int64_t(end - begin); }
    // True once a bit beyond the data has been consumed (or a field too wide was asked for).
    bool overrun() const {
        const int64_t u = used();
        return tooWide || (u > available() && u > startBits);
    }

    // -- fields as movies name them
    // The next whole byte from `begin`.
    size_t bytePos() const { return size_t((used() + 7) / 8); }
    void align() { skip(int((8 - used() % 8) % 8)); }
    // An unsigned field of `nbits` (at most 32; a wider one reads nothing and counts as an overrun).
    uint32_t ub(unsigned nbits) {
        if (nbits > 32) {
            tooWide = true;
            return 0;
        }
        return read(int(nbits));
    }
    int32_t sb(unsigned nbits) {
        if (nbits == 0) return 0;
        uint32_t v = ub(nbits);
        if (nbits < 32 && (v & (1u << (nbits - 1)))) v |= ~((1u << nbits) - 1);
        return int32_t(v);
    }
    // 16.16 fixed point stored in nbits.
    double fb(unsigned nbits) { return double(sb(nbits)) / 65536.0; }
};

}  // namespace platform::bytes
