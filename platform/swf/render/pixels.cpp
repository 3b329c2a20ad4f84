#include "platform/swf/render/pixels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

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

namespace {

// `img` as premultiplied ARGB32, or as it is when it is that already or has no alpha (RGB32).
QImage premultipliedOrOpaque(const QImage& img) {
    if (img.format() == QImage::Format_ARGB32_Premultiplied || img.format() == QImage::Format_RGB32) return img;
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage halved(const QImage& img) {
    const QImage in = premultipliedOrOpaque(img);
    const int w = in.width(), h = in.height(), hw = (w + 1) / 2, hh = (h + 1) / 2;
    QImage out(hw, hh, in.format());
    for (int y = 0; y < hh; ++y) {
        auto* a = reinterpret_cast<const uint32_t*>(in.constScanLine(2 * y));
        auto* b = reinterpret_cast<const uint32_t*>(in.constScanLine(std::min(2 * y + 1, h - 1)));
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < hw; ++x) {
            const int x0 = 2 * x, x1 = std::min(2 * x + 1, w - 1);
            const uint32_t p[4] = {a[x0], a[x1], b[x0], b[x1]};
            uint32_t v = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 2;
                for (uint32_t q : p) sum += (q >> shift) & 255;
                v |= (sum / 4) << shift;
            }
            line[x] = v;
        }
    }
    return out;
}

QImage smoothedOver(const QImage& img, const QTransform& toDevice, const QRect& area, bool repeat) {
    QImage out(area.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    bool invertible = false;
    const QTransform back = toDevice.inverted(&invertible);
    const QImage in = premultipliedOrOpaque(img);
    const int w = in.width(), h = in.height();
    if (!invertible || !toDevice.isAffine() || w <= 0 || h <= 0 || out.isNull()) return out;
    const uint32_t opaque = in.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    const uint8_t* base = in.constBits();
    const size_t stride = size_t(in.bytesPerLine());
    auto texel = [&](int64_t x, int64_t y) {
        if (repeat) {
            x %= w;
            y %= h;
            if (x < 0) x += w;
            if (y < 0) y += h;
        } else {
            x = std::clamp<int64_t>(x, 0, w - 1);
            y = std::clamp<int64_t>(y, 0, h - 1);
        }
        return reinterpret_cast<const uint32_t*>(base + size_t(y) * stride)[x] | opaque;
    };
    // Two channels a word, 32 bits a lane, so the mixes keep every bit before the final shift.
    auto spreadBR = [](uint32_t p) { return uint64_t(p & 0xFFu) | (uint64_t(p & 0xFF0000u) << 16); };
    auto spreadGA = [](uint32_t p) { return uint64_t((p >> 8) & 0xFFu) | (uint64_t(p & 0xFF000000u) << 8); };
    auto mix = [](uint64_t t00, uint64_t t10, uint64_t t01, uint64_t t11, uint32_t fx, uint32_t fy) {
        const uint64_t top = t00 * (256 - fx) + t10 * fx, bottom = t01 * (256 - fx) + t11 * fx;
        return ((top * (256 - fy) + bottom * fy + 0x0000800000008000ull) >> 16) & 0x000000FF000000FFull;
    };
    // Positions in 16.16 fixed point, texel centres at the halves.
    constexpr double kOne = 65536;
    const int64_t du = std::llround(back.m11() * kOne), dv = std::llround(back.m12() * kOne);
    for (int row = 0; row < area.height(); ++row) {
        const QPointF start = back.map(QPointF(area.left() + 0.5, area.top() + row + 0.5)) - QPointF(0.5, 0.5);
        if (!std::isfinite(start.x()) || !std::isfinite(start.y()) || std::abs(start.x()) > 1e9 ||
            std::abs(start.y()) > 1e9)
            continue;
        int64_t u = int64_t(std::floor(start.x() * kOne)), v = int64_t(std::floor(start.y() * kOne));
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(row));
        for (int x = 0; x < area.width(); ++x, u += du, v += dv) {
            const int64_t x0 = u >> 16, y0 = v >> 16;
            const uint32_t fx = uint32_t(u >> 8) & 255, fy = uint32_t(v >> 8) & 255;
            uint32_t t00, t10, t01, t11;
            if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
                const auto* r0 = reinterpret_cast<const uint32_t*>(base + size_t(y0) * stride) + x0;
                const auto* r1 = reinterpret_cast<const uint32_t*>(base + size_t(y0 + 1) * stride) + x0;
                t00 = r0[0] | opaque, t10 = r0[1] | opaque, t01 = r1[0] | opaque, t11 = r1[1] | opaque;
            } else {
                t00 = texel(x0, y0), t10 = texel(x0 + 1, y0), t01 = texel(x0, y0 + 1), t11 = texel(x0 + 1, y0 + 1);
            }
            const uint64_t br = mix(spreadBR(t00), spreadBR(t10), spreadBR(t01), spreadBR(t11), fx, fy);
            const uint64_t ga = mix(spreadGA(t00), spreadGA(t10), spreadGA(t01), spreadGA(t11), fx, fy);
            line[x] = uint32_t(br) | uint32_t(br >> 16) | (uint32_t(ga) << 8) | (uint32_t(ga >> 8));
        }
    }
    return out;
}

namespace {

// Device coordinates in fixed point, 256 units a pixel: a point goes to the nearest unit, which
// settles on which side of a pixel centre an edge passing within a 512th of it falls.
constexpr int64_t kUnit = 256;
constexpr double kMaxDevice = double(int64_t(1) << 30);  // pixels either side of the origin
constexpr int64_t kMaxRows = int64_t(1) << 16;

struct Edge {
    int64_t x0, y0, x1, y1;  // y0 < y1
    int winding;
};

// The first pixel whose centre lies at or right of where `e` crosses the centre line `cy`.
int64_t firstPixelAtOrRight(const Edge& e, int64_t cy) {
    // Crossing: x0 + (cy - y0) * (x1 - x0) / (y1 - y0); pixel x when (x + 1/2) * kUnit >= crossing.
    const __int128 den = __int128(e.y1 - e.y0) * kUnit;
    const __int128 num =
        __int128(e.x0) * (e.y1 - e.y0) + __int128(cy - e.y0) * (e.x1 - e.x0) - __int128(kUnit / 2) * (e.y1 - e.y0);
    __int128 q = num / den;
    if (q * den < num) ++q;  // ceiling
    return int64_t(q);
}

// Equal chords within a tenth of a pixel: how many for a cubic from `d0` with controls `d1`, `d2`
// (in pixels).
int chordsOf(QPointF d0, QPointF d1, QPointF d2) {
    const QPointF bend = (d0 - 2 * d1 + d2) * 3;  // the quadratic's second difference
    const double dev = std::hypot(bend.x(), bend.y());
    constexpr double kChordError = 0.1;
    if (!std::isfinite(dev)) return 1;
    return std::clamp(int(std::ceil(std::sqrt(std::min(dev, 1e9) / (4 * kChordError)))), 1, 4096);
}

double cross(QPointF a, QPointF b) { return a.x() * b.y() - a.y() * b.x(); }
double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }

QPointF quadAt(QPointF p0, QPointF q, QPointF p2, double t) {
    const double u = 1 - t;
    return p0 * (u * u) + q * (2 * u * t) + p2 * (t * t);
}

// Close fits of the arc-length-like integral of y = x^2's flattening density, and of its inverse.
double parabolaIntegral(double x) {
    constexpr double d = 0.67;
    return x / (1 - d + std::sqrt(std::sqrt(d * d * d * d + 0.25 * x * x)));
}
double parabolaIntegralInverse(double x) {
    constexpr double b = 0.39;
    return x * (1 - b + std::sqrt(b * b + 0.25 * x * x));
}

// The parameters after 0 (the last one 1) where the chords of the quadratic from `p0` through
// control `q` to `p2` meet it, no chord further than `tolerance` from the curve: the curve is
// seen as a piece of a scaled parabola and the chords are spread evenly over the integral of
// the square root of its curvature, so they crowd where it bends hardest.
void quadraticChords(QPointF p0, QPointF q, QPointF p2, double tolerance, std::vector<double>& ts) {
    ts.clear();
    const QPointF d01 = q - p0, d12 = p2 - q, dd = d01 - d12;
    const double turn = cross(p2 - p0, dd);
    const double x0 = dot(d01, dd) / turn, x2 = dot(d12, dd) / turn;
    const double scale = std::abs(turn / (std::hypot(dd.x(), dd.y()) * (x2 - x0)));
    const double a0 = parabolaIntegral(x0), a2 = parabolaIntegral(x2);
    const double rootTolerance = std::sqrt(tolerance);
    double count = 0;
    if (std::isfinite(scale) && std::isfinite(a0) && std::isfinite(a2) && scale > 0) {
        const double da = std::abs(a2 - a0), rootScale = std::sqrt(scale);
        // Through the vertex the density peaks; there the bound comes from the tolerance itself.
        count =
            (x0 < 0) == (x2 < 0) ? da * rootScale : rootTolerance * da / parabolaIntegral(rootTolerance / rootScale);
    }
    const int n = std::isfinite(count) ? std::clamp(int(std::ceil(0.5 * count / rootTolerance)), 1, 4096) : 1;
    const double u0 = parabolaIntegralInverse(a0), u2 = parabolaIntegralInverse(a2);
    for (int i = 1; i < n; ++i) ts.push_back((parabolaIntegralInverse(a0 + (a2 - a0) * i / n) - u0) / (u2 - u0));
    ts.push_back(1);
}

// Calls `put` with the points (in the outline's space) that end the chords of the curve from `s0`
// with controls `c1`, `c2` to `s3`, cut once in that space with `unitsPerPixel` of its units
// counted as a pixel, whatever it is drawn at (the reference pictures cut each shape's curves
// before its matrix): within a tenth of such a pixel. A cubic that is a quadratic (as the
// outlines' curves are) is cut where that quadratic is; a true cubic (a stroke's round join or
// end) in equal chords.
template <typename Put>
void curveChords(QPointF s0, QPointF c1, QPointF c2, QPointF s3, double unitsPerPixel, Put put) {
    const QPointF q = (3 * c1 - s0) / 2, fromEnd = (3 * c2 - s3) / 2;
    const double size = 1 + std::abs(q.x()) + std::abs(q.y());
    if (std::abs(q.x() - fromEnd.x()) + std::abs(q.y() - fromEnd.y()) < 1e-9 * size) {
        thread_local std::vector<double> ts;
        quadraticChords(s0, q, s3, 0.1 * unitsPerPixel, ts);
        for (size_t k = 0; k + 1 < ts.size(); ++k) put(quadAt(s0, q, s3, ts[k]));
        put(s3);
        return;
    }
    const int n = chordsOf(s0 / unitsPerPixel, c1 / unitsPerPixel, c2 / unitsPerPixel);
    for (int k = 1; k <= n; ++k) {
        const double t = double(k) / n, u = 1 - t;
        put(s0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + s3 * (t * t * t));
    }
}

}  // namespace

namespace {

// `path` in chords added to `out`, its lines kept; with `curvesOnly` each curve alone, a subpath of
// its own, and no lines.
void addChords(const QPainterPath& path, double unitsPerPixel, bool curvesOnly, QPainterPath& out) {
    QPointF at;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF c1 = path.elementAt(i), c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            if (curvesOnly) out.moveTo(at);
            curveChords(at, c1, c2, end, unitsPerPixel, [&](QPointF s) { out.lineTo(s); });
            i += 2;
            at = end;
            continue;
        }
        if (!curvesOnly && e.isMoveTo()) out.moveTo(e);
        else if (!curvesOnly && e.isLineTo()) out.lineTo(e);
        at = e;
    }
}

}  // namespace

QPainterPath inChords(const QPainterPath& path, double unitsPerPixel) {
    QPainterPath out;
    out.setFillRule(path.fillRule());
    addChords(path, unitsPerPixel, false, out);
    return out;
}

QPainterPath curveChordRuns(const QPainterPath& path, double unitsPerPixel) {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    addChords(path, unitsPerPixel, true, out);
    return out;
}

QPainterPath roundJoinedLine(const QPainterPath& path, double width, Qt::PenCapStyle cap, double unitsPerPixel) {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    const double h = width / 2;
    if (!(h > 0)) return out;
    // Every piece wound the same way, so that where pieces overlap the winding never cancels.
    std::vector<QPointF> poly;
    auto add = [&]() {
        double area = 0;
        for (size_t k = 0; k < poly.size(); ++k) area += cross(poly[k], poly[(k + 1) % poly.size()]);
        if (area < 0) std::reverse(poly.begin(), poly.end());
        out.moveTo(poly[0]);
        for (size_t k = 1; k < poly.size(); ++k) out.lineTo(poly[k]);
        out.closeSubpath();
        poly.clear();
    };
    auto across = [&](QPointF d) { return QPointF(-d.y(), d.x()) * (h / std::hypot(d.x(), d.y())); };
    // The reference pictures' round joins and ends: sixteen sides, a corner on each of the line
    // space's axes.
    auto round16 = [&](QPointF c) {
        for (int k = 0; k < 16; ++k) {
            const double a = k * std::numbers::pi / 8;
            poly.push_back(c + QPointF(std::cos(a), std::sin(a)) * h);
        }
        add();
    };
    auto squareEnd = [&](QPointF end, QPointF outward) {
        const QPointF n = across(outward), ahead = outward * (h / std::hypot(outward.x(), outward.y()));
        poly = {end + n, end + n + ahead, end - n + ahead, end - n};
        add();
    };
    // Between the chords of one curve the line turns on a true arc (well within a 256th of a pixel).
    const double step = h > unitsPerPixel / 4096 ? 2 * std::acos(1 - unitsPerPixel / 4096 / h) : std::numbers::pi;
    auto bend = [&](QPointF v, QPointF dIn, QPointF dOut) {
        const double turn = std::atan2(cross(dIn, dOut), dot(dIn, dOut));
        if (std::abs(turn) < 1e-12) return;
        const QPointF from = across(dIn) * (turn > 0 ? -1 : 1);
        const int n = std::clamp(int(std::ceil(std::abs(turn) / step)), 1, 64);
        poly.push_back(v);
        for (int k = 0; k <= n; ++k) {
            const double a = turn * k / n, c = std::cos(a), s = std::sin(a);
            poly.push_back(v + QPointF(from.x() * c - from.y() * s, from.x() * s + from.y() * c));
        }
        add();
    };
    // Where the path's own segments meet, the bands' corners are joined straight as well.
    auto corner = [&](QPointF v, QPointF dIn, QPointF dOut) {
        if (cross(dIn, dOut) == 0) return;
        for (double side : {1.0, -1.0}) {
            poly = {v, v + across(dIn) * side, v + across(dOut) * side};
            add();
        }
    };
    QPointF start, at, firstDir, lastDir;
    bool any = false;
    std::vector<QPointF> joins;
    auto finish = [&]() {
        if (!any) return;
        const bool closed = !firstDir.isNull() && std::abs(at.x() - start.x()) + std::abs(at.y() - start.y()) < 1e-9;
        for (QPointF j : joins) round16(j);
        if (closed) corner(start, lastDir, firstDir);
        if (closed || cap == Qt::RoundCap) {
            round16(start);
            if (!closed) round16(at);
        } else if (cap == Qt::SquareCap && !firstDir.isNull()) {
            squareEnd(start, -firstDir);
            squareEnd(at, lastDir);
        }
        joins.clear();
        any = false;
        firstDir = lastDir = QPointF();
    };
    auto chordTo = [&](QPointF to, bool inCurve) {
        const QPointF d = to - at;
        if (d.isNull()) return false;
        if (!lastDir.isNull()) {
            if (inCurve) bend(at, lastDir, d);
            else corner(at, lastDir, d);
        }
        const QPointF n = across(d);
        poly = {at + n, to + n, to - n, at - n};
        add();
        if (firstDir.isNull()) firstDir = d;
        lastDir = d;
        at = to;
        return true;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.isMoveTo()) {
            finish();
            start = at = e;
            continue;
        }
        if (any) joins.push_back(at);
        any = true;
        if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF c1 = path.elementAt(i), c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            bool first = true;
            curveChords(at, c1, c2, end, unitsPerPixel, [&](QPointF s) {
                if (chordTo(s, !first)) first = false;
            });
            at = end;
            i += 2;
        } else {
            chordTo(e, false);
            at = e;
        }
    }
    finish();
    return out;
}

QPainterPath unitedParts(const std::vector<QPainterPath>& parts) {
    std::vector<QRectF> boxes;
    boxes.reserve(parts.size());
    bool apart = true;
    for (const QPainterPath& part : parts) {
        const QRectF box = part.boundingRect();
        apart = apart && part.fillRule() == parts.front().fillRule() &&
                std::none_of(boxes.begin(), boxes.end(), [&](const QRectF& b) { return b.intersects(box); });
        boxes.push_back(box);
    }
    QPainterPath all;
    if (parts.empty()) return all;
    if (apart) {
        all.setFillRule(parts.front().fillRule());
        for (const QPainterPath& part : parts) all.addPath(part);
        return all;
    }
    all = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) all = all.united(parts[i]);
    return all;
}

namespace {

// The whole pixels whose centres lie in `path` as `toDevice` places it (each row's centre line
// crossed with the outline in fixed point; a centre on an edge goes to the region right of or
// below it), in bands: rectangles in
// y-x order, those of a band alike in top and height and apart from one another, as a region holds
// them. False when the outline reaches beyond what fixed point holds.
bool centreBands(const QPainterPath& path, const QTransform& toDevice, double unitsPerPixel, std::vector<QRect>& out) {
    std::vector<Edge> edges;
    bool huge = false;
    auto fixed = [&](QPointF d) {
        if (!(std::abs(d.x()) < kMaxDevice) || !(std::abs(d.y()) < kMaxDevice)) huge = true;
        return std::pair<int64_t, int64_t>(huge ? 0 : std::llround(d.x() * kUnit),
                                           huge ? 0 : std::llround(d.y() * kUnit));
    };
    std::pair<int64_t, int64_t> start{}, at{};
    auto lineTo = [&](std::pair<int64_t, int64_t> to) {
        if (to.second != at.second) {
            if (at.second < to.second) edges.push_back({at.first, at.second, to.first, to.second, 1});
            else edges.push_back({to.first, to.second, at.first, at.second, -1});
        }
        at = to;
    };
    QPointF shapeAt;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        if (e.isMoveTo()) {
            lineTo(start);
            start = at = fixed(toDevice.map(QPointF(e)));
        } else if (e.isLineTo()) {
            lineTo(fixed(toDevice.map(QPointF(e))));
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF c1 = path.elementAt(i), c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            curveChords(shapeAt, c1, c2, end, unitsPerPixel, [&](QPointF s) { lineTo(fixed(toDevice.map(s))); });
            i += 2;
            shapeAt = end;
            continue;
        }
        shapeAt = e;
    }
    lineTo(start);
    if (huge) return false;
    if (edges.empty()) return true;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    // Rows whose centre line (y + 1/2) falls in [y0, y1) of some edge.
    auto firstRow = [](int64_t v) {  // first row whose centre is at or below v
        int64_t n = v - kUnit / 2;
        return n >= 0 ? (n + kUnit - 1) / kUnit : -((-n) / kUnit);
    };
    int64_t top = firstRow(edges.front().y0), bottom = top;
    for (const Edge& e : edges) bottom = std::max(bottom, firstRow(e.y1));
    // No target is this large: rows beyond it are not worth walking.
    top = std::max<int64_t>(top, -kMaxRows);
    bottom = std::min<int64_t>(bottom, kMaxRows);
    const bool evenOdd = path.fillRule() == Qt::OddEvenFill;
    std::vector<const Edge*> active;
    std::vector<std::pair<int64_t, int>> crossings;
    size_t next = 0;
    // Runs of rows with the same spans become one band.
    std::vector<std::pair<int64_t, int64_t>> spans, open;
    int64_t openSince = top;
    auto flush = [&](int64_t row) {
        for (const auto& [x0, x1] : open)
            out.emplace_back(QPoint(int(x0), int(openSince)), QPoint(int(x1 - 1), int(row - 1)));
        open.clear();
    };
    for (int64_t row = top; row < bottom; ++row) {
        const int64_t cy = row * kUnit + kUnit / 2;
        while (next < edges.size() && edges[next].y0 <= cy) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->y1 <= cy; }),
                     active.end());
        crossings.clear();
        for (const Edge* e : active)
            if (e->y0 <= cy) crossings.push_back({firstPixelAtOrRight(*e, cy), e->winding});
        std::sort(crossings.begin(), crossings.end());
        spans.clear();
        int wind = 0;
        for (size_t k = 0; k < crossings.size(); ++k) {
            const bool wasIn = evenOdd ? (wind & 1) : wind != 0;
            wind += crossings[k].second;
            const bool isIn = evenOdd ? (wind & 1) : wind != 0;
            if (!wasIn && isIn) spans.push_back({crossings[k].first, crossings[k].first});
            else if (wasIn && !isIn) spans.back().second = crossings[k].first;
        }
        spans.erase(std::remove_if(spans.begin(), spans.end(), [](auto& s) { return s.second <= s.first; }),
                    spans.end());
        // A span that starts where the one before it ends goes on with it.
        size_t kept = 0;
        for (size_t k = 0; k < spans.size(); ++k) {
            if (kept > 0 && spans[kept - 1].second == spans[k].first) spans[kept - 1].second = spans[k].second;
            else spans[kept++] = spans[k];
        }
        spans.resize(kept);
        if (spans != open) {
            flush(row);
            open = spans;
            openSince = row;
        }
        if (next >= edges.size() && active.empty()) break;
    }
    flush(bottom);
    return true;
}

}  // namespace

QPainterPath onPixelCentres(const QPainterPath& path, const QTransform& placed, double unitsPerPixel) {
    bool invertible = false;
    const QTransform back = placed.inverted(&invertible);
    if (!invertible || !placed.isAffine()) return path;
    // A placement's offset is held in whole twips: the outline lands where its offset, taken to the
    // nearest twentieth of a pixel, puts it.
    auto twips = [](double v) { return std::abs(v) < kMaxDevice ? std::round(v * 20) / 20 : v; };
    const QTransform toDevice(placed.m11(), placed.m12(), placed.m21(), placed.m22(), twips(placed.dx()),
                              twips(placed.dy()));
    std::vector<QRect> bands;
    if (!centreBands(path, toDevice, unitsPerPixel, bands)) return path;
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const QRect& r : bands) out.addRect(QRectF(r));
    return back.map(out);
}

QRegion pixelsIn(const QPainterPath& path) {
    std::vector<QRect> bands;
    if (!centreBands(path, QTransform(), 1, bands)) {
        // Points beyond any device (a damaged movie's): its bounds, within reach, stand for it.
        const double reach = double(kMaxRows);
        const QRectF within = path.boundingRect() & QRectF(-reach, -reach, 2 * reach, 2 * reach);
        return within.isValid() ? QRegion(within.toAlignedRect()) : QRegion();
    }
    QRegion pixels;
    pixels.setRects(bands.data(), int(bands.size()));
    return pixels;
}

QPainterPath pathOf(const QRegion& pixels) {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (const QRect& r : pixels) out.addRect(QRectF(r));
    return out;
}

QPainterPath unitedPixels(const std::vector<QPainterPath>& parts) {
    QRegion all;
    for (const QPainterPath& part : parts) all += pixelsIn(part);
    return pathOf(all);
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
    } else if (blend == 9) {
        // subtract: below - this = invert(invert(below) + this), the inversions over the whole
        // layer (where it is partly covered its premultiplied colour is what comes off).
        const QRect area(at, layer.size());
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(area, Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.drawImage(at, layer);
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.fillRect(area, Qt::white);
    } else {
        p.setCompositionMode(compositionFor(blend));
        p.drawImage(at, layer);
    }
}

}  // namespace platform::swf::render
