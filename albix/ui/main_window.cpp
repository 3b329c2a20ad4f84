/*
 * Builds the main window in twips: buildControls makes every widget and records each placement,
 * and the constructor then hands the window itself, behind its service interfaces, to four handler
 * groups. Those are the export commands, the command row, the photo lists and the photo editor,
 * made in that order because each later group takes references to earlier ones. Form_Load runs
 * after construction and applies the texts and skins. It then loads the lists, the template dialog
 * and the template list file, measures the real twips per pixel and places every recorded control
 * again. The window also runs jobs modally, one at a time, in the progress window and keeps how
 * the last one ended. It reads and writes the template list file and passes preview calls through
 * to whichever preview widget is current.
 */
#include "albix/ui/main_window.h"
#include "albix/ui/music_dialog.h"
#include "albix/ui/template_dialog.h"

#include "albix/compiler/image_procedures.h"
#include "albix/resources/messages.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/about_dialog.h"
#include "albix/startup/gui/startup.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/startup/user_outputs.h"
#include "albix/ui/export_commands.h"
#include "albix/ui/main_commands.h"
#include "albix/ui/photo_editor.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "albix/ui/player_preview.h"
#include "albix/ui/preview_control.h"
#include "albix/ui/wheel_hook.h"
#include "platform/forms/drawn_images.h"
#include "platform/forms/external_open.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/skin.h"
#include "platform/forms/twips.h"
#include "platform/imaging/qt/qimage_convert.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace albix::ui {

using albix::startup::gui::LoadFormTexts;
using albix::startup::gui::MessageText;
using albix::startup::gui::ResText;
namespace msg = albix::resources::msg;
using platform::forms::setTag;

namespace {
// Read cap for the template list file: 4u << 20 is 4,194,304 bytes.
constexpr uint64_t kMaxListFileBytes = 4u << 20;

// The shared thumbnail procedure draws into this box; the picture crosses into Qt here.
class PixmapBox final : public albix::compiler::PhotoBox {
public:
    // Converts the shared image to a QImage and then to a pixmap; clear() leaves a null pixmap.
    void setPicture(const platform::imaging::Image& picture) override {
        pixmap = QPixmap::fromImage(platform::imaging::toQImage(picture));
    }
    void clear() override { pixmap = QPixmap(); }
    QPixmap pixmap;
};

// Thumbnail sizes are clamped into 0..32767 because the box size holds int16_t values: a width of
// 40000 becomes 32767 and -5 becomes 0. The picture comes back in the box and the text from the
// shared procedure.
Thumbnail sharedThumbnail(const std::string& path, int boxW, int boxH, const platform::imaging::Limits& limits) {
    PixmapBox box;
    std::string folder = path;
    albix::compiler::BoxSize size{int16_t(std::clamp(boxW, 0, 32767)), int16_t(std::clamp(boxH, 0, 32767))};
    std::string text = albix::compiler::ShowPhotoInBox(box, folder, "", size, limits);
    return {box.pixmap, text};
}
}  // namespace

Frmmain::Frmmain(albix::startup::AlbumState& state, QWidget* parent, platform::swf::Mp3Decoder mp3)
    : QWidget(parent), state_(state), mp3_(std::move(mp3)), skin1_(new platform::forms::Skin(this)),
      skin2_(new platform::forms::Skin(this)) {
    setObjectName("Frmmain");
    setWindowTitle(kCaption);
    // Reads imageLimits_ at each call rather than capturing a copy, so limits changed after
    // construction apply to later thumbnails.
    thumbnails_ = [this](const std::string& path, int boxW, int boxH) {
        return sharedThumbnail(path, boxW, boxH, imageLimits_);
    };
    messages_ = [this](const QString& title, const QString& text, MessageIcon icon) {
        showMessageBox(this, title, text, icon);
    };
    // The controls must exist before the handler groups, since each group gets controls() and
    // connects those widgets in its constructor.
    buildControls();
    connect(skin1_, &platform::forms::Skin::titleButtonClick, this, &Frmmain::Skin1_TitleButtonClick);

    // Each handler group gets the services it uses and connects its controls.
    // -- full screen and export
    exports_ = new ExportCommands(
        {.album = state_, .preview = *this, .placer = *this, .open = CommonDialogOpen, .skin = skin2_}, mp3_);

    // -- commands
    commands_ = new MainCommands({.model = model_,
                                  .jobs = *this,
                                  .messages = *this,
                                  .placer = *this,
                                  .preview = *this,
                                  .exports = *exports_,
                                  .open = CommonDialogOpen,
                                  .save = CommonDialogSave,
                                  .makeTemplete = [this] { return new frmTemplete(*this); },
                                  .makeMusic = [this] { return new frmMusic(*this); }},
                                 controls());

    // -- photo lists
    photoLists_ = new PhotoLists({.model = model_,
                                  .editorPhoto = editorPhoto,
                                  .grid = *grid_,
                                  .select = *select_,
                                  .layout = *this,
                                  .thumbnails = *this,
                                  .surface = *this},
                                 controls());
    // Connected only here, once both the command row and the photo lists that share the selected
    // list's frame have been made.
    connect(Command6, &QPushButton::clicked, commands_, &MainCommands::Command6_Click);

    // -- editor
    photoEditor_ = new PhotoEditor({.model = model_,
                                    .editorPhoto = editorPhoto,
                                    .select = *select_,
                                    .grid = *grid_,
                                    .lists = *photoLists_,
                                    .layout = *this,
                                    .placer = *this,
                                    .messages = *this,
                                    .jobs = *this,
                                    .preview = *this,
                                    .imageLimits = imageLimits_},
                                   controls());
    // The editor is wired first and then handed to the lists, because the editor's constructor
    // already needs the lists; the setter closes that loop.
    photoEditor_->wire();
    photoLists_->setEditor(*photoEditor_);
}

int Frmmain::gridCount() const { return grid_->count(); }
PaneEntry& Frmmain::gridPaneEntry(int i) { return grid_->entry(i); }
PaneEntry& Frmmain::selectEntry(int i) { return select_->entry(i); }
int Frmmain::selectedCount() const { return select_->count(); }

Frmmain::~Frmmain() {
    // The editor filters events of child widgets that are only destroyed after this body and the
    // members have gone; from here on it lets them pass without looking at the window.
    if (photoEditor_) photoEditor_->windowClosing();
}

// Each placement is kept in twips so that Form_Load can place the control again once the twips per
// pixel of the real screen are measured. Until then the current TwipsPerPixelX/Y values are used.
void Frmmain::place(QWidget* w, double l, double t, double width, double height) {
    placed_.push_back({w, l, t, width, height});
    platform::forms::placeTwips(w, l, t, width, height, TwipsPerPixelX, TwipsPerPixelY);
}

// Parent defaults to the window, the tag is set only when one is given, and placing goes through
// place() so the control is re-placed on load.
QPushButton* Frmmain::button(const QString& name, const QString& designText, const char* tag, double l, double t,
                             double w, double h, QWidget* parent, bool enabled) {
    auto* b = new QPushButton(designText, parent ? parent : this);
    b->setObjectName(name);
    if (tag) setTag(b, tag);
    b->setEnabled(enabled);
    place(b, l, t, w, h);
    return b;
}

QLabel* Frmmain::label(const QString& name, const QString& designText, const char* tag, double l, double t, double w,
                       double h, QWidget* parent) {
    auto* lab = new QLabel(designText, parent ? parent : this);
    lab->setObjectName(name);
    if (tag) setTag(lab, tag);
    place(lab, l, t, w, h);
    return lab;
}

void Frmmain::buildControls() {
    // Command row along the top.
    const double rowTop = 120, rowH = 420, step = 1500, bw = 1380;
    double x = 120;
    Command5 = button("Command5", "Open swf file", "104", x, rowTop, bw, rowH);
    CommandTemplete = button("CommandTemplete", QString::fromUtf8("选择模板"), "186", x += step, rowTop, bw, rowH);
    // From here on the row starts disabled; the commands' own handlers and the counter rule enable
    // them later.
    CommandReadPhoto = button("CommandReadPhoto", "Open photo", "110", x += step, rowTop, bw, rowH, nullptr, false);
    CommandSelect = button("CommandSelect", "Auto select photo", "111", x += step, rowTop, bw, rowH, nullptr, false);
    CommandTrim = button("CommandTrim", "Auto crop photo", "112", x += step, rowTop, bw, rowH, nullptr, false);
    CommandMusic =
        button("CommandMusic", QString::fromUtf8("选择音乐"), "187", x += step, rowTop, bw, rowH, nullptr, false);
    CommandMake = button("CommandMake", "Export swf file", "113", x += step, rowTop, bw, rowH, nullptr, false);
    CommandEXE = button("CommandEXE", "Export ExE file", "116", x += step, rowTop, bw, rowH, nullptr, false);
    CommandAvi = button("CommandAvi", "Export Avi file", "152", x += step, rowTop, bw, rowH, nullptr, false);
    Command1 = button("Command1", "About", "106", x += step, rowTop, bw, rowH);
    connect(Command1, &QPushButton::clicked, this, &Frmmain::showAbout);

    // Preview panel with its player buttons.
    Label2 = label("Label2", "Preview", "156", 120, 640, 3000, 240);
    Picture1 = new QFrame(this);
    Picture1->setObjectName("Picture1");
    // Picture1 is held as a QWidget, so the cast is needed to set the box frame.
    static_cast<QFrame*>(Picture1)->setFrameShape(QFrame::Box);
    place(Picture1, 120, 900, 6600, 4800);
    // The preview the window starts with; setPreview can later put another widget in its place.
    auto* player = new PlayerPreview(Picture1, mp3_);
    preview_ = player;
    // Scripts stopped for running too long: said once, after the frame that stopped them.
    connect(
        &player->player(), &platform::swf::player::Player::scriptsStopped, this,
        [this](const QString&) { message(ResText(219), MessageText(msg::kScriptsStopped)); }, Qt::QueuedConnection);
    // Inset by 15 twips inside Picture1's border: 6600 − 2 × 15 = 6570 and 4800 − 2 × 15 = 4770.
    // setPreview uses the same box.
    place(player, 15, 15, 6570, 4770);
    const double pTop = 5820, pw = 600, ph = 450;
    // Player buttons are 600 wide at a 660 step, at 120, 780, 1440, 2100, 2760 and 3420 twips; all
    // start disabled.
    double px = 120;
    CommandPlay = button("CommandPlay", "", nullptr, px, pTop, pw, ph, nullptr, false);
    CmdPause = button("CmdPause", "", nullptr, px += 660, pTop, pw, ph, nullptr, false);
    CommandStop = button("CommandStop", "", nullptr, px += 660, pTop, pw, ph, nullptr, false);
    CmdRw = button("CmdRw", "", nullptr, px += 660, pTop, pw, ph, nullptr, false);
    CmdFF = button("CmdFF", "", nullptr, px += 660, pTop, pw, ph, nullptr, false);
    CommandFull = button("CommandFull", "", nullptr, px += 660, pTop, pw, ph, nullptr, false);
    LabelMusicLength = label("LabelMusicLength", "00:00", nullptr, 4200, 5900, 2520, 300);
    LabelMusicLength->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label7 = label("Label7", "", nullptr, 120, 6340, 6600, 300);

    // The photo grid.
    grid_ = new PhotoPane(this, model_.grid(), "picturephoto_0", "photocontainerview", "ScrollBararray", "Imgbox", 1,
                          false);
    grid_->setFrameGeometry(6900, 640, 8340, 5900);

    // The selected list with its mouse modes.
    Frame2 = new QGroupBox("Selected Photos", this);
    Frame2->setObjectName("Frame2");
    setTag(Frame2, "155");
    place(Frame2, 120, 6700, 1980, 3600);
    Option1 = new QRadioButton("Move", Frame2);
    Option1->setObjectName("Option1");
    setTag(Option1, "158");
    place(Option1, 120, 330, 1700, 300);
    Option2 = new QRadioButton("Rotate", Frame2);
    Option2->setObjectName("Option2");
    setTag(Option2, "159");
    place(Option2, 120, 690, 1700, 300);
    Option3 = new QRadioButton("Edit", Frame2);
    Option3->setObjectName("Option3");
    setTag(Option3, "160");
    place(Option3, 120, 1050, 1700, 300);
    // Edit is the mouse mode the selected list starts in.
    Option3->setChecked(true);
    Command2 = button("Command2", "Clear", "108", 120, 1500, 1740, 420, Frame2);
    Command6 = button("Command6", "Save rotated", "157", 120, 2010, 1740, 420, Frame2);
    LabelInfS = label("LabelInfS", "0/0", nullptr, 120, 2600, 1740, 300, Frame2);
    LabelInfS->setAlignment(Qt::AlignCenter);
    select_ = new PhotoPane(this, model_.selected(), "picturephoto_1", "photocontainerselect", "VScroll1",
                            "imgboxSelect", 0, true);
    select_->setFrameGeometry(2250, 6700, 12990, 3600);

    LabelInfor = label("LabelInfor", "", nullptr, 2250, 10400, 8000, 300);
    Label3 = label("Label3", QString::fromUtf8("推荐:"), nullptr, 11400, 10400, 3840, 300);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3->setCursor(Qt::PointingHandCursor);
    Label3->setToolTip(albix::startup::gui::makerAddress());
    // The window filters the label's events, and eventFilter turns a left-button release into
    // Label3_Click.
    Label3->installEventFilter(this);

    // The photo editor's panel, hidden until a photo is edited.
    Frameedit = new QGroupBox("Edit Photo", this);
    Frameedit->setObjectName("Frameedit");
    setTag(Frameedit, "154");
    place(Frameedit, 120, 640, 15120, 5900);
    Frameedit->hide();
    PictureEdit = new QFrame(Frameedit);
    PictureEdit->setObjectName("PictureEdit");
    static_cast<QFrame*>(PictureEdit)->setFrameShape(QFrame::Box);
    place(PictureEdit, 2400, 0, 8000, 5300);
    Xpress = label("Xpress", "", nullptr, 100, 100, 7800, 5100, PictureEdit);
    Xpressleft = label("Xpressleft", "", nullptr, 0, 0, 2200, 1800, Frameedit);
    Xpressright = label("Xpressright", "", nullptr, 10600, 0, 2200, 1800, Frameedit);
    Cmdpicleft = button("Cmdpicleft", "", nullptr, 800, 1900, 600, 450, Frameedit);
    Cmdpicright = button("Cmdpicright", "", nullptr, 11400, 1900, 600, 450, Frameedit);
    CmdLeft = button("CmdLeft", "", nullptr, 2400, 5380, 600, 450, Frameedit);
    CmdRight = button("CmdRight", "", nullptr, 3060, 5380, 600, 450, Frameedit);
    CmdUndo = button("CmdUndo", "Original photo", "165", 3800, 5380, 1400, 450, Frameedit);
    CmdCut = button("CmdCut", "Crop", "163", 5300, 5380, 1200, 450, Frameedit, false);
    Command8 = button("Command8", "Save", "164", 6600, 5380, 1200, 450, Frameedit);
    CommandBK = button("CommandBK", "Return", "166", 7900, 5380, 1200, 450, Frameedit);
    ListUndo = new QListWidget(Frameedit);
    ListUndo->setObjectName("ListUndo");
    place(ListUndo, 10600, 2500, 2200, 2800);
    LabelPicinf = label("LabelPicinf", "", nullptr, 0, 5400, 2300, 300, Frameedit);
    frame3 = new QFrame(Frameedit);
    frame3->setObjectName("frame3");
    place(frame3, 12900, 0, 2200, 5300);
    frame3->hide();
    Label1 = label("Label1", "", nullptr, 60, 60, 2080, 2400, frame3);
    Label1->setWordWrap(true);
    SkinLabel2 = label("SkinLabel2", "", nullptr, 60, 2500, 2080, 600, frame3);
    SkinLabel2->setWordWrap(true);
    Command7 = button("Command7", ResText(albix::resources::text::kDefaultCrop), "153", 60, 3200, 2080, 420, frame3);
    Command10 = button("Command10", ResText(albix::resources::text::kOk), "143", 60, 3700, 2080, 420, frame3);
    Command9 = button("Command9", ResText(albix::resources::text::kCancel), "114", 60, 4200, 2080, 420, frame3);

    // The wheel hook follows which of the two pane containers has focus.
    wheel_ = new WheelHook(select_, grid_, this);
    for (PhotoPane* p : {grid_, select_}) {
        connect(p, &PhotoPane::containerFocusIn, wheel_, &WheelHook::containerGotFocus);
        connect(p, &PhotoPane::containerFocusOut, wheel_, &WheelHook::containerLostFocus);
    }

    // First size at the current twips per pixel; Form_Load resizes again with the measured values.
    resize(platform::forms::toPixels(kClientWidth, TwipsPerPixelX),
           platform::forms::toPixels(kClientHeight, TwipsPerPixelY));
}

// The order matters. Texts and skin come before the lists, and the template dialog exists before
// the list file is read. Twips are measured before the music dialog's widths and the re-placing of
// every control, and layout happens last.
void Frmmain::Form_Load() {
    LoadFormTexts(this);
    skin1_->applySkin(this, true);
    skin1_->setButtonImage(CommandPlay, "Play");
    skin1_->setButtonImage(CmdPause, "Pause");
    skin1_->setButtonImage(CommandStop, "Stop");
    skin1_->setButtonImage(CmdFF, "FF");
    skin1_->setButtonImage(CmdRw, "BK");
    skin1_->setButtonImage(CommandFull, "Full");
    skin2_->setButtonImage(CmdLeft, "Left");
    skin2_->setButtonImage(CmdRight, "Right");
    skin2_->setButtonImage(Cmdpicright, "Picright");
    skin2_->setButtonImage(Cmdpicleft, "Picleft");

    photoLists_->load();

    // Both dialogs live from here on, hidden; the music dialog's load reads and measures its list
    // (twenty four-minute files take about 15 ms).
    templates_.clear();
    commands().templeteDialog().setColumnWidths();
    Resfile(false);

    TwipsPerPixelX = platform::forms::twipsPerPixelX(this);
    TwipsPerPixelY = platform::forms::twipsPerPixelY(this);
    commands().musicDialog().setColumnWidths(TwipsPerPixelX);
    // Every control made through place() is set again with the measured ratio, e.g. 6600 twips at
    // 15 twips per pixel gives 440 pixels.
    for (const Placed& p : placed_)
        platform::forms::placeTwips(p.w, p.l, p.t, p.width, p.height, TwipsPerPixelX, TwipsPerPixelY);
    grid_->setTwipsPerPixel(TwipsPerPixelX, TwipsPerPixelY);
    select_->setTwipsPerPixel(TwipsPerPixelX, TwipsPerPixelY);
    resize(platform::forms::toPixels(kClientWidth, TwipsPerPixelX),
           platform::forms::toPixels(kClientHeight, TwipsPerPixelY));
    // Top 0, 50 twips from the left edge of the screen.
    QRect avail = screen() ? screen()->availableGeometry() : QRect();
    move(avail.left() + platform::forms::toPixels(50, TwipsPerPixelX), avail.top());

    // Each container is inset 50 twips and leaves the grid bar's width plus 100 free. For example,
    // an inner width of 8000 with a 255 bar gives 8000 − 255 − 100 = 7645.
    layoutContainers();
    // Two resource texts on two lines, joined by CRLF.
    Label1->setText(ResText(277) + "\r\n" + ResText(278));
    Form_Resize();
}

void Frmmain::layoutContainers() {
    const double w = grid_->barWidth();  // the grid bar's width serves both containers
    grid_->setContainerGeometry(50, 50, grid_->frameInnerWidth() - w - 100, grid_->frameInnerHeight() - 100);
    select_->setContainerGeometry(50, 50, select_->frameInnerWidth() - w - 100, select_->frameInnerHeight() - 100);
}

void Frmmain::Form_Resize() {
    grid_->placeBarAtRightEdge();
    select_->placeBarAtRightEdge();
}

void Frmmain::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Resize events can arrive before buildControls has made the grid, so the bars are only placed
    // once it exists.
    if (grid_) Form_Resize();
}

void Frmmain::Form_Unload() {
    // The flag makes unloading run once, so the work folder is removed only on the first call.
    if (unloaded_) return;
    unloaded_ = true;
    albix::startup::gui::removeWorkFolder(state_.WorkFolder);
}

void Frmmain::closeEvent(QCloseEvent* e) {
    // The window cannot close while a job runs; otherwise it unloads and ends the whole
    // application.
    if (jobRunning()) {
        e->ignore();
        return;
    }
    Form_Unload();
    e->accept();
    QCoreApplication::quit();
}

void Frmmain::message(const QString& title, const QString& text) { showMessage(title, text); }

// With writefile it formats templates_ and the kept unshown entries and writes them atomically to
// the writable path. Directory creation errors are ignored, and only a failed write shows a
// message and returns false. Without it, it appends the entries read from the readable path.
bool Frmmain::Resfile(bool writefile) {
    ListFileLocation where = listFileLocation(state_.AppFolder, state_.ListFolder, "List.ini");
    if (writefile) {
        std::string err;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(where.writable).parent_path(), ec);
        std::string bytes = formatTemplateList(templates_, templateListUnshown_);
        albix::startup::noteUserOutput(state_.WorkFolder, where.writable);
        if (!platform::system::writeFileAtomic(
                where.writable, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                &err)) {
            message(ResText(219), MessageText(msg::kTemplateListNotSaved) + QString::fromStdString(err));
            return false;
        }
        return true;
    }
    bool ok = true;
    struct stat st {};
    // A missing list file is not an error: nothing is read and the result stays true.
    if (::stat(where.readable.c_str(), &st) == 0) {
        std::string err;
        auto bytes = platform::system::readFile(where.readable, kMaxListFileBytes, &err);
        if (!bytes) {
            message(ResText(219), MessageText(msg::kTemplateListNotRead) + QString::fromStdString(err));
            ok = false;
        } else {
            albix::startup::TemplateListFile list =
                albix::startup::readTemplateList(*bytes, [&where](const std::string& p) {
                    return platform::system::regularFileExists(listEntryPath(where.readable, p));
                });
            for (TemplateItem& it : list.items) {
                it.tag = listEntryPath(where.readable, it.tag);
                templates_.push_back(std::move(it));
            }
            // Entries the reader kept out of the list are held so that a later write puts them
            // back.
            templateListUnshown_ = std::move(list.unshown);
        }
    }
    // Set from the list size even when the read failed or there was no file.
    templeteScrollMax_ = int(templates_.size());
    return ok;
}

void Frmmain::ViewRefreshSelect() { select_->layoutEntries(false); }

Thumbnail Frmmain::loadThumbnail(const std::string& path) const {
    // Every thumbnail is sized from the grid's first entry box, for example 1500 twips at 15 twips
    // per pixel gives 100 pixels. Without a thumbnail source it returns an empty picture with the
    // text "0x0".
    const PaneEntry& t = grid_->entry(0);
    int bw = platform::forms::roundHalfEven16(t.boxWidth / TwipsPerPixelX);
    int bh = platform::forms::roundHalfEven16(t.boxHeight / TwipsPerPixelY);
    if (!thumbnails_) return {{}, "0x0"};
    // As many device pixels as the screen shows in the box, so that it is sharp when scaled.
    const qreal ratio = grid_->pixelRatio();
    if (ratio == 1) return thumbnails_(path, bw, bh);
    // At a device pixel ratio of 2 a 100 × 75 box asks for 200 × 150 pixels. The ratio set on the
    // picture makes it still cover 100 × 75 logical pixels.
    Thumbnail made = thumbnails_(path, int(std::lround(bw * ratio)), int(std::lround(bh * ratio)));
    made.picture.setDevicePixelRatio(ratio);
    return made;
}

void Frmmain::enableSelectAndTrim() {
    CommandSelect->setEnabled(true);
    CommandTrim->setEnabled(true);
}

void Frmmain::applyCounterRule(bool exportCommands) {
    // A PictureCount of 0 leaves the counter and the commands as they are. With 20 needed, 18
    // selected shows "18/20" in black and disables the compile command; 20 turns it blue and
    // enables it.
    if (state_.PictureCount == 0) return;
    int n = select_->count();
    bool enough = n >= state_.PictureCount;
    LabelInfS->setText(QString("%1/%2").arg(n).arg(state_.PictureCount));
    LabelInfS->setStyleSheet(enough ? "color: #0000ff;" : "color: #000000;");
    CommandMake->setEnabled(enough);
    if (exportCommands) {
        CommandEXE->setEnabled(enough);
        CommandAvi->setEnabled(enough);
    }
}

void Frmmain::setPreview(PreviewControl* preview) {
    // A null preview is ignored. The old widget is deleted later, not at once, and only when it is
    // not the one just put in.
    if (!preview) return;
    QWidget* old = preview_ ? preview_->widget() : nullptr;
    preview_ = preview;
    QWidget* w = preview->widget();
    w->setParent(Picture1);
    platform::forms::placeTwips(w, 15, 15, 6570, 4770, TwipsPerPixelX, TwipsPerPixelY);
    w->show();
    if (old && old != w) old->deleteLater();
}

bool Frmmain::runJob(albix::compiler::gui::JobAction job) {
    // Only one job at a time: false, with nothing run, while a job is up. The job's name is set
    // for the progress window before it opens.
    if (jobRunning()) return false;
    PrograssStype = std::string(albix::compiler::gui::jobName(job));
    albix::compiler::gui::frmprograss f(*this, jobs_, job, this);
    f.showModal();
    // Empty when the progress window produced no result; true is returned even when the job
    // failed.
    LastJobDone = f.result() ? std::optional<bool>(f.result()->done()) : std::nullopt;
    return true;
}

void Frmmain::nameNextJob(albix::compiler::gui::JobAction job) {
    PrograssStype = std::string(albix::compiler::gui::jobName(job));
}

void Frmmain::showJobFailure(const albix::compiler::JobResult& r) {
    // Only failed jobs that carry a message are shown; an empty caption falls back to resource
    // text 219.
    if (r.status != albix::compiler::JobResult::Status::Failed || r.message.empty()) return;
    showMessage(r.caption.empty() ? albix::startup::gui::ResText(219) : QString::fromStdString(r.caption),
                QString::fromStdString(r.message), iconOf(r.icon));
}

bool Frmmain::eventFilter(QObject* o, QEvent* e) {
    if (o == Label3 && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        Label3_Click();
    // The event is passed on in every case, so the label still handles its own release.
    return QWidget::eventFilter(o, e);
}

void Frmmain::Label3_Click() { platform::forms::openAddress(albix::startup::gui::makerAddress(), addressOpener_); }

void Frmmain::Skin1_TitleButtonClick(const QString& name) {
    // Only the title button named "HELP" acts; it opens the same about dialog as Command1.
    if (name == QLatin1String("HELP")) showAbout();
}

void Frmmain::showAbout() {
    // The about dialog is drawn with the second skin and opens addresses through the window's
    // opener.
    albix::startup::gui::frmAboutme about(skin2_, this);
    about.addressOpener = addressOpener_;
    about.exec();
}

void Frmmain::bringToFront() {
    // Shows the window maximized, then raises and activates it.
    showMaximized();
    raise();
    activateWindow();
}

std::vector<std::string> Frmmain::editSteps() const { return model_.editSteps().steps(); }
void Frmmain::clearEditSteps() { model_.editSteps().clear(); }

std::string Frmmain::previewMovie() const { return preview_ ? preview_->Movie() : std::string(); }
void Frmmain::setPreviewMovie(const std::string& path) {
    if (preview_) preview_->setMovie(path);
}
void Frmmain::previewPlay() {
    if (preview_) preview_->Play();
}
void Frmmain::previewStop() {
    if (preview_) preview_->Stop();
}
QString Frmmain::musicLengthCaption() const { return LabelMusicLength->text(); }
void Frmmain::setMusicLengthCaption(const QString& caption) { LabelMusicLength->setText(caption); }
std::string Frmmain::ReadMusicLenngth(const std::string& path) {
    // The music dialog measures for the jobs as well.
    return commands().musicDialog().ReadMusicLenngth(path);
}

}  // namespace albix::ui
