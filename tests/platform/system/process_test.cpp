/*
 * Tests the process helpers: program lookup on PATH, runAndWait, ChildProcess and startDetached.
 * Each test starts real children, mostly `sh -c` scripts, and checks what comes back: exit codes,
 * ending signals, cancellation, output redirected to files, environment edits and error text
 * streamed to a callback. Some tests change process-wide environment variables or fork a parent of
 * their own, and they undo those changes before returning. Temporary folders come from freshDir
 * and are removed at the end of each test.
 */
#include "platform/system/process.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform::system;

TEST(Process, FindsProgramsOnPathAndRefusesMissingOnes) {
    EXPECT_TRUE(findProgram("sh"));
    EXPECT_FALSE(findProgram("no-such-program-anywhere-42"));
    // A name with a folder in it is refused when that folder does not exist.
    EXPECT_FALSE(findProgram("/nonexistent/dir/prog"));
    // An empty name finds nothing.
    EXPECT_FALSE(findProgram(""));
}

TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
    // Each argument arrives as one word: blanks, quotes, a line break and shell syntax stay literal.
    const std::filesystem::path out = test_support::freshDir("process_test") / "out";
    // With `sh -c`, the first word after the script becomes $0, so "x" is consumed there. printf
    // then prints only the four words that follow, each ending in a bar.
    std::vector<std::string> args = {"-c", "printf '%s|' \"$@\"", "x", "a b", "\"q\"", "l1\nl2", "$(echo no);"};
    ProcessOptions options;
    options.outputFile = out;
    // No pump or cancel callback is given. What the child prints goes to the file set in options
    // and is read back below.
    auto r = runAndWait("sh", args, {}, {}, std::chrono::milliseconds(5), options);
    ASSERT_TRUE(r.succeeded()) << r.error;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    // The `$(echo no);` word comes back unexpanded, and the line break stays inside one word. This
    // shows that no shell re-reads the arguments.
    EXPECT_EQ(ss.str(), "a b|\"q\"|l1\nl2|$(echo no);|");
    std::filesystem::remove(out);
}

TEST(Process, ReportsExitCodesSignalsAndMissingPrograms) {
    auto ok = runAndWait("sh", {"-c", "exit 0"});
    EXPECT_TRUE(ok.succeeded());
    auto three = runAndWait("sh", {"-c", "exit 3"});
    // A nonzero exit still counts as started. succeeded() is false, and exitCode carries the 3.
    EXPECT_TRUE(three.started);
    EXPECT_FALSE(three.succeeded());
    EXPECT_EQ(three.exitCode, 3);
    // The shell kills itself with signal 9, so it never exits normally.
    auto killed = runAndWait("sh", {"-c", "kill -9 $$"});
    EXPECT_FALSE(killed.exitedNormally);
    EXPECT_FALSE(killed.succeeded());
    // A program that cannot be found is never started, and the reason is left in error.
    auto missing = runAndWait("no-such-program-anywhere-42", {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());
}

TEST(Process, PumpsWhileWaitingAndCancelEndsTheChild) {
    int pumps = 0;
    // The pump runs while the child is waited on, and cancel turns true after the third pump. A
    // count of exactly 3 shows that no further pump runs once cancel has ended the 30 s sleep.
    auto r = runAndWait(
        "sleep", {"30"}, [&] { ++pumps; }, [&] { return pumps >= 3; }, std::chrono::milliseconds(5));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(pumps, 3);
}

TEST(Process, SeparateErrorFileExtraEnvironmentAndTheEndingSignal) {
    const std::filesystem::path dir = test_support::freshDir("process_env");
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    ::setenv("PROCESS_TEST_KEPT", "kept", 1);
    ::setenv("PROCESS_TEST_REPLACED", "old", 1);
    ::setenv("PROCESS_TEST_GONE", "here", 1);
    ProcessOptions options;
    options.outputFile = dir / "out";
    options.errorFile = dir / "err";
    // An entry of the form NAME=value adds or replaces a variable. A bare NAME takes the variable
    // out of the child's environment, as the "unset" in the expected output shows.
    options.extraEnvironment = {"PROCESS_TEST_REPLACED=new", "PROCESS_TEST_ADDED=added", "PROCESS_TEST_GONE"};
    ChildProcess child;
    ASSERT_TRUE(child.start(
        "sh",
        {"-c", "echo \"$PROCESS_TEST_KEPT $PROCESS_TEST_REPLACED $PROCESS_TEST_ADDED ${PROCESS_TEST_GONE-unset}\"; "
               "echo oops >&2"},
        options))
        << child.error();
    // wait() returns the exit code. termSignal() is 0 for a child that exited on its own.
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.termSignal(), 0);
    // `${VAR-unset}` expands to "unset" only when VAR is not set at all. This proves the variable
    // was removed, not just emptied.
    EXPECT_EQ(slurp(dir / "out"), "kept new added unset\n");
    // Standard error lands in errorFile, apart from standard output.
    EXPECT_EQ(slurp(dir / "err"), "oops\n");

    ChildProcess killed;
    ASSERT_TRUE(killed.start("sh", {"-c", "kill -9 $$"}));
    killed.wait();
    EXPECT_FALSE(killed.exitedNormally());
    // After a kill by signal, termSignal() reports the signal number.
    EXPECT_EQ(killed.termSignal(), 9);
    ::unsetenv("PROCESS_TEST_KEPT");
    ::unsetenv("PROCESS_TEST_REPLACED");
    ::unsetenv("PROCESS_TEST_GONE");
    std::filesystem::remove_all(dir);
}

// A helper's standard error reaches the caller's function while it runs, whole and in order, and
// far more than a pipe holds never makes the child wait: through runAndWait's polls and through a
// blocking wait(), started either way. Its standard output stays apart.
TEST(Process, ErrorTextIsHandedOverAsItComes) {
    const std::filesystem::path dir = test_support::freshDir("process_error_text");
    // The carriage return shows the text is passed on untouched, not split at lines. The closing
    // "end" has no line break, so the last piece must still be delivered when the child ends.
    const std::string script = "printf 'a\\rb\\n' >&2; head -c 300000 /dev/zero | tr '\\0' x >&2; echo out; "
                               "printf end >&2";
    const std::string expected = "a\rb\n" + std::string(300000, 'x') + "end";
    // The four runs cover each pairing of endWithParent with a blocking wait() or runAndWait.
    for (bool endWithParent : {true, false}) {
        for (bool blockingWait : {true, false}) {
            SCOPED_TRACE(std::string(endWithParent ? "ends with its parent" : "spawned") +
                         (blockingWait ? ", wait()" : ", runAndWait"));
            std::string text;
            int pieces = 0;
            ProcessOptions options;
            options.endWithParent = endWithParent;
            options.outputFile = dir / "out";
            // Each call hands over one piece of standard error. The pieces are joined into text
            // and counted.
            options.errorText = [&](std::string_view t) {
                text += t;
                ++pieces;
            };
            if (blockingWait) {
                ChildProcess child;
                ASSERT_TRUE(child.start("sh", {"-c", script}, options)) << child.error();
                EXPECT_EQ(child.wait(), 0);
            } else {
                auto r = runAndWait("sh", {"-c", script}, {}, {}, std::chrono::milliseconds(1), options);
                EXPECT_TRUE(r.succeeded()) << r.error;
            }
            // The sizes are compared first so that a mismatch reports two lengths. Comparing the
            // 300,000-character strings with EXPECT_EQ would print them in full.
            EXPECT_EQ(text.size(), expected.size());
            EXPECT_TRUE(text == expected);
            // More than one call shows the text arrived while the child ran, not once at the end.
            EXPECT_GT(pieces, 1);
            std::ifstream in(dir / "out");
            std::stringstream ss;
            ss << in.rdbuf();
            EXPECT_EQ(ss.str(), "out\n");
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(Process, WaitsWithATimeOutAndGivesAStubbornChildItsGraceBeforeTheKill) {
    ChildProcess child;
    // Ignores the polite signal; only the kill after the grace ends it.
    ASSERT_TRUE(child.start("sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"})) << child.error();
    // waitFor returns false when the time runs out and the child is still alive.
    EXPECT_FALSE(child.waitFor(std::chrono::milliseconds(100)));
    const auto before = std::chrono::steady_clock::now();
    // The script ignores TERM, so terminate must wait out the whole 300 ms grace and then kill.
    // The elapsed time and SIGKILL below check both steps.
    child.terminate(std::chrono::milliseconds(300));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.termSignal(), SIGKILL);

    ChildProcess quick;
    ASSERT_TRUE(quick.start("sh", {"-c", "exit 3"}));
    // waitFor returns true as soon as the child ends within the limit, and exitCode() then holds
    // the status.
    EXPECT_TRUE(quick.waitFor(std::chrono::seconds(10)));
    EXPECT_EQ(quick.exitCode(), 3);
}

TEST(Process, DetachedStartHasItsOwnSessionIsCollectedAndNeedsAnAbsolutePath) {
    // startDetached takes only absolute paths, so sleep is looked up on PATH first.
    auto sleeper = findProgram("sleep");
    ASSERT_TRUE(sleeper);
    pid_t pid = 0;
    std::string error;
    ASSERT_TRUE(startDetached(sleeper->string(), {"30"}, &pid, &error)) << error;
    ASSERT_GT(pid, 0);
    // getsid equal to the pid means the child leads a session of its own.
    EXPECT_EQ(::getsid(pid), pid) << "a session of its own: the caller's terminal and group do not end it";
    ::kill(pid, SIGTERM);
    // Collected by the helper: no zombie stays behind, so the id goes away.
    bool gone = false;
    // The loop polls up to 500 times, 10 ms apart, so it waits about 5 s. kill(pid, 0) still
    // succeeds on a zombie, so failure here means someone reaped the child.
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0;
        if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone);

    // A bare name, an empty string and a missing path must all be refused.
    const char* refused[] = {"sleep", "", "/nonexistent/dir/prog"};
    for (const char* program : refused) {
        error.clear();
        // The pid is preset to a nonzero value, so the check below shows that a refusal resets it
        // to 0.
        pid = 7;
        EXPECT_FALSE(startDetached(program, {"1"}, &pid, &error)) << program;
        EXPECT_EQ(pid, 0) << program;
        EXPECT_FALSE(error.empty()) << program;
    }
}

// A child started to end with its parent does not outlive a parent that is killed; it gets the
// same streams, folder and environment as any other and reports a program that cannot run.
TEST(Process, AChildThatEndsWithItsParentDiesWhenTheParentIsKilled) {
    const std::filesystem::path dir = test_support::freshDir("process_pdeath");
    ProcessOptions options;
    options.endWithParent = true;
    options.outputFile = dir / "out";
    // The child must run in dir and get the added variable, just as children started without
    // endWithParent do.
    options.workingDirectory = dir;
    options.extraEnvironment = {"PROCESS_TEST_ADDED=added"};
    ChildProcess plain;
    ASSERT_TRUE(plain.start("sh", {"-c", "echo \"$PROCESS_TEST_ADDED $(pwd)\"; exit 3"}, options)) << plain.error();
    EXPECT_EQ(plain.wait(), 3);
    std::ifstream in(dir / "out");
    std::string line;
    std::getline(in, line);
    // The folder the child reports has its links resolved, so it is compared with the canonical
    // form of dir.
    EXPECT_EQ(line, "added " + std::filesystem::canonical(dir).string());
    const auto notRunnable = dir / "not-runnable";
    std::ofstream(notRunnable) << "#!/nonexistent/interpreter\n";
    std::filesystem::permissions(notRunnable, std::filesystem::perms::owner_all);
    ChildProcess refused;
    // The script's interpreter does not exist, so it cannot run. The failure is reported by
    // start() itself, with an error text.
    EXPECT_FALSE(refused.start(notRunnable.string(), {}, options));
    EXPECT_FALSE(refused.error().empty());

    // A parent of our own that starts the child and is then killed.
    int pipeFd[2];
    // The pipe carries the sleeper's pid from the forked parent back to this test.
    ASSERT_EQ(::pipe(pipeFd), 0);
    pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    // This is the forked parent. It starts sleep with endWithParent set and sends back the pid, or
    // -1 if start failed. It then pauses until it is killed. _exit keeps it from running the test
    // framework's exit handlers.
    if (parent == 0) {
        ::close(pipeFd[0]);
        ProcessOptions o;
        o.endWithParent = true;
        ChildProcess sleeper;
        pid_t pid = sleeper.start("sleep", {"60"}, o) ? sleeper.pid() : -1;
        [[maybe_unused]] ssize_t n = ::write(pipeFd[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    pid_t child = -1;
    // The read blocks until the pid arrives, so the parent is killed only after the sleeper
    // exists.
    ASSERT_EQ(::read(pipeFd[0], &child, sizeof child), ssize_t(sizeof child));
    ::close(pipeFd[0]);
    ASSERT_GT(child, 0);
    ::kill(parent, SIGKILL);
    int status = 0;
    ::waitpid(parent, &status, 0);
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(child, 0) != 0 && errno == ESRCH;
        // Killed and waiting to be collected by whoever adopted it counts as gone.
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pidText, name, state;
        // In /proc/<pid>/stat the third field is the state, and Z marks a process that has ended
        // but not been reaped.
        if (!gone && stat >> pidText >> name >> state) gone = state == "Z";
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the child outlived its parent";
    // A sleeper that survived is killed here so that no stray 60 s sleep is left behind.
    if (!gone) ::kill(child, SIGKILL);
    std::filesystem::remove_all(dir);
}
