// A field's styled paragraphs written back as the markup htmlText gives, and a format laid over
// a range of their characters.

#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cstdio>

namespace platform::swf::script {

namespace {

// The font attributes used to decide FONT nesting. Equality ignores alpha, matching colorText,
// which writes only RGB. The default height of 240 comes out as SIZE="12", since fontTag divides
// by 20.
struct FontAttrs {
    std::string face;
    uint16_t height = 240;
    Rgba color{0, 0, 0, 255};
    bool kerning = false;
    bool operator==(const FontAttrs& o) const {
        return face == o.face && height == o.height && color.r == o.color.r && color.g == o.color.g &&
               color.b == o.color.b && kerning == o.kerning;
    }
};

// Each byte becomes one code unit as it stands, with no UTF-8 decoding, so a multi-byte face name
// is widened byte by byte.
void append(std::u32string& out, const std::string& ascii) {
    for (char ch : ascii) out.push_back(char32_t(uint8_t(ch)));
}
// %.15g drops trailing zeros, so 240/20.0 gives "12" and 250/20.0 gives "12.5".
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}
std::string colorText(const Rgba& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}
// FONT with the attributes of `now` that differ from `was` (all of them without one).
std::string fontTag(const FontAttrs& now, const FontAttrs* was, const std::string& fallbackFace) {
    // Builds one FONT tag. An empty face on either side is replaced by the fallback before
    // comparing, so two runs with empty faces write no FACE. When both the face and the fallback
    // are empty, no FACE is written even on the outermost tag.
    std::string t = "<FONT";
    const std::string face = now.face.empty() ? fallbackFace : now.face;
    if (!face.empty() && (!was || face != (was->face.empty() ? fallbackFace : was->face)))
        t += " FACE=\"" + face + "\"";
    if (!was || now.height != was->height) t += " SIZE=\"" + number(now.height / 20.0) + "\"";
    if (!was || !(now.color.r == was->color.r && now.color.g == was->color.g && now.color.b == was->color.b))
        t += " COLOR=\"" + colorText(now.color) + "\"";
    // LETTERSPACING is written only on an outermost FONT, and always as 0.
    if (!was) t += " LETTERSPACING=\"0\"";
    if (!was || now.kerning != was->kerning) t += std::string(" KERNING=\"") + (now.kerning ? "1" : "0") + "\"";
    return t + ">";
}
// Replaces the five characters that would break the markup with their entity names. Everything
// else is copied through.
void escapeInto(std::u32string& out, const std::u32string& text) {
    for (char32_t ch : text) {
        if (ch == U'<') append(out, "&lt;");
        else if (ch == U'>') append(out, "&gt;");
        else if (ch == U'&') append(out, "&amp;");
        else if (ch == U'"') append(out, "&quot;");
        else if (ch == U'\'') append(out, "&apos;");
        else out.push_back(ch);
    }
}
const char* alignName(EditText::Align a) {
    switch (a) {
    case EditText::Align::Right: return "RIGHT";
    case EditText::Align::Center: return "CENTER";
    case EditText::Align::Justify: return "JUSTIFY";
    // Left and any unlisted value both write LEFT.
    default: return "LEFT";
    }
}

// One paragraph's runs, fonts nested as they change: a run that looks like one still open goes
// back to it, any other opens a FONT inside the last.
void writeRuns(std::u32string& out, const std::vector<EditText::Span>& spans, const EditText::Style& base,
               const std::string& fallbackFace) {
    // Stack of the FONT tags currently open in this paragraph. The back entry is the innermost
    // tag.
    std::vector<FontAttrs> open;
    auto attrsOf = [](const EditText::Style& s) { return FontAttrs{s.face, s.height, s.color, s.kerning}; };
    auto openFont = [&](const FontAttrs& a) {
        append(out, fontTag(a, open.empty() ? nullptr : &open.back(), fallbackFace));
        open.push_back(a);
    };
    bool any = false;
    for (const auto& span : spans) {
        // Empty runs are skipped so they cannot open or close a FONT.
        if (span.text.empty()) continue;
        FontAttrs a = attrsOf(span.style);
        if (open.empty()) {
            openFont(a);
        } else if (!(open.back() == a)) {
            // With [A,B] open, a run in A closes B and continues in A. A run in a new C nests
            // inside B, giving [A,B,C], so the stack only shrinks when an earlier font returns.
            auto it = std::find(open.begin(), open.end(), a);
            if (it != open.end()) {
                while (!(open.back() == a)) {
                    append(out, "</FONT>");
                    open.pop_back();
                }
            } else {
                openFont(a);
            }
        }
        any = true;
        if (span.style.bold) append(out, "<B>");
        if (span.style.italic) append(out, "<I>");
        if (span.style.underline) append(out, "<U>");
        escapeInto(out, span.text);
        if (span.style.underline) append(out, "</U>");
        if (span.style.italic) append(out, "</I>");
        if (span.style.bold) append(out, "</B>");
    }
    // A paragraph with no text still gets a FONT carrying the base style, so its face and size
    // appear in the markup.
    if (!any) openFont(attrsOf(base));
    for (size_t i = 0; i < open.size(); ++i) append(out, "</FONT>");
}

}  // namespace

// A face set on the field comes first, then the name of the movie font with the field's fontId,
// then a fixed default.
std::string fieldFontName(Engine& e, const EditText& f) {
    if (!f.face.empty()) return f.face;
    if (const Font* font = e.movie().font(f.fontId); font && !font->name.empty()) return font->name;
    return "Times New Roman";
}

std::u32string fieldMarkup(const std::vector<EditText::Paragraph>& paragraphs, const EditText::Style& base,
                           const std::string& fallbackFace, bool multiline) {
    std::u32string out;
    auto writeParagraph = [&](const EditText::Paragraph& p, const std::vector<EditText::Span>& spans) {
        std::string format;
        // Zero values are left out. TEXTFORMAT is written only when at least one value is nonzero,
        // and values are divided by 20 like SIZE.
        if (p.indent) format += " INDENT=\"" + number(p.indent / 20.0) + "\"";
        if (p.leftMargin) format += " LEFTMARGIN=\"" + number(p.leftMargin / 20.0) + "\"";
        if (p.rightMargin) format += " RIGHTMARGIN=\"" + number(p.rightMargin / 20.0) + "\"";
        if (p.leading) format += " LEADING=\"" + number(p.leading / 20.0) + "\"";
        if (!format.empty()) append(out, "<TEXTFORMAT" + format + ">");
        // A bullet paragraph writes LI, which carries no ALIGN, so its alignment does not appear
        // in the markup.
        append(out, p.bullet ? std::string("<LI>") : std::string("<P ALIGN=\"") + alignName(p.align) + "\">");
        writeRuns(out, spans, base, fallbackFace);
        append(out, p.bullet ? "</LI>" : "</P>");
        if (!format.empty()) append(out, "</TEXTFORMAT>");
    };
    // No paragraphs gives an empty string, not an empty P.
    if (paragraphs.empty()) return out;
    if (!multiline) {
        // A field of one line shows its paragraphs as one.
        std::vector<EditText::Span> all;
        // Runs are joined without breaks, and only the first paragraph's format and alignment are
        // written.
        for (auto& p : paragraphs) all.insert(all.end(), p.spans.begin(), p.spans.end());
        writeParagraph(paragraphs.front(), all);
        return out;
    }
    for (auto& p : paragraphs) writeParagraph(p, p.spans);
    return out;
}

// Applies a patch to the half-open range [from, to) of the field's text. The break after each
// paragraph counts as one character, so text positions line up with the joined text.
void applyRangeFormat(std::vector<EditText::Paragraph>& paragraphs, size_t from, size_t to, const FormatPatch& patch) {
    size_t at = 0;  // the index of the paragraph's first character; a break follows each but the last
    for (auto& p : paragraphs) {
        size_t length = 0;
        for (auto& s : p.spans) length += s.text.size();
        // For "ab" then "cde": the first paragraph covers 0 to 3 including its break, the second
        // covers 3 to 7. The range [2,3) touches only the first paragraph.
        const size_t end = at + length + 1;
        // Paragraph settings change for every paragraph the range touches even partly. A range
        // covering only a break reformats that paragraph but restyles none of its characters.
        if (from < end && to > at) {
            if (patch.align) p.align = *patch.align;
            if (patch.leftMargin) p.leftMargin = *patch.leftMargin;
            if (patch.rightMargin) p.rightMargin = *patch.rightMargin;
            if (patch.indent) p.indent = *patch.indent;
            if (patch.leading) p.leading = *patch.leading;
            if (patch.bullet) p.bullet = *patch.bullet;
            std::vector<EditText::Span> spans;
            size_t pos = at;
            for (auto& s : p.spans) {
                // a and b are the range's offsets inside this span. For "hello" at 10 with range
                // [12,20), a=2 and b=5, so "he" keeps its style and "llo" is patched.
                const size_t a = std::clamp(from, pos, pos + s.text.size()) - pos;
                const size_t b = std::clamp(to, pos, pos + s.text.size()) - pos;
                auto put = [&](size_t x, size_t y, bool styled) {
                    // Empty pieces, from a range that misses or just touches the span, add
                    // nothing.
                    if (x >= y) return;
                    EditText::Style st = s.style;
                    if (styled) {
                        if (patch.face) st.face = *patch.face;
                        if (patch.height) st.height = *patch.height;
                        if (patch.color) st.color = *patch.color;
                        if (patch.bold) st.bold = *patch.bold;
                        if (patch.italic) st.italic = *patch.italic;
                        if (patch.underline) st.underline = *patch.underline;
                        if (patch.kerning) st.kerning = *patch.kerning;
                    }
                    std::u32string part = s.text.substr(x, y - x);
                    // A piece with the same style as the previous one is appended to it. This
                    // merges split pieces back together, along with neighbouring spans that end up
                    // styled alike.
                    if (!spans.empty() && spans.back().style == st) spans.back().text += part;
                    else spans.push_back({st, std::move(part)});
                };
                put(0, a, false);
                put(a, b, true);
                put(b, s.text.size(), false);
                pos += s.text.size();
            }
            p.spans = std::move(spans);
        }
        // The next paragraph starts after this one's break.
        at = end;
    }
}

}  // namespace platform::swf::script
