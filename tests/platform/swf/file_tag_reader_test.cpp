#include "platform/swf/format/exports.h"
#include "platform/swf/format/file_tag_reader.h"

#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

#include "platform/system/file_util.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The largest single allocation since the last reset, to see what a movie's header makes us take.
namespace {
std::atomic<size_t> largestAllocation{0};
}
void* operator new(size_t n) {
    size_t seen = largestAllocation.load(std::memory_order_relaxed);
    while (n > seen && !largestAllocation.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {}
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using namespace platform::swf;
namespace sup = support::swf;

namespace {

struct Walk {
    std::vector<std::tuple<uint16_t, uint32_t, size_t, size_t, bool>> tags;
    bool failed = false, finished = false;
    bool operator==(const Walk&) const = default;
};

Walk memoryWalk(std::span<const uint8_t> data, size_t start) {
    Walk w;
    TagReader r(data, start);
    Tag t;
    while (r.next(t)) w.tags.emplace_back(t.code, t.length, t.offset, t.bodyOffset, t.longForm);
    w.failed = r.failed();
    w.finished = r.finished();
    return w;
}

Walk fileWalk(const MovieFile& f, size_t start) {
    Walk w;
    FileTagReader r(f, start);
    Tag t;
    while (r.next(t)) {
        EXPECT_TRUE(t.body.empty());
        w.tags.emplace_back(t.code, t.length, t.offset, t.bodyOffset, t.longForm);
    }
    w.failed = r.failed();
    w.finished = r.finished();
    return w;
}

class FileTagReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::makeTempDir("filetags");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }
    std::string dir_;
};

}  // namespace

TEST_F(FileTagReaderTest, SameWalkAsTheMemoryReaderAtEveryCut) {
    swfbuild::MovieBuilder w;
    w.background({1, 2, 3});
    w.soundStreamHead(0, 0x2A, 576, true, 0, true);
    w.jpeg2(1, std::vector<uint8_t>(80, 0xEE), true, true);
    w.soundStreamBlock(576, 0, std::vector<uint8_t>(30, 1));
    w.showFrame();
    w.end();
    w.showFrame();  // after End: never reached
    auto full = w.bytes();
    std::string path = dir_ + "/m.swf";
    for (size_t cut = w.firstTagOffset(); cut <= full.size(); ++cut) {
        std::span<const uint8_t> part(full.data(), cut);
        ASSERT_TRUE(swfbuild::writeBytes(path, part));
        MovieFile f;
        ASSERT_TRUE(f.open(path));
        EXPECT_EQ(f.size(), cut);
        auto mem = memoryWalk(part, w.firstTagOffset());
        auto file = fileWalk(f, w.firstTagOffset());
        EXPECT_TRUE(mem == file) << cut;
        EXPECT_TRUE(file.failed != file.finished) << cut;
    }
}

TEST_F(FileTagReaderTest, WriterMakesARealCompressedMovie) {
    swfbuild::MovieBuilder w;
    w.jpeg2(3, std::vector<uint8_t>(500, 0x11), true, true);
    w.end();
    auto plain = w.bytes();
    auto cws = w.compressedBytes();
    EXPECT_EQ(cws[0], 'C');
    EXPECT_LT(cws.size(), plain.size());
    auto inflated = inflateMovie(cws, 1 << 20);
    ASSERT_TRUE(inflated);
    EXPECT_EQ(*inflated, plain);
    // The photo slot: character id, then FF D9 FF D8 before the picture's bytes.
    auto t = readTagAt(plain, w.firstTagOffset());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->code, tag::DefineBitsJPEG2);
    EXPECT_TRUE(t->longForm);
    ASSERT_EQ(t->length, 2u + 4u + 500u);
    EXPECT_EQ(std::vector<uint8_t>(t->body.begin(), t->body.begin() + 6),
              (std::vector<uint8_t>{3, 0, 0xFF, 0xD9, 0xFF, 0xD8}));
}

TEST_F(FileTagReaderTest, HugeLengthIsAnErrorBeforeAnyRead) {
    swfbuild::MovieBuilder w;
    w.tagHeaderOnly(tag::DefineSound, 0xFFFFFFFFu, true);
    w.raw(std::vector<uint8_t>(10, 0));
    std::string path = dir_ + "/m.swf";
    ASSERT_TRUE(swfbuild::writeBytes(path, w.bytes()));
    MovieFile f;
    ASSERT_TRUE(f.open(path));
    FileTagReader r(f, w.firstTagOffset());
    Tag t;
    EXPECT_FALSE(r.next(t));
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.next(t));  // stays failed
}

TEST_F(FileTagReaderTest, RangesAreCopiedInBoundedPiecesAndChecked) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    std::string path = dir_ + "/d.bin";
    ASSERT_TRUE(swfbuild::writeBytes(path, data));
    MovieFile f;
    ASSERT_TRUE(f.open(path));
    std::vector<uint8_t> got;
    size_t largest = 0;
    ASSERT_TRUE(f.copyRange(
        10, 900,
        [&](std::span<const uint8_t> b) {
            largest = std::max(largest, b.size());
            got.insert(got.end(), b.begin(), b.end());
            return true;
        },
        64));
    EXPECT_EQ(largest, 64u);
    EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + 10, data.begin() + 910));
    auto any = [](std::span<const uint8_t>) { return true; };
    EXPECT_FALSE(f.copyRange(10, 991, any));
    EXPECT_FALSE(f.copyRange(1001, 0, any));
    EXPECT_TRUE(f.copyRange(1000, 0, any));
    EXPECT_FALSE(f.copyRange(0, UINT64_MAX, any));
    EXPECT_FALSE(f.copyRange(0, 100, [](std::span<const uint8_t>) { return false; }));
    uint8_t b[4];
    EXPECT_FALSE(f.readAt(998, b, 4));
    EXPECT_EQ(f.readSomeAt(998, b, 4), 2u);
}

TEST_F(FileTagReaderTest, WritesStayInsideTheFile) {
    std::string path = dir_ + "/d.bin";
    ASSERT_TRUE(swfbuild::writeBytes(path, std::vector<uint8_t>(10, 0)));
    MovieFile ro;
    ASSERT_TRUE(ro.open(path));
    uint8_t x = 5;
    EXPECT_FALSE(ro.writeAt(0, &x, 1));
    MovieFile rw;
    ASSERT_TRUE(rw.open(path, true));
    EXPECT_TRUE(rw.writeAt(9, &x, 1));
    EXPECT_FALSE(rw.writeAt(10, &x, 1));
    auto now = swfbuild::readBytes(path);
    ASSERT_EQ(now.size(), 10u);
    EXPECT_EQ(now[9], 5);
    EXPECT_FALSE(MovieFile().open(dir_));  // a folder is not a movie
}

// An LZMA movie ("ZWS": after the header its compressed length, the 5 properties bytes and the
// raw stream) unpacks to the plain image, in memory and through a movie file; one cut short
// unpacks to less than its length, damaged ones and those over the bound are refused.
TEST_F(FileTagReaderTest, LzmaMoviesUnpackWithinTheBounds) {
    swfbuild::MovieBuilder w;
    w.jpeg2(3, std::vector<uint8_t>(5000, 0x11), true, true);
    w.end();
    const auto plain = w.bytes();
    const auto zws = swfbuild::lzmaMovie(plain);
    ASSERT_GT(zws.size(), 17u);
    EXPECT_EQ(std::string(zws.begin(), zws.begin() + 3), "ZWS");
    EXPECT_LT(zws.size(), plain.size());
    auto image = inflateMovie(zws, 1 << 20);
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, plain);
    std::string error;
    EXPECT_FALSE(inflateMovie(zws, plain.size() - 1, &error)) << "larger than the bound";
    EXPECT_FALSE(error.empty());

    // Read as a file: the walks see the plain image; a plain file is read as it stands.
    const std::string path = dir_ + "/lzma.swf";
    ASSERT_TRUE(swfbuild::writeBytes(path, zws));
    MovieFile f;
    ASSERT_TRUE(f.openImage(path, 1 << 20, &error)) << error;
    ASSERT_EQ(f.size(), plain.size());
    std::vector<uint8_t> back(plain.size());
    ASSERT_TRUE(f.readAt(0, back.data(), back.size()));
    EXPECT_EQ(back, plain);
    EXPECT_FALSE(f.openImage(path, plain.size() - 1, &error));
    ASSERT_TRUE(swfbuild::writeBytes(path, plain));
    ASSERT_TRUE(f.openImage(path, 16, &error)) << "a plain movie is not unpacked, so not bounded";
    EXPECT_EQ(f.size(), plain.size());

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool refused;  // else: an image shorter than its length
    } cases[] = {
        {"cut in the properties", std::vector<uint8_t>(zws.begin(), zws.begin() + 14), true},
        {"cut in the stream", std::vector<uint8_t>(zws.begin(), zws.begin() + long(zws.size() / 2)), false},
        {"bad properties",
         [&] {
             auto b = zws;
             b[12] = 250;  // lc/lp/pb past 4/4/4
             return b;
         }(),
         true},
        {"stream of noise",
         [&] {
             auto b = zws;
             for (size_t i = 17; i < b.size(); ++i) b[i] = uint8_t(i * 131 + 7);
             b[17] = 0xFF;  // the range coder's first byte must be 0
             return b;
         }(),
         true},
    };
    for (const auto& c : cases) {
        auto out = inflateMovie(c.bytes, 1 << 20, &error);
        if (c.refused) {
            EXPECT_FALSE(out) << c.what;
        } else {
            ASSERT_TRUE(out) << c.what;
            EXPECT_LT(out->size(), plain.size()) << c.what;
        }
    }
}

// A compressed movie's declared length is believed only as far as its body can unpack: a length
// past what the body's bytes could ever give is refused before anything is taken, and one within
// reach costs what the body really unpacks to.
TEST(CompressedMovieLength, MemoryFollowsTheBodyNotTheHeader) {
    // An incompressible picture of 100 KB.
    std::vector<uint8_t> noise(100'000);
    uint32_t x = 12345;
    for (auto& b : noise) b = uint8_t((x = x * 1103515245 + 12345) >> 24);
    swfbuild::MovieBuilder w;
    w.jpeg2(3, noise, false, true);
    w.end();
    const auto plain = w.bytes();
    auto declaring = [](std::vector<uint8_t> file, uint32_t length) {
        for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(length >> (8 * i));
        return file;
    };
    auto cut = [](std::vector<uint8_t> file, size_t size) {
        file.resize(size);
        return file;
    };
    const auto cws = w.compressedBytes();
    const auto zws = swfbuild::lzmaMovie(plain);
    // The smallest compressed movie declaring 512 MB: an empty zlib stream.
    const std::vector<uint8_t> tiny = {'C', 'W', 'S', 10, 0, 0, 0, 0x20, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1};
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool refused;
        size_t holds;  // bytes of the image the body gives
    } cases[] = {
        {"zlib, 512 MB from 16 bytes", tiny, true, 0},
        {"zlib, 512 MB from 100 KB", declaring(cws, 512u << 20), true, 0},
        {"zlib, 90 MB from 100 KB", declaring(cws, 90u << 20), false, plain.size()},
        {"LZMA, 1 GB from 100 KB", declaring(zws, 1024u << 20), true, 0},
        // An LZMA body ends where its length says: one that ends sooner is cut here.
        {"LZMA, 100 MB from 50 KB", cut(declaring(zws, 100u << 20), zws.size() / 2), false, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        largestAllocation = 0;
        auto image = inflateMovie(c.file, size_t(2) << 30, &error);
        const size_t largest = largestAllocation;
        EXPECT_LT(largest, size_t(1) << 20) << c.what;
        if (c.refused) {
            EXPECT_FALSE(image) << c.what;
            EXPECT_EQ(error, "compressed movie declares more than its body can hold") << c.what;
        } else {
            ASSERT_TRUE(image) << c.what << ": " << error;
            // What the body holds, the header as it was but for the signature.
            if (c.holds) {
                EXPECT_EQ(image->size(), c.holds) << c.what;
            }
            ASSERT_GT(image->size(), 40'000u) << c.what;
            ASSERT_LE(image->size(), plain.size()) << c.what;
            EXPECT_TRUE(std::equal(image->begin() + 8, image->end(), plain.begin() + 8)) << c.what;
        }
    }
    // What the body holds is unpacked in full, however much that is.
    auto whole = inflateMovie(cws, size_t(2) << 30);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, plain);
}
