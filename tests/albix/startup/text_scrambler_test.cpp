/*
 * Pins the stored format of the text scrambler: a pseudo-random generator, a seed derived from a
 * key, and ScrambleText and UnscrambleText, which shift each printable character by one draw. The
 * generator is prepared by restart(-1) and then reseed with the key's seed. Each kept character
 * uses one draw and a dropped character uses none, so outputs depend only on the printable
 * characters before each position. Golden vectors fix exact outputs, random round trips check that
 * unscrambling inverts scrambling and that output stays printable, and the DataKey case checks
 * which keys are accepted.
 */
#include "albix/startup/text_scrambler.h"

#include <gtest/gtest.h>

#include <random>

#include "albix/startup/data_key.h"

using namespace albix::startup;

namespace {
// Builds n characters from codes 32 to 126, the printable range the scrambled output must also
// stay in.
std::string randomPrintable(std::mt19937& gen, std::size_t n) {
    std::uniform_int_distribution<int> d(32, 126);
    std::string s(n, ' ');
    for (auto& c : s) c = static_cast<char>(d(gen));
    return s;
}
}  // namespace

TEST(ScrambleRandom, MatchesTheRunTimeSequence) {
    // Values the classic run time gives: the first draw of a fresh generator, and the draw after a
    // restart with -1.
    ScrambleRandom fresh;
    EXPECT_FLOAT_EQ(fresh.next(), 0.7055475f);
    ScrambleRandom r;
    EXPECT_NEAR(r.restart(-1.0f), 0.224007, 1e-6);
    // Restart fixes the state whatever came before.
    ScrambleRandom other;
    // Seventeen draws of arbitrary history, which restart must erase.
    for (int i = 0; i < 17; ++i) other.next();
    other.restart(-1.0f);
    EXPECT_EQ(other.state(), r.state());
    // A zero restart repeats the last value without moving.
    auto before = r.state();
    r.restart(0.0f);
    EXPECT_EQ(r.state(), before);
    // Draws stay in [0, 1).
    for (int i = 0; i < 100000; ++i) {
        float v = r.next();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
}

// Reseeding changes only the state's two middle bytes: the mask 0xFF0000FF keeps the top and
// bottom bytes, which must survive reseed(7). Seeds 7 and 8 must still give different states.
TEST(ScrambleRandom, ReseedReplacesOnlyTheMiddleBits) {
    ScrambleRandom a, b;
    a.restart(-1.0f);
    b.restart(-1.0f);
    a.reseed(133996104);
    b.reseed(133996104);
    EXPECT_EQ(a.state(), b.state());
    EXPECT_EQ(a.state() & 0xFF, b.state() & 0xFF);
    ScrambleRandom c;
    c.restart(-1.0f);
    auto low = c.state() & 0xFF0000FFu;
    c.reseed(7);
    EXPECT_EQ(c.state() & 0xFF0000FFu, low);
    ScrambleRandom d;
    d.restart(-1.0f);
    d.reseed(8);
    EXPECT_NE(c.state(), d.state());
}

// A key of one character gives 0, and the first character of any key cancels out. The second
// character adds c<<5 ^ c<<3, so 'B' (66) gives 2112 ^ 528 = 2640.
TEST(ScrambleSeed, EdgeCases) {
    EXPECT_EQ(ScrambleSeed(""), 0);
    EXPECT_EQ(ScrambleSeed("A"), 0);
    EXPECT_EQ(ScrambleSeed("~"), 0);
    EXPECT_EQ(ScrambleSeed("Xbcdefghi"), ScrambleSeed("Ybcdefghi"));  // first character cancels
    EXPECT_NE(ScrambleSeed("abcdefghX"), ScrambleSeed("abcdefghY"));
    // Second character: shifts 5 and 3 -> c*32 ^ c*8.
    EXPECT_EQ(ScrambleSeed("xB"), (66 << 5) ^ (66 << 3));
    // Byte codes up to 255 over long keys never make the seed negative.
    std::string high(1000, '\xFF');
    EXPECT_GE(ScrambleSeed(high), 0);
    // Seed 7 keeps the run reproducible: 200 keys of 1 to 40 random bytes over the whole byte
    // range.
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> d(0, 255);
    for (int i = 0; i < 200; ++i) {
        std::string key(static_cast<std::size_t>(1 + i % 40), ' ');
        for (auto& c : key) c = static_cast<char>(d(gen));
        ASSERT_GE(ScrambleSeed(key), 0);
    }
}

TEST(TextScrambler, GoldenVectors) {
    // Pinned stored format: any change here breaks every template this system has written.
    struct Case {
        const char* key;
        std::int32_t seed;
        const char* plain;
        const char* scrambled;
    };
    // The one-character key "K" has seed 0 yet still scrambles, and empty text gives empty output
    // for any key.
    const Case cases[] = {
        {"Tq7Lm2Xr9", 133996104, "Hello, World!", "flJ,0bo`-z};Z"},
        {"Tq7Lm2Xr9", 133996104, "Photo 01,1234,5678", "noM40V :I9CimR4H.I"},
        {"ABCDEFGHI", 98460680, "The quick brown fox jumps over the lazy dog",
         "(t*KqJmfS U6RM~cr$PW;<19Hf%G=w3trHt6>vn<Ii9"},
        {"  spaced ", 130863964, "0123456789", "yq8bh)@{El"},
        {"K", 0, "abc", "!!k"},
        {"~~~~~~~~~", 115681136, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScrambleSeed(c.key), c.seed) << c.key;
        EXPECT_EQ(ScrambleText(c.key, c.plain), c.scrambled) << c.key;
        EXPECT_EQ(UnscrambleText(c.key, c.scrambled), c.plain) << c.key;
    }
}

// Keys of several lengths, the empty one included. Each scrambled text must keep its length and
// stay within 32..126 before it is unscrambled.
TEST(TextScrambler, RoundTripOverRandomTextAndKeys) {
    std::mt19937 gen(12345);
    const char* keys[] = {"Tq7Lm2Xr9", "ABCDEFGHI", "         ", "~}|{zyxwv", "k", "", "a much longer key 123"};
    for (const char* key : keys) {
        for (std::size_t n : {0u, 1u, 2u, 95u, 1000u, 4096u}) {
            std::string plain = randomPrintable(gen, n);
            std::string s = ScrambleText(key, plain);
            ASSERT_EQ(s.size(), plain.size());
            for (char c : s) ASSERT_TRUE(c >= 32 && c <= 126);
            ASSERT_EQ(UnscrambleText(key, s), plain) << key << " n=" << n;
        }
    }
    // Another key gives another printable text of the same length.
    std::string plain = randomPrintable(gen, 200);
    std::string s = ScrambleText("Tq7Lm2Xr9", plain);
    // The two keys differ only in their last character, which the seed takes into account (see the
    // abcdefghX case).
    std::string wrong = UnscrambleText("Tq7Lm2Xr8", s);
    EXPECT_EQ(wrong.size(), plain.size());
    EXPECT_NE(wrong, plain);
}

// Bytes outside 32..126 are left out of the output and take no draw, in both directions. The
// characters after a dropped byte are therefore shifted exactly as if it had never been there.
TEST(TextScrambler, DroppedCharactersConsumeNoDraws) {
    const std::string key = "Tq7Lm2Xr9";
    EXPECT_EQ(ScrambleText(key, ""), "");
    EXPECT_EQ(ScrambleText(key, "\r\n\t\r\n"), "");
    // A control or non-ASCII byte between printable ones: one character fewer, same shifts after it.
    EXPECT_EQ(ScrambleText(key, "abc\ndef"), ScrambleText(key, "abcdef"));
    EXPECT_EQ(ScrambleText(key, "ab\x7F"
                                "c\xC3\xA9"
                                "def\x01"),
              ScrambleText(key, "abcdef"));
    EXPECT_EQ(UnscrambleText(key, "x\ty\x80z"), UnscrambleText(key, "xyz"));
    // Line breaks are therefore lost in a round trip.
    EXPECT_EQ(UnscrambleText(key, ScrambleText(key, "line 1\r\nline 2")), "line 1line 2");
}

// The shift is the first draw times 96, truncated to 0..95. Both 0 and 95 leave a character as it
// was, so the shift works modulo the 95 printable codes. The keys k0, k1 and so on are tried until
// both shifts have turned up.
TEST(TextScrambler, ShiftOf95ActsAsZero) {
    // Keys whose first draw scales to 95 (and to 0) leave the first character unchanged.
    bool found95 = false, found0 = false;
    for (int i = 0; i < 20000 && !(found95 && found0); ++i) {
        std::string key("k");
        key += std::to_string(i);
        ScrambleRandom r;
        r.restart(-1.0f);
        r.reseed(ScrambleSeed(key));
        // Rebuilds the first shift the way the scrambler is expected to: restart(-1), reseed with
        // the key's seed, then one draw scaled by 96.
        int k = static_cast<int>(static_cast<double>(r.next()) * 96.0);
        if (k != 95 && k != 0) {
            // Any other first shift must change the character.
            EXPECT_NE(ScrambleText(key, "Q"), "Q") << key;
            continue;
        }
        (k == 95 ? found95 : found0) = true;
        EXPECT_EQ(ScrambleText(key, "Q"), "Q") << key;
        EXPECT_EQ(ScrambleText(key, "~"), "~") << key;
    }
    EXPECT_TRUE(found95);
    EXPECT_TRUE(found0);
}

// The text runs well past 32,767 characters, the largest 16-bit count. The prefix check shows that
// the shifts of early characters do not depend on how long the whole text is.
TEST(TextScrambler, LongTextsDoNotOverflow) {
    std::mt19937 gen(99);
    std::string plain = randomPrintable(gen, 100000);
    std::string s = ScrambleText("Tq7Lm2Xr9", plain);
    EXPECT_EQ(s.size(), plain.size());
    EXPECT_EQ(UnscrambleText("Tq7Lm2Xr9", s), plain);
    // The first 32,767 characters scramble exactly as they do on their own.
    EXPECT_EQ(s.substr(0, 32767), ScrambleText("Tq7Lm2Xr9", plain.substr(0, 32767)));
}

// A key is accepted only when it is exactly nine bytes, each in 32..126. A tab, DEL, an embedded
// NUL (built with an explicit length of nine) or a multibyte character fails. The message must
// name DataKey without quoting the key.
TEST(DataKey, OnlyNinePrintableBytesAreAccepted) {
    struct Case {
        std::string key;
        bool ok;
    };
    const Case cases[] = {
        {"Tq7Lm2Xr9", true},
        {"         ", true},
        {"~!@#$%^&*", true},
        {"", false},
        {"12345678", false},
        {"1234567890", false},
        {std::string("1234\0"
                     "6789",
                     9),
         false},
        {"1234\t6789", false},
        {"1234\x7F"
         "6789",
         false},
        {"\xC3\xA9"
         "2345678",
         false},
    };
    for (const auto& c : cases) {
        auto problem = dataKeyProblem(c.key);
        EXPECT_EQ(!problem.has_value(), c.ok) << c.key;
        if (problem) {
            EXPECT_NE(problem->find("DataKey"), std::string::npos);
            // An empty or very short prefix would be found in almost any message, so the key is
            // looked for only when it has four bytes or more.
            if (c.key.size() >= 4) {
                EXPECT_EQ(problem->find(c.key.substr(0, 4)), std::string::npos);  // key not shown
            }
        }
    }
}
