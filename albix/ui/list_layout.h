#pragma once
// What the photo lists and the editor need of the window's layout: the counter rule and the
// selected list laid out again.

namespace albix::ui {

class ListLayout {
public:
    virtual ~ListLayout() = default;
    // The counter and the compile command follow the number of selected photos, while a
    // template is open; `exportCommands` applies the rule to the EXE and AVI commands too.
    virtual void applyCounterRule(bool exportCommands) = 0;
    // Lays the selected list out again (entries appended while hidden become visible).
    virtual void ViewRefreshSelect() = 0;
};

}  // namespace albix::ui
