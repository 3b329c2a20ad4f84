#pragma once
// Text fields: markup read into styled paragraphs, and the glyphs of embedded fonts laid out along
// lines (alignment, margins, indent, leading, word wrap, automatic size).

#include "platform/swf/format/fonts_text.h"
#include "platform/swf/text/device_font.h"

#include <functional>
#include <string_view>

namespace platform::swf {

// Paragraphs of a field's text. With `html`, the markup the format allows: p (align), br, b, i,
// u, font (face, size, colour), textformat (margins, indent, leading), li, and the common
// entities; unknown tags are dropped. Plain text makes one paragraph a line (a field that is not
// multiline still shows the lines its text has; it only does not take new ones from typing).
// At most `maxChars` characters are kept.
std::vector<EditText::Paragraph> parseFieldText(std::u32string_view text, bool html, const EditText& field,
                                                size_t maxChars);

// The named entity at text[i] ("&lt;" and the other common ones): its character and length.
std::optional<std::pair<char32_t, size_t>> namedEntityAt(std::u32string_view text, size_t i);

// The paragraphs' text without styles, paragraphs on their own lines.
std::u32string plainText(const std::vector<EditText::Paragraph>& paragraphs);

// Lays the field's paragraphs out with embedded glyphs. `fontFor` gives the font (and its id)
// a style asks for; nullopt when the field's own font has no glyphs. `fitted` receives the area
// the text needs, for automatic sizing.
using FontLookup = std::function<std::pair<const Font*, uint16_t>(const EditText::Style&)>;
std::optional<Text> layoutFieldGlyphs(const EditText& field, const FontLookup& fontFor, Rect* fitted);

// Device text: the paragraphs set in system fonts, each glyph a whole number of pixels on from
// the last. Sizes are the styles' heights times `pxPerTwip` (whole pixels); lines are `width`
// pixels wide less the margins. Positions are pixels from the top left corner of the text (inside
// the field's gutter); lines and alignment keep their fractions.
struct DeviceTextLayout {
    struct Glyph {
        const DeviceFace* face;
        char32_t code;
        int px;    // pixel size
        double x;  // pen on the baseline
        int advance;
        Rgba color;
        bool underline;
    };
    struct Line {
        double top = 0, baseline = 0, bottom = 0;  // bottom: baseline plus the deepest descent
        double left = 0;                           // where the ink run starts
        int width = 0;                             // how wide it is
        std::vector<Glyph> glyphs;
    };
    std::vector<Line> lines;
    double width = 0, height = 0;  // what the text needs (0 by 0 for no text)
};
using DeviceFaceLookup = std::function<const DeviceFace*(const EditText::Style&, char32_t)>;
DeviceTextLayout layoutDeviceText(const EditText& field, double pxPerTwip, double width,
                                  const DeviceFaceLookup& faceFor);

// The face a style of a field asks for: the style's face, else the field's own font's name.
const DeviceFace* deviceFaceFor(const EditText::Style& style, const Font* own, char32_t c);

}  // namespace platform::swf
