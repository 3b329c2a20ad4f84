/*
 * Turns shape, morph shape and font tags into outline paths. walkShapeRecords reads the packed
 * shape records and hands each edge, with the fill and line indices in force, to a callback; for
 * shapes and glyphs a LayerBuilder sorts edges per fill and per line and, on finish, links each
 * fill's edges into contours, keeping note of chains that do not close. A shape starts a new layer
 * wherever a record brings new styles. Every edge read is charged to a shared EdgeBudget: when its
 * room is zero a tag is refused, and a walk stopped by it is reported apart from real damage.
 */
#include "platform/swf/format/outlines.h"

#include "platform/swf/format/bit_reader.h"
#include "platform/swf/format/records.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace platform::swf::format {

namespace {

struct StyleContext {
    // Set from the tag code; decides RGB or RGBA colours and whether line styles carry the version
    // 4 cap, join and fill fields.
    int shapeVersion;  // 1..4
};

FillStyle readFillStyle(BitReader& b, const StyleContext& ctx) {
    FillStyle f;
    uint8_t type = u8(b);
    switch (type) {
    case 0x00:
        f.kind = FillKind::Solid;
        f.color = ctx.shapeVersion >= 3 ? readRgba(b) : readRgb(b);
        break;
    case 0x10:
    case 0x12:
    case 0x13: {
        f.kind = type == 0x10 ? FillKind::Linear : type == 0x12 ? FillKind::Radial : FillKind::Focal;
        f.matrix = readMatrix(b);
        uint8_t head = u8(b);
        // The head byte packs spread in bits 7-6, interpolation in bits 5-4 and the stop count in
        // bits 3-0; 0x52 gives Reflect, Linear and 2 stops. A spread of 3 falls back to Pad.
        unsigned spread = head >> 6, interp = (head >> 4) & 3, count = head & 15;
        f.gradient.spread = spread == 1 ? SpreadMode::Reflect : spread == 2 ? SpreadMode::Repeat : SpreadMode::Pad;
        f.gradient.interpolation = interp == 1 ? InterpolationMode::Linear : InterpolationMode::Normal;
        for (unsigned i = 0; i < count; ++i) {
            GradientStop s;
            s.ratio = u8(b);
            s.color = ctx.shapeVersion >= 3 ? readRgba(b) : readRgb(b);
            f.gradient.stops.push_back(s);
        }
        // The focal point is signed 8.8 fixed point: 0xFF80 reads as -128 and gives -0.5; values
        // beyond ±1 are clamped.
        if (type == 0x13) f.gradient.focal = std::clamp(int16_t(u16(b)) / 256.0, -1.0, 1.0);
        break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        f.kind = FillKind::Bitmap;
        f.bitmapId = u16(b);
        f.matrix = readMatrix(b);
        // 0x40 and 0x42 repeat the bitmap, 0x40 and 0x41 smooth it.
        f.repeat = type == 0x40 || type == 0x42;
        f.smooth = type == 0x40 || type == 0x41;
        break;
    default:
        // An unknown fill kind leaves the rest of the record unreadable; draw it as a plain colour.
        f.kind = FillKind::Solid;
        f.color = {0, 0, 0, 0};
        break;
    }
    return f;
}

bool readStyles(BitReader& b, const StyleContext& ctx, std::vector<FillStyle>& fills, std::vector<LineStyle>& lines,
                size_t end) {
    fills.clear();
    lines.clear();
    unsigned count = u8(b);
    // A count byte of 0xFF means the real count follows as 16 bits.
    if (count == 0xFF) count = u16(b);
    // Stops early on an overrun or once the reader is past `end`, so a huge count on a short body
    // cannot keep pushing default styles.
    for (unsigned i = 0; i < count && !b.overrun() && b.bytePos() <= end; ++i) fills.push_back(readFillStyle(b, ctx));
    count = u8(b);
    if (count == 0xFF) count = u16(b);
    for (unsigned i = 0; i < count && !b.overrun() && b.bytePos() <= end; ++i) {
        LineStyle l;
        l.width = u16(b);
        if (ctx.shapeVersion >= 4) {
            // Cap and join values above 2 are clamped to 2.
            l.startCap = CapStyle(std::min(b.ub(2), 2u));
            unsigned join = b.ub(2);
            l.join = JoinStyle(std::min(join, 2u));
            l.hasFill = b.ub(1);
            l.noHScale = b.ub(1);
            l.noVScale = b.ub(1);
            l.pixelHinting = b.ub(1);
            b.ub(5);
            l.noClose = b.ub(1);
            l.endCap = CapStyle(std::min(b.ub(2), 2u));
            // The miter limit is 8.8 fixed point and only present for join 2.
            if (join == 2) l.miterLimit = u16(b) / 256.0;
            if (l.hasFill) {
                l.fill = readFillStyle(b, ctx);
                // A line drawn with a fill takes the fill's colour when it is solid, otherwise
                // opaque black.
                l.color = l.fill.kind == FillKind::Solid ? l.fill.color : Rgba{0, 0, 0, 255};
            } else {
                l.color = readRgba(b);
            }
        } else {
            l.color = ctx.shapeVersion >= 3 ? readRgba(b) : readRgb(b);
        }
        lines.push_back(l);
    }
    return !b.overrun();
}

// x fills the high 32 bits and y the low ones; the casts keep negative coordinates' bit patterns,
// so distinct points never share a key.
uint64_t pointKey(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }

// Only the end point (and control point) is appended: the edge is taken to start where the path
// already stands.
void appendEdge(PathData& p, const OutlineEdge& e) {
    if (e.curve) p.push_back({PathOp::Quad, e.x1, e.y1, e.cx, e.cy});
    else p.push_back({PathOp::Line, e.x1, e.y1, 0, 0});
}

// Chains the edges of one fill into contours: each edge's end meets the next one's start. A chain
// that cannot get back to its start goes to `open`.
PathData linkContours(const std::vector<OutlineEdge>& edges, std::vector<OpenContour>& open) {
    PathData out;
    if (edges.empty()) return out;
    // A multimap, since several edges of one fill may start at the same point.
    std::unordered_multimap<uint64_t, size_t> byStart;
    byStart.reserve(edges.size() * 2);
    for (size_t i = 0; i < edges.size(); ++i) byStart.emplace(pointKey(edges[i].x0, edges[i].y0), i);
    std::vector<bool> used(edges.size(), false);
    out.reserve(edges.size() + 8);
    // Each edge not yet used starts a new contour with a Move; at a junction the first unused edge
    // found is followed.
    for (size_t first = 0; first < edges.size(); ++first) {
        if (used[first]) continue;
        const OutlineEdge& f = edges[first];
        out.push_back({PathOp::Move, f.x0, f.y0, 0, 0});
        size_t cur = first;
        for (;;) {
            used[cur] = true;
            const OutlineEdge& e = edges[cur];
            appendEdge(out, e);
            if (e.x1 == f.x0 && e.y1 == f.y0) break;
            auto range = byStart.equal_range(pointKey(e.x1, e.y1));
            size_t next = SIZE_MAX;
            for (auto it = range.first; it != range.second; ++it) {
                if (!used[it->second]) {
                    next = it->second;
                    break;
                }
            }
            // The chain's edges stay in the path unclosed; its start and end points are recorded
            // so the gap is known.
            if (next == SIZE_MAX) {
                open.push_back({f.x0, f.y0, e.x1, e.y1});
                break;
            }
            cur = next;
        }
    }
    return out;
}

// Walks SHAPE records, calling `edge` for each edge with the styles in force and `styles` where a
// record brings new styles (it reads them; false when it cannot, or when the shape may have none).
// A straight edge gets its midpoint as control point. False when damaged.
template <class OnEdge, class OnStyles>
bool walkShapeRecords(BitReader& b, uint32_t maxEdges, OnEdge edge, OnStyles styles) {
    b.align();
    // Bit widths of the fill and line indices; positions start at the origin.
    unsigned fillBits = b.ub(4), lineBits = b.ub(4);
    int32_t x = 0, y = 0;
    unsigned fill0 = 0, fill1 = 0, line = 0;
    uint32_t count = 0;
    for (;;) {
        if (b.overrun()) return false;
        if (b.ub(1) == 0) {
            unsigned flags = b.ub(5);
            // A style-change record with no flags is the end record.
            if (flags == 0) return true;
            if (flags & 1) {
                unsigned n = b.ub(5);
                x = b.sb(n);
                // Flag 1 is an absolute move; flags 2, 4 and 8 set fill 0, fill 1 and the line,
                // and flag 16 brings new style tables.
                y = b.sb(n);
            }
            if (flags & 2) fill0 = b.ub(fillBits);
            if (flags & 4) fill1 = b.ub(fillBits);
            if (flags & 8) line = b.ub(lineBits);
            if (flags & 16) {
                if (!styles(b)) return false;
                // New styles are followed by new index widths, and all indices fall back to 0
                // until set again.
                b.align();
                fillBits = b.ub(4);
                lineBits = b.ub(4);
                fill0 = fill1 = line = 0;
            }
        } else {
            // Checked before the edge is read: one edge past maxEdges stops the walk with false.
            if (++count > maxEdges) return false;
            bool straight = b.ub(1);
            // Each delta is this many bits: a field of 3 gives 5-bit deltas.
            unsigned n = b.ub(4) + 2;
            MorphShape::Edge e{x, y, x, y, x, y, !straight};
            if (straight) {
                // A general line has both deltas; otherwise the next flag picks a vertical line
                // (dy only) or a horizontal one (dx only).
                if (b.ub(1)) {
                    e.x1 = x + b.sb(n);
                    e.y1 = y + b.sb(n);
                } else if (b.ub(1)) {
                    e.y1 = y + b.sb(n);
                } else {
                    e.x1 = x + b.sb(n);
                }
                // Integer halves rounded toward zero: an edge from (0,0) to (7,3) gets control
                // point (3,1).
                e.cx = x + (e.x1 - x) / 2;
                e.cy = y + (e.y1 - y) / 2;
            } else {
                // The control point is relative to the start and the anchor relative to the
                // control point.
                e.cx = x + b.sb(n);
                e.cy = y + b.sb(n);
                e.x1 = e.cx + b.sb(n);
                e.y1 = e.cy + b.sb(n);
            }
            // An edge whose bits ran out is not delivered.
            if (b.overrun()) return false;
            edge(e, fill0, fill1, line);
            x = e.x1;
            y = e.y1;
        }
    }
}

// Morph shapes and glyphs bring no new styles.
bool noNewStyles(BitReader&) { return false; }

// The same fill codes as readFillStyle, with each part stored twice, start then end, and colours
// always RGBA; each gradient stop's start and end halves come interleaved.
void readMorphFill(BitReader& b, FillStyle& start, FillStyle& end) {
    uint8_t type = u8(b);
    switch (type) {
    case 0x00:
        start.kind = end.kind = FillKind::Solid;
        start.color = readRgba(b);
        end.color = readRgba(b);
        break;
    case 0x10:
    case 0x12:
    case 0x13: {
        start.kind = end.kind = type == 0x10 ? FillKind::Linear : type == 0x12 ? FillKind::Radial : FillKind::Focal;
        start.matrix = readMatrix(b);
        end.matrix = readMatrix(b);
        uint8_t head = u8(b);
        unsigned count = head & 15;
        for (unsigned i = 0; i < count; ++i) {
            GradientStop s, e;
            s.ratio = u8(b);
            s.color = readRgba(b);
            e.ratio = u8(b);
            e.color = readRgba(b);
            start.gradient.stops.push_back(s);
            end.gradient.stops.push_back(e);
        }
        if (type == 0x13) {
            start.gradient.focal = std::clamp(int16_t(u16(b)) / 256.0, -1.0, 1.0);
            end.gradient.focal = std::clamp(int16_t(u16(b)) / 256.0, -1.0, 1.0);
        }
        break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        start.kind = end.kind = FillKind::Bitmap;
        start.bitmapId = end.bitmapId = u16(b);
        start.matrix = readMatrix(b);
        end.matrix = readMatrix(b);
        start.repeat = end.repeat = type == 0x40 || type == 0x42;
        start.smooth = end.smooth = type == 0x40 || type == 0x41;
        break;
    default:
        start.kind = end.kind = FillKind::Solid;
        start.color = end.color = {0, 0, 0, 0};
        break;
    }
}

}  // namespace

// Must be called before add. lineEnds starts at INT32_MIN so each line's first edge always gets a
// Move.
void LayerBuilder::begin(std::vector<FillStyle> fills, std::vector<LineStyle> lines) {
    layer.fills = std::move(fills);
    layer.lines = std::move(lines);
    fillEdges.assign(layer.fills.size(), {});
    layer.linePaths.assign(layer.lines.size(), {});
    lineEnds.assign(layer.lines.size(), {INT32_MIN, INT32_MIN});
}

void LayerBuilder::add(const OutlineEdge& e, unsigned fill0, unsigned fill1, unsigned line) {
    // An edge with the same fill on both sides bounds neither, so it adds nothing to the fills.
    if (fill0 != fill1) {
        if (fill1 >= 1 && fill1 <= fillEdges.size()) fillEdges[fill1 - 1].push_back(e);
        // The fill 0 side gets the edge reversed, so every fill receives its edges running one way
        // round; index 0 or an index past the table is ignored.
        if (fill0 >= 1 && fill0 <= fillEdges.size()) fillEdges[fill0 - 1].push_back(e.reversed());
    }
    if (line >= 1 && line <= layer.linePaths.size()) {
        auto& p = layer.linePaths[line - 1];
        auto& last = lineEnds[line - 1];
        // A Move is added only where an edge does not continue from the end of the last edge on
        // the same line.
        if (last.first != e.x0 || last.second != e.y0) p.push_back({PathOp::Move, e.x0, e.y0, 0, 0});
        appendEdge(p, e);
        last = {e.x1, e.y1};
    }
}

void LayerBuilder::finish(std::vector<ShapeLayer>& out) {
    layer.fillPaths.clear();
    // One open-contour list and one fill path per fill, including fills with no edges, so indices
    // match the fill table.
    layer.openContours.assign(fillEdges.size(), {});
    bool any = false;
    for (size_t i = 0; i < fillEdges.size(); ++i) {
        layer.fillPaths.push_back(linkContours(fillEdges[i], layer.openContours[i]));
        any = any || !fillEdges[i].empty();
    }
    for (auto& p : layer.linePaths) any = any || !p.empty();
    // A layer with no fill edges and no line paths is dropped; the builder is then reset and needs
    // begin again.
    if (any) out.push_back(std::move(layer));
    layer = {};
    fillEdges.clear();
    lineEnds.clear();
}

OutlineRead readShape(const Tag& tag, EdgeBudget& budget, Shape& shape) {
    // Any code other than the first three is read as version 4.
    StyleContext ctx{tag.code == tag::DefineShape    ? 1
                     : tag.code == tag::DefineShape2 ? 2
                     : tag.code == tag::DefineShape3 ? 3
                                                     : 4};
    auto body = tag.body;
    size_t end = body.size();
    BitReader b(body);
    shape.id = u16(b);
    // readRect returns the offset after the rectangle, or nothing when it is cut off; the bit
    // reader restarts there.
    auto afterBounds = readRect(body, b.bytePos(), shape.bounds);
    if (!afterBounds) return OutlineRead::DamagedHead;
    b = BitReader(body, *afterBounds);
    if (ctx.shapeVersion == 4) {
        Rect edgeBounds;
        auto afterEdge = readRect(body, b.bytePos(), edgeBounds);
        if (!afterEdge) return OutlineRead::DamagedHead;
        b = BitReader(body, *afterEdge);
        // The flags byte: 5 skipped bits, the winding flag, then 2 more skipped bits.
        b.ub(5);
        shape.nonZeroWinding = b.ub(1);
        b.ub(2);
    }
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    if (!readStyles(b, ctx, fills, lines, end)) return OutlineRead::DamagedStyles;
    // The styles are read but no edge is, when the budget is already used up.
    if (budget.room() == 0) {
        budget.over();
        return OutlineRead::NoRoom;
    }
    LayerBuilder builder;
    builder.begin(std::move(fills), std::move(lines));
    uint64_t edges = 0;
    auto edge = [&](const MorphShape::Edge& e, unsigned fill0, unsigned fill1, unsigned line) {
        ++edges;
        builder.add({e.x0, e.y0, e.x1, e.y1, e.cx, e.cy, e.curve}, fill0, fill1, line);
    };
    auto newStyles = [&](BitReader& r) {
        // A version 1 shape may not bring new styles; returning false stops the walk as damaged.
        if (ctx.shapeVersion < 2) return false;
        // The layer so far is closed before the new tables replace it.
        builder.finish(shape.layers);
        if (!readStyles(r, ctx, fills, lines, end)) return false;
        builder.begin(std::move(fills), std::move(lines));
        return true;
    };
    bool walked = walkShapeRecords(b, budget.room(), edge, newStyles);
    // spend returns true when the budget cut the walk, so only a walk that failed for another
    // reason counts as damage; the edges read are kept either way.
    bool damaged = !budget.spend(edges, walked) && !walked;
    builder.finish(shape.layers);
    return damaged ? OutlineRead::Damaged : OutlineRead::Read;
}

OutlineRead readMorph(const Tag& tag, EdgeBudget& budget, MorphShape& ms) {
    bool v2 = tag.code == tag::DefineMorphShape2;
    auto body = tag.body;
    BitReader b(body);
    ms.id = u16(b);
    Rect r;
    size_t pos = b.bytePos();
    // A version 2 morph has four rectangles (bounds and edge bounds for start and end), a version
    // 1 morph two.
    for (int i = 0; i < (v2 ? 4 : 2); ++i) {
        auto next = readRect(body, pos, r);
        if (!next) return OutlineRead::DamagedHead;
        pos = *next;
    }
    b = BitReader(body, pos);
    if (v2) u8(b);  // stroke scaling flags
    uint32_t offset = u32(b);
    // The offset to the end edges counts from the byte after the offset field.
    size_t endEdgesAt = b.bytePos() + offset;
    unsigned count = u8(b);
    if (count == 0xFF) count = u16(b);
    for (unsigned i = 0; i < count && !b.overrun(); ++i) {
        FillStyle s, e;
        readMorphFill(b, s, e);
        ms.startFills.push_back(s);
        ms.endFills.push_back(e);
    }
    count = u8(b);
    if (count == 0xFF) count = u16(b);
    for (unsigned i = 0; i < count && !b.overrun(); ++i) {
        LineStyle s, e;
        s.width = u16(b);
        e.width = u16(b);
        if (v2) {
            s.startCap = e.startCap = CapStyle(std::min(b.ub(2), 2u));
            unsigned join = b.ub(2);
            s.join = e.join = JoinStyle(std::min(join, 2u));
            bool hasFill = b.ub(1);
            s.noHScale = e.noHScale = b.ub(1);
            s.noVScale = e.noVScale = b.ub(1);
            s.pixelHinting = e.pixelHinting = b.ub(1);
            b.ub(5);
            s.noClose = e.noClose = b.ub(1);
            s.endCap = e.endCap = CapStyle(std::min(b.ub(2), 2u));
            if (join == 2) s.miterLimit = e.miterLimit = u16(b) / 256.0;
            if (hasFill) {
                s.hasFill = e.hasFill = true;
                readMorphFill(b, s.fill, e.fill);
                s.color = s.fill.kind == FillKind::Solid ? s.fill.color : Rgba{0, 0, 0, 255};
                e.color = e.fill.kind == FillKind::Solid ? e.fill.color : Rgba{0, 0, 0, 255};
            } else {
                s.color = readRgba(b);
                e.color = readRgba(b);
            }
        } else {
            s.color = readRgba(b);
            e.color = readRgba(b);
        }
        ms.startLines.push_back(s);
        ms.endLines.push_back(e);
    }
    if (b.overrun()) return OutlineRead::DamagedStyles;
    if (budget.room() == 0) {
        budget.over();
        return OutlineRead::NoRoom;
    }
    std::vector<MorphShape::Record> starts;
    bool okStart = walkShapeRecords(
        b, budget.room(),
        [&](const MorphShape::Edge& e, unsigned f0, unsigned f1, unsigned l) {
            // Each start edge is stored twice until its end edge is matched below.
            starts.push_back({e, e, f0, f1, l});
        },
        noNewStyles);
    bool cut = budget.spend(starts.size(), okStart);
    std::vector<MorphShape::Edge> ends;
    bool okEnd = false;
    // The end edges are read only when their offset lands inside the body and the start walk was
    // not cut; otherwise okEnd stays false and the morph counts as damaged.
    if (endEdgesAt < body.size() && !cut) {
        BitReader eb(body, endEdgesAt);
        okEnd = walkShapeRecords(
            eb, budget.room(), [&](const MorphShape::Edge& e, unsigned, unsigned, unsigned) { ends.push_back(e); },
            noNewStyles);
        cut = budget.spend(ends.size(), okEnd);
    }
    if (cut) return OutlineRead::Cut;  // left out: what was read is no morph
    // Unequal edge counts mark the morph damaged, but pairs up to the shorter list are still kept.
    bool damaged = !okStart || !okEnd || starts.size() != ends.size();
    size_t n = std::min(starts.size(), ends.size());
    for (size_t i = 0; i < n; ++i) {
        starts[i].end = ends[i];
        // A straight edge meeting a curve morphs as a curve.
        starts[i].start.curve = starts[i].end.curve = starts[i].start.curve || ends[i].curve;
        ms.edges.push_back(starts[i]);
    }
    return damaged ? OutlineRead::Damaged : OutlineRead::Read;
}

Font readFont(const Tag& tag, size_t maxGlyphs, EdgeBudget& budget,
              const std::function<void(uint16_t fontId, bool glyph)>& damaged) {
    auto body = tag.body;
    ByteReader r(body);
    Font font;
    font.id = r.u16();
    size_t tableStart = 0;
    std::vector<uint32_t> offsets;
    size_t glyphsEnd = body.size();
    if (tag.code == tag::DefineFont) {
        tableStart = r.pos();
        uint16_t first = r.u16();
        // The first offset also gives the table's length, two bytes per glyph: a first offset of
        // 20 means 10 glyphs.
        size_t count = first / 2;
        if (r.overrun() || count == 0) return font;
        offsets.push_back(first);
        for (size_t i = 1; i < count && !r.overrun(); ++i) offsets.push_back(r.u16());
    } else {
        font.emSize = tag.code == tag::DefineFont3 ? 20480 : 1024;
        uint8_t flags = r.u8();
        bool wideOffsets = flags & 0x08;
        r.u8();  // language
        size_t nameLength = r.u8();
        // The name is taken only when it fits wholly inside the body, then trailing zero bytes are
        // trimmed.
        if (r.pos() + nameLength <= body.size())
            font.name.assign(reinterpret_cast<const char*>(body.data()) + r.pos(), nameLength);
        r.skip(nameLength);
        while (!font.name.empty() && font.name.back() == 0) font.name.pop_back();
        uint16_t count = r.u16();
        tableStart = r.pos();
        for (size_t i = 0; i < count && !r.overrun(); ++i) offsets.push_back(wideOffsets ? r.u32() : r.u16());
        uint32_t codeTable = wideOffsets ? r.u32() : r.u16();
        // The code table offset counts from the offset table's start and marks where the glyph
        // shapes end; when it points outside the body, no codes or layout are read and the glyphs
        // may run to the body's end.
        if (!r.overrun() && tableStart + codeTable <= body.size()) {
            glyphsEnd = tableStart + codeTable;
            // The code table, then the layout when the font has one.
            ByteReader c(body);
            c.skip(glyphsEnd);
            bool wideCodes = flags & 0x04;
            // Codes are 16 bits each with flag 0x04, 8 bits otherwise.
            for (size_t i = 0; i < offsets.size() && !c.overrun(); ++i)
                font.codes.push_back(wideCodes ? c.u16() : c.u8());
            if (flags & 0x80) {
                font.ascent = c.u16();
                font.descent = c.u16();
                font.leading = int16_t(c.u16());
                for (size_t i = 0; i < offsets.size() && !c.overrun(); ++i) font.advances.push_back(int16_t(c.u16()));
                // Each glyph's bounds, then the kerning pairs.
                size_t at = c.pos();
                Rect unused;
                // Glyph bounds are bit-packed with varying sizes, so they are stepped over one by
                // one to reach the kerning table; a cut-off rectangle stops the stepping.
                for (size_t i = 0; i < offsets.size() && !c.overrun(); ++i) {
                    auto next = readRect(body, at, unused);
                    if (!next) break;
                    at = *next;
                }
                ByteReader k(body);
                k.skip(at);
                const uint16_t pairs = k.u16();
                for (size_t i = 0; i < pairs && !k.overrun(); ++i) {
                    uint32_t a = wideCodes ? k.u16() : k.u8(), b = wideCodes ? k.u16() : k.u8();
                    int16_t adjust = int16_t(k.u16());
                    // A pair cut off by the end of the body is dropped.
                    if (!k.overrun()) font.kerning[{a, b}] = adjust;
                }
            }
            if (c.overrun()) {
                font.codes.resize(std::min(font.codes.size(), offsets.size()));
                // Advances are kept only when there is one per glyph.
                if (font.advances.size() < offsets.size()) font.advances.clear();
            }
        }
        font.bold = flags & 0x01;
        font.italic = flags & 0x02;
    }
    // An overrun header or too many glyphs is reported as font damage, and the glyph list is cut
    // to maxGlyphs.
    if (r.overrun() || offsets.size() > maxGlyphs) {
        damaged(font.id, false);
        offsets.resize(std::min<size_t>(offsets.size(), maxGlyphs));
    }
    // One fill style, so every glyph edge with a non-zero fill index lands on fill 1.
    std::vector<FillStyle> one(1);
    for (uint32_t off : offsets) {
        PathData path;
        size_t at = tableStart + off;
        if (at < glyphsEnd && budget.room() == 0) {
            budget.over();
        } else if (at < glyphsEnd) {
            // The reader sees only the glyph area, so a glyph cannot run into the code table.
            BitReader b(body.first(glyphsEnd), at);
            LayerBuilder builder;
            builder.begin(one, {});
            uint64_t edges = 0;
            bool ok = walkShapeRecords(
                b, budget.room(),
                [&](const MorphShape::Edge& e, unsigned f0, unsigned f1, unsigned) {
                    ++edges;
                    // Fill indices are folded to 0 or 1 and line indices ignored.
                    builder.add({e.x0, e.y0, e.x1, e.y1, e.cx, e.cy, e.curve}, f0 ? 1 : 0, f1 ? 1 : 0, 0);
                },
                noNewStyles);
            bool cut = budget.spend(edges, ok);
            std::vector<ShapeLayer> layers;
            builder.finish(layers);
            if (!layers.empty() && !layers[0].fillPaths.empty()) path = std::move(layers[0].fillPaths[0]);
            // Glyph damage is reported only when the walk failed without the budget cutting it.
            if (!ok && !cut) damaged(font.id, true);
        }
        // An empty path is pushed for a glyph that is out of range or refused, so glyph indices
        // stay in step with the codes.
        font.glyphs.push_back(std::move(path));
    }
    return font;
}

}  // namespace platform::swf::format
