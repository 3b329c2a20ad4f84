#pragma once
// What a timeline's control tags define, frame by frame: display-list changes, sounds started,
// actions and labels; and a sprite's own timeline.

#include "platform/swf/format/sounds.h"
#include "platform/swf/format/types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::swf::format {

struct Frame {
    std::vector<PlaceOp> ops;
    std::vector<FrameSound> sounds;
    std::vector<std::vector<uint8_t>> actions;  // DoAction bodies, run in order after the ops
    std::vector<std::string> labels;
    std::optional<Rgba> background;  // the movie's first SetBackgroundColor only
    // DoInitAction bodies: the sprite they belong to and its actions (run once, before the frame's).
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> initActions;
};

struct Sprite {
    uint16_t id = 0;
    std::vector<Frame> frames;  // at least one
    StreamSound stream;         // its own stream sound, by sprite frame
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::Frame;
using format::Sprite;

}  // namespace platform::swf
