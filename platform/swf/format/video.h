#pragma once
// What the video tags define: a stream's properties and its frames as stored.

#include <cstdint>
#include <vector>

namespace platform::swf::format {

// Embedded video: its frames as stored, shown by the ratio of the placement that shows it.
struct VideoStream {
    enum Codec : uint8_t { H263 = 2, ScreenVideo = 3, Vp6 = 4, Vp6Alpha = 5, ScreenVideo2 = 6 };
    uint16_t id = 0;
    uint16_t frameCount = 0;
    uint16_t width = 0, height = 0;
    uint8_t deblocking = 0;  // 0 as each frame says, 1 off, 2.. levels
    bool smoothing = false;
    uint8_t codec = H263;
    std::vector<std::vector<uint8_t>> frames;  // by frame number; empty where none came
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::VideoStream;

}  // namespace platform::swf
