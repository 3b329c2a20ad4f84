// The real program under Xvfb, driven by mouse clicks: the demo template is chosen in the
// template dialog, the preview plays its movie, play, pause and stop act on it, the music dialog
// chooses a music whose length then shows. What the window shows is read from pictures of it: the
// texts and states of its controls by comparing them with the same controls drawn here.
// Before any Qt header: the template maker has a member named like a Qt keyword macro.
#include "albix/resources/string_table.h"
#include "albix/resources/text_ids.h"
#include "tools/make-template/template_maker.h"

#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

namespace {
// Here, before the Qt headers turn the member's name into nothing.
make_template::TemplateMovie templateMovie(std::vector<uint8_t> bytes, std::vector<make_template::Slot> slotList) {
    make_template::TemplateMovie m;
    m.movie = std::move(bytes);
    m.slots = std::move(slotList);
    return m;
}
}  // namespace

#include "platform/forms/twips.h"
#include "tests/support/xvfb/widget_pictures.h"
#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace {
// The shown text of a table id.
QString shown(int id) {
    const std::string_view t = albix::resources::stringTableEntry(id).value_or("");
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

}  // namespace

namespace fs = std::filesystem;
namespace xvfb = support::xvfb;

namespace {

using namespace support::xvfb;

// Window coordinates of a control's centre from its place in twips (15 twips a pixel here).
QPoint at(double left, double top, double width, double height) {
    return QPoint(int((left + width / 2) / 15), int((top + height / 2) / 15));
}

class Screen {
public:
    Screen(const support::xvfb::Environment& env, fs::path dir) : env_(env), dir_(std::move(dir)) {}
    QImage shot(const QString& window) {
        return xvfb::shot(window, QString::fromStdString((dir_ / ("shot" + std::to_string(n_++) + ".png")).string()),
                          env_);
    }
    void click(const QString& window, QPoint p) {
        xvfb::click(window, p, env_);
        QThread::msleep(150);
    }

private:
    support::xvfb::Environment env_;
    fs::path dir_;
    int n_ = 0;
};

QRgb pixelAt(const QImage& img, int x, int y) { return img.isNull() ? 0 : img.pixel(x, y); }

// The darkest grey inside a button's bevel: its caption's colour, black when it is enabled, grey
// when not (the window system tints the face, so a button drawn here would not match it).
int captionGrey(const QImage& img, QRect button) {
    if (img.isNull()) return -1;
    int darkest = 255;
    const QRect inside = button.adjusted(4, 4, -4, -4);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) darkest = std::min(darkest, qGray(img.pixel(x, y)));
    return darkest;
}

}  // namespace

TEST(AlbixCommands, TemplatePreviewPlayerButtonsAndMusicUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xdotool"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";

    fs::path home = fs::path(ALBIX_BINARY_DIR) / "albix-commands-xvfb-test";
    fs::remove_all(home);
    for (const char* d : {"app", "shots"}) fs::create_directories(home / d);
    // The program's own folder holds its lists.
    fs::copy_file(ALBIX_PROGRAM, home / "app" / "albix");
    fs::permissions(home / "app" / "albix", fs::perms::owner_all);

    // A demo template whose preview changes colour every frame; frames 0 and 1 look alike, so
    // the stop's first frame is one colour however the frames are counted.
    // The colour is a stage-wide shape's (only a movie's first background counts); each frame's
    // background tag stays as the bytes the slots cover.
    swfbuild::MovieBuilder b(550, 400, 12);
    swfbuild::FillStyle white;
    white.color = {255, 255, 255};
    b.rectangle(1, 0, 0, 11000, 8000, white);
    auto colourOf = [](int i) {
        int k = std::max(0, i - 1);
        return swfbuild::Rgba{uint8_t(10 + 2 * k), uint8_t(200 - k), 90};
    };
    for (int i = 0; i < 120; ++i) {
        swfbuild::Rgba c = colourOf(i);
        b.background(c);
        swfbuild::ColorTransform cx;
        cx.mr = cx.mg = cx.mb = 0;
        cx.ar = c.r, cx.ag = c.g, cx.ab = c.b;
        if (i == 0) b.place(1, 1, {}, cx);
        else b.move(1, {}, cx);
        b.showFrame();
    }
    const std::vector<uint8_t> movieBytes = b.finish();
    // Where a frame's background tag lies (code 9, 3 bytes: header 43 02).
    auto backgroundAt = [&](int i) {
        swfbuild::Rgba c = colourOf(i);
        const uint8_t pattern[] = {0x43, 0x02, c.r, c.g, c.b};
        auto it = std::search(movieBytes.begin(), movieBytes.end(), std::begin(pattern), std::end(pattern));
        return size_t(it - movieBytes.begin());
    };
    const size_t slotAt = backgroundAt(2), slot2At = backgroundAt(3);
    ASSERT_LT(slot2At, movieBytes.size());
    // Two slots over the colour bytes of the background tags of frames 2 and 3.
    const make_template::TemplateMovie movie =
        templateMovie(movieBytes, {{uint32_t(slotAt + 3), 3, "800x600"}, {uint32_t(slot2At + 3), 3, "600x800"}});
    const fs::path demo = home / "demo.tpe";
    std::string error;
    ASSERT_TRUE(make_template::writeTemplate(
        demo, make_template::Kind::Tpe, movie,
        {"Tq7Lm2Xr9" /* the default key */, std::string("Kz4Pw8Nv1"), "03:25", "Demo"}, &error))
        << error;
    std::ofstream(home / "app" / "List.ini", std::ios::binary) << "Demo," << demo.string() << "\r\n";
    const fs::path song = home / "song.mp3";
    ASSERT_TRUE(swfbuild::writeBytes(
        song.string(), support::swf::syntheticFrames({support::swf::kMpeg1, 9, 0, false, support::swf::kMono}, 9571)));
    std::ofstream(home / "app" / "MusicList.ini", std::ios::binary) << "Song," << song.string() << "\r\n";

    Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    const support::xvfb::Environment env = display.environment(home);

    platform::system::ChildProcess app;
    xvfb::EndOnExit ender{app};
    ASSERT_TRUE(support::xvfb::start(app, (home / "app" / "albix").string(), {}, env));
    auto main = waitForWindow("Albix3.0.0 Quillomatic", env, &app);
    ASSERT_TRUE(main) << "no main window";
    QThread::msleep(500);
    Screen screen(env, home / "shots");

    // Places in the window (twips): the preview's middle, the counter (in its frame), the music
    // length, the music command.
    const int px = (120 + 3300) / 15, py = (900 + 2400) / 15;
    const QRect counter = platform::forms::twipsRect(120, 2600, 1740, 300, 15, 15)
                              .translated(platform::forms::twipsRect(120, 6700, 1980, 3600, 15, 15).topLeft());
    const QRect musicLength = platform::forms::twipsRect(4200, 5900, 2520, 300, 15, 15);
    // The music command, the template command (enabled from the start) and the photo command
    // (disabled until a template opens).
    const QRect musicButton = platform::forms::twipsRect(120 + 5 * 1500, 120, 1380, 420, 15, 15);
    const QRect templateButton = platform::forms::twipsRect(120 + 1500, 120, 1380, 420, 15, 15);
    const QRect photoButton = platform::forms::twipsRect(120 + 2 * 1500, 120, 1380, 420, 15, 15);
    const Qt::Alignment lengthAlignment = Qt::AlignRight | Qt::AlignVCenter;
    const std::string shots = (home / "shots").string();
    QImage before = screen.shot(main->id);
    ASSERT_FALSE(before.isNull());
    // Before a template: no photos wanted, no music length, the music command disabled.
    EXPECT_EQ(showsPicture(before, counter, labelPicture("0/0", counter.size(), Qt::AlignCenter), shots + "/counter0"),
              "")
        << "the counter shows 0/0";
    EXPECT_EQ(showsPicture(before, musicLength, labelPicture("00:00", musicLength.size(), lengthAlignment),
                           shots + "/length0"),
              "")
        << "the music length shows 00:00";
    EXPECT_LT(captionGrey(before, templateButton), 80) << "an enabled command's caption is dark";
    EXPECT_GT(captionGrey(before, photoButton), 120) << "a disabled command's caption is grey";
    EXPECT_NEAR(captionGrey(before, musicButton), captionGrey(before, photoButton), 16)
        << "the music command is disabled";

    // The template dialog: click the demo template, then OK.
    screen.click(main->id, at(1620, 120, 1380, 420));
    auto dialog = waitForWindow(QString::fromUtf8("选择模板"), env, &app);
    ASSERT_TRUE(dialog) << "the template dialog did not open";
    QThread::msleep(300);
    screen.shot(dialog->id);                                     // kept with the others, to see what was clicked
    screen.click(dialog->id, QPoint(60, (420 + 30) / 15 + 26));  // the first row, under the heading
    screen.click(dialog->id, at(4185, 4770, 1245, 495));
    ASSERT_TRUE(waitForUnmapped(dialog->id, env)) << "the dialog stayed";
    QThread::msleep(800);

    // The preview plays: its colour moves on.
    QImage playing1 = screen.shot(main->id);
    QThread::msleep(600);
    QImage playing2 = screen.shot(main->id);
    EXPECT_NE(pixelAt(playing1, px, py), pixelAt(before, px, py)) << "the preview shows the template's movie";
    EXPECT_NE(pixelAt(playing1, px, py), pixelAt(playing2, px, py)) << "the movie plays";
    // The template wants two photos, none chosen yet (too few: in black); its music is 03:25.
    EXPECT_EQ(showsPicture(playing2, counter, labelPicture("0/2", counter.size(), Qt::AlignCenter, "color: #000000;"),
                           shots + "/counter"),
              "")
        << "the counter shows 0/2";
    EXPECT_NEAR(captionGrey(playing2, musicButton), captionGrey(playing2, templateButton), 16)
        << "the music command is enabled";
    EXPECT_EQ(showsPicture(playing2, musicLength, labelPicture("03:25", musicLength.size(), lengthAlignment),
                           shots + "/length"),
              "")
        << "the template's music length shows";

    // Pause holds the frame; play goes on; stop returns to the first frame.
    const QPoint pause = at(780, 5820, 600, 450), play = at(120, 5820, 600, 450), stop = at(1440, 5820, 600, 450);
    screen.click(main->id, pause);
    QImage paused1 = screen.shot(main->id);
    QThread::msleep(600);
    QImage paused2 = screen.shot(main->id);
    EXPECT_EQ(pixelAt(paused1, px, py), pixelAt(paused2, px, py)) << "pause holds the frame";
    screen.click(main->id, play);
    QThread::msleep(400);
    EXPECT_NE(pixelAt(screen.shot(main->id), px, py), pixelAt(paused2, px, py)) << "play goes on";
    screen.click(main->id, stop);
    QImage stopped1 = screen.shot(main->id);
    QThread::msleep(500);
    QImage stopped2 = screen.shot(main->id);
    EXPECT_EQ(pixelAt(stopped1, px, py), pixelAt(stopped2, px, py)) << "stop stops";
    EXPECT_EQ(qRed(pixelAt(stopped1, px, py)), 10) << "at the first frame";
    EXPECT_EQ(qGreen(pixelAt(stopped1, px, py)), 200);

    // The music dialog: the song, OK. The template has no sound stream for it, so the music step
    // fails and the length beside the preview stays the template's.
    screen.click(main->id, at(120 + 5 * 1500, 120, 1380, 420));
    auto music = waitForWindow(QString::fromUtf8("选择音乐"), env, &app);
    ASSERT_TRUE(music) << "the music dialog did not open";
    QThread::msleep(300);
    screen.shot(music->id);
    screen.click(music->id, QPoint(60, (90 + 600) / 15 + 26));
    screen.click(music->id, at(4215, 5160, 1245, 495));
    ASSERT_TRUE(waitForUnmapped(music->id, env)) << "the music dialog stayed";
    // The template has no sound stream to put the music in: the music step's failure is shown and
    // answered.
    bool messageShown = false;
    for (int i = 0; i < 50 && !messageShown; ++i) {
        auto box = findWindow(shown(albix::resources::text::kErrorCaption), env);
        if (box && isViewable(box->id, env)) {
            messageShown = true;
            run("xdotool", {"key", "--window", box->id, "Return"}, env);
            EXPECT_TRUE(waitForUnmapped(box->id, env)) << "the message stayed after Return";
            break;
        }
        QThread::msleep(100);
    }
    EXPECT_TRUE(messageShown) << "the music step's failure was not shown";
    QThread::msleep(500);
    const QImage after = screen.shot(main->id);
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(showsPicture(after, musicLength, labelPicture("03:25", musicLength.size(), lengthAlignment),
                           shots + "/lengthAfter"),
              "")
        << "a music step that failed changes no length";

    ASSERT_TRUE(support::xvfb::askToEnd(app, 15000));
}
