/*
 * Turns a CommonDialog's title, filter, flags and remembered folder into a non-native Qt file
 * dialog, or into the test answer, and writes the chosen paths back into FileName and FileTitle.
 * parseFilter splits the filter text into description and pattern pairs, and nameFilters, kindOf
 * and matchesFilter all build on those pairs. kindOf's result picks the settings keys. Remembering
 * takes two steps: setResult stores the chosen file under a LastChoice key, and the next
 * startFolder makes its folder the LastFolder only if a non-empty regular file stands at that
 * path. splitChosenFiles reverses the NUL-joined form that setResult writes for several files.
 */
#include "albix/ui/file_dialogs.h"

#include "platform/system/qt/settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace albix::ui {

namespace {

struct FilterEntry {
    QString description;
    QStringList patterns;
};

// Reads the "|"-separated text as description and pattern pairs. The i + 1 < size test drops a
// trailing description that has no patterns, and a pair whose ";" list holds only blanks is
// dropped too. For example, "Photos|*.jpg; *.png|Odd" gives one entry with the patterns "*.jpg"
// and "*.png".
std::vector<FilterEntry> parseFilter(const QString& filter) {
    std::vector<FilterEntry> entries;
    const QStringList parts = filter.split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        FilterEntry e;
        e.description = parts[i].trimmed();
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            QString t = p.trimmed();
            if (!t.isEmpty()) e.patterns << t;
        }
        if (!e.patterns.isEmpty()) entries.push_back(std::move(e));
    }
    return entries;
}

// Every letter case of a pattern, and the longer spelling of the JPEG extension.
QStringList widened(const QStringList& patterns) {
    QStringList out;
    // Keeps the list free of duplicates, so "*.swf" yields just "*.swf *.SWF". Only the lowered
    // and raised spellings are kept, not a mixed-case original.
    auto add = [&out](const QString& p) {
        if (!out.contains(p)) out << p;
    };
    for (const QString& p : patterns) {
        add(p.toLower());
        add(p.toUpper());
        // The test runs on the lowered text, so "*.JPG" is widened too. Cutting the last three
        // characters keeps the stem and the dot: "*.Jpg" gives "*.jpeg" and "*.JPEG".
        if (p.toLower().endsWith(".jpg")) {
            QString jpeg = p.left(p.size() - 3) + "jpeg";
            add(jpeg.toLower());
            add(jpeg.toUpper());
        }
    }
    return out;
}

const char* kindKey(CommonDialog::Kind kind) {
    switch (kind) {
    case CommonDialog::Kind::Photos: return "LastFolder/Photos";
    case CommonDialog::Kind::Templates: return "LastFolder/Templates";
    case CommonDialog::Kind::Music: return "LastFolder/Music";
    case CommonDialog::Kind::Movies: return "LastFolder/Movies";
    case CommonDialog::Kind::Programs: return "LastFolder/Programs";
    case CommonDialog::Kind::Other: break;
    }
    return "LastFolder/Files";
}

// The file chosen last for a kind, whose folder is taken up once the file turns out to be there.
std::string choiceKey(CommonDialog::Kind kind) {
    // Every kindKey holds a '/', so find never fails: "LastFolder/Music" becomes
    // "LastChoice/Music".
    std::string key = kindKey(kind);
    return "LastChoice" + key.substr(key.find('/'));
}

// A file that was written or read: a save that failed (in /proc, say) leaves none, and an empty
// name in a pseudo folder is no file of the user's.
bool usedFile(const std::string& path) {
    struct stat st {};
    // stat follows links. A missing path, a directory, a device or a zero-length file all count as
    // unused.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

QString firstFolder(CommonDialog::Kind kind) {
    QStandardPaths::StandardLocation where = QStandardPaths::HomeLocation;
    if (kind == CommonDialog::Kind::Photos) where = QStandardPaths::PicturesLocation;
    if (kind == CommonDialog::Kind::Music) where = QStandardPaths::MusicLocation;
    const QString folder = QStandardPaths::writableLocation(where);
    // Falls back to the home folder when the standard location is empty or is not a directory.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
}

std::unique_ptr<platform::system::Settings> openSettings(const std::string& file) {
    if (file.empty()) return std::make_unique<platform::system::Settings>();
    return std::make_unique<platform::system::Settings>(file);
}

// Every column of the detail view as wide as its widest text (the dates were cut off), the
// names taking what is left.
void fitColumns(QFileDialog& dialog) {
    // Only the widget dialog, which chosenFromDialog requests before calling this, has this child.
    // If the lookup fails, the columns keep Qt's layout.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Column 0 holds the names; the other columns size to their contents, with at least 60 pixels
    // each.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setMinimumSectionSize(std::max(header->minimumSectionSize(), 60));
}

// Returns the accepted selection, or an empty list when the dialog is rejected.
QStringList chosenFromDialog(QWidget* parent, const CommonDialog& d, bool save) {
    QFileDialog dialog(parent, d.DialogTitle);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save) {
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt asks before overwriting unless told not to, so the question comes only with
        // kOverwritePrompt.
        if (!(d.Flags & CommonDialog::kOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else if (d.Flags & CommonDialog::kAllowMultiSelect) {
        dialog.setFileMode(QFileDialog::ExistingFiles);
    } else {
        // Without kFileMustExist, an open dialog also accepts a typed name that does not exist.
        dialog.setFileMode((d.Flags & CommonDialog::kFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    // Leading dots are stripped because Qt adds its own, so ".SWF" becomes the suffix "swf".
    QString ext = d.DefaultExt;
    while (ext.startsWith('.')) ext.remove(0, 1);
    if (!ext.isEmpty()) dialog.setDefaultSuffix(ext.toLower());
    const QStringList filters = CommonDialog::nameFilters(d.Filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    // startFolder runs each time a dialog opens, so this is where the previous choice's folder is
    // taken up if its file exists.
    dialog.setDirectory(d.startFolder());
    if (!d.FileName.isEmpty()) dialog.selectFile(d.FileName);
    dialog.setViewMode(QFileDialog::Detail);
    fitColumns(dialog);
    // Never smaller than 760 by 460 pixels.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 460)));
    // A zero-delay timer fires only once exec's event loop runs, so the hook sees the dialog
    // already shown. Tying it to the dialog drops it if the dialog goes first.
    if (d.shown) QTimer::singleShot(0, &dialog, [&dialog, &d] { d.shown(dialog); });
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

// Each description loses a trailing " (...)" list before the widened patterns are appended. For
// example, "Photos (*.jpg)|*.jpg" becomes "Photos (*.jpg *.JPG *.jpeg *.JPEG)". The open > 0 test
// keeps a description that begins with the list.
QStringList CommonDialog::nameFilters(const QString& filter) {
    QStringList out;
    for (const FilterEntry& e : parseFilter(filter)) {
        // The description's own pattern list gives way to the widened one.
        QString text = e.description;
        qsizetype open = text.lastIndexOf(" (");
        if (text.endsWith(')') && open > 0) text.truncate(open);
        out << QString("%1 (%2)").arg(text, widened(e.patterns).join(' '));
    }
    return out;
}

// The first pattern, in filter order, whose suffix is known decides the kind.
// "All|*.*|Music|*.mp3" gives Music, because the suffix "*" matches no kind.
CommonDialog::Kind CommonDialog::kindOf(const QString& filter) {
    struct Extensions {
        Kind kind;
        QStringList names;
    };
    static const Extensions known[] = {
        {Kind::Photos, {"jpg", "jpeg", "png", "bmp", "gif"}},
        {Kind::Templates, {"tpe", "dma", "mfd"}},
        {Kind::Music, {"mp3", "wav"}},
        {Kind::Movies, {"swf", "avi"}},
        {Kind::Programs, {"exe"}},
    };
    for (const FilterEntry& e : parseFilter(filter))
        for (const QString& p : e.patterns) {
            const QString suffix = QFileInfo(p).suffix().toLower();
            for (const Extensions& k : known)
                if (k.names.contains(suffix)) return k.kind;
        }
    return Kind::Other;
}

QString CommonDialog::startFolder() const {
    const Kind kind = kindOf(Filter);
    auto settings = openSettings(settingsFile);
    // The last choice becomes the folder to start in only once a file stands there (the dialog
    // of a pseudo folder can hang reading it).
    if (const std::string chosen = settings->getText(choiceKey(kind), ""); !chosen.empty()) {
        if (usedFile(chosen))
            settings->setText(kindKey(kind), QFileInfo(QString::fromStdString(chosen)).absolutePath().toStdString());
        // The pending choice is removed whether or not its file was found, so a failed save leaves
        // the earlier folder in place.
        settings->remove(choiceKey(kind));
        settings->sync();
    }
    const std::string last = settings->getText(kindKey(kind), "");
    const QString folder = QString::fromStdString(last);
    // A remembered folder that has since been removed falls through to the kind's first folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return firstFolder(kind);
}

void CommonDialog::rememberChoice(const QString& path) const {
    if (path.isEmpty()) return;
    auto settings = openSettings(settingsFile);
    settings->setText(choiceKey(kindOf(Filter)), path.toStdString());
    settings->sync();
}

// Only the name part is matched, against each widened pattern anchored to the whole name.
// "/a/B.JPEG" matches "*.jpg" through "*.jpeg".
bool CommonDialog::matchesFilter(const QString& fileName, const QString& filter) {
    const QString name = QFileInfo(fileName).fileName();
    for (const FilterEntry& e : parseFilter(filter)) {
        for (const QString& p : widened(e.patterns)) {
            QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                  QRegularExpression::CaseInsensitiveOption);
            if (re.match(name).hasMatch()) return true;
        }
    }
    return false;
}

void CommonDialog::ShowOpen() { show(false); }
void CommonDialog::ShowSave() { show(true); }

void CommonDialog::show(bool save) {
    // When set, the test answer replaces the real dialog entirely.
    QStringList paths = answer ? answer(*this, save) : chosenFromDialog(parent_, *this, save);
    // A save, or an open without kAllowMultiSelect, keeps only the first path.
    if (save && paths.size() > 1) paths = paths.mid(0, 1);
    if (!save && !(Flags & kAllowMultiSelect) && paths.size() > 1) paths = paths.mid(0, 1);
    setResult(paths);
}

void CommonDialog::setResult(const QStringList& paths) {
    if (paths.isEmpty()) return;  // cancelled: FileName stays as set
    // The first path decides both the folder and the remembered choice, even when several files
    // were chosen.
    const QString folder = QFileInfo(QDir::cleanPath(paths.front())).absolutePath();
    rememberChoice(QFileInfo(QDir::cleanPath(paths.front())).absoluteFilePath());
    if (paths.size() == 1) {
        FileName = QDir::cleanPath(paths.front());
        FileTitle = QFileInfo(FileName).fileName();
        return;
    }
    QString joined = folder;
    for (const QString& p : paths) {
        QFileInfo fi(QDir::cleanPath(p));
        // Names outside the first path's folder are dropped. "/p/a.jpg" and "/p/b.jpg" give "/p",
        // NUL, "a.jpg", NUL, "b.jpg".
        if (fi.absolutePath() != folder) continue;  // one folder per choice
        joined += QChar(0);
        joined += fi.fileName();
    }
    FileName = joined;
    FileTitle.clear();
}

std::vector<std::string> CommonDialog::chosenPaths() const { return splitChosenFiles(FileName.toStdString()); }

// Trailing slashes on the folder are trimmed, and empty names between NULs are skipped. "/p/" NUL
// "a" NUL NUL "b" gives "/p/a" and "/p/b", and the folder "/" gives "/a". A text ending in NUL
// stops when start passes its size.
std::vector<std::string> splitChosenFiles(const std::string& fileName) {
    std::vector<std::string> out;
    if (fileName.empty()) return out;
    size_t nul = fileName.find('\0');
    if (nul == std::string::npos) {
        out.push_back(fileName);
        return out;
    }
    std::string folder = fileName.substr(0, nul);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string sep = (folder == "/") ? "" : "/";
    size_t start = nul + 1;
    while (start <= fileName.size()) {
        size_t end = fileName.find('\0', start);
        if (end == std::string::npos) end = fileName.size();
        if (end > start) out.push_back(folder + sep + fileName.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace albix::ui
