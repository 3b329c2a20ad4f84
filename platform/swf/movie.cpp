/*
 * Turns a movie's tags into dictionaries of characters and a list of frames, and plays those
 * frames onto display states. Movie::load inflates the file, and parseTimeline walks the tags:
 * definitions go to parse methods, while placements, scripts, labels and sound starts gather in a
 * frame until ShowFrame closes it. Sprites repeat the same walk on their own body. Every frame is
 * then applied once, with a snapshot kept every kKeepEvery frames for stateAt to replay from.
 * Timeline steps frames this way, or through a script engine for scripted movies below version 9.
 */
#include "platform/swf/movie.h"
#include "platform/swf/script/engine.h"

#include "platform/swf/adpcm.h"
#include "platform/swf/bit_reader.h"
#include "platform/swf/script.h"
#include "platform/swf/text_layout.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <string_view>
#include <cctype>

namespace platform::swf {

// The product applies `n` first, then this matrix. Rows are (sx, r1, tx) and (r0, sy, ty), so x' =
// sx*x + r1*y + tx. Example: this translates by 10 in x and n scales by 2. The product has sx 2
// and tx 10, so the point (1,0) goes to 12: it is scaled, then moved.
Matrix Matrix::operator*(const Matrix& n) const {
    Matrix m;
    m.sx = sx * n.sx + r1 * n.r0;
    m.r1 = sx * n.r1 + r1 * n.sy;
    m.r0 = r0 * n.sx + sy * n.r0;
    m.sy = r0 * n.r1 + sy * n.sy;
    m.tx = sx * n.tx + r1 * n.ty + tx;
    m.ty = r0 * n.tx + sy * n.ty + ty;
    return m;
}

// Multipliers count in 1/256ths, so 256 leaves a channel as it is. The add term comes after the
// multiply, and the sum is clamped to a byte. Example: v 200, mult 128, add 10 gives 100 + 10 =
// 110. A result of -5 becomes 0 and 300 becomes 255.
Rgba ColorTransform::apply(Rgba c) const {
    auto ch = [](int v, int mult, int add) {
        int out = (v * mult) / 256 + add;
        return uint8_t(std::clamp(out, 0, 255));
    };
    return {ch(c.r, mr, ar), ch(c.g, mg, ag), ch(c.b, mb, ab), ch(c.a, ma, aa)};
}

// Reads a count byte, then that many filter records, each laid out by its type. The whole list is
// rejected (nullopt) for an unknown type, for a convolution kernel longer than the bytes left, or
// for any read past the end. On success `used` receives the bytes consumed, so a caller can step
// over the list. Blur, passes, distance, angle and strength are brought into range as each record
// is read.
std::optional<FilterList> parseFilterList(std::span<const uint8_t> bytes, size_t* used) {
    ByteReader r(bytes);
    // fixed reads a signed 16.16 value and fixed8 a signed 8.8 value. Example: 0x00018000 reads as
    // 1.5, and 0x0180 as 1.5 for fixed8.
    auto fixed = [&] { return double(r.s32()) / 65536.0; };
    auto fixed8 = [&] { return double(r.s16()) / 256.0; };
    // The 32 bits are reinterpreted as an IEEE float through memcpy. NaN and infinities become 0,
    // so later arithmetic on divisor, bias or weights stays finite.
    auto flt = [&] {
        uint32_t v = r.u32();
        float f;
        std::memcpy(&f, &v, 4);
        return std::isfinite(f) ? f : 0.0f;
    };
    auto rgba = [&] { Rgba c; c.r = r.u8(); c.g = r.u8(); c.b = r.u8(); c.a = r.u8(); return c; };
    auto blur = [](double v) { return std::clamp(v, 0.0, kMaxFilterBlur); };
    // Decodes the flag byte shared by the shadow, glow and bevel kinds. Bit 7 is inner, bit 6
    // knockout and bit 5 compositeSource. Bevel kinds also use bit 4 for onTop and keep four bits
    // of passes; the others keep five. Example: 0xA3 without onTop gives inner, compositeSource
    // and 3 passes. Passes are capped at kMaxFilterPasses.
    auto bits = [](Filter& f, uint8_t v, bool withOnTop) {
        f.inner = v & 0x80;
        f.knockout = v & 0x40;
        f.compositeSource = v & 0x20;
        if (withOnTop) f.onTop = v & 0x10;
        f.passes = std::min<uint8_t>(kMaxFilterPasses, withOnTop ? v & 0x0F : v & 0x1F);
    };
    FilterList list;
    unsigned count = r.u8();
    // The loop stops early on overrun. The check after the loop then turns that into a rejection
    // of the whole list.
    for (unsigned i = 0; i < count && !r.overrun(); ++i) {
        Filter f;
        uint8_t type = r.u8();
        // Records carry no length, so past an unknown type nothing further can be located. The
        // whole list is rejected.
        if (type > 7) return std::nullopt;
        f.type = Filter::Type(type);
        switch (f.type) {
        case Filter::Type::DropShadow:
        case Filter::Type::Glow:
            f.colors = {rgba()};
            f.blurX = blur(fixed());
            f.blurY = blur(fixed());
            if (f.type == Filter::Type::DropShadow) {
                f.angle = fixed();
                f.distance = fixed();
            }
            f.strength = fixed8();
            bits(f, r.u8(), false);
            break;
        case Filter::Type::Blur:
            f.blurX = blur(fixed());
            f.blurY = blur(fixed());
            // Blur keeps its pass count in the top five bits of its last byte. Example: 0x18 gives
            // 3 passes.
            f.passes = std::min<uint8_t>(kMaxFilterPasses, r.u8() >> 3);
            break;
        case Filter::Type::Bevel: {
            Rgba shadow = rgba(), highlight = rgba();
            f.colors = {shadow, highlight};
            f.blurX = blur(fixed());
            f.blurY = blur(fixed());
            f.angle = fixed();
            f.distance = fixed();
            f.strength = fixed8();
            bits(f, r.u8(), true);
            break;
        }
        case Filter::Type::GradientGlow:
        case Filter::Type::GradientBevel: {
            unsigned n = r.u8();
            for (unsigned k = 0; k < n; ++k) f.colors.push_back(rgba());
            for (unsigned k = 0; k < n; ++k) f.ratios.push_back(r.u8());
            f.blurX = blur(fixed());
            f.blurY = blur(fixed());
            f.angle = fixed();
            f.distance = fixed();
            f.strength = fixed8();
            bits(f, r.u8(), true);
            break;
        }
        case Filter::Type::Convolution: {
            f.matrixX = r.u8();
            f.matrixY = r.u8();
            f.divisor = flt();
            f.bias = flt();
            size_t n = size_t(f.matrixX) * f.matrixY;
            // The kernel size comes from two bytes, up to 65025 weights. It is checked against the
            // bytes left before any weight is read, so a bogus size fails at once instead of
            // reading past the end.
            if (n * 4 > r.remaining()) return std::nullopt;
            for (size_t k = 0; k < n; ++k) f.matrix.push_back(flt());
            f.defaultColor = rgba();
            uint8_t v = r.u8();
            f.clamp = v & 2;
            f.preserveAlpha = v & 1;
            // Larger kernels are read past but not drawn.
            if (n > kMaxConvolutionWeights) f.matrixX = f.matrixY = 0, f.matrix.clear();
            break;
        }
        case Filter::Type::ColorMatrix:
            for (int k = 0; k < 20; ++k) f.matrix.push_back(flt());
            break;
        }
        // Distance is held to plus or minus four times kMaxFilterBlur. Angle is forced finite, and
        // strength is kept between 0 and 255 for every filter type.
        if (f.distance > kMaxFilterBlur * 4 || f.distance < -kMaxFilterBlur * 4)
            f.distance = std::clamp(f.distance, -kMaxFilterBlur * 4, kMaxFilterBlur * 4);
        if (!std::isfinite(f.angle)) f.angle = 0;
        f.strength = std::clamp(f.strength, 0.0, 255.0);
        list.push_back(std::move(f));
    }
    // A read past the end anywhere rejects the list, including the filters already parsed.
    if (r.overrun()) return std::nullopt;
    if (used) *used = r.pos();
    return list;
}

namespace {

// Byte-level reads on a bit reader (the records mix both and are byte aligned where bytes start).
uint8_t u8(BitReader& b) { b.align(); return uint8_t(b.ub(8)); }

// Steps over a filter list read by parseFilterList; false when it is damaged.
bool skipFilters(BitReader& b, std::span<const uint8_t> body, std::shared_ptr<const FilterList>* out) {
    // The filter list is parsed from the byte where the bit reader stands, not through the bit
    // reader itself. The reader is then moved on by the bytes the parse used, so the two stay in
    // step. An empty list is stored as null.
    b.align();
    size_t at = b.bytePos(), used = 0;
    // A position past the body means the bit reader has already run off the end.
    if (at > body.size()) return false;
    auto list = parseFilterList(body.subspan(at), &used);
    if (!list) return false;
    for (size_t k = 0; k < used; ++k) u8(b);
    if (out) *out = list->empty() ? nullptr : std::make_shared<const FilterList>(std::move(*list));
    return !b.overrun();
}
// Little-endian, built from two byte-aligned reads. u32 is two u16 halves, low half first.
uint16_t u16(BitReader& b) { uint16_t lo = u8(b); return uint16_t(lo | (u8(b) << 8)); }
uint32_t u32(BitReader& b) { uint32_t lo = u16(b); return lo | (uint32_t(u16(b)) << 16); }

// The three-byte colour form has no alpha, so it is fully opaque.
Rgba readRgb(BitReader& b) { Rgba c; c.r = u8(b); c.g = u8(b); c.b = u8(b); c.a = 255; return c; }
Rgba readRgba(BitReader& b) { Rgba c; c.r = u8(b); c.g = u8(b); c.b = u8(b); c.a = u8(b); return c; }

// A bit-packed matrix. An optional scale pair and an optional rotate/skew pair each carry their
// own 5-bit width. The translation, with its own width, is always present. Parts that are absent
// keep Matrix's defaults. The reader is aligned on both sides because the fields around a matrix
// start on byte boundaries.
Matrix readMatrix(BitReader& b) {
    b.align();
    Matrix m;
    if (b.ub(1)) {
        unsigned n = b.ub(5);
        m.sx = b.fb(n);
        m.sy = b.fb(n);
    }
    if (b.ub(1)) {
        unsigned n = b.ub(5);
        m.r0 = b.fb(n);
        m.r1 = b.fb(n);
    }
    unsigned n = b.ub(5);
    m.tx = b.sb(n);
    m.ty = b.sb(n);
    b.align();
    return m;
}

// The add flag is read before the multiply flag, but multipliers come first in the data, and one
// 4-bit width serves every term. The alpha terms are present only in the withAlpha form. Terms
// that are absent keep ColorTransform's defaults.
ColorTransform readCxform(BitReader& b, bool withAlpha) {
    b.align();
    ColorTransform c;
    bool hasAdd = b.ub(1), hasMult = b.ub(1);
    unsigned n = b.ub(4);
    if (hasMult) {
        c.mr = int16_t(b.sb(n)); c.mg = int16_t(b.sb(n)); c.mb = int16_t(b.sb(n));
        if (withAlpha) c.ma = int16_t(b.sb(n));
    }
    if (hasAdd) {
        c.ar = int16_t(b.sb(n)); c.ag = int16_t(b.sb(n)); c.ab = int16_t(b.sb(n));
        if (withAlpha) c.aa = int16_t(b.sb(n));
    }
    b.align();
    return c;
}

// Consumes bytes through the terminating zero, or up to `end` when there is none.
void skipString(BitReader& b, size_t end) {
    b.align();
    while (b.bytePos() < end && u8(b) != 0) {}
}

struct StyleContext {
    int shapeVersion;  // 1..4
};

// The type byte picks the fill: 0x00 solid, 0x10 linear, 0x12 radial, 0x13 focal gradient, or 0x40
// to 0x43 bitmap. Colours are RGBA from shape version 3 on, and RGB (opaque) before that.
FillStyle readFillStyle(BitReader& b, const StyleContext& ctx) {
    FillStyle f;
    uint8_t type = u8(b);
    switch (type) {
    case 0x00:
        f.kind = FillKind::Solid;
        f.color = ctx.shapeVersion >= 3 ? readRgba(b) : readRgb(b);
        break;
    case 0x10: case 0x12: case 0x13: {
        f.kind = type == 0x10 ? FillKind::Linear : type == 0x12 ? FillKind::Radial : FillKind::Focal;
        f.matrix = readMatrix(b);
        uint8_t head = u8(b);
        // The gradient head byte packs spread into bits 7-6, interpolation into bits 5-4 and the
        // stop count into bits 3-0. Example: 0x42 gives spread 1 (Reflect), interpolation 0
        // (Normal) and 2 stops.
        unsigned spread = head >> 6, interp = (head >> 4) & 3, count = head & 15;
        f.gradient.spread = spread == 1 ? SpreadMode::Reflect : spread == 2 ? SpreadMode::Repeat : SpreadMode::Pad;
        f.gradient.interpolation = interp == 1 ? InterpolationMode::Linear : InterpolationMode::Normal;
        for (unsigned i = 0; i < count; ++i) {
            GradientStop s;
            s.ratio = u8(b);
            s.color = ctx.shapeVersion >= 3 ? readRgba(b) : readRgb(b);
            f.gradient.stops.push_back(s);
        }
        // The focal point is a signed 8.8 value clamped to [-1, 1]. Example: 0x0080 gives 0.5, and
        // 0xFE00 (-2.0) gives -1.
        if (type == 0x13) f.gradient.focal = std::clamp(int16_t(u16(b)) / 256.0, -1.0, 1.0);
        break;
    }
    case 0x40: case 0x41: case 0x42: case 0x43:
        f.kind = FillKind::Bitmap;
        f.bitmapId = u16(b);
        f.matrix = readMatrix(b);
        // Type 0x40 is repeating and smoothed, 0x41 clipped and smoothed, 0x42 repeating and
        // unsmoothed, and 0x43 clipped and unsmoothed.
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

// Replaces both style tables. Each count byte of 0xFF means the real count follows as a u16. The
// loops stop on overrun or once the position passes `end`, which keeps a damaged count from
// looping for long. The return value reports only overrun.
bool readStyles(BitReader& b, const StyleContext& ctx, std::vector<FillStyle>& fills,
                std::vector<LineStyle>& lines, size_t end) {
    fills.clear();
    lines.clear();
    unsigned count = u8(b);
    if (count == 0xFF) count = u16(b);
    for (unsigned i = 0; i < count && !b.overrun() && b.bytePos() <= end; ++i) fills.push_back(readFillStyle(b, ctx));
    count = u8(b);
    if (count == 0xFF) count = u16(b);
    for (unsigned i = 0; i < count && !b.overrun() && b.bytePos() <= end; ++i) {
        LineStyle l;
        l.width = u16(b);
        // Version 4 line styles pack sixteen bits: start cap (2), join (2), hasFill (1), three
        // scaling and hinting flags, 5 reserved, noClose (1) and end cap (2). A value of 3 for a
        // cap or join is read as 2.
        if (ctx.shapeVersion >= 4) {
            l.startCap = CapStyle(std::min(b.ub(2), 2u));
            unsigned join = b.ub(2);
            l.join = JoinStyle(std::min(join, 2u));
            l.hasFill = b.ub(1);
            b.ub(1); b.ub(1); b.ub(1);  // no horizontal / vertical scaling, pixel hinting
            b.ub(5);
            l.noClose = b.ub(1);
            l.endCap = CapStyle(std::min(b.ub(2), 2u));
            // The miter limit is 8.8 and present only for join 2. Example: 0x0300 gives 3.0.
            if (join == 2) l.miterLimit = u16(b) / 256.0;
            if (l.hasFill) {
                l.fill = readFillStyle(b, ctx);
                // With a non-solid stroke fill, color is set to opaque black and the fill itself
                // is kept in l.fill.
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

// One shape edge from (x0,y0) to (x1,y1). For a curve, (cx,cy) is the quadratic control point.
// reversed() swaps the ends and keeps the control point, which traces the same quadratic curve
// backwards.
struct Edge {
    int32_t x0, y0, x1, y1, cx, cy;
    bool curve;
    Edge reversed() const { return {x1, y1, x0, y0, cx, cy, curve}; }
};

// Packs a point into one 64-bit key. The casts through uint32_t keep negative coordinates
// distinct. Example: (-1, 2) gives 0xFFFFFFFF00000002.
uint64_t pointKey(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }

// Only the end point, plus the control point for a curve, is written. The start is wherever the
// path's pen already is.
void appendEdge(PathData& p, const Edge& e) {
    if (e.curve) p.push_back({PathOp::Quad, e.x1, e.y1, e.cx, e.cy});
    else p.push_back({PathOp::Line, e.x1, e.y1, 0, 0});
}

// Chains the edges of one fill into closed contours: each edge's end meets the next one's start.
PathData linkContours(const std::vector<Edge>& edges) {
    // Edges are indexed by start point. Each unused edge opens a contour with a Move and is
    // followed by any unused edge starting where it ends, until the contour comes back to its
    // first point. A dead end leaves the contour open, and the next unused edge begins another.
    // When several edges share a start, the multimap's order decides which one is taken.
    PathData out;
    if (edges.empty()) return out;
    std::unordered_multimap<uint64_t, size_t> byStart;
    byStart.reserve(edges.size() * 2);
    for (size_t i = 0; i < edges.size(); ++i) byStart.emplace(pointKey(edges[i].x0, edges[i].y0), i);
    std::vector<bool> used(edges.size(), false);
    out.reserve(edges.size() + 8);
    for (size_t first = 0; first < edges.size(); ++first) {
        if (used[first]) continue;
        const Edge& f = edges[first];
        out.push_back({PathOp::Move, f.x0, f.y0, 0, 0});
        size_t cur = first;
        for (;;) {
            used[cur] = true;
            const Edge& e = edges[cur];
            appendEdge(out, e);
            // The test for closing comes before the lookup, so a closed loop never pulls in an
            // edge that merely shares its start point.
            if (e.x1 == f.x0 && e.y1 == f.y0) break;
            auto range = byStart.equal_range(pointKey(e.x1, e.y1));
            size_t next = SIZE_MAX;
            for (auto it = range.first; it != range.second; ++it) {
                if (!used[it->second]) { next = it->second; break; }
            }
            if (next == SIZE_MAX) break;
            cur = next;
        }
    }
    return out;
}

// Builds one ShapeLayer from a single pair of style tables. Fill edges are sorted per fill style
// and linked only in finish(). Stroke edges are appended to their line style's path as they
// arrive, and lineEnds records where each path stopped.
struct LayerBuilder {
    ShapeLayer layer;
    std::vector<std::vector<Edge>> fillEdges;
    std::vector<std::pair<int32_t, int32_t>> lineEnds;  // last point of each line path

    void begin(std::vector<FillStyle> fills, std::vector<LineStyle> lines) {
        layer.fills = std::move(fills);
        layer.lines = std::move(lines);
        fillEdges.assign(layer.fills.size(), {});
        layer.linePaths.assign(layer.lines.size(), {});
        lineEnds.assign(layer.lines.size(), {INT32_MIN, INT32_MIN});
    }
    // An edge with the same fill on both sides is inside one area and is skipped. Otherwise it
    // goes to fill1 as drawn and to fill0 reversed, so each fill gets its edges running one way
    // around its area. Style indexes are 1-based, and 0 or an index past the table is ignored.
    void add(const Edge& e, unsigned fill0, unsigned fill1, unsigned line) {
        if (fill0 != fill1) {
            if (fill1 >= 1 && fill1 <= fillEdges.size()) fillEdges[fill1 - 1].push_back(e);
            if (fill0 >= 1 && fill0 <= fillEdges.size()) fillEdges[fill0 - 1].push_back(e.reversed());
        }
        if (line >= 1 && line <= layer.linePaths.size()) {
            auto& p = layer.linePaths[line - 1];
            auto& last = lineEnds[line - 1];
            // A Move is written only when the edge does not start where this line path last
            // stopped. The INT32_MIN start marker makes a path's first edge always begin with a
            // Move.
            if (last.first != e.x0 || last.second != e.y0) p.push_back({PathOp::Move, e.x0, e.y0, 0, 0});
            appendEdge(p, e);
            last = {e.x1, e.y1};
        }
    }
    // Turns the collected fill edges into linked contours and emits the layer only if it holds
    // some edge. It then empties the builder, so begin() must be called again before the next
    // add().
    void finish(std::vector<ShapeLayer>& out) {
        layer.fillPaths.clear();
        bool any = false;
        for (auto& edges : fillEdges) {
            layer.fillPaths.push_back(linkContours(edges));
            any = any || !edges.empty();
        }
        for (auto& p : layer.linePaths) any = any || !p.empty();
        if (any) out.push_back(std::move(layer));
        layer = {};
        fillEdges.clear();
        lineEnds.clear();
    }
};

// Walks a JPEG stream's markers, copying segments into `out`. Start and end markers before the
// image data are dropped (the caller writes one start marker); from the scan on, bytes are copied
// as they are.
void appendJpegSegments(std::vector<uint8_t>& out, std::span<const uint8_t> data) {
    // Walks the markers one by one. Any byte other than 0xFF where a marker should be ends the
    // walk.
    size_t pos = 0;
    while (pos + 1 < data.size()) {
        if (data[pos] != 0xFF) break;
        uint8_t m = data[pos + 1];
        // 0xFF fill bytes before a marker are skipped one at a time.
        if (m == 0xFF) { ++pos; continue; }
        // Markers without a length (start, end, restart 0-7 and 0x01) are dropped. This also
        // removes the start marker of each part, so the assembled stream has only the single one
        // the caller writes.
        if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) { pos += 2; continue; }
        // Start of scan: the entropy-coded data has no marker lengths to follow, so everything
        // from here on is copied unchanged.
        if (m == 0xDA) {
            out.insert(out.end(), data.begin() + long(pos), data.end());
            return;
        }
        if (pos + 4 > data.size()) break;
        // Segment lengths are big-endian and count their own two bytes. Example: FF DB 00 43 is a
        // segment of 2 + 0x43 = 69 bytes. A length past the data is cut at its end.
        size_t len = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (len < 2) break;
        size_t end = std::min(data.size(), pos + 2 + len);
        out.insert(out.end(), data.begin() + long(pos), data.begin() + long(end));
        pos = end;
    }
    // No scan found (a tables stream, or damage): nothing more to copy.
}

bool isJpegStream(std::span<const uint8_t> d) {
    // Streams that open with an end marker (FF D9) are also taken as JPEG.
    return d.size() >= 2 && d[0] == 0xFF && (d[1] == 0xD8 || d[1] == 0xD9);
}

// Inflates exactly `size` bytes (less when the data ends early: the rest stays zero).
bool inflateInto(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t size) {
    // The output is zero-filled to `size` first, so a short or failed inflate still leaves a
    // buffer of full size.
    out.assign(size, 0);
    if (in.empty()) return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
    zs.next_out = out.data();
    zs.avail_out = uInt(size);
    int rc = Z_OK;
    while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_SYNC_FLUSH);
    bool complete = zs.avail_out == 0;
    inflateEnd(&zs);
    return complete;
}

} // namespace

std::vector<uint8_t> assembleJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> image) {
    // Writes one start marker, then the table segments, then the image segments. Either part's own
    // start and end markers are dropped by appendJpegSegments. With empty tables, this just
    // normalises a single JPEG stream.
    std::vector<uint8_t> out = {0xFF, 0xD8};
    out.reserve(tables.size() + image.size() + 2);
    if (!tables.empty()) appendJpegSegments(out, tables);
    appendJpegSegments(out, image);
    return out;
}

// Checks the kind, zero sizes and the dimension and pixel limits first. It then inflates exactly
// the bytes the format needs and converts them to premultiplied ARGB, one uint32_t per pixel. Data
// cut short still yields pixels (the missing part zero) with an error text set. Only an unusable
// bitmap returns nullopt.
std::optional<DecodedPixels> decodeLossless(const Bitmap& bm, const Limits& limits, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<DecodedPixels> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (bm.kind != Bitmap::Kind::Lossless) return fail("not a lossless bitmap");
    uint32_t w = bm.width, h = bm.height;
    if (w == 0 || h == 0) return fail("empty bitmap");
    if (w > limits.maxBitmapDimension || h > limits.maxBitmapDimension || uint64_t(w) * h > limits.maxBitmapPixels)
        return fail("bitmap larger than allowed");
    DecodedPixels px;
    px.width = w;
    px.height = h;
    px.argb.assign(size_t(w) * h, 0);
    std::vector<uint8_t> raw;
    // Colour channels are taken as already premultiplied and only capped at alpha. Example: a 128
    // with r 200 gives r 128.
    auto premul = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
        r = std::min(r, a); g = std::min(g, a); b = std::min(b, a);
        return (a << 24) | (r << 16) | (g << 8) | b;
    };
    // Format 3 is a palette of colorTableSize + 1 entries (RGB, or RGBA for the alpha variant),
    // then one index byte per pixel. Rows are padded to four bytes. Example: width 5 gives a
    // stride of 8.
    if (bm.format == 3) {
        size_t entries = size_t(bm.colorTableSize) + 1;
        size_t entryBytes = bm.hasAlpha ? 4 : 3;
        size_t stride = (size_t(w) + 3) & ~size_t(3);
        bool ok = inflateInto(bm.encoded, raw, entries * entryBytes + stride * h);
        std::vector<uint32_t> palette(256, 0);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = raw.data() + i * entryBytes;
            palette[i] = bm.hasAlpha ? premul(e[3], e[0], e[1], e[2]) : premul(255, e[0], e[1], e[2]);
        }
        const uint8_t* pix = raw.data() + entries * entryBytes;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t idx = pix[y * stride + x];
                // An index past the palette's entries gives a transparent pixel.
                px.argb[size_t(y) * w + x] = idx < entries ? palette[idx] : 0;
            }
        if (!ok && error) *error = "bitmap data cut off";
    } else if (bm.format == 4 && !bm.hasAlpha) {
        size_t stride = (size_t(w) * 2 + 3) & ~size_t(3);
        bool ok = inflateInto(bm.encoded, raw, stride * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = raw.data() + y * stride + x * 2;
                uint32_t v = (uint32_t(p[0]) << 8) | p[1];
                uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                // Five bits widen to eight by repeating their top bits. Example: 31 gives 248|7 =
                // 255, and 16 gives 128|4 = 132.
                px.argb[size_t(y) * w + x] = premul(255, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
            }
        if (!ok && error) *error = "bitmap data cut off";
    } else if (bm.format == 5) {
        // Format 5 has four bytes per pixel, alpha first and then RGB, with no row padding.
        // Without alpha the first byte is ignored and 255 is used.
        bool ok = inflateInto(bm.encoded, raw, size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const uint8_t* p = raw.data() + i * 4;
            px.argb[i] = premul(bm.hasAlpha ? p[0] : 255, p[1], p[2], p[3]);
        }
        if (!ok && error) *error = "bitmap data cut off";
    } else {
        return fail("unknown bitmap format");
    }
    return px;
}

// The separate zlib alpha plane of a JPEG bitmap has one byte per pixel. It is nullopt when
// absent, when `pixels` is 0, or when it inflates to fewer bytes than the pixels.
std::optional<std::vector<uint8_t>> decodeAlphaPlane(const Bitmap& bm, size_t pixels) {
    if (bm.alphaZlib.empty() || pixels == 0) return std::nullopt;
    std::vector<uint8_t> out;
    if (!inflateInto(bm.alphaZlib, out, pixels)) return std::nullopt;
    return out;
}

// Parsing works on the inflated image. For a compressed file, the signature stored is the one read
// from the file's own bytes. Movie has no public constructor here, so load() is the way a parsed
// Movie is made.
std::shared_ptr<const Movie> Movie::load(std::span<const uint8_t> file, const Limits& limits, std::string* error) {
    auto image = inflateMovie(file, limits.maxMovieBytes, error);
    if (!image) return nullptr;
    auto header = readHeader(*image, error);
    if (!header) return nullptr;
    std::shared_ptr<Movie> m(new Movie());
    m->limits_ = limits;
    m->header_ = *header;
    if (header->signature != Signature::Plain) m->header_.signature = readSignature(file)->signature;
    m->parse(*image);
    return m;
}

namespace {
// The entry for `id` in one of the dictionaries, or null.
template <class Map>
const typename Map::mapped_type* lookup(const Map& map, uint16_t id) {
    // The returned pointer points into the dictionary; it stays valid as long as that entry does.
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}
} // namespace

// Each accessor returns null when no character of that kind has the id. Ids of different kinds are
// looked up in separate dictionaries.
const Shape* Movie::shape(uint16_t id) const { return lookup(shapes_, id); }

const Sprite* Movie::sprite(uint16_t id) const { return lookup(sprites_, id); }

const Button* Movie::button(uint16_t id) const { return lookup(buttons_, id); }

const Font* Movie::font(uint16_t id) const { return lookup(fonts_, id); }

const Text* Movie::text(uint16_t id) const { return lookup(texts_, id); }

const EditText* Movie::editText(uint16_t id) const { return lookup(editTexts_, id); }

const EventSound* Movie::sound(uint16_t id) const { return lookup(sounds_, id); }
const VideoStream* Movie::video(uint16_t id) const { return lookup(videos_, id); }


const MorphShape* Movie::morph(uint16_t id) const { return lookup(morphs_, id); }

const Bitmap* Movie::bitmap(uint16_t id) const { return lookup(bitmaps_, id); }

uint16_t Movie::exportedId(const std::string& name) const {
    // An exact match wins. Otherwise the first export equal under ASCII lower-casing is taken, and
    // 0 means no export has the name.
    auto it = exports_.find(name);
    if (it != exports_.end()) return it->second;
    for (auto& [n, id] : exports_)  // older movies name them without regard to case
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); }))
            return id;
    return 0;
}

std::optional<uint32_t> Movie::frameOfLabel(const std::string& label) const {
    // Labels are compared exactly, and the first frame carrying one wins.
    for (uint32_t i = 0; i < frames_.size(); ++i)
        for (auto& l : frames_[i].labels)
            if (l == label) return i;
    return std::nullopt;
}

void Movie::parse(std::span<const uint8_t> image) {
    // Resizing to the frame count gives every frame an entry, so frame indexes are always in
    // range, empty where no block starts.
    parseTimeline(image, header_.firstTagOffset, frames_, false, stream_);
    stream_.frameOffsets.resize(frames_.size());
    // Kept states for seeking.
    DisplayState s;
    // Every frame is applied once in order. kept_[k] is the state after frame k*kKeepEvery, and
    // stateAt depends on that layout. Scripts run here too, but their jumps are ignored.
    for (uint32_t i = 0; i < frames_.size(); ++i) {
        applyFrame(s, i);
        if (i % kKeepEvery == 0) kept_.push_back(s);
    }
}

namespace {
// A sprite's stream is heard from each frame that begins a run of its blocks: the sprite's
// timeline reports the start there, as it reports its event sounds.
void markSpriteStream(Sprite& sp) {
    // A start is added at each frame that has a block offset while the frame before has none.
    // Example: offsets at frames 0, 1 and 5 give starts at 0 and 5. The frame index travels in
    // streamFrame.
    StreamSound& st = sp.stream;
    if (st.empty()) return;
    st.frameOffsets.resize(sp.frames.size());
    for (uint32_t f = 0; f < sp.frames.size(); ++f) {
        if (!st.frameOffsets[f] || (f > 0 && st.frameOffsets[f - 1])) continue;
        SoundStart start;
        start.soundId = sp.id;
        start.stream = true;
        start.streamFrame = f;
        sp.frames[f].sounds.push_back(start);
    }
}
} // namespace

void Movie::parseTimeline(std::span<const uint8_t> data, size_t start, std::vector<Frame>& frames, bool sprite,
                          StreamSound& stream) {
    // Tags are read from `start` until End or damage. Definitions are handled only at the root
    // (`sprite` false). Everything per frame collects in `pending` until ShowFrame moves it into
    // `frames`. pendingUsed records whether anything after the last ShowFrame would still change
    // the picture.
    TagReader reader(data, start);
    Tag tag;
    Frame pending;
    bool pendingUsed = false;
    while (reader.next(tag)) {
        if (tag.code == tag::End) break;
        switch (tag.code) {
        case tag::ShowFrame:
            // Frames past maxFrames are dropped. The warning is not repeated while it is already
            // the latest one.
            if (frames.size() < limits_.maxFrames) frames.push_back(std::move(pending));
            else if (warnings_.empty() || warnings_.back() != "too many frames") warnings_.push_back("too many frames");
            pending = {};
            pendingUsed = false;
            break;
        case tag::DoAction:
            // Action lists past maxOpsPerFrame are dropped without a warning. Each list that is
            // kept marks the movie as scripted.
            if (pending.actions.size() < limits_.maxOpsPerFrame) {
                pending.actions.emplace_back(tag.body.begin(), tag.body.end());
                pendingUsed = true;
                hasScripts_ = true;
            }
            break;
        case tag::DoInitAction:
            // An init action starts with the u16 id of the sprite it belongs to; the bytecode
            // follows.
            if (tag.body.size() >= 2 && pending.initActions.size() < limits_.maxOpsPerFrame) {
                pending.initActions.emplace_back(uint16_t(tag.body[0] | (tag.body[1] << 8)),
                                                 std::vector<uint8_t>(tag.body.begin() + 2, tag.body.end()));
                pendingUsed = true;
                hasScripts_ = true;
            }
            break;
        case tag::ExportAssets:
            if (!sprite && tag.body.size() >= 2) {
                // A u16 count, then per entry a u16 id and a zero-terminated name. A repeated name
                // keeps the later id. Only the root timeline's exports are kept.
                size_t count = size_t(tag.body[0] | (tag.body[1] << 8)), p = 2;
                for (size_t i = 0; i < count && p + 2 <= tag.body.size(); ++i) {
                    uint16_t id = uint16_t(tag.body[p] | (tag.body[p + 1] << 8));
                    size_t e = p + 2;
                    while (e < tag.body.size() && tag.body[e] != 0) ++e;
                    // A name without a terminator runs to the end of the tag. p then lands past
                    // the body, which ends the loop.
                    exports_[std::string(reinterpret_cast<const char*>(tag.body.data()) + p + 2, e - p - 2)] = id;
                    p = e + 1;
                }
            }
            break;
        case tag::SoundStreamHead: case tag::SoundStreamHead2:
            if (tag.body.size() >= 4) {
                // Byte 1 of the head packs the format into bits 7-4, a rate index into bits 3-2,
                // 16-bit into bit 1 and stereo into bit 0. Example: 0x2E gives format 2, 44100 Hz,
                // 16-bit mono. Byte 0 is not read.
                uint8_t b1 = tag.body[1];
                stream.format = b1 >> 4;
                static const uint32_t rates[] = {5512, 11025, 22050, 44100};
                stream.rate = rates[(b1 >> 2) & 3];
                stream.is16 = b1 & 2;
                stream.stereo = b1 & 1;
            }
            break;
        case tag::SoundStreamBlock:
            {
                // MP3 blocks start with a sample count and a seek offset; other formats carry
                // samples only.
                size_t skip = stream.format == StreamSound::Mp3 ? 4 : 0;
                // A block is kept only while the stream stays within maxMovieBytes and the frame
                // limit. The frame being built (index frames.size()) records the offset of its
                // first block only, so later blocks of the same frame just append. The head must
                // come before the blocks, because `skip` uses the format it set.
                if (tag.body.size() > skip && stream.data.size() + tag.body.size() <= limits_.maxMovieBytes &&
                    frames.size() < limits_.maxFrames) {
                    if (stream.frameOffsets.size() < frames.size() + 1) stream.frameOffsets.resize(frames.size() + 1);
                    if (!stream.frameOffsets[frames.size()]) stream.frameOffsets[frames.size()] = uint32_t(stream.data.size());
                    stream.data.insert(stream.data.end(), tag.body.begin() + skip, tag.body.end());
                }
            }
            break;
        case tag::VideoFrame:
            parseVideoFrame(tag);  // frames of a video come in the timeline, sprites' too
            break;
        case tag::StartSound:
            // After the id and flags byte, the optional parts come in a fixed order: in point, out
            // point, loop count, envelope. Example: flags 0x0C give a u16 loop count, then an
            // envelope. A loop count of 0 becomes 1.
            if (tag.body.size() >= 3 && pending.sounds.size() < limits_.maxOpsPerFrame) {
                SoundStart st;
                st.soundId = uint16_t(tag.body[0] | (tag.body[1] << 8));
                uint8_t f = tag.body[2];
                st.stop = f & 0x20;
                st.noMultiple = f & 0x10;
                ByteReader info(tag.body, 3);
                if (f & 0x01) st.inPoint = info.u32();
                if (f & 0x02) st.outPoint = info.u32();
                if (f & 0x04) st.loops = std::max<uint16_t>(1, info.u16());
                if (f & 0x08) {
                    unsigned n = info.u8();
                    for (unsigned k = 0; k < n && !info.overrun(); ++k) {
                        SoundStart::EnvelopePoint pt;
                        pt.pos44 = info.u32();
                        pt.left = info.u16();
                        pt.right = info.u16();
                        // An envelope point cut short by the end of the tag is dropped; the points
                        // before it remain.
                        if (!info.overrun()) st.envelope.push_back(pt);
                    }
                }
                if (info.overrun()) {
                    // What the record holds up to the damage stands.
                    warnings_.push_back("damaged sound start at offset " + std::to_string(tag.offset));
                }
                pending.sounds.push_back(st);
                pendingUsed = true;
            }
            break;
        case tag::FrameLabel: {
            size_t n = 0;
            while (n < tag.body.size() && tag.body[n] != 0) ++n;
            pending.labels.emplace_back(reinterpret_cast<const char*>(tag.body.data()), n);
            break;
        }
        case tag::PlaceObject: case tag::PlaceObject2: case tag::PlaceObject3:
        case tag::RemoveObject: case tag::RemoveObject2: {
            PlaceOp op;
            // A placement that cannot be parsed is left out of the frame, with a warning giving
            // its tag offset.
            if (!parsePlace(tag, op)) {
                warnings_.push_back("damaged placement at offset " + std::to_string(tag.offset));
                break;
            }
            if (pending.ops.size() < limits_.maxOpsPerFrame) {
                pending.ops.push_back(op);
                pendingUsed = true;
            }
            break;
        }
        default:
            if (sprite) break;  // a sprite holds control tags only
            switch (tag.code) {
            case tag::DefineShape: case tag::DefineShape2: case tag::DefineShape3: case tag::DefineShape4:
                parseShape(tag);
                break;
            case tag::JPEGTables:
                // A later tables tag replaces the earlier one. Each DefineBits is assembled with
                // the tables seen before it.
                jpegTables_.assign(tag.body.begin(), tag.body.end());
                break;
            case tag::DefineBits: case tag::DefineBitsJPEG2: case tag::DefineBitsJPEG3: case tag::DefineBitsJPEG4:
            case tag::DefineBitsLossless: case tag::DefineBitsLossless2:
                parseBitmap(tag, jpegTables_);
                break;
            case tag::SetBackgroundColor:
                // Later ones do not change the colour.
                if (tag.body.size() >= 3 && !backgroundSet_) {
                    backgroundSet_ = true;
                    pending.background = Rgba{tag.body[0], tag.body[1], tag.body[2], 255};
                    pendingUsed = true;
                }
                break;
            case tag::DefineFont: case tag::DefineFont2: case tag::DefineFont3:
                parseFont(tag);
                break;
            case tag::DefineButton: case tag::DefineButton2:
                parseButton(tag);
                break;
            case tag::DefineText: case tag::DefineText2:
                parseText(tag);
                break;
            case tag::DefineFontInfo: case tag::DefineFontInfo2:
                parseFontInfo(tag);
                break;
            case tag::DefineEditText:
                parseEditText(tag);
                break;
            case tag::DefineSound:
                parseSound(tag);
                break;
            case tag::DefineVideoStream:
                parseVideo(tag);
                break;
            case tag::DefineMorphShape: case tag::DefineMorphShape2:
                parseMorph(tag);
                break;
            case tag::DefineSprite:
                // The sprite's id is followed by a u16 frame count, which is skipped. Its tags
                // start at offset 4 and are walked with sprite set, so definitions nested inside
                // it are ignored. A later sprite with the same id replaces the earlier one.
                if (tag.body.size() >= 4) {
                    Sprite sp;
                    sp.id = uint16_t(tag.body[0] | (tag.body[1] << 8));
                    parseTimeline(tag.body, 4, sp.frames, true, sp.stream);
                    markSpriteStream(sp);
                    sprites_[sp.id] = std::move(sp);
                }
                break;
            default:
                break;  // not drawn here: sounds, scripts, fonts and the rest
            }
        }
    }
    // The reader's error is recorded, and the frames read before the damage are kept.
    if (reader.failed()) warnings_.push_back(std::string(sprite ? "sprite" : "movie") + " damaged: " + reader.error());
    // Changes after the last ShowFrame (a cut-off movie) still make a picture.
    if (pendingUsed || frames.empty()) frames.push_back(std::move(pending));
}

void Movie::parseShape(const Tag& tag) {
    // The shape version, 1 to 4, follows the tag code and decides colour sizes, line style layout
    // and whether new style tables may appear.
    StyleContext ctx{tag.code == tag::DefineShape ? 1 : tag.code == tag::DefineShape2 ? 2
                     : tag.code == tag::DefineShape3 ? 3 : 4};
    auto body = tag.body;
    size_t end = body.size();
    BitReader b(body);
    Shape shape;
    shape.id = u16(b);
    auto afterBounds = readRect(body, b.bytePos(), shape.bounds);
    if (!afterBounds) { warnings_.push_back("damaged shape"); return; }
    b = BitReader(body, *afterBounds);
    // Version 4 adds a second bounds rectangle, which is not kept, then a byte with 5 reserved
    // bits, the non-zero winding flag and 2 more bits.
    if (ctx.shapeVersion == 4) {
        Rect edgeBounds;
        auto afterEdge = readRect(body, b.bytePos(), edgeBounds);
        if (!afterEdge) { warnings_.push_back("damaged shape"); return; }
        b = BitReader(body, *afterEdge);
        b.ub(5);
        shape.nonZeroWinding = b.ub(1);
        b.ub(2);
    }
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    if (!readStyles(b, ctx, fills, lines, end)) { warnings_.push_back("damaged shape styles"); return; }
    b.align();
    // The index widths set here apply until a new style table brings its own.
    unsigned fillBits = b.ub(4), lineBits = b.ub(4);
    LayerBuilder builder;
    builder.begin(std::move(fills), std::move(lines));
    int32_t x = 0, y = 0;
    unsigned fill0 = 0, fill1 = 0, line = 0;
    uint32_t edges = 0;
    bool damaged = false;
    // Each record is a style change (the leading bit 0) or an edge (bit 1). x, y is the pen. It is
    // absolute after a move, and each edge moves it to its end.
    for (;;) {
        if (b.overrun()) { damaged = true; break; }
        if (b.ub(1) == 0) {
            unsigned flags = b.ub(5);
            if (flags == 0) break;  // end of shape
            if (flags & 1) {
                // Move targets are absolute, not relative to the pen.
                unsigned n = b.ub(5);
                x = b.sb(n);
                y = b.sb(n);
            }
            if (flags & 2) fill0 = b.ub(fillBits);
            if (flags & 4) fill1 = b.ub(fillBits);
            if (flags & 8) line = b.ub(lineBits);
            // New style tables close the current layer, and fresh style indexes start the next.
            // Version 1 shapes may not do this, so it counts as damage there.
            if (flags & 16) {
                if (ctx.shapeVersion < 2) { damaged = true; break; }
                builder.finish(shape.layers);
                if (!readStyles(b, ctx, fills, lines, end)) { damaged = true; break; }
                builder.begin(std::move(fills), std::move(lines));
                b.align();
                fillBits = b.ub(4);
                lineBits = b.ub(4);
                // Indexes refer to the table in force, so after a new table they reset to 0 until
                // set again.
                fill0 = fill1 = line = 0;
            }
        } else {
            // The limit counts edges over every layer of the shape, not per layer.
            if (++edges > limits_.maxEdgesPerShape) { damaged = true; break; }
            bool straight = b.ub(1);
            // The 4-bit width stores the bit count minus 2. Example: 3 means 5-bit deltas.
            unsigned n = b.ub(4) + 2;
            Edge e{x, y, x, y, 0, 0, false};
            if (straight) {
                // A straight edge is general (dx and dy) when the first flag is set. Otherwise it
                // is vertical (dy only) when the second flag is set, or horizontal (dx only).
                if (b.ub(1)) {
                    e.x1 = x + b.sb(n);
                    e.y1 = y + b.sb(n);
                } else if (b.ub(1)) {
                    e.y1 = y + b.sb(n);
                } else {
                    e.x1 = x + b.sb(n);
                }
            } else {
                e.curve = true;
                // For a curve, the control point is a delta from the pen, and the anchor is a
                // delta from the control point.
                e.cx = x + b.sb(n);
                e.cy = y + b.sb(n);
                e.x1 = e.cx + b.sb(n);
                e.y1 = e.cy + b.sb(n);
            }
            // An edge whose bits ran past the end is dropped, not drawn.
            if (b.overrun()) { damaged = true; break; }
            builder.add(e, fill0, fill1, line);
            x = e.x1;
            y = e.y1;
        }
    }
    // The layers built before any damage are kept, and the shape replaces any earlier one with the
    // same id.
    builder.finish(shape.layers);
    if (damaged) warnings_.push_back("shape " + std::to_string(shape.id) + " damaged");
    shapes_[shape.id] = std::move(shape);
}

namespace {
// Uses the same type codes as readFillStyle, but every value comes twice, start then end. Gradient
// stops interleave start and end. Colours are always RGBA, and only the low four bits of the
// gradient head, the stop count, are used.
void readMorphFill(BitReader& b, FillStyle& start, FillStyle& end) {
    uint8_t type = u8(b);
    switch (type) {
    case 0x00:
        start.kind = end.kind = FillKind::Solid;
        start.color = readRgba(b);
        end.color = readRgba(b);
        break;
    case 0x10: case 0x12: case 0x13: {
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
    case 0x40: case 0x41: case 0x42: case 0x43:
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

// Walks SHAPE records, calling `edge` for each edge with the styles in force. False when damaged.
template <class OnEdge>
bool walkEdges(BitReader& b, uint32_t maxEdges, OnEdge edge) {
    // Uses the same record encoding as parseShape's loop, but a record asking for new styles ends
    // the walk as damage. Each edge is passed with absolute coordinates and the style indexes in
    // force.
    b.align();
    unsigned fillBits = b.ub(4), lineBits = b.ub(4);
    int32_t x = 0, y = 0;
    unsigned fill0 = 0, fill1 = 0, line = 0;
    uint32_t count = 0;
    for (;;) {
        if (b.overrun()) return false;
        if (b.ub(1) == 0) {
            unsigned flags = b.ub(5);
            if (flags == 0) return true;
            if (flags & 16) return false;  // no new styles in a morph
            if (flags & 1) {
                unsigned n = b.ub(5);
                x = b.sb(n);
                y = b.sb(n);
            }
            if (flags & 2) fill0 = b.ub(fillBits);
            if (flags & 4) fill1 = b.ub(fillBits);
            if (flags & 8) line = b.ub(lineBits);
        } else {
            if (++count > maxEdges) return false;
            bool straight = b.ub(1);
            unsigned n = b.ub(4) + 2;
            MorphShape::Edge e{x, y, x, y, x, y, !straight};
            if (straight) {
                if (b.ub(1)) {
                    e.x1 = x + b.sb(n);
                    e.y1 = y + b.sb(n);
                } else if (b.ub(1)) {
                    e.y1 = y + b.sb(n);
                } else {
                    e.x1 = x + b.sb(n);
                }
                // A straight edge gets its midpoint as control point, so it can interpolate with a
                // curve. Example: (0,0) to (10,5) gives a control point of (5,2), since integer
                // division truncates.
                e.cx = x + (e.x1 - x) / 2;
                e.cy = y + (e.y1 - y) / 2;
            } else {
                e.cx = x + b.sb(n);
                e.cy = y + b.sb(n);
                e.x1 = e.cx + b.sb(n);
                e.y1 = e.cy + b.sb(n);
            }
            if (b.overrun()) return false;
            edge(e, fill0, fill1, line);
            x = e.x1;
            y = e.y1;
        }
    }
}

// lerpi and lerp8 round half away from zero, and lerp8 also clamps to a byte. Example: lerp8(0,
// 255, 0.5) gives 127.5, which rounds to 128.
double lerp(double a, double b, double t) { return a + (b - a) * t; }
int32_t lerpi(int32_t a, int32_t b, double t) { return int32_t(std::lround(lerp(a, b, t))); }
uint8_t lerp8(uint8_t a, uint8_t b, double t) { return uint8_t(std::clamp(std::lround(lerp(a, b, t)), 0L, 255L)); }
Rgba lerpColor(Rgba a, Rgba b, double t) { return {lerp8(a.r, b.r, t), lerp8(a.g, b.g, t), lerp8(a.b, b.b, t), lerp8(a.a, b.a, t)}; }
Matrix lerpMatrix(const Matrix& a, const Matrix& b, double t) {
    return {lerp(a.sx, b.sx, t), lerp(a.r0, b.r0, t), lerp(a.r1, b.r1, t), lerp(a.sy, b.sy, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
}
FillStyle lerpFill(const FillStyle& a, const FillStyle& b, double t) {
    // Kind, bitmap id and flags come from `a`. Colour, matrix, focal point and the stops both
    // sides share are interpolated, and stops only `a` has stay as they are.
    FillStyle f = a;
    f.color = lerpColor(a.color, b.color, t);
    f.matrix = lerpMatrix(a.matrix, b.matrix, t);
    f.gradient.focal = lerp(a.gradient.focal, b.gradient.focal, t);
    for (size_t i = 0; i < f.gradient.stops.size() && i < b.gradient.stops.size(); ++i) {
        f.gradient.stops[i].ratio = lerp8(a.gradient.stops[i].ratio, b.gradient.stops[i].ratio, t);
        f.gradient.stops[i].color = lerpColor(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
    }
    return f;
}
} // namespace

void Movie::parseMorph(const Tag& tag) {
    // The two morph versions differ in the number of bounds rectangles (two or four), a flags
    // byte, and the line style layout.
    bool v2 = tag.code == tag::DefineMorphShape2;
    auto body = tag.body;
    MorphShape ms;
    BitReader b(body);
    ms.id = u16(b);
    Rect r;
    size_t pos = b.bytePos();
    for (int i = 0; i < (v2 ? 4 : 2); ++i) {
        auto next = readRect(body, pos, r);
        if (!next) { warnings_.push_back("damaged morph shape"); return; }
        pos = *next;
    }
    b = BitReader(body, pos);
    if (v2) u8(b);  // stroke scaling flags
    uint32_t offset = u32(b);
    // The offset counts from the byte after the offset field itself. Example: the field at bytes
    // 20-23 with value 100 puts the end edges at byte 124.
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
            // Three scaling and hinting flags are skipped, then 5 reserved bits, as in readStyles.
            b.ub(3);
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
    if (b.overrun()) { warnings_.push_back("damaged morph shape"); return; }
    std::vector<MorphShape::Record> starts;
    // Start edges carry the style indexes. End edges are read for their geometry alone.
    bool okStart = walkEdges(b, limits_.maxEdgesPerShape, [&](const MorphShape::Edge& e, unsigned f0, unsigned f1, unsigned l) {
        starts.push_back({e, e, f0, f1, l});
    });
    std::vector<MorphShape::Edge> ends;
    bool okEnd = false;
    // An offset past the body leaves no end edges, which counts as damage.
    if (endEdgesAt < body.size()) {
        BitReader eb(body, endEdgesAt);
        okEnd = walkEdges(eb, limits_.maxEdgesPerShape, [&](const MorphShape::Edge& e, unsigned, unsigned, unsigned) {
            ends.push_back(e);
        });
    }
    if (!okStart || !okEnd || starts.size() != ends.size())
        warnings_.push_back("morph shape " + std::to_string(ms.id) + " damaged");
    // Start and end edges are paired by order. Surplus edges on either side are dropped, while the
    // pairs before them still morph.
    size_t n = std::min(starts.size(), ends.size());
    for (size_t i = 0; i < n; ++i) {
        starts[i].end = ends[i];
        // A straight edge meeting a curve morphs as a curve.
        starts[i].start.curve = starts[i].end.curve = starts[i].start.curve || ends[i].curve;
        ms.edges.push_back(starts[i]);
    }
    morphs_[ms.id] = std::move(ms);
}

void Movie::parseFont(const Tag& tag) {
    auto body = tag.body;
    ByteReader r(body);
    Font font;
    font.id = r.u16();
    size_t tableStart = 0;
    std::vector<uint32_t> offsets;
    size_t glyphsEnd = body.size();
    // DefineFont's offset table holds only u16 offsets from its own start. Its first entry points
    // just past the table, so it gives the glyph count. Example: a first offset of 8 means 4
    // glyphs.
    if (tag.code == tag::DefineFont) {
        tableStart = r.pos();
        uint16_t first = r.u16();
        size_t count = first / 2;
        // With no glyphs, the font is still stored, with its id.
        if (r.overrun() || count == 0) { fonts_[font.id] = std::move(font); return; }
        offsets.push_back(first);
        for (size_t i = 1; i < count && !r.overrun(); ++i) offsets.push_back(r.u16());
    } else {
        // DefineFont3 has a 20480 em, the others 1024. The flags byte gives wide offsets (0x08),
        // wide codes (0x04), a layout (0x80), bold (0x01) and italic (0x02).
        font.emSize = tag.code == tag::DefineFont3 ? 20480 : 1024;
        uint8_t flags = r.u8();
        bool wideOffsets = flags & 0x08;
        r.u8();  // language
        size_t nameLength = r.u8();
        if (r.pos() + nameLength <= body.size())
            font.name.assign(reinterpret_cast<const char*>(body.data()) + r.pos(), nameLength);
        r.skip(nameLength);
        while (!font.name.empty() && font.name.back() == 0) font.name.pop_back();
        uint16_t count = r.u16();
        tableStart = r.pos();
        for (size_t i = 0; i < count && !r.overrun(); ++i) offsets.push_back(wideOffsets ? r.u32() : r.u16());
        uint32_t codeTable = wideOffsets ? r.u32() : r.u16();
        // The code-table offset also counts from tableStart. The glyph shapes end where the code
        // table begins.
        if (!r.overrun() && tableStart + codeTable <= body.size()) {
            glyphsEnd = tableStart + codeTable;
            // The code table, then the layout when the font has one.
            ByteReader c(body);
            c.skip(glyphsEnd);
            bool wideCodes = flags & 0x04;
            for (size_t i = 0; i < offsets.size() && !c.overrun(); ++i) font.codes.push_back(wideCodes ? c.u16() : c.u8());
            // The layout gives ascent, descent, leading and one signed advance per glyph. Anything
            // after the advances is not read.
            if (flags & 0x80) {
                font.ascent = c.u16();
                font.descent = c.u16();
                font.leading = int16_t(c.u16());
                for (size_t i = 0; i < offsets.size() && !c.overrun(); ++i) font.advances.push_back(int16_t(c.u16()));
            }
            // When the tables run out, a partial advance table is dropped entirely rather than
            // kept part-filled.
            if (c.overrun()) {
                font.codes.resize(std::min(font.codes.size(), offsets.size()));
                if (font.advances.size() < offsets.size()) font.advances.clear();
            }
        }
        font.bold = flags & 0x01;
        font.italic = flags & 0x02;
    }
    // Glyphs past maxGlyphs are cut off, with a warning.
    if (r.overrun() || offsets.size() > limits_.maxGlyphs) {
        warnings_.push_back("font " + std::to_string(font.id) + " damaged");
        offsets.resize(std::min<size_t>(offsets.size(), limits_.maxGlyphs));
    }
    // A single fill style: every glyph edge with any fill on a side is counted against fill 1.
    std::vector<FillStyle> one(1);
    for (uint32_t off : offsets) {
        PathData path;
        size_t at = tableStart + off;
        // Each glyph is read with the reader limited to the glyph area. An offset outside it still
        // adds an empty path, so glyph indexes stay aligned with codes and advances.
        if (at < glyphsEnd) {
            BitReader b(body.first(glyphsEnd), at);
            LayerBuilder builder;
            builder.begin(one, {});
            bool ok = walkEdges(b, limits_.maxEdgesPerShape, [&](const MorphShape::Edge& e, unsigned f0, unsigned f1, unsigned) {
                Edge edge{e.x0, e.y0, e.x1, e.y1, e.cx, e.cy, e.curve};
                builder.add(edge, f0 ? 1 : 0, f1 ? 1 : 0, 0);
            });
            std::vector<ShapeLayer> layers;
            builder.finish(layers);
            // The glyph becomes the linked contours of that one fill. Strokes in glyph records are
            // ignored.
            if (!layers.empty() && !layers[0].fillPaths.empty()) path = std::move(layers[0].fillPaths[0]);
            if (!ok) warnings_.push_back("glyph of font " + std::to_string(font.id) + " damaged");
        }
        font.glyphs.push_back(std::move(path));
    }
    fonts_[font.id] = std::move(font);
}

void Movie::parseButton(const Tag& tag) {
    bool v2 = tag.code == tag::DefineButton2;
    auto body = tag.body;
    BitReader b(body);
    Button button;
    button.id = u16(b);
    size_t actionOffset = 0;
    // Version 2 adds a flags byte (bit 0 is track-as-menu) and an action offset. The offset counts
    // from its own field at byte 3, so 3 is added. Example: 40 means body offset 43. An offset of
    // 0 means no actions.
    if (v2) {
        button.trackAsMenu = u8(b) & 1;
        actionOffset = u16(b);
        if (actionOffset) actionOffset += 3;
    }
    bool damaged = false;
    for (;;) {
        // Record flags: bits 0-3 give the states the object appears in, 0x10 a filter list and
        // 0x20 a blend mode. A zero byte ends the records.
        uint8_t flags = u8(b);
        if (b.overrun()) { damaged = true; break; }
        if (flags == 0) break;
        DisplayObject obj;
        obj.characterId = u16(b);
        uint16_t depth = u16(b);
        obj.matrix = readMatrix(b);
        if (v2) {
            obj.colorTransform = readCxform(b, true);
            if ((flags & 0x10) && !skipFilters(b, body, &obj.filters)) damaged = true;
            if (flags & 0x20) obj.blendMode = u8(b);
        }
        if (damaged || b.overrun()) { damaged = true; break; }
        // A record naming the button itself is dropped, so an instance of the button never
        // contains itself. Up-state objects are keyed by depth, and a later record at the same
        // depth replaces the earlier one.
        if ((flags & 0x01) && obj.characterId != button.id) button.up[depth] = obj;
        if ((flags & 0x0F) && obj.characterId != button.id) button.records.push_back({uint8_t(flags & 0x0F), depth, obj});
        // More records than maxOpsPerFrame counts as damage and stops the reading.
        if (button.records.size() > limits_.maxOpsPerFrame) { damaged = true; break; }
    }
    if (!damaged && !v2) {
        // One action list on release follows the records.
        size_t at = b.bytePos();
        if (at < body.size()) {
            button.actions.push_back({0x0008, std::vector<uint8_t>(body.begin() + at, body.end())});
            hasScripts_ = true;
        }
    } else if (!damaged && actionOffset) {
        // Each condition record holds a u16 size up to the next record (0 for the last), u16
        // conditions, then action bytes. A size running past the body is cut at its end.
        for (size_t p = actionOffset; p + 4 <= body.size();) {
            size_t next = size_t(body[p]) | (size_t(body[p + 1]) << 8);
            size_t end = next ? std::min(body.size(), p + next) : body.size();
            if (end < p + 4) break;
            button.actions.push_back({uint16_t(body[p + 2] | (body[p + 3] << 8)),
                                      std::vector<uint8_t>(body.begin() + p + 4, body.begin() + end)});
            hasScripts_ = true;
            if (!next || button.actions.size() > limits_.maxOpsPerFrame) break;
            p += next;
        }
    }
    if (damaged) warnings_.push_back("button " + std::to_string(button.id) + " damaged");
    buttons_[button.id] = std::move(button);
}

namespace {
// Text of a movie: UTF-8 where it decodes as such, otherwise one character per byte.
std::u32string decodeText(std::string_view s) {
    // The whole string must decode as UTF-8. One bad sequence makes every byte its own character
    // instead. Example: "caf\xE9" ends in a three-byte lead with nothing after it, so it decodes
    // byte by byte.
    std::u32string out;
    size_t i = 0;
    bool ok = true;
    while (i < s.size() && ok) {
        uint8_t c = uint8_t(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) { ok = false; break; }
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < n; ++k) {
            uint8_t cc = uint8_t(s[i + k]);
            if ((cc >> 6) != 2) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += n;
    }
    if (ok) return out;
    out.clear();
    for (char c : s) out.push_back(char32_t(uint8_t(c)));
    return out;
}

// Field text given as markup: tags dropped (paragraphs and breaks become new lines), the common
// entities decoded.
std::u32string stripMarkup(const std::u32string& in) {
    // Only br, br/ and /p start new lines. Other tags vanish, and a '<' without a closing '>'
    // drops the rest of the text. Example: "<p>a</p><p>b</p>" gives "a\nb" once the trailing
    // newline is trimmed.
    std::u32string out;
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c == U'<') {
            size_t end = in.find(U'>', i);
            if (end == std::u32string::npos) break;
            std::u32string tag = in.substr(i + 1, end - i - 1);
            // Tag text is compared exactly after ASCII lower-casing. "br /" with a space produces
            // no line break.
            for (auto& ch : tag) if (ch < 128) ch = char32_t(std::tolower(int(ch)));
            if (tag == U"br" || tag == U"br/" || tag == U"/p") out.push_back(U'\n');
            i = end;
        } else if (c == U'&') {
            static const std::pair<const char32_t*, char32_t> entities[] = {
                {U"&lt;", U'<'}, {U"&gt;", U'>'}, {U"&amp;", U'&'}, {U"&quot;", U'"'}, {U"&apos;", U'\''}, {U"&nbsp;", 0xA0}};
            bool done = false;
            for (auto& [name, ch] : entities) {
                std::u32string_view n(name);
                // An '&' that starts none of the listed entities stays as a literal '&'.
                if (in.compare(i, n.size(), n) == 0) { out.push_back(ch); i += n.size() - 1; done = true; break; }
            }
            if (!done) out.push_back(c);
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == U'\n') out.pop_back();
    return out;
}
} // namespace

void Movie::parseVideo(const Tag& tag) {
    ByteReader r(tag.body);
    VideoStream v;
    v.id = r.u16();
    v.frameCount = r.u16();
    v.width = r.u16();
    v.height = r.u16();
    uint8_t flags = r.u8();
    v.codec = r.u8();
    if (r.overrun()) { warnings_.push_back("damaged video"); return; }
    // The flags byte holds the deblocking level in bits 3-1 and smoothing in bit 0.
    v.deblocking = (flags >> 1) & 7;
    v.smoothing = flags & 1;
    // A stream rejected here is not stored, so parseVideoFrame later ignores every frame of it.
    if (v.width == 0 || v.height == 0 || v.width > limits_.maxVideoDimension || v.height > limits_.maxVideoDimension ||
        uint64_t(v.width) * v.height > limits_.maxBitmapPixels) {
        warnings_.push_back("video " + std::to_string(v.id) + " too large");
        return;
    }
    videos_[v.id] = std::move(v);
}

void Movie::parseVideoFrame(const Tag& tag) {
    ByteReader r(tag.body);
    uint16_t id = r.u16(), number = r.u16();
    auto it = videos_.find(id);
    // Frames of an unknown stream are dropped without a warning.
    if (r.overrun() || it == videos_.end()) return;
    VideoStream& v = it->second;
    size_t n = r.remaining();
    // Payload bytes of all streams together are held to maxMovieBytes, and frame numbers are
    // capped by maxVideoFrames.
    if (number >= limits_.maxVideoFrames || videoBytes_ + n > limits_.maxMovieBytes) {
        warnings_.push_back("video " + std::to_string(id) + " frame " + std::to_string(number) + " dropped");
        return;
    }
    // Frames may arrive out of order. The vector grows to the frame number, and any gaps stay
    // empty. A repeated number replaces the earlier frame's bytes.
    if (v.frames.size() <= number) v.frames.resize(size_t(number) + 1);
    auto bytes = r.bytes(n);
    videoBytes_ += n;
    v.frames[number].assign(bytes.begin(), bytes.end());
}

void Movie::parseSound(const Tag& tag) {
    auto b = tag.body;
    if (b.size() < 7) { warnings_.push_back("damaged sound"); return; }
    EventSound snd;
    snd.id = uint16_t(b[0] | (b[1] << 8));
    uint8_t f = b[2];
    // Byte 2 uses the same layout as the stream head's format byte. The sample count that follows
    // is a little-endian u32.
    snd.format = f >> 4;
    static const uint32_t rates[] = {5512, 11025, 22050, 44100};
    snd.rate = rates[(f >> 2) & 3];
    snd.is16 = f & 2;
    snd.stereo = f & 1;
    snd.sampleCount = uint32_t(b[3]) | uint32_t(b[4]) << 8 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 24;
    size_t skip = 7;
    if (snd.format == StreamSound::Mp3 && b.size() >= 9) {  // MP3: the encoder's latency first
        // The latency is read as a signed 16-bit count of samples.
        snd.seekSamples = int16_t(uint16_t(b[7] | (b[8] << 8)));
        skip = 9;
    }
    if (b.size() > skip) snd.data.assign(b.begin() + skip, b.end());
    sounds_[snd.id] = std::move(snd);
}

namespace {
// The samples are written little-endian into a 16-bit raw sound, so playableSoundFile gives it the
// WAV header.
std::vector<uint8_t> wavOf16(const std::vector<int16_t>& samples, bool stereo, uint32_t rate) {
    EventSound pcm;
    pcm.format = StreamSound::RawLittleEndian;
    pcm.stereo = stereo;
    pcm.is16 = true;
    pcm.rate = rate;
    pcm.data.resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        pcm.data[2 * i] = uint8_t(uint16_t(samples[i]));
        pcm.data[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    return playableSoundFile(pcm);
}
} // namespace

std::vector<uint8_t> playableStreamFile(const StreamSound& stream) {
    // MP3 and raw streams are passed whole, as one event sound would be. An MP3 therefore comes
    // back as the concatenated frame data of its blocks.
    if (stream.empty()) return {};
    EventSound s;
    s.format = stream.format;
    s.rate = stream.rate;
    s.stereo = stream.stereo;
    s.is16 = stream.is16;
    if (stream.format != StreamSound::Adpcm) {
        s.data = stream.data;
        return playableSoundFile(s);
    }
    // Every block is a record of its own.
    std::vector<uint32_t> starts;
    for (auto& o : stream.frameOffsets)
        if (o && (starts.empty() || *o > starts.back())) starts.push_back(*o);
    std::vector<int16_t> all;
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.data.size();
        if (starts[i] >= end || end > stream.data.size()) continue;
        // room is the budget left, in samples per channel, under kMaxDecodedSoundSamples. Example:
        // 2000 stereo values decoded so far means 1000 are used.
        size_t room = kMaxDecodedSoundSamples - std::min(kMaxDecodedSoundSamples, all.size() / (stream.stereo ? 2 : 1));
        if (room == 0) break;
        auto part = decodeAdpcm(std::span<const uint8_t>(stream.data).subspan(starts[i], end - starts[i]), stream.stereo, room);
        all.insert(all.end(), part.begin(), part.end());
    }
    return wavOf16(all, stream.stereo, stream.rate);
}

std::vector<uint8_t> playableSoundFile(const EventSound& s) {
    if (s.format == StreamSound::Mp3) return s.data;
    if (s.format == StreamSound::Adpcm) {
        // ADPCM decodes at most its declared sample count, or the whole budget when the count is
        // 0.
        size_t count = s.sampleCount ? std::min<size_t>(s.sampleCount, kMaxDecodedSoundSamples) : kMaxDecodedSoundSamples;
        return wavOf16(decodeAdpcm(s.data, s.stereo, count), s.stereo, s.rate);
    }
    // Formats other than MP3, ADPCM and the two raw ones give an empty file.
    if (s.format != StreamSound::Raw && s.format != StreamSound::RawLittleEndian) return {};
    // Raw samples: 8-bit unsigned or 16-bit little-endian (what the format calls raw is taken as
    // little-endian, as the writers of these movies produce it).
    uint16_t channels = s.stereo ? 2 : 1, bits = s.is16 ? 16 : 8;
    uint32_t blockAlign = channels * bits / 8;
    // The data length is rounded down to whole sample frames. Example: stereo 16-bit has a block
    // of 4, so 10 bytes give 8.
    uint32_t dataLen = uint32_t(s.data.size() - s.data.size() % blockAlign);
    std::vector<uint8_t> w;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
    auto tag4 = [&](const char* t) { w.insert(w.end(), t, t + 4); };
    // A 44-byte header, then the samples. The RIFF size is 36 plus the data, and the fmt chunk is
    // plain PCM (format 1) with a byte rate of rate times block. Example: 44100 Hz stereo 16-bit
    // gives 176400. 8-bit samples stay unsigned, as WAV expects.
    tag4("RIFF"); put32(36 + dataLen); tag4("WAVE");
    tag4("fmt "); put32(16); put16(1); put16(channels); put32(s.rate); put32(s.rate * blockAlign); put16(uint16_t(blockAlign)); put16(bits);
    tag4("data"); put32(dataLen);
    w.insert(w.end(), s.data.begin(), s.data.begin() + dataLen);
    return w;
}

void Movie::parseFontInfo(const Tag& tag) {
    ByteReader r(tag.body);
    uint16_t id = r.u16();
    size_t nameLength = r.u8();
    std::string name;
    if (r.pos() + nameLength <= tag.body.size()) name.assign(reinterpret_cast<const char*>(tag.body.data()) + r.pos(), nameLength);
    r.skip(nameLength);
    uint8_t flags = r.u8();
    if (tag.code == tag::DefineFontInfo2) r.u8();  // language
    if (r.overrun()) { warnings_.push_back("damaged font info"); return; }
    while (!name.empty() && name.back() == 0) name.pop_back();
    // Info may come for a font with no outlines: the entry is created on demand, and any name and
    // style flags it had are replaced.
    Font& font = fonts_[id];  // device fonts have info only
    font.id = id;
    font.name = name;
    // These flags use different bits from DefineFont2's: bit 0 wide codes, bit 1 bold, bit 2
    // italic.
    font.bold = flags & 0x02;
    font.italic = flags & 0x04;
    bool wide = flags & 0x01;
    font.codes.clear();
    // Codes are read only for glyphs parsed before, so info arriving ahead of its font, or for a
    // device font, reads none.
    size_t count = font.glyphs.size();
    for (size_t i = 0; i < count && r.remaining() >= (wide ? 2u : 1u); ++i) font.codes.push_back(wide ? r.u16() : r.u8());
}

void Movie::parseEditText(const Tag& tag) {
    auto body = tag.body;
    EditText et;
    BitReader b(body);
    et.id = u16(b);
    auto afterBounds = readRect(body, b.bytePos(), et.bounds);
    if (!afterBounds) { warnings_.push_back("damaged text field"); return; }
    ByteReader r(body, *afterBounds);
    // The optional parts come in a fixed order after two flag bytes: font id, font class name,
    // height, colour, max length, layout, then the variable name and the initial text.
    uint8_t f1 = r.u8(), f2 = r.u8();
    bool hasText = f1 & 0x80, hasColor = f1 & 0x04, hasMaxLength = f1 & 0x02, hasFont = f1 & 0x01;
    bool hasFontClass = f2 & 0x80, hasLayout = f2 & 0x20, html = f2 & 0x02;
    et.wordWrap = f1 & 0x40;
    et.multiline = f1 & 0x20;
    et.border = f2 & 0x08;
    et.useOutlines = f2 & 0x01;
    bool password = f1 & 0x10;
    auto cstr = [&]() {
        size_t start = r.pos();
        while (r.remaining() && r.u8() != 0) {}
        size_t end = r.pos() > start ? r.pos() - 1 : start;
        if (end < start) end = start;
        return std::string(reinterpret_cast<const char*>(body.data()) + start, end - start);
    };
    if (hasFont) et.fontId = r.u16();
    if (hasFontClass) cstr();
    if (hasFont) et.height = r.u16();
    if (hasColor) { et.color.r = r.u8(); et.color.g = r.u8(); et.color.b = r.u8(); et.color.a = r.u8(); }
    // The maximum length is read past and not kept.
    if (hasMaxLength) r.u16();
    if (hasLayout) {
        et.align = EditText::Align(std::min<uint8_t>(r.u8(), 3));
        et.leftMargin = r.u16();
        et.rightMargin = r.u16();
        et.indent = r.u16();
        et.leading = int16_t(r.u16());
    }
    et.variable = cstr();
    std::string initial = hasText ? cstr() : std::string();
    if (r.overrun()) { warnings_.push_back("damaged text field " + std::to_string(et.id)); }
    // et.text is the plain form, decoded, stripped of markup when html is set, cut to maxGlyphs
    // and masked for passwords. The styled paragraphs are parsed separately from the same source
    // and masked too.
    et.text = decodeText(initial);
    if (html) et.text = stripMarkup(et.text);
    if (et.text.size() > limits_.maxGlyphs) et.text.resize(limits_.maxGlyphs);
    if (password) std::fill(et.text.begin(), et.text.end(), U'*');

    et.html = html;
    et.autoSize = f2 & 0x40;
    et.paragraphs = parseFieldText(decodeText(initial), html, et, limits_.maxGlyphs);
    if (password)
        for (auto& para : et.paragraphs)
            for (auto& span : para.spans) std::fill(span.text.begin(), span.text.end(), U'*');

    // Embedded glyphs: laid out here with the fonts' advances.
    if (et.useOutlines) {
        const Font* own = this->font(et.fontId);
        // Picks the font for each styled run. A face named in markup matches an embedded font with
        // glyphs and codes by case-insensitive name, and otherwise the field's own font is used.
        // No usable font gives null.
        auto lookup = [&](const EditText::Style& st) -> std::pair<const Font*, uint16_t> {
            if (!st.face.empty()) {
                // A face named by markup: the embedded font of that name, the right weight first.
                const Font* best = nullptr;
                uint16_t bestId = 0;
                int bestScore = -1;
                for (auto& [id, f] : fonts_) {
                    if (f.glyphs.empty() || f.codes.empty() || f.name.size() != st.face.size() ||
                        !std::equal(f.name.begin(), f.name.end(), st.face.begin(),
                                    [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); }))
                        continue;
                    // One point each for matching bold and matching italic. Ties go to the lower
                    // id, so the choice does not depend on map order. Example: bold matching and
                    // italic not scores 1.
                    int score = (f.bold == st.bold) + (f.italic == st.italic);
                    if (score > bestScore || (score == bestScore && id < bestId)) best = &f, bestId = id, bestScore = score;
                }
                if (best) return {best, bestId};
            }
            if (own && !own->glyphs.empty() && !own->codes.empty()) return {own, et.fontId};
            return {nullptr, 0};
        };
        Rect fitted;
        et.laidOut = layoutFieldGlyphs(et, lookup, &fitted);
        // The fitted rectangle is kept only for auto-sized fields whose layout succeeded.
        if (et.laidOut && et.autoSize) et.fitted = fitted;
    }
    editTexts_[et.id] = std::move(et);
}

void Movie::parseText(const Tag& tag) {
    bool withAlpha = tag.code == tag::DefineText2;
    auto body = tag.body;
    Text text;
    BitReader b(body);
    text.id = u16(b);
    auto afterBounds = readRect(body, b.bytePos(), text.bounds);
    if (!afterBounds) { warnings_.push_back("damaged text"); return; }
    b = BitReader(body, *afterBounds);
    text.matrix = readMatrix(b);
    // The two bytes give the bit widths of glyph indexes and advances for every record.
    unsigned glyphBits = u8(b), advanceBits = u8(b);
    uint16_t fontId = 0;
    Rgba color;
    double x = 0, y = 0, height = 0;
    bool damaged = glyphBits > 32 || advanceBits > 32;
    while (!damaged) {
        b.align();
        if (b.overrun()) { damaged = true; break; }
        uint8_t flags = u8(b);
        if (flags == 0) break;  // end of records
        // Bit 7 marks a text record. A byte without it, other than the closing zero, counts as
        // damage.
        if (!(flags & 0x80)) { damaged = true; break; }
        if (flags & 0x08) fontId = u16(b);
        if (flags & 0x04) color = withAlpha ? readRgba(b) : readRgb(b);
        // X and y are signed absolute offsets. The height follows them but is present only
        // together with a font.
        if (flags & 0x01) x = int16_t(u16(b));
        if (flags & 0x02) y = int16_t(u16(b));
        if (flags & 0x08) height = u16(b);
        unsigned count = u8(b);
        for (unsigned i = 0; i < count; ++i) {
            uint32_t index = b.ub(glyphBits);
            int32_t advance = b.sb(advanceBits);
            if (b.overrun()) { damaged = true; break; }
            // Glyphs past maxGlyphs are not stored, but their advances still move the pen.
            if (text.glyphs.size() < limits_.maxGlyphs) text.glyphs.push_back({fontId, index, x, y, height, color});
            x += advance;
        }
    }
    if (damaged) warnings_.push_back("text " + std::to_string(text.id) + " damaged");
    texts_[text.id] = std::move(text);
}

std::optional<Shape> Movie::morphAt(uint16_t id, uint16_t ratio) const {
    const MorphShape* ms = morph(id);
    if (!ms) return std::nullopt;
    // t runs from 0 at ratio 0 (the start shape) to 1 at 65535 (the end shape). Example: ratio
    // 32768 gives about 0.5.
    double t = ratio / 65535.0;
    std::vector<FillStyle> fills;
    for (size_t i = 0; i < ms->startFills.size() && i < ms->endFills.size(); ++i)
        fills.push_back(lerpFill(ms->startFills[i], ms->endFills[i], t));
    std::vector<LineStyle> lines;
    for (size_t i = 0; i < ms->startLines.size() && i < ms->endLines.size(); ++i) {
        // Widths, colours and fills are interpolated. Caps, join and the other line settings stay
        // as in the start style.
        LineStyle l = ms->startLines[i];
        const LineStyle& e = ms->endLines[i];
        l.width = uint16_t(std::lround(lerp(l.width, e.width, t)));
        l.color = lerpColor(l.color, e.color, t);
        if (l.hasFill) l.fill = lerpFill(l.fill, e.fill, t);
        lines.push_back(l);
    }
    LayerBuilder builder;
    builder.begin(std::move(fills), std::move(lines));
    // Edges that met at the start keep meeting: interpolated end points are shared by value.
    for (const auto& r : ms->edges) {
        Edge e{lerpi(r.start.x0, r.end.x0, t), lerpi(r.start.y0, r.end.y0, t), lerpi(r.start.x1, r.end.x1, t),
               lerpi(r.start.y1, r.end.y1, t), lerpi(r.start.cx, r.end.cx, t), lerpi(r.start.cy, r.end.cy, t),
               r.start.curve};
        // The interpolated edges go through the same LayerBuilder as a plain shape, so the
        // contours are linked in the same way.
        builder.add(e, r.fill0, r.fill1, r.line);
    }
    Shape shape;
    shape.id = id;
    builder.finish(shape.layers);
    return shape;
}

void Movie::parseBitmap(const Tag& tag, std::span<const uint8_t> jpegTables) {
    ByteReader r(tag.body);
    Bitmap bm;
    bm.id = r.u16();
    if (r.overrun()) return;
    switch (tag.code) {
    // DefineBits holds only the image; its tables come from the latest JPEGTables tag.
    case tag::DefineBits:
        bm.kind = Bitmap::Kind::Jpeg;
        bm.encoded = assembleJpeg(jpegTables, r.bytes(r.remaining()));
        break;
    case tag::DefineBitsJPEG2:
    case tag::DefineBitsJPEG3:
    case tag::DefineBitsJPEG4: {
        bm.kind = Bitmap::Kind::Jpeg;
        size_t imageSize = r.remaining();
        // JPEG3 and JPEG4 give the image size as a u32, followed in JPEG4 by a u16 deblocking
        // value. The bytes after the image are the zlib alpha plane. JPEG2 is image data only.
        if (tag.code != tag::DefineBitsJPEG2) {
            imageSize = r.u32();
            if (tag.code == tag::DefineBitsJPEG4) r.u16();  // deblocking strength
            // An image size that does not fit takes the whole remainder as the image, with a
            // warning, which leaves no alpha.
            if (r.overrun() || imageSize > r.remaining()) {
                warnings_.push_back("bitmap " + std::to_string(bm.id) + " damaged");
                imageSize = r.remaining();
            }
        }
        auto data = r.bytes(imageSize);
        if (isJpegStream(data)) bm.encoded = assembleJpeg({}, data);
        else bm.encoded.assign(data.begin(), data.end());  // PNG or GIF data, decoded as it is
        auto alpha = r.bytes(r.remaining());
        bm.alphaZlib.assign(alpha.begin(), alpha.end());
        break;
    }
    default: {
        bm.kind = Bitmap::Kind::Lossless;
        bm.hasAlpha = tag.code == tag::DefineBitsLossless2;
        bm.format = r.u8();
        bm.width = r.u16();
        bm.height = r.u16();
        // Only palette bitmaps (format 3) carry the table-size byte. The rest of the body stays
        // compressed until decodeLossless.
        if (bm.format == 3) bm.colorTableSize = r.u8();
        if (r.overrun()) { warnings_.push_back("bitmap " + std::to_string(bm.id) + " damaged"); return; }
        auto data = r.bytes(r.remaining());
        bm.encoded.assign(data.begin(), data.end());
        break;
    }
    }
    bitmaps_[bm.id] = std::move(bm);
}

bool Movie::parsePlace(const Tag& tag, PlaceOp& op) {
    auto body = tag.body;
    BitReader b(body);
    switch (tag.code) {
    // RemoveObject names the character and the depth; RemoveObject2 names the depth only.
    case tag::RemoveObject:
        op.type = PlaceOp::Type::Remove;
        op.characterId = u16(b);
        op.depth = u16(b);
        return !b.overrun();
    case tag::RemoveObject2:
        op.type = PlaceOp::Type::Remove;
        op.depth = u16(b);
        return !b.overrun();
    case tag::PlaceObject:
        op.characterId = u16(b);
        op.depth = u16(b);
        op.matrix = readMatrix(b);
        if (b.overrun()) return false;
        // PlaceObject's colour transform is optional: it is read only if bytes remain, and kept
        // only if it read whole.
        if (b.bytePos() < body.size()) {
            auto cx = readCxform(b, false);
            if (!b.overrun()) op.colorTransform = cx;
        }
        return true;
    default:
        break;
    }
    // PlaceObject2 and 3 start with flags that say which optional fields follow, always in the
    // order of the checks below. PlaceObject3 adds a second flags byte.
    uint8_t flags = u8(b);
    uint8_t flags2 = tag.code == tag::PlaceObject3 ? u8(b) : 0;
    op.depth = u16(b);
    op.move = flags & 1;
    // A class name is present when flags2 has bit 8, or bit 16 together with a character id. It is
    // skipped.
    if (tag.code == tag::PlaceObject3 && ((flags2 & 8) || ((flags2 & 16) && (flags & 2))))
        skipString(b, body.size());  // class name
    if (flags & 2) op.characterId = u16(b);
    if (flags & 4) op.matrix = readMatrix(b);
    if (flags & 8) op.colorTransform = readCxform(b, true);
    if (flags & 16) op.ratio = u16(b);
    // The name runs to its terminating zero, or to the body's end, and the zero is not kept.
    if (flags & 32) {
        size_t start = b.bytePos();
        skipString(b, body.size());
        size_t end = b.bytePos();
        if (end > start && end <= body.size())
            op.name.assign(reinterpret_cast<const char*>(body.data()) + start, end - start - (body[end - 1] == 0 ? 1 : 0));
    }
    if (flags & 64) op.clipDepth = u16(b);
    // A read past the end up to here rejects the whole placement. The later parts below only lose
    // themselves.
    if (b.overrun()) return false;
    if (tag.code == tag::PlaceObject3 && (flags2 & 1)) {
        std::shared_ptr<const FilterList> filters;
        if (!skipFilters(b, body, &filters)) {
            // What follows cannot be found: the placement stands without it.
            warnings_.push_back("damaged filter list at offset " + std::to_string(tag.offset));
            return true;
        }
        op.filters = std::move(filters);
    }
    if (tag.code == tag::PlaceObject3 && (flags2 & 2)) {
        uint8_t mode = u8(b);
        if (!b.overrun()) op.blendMode = mode;
    }
    if (tag.code == tag::PlaceObject3 && (flags2 & 4)) {
        uint8_t cache = u8(b);
        if (!b.overrun()) op.cacheAsBitmap = cache != 0;
    }
    if ((flags & 0x80) && !b.overrun()) {
        // Clip actions: reserved word, all-events flags, then records up to a zero flags word.
        size_t p = b.bytePos();
        bool wide = header_.version >= 6;
        size_t flagBytes = wide ? 4 : 2;
        auto readFlags = [&](size_t at) {
            uint32_t f = 0;
            for (size_t i = 0; i < flagBytes; ++i) f |= uint32_t(body[at + i]) << (8 * i);
            return f;
        };
        auto list = std::make_shared<std::vector<PlaceOp::ClipAction>>();
        p += 2 + flagBytes;
        while (p + flagBytes <= body.size()) {
            uint32_t ev = readFlags(p);
            p += flagBytes;
            // A zero flags word, or no room for the size field, ends the list.
            if (ev == 0 || p + 4 > body.size()) break;
            size_t size = size_t(body[p]) | size_t(body[p + 1]) << 8 | size_t(body[p + 2]) << 16 | size_t(body[p + 3]) << 24;
            p += 4;
            if (size > body.size() - p) break;
            PlaceOp::ClipAction ca;
            // Version 5 keeps the first two bytes of the later layout.
            ca.events = ev;
            size_t a = p;
            // From version 6, the key-press event (bit 0x20000) puts a key code byte before the
            // actions.
            if (wide && (ev & 0x20000) && size > 0) { ca.key = body[a]; ++a; }
            ca.actions.assign(body.begin() + a, body.begin() + p + size);
            list->push_back(std::move(ca));
            p += size;
            // The list stops growing past maxOpsPerFrame.
            if (list->size() > limits_.maxOpsPerFrame) break;
        }
        if (!list->empty()) {
            op.clipActions = std::move(list);
            hasScripts_ = true;
        }
    }
    return true;
}

bool DisplayObject::operator==(const DisplayObject& o) const {
    if (characterId != o.characterId || !(matrix == o.matrix) || !(colorTransform == o.colorTransform) ||
        ratio != o.ratio || clipDepth != o.clipDepth || blendMode != o.blendMode || spriteFrame != o.spriteFrame ||
        cacheAsBitmap != o.cacheAsBitmap || beneath != o.beneath || visible != o.visible || drawing != o.drawing ||
        text != o.text || mask != o.mask || field != o.field || movie != o.movie)
        return false;
    // Filters compare as equal when they share a pointer. A null list and an empty one also count
    // as equal; otherwise the contents are compared.
    if (filters != o.filters) {
        bool noneA = !filters || filters->empty(), noneB = !o.filters || o.filters->empty();
        if (noneA != noneB || (!noneA && *filters != *o.filters)) return false;
    }
    // Children are equal when they are the same object, or both present with equal contents.
    if (children == o.children) return true;
    if (!children || !o.children) return false;
    return *children == *o.children;
}

ColorTransform compose(const ColorTransform& outer, const ColorTransform& inner) {
    // The result applies inner first, then outer. Multipliers multiply in 1/256ths. The inner add
    // is scaled by the outer multiplier, then the outer add follows. Example: outer mr 128, ar 10
    // and inner ar 100 give ar 128*100/256 + 10 = 60. Results are clamped to int16.
    auto mul = [](int a, int b) { return int16_t(std::clamp(a * b / 256, -32768, 32767)); };
    auto add = [](int m, int innerAdd, int outerAdd) {
        return int16_t(std::clamp(m * innerAdd / 256 + outerAdd, -32768, 32767));
    };
    ColorTransform c;
    c.mr = mul(outer.mr, inner.mr); c.mg = mul(outer.mg, inner.mg);
    c.mb = mul(outer.mb, inner.mb); c.ma = mul(outer.ma, inner.ma);
    c.ar = add(outer.mr, inner.ar, outer.ar); c.ag = add(outer.mg, inner.ag, outer.ag);
    c.ab = add(outer.mb, inner.ab, outer.ab); c.aa = add(outer.ma, inner.aa, outer.aa);
    return c;
}

std::optional<uint32_t> Movie::applyFrame(DisplayState& state, uint32_t index,
                                          std::vector<SoundStart>* started) const {
    // Every call starts a fresh budget: the object and action caps apply to this one frame,
    // including every sprite under it. Sound starts are collected only when `started` is given.
    Budget budget{limits_.maxDisplayObjects, limits_.maxActionsPerFrame, started};
    return applyTimelineFrame(state, frames_, index, 0, budget);
}

std::optional<uint32_t> Movie::runScripts(DisplayState& state, const std::vector<Frame>& frames, uint32_t index,
                                          Budget& budget) const {
    const Frame& f = frames[index];
    // A frame without actions runs nothing and never jumps.
    if (f.actions.empty()) return std::nullopt;
    script::Effects fx;
    for (auto& a : f.actions) script::run(a, fx, budget.actions);
    if (fx.playing) state.playing = *fx.playing;
    uint32_t last = uint32_t(frames.size() - 1);
    std::optional<uint32_t> target;
    // An absolute goto wins over a relative one, which wins over a label. Targets are clamped to
    // the last frame. A label matches the first frame that carries it, and an unknown label gives
    // no jump.
    if (fx.gotoFrame) {
        target = std::min(*fx.gotoFrame, last);
    } else if (fx.gotoRelative) {
        int64_t t = int64_t(index) + *fx.gotoRelative;
        target = uint32_t(std::clamp<int64_t>(t, 0, last));
    } else if (fx.gotoLabel) {
        for (uint32_t i = 0; i < frames.size() && !target; ++i)
            for (auto& l : frames[i].labels)
                if (l == *fx.gotoLabel) { target = i; break; }
    }
    // A jump to the frame just applied is dropped, so a script looping on its own frame does not
    // replay it.
    if (target && *target == index) target.reset();
    return target;
}

void Movie::startInstance(DisplayObject& obj, int nesting, Budget& budget) const {
    // Restarts at frame 0 with no children. For a character that is neither a button nor a sprite,
    // nothing more happens.
    obj.spriteFrame = 0;
    obj.children.reset();
    if (const Button* bt = button(obj.characterId)) {
        // Nesting depth and the object budget both stop the recursion. An instance past either
        // keeps no children.
        if (nesting >= int(limits_.maxSpriteNesting) || budget.objects == 0) return;
        --budget.objects;
        auto st = std::make_shared<DisplayState>();
        // A button's children are its up-state objects, each started in turn.
        st->objects = bt->up;
        for (auto& [depth, child] : st->objects) {
            (void)depth;
            startInstance(child, nesting + 1, budget);
        }
        obj.children = std::move(st);
        return;
    }
    const Sprite* sp = sprite(obj.characterId);
    if (!sp || nesting >= int(limits_.maxSpriteNesting) || budget.objects == 0) return;
    --budget.objects;
    auto st = std::make_shared<DisplayState>();
    // The sprite's first frame is applied to a new state, and any jump its scripts ask for is
    // followed at once.
    auto jump = applyTimelineFrame(*st, sp->frames, 0, nesting + 1, budget);
    obj.children = std::move(st);
    if (jump) jumpInstance(obj, *jump, nesting, budget);
}

// A sprite's script asked for another frame of the sprite: forward, its frames are applied on
// the way; backward, it is rebuilt from its first frame. The target frame's scripts run with the
// playing state the asking script left, and their own jumps are followed a few times at most.
void Movie::jumpInstance(DisplayObject& obj, uint32_t target, int nesting, Budget& budget) const {
    const Sprite* sp = sprite(obj.characterId);
    if (!sp || !obj.children) return;
    // Each hop costs one object from the budget, and the hops are capped by maxJumpsPerFrame.
    for (uint32_t hop = 0; hop < limits_.maxJumpsPerFrame && budget.objects > 0; ++hop) {
        --budget.objects;
        bool playing = obj.children->playing;
        std::shared_ptr<DisplayState> st;
        uint32_t from;
        // Forward, the current child state is copied and the frames in between are applied.
        // Backward, it is rebuilt by applying frames 0 to target-1. Jumps from the frames in
        // between are ignored.
        if (target > obj.spriteFrame) {
            st = std::make_shared<DisplayState>(*obj.children);
            from = obj.spriteFrame + 1;
        } else {
            st = std::make_shared<DisplayState>();
            from = 0;
        }
        for (uint32_t i = from; i < target; ++i) applyTimelineFrame(*st, sp->frames, i, nesting + 1, budget);
        // The playing state the asking script left is restored before the target frame, so that
        // frame's scripts see it.
        st->playing = playing;
        auto next = applyTimelineFrame(*st, sp->frames, target, nesting + 1, budget);
        obj.spriteFrame = target;
        obj.children = std::move(st);
        if (!next) return;
        target = *next;
    }
}

void Movie::advanceInstance(DisplayObject& obj, int nesting, Budget& budget) const {
    const Sprite* sp = sprite(obj.characterId);
    // An object without children, or an empty budget, stays as it is.
    if (!obj.children || budget.objects == 0) return;
    --budget.objects;
    uint32_t n = sp ? uint32_t(sp->frames.size()) : 0;
    // A button, a one-frame sprite or a stopped one stands still; sprites in it run on.
    if (!sp || n <= 1 || !obj.children->playing) {
        // Child states are never changed in place. A copy is changed and swapped in, because
        // DisplayState copies (kept_ snapshots, states from stateAt) share their children through
        // the same pointers.
        auto st = std::make_shared<DisplayState>(*obj.children);
        for (auto& [depth, child] : st->objects) {
            (void)depth;
            if (child.children) advanceInstance(child, nesting + 1, budget);
            for (auto& under : child.beneath)
                if (under.children) advanceInstance(under, nesting + 1, budget);
        }
        obj.children = std::move(st);
        return;
    }
    // At the last frame, startInstance restarts the sprite. That reapplies frame 0, scripts
    // included.
    if (obj.spriteFrame + 1 >= n) {
        startInstance(obj, nesting, budget);  // loops: back to its first frame
        return;
    }
    auto st = std::make_shared<DisplayState>(*obj.children);
    ++obj.spriteFrame;
    auto jump = applyTimelineFrame(*st, sp->frames, obj.spriteFrame, nesting + 1, budget);
    obj.children = std::move(st);
    if (jump) jumpInstance(obj, *jump, nesting, budget);
}

std::optional<uint32_t> Movie::applyTimelineFrame(DisplayState& state, const std::vector<Frame>& frames,
                                                  uint32_t index, int nesting, Budget& budget) const {
    // An index past the frames does nothing and returns no jump.
    if (index >= frames.size()) return std::nullopt;
    // Sprites already shown move one frame on before this frame's changes.
    if (index > 0)
        for (auto& [depth, obj] : state.objects) {
            (void)depth;
            if (obj.children) advanceInstance(obj, nesting, budget);
            for (auto& under : obj.beneath)
                if (under.children) advanceInstance(under, nesting, budget);
        }
    const Frame& f = frames[index];
    if (f.background) state.background = *f.background;
    // A frame's sound starts are added all together or not at all, keeping the list within
    // maxOpsPerFrame.
    if (budget.sounds && budget.sounds->size() + f.sounds.size() <= limits_.maxOpsPerFrame)
        budget.sounds->insert(budget.sounds->end(), f.sounds.begin(), f.sounds.end());
    for (const PlaceOp& op : f.ops) {
        if (op.type == PlaceOp::Type::Remove) {
            // Removing from an empty depth does nothing.
            auto at = state.objects.find(op.depth);
            if (at == state.objects.end()) continue;
            DisplayObject& top = at->second;
            if (top.beneath.empty()) {
                state.objects.erase(at);
                continue;
            }
            // Two objects on the depth: RemoveObject names the one it takes, otherwise the
            // one holding the depth goes and the next beneath takes its place.
            if (op.characterId && *op.characterId != top.characterId) {
                auto& under = top.beneath;
                auto hit = std::find_if(under.begin(), under.end(),
                                        [&](const DisplayObject& o) { return o.characterId == *op.characterId; });
                if (hit != under.end()) under.erase(hit);
                continue;
            }
            // Example: top A with [B, C] beneath leaves B on top with [C] beneath it.
            std::vector<DisplayObject> under = std::move(top.beneath);
            DisplayObject next = std::move(under.front());
            under.erase(under.begin());
            next.beneath = std::move(under);
            top = std::move(next);
            continue;
        }
        auto it = state.objects.find(op.depth);
        DisplayObject* obj = nullptr;
        bool fresh = false;
        if (op.move) {
            // A move to an empty depth that gives a character id places it afresh.
            if (it == state.objects.end()) {
                if (!op.characterId) continue;  // nothing to modify
                obj = &state.objects[op.depth];
                fresh = true;
            } else {
                obj = &it->second;
            }
            // A move may swap the character shown, except from or to a sprite or a button: those
            // are instances with their own life, and the swap is ignored.
            if (op.characterId && *op.characterId != obj->characterId) {
                auto isInstance = [this](uint16_t id) { return sprite(id) || button(id); };
                if (fresh) {
                    obj->characterId = *op.characterId;
                } else if (!isInstance(obj->characterId) && !isInstance(*op.characterId)) {
                    obj->characterId = *op.characterId;
                    fresh = true;
                }
            }
        } else {
            if (!op.characterId) continue;
            if (it != state.objects.end()) {
                // The depth is taken: a plain place leaves it, except in movies of version 5 and
                // earlier, which show the new object beneath.
                if (header_.version > 5 || it->second.beneath.size() >= kMaxBeneath) continue;
                DisplayObject extra;
                extra.characterId = *op.characterId;
                if (op.matrix) extra.matrix = *op.matrix;
                if (op.colorTransform) extra.colorTransform = *op.colorTransform;
                if (op.ratio) extra.ratio = *op.ratio;
                startInstance(extra, nesting, budget);
                it->second.beneath.push_back(std::move(extra));
                continue;
            }
            obj = &state.objects[op.depth];
            obj->characterId = *op.characterId;
            fresh = true;
        }
        // The placement's fields are set before the instance starts, so a sprite's first frame is
        // applied with them already in place.
        if (op.matrix) obj->matrix = *op.matrix;
        if (op.colorTransform) obj->colorTransform = *op.colorTransform;
        if (op.ratio) obj->ratio = *op.ratio;
        if (op.clipDepth) obj->clipDepth = *op.clipDepth;
        if (op.blendMode) obj->blendMode = *op.blendMode;
        if (op.filters) obj->filters = *op.filters;
        if (op.cacheAsBitmap) obj->cacheAsBitmap = *op.cacheAsBitmap;
        if (fresh) startInstance(*obj, nesting, budget);
    }
    return runScripts(state, frames, index, budget);
}

DisplayState Movie::stateAt(uint32_t index, std::optional<bool> playingBefore, std::optional<uint32_t>* jump) const {
    // With `playingBefore` or `jump`, the previous frame's state is rebuilt and this frame applied
    // to it, so its scripts run with that playing state and their jump can be returned. That inner
    // stateAt takes the snapshot path, so the recursion goes one level deep.
    if (jump) jump->reset();
    if (frames_.empty()) return {};
    // The index is clamped to the last frame. parseTimeline always leaves at least one frame.
    index = std::min<uint32_t>(index, uint32_t(frames_.size() - 1));
    if (playingBefore || jump) {
        DisplayState s = index == 0 ? DisplayState{} : stateAt(index - 1);
        if (playingBefore) s.playing = *playingBefore;
        auto j = applyFrame(s, index);
        if (jump) *jump = j;
        return s;
    }
    // Otherwise the state starts from the nearest snapshot at or before the index. Example: with
    // kKeepEvery 10, frame 23 starts from kept_[2] and applies frames 21 to 23.
    uint32_t k = index / kKeepEvery;
    DisplayState s = kept_[k];
    for (uint32_t i = k * kKeepEvery + 1; i <= index; ++i) applyFrame(s, i);
    return s;
}

Timeline::Timeline(std::shared_ptr<const Movie> movie) : movie_(std::move(movie)) {
    // Movies for the later engine (bytecode) are not run; their timelines still play.
    if (movie_->hasScripts() && movie_->header().version < 9) {
        // With the engine running, the state comes from it; the timeline's own snapshots are not
        // used.
        restartEngine();
        return;
    }
    std::optional<uint32_t> jump;
    // Frame 0's scripts may ask for another frame, and follow() shows it.
    state_ = movie_->stateAt(0, std::nullopt, &jump);
    follow(jump);
}

Timeline::~Timeline() = default;
Timeline::Timeline(Timeline&&) noexcept = default;
Timeline& Timeline::operator=(Timeline&&) noexcept = default;

void Timeline::restartEngine() {
    // A new engine is made each time. The movie folder is passed before start(), and linear_ marks
    // the shown state as reached step by step.
    script::EngineLimits engineLimits;
    engineLimits.actionsPerFrame = movie_->limits().maxEngineActionsPerFrame;
    engine_ = std::make_unique<script::Engine>(movie_, engineLimits);
    engine_->setMovieFolder(folder_);
    engine_->start();
    fromEngine();
    linear_ = true;
}

void Timeline::setMovieFolder(const std::string& folder) {
    folder_ = folder;
    if (engine_) engine_->setMovieFolder(folder);
}

void Timeline::fromEngine() {
    state_ = engine_->state();
    current_ = engine_->rootFrame();
}

void Timeline::seek(uint32_t index) {
    // Beyond the last frame, seek lands on the last frame.
    index = std::min(index, movie_->frameCount() - 1);
    if (engine_) {
        // The same frame whatever was shown before: replayed frame by frame from the first.
        if (index == current_ && linear_) return;
        // Only the very next frame after a linear run is one step. Anything else restarts the
        // engine and steps hostGoto through frames 1 to index-1, and the final hostGoto below
        // lands on the index. Example: seeking 5 from 2 restarts, then goes to 1, 2, 3, 4 and 5.
        if (!(linear_ && index == current_ + 1)) {
            restartEngine();
            for (uint32_t i = 1; i < index; ++i) engine_->hostGoto(i);
        }
        if (index > 0) engine_->hostGoto(index);
        fromEngine();
        current_ = index;
        linear_ = true;
        return;
    }
    if (index == current_ && linear_) return;
    started_.clear();
    // The next frame is applied to the current state, collecting sound starts from sprites as
    // well. Any other target is rebuilt with stateAt and reports only that root frame's own
    // starts.
    if (index == current_ + 1 && linear_) {
        movie_->applyFrame(state_, index, &started_);
    } else {
        state_ = movie_->stateAt(index);
        started_ = movie_->frame(index).sounds;
    }
    current_ = index;
    linear_ = true;
}

void Timeline::play() {
    // Setting playing clears linear_, so a later seek rebuilds the state rather than stepping on
    // from this one.
    if (engine_) {
        engine_->setRootPlaying(true);
        state_.playing = true;
        linear_ = false;
        return;
    }
    if (state_.playing) return;
    state_.playing = true;
    linear_ = false;
}

// A script of the frame just shown asked for another frame: show that one instead (its scripts
// run with the playing state the asking script left), a few jumps in a row at most.
void Timeline::follow(std::optional<uint32_t> jump) {
    // Each hop rebuilds the target frame from the frame before it, with the current playing state,
    // and reports that frame's sound starts. The hops are capped by maxJumpsPerFrame.
    for (uint32_t hop = 0; jump && hop < movie_->limits().maxJumpsPerFrame; ++hop) {
        uint32_t target = *jump;
        state_ = movie_->stateAt(target, state_.playing, &jump);
        started_ = movie_->frame(target).sounds;
        current_ = target;
        linear_ = false;
    }
}

void Timeline::advance() {
    // With an engine, every tick goes through it and its state is copied back.
    if (engine_) {
        engine_->tick();
        fromEngine();
        linear_ = false;
        return;
    }
    if (!state_.playing) return;
    uint32_t count = movie_->frameCount();
    std::optional<uint32_t> jump;
    started_.clear();
    // At the last frame, the movie loops to frame 0, rebuilt with its scripts seeing the current
    // playing state. A one-frame movie has nowhere to go and stays as it is.
    if (current_ + 1 >= count) {
        if (current_ == 0) return;
        state_ = movie_->stateAt(0, state_.playing, &jump);  // loops
        started_ = movie_->frame(0).sounds;
        current_ = 0;
        linear_ = false;
    } else {
        // The next frame is applied in place, and its scripts' jump is followed.
        jump = movie_->applyFrame(state_, current_ + 1, &started_);
        ++current_;
    }
    follow(jump);
}

void Timeline::pointerMove(double x, double y) {
    // Pointer and key input reaches only the engine. Each event copies the engine's state back and
    // clears linear_.
    if (!engine_) return;
    engine_->pointerMove(x, y);
    fromEngine();
    linear_ = false;
}

void Timeline::pointerDown() {
    if (!engine_) return;
    engine_->pointerDown();
    fromEngine();
    linear_ = false;
}

void Timeline::pointerUp() {
    if (!engine_) return;
    engine_->pointerUp();
    fromEngine();
    linear_ = false;
}

void Timeline::keyDown(int code, int ascii) {
    if (!engine_) return;
    engine_->keyDown(code, ascii);
    fromEngine();
    linear_ = false;
}

void Timeline::keyUp(int code, int ascii) {
    if (!engine_) return;
    engine_->keyUp(code, ascii);
    fromEngine();
    linear_ = false;
}

// Without an engine, the timeline has no buttons, scripts or warnings to report, so these answer
// false, empty and 0.
bool Timeline::pointerOverButton() const { return engine_ && engine_->pointerOverButton(); }

std::vector<std::string> Timeline::scriptWarnings() const { return engine_ ? engine_->warnings() : std::vector<std::string>{}; }

uint64_t Timeline::scriptActions() const { return engine_ ? engine_->lastFrameActions() : 0; }

} // namespace platform::swf
