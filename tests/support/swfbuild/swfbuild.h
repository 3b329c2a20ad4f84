#pragma once
// The one movie builder of the tests, fuzz seeds, tools and benchmarks: any header (signature,
// version, frame size of a chosen field width, rate, count), any tag in the short or long form, and
// typed shapes, bitmaps, placements, text, sounds and frames. A thin layer over the format's writer;
// fills, matrices and line styles are the format's own records. Offsets returned are 0-based
// offsets of tag headers in bytes().

#include "platform/swf/format/types.h"
#include "platform/swf/format/writer.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace swfbuild {

using platform::swf::format::BitWriter;
using platform::swf::format::signedBits;
using Rgba = platform::swf::format::Rgba;
using ColorTransform = platform::swf::format::ColorTransform;
using FillStyle = platform::swf::format::FillStyle;
using FillKind = platform::swf::format::FillKind;
using GradientStop = platform::swf::format::GradientStop;
using SpreadMode = platform::swf::format::SpreadMode;
using InterpolationMode = platform::swf::format::InterpolationMode;
using LineStyle = platform::swf::format::LineStyle;

// x' = sx*x + r1*y + tx, y' = r0*x + sy*y + ty; translation in twips.
struct Matrix {
    double sx = 1, r0 = 0, r1 = 0, sy = 1;
    int32_t tx = 0, ty = 0;
};
platform::swf::format::Matrix typed(const Matrix& m);

// Fills as the format's records: one colour; a gradient of `kind` over the gradient square that
// `m` maps; a bitmap, `m` taking its pixels to the shape (repeating or clipped, smoothed or hard).
FillStyle solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
FillStyle gradient(FillKind kind, const std::vector<GradientStop>& stops, const Matrix& m = {},
                   SpreadMode spread = SpreadMode::Pad);
FillStyle bitmapFill(uint16_t bitmapId, const Matrix& m, bool repeat, bool smooth);

void writeRect(BitWriter& w, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax);
void writeMatrix(BitWriter& w, const Matrix& m);
void writeCxform(BitWriter& w, const ColorTransform& c, bool withAlpha);

// x, y, width, height in twips.
struct Rect4 {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// The header as it is written, for movies that test the header itself or a damaged one.
struct MovieOptions {
    char signature = 'F';  // 'F' plain; 'C' or 'Z' only label the header (see compressedBytes)
    uint8_t version = 6;
    int32_t xMin = 0, xMax = 11000, yMin = 0, yMax = 8000;  // twips (550 x 400 pixels)
    int rectBits = -1;                                      // field width of the frame size; -1: the smallest that fits
    uint16_t frameRateFixed = 12 << 8;                      // 8.8 fixed point
    uint16_t frameCount = 1;
};

// Stream-format (or event-sound format) byte: compression in the upper four bits, then the rate
// code (0 5.5, 1 11.025, 2 22.05, 3 44.1 kHz), 16-bit samples, stereo.
using platform::swf::format::kCompressionAdpcm;
using platform::swf::format::kCompressionMp3;
using platform::swf::format::soundFormatByte;

class MovieBuilder {
public:
    // A stage of widthPx x heightPx pixels whose header counts the frames shown.
    MovieBuilder(int widthPx, int heightPx, double frameRate = 12, uint8_t version = 8);
    // The header as `options` give it, frame count included.
    explicit MovieBuilder(const MovieOptions& options = {});

    size_t firstTagOffset() const { return headerSize_; }
    // Any tag; forceLong writes the 32-bit length form even for a short body.
    size_t tag(uint16_t code, std::span<const uint8_t> body, bool forceLong = false);
    size_t tag(uint16_t code, std::initializer_list<uint8_t> body, bool forceLong = false);
    // A tag header whose length says `declaredLength` whatever follows (for damaged movies).
    size_t tagHeaderOnly(uint16_t code, uint32_t declaredLength, bool forceLong = false);
    // Bytes appended as they are.
    void raw(std::span<const uint8_t> bytes);

    size_t background(Rgba c);
    // A rectangle (twips) filled with `fill`, optionally outlined (`lineWidth` twips, 0 none).
    // DefineShape3, or DefineShape4 when `shape4` (focal gradients need it).
    void rectangle(uint16_t id, int32_t x, int32_t y, int32_t w, int32_t h, const FillStyle& fill,
                   uint16_t lineWidth = 0, Rgba lineColor = {}, bool shape4 = false);
    // The same in DefineShape4, outlined in `line` (its width, colour and flags).
    void rectangle(uint16_t id, int32_t x, int32_t y, int32_t w, int32_t h, const FillStyle& fill,
                   const LineStyle& line);
    // DefineShape4: one straight line (twips) `width` twips wide with flat caps, drawn with `fill`
    // (a gradient or a colour) as its style's fill.
    void filledLine(uint16_t id, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t width, const FillStyle& fill);
    void place(uint16_t depth, uint16_t id, const Matrix& m = {}, const std::optional<ColorTransform>& cx = {});
    void move(uint16_t depth, const Matrix& m, const std::optional<ColorTransform>& cx = {});
    // PlaceObject3: `filters` a whole filter list (see filterList) when not empty, then the blend
    // mode and the cache-as-bitmap flag when given.
    void place3(uint16_t depth, uint16_t id, const Matrix& m, const std::vector<uint8_t>& filters,
                std::optional<uint8_t> blend = {}, std::optional<bool> cacheAsBitmap = {});
    // DefineMorphShape: a rectangle filled with one colour that goes from the first rectangle and
    // colour (ratio 0) to the second (ratio 65535).
    void morphRectangle(uint16_t id, const Rect4& start, Rgba startColor, const Rect4& end, Rgba endColor);
    // PlaceObject3 with a morph ratio, cached as a bitmap when `cacheAsBitmap`.
    void placeRatio(uint16_t depth, uint16_t id, const Matrix& m, uint16_t ratio, bool cacheAsBitmap);
    void remove(uint16_t depth);                 // RemoveObject2
    void removeV1(uint16_t depth, uint16_t id);  // RemoveObject
    size_t showFrame();
    size_t end();
    void label(const char* name);
    // DefineBitsJPEG2; `prefix` puts the FF D9 FF D8 pair of older writers before the image (a
    // photo slot as templates hold it has the prefix and the long form).
    size_t jpeg2(uint16_t id, std::span<const uint8_t> jpeg, bool prefix, bool forceLong = false);
    // DefineBitsJPEG3 with an alpha plane (one byte per pixel).
    void jpeg3(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& alpha);
    // JPEGTables + DefineBits from one complete JPEG stream (split at the first frame marker).
    void jpegWithTables(uint16_t id, const std::vector<uint8_t>& jpeg);
    // DefineBitsLossless2 (format 5) from 0xAARRGGBB words, or DefineBitsLossless without alpha.
    void lossless(uint16_t id, uint16_t w, uint16_t h, const std::vector<uint32_t>& argb, bool withAlpha);
    // DefineBitsLossless(2) format 3 with a palette.
    void losslessPalette(uint16_t id, uint16_t w, uint16_t h, const std::vector<uint32_t>& palette,
                         const std::vector<uint8_t>& indices, bool withAlpha);

    // A font of polygon glyphs (points in em units, 1024 a side; 20480 with `font3`): DefineFont,
    // DefineFont2 or DefineFont3 (`version` 1, 2 or 3).
    // Glyph i has the code 'A' + i. With `advances` (versions 2 and 3) the font has a layout:
    // ascent 800 and descent 200 em units, those advances and the kerning pairs given.
    // `name`: the font's name (versions 2 and 3); `kerning`: pairs of codes and their adjustment.
    struct Kerning {
        char first, second;
        int16_t adjust;  // em units
    };
    void font(uint16_t id, const std::vector<std::vector<std::pair<int32_t, int32_t>>>& glyphs, int version,
              const std::vector<int16_t>& advances = {}, const std::string& name = "F",
              const std::vector<Kerning>& kerning = {});
    // DefineFontInfo (or DefineFontInfo2 with `v2`): the font's name and 8-bit codes of its glyphs.
    void fontInfo(uint16_t fontId, const std::string& name, const std::vector<uint8_t>& codes, bool v2 = false);
    struct Field {
        int32_t xMin = 0, xMax = 2000, yMin = 0, yMax = 400;  // twips
        uint16_t fontId = 0;
        uint16_t height = 240;
        Rgba color;
        std::string text;
        std::string variable;  // the script variable the field shows
        bool useOutlines = false, html = false, multiline = false;
        bool wordWrap = false, border = false, autoSize = false;
        uint8_t align = 0;  // 0 left, 1 right, 2 centre
        uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
        int16_t leading = 0;
    };
    void editText(uint16_t id, const Field& field);
    using GlyphRun = platform::swf::format::GlyphRun;
    // DefineText2 (colours with alpha), or DefineText with `v1`.
    void text(uint16_t id, const Matrix& m, const std::vector<GlyphRun>& runs, bool v1 = false);
    // DefineSprite whose frames are those `body` recorded (its placements and ShowFrames).
    void sprite(uint16_t id, const MovieBuilder& body);

    // SoundStreamHead (or SoundStreamHead2 when `version2`): playback byte, stream byte, samples
    // per block, and the latency seek when the stream is MP3.
    size_t soundStreamHead(uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock,
                           bool version2 = false, int16_t latencySeek = 0, bool forceLong = false);
    // SoundStreamBlock of an MP3 stream: sample count, seek, frames.
    size_t soundStreamBlock(uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames,
                            bool forceLong = false);
    // DefineSound: id, format byte, sample count, then `data` as it is (for MP3 the caller puts
    // the 2-byte seek value first, or uses defineMp3Sound).
    size_t defineSound(uint16_t soundId, uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data,
                       bool forceLong = false);
    size_t defineMp3Sound(uint16_t soundId, uint8_t rateCode, bool stereo, uint32_t sampleCount, int16_t seek,
                          std::span<const uint8_t> frames, bool forceLong = true);

    // The movie as written so far; the length field holds the real size unless `declaredLength`
    // is given.
    std::vector<uint8_t> bytes() const;
    std::vector<uint8_t> bytes(uint32_t declaredLength) const;
    // The same movie as a real "CWS" file: the length field holds the uncompressed size and
    // everything after the first 8 bytes is deflated.
    std::vector<uint8_t> compressedBytes() const;
    // The movie closed by an End tag (not kept: the builder can go on), deflated when `compressed`.
    std::vector<uint8_t> finish(bool compressed = false) const;

private:
    platform::swf::format::MovieWriter writer(bool withEnd) const;

    platform::swf::format::MovieFields fields_;
    bool countFrames_ = false;  // the header's frame count is the frames shown
    size_t headerSize_ = 0;
    uint16_t frames_ = 0;
    std::vector<uint8_t> tags_;
};

// Filter records as PlaceObject3 stores them (type byte first); sizes in pixels, angles in radians.
struct FilterFlags {
    bool inner = false, knockout = false, compositeSource = true, onTop = false;
    int passes = 1;
};
std::vector<uint8_t> blurFilter(double blurX, double blurY, int passes);
std::vector<uint8_t> dropShadowFilter(Rgba color, double blurX, double blurY, double angle, double distance,
                                      double strength, const FilterFlags& flags);
std::vector<uint8_t> glowFilter(Rgba color, double blurX, double blurY, double strength, const FilterFlags& flags);
std::vector<uint8_t> bevelFilter(Rgba shadow, Rgba highlight, double blurX, double blurY, double angle, double distance,
                                 double strength, const FilterFlags& flags);
std::vector<uint8_t> gradientFilter(bool bevel, const std::vector<std::pair<uint8_t, Rgba>>& stops, double blurX,
                                    double blurY, double angle, double distance, double strength,
                                    const FilterFlags& flags);
std::vector<uint8_t> convolutionFilter(uint8_t matrixX, uint8_t matrixY, float divisor, float bias,
                                       const std::vector<float>& matrix, Rgba defaultColor, bool clamp,
                                       bool preserveAlpha);
std::vector<uint8_t> colorMatrixFilter(const std::vector<float>& matrix);  // 20 values
// The count byte, then the records.
std::vector<uint8_t> filterList(const std::vector<std::vector<uint8_t>>& filters);

using platform::swf::format::zlibCompress;

// An uncompressed movie as a "ZWS" file: the 8 header bytes (signature "ZWS", the length field the
// uncompressed size), the compressed length, the 5 LZMA properties bytes and the raw LZMA stream,
// made by liblzma. Empty when `plain` is no "FWS" movie.
std::vector<uint8_t> lzmaMovie(std::span<const uint8_t> plain);

// Writes bytes to a file (tests only; no temporary name needed for fixtures).
bool writeBytes(const std::string& path, std::span<const uint8_t> bytes);
std::vector<uint8_t> readBytes(const std::string& path);

}  // namespace swfbuild
