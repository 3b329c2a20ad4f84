#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

QString folder() {
    // Not made yet: the instance makes its own folder.
    static const fs::path d = test_support::freshDir("single_instance_test") / "runtime";
    return QString::fromStdString(d.string());
}

// A probe program; what it prints goes to a file of its own, read a line at a time.
struct Probe {
    platform::system::ChildProcess p;
    fs::path out;
    size_t taken = 0;  // bytes of `out` already handed out as lines
    // `runtime` set: the probe uses its default folder under that XDG_RUNTIME_DIR.
    explicit Probe(const char* mode, const QString& runtime = {}, const std::string& extra = {}) {
        out = test_support::freshDir("single_instance_out") / "out";
        platform::system::ProcessOptions options;
        options.outputFile = out;
        options.errorToCaller = true;
        if (!runtime.isEmpty()) options.extraEnvironment = {"XDG_RUNTIME_DIR=" + runtime.toStdString()};
        const std::string where = runtime.isEmpty() ? folder().toStdString() : std::string("-");
        std::vector<std::string> args{where, mode};
        if (!extra.empty()) args.push_back(extra);
        EXPECT_TRUE(p.start(PROBE_PATH, args, options)) << p.error();
    }
    ~Probe() {
        kill();
        std::error_code ec;
        fs::remove(out, ec);
    }
    void kill() {
        if (p.running()) ::kill(p.pid(), SIGKILL);
        p.wait();
    }
    bool canReadLine() const {
        const std::string text = platform::system::readFile(out).value_or("");
        return text.find('\n', taken) != std::string::npos;
    }
    QString line() {
        for (int i = 0; i < 1000 && !canReadLine(); ++i) QThread::msleep(10);
        const std::string text = platform::system::readFile(out).value_or("");
        const size_t end = text.find('\n', taken);
        if (end == std::string::npos) return "<no line>";
        const std::string l = text.substr(taken, end - taken);
        taken = end + 1;
        return QString::fromStdString(l).trimmed();
    }
    int finish() {
        EXPECT_TRUE(p.waitFor(std::chrono::seconds(40)));
        return p.exitCode();
    }
};
}  // namespace

TEST(SingleInstance, SecondStartsEndAndOnlyTheFileStartRaisesTheFirst) {
    Probe first("hold");
    ASSERT_EQ(first.line(), "primary");
    {
        Probe plain("plain");
        EXPECT_EQ(plain.line(), "secondary");
        EXPECT_EQ(plain.finish(), 0);
    }
    EXPECT_FALSE(first.canReadLine()) << "a plain second start does not disturb the first";
    {
        Probe raise("raise");
        EXPECT_EQ(raise.line(), "secondary");
        EXPECT_EQ(raise.line(), "asked");
        EXPECT_EQ(raise.finish(), 0);
    }
    EXPECT_EQ(first.line(), "raised");
    EXPECT_EQ(first.finish(), 0);
    // The lock went with the first process.
    Probe after("plain");
    EXPECT_EQ(after.line(), "primary");
    after.finish();
    // The folder is private to the user.
    struct stat st {};
    ASSERT_EQ(::stat(folder().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, LockOfAKilledInstanceIsTakenOver) {
    {
        Probe first("hold");
        ASSERT_EQ(first.line(), "primary");
        first.kill();  // no chance to unlock
    }
    Probe next("plain");
    EXPECT_EQ(next.line(), "primary");
    next.finish();
}

TEST(SingleInstance, EachRuntimeFolderHasItsOwnInstance) {
    const fs::path base = fs::path(folder().toStdString()).string() + "-runtime";
    fs::remove_all(base);
    const QString a = QString::fromStdString((base / "a").string()), b = QString::fromStdString((base / "b").string());
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    ::chmod((base / "a").c_str(), 0700);
    ::chmod((base / "b").c_str(), 0700);
    {
        Probe where("where", a);
        EXPECT_EQ(where.line(), "primary");
        EXPECT_EQ(where.line(), a + "/albix-probe/instance.sock");
        where.finish();
    }
    Probe first("hold", a);
    ASSERT_EQ(first.line(), "primary");
    {
        Probe other("raise", b);  // another session: its own first instance, no hand-over
        EXPECT_EQ(other.line(), "primary");
        EXPECT_EQ(other.finish(), 0);
    }
    EXPECT_FALSE(first.canReadLine());
    {
        Probe same("raise", a);
        EXPECT_EQ(same.line(), "secondary");
        EXPECT_EQ(same.line(), "asked");
        same.finish();
    }
    EXPECT_EQ(first.line(), "raised");
    first.finish();
    fs::remove_all(base);
}

// A run-time folder deeper than a socket address holds: the first instance still listens (in that
// folder) and a later start reaches it.
TEST(SingleInstance, ADeepRuntimeFolderStillHasOneReachableInstance) {
    fs::path deep = fs::path(folder().toStdString()).string() + "-deep";
    fs::remove_all(deep);
    const fs::path base = deep;
    while (deep.string().size() < 160) deep /= "a-rather-long-folder-name";
    fs::create_directories(deep);
    for (fs::path p = deep; p.string().size() >= base.string().size(); p = p.parent_path()) ::chmod(p.c_str(), 0700);
    const QString runtime = QString::fromStdString(deep.string());
    Probe first("hold", runtime);
    ASSERT_EQ(first.line(), "primary");
    {
        Probe same("raise", runtime);
        EXPECT_EQ(same.line(), "secondary");
        EXPECT_EQ(same.line(), "asked");
        same.finish();
    }
    EXPECT_EQ(first.line(), "raised");
    first.finish();
    fs::remove_all(base);
}

// Twenty later starts in a burst, each with its own command line: every one reaches the first
// instance once, and each start ends only when its line was taken.
TEST(SingleInstance, EveryHandedOverCommandLineArrivesOnce) {
    const int n = 20;
    Probe first("take", {}, std::to_string(n));
    ASSERT_EQ(first.line(), "primary");
    std::vector<std::unique_ptr<Probe>> senders;
    std::set<QString> sent;
    for (int i = 0; i < n; ++i) {
        const std::string list = "/home/u/list " + std::to_string(i) + ".txt";
        sent.insert(QString::fromStdString("got " + list));
        senders.push_back(std::make_unique<Probe>("send", QString(), list));
        QThread::msleep(50);
    }
    for (auto& s : senders) {
        EXPECT_EQ(s->line(), "secondary");
        EXPECT_EQ(s->line(), "taken");
        EXPECT_EQ(s->finish(), 0);
    }
    std::set<QString> got;
    for (int i = 0; i < n; ++i) got.insert(first.line());
    EXPECT_EQ(got, sent);
    EXPECT_EQ(first.finish(), 0);
}

// A first instance that takes nothing until it is ready: the later starts wait for it rather than
// end; one that refuses makes the start fail and say why.
TEST(SingleInstance, LaterStartsWaitForTheFirstToTakeTheirLinesAndFailWhenRefused) {
    {
        const int n = 4;
        Probe first("late", {}, std::to_string(n));
        ASSERT_EQ(first.line(), "primary");
        std::vector<std::unique_ptr<Probe>> senders;
        for (int i = 0; i < n; ++i) {
            senders.push_back(std::make_unique<Probe>("send", QString(), "list" + std::to_string(i)));
            EXPECT_EQ(senders.back()->line(), "secondary");
            EXPECT_EQ(first.line(), QString::fromStdString("got list" + std::to_string(i)));
            if (i + 1 == n) continue;  // the last one makes the first instance answer them all
            for (auto& s : senders) {
                EXPECT_TRUE(s->p.running()) << "a start ended before its line was taken";
            }
        }
        for (auto& s : senders) {
            EXPECT_EQ(s->line(), "taken");
            EXPECT_EQ(s->finish(), 0);
        }
        EXPECT_EQ(first.finish(), 0);
    }
    Probe refusing("refuse");
    ASSERT_EQ(refusing.line(), "primary");
    Probe sender("send", {}, "list");
    EXPECT_EQ(sender.line(), "secondary");
    EXPECT_TRUE(sender.line().startsWith("not taken: "));
    EXPECT_EQ(sender.finish(), 1);
    EXPECT_EQ(refusing.finish(), 0);
}
