#pragma once
// Text fields: markup read into styled paragraphs, and the glyphs of embedded fonts laid out along
// lines (alignment, margins, indent, leading, word wrap, automatic size).

#include "platform/swf/movie.h"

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

} // namespace platform::swf
