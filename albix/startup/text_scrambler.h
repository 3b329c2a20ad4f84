// Keyed text scrambler for the texts stored in ".tpe" templates: each printable character (codes
// 32..126) is shifted within those 95 codes by a draw from a generator seeded from the key; every
// other character is dropped and consumes no draw. No state survives a call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace albix::startup {

// The forms run time's pseudo-random generator: a 24-bit linear congruential sequence,
//   state' = (state * 0x43FD43FD + 0xC39EC3) mod 2^24,  value = state' / 2^24  (0 <= value < 1).
// Its draws match the classic run time's, so texts scrambled there read back here as long as the
// seed constants below match too. Each instance is independent: callers keep one per operation.
class ScrambleRandom {
public:
    ScrambleRandom() = default;

    // Restart from a state fixed by a negative value (the float's bit pattern, folded to 24 bits)
    // and return the draw that follows. Zero repeats the last value, a positive value draws next.
    float restart(float value);
    // Mix a 32-bit seed into the middle 16 bits of the state; the low and high bytes stay.
    void reseed(std::int32_t seed);
    // Next value in [0, 1).
    float next();

    std::uint32_t state() const { return state_; }

private:
    static constexpr std::uint32_t kInitialState = 0x50000;
    std::uint32_t state_ = kInitialState;
};

// The two shift counts of ScrambleSeed: a advances by 5 modulo 23, b by 3 modulo 19. Both steps
// are below their bounds, the bounds differ and neither exceeds 23, so for byte codes every
// product c * 2^n stays below 2^31 and seeds are never negative. Changing them changes the stored
// format of every template written by this system.
inline constexpr int kScrambleStepA = 5;
inline constexpr int kScrambleBoundA = 23;
inline constexpr int kScrambleStepB = 3;
inline constexpr int kScrambleBoundB = 19;

// Seed of a key. Every byte counts except the first, whose two products cancel.
std::int32_t ScrambleSeed(std::string_view key);

// Texts are byte strings; bytes outside 32..126 are dropped (a UTF-8 sequence as a whole). Any
// length is accepted.
std::string ScrambleText(std::string_view key, std::string_view text);
std::string UnscrambleText(std::string_view key, std::string_view text);

}  // namespace albix::startup
