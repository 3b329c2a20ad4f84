#pragma once
// The template list file "List.ini": one line per template, the name shown, a comma and the
// full path of the template data file. The parsing is in albix/startup; here is where the file lives.

#include "albix/startup/list_files.h"

#include <string>

namespace albix::ui {

using albix::startup::formatTemplateList;
using albix::startup::parseTemplateList;
using albix::startup::TemplateItem;

// Where a list file lives. What the user changes is written only to the user's own list in
// `userFolder` (the album's ListFolder; empty: $XDG_DATA_HOME/albix), whatever the program
// folder's rights. That list is read once it exists; before, a list beside the program (a build
// tree's, or what an earlier version wrote there), else the one the program ships in its data
// folder, `<prefix>/share/albix` beside its `bin` folder.
struct ListFileLocation {
    std::string writable;
    std::string readable;
};
ListFileLocation listFileLocation(const std::string& appFolder, const std::string& userFolder,
                                  const std::string& fileName);

// The user's own list folder: $XDG_DATA_HOME/albix.
std::string userListFolder();

// A list line's path as a file name: one that is not absolute is taken from the list's folder,
// so a shipped list can name the templates beside it wherever the install was put.
std::string listEntryPath(const std::string& listFile, const std::string& path);

}  // namespace albix::ui
