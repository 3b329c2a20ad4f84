// Objects placed as cached bitmaps: their picture is drawn once at device scale and reused while
// the object shows the same thing with the same scale, rotation and colour, moved by whole pixels.

#include "platform/swf/render/renderer.h"

#include <QPainter>

#include <cmath>

namespace platform::swf::render {

namespace {
bool sameTransform(const QTransform& a, const QTransform& b) {
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m21() == b.m21() && a.m22() == b.m22() && a.dx() == b.dx() &&
           a.dy() == b.dy() && a.type() <= QTransform::TxShear && b.type() <= QTransform::TxShear;
}
}  // namespace

bool Renderer::drawCachedPicture(QPainter& p, const DisplayObject& obj, const QTransform& toDevice,
                                 const ColorTransform& cx, const QPainterPath* clip, int nesting) {
    if (nesting >= kMaxNesting) return false;
    auto bounds = deviceBounds(obj, toDevice, nesting);
    if (!bounds) return false;  // not known before it is drawn: drawn directly
    if (!std::isfinite(toDevice.dx()) || !std::isfinite(toDevice.dy()) || std::abs(toDevice.dx()) > 1e7 ||
        std::abs(toDevice.dy()) > 1e7)
        return false;
    const QRect area = bounds->toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty()) return true;
    if (uint64_t(area.width()) * uint64_t(area.height()) > kMaxLayerPixels) return false;
    // Whole pixels of offset move the picture; what is left shapes its edges.
    const QPoint whole(int(std::floor(toDevice.dx())), int(std::floor(toDevice.dy())));
    const QTransform linear = toDevice * QTransform::fromTranslate(-whole.x(), -whole.y());
    DisplayObject content = obj;
    content.matrix = Matrix{};
    content.spriteFrame = 0;  // the same display list shows the same whatever frame it came from
    auto& list = pictures_[obj.characterId];
    CachedPicture* hit = nullptr;
    for (auto& c : list)
        if (sameTransform(c.linear, linear) && c.transform == cx && c.content == content) {
            hit = &c;
            break;
        }
    if (!hit) {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return false;
        image.fill(Qt::transparent);
        {
            QPainter lp(&image);
            applyQuality(lp);
            DisplayObject plain = obj;
            plain.cacheAsBitmap = false;
            drawObject(lp, plain, toDevice * QTransform::fromTranslate(-area.x(), -area.y()), cx, nullptr, nesting + 1);
        }
        ++cachedPictureDraws_;
        const uint64_t bytes = uint64_t(image.sizeInBytes());
        if (cachedPictureBytes_ + bytes > kPictureBudget) {  // a movie of many: start again
            pictures_.clear();
            cachedPictureBytes_ = 0;
        }
        auto& again = pictures_[obj.characterId];
        if (again.size() >= kPicturesPerCharacter) {
            auto oldest =
                std::min_element(again.begin(), again.end(),
                                 [](const CachedPicture& a, const CachedPicture& b) { return a.lastUse < b.lastUse; });
            cachedPictureBytes_ -= uint64_t(oldest->image.sizeInBytes());
            again.erase(oldest);
        }
        cachedPictureBytes_ += bytes;
        again.push_back({std::move(content), linear, cx, area.topLeft() - whole, std::move(image), 0});
        hit = &again.back();
    }
    hit->lastUse = ++useClock_;
    p.save();
    p.resetTransform();
    if (clip) p.setClipPath(*clip, Qt::IntersectClip);
    p.drawImage(whole + hit->offset, hit->image);
    p.restore();
    return true;
}

}  // namespace platform::swf::render
