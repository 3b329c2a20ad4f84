#pragma once
// Outlines of shapes, morph shapes and glyphs: their style and edge records decoded, and edges
// linked into closed contours by fill (open chains kept apart). The movie's total of edges is
// the caller's: every walk asks the budget how many edges it may read and tells it how many it read.

#include "platform/swf/format/fonts_text.h"
#include "platform/swf/format/shapes.h"
#include "platform/swf/format/tag_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace platform::swf::format {

// One edge of an outline (twips); a straight edge carries its midpoint as control point.
struct OutlineEdge {
    int32_t x0, y0, x1, y1, cx, cy;
    bool curve;
    OutlineEdge reversed() const { return {x1, y1, x0, y0, cx, cy, curve}; }
};

// Gathers the edges of one layer (a set of styles) by fill and by line, and closes it into a
// ShapeLayer: fills as contours, lines as paths in drawing order.
struct LayerBuilder {
    ShapeLayer layer;
    std::vector<std::vector<OutlineEdge>> fillEdges;
    std::vector<std::pair<int32_t, int32_t>> lineEnds;  // last point of each line path

    void begin(std::vector<FillStyle> fills, std::vector<LineStyle> lines);
    // `fill0` and `fill1` (left and right of the edge) and `line` count from 1; 0 for none.
    void add(const OutlineEdge& e, unsigned fill0, unsigned fill1, unsigned line);
    // Appends the layer to `out` when it holds anything, and starts an empty one.
    void finish(std::vector<ShapeLayer>& out);
};

// The caller's count of the movie's edges.
class EdgeBudget {
public:
    virtual ~EdgeBudget() = default;
    // Edges the next outline may have (0: none left).
    virtual uint32_t room() const = 0;
    // Counts an outline's `edges`; true when the total (not the outline's own cap or damage)
    // stopped its walk, and then says so once (over()).
    virtual bool spend(uint64_t edges, bool walked) = 0;
    // Says once that outlines were left out for want of edges.
    virtual void over() = 0;
};

enum class OutlineRead {
    Read,
    Damaged,        // read as far as it goes: what came before the damage stands
    DamagedHead,    // the bounds or the head cut short: nothing stands
    DamagedStyles,  // the styles cut short: nothing stands
    NoRoom,         // no edges left (the budget was told): nothing stands
    Cut,            // the total ran out during the walk: nothing stands
};

// DefineShape .. DefineShape4.
OutlineRead readShape(const Tag& tag, EdgeBudget& budget, Shape& shape);
// DefineMorphShape and DefineMorphShape2.
OutlineRead readMorph(const Tag& tag, EdgeBudget& budget, MorphShape& morph);
// DefineFont, DefineFont2 and DefineFont3, at most `maxGlyphs` glyphs. `damaged` is told, with
// the font's id, of a damaged head (`glyph` false, before any outline is read) and of each
// damaged glyph outline.
Font readFont(const Tag& tag, size_t maxGlyphs, EdgeBudget& budget,
              const std::function<void(uint16_t fontId, bool glyph)>& damaged);

}  // namespace platform::swf::format
