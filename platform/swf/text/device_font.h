#pragma once
// The system fonts that device text (fields without embedded glyphs) is drawn in. Glyphs are
// hinted at whole pixel sizes, advance by whole pixels and come as coverage masks that sit on
// whole pixels, so text looks as crisp as the desktop's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::swf::text {

class DeviceFace {
public:
    struct Mask {
        int left = 0, top = 0;  // from the pen on the baseline to the mask's top left pixel (y up)
        int width = 0, height = 0;
        std::vector<uint8_t> coverage;  // rows top down, 0 (none) .. 255 (full)
    };
    static constexpr int kMaxPixels = 256;  // sizes are clamped to 1 .. this

    virtual ~DeviceFace() = default;
    virtual bool hasGlyph(char32_t c) const = 0;
    // Whole pixels at a pixel size: above and below the baseline, and a character's advance.
    virtual int ascent(int px) const = 0;
    virtual int descent(int px) const = 0;
    virtual int advance(char32_t c, int px) const = 0;
    virtual Mask mask(char32_t c, int px) const = 0;

    // The face for a family a movie names: _sans, _serif, _typewriter, empty (sans) or a family
    // name, which falls back to the sans face when it is not installed. `c` picks a face that has
    // that character when the named one lacks it. Null when no font is installed at all.
    static const DeviceFace* find(const std::string& family, bool bold, bool italic, char32_t c = U'a');
};

}  // namespace platform::swf::text
