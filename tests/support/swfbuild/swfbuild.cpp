#include "swfbuild.h"

#include <cmath>
#include <stdexcept>

namespace swfbuild {

namespace fmt = platform::swf;

namespace {

fmt::Matrix typed(const Matrix& m) { return {m.sx, m.r0, m.r1, m.sy, double(m.tx), double(m.ty)}; }

fmt::FillStyle typed(const Fill& f) {
    fmt::FillStyle s;
    s.color = f.color;
    s.matrix = typed(f.matrix);
    s.bitmapId = f.bitmapId;
    switch (f.kind) {
    case Fill::Solid: s.kind = fmt::FillKind::Solid; break;
    case Fill::Linear: s.kind = fmt::FillKind::Linear; break;
    case Fill::Radial: s.kind = fmt::FillKind::Radial; break;
    case Fill::Focal: s.kind = fmt::FillKind::Focal; break;
    default:
        s.kind = fmt::FillKind::Bitmap;
        s.repeat = (f.kind & 0x01) == 0;
        s.smooth = (f.kind & 0x02) == 0;
        break;
    }
    s.gradient.spread = fmt::SpreadMode(f.spread);
    s.gradient.interpolation = fmt::InterpolationMode(f.interpolation);
    s.gradient.focal = f.focal;
    for (const auto& [ratio, c] : f.stops) s.gradient.stops.push_back({ratio, c});
    return s;
}

fmt::Filter withFlags(fmt::Filter f, const FilterFlags& flags) {
    f.inner = flags.inner;
    f.knockout = flags.knockout;
    f.compositeSource = flags.compositeSource;
    f.onTop = flags.onTop;
    f.passes = uint8_t(flags.passes);
    return f;
}

}  // namespace

void writeRect(BitWriter& w, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    fmt::writeRect(w, {xMin, xMax, yMin, yMax});
}
void writeMatrix(BitWriter& w, const Matrix& m) { fmt::writeMatrix(w, typed(m)); }
void writeCxform(BitWriter& w, const ColorTransform& c, bool withAlpha) { fmt::writeCxform(w, c, withAlpha); }

MovieBuilder::MovieBuilder(int widthPx, int heightPx, double frameRate, uint8_t version)
    : width_(widthPx), height_(heightPx), rate_(frameRate), version_(version) {}

void MovieBuilder::tag(uint16_t code, const std::vector<uint8_t>& body) {
    fmt::writeTagHeader(tags_, code, uint32_t(body.size()));
    tags_.insert(tags_.end(), body.begin(), body.end());
}

void MovieBuilder::background(Rgba c) { tag(fmt::tag::SetBackgroundColor, {c.r, c.g, c.b}); }

void MovieBuilder::rectangle(uint16_t id, int32_t x, int32_t y, int32_t wd, int32_t ht, const Fill& fill,
                             uint16_t lineWidth, Rgba lineColor, bool shape4) {
    fmt::LineStyle line;
    line.width = lineWidth;
    line.color = lineColor;
    auto [code, body] = fmt::rectangleShape(id, {x, x + wd, y, y + ht}, typed(fill), line, shape4);
    tag(code, body);
}

void MovieBuilder::rectangle(uint16_t id, int32_t x, int32_t y, int32_t wd, int32_t ht, const Fill& fill,
                             const fmt::LineStyle& line) {
    auto [code, body] = fmt::rectangleShape(id, {x, x + wd, y, y + ht}, typed(fill), line, true);
    tag(code, body);
}

void MovieBuilder::filledLine(uint16_t id, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t width,
                              const Fill& fill) {
    BitWriter w;
    w.u16(id);
    const int32_t pad = width / 2 + 1;
    const fmt::Rect edges{std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
    fmt::writeRect(w, {edges.xMin - pad, edges.xMax + pad, edges.yMin - pad, edges.yMax + pad});
    fmt::writeRect(w, edges);
    w.u8(0);  // no flags
    w.u8(0);  // no fill styles
    w.u8(1);
    w.u16(width);
    // Flat start cap (01), round join, a fill follows; flat end cap.
    w.u8(0x40 | 0x08);
    w.u8(0x01);
    fmt::writeFillStyle(w, typed(fill));
    w.ub(4, 0);
    w.ub(4, 1);
    fmt::writeStyleChange(w, {std::pair{x0, y0}, std::nullopt, std::nullopt, 1u}, 0, 1);
    fmt::writeLineEdge(w, x1 - x0, y1 - y0);
    fmt::writeShapeEnd(w);
    tag(fmt::tag::DefineShape4, w.take());
}

namespace {
// The four edges of `r` as shape records from a move to its corner; `fill1` sets fill style 1.
void rectangleEdges(BitWriter& w, const Rect4& r, bool fill1) {
    unsigned n = signedBits({r.x, r.y});
    w.ub(1, 0);
    w.ub(5, (fill1 ? 4 : 0) | 1);
    w.ub(5, n);
    w.sb(n, r.x);
    w.sb(n, r.y);
    if (fill1) w.ub(1, 1);
    auto line = [&](int32_t dx, int32_t dy) {
        unsigned nb = std::max(2u, signedBits({dx, dy}));
        w.ub(1, 1);
        w.ub(1, 1);
        w.ub(4, nb - 2);
        w.ub(1, 0);
        w.ub(1, dx == 0 ? 1 : 0);
        w.sb(nb, dx == 0 ? dy : dx);
    };
    line(r.w, 0);
    line(0, r.h);
    line(-r.w, 0);
    line(0, -r.h);
    w.ub(6, 0);
}
}  // namespace

void MovieBuilder::morphRectangle(uint16_t id, const Rect4& start, Rgba startColor, const Rect4& end, Rgba endColor) {
    BitWriter head;
    head.u16(id);
    writeRect(head, start.x, start.x + start.w, start.y, start.y + start.h);
    writeRect(head, end.x, end.x + end.w, end.y, end.y + end.h);
    BitWriter styles;
    styles.u8(1);
    styles.u8(0);  // solid
    fmt::writeRgba(styles, startColor);
    fmt::writeRgba(styles, endColor);
    styles.u8(0);  // no lines
    styles.ub(4, 1);
    styles.ub(4, 0);
    rectangleEdges(styles, start, true);
    BitWriter ends;
    ends.ub(4, 0);
    ends.ub(4, 0);
    rectangleEdges(ends, end, false);
    std::vector<uint8_t> first = styles.take(), second = ends.take();
    head.u32(uint32_t(first.size()));
    head.raw(first);
    head.raw(second);
    tag(46, head.take());
}

void MovieBuilder::placeRatio(uint16_t depth, uint16_t id, const Matrix& m, uint16_t ratio, bool cacheAsBitmap) {
    fmt::PlaceOp op;
    op.depth = depth;
    op.characterId = id;
    op.matrix = typed(m);
    op.ratio = ratio;
    if (cacheAsBitmap) op.cacheAsBitmap = true;
    tag(fmt::tag::PlaceObject3, fmt::placeObjectBody(op, 3));
}

void MovieBuilder::place(uint16_t depth, uint16_t id, const Matrix& m, const std::optional<ColorTransform>& cx) {
    fmt::PlaceOp op;
    op.depth = depth;
    op.characterId = id;
    op.matrix = typed(m);
    op.colorTransform = cx;
    tag(fmt::tag::PlaceObject2, fmt::placeObjectBody(op, 2));
}

void MovieBuilder::move(uint16_t depth, const Matrix& m, const std::optional<ColorTransform>& cx) {
    fmt::PlaceOp op;
    op.depth = depth;
    op.move = true;
    op.matrix = typed(m);
    op.colorTransform = cx;
    tag(fmt::tag::PlaceObject2, fmt::placeObjectBody(op, 2));
}

void MovieBuilder::place3(uint16_t depth, uint16_t id, const Matrix& m, const std::vector<uint8_t>& filters,
                          std::optional<uint8_t> blend, std::optional<bool> cacheAsBitmap) {
    fmt::PlaceOp op;
    op.depth = depth;
    op.characterId = id;
    op.matrix = typed(m);
    op.blendMode = blend;
    op.cacheAsBitmap = cacheAsBitmap;
    fmt::PlaceEncoding encoding;
    encoding.filters = filters;
    tag(fmt::tag::PlaceObject3, fmt::placeObjectBody(op, 3, encoding));
}

std::vector<uint8_t> blurFilter(double blurX, double blurY, int passes) {
    fmt::Filter f;
    f.type = fmt::Filter::Type::Blur;
    f.blurX = blurX;
    f.blurY = blurY;
    f.passes = uint8_t(passes);
    return fmt::filterBytes(f);
}

std::vector<uint8_t> dropShadowFilter(Rgba color, double blurX, double blurY, double angle, double distance,
                                      double strength, const FilterFlags& flags) {
    fmt::Filter f;
    f.type = fmt::Filter::Type::DropShadow;
    f.colors = {color};
    f.blurX = blurX;
    f.blurY = blurY;
    f.angle = angle;
    f.distance = distance;
    f.strength = strength;
    return fmt::filterBytes(withFlags(f, flags));
}

std::vector<uint8_t> glowFilter(Rgba color, double blurX, double blurY, double strength, const FilterFlags& flags) {
    fmt::Filter f;
    f.type = fmt::Filter::Type::Glow;
    f.colors = {color};
    f.blurX = blurX;
    f.blurY = blurY;
    f.strength = strength;
    return fmt::filterBytes(withFlags(f, flags));
}

std::vector<uint8_t> bevelFilter(Rgba shadow, Rgba highlight, double blurX, double blurY, double angle, double distance,
                                 double strength, const FilterFlags& flags) {
    fmt::Filter f;
    f.type = fmt::Filter::Type::Bevel;
    f.colors = {shadow, highlight};
    f.blurX = blurX;
    f.blurY = blurY;
    f.angle = angle;
    f.distance = distance;
    f.strength = strength;
    return fmt::filterBytes(withFlags(f, flags));
}

std::vector<uint8_t> gradientFilter(bool bevel, const std::vector<std::pair<uint8_t, Rgba>>& stops, double blurX,
                                    double blurY, double angle, double distance, double strength,
                                    const FilterFlags& flags) {
    fmt::Filter f;
    f.type = bevel ? fmt::Filter::Type::GradientBevel : fmt::Filter::Type::GradientGlow;
    for (const auto& [ratio, c] : stops) {
        f.ratios.push_back(ratio);
        f.colors.push_back(c);
    }
    f.blurX = blurX;
    f.blurY = blurY;
    f.angle = angle;
    f.distance = distance;
    f.strength = strength;
    return fmt::filterBytes(withFlags(f, flags));
}

std::vector<uint8_t> convolutionFilter(uint8_t matrixX, uint8_t matrixY, float divisor, float bias,
                                       const std::vector<float>& matrix, Rgba defaultColor, bool clamp,
                                       bool preserveAlpha) {
    fmt::Filter f;
    f.type = fmt::Filter::Type::Convolution;
    f.matrixX = matrixX;
    f.matrixY = matrixY;
    f.divisor = divisor;
    f.bias = bias;
    f.matrix = matrix;
    f.defaultColor = defaultColor;
    f.clamp = clamp;
    f.preserveAlpha = preserveAlpha;
    return fmt::filterBytes(f);
}

std::vector<uint8_t> colorMatrixFilter(const std::vector<float>& matrix) {
    fmt::Filter f;
    f.type = fmt::Filter::Type::ColorMatrix;
    f.matrix = matrix;
    return fmt::filterBytes(f);
}

std::vector<uint8_t> filterList(const std::vector<std::vector<uint8_t>>& filters) {
    std::vector<uint8_t> out = {uint8_t(filters.size())};
    for (const auto& f : filters) out.insert(out.end(), f.begin(), f.end());
    return out;
}

void MovieBuilder::remove(uint16_t depth) { tag(fmt::tag::RemoveObject2, fmt::removeObject2Body(depth)); }

void MovieBuilder::removeV1(uint16_t depth, uint16_t id) {
    tag(fmt::tag::RemoveObject, fmt::removeObjectBody(depth, id));
}

void MovieBuilder::showFrame() {
    tag(fmt::tag::ShowFrame, {});
    ++frames_;
}

void MovieBuilder::label(const char* name) { tag(fmt::tag::FrameLabel, fmt::frameLabelBody(name)); }

void MovieBuilder::jpeg2(uint16_t id, const std::vector<uint8_t>& jpeg, bool prefix) {
    tag(fmt::tag::DefineBitsJPEG2, fmt::defineBitsJpeg2Body(id, jpeg, prefix));
}

void MovieBuilder::jpeg3(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& alpha) {
    tag(fmt::tag::DefineBitsJPEG3, fmt::defineBitsJpeg3Body(id, jpeg, alpha));
}

void MovieBuilder::jpegWithTables(uint16_t id, const std::vector<uint8_t>& jpeg) {
    auto [tables, bits] = fmt::jpegTablesAndBits(id, jpeg);
    tag(fmt::tag::JPEGTables, tables);
    tag(fmt::tag::DefineBits, bits);
}

void MovieBuilder::lossless(uint16_t id, uint16_t w, uint16_t h, const std::vector<uint32_t>& argb, bool withAlpha) {
    tag(withAlpha ? fmt::tag::DefineBitsLossless2 : fmt::tag::DefineBitsLossless,
        fmt::losslessBody(id, w, h, argb, withAlpha));
}

void MovieBuilder::losslessPalette(uint16_t id, uint16_t w, uint16_t h, const std::vector<uint32_t>& palette,
                                   const std::vector<uint8_t>& indices, bool withAlpha) {
    tag(withAlpha ? fmt::tag::DefineBitsLossless2 : fmt::tag::DefineBitsLossless,
        fmt::losslessPaletteBody(id, w, h, palette, indices, withAlpha));
}

void MovieBuilder::font(uint16_t id, const std::vector<std::vector<std::pair<int32_t, int32_t>>>& glyphs, int version,
                        const std::vector<int16_t>& advances, const std::string& name,
                        const std::vector<Kerning>& kerning) {
    std::vector<fmt::KerningPair> pairs;
    for (const Kerning& kp : kerning) pairs.push_back({uint8_t(kp.first), uint8_t(kp.second), kp.adjust});
    auto [code, body] = fmt::fontBody(id, glyphs, version, advances, name, pairs);
    tag(code, body);
}

void MovieBuilder::fontInfo(uint16_t fontId, const std::string& name, const std::vector<uint8_t>& codes, bool v2) {
    tag(v2 ? fmt::tag::DefineFontInfo2 : fmt::tag::DefineFontInfo, fmt::fontInfoBody(fontId, name, codes, v2));
}

void MovieBuilder::editText(uint16_t id, const Field& f) {
    fmt::EditTextFields e;
    e.bounds = {f.xMin, f.xMax, f.yMin, f.yMax};
    e.fontId = f.fontId;
    e.height = f.height;
    e.color = f.color;
    e.text = f.text;
    e.useOutlines = f.useOutlines;
    e.html = f.html;
    e.multiline = f.multiline;
    e.wordWrap = f.wordWrap;
    e.border = f.border;
    e.autoSize = f.autoSize;
    e.align = f.align;
    e.leftMargin = f.leftMargin;
    e.rightMargin = f.rightMargin;
    e.indent = f.indent;
    e.leading = f.leading;
    e.variable = f.variable;
    tag(fmt::tag::DefineEditText, fmt::editTextBody(id, e));
}

void MovieBuilder::text(uint16_t id, const Matrix& m, const std::vector<GlyphRun>& runs, bool v1) {
    tag(v1 ? fmt::tag::DefineText : fmt::tag::DefineText2, fmt::textBody(id, typed(m), runs, v1));
}

void MovieBuilder::sprite(uint16_t id, const MovieBuilder& body) {
    tag(fmt::tag::DefineSprite, fmt::spriteBody(id, body.frames_, body.tags_));
}

std::vector<uint8_t> MovieBuilder::finish(bool compressed) {
    fmt::MovieFields fields;
    fields.version = version_;
    fields.frameSize = {0, width_ * 20, 0, height_ * 20};
    fields.frameRateFixed = uint16_t(std::lround(rate_ * 256));
    fields.frameCount = frames_;
    fmt::MovieWriter movie(fields);
    movie.raw(tags_);
    movie.tag(fmt::tag::End, {});
    return compressed ? movie.compressedBytes(6) : movie.bytes();
}

}  // namespace swfbuild
