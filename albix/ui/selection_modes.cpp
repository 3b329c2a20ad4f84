// The selected list's three mouse modes: edit, rotate and move, with the pointer they show.

#include "albix/compiler/photo_jobs.h"
#include "albix/startup/album_model.h"
#include "albix/ui/list_layout.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "albix/ui/thumbnail_source.h"
#include "platform/forms/drawn_images.h"

#include <QLabel>
#include <QRadioButton>

namespace albix::ui {

namespace {
// Leaving rotate mode drops the turns not yet saved; the thumbnails that showed them are
// drawn again from their photos so the list shows what will be compiled.
void dropPendingTurns(PhotoPane& s, const ThumbnailSource& thumbnails) {
    for (int i = 1; i <= s.count(); ++i) {
        albix::startup::PhotoEntry p = s.photo(i);
        if (p.pendingRotation == "0") continue;
        p.pendingRotation.assign(1, '0');  // (assign: sidesteps a GCC 12 -Wrestrict false alarm)
        const std::string path = p.photoPath;
        const bool marked = p.marked;
        s.list().replace(i, std::move(p));
        Thumbnail t = thumbnails.loadThumbnail(path);
        s.setThumbnail(i, t.picture);
        if (marked) s.setMarked(i, true);
    }
}
}  // namespace

void PhotoLists::Option3_Click() {
    if (!c_.Option3->isChecked()) return;
    SelectMode = 0;
    for (int i = 0; i <= select_.count(); ++i) select_.entry(i).box->unsetCursor();
    dropPendingTurns(select_, s_.thumbnails);
    s_.layout.ViewRefreshSelect();
}

void PhotoLists::Option2_Click() {
    if (!c_.Option2->isChecked()) return;
    SelectMode = 1;
    const QCursor c = platform::forms::resourceIconCursor(101);
    for (int i = 0; i <= select_.count(); ++i) select_.entry(i).box->setCursor(c);
}

void PhotoLists::Option1_Click() {
    if (!c_.Option1->isChecked()) return;
    SelectMode = 2;
    const QCursor c = platform::forms::resourceCursor(102);
    for (int i = 0; i <= select_.count(); ++i) select_.entry(i).box->setCursor(c);
    dropPendingTurns(select_, s_.thumbnails);
    s_.layout.ViewRefreshSelect();
}

}  // namespace albix::ui
