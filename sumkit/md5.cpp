/*
 * Computes MD5 digests incrementally. update keeps a partial 64-byte block in buffer_ and a 64-bit
 * bit count in count_, and passes each completed block to transform, which folds it into the four
 * chaining words in state_. finish pads the message, appends the saved bit count, reads the digest
 * out of state_ and resets the object so it can be used again. Words are always read and written
 * little-endian, whatever the host's byte order. md5Hex chains these calls for a single buffer,
 * and toHex renders a digest as text.
 */
#include "sumkit/md5.h"

#include <bit>
#include <cstring>

namespace sumkit {

namespace {

inline std::uint32_t rotl(std::uint32_t x, int n) { return std::rotl(x, n); }

// Reads four bytes as a little-endian word; memcpy allows any alignment of p.
inline std::uint32_t load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

// Inverse of load32: writes v as four little-endian bytes.
inline void store32(std::uint8_t* p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// The four auxiliary functions, in forms that compile to few instructions. F and G pick bits;
// the two halves of G never overlap, so their sum equals their or.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// One MD5 operation: adds the round function of the other three words, a message word and a
// constant to a, rotates left by s, then adds b. The callers rotate the argument order so a, d, c
// and b are updated in turn.
#define MD5_STEP(f, a, b, c, d, x, t, s)                                                                               \
    do {                                                                                                               \
        (a) += f((b), (c), (d)) + (x) + (t);                                                                           \
        (a) = rotl((a), (s)) + (b);                                                                                    \
    } while (0)

}  // namespace

// Sets the fixed initial chaining values. The constructor calls it, so a fresh object is ready for
// update.
void Md5::reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    count_[0] = count_[1] = 0;
    std::memset(buffer_, 0, sizeof buffer_);
}

// Processes `blocks` consecutive 64-byte blocks starting at p, so p must hold 64 * blocks bytes.
// The chaining words stay in locals and are written back to state_ once, after the last block.
void Md5::transform(const std::uint8_t* p, std::size_t blocks) {
    std::uint32_t a0 = state_[0], b0 = state_[1], c0 = state_[2], d0 = state_[3];
    for (; blocks > 0; --blocks, p += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = load32(p + 4 * i);
        std::uint32_t a = a0, b = b0, c = c0, d = d0;

        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

        // Rounds two to four take the sixteen message words in different orders and use different
        // shifts.
        MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state_[0] = a0;
    state_[1] = b0;
    state_[2] = c0;
    state_[3] = d0;
}

void Md5::update(const void* data, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    // Bytes already waiting in buffer_, taken from the count before it grows. For example, after
    // 100 bytes count_[0] is 800, 800 >> 3 is 100, and 100 & 63 leaves 36.
    std::size_t used = (count_[0] >> 3) & 63;
    // 64-bit bit count: add 8 * length with the carry into the high word.
    std::uint64_t bits =
        (static_cast<std::uint64_t>(count_[1]) << 32 | count_[0]) + (static_cast<std::uint64_t>(length) << 3);
    count_[0] = static_cast<std::uint32_t>(bits);
    count_[1] = static_cast<std::uint32_t>(bits >> 32);

    if (used > 0) {
        std::size_t take = 64 - used;
        // Still not a full block: the bytes are only appended to buffer_.
        if (length < take) {
            std::memcpy(buffer_ + used, in, length);
            return;
        }
        std::memcpy(buffer_ + used, in, take);
        // buffer_ is now complete and is consumed as one block.
        transform(buffer_, 1);
        in += take;
        length -= take;
    }
    // Whole blocks straight from the input.
    if (length >= 64) {
        transform(in, length / 64);
        in += length & ~static_cast<std::size_t>(63);
        length &= 63;
    }
    // The tail, under 64 bytes, goes to the front of buffer_. At this point buffer_ is either
    // empty or was just flushed.
    if (length > 0) std::memcpy(buffer_, in, length);
}

Md5::Digest Md5::finish() {
    std::uint8_t bits[8];
    // The bit count is captured before padding, because the update calls below change count_.
    store32(bits, count_[0]);
    store32(bits + 4, count_[1]);
    std::size_t used = (count_[0] >> 3) & 63;
    // Pads so the length reaches 56 mod 64, leaving room for the 8-byte count. With 36 bytes used,
    // pad is 20 and the block ends at 64. With 60 bytes used, pad is 60 and the message ends a
    // block later. pad is at least 1, so the 0x80 byte is always written.
    std::size_t pad = used < 56 ? 56 - used : 120 - used;
    // A 0x80 byte followed by zeros.
    static const std::uint8_t kPadding[64] = {0x80};
    update(kPadding, pad);
    update(bits, 8);
    Digest out;
    // The digest is the four chaining words in little-endian order.
    for (int i = 0; i < 4; ++i) store32(out.data() + 4 * i, state_[i]);
    // Leave nothing of the message behind.
    std::memset(state_, 0, sizeof state_);
    std::memset(count_, 0, sizeof count_);
    std::memset(buffer_, 0, sizeof buffer_);
    // reset runs after the wipe, so finish leaves the object ready for a new message.
    reset();
    return out;
}

std::string toHex(const Md5::Digest& d) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Two digits per byte, high nibble first: 16 bytes give 32 characters.
    std::string s(32, '0');
    for (std::size_t i = 0; i < d.size(); ++i) {
        s[2 * i] = kDigits[d[i] >> 4];
        s[2 * i + 1] = kDigits[d[i] & 15];
    }
    return s;
}

// One-shot digest of a whole buffer, as lowercase hex.
std::string md5Hex(std::string_view bytes) {
    Md5 m;
    m.update(bytes.data(), bytes.size());
    return toHex(m.finish());
}

}  // namespace sumkit
