#pragma once
// What the random selection uses of the main window: the two layout services of the selected
// list (the lists themselves are the album model's). The window implements it; tests fake it.
// The entry structs are the lists' entries as the window hands them out.

#include <string>
#include <vector>

namespace albix::compiler {

// One photo of the selected list (the album order: entry k fills slot k).
struct SelectedEntry {
    std::string photoPath;              // imgboxSelect(i).Tag: the file jobs read; may be a work copy
    std::string title;                  // LabelinfSelect(i).Caption
    std::string sizeText;               // LabelinfSelect(i).Tag: width "x" height in pixels
    std::string entryPath;              // inf(i).Tag: the path the photo had when it entered the list
    std::string pendingRotation = "0";  // degrees turned in the list and not yet saved, counter-clockwise positive
};

// One photo of the photo grid.
struct GridEntry {
    std::string photoPath;  // Imgbox(k).Tag
    std::string title;      // Labelinf(k).Caption: the file title
    std::string sizeText;   // Labelinf(k).Tag
};

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    // The counter "n/PictureCount" and the compile command: enabled and blue at PictureCount
    // entries or more, disabled and black below.
    virtual void SelectCounterRule() = 0;
    // Lays the selected list out again (entries appended while hidden become visible).
    virtual void ViewRefreshSelect() = 0;
};

}  // namespace albix::compiler
