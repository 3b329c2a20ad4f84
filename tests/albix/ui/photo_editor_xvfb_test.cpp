// The photo editor's window tests again on a real X server (Xvfb, the xcb platform): the editor
// layout, the transforms, the crop frame dragged with the mouse and the save through the
// progress window, with a picture of the editor after a turn and a crop left in the build
// folder (albix-photo-editor.png).

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace fs = std::filesystem;

namespace {
struct Display {
    QProcess xvfb;
    QString name;
    bool start() {
        xvfb.setProgram("Xvfb");
        xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        xvfb.start();
        if (!xvfb.waitForStarted(10000)) return false;
        for (int i = 0; i < 200 && !xvfb.canReadLine(); ++i) xvfb.waitForReadyRead(100);
        QString n = QString::fromUtf8(xvfb.readLine()).trimmed();
        if (n.isEmpty()) return false;
        name = ":" + n;
        return true;
    }
    ~Display() {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000)) xvfb.kill();
        xvfb.waitForFinished(5000);
    }
};
} // namespace

TEST(PhotoEditorOnX, WindowTestsPassOnARealDisplay) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    const fs::path home = fs::path(ALBIX_BINARY_DIR) / "photo-editor-xvfb";
    fs::remove_all(home);
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const fs::path shot = fs::path(ALBIX_BINARY_DIR) / "albix-photo-editor.png";
    fs::remove(shot);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "runtime").string()));
    env.insert("ALBIX_EDITOR_PICTURE", QString::fromStdString(shot.string()));
    env.remove("WAYLAND_DISPLAY");
    QProcess tests;
    tests.setProcessEnvironment(env);
    tests.setProcessChannelMode(QProcess::MergedChannels);
    tests.start(PHOTO_EDITOR_TESTS, {"--gtest_filter=PhotoEditor.*"});
    ASSERT_TRUE(tests.waitForStarted(10000));
    ASSERT_TRUE(tests.waitForFinished(240000));
    const QString out = QString::fromUtf8(tests.readAll());
    EXPECT_EQ(tests.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tests.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();

    // The picture: the window was drawn, with the turned and cropped photo in the view.
    QImage picture(QString::fromStdString(shot.string()));
    ASSERT_FALSE(picture.isNull()) << out.toStdString();
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 5)
        for (int x = 0; x < picture.width(); x += 5) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 10u);
}
