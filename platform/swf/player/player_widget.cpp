/*
 * Shows a Player's picture and feeds it the user's pointer and keys, in device pixels so the movie
 * lines up with the screen's real resolution. Repainting is driven by the player's frame, movie
 * and picture signals, each of which only schedules an update. Each paint has the player draw into
 * a cached image of the widget's device size, which is then stretched over the logical area.
 * Escape is kept from the movie and sent out as escapePressed.
 */
#include "platform/swf/player/player_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace platform::swf::player {

// Parenting the player to the widget makes Qt delete it with the widget; the other constructor
// alone leaves the player's ownership with the caller.
PlayerWidget::PlayerWidget(QWidget* parent, Mp3Decoder mp3) : PlayerWidget(parent, new Player(std::move(mp3))) {
    player_->setParent(this);
    player_->setSoundEnabled(true);  // what the viewer watches, it hears
}

PlayerWidget::PlayerWidget(QWidget* parent, Player* player) : QWidget(parent), player_(player) {
    // paint() fills the whole image, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    connect(player_, &Player::frameChanged, this, [this] { update(); });
    connect(player_, &Player::movieChanged, this, [this] { update(); });
    connect(player_, &Player::pictureChanged, this, [this] { update(); });
    // Without tracking, moves arrive only while a button is held, and the movie's buttons could
    // not react to hovering.
    setMouseTracking(true);
}

void PlayerWidget::showPointer() { setCursor(player_->pointerOverButton() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void PlayerWidget::mouseMoveEvent(QMouseEvent* event) {
    player_->pointerMove(devicePos(event->position()), deviceSize());
    showPointer();
    QWidget::mouseMoveEvent(event);
}

void PlayerWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        player_->pointerPress(devicePos(event->position()), deviceSize());
        showPointer();
    }
    QWidget::mousePressEvent(event);
}

void PlayerWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        player_->pointerRelease(devicePos(event->position()), deviceSize());
        showPointer();
    }
    QWidget::mouseReleaseEvent(event);
}

void PlayerWidget::keyReleaseEvent(QKeyEvent* event) {
    // Escape never reaches the player on press, so its release is held back too; auto-repeated
    // releases are skipped.
    if (event->key() != Qt::Key_Escape && !event->isAutoRepeat()) player_->keyRelease(event->key(), event->text());
    QWidget::keyReleaseEvent(event);
}

void PlayerWidget::paintEvent(QPaintEvent*) {
    // Drawn at the screen's own resolution: one picture pixel to a device pixel, shown over the
    // widget's whole logical area.
    const QSize size = deviceSize();
    if (size.isEmpty()) return;
    // The image is kept between paints and remade only when the device size changes; a 400x300
    // widget at ratio 2 needs 800x600.
    if (frame_.size() != size) frame_ = QImage(size, QImage::Format_RGB32);
    player_->paint(frame_);
    QPainter p(this);
    p.drawImage(QRectF(rect()), frame_);
}

void PlayerWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    if (player_->hasMovie()) player_->keyPress(event->key(), event->text());
    QWidget::keyPressEvent(event);
}

}  // namespace platform::swf::player
