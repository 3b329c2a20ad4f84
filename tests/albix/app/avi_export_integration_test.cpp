// The AVI export of a compiled album end to end: a template from the template program, the
// "COMPILE" job with music through LAME, the AVI dialog on the real main window starting the
// converter built beside the program, and ffprobe/ffmpeg judging the AVI it writes.
#include "albix/app/job_wiring.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/startup/data_file.h"
#include "albix/ui/avi_export.h"
#include "albix/ui/export_commands.h"
#include "albix/ui/photo_lists.h"
#include "tests/support/album/template_program.h"
#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace jpeg = testsupport::jpeg;
namespace sup = support::swf;

namespace {

// Runs ffprobe on one stream and turns its key=value lines into a map; `-count_frames` makes
// ffprobe decode the whole stream to fill nb_read_frames. On failure the map is empty, so later
// checks see empty strings instead of crashing.
std::map<std::string, std::string> probe(const std::string& file, const std::string& stream) {
    std::string out;
    std::map<std::string, std::string> m;
    if (sup::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                         "stream=codec_type,width,height,nb_read_frames,duration,sample_rate,channels", "-of",
                         "default=nw=1", file},
                        &out) != 0)
        return m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

}  // namespace

TEST(AviExportIntegration, TheDialogConvertsTheCompiledAlbumWithPictureAndSoundToTheEnd) {
    // The test is skipped rather than failed when any of the three tools is missing.
    for (const char* p : {"lame", "ffprobe", "ffmpeg"})
        if (!sup::programAvailable(p)) GTEST_SKIP() << p << " missing";
    const fs::path dir = test_support::freshDir("avi_export_integration");
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "videos");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The converter's own folders go under this test's folder, and it ends when its job is done.
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    ::setenv("REELCAST_NO_POWEROFF", "1", 1);
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    const fs::path tpl = dir / "demo.tpe";
    albix::startup::AlbumState state;
    // The helper returns an empty string on success and its error text otherwise, which ASSERT_EQ
    // then prints.
    ASSERT_EQ(test_support::twoSlotTemplate(MAKE_TEMPLATE_PROGRAM, dir, state), "");
    state.Dbname = tpl.string();
    state.WorkFolder = (dir / "work").string() + "/";
    state.TempMp3Name = (dir / "work" / "temp.mp3").string();
    state.MovieCopyName = (dir / "work" / "copy.swf").string();
    state.ComPilename = (dir / "album.swf").string();
    state.AppFolder = ALBIX_APP_FOLDER;  // the converter is looked up beside the program
    state.ListFolder = (dir / "lists").string();
    std::string error;
    // A six-second 44.1 kHz stereo tone at 128 kbps, longer than the four-second movie, so the
    // sound can run to the movie's last frame.
    auto music = sup::encodeToneWithLame(44100, 2, 6.0, 128, &error);
    ASSERT_TRUE(music) << error;
    ASSERT_TRUE(jpeg::writeBytes(dir / "music.mp3", *music));
    state.Musicname = (dir / "music.mp3").string();

    const std::string avi = (dir / "videos" / "our trip.avi").string();
    long long pid = 0;
    std::vector<std::vector<std::string>> started;
    {
        albix::ui::Frmmain window(state);
        window.Form_Load();
        std::vector<QString> shown;
        // Messages are collected instead of shown, so none blocks the run; any text here after
        // compiling fails the test.
        window.setMessageSink([&shown](const QString&, const QString& text) { shown.push_back(text); });
        albix::app::wireJobs(window, state);
        for (int i = 0; i < 2; ++i) {
            const fs::path p = dir / ("photo" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(jpeg::writeJpeg(p, jpeg::Picture(400, 300, i ? jpeg::kBlue : jpeg::kRed)));
            window.photoLists().addSelectEntry(p.string());
        }
        ASSERT_TRUE(window.runJob(albix::compiler::gui::JobAction::Compile));
        // shown[0] is only read when the assertion fails, that is when the list is not empty.
        ASSERT_TRUE(shown.empty()) << shown[0].toStdString();
        ASSERT_EQ(window.previewMovie(), state.ComPilename);

        // Stands in for the file dialog: it checks the save dialog's title, filter and flags, then
        // answers with the AVI path as the chosen file.
        window.CommonDialogOpen.answer = [&](const albix::ui::CommonDialog& d, bool save) {
            EXPECT_TRUE(save);
            EXPECT_EQ(d.DialogTitle, QString::fromUtf8("保存Avi"));
            EXPECT_EQ(d.Filter, QString::fromUtf8("Avi媒体文件|*.avi"));
            EXPECT_EQ(d.Flags, 0x201800);
            return QStringList{QString::fromStdString(avi)};
        };
        // Records each argument list and keeps the started converter's pid, which is polled below.
        window.exports().setConverterStarter([&](const std::string& program, const std::vector<std::string>& args) {
            started.push_back(args);
            return albix::ui::startDetached(program, args, &pid);
        });
        // A zero-delay timer fires once openAviExport's modal dialog is running its event loop,
        // because that call does not return until the dialog closes. The Check1 click lands at x =
        // 8, on the box rather than its label.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<albix::ui::frmAvioutput*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            QTest::mouseClick(d->Command1, Qt::LeftButton);
            QTest::mouseClick(d->Check1, Qt::LeftButton, {}, QPoint(8, d->Check1->height() / 2));
            QTest::mouseClick(d->cmdOK, Qt::LeftButton);
        });
        window.exports().openAviExport();
    }
    // Exactly one converter start is expected; the MP3 argument is passed with nothing after it.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{"/SWF:" + state.ComPilename, "/MP3:", "/AVI:" + avi, "/StartNow"}));
    ASSERT_GT(pid, 0);
    // The converter ends by itself once its job is done.
    for (int i = 0; i < 1800 && ::kill(pid_t(pid), 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop above polls up to 1800 × 100 ms, three minutes; signal 0 only tests whether the
    // process still exists.
    ASSERT_NE(::kill(pid_t(pid), 0), 0) << "the converter is still running";

    // The converter numbers its parts from 001. A missing 002 shows the movie went into a single
    // part.
    const std::string part = (dir / "videos" / "our trip001.avi").string();
    ASSERT_TRUE(fs::exists(part));
    EXPECT_FALSE(fs::exists(dir / "videos" / "our trip002.avi"));
    auto video = probe(part, "v:0");
    auto audio = probe(part, "a:0");
    EXPECT_EQ(video["codec_type"], "video");
    EXPECT_EQ(video["width"], "720");
    EXPECT_EQ(video["height"], "576");
    EXPECT_EQ(video["nb_read_frames"], "48");  // every frame of the 4-second movie at 12 frames a second
    EXPECT_EQ(audio["codec_type"], "audio");
    // 22050 Hz is the rate the sound is checked at, though the music was encoded at 44.1 kHz.
    EXPECT_EQ(audio["sample_rate"], "22050");

    // The sound lasts to the picture's end and is not silent there.
    const std::string raw = (dir / "audio.raw").string();
    // Without -ar the audio keeps the AVI's rate, which is checked above to be 22050 Hz, downmixed
    // to one 16-bit channel.
    ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part, "-map", "0:a", "-f", "s16le", "-ac", "1",
                               "-acodec", "pcm_s16le", raw}),
              0);
    auto samples = jpeg::readBytes(raw);
    const double videoSeconds = std::atof(video["duration"].c_str());
    // Two bytes per sample; for example 176400 bytes / 2 / 22050 = 4.0 seconds.
    const double audioSeconds = double(samples.size()) / 2 / 22050;
    EXPECT_NEAR(videoSeconds, 4.0, 1.0 / 12);
    // The sound ends with the last frame.
    EXPECT_NEAR(audioSeconds, videoSeconds, 1.0 / 12) << "audio " << audioSeconds << " s, video " << videoSeconds;
    double sum = 0;
    size_t n = 0;
    // Reads the last 22050 bytes: 11025 samples, half a second at 22050 Hz, two bytes per sample.
    // Their RMS must exceed 300.
    for (size_t i = samples.size() > 22050 ? samples.size() - 22050 : 0; i + 1 < samples.size(); i += 2, ++n) {
        int16_t v = int16_t(samples[i] | samples[i + 1] << 8);
        sum += double(v) * v;
    }
    EXPECT_GT(n, 0u);
    EXPECT_GT(std::sqrt(sum / double(n ? n : 1)), 300.0) << "the last half second is silent";

    // The photos are in the picture: the first one early, the second one late in the movie.
    auto photoPixels = [&](int frame, bool blue) {
        // Decodes one frame to raw RGB and counts pixels that are strongly blue, or strongly red
        // when `blue` is false.
        const std::string rgb = (dir / "frame.rgb").string();
        EXPECT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part, "-vf",
                                   "select=eq(n\\," + std::to_string(frame) + ")", "-frames:v", "1", "-f", "rawvideo",
                                   "-pix_fmt", "rgb24", rgb}),
                  0);
        auto pixels = jpeg::readBytes(rgb);
        // 720 × 576 × 3 = 1,244,160 bytes for one full frame.
        EXPECT_EQ(pixels.size(), size_t(720) * 576 * 3);
        size_t count = 0;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
            int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
            count += blue ? (b > 150 && r < 90 && g < 90) : (r > 150 && g < 90 && b < 90);
        }
        return count;
    };
    // At 12 frames a second, frame 12 lies one second in and frame 40 about 3.3 seconds in. The
    // red first photo must be gone from the late frame.
    EXPECT_GT(photoPixels(12, false), 20000u);
    EXPECT_GT(photoPixels(40, true), 20000u);
    EXPECT_LT(photoPixels(40, false), 1000u);

    ::unsetenv("REELCAST_EXIT_WHEN_IDLE");
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing.
    fs::remove_all(dir, ec);
}
