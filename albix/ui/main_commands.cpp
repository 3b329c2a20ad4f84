// The command row of the main window: the open and save dialogs, the jobs they start and the
// states of the commands afterwards.

#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/main_window.h"
#include "albix/ui/music_dialog.h"
#include "albix/ui/template_dialog.h"

#include <QListWidget>
#include <QPushButton>

namespace albix::ui {

using albix::startup::gui::ResText;

namespace {
// One command at a time: a second click while a dialog or job of the first is up is ignored.
struct Busy {
    explicit Busy(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~Busy() {
        if (entered_) flag_ = false;
    }
    explicit operator bool() const { return entered_; }
    bool& flag_;
    bool entered_;
};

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

frmTemplete& Frmmain::templeteDialog() {
    if (!templete_) templete_ = new frmTemplete(*this);
    return *templete_;
}

frmMusic& Frmmain::musicDialog() {
    if (!music_) music_ = new frmMusic(*this);
    return *music_;
}

void Frmmain::wireCommandHandlers() {
    connect(Command5, &QPushButton::clicked, this, &Frmmain::Command5_Click);
    connect(CommandTemplete, &QPushButton::clicked, this, &Frmmain::CommandTemplete_Click);
    connect(CommandReadPhoto, &QPushButton::clicked, this, &Frmmain::CommandReadPhoto_Click);
    connect(CommandSelect, &QPushButton::clicked, this, &Frmmain::CommandSelect_Click);
    connect(CommandTrim, &QPushButton::clicked, this, &Frmmain::CommandTrim_Click);
    connect(CommandMusic, &QPushButton::clicked, this, &Frmmain::CommandMusic_Click);
    connect(CommandMake, &QPushButton::clicked, this, &Frmmain::CommandMake_Click);
    connect(CommandEXE, &QPushButton::clicked, this, &Frmmain::CommandEXE_Click);
    // Command2 and Command6 are connected by the selected list's own wiring.
    connect(CommandFull, &QPushButton::clicked, this, [this] {
        Busy busy(commandBusy_);
        if (busy) openFullScreen();
    });
    connect(CommandAvi, &QPushButton::clicked, this, [this] {
        Busy busy(commandBusy_);
        if (busy) openAviExport();
    });
    wirePreviewButtons();
    // The music dialog measures for the jobs as well.
    readMusicLength = [this](const std::string& path) { return musicDialog().ReadMusicLenngth(path); };
}

void Frmmain::Command5_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    setUp(CommonDialogOpen, ".SWF", "Swf file (*.Swf)|*.Swf", Command5->text(), CommonDialog::kFileMustExist);
    CommonDialogOpen.ShowOpen();
    if (CommonDialogOpen.FileName.isEmpty()) return;
    // A movie that cannot be shown leaves the album as it was.
    const std::string oldMovie = state_.MoiveName, oldShow = state_.ShowName, oldDb = state_.Dbname;
    state_.ShowName = CommonDialogOpen.FileTitle.toStdString();
    state_.MoiveName = CommonDialogOpen.FileName.toStdString();
    state_.Dbname = "";
    if (!runJob(albix::compiler::gui::JobAction::OpenSwf) || LastJobDone != true) {
        state_.MoiveName = oldMovie;
        state_.ShowName = oldShow;
        state_.Dbname = oldDb;
    }
}

void Frmmain::CommandReadPhoto_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    PrograssStype = albix::compiler::gui::jobName(albix::compiler::gui::JobAction::OpenPhotoFiles);
    setUp(CommonDialogOpen, "", "jpg file (*.jpg)|*.jpg", ResText(221), CommonDialog::kMultiOpen, 24576);
    CommonDialogOpen.ShowOpen();
    state_.PhotoList.clear();
    state_.MuiltPhoto = false;
    if (!CommonDialogOpen.FileName.isEmpty()) {
        repaint();
        // The names come back whole, however many were chosen.
        state_.PhotoList = CommonDialogOpen.FileName.toStdString();
        state_.MuiltPhoto = CommonDialogOpen.FileTitle.isEmpty();
    }
    if (state_.PhotoList.empty()) return;
    if (!runJob(albix::compiler::gui::JobAction::OpenPhotoFiles)) return;
    CommandSelect->setEnabled(true);
    CommandTrim->setEnabled(true);
}

void Frmmain::CommandMake_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    setUp(CommonDialogSave, ".Swf", "Swf file (*.swf)|*.swf", ResText(213), CommonDialog::kOverwritePrompt);
    CommonDialogSave.ShowSave();
    if (CommonDialogSave.FileName.isEmpty()) return;
    state_.ComPilename = CommonDialogSave.FileName.toStdString();
    if (!runJob(albix::compiler::gui::JobAction::Compile)) return;
    // Only a movie that was made becomes the one the exports work on.
    if (LastJobDone == true) {
        state_.MoiveName = state_.ComPilename;
        CommandEXE->setEnabled(true);
        CommandAvi->setEnabled(true);
    }
}

void Frmmain::CommandEXE_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    setUp(CommonDialogSave, ".exe", "Exe file (*.exe)|*.exe", ResText(231), CommonDialog::kOverwritePrompt);
    CommonDialogSave.ShowSave();
    if (CommonDialogSave.FileName.isEmpty()) return;
    state_.MExeName = CommonDialogSave.FileName.toStdString();
    runJob(albix::compiler::gui::JobAction::MakeExe);
}

void Frmmain::CommandSelect_Click() {
    Busy busy(commandBusy_);
    if (busy) runJob(albix::compiler::gui::JobAction::SelectPhotos);
}

void Frmmain::CommandTrim_Click() {
    Busy busy(commandBusy_);
    if (busy) runJob(albix::compiler::gui::JobAction::TrimPhotos);
}

void Frmmain::Command6_Click() {
    Busy busy(commandBusy_);
    if (busy && selectedCount() >= 1) runJob(albix::compiler::gui::JobAction::SaveRotatedPhotos);
}

void Frmmain::CommandTemplete_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    frmTemplete& d = templeteDialog();
    d.setColumnWidths();
    d.exec();
}

void Frmmain::CommandMusic_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    previewStop();
    frmMusic& d = musicDialog();
    d.setColumnWidths(TwipsPerPixelX);
    d.exec();
}

}  // namespace albix::ui
