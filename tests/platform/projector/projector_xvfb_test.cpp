// A self-running album on a virtual X server whose screen is scaled (a scale factor, or the
// desktop's font resolution): the whole stage shows, drawn at the screen's own resolution; and
// on a machine without a sound server the terminal shows none of the sound library's lines.
#include "platform/projector/appended_movie.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/xvfb/xvfb.h"

#include "platform/system/process.h"

#include <QColor>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <regex>

namespace fs = std::filesystem;
using namespace support::xvfb;

namespace {

constexpr int kStageW = 320, kStageH = 240;

swfbuild::FillStyle solid(uint8_t r, uint8_t g, uint8_t b) {
    swfbuild::FillStyle f;
    f.color = {r, g, b, 255};
    return f;
}

// Four quadrants (red, green, blue, yellow), a cyan strip along the right edge and a magenta one
// along the bottom (a picture zoomed in loses them), a white line half a stage pixel wide in the
// red quadrant, and a small black square that moves from frame to frame so that the player keeps
// drawing.
std::vector<uint8_t> quadrantMovie() {
    swfbuild::MovieBuilder mb(kStageW, kStageH, 12);
    mb.background({40, 40, 40});
    const int32_t hw = kStageW / 2 * 20, hh = kStageH / 2 * 20;
    mb.rectangle(1, 0, 0, hw, hh, solid(255, 0, 0));
    mb.rectangle(2, hw, 0, hw, hh, solid(0, 255, 0));
    mb.rectangle(3, 0, hh, hw, hh, solid(0, 0, 255));
    mb.rectangle(4, hw, hh, hw, hh, solid(255, 255, 0));
    mb.rectangle(5, 1610, 0, 10, hh, solid(255, 255, 255));  // x = 80.5 px, 0.5 px wide
    mb.rectangle(6, 0, 0, 200, 200, solid(0, 0, 0));
    mb.rectangle(7, (kStageW - 20) * 20, 0, 20 * 20, kStageH * 20, solid(0, 255, 255));
    mb.rectangle(8, 0, (kStageH - 15) * 20, (kStageW - 20) * 20, 15 * 20, solid(255, 0, 255));
    for (uint16_t d = 1; d <= 5; ++d) mb.place(d, d);
    mb.place(7, 7);
    mb.place(8, 8);
    for (int k = 0; k < 12; ++k) {
        swfbuild::Matrix m;
        m.tx = (200 + 5 * k) * 20;
        m.ty = 190 * 20;
        if (k == 0) mb.place(9, 6, m);
        else mb.move(9, m);
        mb.showFrame();
    }
    return mb.finish();
}

// A copy of the projector with `movie` appended: a self-running album.
fs::path makeAlbum(const fs::path& home, const std::vector<uint8_t>& movie) {
    const fs::path album = home / "album";
    fs::copy_file(PROJECTOR_PROGRAM, album, fs::copy_options::overwrite_existing);
    std::vector<uint8_t> tail = movie;
    const auto trailer = platform::projector::trailerFor(uint32_t(tail.size()));
    tail.insert(tail.end(), trailer.begin(), trailer.end());
    std::ofstream out(album, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    out.close();
    fs::permissions(album, fs::perms::owner_all);
    return album;
}

fs::path freshHome(const std::string& name) {
    fs::path home = fs::path(ALBIX_BINARY_DIR) / name;
    fs::remove_all(home);
    fs::create_directories(home);
    return home;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

// The mapped window with that exact caption (Qt's hidden helper windows carry the name too).
std::optional<Window> viewableWindow(const QString& caption, const Environment& env) {
    const std::string tree = run("xwininfo", {"-root", "-tree"}, env).toStdString();
    const std::regex re("(0x[0-9a-f]+) \"" + caption.toStdString() + "\": \\([^)]*\\)\\s+(\\d+)x(\\d+)");
    for (std::sregex_iterator it(tree.begin(), tree.end(), re), end; it != end; ++it) {
        const QString id = QString::fromStdString((*it)[1]);
        if (isViewable(id, env)) return Window{id, QSize(std::stoi((*it)[2].str()), std::stoi((*it)[3].str()))};
    }
    return std::nullopt;
}

bool haveTools() {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xprop"})
        if (!have(p)) return false;
    return true;
}

struct ScaleCase {
    const char* name;
    const char* scaleFactor;  // QT_SCALE_FACTOR, or none
    const char* xftDpi;       // the desktop's Xft.dpi resource, or none
    double scale;             // device pixels per stage pixel that follow
};

class ScaledScreen : public ::testing::TestWithParam<ScaleCase> {};

}  // namespace

TEST_P(ScaledScreen, TheWholeStageShowsAtTheScreensResolution) {
    if (!haveTools()) GTEST_SKIP() << "a tool is not installed (scripts/install-deps.sh installs them)";
    const ScaleCase& c = GetParam();
    const fs::path home = freshHome(std::string("projector-scaled-") + c.name);
    const fs::path album = makeAlbum(home, quadrantMovie());

    Display display;
    ASSERT_TRUE(display.start(QSize(1600, 1200))) << "Xvfb did not start";
    Environment env = display.environment(home);
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    env.remove("QT_ENABLE_HIGHDPI_SCALING");
    env.insert("PULSE_SERVER", "unix:" + (home / "no-sound-server").string());
    if (c.scaleFactor) env.insert("QT_SCALE_FACTOR", c.scaleFactor);
    if (c.xftDpi) {
        int code = -1;
        run("xprop",
            {"-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
             QString("Xft.dpi:\t%1\n").arg(c.xftDpi)},
            env, &code);
        ASSERT_EQ(code, 0) << "the desktop's resources could not be set";
    }

    ChildProcess app;
    EndOnExit ender{app};
    ASSERT_TRUE(start(app, album.string(), {}, env));
    std::optional<Window> window;
    ASSERT_TRUE(waitUntil([&] { return (window = viewableWindow("album", env)) || !app.running(); }) && window)
        << "the album's window did not show";

    // The window is the stage's size in the desktop's units: device pixels at its scale.
    const QSize expected(int(std::lround(kStageW * c.scale)), int(std::lround(kStageH * c.scale)));
    EXPECT_LE(std::abs(window->size.width() - expected.width()), 1) << window->size.width();
    EXPECT_LE(std::abs(window->size.height() - expected.height()), 1) << window->size.height();

    // Pictures after the player has drawn frames since the first: each shows the four quadrants.
    const QString file = QString::fromStdString((home / "shot.png").string());
    const QImage first = shot(window->id, file, env);
    ASSERT_FALSE(first.isNull());
    const QRect corner(int(195 * c.scale), int(185 * c.scale), int(75 * c.scale), int(20 * c.scale));
    ASSERT_TRUE(waitForPicture(
        window->id, file, env, [&](const QImage& later) { return later.copy(corner) != first.copy(corner); }, 25))
        << "the movie does not play";
    const QImage picture = shot(window->id, file, env);
    ASSERT_FALSE(picture.isNull());
    const double sx = double(picture.width()) / kStageW, sy = double(picture.height()) / kStageH;
    struct Spot {
        int x, y;
        QColor colour;
    };
    for (const Spot& s : {Spot{40, 60, Qt::red}, Spot{240, 60, Qt::green}, Spot{80, 180, Qt::blue},
                          Spot{240, 180, Qt::yellow}, Spot{150, 110, Qt::red}, Spot{280, 170, Qt::yellow},
                          Spot{310, 60, Qt::cyan}, Spot{310, 230, Qt::cyan}, Spot{80, 232, Qt::magenta}}) {
        const QColor got = picture.pixelColor(int(s.x * sx), int(s.y * sy));
        EXPECT_TRUE(near(got, s.colour)) << "stage (" << s.x << "," << s.y << ") shows " << got.name().toStdString()
                                         << ", not " << s.colour.name().toStdString();
    }
    // Half a stage pixel is one device pixel at twice the scale: drawn there, not enlarged.
    if (c.scale == 2) {
        const int y = 60 * 2;
        EXPECT_TRUE(near(picture.pixelColor(161, y), Qt::white)) << picture.pixelColor(161, y).name().toStdString();
        EXPECT_TRUE(near(picture.pixelColor(160, y), Qt::red)) << picture.pixelColor(160, y).name().toStdString();
        EXPECT_TRUE(near(picture.pixelColor(162, y), Qt::red)) << picture.pixelColor(162, y).name().toStdString();
    }
    ASSERT_TRUE(askToEnd(app, 15000)) << "TERM did not end the album";
}

INSTANTIATE_TEST_SUITE_P(Projector, ScaledScreen,
                         ::testing::Values(ScaleCase{"one", nullptr, nullptr, 1},
                                           ScaleCase{"factor1_5", "1.5", nullptr, 1.5},
                                           ScaleCase{"factor2", "2", nullptr, 2},
                                           ScaleCase{"xftdpi192", nullptr, "192", 2}),
                         [](const ::testing::TestParamInfo<ScaleCase>& p) { return std::string(p.param.name); });

TEST(Projector, WithoutASoundServerTheTerminalShowsNoLibraryLines) {
    if (!haveTools()) GTEST_SKIP() << "a tool is not installed (scripts/install-deps.sh installs them)";
    const fs::path home = freshHome("projector-no-sound-server");
    // A movie with a sound stream, as the template program makes it.
    const fs::path movie = home / "movie.swf";
    {
        int code = -1;
        const QString said = run(MAKE_TEMPLATE_PROGRAM,
                                 {QString::fromStdString((home / "t.tpe").string()), "--slots", "320x240", "--seconds",
                                  "6", "--rate", "22.05", "--movie", QString::fromStdString(movie.string())},
                                 Environment(), &code);
        ASSERT_EQ(code, 0) << said.toStdString();
    }
    std::ifstream in(movie, std::ios::binary);
    const fs::path album = makeAlbum(home, std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {}));

    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    Environment env = display.environment(home);
    env.insert("PULSE_SERVER", "unix:" + (home / "no-sound-server").string());
    env.remove("ALBIX_LOG");
    env.remove("QT_MEDIA_BACKEND");
    platform::system::ProcessOptions options = env.options();
    options.outputFile = home / "out.txt";
    options.errorFile = home / "err.txt";
    options.errorToCaller = false;
    ChildProcess app;
    EndOnExit ender{app};
    ASSERT_TRUE(app.start(album.string(), {}, options)) << app.error();
    std::optional<Window> window;
    ASSERT_TRUE(waitUntil([&] { return (window = viewableWindow("album", env)) || !app.running(); }) && window)
        << "the album's window did not show";
    // It plays (and so has tried its sound) before it is asked to end.
    const QString file = QString::fromStdString((home / "shot.png").string());
    const QImage first = shot(window->id, file, env);
    ASSERT_TRUE(waitForPicture(
        window->id, file, env, [&](const QImage& later) { return later != first; }, 25))
        << "the movie does not play";
    ASSERT_TRUE(askToEnd(app, 15000)) << "TERM did not end the album";
    std::ifstream err(home / "err.txt");
    ASSERT_TRUE(err) << "the album's standard error was not kept";
    const std::string said((std::istreambuf_iterator<char>(err)), {});
    EXPECT_EQ(said, "") << "the album's terminal";
}
