#include "platform/system/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace platform::system;

TEST(Process, FindsProgramsOnPathAndRefusesMissingOnes) {
    EXPECT_TRUE(findProgram("sh"));
    EXPECT_FALSE(findProgram("no-such-program-anywhere-42"));
    EXPECT_FALSE(findProgram("/nonexistent/dir/prog"));
    EXPECT_FALSE(findProgram(""));
}

TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
    // Each argument arrives as one word: blanks, quotes, a line break and shell syntax stay literal.
    auto out = std::filesystem::temp_directory_path() / ("process_test_" + std::to_string(::getpid()));
    std::vector<std::string> args = {"-c", "printf '%s|' \"$@\"", "x", "a b", "\"q\"", "l1\nl2", "$(echo no);"};
    ProcessOptions options;
    options.outputFile = out;
    auto r = runAndWait("sh", args, {}, {}, std::chrono::milliseconds(5), options);
    ASSERT_TRUE(r.succeeded()) << r.error;
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "a b|\"q\"|l1\nl2|$(echo no);|");
    std::filesystem::remove(out);
}

TEST(Process, ReportsExitCodesSignalsAndMissingPrograms) {
    auto ok = runAndWait("sh", {"-c", "exit 0"});
    EXPECT_TRUE(ok.succeeded());
    auto three = runAndWait("sh", {"-c", "exit 3"});
    EXPECT_TRUE(three.started);
    EXPECT_FALSE(three.succeeded());
    EXPECT_EQ(three.exitCode, 3);
    auto killed = runAndWait("sh", {"-c", "kill -9 $$"});
    EXPECT_FALSE(killed.exitedNormally);
    EXPECT_FALSE(killed.succeeded());
    auto missing = runAndWait("no-such-program-anywhere-42", {});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());
}

TEST(Process, PumpsWhileWaitingAndCancelEndsTheChild) {
    int pumps = 0;
    auto r = runAndWait(
        "sleep", {"30"}, [&] { ++pumps; }, [&] { return pumps >= 3; }, std::chrono::milliseconds(5));
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(pumps, 3);
}

TEST(Process, SeparateErrorFileExtraEnvironmentAndTheEndingSignal) {
    const auto dir = std::filesystem::temp_directory_path() / ("process_env_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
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
    options.extraEnvironment = {"PROCESS_TEST_REPLACED=new", "PROCESS_TEST_ADDED=added", "PROCESS_TEST_GONE"};
    ChildProcess child;
    ASSERT_TRUE(child.start(
        "sh",
        {"-c", "echo \"$PROCESS_TEST_KEPT $PROCESS_TEST_REPLACED $PROCESS_TEST_ADDED ${PROCESS_TEST_GONE-unset}\"; "
               "echo oops >&2"},
        options))
        << child.error();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.termSignal(), 0);
    EXPECT_EQ(slurp(dir / "out"), "kept new added unset\n");
    EXPECT_EQ(slurp(dir / "err"), "oops\n");

    ChildProcess killed;
    ASSERT_TRUE(killed.start("sh", {"-c", "kill -9 $$"}));
    killed.wait();
    EXPECT_FALSE(killed.exitedNormally());
    EXPECT_EQ(killed.termSignal(), 9);
    ::unsetenv("PROCESS_TEST_KEPT");
    ::unsetenv("PROCESS_TEST_REPLACED");
    ::unsetenv("PROCESS_TEST_GONE");
    std::filesystem::remove_all(dir);
}

TEST(Process, WaitsWithATimeOutAndGivesAStubbornChildItsGraceBeforeTheKill) {
    ChildProcess child;
    // Ignores the polite signal; only the kill after the grace ends it.
    ASSERT_TRUE(child.start("sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"})) << child.error();
    EXPECT_FALSE(child.waitFor(std::chrono::milliseconds(100)));
    const auto before = std::chrono::steady_clock::now();
    child.terminate(std::chrono::milliseconds(300));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.termSignal(), SIGKILL);

    ChildProcess quick;
    ASSERT_TRUE(quick.start("sh", {"-c", "exit 3"}));
    EXPECT_TRUE(quick.waitFor(std::chrono::seconds(10)));
    EXPECT_EQ(quick.exitCode(), 3);
}

TEST(Process, DetachedStartHasItsOwnSessionIsCollectedAndNeedsAnAbsolutePath) {
    auto sleeper = findProgram("sleep");
    ASSERT_TRUE(sleeper);
    pid_t pid = 0;
    std::string error;
    ASSERT_TRUE(startDetached(sleeper->string(), {"30"}, &pid, &error)) << error;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::getsid(pid), pid) << "a session of its own: the caller's terminal and group do not end it";
    ::kill(pid, SIGTERM);
    // Collected by the helper: no zombie stays behind, so the id goes away.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0;
        if (!gone) ::usleep(10000);
    }
    EXPECT_TRUE(gone);

    const char* refused[] = {"sleep", "", "/nonexistent/dir/prog"};
    for (const char* program : refused) {
        error.clear();
        pid = 7;
        EXPECT_FALSE(startDetached(program, {"1"}, &pid, &error)) << program;
        EXPECT_EQ(pid, 0) << program;
        EXPECT_FALSE(error.empty()) << program;
    }
}
