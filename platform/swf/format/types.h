#pragma once
// The values tags carry, as the reader hands them out and the writer takes them: colours,
// matrices, colour transforms, fill and line styles, filters and placements.

#include "platform/swf/format/tag_reader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::swf::format {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// x' = sx*x + r1*y + tx, y' = r0*x + sy*y + ty (twips).
struct Matrix {
    double sx = 1, r0 = 0, r1 = 0, sy = 1, tx = 0, ty = 0;
    bool operator==(const Matrix&) const = default;
    // this after `inner`: (this * inner)(p) = this(inner(p)).
    Matrix operator*(const Matrix& inner) const;
};

// Per channel: c' = c * mult / 256 + add, clamped to 0..255.
struct ColorTransform {
    int16_t mr = 256, mg = 256, mb = 256, ma = 256;
    int16_t ar = 0, ag = 0, ab = 0, aa = 0;
    bool operator==(const ColorTransform&) const = default;
    bool isIdentity() const { return *this == ColorTransform{}; }
    // Only the alpha is scaled down (the usual fade).
    bool isAlphaScaleOnly() const {
        return mr == 256 && mg == 256 && mb == 256 && ar == 0 && ag == 0 && ab == 0 && aa == 0 && ma >= 0 && ma <= 256;
    }
    Rgba apply(Rgba c) const;
};

struct GradientStop {
    uint8_t ratio = 0;
    Rgba color;
};

enum class SpreadMode : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class InterpolationMode : uint8_t { Normal = 0, Linear = 1 };

struct Gradient {
    SpreadMode spread = SpreadMode::Pad;
    InterpolationMode interpolation = InterpolationMode::Normal;
    double focal = 0;  // -1..1, focal gradients only
    std::vector<GradientStop> stops;
};

enum class FillKind : uint8_t { Solid, Linear, Radial, Focal, Bitmap };

struct DecodedPixels;

struct FillStyle {
    FillKind kind = FillKind::Solid;
    Rgba color;
    Matrix matrix;  // gradient square or bitmap pixels to shape space
    Gradient gradient;
    uint16_t bitmapId = 0;
    std::shared_ptr<const DecodedPixels> pixels;  // a picture a script made, drawn instead of bitmapId
    bool repeat = true;
    bool smooth = true;
};

enum class CapStyle : uint8_t { Round = 0, None = 1, Square = 2 };
enum class JoinStyle : uint8_t { Round = 0, Bevel = 1, Miter = 2 };

struct LineStyle {
    uint16_t width = 0;  // twips
    Rgba color;
    CapStyle startCap = CapStyle::Round, endCap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    double miterLimit = 3;
    bool noClose = false;
    bool hasFill = false;
    // The width keeps out the object's horizontal or vertical scale (both: the width is in stage pixels).
    bool noHScale = false, noVScale = false;
    bool pixelHinting = false;
    FillStyle fill;
};

// A filter of a placement, drawn on the object's finished picture in device pixels.
struct Filter {
    enum class Type : uint8_t {
        DropShadow = 0,
        Blur = 1,
        Glow = 2,
        Bevel = 3,
        GradientGlow = 4,
        Convolution = 5,
        ColorMatrix = 6,
        GradientBevel = 7
    };
    Type type = Type::Blur;
    // Drop shadow and glow: the colour; bevel: shadow then highlight; gradient filters: the ramp.
    std::vector<Rgba> colors;
    std::vector<uint8_t> ratios;  // gradient filters
    double blurX = 0, blurY = 0;  // pixels, box width
    double angle = 0;             // radians
    double distance = 0;          // pixels
    double strength = 1;
    bool inner = false, knockout = false, compositeSource = true, onTop = false;
    uint8_t passes = 1;
    // Convolution: matrixX * matrixY weights; colour matrix: 20 weights (4 rows of 5).
    uint8_t matrixX = 0, matrixY = 0;
    float divisor = 1, bias = 0;
    std::vector<float> matrix;
    Rgba defaultColor{0, 0, 0, 0};
    bool clamp = true, preserveAlpha = false;
    bool operator==(const Filter&) const = default;
};
using FilterList = std::vector<Filter>;

// Caps on filter records: box widths and passes the drawing honours at most.
constexpr double kMaxFilterBlur = 255;
constexpr uint8_t kMaxFilterPasses = 15;
constexpr unsigned kMaxConvolutionWeights = 15 * 15;

// Reads a filter list (the count byte first) at `bytes`; `used` receives its length. nullopt when
// the list is damaged or a filter type is unknown.
std::optional<FilterList> parseFilterList(std::span<const uint8_t> bytes, size_t* used = nullptr);

// One display-list change of a frame.
struct PlaceOp {
    enum class Type : uint8_t { Place, Remove } type = Type::Place;
    uint16_t depth = 0;
    bool move = false;  // modifies what is at the depth (PlaceObject2/3 move flag)
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform;
    std::optional<uint16_t> ratio;
    std::optional<uint16_t> clipDepth;
    std::optional<uint8_t> blendMode;
    std::optional<std::shared_ptr<const FilterList>> filters;
    std::optional<bool> cacheAsBitmap;
    std::optional<bool> visible;
    std::optional<Rgba> opaqueBackground;
    std::string name;  // instance name, empty without one
    // Scripts of a placed sprite run on its events (PlaceObject2/3 clip actions).
    struct ClipAction {
        uint32_t events = 0;  // event flag bits as stored (SWF 6 and later layout)
        uint8_t key = 0;      // key code of a key-press event
        std::vector<uint8_t> actions;
    };
    std::shared_ptr<const std::vector<ClipAction>> clipActions;
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::CapStyle;
using format::ColorTransform;
using format::FillKind;
using format::FillStyle;
using format::Filter;
using format::FilterList;
using format::GradientStop;
using format::InterpolationMode;
using format::JoinStyle;
using format::kMaxFilterBlur;
using format::kMaxFilterPasses;
using format::LineStyle;
using format::Matrix;
using format::parseFilterList;
using format::PlaceOp;
using format::Rgba;
using format::SpreadMode;

}  // namespace platform::swf
