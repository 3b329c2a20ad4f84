// The drawer the script engine uses for BitmapData.draw, loadBitmap and applyFilter: a renderer of
// its own for the movie, kept by the engine, so decoded pictures and built shapes are reused
// between calls.

#include "platform/swf/render/filters.h"
#include "platform/swf/render/renderer.h"
#include "platform/swf/script/picture_drawer.h"

#include <QPainter>

#include <cstring>

namespace platform::swf::render {

void Renderer::drawInto(QImage& target, const DisplayObject& obj, const QRect& clip, bool smooth) {
    if (target.isNull() || clip.isEmpty()) return;
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.setClipRect(clip);
    filterScale_ = 1;
    DisplayState list;
    list.objects[1] = obj;
    drawList(p, list, QTransform::fromScale(1.0 / 20, 1.0 / 20), ColorTransform{}, nullptr, 0);
}

namespace {

// The premultiplied pixels as an image over their own memory, drawn into in place; a null image
// when they hold fewer pixels than their size says.
QImage asImage(DecodedPixels& px) {
    if (px.width == 0 || px.height == 0 || px.argb.size() < size_t(px.width) * px.height) return {};
    return QImage(reinterpret_cast<uchar*>(px.argb.data()), int(px.width), int(px.height), int(px.width) * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

class ScriptDrawer : public PictureDrawer {
public:
    explicit ScriptDrawer(std::shared_ptr<const Movie> movie) : renderer_(std::move(movie)) {}

    void draw(const DisplayObject& content, DecodedPixels& target, int x0, int y0, int x1, int y1,
              bool smooth) override {
        QImage img = asImage(target);
        if (!img.isNull()) renderer_.drawInto(img, content, QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)), smooth);
    }

    std::optional<DecodedPixels> bitmap(uint16_t id) override {
        if (!renderer_.movie().bitmap(id)) return std::nullopt;
        const QImage& decoded = renderer_.bitmapImage(id);
        if (decoded.isNull()) return std::nullopt;
        QImage img = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        DecodedPixels px;
        px.width = uint32_t(img.width());
        px.height = uint32_t(img.height());
        px.argb.resize(size_t(px.width) * px.height);
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(px.argb.data() + size_t(y) * px.width, img.constScanLine(y), size_t(px.width) * 4);
        return px;
    }

    Reach filterReach(const Filter& filter) override {
        const QMargins m = filterMargins(FilterList{filter});
        return {m.left(), m.top(), m.right(), m.bottom()};
    }

    void applyFilter(const Filter& filter, DecodedPixels& layer) override {
        QImage img = asImage(layer);
        if (!img.isNull()) render::applyFilter(img, filter);
    }

private:
    Renderer renderer_;
};

}  // namespace

std::unique_ptr<PictureDrawer> makeScriptDrawer(std::shared_ptr<const Movie> movie) {
    return std::make_unique<ScriptDrawer>(std::move(movie));
}

}  // namespace platform::swf::render
