// Any bytes as a movie, drawn: every frame's picture into a small image, at a quality the input picks.
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/timeline.h"

#include <QGuiApplication>

#include <cstdlib>
#include <vector>

using namespace platform::swf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    std::vector<uint8_t> m = {'F', 'W', 'S', 8, 0, 0, 0, 0, 0x50, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x00, 0x0C, 0x01, 0x00};
    m.insert(m.end(), data, data + size);
    Limits l;
    l.maxBitmapDimension = 256;
    l.maxBitmapPixels = 1 << 16;
    l.maxEdgesPerShape = 1 << 12;
    // Well inside the run's time-out, whatever the scripts do, and short enough that the run's
    // fixed count of inputs (many of them mutated costly scripts) ends in minutes.
    l.scriptMillisecondsPerFrame = 50;
    auto movie = Movie::load(m, l);
    if (!movie) return 0;
    render::Renderer r(movie);
    // Each quality draws by its own paths (aliased outlines, polygon joins, fixed-point smoothing at
    // low): the input's length picks one, so the corpus keeps its meaning.
    const render::Quality qualities[] = {render::Quality::Low, render::Quality::Medium, render::Quality::High};
    r.setQuality(qualities[size % 3]);
    Timeline t(movie, {.drawer = render::makeScriptDrawer});
    QImage img(64, 48, QImage::Format_RGB32);
    for (uint32_t i = 0; i < movie->frameCount() && i < 8; ++i) {
        r.render(t.state(), img);
        t.advance();
    }
    return 0;
}
