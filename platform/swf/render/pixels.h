#pragma once
// Pixel work shared by the drawing files: colour transforms on premultiplied pictures, blend-mode
// compositing of finished layers, and the small conversions both sides need.

#include "platform/swf/model/movie.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <vector>

namespace platform::swf::render {

inline QTransform toQTransform(const Matrix& m) { return QTransform(m.sx, m.r0, m.r1, m.sy, m.tx, m.ty); }

inline uint8_t clamp8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// A colour transform as one lookup per channel value (straight, not premultiplied).
struct ChannelTables {
    uint8_t r[256], g[256], b[256], a[256];
    explicit ChannelTables(const ColorTransform& cx) {
        for (int c = 0; c < 256; ++c) {
            r[c] = clamp8(c * cx.mr / 256 + cx.ar);
            g[c] = clamp8(c * cx.mg / 256 + cx.ag);
            b[c] = clamp8(c * cx.mb / 256 + cx.ab);
            a[c] = clamp8(c * cx.ma / 256 + cx.aa);
        }
    }
};

// Applies `cx` to a premultiplied image in place.
void applyColorTransform(QImage& img, const ColorTransform& cx);

// `img` placed at the origin, grown to `area` by repeating its outermost rows and columns.
QImage extendEdges(const QImage& img, const QRect& area);

// `img` at half its size each way (rounded up), each pixel the mean of the 2x2 block it covers;
// an odd last row or column is averaged with itself. Premultiplied ARGB32 out.
QImage halved(const QImage& img);

// `img` smoothed as drawn by `toDevice` (its pixels to device pixels) over the device pixels of
// `area`: each pixel mixes the four pixels around the point its centre maps to, the fraction each
// way held in 8 bits and truncated; beyond the edges the picture repeats when `repeat`, else its
// edge pixels do. Premultiplied ARGB32 out, the size of `area`.
QImage smoothedOver(const QImage& img, const QTransform& toDevice, const QRect& area, bool repeat);

// The pixels whose centres lie in `path` (in the coordinates `toDevice` maps to device pixels), as
// whole-pixel rectangles in those coordinates, an edge through a centre counting to the region
// right of and below it: what filling without anti-aliasing covers. The outline is placed with
// the transform's offset in whole twips and its points in 256ths of a pixel; its curves are cut
// in its own space, `unitsPerPixel` of its units (twips, glyph units) counting as a pixel.
QPainterPath onPixelCentres(const QPainterPath& path, const QTransform& toDevice, double unitsPerPixel = 20);

// The pixels whose centres lie in `path` (device coordinates, its curves cut within a tenth of a
// pixel): for an outline of whole-pixel rectangles, as onPixelCentres gives, exactly their pixels. Masks are combined
// so at low quality: the painter's boolean operations on such outlines, whose rectangles share edges, cut streaks
// through them.
QRegion pixelsIn(const QPainterPath& path);
// `pixels` as an outline of whole-pixel rectangles.
QPainterPath pathOf(const QRegion& pixels);
// The pixels any of `parts` (device coordinates) lets through, as an outline.
QPainterPath unitedPixels(const std::vector<QPainterPath>& parts);

// `path` with its curves in the chords onPixelCentres takes for them.
QPainterPath inChords(const QPainterPath& path, double unitsPerPixel = 20);

// Each curve of `path` in the chords inChords takes for it, a subpath of its own (lines left
// out): where a stroke's chords meet within a curve.
QPainterPath curveChordRuns(const QPainterPath& path, double unitsPerPixel = 20);

// The outline of a line `width` wide along `path` with round joins, its curves cut as inChords cuts
// them: a band along each chord, rounded where chords of one curve meet; where the path's own
// segments meet and at its ends (round caps) the sixteen-sided polygon the reference pictures show.
QPainterPath roundJoinedLine(const QPainterPath& path, double width, Qt::PenCapStyle cap, double unitsPerPixel = 20);

// The area all of `parts` cover, each filled by its own rule: added together where they lie apart
// and share a rule, else united.
QPainterPath unitedParts(const std::vector<QPainterPath>& parts);

// True for the blend modes drawn through a layer of their own.
bool needsLayer(uint8_t blend);

// Composites a finished layer at `at` (device pixels, painter untransformed) in blend mode `blend`.
void compositeLayer(QPainter& p, QPoint at, const QImage& layer, uint8_t blend);

}  // namespace platform::swf::render
