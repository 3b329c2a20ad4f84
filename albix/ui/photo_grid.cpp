// The photo grid: its filling target for the jobs, marks, hover, the rubber band shared with the
// selected list, the double click that appends to the selected list, drags out of the grid and
// drops onto it; the lists' part as the window creates and wires it, and the one event translator
// of both photo lists.

#include "albix/compiler/grid_jobs.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/grid_job_wiring.h"
#include "albix/ui/list_layout.h"
#include "albix/ui/main_window.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/thumbnail_source.h"
#include "platform/forms/drag_controller.h"
#include "platform/forms/drawn_images.h"
#include "platform/forms/twips.h"
#include "platform/imaging/qt/qimage_convert.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

namespace albix::ui {

namespace {

// Maps one button to the code the handlers take: left 1, right 2, middle 4. Any other button gives
// 0, which every handler here that tests for button 1 ignores.
int buttonCode(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

// Adds the held buttons as bits. For example, left and middle held give 1 | 4 = 5, so a move
// handler that tests buttons == 1 treats it as neither a drag nor a band.
int buttonsCode(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

// Adds the modifiers as bits. Ctrl+Shift gives 3, which Imgbox_MouseDown treats as neither Shift
// (1) nor Ctrl (2), so it handles it as a plain press.
int shiftCode(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// Searches entries 1..count and never entry 0, the template. A template box or an unknown object
// gives 0, which callers read as "no photo".
int indexOfBox(PhotoPane& pane, const QObject* box) {
    for (int i = 1; i <= pane.count(); ++i)
        if (pane.entry(i).box == box) return i;
    return 0;
}

// The entry whose box holds `w` (the box itself or one of its mark bars); 0 for none.
int entryAt(PhotoPane& pane, QWidget* w) {
    // Walks up the parents and stops at the container, so a hit on the empty container gives 0. A
    // hit on a mark bar finds its box, because the bars are the box's children.
    for (QWidget* c = w; c && c != pane.container(); c = c->parentWidget())
        if (int i = indexOfBox(pane, c)) return i;
    return 0;
}

// The grid's layout as the filling jobs see it; the photos go into the album's grid list, which
// the grid pane shows.
class GridFiller final : public QObject, public albix::compiler::GridLayout {
public:
    // A child of the lists, so it goes with them; gridLayout() hands it out by reference.
    GridFiller(PhotoLists& lists, PhotoPane& grid) : QObject(&lists), lists_(lists), grid_(grid) {}

    // The template sizes are in twips, and the box size in pixels is twips divided by twips per
    // pixel. For example, W0 1500 at 15 twips per pixel gives 100 px.
    albix::compiler::GridGeometry gridGeometry() const override {
        PhotoPane& g = grid_;
        const PaneTemplate& t = g.templateSizes();
        albix::compiler::GridGeometry geo;
        geo.W0 = t.W0;
        geo.H0 = t.H0;
        geo.L0 = t.L0;
        geo.scaleWidth = g.containerWidth();
        geo.viewportHeight = g.frameHeight();
        geo.boxWidthPx = platform::forms::roundHalfEven16(t.W0 / g.tppX());
        geo.boxHeightPx = platform::forms::roundHalfEven16(t.H0 / g.tppY());
        geo.pixelRatio = g.pixelRatio();
        return geo;
    }
    // Drops the stale hover index; the grid's old entries are gone, so that index may no longer
    // name a photo.
    void gridCleared() override { lists_.forgetGridHover(); }
    // Centres the box in its cell. For example, W0 1500 and boxWidth 1230 put the box 135 twips
    // right of x. The title sits 100 twips below the cell, W0 wide and L0 high. repaint paints at
    // once, so each photo shows as it is placed.
    void placeGridPhoto(int i, double x, double y) override {
        PhotoPane& g = grid_;
        const PaneTemplate& t = g.templateSizes();
        PaneEntry& e = g.entry(i);
        g.placeBox(i, x + (t.W0 - e.boxWidth) / 2, y + (t.H0 - e.boxHeight) / 2);
        g.placeInContainer(e.label, x, y + t.H0 + 100, t.W0, t.L0);
        e.box->show();
        e.box->repaint();
        e.label->show();
    }
    // Sets the container height and the scroll range. The position goes back to the top only when
    // the job asks for it; otherwise the bar keeps its value, which Qt clamps into the new range.
    void finishGrid(const albix::compiler::GridFinish& f) override {
        PhotoPane& g = grid_;
        g.setContainerHeight(f.containerHeight);
        g.bar()->setMinimum(0);
        g.bar()->setMaximum(f.scrollMax);
        if (f.resetValue) g.bar()->setValue(0);
    }

private:
    PhotoLists& lists_;
    PhotoPane& grid_;
};

// Turns the toolkit's mouse events on both lists into the lists' handlers.
class ListEvents final : public QObject {
public:
    // One filter serves both panes: setEventListener installs it on each container and on each
    // photo box.
    ListEvents(PhotoLists& lists, PhotoPane& grid, PhotoPane& select)
        : QObject(&lists), lists_(lists), grid_(grid), select_(select) {}

protected:
    // Only the four mouse event types are handled; every other event goes on unfiltered.
    // Containers are tested first, then grid boxes, then selected boxes, so a template box (index
    // 0) falls through and returns false.
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: break;
        default: return false;
        }
        auto* m = static_cast<QMouseEvent*>(e);
        if (o == grid_.container() || o == select_.container()) return container(o == grid_.container(), m);
        if (int i = indexOfBox(grid_, o)) return box(true, i, m);
        if (int i = indexOfBox(select_, o)) return box(false, i, m);
        return false;
    }

private:
    // Each press stores its screen point for the drag threshold. Moves are then reported with the
    // buttons held, not the button that changed.
    bool box(bool grid, int i, QMouseEvent* m) {
        const int b = buttonCode(m->button());
        const int s = shiftCode(m->modifiers());
        switch (m->type()) {
        case QEvent::MouseButtonPress:
            pressAt_ = m->globalPosition().toPoint();
            grid ? lists_.Imgbox_MouseDown(i, b, s) : lists_.imgboxSelect_MouseDown(i, b, s);
            break;
        case QEvent::MouseButtonRelease:
            grid ? lists_.Imgbox_MouseUp(i, b, s) : lists_.imgboxSelect_MouseUp(i, b, s);
            break;
        case QEvent::MouseButtonDblClick:
            // A double click stands in for the second press, so it resets the drag origin too.
            pressAt_ = m->globalPosition().toPoint();
            grid ? lists_.Imgbox_DblClick(i) : lists_.imgboxSelect_DblClick(i);
            break;
        default: {
            // Moves with no button held always pass, so hover works. For example, with a drag
            // distance of 10, a held move 3 px from the press is swallowed.
            const int held = buttonsCode(m->buttons());
            // A hand that trembles while clicking starts no drag.
            if (held != 0 &&
                (m->globalPosition().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
                return true;
            // The move goes to the handler whose list owns the box; the grid handler starts a drag
            // only when the left button alone is held (code 1).
            grid ? lists_.Imgbox_MouseMove(i, held) : lists_.imgboxSelect_MouseMove(i, held);
            break;
        }
        }
        // Handled here: the container must not take a photo's press for the start of a band.
        // (The focus has moved with the press already.)
        return true;
    }

    // Pixels become twips of the container; for example, x 40 px at 15 twips per pixel gives 600.
    // A double click counts as a press, so a quick second click still starts a band.
    bool container(bool grid, QMouseEvent* m) {
        PhotoPane& pane = grid ? grid_ : select_;
        const double x = m->position().x() * pane.tppX();
        const double y = m->position().y() * pane.tppY();
        switch (m->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            grid ? lists_.photocontainerview_MouseDown(buttonCode(m->button()), x, y)
                 : lists_.photocontainerselect_MouseDown(buttonCode(m->button()), x, y);
            break;
        case QEvent::MouseButtonRelease:
            grid ? lists_.photocontainerview_MouseUp() : lists_.photocontainerselect_MouseUp();
            break;
        default:
            grid ? lists_.photocontainerview_MouseMove(buttonsCode(m->buttons()), x, y)
                 : lists_.photocontainerselect_MouseMove(buttonsCode(m->buttons()), x, y);
            break;
        }
        // The container still gets its own event; returning false keeps the toolkit's handling,
        // including the implicit grab.
        return false;
    }

    PhotoLists& lists_;
    PhotoPane& grid_;
    PhotoPane& select_;
    // The screen point of the last press or double click on any photo box; both lists share it.
    QPoint pressAt_;
};

// One edge of the rubber band: black, named, hidden until a press on a container shows it.
QFrame* bandLine(QWidget* parent, const char* name) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setStyleSheet("background: #000000;");
    f->hide();
    return f;
}

}  // namespace

// gridFiller_ is made in wire(), which the constructor runs, so this is valid for the lists' whole
// life.
albix::compiler::GridLayout& PhotoLists::gridLayout() { return *gridFiller_; }

// Wires at once, so the panes and every control in MainControls must exist before construction.
PhotoLists::PhotoLists(Services services, MainControls& controls)
    : QObject(&services.surface), s_(std::move(services)), c_(controls), grid_(s_.grid), select_(s_.select) {
    wire();
}

// Sets the edit mode. makeEntry copies the template's pointer only when one was set, so photos
// made before load() do not get it.
void PhotoLists::load() {
    SelectMode = 0;
    grid_.entry(0).box->setCursor(platform::forms::resourceCursor(102));
}

// Installing the listener before entries are added matters: each pane remembers it, so boxes made
// later get the filter and mouse tracking.
void PhotoLists::wire() {
    gridFiller_ = new GridFiller(*this, grid_);
    listEvents_ = new ListEvents(*this, grid_, select_);
    grid_.setEventListener(listEvents_);
    select_.setEventListener(listEvents_);

    // The band lines start in the grid; placeBandLines moves them into whichever container the
    // band is started in.
    c_.PictureSelectTop = bandLine(grid_.container(), "PictureSelectTop");
    c_.PictureSelectBottom = bandLine(grid_.container(), "PictureSelectBottom");
    c_.PictureSelectLeft = bandLine(grid_.container(), "PictureSelectLeft");
    c_.PictureSelectRight = bandLine(grid_.container(), "PictureSelectRight");

    // Drags run on the surface; each target below gets over and drop callbacks with the source's
    // name and index.
    drag_ = new platform::forms::DragController(&s_.surface);
    using Src = platform::forms::DragController::Source;
    using State = platform::forms::DragController::State;
    // The grid drop only acts for the source name "imgboxSelect"; a grid photo dragged onto the
    // grid just gets its icon.
    drag_->addTarget(
        grid_.container(),
        [this](const Src& s, QWidget*, QPoint, State st) {
            // Over a photo or the empty grid alike (a photo passes it on).
            if (st != State::Leave) photocontainerview_DragOver(s.name);
        },
        [this](const Src& s, QWidget*, QPoint) { photocontainerview_DragDrop(s.name); });
    drag_->addTarget(
        select_.container(),
        [this](const Src& s, QWidget* hit, QPoint, State st) {
            // Leaving the list changes nothing. Otherwise the entry under the pointer decides
            // between the photo handler and the empty-list handler.
            if (st == State::Leave) return;
            if (int i = entryAt(select_, hit)) imgboxSelect_DragOver(i, s.name);
            else photocontainerselect_DragOver(s.name);
        },
        [this](const Src& s, QWidget* hit, QPoint) {
            // A drop on a photo or its mark bar also passes the source's index.
            if (int i = entryAt(select_, hit)) imgboxSelect_DragDrop(i, s.name, s.index);
            else photocontainerselect_DragDrop(s.name);
        });

    // The popup's rotate items take fixed captions; Move and Edit take resource texts.
    c_.PopupMenu = new QMenu(&s_.surface);
    c_.PopupMenu->setObjectName("Menu");
    // Adds one named action and connects its trigger to a PhotoLists member.
    auto item = [this](const char* name, const QString& caption, void (PhotoLists::*slot)()) {
        QAction* a = c_.PopupMenu->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
    };
    item("Add", "+90", &PhotoLists::Add_Click);
    item("Sub", "-90", &PhotoLists::Sub_Click);
    item("Rtate180", "180", &PhotoLists::Rtate180_Click);
    c_.PopupMenu->addSeparator()->setObjectName("bar");
    item("Move", albix::startup::gui::ResText(albix::resources::text::kMove), &PhotoLists::Move_Click);
    c_.PopupMenu->addSeparator()->setObjectName("bar1");
    item("edit", albix::startup::gui::ResText(albix::resources::text::kEdit), &PhotoLists::edit_Click);

    // The list's two buttons: clear here, save the pending turns by the command row (the window
    // connects it).
    connect(c_.Command2, &QPushButton::clicked, this, &PhotoLists::clearSelectedList);

    // Each mode button has its own handler; the header maps Option1..3 to the modes.
    connect(c_.Option1, &QRadioButton::clicked, this, &PhotoLists::Option1_Click);
    connect(c_.Option2, &QRadioButton::clicked, this, &PhotoLists::Option2_Click);
    connect(c_.Option3, &QRadioButton::clicked, this, &PhotoLists::Option3_Click);

    // The jobs that write new photo files for the list say so on the list.
    s_.model.selected().subscribe([this](albix::startup::PhotoList::Change change, int first, int) {
        // Rewritten redraws the selected thumbnails from the files. Added passes `first`, the new
        // entry's index, to takeGridThumbnail.
        if (change == albix::startup::PhotoList::Change::Rewritten) ReShowSelectPhoto();
        if (change == albix::startup::PhotoList::Change::Added) takeGridThumbnail(first);
    });
}

// Fills the three grid jobs. options() runs when a job starts, so it reads the window's image
// limits at that moment. Each result is shown with a warning icon under Frmmain::kCaption.
void wireGridJobs(Frmmain& window, albix::startup::AlbumState& state, albix::compiler::gui::JobFunctions& f) {
    // The photos that could not be read are named under the program's caption.
    auto ended = [](const albix::compiler::GridFillResult& r) {
        return albix::compiler::gridJobResult(r).shownWith(albix::compiler::JobResult::Icon::Warning,
                                                           Frmmain::kCaption);
    };
    auto options = [&window] {
        albix::compiler::GridFillOptions o;
        o.imageLimits = window.imageLimits();
        return o;
    };
    // Each takes a copy of the photo list as it is when the job starts.
    using albix::startup::JobAction;
    f[JobAction::OpenPhotoFiles] = [&window, &state, ended, options](albix::compiler::JobContext& job) {
        const std::string list = state.PhotoList;
        return ended(albix::compiler::OpenPhotoFiles(window.model().grid(), window.photoLists().gridLayout(), job, list,
                                                     state.MuiltPhoto, options()));
    };
    f[JobAction::OpenPhotoList] = [&window, &state, ended, options](albix::compiler::JobContext& job) {
        const std::string list = state.PhotoList;
        return ended(albix::compiler::OpenPhotoList(window.model().grid(), window.photoLists().gridLayout(), job, list,
                                                    options()));
    };
    // The folder job reads its folder from the same state.PhotoList field as the two list jobs;
    // only OpenPhotoFiles also takes state.MuiltPhoto.
    f[JobAction::OpenPhotoFolder] = [&window, &state, ended, options](albix::compiler::JobContext& job) {
        const std::string folder = state.PhotoList;
        return ended(albix::compiler::OpenPhotoFolder(window.model().grid(), window.photoLists().gridLayout(), job,
                                                      folder, options()));
    };
}

// Marks of the grid.

void PhotoLists::MarkGridPhoto(int i) { grid_.mark(i); }
// Marks go through the pane to the list. The pane skips indices outside 1..count and shows the
// bars when the list reports Marked.
void PhotoLists::UnmarkGridPhoto(int i) { grid_.unmark(i); }
void PhotoLists::UnmarkAllGridPhotos() { grid_.unmarkAll(); }
bool PhotoLists::ImgboxSelected(int index) const { return grid_.marked(index); }

// Entries of the grid.

int PhotoLists::addGridEntry(const std::string& path) {
    // The title is the file name only. A null picture leaves the entry without a thumbnail, and
    // the pane then skips setThumbnail for it. Returns the index the grid list gives the new
    // entry.
    Thumbnail t = s_.thumbnails.loadThumbnail(path);
    albix::startup::PhotoEntry p;
    p.photoPath = path;
    p.title = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    p.sizeText = t.sizeText;
    p.infPath = path;
    // The grid's pictures are the album's: the pane shows what the entry holds.
    if (!t.picture.isNull()) platform::imaging::fromQImage(t.picture.toImage(), p.thumbnail);
    return s_.model.grid().append(std::move(p));
}

// Copies the path, title and size text of grid entry `index`.
albix::compiler::GridEntry PhotoLists::gridEntry(int index) const {
    const albix::startup::PhotoEntry& e = grid_.photo(index);
    return {e.photoPath, e.title, e.sizeText};
}

// Mouse on a grid photo.

void PhotoLists::Imgbox_MouseDown(int index, int button, int shift) {
    // Left button only. Ctrl toggles the photo's mark and Shift does nothing. A plain press on an
    // unmarked photo makes it the only mark. Pressing an already marked photo keeps the others, so
    // a drag carries them all, and arms PhotoPressed.
    if (button != 1 || index < 1 || index > grid_.count()) return;
    if (shift == 2) {
        ImgboxSelected(index) ? UnmarkGridPhoto(index) : MarkGridPhoto(index);
    } else if (shift != 1) {
        if (!ImgboxSelected(index)) {
            UnmarkAllGridPhotos();
            MarkGridPhoto(index);
        }
        PhotoPressed = true;
    }
}

// A plain release on a marked photo leaves it the only mark, so a click without a drag selects
// just that photo.
void PhotoLists::Imgbox_MouseUp(int index, int button, int shift) {
    PhotoPressed = false;
    if (button == 1 && shift != 1 && shift != 2 && ImgboxSelected(index)) {
        UnmarkAllGridPhotos();
        MarkGridPhoto(index);
    }
}

// The first left-held move after an armed press starts one drag; clearing PhotoPressed stops a
// second. Otherwise the hover moves only when the index changes, and the info line shows text 279
// followed by the photo's size text.
void PhotoLists::Imgbox_MouseMove(int index, int buttons) {
    if (index < 1 || index > grid_.count()) return;
    if (buttons == 1 && PhotoPressed) {
        PhotoPressed = false;
        drag_->begin(grid_.entry(index).box, "Imgbox", index, 103);
        return;
    }
    if (GridHoverIndex == index) return;
    grid_.setHover(GridHoverIndex, false);  // a hover left over from an older grid is skipped
    grid_.setHover(index, true);
    GridHoverIndex = index;
    c_.LabelInfor->setText(albix::startup::gui::ResText(279) + QString::fromStdString(grid_.photo(index).sizeText));
}

// Appends first, so the counter rule and the selected list's layout both see the new entry.
void PhotoLists::Imgbox_DblClick(int index) {
    if (index < 1 || index > grid_.count()) return;
    appendSelectedFromGrid(index);
    s_.layout.applyCounterRule(true);
    s_.layout.ViewRefreshSelect();
}

// Drags over and drops on the grid.

void PhotoLists::photocontainerview_DragOver(const QString& sourceName) {
    // The icon tells whether a drop here would act: only photos from the selected list can be
    // dropped on the grid.
    drag_->setDragIcon(sourceName == "imgboxSelect" ? 101 : 104);
}

// With 5 selected and 2 and 5 marked, i=5 is last and is removed, leaving 4. At i=2, entry 4 moves
// into 2 and is unmarked, leaving 3. The counter rule and the layout run after each removal.
void PhotoLists::photocontainerview_DragDrop(const QString& sourceName) {
    if (sourceName != "imgboxSelect") return;
    for (int i = select_.count(); i >= 1; --i) {
        if (!ImageselectSelected(i)) continue;
        int last = select_.count();
        if (i == last) {
            select_.removeEntry(last);
        } else {
            // The last photo fills the hole with its own state, unmarked: every entry after i
            // was passed already. (A removal of one entry keeps the place's mark instead.)
            select_.moveEntryInto(last, i);
            select_.setMarked(i, false);
            select_.setHover(i, false);
        }
        s_.layout.applyCounterRule(true);
        s_.layout.ViewRefreshSelect();
    }
}

// The rubber band, in whichever list it was started.

void PhotoLists::placeBandLines(QWidget* container, double x, double y) {
    // A band started in the other list takes the four lines into this container; raise keeps them
    // above the photos. Each starts as a 20-twip stub at the press point.
    PhotoPane& pane = container == grid_.container() ? grid_ : select_;
    for (QFrame* f : {c_.PictureSelectTop, c_.PictureSelectBottom, c_.PictureSelectLeft, c_.PictureSelectRight}) {
        if (f->parentWidget() != container) f->setParent(container);
        f->raise();
    }
    pane.placeInContainer(c_.PictureSelectTop, x, y, 0, 20);
    pane.placeInContainer(c_.PictureSelectBottom, x, y, 0, 20);
    pane.placeInContainer(c_.PictureSelectLeft, x, y, 20, 0);
    pane.placeInContainer(c_.PictureSelectRight, x, y, 20, 0);
    for (QFrame* f : {c_.PictureSelectTop, c_.PictureSelectBottom, c_.PictureSelectLeft, c_.PictureSelectRight})
        f->show();
}

// For example, a start of (1000, 2000) and a pointer at (400, 500) give left 400, top 500, width
// 600, height 1500.
void PhotoLists::moveBand(PhotoPane& pane, double x, double y) {
    const double x0 = BandStartX, y0 = BandStartY;
    const double w = std::abs(x0 - x), h = std::abs(y0 - y);
    const double left = std::min(x0, x), top = std::min(y0, y);
    // The four lines frame the rectangle whichever way it is drawn.
    pane.placeInContainer(c_.PictureSelectTop, left, top, w, 20);
    pane.placeInContainer(c_.PictureSelectBottom, left, top + h, w, 20);
    pane.placeInContainer(c_.PictureSelectLeft, left, top, 20, h);
    pane.placeInContainer(c_.PictureSelectRight, left + w, top, 20, h);
    for (QFrame* f : {c_.PictureSelectTop, c_.PictureSelectBottom, c_.PictureSelectLeft, c_.PictureSelectRight})
        f->update();
    pane.container()->update();

    // Every entry whose box overlaps or touches the rectangle is marked and every other is
    // unmarked. The comparisons are strict, so a shared edge counts as inside.
    const double right = std::max(x0, x), bottom = std::max(y0, y);
    const bool gridPane = &pane == &grid_;
    for (int i = 1; i <= pane.count(); ++i) {
        const PaneEntry& e = pane.entry(i);
        const bool outside =
            e.boxTop > bottom || e.boxTop + e.boxHeight < top || e.boxLeft > right || e.boxLeft + e.boxWidth < left;
        if (gridPane) outside ? UnmarkGridPhoto(i) : MarkGridPhoto(i);
        else outside ? UnmarkSelectPhoto(i) : MarkSelectPhoto(i);
    }
}

// Ends the band; the marks stay as the last move left them.
void PhotoLists::hideBand() {
    BandActive = false;
    for (QFrame* f : {c_.PictureSelectTop, c_.PictureSelectBottom, c_.PictureSelectLeft, c_.PictureSelectRight})
        f->hide();
}

// Only a left press starts a band; the start point is kept in twips for moveBand.
void PhotoLists::photocontainerview_MouseDown(int button, double x, double y) {
    if (button != 1) return;
    BandActive = true;
    BandStartX = x;
    BandStartY = y;
    placeBandLines(grid_.container(), x, y);
    // The press gives the container the mouse until the release (the toolkit's implicit grab).
}

// A move without the left button alone, or after the band ended, stops the band. The lines stay
// visible until the release hides them.
void PhotoLists::photocontainerview_MouseMove(int buttons, double x, double y) {
    if (buttons != 1 || !BandActive) {
        BandActive = false;
        return;
    }
    moveBand(grid_, x, y);
}

// The release on either part ends the band the same way.
void PhotoLists::photocontainerview_MouseUp() { hideBand(); }

}  // namespace albix::ui
