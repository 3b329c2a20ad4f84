// The command row of the main window: the open and save dialogs, the jobs they start and the
// states of the commands afterwards.

#include "albix/ui/main_commands.h"

#include "albix/startup/album_model.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/control_placer.h"
#include "albix/ui/export_starter.h"
#include "albix/ui/file_dialogs.h"
#include "albix/ui/job_runner.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/music_dialog.h"
#include "albix/ui/preview_slot.h"
#include "albix/ui/template_dialog.h"

#include <QListWidget>
#include <QPushButton>

namespace albix::ui {

using albix::startup::JobAction;
using albix::startup::gui::ResText;

namespace {
// One command at a time: a second click while a dialog or job of the first is up is ignored.
struct Busy {
    // Only the first entry finds the flag clear and counts as entered. A second click while that
    // command's dialog or job is up sees the flag set, returns at once, and its destructor leaves
    // the flag alone. Only the instance that set the flag clears it.
    explicit Busy(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~Busy() {
        if (entered_) flag_ = false;
    }
    explicit operator bool() const { return entered_; }
    bool& flag_;
    bool entered_;
};

// File name and title are cleared, so an empty FileName after ShowOpen/ShowSave means the dialog
// was cancelled. The buffer goes into MaxFileSize: 260 by default, and 24576 for the multi-photo
// open.
void setUp(CommonDialog& d, const QString& defaultExt, const QString& filter, const QString& title, int flags,
           int buffer = 260) {
    d.DefaultExt = defaultExt;
    d.Filter = filter;
    d.DialogTitle = title;
    d.Flags = flags;
    d.MaxFileSize = buffer;
    d.FileName.clear();
    d.FileTitle.clear();
}
}  // namespace

MainCommands::MainCommands(Services services, MainControls& controls)
    : QObject(&services.placer.surface()), s_(std::move(services)), c_(controls) {
    wireCommandHandlers();
}

MainCommands::~MainCommands() = default;

frmTemplete& MainCommands::templeteDialog() {
    // Made through the factory on the first call; later calls return the same dialog.
    if (!templete_) templete_ = s_.makeTemplete();
    return *templete_;
}

frmMusic& MainCommands::musicDialog() {
    if (!music_) music_ = s_.makeMusic();
    return *music_;
}

void MainCommands::wireCommandHandlers() {
    connect(c_.Command5, &QPushButton::clicked, this, &MainCommands::Command5_Click);
    connect(c_.CommandTemplete, &QPushButton::clicked, this, &MainCommands::CommandTemplete_Click);
    connect(c_.CommandReadPhoto, &QPushButton::clicked, this, &MainCommands::CommandReadPhoto_Click);
    connect(c_.CommandSelect, &QPushButton::clicked, this, &MainCommands::CommandSelect_Click);
    connect(c_.CommandTrim, &QPushButton::clicked, this, &MainCommands::CommandTrim_Click);
    connect(c_.CommandMusic, &QPushButton::clicked, this, &MainCommands::CommandMusic_Click);
    connect(c_.CommandMake, &QPushButton::clicked, this, &MainCommands::CommandMake_Click);
    connect(c_.CommandEXE, &QPushButton::clicked, this, &MainCommands::CommandEXE_Click);
    // Command2 is the selected list's; the window connects Command6 once both parts exist.
    connect(c_.CommandFull, &QPushButton::clicked, this, [this] {
        // Full screen and AVI export share the command flag, so neither starts while another
        // command is up.
        Busy busy(commandBusy_);
        if (busy) s_.exports.openFullScreen();
    });
    connect(c_.CommandAvi, &QPushButton::clicked, this, [this] {
        Busy busy(commandBusy_);
        if (busy) s_.exports.openAviExport();
    });
    wirePreviewButtons();
}

void MainCommands::Command5_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    albix::startup::AlbumState& state = s_.model.album();
    setUp(s_.open, ".SWF", "Swf file (*.Swf)|*.Swf", c_.Command5->text(), CommonDialog::kFileMustExist);
    s_.open.ShowOpen();
    if (s_.open.FileName.isEmpty()) return;
    // A movie that cannot be shown leaves the album as it was.
    const std::string oldMovie = state.MoiveName, oldShow = state.ShowName, oldDb = state.Dbname;
    state.ShowName = s_.open.FileTitle.toStdString();
    state.MoiveName = s_.open.FileName.toStdString();
    state.Dbname = "";
    if (!s_.jobs.runJob(JobAction::OpenSwf) || s_.jobs.lastJobDone() != true) {
        state.MoiveName = oldMovie;
        state.ShowName = oldShow;
        state.Dbname = oldDb;
    }
}

void MainCommands::CommandReadPhoto_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    albix::startup::AlbumState& state = s_.model.album();
    s_.jobs.nameNextJob(JobAction::OpenPhotoFiles);
    // Named before the dialog opens, so the progress window already knows the job that follows it.
    setUp(s_.open, "", "jpg file (*.jpg)|*.jpg", ResText(221), CommonDialog::kMultiOpen, 24576);
    s_.open.ShowOpen();
    // The list is cleared even when the dialog is cancelled, so a cancel leaves no photos and
    // stops at the empty check below.
    state.PhotoList.clear();
    state.MuiltPhoto = false;
    if (!s_.open.FileName.isEmpty()) {
        s_.placer.surface().repaint();
        // The names come back whole, however many were chosen.
        state.PhotoList = s_.open.FileName.toStdString();
        // MuiltPhoto follows an empty FileTitle from the dialog.
        state.MuiltPhoto = s_.open.FileTitle.isEmpty();
    }
    if (state.PhotoList.empty()) return;
    // Select and Trim are enabled once the job has run, whatever its result.
    if (!s_.jobs.runJob(JobAction::OpenPhotoFiles)) return;
    c_.CommandSelect->setEnabled(true);
    c_.CommandTrim->setEnabled(true);
}

void MainCommands::CommandMake_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    albix::startup::AlbumState& state = s_.model.album();
    setUp(s_.save, ".Swf", "Swf file (*.swf)|*.swf", ResText(213), CommonDialog::kOverwritePrompt);
    s_.save.ShowSave();
    if (s_.save.FileName.isEmpty()) return;
    // ComPilename keeps the chosen name even when the job cannot start or fails; MoiveName changes
    // only on Done.
    state.ComPilename = s_.save.FileName.toStdString();
    if (!s_.jobs.runJob(JobAction::Compile)) return;
    // Only a movie that was made becomes the one the exports work on.
    if (s_.jobs.lastJobDone() == true) {
        state.MoiveName = state.ComPilename;
        c_.CommandEXE->setEnabled(true);
        c_.CommandAvi->setEnabled(true);
    }
}

void MainCommands::CommandEXE_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    albix::startup::AlbumState& state = s_.model.album();
    setUp(s_.save, ".exe", "Exe file (*.exe)|*.exe", ResText(231), CommonDialog::kOverwritePrompt);
    s_.save.ShowSave();
    if (s_.save.FileName.isEmpty()) return;
    state.MExeName = s_.save.FileName.toStdString();
    // The job's outcome is not checked; the commands stay as they were.
    s_.jobs.runJob(JobAction::MakeExe);
}

void MainCommands::CommandSelect_Click() {
    Busy busy(commandBusy_);
    if (busy) s_.jobs.runJob(JobAction::SelectPhotos);
}

void MainCommands::CommandTrim_Click() {
    Busy busy(commandBusy_);
    if (busy) s_.jobs.runJob(JobAction::TrimPhotos);
}

void MainCommands::Command6_Click() {
    Busy busy(commandBusy_);
    // Saving rotated photos needs at least one photo in the selected list.
    if (busy && s_.model.selected().count() >= 1) s_.jobs.runJob(JobAction::SaveRotatedPhotos);
}

void MainCommands::CommandTemplete_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    frmTemplete& d = templeteDialog();
    // Column widths are set again each time before the modal dialog shows.
    d.setColumnWidths();
    d.exec();
}

void MainCommands::CommandMusic_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    // The preview is stopped first; the music dialog's columns are sized with the placer's twips
    // per pixel.
    s_.preview.previewStop();
    frmMusic& d = musicDialog();
    d.setColumnWidths(s_.placer.twipsPerPixelX());
    d.exec();
}

}  // namespace albix::ui
