/*
 * Loads a movie, plays it forward through a Timeline the requested number of advances, then draws
 * the timeline's state with a Renderer at the requested size or the stage's own. The movie's
 * warnings come first, then a script-stop message, then a note when the frame size had to be
 * bounded.
 */
#include "platform/swf/render/movie_frame.h"
#include "platform/swf/script/script_host.h"
#include "platform/swf/script/timeline.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::render {

QImage drawMovieFrame(std::span<const uint8_t> bytes, const FrameRequest& request, const Limits& limits,
                      std::string* error, std::vector<std::string>* warnings) {
    auto movie = Movie::load(bytes, limits, error);
    if (!movie) return {};
    // Assigned before playing, so the later pushes append to the movie's warnings rather than
    // replace them.
    if (warnings) *warnings = movie->warnings();
    Timeline timeline(movie, {.drawer = makeScriptDrawer, .readMovie = readMovieBeside, .trace = request.trace});
    if (!request.movieFolder.empty()) timeline.setMovieFolder(request.movieFolder);
    for (uint32_t i = 0; i < request.advances; ++i) timeline.advance();
    if (timeline.scriptsStopped() && warnings) warnings->push_back(timeline.scriptStopMessage());
    // A negative width or height counts as 0.
    uint64_t w = uint64_t(std::max(0, request.size.width())), h = uint64_t(std::max(0, request.size.height()));
    if (request.size.isEmpty()) {
        const Rect& st = movie->stage();
        // Stage bounds are in twips, 20 to a pixel: a stage 11000 twips wide gives 550 pixels,
        // never fewer than 1.
        w = uint64_t(std::max(1.0, std::round((double(st.xMax) - st.xMin) / 20.0)));
        h = uint64_t(std::max(1.0, std::round((double(st.yMax) - st.yMin) / 20.0)));
    }
    auto [bw, bh] = boundedFrameSize(w, h, limits);
    if ((bw != w || bh != h) && warnings)
        warnings->push_back("a " + std::to_string(w) + "x" + std::to_string(h) + " picture is drawn at " +
                            std::to_string(bw) + "x" + std::to_string(bh) + ", the most a frame may have");
    // The casts to int rely on the bounded size fitting the limits.
    const QSize size{static_cast<int>(bw), static_cast<int>(bh)};
    Renderer renderer(movie);
    renderer.setQuality(request.quality);
    return renderer.render(timeline.state(), size, QImage::Format_ARGB32);
}

}  // namespace platform::swf::render
