/*
 * Checks that Variant keeps Null, Empty and the empty text apart: Null has no text or number,
 * Empty reads as the empty text and as zero, and compareVariants gives no result whenever Null is
 * involved.
 */
#include "albix/startup/variant.h"

#include <gtest/gtest.h>

using namespace albix::startup;

TEST(Variant, NullIsNotTheEmptyText) {
    Variant null = Variant::null();
    Variant empty;
    Variant text("");
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(text.isText());
    EXPECT_NE(null, text);
    EXPECT_NE(empty, text);
    EXPECT_EQ(null.toText(), std::nullopt);
    EXPECT_EQ(empty.toText(), std::optional<std::string>(""));
    EXPECT_EQ(text.toText(), std::optional<std::string>(""));
}

TEST(Variant, TextAndNumberForms) {
    EXPECT_EQ(Variant(42).toText(), "42");
    EXPECT_EQ(Variant(std::int64_t{-9000000000}).toText(), "-9000000000");
    EXPECT_EQ(Variant(2.5).toText(), "2.5");
    // Leading digits are read and the rest is ignored, so "12 apples" is 12.
    EXPECT_EQ(Variant("12 apples").toNumber(), 12.0);
    EXPECT_EQ(Variant().toNumber(), 0.0);
    EXPECT_EQ(Variant::null().toNumber(), std::nullopt);
}

TEST(Variant, Comparison) {
    struct Case {
        Variant a, b;
        std::optional<int> c;
    };
    // 99 compares below the text "1" whatever its value, while Empty equals both "" and 0.
    const Case cases[] = {
        {2, 5, -1},
        {5, 2, 1},
        {3, 3, 0},
        {2.5, 2, 1},
        {"a", "b", -1},
        {"b", "a", 1},
        {99, "1", -1},
        {"", Variant(), 0},
        {Variant(), 0, 0},
        {Variant::null(), 1, std::nullopt},
        {1, Variant::null(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(compareVariants(c.a, c.b), c.c) << c.a.toText().value_or("Null");
}
