#include "albix/ui/player_preview.h"

namespace albix::ui {

PlayerPreview::PlayerPreview(QWidget* parent, platform::swf::Mp3Decoder mp3)
    : PlayerWidget(parent, std::move(mp3)), player_(player()) {
    setObjectName("moviePreview");
}

std::string PlayerPreview::Movie() const { return player_.Movie().toStdString(); }

void PlayerPreview::setMovie(const std::string& path) { player().setMovie(QString::fromStdString(path)); }

}  // namespace albix::ui
