/*
 * Table-driven checks of the numeric helpers: rounding a double to a 16- or 32-bit integer with
 * ties to even, either as an optional or clamped on overflow, and single-precision division. They
 * also cover Val reading a leading number from text and formatGeneral printing a number with a
 * given count of significant digits.
 */
#include "albix/startup/forms_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace albix::startup;

// Ties go to the even neighbour, so 2.5 gives 2 and -1.5 gives -2. 32767.5 would round up to 32768
// and is refused, while -32768.5 rounds to the even -32768 and still fits.
TEST(FormsMath, RoundToInt16HalvesToEvenAndReportsOverflow) {
    struct Case {
        double in;
        std::optional<std::int16_t> out;
    };
    const Case cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {2.4999, 2},
        {2.5001, 3},
        {32767.0, 32767},
        {32767.4, 32767},
        {32767.5, std::nullopt},
        {-32768.0, -32768},
        {-32768.5, -32768},
        {-32768.6, std::nullopt},
        {1e9, std::nullopt},
        {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(roundToInt16(c.in), c.out) << c.in;
}

TEST(FormsMath, RoundToInt32HalvesToEvenAndReportsOverflow) {
    struct Case {
        double in;
        std::optional<std::int32_t> out;
    };
    const Case cases[] = {
        {100000.5, 100000},
        {100001.5, 100002},
        {-7.5, -8},
        {2147483647.0, 2147483647},
        {2147483647.5, std::nullopt},
        {-2147483648.0, std::numeric_limits<std::int32_t>::min()},
        {-2147483649.0, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(roundToInt32(c.in), c.out) << c.in;
}

// Out-of-range values take the nearest bound and NaN gives 0; 6.5 still rounds to the even 6.
TEST(FormsMath, ClampedRoundingNeverFails) {
    EXPECT_EQ(roundToInt16Clamped(1e9), 32767);
    EXPECT_EQ(roundToInt16Clamped(-1e9), -32768);
    EXPECT_EQ(roundToInt16Clamped(6.5), 6);
    EXPECT_EQ(roundToInt32Clamped(std::nan("")), 0);
    EXPECT_EQ(roundToInt32Clamped(1e300), std::numeric_limits<std::int32_t>::max());
}

// The quotient is a float, so 1/3 widened to double is not the double 1/3. Any zero divisor, 0/0
// included, yields no value.
TEST(FormsMath, SingleQuotientIsStoredInSinglePrecision) {
    EXPECT_EQ(singleQuotient(400, 300), std::optional<float>(4.0f / 3.0f));
    EXPECT_NE(static_cast<double>(*singleQuotient(1, 3)), 1.0 / 3.0);
    EXPECT_EQ(singleQuotient(1, 0), std::nullopt);
    EXPECT_EQ(singleQuotient(0, 0), std::nullopt);
}

TEST(FormsMath, ValReadsTheLeadingNumber) {
    struct Case {
        const char* in;
        double out;
    };
    // Blanks inside a number are skipped, D works like E, an exponent with no digits is ignored
    // and a comma stops the number. &H, &O or a bare & read hex or octal: &HFFFF and &HFFFFFFFF
    // both give -1, while more than 32 bits gives 0.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"12", 12},
        {"  12  ", 12},
        {"12abc", 12},
        {"1 2 3", 123},
        {"\t4\r\n5", 45},
        {"-7.25x", -7.25},
        {"+3", 3},
        {".5", 0.5},
        {"1.5.6", 1.5},
        {"1e3", 1000},
        {"2D2", 200},
        {"1e", 1},
        {"1e+", 1},
        {"3,5", 3},
        {"$5", 0},
        {"&H10", 16},
        {"&hFF", 255},
        {"&HFFFF", -1},
        {"&O17", 15},
        {"&17", 15},
        {"&H7FFFFFFF", 2147483647},
        {"&HFFFFFFFF", -1},
        {"&H1FFFFFFFF", 0},
        {"&Hz", 0},
        {"-", 0},
        {"1e999", 0},
        {"101,1234", 101},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.in), c.out) << '"' << c.in << '"';
}

TEST(FormsMath, ValCapsLongInput) {
    // Too large for a double: no number rather than infinity.
    EXPECT_EQ(Val(std::string(1 << 20, '9')), 0.0);
    // Blanks do not count towards the cap.
    EXPECT_EQ(Val(std::string(1 << 20, ' ') + "5"), 5.0);
    EXPECT_EQ(Val("0." + std::string(2000, '0') + "1"), 0.0);
}

TEST(FormsMath, FormatGeneral) {
    struct Case {
        double in;
        int digits;
        const char* out;
    };
    // Exponent form is used below 0.0001 or once the integer part needs more than the given
    // digits, as with 1e15 at 15 digits and 12345678 at 7 digits, which rounds to 1.234568E+07.
    const Case cases[] = {
        {0, 15, "0"},
        {1, 15, "1"},
        {-2.5, 15, "-2.5"},
        {0.1, 15, "0.1"},
        {1.0 / 3.0, 15, "0.333333333333333"},
        {100, 15, "100"},
        {0.0001, 15, "0.0001"},
        {0.00001, 15, "1E-05"},
        {1e14, 15, "100000000000000"},
        {1e15, 15, "1E+15"},
        {123.456f, 7, "123.456"},
        {1.0f / 3.0f, 7, "0.3333333"},
        {12345678.0, 7, "1.234568E+07"},
        {1234567.0, 7, "1234567"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.in, c.digits), c.out) << c.in;
}
