#include "platform/swf/render/device_text.h"

#include "platform/swf/render/pixels.h"

#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace platform::swf::render {

ColorTransform withoutAlpha(ColorTransform cx) {
    cx.ma = 256;
    cx.aa = 0;
    return cx;
}

namespace {

// The glyph's outline in font units, y down, with the font's own (non-zero) fill rule.
QPainterPath glyphPath(const DeviceFace::Outline& o) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const auto& s : o.steps) {
        switch (s.kind) {
        case DeviceFace::Outline::Move: path.moveTo(s.x[0], -s.y[0]); break;
        case DeviceFace::Outline::Line: path.lineTo(s.x[0], -s.y[0]); break;
        case DeviceFace::Outline::Conic: path.quadTo(s.x[0], -s.y[0], s.x[1], -s.y[1]); break;
        case DeviceFace::Outline::Cubic: path.cubicTo(s.x[0], -s.y[0], s.x[1], -s.y[1], s.x[2], -s.y[2]); break;
        }
    }
    path.closeSubpath();
    return path;
}

// Without anti-aliasing a glyph takes the pixels whose centres its outline holds, cut as shapes
// are (curves in chords in the font's units, the pen in whole twips), so its mask depends on the
// pen's twentieths of a pixel only: `tx`, `ty` twentieths right of and below the pen pixel's
// corner.
DeviceFace::Mask centresMask(const DeviceFace& face, char32_t c, int px, int tx, int ty) {
    static std::mutex m;
    static std::map<std::tuple<const DeviceFace*, char32_t, int, int, int>, DeviceFace::Mask> masks;
    const auto key = std::make_tuple(&face, c, px, tx, ty);
    {
        std::lock_guard lock(m);
        auto it = masks.find(key);
        if (it != masks.end()) return it->second;
    }
    DeviceFace::Mask out;
    const double s = px / face.unitsPerEm();
    const QTransform toDevice(s, 0, 0, s, tx / 20.0, ty / 20.0);
    const QPainterPath cells = onPixelCentres(glyphPath(face.outline(c)), toDevice);
    std::vector<QRect> rects;
    QRect box;
    for (const QPolygonF& poly : cells.toSubpathPolygons(toDevice)) {
        const QRectF r = poly.boundingRect();
        const QRect whole(QPoint(int(std::lround(r.left())), int(std::lround(r.top()))),
                          QPoint(int(std::lround(r.right())) - 1, int(std::lround(r.bottom())) - 1));
        if (whole.isEmpty() || whole.width() > 4 * DeviceFace::kMaxPixels ||
            whole.height() > 4 * DeviceFace::kMaxPixels)
            continue;
        rects.push_back(whole);
        box |= whole;
    }
    if (!box.isEmpty()) {
        out.left = box.left();
        out.top = -box.top();
        out.width = box.width();
        out.height = box.height();
        out.coverage.assign(size_t(out.width) * size_t(out.height), 0);
        for (const QRect& r : rects)
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill_n(&out.coverage[size_t(y - box.top()) * size_t(out.width) + size_t(r.left() - box.left())],
                            r.width(), uint8_t(255));
    }
    std::lock_guard lock(m);
    if (masks.size() >= 8192) masks.clear();
    return masks[key] = out;
}

}  // namespace

namespace {

using Line = DeviceTextLayout::Line;
using Glyph = DeviceTextLayout::Glyph;

// The glyphs that show, line by line: the first line always, the others while they fit in
// `height`. `visit(line, glyph)` returns false to stop.
template <typename Visit> void forShownGlyphs(const DeviceTextLayout& layout, double height, Visit visit) {
    for (size_t i = 0; i < layout.lines.size(); ++i) {
        const Line& line = layout.lines[i];
        if (i > 0 && line.bottom > height) return;
        for (const Glyph& g : line.glyphs)
            if (g.face && !visit(line, g)) return;
    }
}

// A glyph's underline: one pixel (more for large sizes) under the baseline, as wide as the advance.
QRect underlineOf(const Line& line, const Glyph& g, QPointF origin) {
    return QRect(int(std::lround(origin.x() + g.x)),
                 int(std::lround(origin.y() + line.baseline)) + std::max(1, g.px / 12), g.advance,
                 std::max(1, g.px / 16));
}

}  // namespace

QPainterPath deviceTextOutline(const DeviceTextLayout& layout, QPointF origin, double height, bool aliased) {
    std::vector<QPainterPath> parts;
    forShownGlyphs(layout, height, [&](const Line& line, const Glyph& g) {
        if (g.underline && g.advance > 0) {
            QPainterPath bar;
            bar.addRect(underlineOf(line, g, origin));
            parts.push_back(bar);
        }
        if (g.code == U' ' || g.code == 0xA0) return true;
        // Hinted glyphs sit on whole pixels from a whole-pixel corner, as drawn.
        const bool whole = g.face->hinted();
        const double x = whole ? std::lround(origin.x()) + std::lround(g.x) : origin.x() + g.x;
        const double y = whole ? std::lround(origin.y()) + std::lround(line.baseline) : origin.y() + line.baseline;
        const double s = g.px / g.face->unitsPerEm();
        const QTransform toDevice(s, 0, 0, s, x, y);
        const QPainterPath glyph = glyphPath(g.face->outline(g.code));
        parts.push_back(toDevice.map(aliased ? onPixelCentres(glyph, toDevice) : glyph));
        return parts.size() < 100000;
    });
    return aliased ? unitedPixels(parts) : unitedParts(parts);
}

void drawDeviceText(QPainter& p, const DeviceTextLayout& layout, QPointF origin, double height,
                    const ColorTransform& cx, bool aliased) {
    const ColorTransform colour = withoutAlpha(cx);
    // The ink's extent, so the text is composed once and drawn in one go.
    struct Placed {
        DeviceFace::Mask mask;
        int x, y;
        Rgba color;
    };
    std::vector<Placed> placed;
    QRect area;
    // A pen's whole pixel and its fraction in `steps` a pixel.
    auto split = [](double v, int steps, int& whole, int& part) {
        const double s = std::floor(std::clamp(v, -1e7, 1e7) * steps + 0.5);
        whole = int(std::floor(s / steps));
        part = int(s - double(whole) * steps);
    };
    forShownGlyphs(layout, height, [&](const Line& line, const Glyph& g) {
        if (g.underline && g.advance > 0) {
            const QRect bar = underlineOf(line, g, origin);
            area |= bar;
            placed.push_back({DeviceFace::Mask{0, 0, bar.width(), bar.height(),
                                               std::vector<uint8_t>(size_t(bar.width()) * size_t(bar.height()), 255)},
                              bar.x(), bar.y(), colour.apply(g.color)});
        }
        if (g.code == U' ' || g.code == 0xA0) return true;
        int px, py, fx = 0, fy = 0;
        DeviceFace::Mask m;
        if (g.face->hinted()) {
            // Hinted glyphs sit on whole pixels from a whole-pixel corner.
            px = int(std::lround(origin.x())) + int(std::lround(g.x));
            py = int(std::lround(origin.y())) + int(std::lround(line.baseline));
            m = g.face->mask(g.code, g.px);
        } else {
            const int steps = aliased ? 20 : DeviceFace::kSubpixels;
            split(origin.x() + g.x, steps, px, fx);
            split(origin.y() + line.baseline, steps, py, fy);
            m = aliased ? centresMask(*g.face, g.code, g.px, fx, fy) : g.face->mask(g.code, g.px, fx, fy);
        }
        if (m.width <= 0 || m.height <= 0) return true;
        const int x = px + m.left, y = py - m.top;
        area |= QRect(x, y, m.width, m.height);
        placed.push_back({std::move(m), x, y, colour.apply(g.color)});
        return placed.size() < 100000;
    });
    if (placed.empty()) return;
    // Only what can show: the part inside the painter's clip (or its device).
    QRect visible(0, 0, p.device()->width(), p.device()->height());
    if (p.hasClipping()) visible &= p.transform().mapRect(p.clipBoundingRect()).toAlignedRect();
    area &= visible;
    if (area.isEmpty()) return;
    QImage ink(area.size(), QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    for (const Placed& g : placed) {
        const int gx = g.x - area.x(), gy = g.y - area.y();
        for (int row = std::max(0, -gy); row < g.mask.height && gy + row < ink.height(); ++row) {
            auto* out = reinterpret_cast<uint32_t*>(ink.scanLine(gy + row));
            const uint8_t* cov = &g.mask.coverage[size_t(row) * size_t(g.mask.width)];
            for (int col = std::max(0, -gx); col < g.mask.width && gx + col < ink.width(); ++col) {
                const int a = cov[col] * g.color.a / 255;
                if (a == 0) continue;
                // Glyphs that touch add their coverage, as one mask would.
                uint32_t& px = out[gx + col];
                const int have = int(px >> 24), total = std::min(255, have + a);
                auto premul = [&](int channel) { return (channel * total + 127) / 255; };
                px = (uint32_t(total) << 24) | (uint32_t(premul(g.color.r)) << 16) |
                     (uint32_t(premul(g.color.g)) << 8) | uint32_t(premul(g.color.b));
            }
        }
    }
    p.save();
    p.resetTransform();
    p.setOpacity(1);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(area.topLeft(), ink);
    p.restore();
}

}  // namespace platform::swf::render
