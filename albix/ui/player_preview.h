#pragma once
// The main window's movie preview on the SWF player: the preview operations map one to one onto
// the player's, and the widget shows its picture.

#include "albix/ui/preview_control.h"
#include "platform/swf/player/player_widget.h"

namespace albix::ui {

class PlayerPreview : public platform::swf::player::PlayerWidget, public PreviewControl {
public:
    // `mp3` decodes the movies' MP3 event sounds.
    explicit PlayerPreview(QWidget* parent = nullptr, platform::swf::Mp3Decoder mp3 = {});

    // The player reads the whole file and closes it, so "STOP" (which drops the movie) leaves
    // no handle on any file.
    std::string Movie() const override;
    void setMovie(const std::string& path) override;
    void Play() override { player().Play(); }
    void Stop() override { player().Stop(); }
    int FrameNum() const override { return player_.FrameNum(); }
    void setFrameNum(int frame) override { player().setFrameNum(frame); }
    int CurrentFrame() const override { return player_.CurrentFrame(); }
    int TotalFrames() const override { return player_.TotalFrames(); }
    bool Playing() const override { return player_.Playing(); }
    QWidget* widget() override { return this; }

private:
    platform::swf::player::Player& player_;
};

}  // namespace albix::ui
