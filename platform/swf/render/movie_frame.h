#pragma once
// One frame of a movie as a picture: load, show the first frame, move on as playing does, draw.
// swf-render and the tests that compare with recorded pictures take this one path.

#include "platform/swf/render/renderer.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform::swf::render {

struct FrameRequest {
    uint32_t advances = 10;  // frames moved on after the first is shown
    QSize size;              // empty: the stage's own size
    Quality quality = Quality::High;
    // The folder of the movie file: its scripts may load the movies beside it into levels, as the
    // player lets them. Empty: the movie is drawn from its bytes alone and loads nothing.
    std::string movieFolder;
    // Each line the movie's trace calls print, in order. Empty: they are dropped.
    std::function<void(const std::string& line)> trace;
};

// The picture (Format_ARGB32), or a null image with `error` set when the movie cannot be read.
// The movie's own warnings go to `warnings` when given.
QImage drawMovieFrame(std::span<const uint8_t> bytes, const FrameRequest& request, const Limits& limits = {},
                      std::string* error = nullptr, std::vector<std::string>* warnings = nullptr);

}  // namespace platform::swf::render
