/*
 * Checks that roundHalfEven sends ties to the even neighbour whatever the current rounding mode
 * is. It also checks that roundTo gives nullopt for NaN, infinite and out-of-range input, while
 * roundClamped gives the nearer bound, or zero for NaN.
 */
#include "platform/numeric/rounding.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>

using namespace platform::numeric;

namespace {
// Reads the rounding mode when built and restores it when destroyed, so the modes set in the loop
// do not leak into later tests, even when an ASSERT leaves early.
struct ModeGuard {
    int saved = std::fegetround();
    ~ModeGuard() { std::fesetround(saved); }
};
}  // namespace

TEST(Rounding, HalvesGoToTheEvenNeighbourInEveryRoundingMode) {
    struct Case {
        double in;
        double out;
    };
    // 1e15 + 0.5 is exact in a double and lies halfway between two integers, so it goes to the
    // even 1e15. The case -0.5 expects -0.0, which compares equal to 0 here, so the sign of zero
    // is not checked.
    const Case cases[] = {{0.5, 0},   {1.5, 2},    {2.5, 2},    {3.5, 4},      {-0.5, -0.0}, {-1.5, -2},
                          {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {7, 7},       {1e15 + 0.5, 1e15}};
    ModeGuard guard;
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const Case& c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in << " in mode " << mode;
    }
}

TEST(Rounding, RangesFailOrClampAndNothingIsUndefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(roundTo<int16_t>(32767.4), int16_t(32767));
    // Half-even turns 32767.5 into 32768, one past the int16_t maximum, so no value results;
    // -32768.5 goes to the even -32768 and fits.
    EXPECT_EQ(roundTo<int16_t>(32767.5), std::nullopt);
    EXPECT_EQ(roundTo<int16_t>(-32768.5), int16_t(-32768));
    EXPECT_EQ(roundTo<int16_t>(-32768.6), std::nullopt);
    EXPECT_EQ(roundTo<int32_t>(nan), std::nullopt);
    EXPECT_EQ(roundTo<int32_t>(-inf), std::nullopt);
    EXPECT_EQ(roundTo<int64_t>(1e300), std::nullopt);

    EXPECT_EQ(roundClamped<int16_t>(1e9), 32767);
    EXPECT_EQ(roundClamped<int16_t>(-1e9), -32768);
    EXPECT_EQ(roundClamped<int>(nan), 0);
    EXPECT_EQ(roundClamped<int>(inf), std::numeric_limits<int>::max());
    EXPECT_EQ(roundClamped<int>(-inf), std::numeric_limits<int>::min());
    EXPECT_EQ(roundClamped<int64_t>(1e300), std::numeric_limits<int64_t>::max());
    // 2147483647.6 rounds to 2147483648, one past int's maximum, and is clamped back to it.
    EXPECT_EQ(roundClamped<int>(2147483647.6), std::numeric_limits<int>::max());
}
