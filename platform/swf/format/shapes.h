#pragma once
// What the shape tags define: outlines as drawing commands grouped by the styles they are drawn
// with, and morph shapes as pairs of edges.

#include "platform/swf/format/types.h"

#include <cstdint>
#include <vector>

namespace platform::swf::format {

// A path in twips, as drawing commands.
struct PathOp {
    enum Kind : uint8_t { Move, Line, Quad } kind;
    int32_t x, y;    // end point
    int32_t cx, cy;  // control point (Quad)
};
using PathData = std::vector<PathOp>;

// Where a fill's contour begins and where it stops short of coming back there.
struct OpenContour {
    int32_t x0, y0, x1, y1;
};

// One style group of a shape: the styles in force and the outlines drawn with them, filled regions
// first, then lines, in this order.
struct ShapeLayer {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<PathData> fillPaths;  // one per fill style, its edges chained into contours
    std::vector<PathData> linePaths;  // one per line style
    // Per fill style (or none at all): the contours of fillPaths that do not close. The region is
    // the edges' own: such a contour is not closed by a straight edge back to its start.
    std::vector<std::vector<OpenContour>> openContours;
};

struct Shape {
    uint16_t id = 0;
    Rect bounds;
    bool nonZeroWinding = false;  // fill rule: even-odd unless the shape asks otherwise
    std::vector<ShapeLayer> layers;
};

// A shape that changes between two outlines as the placement's ratio goes from 0 to 65535.
struct MorphShape {
    struct Edge {
        int32_t x0, y0, x1, y1, cx, cy;  // twips; straight edges carry their midpoint as control
        bool curve;
    };
    struct Record {
        Edge start, end;
        unsigned fill0, fill1, line;
    };
    uint16_t id = 0;
    std::vector<FillStyle> startFills, endFills;
    std::vector<LineStyle> startLines, endLines;
    std::vector<Record> edges;
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::MorphShape;
using format::OpenContour;
using format::PathData;
using format::PathOp;
using format::Shape;
using format::ShapeLayer;

}  // namespace platform::swf
