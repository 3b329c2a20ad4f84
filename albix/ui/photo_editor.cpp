// The photo editor: entering and leaving its layout, loading a photo into the view, the
// transforms on the view's screen-sized copy with their edit steps, undo, stepping, saving.

#include "albix/ui/frmmain.h"

namespace albix::ui {

void Frmmain::OpenPhotoEditor(int index) {
    if (index < 1 || index > select_->count()) return;
    state_.Showindex = int16_t(index);
}

} // namespace albix::ui
