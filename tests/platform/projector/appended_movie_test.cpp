/*
 * Checks the eight-byte trailer written after an appended movie. appendedMovieOffset turns a
 * trailer and a file size into the movie's start, or an error. readAppendedMovie reads the movie
 * out of a real file, within a size cap.
 */
#include "platform/projector/appended_movie.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace platform::projector;

TEST(AppendedMovie, TrailerIsCheckedAgainstTheFile) {
    auto t = trailerFor(100);
    EXPECT_EQ(t, (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xFA, 100, 0, 0, 0}));
    // The movie starts 1000 - 8 - 100 = 892 bytes in. With a 108-byte file it starts at 0, and
    // with one byte fewer it does not fit.
    struct Case {
        std::vector<uint8_t> trailer;
        uint64_t size;
        std::optional<uint64_t> offset;
    } cases[] = {
        {trailerFor(100), 1000, 892},
        {trailerFor(100), 108, 0},
        {trailerFor(100), 107, std::nullopt},                        // longer than what precedes the trailer
        {trailerFor(0), 1000, std::nullopt},                         // empty movie
        {{0x57, 0x34, 0x12, 0xFA, 1, 0, 0, 0}, 1000, std::nullopt},  // wrong number
        {{0x56, 0x34, 0x12}, 1000, std::nullopt},                    // cut off
        {trailerFor(0xFFFFFFFF), 0x100000100ull, std::nullopt},      // over the cap
    };
    for (auto& c : cases) {
        std::string error;
        // The cap is 1 GiB. In the last case 0x100000100 - 8 - 0xFFFFFFFF = 249 bytes would come
        // before the movie, so it fits the file and fails only on the cap.
        auto off = appendedMovieOffset(c.trailer, c.size, 1u << 30, &error);
        EXPECT_EQ(off, c.offset) << c.size;
        // Every rejected case must also say why through error.
        if (!c.offset) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(AppendedMovie, ReadsTheMovieBeforeTheTrailer) {
    test_support::TempDir dir("appended");
    const std::string name = (dir / "album").string();
    std::vector<uint8_t> head(5000, 0x90), movie = {'F', 'W', 'S', 1, 2, 3, 4, 5, 6};
    {
        std::ofstream f(name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
        f.write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
        auto t = trailerFor(uint32_t(movie.size()));
        f.write(reinterpret_cast<const char*>(t.data()), 8);
    }
    std::string error;
    auto got = readAppendedMovie(name, 1u << 20, &error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(*got, movie);
    // A 4-byte cap is below the 9-byte movie; once the file is removed, reading must fail too.
    EXPECT_FALSE(readAppendedMovie(name, 4, &error));  // cap
    std::remove(name.c_str());
    EXPECT_FALSE(readAppendedMovie(name, 1u << 20, &error));
}
