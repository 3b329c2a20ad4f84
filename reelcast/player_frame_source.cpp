/*
 * Adapts the movie player to the FrameSource interface the conversion drives; render paints the
 * current frame straight into the caller's pixel buffer, with no copy in between.
 */
#include "reelcast/player_frame_source.h"

#include <QImage>

namespace reelcast {

bool PlayerFrameSource::loadMovie(const std::string& path, std::string& error) {
    player_.setMovieFile(path);
    player_.Stop();
    // A load that leaves no movie, or no frames, fails; the player's own error text is used when
    // it has one.
    if (!player_.hasMovie() || player_.TotalFrames() <= 0) {
        error = player_.lastError().toStdString();
        if (error.empty()) error = "the movie has no frames";
        return false;
    }
    return true;
}

void PlayerFrameSource::unloadMovie() { player_.unload(); }

void PlayerFrameSource::render(FrameImage& target) {
    if (!target.pixels || target.width <= 0 || target.height <= 0) return;
    // B, G, R, unused in memory is RGB32 on this little-endian machine.
    QImage image(target.pixels, target.width, target.height, target.stride, QImage::Format_RGB32);
    player_.paint(image);
}

}  // namespace reelcast
