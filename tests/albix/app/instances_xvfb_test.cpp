// The real program under Xvfb as a user's session meets it: a signal while a box is up, and two
// instances of two login sessions (two run-time folders) sharing one temporary folder.

#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace support::xvfb;

namespace {

const QString kCaption = QString::fromUtf8("Albix3.0.0 Quillomatic");

// How many windows with that caption are on screen (a box shares the main window's caption).
int shownWithCaption(const QString& caption, const Environment& env) {
    const QString tree = run("xwininfo", {"-root", "-tree"}, env);
    QRegularExpression re("(0x[0-9a-f]+) \"" + QRegularExpression::escape(caption) + "\": \\(");
    int n = 0;
    for (auto it = re.globalMatch(tree); it.hasNext();)
        if (isViewable(it.next().captured(1), env)) ++n;
    return n;
}

std::set<fs::path> workFolders(const fs::path& tmp) {
    auto all = albixWorkFolders(tmp);
    return std::set<fs::path>(all.begin(), all.end());
}

fs::path freshHome(const std::string& name) {
    fs::path home = fs::path(ALBIX_BINARY_DIR) / name;
    fs::remove_all(home);
    fs::create_directories(home);
    return home;
}

void writePhoto(const fs::path& p, QColor c) {
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(c);
    ASSERT_TRUE(img.save(QString::fromStdString(p.string()), "JPG"));
}

}  // namespace

// TERM while the box about unreadable photos is up at start ends the program as closing its
// window does: the box goes, the work folder is removed, the exit is a normal one.
TEST(AlbixInstances, TermDuringABoxEndsTheProgramUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path home = freshHome("albix-term-box-test");
    writePhoto(home / "good.jpg", Qt::darkCyan);
    std::ofstream(home / "bad.jpg") << "no photo";
    std::ofstream(home / "photos.txt", std::ios::binary) << (home / "good.jpg").string() << "\r\n"
                                                         << (home / "bad.jpg").string() << "\r\n";

    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    const Environment env = display.environment(home);
    ChildProcess app;
    ASSERT_TRUE(start(app, ALBIX_PROGRAM, {(home / "photos.txt").string()}, env));
    EndOnExit end(app);
    ASSERT_TRUE(waitUntil([&] { return shownWithCaption(kCaption, env) >= 2 || !app.running(); }))
        << "no box about the unreadable photo came up";
    ASSERT_TRUE(app.running());
    ASSERT_EQ(workFolders(home / "tmp").size(), 1u);

    ASSERT_TRUE(askToEnd(app, 15000)) << "TERM behind a box did not end the program";
    EXPECT_TRUE(app.exitedNormally());
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(workFolders(home / "tmp").empty()) << "the work folder was removed";
}

// Two sessions' instances (each its own run-time folder, so each its own single-instance lock)
// in one temporary folder: each works in a folder of its own, the second one's end leaves the
// first one's work in place, and a later start sweeps only what a killed instance left.
TEST(AlbixInstances, TwoSessionsKeepTheirOwnWorkUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path home = freshHome("albix-two-sessions-test");
    writePhoto(home / "a.jpg", Qt::darkRed);
    std::ofstream(home / "photos.txt", std::ios::binary) << (home / "a.jpg").string() << "\r\n";

    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    const Environment first = display.environment(home / "one");
    Environment second = display.environment(home / "two");
    second.insert("TMPDIR", (home / "one" / "tmp").string());
    const fs::path tmp = home / "one" / "tmp";

    ChildProcess a;
    ASSERT_TRUE(start(a, ALBIX_PROGRAM, {(home / "photos.txt").string()}, first));
    EndOnExit endA(a);
    ASSERT_TRUE(waitForWindow(kCaption, first, &a)) << "the first instance did not come up";
    ASSERT_EQ(workFolders(tmp).size(), 1u);
    const fs::path work = *workFolders(tmp).begin();
    // What the first one's trim and editor put there.
    std::ofstream(work / "1.jpg") << "trimmed";

    ChildProcess b;
    ASSERT_TRUE(start(b, ALBIX_PROGRAM, {}, second));
    {
        EndOnExit endB(b);
        ASSERT_TRUE(waitUntil([&] { return shownWithCaption(kCaption, first) >= 2 || !b.running(); }))
            << "the second session's instance did not come up";
        ASSERT_TRUE(b.running()) << "the second session's start was taken for a second instance";
        EXPECT_EQ(workFolders(tmp).size(), 2u) << "each instance has a folder of its own";
        ASSERT_TRUE(askToEnd(b, 15000));
        EXPECT_TRUE(b.exitedNormally());
    }
    EXPECT_EQ(workFolders(tmp), std::set<fs::path>{work}) << "the second one took only its own folder";
    EXPECT_TRUE(fs::exists(work / "1.jpg")) << "the first one's trimmed photo is still there";
    int reserved = 0;
    for (const auto& e : fs::directory_iterator(work)) reserved += e.path().extension() == ".tmp";
    EXPECT_EQ(reserved, 2) << "and its reserved names";
    EXPECT_TRUE(a.running());

    // A killed instance's folder is swept by the next start, while a running one's stays.
    ::kill(a.pid(), SIGKILL);
    a.waitFor(std::chrono::seconds(10));
    EXPECT_TRUE(fs::exists(work)) << "a killed instance cannot clean up";
    ChildProcess c;
    ASSERT_TRUE(start(c, ALBIX_PROGRAM, {}, first));
    EndOnExit endC(c);
    ASSERT_TRUE(waitForWindow(kCaption, first, &c));
    EXPECT_FALSE(fs::exists(work)) << "the next start removed the killed instance's folder";
    EXPECT_EQ(workFolders(tmp).size(), 1u);
    ASSERT_TRUE(askToEnd(c, 15000));
    EXPECT_TRUE(workFolders(tmp).empty());
}
