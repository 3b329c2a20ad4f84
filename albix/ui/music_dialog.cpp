/*
 * Runs the modal music dialog: a two-column list of MP3 files with their lengths, a small preview
 * player, and buttons to import, delete, accept or cancel. MusicListFile reads and writes
 * "MusicList.ini" and keeps the lines it cannot show, so a later save writes them back. items_
 * holds the rows and rebuild redraws the tree from it; selection is read back by row index, so the
 * tree and items_ must stay in the same order. The preview player is either passed in or made on
 * first use, and a 250 ms timer keeps the seek slider and time label current while the dialog is
 * shown.
 */
#include "albix/ui/music_dialog.h"

#include "albix/compiler/music_length.h"
#include "albix/resources/messages.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/startup/user_outputs.h"
#include "albix/ui/main_window.h"
#include "albix/ui/message_box.h"
#include "albix/ui/template_list.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/program_start.h"
#include "platform/forms/skin.h"
#include "platform/forms/twips.h"
#include "platform/swf/player/sound_output.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStringDecoder>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>

namespace albix::ui {

using albix::startup::gui::MessageText;
using albix::startup::gui::ResText;
namespace msg = albix::resources::msg;

namespace {
Q_LOGGING_CATEGORY(musicLog, "albix.music")

constexpr uint64_t kMaxListFileBytes = 4u << 20;

// Lists are written in UTF-8; older ones in the Chinese code page are read as such.
std::string asUtf8(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArray::fromStdString(bytes));
    // Bytes that decode as UTF-8 without error are returned unchanged. Other bytes are decoded as
    // GB18030 and converted to UTF-8. Without a GB18030 codec they pass through as they are.
    if (!utf8.hasError()) return bytes;
    QStringDecoder gb("GB18030");
    if (!gb.isValid()) return bytes;
    return QString(gb(QByteArray::fromStdString(bytes))).toUtf8().toStdString();
}

QString displayName(const QString& fileName) {
    // Drops the last four characters, so "song.mp3" shows as "song". Names of four characters or
    // fewer use QFileInfo's complete base name instead.
    return fileName.size() > 4 ? fileName.left(fileName.size() - 4) : QFileInfo(fileName).completeBaseName();
}

class MediaPlayer final : public MusicPlayer {
public:
    // Picks an output at once, then picks again whenever the system's audio outputs change. The
    // connection's context is player_, so it ends with the player.
    explicit MediaPlayer(QObject* parent) : player_(parent), devices_(parent) {
        followOutputs();
        QObject::connect(&devices_, &QMediaDevices::audioOutputsChanged, &player_, [this] { followOutputs(); });
    }
    void setFileName(const QString& path) override {
        file_ = path;
        player_.stop();
        // Stopping first ends the old file before the source changes; an empty path clears the
        // source. The exact length is measured here once and kept in milliseconds, e.g. 183.4 s
        // becomes 183400. A file that cannot be measured keeps 0.
        player_.setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
        auto seconds = path.isEmpty() ? std::nullopt : albix::compiler::mp3FileDurationSeconds(path.toStdString());
        measuredMs_ = seconds ? qint64(*seconds * 1000.0) : 0;
        if (!path.isEmpty()) player_.play();  // a file name starts it
    }
    // Once a run, the first time a preview plays with nowhere to be heard.
    void sayWhenSilent() {
        // The function-local static is shared by every MediaPlayer, so the warning is logged at
        // most once per process, and only while no output exists.
        static bool said = false;
        if (output_ || said) return;
        said = true;
        qCWarning(musicLog, "no sound output device: music previews are silent");
    }
    QString fileName() const override { return file_; }
    void play() override {
        player_.play();
        sayWhenSilent();
    }
    void stop() override { player_.stop(); }
    bool playing() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
    qint64 positionMs() const override { return file_.isEmpty() ? 0 : player_.position(); }
    qint64 durationMs() const override {
        if (file_.isEmpty()) return 0;
        // The frame headers give the exact length (the list shows it); the back end may only
        // estimate it from the bit rate.
        return measuredMs_ > 0 ? measuredMs_ : player_.duration();
    }
    void setPositionMs(qint64 ms) override {
        // Negative positions become 0; with no file open the call does nothing.
        if (!file_.isEmpty()) player_.setPosition(std::max<qint64>(0, ms));
    }

private:
    // The audio back end's thread dies on an output with no device behind it, so the player
    // gets an output only while the system has one, and follows the default as it changes.
    void followOutputs() {
        if (!platform::swf::player::MediaSoundOutput::available()) {
            // The output is detached from the player before it is deleted, so the player never
            // holds a deleted output.
            if (output_) {
                player_.setAudioOutput(nullptr);
                delete output_;
                output_ = nullptr;
            }
            return;
        }
        if (!output_) {
            // The output is a child of player_, so it is also destroyed with the player.
            output_ = new QAudioOutput(&player_);
            player_.setAudioOutput(output_);
        }
        // Every call, including each device change, points the existing output at the current
        // default device.
        output_->setDevice(QMediaDevices::defaultAudioOutput());
    }

    QMediaPlayer player_;
    QMediaDevices devices_;
    QAudioOutput* output_ = nullptr;
    QString file_;
    qint64 measuredMs_ = 0;
};
}  // namespace

std::unique_ptr<MusicPlayer> makeMediaPlayer(QObject* parent) {
    // The program chose the back end at its start; a window made without it (tests) too, as
    // long as no multimedia object came before.
    platform::forms::chooseMediaBackend();
    return std::make_unique<MediaPlayer>(parent);
}

// Builds every control at fixed twip positions and wires the buttons, slider and list. It then
// loads the texts, applies the main window's second skin when there is one, and fills the list
// from the file. The dialog ends hidden.
frmMusic::frmMusic(Frmmain& main, std::unique_ptr<MusicPlayer> preview)
    : QDialog(&main), main_(main), player_(std::move(preview)) {
    setObjectName("frmMusic");
    setWindowTitle(QString::fromUtf8("选择音乐"));
    platform::forms::setTag(this, "187");
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // A fixed 15 twips per pixel sizes the dialog: 6945 × 5865 twips become 463 × 391 pixels.
    const int tx = 15, ty = 15;
    const platform::forms::TwipsPlacer place{tx, ty};
    setFixedSize(platform::forms::toPixels(6945, tx), platform::forms::toPixels(5865, ty));

    auto* frame = new QFrame(this);
    frame->setObjectName("Frame1");
    frame->setFrameShape(QFrame::Box);
    place(frame, 120, 90, 6705, 3600);
    auto* title = new QLabel(QString::fromUtf8("音乐列表"), frame);
    title->setObjectName("Frame1Caption");
    platform::forms::setTag(title, "185");
    place(title, 60, 30, 3000, 270);
    auto* l1 = new QLabel(QString::fromUtf8("文件名"), frame);
    l1->setObjectName("SkinLabel1");
    platform::forms::setTag(l1, "183");
    place(l1, 60, 330, 3000, 240);
    auto* l2 = new QLabel(QString::fromUtf8("播放时间"), frame);
    l2->setObjectName("SkinLabel2");
    platform::forms::setTag(l2, "184");
    place(l2, 4800, 330, 1500, 240);
    ListViewTemplete = new QTreeWidget(frame);
    ListViewTemplete->setObjectName("ListViewTemplete");
    ListViewTemplete->setColumnCount(2);
    ListViewTemplete->setHeaderLabels({"Name", "Length"});
    ListViewTemplete->setRootIsDecorated(false);
    ListViewTemplete->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListViewTemplete->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place(ListViewTemplete, 30, 600, 6345, 2970);
    // The tree's own vertical bar is turned off and VScroll1 takes its place. A value v scrolls to
    // row v − 1, so its range is 1-based.
    VScroll1 = new QScrollBar(Qt::Vertical, frame);
    VScroll1->setObjectName("VScroll1");
    // A range of 1..1 stays valid for an empty list; setScrollMax raises the top to the row count.
    VScroll1->setMinimum(1);
    VScroll1->setMaximum(1);
    place(VScroll1, 6390, 600, 270, 2970);

    MediaPlayer1 = new QFrame(this);
    MediaPlayer1->setObjectName("Picture1");
    place(MediaPlayer1, 120, 3780, 6705, 1200);
    MediaPlay = new QPushButton(QString::fromUtf8("▶"), MediaPlayer1);
    MediaPlay->setObjectName("MediaPlay");
    place(MediaPlay, 120, 300, 900, 495);
    MediaStop = new QPushButton(QString::fromUtf8("■"), MediaPlayer1);
    MediaStop->setObjectName("MediaStop");
    place(MediaStop, 1080, 300, 900, 495);
    MediaPosition = new QSlider(Qt::Horizontal, MediaPlayer1);
    MediaPosition->setObjectName("MediaPosition");
    // The slider starts empty and disabled. updateTracker sets its range in milliseconds once a
    // file with a length is open.
    MediaPosition->setRange(0, 0);
    MediaPosition->setEnabled(false);
    place(MediaPosition, 2100, 330, 3000, 435);
    MediaTime = new QLabel(QStringLiteral("00:00 / 00:00"), MediaPlayer1);
    MediaTime->setObjectName("MediaTime");
    place(MediaTime, 5160, 390, 1440, 315);
    connect(MediaPlay, &QPushButton::clicked, this, [this] {
        // Play does nothing until a file has been loaded by a list click.
        if (!player().fileName().isEmpty()) player().play();
        updateTracker();
    });
    connect(MediaStop, &QPushButton::clicked, this, [this] {
        player().stop();
        updateTracker();
    });
    // A drag seeks where it is let go; a click on the groove or a key seeks at once.
    auto seek = [this](int ms) {
        player().setPositionMs(ms);
        updateTracker();
    };
    connect(MediaPosition, &QSlider::sliderReleased, this, [this, seek] { seek(MediaPosition->value()); });
    // tracking_ is set while updateTracker moves the slider itself, so those value changes do not
    // seek. While the handle is held down, seeking waits for the release.
    connect(MediaPosition, &QSlider::valueChanged, this, [this, seek](int ms) {
        if (!tracking_ && !MediaPosition->isSliderDown()) seek(ms);
    });
    trackTimer_ = new QTimer(this);
    // The timer runs only between showEvent and hideEvent.
    trackTimer_->setInterval(250);
    connect(trackTimer_, &QTimer::timeout, this, &frmMusic::updateTracker);

    // Each button's design text is the shown text of its id.
    auto button = [&](const char* name, const char* tag, int textId, double l) {
        auto* b = new QPushButton(albix::startup::gui::ResText(textId), this);
        b->setObjectName(name);
        platform::forms::setTag(b, tag);
        place(b, l, 5160, 1245, 495);
        return b;
    };
    Command1 = button("Command1", "137", albix::resources::text::kImportTemplate, 120);
    Command4 = button("Command4", "138", albix::resources::text::kDeleteTemplate, 1485);
    cmdOK = button("cmdOK", "143", albix::resources::text::kOk, 4215);
    Command2 = button("Command2", "114", albix::resources::text::kCancel, 5580);

    connect(cmdOK, &QPushButton::clicked, this, &frmMusic::cmdOK_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMusic::Command1_Click);
    connect(Command4, &QPushButton::clicked, this, &frmMusic::Command4_Click);
    connect(Command2, &QPushButton::clicked, this, &frmMusic::Command2_Click);
    connect(ListViewTemplete, &QTreeWidget::itemClicked, this, [this] { ListViewTemplete_ItemClick(); });
    connect(ListViewTemplete, &QTreeWidget::itemDoubleClicked, this, [this] { ListViewTemplete_DblClick(); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this](int v) {
        if (QTreeWidgetItem* it = ListViewTemplete->topLevelItem(v - 1)) ListViewTemplete->scrollToItem(it);
    });
    ListViewTemplete->installEventFilter(this);
    // Deletion asks through this functor. By default it shows an information box and returns true
    // for Yes.
    askYesNo = [this](const QString& t, const QString& text) {
        return askYesNoBox(this, t, text, MessageIcon::Information);
    };

    // Texts and the skin are applied only after every control exists. Reading the list file then
    // also fills the tree.
    albix::startup::gui::LoadFormTexts(this);
    if (platform::forms::Skin* s = main_.skin2()) s->applySkin(this);
    MusicListFile(false);
    hide();
}

frmMusic::~frmMusic() = default;

void frmMusic::updateTracker() {
    const bool open = player_ && !player_->fileName().isEmpty();
    // With no player or no open file, the length and position are 0 and the slider is disabled.
    // The position is clamped into 0..length.
    const qint64 length = open ? std::max<qint64>(0, player_->durationMs()) : 0;
    const qint64 at = open ? std::clamp<qint64>(player_->positionMs(), 0, length) : 0;
    // QSlider holds int milliseconds, so the length is capped at INT32_MAX.
    const int top = int(std::min<qint64>(length, INT32_MAX));
    MediaPosition->setEnabled(open && top > 0);
    // While the user drags, the range and value are left alone, and the label shows the dragged
    // value instead.
    if (!MediaPosition->isSliderDown()) {
        tracking_ = true;
        MediaPosition->setRange(0, top);
        // The page step is a tenth of the length but at least one second: 183400 ms gives 18340,
        // and 5000 ms gives 1000.
        MediaPosition->setPageStep(std::max(1000, top / 10));
        MediaPosition->setSingleStep(1000);
        MediaPosition->setValue(int(at));
        tracking_ = false;
    }
    const qint64 shown = MediaPosition->isSliderDown() ? MediaPosition->value() : at;
    // The position is truncated to whole seconds, while the total is rounded: (183400 + 500) /
    // 1000 = 183.
    MediaTime->setText(QString::fromStdString(albix::compiler::SecondsToTime(shown / 1000) + " / " +
                                              albix::compiler::SecondsToTime((length + 500) / 1000)));
}

void frmMusic::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Refreshes once at once, then on every timer tick.
    updateTracker();
    trackTimer_->start();
}

void frmMusic::hideEvent(QHideEvent* e) {
    trackTimer_->stop();
    QDialog::hideEvent(e);
}

MusicPlayer& frmMusic::player() {
    // Made lazily, because the constructor may have been given no player.
    if (!player_) player_ = makeMediaPlayer(this);
    return *player_;
}

void frmMusic::setColumnWidths(int twipsPerPixelX) {
    // The scale is at least 1 even for a zero or negative argument. Column 1 is fixed at 1500
    // twips, and column 0 takes the tree's width less 1550 twips, never below 0.
    const int tpp = std::max(1, twipsPerPixelX);
    ListViewTemplete->setColumnWidth(1, platform::forms::toPixels(1500, tpp));
    ListViewTemplete->setColumnWidth(0, std::max(0, ListViewTemplete->width() - platform::forms::toPixels(1550, tpp)));
}

std::string frmMusic::ReadMusicLenngth(const std::string& path) {
    std::string d = albix::compiler::ReadMusicLenngth(path);
    // Measuring closes the preview, as the player would.
    if (player_) player_->setFileName({});
    return d;
}

bool frmMusic::MusicListFile(bool save) {
    // Reading uses where.readable and saving uses where.writable; the two may differ.
    ListFileLocation where = listFileLocation(main_.state().AppFolder, main_.state().ListFolder, "MusicList.ini");
    if (save) {
        std::vector<TemplateItem> lines;
        // Only the name and the path are saved; lengths are measured again on load.
        // formatTemplateList writes unshownLines_ back with the items.
        for (const MusicItem& m : items_) lines.push_back({m.text, m.tag});
        std::string bytes = formatTemplateList(lines, unshownLines_);
        std::error_code ec;
        // Parent folders are created with the non-throwing overload.
        std::filesystem::create_directories(std::filesystem::path(where.writable).parent_path(), ec);
        std::string err;
        albix::startup::noteUserOutput(main_.state().WorkFolder, where.writable);
        // On a failed write a message with the error text is shown and false is returned; items_
        // is left as it was.
        if (!platform::system::writeFileAtomic(
                where.writable, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                &err)) {
            main_.showMessage(ResText(219), MessageText(msg::kMusicListNotSaved) + QString::fromStdString(err));
            return false;
        }
        return true;
    }
    bool ok = true;
    // Without a list file the list stays empty and the result is true. A read failure shows a
    // message and gives false, but the tree is still rebuilt.
    if (platform::system::regularFileExists(where.readable)) {
        std::string err;
        auto bytes = platform::system::readFile(where.readable, kMaxListFileBytes, &err);
        if (!bytes) {
            main_.showMessage(ResText(219), MessageText(msg::kMusicListNotRead) + QString::fromStdString(err));
            ok = false;
        } else {
            albix::startup::TemplateListFile list = albix::startup::readTemplateList(
                asUtf8(albix::startup::listFileText(*bytes)), [&where](const std::string& p) {
                    return platform::system::regularFileExists(listEntryPath(where.readable, p));
                });
            unshownLines_ = std::move(list.unshown);
            for (size_t i = 0; i < list.items.size(); ++i) {
                TemplateItem& it = list.items[i];
                // The stored tag becomes the resolved path, and that path is what a later save
                // writes.
                it.tag = listEntryPath(where.readable, it.tag);
                std::string d = ReadMusicLenngth(it.tag);
                // Not shown, but kept for the next save: it may be measurable another day.
                if (d.empty()) unshownLines_.push_back(std::move(list.itemLines[i]));
                else items_.push_back({it.text, it.tag, d});
            }
        }
    }
    rebuild({});
    return ok;
}

std::vector<int> frmMusic::selectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < ListViewTemplete->topLevelItemCount(); ++i)
        if (ListViewTemplete->topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
}

// Prefers the current item when it is selected, otherwise the first selected row. It returns null
// when nothing is selected or the row has no entry in items_. The pointer points into items_, so
// any change to items_ can leave it dangling.
const MusicItem* frmMusic::selectedItem() const {
    QTreeWidgetItem* it = ListViewTemplete->currentItem();
    int row = (it && it->isSelected()) ? ListViewTemplete->indexOfTopLevelItem(it) : -1;
    if (row < 0) {
        auto rows = selectedRows();
        if (rows.empty()) return nullptr;
        row = rows.front();
    }
    return size_t(row) < items_.size() ? &items_[size_t(row)] : nullptr;
}

void frmMusic::rebuild(const std::vector<int>& selected) {
    // The tree's signals are blocked while it is cleared and refilled.
    const QSignalBlocker block(ListViewTemplete);
    ListViewTemplete->clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        auto* it = new QTreeWidgetItem(
            ListViewTemplete, {QString::fromStdString(items_[i].text), QString::fromStdString(items_[i].length)});
        it->setData(0, Qt::UserRole, QString::fromStdString(items_[i].tag));
        // Selection is restored by index into items_. Imports only append, so earlier indices
        // still name the same rows.
        if (std::find(selected.begin(), selected.end(), int(i)) != selected.end()) it->setSelected(true);
    }
    setScrollMax();
}

void frmMusic::setScrollMax() { VScroll1->setMaximum(std::max(1, ListViewTemplete->topLevelItemCount())); }

void frmMusic::ListViewTemplete_ItemClick() {
    const MusicItem* m = selectedItem();
    if (!m) return;
    player().setFileName(QString::fromStdString(m->tag));
    // setFileName starts playback, so stopping right after it leaves the file loaded but silent.
    player().stop();  // loaded, not playing
}

void frmMusic::ListViewTemplete_DblClick() {
    const MusicItem* m = selectedItem();
    if (!m) return;
    player().setFileName(QString::fromStdString(m->tag));
    player().play();
}

void frmMusic::cmdOK_Click() {
    const MusicItem* m = selectedItem();
    if (!m) return;
    const std::string tag = m->tag;
    // The dialog hides and the preview is closed before the chosen path goes into the album state
    // and the Music job runs.
    hide();
    if (player_) player_->setFileName({});
    auto& state = main_.state();
    state.Musicname = tag;
    main_.runJob(albix::compiler::gui::JobAction::Music);
}

void frmMusic::Command2_Click() {
    hide();
    if (player_) player_->setFileName({});
}

void frmMusic::Command1_Click() {
    CommonDialog& d = main_.CommonDialogOpen;
    d.Filter = "Mp3 file(*.mp3)|*.mp3";
    d.DialogTitle = QString::fromUtf8("选择音乐");
    // Several files may be chosen. An empty FileTitle afterwards takes the many-file branch
    // through chosenPaths(); a set FileTitle means one file in FileName.
    d.Flags = CommonDialog::kMultiOpen;
    d.MaxFileSize = 24576;
    d.DefaultExt.clear();
    d.FileName.clear();
    d.FileTitle.clear();
    d.ShowOpen();
    // With no file name nothing changes and nothing is saved.
    if (d.FileName.isEmpty()) return;
    repaint();
    // The dialog is drawn again before the files are measured.
    QCoreApplication::processEvents();
    const std::vector<int> keep = selectedRows();
    auto listed = [this](const std::string& path) {
        // A path already in the list, by exact string match, is skipped.
        return std::any_of(items_.begin(), items_.end(), [&](const MusicItem& m) { return m.tag == path; });
    };
    if (d.FileTitle.isEmpty()) {
        for (const std::string& path : d.chosenPaths()) {
            if (listed(path)) continue;
            std::string len = ReadMusicLenngth(path);
            // A file that cannot be measured is skipped without a message.
            if (len.empty()) continue;
            items_.push_back(
                {displayName(QFileInfo(QString::fromStdString(path)).fileName()).toStdString(), path, len});
        }
    } else {
        const std::string path = d.FileName.toStdString();
        // A single file already listed returns before the list is saved.
        if (listed(path)) return;
        std::string len = ReadMusicLenngth(path);
        // A file that cannot be measured adds nothing, silently; the list is still saved.
        if (!len.empty()) items_.push_back({displayName(d.FileTitle).toStdString(), path, len});
    }
    rebuild(keep);
    MusicListFile(true);
    setScrollMax();
}

void frmMusic::Command4_Click() {
    // The question adds a full-width question mark, U+FF1F, to the text; a No leaves the list
    // unchanged.
    if (!askYesNo(ResText(238), ResText(269) + QString(QChar(0xFF1F)))) return;
    const std::vector<int> rows = selectedRows();
    // Rows are erased from the highest down, so each erasure leaves the rows still to go in place:
    // with rows 1 and 3, row 3 goes first, then row 1.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (size_t(*r) < items_.size()) items_.erase(items_.begin() + *r);
    rebuild({});
    MusicListFile(true);
    setScrollMax();
}

bool frmMusic::eventFilter(QObject* o, QEvent* e) {
    // Delete on the list removes the selected rows in the same order without asking, and the key
    // is consumed.
    if (o == ListViewTemplete && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        const std::vector<int> rows = selectedRows();
        for (auto r = rows.rbegin(); r != rows.rend(); ++r)
            if (size_t(*r) < items_.size()) items_.erase(items_.begin() + *r);
        rebuild({});
        return true;
    }
    return QDialog::eventFilter(o, e);
}

}  // namespace albix::ui
