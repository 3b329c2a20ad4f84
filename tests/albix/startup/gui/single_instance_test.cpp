#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

QString folder() {
    static fs::path d = [] {
        fs::path p = fs::temp_directory_path() / ("single_instance_test-" + std::to_string(::getpid()));
        fs::remove_all(p);
        return p;
    }();
    return QString::fromStdString(d.string());
}

struct Probe {
    QProcess p;
    // `runtime` set: the probe uses its default folder under that XDG_RUNTIME_DIR.
    explicit Probe(const char* mode, const QString& runtime = {}) {
        p.setProgram(PROBE_PATH);
        if (!runtime.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_RUNTIME_DIR", runtime);
            p.setProcessEnvironment(env);
        }
        p.setArguments({runtime.isEmpty() ? folder() : QString("-"), mode});
        p.start();
        EXPECT_TRUE(p.waitForStarted(10000));
    }
    ~Probe() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    }
    QString line() {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(10000)) return "<no line>";
        return QString::fromUtf8(p.readLine()).trimmed();
    }
    int finish() {
        EXPECT_TRUE(p.waitForFinished(10000));
        return p.exitCode();
    }
};
} // namespace

TEST(SingleInstance, SecondStartsEndAndOnlyTheFileStartRaisesTheFirst) {
    Probe first("hold");
    ASSERT_EQ(first.line(), "primary");
    {
        Probe plain("plain");
        EXPECT_EQ(plain.line(), "secondary");
        EXPECT_EQ(plain.finish(), 0);
    }
    EXPECT_FALSE(first.p.canReadLine()) << "a plain second start does not disturb the first";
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
    struct stat st{};
    ASSERT_EQ(::stat(folder().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, LockOfAKilledInstanceIsTakenOver) {
    {
        Probe first("hold");
        ASSERT_EQ(first.line(), "primary");
        first.p.kill(); // no chance to unlock
        first.p.waitForFinished(10000);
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
        Probe other("raise", b); // another session: its own first instance, no hand-over
        EXPECT_EQ(other.line(), "primary");
        EXPECT_EQ(other.finish(), 0);
    }
    EXPECT_FALSE(first.p.canReadLine());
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
