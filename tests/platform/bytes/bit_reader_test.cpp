// The bit reader as movies read fields with it: widths up to 32, signed and fixed-point fields,
// byte alignment and positions, and what reading past the end or too wide a field leaves.
#include "platform/bytes/bit_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using platform::bytes::BitReader;

TEST(BitReaderFields, ReadsMostSignificantBitFirst) {
    const std::vector<uint8_t> data{0b1011'1011, 0b1100'0000, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x12};
    BitReader b(data);
    EXPECT_EQ(b.ub(0), 0u);
    EXPECT_EQ(b.ub(1), 1u);
    EXPECT_EQ(b.ub(3), 0b011u);
    EXPECT_EQ(b.sb(5), -9);      // 0b10111
    EXPECT_EQ(b.bytePos(), 2u);  // 9 bits read: the next whole byte
    b.align();
    EXPECT_EQ(b.bytePos(), 2u);
    EXPECT_EQ(b.ub(16), 0xFF00u);
    EXPECT_DOUBLE_EQ(b.fb(17), -1.0);  // 1 followed by sixteen 0s
    EXPECT_FALSE(b.overrun());
}

TEST(BitReaderFields, StartsAtAByteAndReadsAFullWord) {
    const std::vector<uint8_t> data{0xEE, 0x12, 0x34, 0x56, 0x78, 0x9A};
    BitReader b(data, 1);
    EXPECT_EQ(b.ub(32), 0x12345678u);
    EXPECT_EQ(b.sb(32), int32_t(0x9A000000u));  // past the end: zeros below the last byte
    EXPECT_TRUE(b.overrun());
}

TEST(BitReaderFields, PastTheEndYieldsZerosAndTellsSo) {
    const std::vector<uint8_t> data{0xFF};
    BitReader b(data);
    EXPECT_EQ(b.ub(8), 0xFFu);
    EXPECT_FALSE(b.overrun());
    EXPECT_EQ(b.ub(3), 0u);
    EXPECT_TRUE(b.overrun());
}

TEST(BitReaderFields, TooWideAFieldReadsNothing) {
    const std::vector<uint8_t> data{0xF0, 0x0F, 0xAA, 0x55, 0x11};
    BitReader b(data);
    EXPECT_EQ(b.ub(33), 0u);
    EXPECT_TRUE(b.overrun());
    EXPECT_EQ(b.bytePos(), 0u);
    EXPECT_EQ(b.ub(8), 0xF0u);
}

TEST(BitReaderFields, StartedPastTheEndOverrunsOnlyWhenRead) {
    const std::vector<uint8_t> data{0x12};
    BitReader b(data, 3);
    EXPECT_FALSE(b.overrun());
    EXPECT_EQ(b.bytePos(), 3u);
    EXPECT_EQ(b.ub(0), 0u);
    EXPECT_FALSE(b.overrun());
    EXPECT_EQ(b.ub(1), 0u);
    EXPECT_TRUE(b.overrun());
}
