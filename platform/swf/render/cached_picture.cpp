// Objects placed as cached bitmaps: their picture is drawn once at device scale and reused while
// the object shows the same thing with the same scale, rotation and colour, at whole pixels.

#include "platform/swf/render/renderer.h"

#include "platform/swf/render/pixels.h"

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
    // The picture sits on whole pixels: upright, the corner of the object's bounds moves to the
    // nearest one (turned, the object's position does), and the picture is drawn there, the
    // fraction dropped.
    const bool upright = toDevice.m12() == 0 && toDevice.m21() == 0;
    const QPointF corner = upright ? deviceBounds(obj, toDevice, nesting, 0).value_or(*bounds).topLeft()
                                   : QPointF(toDevice.dx(), toDevice.dy());
    const QPointF shift(std::floor(corner.x() + 0.5) - corner.x(), std::floor(corner.y() + 0.5) - corner.y());
    const QTransform snapped(toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(), toDevice.dx() + shift.x(),
                             toDevice.dy() + shift.y());
    const QPoint whole(int(std::floor(snapped.dx() + 0.5)), int(std::floor(snapped.dy() + 0.5)));
    const QRect area = bounds->translated(shift).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty()) return true;
    if (uint64_t(area.width()) * uint64_t(area.height()) > kMaxLayerPixels) return false;
    const QTransform linear = snapped * QTransform::fromTranslate(-whole.x(), -whole.y());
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
            drawObject(lp, plain, snapped * QTransform::fromTranslate(-area.x(), -area.y()), ColorTransform{}, nullptr,
                       nesting + 1);
        }
        // The colour transform colours the cached picture as a whole.
        if (!cx.isIdentity()) applyColorTransform(image, cx);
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
