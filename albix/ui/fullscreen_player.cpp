/*
 * Shows the preview's movie in a frameless, modal full-screen window. openFullScreen builds
 * Frmfullscreen over the surface's screen. Form_Load then stops the preview, copies its movie,
 * frame and playing state into an embedded player, and exec blocks until the window closes.
 * fullScreenLayout places the movie and the button bar in twips, again on each resize. Leaving by
 * the return button, Esc or the window manager hands the player's frame back to the preview and
 * sets closing_, which the steppers and the close handlers check so that leaving happens once.
 */
#include "albix/ui/fullscreen_player.h"

#include "albix/resources/messages.h"
#include "albix/startup/album_state.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/control_placer.h"
#include "albix/ui/export_commands.h"
#include "albix/ui/preview_control.h"
#include "albix/ui/preview_slot.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/skin.h"
#include "platform/forms/twips.h"
#include "platform/swf/player/player_widget.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace albix::ui {

// The movie keeps an 800 by 600 shape across the full width, and the bar sits at the bottom. A
// 12000-twip width gives a 9000-twip height, centred in whatever height is left above the bar; the
// top is negative when too little is left.
FullScreenLayout fullScreenLayout(double clientWidth, double clientHeight) {
    FullScreenLayout l;
    l.movieWidth = clientWidth;
    // Single precision, as the movie control's sizes are kept.
    l.movieHeight = double(float(float(l.movieWidth) / 800.0f * 600.0f));
    l.movieTop =
        double(float((float(clientHeight) - float(l.movieHeight) - float(FullScreenLayout::kBarHeight)) / 2.0f));
    l.movieLeft = 0;
    l.barTop = clientHeight - FullScreenLayout::kBarHeight;
    l.barWidth = clientWidth;
    return l;
}

namespace {

QPushButton* barButton(QWidget* bar, const char* name) {
    auto* b = new QPushButton(bar);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

}  // namespace

// A twips-per-pixel value of zero or less becomes 15.
Frmfullscreen::Frmfullscreen(PreviewControl& preview, const std::string& showName, QRect area, int tppX, int tppY,
                             QWidget* parent, platform::swf::Mp3Decoder mp3)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), preview_(preview), showName_(showName),
      tppX_(tppX > 0 ? tppX : 15), tppY_(tppY > 0 ? tppY : 15) {
    setObjectName("Frmfullscreen");
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    FlashSwf = new platform::swf::player::PlayerWidget(this, std::move(mp3));
    FlashSwf->setObjectName("FlashSwf");
    // Scripts stopped for running too long: said once, after the frame that stopped them.
    connect(
        &FlashSwf->player(), &platform::swf::player::Player::scriptsStopped, this,
        [this](const QString&) {
            // Queued, so the message box opens from the event loop rather than inside the player
            // call that emitted the signal.
            QMessageBox::warning(this, startup::gui::ResText(219),
                                 startup::gui::MessageText(resources::msg::kScriptsStopped));
        },
        Qt::QueuedConnection);
    PictureButton = new QWidget(this);
    PictureButton->setObjectName("PictureButton");
    PictureButton->setAutoFillBackground(true);
    QPalette barPal = PictureButton->palette();
    barPal.setColor(QPalette::Window, QColor(0x53, 0x57, 0x60));  // &H00605753, stored blue-green-red
    PictureButton->setPalette(barPal);
    Label1 = new QLabel(PictureButton);
    Label1->setObjectName("Label1");
    QPalette labelPal = Label1->palette();
    labelPal.setColor(QPalette::WindowText, QColor(0, 0xFF, 0));
    Label1->setPalette(labelPal);
    CmdPlay = barButton(PictureButton, "CmdPlay");
    CmdPause = barButton(PictureButton, "CmdPause");
    CmdSub = barButton(PictureButton, "CmdSub");
    CmdAdd = barButton(PictureButton, "CmdAdd");
    CmdStop = barButton(PictureButton, "CmdStop");
    Command2 = barButton(PictureButton, "Command2");
    Skin1 = new platform::forms::Skin(this);

    connect(CmdPlay, &QPushButton::clicked, this, &Frmfullscreen::CmdPlay_Click);
    connect(CmdPause, &QPushButton::clicked, this, &Frmfullscreen::CmdPause_Click);
    connect(CmdStop, &QPushButton::clicked, this, &Frmfullscreen::CmdStop_Click);
    connect(Command2, &QPushButton::clicked, this, &Frmfullscreen::Command2_Click);
    // The window closes while a hold may run: the steppers find no movie then and stop.
    auto target = [this]() -> platform::forms::FrameStepTarget* { return closing_ ? nullptr : this; };
    // Both steppers share the same target lambda and Mup; unload sets Mup to true as the window
    // closes.
    stepForward =
        new platform::forms::HoldStepper(CmdAdd, platform::forms::HoldStepper::Direction::Forward, target, Mup);
    stepBackward =
        new platform::forms::HoldStepper(CmdSub, platform::forms::HoldStepper::Direction::Backward, target, Mup);

    // Key presses reach the window's handler whichever control has the focus.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

    setGeometry(area);
}

Frmfullscreen::~Frmfullscreen() = default;

platform::swf::player::Player& Frmfullscreen::player() { return FlashSwf->player(); }

// Must run before exec; openFullScreen calls it first.
void Frmfullscreen::Form_Load() {
    albix::startup::gui::LoadFormTexts(this);
    Skin1->applySkin(this);
    Skin1->setButtonImage(CmdSub, "BK");
    Skin1->setButtonImage(CmdAdd, "FF");
    Skin1->setButtonImage(CmdPlay, "Play");
    Skin1->setButtonImage(CmdPause, "Pause");
    Skin1->setButtonImage(CmdStop, "Stop");
    Skin1->setButtonImage(Command2, "Return");
    Label1->setText(albix::startup::gui::ResText(280) + QString::fromStdString(showName_));
    update();
    // The preview's playing state is read before Stop, so it is the state at entry.
    WasPlaying = preview_.Playing();
    preview_.Stop();
    // Placed here as well, so the layout does not wait for a resize event.
    placeControls();
    // The player starts a movie as it loads it; held silent until it stands on its frame.
    const bool sound = player().soundEnabled();
    player().setSoundEnabled(false);
    player().setMovieFile(preview_.Movie());
    player().Stop();
    player().setFrameNum(preview_.CurrentFrame());
    player().setSoundEnabled(sound);
    if (WasPlaying) player().Play();
}

// The client size is taken in twips. The bar's buttons sit at fixed twip offsets, 30 down and 465
// high; for example, CmdPlay sits at 5670 and is 735 wide.
void Frmfullscreen::placeControls() {
    const double cw = platform::forms::toTwips(width(), tppX_), ch = platform::forms::toTwips(height(), tppY_);
    layout_ = fullScreenLayout(cw, ch);
    platform::forms::placeTwips(FlashSwf, layout_.movieLeft, layout_.movieTop, layout_.movieWidth, layout_.movieHeight,
                                tppX_, tppY_);
    platform::forms::placeTwips(PictureButton, 0, layout_.barTop, layout_.barWidth, FullScreenLayout::kBarHeight, tppX_,
                                tppY_);
    PictureButton->raise();
    platform::forms::placeTwips(Label1, 600, 150, 4785, 255, tppX_, tppY_);
    struct {
        QPushButton* b;
        double left, width;
    } buttons[] = {{CmdPlay, 5670, 735}, {CmdPause, 6390, 665}, {CmdSub, 7035, 665},
                   {CmdAdd, 7695, 665},  {CmdStop, 8340, 735},  {Command2, 14700, 525}};
    for (auto& b : buttons) platform::forms::placeTwips(b.b, b.left, 30, b.width, 465, tppX_, tppY_);
}

void Frmfullscreen::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    placeControls();
}

void Frmfullscreen::CmdPlay_Click() { player().Play(); }
// Pause stops on the current frame, while CmdStop also returns to frame 1.
void Frmfullscreen::CmdPause_Click() { player().Stop(); }
void Frmfullscreen::CmdStop_Click() {
    player().Stop();
    player().setFrameNum(1);
}

// The preview resumes only if the full-screen player is still playing when the user leaves; the
// closing_ test ignores a second press.
void Frmfullscreen::Command2_Click() {
    if (closing_) return;
    WasPlaying = player().IsPlaying();
    player().Stop();
    preview_.setFrameNum(player().CurrentFrame());
    if (WasPlaying) preview_.Play();
    player().setMovie("STOP");
    unload();
}

// Only Esc (27) leaves. Unlike the return button, Esc resumes the preview according to its state
// at entry.
void Frmfullscreen::Form_KeyPress(int keyAscii) {
    if (keyAscii != 27 || closing_) return;
    player().Stop();
    preview_.setFrameNum(player().CurrentFrame());
    player().setMovie("STOP");
    if (WasPlaying) preview_.Play();
    hide();
    unload();
}

// closing_ is set before done returns, so the steppers, reject and the key handlers all see the
// window as leaving.
void Frmfullscreen::unload() {
    closing_ = true;
    Mup = true;
    done(QDialog::Accepted);
}

// Closing the window by other means (the window manager) acts as Esc.
void Frmfullscreen::reject() {
    // Hands a window-manager close to the Esc path, which also returns the frame to the preview.
    if (!closing_) Form_KeyPress(27);
}

// A key carrying text goes to Form_KeyPress by its first character; keys without text keep
// QDialog's handling.
void Frmfullscreen::keyPressEvent(QKeyEvent* e) {
    if (!e->text().isEmpty()) {
        Form_KeyPress(e->text().at(0).unicode());
        return;
    }
    QDialog::keyPressEvent(e);
}

bool Frmfullscreen::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Catches Esc in every child control before the control or QDialog acts on it.
        if (k->key() == Qt::Key_Escape || (!k->text().isEmpty() && k->text().at(0).unicode() == 27)) {
            Form_KeyPress(27);
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Frame access that the hold steppers reach through this window; each call is passed to the
// embedded player.
int Frmfullscreen::CurrentFrame() const { return FlashSwf->player().CurrentFrame(); }
int Frmfullscreen::TotalFrames() const { return FlashSwf->player().TotalFrames(); }
int Frmfullscreen::FrameNum() const { return FlashSwf->player().FrameNum(); }
void Frmfullscreen::setFrameNum(int frame) { player().setFrameNum(frame); }
void Frmfullscreen::Stop() { player().Stop(); }
void Frmfullscreen::Play() { player().Play(); }

// ---------------------------------------------------------------------------------------------

ExportCommands::ExportCommands(Services services, platform::swf::Mp3Decoder mp3)
    : QObject(&services.placer.surface()), s_(std::move(services)), mp3_(std::move(mp3)) {}

// Does nothing without a movie preview. The screen falls back to the primary screen, then to a
// 1024 by 768 rectangle. The window lives on the stack until exec returns.
void ExportCommands::openFullScreen() {
    if (!s_.preview.moviePreview()) return;
    QScreen* s = s_.placer.surface().screen() ? s_.placer.surface().screen() : QGuiApplication::primaryScreen();
    QRect area = s ? s->geometry() : QRect(0, 0, 1024, 768);
    Frmfullscreen player(*s_.preview.moviePreview(), s_.album.ShowName, area, s_.placer.twipsPerPixelX(),
                         s_.placer.twipsPerPixelY(), &s_.placer.surface(), mp3_);
    player.Form_Load();
    player.setWindowState(Qt::WindowFullScreen);
    player.exec();
}

}  // namespace albix::ui
