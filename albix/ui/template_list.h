#pragma once
// The template list file "List.ini": one line per template, the name shown, a comma and the
// full path of the template data file.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace albix::ui {

struct TemplateItem {
    std::string text; // name shown
    std::string tag;  // full path of the data file
};

// Lines that are blank, have no comma or name no existing file are dropped. The name ends at the
// first comma after which the rest of the line names an existing file, so a path that holds a
// comma is kept; otherwise the second comma-separated part is the path. Neither part is trimmed.
std::vector<TemplateItem> parseTemplateList(std::string_view bytes,
                                            const std::function<bool(const std::string&)>& fileExists);

// One line per item: name and path trimmed of blanks, joined by a comma, each ended by CR LF.
std::string formatTemplateList(const std::vector<TemplateItem>& items);

// Where a list file lives: the program folder when it can be written there, else the user's data
// folder ($XDG_DATA_HOME/albix). `readable` is the file to read: the chosen one, or the program
// folder's copy when the chosen one does not exist yet.
struct ListFileLocation {
    std::string writable;
    std::string readable;
};
ListFileLocation listFileLocation(const std::string& appFolder, const std::string& fileName);

} // namespace albix::ui
