#include "albix/ui/template_list.h"

#include <QDir>
#include <QStandardPaths>
#include <filesystem>
#include <sys/stat.h>

namespace albix::ui {

namespace {
bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}
bool isFolder(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
#ifdef ALBIX_DATA_FROM_PROGRAM
constexpr const char* kDataFromProgram = ALBIX_DATA_FROM_PROGRAM;
#else
constexpr const char* kDataFromProgram = "../share/albix";
#endif
}  // namespace

std::string userListFolder() {
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath("albix").toStdString();
}

ListFileLocation listFileLocation(const std::string& appFolder, const std::string& userFolder,
                                  const std::string& fileName) {
    const std::string user = (userFolder.empty() ? userListFolder() : userFolder) + "/" + fileName;
    if (exists(user)) return {user, user};
    // Earlier versions wrote the user's additions beside the program where they could: read until
    // the user's own list takes them over at the next save.
    const std::string beside = appFolder + "/" + fileName;
    if (exists(beside)) return {user, beside};
    // An installed program's data sit in <prefix>/share/albix, its programs in <prefix>/bin.
    std::string installed = appFolder + "/" + kDataFromProgram;
    std::error_code ec;
    if (const std::filesystem::path real = std::filesystem::canonical(installed, ec); !ec) installed = real.string();
    return {user, isFolder(installed) ? installed + "/" + fileName : beside};
}

std::string listEntryPath(const std::string& listFile, const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    const size_t slash = listFile.find_last_of('/');
    if (slash == std::string::npos) return path;
    return listFile.substr(0, slash + 1) + path;
}

}  // namespace albix::ui
