#pragma once
// Shows a Player's picture: the main window's preview and the full-screen player. The stage is
// scaled "show all" into the widget, the rest in the movie's background colour.

#include "platform/swf/player/player.h"

#include <QImage>
#include <QWidget>

namespace platform::swf::player {

class PlayerWidget : public QWidget {
    Q_OBJECT
public:
    // Makes and owns its own player, with sound on, its MP3 event sounds decoded by `mp3`.
    explicit PlayerWidget(QWidget* parent = nullptr, Mp3Decoder mp3 = {});
    // Shows `player`, which keeps its own sound setting.
    PlayerWidget(QWidget* parent, Player* player);

    Player& player() { return *player_; }

signals:
    // Esc pressed while the widget has focus (the full-screen player closes on it).
    void escapePressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The movie's buttons follow the pointer.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF devicePos(QPointF pos) const { return pos * devicePixelRatioF(); }
    QSize deviceSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }
    void showPointer();

    Player* player_;
    QImage frame_;
};

}  // namespace platform::swf::player
