// Static text, text fields and font information.
#include "platform/swf/model/movie.h"

#include "platform/swf/format/tag_bodies.h"
#include "platform/swf/text/text_layout.h"
#include "platform/text/utf.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace platform::swf {

namespace {

// Text of a movie: UTF-8 where it decodes as such, otherwise one character per byte.
std::u32string decodeText(std::string_view s) {
    // When the UTF-8 decode succeeds, its result is used whole. Otherwise each byte becomes the
    // code point of the same value, so 0xE9 becomes U+00E9.
    if (auto cps = platform::text::utf8ToCodePointsByForm(s)) return std::move(*cps);
    std::u32string out;
    for (char c : s) out.push_back(char32_t(uint8_t(c)));
    return out;
}

// Field text given as markup: tags dropped (paragraphs and breaks become new lines), the common
// entities decoded.
std::u32string stripMarkup(const std::u32string& in) {
    std::u32string out;
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // A tag runs to the next '>'. A '<' that is never closed ends the output there, and the
        // rest of the text is dropped.
        if (c == U'<') {
            size_t end = in.find(U'>', i);
            if (end == std::u32string::npos) break;
            std::u32string tag = in.substr(i + 1, end - i - 1);
            // Only ASCII letters are lowered, so "<BR>" matches. A spaced "<br />" does not.
            for (auto& ch : tag)
                if (ch < 128) ch = char32_t(std::tolower(int(ch)));
            // Every other tag is removed and leaves nothing in its place.
            if (tag == U"br" || tag == U"br/" || tag == U"/p") out.push_back(U'\n');
            i = end;
        } else if (c == U'&') {
            if (auto entity = namedEntityAt(in, i)) {
                out.push_back(entity->first);
                // The skip is the entity's length less one, because the loop adds the last step.
                // For example, "&amp;" (5 long) moves i on by 4.
                i += entity->second - 1;
            } else {
                // An '&' that starts no known entity is kept as a literal character.
                out.push_back(c);
            }
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == U'\n') out.pop_back();
    // Trailing new lines have already been removed by this point, so a closing "</p>" adds no
    // empty last line.
    return out;
}

}  // namespace

void Movie::parseFontInfo(const Tag& tag) {
    auto info = format::readFontInfo(tag.body, tag.code == tag::DefineFontInfo2);
    if (!info) {
        warnings_.push_back("damaged font info");
        return;
    }
    // operator[] creates the font when no outlines came first.
    Font& font = fonts_[info->fontId];  // device fonts have info only
    font.id = info->fontId;
    font.name = std::move(info->name);
    font.bold = info->bold;
    font.italic = info->italic;
    // Codes are cut to the glyph count, so info for a font with no glyphs keeps no codes.
    info->codes.resize(std::min(info->codes.size(), font.glyphs.size()));
    font.codes = std::move(info->codes);
}

// A field that fails to read leaves a warning only. A damaged one is still stored, with a warning.
void Movie::parseEditText(const Tag& tag) {
    auto rec = format::readEditText(tag.body);
    if (!rec) {
        warnings_.push_back("damaged text field");
        return;
    }
    EditText& et = rec->field;
    if (rec->damaged) warnings_.push_back("damaged text field " + std::to_string(et.id));
    const std::string& initial = rec->initialText;
    et.text = decodeText(initial);
    if (et.html) et.text = stripMarkup(et.text);
    // et.text is held to limits_.maxGlyphs characters.
    if (et.text.size() > limits_.maxGlyphs) et.text.resize(limits_.maxGlyphs);
    // Paragraphs are built from the decoded text with its markup still in place; the parser is
    // told whether it is markup through et.html.
    et.paragraphs = parseFieldText(decodeText(initial), et.html, et, limits_.maxGlyphs);
    if (et.password) maskPassword(et.paragraphs);

    // Embedded glyphs: laid out here with the fonts' advances.
    if (et.useOutlines) {
        Rect fitted;
        // The fitted box is used only when layout succeeds and the field sizes itself.
        et.laidOut = layOutEmbedded(et, &fitted);
        if (et.laidOut && et.autoSize) et.fitted = fitted;
    }
    // A later field with the same id replaces the earlier one.
    editTexts_[et.id] = std::move(et);
}

// For each style, lookup picks a font that has both glyphs and codes.
std::optional<Text> Movie::layOutEmbedded(const EditText& et, Rect* fitted, std::pair<double, double>* extent) const {
    const Font* own = this->font(et.fontId);
    auto lookup = [&](const EditText::Style& st) -> std::pair<const Font*, uint16_t> {
        // A face named by markup or given to the field: the embedded font of that name, the right
        // weight first.
        const std::string& face = st.face.empty() ? et.face : st.face;
        if (!face.empty()) {
            const Font* best = nullptr;
            uint16_t bestId = 0;
            int bestScore = -1;
            for (auto& [id, f] : fonts_) {
                if (f.glyphs.empty() || f.codes.empty() || f.name.size() != face.size() ||
                    !std::equal(f.name.begin(), f.name.end(), face.begin(),
                                [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); }))
                    continue;
                // The score counts how many of bold and italic match, from 0 to 2. Ties go to the
                // lowest id. For example, a regular style choosing between bold font 7 and regular
                // font 3 of the same name takes 3.
                int score = (f.bold == st.bold) + (f.italic == st.italic);
                if (score > bestScore || (score == bestScore && id < bestId)) best = &f, bestId = id, bestScore = score;
            }
            if (best) return {best, bestId};
        }
        // The fallback is the field's own font, used when no named face matches. With neither, it
        // returns null and id 0.
        if (own && !own->glyphs.empty() && !own->codes.empty()) return {own, et.fontId};
        return {nullptr, 0};
    };
    return layoutFieldGlyphs(et, lookup, fitted, extent);
}

// A text that fails to read leaves a warning only. A damaged one is kept, with a warning. Glyphs
// are held to limits_.maxGlyphs.
void Movie::parseText(const Tag& tag) {
    bool damaged = false;
    auto text = format::readText(tag, limits_.maxGlyphs, damaged);
    if (!text) {
        warnings_.push_back("damaged text");
        return;
    }
    if (damaged) warnings_.push_back("text " + std::to_string(text->id) + " damaged");
    uint16_t id = text->id;
    texts_[id] = std::move(*text);
}

}  // namespace platform::swf
