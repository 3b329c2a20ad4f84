#pragma once
// The one movie writer: the header, the records tags are made of, and tag bodies, each laid out
// the way the reader reads it back. Tools and tests make their movies with it. Unlike the rest of
// the platform it throws, and only on a caller's mistake or a failed allocation: a frame-size field
// wider than 31 bits, a movie over 4 GB, deflate failing.

#include "platform/swf/format/tag_reader.h"
#include "platform/swf/format/types.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::swf::format {

// Bit fields first bit highest, as records store them; byte writes start on a byte boundary.
class BitWriter {
public:
    void ub(unsigned nbits, uint32_t value);
    void sb(unsigned nbits, int32_t value);
    void align() { bit_ = 0; }
    void u8(uint8_t v) {
        align();
        bytes_.push_back(v);
    }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void fixed(double v);   // 16.16
    void fixed8(double v);  // 8.8
    void f32(float v);
    void string(const std::string& s);  // with its closing zero
    void raw(std::span<const uint8_t> b) {
        align();
        bytes_.insert(bytes_.end(), b.begin(), b.end());
    }
    void raw(const std::vector<uint8_t>& b) { raw(std::span<const uint8_t>(b)); }
    std::vector<uint8_t> take() {
        align();
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    unsigned bit_ = 0;  // bits used in the last byte (0: none)
};

// Bits a signed field needs for every value given (at least 1).
unsigned signedBits(std::initializer_list<int32_t> values);

// The smallest field width, or `bits` as given (values cut to it; at most 31).
void writeRect(BitWriter& w, const Rect& r, int bits = -1);
void writeRgb(BitWriter& w, Rgba c);
void writeRgba(BitWriter& w, Rgba c);
// Scale and rotation only when they differ from 1 and 0. The translation field is as narrow as
// its values allow (0 bits for none) but at least `minTranslateBits` wide.
void writeMatrix(BitWriter& w, const Matrix& m, unsigned minTranslateBits = 0);
// Which terms a colour transform stores; the field width fits the terms written.
struct CxformTerms {
    bool add = true, multiply = true;
};
void writeCxform(BitWriter& w, const ColorTransform& c, bool withAlpha, CxformTerms terms = {});
// A fill style of a shape with alpha colours (DefineShape3 and later).
void writeFillStyle(BitWriter& w, const FillStyle& f);
uint8_t fillStyleCode(const FillStyle& f);

// Shape records: the style-change record and edges (fill and line indices of the widths given).
struct StyleChange {
    std::optional<std::pair<int32_t, int32_t>> moveTo;
    std::optional<unsigned> fill0, fill1, line;
};
void writeStyleChange(BitWriter& w, const StyleChange& s, unsigned fillBits, unsigned lineBits);
// A straight edge; an edge along an axis takes the short form unless `general`.
void writeLineEdge(BitWriter& w, int32_t dx, int32_t dy, unsigned minBits = 2, bool general = false);
void writeShapeEnd(BitWriter& w);

// A filter record (type byte first), and a list with its count byte.
std::vector<uint8_t> filterBytes(const Filter& f);
std::vector<uint8_t> filterListBytes(const FilterList& filters);

// How a placement's records are laid out where the format leaves a choice. `filters`, when not
// empty, is written as the filter list in place of the placement's own.
struct PlaceEncoding {
    CxformTerms cxform;
    unsigned minTranslateBits = 0;
    std::span<const uint8_t> filters;
};
// PlaceObject2 (`version` 2) or PlaceObject3 (3) body for what `op` sets; clip actions are not written.
std::vector<uint8_t> placeObjectBody(const PlaceOp& op, int version, const PlaceEncoding& encoding = {});
std::vector<uint8_t> removeObjectBody(uint16_t depth, uint16_t characterId);  // RemoveObject
std::vector<uint8_t> removeObject2Body(uint16_t depth);

// Sound: the format byte (compression in the upper four bits, then the rate code, 16-bit, stereo).
uint8_t soundFormatByte(uint8_t compression, uint8_t rateCode, bool sixteenBit, bool stereo);
constexpr uint8_t kCompressionAdpcm = 1, kCompressionMp3 = 2;
// SoundStreamHead(2): the latency seek follows only for an MP3 stream.
std::vector<uint8_t> soundStreamHeadBody(uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock,
                                         int16_t latencySeek = 0);
std::vector<uint8_t> mp3StreamBlockBody(uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames);
std::vector<uint8_t> defineSoundBody(uint16_t soundId, uint8_t format, uint32_t sampleCount,
                                     std::span<const uint8_t> data);

// Bitmaps. DefineBitsJPEG2, with the FF D9 FF D8 pair of older writers first when `prefix`.
std::vector<uint8_t> defineBitsJpeg2Body(uint16_t id, std::span<const uint8_t> jpeg, bool prefix);
// DefineBitsJPEG3: the JPEG and its alpha plane (one byte per pixel, deflated here).
std::vector<uint8_t> defineBitsJpeg3Body(uint16_t id, std::span<const uint8_t> jpeg, std::span<const uint8_t> alpha);
// JPEGTables and DefineBits bodies from one complete JPEG stream (split at the first scan).
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> jpegTablesAndBits(uint16_t id, std::span<const uint8_t> jpeg);
// DefineBitsLossless(2) format 5 from 0xAARRGGBB words (colour premultiplied when with alpha),
// and format 3 with a palette of such words.
std::vector<uint8_t> losslessBody(uint16_t id, uint16_t w, uint16_t h, std::span<const uint32_t> argb, bool withAlpha);
std::vector<uint8_t> losslessPaletteBody(uint16_t id, uint16_t w, uint16_t h, std::span<const uint32_t> palette,
                                         std::span<const uint8_t> indices, bool withAlpha);

// Shapes. One rectangle (twips) filled with `fill` and outlined when `line.width` is not 0:
// DefineShape3, or DefineShape4 when `shape4` (focal gradients need it). Returns the tag code too.
std::pair<uint16_t, std::vector<uint8_t>> rectangleShape(uint16_t id, const Rect& area, const FillStyle& fill,
                                                         const LineStyle& line, bool shape4);
// DefineShape: a w x h twips rectangle at the origin filled with bitmap `bitmapId`, clipped,
// one bitmap pixel per `twipsPerPixel`.
std::vector<uint8_t> bitmapRectangleShape(uint16_t id, uint16_t bitmapId, int32_t w, int32_t h,
                                          int32_t twipsPerPixel = 20);

// Fonts and text. A glyph is a polygon in em units.
using GlyphOutline = std::vector<std::pair<int32_t, int32_t>>;
// DefineFont (1), DefineFont2 (2) or DefineFont3 (3); glyph i has the code 'A' + i. With
// `advances` (versions 2 and 3) a layout: ascent 800, descent 200 em units (20 times that for
// version 3), those advances and the kerning pairs. Returns the tag code too.
struct KerningPair {
    uint8_t first = 0, second = 0;  // codes
    int16_t adjust = 0;             // em units
};
std::pair<uint16_t, std::vector<uint8_t>> fontBody(uint16_t id, const std::vector<GlyphOutline>& glyphs, int version,
                                                   const std::vector<int16_t>& advances, const std::string& name,
                                                   const std::vector<KerningPair>& kerning = {});
// DefineFontInfo (or DefineFontInfo2): the font's name and 8-bit codes.
std::vector<uint8_t> fontInfoBody(uint16_t fontId, const std::string& name, std::span<const uint8_t> codes, bool v2);
struct EditTextFields {
    Rect bounds{0, 2000, 0, 400};
    uint16_t fontId = 0;
    uint16_t height = 240;
    Rgba color;
    std::string text;
    bool useOutlines = false, html = false, multiline = false;
    bool wordWrap = false, border = false, autoSize = false;
    uint8_t align = 0;  // 0 left, 1 right, 2 centre
    uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
    int16_t leading = 0;
    std::string variable;  // the script variable the field shows
};
// DefineEditText: read-only with text, colour and font, and a layout.
std::vector<uint8_t> editTextBody(uint16_t id, const EditTextFields& f);
struct GlyphRun {
    uint16_t fontId;
    uint16_t height;
    Rgba color;
    int16_t x, y;
    std::vector<std::pair<uint8_t, int16_t>> glyphs;  // index, advance
};
// DefineText2 (colours with alpha), or DefineText with `v1`.
std::vector<uint8_t> textBody(uint16_t id, const Matrix& m, const std::vector<GlyphRun>& runs, bool v1);

// DefineSprite around an already written tag stream (its End tag added here).
std::vector<uint8_t> spriteBody(uint16_t id, uint16_t frameCount, std::span<const uint8_t> tags);
std::vector<uint8_t> frameLabelBody(const std::string& name);

// A whole movie: the header, then tags as they are added.
struct MovieFields {
    char signature = 'F';  // 'C' or 'Z' only label the header (see compressedBytes)
    uint8_t version = 6;
    Rect frameSize{0, 11000, 0, 8000};  // twips
    int rectBits = -1;                  // field width of the frame size; -1: the smallest that fits
    uint16_t frameRateFixed = 12 << 8;  // 8.8 fixed point
    uint16_t frameCount = 1;
};

class MovieWriter {
public:
    explicit MovieWriter(const MovieFields& fields = {});

    size_t firstTagOffset() const { return headerSize_; }
    // Any tag; offsets returned are those of tag headers. `forceLong` writes the 32-bit length.
    size_t tag(uint16_t code, std::span<const uint8_t> body, bool forceLong = false);
    // A tag header whose length says `declaredLength` whatever follows (for damaged movies).
    size_t tagHeaderOnly(uint16_t code, uint32_t declaredLength, bool forceLong = false);
    void raw(std::span<const uint8_t> bytes);
    size_t size() const { return data_.size(); }

    // The movie; the length field holds the real size unless `declaredLength` is given.
    std::vector<uint8_t> bytes() const;
    std::vector<uint8_t> bytes(uint32_t declaredLength) const;
    // A "CWS" file: the length field holds the uncompressed size, the rest after 8 bytes deflated.
    std::vector<uint8_t> compressedBytes(int level = 9) const;

private:
    std::vector<uint8_t> data_;
    size_t headerSize_ = 0;
};

std::vector<uint8_t> zlibCompress(std::span<const uint8_t> data, int level = 6);

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::bitmapRectangleShape;
using format::BitWriter;
using format::defineBitsJpeg2Body;
using format::defineBitsJpeg3Body;
using format::defineSoundBody;
using format::editTextBody;
using format::EditTextFields;
using format::filterBytes;
using format::fontBody;
using format::fontInfoBody;
using format::frameLabelBody;
using format::GlyphOutline;
using format::GlyphRun;
using format::jpegTablesAndBits;
using format::kCompressionAdpcm;
using format::kCompressionMp3;
using format::KerningPair;
using format::losslessBody;
using format::losslessPaletteBody;
using format::MovieFields;
using format::MovieWriter;
using format::mp3StreamBlockBody;
using format::PlaceEncoding;
using format::placeObjectBody;
using format::rectangleShape;
using format::removeObject2Body;
using format::removeObjectBody;
using format::signedBits;
using format::soundFormatByte;
using format::soundStreamHeadBody;
using format::spriteBody;
using format::textBody;
using format::writeCxform;
using format::writeFillStyle;
using format::writeLineEdge;
using format::writeMatrix;
using format::writeRect;
using format::writeRgba;
using format::writeShapeEnd;
using format::writeStyleChange;
using format::zlibCompress;

}  // namespace platform::swf
