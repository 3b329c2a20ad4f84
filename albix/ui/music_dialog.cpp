#include "albix/ui/music_dialog.h"

#include "albix/compiler/music_length.h"
#include "albix/resources/messages.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/main_window.h"
#include "albix/ui/template_list.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/skin.h"
#include "platform/forms/twips.h"
#include "platform/system/file_util.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace albix::ui {

using albix::startup::gui::MessageText;
using albix::startup::gui::ResText;
namespace msg = albix::resources::msg;

namespace {
constexpr uint64_t kMaxListFileBytes = 4u << 20;

bool regularFileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Lists are written in UTF-8; older ones in the Chinese code page are read as such.
std::string asUtf8(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArray::fromStdString(bytes));
    if (!utf8.hasError()) return bytes;
    QStringDecoder gb("GB18030");
    if (!gb.isValid()) return bytes;
    return QString(gb(QByteArray::fromStdString(bytes))).toUtf8().toStdString();
}

QString displayName(const QString& fileName) {
    return fileName.size() > 4 ? fileName.left(fileName.size() - 4) : QFileInfo(fileName).completeBaseName();
}

class MediaPlayer final : public MusicPlayer {
public:
    explicit MediaPlayer(QObject* parent) : player_(parent), output_(parent) { player_.setAudioOutput(&output_); }
    void setFileName(const QString& path) override {
        file_ = path;
        player_.stop();
        player_.setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
        if (!path.isEmpty()) player_.play();  // a file name starts it
    }
    QString fileName() const override { return file_; }
    void play() override { player_.play(); }
    void stop() override { player_.stop(); }
    bool playing() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }

private:
    QMediaPlayer player_;
    QAudioOutput output_;
    QString file_;
};
}  // namespace

std::unique_ptr<MusicPlayer> makeMediaPlayer(QObject* parent) {
    // The media back end is chosen when the first player is made. The FFmpeg one plays MP3 on
    // its own; the GStreamer one hangs in setSource when its plugin packages are missing.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return std::make_unique<MediaPlayer>(parent);
}

frmMusic::frmMusic(Frmmain& main, std::unique_ptr<MusicPlayer> preview)
    : QDialog(&main), main_(main), player_(std::move(preview)) {
    setObjectName("frmMusic");
    setWindowTitle(QString::fromUtf8("选择音乐"));
    platform::forms::setTag(this, "287");
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const int tx = 15, ty = 15;
    auto place = [&](QWidget* w, double l, double t, double wd, double h) {
        platform::forms::placeTwips(w, l, t, wd, h, tx, ty);
    };
    setFixedSize(platform::forms::toPixels(6945, tx), platform::forms::toPixels(5865, ty));

    auto* frame = new QFrame(this);
    frame->setObjectName("Frame1");
    frame->setFrameShape(QFrame::Box);
    place(frame, 120, 90, 6705, 3600);
    auto* title = new QLabel(QString::fromUtf8("音乐列表"), frame);
    title->setObjectName("Frame1Caption");
    platform::forms::setTag(title, "285");
    place(title, 60, 30, 3000, 270);
    auto* l1 = new QLabel(QString::fromUtf8("文件名"), frame);
    l1->setObjectName("SkinLabel1");
    platform::forms::setTag(l1, "283");
    place(l1, 60, 330, 3000, 240);
    auto* l2 = new QLabel(QString::fromUtf8("播放时间"), frame);
    l2->setObjectName("SkinLabel2");
    platform::forms::setTag(l2, "284");
    place(l2, 4800, 330, 1500, 240);
    ListViewTemplete = new QTreeWidget(frame);
    ListViewTemplete->setObjectName("ListViewTemplete");
    ListViewTemplete->setColumnCount(2);
    ListViewTemplete->setHeaderLabels({"Name", "Length"});
    ListViewTemplete->setRootIsDecorated(false);
    ListViewTemplete->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListViewTemplete->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place(ListViewTemplete, 30, 600, 6345, 2970);
    VScroll1 = new QScrollBar(Qt::Vertical, frame);
    VScroll1->setObjectName("VScroll1");
    VScroll1->setMinimum(1);
    VScroll1->setMaximum(1);
    place(VScroll1, 6390, 600, 270, 2970);

    MediaPlayer1 = new QFrame(this);
    MediaPlayer1->setObjectName("Picture1");
    place(MediaPlayer1, 120, 3780, 6705, 1200);
    auto* playButton = new QPushButton(QString::fromUtf8("▶"), MediaPlayer1);
    playButton->setObjectName("MediaPlay");
    place(playButton, 120, 300, 900, 495);
    auto* stopButton = new QPushButton(QString::fromUtf8("■"), MediaPlayer1);
    stopButton->setObjectName("MediaStop");
    place(stopButton, 1080, 300, 900, 495);
    connect(playButton, &QPushButton::clicked, this, [this] {
        if (!player().fileName().isEmpty()) player().play();
    });
    connect(stopButton, &QPushButton::clicked, this, [this] { player().stop(); });

    auto button = [&](const char* name, const char* tag, const char* text, double l) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        platform::forms::setTag(b, tag);
        place(b, l, 5160, 1245, 495);
        return b;
    };
    Command1 = button("Command1", "237", "导入模板", 120);
    Command4 = button("Command4", "238", "删除模板", 1485);
    cmdOK = button("cmdOK", "243", "确定", 4215);
    Command2 = button("Command2", "214", "取消", 5580);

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
    askYesNo = [this](const QString& t, const QString& text) {
        return QMessageBox::question(this, t, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };

    albix::startup::gui::LoadFormTexts(this);
    if (platform::forms::Skin* s = main_.skin2()) s->applySkin(this);
    MusicListFile(false);
    hide();
}

frmMusic::~frmMusic() = default;

MusicPlayer& frmMusic::player() {
    if (!player_) player_ = makeMediaPlayer(this);
    return *player_;
}

void frmMusic::setColumnWidths(int twipsPerPixelX) {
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

std::string frmMusic::musicListPath() const {
    return listFileLocation(main_.state().AppFolder, "MusicList.ini").writable;
}

bool frmMusic::MusicListFile(bool save) {
    ListFileLocation where = listFileLocation(main_.state().AppFolder, "MusicList.ini");
    if (save) {
        std::vector<TemplateItem> lines;
        for (const MusicItem& m : items_) lines.push_back({m.text, m.tag});
        std::string bytes = formatTemplateList(lines);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(where.writable).parent_path(), ec);
        std::string err;
        if (!platform::system::writeFileAtomic(
                where.writable, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                &err)) {
            main_.showMessage(ResText(219), MessageText(msg::kMusicListNotSaved) + QString::fromStdString(err));
            return false;
        }
        return true;
    }
    bool ok = true;
    if (regularFileExists(where.readable)) {
        std::string err;
        auto bytes = platform::system::readFile(where.readable, kMaxListFileBytes, &err);
        if (!bytes) {
            main_.showMessage(ResText(219), MessageText(msg::kMusicListNotRead) + QString::fromStdString(err));
            ok = false;
        } else {
            for (TemplateItem& it : parseTemplateList(asUtf8(*bytes), &regularFileExists)) {
                std::string d = ReadMusicLenngth(it.tag);
                if (d.empty()) continue;
                items_.push_back({it.text, it.tag, d});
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
    const QSignalBlocker block(ListViewTemplete);
    ListViewTemplete->clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        auto* it = new QTreeWidgetItem(
            ListViewTemplete, {QString::fromStdString(items_[i].text), QString::fromStdString(items_[i].length)});
        it->setData(0, Qt::UserRole, QString::fromStdString(items_[i].tag));
        if (std::find(selected.begin(), selected.end(), int(i)) != selected.end()) it->setSelected(true);
    }
    setScrollMax();
}

void frmMusic::setScrollMax() { VScroll1->setMaximum(std::max(1, ListViewTemplete->topLevelItemCount())); }

void frmMusic::ListViewTemplete_ItemClick() {
    const MusicItem* m = selectedItem();
    if (!m) return;
    player().setFileName(QString::fromStdString(m->tag));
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
    hide();
    if (player_) player_->setFileName({});
    auto& state = main_.state();
    state.Musicname = tag;
    main_.runJob("MUSIC");
}

void frmMusic::Command2_Click() {
    hide();
    if (player_) player_->setFileName({});
}

void frmMusic::Command1_Click() {
    CommonDialog& d = main_.CommonDialogOpen;
    d.Filter = "Mp3 file(*.mp3)|*.mp3";
    d.DialogTitle = QString::fromUtf8("选择音乐");
    d.Flags = CommonDialog::kMultiOpen;
    d.MaxFileSize = 24576;
    d.DefaultExt.clear();
    d.FileName.clear();
    d.FileTitle.clear();
    d.ShowOpen();
    if (d.FileName.isEmpty()) return;
    repaint();
    QCoreApplication::processEvents();
    const std::vector<int> keep = selectedRows();
    auto listed = [this](const std::string& path) {
        return std::any_of(items_.begin(), items_.end(), [&](const MusicItem& m) { return m.tag == path; });
    };
    if (d.FileTitle.isEmpty()) {
        for (const std::string& path : d.chosenPaths()) {
            if (listed(path)) continue;
            std::string len = ReadMusicLenngth(path);
            if (len.empty()) continue;
            items_.push_back(
                {displayName(QFileInfo(QString::fromStdString(path)).fileName()).toStdString(), path, len});
        }
    } else {
        const std::string path = d.FileName.toStdString();
        if (listed(path)) return;
        std::string len = ReadMusicLenngth(path);
        if (len.empty()) main_.showMessage(ResText(219), MessageText(msg::kNotMp3) + d.FileTitle);
        else items_.push_back({displayName(d.FileTitle).toStdString(), path, len});
    }
    rebuild(keep);
    MusicListFile(true);
    setScrollMax();
}

void frmMusic::Command4_Click() {
    if (!askYesNo(ResText(238), ResText(269) + QString(QChar(0xFF1F)))) return;
    const std::vector<int> rows = selectedRows();
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        if (size_t(*r) < items_.size()) items_.erase(items_.begin() + *r);
    rebuild({});
    MusicListFile(true);
    setScrollMax();
}

bool frmMusic::eventFilter(QObject* o, QEvent* e) {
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
