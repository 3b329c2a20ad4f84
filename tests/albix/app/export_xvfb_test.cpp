// The real program under Xvfb: a movie opened in the preview and paused, the full-screen player
// over it showing the same frame, Esc back to the preview on that frame; then the AVI dialog
// starts the converter built beside the program, and the AVI it writes plays with picture and
// sound to the end (ffprobe and ffmpeg). Input goes in through xdotool, the screen is read back
// with ImageMagick's import.

#include "albix/resources/string_table.h"
#include "albix/resources/text_ids.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"

#include "tests/support/pixels/pixel_probe.h"
#include "tests/support/xvfb/xvfb.h"

#include <QImage>
#include <QThread>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
namespace sup = support::swf;

namespace {
// The shown text of a table id.
QString shown(int id) {
    const std::string_view t = albix::resources::stringTableEntry(id).value_or("");
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

namespace x = support::xvfb;
using x::have;
using x::waitUntil;

support::xvfb::Environment gEnv;

// The X tools on this test's display.
QString run(const QString& program, const QStringList& args) { return x::run(program, args, gEnv); }
std::optional<QString> findWindow(const QString& caption) {
    auto w = x::findWindow(caption, gEnv);
    return w ? std::optional(w->id) : std::nullopt;
}
std::optional<QString> waitForWindow(const QString& caption) {
    auto w = x::waitForWindow(caption, gEnv);
    return w ? std::optional(w->id) : std::nullopt;
}
QImage shot(const QString& window, const fs::path& file) {
    return x::shot(window, QString::fromStdString(file.string()), gEnv);
}
void click(const QString& window, QPoint p) { x::click(window, p, gEnv); }

// Types a path into the dialog with that caption and accepts it.
bool answerFileDialog(const QString& caption, const std::string& path) {
    auto id = waitForWindow(caption);
    if (!id) return false;
    QThread::msleep(500);
    run("xdotool", {"windowfocus", "--sync", *id});
    run("xdotool", {"key", "ctrl+a"});
    run("xdotool", {"type", "--delay", "20", QString::fromStdString(path)});
    run("xdotool", {"key", "Return"});
    return waitUntil([&] { return !findWindow(caption); });
}

// The centre of a control placed at (l, t, w, h) twips, in pixels at 15 twips a pixel.
QPoint centre(double l, double t, double w, double h) {
    return QPoint(int(std::lround((l + w / 2) / 15)), int(std::lround((t + h / 2) / 15)));
}

constexpr int kRate = 12, kFrames = 48;

// Frame f of the movie: the whole stage in one colour.
QColor frameColour(int f) { return QColor(40 + f * 4, 230 - f * 4, 120); }

bool near(QRgb a, QColor b, int tol = 12) { return test_support::near(a, b, tol); }

// Which frame a colour shows, or -1.
int frameOf(QRgb c) {
    for (int f = 0; f < kFrames; ++f)
        if (near(c, frameColour(f), 2)) return f;
    return -1;
}

// An album-like movie: a stage-sized rectangle whose colour changes every frame, and its music
// as an MP3 sound stream spread over the frames.
std::vector<uint8_t> albumMovie(const std::vector<uint8_t>& mp3) {
    swfbuild::MovieBuilder m(800, 600, kRate);
    m.background({0, 0, 0});
    swfbuild::FillStyle fill;
    fill.color = {0, 0, 0};
    m.rectangle(1, 0, 0, 16000, 12000, fill);
    uint8_t format = (2 << 4) | (2 << 2) | (1 << 1);  // MP3, 22.05 kHz, 16-bit, mono
    m.tag(45, {format, format, 0x80, 0x04, 0, 0});
    auto frames = sup::splitFrames(mp3);
    size_t next = 0;
    for (int f = 0; f < kFrames; ++f) {
        size_t until = frames.size() * size_t(f + 1) / kFrames;
        std::vector<uint8_t> block{0x80, 0x04, 0, 0};
        for (; next < until; ++next) block.insert(block.end(), frames[next].begin(), frames[next].end());
        if (block.size() > 4) m.tag(19, block);
        swfbuild::ColorTransform cx;
        cx.mr = cx.mg = cx.mb = 0;
        QColor c = frameColour(f);
        cx.ar = int16_t(c.red()), cx.ag = int16_t(c.green()), cx.ab = int16_t(c.blue());
        if (f == 0) m.place(1, 1, {}, cx);
        else m.move(1, {}, cx);
        m.showFrame();
    }
    return m.finish();
}

std::map<std::string, std::string> probe(const std::string& file, const std::string& stream) {
    std::string out;
    std::map<std::string, std::string> m;
    if (sup::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                         "stream=codec_type,width,height,nb_read_frames,duration,sample_rate", "-of", "default=nw=1",
                         file},
                        &out) != 0)
        return m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

}  // namespace

TEST(AlbixExport, FullScreenReturnsToTheFrameAndTheAviDialogConvertsUnderXvfb) {
    for (const char* p : {"Xvfb", "xwininfo", "import", "xdotool", "lame", "ffprobe", "ffmpeg"})
        if (!have(p)) GTEST_SKIP() << p << " is not installed (scripts/install-deps.sh installs it)";

    fs::path home = fs::path(ALBIX_BINARY_DIR) / "albix-export-xvfb-test";
    fs::remove_all(home);
    for (const char* d : {"movies", "videos"}) fs::create_directories(home / d);
    std::string error;
    auto mp3 = sup::encodeToneWithLame(22050, 1, double(kFrames) / kRate, 64, &error);
    ASSERT_TRUE(mp3) << error;
    const fs::path movie = home / "movies" / "trip.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie.string(), albumMovie(*mp3)));

    x::Display display;
    ASSERT_TRUE(display.start(QSize(1280, 1024))) << "Xvfb did not start";
    gEnv = display.environment(home);
    // The converter the program starts: no switching off, and it ends when its job is done.
    gEnv.insert("REELCAST_NO_POWEROFF", "1");
    gEnv.insert("REELCAST_EXIT_WHEN_IDLE", "1");

    platform::system::ChildProcess app;
    ASSERT_TRUE(support::xvfb::start(app, ALBIX_PROGRAM, {}, gEnv));
    auto main = waitForWindow("Albix3.0.0 Quillomatic");
    ASSERT_TRUE(main) << run("xwininfo", {"-root", "-tree"}).toStdString();
    QThread::msleep(500);

    // Open the movie: the open-movie command and its file dialog.
    click(*main, centre(120, 120, 1380, 420));
    ASSERT_TRUE(answerFileDialog(shown(albix::resources::text::kOpenMovie), movie.string())) << "no open dialog";
    const QPoint previewCentre = centre(120 + 15, 900 + 15, 6570, 4770);
    const fs::path picture = home / "shot.png";
    ASSERT_TRUE(waitUntil([&] { return frameOf(shot(*main, picture).pixel(previewCentre)) >= 0; }))
        << "the preview shows no frame of the movie";

    // Pause the preview, note its frame.
    click(*main, centre(780, 5820, 600, 450));
    QThread::msleep(500);
    const int paused = frameOf(shot(*main, picture).pixel(previewCentre));
    ASSERT_GE(paused, 0);
    QThread::msleep(500);
    ASSERT_EQ(frameOf(shot(*main, picture).pixel(previewCentre)), paused) << "the preview did not pause";

    // Full screen: the movie over the whole 1280 x 1024 screen, 960 high from 12 down, on that frame.
    click(*main, centre(3420, 5820, 600, 450));
    QImage screen;
    ASSERT_TRUE(waitUntil([&] {
        screen = shot("root", picture);
        return !screen.isNull() && frameOf(screen.pixel(5, 500)) == paused &&
               frameOf(screen.pixel(1275, 500)) == paused;
    })) << "no full-screen picture of frame "
        << paused;
    EXPECT_EQ(frameOf(screen.pixel(640, 14)), paused);
    EXPECT_NE(frameOf(screen.pixel(640, 8)), paused);     // above the movie: black
    EXPECT_NE(frameOf(screen.pixel(640, 1010)), paused);  // the button bar
    QThread::msleep(1000);
    EXPECT_EQ(frameOf(shot("root", picture).pixel(640, 500)), paused) << "the paused movie moved on";

    // Esc: back to the preview, on the same frame and still paused.
    run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return frameOf(shot("root", picture).pixel(1275, 500)) != paused; }))
        << "the full-screen player did not close";
    QThread::msleep(500);
    EXPECT_EQ(frameOf(shot(*main, picture).pixel(previewCentre)), paused);

    // The AVI dialog: a place chosen through its browse button, start at once.
    click(*main, centre(12120, 120, 1380, 420));
    auto dialog = waitForWindow(shown(albix::resources::text::kExportAviCaption));
    ASSERT_TRUE(dialog) << "no AVI dialog";
    QThread::msleep(500);
    click(*dialog, centre(150 + 5970, 180 + 1260, 405, 375));
    const fs::path avi = home / "videos" / "trip video.avi";
    ASSERT_TRUE(answerFileDialog(QString::fromUtf8("保存Avi"), avi.string())) << "no save dialog";
    click(*dialog, QPoint(17, int(std::lround((2340 + 150) / 15.0))));
    click(*dialog, centre(4170, 2340, 1245, 495));
    ASSERT_TRUE(waitUntil([&] { return !findWindow(shown(albix::resources::text::kExportAviCaption)); }))
        << "the dialog stayed";

    // The converter writes the part and ends by itself.
    const fs::path part = home / "videos" / "trip video001.avi";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(part); }, 1800)) << "no AVI part appeared";
    EXPECT_TRUE(waitUntil([&] { return !findWindow("Reelcast"); }, 600)) << "the converter did not end";
    EXPECT_FALSE(fs::exists(home / "videos" / "trip video002.avi"));

    auto video = probe(part.string(), "v:0");
    auto audio = probe(part.string(), "a:0");
    EXPECT_EQ(video["width"], "720");
    EXPECT_EQ(video["height"], "576");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(kFrames));
    EXPECT_EQ(audio["codec_type"], "audio");
    EXPECT_EQ(audio["sample_rate"], "22050");
    const std::string raw = (home / "audio.raw").string();
    ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part.string(), "-map", "0:a", "-f", "s16le",
                               "-acodec", "pcm_s16le", raw}),
              0);
    auto samples = swfbuild::readBytes(raw);
    const double videoSeconds = std::atof(video["duration"].c_str());
    const double audioSeconds = double(samples.size()) / 2 / 22050;
    EXPECT_NEAR(videoSeconds, double(kFrames) / kRate, 1.0 / kRate);
    // The sound ends with the last frame.
    EXPECT_NEAR(audioSeconds, videoSeconds, 1.0 / kRate) << "audio " << audioSeconds << " s, video " << videoSeconds;
    // The last frames show the movie's last colours.
    const std::string rgb = (home / "frame.rgb").string();
    ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part.string(), "-vf",
                               "select=eq(n\\," + std::to_string(kFrames - 1) + ")", "-frames:v", "1", "-f", "rawvideo",
                               "-pix_fmt", "rgb24", rgb}),
              0);
    auto pixels = swfbuild::readBytes(rgb);
    ASSERT_EQ(pixels.size(), size_t(720) * 576 * 3);
    const size_t mid = (288 * 720 + 360) * 3;
    EXPECT_EQ(frameOf(qRgb(pixels[mid], pixels[mid + 1], pixels[mid + 2])), kFrames - 1);

    ASSERT_TRUE(support::xvfb::askToEnd(app, 15000));
}
