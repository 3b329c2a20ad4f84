#pragma once
// The music dialog: the library of music files ("MusicList.ini"), a preview player, and the
// choice of the album's music, which runs the music job in the progress window. Its buttons
// only hide it; ReadMusicLenngth stays callable for the jobs all the time.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollBar;
class QSlider;
class QTimer;
class QTreeWidget;

namespace albix::ui {

class Frmmain;

// The preview player: a file name opens it (empty closes it), play and stop, and where it is.
class MusicPlayer {
public:
    virtual ~MusicPlayer() = default;
    virtual void setFileName(const QString& path) = 0;
    virtual QString fileName() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool playing() const = 0;
    // Milliseconds from the start of the open file; 0 with none.
    virtual qint64 positionMs() const = 0;
    // The open file's length in milliseconds; 0 with none or while it is not known.
    virtual qint64 durationMs() const = 0;
    // Moves the playing (or stopped) file to `ms`.
    virtual void setPositionMs(qint64 ms) = 0;
};
// The player on Qt Multimedia. Without a sound output device the file is opened, measured and
// moved through silently; an output that comes or goes is taken up or dropped at once.
std::unique_ptr<MusicPlayer> makeMediaPlayer(QObject* parent);

struct MusicItem {
    std::string text;    // name shown
    std::string tag;     // full path
    std::string length;  // duration text, measured when the item entered the list
};

class frmMusic : public QDialog {
    Q_OBJECT
public:
    // `player` may be empty: the Qt Multimedia player is made when first needed.
    frmMusic(Frmmain& main, std::unique_ptr<MusicPlayer> player = nullptr);
    ~frmMusic() override;

    QTreeWidget* ListViewTemplete = nullptr;
    QScrollBar* VScroll1 = nullptr;
    QPushButton *Command1 = nullptr, *Command4 = nullptr, *cmdOK = nullptr, *Command2 = nullptr;
    QWidget* MediaPlayer1 = nullptr;  // the strip the player's controls sit in
    QPushButton *MediaPlay = nullptr, *MediaStop = nullptr;
    QSlider* MediaPosition = nullptr;  // follows the preview; moving it seeks
    QLabel* MediaTime = nullptr;       // elapsed time / length

    std::function<bool(const QString& title, const QString& text)> askYesNo;

    // The duration text of a music file, "" when it cannot be read; silences the preview.
    std::string ReadMusicLenngth(const std::string& path);
    // Loads (false) or saves (true) "MusicList.ini"; a file that cannot be handled shows a
    // message and keeps the list.
    bool MusicListFile(bool save);
    const std::vector<MusicItem>& items() const { return items_; }
    MusicPlayer& player();
    // Puts another player in place of the Qt Multimedia one (tests listen without sound).
    void setPlayer(std::unique_ptr<MusicPlayer> p) { player_ = std::move(p); }

    void cmdOK_Click();
    void Command1_Click();
    void Command4_Click();
    void Command2_Click();
    void ListViewTemplete_ItemClick();
    void ListViewTemplete_DblClick();
    // Second column 1500 twips, the first the rest less 50.
    void setColumnWidths(int twipsPerPixelX);
    // Brings the tracker and the time up to the player (the dialog does it on a timer too).
    void updateTracker();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void rebuild(const std::vector<int>& selectedRows);
    std::vector<int> selectedRows() const;
    void setScrollMax();
    const MusicItem* selectedItem() const;

    Frmmain& main_;
    std::unique_ptr<MusicPlayer> player_;
    std::vector<MusicItem> items_;
    // Lines of the list file not shown (a file missing for now or not measurable), saved back.
    std::vector<std::string> unshownLines_;
    QTimer* trackTimer_ = nullptr;
    bool tracking_ = false;  // the tracker is being set from the player, not by the user
};

}  // namespace albix::ui
