#include "albix/ui/template_list.h"

#include <QDir>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace albix::ui {

namespace {
bool exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}
}  // namespace

ListFileLocation listFileLocation(const std::string& appFolder, const std::string& fileName) {
    std::string inApp = appFolder + "/" + fileName;
    bool appWritable = exists(inApp) ? ::access(inApp.c_str(), W_OK) == 0 && ::access(appFolder.c_str(), W_OK) == 0
                                     : ::access(appFolder.c_str(), W_OK) == 0;
    if (appWritable) return {inApp, inApp};
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    std::string dir = QDir(data).filePath("albix").toStdString();
    std::string user = dir + "/" + fileName;
    return {user, exists(user) ? user : inApp};
}

}  // namespace albix::ui
