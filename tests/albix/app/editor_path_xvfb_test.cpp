// The real program under Xvfb, the photo editor's whole path with real input: a template whose
// first slot is 600x800 is chosen in the template dialog, a photo goes from the grid into the
// selected list, edit mode is chosen, a double click on the selected photo opens the editor, a
// turn and a crop frame dragged to the top show in the view, Save writes the edited copy at the
// slot's shape, and the selected list's thumbnail shows it. Input goes in through xdotool, the
// window is read back from pictures of it (ImageMagick's import).
// Before any Qt header: the template maker has a member named like a Qt keyword macro.
#include "tools/make-template/template_maker.h"

#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QImageReader>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

namespace xvfb = support::xvfb;
support::xvfb::Environment gEnv;

QString run(const QString& program, const QStringList& args) { return xvfb::run(program, args, gEnv); }

const QColor kRed(210, 30, 30), kBlue(30, 50, 210), kEditorGround(0xE8, 0xE8, 0xE8);

bool near(QRgb a, QColor b, int tol = 40) { return test_support::near(a, b, tol); }

// Window geometry at 15 twips a pixel (the window is 15360 x 10860 twips).
constexpr double kTpp = 15;
QPoint px(double xTwips, double yTwips) {
    return QPoint(int(std::lround(xTwips / kTpp)), int(std::lround(yTwips / kTpp)));
}
// A cell's box centre in a photo list whose frame's top-left is given: the container 50 twips
// inside the frame's border, cells of 1445 x 1670 twips from (100, 100), the box centred in
// the first 1245 x 1245 of its cell.
QPoint cellCentre(double frameLeft, double frameTop, int column) {
    return px(frameLeft + 15 + 50 + 100 + column * 1445 + 622.5, frameTop + 15 + 50 + 100 + 622.5);
}
// The editor: the photo area from (200, 100), 10565 x 10650; the panel from (11065, 60) holds
// the commands and, at (290, 5700) in it, the selected list.
constexpr double kAreaLeft = 200, kAreaTop = 100, kAreaW = 10565, kAreaH = 10650;
constexpr double kPanelLeft = 11065, kPanelTop = 60;
QPoint panelButton(double l, double t, double w, double h) { return px(kPanelLeft + l + w / 2, kPanelTop + t + h / 2); }

struct Screen {
    QString window;
    QString file;
    QImage shot() { return xvfb::shot(window, file, gEnv); }
    bool waitFor(const std::function<bool(const QImage&)>& test, int tries = 100) {
        return xvfb::waitForPicture(window, file, gEnv, test, tries);
    }
    void xdo(const QStringList& args) { run("xdotool", args); }
    void moveTo(QPoint p) { xdo({"mousemove", "--window", window, QString::number(p.x()), QString::number(p.y())}); }
    void click(QPoint p) {
        moveTo(p);
        xdo({"click", "1"});
        QThread::msleep(200);
    }
    void doubleClick(QPoint p) {
        moveTo(p);
        xdo({"click", "--repeat", "2", "--delay", "60", "1"});
    }
};

// The photo in the editor's view: the run of pixels through the area's middle that are not the
// area's ground, across and down.
QRect viewRect(const QImage& img) {
    const QPoint c = px(kAreaLeft + kAreaW / 2, kAreaTop + kAreaH / 2);
    auto photo = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < img.width() && y < img.height() && !near(img.pixel(x, y), kEditorGround, 12);
    };
    if (!photo(c.x(), c.y())) return {};
    int l = c.x(), r = c.x(), t = c.y(), b = c.y();
    while (photo(l - 1, c.y())) --l;
    while (photo(r + 1, c.y())) ++r;
    while (photo(c.x(), t - 1)) --t;
    while (photo(c.x(), b + 1)) ++b;
    return QRect(QPoint(l, t), QPoint(r, b));
}

// Rows of a picture whose middle pixel is red, as a share of its height.
double redShare(const QImage& img, const QRect& r) {
    int red = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) red += near(img.pixel(r.center().x(), y), kRed) ? 1 : 0;
    return double(red) / r.height();
}

}  // namespace

TEST(AlbixEditorPath, TurnCropSaveAndThumbnailInTheRealProgramUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xdotool"})
        if (!xvfb::have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";

    const fs::path home = fs::path(ALBIX_BINARY_DIR) / "albix-editor-path-xvfb-test";
    fs::remove_all(home);
    for (const char* d : {"app", "example"}) fs::create_directories(home / d);
    // The program's own folder holds its template list.
    fs::copy_file(ALBIX_PROGRAM, home / "app" / "albix");
    fs::permissions(home / "app" / "albix", fs::perms::owner_all);

    // A wide photo, red on the left and blue on the right: a quarter turn puts one colour on
    // top of the other, and a crop shows in how much of each is left.
    const fs::path photo = home / "example" / "photo1.jpg";
    {
        QImage img(1200, 800, QImage::Format_RGB32);
        img.fill(kBlue);
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 600; ++x) img.setPixel(x, y, kRed.rgb());
        ASSERT_TRUE(img.save(QString::fromStdString(photo.string()), "JPG", 95));
        std::ofstream(home / "example" / "photos.txt", std::ios::binary) << photo.string() << "\r\n";
    }
    const fs::path demo = home / "demo.tpe";
    std::string error;
    ASSERT_TRUE(make_template::writeTemplate(
        demo, make_template::Kind::Tpe, make_template::placeholderMovie({"600x800", "800x600"}),
        {"Tq7Lm2Xr9" /* the default key */, std::string("Kz4Pw8Nv1"), "03:25", "Demo"}, &error))
        << error;
    std::ofstream(home / "app" / "List.ini", std::ios::binary) << "Demo," << demo.string() << "\r\n";

    xvfb::Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    gEnv = display.environment(home);

    platform::system::ChildProcess app;
    xvfb::EndOnExit ender{app};
    ASSERT_TRUE(support::xvfb::start(app, (home / "app" / "albix").string(),
                                     {(home / "example" / "photos.txt").string()}, gEnv));
    auto mainWindow = xvfb::waitForWindow("Albix3.0.0 Quillomatic", gEnv, &app);
    ASSERT_TRUE(mainWindow) << "no main window";
    Screen screen{mainWindow->id,
                  QString::fromStdString((fs::path(ALBIX_BINARY_DIR) / "albix-editor-path.png").string())};
    const QPoint gridPhoto = cellCentre(6900, 640, 0), listPhoto = cellCentre(2250, 6700, 0);
    ASSERT_TRUE(screen.waitFor([&](const QImage& i) { return near(i.pixel(gridPhoto - QPoint(20, 0)), kRed); }))
        << "the photo never reached the grid";

    // The template dialog: the demo template (its first row), then OK.
    screen.click(px(1620 + 690, 120 + 210));
    auto dialog = xvfb::waitForWindow(QString::fromUtf8("选择模板"), gEnv, &app);
    ASSERT_TRUE(dialog) << "the template dialog did not open";
    QThread::msleep(300);
    xvfb::click(dialog->id, QPoint(60, (420 + 30) / 15 + 26), gEnv);
    QThread::msleep(200);
    xvfb::click(dialog->id, QPoint(int((4185 + 1245 / 2) / 15), int((4770 + 495 / 2) / 15)), gEnv);
    ASSERT_TRUE(xvfb::waitForUnmapped(dialog->id, gEnv)) << "the template dialog stayed";
    QThread::msleep(500);

    // The photo into the selected list, edit mode, and a double click on the selected photo.
    screen.doubleClick(gridPhoto);
    ASSERT_TRUE(screen.waitFor([&](const QImage& i) { return near(i.pixel(listPhoto - QPoint(20, 0)), kRed); }))
        << "the photo did not reach the selected list";
    screen.click(px(120 + 120 + 150, 6700 + 1050 + 150));  // the edit mode's button
    screen.doubleClick(listPhoto);

    // The editor shows the wide photo: red left, blue right, in the photo's shape.
    QRect view;
    ASSERT_TRUE(screen.waitFor([&](const QImage& i) {
        view = viewRect(i);
        return view.width() > 600 && near(i.pixel(view.center() - QPoint(view.width() / 4, 0)), kRed) &&
               near(i.pixel(view.center() + QPoint(view.width() / 4, 0)), kBlue);
    })) << "the editor did not show the photo";
    EXPECT_NEAR(double(view.width()) / view.height(), 1.5, 0.02);

    // Turn: the view becomes tall, red on top (the turn is clockwise).
    screen.click(panelButton(1230, 1590, 795, 555));
    QImage img;
    ASSERT_TRUE(screen.waitFor([&](const QImage& i) {
        view = viewRect(i);
        img = i;
        return view.height() > view.width();
    })) << "the turn did not show";
    EXPECT_NEAR(double(view.width()) / view.height(), 2.0 / 3.0, 0.02);
    EXPECT_TRUE(near(img.pixel(view.center() - QPoint(0, view.height() / 4)), kRed)) << "red is on top";
    EXPECT_TRUE(near(img.pixel(view.center() + QPoint(0, view.height() / 4)), kBlue)) << "blue below";
    const QRect turned = view;

    // The crop: the frame at the slot's shape, dragged up until it stops at the top edge, applied.
    screen.click(panelButton(1260, 2670, 1545, 465));
    QThread::msleep(300);
    screen.moveTo(turned.center());
    screen.xdo({"mousedown", "1"});
    for (int k = 1; k <= 8; ++k) {
        screen.moveTo(turned.center() - QPoint(0, 12 * k));
        QThread::msleep(30);
    }
    screen.xdo({"mouseup", "1"});
    QThread::msleep(200);
    screen.click(panelButton(990 + 60, 600 + 3150, 2085, 400));  // apply, in the crop panel
    ASSERT_TRUE(screen.waitFor([&](const QImage& i) {
        view = viewRect(i);
        img = i;
        return view.isValid() && view.height() < turned.height() - 20;
    })) << "the crop did not show";
    // At the slot's 3:4, the whole width kept; the top of the turned photo, so more red than blue.
    EXPECT_NEAR(double(view.width()) / view.height(), 0.75, 0.02);
    EXPECT_NEAR(view.width(), turned.width(), 2);
    EXPECT_NEAR(redShare(img, view), 600.0 / 1067.0, 0.03);

    // Save: the edited copy goes into the work folder at the slot's shape.
    const fs::path work = xvfb::albixWorkFolder(home / "tmp");
    ASSERT_FALSE(work.empty()) << "one work folder";
    screen.click(panelButton(1260, 3180, 1545, 465));
    std::optional<fs::path> copy;
    for (int i = 0; i < 150 && !copy; ++i) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(work, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("if", 0) == 0 && e.path().extension() == ".jpg" &&
                QImageReader(QString::fromStdString(e.path().string())).size().isValid())
                copy = e.path();
        }
        if (!copy) QThread::msleep(100);
    }
    ASSERT_TRUE(copy) << "no edited copy was written";
    const QImage saved(QString::fromStdString(copy->string()));
    ASSERT_FALSE(saved.isNull());
    // The turned photo is 800 x 1200; the crop keeps its width at 3:4.
    EXPECT_EQ(saved.width(), 800);
    EXPECT_NEAR(saved.height(), 1067, 3);
    EXPECT_NEAR(redShare(saved, saved.rect()), 600.0 / 1067.0, 0.01) << "cut from the top of the turned photo";
    EXPECT_TRUE(near(saved.pixel(400, 100), kRed));
    EXPECT_TRUE(near(saved.pixel(400, saved.height() - 100), kBlue));
    // The user's photo is untouched.
    EXPECT_EQ(QImageReader(QString::fromStdString(photo.string())).size(), QSize(1200, 800));

    // The selected list, now in the editor's panel, shows the edited copy: a tall thumbnail,
    // red above blue, where the wide one had red on the left.
    const QPoint thumb = cellCentre(kPanelLeft + 290, kPanelTop + 5700, 0);
    EXPECT_TRUE(screen.waitFor([&](const QImage& i) {
        return near(i.pixel(thumb - QPoint(0, 25)), kRed) && near(i.pixel(thumb + QPoint(0, 25)), kBlue) &&
               !near(i.pixel(thumb - QPoint(36, 0)), kRed) && !near(i.pixel(thumb - QPoint(36, 0)), kBlue);
    })) << "the thumbnail does not show the edited photo";
    // And the editor's preview of the open entry: where the wide one was red on the left and
    // blue on the right, the tall one is red above and blue below.
    const QPoint preview = panelButton(1110, 4890, 540, 555);
    EXPECT_TRUE(screen.waitFor([&](const QImage& i) {
        return near(i.pixel(preview + QPoint(8, -10)), kRed) && near(i.pixel(preview + QPoint(-8, 10)), kBlue);
    })) << "the preview does not show the edited photo";

    ASSERT_TRUE(support::xvfb::askToEnd(app, 15000));
}
