#pragma once
// Text fields: markup read into styled paragraphs, and the glyphs of embedded fonts laid out along
// lines (alignment, margins, indent, leading, word wrap, automatic size).

#include "platform/swf/format/fonts_text.h"
#include "platform/swf/format/tag_reader.h"
#include "platform/swf/format/types.h"
#include "platform/swf/text/device_font.h"

#include <functional>
#include <string_view>

namespace platform::swf::text {

// Paragraphs of a field's text. With `html`, the markup the format allows: p (align), br, b, i,
// u, font (face, size, colour), textformat (margins, indent, leading), li, and the common
// entities; unknown tags are dropped. Plain text makes one paragraph a line (a field that is not
// multiline still shows the lines its text has; it only does not take new ones from typing).
// At most `maxChars` characters are kept.
std::vector<format::EditText::Paragraph> parseFieldText(std::u32string_view text, bool html,
                                                        const format::EditText& field, size_t maxChars);

// The named entity at text[i] ("&lt;" and the other common ones): its character and length.
std::optional<std::pair<char32_t, size_t>> namedEntityAt(std::u32string_view text, size_t i);

// A password field's paragraphs as shown: every character an asterisk.
void maskPassword(std::vector<format::EditText::Paragraph>& paragraphs);

// The paragraphs' text without styles, paragraphs on their own lines.
std::u32string plainText(const std::vector<format::EditText::Paragraph>& paragraphs);

// Lays the field's paragraphs out with embedded glyphs. `fontFor` gives the font (and its id)
// a style asks for; nullopt when the field's own font has no glyphs. `fitted` receives the area
// the text needs, for automatic sizing.
using FontLookup = std::function<std::pair<const format::Font*, uint16_t>(const format::EditText::Style&)>;
// `extent`, when given, receives how wide the widest line is and how tall the lines are (twips).
std::optional<format::Text> layoutFieldGlyphs(const format::EditText& field, const FontLookup& fontFor,
                                              format::Rect* fitted, std::pair<double, double>* extent = nullptr);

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
        format::Rgba color;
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
using DeviceFaceLookup = std::function<const DeviceFace*(const format::EditText::Style&, char32_t)>;
DeviceTextLayout layoutDeviceText(const format::EditText& field, double pxPerTwip, double width,
                                  const DeviceFaceLookup& faceFor);

// The face a style of a field asks for: the style's face, else the field's own font's name.
const DeviceFace* deviceFaceFor(const format::EditText::Style& style, const format::Font* own, char32_t c);

}  // namespace platform::swf::text

// The movie model's users lay text out as platform::swf names.
namespace platform::swf {
using text::DeviceFace;
using text::deviceFaceFor;
using text::DeviceTextLayout;
using text::layoutDeviceText;
using text::layoutFieldGlyphs;
using text::maskPassword;
using text::namedEntityAt;
using text::parseFieldText;
using text::plainText;
}  // namespace platform::swf
