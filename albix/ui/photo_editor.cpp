// The photo editor: entering and leaving its layout, loading a photo into the view, the
// transforms on the view's screen-sized copy with their edit steps, undo, stepping, saving.
// The full-size photo is only worked on once, by the save job replaying the steps.

#include "albix/ui/photo_editor.h"

#include "albix/compiler/photo_jobs.h"
#include "albix/resources/messages.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/album_model.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/startup/shared_procedures.h"
#include "albix/ui/control_placer.h"
#include "albix/ui/job_runner.h"
#include "albix/ui/list_layout.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "albix/ui/preview_control.h"
#include "albix/ui/preview_slot.h"
#include "albix/ui/user_messages.h"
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
double editorAreaWidth(ControlPlacer& p) { return double(p.surface().width()) * p.twipsPerPixelX() - 700 - 4095; }
double editorAreaHeight(ControlPlacer& p) { return double(p.surface().height()) * p.twipsPerPixelY() - 210; }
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

PhotoEditor::PhotoEditor(Services services, MainControls& controls)
    : QObject(&services.placer.surface()), s_(std::move(services)), c_(controls) {
    decoders_.setMaxThreadCount(2);
}

PhotoEditor::~PhotoEditor() {
    decoders_.clear();  // decodes not yet started are not wanted any more
    decoders_.waitForDone();
}

bool PhotoEditor::cropMode() const { return c_.CmdCut->isEnabled() && !c_.frame3->isHidden(); }

QPointF PhotoEditor::viewTwips(QWidget* from, QPointF pos) const {
    QPointF p = from == c_.Xpress ? pos : QPointF(from->mapTo(c_.Xpress, QPoint(0, 0))) + pos;
    return {p.x() * s_.placer.twipsPerPixelX(), p.y() * s_.placer.twipsPerPixelY()};
}

bool PhotoEditor::eventFilter(QObject* o, QEvent* e) {
    if (windowClosing_) return false;
    const QEvent::Type t = e->type();
    if (o == s_.select.container()) {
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
        o->parent() == s_.select.container()) {
        // In the edit mode a press is most often the first half of the double click that opens
        // the editor on that photo: its decode starts now, the list still gets the press.
        if (s_.lists.selectMode() == 0 && !editorShown())
            for (int i = 1; i <= s_.select.count(); ++i)
                if (s_.select.entry(i).box == o) prefetchForOpen(i);
        return false;
    }
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease &&
        t != QEvent::MouseButtonDblClick)
        return false;
    auto* me = static_cast<QMouseEvent*>(e);
    // The previews act as the buttons they lie on.
    if (o == c_.Xpressleft || o == c_.Xpressright) {
        if (t == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton)
            (o == c_.Xpressleft ? c_.Cmdpicleft : c_.Cmdpicright)->click();
        return true;
    }
    auto* from = qobject_cast<QWidget*>(o);
    const int handle = int(std::find(c_.PictureCrop.begin(), c_.PictureCrop.end(), o) - c_.PictureCrop.begin());
    if (o != c_.Xpress && handle >= 4) return false;
    if (handle < 4 && (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)) {
        // The handle keeps the mouse for the drag; its moves and release act as the view's.
        crop_.pressHandle(handle);
        return true;
    }
    const QPointF p = viewTwips(from, me->position());
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
        const int mask = me->button() == Qt::LeftButton     ? 1
                         : me->button() == Qt::RightButton  ? 2
                         : me->button() == Qt::MiddleButton ? 4
                                                            : 0;
        crop_.pressView(mask, float(p.x()), float(p.y()), cropMode());
        syncCropWidgets();
    } else if (t == QEvent::MouseMove) {
        const Qt::MouseButtons b = me->buttons();
        const int mask = (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
        if (crop_.moveView(mask, float(p.x()), float(p.y()), cropMode())) {
            syncCropWidgets();
            writeCropSizeText();
        }
    } else {
        crop_.releaseView(cropMode());
    }
    return true;
}

void PhotoEditor::wire() {
    // The editor layout: the photo area on the left of the window, the panel on the right.
    c_.PictureEdit->setParent(&s_.placer.surface());
    static_cast<QFrame*>(c_.PictureEdit)->setFrameShape(QFrame::NoFrame);
    c_.PictureEdit->setAutoFillBackground(true);
    QPalette pal = c_.PictureEdit->palette();
    pal.setColor(QPalette::Window, QColor(0xE8, 0xE8, 0xE8));
    c_.PictureEdit->setPalette(pal);
    c_.PictureEdit->hide();
    s_.placer.place(c_.Frameedit, 11065, 60, 4095, 10515);
    s_.placer.place(c_.PictureEdit, 200, 100, 10565, 10650);

    c_.CmdLeftRight =
        s_.placer.button("CmdLeftRight", albix::startup::gui::ResText(albix::resources::text::kFlipLeftRight), "161",
                         1260, 600, 1545, 465, c_.Frameedit);
    c_.CmdUpDown = s_.placer.button("CmdUpDown", albix::startup::gui::ResText(albix::resources::text::kFlipUpDown),
                                    "162", 1260, 1110, 1545, 465, c_.Frameedit);
    c_.CommandBlack =
        s_.placer.button("CommandBlack", QString::fromUtf8("黑白效果"), "190", 1260, 2160, 1545, 465, c_.Frameedit);
    s_.placer.place(c_.LabelPicinf, 1020, 240, 2055, 285);
    s_.placer.place(c_.CmdLeft, 1230, 1590, 795, 555);
    s_.placer.place(c_.CmdRight, 2040, 1590, 795, 555);
    c_.CmdLeft->setToolTip("-90");
    c_.CmdRight->setToolTip("+90");
    s_.placer.place(c_.CmdCut, 1260, 2670, 1545, 465);
    s_.placer.place(c_.Command8, 1260, 3180, 1545, 465);
    s_.placer.place(c_.CmdUndo, 1260, 3690, 1545, 465);
    s_.placer.place(c_.CommandBK, 1260, 4200, 1545, 465);
    s_.placer.place(c_.Cmdpicleft, 720, 4725, 1125, 855);
    s_.placer.place(c_.Cmdpicright, 2280, 4710, 1125, 855);
    s_.placer.place(c_.Xpressleft, 1110, 4890, 540, 555);
    s_.placer.place(c_.Xpressright, 2475, 4890, 540, 555);
    for (QLabel* p : {c_.Xpressleft, c_.Xpressright}) {
        p->setAlignment(Qt::AlignCenter);
        p->raise();
        p->installEventFilter(this);
    }
    s_.select.container()->installEventFilter(this);
    for (QObject* c : s_.select.container()->children())
        if (c->isWidgetType()) c->installEventFilter(this);
    // The edits that a save will replay, oldest first, beside the buttons that add them.
    s_.placer.place(c_.ListUndo, 60, 600, 1140, 4065);
    c_.ListUndo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The crop panel over the button column.
    s_.placer.place(c_.frame3, 990, 600, 2205, 4125);
    c_.frame3->setAutoFillBackground(true);
    s_.placer.place(c_.Label1, 60, 60, 2085, 1500);
    s_.placer.place(c_.SkinLabel2, 60, 1620, 2085, 1000);
    s_.placer.place(c_.Command7, 60, 2700, 2085, 400);
    s_.placer.place(c_.Command10, 60, 3150, 2085, 400);
    s_.placer.place(c_.Command9, 60, 3600, 2085, 400);

    // The frame and its handles lie on the view; presses pass through the frame's outline.
    c_.Xpress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c_.Xpress->installEventFilter(this);
    c_.ShapeCrop = new QFrame(c_.Xpress);
    c_.ShapeCrop->setObjectName("ShapeCrop");
    c_.ShapeCrop->setStyleSheet("#ShapeCrop { border: 1px dashed #ff3030; background: transparent; }");
    c_.ShapeCrop->setAttribute(Qt::WA_TransparentForMouseEvents);
    c_.ShapeCrop->hide();
    for (int i = 0; i < 4; ++i) {
        auto* h = new QFrame(c_.Xpress);
        h->setObjectName(QString("PictureCrop_%1").arg(i));
        h->setStyleSheet(QString("#PictureCrop_%1 { background: black; }").arg(i));
        h->setCursor(i == 0 || i == 3 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        h->installEventFilter(this);
        h->hide();
        c_.PictureCrop[size_t(i)] = h;
    }

    // A double click on a selected photo while the editor is open names that photo's original
    // and sets Showindex after; the editor takes the entry once it has, so that the entry in the
    // editor and the photo in the view never part.
    s_.lists.setEditorPhotoRequest([this](const std::string& path) {
        QTimer::singleShot(0, this, [this, path] {
            int index = s_.editorPhoto.Showindex;
            if (index < 1 || index > s_.select.count() || s_.select.photo(index).infPath != path) {
                index = 0;
                for (int i = 1; i <= s_.select.count() && !index; ++i)
                    if (s_.select.photo(i).infPath == path) index = i;
            }
            if (index) LoadEditorEntry(index);
        });
    });

    // The step list shows the model's edit steps, a row for each, as they change.
    albix::startup::EditSteps& steps = s_.model.editSteps();
    steps.subscribe([this, &steps](albix::startup::EditSteps::Change change, int index) {
        if (windowClosing_) return;
        if (change == albix::startup::EditSteps::Change::Cleared) {
            c_.ListUndo->clear();
            return;
        }
        const QString step = QString::fromStdString(steps.steps()[size_t(index) - 1]);
        auto* item = new QListWidgetItem(step, c_.ListUndo);
        item->setToolTip(step);  // a crop's numbers run past the column
        c_.ListUndo->scrollToItem(item);
    });

    connect(c_.CmdLeft, &QPushButton::clicked, this, &PhotoEditor::CmdLeft_Click);
    connect(c_.CmdRight, &QPushButton::clicked, this, &PhotoEditor::CmdRight_Click);
    connect(c_.CmdLeftRight, &QPushButton::clicked, this, &PhotoEditor::CmdLeftRight_Click);
    connect(c_.CmdUpDown, &QPushButton::clicked, this, &PhotoEditor::CmdUpDown_Click);
    connect(c_.CommandBlack, &QPushButton::clicked, this, &PhotoEditor::CommandBlack_Click);
    connect(c_.CmdUndo, &QPushButton::clicked, this, &PhotoEditor::CmdUndo_Click);
    connect(c_.Cmdpicleft, &QPushButton::clicked, this, &PhotoEditor::Cmdpicleft_Click);
    connect(c_.Cmdpicright, &QPushButton::clicked, this, &PhotoEditor::Cmdpicright_Click);
    connect(c_.CommandBK, &QPushButton::clicked, this, &PhotoEditor::CommandBK_Click);
    connect(c_.Command8, &QPushButton::clicked, this, &PhotoEditor::Command8_Click);
    connect(c_.CmdCut, &QPushButton::clicked, this, &PhotoEditor::CmdCut_Click);
    connect(c_.Command7, &QPushButton::clicked, this, &PhotoEditor::Command7_Click);
    connect(c_.Command9, &QPushButton::clicked, this, &PhotoEditor::Command9_Click);
    connect(c_.Command10, &QPushButton::clicked, this, &PhotoEditor::Command10_Click);
}

float PhotoEditor::cropScale() const { return float(pixelScaleX_ / s_.placer.twipsPerPixelX()); }

void PhotoEditor::waitForEditorPrefetch() {
    for (EditorPrefetch& p : cache_) p.job->result.wait();
}
bool PhotoEditor::editorShown() const { return !c_.Frameedit->isHidden(); }

void PhotoEditor::OpenPhotoEditor(int index) {
    PhotoPane& select = s_.select;
    const int tx = s_.placer.twipsPerPixelX(), ty = s_.placer.twipsPerPixelY();
    if (index < 1 || index > select.count()) return;
    s_.editorPhoto.Showindex = int16_t(index);
    if (PreviewControl* preview = s_.preview.moviePreview(); preview && preview->Playing()) preview->Stop();

    if (!shown_) {
        // Everything of the album layout goes; what was hidden already stays hidden on return.
        hidden_.clear();
        for (QObject* o : s_.placer.surface().children()) {
            auto* wdg = qobject_cast<QWidget*>(o);
            if (!wdg || wdg->isWindow() || wdg == c_.Frameedit || wdg == c_.PictureEdit || wdg == select.frame())
                continue;
            if (wdg->isHidden()) continue;
            hidden_.push_back(wdg);
            wdg->hide();
        }
        QWidget* f = select.frame();
        listParent_ = f->parentWidget();
        listLeft_ = double(f->x()) * tx;
        listTop_ = double(f->y()) * ty;
        listWidth_ = select.frameWidth();
        listHeight_ = select.frameHeight();
        shown_ = true;
    }
    c_.Frameedit->show();

    const double panelW = 4095;
    areaHeight_ = editorAreaHeight(s_.placer);
    areaWidth_ = editorAreaWidth(s_.placer);
    placeTwips(c_.PictureEdit, 200, 100, areaWidth_, areaHeight_, tx, ty);
    placeTwips(c_.Frameedit, areaWidth_ + 200 + 300, 60, panelW, 10515, tx, ty);
    c_.PictureEdit->show();
    c_.PictureEdit->raise();

    // The selected list moves into the panel.
    QWidget* f = select.frame();
    f->hide();
    f->setParent(c_.Frameedit);
    select.setFrameGeometry(290, 5700, 3500, 4695);
    select.frameResized();
    select.placeBarAtRightEdge();
    select.setContainerGeometry(50, 50, select.frameInnerWidth() - s_.grid.barWidth() - 100,
                                select.frameInnerHeight() - 100);

    if (view_.empty()) placeTwips(c_.Xpress, 50, 50, areaWidth_ - 100, areaHeight_ - 100, tx, ty);
    const std::string path = select.photo(index).photoPath;
    index_ = index;
    if (!LoadEditorPhoto(path)) {
        // Nothing of another photo may be edited or saved under this entry.
        view_.release();
        s_.editorPhoto.XpressFilename.clear();
        showEditorView();
        c_.CmdCut->setEnabled(false);
        crop_.hide();
        syncCropWidgets();
        s_.messages.showMessage(kMessageCaption, MessageText(msg::kPhotoNotOpened) + QString::fromStdString(path));
    }
    setEditorPreviews(index);
    prefetchAround(index);

    f->show();
    s_.layout.ViewRefreshSelect();
    s_.model.editSteps().clear();
    s_.placer.surface().update();
}

void PhotoEditor::ClosePhotoEditor() {
    PhotoPane& select = s_.select;
    c_.Frameedit->hide();
    c_.PictureEdit->hide();
    if (!shown_) return;
    for (QWidget* wdg : hidden_) wdg->show();
    hidden_.clear();
    QWidget* f = select.frame();
    f->hide();
    f->setParent(listParent_ ? listParent_ : &s_.placer.surface());
    select.setFrameGeometry(listLeft_, listTop_, listWidth_, listHeight_);
    select.frameResized();
    select.placeBarAtRightEdge();
    select.setContainerGeometry(50, 50, select.frameInnerWidth() - s_.grid.barWidth() - 100,
                                select.frameInnerHeight() - 100);
    f->show();
    shown_ = false;
    s_.layout.ViewRefreshSelect();
    s_.placer.surface().update();
}

void PhotoEditor::setEditorPreviews(int index) {
    auto thumb = [&](int i) {
        QPixmap p = s_.select.entry(i).box->pixmap();
        return p.isNull() ? p : p.scaled(c_.Xpressleft->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    c_.Xpressleft->setPixmap(thumb(index));
    if (index + 1 <= s_.select.count()) c_.Xpressright->setPixmap(thumb(index + 1));
    else c_.Xpressright->setPixmap(QPixmap());
}

bool PhotoEditor::LoadEditorPhoto(const std::string& path) {
    if (!platform::system::regularFileExists(path)) return false;
    const auto [boxW, boxH] = fitBoxOf(areaWidth_, areaHeight_, s_.placer.twipsPerPixelX(), s_.placer.twipsPerPixelY());
    int64_t size = 0, time = 0;
    if (!fileStamp(path, size, time)) return false;
    // A copy decoded ahead serves when the file is still the one it was made from; one that no
    // worker has started on yet is decoded here rather than waited for.
    EditorDecoded d;
    bool found = false;
    for (EditorPrefetch& p : cache_)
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
        job->limits = s_.imageLimits;
        job->run();
        d = job->result.get();
        if (d.ok) cache_.push_back({path, boxW, boxH, size, time, job});
    }
    if (!d.ok) return false;

    view_ = std::move(d.view);
    s_.editorPhoto.XpressFilename = path;
    // Photo pixels per view pixel on each axis: they hold through later turns and crops.
    pixelScaleX_ = double(d.info.width) / view_.width();
    pixelScaleY_ = double(d.info.height) / view_.height();
    fullWidth_ = d.info.width;
    fullHeight_ = d.info.height;
    showEditorView();
    c_.CmdCut->setEnabled(slotHasSize(s_.model.album().CropSize, s_.editorPhoto.Showindex));
    crop_.hide();
    syncCropWidgets();
    s_.model.editSteps().clear();
    c_.PictureEdit->update();
    return true;
}

// The bitmap into the view, the view as large as the bitmap and centred in the area.
void PhotoEditor::showEditorView() {
    const double bw = double(view_.width()) * s_.placer.twipsPerPixelX(),
                 bh = double(view_.height()) * s_.placer.twipsPerPixelY();
    c_.Xpress->setPixmap(view_.empty() ? QPixmap() : QPixmap::fromImage(platform::imaging::toQImage(view_)));
    placeTwips(c_.Xpress, (areaWidth_ - bw) / 2, (areaHeight_ - bh) / 2, bw, bh, s_.placer.twipsPerPixelX(),
               s_.placer.twipsPerPixelY());
    crop_.setView(float(bw), float(bh));
    c_.Xpress->update();
}

void PhotoEditor::addEditStep(const std::string& step) { s_.model.editSteps().add(step); }

// Decodes the photos the next command may show (the neighbours, the original for undo) on
// worker threads, and forgets the others.
void PhotoEditor::prefetchAround(int index) {
    PhotoPane& select = s_.select;
    const int tx = s_.placer.twipsPerPixelX(), ty = s_.placer.twipsPerPixelY();
    std::vector<std::string> wanted;
    for (int i : {index, index - 1, index + 1})
        if (i >= 1 && i <= select.count()) wanted.push_back(select.photo(i).photoPath);
    if (index >= 1 && index <= select.count()) wanted.push_back(select.photo(index).infPath);
    prefetch(wanted, fitBoxOf(areaWidth_, areaHeight_, tx, ty), 0);
}

// The photo the editor would open on entry `index`, decoded ahead at the size the editor
// would fit it to in the window as it is now.
void PhotoEditor::prefetchForOpen(int index) {
    if (index < 1 || index > s_.select.count()) return;
    // Before anything queued for the editor's last visit.
    prefetch({s_.select.photo(index).photoPath},
             fitBoxOf(editorAreaWidth(s_.placer), editorAreaHeight(s_.placer), s_.placer.twipsPerPixelX(),
                      s_.placer.twipsPerPixelY()),
             1);
}

void PhotoEditor::prefetch(const std::vector<std::string>& wanted, std::pair<int, int> box, int priority) {
    const auto [boxW, boxH] = box;
    std::vector<EditorPrefetch> kept;
    for (EditorPrefetch& p : cache_) {
        int64_t size = 0, time = 0;
        // Copies of files changed since, or at another size, would never be used again.
        const bool current = fileStamp(p.path, size, time) && p.fileSize == size && p.fileTime == time;
        if (current && p.boxW == boxW && p.boxH == boxH &&
            std::find(wanted.begin(), wanted.end(), p.path) != wanted.end())
            kept.push_back(std::move(p));
        else p.job->drop();  // one not started yet is not started at all
    }
    // Dropped decodes already under way finish in the pool; nothing waits for them.
    cache_ = std::move(kept);
    for (const std::string& path : wanted) {
        int64_t size = 0, time = 0;
        if (!fileStamp(path, size, time)) continue;
        bool have = false;
        for (const EditorPrefetch& p : cache_) have = have || p.path == path;
        if (have) continue;
        auto job = std::make_shared<EditorDecodeJob>();
        job->path = path;
        job->boxW = boxW;
        job->boxH = boxH;
        job->limits = s_.imageLimits;
        cache_.push_back({path, boxW, boxH, size, time, job});
        decoders_.start([job] { job->run(); }, priority);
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

void PhotoEditor::CmdLeft_Click() {
    QString why;
    if (transformView(
            view_, [](auto& v) { return v.rotate(9000); }, why)) {
        std::swap(pixelScaleX_, pixelScaleY_);
        std::swap(fullWidth_, fullHeight_);
        showEditorView();
        addEditStep("ROTATE-90");
    } else if (!why.isEmpty()) s_.messages.showMessage(kMessageCaption, why);
}

void PhotoEditor::CmdRight_Click() {
    QString why;
    if (transformView(
            view_, [](auto& v) { return v.rotate(-9000); }, why)) {
        std::swap(pixelScaleX_, pixelScaleY_);
        std::swap(fullWidth_, fullHeight_);
        showEditorView();
        addEditStep("ROTATE+90");
    } else if (!why.isEmpty()) s_.messages.showMessage(kMessageCaption, why);
}

void PhotoEditor::CmdLeftRight_Click() {
    QString why;
    if (transformView(
            view_, [](auto& v) { return v.mirror(); }, why)) {
        showEditorView();
        addEditStep("MIRROR");
    } else if (!why.isEmpty()) s_.messages.showMessage(kMessageCaption, why);
}

void PhotoEditor::CmdUpDown_Click() {
    QString why;
    if (transformView(
            view_, [](auto& v) { return v.flip(); }, why)) {
        showEditorView();
        addEditStep("FLIP");
    } else if (!why.isEmpty()) s_.messages.showMessage(kMessageCaption, why);
}

void PhotoEditor::CommandBlack_Click() {
    QString why;
    if (transformView(
            view_, [](auto& v) { return v.grayscale(); }, why)) {
        showEditorView();
        addEditStep("GRAY");
    } else if (!why.isEmpty()) s_.messages.showMessage(kMessageCaption, why);
}

void PhotoEditor::CmdUndo_Click() {
    const int i = index_;
    if (i < 1 || i > s_.select.count()) return;
    const std::string path = s_.select.photo(i).infPath;
    s_.editorPhoto.Showindex = int16_t(i);
    if (!LoadEditorPhoto(path))
        s_.messages.showMessage(kMessageCaption, MessageText(msg::kOriginalNotOpened) + QString::fromStdString(path));
    else prefetchAround(i);
}

bool PhotoEditor::stepEditorTo(int index) {
    if (view_.empty() || index < 1 || index > s_.select.count()) return false;
    return switchEditorTo(index, s_.select.photo(index).photoPath);
}

bool PhotoEditor::LoadEditorEntry(int index) {
    if (!editorShown() || index < 1 || index > s_.select.count()) return false;
    return switchEditorTo(index, s_.select.photo(index).infPath);
}

// Moves the editor to another entry only when its photo can be shown.
bool PhotoEditor::switchEditorTo(int index, const std::string& path) {
    const int16_t before = s_.editorPhoto.Showindex;
    s_.editorPhoto.Showindex = int16_t(index);  // the crop command follows the new entry's slot
    if (!LoadEditorPhoto(path)) {
        s_.editorPhoto.Showindex = before;
        s_.messages.showMessage(kMessageCaption, MessageText(msg::kPhotoNotOpened) + QString::fromStdString(path));
        return false;
    }
    index_ = index;
    setEditorPreviews(index);
    prefetchAround(index);
    return true;
}

void PhotoEditor::Cmdpicleft_Click() { stepEditorTo(index_ - 1); }
void PhotoEditor::Cmdpicright_Click() { stepEditorTo(index_ + 1); }

void PhotoEditor::CommandBK_Click() {
    ClosePhotoEditor();
    s_.editorPhoto.XpressFilename.clear();
    view_.release();
    c_.Xpress->setPixmap(QPixmap());
}

void PhotoEditor::Command8_Click() {
    if (s_.model.editSteps().empty()) return;
    const int i = index_;
    if (i < 1 || i > s_.select.count()) return;
    // The job saves into the entry that is in the editor, whatever was pressed since.
    s_.editorPhoto.Showindex = int16_t(i);
    s_.jobs.runJob(albix::startup::JobAction::SaveEditedPhoto);
    // The preview of the open entry shows its thumbnail, which the save has just replaced.
    if (editorShown()) setEditorPreviews(index_);
}

}  // namespace albix::ui
