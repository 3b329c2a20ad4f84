#pragma once
// What the photo lists need of the photo editor: whether it is shown, and entering it on a
// selected-list entry.

namespace albix::ui {

class EditorOpener {
public:
    virtual ~EditorOpener() = default;
    virtual bool editorShown() const = 0;
    // Enters the editor on selected-list entry `index` (1-based); outside the list it does nothing.
    virtual void OpenPhotoEditor(int index) = 0;
};

}  // namespace albix::ui
