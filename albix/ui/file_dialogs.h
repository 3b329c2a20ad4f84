#pragma once
// The open and save dialogs of the windows, set up the way their callers expect of a common
// dialog: a title, a "name|pattern|name|pattern" filter, a default extension and flags, then
// show, then read FileName (one full path, or the folder and the names separated by NUL when
// several files were chosen) and FileTitle (the name alone; empty when several were chosen).
// A cancel leaves FileName as the caller set it.
//
// The dialog opens in the folder where the user last chose a file of the same kind (photos,
// templates, music, movies, programs: told by the filter's patterns), kept in the settings, once
// a file was read or written there (a save that failed leaves the folder before it); the first
// time in the user's pictures or music folder, or the home folder.
//
// Tests answer the dialog through `answer` instead of a real file dialog, or look at the real
// one through `shown` once it is up.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace albix::ui {

class CommonDialog {
public:
    // Flag values of the common dialog that the callers use.
    static constexpr int kOverwritePrompt = 0x2;
    static constexpr int kAllowMultiSelect = 0x200;
    static constexpr int kFileMustExist = 0x800;
    static constexpr int kPathMustExist = 0x1000;
    static constexpr int kExplorer = 0x80000;
    static constexpr int kLongNames = 0x200000;
    static constexpr int kMultiOpen = 0x281A00;  // several files, must exist, explorer, long names

    explicit CommonDialog(QWidget* parent = nullptr) : parent_(parent) {}

    QString DialogTitle;
    QString Filter;      // "Swf file (*.Swf)|*.Swf|..."; patterns match any letter case
    QString DefaultExt;  // ".SWF" or "exe": added to a typed name without an extension (save)
    int Flags = 0;
    int MaxFileSize = 260;  // kept for the callers; the names are returned whole whatever it holds
    QString FileName;
    QString FileTitle;

    void ShowOpen();
    void ShowSave();

    // The chosen full paths, from FileName in either of its two forms.
    std::vector<std::string> chosenPaths() const;

    // The test seam: given the dialog as set up and whether it saves, returns the chosen full
    // paths (empty: cancelled). Several paths must share one folder.
    using Answer = std::function<QStringList(const CommonDialog& dialog, bool save)>;
    Answer answer;
    // Called with the real dialog once it is shown (tests read it and accept or reject it).
    std::function<void(QFileDialog& dialog)> shown;

    // The kinds of file whose last folders are kept apart.
    enum class Kind { Photos, Templates, Music, Movies, Programs, Other };
    static Kind kindOf(const QString& filter);
    // The folder the dialog opens in now: the last one where a file of this kind was read or
    // written while it exists, otherwise the kind's first folder.
    QString startFolder() const;
    // The settings file that keeps the folders; empty: the user's.
    std::string settingsFile;

    // The Qt name filters for `Filter`, each pattern widened to every letter case (and "jpg"
    // to "jpeg"), e.g. "Swf file (*.Swf)|*.Swf" -> {"Swf file (*.Swf) (*.swf *.SWF)"}.
    static QStringList nameFilters(const QString& filter);
    // Whether a file name matches one of the patterns of a filter entry (any letter case).
    static bool matchesFilter(const QString& fileName, const QString& filter);

private:
    void show(bool save);
    void setResult(const QStringList& paths);
    // Keeps the chosen file; its folder becomes the kind's start once the file is there.
    void rememberChoice(const QString& path) const;

    QWidget* parent_;
};

// Splits a FileName of the several-files form ("folder" NUL "name" NUL "name" ...) into full
// paths; a text without NUL is one path.
std::vector<std::string> splitChosenFiles(const std::string& fileName);

}  // namespace albix::ui
