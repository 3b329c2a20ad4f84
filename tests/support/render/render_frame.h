#pragma once
// Draws one frame of a movie made in code, the way every renderer test does: the movie loads
// (or the calling test fails), then one renderer draws the frame asked for.

#include "platform/swf/render/renderer.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace test_support {

struct FrameDraw {
    uint32_t frame = 0;
    QSize size = {};  // empty: the stage's own size in pixels
    platform::swf::render::Quality quality = platform::swf::render::Quality::High;
    QImage::Format format = QImage::Format_RGB32;
    bool expectNoWarnings = false;  // loading the movie warns of nothing
};

// A null picture when the movie does not load.
QImage renderFrame(const std::vector<uint8_t>& bytes, const FrameDraw& draw = {});

}  // namespace test_support
