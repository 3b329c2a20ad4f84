// The program's "COMPILE" and "MUSIC" jobs with the real tools: a template made by the template
// program, photos of other sizes than the slots, music re-encoded by LAME (found through the
// default settings), and ffprobe judging the album's sound stream.
#include "albix/app/job_wiring.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/data_file.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/music_dialog.h"
#include "albix/ui/photo_lists.h"
#include "tests/support/album/template_program.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;
namespace jpeg = testsupport::jpeg;
namespace sup = support::swf;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, so
// comparisons against it fail rather than throw.
std::vector<uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Prints codec, sample rate and channel count of every audio stream, '|'-separated without keys,
// one line per stream: "mp3|22050|1\n" means exactly one mono MP3 stream at 22050 Hz. A non-zero
// ffprobe exit fails the test, but the output is still returned for the caller's check.
std::string audioOf(const fs::path& movie) {
    std::string out;
    EXPECT_EQ(sup::runProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                               "stream=codec_name,sample_rate,channels", "-of", "compact=p=0:nk=1", movie.string()},
                              &out),
              0)
        << out;
    return out;
}

}  // namespace

TEST(JobWiringIntegration, CompileWithMusicThenNewMusicThroughTheJobs) {
    if (!sup::programAvailable("lame") || !sup::programAvailable("ffprobe")) GTEST_SKIP() << "lame or ffprobe missing";
    const fs::path dir = test_support::freshDir("job_wiring_integration");
    fs::create_directories(dir / "work");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const fs::path tpl = dir / "demo.tpe";
    albix::startup::AlbumState state;
    // An empty string means the template program ran and filled state from the template it wrote;
    // the next checks need two photo slots and a music length, which the music job depends on.
    ASSERT_EQ(test_support::twoSlotTemplate(MAKE_TEMPLATE_PROGRAM, dir, state), "");
    ASSERT_EQ(state.PictureCount, 2);
    ASSERT_FALSE(state.TemplateMusicLength.empty());
    state.Dbname = tpl.string();
    // The work folder is given with its trailing slash.
    state.WorkFolder = (dir / "work").string() + "/";
    state.TempMp3Name = (dir / "work" / "temp.mp3").string();
    state.MovieCopyName = (dir / "work" / "copy.swf").string();
    state.ComPilename = (dir / "album.swf").string();
    std::string error;
    // 44.1 kHz stereo at 128 kbit/s, unlike the 22050 Hz mono the album ends up with, so the check
    // below shows the music was re-encoded rather than copied.
    auto music = sup::encodeToneWithLame(44100, 2, 6.0, 128, &error);
    ASSERT_TRUE(music) << error;
    ASSERT_TRUE(jpeg::writeBytes(dir / "music.mp3", *music));
    state.Musicname = (dir / "music.mp3").string();

    // Every message box text the window shows; empty after a job means no failure was reported.
    std::vector<QString> shown;
    {
        // The window lives in this block so it is gone before the folder is removed at the end.
        albix::ui::Frmmain window(state);
        window.Form_Load();
        window.setMessageSink([&shown](const QString&, const QString& text) { shown.push_back(text); });
        albix::app::wireJobs(window, state);
        // The photos are 400 x 300, not the slot sizes, so the build has to trim them.
        for (int i = 0; i < 2; ++i) {
            const fs::path p = dir / ("photo" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(jpeg::writeJpeg(p, jpeg::Picture(400, 300, i ? jpeg::kBlue : jpeg::kRed)));
            window.photoLists().addSelectEntry(p.string());
        }

        ASSERT_TRUE(window.runJob(albix::compiler::gui::JobAction::Compile));
        // The streamed shown[0] is only evaluated when the assertion fails, so it never reads past
        // an empty vector.
        ASSERT_TRUE(shown.empty()) << shown[0].toStdString();
        const fs::path album = state.ComPilename;
        ASSERT_TRUE(fs::exists(album));
        EXPECT_EQ(audioOf(album), "mp3|22050|1\n");
        // The movie as compiled, before its music was replaced, was kept aside.
        EXPECT_TRUE(fs::exists(state.MovieCopyName));
        // The kept copy differs from the album, so the music was replaced after the copy was
        // taken.
        EXPECT_NE(readAll(state.MovieCopyName), readAll(album));
        EXPECT_EQ(window.previewMovie(), album.string());
        EXPECT_GE(window.moviePreview()->TotalFrames(), 1);

        // Other music for the album shown in the preview.
        auto other = sup::encodeToneWithLame(22050, 1, 5.0, 64, &error);
        ASSERT_TRUE(other) << error;
        ASSERT_TRUE(jpeg::writeBytes(dir / "other.mp3", *other));
        state.Musicname = (dir / "other.mp3").string();
        // The music length label reads as it would once music of 5 seconds is chosen.
        window.setMusicLengthCaption("00:05 / " + QString::fromStdString(state.TemplateMusicLength));
        const auto before = readAll(album);
        ASSERT_TRUE(window.runJob(albix::compiler::gui::JobAction::Music));
        ASSERT_TRUE(shown.empty()) << shown[0].toStdString();
        EXPECT_NE(readAll(album), before);
        // The music job refreshes the copy to the album as it was just before this job.
        EXPECT_EQ(readAll(state.MovieCopyName), before);
        EXPECT_EQ(audioOf(album), "mp3|22050|1\n");
        EXPECT_EQ(window.previewMovie(), album.string());
        EXPECT_TRUE(window.moviePreview()->Playing());
    }
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A ".dma" template carries no music length, so the music job leaves the movie's own sound: the
// user who chose music and pressed 确定 is told why, in the window's language.
TEST(JobWiringIntegration, MusicForATemplateWithoutMusicLengthSaysWhyNothingChanged) {
    if (!sup::programAvailable("lame")) GTEST_SKIP() << "lame missing";
    const fs::path dir = test_support::freshDir("job_wiring_dma_music");
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "app");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    albix::startup::AlbumState state;
    // A DMA data kind with a placeholder key.
    state.DataKey = "unused-for-dma";
    state.DataKind = "DMA";
    state.AppFolder = (dir / "app").string();
    state.ListFolder = state.AppFolder;
    state.WorkFolder = (dir / "work").string() + "/";
    state.TempMp3Name = (dir / "work" / "temp.mp3").string();
    state.MovieCopyName = (dir / "work" / "copy.swf").string();
    const fs::path preview = dir / "preview.swf";
    {
        test_support::FakeDataFileServices ui;
        // One 320 x 240 slot, a 4-second movie and a 22.05 rate; the DMA template written this way
        // leaves TemplateMusicLength empty.
        ASSERT_EQ(test_support::templateFromProgram(MAKE_TEMPLATE_PROGRAM, (dir / "demo.dma").string(),
                                                    {"--slots", "320x240", "--seconds", "4", "--rate", "22.05"},
                                                    preview.string(), state, ui),
                  "");
    }
    ASSERT_TRUE(state.TemplateMusicLength.empty());
    std::string error;
    auto music = sup::encodeToneWithLame(44100, 2, 3.0, 128, &error);
    ASSERT_TRUE(music) << error;
    ASSERT_TRUE(jpeg::writeBytes(dir / "music.mp3", *music));
    const auto before = readAll(preview);

    std::vector<QString> shown, captions;
    {
        albix::ui::Frmmain window(state);
        window.Form_Load();
        window.setMessageSink([&](const QString& caption, const QString& text) {
            captions.push_back(caption);
            shown.push_back(text);
        });
        albix::app::wireJobs(window, state);
        window.moviePreview()->setMovie(preview.string());
        // The label shows no music length for this template before and after the dialog.
        ASSERT_EQ(controlsOf(window).LabelMusicLength->text(), "00:00");
        // Enabled by hand so the click at the end of the block reaches the command.
        controlsOf(window).CommandMusic->setEnabled(true);
        albix::ui::frmMusic& d = window.commands().musicDialog();
        bool chosen = false;
        // Runs once an event loop turns, that is inside the music dialog's own loop started by the
        // click below; if the dialog is not up by then, nothing is chosen and the check after the
        // click fails.
        QTimer::singleShot(0, &d, [&] {
            if (!d.isVisible()) return;
            // The open dialog is answered with the MP3 path instead of being shown.
            window.CommonDialogOpen.answer = [&](const albix::ui::CommonDialog&, bool) {
                return QStringList{QString::fromStdString((dir / "music.mp3").string())};
            };
            QTest::mouseClick(d.Command1, Qt::LeftButton);
            // An ASSERT here only leaves the lambda, so chosen stays false and the check after the
            // click fails.
            ASSERT_EQ(d.ListViewTemplete->topLevelItemCount(), 1);
            QTreeWidgetItem* item = d.ListViewTemplete->topLevelItem(0);
            // Clicking the centre of the one listed item selects it before OK is pressed.
            QTest::mouseClick(d.ListViewTemplete->viewport(), Qt::LeftButton, {},
                              d.ListViewTemplete->visualItemRect(item).center());
            chosen = true;
            QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        });
        // Hides the dialog after 20 seconds so a stuck dialog cannot hold the test forever.
        QTimer::singleShot(20000, &d, [&d] { d.hide(); });
        QTest::mouseClick(controlsOf(window).CommandMusic, Qt::LeftButton);
        ASSERT_TRUE(chosen);
        // The chosen music is recorded even though the movie is left alone.
        EXPECT_EQ(state.Musicname, (dir / "music.mp3").string());
        EXPECT_EQ(controlsOf(window).LabelMusicLength->text(), "00:00");
        EXPECT_EQ(window.previewMovie(), preview.string());
    }
    EXPECT_EQ(readAll(preview), before) << "the movie keeps its own sound";
    // No temporary MP3 was made, so no re-encoding was started.
    EXPECT_FALSE(fs::exists(state.TempMp3Name));
    // Exactly one box: the information message explaining why the music was not used.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], albix::startup::gui::MessageText(albix::resources::msg::kMusicNotForTemplate));
    EXPECT_EQ(captions[0], albix::startup::gui::ResText(albix::resources::text::kInformationCaption));
    std::error_code ec;
    fs::remove_all(dir, ec);
}
