/*
 * Passes the movie path straight to the player and reads it back from the player.
 */
#include "albix/ui/player_preview.h"

namespace albix::ui {

PlayerPreview::PlayerPreview(QWidget* parent, platform::swf::Mp3Decoder mp3)
    : PlayerWidget(parent, std::move(mp3)), player_(player()) {
    setObjectName("moviePreview");
}

std::string PlayerPreview::Movie() const { return player_.movieFile(); }

void PlayerPreview::setMovie(const std::string& path) { player().setMovieFile(path); }

}  // namespace albix::ui
