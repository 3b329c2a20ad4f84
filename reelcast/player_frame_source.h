#pragma once
// The conversion's frame source on the movie player: frames drawn straight into the writer's
// 32-bit bitmaps.

#include "reelcast/conversion.h"

#include "platform/swf/player/player.h"

namespace reelcast {

class PlayerFrameSource : public FrameSource {
public:
    bool loadMovie(const std::string& path, std::string& error) override;
    void unloadMovie() override;
    void stop() override { player_.Stop(); }
    void rewind() override { player_.Rewind(); }
    int32_t totalFrames() override { return player_.TotalFrames(); }
    void gotoFrame(int32_t frame) override { player_.GotoFrame(frame); }
    void render(FrameImage& target) override;

    platform::swf::player::Player& player() { return player_; }

private:
    platform::swf::player::Player player_;  // no MP3 decoder: the capture plays no sound
};

}  // namespace reelcast
