// The real program on scaled screens under Xvfb: the preview shows the whole stage of a template's
// movie, letterboxed as at scale 1, and the grid's thumbnails have the screen's pixels, so a
// photo's fine stripes, lost at the unscaled box size, stay sharp.
// Before any Qt header: the template maker has a member named like a Qt keyword macro.
#include "tools/make-template/template_maker.h"

#include "tests/support/swfbuild/swfbuild.h"

#include <algorithm>

namespace {
// A template whose preview is `movie`, its one slot over the background's colour bytes.
bool writeTemplateOf(const std::filesystem::path& out, const std::vector<uint8_t>& movie) {
    const uint8_t background[] = {0x43, 0x02};
    const auto at = std::search(movie.begin(), movie.end(), std::begin(background), std::end(background));
    if (at == movie.end()) return false;
    make_template::TemplateMovie m;
    m.movie = movie;
    m.slots = {{uint32_t(at - movie.begin()) + 3, 3, "800x600"}};
    return make_template::writeTemplate(out, make_template::Kind::Tpe, m,
                                        {"Tq7Lm2Xr9" /* the default key */, std::string("Kz4Pw8Nv1"), "00:10", "Demo"});
}
}  // namespace

#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QThread>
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

// Window coordinates of a control's centre from its place in twips, at a scale.
QPoint at(double left, double top, double width, double height, double scale) {
    return QPoint(int((left + width / 2) / 15 * scale), int((top + height / 2) / 15 * scale));
}

swfbuild::FillStyle solid(uint8_t r, uint8_t g, uint8_t b) {
    swfbuild::FillStyle f;
    f.color = {r, g, b, 255};
    return f;
}

constexpr int kStageW = 320, kStageH = 240;

// Four quadrants (red, green, blue, yellow) with a cyan strip along the right edge and a magenta
// one along the bottom: a picture zoomed in loses the strips and most quadrants.
std::vector<uint8_t> quadrantMovie() {
    swfbuild::MovieBuilder mb(kStageW, kStageH, 12);
    mb.background({40, 40, 40});
    const int32_t hw = kStageW / 2 * 20, hh = kStageH / 2 * 20;
    mb.rectangle(1, 0, 0, hw, hh, solid(255, 0, 0));
    mb.rectangle(2, hw, 0, hw, hh, solid(0, 255, 0));
    mb.rectangle(3, 0, hh, hw, hh, solid(0, 0, 255));
    mb.rectangle(4, hw, hh, hw, hh, solid(255, 255, 0));
    mb.rectangle(5, (kStageW - 20) * 20, 0, 20 * 20, kStageH * 20, solid(0, 255, 255));
    mb.rectangle(6, 0, (kStageH - 15) * 20, (kStageW - 20) * 20, 15 * 20, solid(255, 0, 255));
    for (uint16_t d = 1; d <= 6; ++d) mb.place(d, d);
    for (int k = 0; k < 12; ++k) mb.showFrame();
    return mb.finish();
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

class AlbixScaledPreview : public ::testing::TestWithParam<double> {};

}  // namespace

TEST_P(AlbixScaledPreview, ShowsTheWholeStageLetterboxed) {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xdotool"})
        if (!x::have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";
    const double scale = GetParam();
    const fs::path home =
        fs::path(ALBIX_BINARY_DIR) / ("albix-scaled-preview-xvfb-test-" + std::to_string(int(scale * 100)));
    fs::remove_all(home);
    fs::create_directories(home / "data" / "albix");
    const fs::path demo = home / "demo.tpe";
    ASSERT_TRUE(writeTemplateOf(demo, quadrantMovie()));
    std::ofstream(home / "data" / "albix" / "List.ini", std::ios::binary) << "Demo," << demo.string() << "\r\n";

    x::Display display;
    ASSERT_TRUE(display.start(QSize(2800, 2000))) << "Xvfb did not start";
    x::Environment env = display.environment(home);
    env.insert("QT_SCALE_FACTOR", QString::number(scale).toStdString());
    env.remove("QT_SCREEN_SCALE_FACTORS");
    platform::system::ChildProcess app;
    x::EndOnExit ender{app};
    ASSERT_TRUE(x::start(app, ALBIX_PROGRAM, {}, env));
    auto main = x::waitForWindow("Albix3.0.0 Quillomatic", env, &app);
    ASSERT_TRUE(main) << "no main window";
    QThread::msleep(500);
    auto click = [&](const QString& window, QPoint p) {
        x::click(window, p, env);
        QThread::msleep(150);
    };
    click(main->id, at(1620, 120, 1380, 420, scale));
    auto dialog = x::waitForWindow(QString::fromUtf8("选择模板"), env, &app);
    ASSERT_TRUE(dialog) << "the template dialog did not open";
    QThread::msleep(300);
    click(dialog->id, QPoint(int(60 * scale), int(((420 + 30) / 15 + 26) * scale)));  // the first row
    click(dialog->id, at(4185, 4770, 1245, 495, scale));
    ASSERT_TRUE(x::waitForUnmapped(dialog->id, env)) << "the dialog stayed";

    // The preview (6570 x 4770 twips at (135, 915)) shows the stage "show all", centred, the
    // rest in the movie's background colour.
    const QRectF preview(135 / 15.0 * scale, 915 / 15.0 * scale, 6570 / 15.0 * scale, 4770 / 15.0 * scale);
    const double fit = std::min(preview.width() / kStageW, preview.height() / kStageH);
    const QPointF corner = preview.center() - QPointF(kStageW * fit / 2, kStageH * fit / 2);
    auto onScreen = [&](double sx, double sy) { return (corner + QPointF(sx * fit, sy * fit)).toPoint(); };
    struct Spot {
        double x, y;
        QColor colour;
    };
    const Spot spots[] = {{40, 60, Qt::red},      {240, 60, Qt::green},          {80, 180, Qt::blue},
                          {240, 180, Qt::yellow}, {310, 60, Qt::cyan},           {310, 230, Qt::cyan},
                          {80, 232, Qt::magenta}, {-4, 120, QColor(40, 40, 40)}, {324, 120, QColor(40, 40, 40)}};
    const QString file = QString::fromStdString((home / "shot.png").string());
    std::string seen;
    EXPECT_TRUE(x::waitForPicture(
        main->id, file, env,
        [&](const QImage& img) {
            seen.clear();
            for (const Spot& s : spots) {
                const QColor got = img.pixelColor(onScreen(s.x, s.y));
                if (!near(got, s.colour))
                    seen += " (" + std::to_string(int(s.x)) + "," + std::to_string(int(s.y)) + ") " +
                            got.name().toStdString();
            }
            return seen.empty();
        },
        50))
        << "stage points that show another colour:" << seen;
}

INSTANTIATE_TEST_SUITE_P(Scales, AlbixScaledPreview, ::testing::Values(1.0, 1.5, 2.0),
                         [](const ::testing::TestParamInfo<double>& p) { return std::to_string(int(p.param * 100)); });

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
