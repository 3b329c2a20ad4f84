#pragma once
// The template list file "List.ini": one line per template, the name shown, a comma and the
// full path of the template data file. The parsing is in albix/startup; here is where the file lives.

#include "albix/startup/list_files.h"

#include <string>

namespace albix::ui {

using albix::startup::formatTemplateList;
using albix::startup::parseTemplateList;
using albix::startup::TemplateItem;

// Where a list file lives: the program folder when it can be written there, else the user's data
// folder ($XDG_DATA_HOME/albix). `readable` is the file to read: the chosen one, or the program
// folder's copy when the chosen one does not exist yet.
struct ListFileLocation {
    std::string writable;
    std::string readable;
};
ListFileLocation listFileLocation(const std::string& appFolder, const std::string& fileName);

}  // namespace albix::ui
