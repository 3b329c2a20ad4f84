#include "platform/swf/render/pixels.h"

#include <algorithm>

namespace platform::swf::render {

// Applies `cx` to a premultiplied image in place.
void applyColorTransform(QImage& img, const ColorTransform& cx) {
    const ChannelTables t(cx);
    const uint8_t *lr = t.r, *lg = t.g, *lb = t.b, *la = t.a;
    const uint32_t opaqueAlpha = la[255];
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            uint32_t p = line[x];
            uint32_t a = p >> 24;
            if (a == 0) continue;  // nothing there stays nothing, whatever is added
            uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            if (a == 255) {
                if (opaqueAlpha == 255) {
                    line[x] = 0xFF000000u | (uint32_t(lr[r]) << 16) | (uint32_t(lg[g]) << 8) | lb[b];
                    continue;
                }
            } else {
                r = std::min(255u, r * 255 / a);
                g = std::min(255u, g * 255 / a);
                b = std::min(255u, b * 255 / a);
            }
            uint32_t na = la[a];
            line[x] = (na << 24) | ((lr[r] * na / 255) << 16) | ((lg[g] * na / 255) << 8) | (lb[b] * na / 255);
        }
    }
}

// `img` placed at the origin, grown to `area` by repeating its outermost rows and columns.
QImage extendEdges(const QImage& img, const QRect& area) {
    QImage out(area.size(), img.format());
    const int w = img.width(), h = img.height();
    for (int y = 0; y < area.height(); ++y) {
        int sy = std::clamp(area.top() + y, 0, h - 1);
        auto* in = reinterpret_cast<const uint32_t*>(img.constScanLine(sy));
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < area.width(); ++x) line[x] = in[std::clamp(area.left() + x, 0, w - 1)];
    }
    return out;
}

// The painter puts points on 64ths of a pixel and counts a centre on an edge to the region left of
// and above it, so each point goes to the 64th before the one at or after it.
QPainterPath onPixelCentres(const QPainterPath& path, const QTransform& toDevice) {
    bool invertible = false;
    const QTransform back = toDevice.inverted(&invertible);
    if (!invertible || !toDevice.isAffine()) return path;
    auto snap = [&](QPointF shape) {
        const QPointF d = toDevice.map(shape);
        auto on = [](double v) { return std::abs(v) < 1e7 ? (std::ceil(v * 64 - 1e-6) - 1) / 64 : v; };
        return back.map(QPointF(on(d.x()), on(d.y())));
    };
    QPainterPath out;
    out.setFillRule(path.fillRule());
    QPointF at;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.isMoveTo()) {
            out.moveTo(snap(e));
        } else if (e.isLineTo()) {
            out.lineTo(snap(e));
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // Curves follow their true course: as many chords as a quarter pixel of length each.
            const QPointF c1 = path.elementAt(i), c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            const QPointF d0 = toDevice.map(at), d1 = toDevice.map(c1), d2 = toDevice.map(c2), d3 = toDevice.map(end);
            const double reach = QLineF(d0, d1).length() + QLineF(d1, d2).length() + QLineF(d2, d3).length();
            const int n = std::clamp(int(reach * 4), 1, 4096);
            for (int k = 1; k <= n; ++k) {
                const double t = double(k) / n, u = 1 - t;
                out.lineTo(snap(at * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + end * (t * t * t)));
            }
            i += 2;
            at = end;
            continue;
        }
        at = e;
    }
    return out;
}

namespace {
// The painter mode that composites a layer in `blend`; SourceOver where a mode is drawn normally.
QPainter::CompositionMode compositionFor(uint8_t blend) {
    switch (blend) {
    case 3: return QPainter::CompositionMode_Multiply;
    case 4: return QPainter::CompositionMode_Screen;
    case 5: return QPainter::CompositionMode_Lighten;
    case 6: return QPainter::CompositionMode_Darken;
    case 7: return QPainter::CompositionMode_Difference;
    case 8: return QPainter::CompositionMode_Plus;
    case 11: return QPainter::CompositionMode_DestinationIn;   // alpha: keeps what lies below where this is opaque
    case 12: return QPainter::CompositionMode_DestinationOut;  // erase: removes it
    case 13: return QPainter::CompositionMode_Overlay;
    case 14: return QPainter::CompositionMode_HardLight;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// The layer's coverage as white: difference with it inverts what lies below, weighted by coverage.
QImage coverageAsWhite(const QImage& layer) {
    QImage w(layer.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < layer.height(); ++y) {
        auto* in = reinterpret_cast<const uint32_t*>(layer.constScanLine(y));
        auto* out = reinterpret_cast<uint32_t*>(w.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            uint32_t a = in[x] >> 24;
            out[x] = a * 0x01010101u;
        }
    }
    return w;
}
}  // namespace

bool needsLayer(uint8_t blend) { return blend >= 2 && blend <= 14; }

void compositeLayer(QPainter& p, QPoint at, const QImage& layer, uint8_t blend) {
    if (blend == 10) {  // invert what lies below
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.drawImage(at, coverageAsWhite(layer));
    } else if (blend == 9) {  // subtract: below - this = invert(invert(below) + this)
        QImage white = coverageAsWhite(layer);
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.drawImage(at, white);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.drawImage(at, layer);
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.drawImage(at, white);
    } else {
        p.setCompositionMode(compositionFor(blend));
        p.drawImage(at, layer);
    }
}

}  // namespace platform::swf::render
