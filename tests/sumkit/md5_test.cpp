/*
 * Checks Md5 and md5Hex against the RFC 1321 test suite, a one-million-byte input, random splits
 * of the same data over many update calls, and reuse of one context after finish. Md5 is
 * incremental: update may be called any number of times with any lengths, and finish returns the
 * digest and leaves the context ready for a new message.
 */
#include "sumkit/md5.h"

#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

using sumkit::Md5;
using sumkit::md5Hex;

TEST(Md5, Rfc1321TestSuite) {
    struct Case {
        const char* in;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5Hex(c.in), c.digest) << '"' << c.in << '"';
}

TEST(Md5, MillionAs) { EXPECT_EQ(md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21"); }

TEST(Md5, SplitUpdatesGiveTheSameDigest) {
    std::mt19937 gen(3);
    // Lengths sit around MD5's 64-byte block and its padding: with 55 bytes the padding byte and
    // 8-byte length still fit in one block, while 56 through 63 force an extra block.
    for (std::size_t n : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 4099u}) {
        std::string data = sumkit_test::patternBytes(n, static_cast<unsigned>(n));
        std::string whole = md5Hex(data);
        for (int trial = 0; trial < 20; ++trial) {
            Md5 m;
            std::size_t pos = 0;
            while (pos < n) {
                // Steps range from 0 to 69 bytes, so zero-length updates, updates inside one block
                // and updates that cross a block edge all occur.
                std::size_t step = std::min<std::size_t>(n - pos, gen() % 70);
                m.update(data.data() + pos, step);
                pos += step;
            }
            ASSERT_EQ(sumkit::toHex(m.finish()), whole) << n;
        }
    }
}

// The junk message must leave nothing behind after finish, or the digest of "abc" would differ.
TEST(Md5, FinishLeavesAFreshContext) {
    Md5 m;
    m.update("junk", 4);
    (void)m.finish();
    m.update("abc", 3);
    EXPECT_EQ(sumkit::toHex(m.finish()), "900150983cd24fb0d6963f7d28e17f72");
}
