/*
 * Checks the shared startup helpers against tables of cases, each row giving the input together
 * with the expected return value and, where the helper writes through an argument, the expected
 * value afterwards. The cases pin the exact edge behaviour: which blanks count, which of two equal
 * values comes back, how halves round, and what a failing call leaves untouched. The
 * file-permission case is judged by the file's bits afterwards rather than by the returned value.
 */
#include "albix/startup/shared_procedures.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace albix::startup;
namespace fs = std::filesystem;

// TrimPathSlash both returns and writes back into its argument, and the after column checks the
// write-back. One trailing slash is removed, together with outer spaces. A text whose trimmed form
// has no trailing slash comes back as given, spaces included.
TEST(SharedProcedures, TrimPathSlash) {
    struct Case {
        std::string in, result, after;
    };
    const Case cases[] = {
        {" /photos/trip/ ", "/photos/trip", "/photos/trip"},
        {" /photos/trip ", " /photos/trip ", " /photos/trip "},  // unchanged, blanks included
        {"/photos//", "/photos/", "/photos/"},                   // one slash only
        {"/", "", ""},
        {"", "", ""},
        {"   ", "   ", "   "},
        {"a/\t", "a/\t", "a/\t"},  // a tab is not a blank
    };
    for (const auto& c : cases) {
        // Works on a copy because the call changes the string it is given.
        std::string path = c.in;
        EXPECT_EQ(TrimPathSlash(path), c.result) << '"' << c.in << '"';
        EXPECT_EQ(path, c.after) << '"' << c.in << '"';
    }
}

// Only spaces are stripped, not tabs, so " \t " becomes "\t". Null and Empty both give the empty
// text, and numbers give their text form.
TEST(SharedProcedures, NzTrim) {
    struct Case {
        Variant in;
        std::string out;
    };
    const Case cases[] = {
        {Variant::null(), ""}, {Variant(), ""}, {"  a b  ", "a b"}, {"\tx\t", "\tx\t"}, {42, "42"},
        {-1.5, "-1.5"},        {"", ""},        {" \t ", "\t"},
    };
    for (const auto& c : cases) EXPECT_EQ(NzTrim(c.in), c.out);
    EXPECT_EQ(NzTrim(std::string_view("  p  ")), "p");
}

// The text is only wrapped in quotes; quotes inside it are neither doubled nor escaped.
TEST(SharedProcedures, QuoteTextLeavesInnerQuotes) {
    EXPECT_EQ(QuoteText("a b"), "\"a b\"");
    EXPECT_EQ(QuoteText(""), "\"\"");
    EXPECT_EQ(QuoteText("say \"hi\""), "\"say \"hi\"\"");
}

// In every row, when the comparison cannot be made (either argument Null) or the values are equal,
// the second argument is returned. So VarMax(Null, 1) is 1, but VarMax(1, Null) is Null.
TEST(SharedProcedures, VarMaxVarMin) {
    struct Case {
        Variant a, b, max, min;
    };
    const Case cases[] = {
        {2, 5, 5, 2},
        {5, 2, 5, 2},
        {3, 3.0, 3.0, 3.0},  // equal: the second argument
        {Variant::null(), 1, 1, 1},
        {1, Variant::null(), Variant::null(), Variant::null()},
        {-1.5, -1, -1, -1.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VarMax(c.a, c.b), c.max);
        EXPECT_EQ(VarMin(c.a, c.b), c.min);
    }
    // Which of two equal values comes back is visible through its type.
    EXPECT_TRUE(VarMax(3, 3.0).real());
    EXPECT_TRUE(VarMin(3.0, 3).integer());
}

// The image keeps its ratio and fills the box along the limiting side, with halves rounded to
// even. Example: 400x300 in 200x100 has a width ratio of 0.5 and a height ratio of 0.333. Height
// limits, so fh is 100 and fw is 400*100/300 = 133.3, which gives 133. A zero image side returns
// true without writing, a zero box height returns false, and a product leaving 16 bits returns
// false.
TEST(SharedProcedures, FitSize) {
    struct Case {
        std::int16_t w, h, bw, bh;
        bool ok;
        std::int16_t fw, fh;
    };
    const Case cases[] = {
        {400, 300, 100, 100, true, 100, 75},
        {400, 300, 200, 100, true, 133, 100},
        {300, 400, 100, 100, true, 75, 100},
        {100, 100, 50, 50, true, 50, 50},   // equal ratios: height-limited
        {1, 2, 1, 1, true, 0, 1},           // fitW 0.5 -> 0 (even)
        {3, 2, 10, 1, true, 2, 1},          // 1.5 -> 2
        {5, 2, 10, 1, true, 2, 1},          // 2.5 -> 2
        {4, 1, 10, 10, true, 10, 2},        // fitH 10 / 4 = 2.5 -> 2
        {4, 1, 6, 6, true, 6, 2},           // 1.5 -> 2
        {8, 1, 4, 4, true, 4, 0},           // 0.5 -> 0
        {0, 300, 100, 100, true, -7, -7},   // untouched
        {400, 0, 100, 100, true, -7, -7},   // untouched
        {400, 300, 100, 0, false, -7, -7},  // box height 0 fails
        {-32768, 1, 1, 2, false, -7, -7},   // -65536 is outside 16 bits
    };
    for (const auto& c : cases) {
        // Both outputs start at -7 so that rows expecting no write can tell when one happened.
        std::int16_t fw = -7, fh = -7;
        EXPECT_EQ(FitSize(c.w, c.h, c.bw, c.bh, fw, fh), c.ok) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(fw, c.fw) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
        EXPECT_EQ(fh, c.fh) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
    }
}

// Every call here returns false, the working one included, so the result is judged by the bits.
// Owner write is added, group read is kept and nothing else is granted. A missing path, an empty
// path and a folder also return false.
TEST(SharedProcedures, ClearFileAttributesAddsOwnerWrite) {
    fs::path dir = test_support::freshDir("albix_attr");
    fs::path file = dir / "ro.jpg";
    std::ofstream(file) << "x";
    // Replacing the bits leaves no write bit at all, so any owner write afterwards can only come
    // from the call.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
    EXPECT_FALSE(ClearFileAttributes(file.string()));
    auto p = fs::status(file).permissions();
    EXPECT_NE(p & fs::perms::owner_write, fs::perms::none);
    EXPECT_NE(p & fs::perms::group_read, fs::perms::none);    // other bits kept
    EXPECT_EQ(p & fs::perms::others_write, fs::perms::none);  // nothing more granted
    EXPECT_FALSE(ClearFileAttributes((dir / "missing.jpg").string()));
    EXPECT_FALSE(ClearFileAttributes(""));
    // A folder is not a file: left alone.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_FALSE(ClearFileAttributes(dir.string()));
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
    fs::remove_all(dir);
}
