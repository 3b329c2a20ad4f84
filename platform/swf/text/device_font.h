#pragma once
// The system fonts that device text (fields without embedded glyphs) is drawn in, at whole pixel
// sizes. The default face's glyphs are its own outlines, unhinted: each advances by its width
// rounded to whole pixels, and its mask is cut for the fraction of a pixel its pen stands at. Faces
// a movie names are hinted and sit on whole pixels, as the desktop draws them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::swf::text {

class DeviceFace {
public:
    struct Mask {
        int left = 0, top = 0;  // from the pen's pixel to the mask's top left pixel (y up)
        int width = 0, height = 0;
        std::vector<uint8_t> coverage;  // rows top down, 0 (none) .. 255 (full)
    };
    // A glyph's outline in font units (y up), as the font draws it.
    struct Outline {
        enum Kind : uint8_t { Move, Line, Conic, Cubic };
        struct Step {
            Kind kind;
            double x[3], y[3];  // control points, then the end point
        };
        std::vector<Step> steps;
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    };
    static constexpr int kMaxPixels = 256;  // sizes are clamped to 1 .. this
    static constexpr int kSubpixels = 256;  // a pen's fraction of a pixel is held in these steps

    virtual ~DeviceFace() = default;
    virtual bool hasGlyph(char32_t c) const = 0;
    // Hinted faces sit on whole pixels (metrics, advances and masks, the pen's fraction ignored).
    virtual bool hinted() const = 0;
    // Pixels at a pixel size: above and below the baseline (as the font gives them), and a
    // character's advance (whole pixels).
    virtual double ascent(int px) const = 0;
    virtual double descent(int px) const = 0;
    virtual int advance(char32_t c, int px) const = 0;
    // Each pixel's covered area of the glyph with its pen `fx`, `fy` steps of kSubpixels right of
    // and below its pixel's top left corner.
    virtual Mask mask(char32_t c, int px, int fx = 0, int fy = 0) const = 0;
    // The outline itself, for drawing without anti-aliasing as shapes are drawn.
    virtual Outline outline(char32_t c) const = 0;
    virtual double unitsPerEm() const = 0;

    // The face for a family a movie names: _sans, _typewriter, empty or a family the machine
    // lacks (and fontconfig has no substitute for) take the default face (Noto Sans, else
    // fontconfig's sans serif), _serif a serif face.
    // `c` picks a face that has that character when the named one lacks it. Null when no font is
    // installed at all.
    static const DeviceFace* find(const std::string& family, bool bold, bool italic, char32_t c = U'a');
};

}  // namespace platform::swf::text
