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
    explicit Probe(const char* mode) {
        p.setProgram(PROBE_PATH);
        p.setArguments({folder(), mode});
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
