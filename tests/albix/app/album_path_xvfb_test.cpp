// The whole album made in the real program under Xvfb, as a new user makes it: the example
// photo list in the grid, the demo template chosen in the template dialog, automatic selection,
// one photo turned and cropped in the editor and saved, trimming, the SWF through the save
// dialog, an MP3 as the music through the music dialog, the self-running program written and
// started, and the AVI through the export dialog and the converter. Input goes in through
// xdotool, the screen is read back with ImageMagick's import; every step leaves a picture under
// test-artifacts/album-path. The outputs are checked with other tools: ffprobe and ffmpeg for
// the SWF and the AVI, swf-render for the photos in the movie's slots.

#include "albix/resources/string_table.h"
#include "albix/resources/text_ids.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
namespace sup = support::swf;

namespace {
// The shown text of a table id.
QString shown(int id) {
    const std::string_view t = albix::resources::stringTableEntry(id).value_or("");
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

namespace xv = support::xvfb;

// Ends a program the test started, if it is still running.

support::xvfb::Environment gEnv;

QString run(const QString& program, const QStringList& args) { return xv::run(program, args, gEnv); }
using xv::have;
using xv::waitUntil;

// A window with that caption that is on screen; hidden dialogs stay in the tree unmapped, and
// a message box may share the main window's caption.
std::optional<QString> findShown(const QString& caption) {
    QString tree = run("xwininfo", {"-root", "-tree"});
    QRegularExpression re("(0x[0-9a-f]+) \"" + QRegularExpression::escape(caption) + "\": \\(");
    for (auto it = re.globalMatch(tree); it.hasNext();) {
        QString id = it.next().captured(1);
        if (xv::isViewable(id, gEnv)) return id;
    }
    return std::nullopt;
}

std::optional<QString> waitForShown(const QString& caption, int tries = 300) {
    std::optional<QString> id;
    waitUntil([&] { return bool(id = findShown(caption)); }, tries);
    return id;
}

bool waitForGone(const QString& caption, int tries = 300) {
    return waitUntil([&] { return !findShown(caption); }, tries);
}

// Window pixels of a control's centre from its place in twips (15 twips a pixel here).
QPoint centre(double l, double t, double w, double h) {
    return QPoint(int(std::lround((l + w / 2) / 15)), int(std::lround((t + h / 2) / 15)));
}

void click(const QString& window, QPoint p) {
    xv::click(window, p, gEnv);
    QThread::msleep(200);
}

void doubleClick(const QString& window, QPoint p) {
    run("xdotool", {"mousemove", "--window", window, QString::number(p.x()), QString::number(p.y())});
    run("xdotool", {"click", "--repeat", "2", "--delay", "60", "1"});
    QThread::msleep(200);
}

// Pictures of each step, kept for whoever looks at a failure.
class Steps {
public:
    explicit Steps(fs::path dir) : dir_(std::move(dir)) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // A step shot again (while waiting for it) keeps its number and its latest picture.
    QImage shot(const QString& window, const std::string& step) {
        if (step != last_) ++n_;
        last_ = step;
        char n[16];
        std::snprintf(n, sizeof n, "%02d-", n_);
        const fs::path file = dir_ / (n + step + ".png");
        return xv::shot(window, QString::fromStdString(file.string()), gEnv);
    }
    fs::path dir() const { return dir_; }

private:
    fs::path dir_;
    std::string last_;
    int n_ = 0;
};

// Types a path into the file dialog with that caption and accepts it.
bool answerFileDialog(Steps& steps, const QString& caption, const std::string& path, const std::string& step) {
    auto id = waitForShown(caption);
    if (!id) return false;
    QThread::msleep(400);
    run("xdotool", {"windowfocus", "--sync", *id});
    run("xdotool", {"key", "ctrl+a"});
    run("xdotool", {"type", "--delay", "15", QString::fromStdString(path)});
    steps.shot(*id, step);
    run("xdotool", {"key", "Return"});
    return waitForGone(caption);
}

// The example photos as scripts/make-example.sh draws them: a vertical gradient from the top
// colour to the bottom colour, the photo's number in the middle.
struct Example {
    int w, h;
    QColor top, bottom;
};
const Example kExamples[6] = {
    {1024, 768, QColor("#3a82c8"), QColor("#f3e0a0")}, {768, 1024, QColor("#2e7d4f"), QColor("#e8f0d0")},
    {1280, 720, QColor("#8c3b3b"), QColor("#f0d8c8")}, {800, 800, QColor("#5b4a8c"), QColor("#e0d8f0")},
    {1024, 683, QColor("#b07a1e"), QColor("#f8ecd0")}, {600, 900, QColor("#1e6f7a"), QColor("#d0ecf0")}};

struct Rgb {
    double r, g, b;
};
Rgb rgbOf(QColor c) { return {double(c.red()), double(c.green()), double(c.blue())}; }

// The mean colour of a small patch.
Rgb patch(const QImage& img, QPoint p) {
    Rgb s{0, 0, 0};
    int n = 0;
    for (int y = p.y() - 2; y <= p.y() + 2; ++y)
        for (int x = p.x() - 2; x <= p.x() + 2; ++x) {
            if (!img.valid(x, y)) continue;
            QRgb c = img.pixel(x, y);
            s.r += qRed(c), s.g += qGreen(c), s.b += qBlue(c);
            ++n;
        }
    if (n) s.r /= n, s.g /= n, s.b /= n;
    return s;
}

double distance(Rgb a, Rgb b) { return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b); }

// How far a colour lies from the gradient between two colours, and where along it (0 to 1).
std::pair<double, double> onGradient(Rgb c, Rgb a, Rgb b) {
    Rgb d{b.r - a.r, b.g - a.g, b.b - a.b};
    double len2 = d.r * d.r + d.g * d.g + d.b * d.b;
    double t = std::clamp(((c.r - a.r) * d.r + (c.g - a.g) * d.g + (c.b - a.b) * d.b) / len2, 0.0, 1.0);
    return {distance(c, Rgb{a.r + t * d.r, a.g + t * d.g, a.b + t * d.b}), t};
}

// Which example photo a picture shows in `r`, and whether its gradient runs across (the photo
// was turned a quarter). Samples lie a fifth in from the edges, clear of the number.
struct Seen {
    int photo = 0;  // 1 to 6, 0 for none
    bool across = false;
    std::string why;
};
Seen whichPhoto(const QImage& img, QRect r) {
    Seen s;
    if (img.isNull()) {
        s.why = "no picture";
        return s;
    }
    auto at = [&](double fx, double fy) {
        return patch(img,
                     QPoint(r.left() + int(std::lround(r.width() * fx)), r.top() + int(std::lround(r.height() * fy))));
    };
    const Rgb upper = at(0.2, 0.2), lower = at(0.2, 0.8), right = at(0.8, 0.2);
    s.across = distance(upper, right) > distance(upper, lower);
    const Rgb first = upper, second = s.across ? right : lower;
    double best = 1e9;
    std::ostringstream why;
    for (int i = 0; i < 6; ++i) {
        auto [d1, t1] = onGradient(first, rgbOf(kExamples[i].top), rgbOf(kExamples[i].bottom));
        auto [d2, t2] = onGradient(second, rgbOf(kExamples[i].top), rgbOf(kExamples[i].bottom));
        why << " photo" << i + 1 << ": off by " << int(d1 + d2) << " spanning " << std::abs(t2 - t1) << ";";
        // Both samples near the photo's gradient and far apart along it.
        if (d1 < 30 && d2 < 30 && std::abs(t2 - t1) > 0.12 && d1 + d2 < best) {
            best = d1 + d2;
            s.photo = i + 1;
        }
    }
    s.why = why.str();
    return s;
}

// Window geometry at 15 twips a pixel: the grid frame at (6900, 640), the selected list's at
// (2250, 6700); each container 50 twips inside its frame's border; cells of 1445 x 1670 twips
// from (100, 100); a box of 1245 twips at the top of its cell.
QPoint cellCentre(double frameLeft, double frameTop, int column, int row) {
    double x = frameLeft / 15 + 1 + (50 + 100 + column * 1445 + 622.5) / 15;
    double y = frameTop / 15 + 1 + (50 + 100 + row * 1670 + 622.5) / 15;
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}
QPoint gridCell(int i) { return cellCentre(6900, 640, (i - 1) % 5, (i - 1) / 5); }
QPoint listCell(int i) { return cellCentre(2250, 6700, (i - 1) % 8, (i - 1) / 8); }
// The middle of a thumbnail, inside every photo shape's thumbnail.
QRect thumbnailMiddle(QPoint c) { return QRect(c.x() - 22, c.y() - 22, 44, 44); }

// Dark text pixels of a label, and the leftmost of them (-1 for none).
std::pair<int, int> ink(const QImage& img, QRect r) {
    int n = 0, left = -1;
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (img.valid(x, y) && qGray(img.pixel(x, y)) < 110) {
                ++n;
                if (left < 0) left = x;
            }
    return {n, left};
}

std::map<std::string, std::string> probe(const std::string& file, const std::string& stream) {
    std::string out;
    std::map<std::string, std::string> m;
    if (sup::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                         "stream=codec_type,codec_name,width,height,nb_read_frames,duration,sample_rate,r_frame_rate",
                         "-of", "default=nw=1", file},
                        &out) != 0)
        return m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

// The sound of a file as 16-bit mono samples at `rate`.
std::vector<int16_t> soundOf(const std::string& file, const fs::path& raw, int rate) {
    std::vector<int16_t> s;
    if (sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", file, "-map", "0:a", "-ac", "1", "-ar",
                         std::to_string(rate), "-f", "s16le", "-acodec", "pcm_s16le", raw.string()}) != 0)
        return s;
    auto bytes = swfbuild::readBytes(raw.string());
    s.resize(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

// The pitch of a pure tone from its zero crossings.
double pitch(const std::vector<int16_t>& s, int rate) {
    if (s.size() < 2) return 0;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return crossings / 2.0 / (double(s.size()) / rate);
}

}  // namespace

TEST(AlbixAlbumPath, PhotosToSwfSelfRunningAlbumAndAviUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xdotool", "lame", "ffprobe", "ffmpeg"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";

    const fs::path home = fs::path(ALBIX_BINARY_DIR) / "albix-album-path-test";
    fs::remove_all(home);
    for (const char* d : {"config/albix", "app", "album"}) fs::create_directories(home / d);
    Steps steps(fs::path(ALBIX_BINARY_DIR) / "test-artifacts" / "album-path");

    // The example the run command writes, by the same script.
    const fs::path example = home / "example";
    std::string out;
    ASSERT_EQ(sup::runProgram({"bash", std::string(ALBIX_SOURCE_DIR) + "/scripts/make-example.sh", example.string(),
                               EXAMPLE_PHOTOS_PROGRAM, MAKE_TEMPLATE_PROGRAM, EXAMPLE_TONE_PROGRAM},
                              &out),
              0)
        << out;
    // The user's photos as they are before the album is made: nothing may change them.
    std::vector<std::vector<uint8_t>> photosBefore;
    for (int i = 1; i <= 6; ++i)
        photosBefore.push_back(swfbuild::readBytes((example / ("photo" + std::to_string(i) + ".jpg")).string()));
    // Its music: an MP3 of half a minute.
    auto exampleMusic = probe((example / "music.mp3").string(), "a:0");
    EXPECT_EQ(exampleMusic["codec_name"], "mp3");
    EXPECT_NEAR(std::atof(exampleMusic["duration"].c_str()), 30, 0.5);
    // The program's folder holds its template and music lists; the projector and the converter
    // are the ones built beside the program.
    fs::copy_file(ALBIX_PROGRAM, home / "app" / "albix");
    fs::permissions(home / "app" / "albix", fs::perms::owner_all);
    std::ofstream(home / "app" / "List.ini", std::ios::binary) << "Demo," << (example / "demo.tpe").string() << "\r\n";
    const fs::path appFolder = fs::path(ALBIX_PROGRAM).parent_path();
    std::ofstream(home / "config" / "albix" / "albix.ini")
        << "[General]\nProjectorProgram=" << (appFolder / "projector").string()
        << "\nConverterProgram=" << (appFolder / "reelcast").string() << "\n";
    // The music chosen here: a 1 kHz tone, 44.1 kHz stereo, longer than the album, so that the
    // movie's sound can be told from the template's.
    const fs::path song = example / "tone.mp3", wav = home / "tone.wav";
    ASSERT_TRUE(swfbuild::writeBytes(wav.string(), sup::wavTone(44100, 2, 20, 1000.0)));
    ASSERT_EQ(sup::runProgram({"lame", "--quiet", "-b", "128", wav.string(), song.string()}), 0);
    std::ofstream(home / "app" / "MusicList.ini", std::ios::binary) << "Tone," << song.string() << "\r\n";

    xv::Display display;
    ASSERT_TRUE(display.start()) << "Xvfb did not start";
    gEnv = display.environment(home);
    // The converter the program starts: no switching off, and it ends when its job is done.
    gEnv.insert("REELCAST_NO_POWEROFF", "1");
    gEnv.insert("REELCAST_EXIT_WHEN_IDLE", "1");

    platform::system::ChildProcess app;
    xv::EndOnExit appEnder{app};
    ASSERT_TRUE(
        support::xvfb::start(app, (home / "app" / "albix").string(), {(example / "photos.txt").string()}, gEnv));
    const QString caption = "Albix3.0.0 Quillomatic";
    auto mainId = waitForShown(caption, 600);
    ASSERT_TRUE(mainId) << "no main window";
    const QString main = *mainId;

    // 1. The grid shows the six example photos.
    QImage img;
    ASSERT_TRUE(waitUntil(
        [&] {
            img = steps.shot(main, "grid");
            return whichPhoto(img, thumbnailMiddle(gridCell(6))).photo == 6;
        },
        100))
        << "the sixth photo never reached the grid";
    for (int i = 1; i <= 6; ++i) {
        Seen s = whichPhoto(img, thumbnailMiddle(gridCell(i)));
        EXPECT_EQ(s.photo, i) << "grid cell " << i << ":" << s.why;
    }
    const QRect musicLength(4200 / 15, 5900 / 15, 2520 / 15, 300 / 15);

    // 2. The template dialog: the demo template, OK. The preview plays it and shows its music length.
    click(main, centre(1620, 120, 1380, 420));
    auto templates = waitForShown(QString::fromUtf8("选择模板"));
    ASSERT_TRUE(templates) << "the template dialog did not open";
    QThread::msleep(300);
    click(*templates, QPoint(60, (420 + 30) / 15 + 26));
    steps.shot(*templates, "template-dialog");
    click(*templates, centre(4185, 4770, 1245, 495));
    ASSERT_TRUE(waitForGone(QString::fromUtf8("选择模板"))) << "the template dialog stayed";
    QThread::msleep(800);
    img = steps.shot(main, "template-chosen");
    const auto templateLength = ink(img, musicLength);
    EXPECT_GT(templateLength.first, 20) << "the template's music length does not show";

    // 3. Automatic selection fills the four slots with four different photos.
    click(main, centre(120 + 3 * 1500, 120, 1380, 420));
    int chosen[5] = {};
    ASSERT_TRUE(waitUntil(
        [&] {
            img = steps.shot(main, "selected");
            for (int k = 1; k <= 4; ++k) chosen[k] = whichPhoto(img, thumbnailMiddle(listCell(k))).photo;
            return chosen[4] != 0;
        },
        50))
        << "automatic selection filled no fourth place";
    for (int k = 1; k <= 4; ++k) {
        ASSERT_NE(chosen[k], 0) << "place " << k;
        for (int j = 1; j < k; ++j) EXPECT_NE(chosen[k], chosen[j]) << "a photo chosen twice";
        EXPECT_FALSE(whichPhoto(img, thumbnailMiddle(listCell(k))).across);
    }
    EXPECT_EQ(whichPhoto(img, thumbnailMiddle(listCell(5))).photo, 0) << "no fifth place";

    // 4. The editor: a double click on the first selected photo (edit mode is the default).
    doubleClick(main, listCell(1));
    // The editor's panel lies at the right of the window: 11065 twips in, 60 down.
    auto inPanel = [](double l, double t, double w, double h) { return centre(11065 + l, 60 + t, w, h); };
    ASSERT_TRUE(waitUntil(
        [&] {
            img = steps.shot(main, "editor");
            // The view of the photo fills the left of the window.
            return whichPhoto(img, QRect(40, 200, 640, 320)).photo == chosen[1];
        },
        50))
        << "the editor does not show the photo";
    // A quarter turn, then the crop to the slot's shape, confirmed.
    click(main, inPanel(2040, 1590, 795, 555));
    QThread::msleep(500);
    steps.shot(main, "editor-turned");
    click(main, inPanel(1260, 2670, 1545, 465));
    QThread::msleep(500);
    steps.shot(main, "editor-crop-frame");
    click(main, inPanel(990 + 60, 600 + 3150, 2085, 400));
    QThread::msleep(500);
    steps.shot(main, "editor-cropped");
    // Save: the selected photo in the panel's list shows the turned picture.
    click(main, inPanel(1260, 3180, 1545, 465));
    const QPoint panelList1 = inPanel(290 + 150, 5700 + 150, 1245, 1245);
    EXPECT_TRUE(waitUntil(
        [&] {
            img = steps.shot(main, "editor-saved");
            Seen s = whichPhoto(img, thumbnailMiddle(panelList1));
            return s.photo == chosen[1] && s.across;
        },
        50))
        << "the saved photo does not show turned in the list";
    // Return to the album.
    click(main, inPanel(1260, 4200, 1545, 465));
    ASSERT_TRUE(waitUntil(
        [&] {
            img = steps.shot(main, "editor-closed");
            Seen s = whichPhoto(img, thumbnailMiddle(listCell(1)));
            return s.photo == chosen[1] && s.across;
        },
        50))
        << "back in the album, the first photo is not the turned one";

    // 5. Trimming fits the photos to the slots' shapes (the second slot is tall, the others
    // wide); they stay where they are.
    click(main, centre(120 + 4 * 1500, 120, 1380, 420));
    auto blank = [](Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; };
    auto slotShaped = [&](const QImage& i, int k) {
        const QPoint c = listCell(k);
        const bool tall = k == 2;
        const QPoint along = tall ? QPoint(0, 36) : QPoint(36, 0), across = tall ? QPoint(36, 0) : QPoint(0, 36);
        return !blank(patch(i, c + along)) && !blank(patch(i, c - along)) && blank(patch(i, c + across)) &&
               blank(patch(i, c - across));
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            img = steps.shot(main, "trimmed");
            for (int k = 1; k <= 4; ++k)
                if (!slotShaped(img, k)) return false;
            return true;
        },
        50))
        << "the selected photos do not have their slots' shapes";
    // The list shows the trimmed photos a moment before the trimming window closes; a click
    // meanwhile would go to that modal window.
    ASSERT_TRUE(waitForGone(shown(albix::resources::text::kTrimCaption))) << "the trimming window stayed";
    for (int k = 1; k <= 4; ++k) {
        Seen s = whichPhoto(img, thumbnailMiddle(listCell(k)));
        EXPECT_EQ(s.photo, chosen[k]) << "place " << k << ":" << s.why;
        EXPECT_EQ(s.across, k == 1) << "place " << k;
    }

    // 6. The SWF through the save dialog.
    const fs::path swf = home / "album" / "my album.swf";
    click(main, centre(120 + 6 * 1500, 120, 1380, 420));
    ASSERT_TRUE(answerFileDialog(steps, shown(albix::resources::text::kExportMovie), swf.string(), "swf-save-dialog"))
        << "no save dialog";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(swf); }, 600)) << "no SWF was written";
    QThread::msleep(1000);
    steps.shot(main, "swf-made");
    const auto templateBytes = swfbuild::readBytes(swf.string());

    // 7. The music dialog: the MP3 replaces the movie's music; its length shows before the template's.
    click(main, centre(120 + 5 * 1500, 120, 1380, 420));
    auto music = waitForShown(QString::fromUtf8("选择音乐"));
    ASSERT_TRUE(music) << "the music dialog did not open";
    QThread::msleep(300);
    click(*music, QPoint(60, (90 + 600) / 15 + 26));
    steps.shot(*music, "music-dialog");
    click(*music, centre(4215, 5160, 1245, 495));
    ASSERT_TRUE(waitForGone(QString::fromUtf8("选择音乐"))) << "the music dialog stayed";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(swf) && swfbuild::readBytes(swf.string()) != templateBytes; }, 300))
        << "the music did not go into the movie";
    QThread::msleep(1000);
    img = steps.shot(main, "music-replaced");
    const auto bothLengths = ink(img, musicLength);
    EXPECT_LT(bothLengths.second, templateLength.second - 30) << "the music's length does not show";

    // The SWF: its pictures and the new music at the template's rate (22.05 kHz, 12 frames a second).
    auto swfVideo = probe(swf.string(), "v:0");
    auto swfAudio = probe(swf.string(), "a:0");
    EXPECT_EQ(swfVideo["r_frame_rate"], "12/1");
    EXPECT_EQ(swfVideo["nb_read_frames"], "4") << "one picture per slot";
    EXPECT_EQ(swfAudio["codec_name"], "mp3");
    EXPECT_EQ(swfAudio["sample_rate"], "22050");
    auto sound = soundOf(swf.string(), home / "swf-sound.raw", 22050);
    EXPECT_NEAR(double(sound.size()) / 22050, 12.0, 0.2) << "the music fills the album's 12 seconds";
    EXPECT_NEAR(pitch(sound, 22050), 1000, 30) << "the music is the user's tone";
    // swf-render: in the middle of each photo's turn (frames 18, 54, 90, 126 of 144) the slot shows the
    // user's photo, the first one turned. The stage is 800 x 800; slot 2 is tall, the others wide.
    for (int k = 1; k <= 4; ++k) {
        const fs::path png = home / ("slot" + std::to_string(k) + ".png");
        ASSERT_EQ(sup::runProgram(
                      {SWF_RENDER_PROGRAM, swf.string(), png.string(), "--frames", std::to_string(36 * (k - 1) + 18)}),
                  0);
        fs::copy_file(png, steps.dir() / ("swf-slot" + std::to_string(k) + ".png"),
                      fs::copy_options::overwrite_existing);
        const QRect slot = k == 2 ? QRect(100, 0, 600, 800) : QRect(0, 100, 800, 600);
        Seen s = whichPhoto(QImage(QString::fromStdString(png.string())), slot);
        EXPECT_EQ(s.photo, chosen[k]) << "slot " << k << ":" << s.why;
        EXPECT_EQ(s.across, k == 1) << "slot " << k;
    }

    // 8. The self-running program through its save dialog, then started.
    const fs::path exe = home / "album" / "my album.exe";
    click(main, centre(120 + 7 * 1500, 120, 1380, 420));
    ASSERT_TRUE(
        answerFileDialog(steps, shown(albix::resources::text::kMakeExeCaption), exe.string(), "exe-save-dialog"))
        << "no save dialog";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(exe); }, 600)) << "no self-running program was written";
    QThread::msleep(500);
    steps.shot(main, "exe-made");
    {
        // The program carries the movie as it is now, music included, and its length at the end.
        const auto exeBytes = swfbuild::readBytes(exe.string()), movieBytes = swfbuild::readBytes(swf.string());
        ASSERT_GT(exeBytes.size(), movieBytes.size() + 8);
        const size_t m = movieBytes.size(), at = exeBytes.size() - 8 - m;
        EXPECT_TRUE(std::equal(movieBytes.begin(), movieBytes.end(), exeBytes.begin() + long(at)));
        const std::vector<uint8_t> trailer{
            0x56, 0x34, 0x12, 0xFA, uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)};
        EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), exeBytes.end() - 8));
    }
    {
        platform::system::ChildProcess album;
        xv::EndOnExit albumEnder{album};
        ASSERT_TRUE(support::xvfb::start(album, exe.string(), {}, gEnv)) << "the self-running program did not start";
        auto win = waitForShown("my album.exe", 300);
        ASSERT_TRUE(win) << "the self-running program shows no window";
        // Its first photo fades in: the middle of the window takes the colours of a photo.
        EXPECT_TRUE(waitUntil(
            [&] {
                QImage w = steps.shot(*win, "self-running");
                return !w.isNull() &&
                       whichPhoto(w, QRect(w.width() / 4, w.height() / 4, w.width() / 2, w.height() / 2)).photo > 0;
            },
            60))
            << "the self-running program shows no photo";
    }

    // 9. The AVI dialog: the default place beside the movie, converted at once.
    click(main, centre(120 + 8 * 1500, 120, 1380, 420));
    auto aviDialog = waitForShown(shown(albix::resources::text::kExportAviCaption));
    ASSERT_TRUE(aviDialog) << "no AVI dialog";
    QThread::msleep(400);
    click(*aviDialog, QPoint(17, int(std::lround((2340 + 150) / 15.0))));
    steps.shot(*aviDialog, "avi-dialog");
    click(*aviDialog, centre(4170, 2340, 1245, 495));
    ASSERT_TRUE(waitForGone(shown(albix::resources::text::kExportAviCaption))) << "the AVI dialog stayed";
    std::optional<fs::path> part;
    auto findPart = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home / "album", ec)) {
            std::string name = e.path().filename().string();
            std::string lower = name;
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "my album001.avi") part = e.path();
        }
        return bool(part);
    };
    ASSERT_TRUE(waitUntil(findPart, 1200)) << "no AVI part appeared beside the movie";
    EXPECT_TRUE(waitUntil([&] { return !findShown("Reelcast"); }, 1200)) << "the converter did not end";
    steps.shot(main, "avi-made");

    auto video = probe(part->string(), "v:0");
    auto audio = probe(part->string(), "a:0");
    EXPECT_EQ(video["width"], "720");
    EXPECT_EQ(video["height"], "576");
    EXPECT_EQ(video["r_frame_rate"], "12/1");
    EXPECT_EQ(video["nb_read_frames"], "144");
    EXPECT_EQ(audio["codec_type"], "audio");
    auto aviSound = soundOf(part->string(), home / "avi-sound.raw", 22050);
    const double videoSeconds = std::atof(video["duration"].c_str());
    EXPECT_NEAR(videoSeconds, 12.0, 1.0 / 12);
    EXPECT_NEAR(double(aviSound.size()) / 22050, videoSeconds, 1.0 / 12) << "the sound lasts as long as the picture";
    EXPECT_NEAR(pitch(aviSound, 22050), 1000, 30) << "the AVI carries the user's music";
    // The AVI's frames in the middle of each turn show the same photos as the movie (the stage
    // fills the height, 576 of 800, centred).
    const std::string frames = (home / "avi-frame%d.png").string();
    ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part->string(), "-vf",
                               "select=eq(n\\,18)+eq(n\\,54)+eq(n\\,90)+eq(n\\,126)", "-vsync", "0", frames}),
              0);
    for (int k = 1; k <= 4; ++k) {
        const fs::path png = home / ("avi-frame" + std::to_string(k) + ".png");
        fs::copy_file(png, steps.dir() / ("avi-frame" + std::to_string(k) + ".png"),
                      fs::copy_options::overwrite_existing);
        const QRect slot = k == 2 ? QRect(72 + 72, 0, 432, 576) : QRect(72, 72, 576, 432);
        Seen s = whichPhoto(QImage(QString::fromStdString(png.string())), slot);
        EXPECT_EQ(s.photo, chosen[k]) << "AVI frame of slot " << k << ":" << s.why;
        EXPECT_EQ(s.across, k == 1) << "AVI frame of slot " << k;
    }

    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(swfbuild::readBytes((example / ("photo" + std::to_string(i) + ".jpg")).string()),
                  photosBefore[size_t(i - 1)])
            << "photo " << i << " was changed";
    // No message was left open on the way.
    EXPECT_FALSE(findShown(shown(albix::resources::text::kErrorCaption)));
    ASSERT_TRUE(support::xvfb::askToEnd(app, 15000));
}
