#include "platform/swf/render/movie_frame.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::render {

QImage drawMovieFrame(std::span<const uint8_t> bytes, const FrameRequest& request, const Limits& limits,
                      std::string* error, std::vector<std::string>* warnings) {
    auto movie = Movie::load(bytes, limits, error);
    if (!movie) return {};
    if (warnings) *warnings = movie->warnings();
    Timeline timeline(movie);
    for (uint32_t i = 0; i < request.advances; ++i) timeline.advance();
    QSize size = request.size;
    if (size.isEmpty()) {
        const Rect& st = movie->stage();
        auto side = [](double twips) { return int(std::clamp(std::lround(twips / 20.0), 1L, 16384L)); };
        size = QSize(side(double(st.xMax) - st.xMin), side(double(st.yMax) - st.yMin));
    }
    Renderer renderer(movie);
    renderer.setQuality(request.quality);
    return renderer.render(timeline.state(), size, QImage::Format_ARGB32);
}

}  // namespace platform::swf::render
