/*
 * Exercises the atomic-write and file helpers on real files in fresh temporary folders, and each
 * test removes its folder at the end. AtomicFile writes into a temporary beside the target. Only a
 * commit puts those bytes under the target's name: a plain commit, one that refuses to replace, or
 * one that links another file. Dropping the writer, or a failed step, leaves the target as it was
 * and removes the temporary. Further tests cover the stale-temporary sweep and its naming rules,
 * private folders, link-safe tree removal, unique names, positional reads, and reading the umask
 * while another thread creates files.
 */
#include "platform/system/file_util.h"
#include "platform/system/temp_name.h"
#include "tests/support/tempdir/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform::system;

namespace {
// Assumes readFile succeeds: every caller passes a file the test has just written or committed.
std::string slurp(const fs::path& p) { return *readFile(p); }
}  // namespace

TEST(AtomicFile, TargetAppearsOnlyOnCommit) {
    auto d = test_support::freshDir("commit");
    auto target = d / "out.bin";
    {
        // The old content is in place before the AtomicFile opens, so the checks below can tell
        // that the target is untouched until commit.
        std::ofstream(target) << "old";
        AtomicFile f(target);
        ASSERT_TRUE(f.isOpen()) << f.error();
        ASSERT_TRUE(f.write("new bytes", 9));
        // Written bytes live only in the temporary, so the target still reads as before.
        EXPECT_EQ(slurp(target), "old");
        // Dropped without commit: the old file stays, the temporary goes.
    }
    EXPECT_EQ(slurp(target), "old");
    // One entry means only out.bin is left: the dropped writer's temporary was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
    AtomicFile f(target);
    ASSERT_TRUE(f.write("new bytes", 9));
    // writeAt overwrites inside what was already written, turning "new bytes" into "New bytes"
    // without changing the 9-byte size.
    ASSERT_TRUE(f.writeAt(0, "N", 1));
    ASSERT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(slurp(target), "New bytes");
    fs::remove_all(d);
}

TEST(AtomicFile, CopiesWholeFilesAndMovesThemThroughATemporary) {
    auto d = test_support::freshDir("copy");
    // 3 * 1024 * 1024 + 17 = 3145745 bytes, an odd length, filled with a pattern so that any
    // misplaced or dropped byte changes the content.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 131) >> 3);
    std::ofstream(d / "source.bin", std::ios::binary) << big;
    // Both flush modes must commit the same bytes; each round first rewrites "old" so the commit
    // can be seen to replace it.
    for (auto flush : {AtomicFile::Flush::ToDisk, AtomicFile::Flush::Skip}) {
        std::ofstream(d / "copy.bin") << "old";
        AtomicFile f(d / "copy.bin");
        ASSERT_TRUE(f.write("head", 4));
        // copyFrom appends at the current end, between the two writes.
        ASSERT_TRUE(f.copyFrom(d / "source.bin")) << f.error();
        ASSERT_TRUE(f.write("tail", 4));
        // 4 bytes of head + 3145745 copied + 4 of tail = 3145753.
        EXPECT_EQ(f.size(), big.size() + 8);
        EXPECT_EQ(slurp(d / "copy.bin"), "old");
        ASSERT_TRUE(f.commit(flush)) << f.error();
        EXPECT_EQ(slurp(d / "copy.bin"), "head" + big + "tail");
    }
    {
        // This writer fails its copy and is never committed, so dropping it must leave the loop's
        // last commit in place.
        AtomicFile missing(d / "copy.bin");
        EXPECT_FALSE(missing.copyFrom(d / "no-such-file"));
        EXPECT_FALSE(missing.error().empty());
    }
    EXPECT_EQ(slurp(d / "copy.bin"), "head" + big + "tail") << "a failed copy leaves the target alone";

    std::string error;
    // moveFile is checked with the same large file; the count below shows it leaves no temporary
    // behind.
    ASSERT_TRUE(moveFile(d / "source.bin", d / "moved.bin", &error)) << error;
    EXPECT_FALSE(fs::exists(d / "source.bin"));
    EXPECT_EQ(slurp(d / "moved.bin"), big);
    // The two entries are copy.bin and moved.bin.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2) << "no temporaries left";
    fs::remove_all(d);
}

TEST(AtomicFile, CommitWithoutReplacingKeepsAnExistingFile) {
    auto d = test_support::freshDir("noreplace");
    auto target = d / "out.bin";
    std::ofstream(target) << "old";
    {
        AtomicFile f(target);
        ASSERT_TRUE(f.write("new", 3));
        // The target exists, so this commit must fail, and errno is read at once, before another
        // call can change it.
        EXPECT_FALSE(f.commitWithoutReplacing());
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1) << "no temporary left";
    fs::remove(target);
    AtomicFile f(target);
    ASSERT_TRUE(f.write("new", 3));
    // With the target removed, the same call succeeds and still leaves only one entry.
    ASSERT_TRUE(f.commitWithoutReplacing()) << f.error();
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
    fs::remove_all(d);
}

TEST(AtomicFile, CommitLinkToPutsTheSourcesFileUnderTheTarget) {
    auto d = test_support::freshDir("link");
    std::ofstream(d / "real.bin") << "movie";
    fs::create_symlink(d / "real.bin", d / "named.bin");
    // lstat gives the inode of the name itself rather than of what a link points to; 0 marks a
    // failed lookup.
    auto inode = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    std::ofstream(d / "kept.bin") << "old";
    {
        AtomicFile f(d / "kept.bin");
        // These bytes are dropped: commitLinkTo puts the linked file under the target instead of
        // what was written.
        ASSERT_TRUE(f.write("ignored", 7));
        // named.bin is a symlink, and the commit resolves it to real.bin.
        ASSERT_TRUE(f.commitLinkTo(d / "named.bin")) << f.error();
    }
    EXPECT_FALSE(fs::is_symlink(d / "kept.bin"));  // the file the link names, not the link
    // Equal inodes mean kept.bin is now a hard link to real.bin, not a copy of it.
    EXPECT_EQ(inode(d / "kept.bin"), inode(d / "real.bin"));
    EXPECT_EQ(slurp(d / "kept.bin"), "movie");
    {
        AtomicFile f(d / "kept.bin");
        // The missing source must make the commit fail with a message.
        EXPECT_FALSE(f.commitLinkTo(d / "no-such-file"));
        EXPECT_FALSE(f.error().empty());
    }
    EXPECT_EQ(inode(d / "kept.bin"), inode(d / "real.bin")) << "a failed link leaves the target alone";
    // The three entries are real.bin, named.bin and kept.bin.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 3) << "no temporary left";
    fs::remove_all(d);
}

// Leftovers of dead writers go; a temporary that an open AtomicFile still writes stays, and so do
// names of other targets.
TEST(StaleTemporaries, OnlyUnheldOnesOfTheGivenTargetsGo) {
    auto d = test_support::freshDir("stale");
    // A temporary is named "." + target + ".tmp" + a suffix; this one belongs to a.bin and no
    // writer holds it.
    std::ofstream(d / ".a.bin.tmpQwErTy") << "dead writer";
    std::ofstream(d / ".b.bin.tmpQwErTy") << "another target";
    // live holds its own temporary of a.bin open, and the sweep must leave it alone.
    AtomicFile live(d / "a.bin");
    ASSERT_TRUE(live.write("live", 4));
    // The predicate gets the target name read back from each temporary's name, so only a.bin's
    // temporaries are candidates.
    auto isA = [](const std::string& target) { return target == "a.bin"; };
    // The count is 1: the dead a.bin temporary. b.bin's fails the predicate, and live's is held.
    EXPECT_EQ(removeStaleTemporaries(d, isA), 1);
    EXPECT_FALSE(fs::exists(d / ".a.bin.tmpQwErTy"));
    EXPECT_TRUE(fs::exists(d / ".b.bin.tmpQwErTy"));
    EXPECT_TRUE(fs::exists(live.tempPath()));
    ASSERT_TRUE(live.commit()) << live.error();
    EXPECT_EQ(slurp(d / "a.bin"), "live");
    fs::remove_all(d);
}

// Every legal name length: the temporary beside the target must be a legal name too, and the
// sweep must still know a dead writer's temporary of the target.
TEST(AtomicFile, TargetsOfEveryNameLengthAreWritten) {
    auto d = test_support::freshDir("long-names");
    // The limit is asked of this folder, so the test holds on any file system whose names allow
    // 255 bytes or more.
    const size_t limit = fileNameLimit(d.string());
    ASSERT_GE(limit, 255u);
    // The lengths run from short up to the 255-byte limit, where the "." prefix and the
    // temporary's tail cannot both be added to the whole name.
    for (size_t length : {1, 200, 243, 250, 255}) {
        SCOPED_TRACE(length);
        // The letter varies with the length (1 gives 'b', 255 gives 'v'), so each round names
        // another file.
        const std::string name(length, char('a' + length % 26));
        {
            AtomicFile f(d / name);
            ASSERT_TRUE(f.isOpen()) << f.error();
            const std::string temp = f.tempPath().filename().string();
            EXPECT_LE(temp.size(), limit);
            EXPECT_EQ(temp.front(), '.');
            // Only the first min(length, 200) bytes are compared, because a long name is cut
            // inside its temporary's name; for 255, only 200 bytes are checked.
            EXPECT_EQ(temp.compare(1, std::min<size_t>(length, 200), name, 0, std::min<size_t>(length, 200)), 0)
                << "the temporary is named after its target";
            ASSERT_TRUE(f.write("bytes", 5));
            ASSERT_TRUE(f.commit()) << f.error();
        }
        EXPECT_EQ(slurp(d / name), "bytes");
        // A killed writer's temporary (not held) is found by the target's kept name.
        AtomicFile dead(d / name);
        ASSERT_TRUE(dead.isOpen()) << dead.error();
        const fs::path left = dead.tempPath();
        // A second hard link keeps the temporary's data after discard removes its name, and the
        // rename restores the name with no open writer, as a killed process would leave it.
        ASSERT_EQ(::link(left.c_str(), (d / "held-elsewhere").c_str()), 0);
        dead.discard();
        fs::rename(d / "held-elsewhere", left);
        // The sweep hands the predicate the stem kept in the temporary's name, which for long
        // names is shorter than the target, so it is compared with temporaryStem.
        const std::string kept = temporaryStem(name, limit);
        EXPECT_EQ(removeStaleTemporaries(d, [&](const std::string& k) { return k == kept; }), 1);
        // The restored dead temporary was removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1) << "only the target";
        fs::remove(d / name);
    }
    fs::remove_all(d);
}

TEST(TemporaryNames, LongNamesAreCutAtWholeCharacters) {
    // The bytes left for the kept stem in a 255-byte name, after the leading "." and the tail the
    // temporary needs.
    const size_t room = 255 - 1 - kTemporaryTailRoom;
    struct Case {
        std::string name;
        size_t keptBytes;
    } cases[] = {
        {"a", 1},
        {std::string(room, 'x'), room},
        {std::string(room + 1, 'x'), room},
        {std::string(255, 'x'), room},
        // Three-byte characters: the cut goes back to the start of the one it would split.
        {[] {
             std::string s;
             // 85 three-byte characters make 255 bytes, more than room; the expected keep rounds
             // room down to a multiple of 3, the end of the last whole character.
             for (int i = 0; i < 85; ++i) s += "\xE5\xAE\xBD";
             return s;
         }(),
         room / 3 * 3},
        // Bytes that are no UTF-8 are cut where the room ends.
        {std::string(250, '\xFF'), room},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string kept = temporaryStem(c.name, 255);
        EXPECT_EQ(kept.size(), c.keptBytes);
        EXPECT_EQ(c.name.compare(0, kept.size(), kept), 0);
        // Every name longer than room is cut, and a cut stem must be reported as possibly cut.
        if (c.name.size() > room) {
            EXPECT_TRUE(mayBeCutStem(kept, 255));
        }
    }
    EXPECT_FALSE(mayBeCutStem("a", 255));
    // Four bytes short of room is shorter than any cut in the cases above, so it counts as uncut.
    EXPECT_FALSE(mayBeCutStem(std::string(room - 4, 'x'), 255));
}

TEST(PrivateDir, CreatedPrivateAndRefusesLinks) {
    auto d = test_support::freshDir("private");
    auto p = d / "a" / "work";
    std::string err;
    // The missing parent "a" is created as well.
    ASSERT_TRUE(ensurePrivateDir(p, &err)) << err;
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    // Only the permission bits are compared: everything for the owner, nothing for group and
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directory_symlink(p, d / "link");
    // A link to a private folder is still refused, so the check looks at the name itself, not at
    // what it points to.
    EXPECT_FALSE(ensurePrivateDir(d / "link", &err));
    EXPECT_EQ(err, (d / "link").string() + " is not a private folder: it is a link");
    std::ofstream(d / "file") << "x";
    EXPECT_FALSE(ensurePrivateDir(d / "file", &err));
    EXPECT_EQ(err, (d / "file").string() + " is not a private folder: it is not a folder");
    fs::remove_all(d);
}

// Sets an environment variable for one scope and puts the old value back.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    // Saves the current value first, so the destructor can restore it, or unset the variable if it
    // had no value.
    ScopedEnv(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        if (old) ::setenv(name.c_str(), old->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

TEST(PrivateRuntimeDir, InTheSessionFolderWhenItIsPrivateElseUnderTemp) {
    auto d = test_support::freshDir("runtime");
    fs::path session = d / "session", open = d / "open", tmp = d / "tmp";
    fs::create_directories(session);
    fs::create_directories(open);
    fs::create_directories(tmp);
    ::chmod(session.c_str(), 0700);
    ::chmod(open.c_str(), 0755);
    // TMPDIR points into the test folder, so the fallback folder is created there.
    ScopedEnv tmpdir("TMPDIR", tmp.string());
    // The fallback is named "probe", a hyphen and the effective user id, under TMPDIR.
    const fs::path fallback = tmp / ("probe-" + std::to_string(::geteuid()));
    struct Case {
        std::optional<std::string> runtime;
        fs::path expected;
    } cases[] = {
        {session.string(), session / "probe"},   {std::nullopt, fallback},  {std::string(), fallback},
        {std::string("relative/dir"), fallback}, {open.string(), fallback},  // readable by others: not a runtime folder
        {(d / "missing").string(), fallback},                                // never created by us
    };
    // XDG_RUNTIME_DIR is set for one iteration at a time; unset, empty, relative,
    // readable-by-others and missing values all fall back.
    for (const Case& c : cases) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        std::string err;
        auto got = privateRuntimeDir("probe", &err);
        ASSERT_TRUE(got) << err;
        EXPECT_EQ(*got, c.expected) << c.runtime.value_or("<unset>");
        struct stat st {};
        ASSERT_EQ(::lstat(got->c_str(), &st), 0);
        // Wherever it ends up, the folder must have mode 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A missing runtime folder is not created by the fallback.
    EXPECT_FALSE(fs::exists(d / "missing"));
    fs::remove_all(d);
}

TEST(RemoveTree, DoesNotFollowLinks) {
    auto d = test_support::freshDir("remove");
    auto keep = d / "keep";
    fs::create_directories(keep);
    std::ofstream(keep / "precious") << "x";
    fs::create_directories(d / "tree" / "sub");
    std::ofstream(d / "tree" / "sub" / "f") << "y";
    // This link inside the tree leads to a folder outside it.
    fs::create_directory_symlink(keep, d / "tree" / "link");
    ASSERT_TRUE(removeTreeNoFollow(d / "tree"));
    EXPECT_FALSE(fs::exists(d / "tree"));
    // precious survives, so the link was removed as a link and what it points to was left alone.
    EXPECT_TRUE(fs::exists(keep / "precious"));
    fs::remove_all(d);
}

TEST(UniqueName, ReservesDistinctNames) {
    auto d = test_support::freshDir("unique");
    // Reserving creates the file, so a second call with the same prefix and extension must choose
    // another name.
    auto a = reserveUniqueName(d, "if", ".jpg");
    auto b = reserveUniqueName(d, "if", ".jpg");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->extension(), ".jpg");
    EXPECT_TRUE(fs::exists(*a));
    fs::remove_all(d);
}

TEST(ReadAt, ReadsWholeRangesAndStopsAtTheEnd) {
    auto d = test_support::freshDir("readat");
    std::ofstream(d / "f.bin", std::ios::binary) << "0123456789";
    int fd = ::open((d / "f.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[16] = {};
    EXPECT_TRUE(readExactAt(fd, 3, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "3456");
    // Asks for 8 bytes from offset 7 of a 10-byte file; only 3 are there.
    EXPECT_EQ(readSomeAt(fd, 7, buf, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    // 7 + 4 = 11 passes the 10-byte end, so an exact read fails.
    EXPECT_FALSE(readExactAt(fd, 7, buf, 4)) << "past the end";
    EXPECT_EQ(readSomeAt(fd, 20, buf, 4), 0u);
    // An invalid descriptor reads nothing instead of failing loudly.
    EXPECT_EQ(readSomeAt(-1, 0, buf, 4), 0u);
    ::close(fd);
    fs::remove_all(d);
}

// The mask is read, never set: files that another thread creates meanwhile keep the mask's mode.
TEST(Umask, ReadWithoutChangingItWhileOtherThreadsCreateFiles) {
    // umask returns the previous mask, which is put back at the end.
    const mode_t old = ::umask(027);
    EXPECT_EQ(currentUmask(), mode_t(027));
    ::umask(077);
    EXPECT_EQ(currentUmask(), mode_t(077));

    auto d = test_support::freshDir("umask");
    std::atomic<bool> done{false};
    std::vector<mode_t> wrong;
    // Creates files with mode 0666 while the main thread opens AtomicFiles; under the 077 mask
    // each should come out 0600, and any other mode is recorded.
    std::thread creator([&] {
        // Runs at least 200 rounds and keeps going until the main loop is done.
        for (int i = 0; !done.load() || i < 200; ++i) {
            const fs::path p = d / ("other" + std::to_string(i % 50));
            // O_EXCL makes a round skip a name that another round has not yet unlinked.
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0600) wrong.push_back(st.st_mode & 0777);
            ::close(fd);
            ::unlink(p.c_str());
        }
    });
    int badOutputs = 0;
    // 6000 opens over 20 names give many chances to overlap with the other thread.
    for (int i = 0; i < 6000; ++i) {
        AtomicFile f(d / ("out" + std::to_string(i % 20)));
        struct stat st {};
        // AtomicFile temporaries must also get 0600 under the 077 mask.
        if (!f.isOpen() || ::fstat(f.fd(), &st) != 0 || (st.st_mode & 0777) != 0600) ++badOutputs;
    }
    done = true;
    creator.join();
    ::umask(old);
    EXPECT_EQ(badOutputs, 0);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " files of the other thread got mode " << std::oct
                               << (wrong.empty() ? 0 : wrong.front());
    fs::remove_all(d);
}
