/*
 * Tests the sweep of per-process folders under a root. A folder is removed only when its name is
 * the prefix, a pid, "-" and exactly six letters or digits, its process has ended, and no one
 * holds a lock on it; everything else is kept. makeProcessFolder makes such a name for the running
 * process, and isProcessFolderName parses it back. removeStaleProcessFolders shows each folder to
 * an optional hook before removing it and returns how many it removed.
 */
#include "platform/system/process_folder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <vector>

using namespace platform::system;

namespace {

// The number of a process that has ended (its child reaped, so nothing runs under it).
long endedPid() {
    // The child exits at once and is reaped, so no process runs under this number unless the
    // system hands it out again.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return long(child);
}

class ProcessFolders : public ::testing::Test {
protected:
    fs::path folder(const std::string& name) {
        fs::create_directories(root_ / name);
        std::ofstream(root_ / name / "part") << "x";
        return root_ / name;
    }
    // dir_ is declared before root_, so it already exists when root_ is initialised from it.
    test_support::TempDir dir_{"process_folder_test"};
    const fs::path root_ = dir_.path();
};

TEST_F(ProcessFolders, OnlyFoldersOfEndedProcessesWithNoLockGo) {
    const std::string dead = std::to_string(endedPid());
    const fs::path gone = folder("job-" + dead + "-aB3xY9");
    // Any six letters or digits qualify, digits alone included.
    const fs::path gone2 = folder("job-" + dead + "-000000");
    // Kept: a running process's (this one's own, and one whose number runs under another user),
    // names that are only close, another prefix, a locked one, a link and a plain file.
    auto mine = makeProcessFolder(root_, "job-");
    ASSERT_TRUE(mine);
    const std::vector<fs::path> kept = {
        *mine,
        folder("job-1-abcdef"),
        folder("job-" + dead + "-abcde"),
        folder("job-" + dead + "-abcdefg"),
        folder("job-" + dead + "-ab_def"),
        folder("job-x" + dead + "-abcdef"),
        folder("job--abcdef"),
        folder("job-1234567890-abcdef"),
        folder("other-" + dead + "-abcdef"),
        folder("job-" + dead + "-Locked"),
        root_ / ("job-" + dead + "-linked"),
        root_ / ("job-" + dead + "-aFile0"),
    };
    const fs::path target = folder("target");
    // kept[10] becomes a link to a folder, kept[11] a plain file, and kept[9] is held by an
    // exclusive flock while this descriptor stays open.
    fs::create_directory_symlink(target, kept[10]);
    std::ofstream(kept[11]) << "x";
    const int held = ::open(kept[9].c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::set<fs::path> seen;
    EXPECT_EQ(removeStaleProcessFolders(root_, "job-",
                                        [&](const fs::path& f) {
                                            // The hook runs before removal, while the folder's
                                            // contents are still there.
                                            EXPECT_TRUE(fs::exists(f / "part")) << "seen before it goes";
                                            seen.insert(f);
                                        }),
              2);
    EXPECT_EQ(seen, (std::set<fs::path>{gone, gone2}));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(gone2));
    for (const auto& k : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(k))) << k;
    EXPECT_TRUE(fs::exists(target / "part")) << "the link is not followed";

    // Once the lock is dropped the folder is stale; without a hook the sweep is the same.
    ::close(held);
    // Closing the descriptor releases the flock, so kept[9] is now stale.
    EXPECT_EQ(removeStaleProcessFolders(root_, "job-"), 1);
    EXPECT_FALSE(fs::exists(kept[9]));
    EXPECT_TRUE(removeProcessFolder(*mine));
}

TEST_F(ProcessFolders, NamesOfTheFormMakeProcessFolderGives) {
    auto made = makeProcessFolder(root_, "inst-");
    ASSERT_TRUE(made);
    long pid = 0;
    EXPECT_TRUE(isProcessFolderName(made->filename().string(), "inst-", &pid));
    EXPECT_EQ(pid, long(::getpid()));
    EXPECT_FALSE(isProcessFolderName(made->filename().string(), "job-"));
    // Its own folder's process is still running, so nothing is removed.
    EXPECT_EQ(removeStaleProcessFolders(root_, "inst-"), 0) << "this process still runs";
    EXPECT_TRUE(removeProcessFolder(*made));
    EXPECT_FALSE(fs::exists(*made));
    // A missing root gives 0 rather than an error.
    EXPECT_EQ(removeStaleProcessFolders(root_ / "missing", "inst-"), 0);
}

}  // namespace
