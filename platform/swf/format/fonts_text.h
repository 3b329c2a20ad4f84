#pragma once
// What the font and text tags define: glyph outlines with their layout, static text, and text
// fields with their initial text and styles.

#include "platform/swf/format/shapes.h"
#include "platform/swf/format/types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::swf::format {

// Glyph outlines of an embedded font, in its em square.
struct Font {
    uint16_t id = 0;
    double emSize = 1024;  // 20480 for DefineFont3
    std::vector<PathData> glyphs;
    std::vector<uint32_t> codes;                  // character code of each glyph (DefineFont2/3, or DefineFontInfo/2)
    std::vector<int32_t> advances;                // em units, empty without layout
    double ascent = 0, descent = 0, leading = 0;  // em units, 0 without layout
    std::map<std::pair<uint32_t, uint32_t>, int16_t> kerning;  // em units, by the codes of a pair
    std::string name;                                          // for device text: the system font asked for
    bool bold = false, italic = false;
};

// DefineFontInfo and DefineFontInfo2: the system font a font's glyphs stand for, and the code of
// each glyph in order (as many as the body holds; the font's glyph count cuts them).
struct FontInfo {
    uint16_t fontId = 0;
    std::string name;
    bool bold = false, italic = false;
    bool wideCodes = false;  // 16-bit codes
    std::vector<uint32_t> codes;
};

// Static text: glyphs of embedded fonts placed along lines.
struct Text {
    struct Glyph {
        uint16_t fontId;
        uint32_t index;
        double x, y;    // twips, in the text's space
        double height;  // twips
        Rgba color;
    };
    uint16_t id = 0;
    Rect bounds;
    Matrix matrix;
    std::vector<Glyph> glyphs;
};

// A text field: its text laid out with the glyphs of an embedded font when it asks for them
// (then `laidOut` holds the glyphs), otherwise drawn with a system font.
struct EditText {
    enum class Align : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };
    // What a run of the text looks like: the field's own font and colour unless markup says.
    struct Style {
        std::string face;       // empty: the field's font
        uint16_t height = 240;  // twips
        Rgba color{0, 0, 0, 255};
        bool bold = false, italic = false, underline = false;
        bool kerning = false;  // pairs of embedded glyphs moved by the font's kerning table
        bool operator==(const Style&) const = default;
    };
    struct Span {
        Style style;
        std::u32string text;
    };
    struct Paragraph {
        Align align = Align::Left;
        uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
        int16_t leading = 0;
        bool bullet = false;
        std::vector<Span> spans;
    };
    uint16_t id = 0;
    Rect bounds;
    uint16_t fontId = 0;
    uint16_t height = 240;  // twips
    Rgba color{0, 0, 0, 255};
    Align align = Align::Left;
    uint16_t leftMargin = 0, rightMargin = 0, indent = 0;
    int16_t leading = 0;
    bool wordWrap = false, multiline = false, border = false, useOutlines = false;
    // The background behind the text and the border's line (a defined border has both, white
    // and black; scripts may change either).
    bool background = false;
    Rgba borderColor{0, 0, 0, 255}, backgroundColor{255, 255, 255, 255};
    // The border's corner past the right and bottom edges is drawn (fields made by a script);
    // defined fields leave it clear.
    bool borderCorner = false;
    bool html = false, autoSize = false;
    // Shown as asterisks; not typed into; its text cannot be selected.
    bool password = false, readOnly = false, noSelect = false;
    uint16_t maxLength = 0;             // characters typing may make it hold, 0 for no limit
    std::u32string text;                // the initial text, markup removed
    std::vector<Paragraph> paragraphs;  // the initial text with its styles
    // With autoSize, the area the laid-out glyphs need (the border and background go round it).
    std::optional<Rect> fitted;
    std::string variable;         // the script variable the field shows, empty for none
    std::string face;             // a system font a script asked for, empty for the field's own font
    std::optional<Text> laidOut;  // the glyphs of the embedded font, placed
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::EditText;
using format::Font;
using format::Text;

}  // namespace platform::swf
