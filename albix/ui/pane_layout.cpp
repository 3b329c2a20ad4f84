/*
 * Lays out photo panes in twips, apart from any widget. columnCount turns an inner width into
 * whole columns, and layoutSelect uses it to place each thumbnail centred in its template cell
 * with the label below. layoutSelect also sizes the container and the scroll range from the count.
 * scrolledTop and wheelStep turn scroll values into container positions and one-row steps.
 */
#include "albix/ui/pane_layout.h"

#include "platform/forms/twips.h"

#include <algorithm>
#include <cmath>

namespace albix::ui {

using platform::forms::roundHalfEven;
using platform::forms::roundHalfEven16;

int columnCount(double innerWidth, const PaneTemplate& t) {
    double pitch = t.columnPitch();
    // The negated test also sends a NaN pitch to one column.
    if (!(pitch > 0)) return 1;
    double c = std::floor(innerWidth / pitch);
    if (!(c >= 1)) return 1;
    // Capped at 32767 so the count fits 16 bits.
    return c > 32767 ? 32767 : int(c);
}

SelectLayout layoutSelect(const std::vector<CellSize>& boxes, const PaneTemplate& t, double innerWidth,
                          double frameHeight, bool reshow) {
    SelectLayout out;
    const int C = columnCount(innerWidth, t);
    const double pitch = t.rowPitch();
    // For example, 10 boxes in 4 columns give floor(2.5+2)=4 row pitches, but never less than
    // frameHeight.
    auto heightFor = [&](double count) { return std::max(std::floor(count / C + 2) * pitch, frameHeight); };
    if (reshow) {
        out.containerHeight = heightFor(double(boxes.size() + 1));
        out.changed = true;
    }
    if (boxes.empty()) return out;
    out.changed = true;
    double x = 100, y = 100;
    int n = 0;
    for (const CellSize& b : boxes) {
        ++n;
        CellPlace p;
        p.boxLeft = (t.W0 - b.width) / 2 + x;
        p.boxTop = (t.H0 - b.height) / 2 + y;
        p.labelLeft = x;
        p.labelTop = t.H0 + y + 100;
        out.cells.push_back(p);
        // After every C-th cell the next row begins. With the default template, y goes from 100 to
        // 1245+100+225+200=1770.
        if (n % C == 0 && n >= C) {
            y = roundHalfEven(t.H0 + y + t.L0 + 200);
            x = 100;
        } else {
            x = roundHalfEven(t.W0 + x + 200);
        }
    }
    if (!reshow) out.containerHeight = heightFor(double(n));
    out.scrollMin = 0;
    // For example, 10 photos in 4 columns give 2.5+2=4.5, which rounds half-even to 4.
    out.scrollMax = roundHalfEven16(double(n) / C + 2);
    return out;
}

double scrolledTop(int value, double rowPitch, double frameHeight, double containerHeight) {
    // The top is clamped at frameHeight-containerHeight, so scrolling stops once the container's
    // bottom reaches the frame's.
    return std::max(-(rowPitch * value), frameHeight - containerHeight);
}

int wheelStep(int value, int distance, int minimum, int maximum) {
    if (distance < 0) return std::min(value + 1, maximum);
    return std::max(value - 1, minimum);
}

}  // namespace albix::ui
