#pragma once
// Cell arithmetic of the photo panes, in twips, apart from any widget.

#include <vector>

namespace albix::ui {

struct CellSize {
    double width = 0;
    double height = 0;
};

struct PaneTemplate {
    double W0 = 1245;  // thumbnail template width
    double H0 = 1245;  // thumbnail template height
    double L0 = 225;   // label template height
    double rowPitch() const { return H0 + L0 + 200; }
    double columnPitch() const { return W0 + 200; }
};

struct CellPlace {
    double boxLeft = 0, boxTop = 0;
    double labelLeft = 0, labelTop = 0;
};

struct SelectLayout {
    std::vector<CellPlace> cells;  // cell i-1 for photo i
    bool changed = false;          // false: nothing to lay out, container and bar stay
    double containerHeight = 0;
    int scrollMin = 0;
    int scrollMax = 0;
};

// Whole columns that fit in the container's inner width. A container narrower than one cell is
// laid out as one column.
int columnCount(double innerWidth, const PaneTemplate& t);

// The selected list's layout. `reshow` follows the reload: the container's height is set once
// from the element count including the template.
SelectLayout layoutSelect(const std::vector<CellSize>& boxes, const PaneTemplate& t, double innerWidth,
                          double frameHeight, bool reshow);

// Where a container's top edge goes for scroll value `value`.
double scrolledTop(int value, double rowPitch, double frameHeight, double containerHeight);

// One wheel message: one row down for a negative distance, one row up otherwise, clamped.
int wheelStep(int value, int distance, int minimum, int maximum);

}  // namespace albix::ui
