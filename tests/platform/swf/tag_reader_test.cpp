/*
 * Tests the SWF header and tag reader on movies built by hand. A helper lays out the 8-byte
 * header, a frame-size rectangle of chosen field width, the rate and frame count, then the given
 * tag bytes, and patches in the total length. The tests check where the first tag starts for each
 * width, the rectangle's values, and short and long tag headers read in order up to End. They also
 * check that truncations are reported as failures, and that a zlib-compressed movie inflates back
 * to the plain bytes under a size cap.
 */
#include "platform/swf/format/exports.h"
#include "platform/swf/format/tag_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace platform::swf;

namespace {
// A movie header with a frame size whose field width is `nbits`, then the given tag bytes.
std::vector<uint8_t> movie(unsigned nbits, std::vector<uint8_t> tags) {
    // The signature, version 6, and four length bytes filled in at the end, once the size is
    // known.
    std::vector<uint8_t> m = {'F', 'W', 'S', 6, 0, 0, 0, 0};
    // Five bits of width, then four fields of nbits each, rounded up to whole bytes: nbits 15
    // gives 65 bits, so 9 bytes.
    size_t rectBytes = (5 + 4 * nbits + 7) / 8;
    std::vector<uint8_t> rect(rectBytes, 0);
    rect[0] = uint8_t(nbits << 3);
    m.insert(m.end(), rect.begin(), rect.end());
    m.push_back(0);   // rate fraction
    m.push_back(12);  // 12 frames per second
    m.push_back(3);
    m.push_back(0);
    m.insert(m.end(), tags.begin(), tags.end());
    uint32_t len = uint32_t(m.size());
    // The little-endian total length, which counts the header itself.
    for (int i = 0; i < 4; ++i) m[4 + i] = uint8_t(len >> (8 * i));
    return m;
}
}  // namespace

TEST(TagReader, FirstTagFollowsFrameSizeOfAnyWidth) {
    struct Case {
        unsigned nbits;
        size_t firstTag;
    } cases[] = {{0, 8 + 1 + 4}, {14, 8 + 8 + 4}, {15, 8 + 9 + 4}, {16, 8 + 9 + 4}, {31, 8 + 17 + 4}};
    for (auto c : cases) {
        auto m = movie(c.nbits, {});
        std::string err;
        auto h = readHeader(m, &err);
        ASSERT_TRUE(h) << c.nbits << ": " << err;
        EXPECT_EQ(h->firstTagOffset, c.firstTag) << c.nbits;
        EXPECT_EQ(h->frameRate(), 12.0);
        EXPECT_EQ(h->frameCount, 3);
    }
}

TEST(TagReader, FrameSizeValues) {
    // nbits 15: xmin 0, xmax 11000, ymin 0, ymax 8000 twips.
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    int used = 0;
    // Appends the low n bits of v, highest first, and flushes each full byte; acc and used carry
    // leftover bits between calls.
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++used == 8) {
                bytes.push_back(uint8_t(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    put(15, 5);
    put(0, 15);
    put(11000, 15);
    put(0, 15);
    put(8000, 15);
    while (used) put(0, 1);
    Rect r;
    // The 65 bits are padded with seven zero bits to nine bytes, and readRect must end exactly
    // there.
    auto end = readRect(bytes, 0, r);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, bytes.size());
    EXPECT_EQ(r.xMax, 11000);
    EXPECT_EQ(r.yMax, 8000);
}

TEST(TagReader, ShortAndLongTagsThenEnd) {
    std::vector<uint8_t> tags;
    writeTagHeader(tags, tag::SetBackgroundColor, 3);
    tags.insert(tags.end(), {1, 2, 3});
    // Its length fits a short header, but the long form is forced.
    writeTagHeader(tags, tag::SoundStreamBlock, 2, /*forceLong=*/true);
    tags.insert(tags.end(), {9, 9});
    writeTagHeader(tags, tag::ShowFrame, 0);
    writeTagHeader(tags, tag::End, 0);
    auto m = movie(15, tags);
    auto h = readHeader(m);
    ASSERT_TRUE(h);
    TagReader r(m, h->firstTagOffset);
    Tag t;
    std::vector<std::pair<uint16_t, uint32_t>> seen;
    std::vector<bool> longs;
    while (r.next(t)) {
        seen.emplace_back(t.code, t.length);
        longs.push_back(t.longForm);
    }
    EXPECT_TRUE(r.finished());
    // Codes as read: 9 SetBackgroundColor, 19 SoundStreamBlock, 1 ShowFrame, 0 End.
    EXPECT_EQ(seen, (std::vector<std::pair<uint16_t, uint32_t>>{{9, 3}, {19, 2}, {1, 0}, {0, 0}}));
    EXPECT_EQ(longs, (std::vector<bool>{false, true, false, false}));
}

TEST(TagReader, EveryTruncationEndsInAnError) {
    std::vector<uint8_t> tags;
    // A long header is 6 bytes, so this tag ends at firstTagOffset + 106, and End follows.
    writeTagHeader(tags, tag::DefineBitsJPEG2, 100, true);
    tags.resize(tags.size() + 100, 0xAA);
    writeTagHeader(tags, tag::End, 0);
    auto full = movie(15, tags);
    auto h = readHeader(full);
    ASSERT_TRUE(h);
    // No cut in this range leaves End whole: the largest one keeps one byte of its header.
    for (size_t cut = h->firstTagOffset + 1; cut < full.size(); ++cut) {
        std::span<const uint8_t> part(full.data(), cut);
        TagReader r(part, h->firstTagOffset);
        Tag t;
        // A movie with one tag before the cut can yield at most two steps.
        int steps = 0;
        while (r.next(t)) ASSERT_LT(++steps, 3);
        // Cutting just after a whole tag is a movie without End; anything else is an error.
        if (cut != h->firstTagOffset + 6 + 100) {
            EXPECT_TRUE(r.failed()) << cut;
        }
    }
    // Any cut inside the header, including one within the rectangle, must fail.
    for (size_t cut = 0; cut < h->firstTagOffset; ++cut) {
        std::span<const uint8_t> part(full.data(), cut);
        EXPECT_FALSE(readHeader(part)) << cut;
    }
}

TEST(TagReader, CompressedMovieInflatesToPlainImage) {
    std::vector<uint8_t> tags;
    writeTagHeader(tags, tag::ShowFrame, 0);
    writeTagHeader(tags, tag::End, 0);
    auto plain = movie(15, tags);
    // Only what follows the 8-byte header is compressed; the kept header's length still gives the
    // plain size.
    std::vector<uint8_t> body(plain.begin() + 8, plain.end());
    uLongf clen = compressBound(uLong(body.size()));
    std::vector<uint8_t> z(clen);
    ASSERT_EQ(compress(z.data(), &clen, body.data(), uLong(body.size())), Z_OK);
    std::vector<uint8_t> cws(plain.begin(), plain.begin() + 8);
    cws[0] = 'C';
    // compress lowers clen from its bound to the real size, so only that many bytes are appended.
    cws.insert(cws.end(), z.begin(), z.begin() + long(clen));
    auto out = inflateMovie(cws, 1 << 20);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, plain);
    EXPECT_FALSE(inflateMovie(cws, 10));  // larger than the cap
}
