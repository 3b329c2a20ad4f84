// The real program on a screen scaled by two under Xvfb: the grid's thumbnails have the screen's
// pixels, so a photo's fine stripes, lost at the unscaled box size, stay sharp.

#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
namespace x = support::xvfb;

namespace {

// Where the first grid box's centre is, in window pixels at scale 1 (15 twips a pixel): the grid
// frame at (6900, 640), its container 50 twips inside the border, the first cell at (100, 100)
// and the box centred in its first 1245 x 1245.
QPoint firstGridBox() {
    const double x0 = 6900 / 15.0 + 1 + (50 + 100 + 622.5) / 15.0;
    const double y0 = 640 / 15.0 + 1 + (50 + 100 + 622.5) / 15.0;
    return QPoint(int(std::lround(x0)), int(std::lround(y0)));
}

// How far neighbouring pixels of a row differ on average: stripes drawn sharp differ a lot,
// stripes blurred into one grey hardly at all.
double rowContrast(const QImage& img, QPoint centre, int halfWidth) {
    double sum = 0;
    int n = 0;
    for (int x = centre.x() - halfWidth; x < centre.x() + halfWidth; ++x) {
        sum += std::abs(qGray(img.pixel(x, centre.y())) - qGray(img.pixel(x + 1, centre.y())));
        ++n;
    }
    return n ? sum / n : 0;
}

}  // namespace

TEST(AlbixScaledScreen, GridThumbnailsHaveTheScreensPixels) {
    for (const char* p : {"Xvfb", "xwininfo", "import"})
        if (!x::have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path home = fs::path(ALBIX_BINARY_DIR) / "albix-scaled-screen-xvfb-test";
    fs::remove_all(home);
    fs::create_directories(home);
    // Upright stripes five pixels wide: a box of 83 pixels shrinks them ten times into one
    // grey, the 166 device pixels of a box at scale two keep one pixel a stripe.
    QImage photo(830, 830, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, (x / 5) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const fs::path photoFile = home / "stripes.jpg";
    ASSERT_TRUE(photo.save(QString::fromStdString(photoFile.string()), "JPG", 100));
    std::ofstream(home / "photos.txt", std::ios::binary) << photoFile.string() << "\r\n";

    x::Display display;
    ASSERT_TRUE(display.start(QSize(2800, 2000))) << "Xvfb did not start";
    x::Environment env = display.environment(home);
    env.insert("QT_SCALE_FACTOR", "2");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    platform::system::ChildProcess app;
    x::EndOnExit ender{app};
    ASSERT_TRUE(x::start(app, ALBIX_PROGRAM, {(home / "photos.txt").string()}, env));
    auto main = x::waitForWindow("Albix3.0.0 Quillomatic", env, &app);
    ASSERT_TRUE(main) << "no main window";

    const QPoint centre = firstGridBox() * 2;
    const QString file = QString::fromStdString((home / "shot.png").string());
    // The photo is in the grid once its box is no longer the pane's white.
    ASSERT_TRUE(x::waitForPicture(
        main->id, file, env,
        [&](const QImage& img) {
            return img.width() > centre.x() + 40 && img.height() > centre.y() && qGray(img.pixel(centre)) < 250;
        },
        150))
        << "the photo never reached the grid";
    const QImage img = x::shot(main->id, file, env);
    ASSERT_FALSE(img.isNull());
    EXPECT_GT(img.width(), 1600) << "the window is drawn at twice its size";
    const double contrast = rowContrast(img, centre, 30);
    EXPECT_GT(contrast, 60) << "the stripes are blurred (average step " << contrast << " of 255)";
}
