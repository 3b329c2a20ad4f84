// The real program under Xvfb with a photo list of six photos: the grid shows them with their
// captions; a double click and a drag each add a photo to the selected list; a turn chosen in
// the popup menu shows on the thumbnail and the save-rotations button writes the turned copy;
// the clear button empties the list. Input goes in through xdotool, the screen is read back
// with ImageMagick's import.

#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QImageReader>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

namespace x = support::xvfb;
using x::have;

support::xvfb::Environment gEnv;

QString run(const QString& program, const QStringList& args) { return x::run(program, args, gEnv); }

// The photos of the example list: the shapes scripts/run.sh writes, each one flat colour.
struct Photo {
    int w, h;
    QColor colour;
};
const Photo kPhotos[6] = {{1024, 768, QColor(200, 40, 40)},  {768, 1024, QColor(40, 160, 60)},
                          {1280, 720, QColor(40, 60, 200)},  {800, 800, QColor(200, 180, 30)},
                          {1024, 683, QColor(160, 40, 170)}, {600, 900, QColor(30, 160, 170)}};

bool near(QRgb a, QColor b, int tol = 40) { return test_support::near(a, b, tol); }

// Window geometry at 15 twips a pixel: the grid frame at (6900, 640), the selected list's at
// (2250, 6700); each container 50 twips inside its frame's border; cells of 1445 x 1670 twips
// from (100, 100); a box centred in the first 1245 x 1245 of its cell, the caption 1345 below.
constexpr double kTpp = 15;
QPoint cellCentre(double frameLeft, double frameTop, int column, int row) {
    double x = frameLeft / kTpp + 1 + (50 + 100 + column * 1445 + 622.5) / kTpp;
    double y = frameTop / kTpp + 1 + (50 + 100 + row * 1670 + 622.5) / kTpp;
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}
QPoint gridCell(int i) { return cellCentre(6900, 640, (i - 1) % 5, (i - 1) / 5); }
QPoint listCell(int i) { return cellCentre(2250, 6700, (i - 1) % 8, (i - 1) / 8); }
QPoint inFrame2(double l, double t, double w, double h) {
    return QPoint(int(std::lround((120 + l + w / 2) / kTpp)), int(std::lround((6700 + t + h / 2) / kTpp)));
}

struct Screen {
    QString window;
    QString file;
    QImage shot() { return x::shot(window, file, gEnv); }
    // Waits until `test` holds for a fresh picture of the window.
    bool waitFor(const std::function<bool(const QImage&)>& test, int tries = 150) {
        return x::waitForPicture(window, file, gEnv, test, tries);
    }
    void xdo(const QStringList& args) { run("xdotool", args); }
    void moveTo(QPoint p) { xdo({"mousemove", "--window", window, QString::number(p.x()), QString::number(p.y())}); }
};

// Dark text pixels in the caption strip under a grid photo.
int captionInk(const QImage& img, QPoint boxCentre) {
    int ink = 0;
    for (int y = boxCentre.y() + 45; y < boxCentre.y() + 58; ++y)
        for (int x = boxCentre.x() - 40; x < boxCentre.x() + 40; ++x)
            if (qGray(img.pixel(x, y)) < 110) ++ink;
    return ink;
}

}  // namespace

TEST(AlbixPhotoLists, GridSelectedListTurnsAndClearingUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xdotool"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";

    fs::path home = fs::path(ALBIX_BINARY_DIR) / "albix-lists-xvfb-test";
    fs::remove_all(home);
    fs::create_directories(home / "example");
    std::ofstream list(home / "example" / "photos.txt", std::ios::binary);
    for (int i = 0; i < 6; ++i) {
        QImage img(kPhotos[i].w, kPhotos[i].h, QImage::Format_RGB32);
        img.fill(kPhotos[i].colour);
        fs::path photo = home / "example" / ("photo" + std::to_string(i + 1) + ".jpg");
        ASSERT_TRUE(img.save(QString::fromStdString(photo.string()), "JPG", 90));
        list << photo.string() << "\r\n";
    }
    list.close();

    x::Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    gEnv = display.environment(home);

    platform::system::ChildProcess app;
    ASSERT_TRUE(support::xvfb::start(app, ALBIX_PROGRAM, {(home / "example" / "photos.txt").string()}, gEnv));
    auto main = x::waitForWindow("Albix3.0.0 Quillomatic", gEnv, &app);
    ASSERT_TRUE(main) << "no main window";
    Screen screen{main->id, QString::fromStdString((fs::path(ALBIX_BINARY_DIR) / "albix-lists.png").string())};

    // The grid: six photos in their colours, each with a caption under it.
    ASSERT_TRUE(screen.waitFor([](const QImage& img) { return near(img.pixel(gridCell(6)), kPhotos[5].colour); }))
        << "the sixth photo never reached the grid";
    QImage img = screen.shot();
    for (int i = 1; i <= 6; ++i) {
        EXPECT_TRUE(near(img.pixel(gridCell(i)), kPhotos[i - 1].colour)) << "photo " << i;
        EXPECT_GT(captionInk(img, gridCell(i)), 15) << "caption of photo " << i;
    }
    EXPECT_FALSE(near(img.pixel(gridCell(7)), kPhotos[0].colour)) << "no seventh entry";
    EXPECT_TRUE(near(img.pixel(listCell(1)), Qt::white, 10)) << "the selected list starts empty";

    // A double click on photo 1 adds it to the selected list.
    screen.moveTo(gridCell(1));
    screen.xdo({"click", "--repeat", "2", "--delay", "60", "1"});
    EXPECT_TRUE(screen.waitFor([](const QImage& i) { return near(i.pixel(listCell(1)), kPhotos[0].colour); }))
        << "the double click added nothing";

    // A drag of photo 3 onto the empty part of the selected list adds it as the second photo.
    screen.moveTo(gridCell(3));
    screen.xdo({"mousedown", "1"});
    const QPoint from = gridCell(3), to = listCell(5);
    for (int k = 1; k <= 10; ++k) {
        screen.moveTo(from + (to - from) * k / 10);
        QThread::msleep(30);
    }
    screen.xdo({"mouseup", "1"});
    EXPECT_TRUE(screen.waitFor([](const QImage& i) { return near(i.pixel(listCell(2)), kPhotos[2].colour); }))
        << "the drag added nothing";

    // The popup's "+90" (its first item) turns the first photo's thumbnail: the wide picture
    // becomes tall, so a point above the middle, outside the wide picture, takes its colour.
    const QPoint aboveMiddle = listCell(1) - QPoint(0, 36);
    img = screen.shot();
    EXPECT_FALSE(near(img.pixel(aboveMiddle), kPhotos[0].colour)) << "the wide thumbnail does not reach up there";
    screen.moveTo(listCell(1));
    screen.xdo({"click", "3"});
    QThread::msleep(400);
    screen.xdo({"key", "Down", "Return"});
    EXPECT_TRUE(screen.waitFor([&](const QImage& i) { return near(i.pixel(aboveMiddle), kPhotos[0].colour); }))
        << "the thumbnail did not turn";

    // Saving the turns writes a turned copy of photo 1 into the work folder.
    fs::path work = support::xvfb::albixWorkFolder(home / "tmp");
    ASSERT_FALSE(work.empty()) << "one work folder";
    screen.moveTo(inFrame2(120, 2010, 1740, 420));
    screen.xdo({"click", "1"});
    std::optional<QSize> turned;
    for (int i = 0; i < 100 && !turned; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(work, ec)) {
            std::string name = e.path().filename().string();
            if (name.rfind("if", 0) == 0 && e.path().extension() == ".jpg") {
                QImageReader r(QString::fromStdString(e.path().string()));
                if (r.size().isValid()) turned = r.size();
            }
        }
        if (!turned) QThread::msleep(100);
    }
    ASSERT_TRUE(turned) << "no turned copy was written";
    EXPECT_EQ(*turned, QSize(768, 1024));
    // The user's photo itself is untouched.
    EXPECT_EQ(QImageReader(QString::fromStdString((home / "example" / "photo1.jpg").string())).size(),
              QSize(1024, 768));

    // The clear button empties the list.
    screen.moveTo(inFrame2(120, 1500, 1740, 420));
    screen.xdo({"click", "1"});
    EXPECT_TRUE(screen.waitFor([](const QImage& i) {
        return near(i.pixel(listCell(1)), Qt::white, 10) && near(i.pixel(listCell(2)), Qt::white, 10);
    })) << "the list was not emptied";

    ASSERT_TRUE(support::xvfb::askToEnd(app, 15000));
}
