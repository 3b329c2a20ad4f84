// Shape, morph shape and glyph outlines (decoded in format/outlines.cpp) under the movie's edge
// total, and morph shapes at a ratio.
#include "platform/swf/model/movie.h"

#include "platform/swf/format/outlines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace platform::swf {

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }
// Rounds to the nearest whole number, with halves going away from zero: 0 to 3 at t = 0.5 gives
// 1.5, which becomes 2. Since morphAt keeps t in 0..1, the result stays between a and b and fits
// back into int32.
int32_t lerpi(int32_t a, int32_t b, double t) { return int32_t(std::lround(lerp(a, b, t))); }
// Rounds and clamps to 0..255. It is used for gradient stop ratios, which round where colour
// levels floor.
uint8_t lerp8(uint8_t a, uint8_t b, double t) { return uint8_t(std::clamp(std::lround(lerp(a, b, t)), 0L, 255L)); }
// A morph's colours drop the fraction of the mix.
uint8_t lerpLevel(uint8_t a, uint8_t b, double t) { return uint8_t(std::clamp(std::floor(lerp(a, b, t)), 0.0, 255.0)); }
// Each channel, alpha included, is floored on its own. For example, red going from 0 to 255 at t =
// 0.5 gives 127.5, which becomes 127.
Rgba lerpColor(Rgba a, Rgba b, double t) {
    return {lerpLevel(a.r, b.r, t), lerpLevel(a.g, b.g, t), lerpLevel(a.b, b.b, t), lerpLevel(a.a, b.a, t)};
}
// Each of the six entries is mixed on its own with no rounding, so scale and rotation change
// linearly rather than by angle.
Matrix lerpMatrix(const Matrix& a, const Matrix& b, double t) {
    return {lerp(a.sx, b.sx, t), lerp(a.r0, b.r0, t), lerp(a.r1, b.r1, t),
            lerp(a.sy, b.sy, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
}
// The result starts as a copy of the start style, so everything not mixed here (the style's kind
// included) comes from the start.
FillStyle lerpFill(const FillStyle& a, const FillStyle& b, double t) {
    FillStyle f = a;
    f.color = lerpColor(a.color, b.color, t);
    f.matrix = lerpMatrix(a.matrix, b.matrix, t);
    f.gradient.focal = lerp(a.gradient.focal, b.gradient.focal, t);
    // Stops are paired by index. When the end has fewer stops, the extra start stops keep their
    // start values. When the end has more, its extra stops are ignored.
    for (size_t i = 0; i < f.gradient.stops.size() && i < b.gradient.stops.size(); ++i) {
        f.gradient.stops[i].ratio = lerp8(a.gradient.stops[i].ratio, b.gradient.stops[i].ratio, t);
        f.gradient.stops[i].color = lerpColor(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
    }
    return f;
}

}  // namespace

// The movie's total of edges as the outline readers spend it.
class Movie::Edges final : public format::EdgeBudget {
public:
    // Holds a reference to the movie, so it must not outlive it; each parse call makes one on its
    // stack.
    explicit Edges(Movie& movie) : movie_(movie) {}
    uint32_t room() const override { return movie_.edgeRoom(); }
    // A true result means the movie's whole total, not the shape's own limit, ran out (see
    // spendEdges).
    bool spend(uint64_t edges, bool walked) override { return movie_.spendEdges(edges, walked); }
    // Raises the movie's one-time warning about the edge total.
    void over() override { movie_.edgesOver(); }

private:
    Movie& movie_;
};

// A damaged head or damaged styles drop the shape with a warning. NoRoom and Cut drop it with no
// warning here. Damaged outlines are kept with a warning. A later shape with the same id replaces
// the earlier one.
void Movie::parseShape(const Tag& tag) {
    Edges edges(*this);
    Shape shape;
    switch (format::readShape(tag, edges, shape)) {
    case format::OutlineRead::DamagedHead: warnings_.push_back("damaged shape"); return;
    case format::OutlineRead::DamagedStyles: warnings_.push_back("damaged shape styles"); return;
    case format::OutlineRead::NoRoom:
    case format::OutlineRead::Cut: return;
    case format::OutlineRead::Damaged: warnings_.push_back("shape " + std::to_string(shape.id) + " damaged"); break;
    case format::OutlineRead::Read: break;
    }
    shapes_[shape.id] = std::move(shape);
}

// Same handling as parseShape, except that head and style damage share one warning.
void Movie::parseMorph(const Tag& tag) {
    Edges edges(*this);
    MorphShape ms;
    switch (format::readMorph(tag, edges, ms)) {
    case format::OutlineRead::DamagedHead:
    case format::OutlineRead::DamagedStyles: warnings_.push_back("damaged morph shape"); return;
    case format::OutlineRead::NoRoom:
    case format::OutlineRead::Cut: return;
    case format::OutlineRead::Damaged: warnings_.push_back("morph shape " + std::to_string(ms.id) + " damaged"); break;
    case format::OutlineRead::Read: break;
    }
    morphs_[ms.id] = std::move(ms);
}

// The font is stored even when damaged. The callback warns once for each damaged font or glyph,
// naming the id. The reader is held to limits_.maxGlyphs glyphs.
void Movie::parseFont(const Tag& tag) {
    Edges edges(*this);
    Font font = format::readFont(tag, limits_.maxGlyphs, edges, [&](uint16_t id, bool glyph) {
        warnings_.push_back((glyph ? "glyph of font " : "font ") + std::to_string(id) + " damaged");
    });
    fonts_[font.id] = std::move(font);
}

// The total is blamed only when the spend is not walked, what is left is already under the
// per-shape maximum, and n uses it all up. With a maximum of 1000, 400 left and n = 400, it
// returns true and warns. With 5000 left and n = 6000, it returns false. In both cases the count
// drops to zero without wrapping, because of the min.
bool Movie::spendEdges(uint64_t n, bool walked) {
    bool byTotal = !walked && edgesLeft_ < limits_.maxEdgesPerShape && n >= edgesLeft_;
    edgesLeft_ -= std::min(n, edgesLeft_);
    if (byTotal) edgesOver();
    return byTotal;
}

// edgesWarned_ keeps this to one warning per movie.
void Movie::edgesOver() {
    if (edgesWarned_) return;
    edgesWarned_ = true;
    warnings_.push_back("the movie's outlines have more than " + std::to_string(limits_.maxMovieEdges) +
                        " edges in all: the rest are left out");
}

std::optional<Shape> Movie::morphAt(uint16_t id, uint16_t ratio) const {
    const MorphShape* ms = morph(id);
    if (!ms) return std::nullopt;
    // Ratio 0 gives the start, 65535 gives the end, and 32768 gives just over halfway.
    double t = ratio / 65535.0;
    // Fills are paired by index, so the shorter of the two lists sets how many there are.
    std::vector<FillStyle> fills;
    for (size_t i = 0; i < ms->startFills.size() && i < ms->endFills.size(); ++i)
        fills.push_back(lerpFill(ms->startFills[i], ms->endFills[i], t));
    std::vector<LineStyle> lines;
    for (size_t i = 0; i < ms->startLines.size() && i < ms->endLines.size(); ++i) {
        LineStyle l = ms->startLines[i];
        const LineStyle& e = ms->endLines[i];
        // Width is rounded to whole units. A line's fill is mixed only when the start line has
        // one.
        l.width = uint16_t(std::lround(lerp(l.width, e.width, t)));
        l.color = lerpColor(l.color, e.color, t);
        if (l.hasFill) l.fill = lerpFill(l.fill, e.fill, t);
        lines.push_back(l);
    }
    // begin must take the styles before any edge is added, and finish comes last.
    format::LayerBuilder builder;
    builder.begin(std::move(fills), std::move(lines));
    // Edges that met at the start keep meeting: interpolated end points are shared by value.
    for (const auto& r : ms->edges) {
        format::OutlineEdge e{lerpi(r.start.x0, r.end.x0, t),
                              lerpi(r.start.y0, r.end.y0, t),
                              lerpi(r.start.x1, r.end.x1, t),
                              lerpi(r.start.y1, r.end.y1, t),
                              lerpi(r.start.cx, r.end.cx, t),
                              lerpi(r.start.cy, r.end.cy, t),
                              r.start.curve};
        // Style indices come from the record as stored; they are never mixed.
        builder.add(e, r.fill0, r.fill1, r.line);
    }
    Shape shape;
    shape.id = id;
    builder.finish(shape.layers);
    // The outline's own bounds at this ratio (control points included) and half the widest line
    // round them: a picture cached from them holds the whole shape.
    bool any = false;
    // Held in 64 bits so that adding the padding cannot overflow before clampTwips.
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const auto& r : ms->edges) {
        const int32_t xs[3] = {lerpi(r.start.x0, r.end.x0, t), lerpi(r.start.x1, r.end.x1, t),
                               lerpi(r.start.cx, r.end.cx, t)};
        const int32_t ys[3] = {lerpi(r.start.y0, r.end.y0, t), lerpi(r.start.y1, r.end.y1, t),
                               lerpi(r.start.cy, r.end.cy, t)};
        // The control point counts even for an edge whose curve flag is off.
        for (int k = 0; k < 3; ++k) {
            // The first point seeds the box, so the box never takes in a spurious origin.
            if (!any) {
                x0 = x1 = xs[k];
                y0 = y1 = ys[k];
                any = true;
            }
            x0 = std::min<int64_t>(x0, xs[k]);
            x1 = std::max<int64_t>(x1, xs[k]);
            y0 = std::min<int64_t>(y0, ys[k]);
            y1 = std::max<int64_t>(y1, ys[k]);
        }
    }
    int64_t pad = 0;
    for (const ShapeLayer& layer : shape.layers)
        for (const LineStyle& l : layer.lines) pad = std::max<int64_t>(pad, (l.width + 1) / 2);
    auto clampTwips = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // With no edges, the bounds keep the value a fresh Shape has.
    if (any)
        shape.bounds = Rect{clampTwips(x0 - pad), clampTwips(x1 + pad), clampTwips(y0 - pad), clampTwips(y1 + pad)};
    return shape;
}

}  // namespace platform::swf
