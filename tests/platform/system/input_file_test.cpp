// Outside input through the one opening helper: regular files open as before; pipes, devices and
// folders are refused at once by the opener itself, the whole-file reader and the file copier.
#include "platform/system/input_file.h"

#include "platform/system/file_util.h"
#include "tests/support/special/special_files.h"
#include "tests/support/tempdir/temp_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform::system;

namespace {}  // namespace

TEST(InputFile, RegularFilesOpenBlockingAndOthersAreRefused) {
    auto d = test_support::freshDir("kinds");
    std::ofstream(d / "movie.swf") << "FWS";
    std::ofstream(d / "empty.txt");
    fs::create_symlink(d / "movie.swf", d / "link.swf");
    // A named pipe with no writer: a blocking open of it would wait for ever.
    test_support::Fifo fifo(d / "pipe.mp3");
    ASSERT_TRUE(fifo.made());
    fs::create_directory(d / "folder");
    struct Case {
        fs::path path;
        bool opens;
        std::string content;
    } cases[] = {
        {d / "movie.swf", true, "FWS"}, {d / "empty.txt", true, ""}, {d / "link.swf", true, "FWS"},
        {fifo.path(), false, ""},       {"/dev/zero", false, ""},    {"/dev/null", false, ""},
        {d / "folder", false, ""},      {d / "missing", false, ""},
    };
    // Each body must finish on its own while the pipe has no writer; ended false means something
    // blocked.
    for (const auto& c : cases) {
        bool ended = test_support::endsWithoutAWriter(fifo, [&] {
            std::string why;
            int fd = openInputFile(c.path.c_str(), &why);
            EXPECT_EQ(fd >= 0, c.opens) << c.path;
            if (fd >= 0) {
                // The descriptor reads like any other: no O_NONBLOCK left behind.
                EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
                // The descriptor must be close-on-exec.
                EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.path;
                ::close(fd);
            } else {
                // A refusal's reason names the refused path.
                EXPECT_NE(why.find(c.path.string()), std::string::npos) << why;
            }
            // With a 1 MiB cap, regular files read whole and every other kind gives nothing.
            auto bytes = readFile(c.path, 1 << 20);
            EXPECT_EQ(bytes.has_value(), c.opens) << c.path;
            if (bytes) {
                EXPECT_EQ(*bytes, c.content) << c.path;
            }
            // readFileHead returns at most 2 bytes: "FW" for the movie and "" for the empty file.
            auto head = readFileHead(c.path, 2);
            EXPECT_EQ(head.has_value(), c.opens) << c.path;
            if (head) {
                EXPECT_EQ(*head, c.content.substr(0, 2)) << c.path;
            }
            // With a cap of 2 the 3-byte movie is refused, while the empty file still reads.
            EXPECT_EQ(readFile(c.path, 2).has_value(), c.opens && c.content.size() <= 2) << "longer files are refused";
            // Not /dev/zero: a copier that took it would fill the disk.
            if (c.path == "/dev/zero") return;
            AtomicFile copy(d / "copy.bin");
            EXPECT_EQ(copy.copyFrom(c.path), c.opens) << c.path;
            if (!c.opens) {
                EXPECT_FALSE(copy.error().empty());
            }
        });
        EXPECT_TRUE(ended) << c.path << " blocked";
    }
    // None of the calls replaced or removed the pipe.
    EXPECT_TRUE(fifo.stillAPipe());
    std::string why;
    // errno is cleared so that ENOENT can only come from this call.
    errno = 0;
    EXPECT_LT(openInputFile((d / "missing").c_str(), &why), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(why.find("cannot open"), std::string::npos);
    EXPECT_LT(openInputFile((d / "folder").c_str(), &why), 0);
    // A folder gets its own message, unlike a missing file's "cannot open".
    EXPECT_EQ(why, (d / "folder").string() + " is not a regular file");
    // A null name fails, here without a reason pointer.
    EXPECT_LT(openInputFile(nullptr), 0);
    fs::remove_all(d);
}

TEST(InputFile, SpecialOutputNames) {
    auto d = test_support::freshDir("outputs");
    std::ofstream(d / "old.wav") << "x";
    test_support::Fifo fifo(d / "pipe.wav");
    fs::create_symlink(fifo.path(), d / "link.wav");
    // True for a pipe, a link to one, a device and a folder; false for a regular file and for a
    // name that does not exist yet.
    for (const auto& [path, special] : {std::pair<fs::path, bool>{d / "old.wav", false},
                                        {d / "new.wav", false},
                                        {fifo.path(), true},
                                        {d / "link.wav", true},
                                        {"/dev/null", true},
                                        {d, true}})
        EXPECT_EQ(namesSpecialFile(path.c_str()), special) << path;
    fs::remove_all(d);
}

// Only a regular file counts, reached directly or through a link; a pipe, a device, a folder, a
// dangling link or no name at all does not.
TEST(InputFile, RegularFileExists) {
    auto d = test_support::freshDir("regular");
    std::ofstream(d / "photo.jpg") << "x";
    fs::create_symlink(d / "photo.jpg", d / "link.jpg");
    // A link to a name that is never created.
    fs::create_symlink(d / "missing.jpg", d / "dangling.jpg");
    test_support::Fifo fifo(d / "pipe.jpg");
    for (const auto& [path, regular] : {std::pair<std::string, bool>{(d / "photo.jpg").string(), true},
                                        {(d / "link.jpg").string(), true},
                                        {(d / "missing.jpg").string(), false},
                                        {(d / "dangling.jpg").string(), false},
                                        {fifo.path().string(), false},
                                        {"/dev/null", false},
                                        {d.string(), false},
                                        {"", false}})
        EXPECT_EQ(regularFileExists(path), regular) << path;
    fs::remove_all(d);
}

// One file however it is named: another spelling, a link, a hard link; a name that leads to
// nothing is the same as nothing, and a copy is another file.
TEST(InputFile, SameFileComparesIdentityNotSpelling) {
    auto d = test_support::freshDir("same");
    fs::create_directory(d / "sub");
    std::ofstream(d / "movie.swf") << "FWS";
    std::ofstream(d / "copy.swf") << "FWS";
    fs::create_symlink(d / "movie.swf", d / "link.swf");
    fs::create_hard_link(d / "movie.swf", d / "hard.swf");
    fs::create_symlink(d / "missing.swf", d / "dangling.swf");
    const fs::path movie = d / "movie.swf";
    struct Case {
        fs::path other;
        bool same;
    } cases[] = {
        {movie, true},          {d / "sub/../movie.swf", true}, {d / "./movie.swf", true},  {d / "link.swf", true},
        {d / "hard.swf", true}, {d / "copy.swf", false},        {d / "missing.swf", false}, {d / "dangling.swf", false},
    };
    // Each pair is checked in both orders, so sameFile must give the same answer either way.
    for (const auto& c : cases) {
        EXPECT_EQ(sameFile(movie.c_str(), c.other.c_str()), c.same) << c.other;
        EXPECT_EQ(sameFile(c.other.c_str(), movie.c_str()), c.same) << c.other;
    }
    // A missing file is not the same as itself: both names must lead to something.
    EXPECT_FALSE(sameFile((d / "missing.swf").c_str(), (d / "missing.swf").c_str()));
    EXPECT_FALSE(sameFile(nullptr, movie.c_str()));
    fs::remove_all(d);
}
