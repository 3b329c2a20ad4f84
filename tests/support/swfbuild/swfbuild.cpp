#include "swfbuild.h"

#include "platform/swf/tag_reader.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace swfbuild {

void BitWriter::ub(unsigned nbits, uint32_t value) {
    for (unsigned i = nbits; i-- > 0;) {
        if (bit_ == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() |= uint8_t(0x80u >> bit_);
        bit_ = (bit_ + 1) & 7;
    }
}

void BitWriter::sb(unsigned nbits, int32_t value) {
    ub(nbits, uint32_t(value) & (nbits >= 32 ? 0xFFFFFFFFu : ((1u << nbits) - 1)));
}

void BitWriter::align() { bit_ = 0; }

unsigned signedBits(std::initializer_list<int32_t> values) {
    unsigned n = 1;
    for (int32_t v : values) {
        unsigned need = 1;
        int64_t x = v < 0 ? -int64_t(v) - 1 : v;
        while (x) {
            ++need;
            x >>= 1;
        }
        n = std::max(n, need);
    }
    return n;
}

void writeRect(BitWriter& w, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    w.align();
    unsigned n = signedBits({xMin, xMax, yMin, yMax});
    w.ub(5, n);
    w.sb(n, xMin);
    w.sb(n, xMax);
    w.sb(n, yMin);
    w.sb(n, yMax);
    w.align();
}

void writeMatrix(BitWriter& w, const Matrix& m) {
    w.align();
    auto fx = [](double v) { return int32_t(std::lround(v * 65536.0)); };
    if (m.sx != 1 || m.sy != 1) {
        w.ub(1, 1);
        unsigned n = signedBits({fx(m.sx), fx(m.sy)});
        w.ub(5, n);
        w.sb(n, fx(m.sx));
        w.sb(n, fx(m.sy));
    } else {
        w.ub(1, 0);
    }
    if (m.r0 != 0 || m.r1 != 0) {
        w.ub(1, 1);
        unsigned n = signedBits({fx(m.r0), fx(m.r1)});
        w.ub(5, n);
        w.sb(n, fx(m.r0));
        w.sb(n, fx(m.r1));
    } else {
        w.ub(1, 0);
    }
    unsigned n = (m.tx || m.ty) ? signedBits({m.tx, m.ty}) : 0;
    w.ub(5, n);
    w.sb(n, m.tx);
    w.sb(n, m.ty);
    w.align();
}

void writeCxform(BitWriter& w, const ColorTransform& c, bool withAlpha) {
    w.align();
    w.ub(1, 1);
    w.ub(1, 1);
    unsigned n = signedBits({c.mr, c.mg, c.mb, c.ma, c.ar, c.ag, c.ab, c.aa});
    w.ub(4, n);
    w.sb(n, c.mr);
    w.sb(n, c.mg);
    w.sb(n, c.mb);
    if (withAlpha) w.sb(n, c.ma);
    w.sb(n, c.ar);
    w.sb(n, c.ag);
    w.sb(n, c.ab);
    if (withAlpha) w.sb(n, c.aa);
    w.align();
}

MovieBuilder::MovieBuilder(int widthPx, int heightPx, double frameRate, uint8_t version)
    : width_(widthPx), height_(heightPx), rate_(frameRate), version_(version) {}

void MovieBuilder::tag(uint16_t code, const std::vector<uint8_t>& body) {
    platform::swf::writeTagHeader(tags_, code, uint32_t(body.size()));
    tags_.insert(tags_.end(), body.begin(), body.end());
}

void MovieBuilder::background(Rgba c) { tag(9, {c.r, c.g, c.b}); }

namespace {
void writeColor(BitWriter& w, Rgba c, bool alpha) {
    w.u8(c.r);
    w.u8(c.g);
    w.u8(c.b);
    if (alpha) w.u8(c.a);
}

void writeFill(BitWriter& w, const Fill& f) {
    w.u8(f.kind);
    switch (f.kind) {
    case Fill::Solid: writeColor(w, f.color, true); break;
    case Fill::Linear:
    case Fill::Radial:
    case Fill::Focal:
        writeMatrix(w, f.matrix);
        w.u8(uint8_t((f.spread << 6) | (f.interpolation << 4) | f.stops.size()));
        for (auto& [ratio, c] : f.stops) {
            w.u8(ratio);
            writeColor(w, c, true);
        }
        if (f.kind == Fill::Focal) w.u16(uint16_t(int16_t(std::lround(f.focal * 256))));
        break;
    default:
        w.u16(f.bitmapId);
        writeMatrix(w, f.matrix);
        break;
    }
}
}  // namespace

void MovieBuilder::rectangle(uint16_t id, int32_t x, int32_t y, int32_t wd, int32_t ht, const Fill& fill,
                             uint16_t lineWidth, Rgba lineColor, bool shape4) {
    BitWriter w;
    w.u16(id);
    int32_t pad = lineWidth / 2;
    writeRect(w, x - pad, x + wd + pad, y - pad, y + ht + pad);
    if (shape4) {
        writeRect(w, x, x + wd, y, y + ht);
        w.u8(0);
    }
    w.u8(1);
    writeFill(w, fill);
    w.u8(lineWidth ? 1 : 0);
    if (lineWidth) {
        w.u16(lineWidth);
        if (shape4) w.u16(0);  // round caps and joins, colour follows
        writeColor(w, lineColor, true);
    }
    w.ub(4, 1);
    w.ub(4, 1);
    // Style change: move to (x, y), fill1 = 1, line = 1 when outlined.
    unsigned n = signedBits({x, y});
    w.ub(1, 0);
    w.ub(5, (lineWidth ? 8 : 0) | 4 | 1);
    w.ub(5, n);
    w.sb(n, x);
    w.sb(n, y);
    w.ub(1, 1);
    if (lineWidth) w.ub(1, 1);
    auto line = [&](int32_t dx, int32_t dy) {
        unsigned nb = std::max(2u, signedBits({dx, dy}));
        w.ub(1, 1);
        w.ub(1, 1);
        w.ub(4, nb - 2);
        w.ub(1, 0);  // not a general line
        w.ub(1, dx == 0 ? 1 : 0);
        w.sb(nb, dx == 0 ? dy : dx);
    };
    line(wd, 0);
    line(0, ht);
    line(-wd, 0);
    line(0, -ht);
    w.ub(6, 0);
    tag(shape4 ? 83 : 32, w.take());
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
    writeColor(styles, startColor, true);
    writeColor(styles, endColor, true);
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
    BitWriter w;
    w.u8(0x02 | 0x04 | 0x10);
    w.u8(cacheAsBitmap ? 0x04 : 0);
    w.u16(depth);
    w.u16(id);
    writeMatrix(w, m);
    w.u16(ratio);
    if (cacheAsBitmap) w.u8(1);
    tag(70, w.take());
}

void MovieBuilder::place(uint16_t depth, uint16_t id, const Matrix& m, const std::optional<ColorTransform>& cx) {
    BitWriter w;
    w.u8(uint8_t(0x02 | 0x04 | (cx ? 0x08 : 0)));
    w.u16(depth);
    w.u16(id);
    writeMatrix(w, m);
    if (cx) writeCxform(w, *cx, true);
    tag(26, w.take());
}

void MovieBuilder::move(uint16_t depth, const Matrix& m, const std::optional<ColorTransform>& cx) {
    BitWriter w;
    w.u8(uint8_t(0x01 | 0x04 | (cx ? 0x08 : 0)));
    w.u16(depth);
    writeMatrix(w, m);
    if (cx) writeCxform(w, *cx, true);
    tag(26, w.take());
}

void MovieBuilder::place3(uint16_t depth, uint16_t id, const Matrix& m, const std::vector<uint8_t>& filters,
                          std::optional<uint8_t> blend, std::optional<bool> cacheAsBitmap) {
    BitWriter w;
    w.u8(0x02 | 0x04);
    w.u8(uint8_t((filters.empty() ? 0 : 0x01) | (blend ? 0x02 : 0) | (cacheAsBitmap ? 0x04 : 0)));
    w.u16(depth);
    w.u16(id);
    writeMatrix(w, m);
    if (!filters.empty()) w.raw(filters);
    if (blend) w.u8(*blend);
    if (cacheAsBitmap) w.u8(*cacheAsBitmap ? 1 : 0);
    tag(70, w.take());
}

namespace {
void fixed(BitWriter& w, double v) { w.u32(uint32_t(int32_t(std::lround(v * 65536)))); }
void fixed8(BitWriter& w, double v) { w.u16(uint16_t(int16_t(std::lround(v * 256)))); }
void float32(BitWriter& w, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    w.u32(u);
}
void rgba(BitWriter& w, Rgba c) {
    w.u8(c.r);
    w.u8(c.g);
    w.u8(c.b);
    w.u8(c.a);
}
uint8_t flagByte(const FilterFlags& f, bool withOnTop) {
    uint8_t v = uint8_t((f.inner ? 0x80 : 0) | (f.knockout ? 0x40 : 0) | (f.compositeSource ? 0x20 : 0));
    if (withOnTop) return uint8_t(v | (f.onTop ? 0x10 : 0) | (f.passes & 0x0F));
    return uint8_t(v | (f.passes & 0x1F));
}
}  // namespace

std::vector<uint8_t> blurFilter(double blurX, double blurY, int passes) {
    BitWriter w;
    w.u8(1);
    fixed(w, blurX);
    fixed(w, blurY);
    w.u8(uint8_t((passes & 0x1F) << 3));
    return w.take();
}

std::vector<uint8_t> dropShadowFilter(Rgba color, double blurX, double blurY, double angle, double distance,
                                      double strength, const FilterFlags& flags) {
    BitWriter w;
    w.u8(0);
    rgba(w, color);
    fixed(w, blurX);
    fixed(w, blurY);
    fixed(w, angle);
    fixed(w, distance);
    fixed8(w, strength);
    w.u8(flagByte(flags, false));
    return w.take();
}

std::vector<uint8_t> glowFilter(Rgba color, double blurX, double blurY, double strength, const FilterFlags& flags) {
    BitWriter w;
    w.u8(2);
    rgba(w, color);
    fixed(w, blurX);
    fixed(w, blurY);
    fixed8(w, strength);
    w.u8(flagByte(flags, false));
    return w.take();
}

std::vector<uint8_t> bevelFilter(Rgba shadow, Rgba highlight, double blurX, double blurY, double angle, double distance,
                                 double strength, const FilterFlags& flags) {
    BitWriter w;
    w.u8(3);
    rgba(w, highlight);  // the highlight comes first in the record
    rgba(w, shadow);
    fixed(w, blurX);
    fixed(w, blurY);
    fixed(w, angle);
    fixed(w, distance);
    fixed8(w, strength);
    w.u8(flagByte(flags, true));
    return w.take();
}

std::vector<uint8_t> gradientFilter(bool bevel, const std::vector<std::pair<uint8_t, Rgba>>& stops, double blurX,
                                    double blurY, double angle, double distance, double strength,
                                    const FilterFlags& flags) {
    BitWriter w;
    w.u8(bevel ? 7 : 4);
    w.u8(uint8_t(stops.size()));
    for (auto& s : stops) rgba(w, s.second);
    for (auto& s : stops) w.u8(s.first);
    fixed(w, blurX);
    fixed(w, blurY);
    fixed(w, angle);
    fixed(w, distance);
    fixed8(w, strength);
    w.u8(flagByte(flags, true));
    return w.take();
}

std::vector<uint8_t> convolutionFilter(uint8_t matrixX, uint8_t matrixY, float divisor, float bias,
                                       const std::vector<float>& matrix, Rgba defaultColor, bool clamp,
                                       bool preserveAlpha) {
    BitWriter w;
    w.u8(5);
    w.u8(matrixX);
    w.u8(matrixY);
    float32(w, divisor);
    float32(w, bias);
    for (float v : matrix) float32(w, v);
    rgba(w, defaultColor);
    w.u8(uint8_t((clamp ? 2 : 0) | (preserveAlpha ? 1 : 0)));
    return w.take();
}

std::vector<uint8_t> colorMatrixFilter(const std::vector<float>& matrix) {
    BitWriter w;
    w.u8(6);
    for (float v : matrix) float32(w, v);
    return w.take();
}

std::vector<uint8_t> filterList(const std::vector<std::vector<uint8_t>>& filters) {
    std::vector<uint8_t> out = {uint8_t(filters.size())};
    for (auto& f : filters) out.insert(out.end(), f.begin(), f.end());
    return out;
}

void MovieBuilder::remove(uint16_t depth) { tag(28, {uint8_t(depth), uint8_t(depth >> 8)}); }

void MovieBuilder::removeV1(uint16_t depth, uint16_t id) {
    tag(5, {uint8_t(id), uint8_t(id >> 8), uint8_t(depth), uint8_t(depth >> 8)});
}

void MovieBuilder::showFrame() {
    tag(1, {});
    ++frames_;
}

void MovieBuilder::label(const char* name) {
    std::vector<uint8_t> b;
    for (const char* p = name; *p; ++p) b.push_back(uint8_t(*p));
    b.push_back(0);
    tag(43, b);
}

void MovieBuilder::jpeg2(uint16_t id, const std::vector<uint8_t>& jpeg, bool prefix) {
    BitWriter w;
    w.u16(id);
    if (prefix) w.raw({0xFF, 0xD9, 0xFF, 0xD8});
    w.raw(jpeg);
    tag(21, w.take());
}

void MovieBuilder::jpeg3(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& alpha) {
    BitWriter w;
    w.u16(id);
    w.u32(uint32_t(jpeg.size()));
    w.raw(jpeg);
    w.raw(zlibCompress(alpha));
    tag(35, w.take());
}

void MovieBuilder::jpegWithTables(uint16_t id, const std::vector<uint8_t>& jpeg) {
    // Tables: SOI, every DQT/DHT segment, EOI. Image: SOI, the rest.
    std::vector<uint8_t> tables = {0xFF, 0xD8}, image = {0xFF, 0xD8};
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        uint8_t m = jpeg[pos + 1];
        if (m == 0xDA) break;
        size_t len = (size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        auto& out = (m == 0xDB || m == 0xC4) ? tables : image;
        out.insert(out.end(), jpeg.begin() + long(pos), jpeg.begin() + long(pos + 2 + len));
        pos += 2 + len;
    }
    image.insert(image.end(), jpeg.begin() + long(pos), jpeg.end());
    tables.insert(tables.end(), {0xFF, 0xD9});
    tag(8, tables);
    BitWriter w;
    w.u16(id);
    w.raw(image);
    tag(6, w.take());
}

void MovieBuilder::lossless(uint16_t id, uint16_t w, uint16_t h, const std::vector<uint32_t>& argb, bool withAlpha) {
    std::vector<uint8_t> raw;
    for (uint32_t p : argb) {
        uint8_t a = uint8_t(p >> 24);
        uint8_t r = uint8_t(p >> 16), g = uint8_t(p >> 8), b = uint8_t(p);
        if (withAlpha) {
            r = uint8_t(r * a / 255);
            g = uint8_t(g * a / 255);
            b = uint8_t(b * a / 255);
        }
        raw.insert(raw.end(), {withAlpha ? a : uint8_t(0), r, g, b});
    }
    BitWriter bw;
    bw.u16(id);
    bw.u8(5);
    bw.u16(w);
    bw.u16(h);
    bw.raw(zlibCompress(raw));
    tag(withAlpha ? 36 : 20, bw.take());
}

void MovieBuilder::losslessPalette(uint16_t id, uint16_t w, uint16_t h, const std::vector<uint32_t>& palette,
                                   const std::vector<uint8_t>& indices, bool withAlpha) {
    std::vector<uint8_t> raw;
    for (uint32_t p : palette) {
        raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        if (withAlpha) raw.push_back(uint8_t(p >> 24));
    }
    size_t stride = (size_t(w) + 3) & ~size_t(3);
    for (uint16_t y = 0; y < h; ++y) {
        for (uint16_t x = 0; x < w; ++x) raw.push_back(indices[size_t(y) * w + x]);
        for (size_t x = w; x < stride; ++x) raw.push_back(0);
    }
    BitWriter bw;
    bw.u16(id);
    bw.u8(3);
    bw.u16(w);
    bw.u16(h);
    bw.u8(uint8_t(palette.size() - 1));
    bw.raw(zlibCompress(raw));
    tag(withAlpha ? 36 : 20, bw.take());
}

namespace {
std::vector<uint8_t> glyphShape(const std::vector<std::pair<int32_t, int32_t>>& pts) {
    BitWriter w;
    w.ub(4, 1);
    w.ub(4, 0);
    if (pts.empty()) {
        w.ub(6, 0);
        return w.take();
    }
    unsigned n = signedBits({pts[0].first, pts[0].second});
    w.ub(1, 0);
    w.ub(5, 4 | 1);  // fill1, move to
    w.ub(5, n);
    w.sb(n, pts[0].first);
    w.sb(n, pts[0].second);
    w.ub(1, 1);
    for (size_t i = 1; i <= pts.size(); ++i) {
        auto a = pts[i - 1], b = pts[i % pts.size()];
        int32_t dx = b.first - a.first, dy = b.second - a.second;
        unsigned nb = std::max(2u, signedBits({dx, dy}));
        w.ub(1, 1);
        w.ub(1, 1);
        w.ub(4, nb - 2);
        w.ub(1, 1);  // general line
        w.sb(nb, dx);
        w.sb(nb, dy);
    }
    w.ub(6, 0);
    return w.take();
}
}  // namespace

void MovieBuilder::font(uint16_t id, const std::vector<std::vector<std::pair<int32_t, int32_t>>>& glyphs, int version,
                        const std::vector<int16_t>& advances, const std::string& name,
                        const std::vector<Kerning>& kerning) {
    std::vector<std::vector<uint8_t>> shapes;
    for (auto& g : glyphs) shapes.push_back(glyphShape(g));
    BitWriter w;
    w.u16(id);
    if (version == 1) {
        uint32_t off = uint32_t(2 * shapes.size());
        for (auto& sh : shapes) {
            w.u16(uint16_t(off));
            off += uint32_t(sh.size());
        }
        for (auto& sh : shapes) w.raw(sh);
        tag(10, w.take());
        return;
    }
    bool layout = !advances.empty();
    w.u8(uint8_t(0x08 | (layout ? 0x80 : 0)));  // wide offsets, layout
    w.u8(0);
    w.u8(uint8_t(name.size()));
    for (char c : name) w.u8(uint8_t(c));
    w.u16(uint16_t(shapes.size()));
    uint32_t off = uint32_t(4 * shapes.size() + 4);
    for (auto& sh : shapes) {
        w.u32(off);
        off += uint32_t(sh.size());
    }
    w.u32(off);  // code table
    for (auto& sh : shapes) w.raw(sh);
    for (size_t i = 0; i < shapes.size(); ++i) w.u8(uint8_t('A' + i));
    if (layout) {
        int scale = version == 3 ? 20 : 1;
        w.u16(uint16_t(800 * scale));
        w.u16(uint16_t(200 * scale));
        w.u16(0);
        for (size_t i = 0; i < shapes.size(); ++i) w.u16(uint16_t(i < advances.size() ? advances[i] : 0));
        for (size_t i = 0; i < shapes.size(); ++i) writeRect(w, 0, 0, 0, 0);
        w.u16(uint16_t(kerning.size()));
        for (const Kerning& k : kerning) {
            w.u8(uint8_t(k.first));
            w.u8(uint8_t(k.second));
            w.u16(uint16_t(k.adjust));
        }
    }
    tag(version == 3 ? 75 : 48, w.take());
}

void MovieBuilder::fontInfo(uint16_t fontId, const std::string& name, const std::vector<uint8_t>& codes, bool v2) {
    BitWriter w;
    w.u16(fontId);
    w.u8(uint8_t(name.size()));
    for (char c : name) w.u8(uint8_t(c));
    w.u8(0);  // 8-bit codes
    if (v2) w.u8(1);
    for (uint8_t c : codes) w.u8(c);
    tag(v2 ? 62 : 13, w.take());
}

void MovieBuilder::editText(uint16_t id, const Field& f) {
    BitWriter w;
    w.u16(id);
    writeRect(w, f.xMin, f.xMax, f.yMin, f.yMax);
    // Text, read-only, colour, font; layout.
    w.u8(uint8_t(0x80 | 0x08 | 0x04 | 0x01 | (f.multiline ? 0x20 : 0) | (f.wordWrap ? 0x40 : 0)));
    w.u8(uint8_t(0x20 | (f.html ? 0x02 : 0) | (f.useOutlines ? 0x01 : 0) | (f.border ? 0x08 : 0) |
                 (f.autoSize ? 0x40 : 0)));
    w.u16(f.fontId);
    w.u16(f.height);
    w.u8(f.color.r);
    w.u8(f.color.g);
    w.u8(f.color.b);
    w.u8(f.color.a);
    w.u8(f.align);
    w.u16(f.leftMargin);
    w.u16(f.rightMargin);
    w.u16(f.indent);
    w.u16(uint16_t(f.leading));
    for (char c : f.variable) w.u8(uint8_t(c));
    w.u8(0);
    for (char c : f.text) w.u8(uint8_t(c));
    w.u8(0);
    tag(37, w.take());
}

void MovieBuilder::text(uint16_t id, const Matrix& m, const std::vector<GlyphRun>& runs, bool v1) {
    BitWriter w;
    w.u16(id);
    writeRect(w, -20000, 20000, -20000, 20000);
    writeMatrix(w, m);
    w.u8(8);   // glyph bits
    w.u8(16);  // advance bits
    for (auto& r : runs) {
        w.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
        w.u16(r.fontId);
        w.u8(r.color.r);
        w.u8(r.color.g);
        w.u8(r.color.b);
        if (!v1) w.u8(r.color.a);
        w.u16(uint16_t(r.x));
        w.u16(uint16_t(r.y));
        w.u16(r.height);
        w.u8(uint8_t(r.glyphs.size()));
        for (auto& [index, advance] : r.glyphs) {
            w.ub(8, index);
            w.sb(16, advance);
        }
        w.align();
    }
    w.u8(0);
    tag(v1 ? 11 : 33, w.take());
}

void MovieBuilder::sprite(uint16_t id, const MovieBuilder& body) {
    BitWriter w;
    w.u16(id);
    w.u16(body.frames_);
    w.raw(body.tags_);
    w.u16(0);  // End
    tag(39, w.take());
}

std::vector<uint8_t> MovieBuilder::finish(bool compressed) {
    BitWriter h;
    writeRect(h, 0, width_ * 20, 0, height_ * 20);
    std::vector<uint8_t> body = h.take();
    uint16_t rate = uint16_t(std::lround(rate_ * 256));
    body.push_back(uint8_t(rate));
    body.push_back(uint8_t(rate >> 8));
    body.push_back(uint8_t(frames_));
    body.push_back(uint8_t(frames_ >> 8));
    body.insert(body.end(), tags_.begin(), tags_.end());
    body.insert(body.end(), {0, 0});  // End
    uint32_t length = uint32_t(body.size() + 8);
    std::vector<uint8_t> out = {uint8_t(compressed ? 'C' : 'F'), 'W', 'S', version_};
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(length >> (8 * i)));
    if (compressed) body = zlibCompress(body);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), 6) != Z_OK) throw std::runtime_error("zlib");
    out.resize(size);
    return out;
}

}  // namespace swfbuild
