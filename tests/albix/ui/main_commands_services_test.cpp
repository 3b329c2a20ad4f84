// The command row on fake services, with no main window: the jobs it asks for, in what order
// against its dialogs, and what a refused or failed job leaves behind.

#include "albix/startup/album_model.h"
#include "albix/startup/album_state.h"
#include "albix/ui/control_placer.h"
#include "albix/ui/export_starter.h"
#include "albix/ui/file_dialogs.h"
#include "albix/ui/job_runner.h"
#include "albix/ui/main_commands.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/preview_control.h"
#include "albix/ui/preview_slot.h"
#include "albix/ui/user_messages.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace albix::ui;
using albix::startup::JobAction;

namespace {

std::string label(JobAction a) { return "run " + std::to_string(int(a)); }

// The window's side of the commands, written down as a log of what was asked.
class FakeServices : public JobRunner,
                     public UserMessages,
                     public ControlPlacer,
                     public PreviewSlot,
                     public ExportStarter {
public:
    std::vector<std::string> log;
    bool accept = true;                  // false: refused, as while another job runs
    std::optional<bool> outcome = true;  // how an accepted job ends
    std::function<void()> duringJob;     // what the user does while the progress window is up

    bool runJob(JobAction job) override {
        log.push_back(label(job));
        if (!accept) return false;
        if (duringJob) duringJob();
        last_ = outcome;
        return true;
    }
    std::optional<bool> lastJobDone() const override { return last_; }
    // What an earlier job left: a refused start does not change it.
    void lastJobEnded(std::optional<bool> done) { last_ = done; }
    void nameNextJob(JobAction job) override { log.push_back("name " + std::to_string(int(job))); }
    void showMessage(const QString&, const QString& text, MessageIcon) const override {
        messages.push_back(text.toStdString());
    }
    QWidget& surface() override { return surface_; }
    int twipsPerPixelX() const override { return 15; }
    int twipsPerPixelY() const override { return 15; }
    void place(QWidget*, double, double, double, double) override {}
    QPushButton* button(const QString& name, const QString& text, const char*, double, double, double, double,
                        QWidget* parent, bool enabled) override {
        auto* b = new QPushButton(text, parent ? parent : &surface_);
        b->setObjectName(name);
        b->setEnabled(enabled);
        return b;
    }
    PreviewControl* moviePreview() override { return nullptr; }
    void previewPlay() override { log.push_back("play"); }
    void previewStop() override { log.push_back("stop"); }
    std::string previewMovie() const override { return {}; }
    void setPreviewMovie(const std::string&) override {}
    void openFullScreen() override { log.push_back("full screen"); }
    void openAviExport() override { log.push_back("avi export"); }

    mutable std::vector<std::string> messages;

private:
    QWidget surface_;
    std::optional<bool> last_;
};

class MainCommandsServicesTest : public ::testing::Test {
protected:
    MainCommandsServicesTest() {
        for (QPushButton* MainControls::*b :
             {&MainControls::CommandPlay, &MainControls::CmdPause, &MainControls::CommandStop, &MainControls::CmdFF,
              &MainControls::CmdRw, &MainControls::CommandFull, &MainControls::Command5, &MainControls::CommandTemplete,
              &MainControls::CommandReadPhoto, &MainControls::CommandSelect, &MainControls::CommandTrim,
              &MainControls::CommandMake, &MainControls::CommandMusic, &MainControls::CommandEXE,
              &MainControls::CommandAvi, &MainControls::Command6})
            controls_.*b = fake_.button("", "", nullptr, 0, 0, 0, 0, nullptr, false);
        for (CommonDialog* d : {&open_, &save_})
            d->answer = [this](const CommonDialog& dialog, bool save) {
                fake_.log.push_back((save ? "save " : "open ") + dialog.Filter.toStdString());
                return answers_;
            };
        commands_ = std::make_unique<MainCommands>(MainCommands::Services{.model = model_,
                                                                          .jobs = fake_,
                                                                          .messages = fake_,
                                                                          .placer = fake_,
                                                                          .preview = fake_,
                                                                          .exports = fake_,
                                                                          .open = open_,
                                                                          .save = save_,
                                                                          .makeTemplete = [] { return nullptr; },
                                                                          .makeMusic = [] { return nullptr; }},
                                                   controls_);
        for (QPushButton* b : fake_.surface().findChildren<QPushButton*>()) b->setEnabled(true);
        fake_.surface().show();
    }
    ~MainCommandsServicesTest() override { commands_.reset(); }

    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    albix::startup::AlbumState state_;
    albix::startup::AlbumModel model_{state_};
    FakeServices fake_;
    MainControls controls_;
    CommonDialog open_, save_;
    QStringList answers_{"/m/album.swf"};
    std::unique_ptr<MainCommands> commands_;
};

// Each command that asks for a file names its dialog first and starts its job after it.
TEST_F(MainCommandsServicesTest, DialogsComeBeforeTheirJobsAndTheOpenJobIsNamedFirst) {
    struct Case {
        QPushButton* MainControls::*button;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {&MainControls::Command5, {"open Swf file (*.Swf)|*.Swf", label(JobAction::OpenSwf)}},
        {&MainControls::CommandReadPhoto,
         {"name " + std::to_string(int(JobAction::OpenPhotoFiles)), "open jpg file (*.jpg)|*.jpg",
          label(JobAction::OpenPhotoFiles)}},
        {&MainControls::CommandMake, {"save Swf file (*.swf)|*.swf", label(JobAction::Compile)}},
        {&MainControls::CommandEXE, {"save Exe file (*.exe)|*.exe", label(JobAction::MakeExe)}},
        {&MainControls::CommandSelect, {label(JobAction::SelectPhotos)}},
        {&MainControls::CommandTrim, {label(JobAction::TrimPhotos)}},
        {&MainControls::CommandFull, {"full screen"}},
        {&MainControls::CommandAvi, {"avi export"}},
    };
    for (const Case& c : cases) {
        fake_.log.clear();
        click(controls_.*c.button);
        EXPECT_EQ(fake_.log, c.log) << (controls_.*c.button)->objectName().toStdString();
    }
}

// A job the runner refuses (another one is under way) or that does not finish leaves the album
// and the commands as they were, whatever the job before it left behind.
TEST_F(MainCommandsServicesTest, ARefusedOrUnfinishedJobLeavesTheAlbumAndTheCommands) {
    struct Outcome {
        bool accept;
        std::optional<bool> done;
    };
    for (Outcome o : {Outcome{false, true}, Outcome{true, false}, Outcome{true, std::nullopt}}) {
        fake_.accept = o.accept;
        fake_.outcome = o.done;
        fake_.lastJobEnded(true);
        state_.MoiveName = "/m/old.swf";
        state_.ShowName = "old.swf";
        state_.Dbname = "/m/old.tpe";
        controls_.CommandEXE->setEnabled(false);
        controls_.CommandAvi->setEnabled(false);

        answers_ = {"/m/new.swf"};
        click(controls_.Command5);
        EXPECT_EQ(state_.MoiveName, "/m/old.swf");
        EXPECT_EQ(state_.ShowName, "old.swf");
        EXPECT_EQ(state_.Dbname, "/m/old.tpe");

        fake_.lastJobEnded(true);
        click(controls_.CommandMake);
        EXPECT_EQ(state_.ComPilename, "/m/new.swf") << "the name is handed to the job either way";
        EXPECT_EQ(state_.MoiveName, "/m/old.swf");
        EXPECT_FALSE(controls_.CommandEXE->isEnabled());
        EXPECT_FALSE(controls_.CommandAvi->isEnabled());
    }
    // Only a refused start keeps the selection and trimming closed: a photo job that ran, however
    // it ended, opens them.
    for (bool accept : {false, true}) {
        fake_.accept = accept;
        controls_.CommandSelect->setEnabled(false);
        controls_.CommandTrim->setEnabled(false);
        answers_ = {"/p/a.jpg"};
        click(controls_.CommandReadPhoto);
        EXPECT_EQ(state_.PhotoList, "/p/a.jpg");
        EXPECT_EQ(controls_.CommandSelect->isEnabled(), accept);
        EXPECT_EQ(controls_.CommandTrim->isEnabled(), accept);
    }
}

// While a command's job runs, pressing any command starts nothing more.
TEST_F(MainCommandsServicesTest, CommandsPressedDuringAJobStartNothing) {
    fake_.duringJob = [this] {
        fake_.duringJob = nullptr;
        for (QPushButton* b :
             {controls_.Command5, controls_.CommandReadPhoto, controls_.CommandMake, controls_.CommandEXE,
              controls_.CommandSelect, controls_.CommandTrim, controls_.CommandFull, controls_.CommandAvi})
            click(b);
        commands_->Command6_Click();
    };
    click(controls_.CommandTrim);
    EXPECT_EQ(fake_.log, std::vector<std::string>{label(JobAction::TrimPhotos)});
    // Once it is over the commands work again.
    fake_.log.clear();
    click(controls_.CommandSelect);
    EXPECT_EQ(fake_.log, std::vector<std::string>{label(JobAction::SelectPhotos)});
}

// Saving turned photos asks the model, not a pane, whether there is one to save.
TEST_F(MainCommandsServicesTest, SavingTurnedPhotosNeedsASelectedPhotoInTheModel) {
    commands_->Command6_Click();
    EXPECT_TRUE(fake_.log.empty());
    albix::startup::PhotoEntry entry;
    entry.photoPath = "/p/a.jpg";
    model_.selected().append(entry);
    commands_->Command6_Click();
    EXPECT_EQ(fake_.log, std::vector<std::string>{label(JobAction::SaveRotatedPhotos)});
}

}  // namespace
