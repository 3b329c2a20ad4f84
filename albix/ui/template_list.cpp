#include "albix/ui/template_list.h"

#include "albix/startup/shared_procedures.h"

#include <QDir>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace albix::ui {

namespace {
std::vector<std::string_view> lines(std::string_view bytes) {
    std::vector<std::string_view> out;
    size_t i = 0, n = bytes.size();
    while (i < n) {
        size_t start = i;
        while (i < n && bytes[i] != '\r' && bytes[i] != '\n') ++i;
        out.push_back(bytes.substr(start, i - start));
        if (i < n) i += (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') ? 2 : 1;
    }
    return out;
}

bool exists(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}
} // namespace

std::vector<TemplateItem> parseTemplateList(std::string_view bytes,
                                            const std::function<bool(const std::string&)>& fileExists) {
    std::vector<TemplateItem> items;
    for (std::string_view line : lines(bytes)) {
        if (albix::startup::NzTrim(line).empty()) continue;
        size_t first = line.find(',');
        if (first == std::string_view::npos) continue;
        bool taken = false;
        for (size_t c = first; c != std::string_view::npos; c = line.find(',', c + 1)) {
            std::string rest(line.substr(c + 1));
            if (!rest.empty() && fileExists(rest)) {
                items.push_back({std::string(line.substr(0, c)), rest});
                taken = true;
                break;
            }
        }
        if (taken) continue;
        size_t second = line.find(',', first + 1);
        std::string path(line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                  : second - first - 1));
        if (!path.empty() && fileExists(path)) items.push_back({std::string(line.substr(0, first)), path});
    }
    return items;
}

std::string formatTemplateList(const std::vector<TemplateItem>& items) {
    std::string out;
    for (const TemplateItem& it : items) {
        out += albix::startup::NzTrim(std::string_view(it.text));
        out += ',';
        out += albix::startup::NzTrim(std::string_view(it.tag));
        out += "\r\n";
    }
    return out;
}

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

} // namespace albix::ui
