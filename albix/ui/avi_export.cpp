/*
 * Builds the AVI export dialog and the helpers that turn its choices into a converter command
 * line. openAviExport fills AviExportServices from the album, the preview and the window's shared
 * open dialog, then runs frmAvioutput modally. The dialog's cmdOK checks the converter, picks the
 * output name through aviPartsName and starts the converter through the start service with
 * converterArguments. Services left empty are filled in the constructor with a file dialog, a
 * message box and startDetached.
 */
#include "albix/ui/avi_export.h"

#include "albix/resources/text_ids.h"
#include "albix/startup/album_state.h"
#include "albix/startup/gui/album_settings.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/control_placer.h"
#include "albix/ui/export_commands.h"
#include "albix/ui/file_dialogs.h"
#include "albix/ui/message_box.h"
#include "albix/ui/preview_control.h"
#include "albix/ui/preview_slot.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/skin.h"
#include "platform/forms/twips.h"
#include "platform/system/process.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace albix::ui {

std::vector<std::string> converterArguments(const std::string& movie, const std::string& aviPath, bool startNow) {
    std::vector<std::string> args{"/SWF:" + movie, "/MP3:"};
    if (!aviPath.empty()) args.push_back("/AVI:" + aviPath);
    if (startNow) args.push_back("/StartNow");
    return args;
}

std::string aviPartsName(const std::string& path) {
    const size_t slash = path.rfind('/');
    // Only the part after the last slash is checked; with no slash the whole path is the name. A
    // path ending in "/" has an empty name and is returned unchanged, with no extension added.
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty()) return path;
    constexpr std::string_view kExt = ".avi";
    // The name must be strictly longer than ".avi", so a name that is exactly ".avi" becomes
    // ".avi.avi". Only the typed character is lowercased, against the lowercase extension, so
    // "TRIP.AVI" matches.
    if (name.size() > kExt.size()) {
        const std::string_view tail = name.substr(name.size() - kExt.size());
        if (std::equal(tail.begin(), tail.end(), kExt.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return path;
    }
    return path + std::string(kExt);
}

bool pathInFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) return false;
    // A slash is appended so that "/tmp/work" does not match "/tmp/workshop/x". The strict length
    // test means the folder is not inside itself. Paths are compared as written, so
    // "/tmp/./work/x" is not found inside "/tmp/work".
    std::string f = folder.back() == '/' ? folder : folder + "/";
    return path.size() > f.size() && path.compare(0, f.size(), f) == 0;
}

std::string defaultConverterProgram(const std::string& appFolder) {
    return albix::startup::gui::AlbumSettings().converterProgramPath(appFolder);
}

bool startDetached(const std::string& program, const std::vector<std::string>& args, long long* pid) {
    // Only an absolute path is started: the converter is never looked up on PATH.
    pid_t id = 0;
    const bool ok = platform::system::startDetached(program, args, &id);
    // pid receives id even when ok is false.
    if (pid) *pid = id;
    return ok;
}

namespace {

// Accepts only an absolute path that stat finds as a regular file (following links) and that
// access reports executable for this process.
bool executableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

frmAvioutput::frmAvioutput(AviExportServices services, platform::forms::Skin* skin2, QWidget* parent)
    : QDialog(parent), s_(std::move(services)) {
    setObjectName("frmAvioutput");
    setWindowTitle(albix::startup::gui::ResText(albix::resources::text::kExportAviCaption));
    setModal(true);
    // The coordinates and sizes below are in twips, turned into pixels with the parent screen's
    // twips per pixel.
    const int tx = platform::forms::twipsPerPixelX(parent), ty = platform::forms::twipsPerPixelY(parent);
    const platform::forms::TwipsPlacer place{tx, ty};
    setFixedSize(platform::forms::toPixels(6885, tx), platform::forms::toPixels(2970, ty));

    Frame1 = new QGroupBox(QString::fromUtf8("保存位置"), this);
    Frame1->setObjectName("Frame1");
    place(Frame1, 150, 180, 6585, 1965);
    Option1 = new QRadioButton(QString::fromUtf8("默认位置(保存到swf源文件所在的位置)"), Frame1);
    Option1->setObjectName("Option1");
    place(Option1, 300, 360, 6000, 300);
    Option2 = new QRadioButton(QString::fromUtf8("指定位置"), Frame1);
    Option2->setObjectName("Option2");
    place(Option2, 300, 810, 3000, 300);
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName("Text1");
    place(Text1, 300, 1290, 5625, 315);
    Command1 = new QPushButton(Frame1);
    Command1->setObjectName("Command1");
    // With autoDefault off, Browse and Exit do not become the dialog's default button when they
    // take the focus.
    Command1->setAutoDefault(false);
    place(Command1, 5970, 1260, 405, 375);
    Check1 = new QCheckBox(QString::fromUtf8("立即导出Avi"), this);
    Check1->setObjectName("Check1");
    place(Check1, 150, 2340, 3000, 300);
    cmdOK = new QPushButton(QString::fromUtf8("开始"), this);
    cmdOK->setObjectName("cmdOK");
    platform::forms::setTag(cmdOK, "143");
    place(cmdOK, 4170, 2340, 1245, 495);
    Command2 = new QPushButton(QString::fromUtf8("退出"), this);
    Command2->setObjectName("Command2");
    Command2->setAutoDefault(false);
    place(Command2, 5490, 2340, 1245, 495);

    // The dialog starts with the default location selected and immediate export off.
    Option1->setChecked(true);
    Check1->setChecked(false);

    connect(Option1, &QRadioButton::clicked, this, &frmAvioutput::Option1_Click);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, &frmAvioutput::cmdOK_Click);
    connect(Command2, &QPushButton::clicked, this, &frmAvioutput::Command2_Click);

    albix::startup::gui::LoadFormTexts(this);
    if (skin2) {
        skin2->applySkin(this);
        skin2->setButtonImage(Command1, "FolderButton");
    }
    // Missing services are filled here, so the click handlers call them without checking.
    if (!s_.saveFileName) {
        s_.saveFileName = [](QWidget* p, const QString& title, const QString& filter) {
            return QFileDialog::getSaveFileName(p, title, QString(), filter);
        };
    }
    if (!s_.inform) {
        s_.inform = [](QWidget* p, const QString& caption, const QString& text) {
            showMessageBox(p, caption, text, MessageIcon::Information);
        };
    }
    if (!s_.start)
        s_.start = [](const std::string& p, const std::vector<std::string>& a) { return startDetached(p, a); };
}

// Clearing the name makes chosen() in cmdOK false even if Option2 is selected again without typing
// a new name.
void frmAvioutput::Option1_Click() { Text1->clear(); }

bool frmAvioutput::Command1_Click() {
    QString name = s_.saveFileName(this, QString::fromUtf8("保存Avi"), QString::fromUtf8("Avi媒体文件 (*.avi)"));
    if (name.isEmpty()) return false;
    Option2->setChecked(true);
    // The name is stored with ".avi" already added, so the second aviPartsName in cmdOK leaves it
    // unchanged.
    Text1->setText(QString::fromStdString(aviPartsName(name.toStdString())));
    return true;
}

void frmAvioutput::cmdOK_Click() {
    // Reset first, so a refused or cancelled attempt reports false.
    started_ = false;
    if (!executableFile(s_.converterProgram)) {
        s_.inform(this, albix::startup::gui::ResText(272), albix::startup::gui::ResText(271));
        return;
    }
    // Option2 alone is not enough: an empty Text1 falls back to the default location.
    auto chosen = [this] { return Option2->isChecked() && !Text1->text().isEmpty(); };
    // Beside a movie in the work folder the parts would be removed with it when the program ends.
    if (!chosen() && pathInFolder(s_.movie, s_.workFolder)) {
        // When no name is chosen and the movie lies in the work folder, the save dialog is forced.
        // Cancelling it returns with nothing started and the dialog still open.
        if (!Command1_Click()) return;
    }
    // Evaluated again after Command1_Click, which may just have selected Option2 and filled Text1.
    // An empty avi leaves out the "/AVI:" argument.
    std::string avi = chosen() ? aviPartsName(Text1->text().toStdString()) : std::string();
    s_.start(s_.converterProgram, converterArguments(s_.movie, avi, Check1->isChecked()));
    started_ = true;
    accept();
}

void frmAvioutput::Command2_Click() { reject(); }

// ---------------------------------------------------------------------------------------------

void ExportCommands::openAviExport() {
    AviExportServices s;
    // A converterProgram callback, when set, takes precedence over the path from the settings.
    s.converterProgram = converterProgram ? converterProgram() : defaultConverterProgram(s_.album.AppFolder);
    // With no movie preview the movie is empty, and "/SWF:" is passed with no value.
    s.movie = s_.preview.moviePreview() ? s_.preview.moviePreview()->Movie() : std::string();
    s.workFolder = s_.album.WorkFolder;
    s.start = startConverter;
    // The window's open dialog, shown as a save dialog.
    s.saveFileName = [this](QWidget*, const QString& title, const QString&) {
        CommonDialog& d = s_.open;
        d.Filter = QString::fromUtf8("Avi媒体文件|*.avi");
        d.DialogTitle = title;
        d.Flags = CommonDialog::kLongNames | CommonDialog::kPathMustExist | CommonDialog::kFileMustExist;
        // Not the extension an earlier save of a movie or program left behind.
        d.DefaultExt = "avi";
        // The dialog object is shared with other commands, so its file name is cleared before
        // ShowSave and read back after it.
        d.FileName.clear();
        d.ShowSave();
        return d.FileName;
    };
    // The dialog is modal on the window surface, and its result is not used here.
    frmAvioutput dialog(std::move(s), s_.skin, &s_.placer.surface());
    dialog.exec();
}

}  // namespace albix::ui
