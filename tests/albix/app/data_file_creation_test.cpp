// "MAKEDB" through the progress window over the real main window: the grid boxes that sit in the
// selected list's container are the slot photos, their Tag the slot's position and length.
#include "albix/app/job_wiring.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/compiler/make_database.h"
#include "albix/startup/data_file.h"
#include "albix/startup/template_source.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QLabel>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using albix::startup::AlbumState;

namespace {

// Each test gets a fresh folder with a fake movie, an album state that points at it, and a main
// window that is loaded and wired for jobs; the window's messages are collected in shown_.
class DataFileCreationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::freshDir("data_file_creation_test");
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        // 900 bytes that begin "FWS"; the reading test checks that exactly these 900 bytes come
        // back out.
        std::string movie(900, 'x');
        movie.replace(0, 3, "FWS");
        std::ofstream(dir_ / "movie.swf", std::ios::binary) << movie;
        state_.DataKey = "Tq7Lm2Xr9";
        state_.MoiveName = (dir_ / "movie.swf").string();
        state_.Dbname = (dir_ / "made.tpe").string();
        window_ = std::make_unique<albix::ui::Frmmain>(state_);
        // Every thumbnail has the size text "64x48", which is what the reader later reports as
        // each slot's crop size.
        window_->setThumbnailLoader([](const std::string&, int, int) {
            albix::ui::Thumbnail t;
            t.picture = QPixmap(8, 8);
            t.sizeText = "64x48";
            return t;
        });
        window_->Form_Load();
        // Set after Form_Load, so from here on messages go to shown_ and tests can check them.
        window_->setMessageSink([this](const QString& t, const QString& x) { shown_.push_back({t, x}); });
        // Without this wiring, runJob has no MakeDatabase job to run.
        albix::app::wireJobs(*window_, state_);
    }
    void TearDown() override {
        window_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A grid box that stands for a slot photo: moved into the selected list's container.
    void addSlot(const std::string& tag) {
        int i = window_->photoLists().addGridEntry(tag);
        // A box moved into the selected list's container counts as a slot photo; boxes left in the
        // grid do not.
        window_->gridPaneEntry(i).box->setParent(window_->selectPane().container());
    }

    fs::path dir_;
    AlbumState state_;
    std::unique_ptr<albix::ui::Frmmain> window_;
    std::vector<std::pair<QString, QString>> shown_;
};

}  // namespace

TEST_F(DataFileCreationTest, TheDispatcherBuildsATemplateTheReaderOpens) {
    addSlot("101,50");
    // Stays in the grid, so the template gets two slots and not three.
    window_->photoLists().addGridEntry((dir_ / "not-a-slot.jpg").string());
    addSlot("401,100");
    ASSERT_TRUE(window_->runJob(albix::compiler::gui::JobAction::MakeDatabase));
    // shown_[0] is read only when the check fails, and then shown_ holds at least one message.
    ASSERT_TRUE(shown_.empty()) << shown_[0].second.toStdString();
    ASSERT_TRUE(fs::exists(state_.Dbname));

    AlbumState read;
    read.DataKey = state_.DataKey;
    read.DataKind = "TPE";
    read.Dbname = state_.Dbname;
    test_support::FakeDataFileServices nw;
    auto source = albix::startup::makeJetTemplateSource(64u << 20);
    albix::startup::DataFileContext ctx{read, nw, *source};
    // The reader writes the template's movie out to TmpMov.tmp.
    auto r = albix::startup::ReadDataFile(ctx, state_.Dbname, (dir_ / "TmpMov.tmp").string(), "Tempete", 3, "");
    ASSERT_EQ(r.kind, albix::startup::DataFileResult::Kind::True) << r.error;
    EXPECT_EQ(read.PictureCount, 2);
    EXPECT_EQ(read.CropSize, (std::vector<std::string>{"64x48", "64x48"}));
    EXPECT_EQ(fs::file_size(dir_ / "TmpMov.tmp"), 900u);
}

TEST_F(DataFileCreationTest, ABadSlotTagShowsTheReportAndWritesNoFile) {
    addSlot("101,50");
    // The first slot starts at 101 and runs 50, so 120 falls within it.
    addSlot("120,10");  // inside the first slot
    // runJob still returns true; the failure shows only in the message.
    ASSERT_TRUE(window_->runJob(albix::compiler::gui::JobAction::MakeDatabase));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].first, QString(albix::compiler::kMakeDatabaseCaption));
    EXPECT_TRUE(shown_[0].second.endsWith(QString("\n") + albix::compiler::kMakeDatabaseFailed))
        << shown_[0].second.toStdString();
    EXPECT_FALSE(fs::exists(state_.Dbname));
    // Only the movie and the config folder may remain.
    for (const auto& e : fs::directory_iterator(dir_))  // no temporary stays behind
        EXPECT_TRUE(e.path().filename() == "movie.swf" || e.path().filename() == "config") << e.path();
}
