// The photo editor's window tests again on a real X server (Xvfb, the xcb platform): the editor
// layout, the transforms, the crop frame dragged with the mouse and the save through the
// progress window, with a picture of the editor after a turn and a crop left in the build
// folder (albix-photo-editor.png).

#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

using namespace support::xvfb;

TEST(PhotoEditorOnX, WindowTestsPassOnARealDisplay) {
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    const fs::path home = fs::path(ALBIX_BINARY_DIR) / "photo-editor-xvfb";
    fs::remove_all(home);
    const fs::path shot = fs::path(ALBIX_BINARY_DIR) / "albix-photo-editor.png";
    fs::remove(shot);

    QProcessEnvironment env = display.environment(home);
    env.insert("ALBIX_EDITOR_PICTURE", QString::fromStdString(shot.string()));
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
    EXPECT_GT(colourCount(picture, 5), 10u);
}
