/*
 * Loads a movie from bytes and renders one frame with the FrameDraw options. A failed load or
 * unexpected warnings become failures of the calling test.
 */
#include "tests/support/render/render_frame.h"

#include "platform/swf/model/movie.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support {

QImage renderFrame(const std::vector<uint8_t>& bytes, const FrameDraw& draw) {
    std::string error;
    auto movie = platform::swf::Movie::load(bytes, {}, &error);
    EXPECT_TRUE(movie) << error;
    if (!movie) return {};
    if (draw.expectNoWarnings) {
        EXPECT_TRUE(movie->warnings().empty());
    }
    platform::swf::render::Renderer renderer(movie);
    renderer.setQuality(draw.quality);
    QSize size = draw.size;
    // Stage bounds are in twips, twenty to a pixel, so a stage of 11000 by 8000 renders at 550 by
    // 400.
    if (size.isEmpty()) size = QSize(movie->stage().xMax / 20, movie->stage().yMax / 20);
    return renderer.render(movie->stateAt(draw.frame), size, draw.format);
}

}  // namespace test_support
