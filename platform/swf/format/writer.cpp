/*
 * Encodes movie structures as bytes. BitWriter packs bit fields most significant bit first
 * alongside byte-sized values, and the write* helpers lay shared records (rectangles, matrices,
 * colour transforms, styles and shape records) into a caller's BitWriter. The *Body functions
 * build whole tag bodies and return them, some paired with the tag code they belong to, with
 * zlibCompress deflating bitmap and alpha data. MovieWriter holds the header and appends tags in
 * call order; bytes() and compressedBytes() patch the stored length into a copy, so tags can still
 * be added afterwards.
 */
#include "platform/swf/format/writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace platform::swf::format {

namespace {
// 16.16 fixed point, rounded to nearest: 1.5 becomes 98304 (0x18000).
int32_t fixed16(double v) { return int32_t(std::lround(v * 65536.0)); }
}  // namespace

// Writes the low nbits of value, most significant first, opening a zeroed byte whenever the last
// one is full, so unused low bits of the final byte stay zero. ub(5, 3) on an empty writer gives
// the byte 0x18 with three of its bits still free.
void BitWriter::ub(unsigned nbits, uint32_t value) {
    for (unsigned i = nbits; i-- > 0;) {
        if (bit_ == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() |= uint8_t(0x80u >> bit_);
        bit_ = (bit_ + 1) & 7;
    }
}

void BitWriter::sb(unsigned nbits, int32_t value) {
    // Keeps only the low nbits of the two's-complement value, so sb(4, -1) writes 1111; 32 bits is
    // handled apart because shifting 1u by 32 is undefined.
    ub(nbits, uint32_t(value) & (nbits >= 32 ? 0xFFFFFFFFu : ((1u << nbits) - 1)));
}

void BitWriter::fixed(double v) { u32(uint32_t(fixed16(v))); }
// 8.8 fixed point through a signed 16-bit value: 1.0 gives 0x0100 and -0.5 gives 0xFF80.
void BitWriter::fixed8(double v) { u16(uint16_t(int16_t(std::lround(v * 256)))); }

void BitWriter::f32(float v) {
    uint32_t u;
    // Copies the float's bit pattern and writes it as one u32 field.
    std::memcpy(&u, &v, 4);
    u32(u);
}

void BitWriter::string(const std::string& s) {
    for (char c : s) u8(uint8_t(c));
    u8(0);
}

// Smallest signed field width, at least 1, that holds every value. A negative v is measured as
// -v-1, so -4 needs 3 bits (100) while 4 needs 4 (0100); the 64-bit subtraction keeps INT32_MIN
// from overflowing.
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

// A negative bits takes the width from the four values; the width field has five bits, hence the
// limit of 31. Example: {0, 11000, 0, 8000} needs 15 bits, so 5 + 4 * 15 = 65 bits, padded to 9
// bytes.
void writeRect(BitWriter& w, const Rect& r, int bits) {
    w.align();
    unsigned n = bits < 0 ? signedBits({r.xMin, r.xMax, r.yMin, r.yMax}) : unsigned(bits);
    if (n > 31) throw std::invalid_argument("rectangle field wider than 31 bits");
    w.ub(5, n);
    w.sb(n, r.xMin);
    w.sb(n, r.xMax);
    w.sb(n, r.yMin);
    w.sb(n, r.yMax);
    w.align();
}

void writeRgb(BitWriter& w, Rgba c) {
    w.u8(c.r);
    w.u8(c.g);
    w.u8(c.b);
}

void writeRgba(BitWriter& w, Rgba c) {
    writeRgb(w, c);
    w.u8(c.a);
}

// minTranslateBits keeps the translate field at least that wide, so a zero translation can still
// get one-bit fields instead of width 0. An identity matrix with no translation packs into one
// zero byte: two clear flags and a 5-bit width of 0.
void writeMatrix(BitWriter& w, const Matrix& m, unsigned minTranslateBits) {
    w.align();
    // Scale, then rotation: a flag, and when set a field width and the two 16.16 values.
    auto optionalPair = [&](bool present, double a, double b) {
        w.ub(1, present ? 1 : 0);
        if (!present) return;
        unsigned n = signedBits({fixed16(a), fixed16(b)});
        w.ub(5, n);
        w.sb(n, fixed16(a));
        w.sb(n, fixed16(b));
    };
    optionalPair(m.sx != 1 || m.sy != 1, m.sx, m.sy);
    optionalPair(m.r0 != 0 || m.r1 != 0, m.r0, m.r1);
    // Translation is rounded to whole twips, while scale and rotation keep 16.16 precision.
    const auto tx = int32_t(std::lround(m.tx)), ty = int32_t(std::lround(m.ty));
    unsigned n = (tx || ty) ? signedBits({tx, ty}) : 0;
    n = std::max(n, minTranslateBits);
    w.ub(5, n);
    w.sb(n, tx);
    w.sb(n, ty);
    w.align();
}

// Which terms are written comes from terms, not from the values: a multiply other than 256 is
// dropped when terms.multiply is false. One 4-bit width covers every written value; the default
// multiply of 256 alone needs 10 bits. All multiplies precede all adds, alpha last in each group.
void writeCxform(BitWriter& w, const ColorTransform& c, bool withAlpha, CxformTerms terms) {
    w.align();
    w.ub(1, terms.add ? 1 : 0);
    w.ub(1, terms.multiply ? 1 : 0);
    std::vector<int32_t> mult = {c.mr, c.mg, c.mb}, add = {c.ar, c.ag, c.ab};
    if (withAlpha) {
        mult.push_back(c.ma);
        add.push_back(c.aa);
    }
    unsigned n = 1;
    if (terms.multiply)
        for (int32_t v : mult) n = std::max(n, signedBits({v}));
    if (terms.add)
        for (int32_t v : add) n = std::max(n, signedBits({v}));
    w.ub(4, n);
    if (terms.multiply)
        for (int32_t v : mult) w.sb(n, v);
    if (terms.add)
        for (int32_t v : add) w.sb(n, v);
    w.align();
}

// Bitmap codes start at 0x40; +1 marks a clipped (non-repeating) bitmap and +2 a non-smoothed one,
// so 0x43 is clipped and unsmoothed.
uint8_t fillStyleCode(const FillStyle& f) {
    switch (f.kind) {
    case FillKind::Solid: return 0x00;
    case FillKind::Linear: return 0x10;
    case FillKind::Radial: return 0x12;
    case FillKind::Focal: return 0x13;
    case FillKind::Bitmap: break;
    }
    return uint8_t(0x40 | (f.repeat ? 0 : 0x01) | (f.smooth ? 0 : 0x02));
}

void writeFillStyle(BitWriter& w, const FillStyle& f) {
    w.u8(fillStyleCode(f));
    switch (f.kind) {
    // Solid colours are always written with alpha, four bytes.
    case FillKind::Solid: writeRgba(w, f.color); break;
    case FillKind::Linear:
    case FillKind::Radial:
    case FillKind::Focal:
        writeMatrix(w, f.matrix);
        // Spread in the top two bits, interpolation in bits 4-5, stop count in the low four:
        // Reflect, Linear and 3 stops give 0x53.
        w.u8(uint8_t((uint8_t(f.gradient.spread) << 6) | (uint8_t(f.gradient.interpolation) << 4) |
                     f.gradient.stops.size()));
        for (const auto& s : f.gradient.stops) {
            w.u8(s.ratio);
            writeRgba(w, s.color);
        }
        // The focal point follows the stops as an 8.8 value.
        if (f.kind == FillKind::Focal) w.fixed8(f.gradient.focal);
        break;
    case FillKind::Bitmap:
        w.u16(f.bitmapId);
        writeMatrix(w, f.matrix);
        break;
    }
}

// Writes a non-edge record without aligning, continuing the shape's bit stream. The new-styles
// flag (0x10) is never set; fields follow flag order: move, fill0, fill1, line. fillBits and
// lineBits must equal the widths the shape declared, or every later record is misread.
void writeStyleChange(BitWriter& w, const StyleChange& s, unsigned fillBits, unsigned lineBits) {
    w.ub(1, 0);
    w.ub(5, (s.line ? 8u : 0u) | (s.fill1 ? 4u : 0u) | (s.fill0 ? 2u : 0u) | (s.moveTo ? 1u : 0u));
    if (s.moveTo) {
        auto [x, y] = *s.moveTo;
        // The move point gets its own 5-bit width, independent of the edges.
        unsigned n = signedBits({x, y});
        w.ub(5, n);
        w.sb(n, x);
        w.sb(n, y);
    }
    if (s.fill0) w.ub(fillBits, *s.fill0);
    if (s.fill1) w.ub(fillBits, *s.fill1);
    if (s.line) w.ub(lineBits, *s.line);
}

// Straight edge: two set flags, then the width minus 2 in four bits, so widths run 2..17. Both
// deltas are written when general is set or neither is zero, otherwise one delta after a vertical
// flag. Example (0, 200) needs 9 bits: 1, 1, 0111, 0, 1, then 200 in 9 bits, 17 bits in all.
void writeLineEdge(BitWriter& w, int32_t dx, int32_t dy, unsigned minBits, bool general) {
    unsigned nb = std::max(minBits, signedBits({dx, dy}));
    w.ub(1, 1);
    w.ub(1, 1);
    w.ub(4, nb - 2);
    if (general || (dx != 0 && dy != 0)) {
        w.ub(1, 1);
        w.sb(nb, dx);
        w.sb(nb, dy);
        return;
    }
    w.ub(1, 0);
    w.ub(1, dx == 0 ? 1 : 0);
    w.sb(nb, dx == 0 ? dy : dx);
}

// A non-edge record with all five flags clear ends the shape; ub already left the rest of the byte
// zero.
void writeShapeEnd(BitWriter& w) { w.ub(6, 0); }

namespace {
// Inner 0x80, knockout 0x40, composite source 0x20, then passes in the low five bits, or for the
// bevel kinds on-top 0x10 and passes in the low four. A glow with inner, composite source and 3
// passes gives 0xA3.
uint8_t filterFlags(const Filter& f, bool withOnTop) {
    uint8_t v = uint8_t((f.inner ? 0x80 : 0) | (f.knockout ? 0x40 : 0) | (f.compositeSource ? 0x20 : 0));
    if (withOnTop) return uint8_t(v | (f.onTop ? 0x10 : 0) | (f.passes & 0x0F));
    return uint8_t(v | (f.passes & 0x1F));
}
// A missing colour becomes Rgba{}, opaque black.
Rgba colorAt(const Filter& f, size_t i) { return i < f.colors.size() ? f.colors[i] : Rgba{}; }
}  // namespace

std::vector<uint8_t> filterBytes(const Filter& f) {
    BitWriter w;
    // Type byte, then that type's fields in record order; no length precedes them, so a reader
    // must know each layout.
    w.u8(uint8_t(f.type));
    switch (f.type) {
    case Filter::Type::Blur:
        w.fixed(f.blurX);
        w.fixed(f.blurY);
        // Passes go in the top five bits: 2 passes give 0x10.
        w.u8(uint8_t((f.passes & 0x1F) << 3));
        break;
    case Filter::Type::DropShadow:
    case Filter::Type::Glow:
        writeRgba(w, colorAt(f, 0));
        w.fixed(f.blurX);
        w.fixed(f.blurY);
        if (f.type == Filter::Type::DropShadow) {
            w.fixed(f.angle);
            w.fixed(f.distance);
        }
        w.fixed8(f.strength);
        w.u8(filterFlags(f, false));
        break;
    case Filter::Type::Bevel:
        // The highlight comes first in the record.
        writeRgba(w, colorAt(f, 1));
        writeRgba(w, colorAt(f, 0));
        w.fixed(f.blurX);
        w.fixed(f.blurY);
        w.fixed(f.angle);
        w.fixed(f.distance);
        w.fixed8(f.strength);
        w.u8(filterFlags(f, true));
        break;
    case Filter::Type::GradientGlow:
    case Filter::Type::GradientBevel:
        w.u8(uint8_t(f.colors.size()));
        for (Rgba c : f.colors) writeRgba(w, c);
        // One ratio per colour; a colour without a ratio gets 0.
        for (size_t i = 0; i < f.colors.size(); ++i) w.u8(i < f.ratios.size() ? f.ratios[i] : 0);
        w.fixed(f.blurX);
        w.fixed(f.blurY);
        w.fixed(f.angle);
        w.fixed(f.distance);
        w.fixed8(f.strength);
        w.u8(filterFlags(f, true));
        break;
    case Filter::Type::Convolution:
        w.u8(f.matrixX);
        w.u8(f.matrixY);
        w.f32(f.divisor);
        w.f32(f.bias);
        // Weights in f.matrix order, then the default colour and a byte with clamp in bit 1 and
        // preserve-alpha in bit 0.
        for (float v : f.matrix) w.f32(v);
        writeRgba(w, f.defaultColor);
        w.u8(uint8_t((f.clamp ? 2 : 0) | (f.preserveAlpha ? 1 : 0)));
        break;
    case Filter::Type::ColorMatrix:
        // Only the weights; their count is implied by the type.
        for (float v : f.matrix) w.f32(v);
        break;
    }
    return w.take();
}

// A count byte, then each filter's bytes back to back.
std::vector<uint8_t> filterListBytes(const FilterList& filters) {
    std::vector<uint8_t> out = {uint8_t(filters.size())};
    for (const auto& f : filters) {
        auto b = filterBytes(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// The first flags byte follows the PlaceObject2 layout; with version 3 or more a second flags byte
// and trailing filter, blend, cache, visibility and background fields follow. Every field after
// the depth sits in flag order, so each flag change needs its field at the matching place. Clip
// actions are not written and their 0x80 flag stays clear.
std::vector<uint8_t> placeObjectBody(const PlaceOp& op, int version, const PlaceEncoding& encoding) {
    const auto encodedFilters = encoding.filters;
    BitWriter w;
    w.u8(uint8_t((op.clipDepth ? 0x40 : 0) | (op.name.empty() ? 0 : 0x20) | (op.ratio ? 0x10 : 0) |
                 (op.colorTransform ? 0x08 : 0) | (op.matrix ? 0x04 : 0) | (op.characterId ? 0x02 : 0) |
                 (op.move ? 0x01 : 0)));
    // Set for pre-encoded bytes in encoding or a non-null list in op.filters; the pre-encoded
    // bytes are written in preference.
    const bool filters = !encodedFilters.empty() || (op.filters && *op.filters);
    if (version >= 3)
        w.u8(uint8_t((op.opaqueBackground ? 0x40 : 0) | (op.visible ? 0x20 : 0) | (op.cacheAsBitmap ? 0x04 : 0) |
                     (op.blendMode ? 0x02 : 0) | (filters ? 0x01 : 0)));
    w.u16(op.depth);
    if (op.characterId) w.u16(*op.characterId);
    if (op.matrix) writeMatrix(w, *op.matrix, encoding.minTranslateBits);
    // The colour transform always carries alpha here, as PlaceObject2 and later records require.
    if (op.colorTransform) writeCxform(w, *op.colorTransform, true, encoding.cxform);
    if (op.ratio) w.u16(*op.ratio);
    if (!op.name.empty()) w.string(op.name);
    if (op.clipDepth) w.u16(*op.clipDepth);
    if (version >= 3) {
        if (!encodedFilters.empty()) w.raw(encodedFilters);
        else if (filters) w.raw(filterListBytes(**op.filters));
        if (op.blendMode) w.u8(*op.blendMode);
        if (op.cacheAsBitmap) w.u8(*op.cacheAsBitmap ? 1 : 0);
        if (op.visible) w.u8(*op.visible ? 1 : 0);
        if (op.opaqueBackground) writeRgba(w, *op.opaqueBackground);
    }
    return w.take();
}

// Character id first, then depth.
std::vector<uint8_t> removeObjectBody(uint16_t depth, uint16_t characterId) {
    BitWriter w;
    w.u16(characterId);
    w.u16(depth);
    return w.take();
}

std::vector<uint8_t> removeObject2Body(uint16_t depth) {
    BitWriter w;
    w.u16(depth);
    return w.take();
}

// Compression in the top four bits, rate code in bits 2-3, then the 16-bit and stereo bits:
// compression 2, rate 3, 16-bit stereo gives 0x2F.
uint8_t soundFormatByte(uint8_t compression, uint8_t rateCode, bool sixteenBit, bool stereo) {
    return uint8_t((compression << 4) | ((rateCode & 3) << 2) | (sixteenBit ? 2 : 0) | (stereo ? 1 : 0));
}

std::vector<uint8_t> soundStreamHeadBody(uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock,
                                         int16_t latencySeek) {
    BitWriter w;
    w.u8(playbackFormat);
    w.u8(streamFormat);
    w.u16(samplesPerBlock);
    // The latency seek exists only when the stream's compression, the top four bits of
    // streamFormat, is MP3.
    if ((streamFormat >> 4) == kCompressionMp3) w.u16(uint16_t(latencySeek));
    return w.take();
}

std::vector<uint8_t> mp3StreamBlockBody(uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames) {
    BitWriter w;
    w.u16(sampleCount);
    w.u16(uint16_t(seek));
    w.raw(frames);
    return w.take();
}

std::vector<uint8_t> defineSoundBody(uint16_t soundId, uint8_t format, uint32_t sampleCount,
                                     std::span<const uint8_t> data) {
    BitWriter w;
    w.u16(soundId);
    w.u8(format);
    w.u32(sampleCount);
    w.raw(data);
    return w.take();
}

std::vector<uint8_t> defineBitsJpeg2Body(uint16_t id, std::span<const uint8_t> jpeg, bool prefix) {
    BitWriter w;
    w.u16(id);
    // An end-of-image marker followed by a start-of-image marker ahead of the data.
    if (prefix) w.raw(std::vector<uint8_t>{0xFF, 0xD9, 0xFF, 0xD8});
    w.raw(jpeg);
    return w.take();
}

std::vector<uint8_t> defineBitsJpeg3Body(uint16_t id, std::span<const uint8_t> jpeg, std::span<const uint8_t> alpha) {
    BitWriter w;
    w.u16(id);
    // The JPEG length tells a reader where the deflated alpha bytes begin.
    w.u32(uint32_t(jpeg.size()));
    w.raw(jpeg);
    w.raw(zlibCompress(alpha));
    return w.take();
}

// Splits one JPEG into a JPEGTables body and a DefineBits body (id, then image). Segments after
// the leading SOI are walked until start-of-scan, a byte that isn't 0xFF, or fewer than four bytes
// left; quantisation (DB) and Huffman (C4) segments go to the tables, all others to the image, and
// everything from start-of-scan on is copied to the image unchanged.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> jpegTablesAndBits(uint16_t id, std::span<const uint8_t> jpeg) {
    // Tables: SOI, every DQT/DHT segment, EOI. Image: SOI, the rest.
    std::vector<uint8_t> tables = {0xFF, 0xD8}, image = {0xFF, 0xD8};
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        uint8_t m = jpeg[pos + 1];
        if (m == 0xDA) break;
        // The length counts its own two bytes but not the marker, so a segment spans 2 + len
        // bytes: FF DB 00 43 covers 69.
        size_t len = (size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        auto& out = (m == 0xDB || m == 0xC4) ? tables : image;
        out.insert(out.end(), jpeg.begin() + long(pos), jpeg.begin() + long(pos + 2 + len));
        pos += 2 + len;
    }
    image.insert(image.end(), jpeg.begin() + long(pos), jpeg.end());
    tables.insert(tables.end(), {0xFF, 0xD9});
    BitWriter w;
    w.u16(id);
    w.raw(image);
    return {tables, w.take()};
}

// Format 5: per pixel an alpha byte (0 without alpha) then R, G, B, premultiplied by alpha when
// withAlpha is set. Pixel 0x80FF0000 becomes 80 80 00 00 with alpha and 00 FF 00 00 without.
std::vector<uint8_t> losslessBody(uint16_t id, uint16_t w, uint16_t h, std::span<const uint32_t> argb, bool withAlpha) {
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
    return bw.take();
}

// Format 3: palette entries first (RGB, or RGBA with alpha last and not premultiplied), then rows
// of indices, each padded to a multiple of four bytes; the stored byte is the palette size minus
// one.
std::vector<uint8_t> losslessPaletteBody(uint16_t id, uint16_t w, uint16_t h, std::span<const uint32_t> palette,
                                         std::span<const uint8_t> indices, bool withAlpha) {
    std::vector<uint8_t> raw;
    for (uint32_t p : palette) {
        raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        if (withAlpha) raw.push_back(uint8_t(p >> 24));
    }
    // Width 5 gives stride 8, so three zero bytes end each row.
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
    return bw.take();
}

// A filled rectangle with an optional outline, returned with DefineShape3 or DefineShape4 as its
// code; the edges run right, down, left, up from the top-left corner, closing the path.
std::pair<uint16_t, std::vector<uint8_t>> rectangleShape(uint16_t id, const Rect& area, const FillStyle& fill,
                                                         const LineStyle& line, bool shape4) {
    BitWriter w;
    w.u16(id);
    const int32_t x = area.xMin, y = area.yMin, wd = area.xMax - area.xMin, ht = area.yMax - area.yMin;
    // Half the line width widens the bounds on each side: a 40-twip line adds 20. DefineShape4
    // also stores the unpadded edge bounds and a zero flags byte.
    const int32_t pad = line.width / 2;
    writeRect(w, {x - pad, x + wd + pad, y - pad, y + ht + pad});
    if (shape4) {
        writeRect(w, area);
        w.u8(0);
    }
    w.u8(1);
    writeFillStyle(w, fill);
    w.u8(line.width ? 1 : 0);
    if (line.width) {
        w.u16(line.width);
        if (shape4) {
            // Round caps and joins, the scaling and hinting flags, colour follows.
            w.u8(uint8_t((line.noHScale ? 4 : 0) | (line.noVScale ? 2 : 0) | (line.pixelHinting ? 1 : 0)));
            w.u8(0);
        }
        writeRgba(w, line.color);
    }
    // One bit each for fill and line indices, enough for index 1.
    w.ub(4, 1);
    w.ub(4, 1);
    StyleChange start{std::pair{x, y}, std::nullopt, 1u, std::nullopt};
    // Line style 1 is selected only with an outline; otherwise the line index is left out.
    if (line.width) start.line = 1;
    writeStyleChange(w, start, 1, 1);
    writeLineEdge(w, wd, 0);
    writeLineEdge(w, 0, ht);
    writeLineEdge(w, -wd, 0);
    writeLineEdge(w, 0, -ht);
    writeShapeEnd(w);
    return {shape4 ? tag::DefineShape4 : tag::DefineShape3, w.take()};
}

// A shape body, tag code left to the caller, of w by h twips filled by a clipped, smoothed bitmap
// with no outline. The fill matrix scales bitmap pixels by twipsPerPixel, so with 20 one pixel
// covers 20 twips.
std::vector<uint8_t> bitmapRectangleShape(uint16_t id, uint16_t bitmapId, int32_t w, int32_t h, int32_t twipsPerPixel) {
    BitWriter b;
    b.u16(id);
    writeRect(b, {0, w, 0, h});
    b.u8(1);
    FillStyle fill;
    fill.kind = FillKind::Bitmap;
    fill.repeat = false;
    fill.bitmapId = bitmapId;
    fill.matrix.sx = fill.matrix.sy = twipsPerPixel;
    b.u8(fillStyleCode(fill));
    b.u16(bitmapId);
    // A translate width of at least 1 keeps the zero translation in one-bit fields.
    writeMatrix(b, fill.matrix, 1);
    b.u8(0);  // no line styles
    b.ub(4, 1);
    // One bit for fill indices, none for line indices.
    b.ub(4, 0);
    writeStyleChange(b, {std::pair{0, 0}, std::nullopt, 1u, std::nullopt}, 1, 0);
    // One field width for all four edges.
    const unsigned n = signedBits({w, h, -w, -h});
    // For w = 2000 and h = 1000 that width is 12, since 2000 and -2000 both need 12 bits.
    writeLineEdge(b, w, 0, n);
    writeLineEdge(b, 0, h, n);
    writeLineEdge(b, -w, 0, n);
    writeLineEdge(b, 0, -h, n);
    writeShapeEnd(b);
    return b.take();
}

namespace {
// One glyph as a closed polygon: a move to the first point, a general edge to each next point,
// then one back to the first. Points (0,0), (100,0), (100,100) give edges (100,0), (0,100),
// (-100,-100).
std::vector<uint8_t> glyphShape(const GlyphOutline& pts) {
    BitWriter w;
    w.ub(4, 1);
    w.ub(4, 0);
    if (pts.empty()) {
        writeShapeEnd(w);
        return w.take();
    }
    writeStyleChange(w, {pts[0], std::nullopt, 1u, std::nullopt}, 1, 0);
    for (size_t i = 1; i <= pts.size(); ++i) {
        auto a = pts[i - 1], b = pts[i % pts.size()];
        writeLineEdge(w, b.first - a.first, b.second - a.second, 2, true);
    }
    writeShapeEnd(w);
    return w.take();
}
}  // namespace

// Version 1 writes DefineFont: 16-bit offsets from the start of the offset table, then the shapes.
// Any other version writes DefineFont2, or DefineFont3 for 3, with wide offsets, the name, a code
// table mapping glyph i to byte 'A' + i and, when advances are given, layout data.
std::pair<uint16_t, std::vector<uint8_t>> fontBody(uint16_t id, const std::vector<GlyphOutline>& glyphs, int version,
                                                   const std::vector<int16_t>& advances, const std::string& name,
                                                   const std::vector<KerningPair>& kerning) {
    std::vector<std::vector<uint8_t>> shapes;
    for (const auto& g : glyphs) shapes.push_back(glyphShape(g));
    BitWriter w;
    w.u16(id);
    if (version == 1) {
        // The first shape starts right after the table: offset 6 with 3 glyphs.
        uint32_t off = uint32_t(2 * shapes.size());
        for (const auto& sh : shapes) {
            w.u16(uint16_t(off));
            off += uint32_t(sh.size());
        }
        for (const auto& sh : shapes) w.raw(sh);
        return {tag::DefineFont, w.take()};
    }
    bool layout = !advances.empty();
    w.u8(uint8_t(0x08 | (layout ? 0x80 : 0)));  // wide offsets, layout
    w.u8(0);
    w.u8(uint8_t(name.size()));
    for (char c : name) w.u8(uint8_t(c));
    w.u16(uint16_t(shapes.size()));
    // Offsets count the glyph offsets and the code-table offset, four bytes each: with 3 glyphs
    // the first shape is at 16.
    uint32_t off = uint32_t(4 * shapes.size() + 4);
    for (const auto& sh : shapes) {
        w.u32(off);
        off += uint32_t(sh.size());
    }
    w.u32(off);  // code table
    for (const auto& sh : shapes) w.raw(sh);
    for (size_t i = 0; i < shapes.size(); ++i) w.u8(uint8_t('A' + i));
    if (layout) {
        // Ascent 800 and descent 200, both scaled by 20 for version 3, then leading 0.
        int scale = version == 3 ? 20 : 1;
        w.u16(uint16_t(800 * scale));
        w.u16(uint16_t(200 * scale));
        w.u16(0);
        for (size_t i = 0; i < shapes.size(); ++i) w.u16(uint16_t(i < advances.size() ? advances[i] : 0));
        // Each glyph gets an empty bounds rectangle, two bytes each.
        for (size_t i = 0; i < shapes.size(); ++i) writeRect(w, {});
        w.u16(uint16_t(kerning.size()));
        for (const KerningPair& k : kerning) {
            w.u8(k.first);
            w.u8(k.second);
            // Kerning codes are single bytes, matching the 8-bit code table.
            w.u16(uint16_t(k.adjust));
        }
    }
    return {version == 3 ? tag::DefineFont3 : tag::DefineFont2, w.take()};
}

// Font name, a flags byte of 0, for v2 one extra byte written as 1, then one code per glyph.
std::vector<uint8_t> fontInfoBody(uint16_t fontId, const std::string& name, std::span<const uint8_t> codes, bool v2) {
    BitWriter w;
    w.u16(fontId);
    w.u8(uint8_t(name.size()));
    for (char c : name) w.u8(uint8_t(c));
    w.u8(0);  // 8-bit codes
    if (v2) w.u8(1);
    for (uint8_t c : codes) w.u8(c);
    return w.take();
}

// Fields follow flag order: bounds, flags, font id and height, colour, the layout block, then the
// variable name and initial text, both zero-terminated. No maximum-length field is written, as
// that flag stays clear.
std::vector<uint8_t> editTextBody(uint16_t id, const EditTextFields& f) {
    BitWriter w;
    w.u16(id);
    writeRect(w, f.bounds);
    // Text, read-only, colour, font; layout.
    w.u8(uint8_t(0x80 | 0x08 | 0x04 | 0x01 | (f.multiline ? 0x20 : 0) | (f.wordWrap ? 0x40 : 0)));
    w.u8(uint8_t(0x20 | (f.html ? 0x02 : 0) | (f.useOutlines ? 0x01 : 0) | (f.border ? 0x08 : 0) |
                 (f.autoSize ? 0x40 : 0)));
    w.u16(f.fontId);
    w.u16(f.height);
    writeRgba(w, f.color);
    w.u8(f.align);
    w.u16(f.leftMargin);
    w.u16(f.rightMargin);
    w.u16(f.indent);
    w.u16(uint16_t(f.leading));
    w.string(f.variable);
    w.string(f.text);
    return w.take();
}

// Bounds are a fixed square of ±20000 twips. Glyph indices use 8 bits and advances 16 signed bits,
// so indices run 0..255 and advances -32768..32767.
std::vector<uint8_t> textBody(uint16_t id, const Matrix& m, const std::vector<GlyphRun>& runs, bool v1) {
    BitWriter w;
    w.u16(id);
    writeRect(w, {-20000, 20000, -20000, 20000});
    writeMatrix(w, m);
    w.u8(8);   // glyph bits
    w.u8(16);  // advance bits
    for (const auto& r : runs) {
        // Each record carries a font, a colour and both offsets; 0x80 marks a style record.
        w.u8(0x80 | 0x08 | 0x04 | 0x02 | 0x01);
        w.u16(r.fontId);
        // DefineText (v1) colours are RGB, DefineText2 colours RGBA.
        if (v1) writeRgb(w, r.color);
        else writeRgba(w, r.color);
        w.u16(uint16_t(r.x));
        w.u16(uint16_t(r.y));
        w.u16(r.height);
        w.u8(uint8_t(r.glyphs.size()));
        for (const auto& [index, advance] : r.glyphs) {
            w.ub(8, index);
            w.sb(16, advance);
        }
        // Glyph entries are bit-packed; the next record starts on a byte.
        w.align();
    }
    // A zero byte ends the record list.
    w.u8(0);
    return w.take();
}

// The given tags must not end in an End tag: two zero bytes, a short header with code 0 and length
// 0, are appended.
std::vector<uint8_t> spriteBody(uint16_t id, uint16_t frameCount, std::span<const uint8_t> tags) {
    BitWriter w;
    w.u16(id);
    w.u16(frameCount);
    w.raw(tags);
    w.u16(0);  // End
    return w.take();
}

std::vector<uint8_t> frameLabelBody(const std::string& name) {
    BitWriter w;
    w.string(name);
    return w.take();
}

MovieWriter::MovieWriter(const MovieFields& f) {
    data_ = {uint8_t(f.signature), 'W', 'S', f.version, 0, 0, 0, 0};
    BitWriter w;
    writeRect(w, f.frameSize, f.rectBits);
    w.u16(f.frameRateFixed);
    w.u16(f.frameCount);
    auto header = w.take();
    data_.insert(data_.end(), header.begin(), header.end());
    headerSize_ = data_.size();
}

// Returns where the tag header starts in the movie image.
size_t MovieWriter::tag(uint16_t code, std::span<const uint8_t> body, bool forceLong) {
    size_t at = data_.size();
    writeTagHeader(data_, code, uint32_t(body.size()), forceLong);
    data_.insert(data_.end(), body.begin(), body.end());
    return at;
}

// Writes only a header claiming declaredLength; later raw() calls supply the bytes after it, and
// nothing here checks that they add up.
size_t MovieWriter::tagHeaderOnly(uint16_t code, uint32_t declaredLength, bool forceLong) {
    size_t at = data_.size();
    writeTagHeader(data_, code, declaredLength, forceLong);
    return at;
}

void MovieWriter::raw(std::span<const uint8_t> bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }

// The stored length is the full image size.
std::vector<uint8_t> MovieWriter::bytes() const {
    if (data_.size() > UINT32_MAX) throw std::length_error("movie larger than 4 GB");
    return bytes(uint32_t(data_.size()));
}

std::vector<uint8_t> MovieWriter::bytes(uint32_t declaredLength) const {
    std::vector<uint8_t> out = data_;
    // Little-endian into bytes 4..7: 0x12345 becomes 45 23 01 00.
    for (int i = 0; i < 4; ++i) out[4 + size_t(i)] = uint8_t(declaredLength >> (8 * i));
    return out;
}

// Deflates everything after the 8-byte header as one zlib stream, keeps the header with its
// uncompressed length and changes the signature to 'C'; throws when deflate fails.
std::vector<uint8_t> MovieWriter::compressedBytes(int level) const {
    auto plain = bytes();
    uLongf size = compressBound(uLong(plain.size() - 8));
    std::vector<uint8_t> out(8 + size);
    if (compress2(out.data() + 8, &size, plain.data() + 8, uLong(plain.size() - 8), level) != Z_OK)
        throw std::runtime_error("deflate failed");
    std::copy(plain.begin(), plain.begin() + 8, out.begin());
    out[0] = 'C';
    out.resize(8 + size);
    return out;
}

// Returns a zlib stream at level; the buffer is sized by compressBound, then shrunk to the real
// size.
std::vector<uint8_t> zlibCompress(std::span<const uint8_t> data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

}  // namespace platform::swf::format
