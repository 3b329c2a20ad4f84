#include "albix/startup/text_scrambler.h"

#include <bit>

namespace albix::startup {

namespace {
constexpr std::uint32_t kMask = 0xFFFFFF;
constexpr std::uint32_t kMultiplier = 0x43FD43FD;
constexpr std::uint32_t kIncrement = 0xC39EC3;
constexpr int kAlphabet = 95;
constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;
}  // namespace

float ScrambleRandom::restart(float value) {
    if (value < 0.0f) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        state_ = ((bits & kMask) + (bits >> 24)) & kMask;
    }
    if (value != 0.0f) state_ = (state_ * kMultiplier + kIncrement) & kMask;
    return static_cast<float>(state_) / 16777216.0f;
}

void ScrambleRandom::reseed(std::int32_t seed) {
    // The seed arrives as a double; its high 32 bits are folded to 16 and placed in bits 8..23.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(static_cast<double>(seed));
    std::uint32_t high = static_cast<std::uint32_t>(bits >> 32);
    std::uint32_t mixed = ((high & 0xFFFF) ^ (high >> 16)) << 8;
    state_ = (state_ & 0xFF0000FFu) | (mixed & 0x00FFFF00u);
}

float ScrambleRandom::next() { return restart(1.0f); }

std::int32_t ScrambleSeed(std::string_view key) {
    std::int32_t s = 0;
    int a = 0, b = 0;
    for (char ch : key) {
        // Byte codes only: keys are single-byte texts, so no product c * 2^n can leave 31 bits
        // and the shift is that product exactly.
        std::int32_t c = static_cast<unsigned char>(ch);
        s ^= c << a;
        s ^= c << b;
        a = (a + kScrambleStepA) % kScrambleBoundA;
        b = (b + kScrambleStepB) % kScrambleBoundB;
    }
    return s;
}

namespace {
std::string shiftText(std::string_view key, std::string_view text, int direction) {
    ScrambleRandom rnd;
    rnd.restart(-1.0f);
    rnd.reseed(ScrambleSeed(key));
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        int c = static_cast<unsigned char>(ch);
        if (c < kFirstCode || c > kLastCode) continue;  // dropped: no draw
        // Exact product (in double): a float product could round up to the next integer.
        int k = static_cast<int>(static_cast<double>(rnd.next()) * 96.0);  // 0..95; 95 acts as 0
        int d = (c - kFirstCode + direction * k) % kAlphabet;
        if (d < 0) d += kAlphabet;
        out.push_back(static_cast<char>(d + kFirstCode));
    }
    return out;
}
}  // namespace

std::string ScrambleText(std::string_view key, std::string_view text) { return shiftText(key, text, +1); }

std::string UnscrambleText(std::string_view key, std::string_view text) { return shiftText(key, text, -1); }

}  // namespace albix::startup
