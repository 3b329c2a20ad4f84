#include "albix/ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace albix::ui {

namespace {

struct FilterEntry {
    QString description;
    QStringList patterns;
};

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
    auto add = [&out](const QString& p) {
        if (!out.contains(p)) out << p;
    };
    for (const QString& p : patterns) {
        add(p.toLower());
        add(p.toUpper());
        if (p.toLower().endsWith(".jpg")) {
            QString jpeg = p.left(p.size() - 3) + "jpeg";
            add(jpeg.toLower());
            add(jpeg.toUpper());
        }
    }
    return out;
}

QStringList chosenFromDialog(QWidget* parent, const CommonDialog& d, bool save) {
    QFileDialog dialog(parent, d.DialogTitle);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save) {
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!(d.Flags & CommonDialog::kOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else if (d.Flags & CommonDialog::kAllowMultiSelect) {
        dialog.setFileMode(QFileDialog::ExistingFiles);
    } else {
        dialog.setFileMode((d.Flags & CommonDialog::kFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    QString ext = d.DefaultExt;
    while (ext.startsWith('.')) ext.remove(0, 1);
    if (!ext.isEmpty()) dialog.setDefaultSuffix(ext.toLower());
    const QStringList filters = CommonDialog::nameFilters(d.Filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!d.FileName.isEmpty()) dialog.selectFile(d.FileName);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

}  // namespace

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
    QStringList paths = answer ? answer(*this, save) : chosenFromDialog(parent_, *this, save);
    if (save && paths.size() > 1) paths = paths.mid(0, 1);
    if (!save && !(Flags & kAllowMultiSelect) && paths.size() > 1) paths = paths.mid(0, 1);
    setResult(paths);
}

void CommonDialog::setResult(const QStringList& paths) {
    if (paths.isEmpty()) return;  // cancelled: FileName stays as set
    if (paths.size() == 1) {
        FileName = QDir::cleanPath(paths.front());
        FileTitle = QFileInfo(FileName).fileName();
        return;
    }
    const QString folder = QFileInfo(QDir::cleanPath(paths.front())).absolutePath();
    QString joined = folder;
    for (const QString& p : paths) {
        QFileInfo fi(QDir::cleanPath(p));
        if (fi.absolutePath() != folder) continue;  // one folder per choice
        joined += QChar(0);
        joined += fi.fileName();
    }
    FileName = joined;
    FileTitle.clear();
}

std::vector<std::string> CommonDialog::chosenPaths() const { return splitChosenFiles(FileName.toStdString()); }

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
