#pragma once
// Builds small movies in code for the player's tests: shapes with solid, gradient and bitmap
// fills, bitmaps, placements, frames. A thin layer over the format's writer.

#include "platform/swf/format/exports.h"
#include "platform/swf/format/writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swfbuild {

using platform::swf::BitWriter;
using platform::swf::signedBits;
using Rgba = platform::swf::Rgba;
using ColorTransform = platform::swf::ColorTransform;

// x' = sx*x + r1*y + tx, y' = r0*x + sy*y + ty; translation in twips.
struct Matrix {
    double sx = 1, r0 = 0, r1 = 0, sy = 1;
    int32_t tx = 0, ty = 0;
};

struct Fill {
    enum Kind : uint8_t {
        Solid = 0x00,
        Linear = 0x10,
        Radial = 0x12,
        Focal = 0x13,
        RepeatBitmap = 0x40,
        ClippedBitmap = 0x41,
        RepeatBitmapHard = 0x42,
        ClippedBitmapHard = 0x43
    } kind = Solid;
    Rgba color;
    Matrix matrix;
    std::vector<std::pair<uint8_t, Rgba>> stops;
    uint8_t spread = 0, interpolation = 0;
    double focal = 0;
    uint16_t bitmapId = 0;
};

void writeRect(BitWriter& w, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax);
void writeMatrix(BitWriter& w, const Matrix& m);
void writeCxform(BitWriter& w, const ColorTransform& c, bool withAlpha);

// x, y, width, height in twips.
struct Rect4 {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

class MovieBuilder {
public:
    MovieBuilder(int widthPx, int heightPx, double frameRate = 12, uint8_t version = 8);

    void tag(uint16_t code, const std::vector<uint8_t>& body);
    void background(Rgba c);
    // A rectangle (twips) filled with `fill`, optionally outlined (`lineWidth` twips, 0 none).
    // DefineShape3, or DefineShape4 when `shape4` (focal gradients need it).
    void rectangle(uint16_t id, int32_t x, int32_t y, int32_t w, int32_t h, const Fill& fill, uint16_t lineWidth = 0,
                   Rgba lineColor = {}, bool shape4 = false);
    // The same in DefineShape4, outlined in `line` (its width, colour and flags).
    void rectangle(uint16_t id, int32_t x, int32_t y, int32_t w, int32_t h, const Fill& fill,
                   const platform::swf::LineStyle& line);
    // DefineShape4: one straight line (twips) `width` twips wide with flat caps, drawn with `fill`
    // (a gradient or a colour) as its style's fill.
    void filledLine(uint16_t id, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t width, const Fill& fill);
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
    void showFrame();
    void label(const char* name);
    // DefineBitsJPEG2; `prefix` puts the FF D9 FF D8 pair of older writers before the image.
    void jpeg2(uint16_t id, const std::vector<uint8_t>& jpeg, bool prefix);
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
    using GlyphRun = platform::swf::GlyphRun;
    // DefineText2 (colours with alpha), or DefineText with `v1`.
    void text(uint16_t id, const Matrix& m, const std::vector<GlyphRun>& runs, bool v1 = false);
    // DefineSprite whose frames are those `body` recorded (its placements and ShowFrames).
    void sprite(uint16_t id, const MovieBuilder& body);

    std::vector<uint8_t> finish(bool compressed = false);

private:
    int width_, height_;
    double rate_;
    uint8_t version_;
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

using platform::swf::zlibCompress;

}  // namespace swfbuild
