// The photo editor: entering and leaving its layout, loading a photo into the view, the
// transforms on the view's screen-sized copy with their edit steps, undo, stepping, saving.
// The full-size photo is only worked on once, by the save job replaying the steps.

#include "albix/ui/photo_editor_parts.h"

#include "albix/resources/messages.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/startup/shared_procedures.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/twips.h"
#include "platform/imaging/qt/qimage_convert.h"
#include "platform/system/input_file.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <future>
#include <sys/stat.h>

namespace albix::ui {

using albix::startup::gui::MessageText;
using platform::forms::placeTwips;
using platform::forms::roundHalfEven16;
namespace msg = albix::resources::msg;

namespace {

// Size and change time of a regular file; false when there is none.
bool fileStamp(const std::string& path, int64_t& size, int64_t& time) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = int64_t(st.st_size);
    time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// The largest size of the photo's shape in the box. Sizes past 16 bits are brought into range
// first, keeping the shape.
std::pair<int, int> fitIntoBox(int w, int h, int boxW, int boxH) {
    if (w <= 0 || h <= 0 || boxW <= 0 || boxH <= 0) return {0, 0};
    double shrink = std::max({1.0, w / 32767.0, h / 32767.0});
    int16_t sw = int16_t(std::max(1.0, std::round(w / shrink)));
    int16_t sh = int16_t(std::max(1.0, std::round(h / shrink)));
    int16_t fw = 0, fh = 0;
    if (!albix::startup::FitSize(sw, sh, int16_t(boxW), int16_t(boxH), fw, fh)) return {0, 0};
    return {std::max<int>(fw, 1), std::max<int>(fh, 1)};
}

// The editor's photo area (twips) in the window as it is now, and the box a photo is fitted
// into there (pixels).
double editorAreaWidth(const Frmmain& w) { return double(w.width()) * w.twipsPerPixelX() - 700 - 4095; }
double editorAreaHeight(const Frmmain& w) { return double(w.height()) * w.twipsPerPixelY() - 210; }
std::pair<int, int> fitBoxOf(double areaWidth, double areaHeight, double tppX, double tppY) {
    return {roundHalfEven16((areaWidth - 100) / tppX), roundHalfEven16((areaHeight - 100) / tppY)};
}

// Runs on worker threads as well: the engine is thread-safe and nothing here touches Qt.
EditorDecoded decodeForEditor(const std::string& path, int boxW, int boxH, const platform::imaging::Limits& limits) {
    EditorDecoded d;
    d.view = platform::imaging::Image(limits);
    d.ok = d.view.loadForScreen(
        path, [&](const platform::imaging::FileInfo& fi) { return fitIntoBox(fi.width, fi.height, boxW, boxH); },
        &d.info);
    d.ok = d.ok && !d.view.empty();
    return d;
}

}  // namespace

void EditorDecodeJob::run() {
    if (!taken.exchange(true)) done.set_value(decodeForEditor(path, boxW, boxH, limits));
}

bool Frmmain::EditorParts::cropMode() const { return w.CmdCut->isEnabled() && !w.frame3->isHidden(); }

QPointF Frmmain::EditorParts::viewTwips(QWidget* from, QPointF pos) const {
    QPointF p = from == w.Xpress ? pos : QPointF(from->mapTo(w.Xpress, QPoint(0, 0))) + pos;
    return {p.x() * w.TwipsPerPixelX, p.y() * w.TwipsPerPixelY};
}

bool Frmmain::EditorParts::eventFilter(QObject* o, QEvent* e) {
    if (windowClosing) return false;
    const QEvent::Type t = e->type();
    if (o == w.select_->container()) {
        // Every photo box of the selected list comes here as it is made. This filter goes on
        // after the list's own, which takes the presses, so that it sees them first.
        if (t == QEvent::ChildAdded) {
            QPointer<QObject> c = static_cast<QChildEvent*>(e)->child();
            QMetaObject::invokeMethod(
                this,
                [this, c] {
                    if (c) c->installEventFilter(this);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    if (t == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
        o->parent() == w.select_->container()) {
        // In the edit mode a press is most often the first half of the double click that opens
        // the editor on that photo: its decode starts now, the list still gets the press.
        if (w.photoLists().selectMode() == 0 && !w.editorShown())
            for (int i = 1; i <= w.select_->count(); ++i)
                if (w.select_->entry(i).box == o) w.prefetchForOpen(i);
        return false;
    }
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease &&
        t != QEvent::MouseButtonDblClick)
        return false;
    auto* me = static_cast<QMouseEvent*>(e);
    // The previews act as the buttons they lie on.
    if (o == w.Xpressleft || o == w.Xpressright) {
        if (t == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
            (o == w.Xpressleft ? w.Cmdpicleft : w.Cmdpicright)->click();
        return true;
    }
    auto* from = qobject_cast<QWidget*>(o);
    const int handle = int(std::find(w.PictureCrop.begin(), w.PictureCrop.end(), o) - w.PictureCrop.begin());
    if (o != w.Xpress && handle >= 4) return false;
    if (handle < 4 && (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)) {
        // The handle keeps the mouse for the drag; its moves and release act as the view's.
        crop.pressHandle(handle);
        return true;
    }
    const QPointF p = viewTwips(from, me->position());
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
        const int mask = me->button() == Qt::LeftButton     ? 1
                         : me->button() == Qt::RightButton  ? 2
                         : me->button() == Qt::MiddleButton ? 4
                                                            : 0;
        crop.pressView(mask, float(p.x()), float(p.y()), cropMode());
        w.syncCropWidgets();
    } else if (t == QEvent::MouseMove) {
        const Qt::MouseButtons b = me->buttons();
        const int mask = (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
        if (crop.moveView(mask, float(p.x()), float(p.y()), cropMode())) {
            w.syncCropWidgets();
            w.writeCropSizeText();
        }
    } else {
        crop.releaseView(cropMode());
    }
    return true;
}

void Frmmain::wirePhotoEditor() {
    editor_ = new EditorParts(*this);

    // The editor layout: the photo area on the left of the window, the panel on the right.
    PictureEdit->setParent(this);
    static_cast<QFrame*>(PictureEdit)->setFrameShape(QFrame::NoFrame);
    PictureEdit->setAutoFillBackground(true);
    QPalette pal = PictureEdit->palette();
    pal.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
    PictureEdit->setPalette(pal);
    PictureEdit->hide();
    place(Frameedit, 11065, 60, 4095, 10515);
    place(PictureEdit, 200, 100, 10565, 10650);

    CmdLeftRight = button("CmdLeftRight", QString::fromUtf8("左右反转"), "161", 1260, 600, 1545, 465, Frameedit);
    CmdUpDown = button("CmdUpDown", QString::fromUtf8("上下翻转"), "162", 1260, 1110, 1545, 465, Frameedit);
    CommandBlack = button("CommandBlack", QString::fromUtf8("黑白效果"), "190", 1260, 2160, 1545, 465, Frameedit);
    place(LabelPicinf, 1020, 240, 2055, 285);
    place(CmdLeft, 1230, 1590, 795, 555);
    place(CmdRight, 2040, 1590, 795, 555);
    CmdLeft->setToolTip("-90");
    CmdRight->setToolTip("+90");
    place(CmdCut, 1260, 2670, 1545, 465);
    place(Command8, 1260, 3180, 1545, 465);
    place(CmdUndo, 1260, 3690, 1545, 465);
    place(CommandBK, 1260, 4200, 1545, 465);
    place(Cmdpicleft, 720, 4725, 1125, 855);
    place(Cmdpicright, 2280, 4710, 1125, 855);
    place(Xpressleft, 1110, 4890, 540, 555);
    place(Xpressright, 2475, 4890, 540, 555);
    for (QLabel* p : {Xpressleft, Xpressright}) {
        p->setAlignment(Qt::AlignCenter);
        p->raise();
        p->installEventFilter(editor_);
    }
    select_->container()->installEventFilter(editor_);
    for (QObject* c : select_->container()->children())
        if (c->isWidgetType()) c->installEventFilter(editor_);
    // The edits that a save will replay, oldest first, beside the buttons that add them.
    place(ListUndo, 60, 600, 1140, 4065);
    ListUndo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The crop panel over the button column.
    place(frame3, 990, 600, 2205, 4125);
    frame3->setAutoFillBackground(true);
    place(Label1, 60, 60, 2085, 1500);
    place(SkinLabel2, 60, 1620, 2085, 1000);
    place(Command7, 60, 2700, 2085, 400);
    place(Command10, 60, 3150, 2085, 400);
    place(Command9, 60, 3600, 2085, 400);

    // The frame and its handles lie on the view; presses pass through the frame's outline.
    Xpress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Xpress->installEventFilter(editor_);
    ShapeCrop = new QFrame(Xpress);
    ShapeCrop->setObjectName("ShapeCrop");
    ShapeCrop->setStyleSheet("#ShapeCrop { border: 1px dashed #ff3030; background: transparent; }");
    ShapeCrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    ShapeCrop->hide();
    for (int i = 0; i < 4; ++i) {
        auto* h = new QFrame(Xpress);
        h->setObjectName(QString("PictureCrop_%1").arg(i));
        h->setStyleSheet(QString("#PictureCrop_%1 { background: black; }").arg(i));
        h->setCursor(i == 0 || i == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        h->installEventFilter(editor_);
        h->hide();
        PictureCrop[size_t(i)] = h;
    }

    // A double click on a selected photo while the editor is open names that photo's original
    // and sets Showindex after; the editor takes the entry once it has, so that the entry in the
    // editor and the photo in the view never part.
    photoLists().setEditorPhotoRequest([this](const std::string& path) {
        QTimer::singleShot(0, this, [this, path] {
            int index = editorPhoto.Showindex;
            if (index < 1 || index > select_->count() || select_->photo(index).infPath != path) {
                index = 0;
                for (int i = 1; i <= select_->count() && !index; ++i)
                    if (select_->photo(i).infPath == path) index = i;
            }
            if (index) LoadEditorEntry(index);
        });
    });

    connect(CmdLeft, &QPushButton::clicked, this, &Frmmain::CmdLeft_Click);
    connect(CmdRight, &QPushButton::clicked, this, &Frmmain::CmdRight_Click);
    connect(CmdLeftRight, &QPushButton::clicked, this, &Frmmain::CmdLeftRight_Click);
    connect(CmdUpDown, &QPushButton::clicked, this, &Frmmain::CmdUpDown_Click);
    connect(CommandBlack, &QPushButton::clicked, this, &Frmmain::CommandBlack_Click);
    connect(CmdUndo, &QPushButton::clicked, this, &Frmmain::CmdUndo_Click);
    connect(Cmdpicleft, &QPushButton::clicked, this, &Frmmain::Cmdpicleft_Click);
    connect(Cmdpicright, &QPushButton::clicked, this, &Frmmain::Cmdpicright_Click);
    connect(CommandBK, &QPushButton::clicked, this, &Frmmain::CommandBK_Click);
    connect(Command8, &QPushButton::clicked, this, &Frmmain::Command8_Click);
    connect(CmdCut, &QPushButton::clicked, this, &Frmmain::CmdCut_Click);
    connect(Command7, &QPushButton::clicked, this, &Frmmain::Command7_Click);
    connect(Command9, &QPushButton::clicked, this, &Frmmain::Command9_Click);
    connect(Command10, &QPushButton::clicked, this, &Frmmain::Command10_Click);
}

const platform::imaging::Image& Frmmain::editorImage() const { return editor_->view; }
const CropFrame& Frmmain::cropFrame() const { return editor_->crop; }
float Frmmain::cropScale() const { return float(editor_->pixelScaleX / TwipsPerPixelX); }

void Frmmain::waitForEditorPrefetch() {
    for (EditorPrefetch& p : editor_->cache) p.job->result.wait();
}
bool Frmmain::editorShown() const { return !Frameedit->isHidden(); }

void Frmmain::OpenPhotoEditor(int index) {
    if (index < 1 || index > select_->count()) return;
    editorPhoto.Showindex = int16_t(index);
    EditorParts& ed = *editor_;
    if (preview_ && preview_->Playing()) preview_->Stop();

    if (!ed.shown) {
        // Everything of the album layout goes; what was hidden already stays hidden on return.
        ed.hidden.clear();
        for (QObject* o : children()) {
            auto* wdg = qobject_cast<QWidget*>(o);
            if (!wdg || wdg->isWindow() || wdg == Frameedit || wdg == PictureEdit || wdg == select_->frame()) continue;
            if (wdg->isHidden()) continue;
            ed.hidden.push_back(wdg);
            wdg->hide();
        }
        QWidget* f = select_->frame();
        ed.listParent = f->parentWidget();
        ed.listLeft = double(f->x()) * TwipsPerPixelX;
        ed.listTop = double(f->y()) * TwipsPerPixelY;
        ed.listWidth = select_->frameWidth();
        ed.listHeight = select_->frameHeight();
        ed.shown = true;
    }
    Frameedit->show();

    const double panelW = 4095;
    ed.areaHeight = editorAreaHeight(*this);
    ed.areaWidth = editorAreaWidth(*this);
    placeTwips(PictureEdit, 200, 100, ed.areaWidth, ed.areaHeight, TwipsPerPixelX, TwipsPerPixelY);
    placeTwips(Frameedit, ed.areaWidth + 200 + 300, 60, panelW, 10515, TwipsPerPixelX, TwipsPerPixelY);
    PictureEdit->show();
    PictureEdit->raise();

    // The selected list moves into the panel.
    QWidget* f = select_->frame();
    f->hide();
    f->setParent(Frameedit);
    select_->setFrameGeometry(290, 5700, 3500, 4695);
    select_->frameResized();
    select_->placeBarAtRightEdge();
    select_->setContainerGeometry(50, 50, select_->frameInnerWidth() - grid_->barWidth() - 100,
                                  select_->frameInnerHeight() - 100);

    if (ed.view.empty())
        placeTwips(Xpress, 50, 50, ed.areaWidth - 100, ed.areaHeight - 100, TwipsPerPixelX, TwipsPerPixelY);
    const std::string path = select_->photo(index).photoPath;
    ed.index = index;
    if (!LoadEditorPhoto(path)) {
        // Nothing of another photo may be edited or saved under this entry.
        ed.view.release();
        editorPhoto.XpressFilename.clear();
        showEditorView();
        CmdCut->setEnabled(false);
        ed.crop.hide();
        syncCropWidgets();
        message(kCaption, MessageText(msg::kPhotoNotOpened) + QString::fromStdString(path));
    }
    setEditorPreviews(index);
    prefetchAround(index);

    f->show();
    ViewRefreshSelect();
    ListUndo->clear();
    update();
}

void Frmmain::ClosePhotoEditor() {
    EditorParts& ed = *editor_;
    Frameedit->hide();
    PictureEdit->hide();
    if (!ed.shown) return;
    for (QWidget* wdg : ed.hidden) wdg->show();
    ed.hidden.clear();
    QWidget* f = select_->frame();
    f->hide();
    f->setParent(ed.listParent ? ed.listParent : this);
    select_->setFrameGeometry(ed.listLeft, ed.listTop, ed.listWidth, ed.listHeight);
    select_->frameResized();
    select_->placeBarAtRightEdge();
    select_->setContainerGeometry(50, 50, select_->frameInnerWidth() - grid_->barWidth() - 100,
                                  select_->frameInnerHeight() - 100);
    f->show();
    ed.shown = false;
    ViewRefreshSelect();
    update();
}

void Frmmain::setEditorPreviews(int index) {
    auto thumb = [&](int i) {
        QPixmap p = select_->entry(i).box->pixmap();
        return p.isNull() ? p : p.scaled(Xpressleft->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    Xpressleft->setPixmap(thumb(index));
    if (index + 1 <= select_->count()) Xpressright->setPixmap(thumb(index + 1));
    else Xpressright->setPixmap(QPixmap());
}

bool Frmmain::LoadEditorPhoto(const std::string& path) {
    if (!platform::system::regularFileExists(path)) return false;
    EditorParts& ed = *editor_;
    const auto [boxW, boxH] = fitBoxOf(ed.areaWidth, ed.areaHeight, TwipsPerPixelX, TwipsPerPixelY);
    int64_t size = 0, time = 0;
    if (!fileStamp(path, size, time)) return false;
    // A copy decoded ahead serves when the file is still the one it was made from; one that no
    // worker has started on yet is decoded here rather than waited for.
    EditorDecoded d;
    bool found = false;
    for (EditorPrefetch& p : ed.cache)
        if (p.path == path && p.boxW == boxW && p.boxH == boxH && p.fileSize == size && p.fileTime == time) {
            p.job->run();
            d = p.job->result.get();
            found = true;
            break;
        }
    if (!found) {
        auto job = std::make_shared<EditorDecodeJob>();
        job->path = path;
        job->boxW = boxW;
        job->boxH = boxH;
        job->limits = imageLimits_;
        job->run();
        d = job->result.get();
        if (d.ok) ed.cache.push_back({path, boxW, boxH, size, time, job});
    }
    if (!d.ok) return false;

    ed.view = std::move(d.view);
    editorPhoto.XpressFilename = path;
    // Photo pixels per view pixel on each axis: they hold through later turns and crops.
    ed.pixelScaleX = double(d.info.width) / ed.view.width();
    ed.pixelScaleY = double(d.info.height) / ed.view.height();
    ed.fullWidth = d.info.width;
    ed.fullHeight = d.info.height;
    showEditorView();
    CmdCut->setEnabled(slotHasSize(state_.CropSize, editorPhoto.Showindex));
    ed.crop.hide();
    syncCropWidgets();
    ListUndo->clear();
    PictureEdit->update();
    return true;
}

// The bitmap into the view, the view as large as the bitmap and centred in the area.
void Frmmain::showEditorView() {
    EditorParts& ed = *editor_;
    const double bw = double(ed.view.width()) * TwipsPerPixelX, bh = double(ed.view.height()) * TwipsPerPixelY;
    Xpress->setPixmap(ed.view.empty() ? QPixmap() : QPixmap::fromImage(platform::imaging::toQImage(ed.view)));
    placeTwips(Xpress, (ed.areaWidth - bw) / 2, (ed.areaHeight - bh) / 2, bw, bh, TwipsPerPixelX, TwipsPerPixelY);
    ed.crop.setView(float(bw), float(bh));
    Xpress->update();
}

void Frmmain::addEditStep(const QString& step) {
    auto* item = new QListWidgetItem(step, ListUndo);
    item->setToolTip(step);  // a crop's numbers run past the column
    ListUndo->scrollToItem(item);
}

// Decodes the photos the next command may show (the neighbours, the original for undo) on
// worker threads, and forgets the others.
void Frmmain::prefetchAround(int index) {
    EditorParts& ed = *editor_;
    std::vector<std::string> wanted;
    for (int i : {index, index - 1, index + 1})
        if (i >= 1 && i <= select_->count()) wanted.push_back(select_->photo(i).photoPath);
    if (index >= 1 && index <= select_->count()) wanted.push_back(select_->photo(index).infPath);
    prefetch(wanted, fitBoxOf(ed.areaWidth, ed.areaHeight, TwipsPerPixelX, TwipsPerPixelY), 0);
}

// The photo the editor would open on entry `index`, decoded ahead at the size the editor
// would fit it to in the window as it is now.
void Frmmain::prefetchForOpen(int index) {
    if (index < 1 || index > select_->count()) return;
    // Before anything queued for the editor's last visit.
    prefetch({select_->photo(index).photoPath},
             fitBoxOf(editorAreaWidth(*this), editorAreaHeight(*this), TwipsPerPixelX, TwipsPerPixelY), 1);
}

void Frmmain::prefetch(const std::vector<std::string>& wanted, std::pair<int, int> box, int priority) {
    EditorParts& ed = *editor_;
    const auto [boxW, boxH] = box;
    std::vector<EditorPrefetch> kept;
    for (EditorPrefetch& p : ed.cache) {
        int64_t size = 0, time = 0;
        // Copies of files changed since, or at another size, would never be used again.
        const bool current = fileStamp(p.path, size, time) && p.fileSize == size && p.fileTime == time;
        if (current && p.boxW == boxW && p.boxH == boxH &&
            std::find(wanted.begin(), wanted.end(), p.path) != wanted.end())
            kept.push_back(std::move(p));
        else p.job->drop();  // one not started yet is not started at all
    }
    // Dropped decodes already under way finish in the pool; nothing waits for them.
    ed.cache = std::move(kept);
    for (const std::string& path : wanted) {
        int64_t size = 0, time = 0;
        if (!fileStamp(path, size, time)) continue;
        bool have = false;
        for (const EditorPrefetch& p : ed.cache) have = have || p.path == path;
        if (have) continue;
        auto job = std::make_shared<EditorDecodeJob>();
        job->path = path;
        job->boxW = boxW;
        job->boxH = boxH;
        job->limits = imageLimits_;
        ed.cache.push_back({path, boxW, boxH, size, time, job});
        ed.decoders.start([job] { job->run(); }, priority);
    }
}

namespace {
template <typename Op> bool transformView(platform::imaging::Image& view, Op op, QString& why) {
    if (view.empty()) return false;  // the image test: nothing to change
    if (op(view)) return true;
    why = QString::fromStdString(view.error());
    return false;
}
}  // namespace

void Frmmain::CmdLeft_Click() {
    QString why;
    if (transformView(
            editor_->view, [](auto& v) { return v.rotate(9000); }, why)) {
        std::swap(editor_->pixelScaleX, editor_->pixelScaleY);
        std::swap(editor_->fullWidth, editor_->fullHeight);
        showEditorView();
        addEditStep("ROTATE-90");
    } else if (!why.isEmpty()) message(kCaption, why);
}

void Frmmain::CmdRight_Click() {
    QString why;
    if (transformView(
            editor_->view, [](auto& v) { return v.rotate(-9000); }, why)) {
        std::swap(editor_->pixelScaleX, editor_->pixelScaleY);
        std::swap(editor_->fullWidth, editor_->fullHeight);
        showEditorView();
        addEditStep("ROTATE+90");
    } else if (!why.isEmpty()) message(kCaption, why);
}

void Frmmain::CmdLeftRight_Click() {
    QString why;
    if (transformView(
            editor_->view, [](auto& v) { return v.mirror(); }, why)) {
        showEditorView();
        addEditStep("MIRROR");
    } else if (!why.isEmpty()) message(kCaption, why);
}

void Frmmain::CmdUpDown_Click() {
    QString why;
    if (transformView(
            editor_->view, [](auto& v) { return v.flip(); }, why)) {
        showEditorView();
        addEditStep("FLIP");
    } else if (!why.isEmpty()) message(kCaption, why);
}

void Frmmain::CommandBlack_Click() {
    QString why;
    if (transformView(
            editor_->view, [](auto& v) { return v.grayscale(); }, why)) {
        showEditorView();
        addEditStep("GRAY");
    } else if (!why.isEmpty()) message(kCaption, why);
}

void Frmmain::CmdUndo_Click() {
    const int i = editor_->index;
    if (i < 1 || i > select_->count()) return;
    const std::string path = select_->photo(i).infPath;
    editorPhoto.Showindex = int16_t(i);
    if (!LoadEditorPhoto(path)) message(kCaption, MessageText(msg::kOriginalNotOpened) + QString::fromStdString(path));
    else prefetchAround(i);
}

bool Frmmain::stepEditorTo(int index) {
    if (editor_->view.empty() || index < 1 || index > select_->count()) return false;
    return switchEditorTo(index, select_->photo(index).photoPath);
}

bool Frmmain::LoadEditorEntry(int index) {
    if (!editorShown() || index < 1 || index > select_->count()) return false;
    return switchEditorTo(index, select_->photo(index).infPath);
}

// Moves the editor to another entry only when its photo can be shown.
bool Frmmain::switchEditorTo(int index, const std::string& path) {
    const int16_t before = editorPhoto.Showindex;
    editorPhoto.Showindex = int16_t(index);  // the crop command follows the new entry's slot
    if (!LoadEditorPhoto(path)) {
        editorPhoto.Showindex = before;
        message(kCaption, MessageText(msg::kPhotoNotOpened) + QString::fromStdString(path));
        return false;
    }
    editor_->index = index;
    setEditorPreviews(index);
    prefetchAround(index);
    return true;
}

void Frmmain::Cmdpicleft_Click() { stepEditorTo(editor_->index - 1); }
void Frmmain::Cmdpicright_Click() { stepEditorTo(editor_->index + 1); }

void Frmmain::CommandBK_Click() {
    ClosePhotoEditor();
    editorPhoto.XpressFilename.clear();
    editor_->view.release();
    Xpress->setPixmap(QPixmap());
}

void Frmmain::Command8_Click() {
    if (ListUndo->count() < 1) return;
    const int i = editor_->index;
    if (i < 1 || i > select_->count()) return;
    // The job saves into the entry that is in the editor, whatever was pressed since.
    editorPhoto.Showindex = int16_t(i);
    runJob(albix::compiler::gui::JobAction::SaveEditedPhoto);
    // The preview of the open entry shows its thumbnail, which the save has just replaced.
    if (editorShown()) setEditorPreviews(editor_->index);
}

}  // namespace albix::ui
