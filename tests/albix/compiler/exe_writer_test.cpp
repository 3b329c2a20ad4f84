/*
 * These tests cover MakeExe, which writes a program made of the projector file's bytes, then the
 * movie, then an 8-byte trailer. The fixture writes a 4321-byte patterned projector and builds a
 * minimal movie. The tests check the exact layout and the executable bit, that a read-only program
 * is replaced, and that each refusal leaves every file and the folder listing as they were. They
 * also check that the movie reads back with readAppendedMovie, and which message a failed write
 * yields.
 */
#include "albix/compiler/exe_writer.h"
#include "albix/compiler/output_failure.h"
#include "albix/resources/messages.h"
#include "platform/projector/appended_movie.h"

#include "album_test_util.h"
#include "tests/support/special/special_files.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace albix::compiler;
using albix::resources::messageText;
using albix::startup::AlbumState;
namespace msg = albix::resources::msg;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class ExeWriterTest : public album_test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The pattern i·7 makes a shifted or truncated copy of the projector show up in the byte
        // comparison.
        head_.resize(4321);
        for (size_t i = 0; i < head_.size(); ++i) head_[i] = uint8_t(i * 7);
        headPath_ = write("projector", head_);
        // A background, one frame and an End tag make the smallest movie that still passes the
        // movie checks.
        swfbuild::MovieBuilder w;
        w.background({9, 9, 9});
        w.showFrame();
        w.end();
        movie_ = w.bytes();
    }
    // Only the output and movie names are set; the projector always comes from the fixture's file.
    JobResult make(const std::string& exe, const std::string& movie, album_test::Context& ctx) {
        AlbumState s;
        s.MExeName = exe;
        s.MoiveName = movie;
        return MakeExe(s, ctx, headPath_);
    }

    Bytes head_, movie_;
    std::string headPath_;
};

}  // namespace

TEST_F(ExeWriterTest, ProjectorMovieMagicAndLength) {
    std::string movie = write("album.swf", movie_);
    std::string exe = path("album");
    album_test::Context ctx;
    ASSERT_TRUE(make(exe, movie, ctx).done());
    Bytes out = read(exe);
    const size_t m = movie_.size();
    // The output is 4321 projector bytes, then the m movie bytes, then 8 trailer bytes.
    ASSERT_EQ(out.size(), head_.size() + m + 8);
    EXPECT_TRUE(std::equal(head_.begin(), head_.end(), out.begin()));
    EXPECT_TRUE(std::equal(movie_.begin(), movie_.end(), out.begin() + long(head_.size())));
    Bytes trailer(out.end() - 8, out.end());
    // The trailer's last four bytes hold m little-endian, so a 300-byte movie ends 0x2C, 0x01,
    // 0x00, 0x00.
    EXPECT_EQ(trailer,
              (Bytes{0x56, 0x34, 0x12, 0xFA, uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)}));
    EXPECT_EQ(::access(exe.c_str(), X_OK), 0);
    // The progress bar must finish at 100 and never leave 0 to 100 on the way.
    EXPECT_EQ(ctx.values.back(), 100);
    for (int v : ctx.values) EXPECT_TRUE(v >= 0 && v <= 100);
}

TEST_F(ExeWriterTest, ReplacesAReadOnlyProgram) {
    std::string movie = write("album.swf", movie_);
    std::string exe = write("album", {'o', 'l', 'd'});
    // With only the owner's read permission, the old file still has to be replaced and not
    // refused.
    fs::permissions(exe, fs::perms::owner_read);
    album_test::Context ctx;
    ASSERT_TRUE(make(exe, movie, ctx).done());
    EXPECT_EQ(read(exe).size(), head_.size() + movie_.size() + 8);
}

TEST_F(ExeWriterTest, RefusalsWriteAndDeleteNothing) {
    const Bytes earlier = {'o', 'l', 'd'};
    std::string good = write("album.swf", movie_);
    std::string empty = write("empty.swf", {});
    std::string text = write("notes.txt", {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        const char* name;
        std::string movie;
        bool outputIsMovie;
        std::string messagePart;
    } cases[] = {
        {"missing movie", path("gone.swf"), false, missingMovieMessage()},
        {"empty movie", empty, false, messageText(msg::kMovieEmpty)},
        {"not a movie", text, false, messageText(msg::kMovieNotSwf)},
        {"output is the movie", good, true, messageText(msg::kExeOverMovie)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the last case the output path is the movie itself, so the check is that the movie is
        // untouched, not that an earlier output survived.
        std::string exe = c.outputIsMovie ? c.movie : write("album", earlier);
        Bytes movieBefore = read(c.movie);
        auto before = listing();
        album_test::Context ctx;
        JobResult r = make(exe, c.movie, ctx);
        EXPECT_EQ(r.status, JobResult::Status::Failed);
        EXPECT_NE(r.message.find(c.messagePart), std::string::npos) << r.message;
        if (!c.outputIsMovie) {
            EXPECT_EQ(read(exe), earlier);
        }
        EXPECT_EQ(read(c.movie), movieBefore);
        // Comparing the whole listing shows that no temporary or partial file was left behind by a
        // refusal.
        EXPECT_EQ(listing(), before);
    }
    // A missing projector is refused the same way.
    std::string exe = write("album", earlier);
    AlbumState s;
    s.MExeName = exe;
    s.MoiveName = good;
    album_test::Context ctx;
    JobResult r = MakeExe(s, ctx, path("no-projector"));
    // The message is the projector-missing text with the path appended directly.
    EXPECT_EQ(r.message, messageText(msg::kProjectorMissing) + path("no-projector"));
    EXPECT_EQ(read(exe), earlier);
}

TEST_F(ExeWriterTest, TheProjectorFindsTheMovieAgain) {
    std::string movie = write("album.swf", movie_);
    std::string exe = path("album");
    album_test::Context ctx;
    ASSERT_TRUE(make(exe, movie, ctx).done());
    std::string error;
    // The movie must come back through the projector's own reader, given 1u << 20 (1,048,576) as
    // its limit.
    auto back = platform::projector::readAppendedMovie(exe, 1u << 20, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, movie_);
}

// An export that the disk cannot take names the user's file (not the hidden temporary it was
// written to) and the reason in the window's language; the earlier file stays.
TEST_F(ExeWriterTest, AFullDiskNamesTheUsersFileAndTheReason) {
    std::string movie = write("album.swf", movie_);
    std::string exe = write("album", {'o', 'l', 'd'});
    album_test::Context ctx;
    JobResult r;
    {
        // The limit holds only inside this block, so reading and listing the files afterwards are
        // not affected by it.
        test_support::FileSizeLimit limit(1000);  // the projector alone is larger
        r = make(exe, movie, ctx);
    }
    EXPECT_EQ(r.status, JobResult::Status::Failed);
    EXPECT_EQ(r.message, messageText(msg::kOutputNotWritten, {exe, messageText(msg::kReasonFileTooLarge)}));
    EXPECT_EQ(read(exe), (Bytes{'o', 'l', 'd'}));
    for (const auto& e : fs::directory_iterator(fs::path(exe).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left " << e.path();

    // The reasons the window has words for, and the system's own for the rest.
    EXPECT_EQ(writeFailureReason(ENOSPC), messageText(msg::kReasonDiskFull));
    EXPECT_EQ(writeFailureReason(EDQUOT), messageText(msg::kReasonDiskFull));
    EXPECT_EQ(writeFailureReason(EACCES), messageText(msg::kReasonNoPermission));
    EXPECT_EQ(writeFailureReason(EROFS), messageText(msg::kReasonReadOnly));
    EXPECT_EQ(writeFailureReason(EIO), std::strerror(EIO));
    // This guards the comparisons above, which would pass trivially if the message were empty.
    EXPECT_NE(messageText(msg::kReasonDiskFull), "");
}
