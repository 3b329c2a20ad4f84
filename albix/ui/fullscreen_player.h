#pragma once
// The full-screen player: the preview's movie across the whole screen with a button bar at the
// bottom. It opens on the preview's frame and playing state and hands the frame it reached, and a
// playing state, back to the preview when it closes.

#include "albix/ui/preview_control.h"
#include "platform/forms/hold_stepper.h"
#include "platform/swf/model/sound_shape.h"

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace platform::forms {
class Skin;
}
namespace platform::swf::player {
class PlayerWidget;
class Player;
}  // namespace platform::swf::player

namespace albix::ui {

// Where the movie and the bar go for a client area (twips). The movie is a 4:3 picture as wide
// as the screen, centred on the space above the bar (it may overlap the top edge and the bar).
struct FullScreenLayout {
    static constexpr double kBarHeight = 585;
    double movieLeft = 0, movieTop = 0, movieWidth = 0, movieHeight = 0;
    double barTop = 0, barWidth = 0;
};
FullScreenLayout fullScreenLayout(double clientWidth, double clientHeight);

class Frmfullscreen : public QDialog, public platform::forms::FrameStepTarget {
    Q_OBJECT
public:
    // The window over `area` (screen pixels); Form_Load fills it. `mp3` decodes the movie's MP3
    // event sounds.
    Frmfullscreen(PreviewControl& preview, const std::string& showName, QRect area, int tppX = 15, int tppY = 15,
                  QWidget* parent = nullptr, platform::swf::Mp3Decoder mp3 = {});
    ~Frmfullscreen() override;

    // Stop flag of the hold-to-step loops.
    bool Mup = false;
    bool wasPlaying() const { return WasPlaying; }

    platform::swf::player::PlayerWidget* FlashSwf = nullptr;
    QWidget* PictureButton = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton *CmdPlay = nullptr, *CmdPause = nullptr, *CmdSub = nullptr, *CmdAdd = nullptr, *CmdStop = nullptr,
                *Command2 = nullptr;
    platform::forms::Skin* Skin1 = nullptr;
    platform::forms::HoldStepper *stepForward = nullptr, *stepBackward = nullptr;

    // Texts, skin, caption, then the movie from the preview on the preview's frame, playing when
    // the preview played. The preview is stopped.
    void Form_Load();
    void CmdPlay_Click();
    void CmdPause_Click();
    void CmdStop_Click();
    void Command2_Click();
    // A character key; only Esc (27) acts.
    void Form_KeyPress(int keyAscii);

    const FullScreenLayout& layout() const { return layout_; }
    platform::swf::player::Player& player();

    // FrameStepTarget: the full-screen movie.
    int CurrentFrame() const override;
    int TotalFrames() const override;
    int FrameNum() const override;
    void setFrameNum(int frame) override;
    void Stop() override;
    void Play() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void reject() override;

private:
    void placeControls();
    void unload();

    PreviewControl& preview_;
    std::string showName_;
    int tppX_, tppY_;
    bool WasPlaying = false;
    bool closing_ = false;
    FullScreenLayout layout_;
};

}  // namespace albix::ui
