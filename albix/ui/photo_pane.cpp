/*
 * Mirrors one photo list as widgets: a framed container of photo boxes with title labels, plus a
 * vertical scroll bar. entries_ stays aligned with the list, with index 0 as the template.
 * Marking, removing, moving and swapping go to the list, and the widgets change only when the list
 * reports the change back through listChanged. Positions are kept in twips and turned into pixels
 * with the pane's twips per pixel. The bar moves the container's top; the filter reports frame
 * resizes and the container's focus.
 */
#include "albix/ui/photo_pane.h"

#include "platform/forms/twips.h"
#include "platform/imaging/qt/qimage_convert.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace albix::ui {

using platform::forms::placeTwips;
using platform::forms::toPixels;

// Entries already in the list are replayed as Added, so a pane made over a filled list mirrors it.
// Their boxes get the event listener only when setEventListener is called.
PhotoPane::PhotoPane(QWidget* parent, albix::startup::PhotoList& list, const QString& frameName,
                     const QString& containerName, const QString& barName, const QString& boxName, int wheelTarget,
                     bool selectList)
    : QObject(parent), list_(list), boxName_(boxName), wheelTarget_(wheelTarget), selectList_(selectList) {
    frame_ = new QFrame(parent);
    frame_->setObjectName(frameName);
    frame_->setFrameShape(QFrame::Box);
    frame_->setLineWidth(1);
    frame_->setProperty("paneFrame", true);
    frame_->setStyleSheet(QString("QFrame#%1 { background: #ffffff; border: 1px solid #8fa3bd; }").arg(frameName));
    container_ = new QWidget(frame_);
    container_->setObjectName(containerName);
    container_->setFocusPolicy(Qt::ClickFocus);
    container_->installEventFilter(this);
    frame_->installEventFilter(this);
    bar_ = new QScrollBar(Qt::Vertical, frame_);
    bar_->setObjectName(barName);
    bar_->setRange(0, 0);
    connect(bar_, &QScrollBar::valueChanged, this, &PhotoPane::barMoved);
    // Element 0 keeps entries_[i] matching list entry i for i from 1.
    entries_.push_back(makeEntry());  // the template element 0
    entries_[0].boxWidth = tmpl_.W0;
    entries_[0].boxHeight = tmpl_.H0;
    // The list may outlive the pane (the window's children go after its members).
    QPointer<PhotoPane> self(this);
    list_.subscribe([self](albix::startup::PhotoList::Change change, int first, int second) {
        if (self) self->listChanged(change, first, second);
    });
    for (int i = 1; i <= list_.count(); ++i) listChanged(albix::startup::PhotoList::Change::Added, i, 0);
}

// Added inserts at `first`, keeping the alignment, and parks the label at the container's corner
// until a layout places it. Swapped swaps whole PaneEntry values, widgets and positions together.
void PhotoPane::listChanged(albix::startup::PhotoList::Change change, int first, int second) {
    using Change = albix::startup::PhotoList::Change;
    switch (change) {
    case Change::Added:
        entries_.insert(entries_.begin() + first, makeEntry());
        // An entry that comes with its thumbnail (the grid's) shows it.
        if (const platform::imaging::Image& t = list_.at(first).thumbnail; !t.empty()) setThumbnail(first, t);
        showTexts(first);
        placeInContainer(entries_[size_t(first)].label, 0, 0, tmpl_.W0, tmpl_.L0);
        break;
    case Change::Removed: dropWidgets(first); break;
    case Change::Edited: showTexts(first); break;
    case Change::Marked: showMark(first); break;
    case Change::Swapped: std::swap(entries_[size_t(first)], entries_[size_t(second)]); break;
    case Change::Rewritten: break;  // the window reads the pictures again
    }
}

// Only the selected list's entries have an inf label.
void PhotoPane::showTexts(int i) {
    const albix::startup::PhotoEntry& p = list_.at(i);
    PaneEntry& e = entry(i);
    e.label->setText(QString::fromStdString(p.title));
    if (e.inf) e.inf->setText(QString::fromStdString(p.infPath));
}

// Shows or hides all four mark bars at once from the list's flag.
void PhotoPane::showMark(int i) {
    PaneEntry& e = entry(i);
    const bool marked = list_.at(i).marked;
    for (QFrame* b : e.borders) b->setVisible(marked);
    e.box->update();
}

// The filter and tracking are set only once a listener is known; setEventListener covers boxes
// made before that.
PaneEntry PhotoPane::makeEntry() {
    PaneEntry e;
    e.box = new QLabel(container_);
    e.box->setObjectName(boxName_);
    e.box->setFrameShape(QFrame::Box);
    e.box->setScaledContents(false);
    e.box->setFocusPolicy(Qt::ClickFocus);
    // A thumbnail that gets the focus gives it to its container.
    e.box->setFocusProxy(container_);
    e.box->hide();
    if (listener_) {
        e.box->installEventFilter(listener_);
        e.box->setMouseTracking(true);  // hover without a button
    }
    // Photos are made from the template element and show its pointer.
    if (!entries_.empty() && entries_[0].box->testAttribute(Qt::WA_SetCursor))
        e.box->setCursor(entries_[0].box->cursor());
    e.label = new QLabel(container_);
    e.label->setObjectName(selectList_ ? "LabelinfSelect" : "Labelinf");
    e.label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    e.label->hide();
    if (selectList_) {
        e.inf = new QLabel(container_);
        e.inf->setObjectName("inf");
        e.inf->hide();
    }
    // The bars are children of the box, so they move and go with it; they stay hidden until the
    // entry is marked.
    static constexpr const char* names[4] = {"BorderTop", "BorderBottom", "BorderLeft", "BorderRight"};
    for (int k = 0; k < 4; ++k) {
        auto* b = new QFrame(e.box);
        b->setObjectName(QString(names[k]) + (selectList_ ? "Select" : ""));
        b->setStyleSheet("background: #d23c2c;");
        b->hide();
        e.borders[size_t(k)] = b;
    }
    return e;
}

// A non-positive value falls back to 15. The bar is 195 twips wide, which is 13 px at 15 twips per
// pixel.
void PhotoPane::setTwipsPerPixel(int x, int y) {
    tppX_ = x > 0 ? x : 15;
    tppY_ = y > 0 ? y : 15;
    barWidth_ = 195;
    applyFrame();
    applyContainer();
}

void PhotoPane::setFrameGeometry(double left, double top, double width, double height) {
    frameL_ = left;
    frameT_ = top;
    frameW_ = width;
    frameH_ = height;
    applyFrame();
}

void PhotoPane::applyFrame() { placeTwips(frame_, frameL_, frameT_, frameW_, frameH_, tppX_, tppY_); }

// The frame's border is one pixel on each side.
double PhotoPane::frameInnerWidth() const { return frameW_ - 2.0 * tppX_; }
// For example, frameH_ 3000 at 15 twips per pixel gives 2970.
double PhotoPane::frameInnerHeight() const { return frameH_ - 2.0 * tppY_; }

void PhotoPane::setContainerGeometry(double left, double top, double width, double height) {
    cLeft_ = left;
    cTop_ = top;
    cWidth_ = width;
    cHeight_ = height;
    applyContainer();
}

void PhotoPane::setContainerHeight(double h) {
    cHeight_ = h;
    applyContainer();
}

void PhotoPane::setContainerTop(double top) {
    cTop_ = top;
    applyContainer();
}

void PhotoPane::applyContainer() {
    // Positions inside the frame are counted from its inner (client) corner.
    QRect r = platform::forms::twipsRect(cLeft_, cTop_, cWidth_, cHeight_, tppX_, tppY_);
    // Twips become a pixel rectangle, then move by the frame's border.
    container_->setGeometry(r.translated(frame_->contentsRect().topLeft()));
}

void PhotoPane::placeBarAtRightEdge() {
    double left = frameInnerWidth() - barWidth_;
    QRect r = platform::forms::twipsRect(left, 0, barWidth_, frameInnerHeight(), tppX_, tppY_);
    bar_->setGeometry(r.translated(frame_->contentsRect().topLeft()));
}

// Keeps the bar's x and width and falls back to the computed width while the bar has none; the
// height follows the frame's inside.
void PhotoPane::placeBarTop() {
    QRect g = bar_->geometry();
    QRect r = platform::forms::twipsRect(0, 0, barWidth_, frameInnerHeight(), tppX_, tppY_);
    bar_->setGeometry(g.x(), frame_->contentsRect().top(), g.width() > 0 ? g.width() : r.width(), r.height());
}

int PhotoPane::addEntry(const QPixmap& thumbnail, const std::string& path, const QString& title,
                        const std::string& sizeText) {
    albix::startup::PhotoEntry p;
    p.photoPath = path;
    p.title = title.toStdString();
    p.sizeText = sizeText;
    p.infPath = path;
    // setThumbnail reads entry i, so the widgets made in listChanged's Added case must exist by
    // now.
    int i = list_.append(std::move(p));
    setThumbnail(i, thumbnail);
    return i;
}

void PhotoPane::removeEntry(int i) { list_.remove(i); }

void PhotoPane::dropWidgets(int i) {
    // Indices outside 1..size-1 are ignored. The mark bars go with their box.
    if (i < 1 || i >= int(entries_.size())) return;
    PaneEntry& e = entries_[size_t(i)];
    // Removed later: the box may be the one whose own event (a double click, a drop) removes it.
    for (QWidget* w : std::initializer_list<QWidget*>{e.box, e.label, e.inf}) {
        if (!w) continue;
        w->hide();
        w->deleteLater();
    }
    // Erasing keeps entries_ aligned with the list after its removal.
    entries_.erase(entries_.begin() + i);
}

void PhotoPane::clearEntries() { list_.clear(); }

qreal PhotoPane::pixelRatio() const { return container_->devicePixelRatioF(); }

void PhotoPane::setThumbnail(int i, const QPixmap& thumbnail) {
    PaneEntry& e = entry(i);
    e.box->setPixmap(thumbnail);
    // The box takes the picture's size in pixels of the window (plus its one-pixel border); a
    // picture made for a scaled screen has more device pixels than that.
    const QSizeF shown = thumbnail.deviceIndependentSize();
    // For example, a 100×75 logical picture gives a 102×77 box, so boxWidth is 1530 twips at 15
    // twips per pixel. A null picture gives 0×0.
    int w = thumbnail.isNull() ? 0 : int(std::lround(shown.width())) + 2;
    int h = thumbnail.isNull() ? 0 : int(std::lround(shown.height())) + 2;
    e.boxWidth = double(w) * tppX_;
    e.boxHeight = double(h) * tppY_;
    e.box->resize(w, h);
    // Mark bars along the box's edges, kMarkBarTwips thick at this screen's twips per pixel
    // (never thinner than a pixel, or a mark would not show).
    const int across = std::max(1, toPixels(kMarkBarTwips, tppY_));
    const int down = std::max(1, toPixels(kMarkBarTwips, tppX_));
    e.borders[0]->setGeometry(0, 0, w, across);
    // The bottom and right bars sit inside the box's far edges.
    e.borders[1]->setGeometry(0, h - across, w, across);
    e.borders[2]->setGeometry(0, 0, down, h);
    e.borders[3]->setGeometry(w - down, 0, down, h);
}

void PhotoPane::setThumbnail(int i, const platform::imaging::Image& thumbnail) {
    // The album's thumbnails are made for the pane's screen (see pixelRatio()).
    QPixmap picture;
    if (!thumbnail.empty()) {
        picture = QPixmap::fromImage(platform::imaging::toQImage(thumbnail));
        // With ratio 2, a 200×150 image shows as 100×75, matching the size setThumbnail reads.
        picture.setDevicePixelRatio(pixelRatio());
    }
    setThumbnail(i, picture);
}

void PhotoPane::setMarked(int i, bool marked) { list_.setMarked(i, marked); }

// An already marked entry is left alone. unmark writes even when already unmarked; unmarkAll
// writes only to marked entries.
void PhotoPane::mark(int i) {
    if (i >= 1 && i <= count() && !photo(i).marked) setMarked(i, true);
}

void PhotoPane::unmark(int i) {
    if (i >= 1 && i <= count()) setMarked(i, false);
}

void PhotoPane::unmarkAll() {
    for (int i = 1; i <= count(); ++i)
        if (photo(i).marked) setMarked(i, false);
}

void PhotoPane::placeBox(int i, double left, double top) {
    PaneEntry& e = entry(i);
    e.boxLeft = left;
    e.boxTop = top;
    // The twips stay for the band's hit test; the box moves in pixels.
    e.box->move(toPixels(left, tppX_), toPixels(top, tppY_));
}

void PhotoPane::setHover(int i, bool on) {
    // Index 0, the template, is accepted too.
    if (i < 0 || i > count()) return;
    PaneEntry& e = entry(i);
    e.hover = on;
    e.box->setFrameShape(on ? QFrame::Panel : QFrame::Box);
    e.box->setFrameShadow(on ? QFrame::Raised : QFrame::Plain);
}

void PhotoPane::moveEntryInto(int from, int to) { list_.moveInto(from, to); }

void PhotoPane::swapEntries(int i, int j) { list_.swap(i, j); }

// Remembered for later boxes. Every existing box, the template included, gets the filter and mouse
// tracking, so moves with no button reach it.
void PhotoPane::setEventListener(QObject* filter) {
    listener_ = filter;
    container_->installEventFilter(filter);
    for (PaneEntry& e : entries_) {
        e.box->installEventFilter(filter);
        e.box->setMouseTracking(true);
    }
}

void PhotoPane::placeInContainer(QWidget* w, double left, double top, double width, double height) {
    placeTwips(w, left, top, width, height, tppX_, tppY_);
}

// Nothing moves when the layout reports no change. The bar's range is set only when there are
// entries, and cells[i-1] places entry i.
void PhotoPane::layoutEntries(bool reshow) {
    std::vector<CellSize> boxes;
    for (int i = 1; i <= count(); ++i) boxes.push_back({entry(i).boxWidth, entry(i).boxHeight});
    SelectLayout l = layoutSelect(boxes, tmpl_, cWidth_, frameH_, reshow);
    if (!l.changed) return;
    setContainerHeight(l.containerHeight);
    if (!boxes.empty()) bar_->setRange(l.scrollMin, l.scrollMax);
    for (int i = 1; i <= count(); ++i) {
        const CellPlace& p = l.cells[size_t(i - 1)];
        PaneEntry& e = entry(i);
        placeBox(i, p.boxLeft, p.boxTop);
        placeInContainer(e.label, p.labelLeft, p.labelTop, tmpl_.W0, tmpl_.L0);
        e.box->show();
        e.label->show();
    }
}

void PhotoPane::frameResized() {
    // Both paths put the container 50 twips in from each edge; only the order against placing the
    // bar differs by wheelTarget_.
    if (wheelTarget_ == 1) {
        setContainerGeometry(50, 50, cWidth_, cHeight_);
        placeBarTop();
    } else {
        placeBarTop();
        setContainerGeometry(50, 50, cWidth_, cHeight_);
    }
}

void PhotoPane::barMoved(int value) {
    // The bar takes the focus back to the container, then the container's top follows the bar's
    // value.
    container_->setFocus(Qt::OtherFocusReason);
    setContainerTop(scrolledTop(value, tmpl_.rowPitch(), frameH_, cHeight_));
}

void PhotoPane::wheel(int distance) {
    bar_->setValue(wheelStep(bar_->value(), distance, bar_->minimum(), bar_->maximum()));
}

// Only observes: every event still goes on to its object.
bool PhotoPane::eventFilter(QObject* o, QEvent* e) {
    if (o == frame_ && e->type() == QEvent::Resize) frameResized();
    if (o == container_) {
        if (e->type() == QEvent::FocusIn) emit containerFocusIn(this);
        else if (e->type() == QEvent::FocusOut) emit containerFocusOut(this, QApplication::focusWidget());
    }
    return QObject::eventFilter(o, e);
}

}  // namespace albix::ui
