// Filling and stroking a shape's paths: solid colours, gradients, bitmaps (tinted copies kept per
// colour transform) and lines.

#include "platform/swf/render/renderer.h"

#include "platform/swf/render/gradient_geometry.h"
#include "platform/swf/render/pixels.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace platform::swf::render {

namespace {

// True when `path` is one axis-aligned rectangle (in its own coordinates mapped by `m`).
bool isRectangle(const QPainterPath& path, const QTransform& m, QRectF& rect) {
    int n = path.elementCount();
    if (n < 4 || n > 5) return false;
    QPointF pts[5];
    for (int i = 0; i < n; ++i) {
        auto e = path.elementAt(i);
        if (i > 0 && !e.isLineTo()) return false;
        pts[i] = m.map(QPointF(e.x, e.y));
    }
    if (n == 5 && (std::abs(pts[4].x() - pts[0].x()) > 1e-6 || std::abs(pts[4].y() - pts[0].y()) > 1e-6)) return false;
    for (int i = 0; i < 4; ++i) {
        QPointF a = pts[i], b = pts[(i + 1) % 4];
        bool horizontal = std::abs(a.y() - b.y()) < 1e-6, vertical = std::abs(a.x() - b.x()) < 1e-6;
        if (horizontal == vertical) return false;
    }
    rect = QRectF(pts[0], pts[2]).normalized();
    return true;
}

double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// A stop's colour in linear light as the ramp keeps it: eight bits a channel, the fraction
// dropped, so dark colours come back darker than they went in.
double linearLevel(uint8_t c) { return std::floor(srgbToLinear(c / 255.0) * 255) / 255; }
double linearToSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

}  // namespace

const QImage* Renderer::findTinted(uint16_t id, const ColorTransform& cx) const {
    auto it = tinted_.find(id);
    if (it == tinted_.end()) return nullptr;
    for (auto& slot : it->second)
        if (slot.transform == cx) return &slot.image;
    return nullptr;
}

const QImage& Renderer::tinted(uint16_t id, const QImage& base, const ColorTransform& cx) {
    auto& kept = tinted_[id];
    for (auto& slot : kept)
        if (slot.transform == cx) return slot.image;
    // Per channel tables: the transform costs three lookups a pixel.
    const ChannelTables t(cx);
    const uint8_t *lr = t.r, *lg = t.g, *lb = t.b, *la = t.a;
    QImage img;
    if (!base.hasAlphaChannel()) {
        uint32_t na = la[255];
        uint8_t pr[256], pg[256], pb[256];
        for (int c = 0; c < 256; ++c) {
            pr[c] = uint8_t((lr[c] * na + 127) / 255);
            pg[c] = uint8_t((lg[c] * na + 127) / 255);
            pb[c] = uint8_t((lb[c] * na + 127) / 255);
        }
        img = QImage(base.size(), na == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < img.height(); ++y) {
            auto* in = reinterpret_cast<const uint32_t*>(base.constScanLine(y));
            auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                uint32_t p = in[x];
                out[x] = (na << 24) | (uint32_t(pr[(p >> 16) & 255]) << 16) | (uint32_t(pg[(p >> 8) & 255]) << 8) |
                         pb[p & 255];
            }
        }
    } else {
        img = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        applyColorTransform(img, cx);
    }
    // A few transforms per bitmap: the same photo shown twice in one frame does not thrash.
    if (kept.size() >= 4) kept.erase(kept.begin());
    kept.push_back({cx, std::move(img)});
    return kept.back().image;
}

namespace {

// A gradient's colours as painter stops from 0 to 1 (one stop: a single colour), mixed as the
// gradient says.
QGradientStops gradientStops(const FillStyle& fill, const ColorTransform& cx) {
    const auto& in = fill.gradient.stops;
    if (in.empty()) return {{0.0, toQColor(cx.apply(Rgba{0, 0, 0, 255}))}};  // no stops: black
    std::vector<Rgba> color;
    color.reserve(in.size());
    for (const GradientStop& s : in) color.push_back(cx.apply(s.color));
    const bool linearRgb = fill.gradient.interpolation == InterpolationMode::Linear;
    auto mix = [&](const Rgba& a, const Rgba& b, double t) {
        const double alpha = (a.a * (1 - t) + b.a * t) / 255;
        auto channel = [&](uint8_t u, uint8_t v) {
            if (!linearRgb) return int(std::lround(u * (1 - t) + v * t));
            double c = linearToSrgb(linearLevel(u) * (1 - t) + linearLevel(v) * t);
            // The reference pictures take a partly transparent mix into linear light once more
            // premultiplied, and divide the alpha out there: such colours come out darker.
            if (alpha > 0 && alpha < 1) c = linearToSrgb(srgbToLinear(c * alpha) / alpha);
            return std::clamp(int(std::lround(c * 255)), 0, 255);
        };
        return QColor(channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), int(std::lround(alpha * 255)));
    };
    // A stop's own colour takes the same way through linear light as the mixes do.
    auto stop = [&](size_t j) { return mix(color[j], color[j], 0); };
    QGradientStops stops;
    if (linearRgb && in.size() > 1) {
        // In linear light the reference pictures build the ramp ratio by ratio: ratio r mixes stop
        // s and stop s + 1 (before the first stop: the first; past the last: the last), and a
        // ratio past stop s + 1 moves s on by one stop only. A stop whose ratio lies behind its
        // predecessor's thus shows that predecessor's colour one ratio longer.
        const int n = int(in.size());
        int s = -1;
        for (int r = 0; r < 256; ++r) {
            if (s + 1 < n && r > in[size_t(s + 1)].ratio) ++s;
            QColor c;
            if (s < 0 || s + 1 >= n) {
                c = stop(s < 0 ? 0 : size_t(n - 1));
            } else {
                const int r0 = in[size_t(s)].ratio, r1 = in[size_t(s + 1)].ratio;
                c = mix(color[size_t(s)], color[size_t(s + 1)],
                        r1 == r0 ? 1.0 : std::clamp(double(r - r0) / (r1 - r0), 0.0, 1.0));
            }
            stops.append({r / 255.0, c});
        }
        return stops;
    }
    double last = -1;
    auto add = [&](double ratio, QColor c) {
        double pos = ratio / 255.0;
        // Equal positions would let Qt drop one; nudge them apart so a hard edge stays hard.
        if (pos <= last) pos = std::min(1.0, last + 1e-6);
        stops.append({pos, c});
        last = pos;
    };
    // Mixed in sRGB, a ratio takes its colour between the first stop at or past it and the stop before that one;
    // past the highest it takes the stop after the one that reached it. Ratios out of order or equal thus give hard
    // edges and hide the stretches that a later stop's lower ratio reaches back into.
    add(in[0].ratio, stop(0));
    int reach = in[0].ratio;
    size_t reachedBy = 0;
    for (size_t j = 1; j < in.size(); ++j) {
        if (in[j].ratio <= reach) continue;
        const double r0 = in[j - 1].ratio, r1 = in[j].ratio;
        const double t0 = (reach - r0) / (r1 - r0);
        if (j - 1 != reachedBy) add(reach, mix(color[j - 1], color[j], t0));
        add(r1, stop(j));
        reach = in[j].ratio;
        reachedBy = j;
    }
    // Past the highest ratio: the stop after the one that reached it (ratio 255 is the last there is).
    if (reachedBy + 1 < in.size() && reach < 255) add(reach, stop(reachedBy + 1));
    if (stops.size() == 1) return stops;
    // Qt wants the ends at 0 and 1: pad with the end colours.
    if (stops.front().first > 0) stops.prepend({0.0, stops.front().second});
    if (stops.back().first < 1) stops.append({1.0, stops.back().second});
    return stops;
}

// The 256 colours a gradient shows (premultiplied), one for each ratio: the ramp the drawing
// samples; `straight`, when given, takes the same colours before their alpha is applied.
void gradientTable(const QGradientStops& stops, uint32_t (&table)[256], uint32_t* straight = nullptr) {
    size_t k = 0;
    for (int i = 0; i < 256; ++i) {
        const double pos = i / 255.0;
        while (k + 2 < size_t(stops.size()) && stops[qsizetype(k + 1)].first <= pos) ++k;
        const auto& [p0, c0] = stops[qsizetype(k)];
        const auto& [p1, c1] = stops[qsizetype(std::min<size_t>(k + 1, stops.size() - 1))];
        const double t = p1 > p0 ? std::clamp((pos - p0) / (p1 - p0), 0.0, 1.0) : 1.0;
        auto at = [&](int u, int v) { return int(std::lround(u * (1 - t) + v * t)); };
        const int a = at(c0.alpha(), c1.alpha());
        auto pm = [&](int u, int v) { return (at(u, v) * a + 127) / 255; };
        table[i] = (uint32_t(a) << 24) | (uint32_t(pm(c0.red(), c1.red())) << 16) |
                   (uint32_t(pm(c0.green(), c1.green())) << 8) | uint32_t(pm(c0.blue(), c1.blue()));
        if (straight)
            straight[i] = (uint32_t(a) << 24) | (uint32_t(at(c0.red(), c1.red())) << 16) |
                          (uint32_t(at(c0.green(), c1.green())) << 8) | uint32_t(at(c0.blue(), c1.blue()));
    }
}

// The device pixels of `r` that the painter can change: those on its device and near its clip.
QRect withinPainter(const QPainter& p, QRect r) {
    r &= QRect(0, 0, p.device()->width(), p.device()->height());
    if (p.hasClipping()) r &= p.transform().mapRect(p.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    return r;
}

// Linear light in 65536ths back to 8-bit sRGB levels.
const uint8_t* linearToSrgbLevels() {
    static const auto table = [] {
        std::vector<uint8_t> t(65536);
        for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(std::lround(linearToSrgb(double(i) / 65535) * 255));
        return t;
    }();
    return table.data();
}

}  // namespace

QImage Renderer::gradientPicture(const FillStyle& fill, const ColorTransform& cx, const QTransform& toDevice,
                                 const QRect& area, QColor& flat) const {
    const QGradientStops stops = gradientStops(fill, cx);
    bool invertible = false;
    const QTransform toGradient = (toQTransform(fill.matrix) * toDevice).inverted(&invertible);
    uint32_t table[256], straight[256];
    const bool nearest = quality_ != Quality::Low;
    // Mixing two entries in linear light is needed only at low quality.
    const bool linearLight = fill.gradient.interpolation == InterpolationMode::Linear && !nearest;
    gradientTable(stops, table, linearLight ? straight : nullptr);
    const SpreadMode spread = fill.gradient.spread;
    if (stops.size() == 1 || !invertible) {
        // One colour; a gradient collapsed to a line shows every point at infinity: its end.
        flat = stops.size() == 1 ? stops.front().second
                                 : QColor::fromRgba(qUnpremultiply(table[spreadPosition(spread, 1) < 0.5 ? 0 : 255]));
        return {};
    }
    // A gradient in linear light mixes a pixel's two entries there too: a hard edge between two
    // entries blends as the reference pictures show.
    float light[256][3];
    const uint8_t* toSrgb = linearLight ? linearToSrgbLevels() : nullptr;
    if (linearLight)
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k)
                light[i][k] = float(srgbToLinear(((straight[i] >> (16 - 8 * k)) & 255) / 255.0));
    QImage img(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;
    const FillKind kind = fill.kind;
    const double focal = fill.gradient.focal;
    // `t`, the ramp's part the sample shows (see gradientRatio), to a colour.
    auto lookup = [&](double t) {
        if (nearest) {
            // Antialiased, a pixel shows the one entry nearest its sample, entry i standing at
            // the i-th 256th of the way: no mixing.
            const int i = int(t * 256 + 0.5);
            return table[i > 255 ? (spread == SpreadMode::Repeat ? 0 : 255) : i];
        }
        // Low quality: entry i stands for the middle of the i-th 256th of the way; between two
        // entries the colour is mixed from both, so a wide gradient shows no steps.
        const double at = std::clamp(t * 256 - 0.5, 0.0, 255.0);
        const int i = std::min(254, int(at));
        const uint32_t f = uint32_t(std::lround((at - i) * 256));
        const uint32_t c0 = table[i], c1 = table[i + 1];
        if (linearLight && c0 != c1) {
            const float w = float(f) / 256;
            const uint32_t a = ((c0 >> 24) * (256 - f) + (c1 >> 24) * f + 128) >> 8;
            uint32_t out = a << 24;
            for (int k = 0; k < 3; ++k) {
                const float l = light[i][k] + (light[i + 1][k] - light[i][k]) * w;
                const uint32_t c = toSrgb[std::clamp(int(std::lround(l * 65535)), 0, 65535)];
                out |= ((c * a + 127) / 255) << (16 - 8 * k);
            }
            return out;
        }
        auto ch = [&](int s) {
            const uint32_t u = (c0 >> s) & 255, v = (c1 >> s) & 255;
            return ((u * (256 - f) + v * f + 128) >> 8) << s;
        };
        return ch(24) | ch(16) | ch(8) | ch(0);
    };
    const bool affine = toGradient.isAffine();
    const double dxx = toGradient.m11(), dxy = toGradient.m12();
    // Each pixel takes the colour at its centre; antialiased, a hair up and left of it, so a pixel
    // half-way between two entries takes the one on its top-left side, as the reference pictures
    // show on a gradient running up the stage one entry a pixel.
    const double sampleAt = nearest ? 0.5 - 1.0 / 256 : 0.5;
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
        const double py = area.y() + y + sampleAt;
        QPointF g = toGradient.map(QPointF(area.x() + sampleAt, py));
        double gx = g.x(), gy = g.y();
        for (int x = 0; x < area.width(); ++x, gx += dxx, gy += dxy) {
            if (!affine) {
                g = toGradient.map(QPointF(area.x() + x + sampleAt, py));
                gx = g.x(), gy = g.y();
            }
            line[x] = lookup(gradientRatio(kind, focal, spread, gx, gy));
        }
    }
    return img;
}

void Renderer::paintGradient(QPainter& p, const QPainterPath& path, const FillStyle& fill, const QTransform& toDevice,
                             const ColorTransform& cx) {
    const QRect area = withinPainter(p, toDevice.mapRect(path.boundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1));
    if (area.isEmpty()) return;
    QColor flat;
    const QImage img = gradientPicture(fill, cx, toDevice, area, flat);
    if (img.isNull()) {
        if (flat.isValid()) p.fillPath(path, flat);
        return;
    }
    QBrush brush(img);
    brush.setTransform(QTransform::fromTranslate(area.x(), area.y()));
    p.save();
    p.resetTransform();
    const QPainterPath onDevice = toDevice.map(path);
    p.fillPath(onDevice, brush);
    if (gradientHoles_ && p.device() == keepFor_) {
        // In an alpha-mode layer: note the pixels this gradient leaves wholly transparent.
        QImage holes(img.size(), QImage::Format_Alpha8);
        if (!holes.isNull()) {
            for (int y = 0; y < img.height(); ++y) {
                auto* in = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
                uchar* out = holes.scanLine(y);
                for (int x = 0; x < img.width(); ++x) out[x] = (in[x] >> 24) == 0 ? 255 : 0;
            }
            QPainter hp(gradientHoles_);
            applyQuality(hp);
            if (p.hasClipping()) hp.setClipPath(p.clipPath());
            QBrush holeBrush(holes);
            holeBrush.setTransform(brush.transform());
            hp.fillPath(onDevice, holeBrush);
        }
    }
    p.restore();
}

void Renderer::strokeGradient(QPainter& p, const QPainterPath& path, const QPen& pen, const FillStyle& fill,
                              const QTransform& toDevice, const ColorTransform& cx) {
    // A hairline: stroked by the painter, its pen showing the gradient's picture.
    const QPainterPath onDevice = toDevice.map(path);
    const QRect area = withinPainter(p, onDevice.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2));
    if (area.isEmpty()) return;
    QColor flat;
    const QImage img = gradientPicture(fill, cx, toDevice, area, flat);
    QPen shown = pen;
    if (img.isNull()) {
        if (!flat.isValid()) return;
        shown.setBrush(flat);
    } else {
        QBrush brush(img);
        brush.setTransform(QTransform::fromTranslate(area.x(), area.y()));
        shown.setBrush(brush);
    }
    p.save();
    p.resetTransform();
    p.strokePath(onDevice, shown);
    p.restore();
}

void Renderer::fillPath(QPainter& p, const QPainterPath& path, const FillStyle& fill, const QTransform& toDevice,
                        const ColorTransform& cx) {
    switch (fill.kind) {
    case FillKind::Solid: {
        Rgba c = cx.apply(fill.color);
        if (c.a == 0) return;
        p.fillPath(path, toQColor(c));
        return;
    }
    case FillKind::Linear:
    case FillKind::Radial:
    case FillKind::Focal: paintGradient(p, path, fill, toDevice, cx); return;
    case FillKind::Bitmap: break;
    }
    if (fill.pixels) {
        // A picture a script made: wrapped, not copied; tinted on a copy when it must be.
        const DecodedPixels& px = *fill.pixels;
        if (px.width == 0 || px.height == 0 || px.argb.size() < size_t(px.width) * px.height) return;
        QImage img(reinterpret_cast<const uchar*>(px.argb.data()), int(px.width), int(px.height), int(px.width) * 4,
                   QImage::Format_ARGB32_Premultiplied);
        if (cx.isIdentity() || cx.isAlphaScaleOnly()) {
            if (cx.ma > 0) paintBitmap(p, path, fill, img, toDevice, cx.ma / 256.0);
            return;
        }
        QImage tintedCopy = img.copy();
        applyColorTransform(tintedCopy, cx);
        paintBitmap(p, path, fill, tintedCopy, toDevice, 1);
        return;
    }
    const QImage& base = bitmapImage(fill.bitmapId);
    if (base.isNull()) return;
    if (cx.isIdentity() || cx.isAlphaScaleOnly()) {
        double opacity = cx.ma / 256.0;
        if (opacity > 0) paintBitmap(p, path, fill, base, toDevice, opacity);
        return;
    }
    // An opaque picture fading through a grey (the same multiplier and addition on every colour,
    // alpha untouched): the picture, then that grey over it at the strength the multiplier leaves.
    if (!base.hasAlphaChannel() && cx.ma >= 256 && cx.aa >= 0 && cx.mr == cx.mg && cx.mg == cx.mb && cx.mr >= 0 &&
        cx.mr < 256 && cx.ar == cx.ag && cx.ag == cx.ab && cx.ar >= 0) {
        double beta = (256 - cx.mr) / 256.0;
        double grey = cx.ar / beta;
        if (grey <= 255.5) {
            paintBitmap(p, path, fill, base, toDevice, 1);
            int g = std::clamp(int(std::lround(grey)), 0, 255);
            p.fillPath(path, QColor(g, g, g, std::clamp(int(std::lround(beta * 255)), 0, 255)));
            return;
        }
    }
    if (const QImage* known = findTinted(fill.bitmapId, cx)) {
        paintBitmap(p, path, fill, *known, toDevice, 1);
        return;
    }
    QRect devRect =
        toDevice.mapRect(path.boundingRect()).toAlignedRect() & QRect(0, 0, p.device()->width(), p.device()->height());
    if (devRect.isEmpty()) return;
    if (uint64_t(base.width()) * uint64_t(base.height()) <= uint64_t(devRect.width()) * uint64_t(devRect.height())) {
        // The bitmap has fewer pixels than it covers: transform it once and keep it.
        paintBitmap(p, path, fill, tinted(fill.bitmapId, base, cx), toDevice, 1);
        return;
    }
    // A large bitmap drawn small (a photo fading through a colour): draw it, then transform only
    // the pixels it covers.
    QImage layer(devRect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        applyQuality(lp);
        QTransform toLayer = toDevice * QTransform::fromTranslate(-devRect.x(), -devRect.y());
        lp.setTransform(toLayer);
        paintBitmap(lp, path, fill, base, toLayer, 1);
    }
    applyColorTransform(layer, cx);
    p.save();
    p.resetTransform();
    p.drawImage(devRect.topLeft(), layer);
    p.restore();
}

const QImage& Renderer::shrunk(const QImage& image, int level) {
    if (level <= 0) return image;
    auto it = shrunk_.find(image.cacheKey());
    if (it == shrunk_.end()) {
        // Pictures a script wraps anew each frame get new keys, and an album holds many large
        // photos: keep the set small in count and in bytes.
        if (shrunk_.size() >= 64 || shrunkBytes_ > (uint64_t(128) << 20)) {
            shrunk_.clear();
            shrunkBytes_ = 0;
        }
        it = shrunk_.emplace(image.cacheKey(), std::vector<QImage>{}).first;
    }
    auto& levels = it->second;
    while (int(levels.size()) < level) {
        levels.push_back(halved(levels.empty() ? image : levels.back()));
        shrunkBytes_ += uint64_t(levels.back().sizeInBytes());
    }
    return levels[size_t(level) - 1];
}

namespace {

// Whether the painter's smoothing would hold the fraction between pixels in 4 bits, as it does for
// a picture shrunk to less than half across a row or turned; the reference pictures show 8.
bool coarselySmoothed(const QTransform& bitmapToDevice) {
    bool invertible = false;
    const QTransform back = bitmapToDevice.inverted(&invertible);
    if (!invertible || !bitmapToDevice.isAffine()) return false;
    return back.m12() != 0 || back.m21() != 0 || std::abs(back.m11()) > 2;
}

}  // namespace

void Renderer::paintBitmap(QPainter& p, const QPainterPath& path, const FillStyle& fill, const QImage& image,
                           const QTransform& toDevice, double opacity) {
    const QImage* img = &image;
    QTransform bitmapToShape = toQTransform(fill.matrix);
    if (fill.smooth && quality_ == Quality::High) {
        // A smoothed bitmap shown at less than half its size is sampled from a copy halved until
        // it is no smaller than half its size on the device, as the reference pictures show (at
        // high quality; low quality samples the bitmap itself).
        const QTransform m = bitmapToShape * toDevice;
        const double scale = std::max(std::hypot(m.m11(), m.m12()), std::hypot(m.m21(), m.m22()));
        int level = 0;
        if (scale > 0 && std::isfinite(scale))
            while (level < 16 && scale * double(1 << (level + 1)) <= 1 && (img->width() >> level) > 1 &&
                   (img->height() >> level) > 1)
                ++level;
        if (level > 0) {
            const QImage& small = shrunk(image, level);
            bitmapToShape =
                QTransform::fromScale(double(image.width()) / small.width(), double(image.height()) / small.height()) *
                bitmapToShape;
            img = &small;
        }
    }
    p.save();
    p.setOpacity(opacity);
    // A fill that asks for smoothing is smoothed at low quality too, as the reference pictures show.
    p.setRenderHint(QPainter::SmoothPixmapTransform, fill.smooth);
    bool invertible = false;
    QTransform shapeToBitmap = bitmapToShape.inverted(&invertible);
    QRectF r;
    if (!invertible) {
        // A collapsed matrix shows the bitmap's first pixel over the whole region.
        p.fillPath(path, QColor::fromRgba(img->pixel(0, 0)));
    } else if (fill.smooth && quality_ == Quality::Low && coarselySmoothed(bitmapToShape * toDevice)) {
        // At low quality only: our own mixing costs several times the painter's on a turned photo,
        // and at high quality the halved copies keep most shrunk pictures on the painter's finer path.
        const QRect area = withinPainter(p, toDevice.mapRect(path.boundingRect()).toAlignedRect());
        if (!area.isEmpty()) {
            p.setClipPath(path, Qt::IntersectClip);
            p.resetTransform();
            p.drawImage(area.topLeft(), smoothedOver(*img, bitmapToShape * toDevice, area, fill.repeat));
        }
    } else if (fill.repeat) {
        QBrush brush(*img);
        brush.setTransform(bitmapToShape);
        p.fillPath(path, brush);
    } else if (isRectangle(path, shapeToBitmap, r) && std::abs(r.left()) < 0.01 && std::abs(r.top()) < 0.01 &&
               std::abs(r.right() - img->width()) < 0.01 && std::abs(r.bottom() - img->height()) < 0.01) {
        // The region is exactly the bitmap: draw it directly (the usual photo).
        p.setTransform(bitmapToShape * toDevice);
        p.drawImage(QPointF(0, 0), *img);
    } else {
        p.setClipPath(path, Qt::IntersectClip);
        p.setTransform(bitmapToShape * toDevice);
        // Beyond its edges a clipped bitmap repeats its edge pixels: pad it as far as the region
        // reaches (within reason).
        QRect need = shapeToBitmap.mapRect(path.boundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
        QRect own(0, 0, img->width(), img->height());
        QRect padded = need.united(own) & own.adjusted(-kMaxPad, -kMaxPad, kMaxPad, kMaxPad);
        if (padded != own) {
            p.drawImage(padded.topLeft(), extendEdges(*img, padded));
        } else {
            p.drawImage(QPointF(0, 0), *img);
        }
    }
    p.restore();
}

namespace {

// `stroke` (of `path` in its chords, mapped by `map`, `width` wide) with the chords of each curve
// meeting in miters whatever the line's joins: the outer edges of two chords run on until they
// meet, as the reference pictures show on the rims of stroked circles; the line's own joins stay
// at its corners.
QPainterPath withMiteredChords(QPainterPath stroke, const QPainterPath& path, double width, const QTransform& map,
                               double unitsPerPixel = 20) {
    const QPainterPath runs = map.map(curveChordRuns(path, unitsPerPixel));
    if (runs.isEmpty()) return stroke;
    QPainterPathStroker mitered;
    mitered.setCapStyle(Qt::FlatCap);
    mitered.setJoinStyle(Qt::MiterJoin);
    mitered.setWidth(width);
    // The runs go the line's way, so their windings add to the stroke's rather than cancel.
    stroke.setFillRule(Qt::WindingFill);
    stroke.addPath(mitered.createStroke(runs));
    return stroke;
}

// The pixels a pen of a pixel or more covers along `path`, whose units `unitsPerPixel` make a
// pixel.
QPainterPath lowQualityStroke(const QPainterPath& path, const QPen& pen, const QTransform& toDevice,
                              double unitsPerPixel = 20) {
    // The line follows the chords its curves are drawn in, as a fill's edges do; round joins are
    // the reference pictures' polygons.
    QPainterPath outline;
    if (pen.joinStyle() == Qt::RoundJoin) {
        outline = roundJoinedLine(path, pen.widthF(), pen.capStyle(), unitsPerPixel);
    } else {
        outline = QPainterPathStroker(pen).createStroke(inChords(path, unitsPerPixel));
    }
    return onPixelCentres(withMiteredChords(outline, path, pen.widthF(), QTransform(), unitsPerPixel), toDevice,
                          unitsPerPixel);
}

// The device width of a line whose style keeps out its placement's horizontal or vertical scale
// alone: such a line is as wide everywhere as the other axis's scale (and its parents') make it.
std::optional<double> oneAxisLineWidth(const LineStyle& ls, const QTransform& own, double parentScale) {
    if (ls.noHScale == ls.noVScale) return std::nullopt;
    const double scale = ls.noHScale ? std::hypot(own.m21(), own.m22()) : std::hypot(own.m11(), own.m12());
    return std::max(1.0, ls.width * scale * parentScale);
}

// The outline, in shape space, of a line that scales with its placement `own`: as wide as the
// placement's lesser axis scale makes it and round, so a stretched or skewed placement moves the
// line's edges but does not stretch its pen; what the placement sits in (`parentScale` its mean
// scale) still stretches it, as the reference pictures show. Nothing for a placement that keeps
// angles, where the pen the whole transform stretches is the same.
std::optional<QPainterPath> placedLineOutline(const QPainterPath& line, const QPen& pen, double width,
                                              const QTransform& own, double parentScale, bool inChordsFirst) {
    const double sx = std::hypot(own.m11(), own.m12()), sy = std::hypot(own.m21(), own.m22());
    const double skew = own.m11() * own.m21() + own.m12() * own.m22();
    if (std::abs(sx - sy) <= 1e-4 * std::max(sx, sy) && std::abs(skew) <= 1e-4 * sx * sy) return std::nullopt;
    bool invertible = false;
    const QTransform back = own.inverted(&invertible);
    if (!invertible || !(parentScale > 0)) return std::nullopt;
    QPainterPathStroker stroker(pen);
    // Never thinner than a pixel on the device.
    stroker.setWidth(std::max(width * std::min(sx, sy), 1 / parentScale));
    if (!inChordsFirst) return back.map(stroker.createStroke(own.map(line)));
    return back.map(withMiteredChords(stroker.createStroke(own.map(inChords(line))), line, stroker.width(), own));
}

}  // namespace

void Renderer::drawShape(QPainter& p, const Shape& shape, const BuiltShape& built, const QTransform& toDevice,
                         const ColorTransform& cx, const QTransform& own) {
    p.setTransform(toDevice);
    double devScale = std::sqrt(std::abs(toDevice.determinant()));
    // The mean scale of the placement, and of what it sits in, for lines that do not scale.
    const double ownScale = std::sqrt(std::abs(own.determinant()));
    const double parentScale = ownScale > 0 ? devScale / ownScale : 0;
    for (size_t li = 0; li < shape.layers.size() && li < built.layers.size(); ++li) {
        const ShapeLayer& layer = shape.layers[li];
        const BuiltLayer& bl = built.layers[li];
        for (size_t i = 0; i < layer.fills.size() && i < bl.fills.size(); ++i) {
            if (bl.fills[i].isEmpty()) continue;
            const QPainterPath& region = bl.fills[i];
            const FillStyle& fs = layer.fills[i];
            if (fs.kind == FillKind::Bitmap && quality_ == Quality::High) {
                // At high quality a bitmap fill is drawn with its object moved to whole pixels, as
                // the reference pictures show.
                QTransform placed;
                placed.setMatrix(toDevice.m11(), toDevice.m12(), toDevice.m13(), toDevice.m21(), toDevice.m22(),
                                 toDevice.m23(), std::round(toDevice.dx()), std::round(toDevice.dy()), toDevice.m33());
                p.setTransform(placed);
                fillPath(p, region, fs, placed, cx);
                p.setTransform(toDevice);
            } else if (quality_ == Quality::Low) {
                fillPath(p, onPixelCentres(region, toDevice), fs, toDevice, cx);
            } else {
                fillPath(p, region, fs, toDevice, cx);
            }
        }
        for (size_t i = 0; i < layer.lines.size() && i < bl.lines.size(); ++i) {
            if (bl.lines[i].isEmpty()) continue;
            const LineStyle& ls = layer.lines[i];
            // A gradient line's colours are looked up where it is drawn; its pen only shapes it.
            QBrush brush(Qt::black);
            const bool gradientLine = ls.hasFill && ls.fill.kind != FillKind::Solid && ls.fill.kind != FillKind::Bitmap;
            if (!gradientLine) {
                Rgba c = cx.apply(ls.color);
                if (c.a == 0) continue;
                brush = QBrush(toQColor(c));
            }
            // A line that keeps out both scales of its placement shrinks in the shape by the
            // placement's mean scale; the placement's stretch or skew still shapes it, and its
            // parents' scale applies, as the reference pictures show.
            const double width = ls.noHScale && ls.noVScale && ownScale > 0 ? ls.width / ownScale : ls.width;
            QPen pen(brush, width);
            // Lines never get thinner than a pixel.
            if (width * devScale < 1) {
                pen.setWidthF(1);
                pen.setCosmetic(true);
            }
            pen.setCapStyle(ls.startCap == CapStyle::None     ? Qt::FlatCap
                            : ls.startCap == CapStyle::Square ? Qt::SquareCap
                                                              : Qt::RoundCap);
            pen.setJoinStyle(ls.join == JoinStyle::Bevel   ? Qt::BevelJoin
                             : ls.join == JoinStyle::Miter ? Qt::MiterJoin
                                                           : Qt::RoundJoin);
            if (ls.join == JoinStyle::Miter) pen.setMiterLimit(std::max(1.0, ls.miterLimit));
            if (!ls.noHScale && !ls.noVScale && !pen.isCosmetic()) {
                const bool low = quality_ == Quality::Low;
                if (auto outline = placedLineOutline(bl.lines[i], pen, width, own, parentScale, low)) {
                    if (low) *outline = onPixelCentres(*outline, toDevice);
                    if (gradientLine) paintGradient(p, *outline, ls.fill, toDevice, cx);
                    else p.fillPath(*outline, brush);
                    continue;
                }
            }
            if (auto across = oneAxisLineWidth(ls, own, parentScale)) {
                // Stroked on the device at its own width, then drawn as an outline in shape space.
                bool invertible = false;
                const QTransform back = toDevice.inverted(&invertible);
                if (!invertible) continue;
                QPen device = pen;
                device.setCosmetic(false);
                device.setWidthF(*across);
                const QPainterPath onDevice = toDevice.map(bl.lines[i]);
                QPainterPath outline;
                if (quality_ == Quality::Low) {
                    outline = back.map(lowQualityStroke(onDevice, device, QTransform()));
                } else {
                    QPainterPathStroker stroker(device);
                    outline = back.map(stroker.createStroke(onDevice));
                }
                if (gradientLine) paintGradient(p, outline, ls.fill, toDevice, cx);
                else p.fillPath(outline, brush);
                continue;
            }
            if (quality_ == Quality::Low) {
                // Aliased lines take the pixels whose centres the stroke covers, as fills do; a line
                // thinner than a pixel is a pixel wide on the device whatever its transform.
                std::optional<QPainterPath> outline;
                if (width * devScale >= 1) {
                    outline = lowQualityStroke(bl.lines[i], pen, toDevice);
                } else {
                    bool invertible = false;
                    const QTransform back = toDevice.inverted(&invertible);
                    if (invertible) {
                        QPen hairline = pen;
                        hairline.setCosmetic(false);
                        hairline.setWidthF(1);
                        // It takes the pixels its points lie in, ends and corners included (a
                        // pixel square swept along it); on a pixel edge the pixel after it: it is
                        // moved by a 256th of a pixel, the least step a point is held in. Its
                        // curves are cut in the line's own space, as a fill's are.
                        hairline.setCapStyle(Qt::SquareCap);
                        hairline.setJoinStyle(Qt::MiterJoin);
                        const QTransform tie = QTransform::fromTranslate(1.0 / 256, 1.0 / 256);
                        outline = back.map(
                            lowQualityStroke((toDevice * tie).map(inChords(bl.lines[i])), hairline, QTransform(), 1));
                    }
                }
                if (outline) {
                    if (gradientLine) paintGradient(p, *outline, ls.fill, toDevice, cx);
                    else p.fillPath(*outline, brush);
                    continue;
                }
            }
            if (gradientLine && !pen.isCosmetic()) {
                // A gradient line samples the same ramp as a gradient fill: its outline filled.
                QPainterPathStroker stroker(pen);
                paintGradient(p, stroker.createStroke(bl.lines[i]), ls.fill, toDevice, cx);
                continue;
            }
            if (gradientLine) strokeGradient(p, bl.lines[i], pen, ls.fill, toDevice, cx);
            else p.strokePath(bl.lines[i], pen);
        }
    }
}

}  // namespace platform::swf::render
