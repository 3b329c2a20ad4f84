// The selected list: marks, press and release, the popup menu, the double click by mode, drags
// out of the list, drops onto an entry (replace, exchange) and onto the empty list (append),
// turning a thumbnail, removing an entry, clearing, and the list's own rubber band; its entries
// as the jobs and tests read and write them, and the thumbnails they enter the list with.

#include "albix/compiler/photo_jobs.h"
#include "albix/startup/album_model.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/editor_opener.h"
#include "albix/ui/list_layout.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "albix/ui/thumbnail_source.h"
#include "platform/forms/drag_controller.h"

#include <QCursor>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QTransform>
#include <cstdlib>

namespace albix::ui {

// Marks of the selected list.

void PhotoLists::MarkSelectPhoto(int i) { select_.mark(i); }
void PhotoLists::UnmarkSelectPhoto(int i) { select_.unmark(i); }
void PhotoLists::UnmarkAllSelectPhotos() { select_.unmarkAll(); }
bool PhotoLists::ImageselectSelected(int index) const { return select_.marked(index); }

// Entries of the list.

int PhotoLists::addSelectEntry(const std::string& path) {
    Thumbnail t = s_.thumbnails.loadThumbnail(path);
    return select_.addEntry(t.picture, path, QFileInfo(QString::fromStdString(path)).fileName(), t.sizeText);
}

albix::compiler::SelectedEntry PhotoLists::selectedEntry(int index) const {
    const albix::startup::PhotoEntry& e = select_.photo(index);
    return {e.photoPath, e.title, e.sizeText, e.infPath, e.pendingRotation};
}

void PhotoLists::setSelectedEntry(int index, const albix::compiler::SelectedEntry& entry) {
    albix::startup::PhotoEntry e = select_.photo(index);
    e.photoPath = entry.photoPath;
    e.title = entry.title;
    e.sizeText = entry.sizeText;
    e.infPath = entry.entryPath;
    e.pendingRotation = entry.pendingRotation;
    s_.model.selected().replace(index, std::move(e));
}

void PhotoLists::appendSelectedFromGrid(int gridIndex) {
    // The thumbnail follows the new entry (see wire()).
    s_.model.appendSelectedFromGrid(gridIndex);
}

void PhotoLists::takeGridThumbnail(int i) {
    // A photo entering the selected list shows the grid's thumbnail of its file; a caller with a
    // picture of its own sets that afterwards.
    if (!select_.entry(i).box->pixmap().isNull()) return;
    const albix::startup::PhotoList& grid = s_.model.grid();
    const std::string& path = select_.photo(i).photoPath;
    for (int k = 1; k <= grid.count(); ++k) {
        if (grid.at(k).photoPath != path || grid.at(k).thumbnail.empty()) continue;
        select_.setThumbnail(i, grid.at(k).thumbnail);
        return;
    }
}

void PhotoLists::ReShowSelectPhoto() {
    for (int i = 1; i <= select_.count(); ++i) {
        Thumbnail t = s_.thumbnails.loadThumbnail(select_.photo(i).photoPath);
        select_.setThumbnail(i, t.picture);
    }
    select_.layoutEntries(true);
    select_.container()->update();
}

QPointF PhotoLists::selectCell(int i) const {
    const PaneTemplate& t = select_.templateSizes();
    const int columns = columnCount(select_.containerWidth(), t);
    const long long k = (long long)(i > 0 ? i - 1 : 0);
    // Reals throughout: rows far down the list are beyond any 16-bit position.
    return QPointF(double(k % columns) * t.columnPitch() + 100, double(k / columns) * t.rowPitch() + 100);
}

void PhotoLists::placeSelectBoxInCell(int i) {
    const PaneTemplate& t = select_.templateSizes();
    const QPointF c = selectCell(i);
    const PaneEntry& e = select_.entry(i);
    select_.placeBox(i, c.x() + (t.W0 - e.boxWidth) / 2, c.y() + (t.H0 - e.boxHeight) / 2);
}

// Press and release on an entry.

void PhotoLists::imgboxSelect_MouseDown(int index, int button, int shift) {
    if (index < 1 || index > select_.count()) return;
    // While the editor is open only a double click chooses the photo it works on, so the
    // editor's save never lands on another entry.
    if (editor_->editorShown()) return;
    if (button == 1) {
        if (shift == 2) {
            ImageselectSelected(index) ? UnmarkSelectPhoto(index) : MarkSelectPhoto(index);
        } else if (shift != 1 && !ImageselectSelected(index)) {
            UnmarkAllSelectPhotos();
            MarkSelectPhoto(index);
        }
        if (SelectMode != 1) PhotoPressed = true;
    }
    SelectPressButton = button;
    s_.editorPhoto.Showindex = int16_t(index);
    if (button == 2 && SelectMode != 1) c_.PopupMenu->popup(QCursor::pos());
}

void PhotoLists::imgboxSelect_MouseUp(int index, int button, int shift) {
    PhotoPressed = false;
    if (button == 1 && shift != 1 && shift != 2 && ImageselectSelected(index)) {
        UnmarkAllSelectPhotos();
        MarkSelectPhoto(index);
    }
}

void PhotoLists::imgboxSelect_MouseMove(int index, int buttons) {
    if (index < 1 || index > select_.count()) return;
    if (buttons == 1 && PhotoPressed) {
        PhotoPressed = false;
        drag_->begin(select_.entry(index).box, "imgboxSelect", index, 103);
        return;
    }
    if (Selectindex == index) return;
    select_.setHover(Selectindex, false);  // skipped when that entry is gone
    select_.setHover(index, true);
    Selectindex = int16_t(index);
    setInfoLine(select_.photo(index).sizeText);
}

void PhotoLists::setInfoLine(const std::string& sizeText) {
    QString text = albix::startup::gui::ResText(279) + QString::fromStdString(sizeText);
    (editor_->editorShown() ? c_.LabelPicinf : c_.LabelInfor)->setText(text);
}

void PhotoLists::imgboxSelect_DblClick(int index) {
    if (index < 1 || index > select_.count()) return;
    if (editor_->editorShown()) {
        // The photo as it entered the list, unedited.
        if (loadEditorPhotoRequested) loadEditorPhotoRequested(select_.photo(index).infPath);
        s_.editorPhoto.Showindex = int16_t(index);
        c_.Xpressleft->setPixmap(select_.entry(index).box->pixmap());
        if (index + 1 <= select_.count()) c_.Xpressright->setPixmap(select_.entry(index + 1).box->pixmap());
        else c_.Xpressright->clear();
        return;
    }
    switch (SelectMode) {
    case 0:
        UnmarkAllSelectPhotos();
        editor_->OpenPhotoEditor(s_.editorPhoto.Showindex);
        break;
    case 1:
        if (SelectPressButton == 1) RotateSelectPhoto(index, 90);
        else if (SelectPressButton == 2) RotateSelectPhoto(index, -90);
        SelectPressButton = 0;
        s_.editorPhoto.Showindex = int16_t(index);
        break;
    case 2: RemoveSelectEntry(index); break;
    default: break;
    }
}

// The popup menu acts on the entry that was right-pressed.

void PhotoLists::Add_Click() { RotateSelectPhoto(s_.editorPhoto.Showindex, 90); }
void PhotoLists::Sub_Click() { RotateSelectPhoto(s_.editorPhoto.Showindex, -90); }
void PhotoLists::Rtate180_Click() { RotateSelectPhoto(s_.editorPhoto.Showindex, 180); }
void PhotoLists::Move_Click() { RemoveSelectEntry(s_.editorPhoto.Showindex); }
void PhotoLists::edit_Click() { editor_->OpenPhotoEditor(s_.editorPhoto.Showindex); }

// Turning, removing, clearing.

void PhotoLists::RotateSelectPhoto(int index, int angle) {
    if (index < 1 || index > select_.count()) return;
    PaneEntry& e = select_.entry(index);
    select_.setHover(index, false);
    if (Selectindex == index) Selectindex = 0;
    // Only the thumbnail turns; positive angles turn counter-clockwise.
    QPixmap turned = e.box->pixmap().transformed(QTransform().rotate(-angle));
    turned.setDevicePixelRatio(e.box->pixmap().devicePixelRatio());
    albix::startup::PhotoEntry p = select_.photo(index);
    long pending = std::strtol(p.pendingRotation.c_str(), nullptr, 10);
    p.pendingRotation = std::to_string((pending + angle) % 360);
    const bool marked = p.marked;
    s_.model.selected().replace(index, std::move(p));
    e.box->hide();
    select_.setThumbnail(index, turned);
    placeSelectBoxInCell(index);
    if (marked) select_.setMarked(index, true);  // the frame follows the new size
    e.box->show();
    select_.container()->update();
}

void PhotoLists::RemoveSelectEntry(int index) {
    const int n = select_.count();
    if (index < 1 || index > n) return;
    if (index == n) {
        select_.removeEntry(n);
    } else {
        // The last entry fills the hole; the place keeps its mark, the last one's goes with it.
        const bool marked = ImageselectSelected(index);
        select_.moveEntryInto(n, index);
        select_.setMarked(index, marked);
        select_.setHover(index, false);
        s_.layout.ViewRefreshSelect();
    }
    s_.layout.applyCounterRule(true);
    Selectindex = 0;
    s_.editorPhoto.Showindex = 0;
}

void PhotoLists::clearSelectedList() {
    select_.clearEntries();
    s_.layout.applyCounterRule(true);
}

// Drags over and drops on the list.

void PhotoLists::imgboxSelect_DragOver(int index, const QString& sourceName) {
    (void)index;
    if (sourceName == "Imgbox") photocontainerselect_DragOver(sourceName);
    else if (sourceName == "imgboxSelect") drag_->setDragIcon(101);
}

void PhotoLists::photocontainerselect_DragOver(const QString& sourceName) {
    drag_->setDragIcon(sourceName == "Imgbox" ? 101 : 104);
}

void PhotoLists::imgboxSelect_DragDrop(int index, const QString& sourceName, int sourceIndex) {
    if (index < 1 || index > select_.count()) return;
    if (sourceName == "Imgbox") {
        if (sourceIndex < 1 || sourceIndex > grid_.count()) return;
        const albix::startup::PhotoEntry& g = grid_.photo(sourceIndex);
        albix::startup::PhotoEntry p = select_.photo(index);
        select_.setHover(index, false);
        select_.setThumbnail(index, g.thumbnail);
        p.photoPath = g.photoPath;
        p.title = g.title;
        p.sizeText = g.sizeText;
        p.infPath = g.photoPath;
        p.pendingRotation.assign(1, '0');  // (assign: sidesteps a GCC 12 -Wrestrict false alarm)
        const bool marked = p.marked;
        s_.model.selected().replace(index, std::move(p));
        placeSelectBoxInCell(index);
        if (marked) select_.setMarked(index, true);
        select_.entry(index).box->repaint();
    } else if (sourceName == "imgboxSelect") {
        if (sourceIndex < 1 || sourceIndex > select_.count()) return;
        // Photos change places; the marks stay with the places.
        const bool markHere = select_.photo(index).marked;
        const bool markThere = select_.photo(sourceIndex).marked;
        select_.swapEntries(index, sourceIndex);
        select_.setMarked(index, markHere);
        select_.setMarked(sourceIndex, markThere);
        select_.setHover(index, false);
        select_.setHover(sourceIndex, false);
        s_.layout.ViewRefreshSelect();
    }
}

void PhotoLists::photocontainerselect_DragDrop(const QString& sourceName) {
    if (sourceName != "Imgbox") return;
    for (int k = 1; k <= grid_.count(); ++k) {
        if (!ImgboxSelected(k)) continue;
        appendSelectedFromGrid(k);
        const int c = select_.count();
        select_.setHover(c, false);
        s_.layout.applyCounterRule(true);
        MarkSelectPhoto(c);
        s_.layout.ViewRefreshSelect();
        UnmarkGridPhoto(k);
    }
}

// The list's rubber band (the lines are shared with the grid's).

void PhotoLists::photocontainerselect_MouseDown(int button, double x, double y) {
    if (editor_->editorShown() || button != 1) return;
    BandActive = true;
    BandStartX = x;
    BandStartY = y;
    placeBandLines(select_.container(), x, y);
}

void PhotoLists::photocontainerselect_MouseMove(int buttons, double x, double y) {
    if (editor_->editorShown()) return;
    if (buttons != 1 || !BandActive) {
        BandActive = false;
        return;
    }
    moveBand(select_, x, y);
}

void PhotoLists::photocontainerselect_MouseUp() {
    if (editor_->editorShown()) return;
    hideBand();
}

}  // namespace albix::ui
