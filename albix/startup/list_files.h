#pragma once
// Text list files from outside: a photo list (one photo path a line) and the template list
// "List.ini" (name, comma, path). Line ends are CR LF, LF or CR; a last line may have none.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace albix::startup {

// The lines of a text, without their ends.
std::vector<std::string_view> splitLines(std::string_view bytes);

// A list file's bytes as the lists read them: a UTF-8 byte-order mark is dropped and a text
// that starts with a UTF-16 mark (either byte order) is turned into UTF-8; anything else is
// returned as it stands.
std::string listFileText(std::string_view bytes);

// No path is longer than this (the system's PATH_MAX, its ending NUL included).
constexpr size_t kMaxPathBytes = 4096;

// A photo list: each line trimmed of blanks, joined by NUL (none after the last). A line
// longer than any path refuses the whole list: `longLine` is its number (from 1), and the
// list is empty.
struct PhotoListFile {
    std::string PhotoList;
    int lineCount = 0;
    bool MuiltPhoto = false;  // two lines or more
    int longLine = 0;
};
PhotoListFile parsePhotoList(std::string_view bytes);

struct TemplateItem {
    std::string text;  // name shown
    std::string tag;   // full path of the data file
};

// Lines that are blank, have no comma or name no existing file are dropped (a part longer than
// any path names none, and is not looked up). The name ends at the
// first comma after which the rest of the line names an existing file, so a path that holds a
// comma is kept; otherwise the second comma-separated part is the path. Neither part is trimmed.
std::vector<TemplateItem> parseTemplateList(std::string_view bytes,
                                            const std::function<bool(const std::string&)>& fileExists);

// The same list as a dialog holds it: besides the items, the line each came from, and every
// other line that is not blank, as read (a file missing for now, an unmounted drive). Saving the
// list puts those back, so a line the dialog cannot show is never lost.
struct TemplateListFile {
    std::vector<TemplateItem> items;
    std::vector<std::string> itemLines;  // one for each item
    std::vector<std::string> unshown;
};
TemplateListFile readTemplateList(std::string_view bytes, const std::function<bool(const std::string&)>& fileExists);

// One line per item: name and path trimmed of blanks, joined by a comma, each ended by CR LF;
// then the `unshown` lines as they are, each ended by CR LF, but for one that an item's line
// already says.
std::string formatTemplateList(const std::vector<TemplateItem>& items, const std::vector<std::string>& unshown = {});

}  // namespace albix::startup
