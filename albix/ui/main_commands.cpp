// The command row of the main window: the open and save dialogs, the jobs they start and the
// states of the commands afterwards.

#include "albix/ui/main_commands.h"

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

MainCommands::MainCommands(Frmmain& window, MainControls& controls) : QObject(&window), w_(window), c_(controls) {
    wireCommandHandlers();
}

MainCommands::~MainCommands() = default;

frmTemplete& MainCommands::templeteDialog() {
    if (!templete_) templete_ = new frmTemplete(w_);
    return *templete_;
}

frmMusic& MainCommands::musicDialog() {
    if (!music_) music_ = new frmMusic(w_);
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
    // Command2 and Command6 are connected by the selected list's own wiring.
    connect(c_.CommandFull, &QPushButton::clicked, this, [this] {
        Busy busy(commandBusy_);
        if (busy) w_.exports().openFullScreen();
    });
    connect(c_.CommandAvi, &QPushButton::clicked, this, [this] {
        Busy busy(commandBusy_);
        if (busy) w_.exports().openAviExport();
    });
    wirePreviewButtons();
}

void MainCommands::Command5_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    albix::startup::AlbumState& state = w_.state();
    setUp(w_.CommonDialogOpen, ".SWF", "Swf file (*.Swf)|*.Swf", c_.Command5->text(), CommonDialog::kFileMustExist);
    w_.CommonDialogOpen.ShowOpen();
    if (w_.CommonDialogOpen.FileName.isEmpty()) return;
    // A movie that cannot be shown leaves the album as it was.
    const std::string oldMovie = state.MoiveName, oldShow = state.ShowName, oldDb = state.Dbname;
    state.ShowName = w_.CommonDialogOpen.FileTitle.toStdString();
    state.MoiveName = w_.CommonDialogOpen.FileName.toStdString();
    state.Dbname = "";
    if (!w_.runJob(albix::compiler::gui::JobAction::OpenSwf) || w_.lastJobDone() != true) {
        state.MoiveName = oldMovie;
        state.ShowName = oldShow;
        state.Dbname = oldDb;
    }
}

void MainCommands::CommandReadPhoto_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    albix::startup::AlbumState& state = w_.state();
    w_.PrograssStype = albix::compiler::gui::jobName(albix::compiler::gui::JobAction::OpenPhotoFiles);
    setUp(w_.CommonDialogOpen, "", "jpg file (*.jpg)|*.jpg", ResText(221), CommonDialog::kMultiOpen, 24576);
    w_.CommonDialogOpen.ShowOpen();
    state.PhotoList.clear();
    state.MuiltPhoto = false;
    if (!w_.CommonDialogOpen.FileName.isEmpty()) {
        w_.repaint();
        // The names come back whole, however many were chosen.
        state.PhotoList = w_.CommonDialogOpen.FileName.toStdString();
        state.MuiltPhoto = w_.CommonDialogOpen.FileTitle.isEmpty();
    }
    if (state.PhotoList.empty()) return;
    if (!w_.runJob(albix::compiler::gui::JobAction::OpenPhotoFiles)) return;
    c_.CommandSelect->setEnabled(true);
    c_.CommandTrim->setEnabled(true);
}

void MainCommands::CommandMake_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    albix::startup::AlbumState& state = w_.state();
    setUp(w_.CommonDialogSave, ".Swf", "Swf file (*.swf)|*.swf", ResText(213), CommonDialog::kOverwritePrompt);
    w_.CommonDialogSave.ShowSave();
    if (w_.CommonDialogSave.FileName.isEmpty()) return;
    state.ComPilename = w_.CommonDialogSave.FileName.toStdString();
    if (!w_.runJob(albix::compiler::gui::JobAction::Compile)) return;
    // Only a movie that was made becomes the one the exports work on.
    if (w_.lastJobDone() == true) {
        state.MoiveName = state.ComPilename;
        c_.CommandEXE->setEnabled(true);
        c_.CommandAvi->setEnabled(true);
    }
}

void MainCommands::CommandEXE_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    albix::startup::AlbumState& state = w_.state();
    setUp(w_.CommonDialogSave, ".exe", "Exe file (*.exe)|*.exe", ResText(231), CommonDialog::kOverwritePrompt);
    w_.CommonDialogSave.ShowSave();
    if (w_.CommonDialogSave.FileName.isEmpty()) return;
    state.MExeName = w_.CommonDialogSave.FileName.toStdString();
    w_.runJob(albix::compiler::gui::JobAction::MakeExe);
}

void MainCommands::CommandSelect_Click() {
    Busy busy(commandBusy_);
    if (busy) w_.runJob(albix::compiler::gui::JobAction::SelectPhotos);
}

void MainCommands::CommandTrim_Click() {
    Busy busy(commandBusy_);
    if (busy) w_.runJob(albix::compiler::gui::JobAction::TrimPhotos);
}

void MainCommands::Command6_Click() {
    Busy busy(commandBusy_);
    if (busy && w_.selectedCount() >= 1) w_.runJob(albix::compiler::gui::JobAction::SaveRotatedPhotos);
}

void MainCommands::CommandTemplete_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    frmTemplete& d = templeteDialog();
    d.setColumnWidths();
    d.exec();
}

void MainCommands::CommandMusic_Click() {
    Busy busy(commandBusy_);
    if (!busy) return;
    w_.previewStop();
    frmMusic& d = musicDialog();
    d.setColumnWidths(w_.twipsPerPixelX());
    d.exec();
}

}  // namespace albix::ui
