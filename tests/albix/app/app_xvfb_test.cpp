// The real program under Xvfb: it starts with a photo list, shows its main window under its
// caption, keeps one instance, and removes its work folder when it is asked to end. A picture of
// the main window is left in the build folder (albix-main-window.png).

#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

using namespace support::xvfb;

TEST(AlbixProgram, StartsWithAPhotoListUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo", "import"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";

    fs::path home = fs::path(ALBIX_BINARY_DIR) / "albix-xvfb-test";
    fs::remove_all(home);
    fs::create_directories(home);
    std::ofstream list(home / "photos.txt", std::ios::binary);
    for (int i = 0; i < 3; ++i) {
        QImage img(320 + 80 * i, 240, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(60 * i, 160, 220));
        fs::path photo = home / ("photo" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(img.save(QString::fromStdString(photo.string()), "JPG"));
        list << photo.string() << "\r\n";
    }
    list.close();

    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    const support::xvfb::Environment env = display.environment(home);

    platform::system::ChildProcess app;
    ASSERT_TRUE(support::xvfb::start(app, ALBIX_PROGRAM, {(home / "photos.txt").string()}, env));
    // The splash comes first and is gone when the main window shows.
    EXPECT_TRUE(waitForWindow("Albix", env, &app)) << "no splash window appeared";
    auto window = waitForWindow("Albix3.0.0 Quillomatic", env, &app);
    ASSERT_TRUE(window) << "no main window with the caption appeared; windows:\n"
                        << run("xwininfo", {"-root", "-tree"}, env).toStdString();
    EXPECT_FALSE(findWindow("Albix", env)) << "the splash closed before the main window opened";
    EXPECT_EQ(window->size, QSize(1024, 724));

    // The private work folder with its two reserved names.
    fs::path work = albixWorkFolder(home / "tmp");
    ASSERT_FALSE(work.empty()) << "one work folder";
    struct stat st {};
    ASSERT_EQ(::lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int reserved = 0;
    for (const auto& e : fs::directory_iterator(work)) reserved += e.path().extension() == ".tmp";
    EXPECT_EQ(reserved, 2);

    // A picture of the main window, kept as the test's artifact.
    QThread::msleep(500);  // let the first paint land
    const QString shot = QString::fromStdString((fs::path(ALBIX_BINARY_DIR) / "albix-main-window.png").string());
    int code = -1;
    run("import", {"-window", window->id, shot}, env, &code);
    EXPECT_EQ(code, 0);
    QImage picture(shot);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1024, 724));
    EXPECT_GT(colourCount(picture, 7), 20u) << "the window was drawn";

    // Second starts end: the plain one quietly, the one with a file after raising the first.
    run(ALBIX_PROGRAM, {}, env, &code);
    EXPECT_EQ(code, 0);
    run(ALBIX_PROGRAM, {QString::fromStdString((home / "photos.txt").string())}, env, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(fs::exists(work)) << "a second start leaves the first one's folder alone";

    // Asked to end, the program removes its work folder.
    ASSERT_TRUE(support::xvfb::askToEnd(app, 15000));
    EXPECT_TRUE(app.exitedNormally());
    EXPECT_FALSE(fs::exists(work));
}
