/*
 * Checks that the little-endian helpers agree. Appending, writing in place and a ByteWriter with a
 * back-patched field must all give the same six bytes for a 32-bit and a 16-bit field, and reading
 * must give the values back. Signed fields must keep their two's-complement bits.
 */
#include "platform/bytes/little_endian.h"

#include <gtest/gtest.h>

using namespace platform::bytes;

TEST(LittleEndian, FieldsRoundTripInEveryForm) {
    // Values on byte boundaries, such as 0x7F/0x80 and 0xFF/0x100, so a wrong carry or byte order
    // into the next byte shows.
    const uint32_t values[] = {0,      1,      0x7F,    0x80,       0xFF,        0x100,
                               0xBEEF, 0xFFFF, 0x10000, 0x12345678, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t v : values) {
        SCOPED_TRACE(v);
        std::vector<uint8_t> appended;
        appendU32(appended, v);
        appendU16(appended, uint16_t(v));
        ASSERT_EQ(appended.size(), 6u);
        EXPECT_EQ(appended[0], uint8_t(v)) << "lowest byte first";
        EXPECT_EQ(appended[3], uint8_t(v >> 24));
        EXPECT_EQ(readU32(appended.data()), v);
        EXPECT_EQ(readU16(appended.data() + 4), uint16_t(v));

        uint8_t inPlace[6] = {};
        writeU32(inPlace, v);
        writeU16(inPlace + 4, uint16_t(v));
        EXPECT_EQ(std::vector<uint8_t>(inPlace, inPlace + 6), appended);

        ByteWriter w;
        // Writes 0 first and patches it after the 16-bit field is added, so patch32 must overwrite
        // offset 0 without moving the later bytes.
        w.u32(0);
        w.u16(uint16_t(v));
        w.patch32(0, v);
        EXPECT_EQ(w.bytes(), appended);
    }
}

TEST(LittleEndian, SignedFieldsKeepTheirBits) {
    ByteWriter w;
    w.i16(-2);
    w.i32(-300000);
    ASSERT_EQ(w.size(), 6u);
    // -2 is stored as FFFE, and casting the unsigned read back restores the signed value.
    EXPECT_EQ(int16_t(readU16(w.bytes().data())), -2);
    EXPECT_EQ(int32_t(readU32(w.bytes().data() + 2)), -300000);
}
