// The program's job table over the real main window: "COMPILE" through the progress window builds
// the album from a generated template and photos and shows it in the preview; "MAKEEXE" heads it
// with the projector built beside the program; failures show their message, cancels nothing.
// Before any Qt header: the template maker has a member named like a Qt keyword macro.
#include "tools/make-template/template_maker.h"

#include "albix/app/job_wiring.h"
#include "albix/compiler/exe_writer.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/compiler/movie_compiler.h"
#include "albix/startup/data_file.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/startup/template_source.h"
#include "albix/ui/avi_export.h"
#include "albix/ui/export_commands.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/photo_lists.h"
#include "platform/projector/appended_movie.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;
namespace jpeg = testsupport::jpeg;
using albix::startup::AlbumState;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Shown {
    QString title, text;
    albix::ui::MessageIcon icon;
};

class JobWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::freshDir("job_wiring_test");
        fs::create_directories(dir_ / "work");
        // Default settings: LAME on PATH, the projector beside the program.
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);

        const fs::path tpl = dir_ / "t.TPE";
        auto movie = make_template::placeholderMovie({"64x48", "48x64"}, 300);
        make_template::TemplateTexts texts{"Tq7Lm2Xr9", std::string("Kz4Pw8Nv1"), "", ""};
        std::string error;
        ASSERT_TRUE(make_template::writeTemplate(tpl, make_template::Kind::Tpe, movie, texts, &error)) << error;
        state_.DataKey = "Tq7Lm2Xr9";
        state_.DataKind = "TPE";
        test_support::FakeDataFileServices nw;
        auto source = albix::startup::makeJetTemplateSource(64u << 20);
        albix::startup::DataFileContext dctx{state_, nw, *source};
        ASSERT_EQ(
            albix::startup::ReadDataFile(dctx, tpl.string(), (dir_ / "preview.swf").string(), "Tempete", 3, "").kind,
            albix::startup::DataFileResult::Kind::True);
        ASSERT_EQ(state_.PictureCount, 2);
        state_.Dbname = tpl.string();
        state_.WorkFolder = (dir_ / "work").string() + "/";
        state_.ListFolder = (dir_ / "lists").string();
        state_.ComPilename = (dir_ / "album.swf").string();

        window_ = std::make_unique<albix::ui::Frmmain>(state_);
        window_->Form_Load();
        window_->setMessageSink([this](const QString& t, const QString& x, albix::ui::MessageIcon i) {
            shown_.push_back({t, x, i});
        });
        state_.AppFolder = ALBIX_APP_FOLDER;
        albix::app::wireJobs(*window_, state_);
    }
    void TearDown() override {
        window_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void addPhotos(int n) {
        const jpeg::Rgb colours[] = {jpeg::kRed, jpeg::kBlue, jpeg::kGreen};
        for (int i = 0; i < n; ++i) {
            const fs::path p = dir_ / ("photo" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(jpeg::writeJpeg(p, jpeg::Picture(160, 120, colours[i % 3])));
            window_->photoLists().addSelectEntry(p.string());
        }
    }

    fs::path dir_;
    AlbumState state_;
    std::unique_ptr<albix::ui::Frmmain> window_;
    std::vector<Shown> shown_;
};

}  // namespace

// The program wires every row that runs a job, and the steps of its own sequences: none of them
// would end as a job that is not wired.
TEST_F(JobWiringTest, EveryRowThatRunsAJobIsWired) {
    const albix::compiler::gui::JobFunctions& f = window_->jobs();
    for (const albix::compiler::gui::JobRow& row : albix::compiler::gui::jobTable()) {
        if (row.kind == albix::compiler::gui::JobKind::Wired) {
            EXPECT_TRUE(f[row.action]) << row.name;
        }
    }
    EXPECT_TRUE(f.CompileMovie);
    EXPECT_TRUE(f.ReplaceSwfMusic);
}

TEST_F(JobWiringTest, CompileShowsTheAlbumAndMakeExeAppendsIt) {
    addPhotos(2);
    window_->setPreviewMovie((dir_ / "preview.swf").string());
    ASSERT_TRUE(window_->runJob(albix::compiler::gui::JobAction::Compile));
    ASSERT_TRUE(shown_.empty()) << shown_[0].text.toStdString();
    const fs::path album = state_.ComPilename;
    ASSERT_TRUE(fs::exists(album));
    const Bytes movie = readAll(album);
    ASSERT_GT(movie.size(), 8u);
    EXPECT_EQ(movie[0], 'F');
    // Every trimmed photo is in the movie, byte for byte.
    for (int i = 1; i <= 2; ++i) {
        const Bytes photo = readAll(dir_ / "work" / (std::to_string(i) + ".jpg"));
        ASSERT_FALSE(photo.empty());
        EXPECT_NE(std::search(movie.begin(), movie.end(), photo.begin(), photo.end()), movie.end()) << i;
    }
    EXPECT_EQ(window_->previewMovie(), album.string());
    EXPECT_GE(window_->moviePreview()->TotalFrames(), 1);

    state_.MoiveName = album.string();
    state_.MExeName = (dir_ / "album.bin").string();
    ASSERT_TRUE(window_->runJob(albix::compiler::gui::JobAction::MakeExe));
    ASSERT_TRUE(shown_.empty()) << shown_[0].text.toStdString();
    std::string error;
    auto appended = platform::projector::readAppendedMovie(state_.MExeName, 64u << 20, &error);
    ASSERT_TRUE(appended) << error;
    EXPECT_EQ(*appended, movie);
    const Bytes exe = readAll(state_.MExeName);
    const Bytes head = readAll(fs::path(ALBIX_APP_FOLDER) / "projector");
    ASSERT_FALSE(head.empty());
    ASSERT_EQ(exe.size(), head.size() + movie.size() + platform::projector::kTrailerSize);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), exe.begin()));
    EXPECT_NE(fs::status(state_.MExeName).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Each job's failure box with the caption and the icon named for it: the build's, the
// self-running export's and the data file's all show the information icon.
TEST_F(JobWiringTest, FailuresShowTheirMessageUnderTheirCaptionAndIcon) {
    using albix::compiler::gui::JobAction;
    using albix::ui::MessageIcon;
    const QString error219 = albix::startup::gui::ResText(219);
    struct Case {
        const char* what;
        JobAction job;
        std::function<void()> arrange;
        QString caption;
        MessageIcon icon;
        std::string expected;  // part of the text
    };
    const Case cases[] = {
        {"too few photos", JobAction::Compile, [&] { addPhotos(1); }, "Error", MessageIcon::Information,
         albix::compiler::tooFewPhotosMessage(2)},
        // The trimming before the build names a vanished photo in a message of our own.
        {"a photo gone", JobAction::Compile,
         [&] {
             addPhotos(1);  // the same file again: two entries
             fs::remove(dir_ / "photo0.jpg");
         },
         error219, MessageIcon::Warning, (dir_ / "photo0.jpg").string()},
        {"no folder for the album", JobAction::Compile,
         [&] {
             addPhotos(1);  // the file back, a third entry
             state_.ComPilename = (dir_ / "no-such-folder" / "album.swf").string();
         },
         error219, MessageIcon::Information, "no-such-folder"},
        {"no movie to head", JobAction::MakeExe, [&] { state_.MoiveName = (dir_ / "none.swf").string(); }, error219,
         MessageIcon::Information, albix::compiler::missingMovieMessage()},
        {"no data file name", JobAction::MakeDatabase, [&] { state_.Dbname.clear(); }, "ERROR",
         MessageIcon::Information, "Failed to build database file"},
    };
    // What the jobs hand back to the progress window, last one last.
    using albix::compiler::JobContext;
    using albix::compiler::JobResult;
    std::vector<JobResult> results;
    auto& f = window_->jobs();
    for (JobAction a : {JobAction::TrimPhotos, JobAction::MakeExe, JobAction::MakeDatabase})
        f[a] = [inner = f[a], &results](JobContext& job) { return results.emplace_back(inner(job)); };
    f.CompileMovie = [inner = f.CompileMovie, &results](JobContext& job, const std::string& out) {
        return results.emplace_back(inner(job, out));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shown_.clear();
        results.clear();
        c.arrange();
        state_.MExeName = (dir_ / "album.bin").string();
        ASSERT_TRUE(window_->runJob(c.job));
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back().status, JobResult::Status::Failed);
        ASSERT_EQ(shown_.size(), 1u) << "shown once, by the window from the result";
        EXPECT_EQ(shown_[0].text, QString::fromStdString(results.back().message));
        EXPECT_EQ(shown_[0].title, c.caption);
        EXPECT_EQ(shown_[0].icon, c.icon) << shown_[0].text.toStdString();
        EXPECT_NE(shown_[0].text.toStdString().find(c.expected), std::string::npos) << shown_[0].text.toStdString();
        EXPECT_FALSE(fs::exists(state_.ComPilename));
        EXPECT_FALSE(fs::exists(state_.MExeName));
    }
}

namespace {
// A job whose cancel is pressed before it starts.
struct Cancelling final : albix::compiler::JobContext {
    int barValue() const override { return 0; }
    void setBarValue(int) override {}
    void setBarTarget(int) override {}
    void pump() override {
        if (onPump) onPump();
    }
    bool stopNow() const override { return true; }
    std::function<void()> onPump;
};
}  // namespace

// The template's movie goes on playing through a build that cannot write its movie or is
// cancelled; a build over the very file the preview shows takes it away while it writes, and
// shows it again when it ends without replacing it.
TEST_F(JobWiringTest, ABuildThatWritesNothingKeepsThePreviewPlaying) {
    Cancelling cancel;
    addPhotos(2);
    const std::string preview = (dir_ / "preview.swf").string();
    window_->setPreviewMovie(preview);
    window_->previewPlay();
    ASSERT_TRUE(window_->moviePreview()->Playing());

    state_.ComPilename = (dir_ / "no-such-folder" / "album.swf").string();
    ASSERT_TRUE(window_->runJob(albix::compiler::gui::JobAction::Compile));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].text.toStdString().find("no-such-folder"), std::string::npos);
    EXPECT_EQ(window_->previewMovie(), preview);
    EXPECT_TRUE(window_->moviePreview()->Playing());

    EXPECT_FALSE(window_->jobs().CompileMovie(cancel, (dir_ / "album.swf").string()).done());
    EXPECT_FALSE(fs::exists(dir_ / "album.swf"));
    EXPECT_EQ(window_->previewMovie(), preview);
    EXPECT_TRUE(window_->moviePreview()->Playing());

    // Over the shown file: the preview lets go of it before the build writes, and has it back
    // after the cancel, playing as before.
    std::vector<std::string> seen;
    cancel.onPump = [&] { seen.push_back(window_->previewMovie()); };
    const Bytes before = readAll(preview);
    EXPECT_FALSE(window_->jobs().CompileMovie(cancel, preview).done());
    EXPECT_EQ(seen, (std::vector<std::string>{"STOP"}));
    EXPECT_EQ(readAll(preview), before) << "a cancelled build leaves the file as it was";
    EXPECT_EQ(window_->previewMovie(), preview);
    EXPECT_TRUE(window_->moviePreview()->Playing());

    // A stopped preview comes back stopped.
    window_->previewStop();
    EXPECT_FALSE(window_->jobs().CompileMovie(cancel, preview).done());
    EXPECT_EQ(window_->previewMovie(), preview);
    EXPECT_FALSE(window_->moviePreview()->Playing());
}

// The album compiled a second time onto the same name, through the window's buttons, with the
// second build cancelled from the progress window or failing on the template: the first movie
// is intact, the preview shows it again, and the AVI export sends it to the converter.
TEST_F(JobWiringTest, ASecondBuildOntoTheShownMovieThatDoesNotFinishLeavesTheFirstToExport) {
    using albix::compiler::JobContext;
    using albix::compiler::JobResult;
    struct Case {
        const char* what;
        bool cancel;  // else the template is unreadable by then
    } cases[] = {{"cancelled", true}, {"failed", false}};
    addPhotos(2);
    albix::ui::MainControls& c = controlsOf(*window_);
    window_->show();
    const std::string converter = (dir_ / "converter").string();
    std::ofstream(converter) << "#!/bin/false\n";
    fs::permissions(converter, fs::perms::owner_all);
    std::vector<std::vector<std::string>> started;
    window_->exports().setConverterProgram([&] { return converter; });
    window_->exports().setConverterStarter([&](const std::string& program, const std::vector<std::string>& args) {
        EXPECT_EQ(program, converter);
        started.push_back(args);
        return true;
    });
    const std::string album = state_.ComPilename;
    window_->CommonDialogSave.answer = [&](const albix::ui::CommonDialog&, bool save) {
        EXPECT_TRUE(save);
        return QStringList{QString::fromStdString(album)};
    };
    const fs::path tpl = state_.Dbname;
    const Bytes templateBytes = readAll(tpl);
    const auto compile = window_->jobs().CompileMovie;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        shown_.clear();
        started.clear();
        window_->jobs().CompileMovie = compile;
        {
            std::ofstream(tpl, std::ios::binary)
                .write(reinterpret_cast<const char*>(templateBytes.data()), std::streamsize(templateBytes.size()));
        }
        c.CommandMake->setEnabled(true);
        QTest::mouseClick(c.CommandMake, Qt::LeftButton);
        ASSERT_TRUE(shown_.empty()) << shown_[0].text.toStdString();
        ASSERT_EQ(window_->previewMovie(), album);
        ASSERT_TRUE(c.CommandAvi->isEnabled());
        const Bytes first = readAll(album);
        ASSERT_GT(first.size(), 8u);

        if (k.cancel) {
            // Cancel pressed on the progress window as the build starts.
            window_->jobs().CompileMovie = [&](JobContext& job, const std::string& out) {
                auto* progress = dynamic_cast<albix::compiler::gui::frmprograss*>(&job);
                EXPECT_NE(progress, nullptr);
                if (progress) QTest::mouseClick(progress->Command1, Qt::LeftButton);
                return compile(job, out);
            };
        } else {
            std::ofstream(tpl, std::ios::binary | std::ios::trunc) << "no template here";
        }
        QTest::mouseClick(c.CommandMake, Qt::LeftButton);
        EXPECT_EQ(window_->lastJobDone(), false);
        EXPECT_EQ(shown_.empty(), k.cancel);
        EXPECT_EQ(readAll(album), first);
        EXPECT_EQ(window_->previewMovie(), album);
        EXPECT_GE(window_->moviePreview()->TotalFrames(), 1) << "the movie is loaded, not only named";
        EXPECT_EQ(state_.MoiveName, album);
        ASSERT_TRUE(c.CommandAvi->isEnabled());

        QTimer::singleShot(0, [] {
            auto* d = qobject_cast<albix::ui::frmAvioutput*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            QTest::mouseClick(d->cmdOK, Qt::LeftButton);
        });
        QTest::mouseClick(c.CommandAvi, Qt::LeftButton);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], (std::vector<std::string>{"/SWF:" + album, "/MP3:"}));
    }
}

TEST_F(JobWiringTest, ACancelledBuildShowsNothingAndLeavesNoMovie) {
    Cancelling job;
    addPhotos(2);
    using albix::compiler::gui::JobAction;
    ASSERT_TRUE(window_->jobs()[JobAction::TrimPhotos]);
    EXPECT_FALSE(window_->jobs()[JobAction::TrimPhotos](job).done());
    const auto& compile = window_->jobs().CompileMovie;
    ASSERT_TRUE(compile);
    EXPECT_FALSE(compile(job, state_.ComPilename).done());
    EXPECT_TRUE(shown_.empty()) << shown_[0].text.toStdString();
    EXPECT_FALSE(fs::exists(state_.ComPilename));
}
