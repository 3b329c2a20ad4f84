#pragma once
// The AVI export dialog: where the converter puts the AVI parts (beside the movie, or a chosen
// name) and whether it starts at once; it then starts the converter program and closes.

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace platform::forms {
class Skin;
}

namespace albix::ui {

// The converter's arguments for a movie: "/SWF:" movie, "/MP3:" (the converter then takes the
// movie's own sounds), "/AVI:" output only when given, "/StartNow" only when asked.
std::vector<std::string> converterArguments(const std::string& movie, const std::string& aviPath, bool startNow);

// The output name the converter gets: the parts are AVI files whatever was typed, so a name
// whose extension is not ".avi" (in any letter case) gets ".avi" added ("宽屏" -> "宽屏.avi",
// "trip.swf" -> "trip.swf.avi"); the converter numbers the parts before that extension.
std::string aviPartsName(const std::string& path);

// Whether `path` lies inside `folder` (both taken as they are written, "/" separated).
bool pathInFolder(const std::string& path, const std::string& folder);

struct AviExportServices {
    // Absolute path of the converter program.
    std::string converterProgram;
    // The movie in the preview.
    std::string movie;
    // The work folder, removed when the program ends: AVI parts must not go there.
    std::string workFolder;
    // Starts the program detached with an argument vector; the result is not looked at.
    std::function<bool(const std::string& program, const std::vector<std::string>& args)> start;
    // The save dialog: title, filter; returns the chosen path or an empty text.
    std::function<QString(QWidget* parent, const QString& title, const QString& filter)> saveFileName;
    // A message with the information icon.
    std::function<void(QWidget* parent, const QString& caption, const QString& text)> inform;
};

class frmAvioutput : public QDialog {
    Q_OBJECT
public:
    frmAvioutput(AviExportServices services, platform::forms::Skin* skin2, QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;
    QRadioButton *Option1 = nullptr, *Option2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton *cmdOK = nullptr, *Command2 = nullptr;

    void Option1_Click();
    // Browse: the save dialog; a name chosen selects Option2 and fills Text1.
    bool Command1_Click();
    void cmdOK_Click();
    void Command2_Click();

    // Whether the last cmdOK started the converter.
    bool started() const { return started_; }

private:
    AviExportServices s_;
    bool started_ = false;
};

// Default services: the converter from the settings, a detached start, the save dialog and a
// message box.
std::string defaultConverterProgram(const std::string& appFolder);
// Starts an absolute program path detached from us; `pid` receives its process id.
bool startDetached(const std::string& program, const std::vector<std::string>& args, long long* pid = nullptr);

}  // namespace albix::ui
