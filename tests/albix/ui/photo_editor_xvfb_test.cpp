// The photo editor's window tests again on a real X server (Xvfb, the xcb platform): the editor
// layout, the transforms, the crop frame dragged with the mouse and the save through the
// progress window, with a picture of the editor after a turn and a crop left in the build
// folder (albix-photo-editor.png).

#include "tests/support/xvfb/xvfb.h"

#include "platform/system/file_util.h"

#include <QImage>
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

    Environment env = display.environment(home);
    env.insert("ALBIX_EDITOR_PICTURE", shot.string());
    platform::system::ProcessOptions options = env.options();
    options.errorToCaller = false;  // both streams into one file, read below
    options.outputFile = home / "tests-output.txt";
    ChildProcess tests;
    ASSERT_TRUE(tests.start(PHOTO_EDITOR_TESTS, {"--gtest_filter=PhotoEditor.*"}, options)) << tests.error();
    ASSERT_TRUE(tests.waitFor(std::chrono::seconds(240)));
    const QString out = QString::fromStdString(platform::system::readFile(options.outputFile).value_or(""));
    EXPECT_TRUE(tests.exitedNormally());
    EXPECT_EQ(tests.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();

    // The picture: the window was drawn, with the turned and cropped photo in the view.
    QImage picture(QString::fromStdString(shot.string()));
    ASSERT_FALSE(picture.isNull()) << out.toStdString();
    EXPECT_GT(colourCount(picture, 5), 10u);
}
