#include "albix/startup/list_files.h"

#include "albix/startup/shared_procedures.h"

namespace albix::startup {

using albix::startup::NzTrim;

std::vector<std::string_view> splitLines(std::string_view bytes) {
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

PhotoListFile parsePhotoList(std::string_view bytes) {
    PhotoListFile out;
    for (std::string_view line : splitLines(bytes)) {
        if (out.lineCount > 0) out.PhotoList.push_back('\0');
        out.PhotoList += NzTrim(line);
        ++out.lineCount;
    }
    out.MuiltPhoto = out.lineCount >= 2;
    return out;
}

std::vector<TemplateItem> parseTemplateList(std::string_view bytes,
                                            const std::function<bool(const std::string&)>& fileExists) {
    std::vector<TemplateItem> items;
    for (std::string_view line : splitLines(bytes)) {
        if (NzTrim(line).empty()) continue;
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
        std::string path(
            line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
        if (!path.empty() && fileExists(path)) items.push_back({std::string(line.substr(0, first)), path});
    }
    return items;
}

std::string formatTemplateList(const std::vector<TemplateItem>& items) {
    std::string out;
    for (const TemplateItem& it : items) {
        out += NzTrim(std::string_view(it.text));
        out += ',';
        out += NzTrim(std::string_view(it.tag));
        out += "\r\n";
    }
    return out;
}

}  // namespace albix::startup
