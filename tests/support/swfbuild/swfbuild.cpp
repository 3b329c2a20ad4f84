/*
 * Assembles test movies. A MovieBuilder keeps its header fields and the header's byte size apart
 * from one growing buffer of tag bytes, so each call that adds a tag can return that tag's
 * absolute offset in the finished file. The header is written only at the end, by writer(), which
 * copies the fields and, for the pixel-size constructor, stores the number of frames shown. Typed
 * helpers turn matrices, fills, filters, shapes, sounds and text into the format's records and
 * pass them to tag(). Free functions also build filter records, wrap a plain movie in an LZMA
 * container and read or write files.
 */
#include "swfbuild.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <lzma.h>

namespace swfbuild {

namespace fmt = platform::swf::format;

// The fields follow the format matrix's order: sx, r0, r1, sy, then the twip translations widened
// to double.
fmt::Matrix typed(const Matrix& m) { return {m.sx, m.r0, m.r1, m.sy, double(m.tx), double(m.ty)}; }

FillStyle solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    FillStyle f;
    f.color = {r, g, b, a};
    return f;
}

FillStyle gradient(FillKind kind, const std::vector<GradientStop>& stops, const Matrix& m, SpreadMode spread) {
    FillStyle f;
    f.kind = kind;
    f.matrix = typed(m);
    f.gradient.stops = stops;
    f.gradient.spread = spread;
    return f;
}

FillStyle bitmapFill(uint16_t bitmapId, const Matrix& m, bool repeat, bool smooth) {
    FillStyle f;
    f.kind = FillKind::Bitmap;
    f.bitmapId = bitmapId;
    f.matrix = typed(m);
    f.repeat = repeat;
    f.smooth = smooth;
    return f;
}

namespace {

// passes narrows to 8 bits, so 300 passes is stored as 44.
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

// Pixels become twips at 20 each, so 200 pixels is 4000 twips. The rate becomes 8.8 fixed point:
// 12 gives 3072, and 29.97 rounds to 7672. The header size is computed once from these fields so
// that tag offsets come out absolute.
MovieBuilder::MovieBuilder(int widthPx, int heightPx, double frameRate, uint8_t version) : countFrames_(true) {
    fields_.version = version;
    fields_.frameSize = {0, widthPx * 20, 0, heightPx * 20};
    fields_.frameRateFixed = uint16_t(std::lround(frameRate * 256));
    fields_.frameCount = 0;
    headerSize_ = fmt::MovieWriter(fields_).firstTagOffset();
}

// countFrames_ stays false here, so the header keeps o.frameCount whatever showFrame() counts.
// rectBits sets the frame-size field width, which changes headerSize_.
MovieBuilder::MovieBuilder(const MovieOptions& o) {
    fields_.signature = o.signature;
    fields_.version = o.version;
    fields_.frameSize = {o.xMin, o.xMax, o.yMin, o.yMax};
    fields_.rectBits = o.rectBits;
    fields_.frameRateFixed = o.frameRateFixed;
    fields_.frameCount = o.frameCount;
    headerSize_ = fmt::MovieWriter(fields_).firstTagOffset();
}

// The offset is taken before the header is written, so it points at the tag header: headerSize_
// plus the bytes already buffered.
size_t MovieBuilder::tag(uint16_t code, std::span<const uint8_t> body, bool forceLong) {
    const size_t at = headerSize_ + tags_.size();
    fmt::writeTagHeader(tags_, code, uint32_t(body.size()), forceLong);
    tags_.insert(tags_.end(), body.begin(), body.end());
    return at;
}

size_t MovieBuilder::tag(uint16_t code, std::initializer_list<uint8_t> body, bool forceLong) {
    return tag(code, std::span<const uint8_t>(body.begin(), body.size()), forceLong);
}

// Only the header is written. Whatever the caller appends next, through raw() or other tags, is
// what a reader takes as the body, whether or not it matches the declared length.
size_t MovieBuilder::tagHeaderOnly(uint16_t code, uint32_t declaredLength, bool forceLong) {
    const size_t at = headerSize_ + tags_.size();
    fmt::writeTagHeader(tags_, code, declaredLength, forceLong);
    return at;
}

void MovieBuilder::raw(std::span<const uint8_t> bytes) { tags_.insert(tags_.end(), bytes.begin(), bytes.end()); }

// Alpha is dropped: the tag stores only the three colour bytes.
size_t MovieBuilder::background(Rgba c) { return tag(fmt::tag::SetBackgroundColor, {c.r, c.g, c.b}); }

void MovieBuilder::rectangle(uint16_t id, int32_t x, int32_t y, int32_t wd, int32_t ht, const FillStyle& fill,
                             uint16_t lineWidth, Rgba lineColor, bool shape4) {
    fmt::LineStyle line;
    line.width = lineWidth;
    line.color = lineColor;
    // Width and height become maximum edges: x 400 with wd 2000 gives the x range 400 to 2400.
    auto [code, body] = fmt::rectangleShape(id, {x, x + wd, y, y + ht}, fill, line, shape4);
    tag(code, body);
}

void MovieBuilder::rectangle(uint16_t id, int32_t x, int32_t y, int32_t wd, int32_t ht, const FillStyle& fill,
                             const fmt::LineStyle& line) {
    // The whole line style, flags included, is passed on, and the shape is always DefineShape4.
    auto [code, body] = fmt::rectangleShape(id, {x, x + wd, y, y + ht}, fill, line, true);
    tag(code, body);
}

void MovieBuilder::filledLine(uint16_t id, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t width,
                              const FillStyle& fill) {
    BitWriter w;
    w.u16(id);
    // The shape bounds grow by half the width plus one on each side to hold the stroke, so width
    // 40 pads by 21. The edge bounds stay on the centre line.
    const int32_t pad = width / 2 + 1;
    const fmt::Rect edges{std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
    fmt::writeRect(w, {edges.xMin - pad, edges.xMax + pad, edges.yMin - pad, edges.yMax + pad});
    fmt::writeRect(w, edges);
    w.u8(0);  // no flags
    // With no fill styles, the line's own fill paints the stroke, so the shape has zero fill-index
    // bits and one line-index bit.
    w.u8(0);  // no fill styles
    w.u8(1);
    w.u16(width);
    // Flat start cap (01), round join, a fill follows; flat end cap.
    w.u8(0x40 | 0x08);
    w.u8(0x01);
    fmt::writeFillStyle(w, fill);
    w.ub(4, 0);
    w.ub(4, 1);
    // Moves the pen to (x0, y0) and selects line style 1, written with the 0 fill bits and 1 line
    // bit declared just above.
    fmt::writeStyleChange(w, {std::pair{x0, y0}, std::nullopt, std::nullopt, 1u}, 0, 1);
    fmt::writeLineEdge(w, x1 - x0, y1 - y0);
    fmt::writeShapeEnd(w);
    tag(fmt::tag::DefineShape4, w.take());
}

namespace {
// The four edges of `r` as shape records from a move to its corner; `fill1` sets fill style 1.
void rectangleEdges(BitWriter& w, const Rect4& r, bool fill1) {
    // One field width is taken for both move coordinates so that either fits.
    unsigned n = signedBits({r.x, r.y});
    w.ub(1, 0);
    // The five state flags: move-to, plus the fill-style-1 flag when fill1.
    w.ub(5, (fill1 ? 4 : 0) | 1);
    w.ub(5, n);
    w.sb(n, r.x);
    w.sb(n, r.y);
    // A one-bit fill index of 1, matching the single fill bit the morph's start part declares. The
    // end part declares zero bits and writes none.
    if (fill1) w.ub(1, 1);
    auto line = [&](int32_t dx, int32_t dy) {
        // The width is at least 2 because the field stores nb - 2.
        unsigned nb = std::max(2u, signedBits({dx, dy}));
        w.ub(1, 1);
        w.ub(1, 1);
        w.ub(4, nb - 2);
        w.ub(1, 0);
        // Only axis-aligned edges are written: the vertical flag is set when dx is 0, and a single
        // delta follows.
        w.ub(1, dx == 0 ? 1 : 0);
        w.sb(nb, dx == 0 ? dy : dx);
    };
    // Right by w, down by h, left, then up: the path returns to the move point and closes the
    // rectangle.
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
    // Both bounds turn x, y, w, h into minimum and maximum edges.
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
    // The end edges carry no styles, so both index widths are 0.
    ends.ub(4, 0);
    ends.ub(4, 0);
    rectangleEdges(ends, end, false);
    std::vector<uint8_t> first = styles.take(), second = ends.take();
    // The 32-bit field holds the byte count of the start part (styles and start edges), which
    // tells a reader where the end edges begin.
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
    // The flag is set only when true; otherwise the op's default stays.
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
    // A move names no character: it changes the object already at depth.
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
    // The filter bytes go in as they are, count byte included.
    encoding.filters = filters;
    tag(fmt::tag::PlaceObject3, fmt::placeObjectBody(op, 3, encoding));
}

std::vector<uint8_t> blurFilter(double blurX, double blurY, int passes) {
    fmt::Filter f;
    f.type = fmt::Filter::Type::Blur;
    f.blurX = blurX;
    f.blurY = blurY;
    // A blur takes no FilterFlags; only its sizes and passes, narrowed to 8 bits, are set.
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
    // The shadow colour comes first, then the highlight.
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
    // The stops split into parallel ratio and colour lists, keeping the given order.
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
    // The count byte narrows to 8 bits, so 256 records would be counted as 0.
    std::vector<uint8_t> out = {uint8_t(filters.size())};
    for (const auto& f : filters) out.insert(out.end(), f.begin(), f.end());
    return out;
}

void MovieBuilder::remove(uint16_t depth) { tag(fmt::tag::RemoveObject2, fmt::removeObject2Body(depth)); }

void MovieBuilder::removeV1(uint16_t depth, uint16_t id) {
    tag(fmt::tag::RemoveObject, fmt::removeObjectBody(depth, id));
}

size_t MovieBuilder::showFrame() {
    // frames_ feeds both the header's frame count in counting mode and sprite().
    ++frames_;
    return tag(fmt::tag::ShowFrame, {});
}

// An End written into the buffer itself. finish() still adds one of its own, so calling both gives
// two.
size_t MovieBuilder::end() { return tag(fmt::tag::End, {}); }

void MovieBuilder::label(const char* name) { tag(fmt::tag::FrameLabel, fmt::frameLabelBody(name)); }

size_t MovieBuilder::jpeg2(uint16_t id, std::span<const uint8_t> jpeg, bool prefix, bool forceLong) {
    return tag(fmt::tag::DefineBitsJPEG2, fmt::defineBitsJpeg2Body(id, jpeg, prefix), forceLong);
}

size_t MovieBuilder::soundStreamHead(uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock,
                                     bool version2, int16_t latencySeek, bool forceLong) {
    return tag(version2 ? fmt::tag::SoundStreamHead2 : fmt::tag::SoundStreamHead,
               fmt::soundStreamHeadBody(playbackFormat, streamFormat, samplesPerBlock, latencySeek), forceLong);
}

size_t MovieBuilder::soundStreamBlock(uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames,
                                      bool forceLong) {
    return tag(fmt::tag::SoundStreamBlock, fmt::mp3StreamBlockBody(sampleCount, seek, frames), forceLong);
}

size_t MovieBuilder::defineSound(uint16_t soundId, uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data,
                                 bool forceLong) {
    return tag(fmt::tag::DefineSound, fmt::defineSoundBody(soundId, format, sampleCount, data), forceLong);
}

size_t MovieBuilder::defineMp3Sound(uint16_t soundId, uint8_t rateCode, bool stereo, uint32_t sampleCount, int16_t seek,
                                    std::span<const uint8_t> frames, bool forceLong) {
    // The seek goes first as 16 bits, low byte first, so -1 becomes FF FF.
    std::vector<uint8_t> data = {uint8_t(uint16_t(seek)), uint8_t(uint16_t(seek) >> 8)};
    data.insert(data.end(), frames.begin(), frames.end());
    return defineSound(soundId, soundFormatByte(kCompressionMp3, rateCode, true, stereo), sampleCount, data, forceLong);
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
    // The kerning codes narrow to 8 bits.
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
    // Only the body's frame count and tag bytes are used; its header fields play no part.
    tag(fmt::tag::DefineSprite, fmt::spriteBody(id, body.frames_, body.tags_));
}

fmt::MovieWriter MovieBuilder::writer(bool withEnd) const {
    // Working on a copy means building bytes never changes the builder. The frame count is
    // overwritten only in counting mode.
    fmt::MovieFields fields = fields_;
    if (countFrames_) fields.frameCount = frames_;
    fmt::MovieWriter movie(fields);
    movie.raw(tags_);
    // The End is added only to this writer, so more tags can be added and finish() called again.
    if (withEnd) movie.tag(fmt::tag::End, {});
    return movie;
}

// None of these adds an End. bytes(declaredLength) lets the header's length field disagree with
// the real size.
std::vector<uint8_t> MovieBuilder::bytes() const { return writer(false).bytes(); }
std::vector<uint8_t> MovieBuilder::bytes(uint32_t declaredLength) const { return writer(false).bytes(declaredLength); }
std::vector<uint8_t> MovieBuilder::compressedBytes() const { return writer(false).compressedBytes(9); }

std::vector<uint8_t> MovieBuilder::finish(bool compressed) const {
    const fmt::MovieWriter movie = writer(true);
    return compressed ? movie.compressedBytes(6) : movie.bytes();
}

std::vector<uint8_t> lzmaMovie(std::span<const uint8_t> plain) {
    // Only plain "FWS" movies with at least the 8 header bytes are accepted; anything else gives
    // an empty vector.
    if (plain.size() < 8 || plain[0] != 'F' || plain[1] != 'W' || plain[2] != 'S') return {};
    // The older container's encoder: its 13-byte head is the 5 properties bytes and a length.
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) return {};
    lzma_stream zs = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&zs, &options) != LZMA_OK) return {};
    // The output room is one and a half times the input plus 1024 bytes. If the encoder runs out
    // of room it stops short of LZMA_STREAM_END and the result is empty.
    std::vector<uint8_t> packed(plain.size() + plain.size() / 2 + 1024);
    // The 8-byte header stays plain; only the bytes after it are encoded.
    zs.next_in = plain.data() + 8;
    zs.avail_in = plain.size() - 8;
    zs.next_out = packed.data();
    zs.avail_out = packed.size();
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK) rc = lzma_code(&zs, LZMA_FINISH);
    // The buffer shrinks to the bytes actually written.
    packed.resize(packed.size() - zs.avail_out);
    lzma_end(&zs);
    if (rc != LZMA_STREAM_END || packed.size() < 13) return {};
    // The version and the uncompressed length are kept; only the signature's first letter changes.
    std::vector<uint8_t> out(plain.begin(), plain.begin() + 8);
    out[0] = 'Z';
    // The stored length leaves out the 13-byte head: 1013 packed bytes give 1000, written low byte
    // first, for a result of 8 + 4 + 5 + 1000 = 1017 bytes.
    const uint32_t body = uint32_t(packed.size() - 13);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(body >> (8 * i)));
    out.insert(out.end(), packed.begin(), packed.begin() + 5);
    // The 8-byte size in the encoder's head is skipped, so the stream follows the properties
    // directly.
    out.insert(out.end(), packed.begin() + 13, packed.end());
    return out;
}

bool writeBytes(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Returns whether the stream is still good after the write; a failed open also gives false.
    return bool(f);
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads the whole file; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace swfbuild
