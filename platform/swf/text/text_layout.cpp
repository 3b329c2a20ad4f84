/*
 * Turns a field's text, plain or in a small HTML-like markup, into paragraphs of styled spans,
 * then lays those paragraphs out into positioned lines. parseFieldText builds the paragraph list
 * that plainText, maskPassword and both layout functions read. layoutFieldGlyphs places glyphs
 * from embedded fonts in twips and can also report a fitted box and the measured text extent.
 * layoutDeviceText places device-face glyphs in pixels, snapping to whole pixels when the base
 * face is hinted. Both layouts pick line breaks with the shared lineEnd.
 */
#include "platform/swf/text/text_layout.h"

#include "platform/text/utf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

namespace platform::swf::text {

using format::EditText;
using format::Font;
using format::Rect;
using format::Rgba;
using format::Text;

namespace {

// newParagraph stops adding paragraphs at this count, so any later text runs on in the last
// paragraph.
constexpr size_t kMaxParagraphs = 4096;
// An opening tag met when this many are already open is ignored entirely, style included; p and li
// still start their paragraph first.
constexpr size_t kMaxNesting = 64;  // open tags kept

// Only ASCII is lowercased and any other code point becomes '?', so non-ASCII never matches a tag
// name, keyword or digit, and the result keeps one char per code point.
std::string lower(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) out.push_back(c < 128 ? char(std::tolower(int(c))) : '?');
    return out;
}

// Names and keys are lowercased by parseTag, while values keep their code points as written;
// attribute returns the first match for a key, or null.
struct MarkupTag {
    std::string name;
    bool closing = false;
    std::vector<std::pair<std::string, std::u32string>> attributes;
    const std::u32string* attribute(const char* n) const {
        for (auto& [k, v] : attributes)
            if (k == n) return &v;
        return nullptr;
    }
};

// `body` is the text between '<' and '>'. A leading '/' marks a closing tag. Keys without '=' are
// dropped, quoted values run to the matching quote (or the end) and unquoted ones to the next
// space. For example `font size="+2" color=#FF0000` gives the name "font" with size "+2" and color
// "#FF0000". At most 16 attributes are kept.
MarkupTag parseTag(std::u32string_view body) {
    MarkupTag t;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < body.size() && (body[i] == U' ' || body[i] == U'\t' || body[i] == U'\n' || body[i] == U'\r')) ++i;
    };
    skipSpace();
    if (i < body.size() && body[i] == U'/') {
        t.closing = true;
        ++i;
    }
    size_t start = i;
    while (i < body.size() && body[i] != U' ' && body[i] != U'/' && body[i] != U'\t' && body[i] != U'\n') ++i;
    t.name = lower(body.substr(start, i - start));
    while (i < body.size()) {
        skipSpace();
        size_t k = i;
        while (i < body.size() && body[i] != U'=' && body[i] != U' ' && body[i] != U'/') ++i;
        std::string key = lower(body.substr(k, i - k));
        // Each pass either consumes '=' or steps past one separator, so the loop always advances.
        if (i >= body.size() || body[i] != U'=') {
            if (i < body.size()) ++i;
            continue;
        }
        ++i;
        std::u32string_view value;
        if (i < body.size() && (body[i] == U'"' || body[i] == U'\'')) {
            char32_t q = body[i++];
            size_t v = i;
            while (i < body.size() && body[i] != q) ++i;
            value = body.substr(v, i - v);
            if (i < body.size()) ++i;
        } else {
            size_t v = i;
            while (i < body.size() && body[i] != U' ') ++i;
            value = body.substr(v, i - v);
        }
        if (!key.empty() && t.attributes.size() < 16) t.attributes.emplace_back(key, std::u32string(value));
    }
    return t;
}

// strtol reads a leading sign and stops at the first non-digit, so "+3" gives 3 and "12px" gives
// 12. It is null only when no digit is read. The clamp keeps later scaling by 20 within range.
std::optional<long> number(const std::u32string& v) {
    std::string s = lower(v);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str()) return std::nullopt;
    return std::clamp(n, -100000L, 100000L);
}

// Accepts only '#' followed by exactly six hex digits, all consumed: "#ff8000" gives 255, 128, 0
// at full alpha, while "#fff" or "#12345g" give null.
std::optional<Rgba> color(const std::u32string& v) {
    std::string s = lower(v);
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    char* end = nullptr;
    unsigned long n = std::strtoul(s.c_str() + 1, &end, 16);
    if (end != s.c_str() + 7) return std::nullopt;
    return Rgba{uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 255};
}

// Matching ignores ASCII case, and any other word keeps `fallback`.
EditText::Align alignOf(const std::u32string& v, EditText::Align fallback) {
    std::string s = lower(v);
    if (s == "left") return EditText::Align::Left;
    if (s == "right") return EditText::Align::Right;
    if (s == "center") return EditText::Align::Center;
    if (s == "justify") return EditText::Align::Justify;
    return fallback;
}

// Pixels to twips at 20 per pixel, clamped to 0 .. 65535: 12 gives 240, a negative gives 0.
uint16_t twips(long pixels) { return uint16_t(std::clamp(pixels * 20, 0L, 65535L)); }

// Where the line that begins at item `start` ends: with word wrap, before the item that would pass
// `right` (after the last space, if the line has one), the line starting at `x`.
template <class Items, class Number>
size_t lineEnd(const Items& items, size_t start, Number x, Number right, bool wordWrap) {
    // The first item is always taken (`end > start`), so a non-empty list always yields a line of
    // at least one item, and spaces never force a break. For example, advances of 10 for "ab cd"
    // from x 0 with right 35 break at 'c' (30 + 10 > 35), so the space ends the first line and
    // "cd" starts the next. Without any space the break falls right before the overflowing item.
    size_t end = start, lastSpace = std::string::npos;
    while (end < items.size()) {
        const auto& it = items[end];
        if (wordWrap && end > start && !it.space && x + it.advance > right) {
            if (lastSpace != std::string::npos) end = lastSpace + 1;
            break;
        }
        if (it.space) lastSpace = end;
        x += it.advance;
        ++end;
    }
    return end;
}

}  // namespace

// Matches one of six entity names, case-sensitively, at `i`, and returns its character with the
// number of code points it spans.
std::optional<std::pair<char32_t, size_t>> namedEntityAt(std::u32string_view text, size_t i) {
    static const std::pair<const char32_t*, char32_t> entities[] = {
        {U"&lt;", U'<'}, {U"&gt;", U'>'}, {U"&amp;", U'&'}, {U"&quot;", U'"'}, {U"&apos;", U'\''}, {U"&nbsp;", 0xA0}};
    for (auto& [name, ch] : entities) {
        std::u32string_view n(name);
        if (text.substr(i, n.size()) == n) return std::pair{ch, n.size()};
    }
    return std::nullopt;
}

// Every code point becomes '*', keeping spans, styles and paragraph breaks, so layout measures
// asterisks.
void maskPassword(std::vector<EditText::Paragraph>& paragraphs) {
    for (auto& para : paragraphs)
        for (auto& span : para.spans) std::fill(span.text.begin(), span.text.end(), U'*');
}

// The result always holds at least one paragraph, which starts with the field's format. `maxChars`
// limits the characters kept, and paragraph breaks do not count toward it. In plain mode, CR, LF
// and CRLF each end a paragraph, so "a\r\nb" gives two.
std::vector<EditText::Paragraph> parseFieldText(std::u32string_view text, bool html, const EditText& field,
                                                size_t maxChars) {
    EditText::Style base;
    base.height = field.height;
    base.color = field.color;
    base.face = field.face;
    EditText::Paragraph format;
    format.align = field.align;
    format.leftMargin = field.leftMargin;
    format.rightMargin = field.rightMargin;
    format.indent = field.indent;
    format.leading = field.leading;
    std::vector<EditText::Paragraph> out{format};
    size_t chars = 0;
    bool pendingBreak = false;
    EditText::Style style = base;
    // A character joins the last span when its style equals the current one and opens a new span
    // otherwise; past `maxChars` it is dropped.
    auto put = [&](char32_t c) {
        if (chars >= maxChars) return;
        ++chars;
        auto& spans = out.back().spans;
        if (spans.empty() || !(spans.back().style == style)) spans.push_back({style, {}});
        spans.back().text.push_back(c);
    };
    // A new paragraph copies the current textformat margins and the field's alignment. The pending
    // break is cleared even when the paragraph cap stops the push.
    auto newParagraph = [&] {
        pendingBreak = false;
        if (out.size() >= kMaxParagraphs) return;
        EditText::Paragraph p = format;
        out.push_back(std::move(p));
    };
    // A break owed by a closed p or li is only taken when text follows, so "<p>x</p>" at the end
    // leaves no empty trailing paragraph.
    auto text1 = [&](char32_t c) {
        if (pendingBreak) newParagraph();
        put(c);
    };
    if (!html) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == U'\r' || text[i] == U'\n') {
                if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
                newParagraph();
            } else {
                put(text[i]);
            }
        }
        return out;
    }
    // Each open tag saves the style and format in force before it, which its closing tag restores.
    struct Open {
        std::string name;
        EditText::Style before;
        EditText::Paragraph formatBefore;  // margins and the rest: a closed textformat ends its own
    };
    std::vector<Open> open;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'<') {
            size_t end = text.find(U'>', i);
            // An unterminated '<' ends parsing, and everything after it is dropped.
            if (end == std::u32string_view::npos) break;
            MarkupTag t = parseTag(text.substr(i + 1, end - i - 1));
            i = end;
            if (t.closing) {
                // Closing looks for the innermost open tag of that name and also closes every tag
                // opened after it: in "<b><i>x</b>y" the 'y' is neither bold nor italic. An
                // unmatched closing tag changes no style.
                auto at = std::find_if(open.rbegin(), open.rend(), [&](const Open& o) { return o.name == t.name; });
                if (at != open.rend()) {
                    style = at->before;
                    if (t.name == "textformat") format = at->formatBefore;
                    open.erase(std::next(at).base(), open.end());
                }
                // Set even when no matching p or li was open.
                if (t.name == "p" || t.name == "li") pendingBreak = true;
                continue;
            }
            // Line breaks start a paragraph at once, even an empty one, and are never pushed as
            // open tags.
            if (t.name == "br" || t.name == "sbr") {
                newParagraph();
                continue;
            }
            if (t.name == "p" || t.name == "li") {
                // The current paragraph is reused when it is still empty and no break is owed, so
                // a leading <p> does not leave a blank first line. The align attribute sets only
                // this paragraph.
                if (pendingBreak || !out.back().spans.empty()) newParagraph();
                pendingBreak = false;
                if (const auto* a = t.attribute("align")) out.back().align = alignOf(*a, field.align);
                if (t.name == "li") out.back().bullet = true;
            }
            if (open.size() >= kMaxNesting) continue;
            // Unknown tag names are pushed too, so their closing tags match and restore state.
            open.push_back({t.name, style, format});
            if (t.name == "b") style.bold = true;
            else if (t.name == "i") style.italic = true;
            else if (t.name == "u") style.underline = true;
            else if (t.name == "font") {
                if (const auto* a = t.attribute("face")) style.face = platform::text::toUtf8(*a);
                // A non-zero number turns kerning on; zero or non-numeric text turns it off.
                if (const auto* a = t.attribute("kerning")) style.kerning = number(*a).value_or(0) != 0;
                if (const auto* a = t.attribute("color"))
                    if (auto col = color(*a)) style.color = Rgba{col->r, col->g, col->b, style.color.a};
                if (const auto* a = t.attribute("size")) {
                    if (auto n = number(*a)) {
                        // A leading sign makes the size relative to the current whole pixels: at
                        // 240 twips (12 px), "+2" gives 14 px, or 280 twips, while "-20" gives -8,
                        // which is not applied, and "0" is ignored as well.
                        bool relative = !a->empty() && ((*a)[0] == U'+' || (*a)[0] == U'-');
                        long px = relative ? style.height / 20 + *n : *n;
                        if (px > 0) style.height = twips(px);
                    }
                }
            } else if (t.name == "textformat") {
                // Pixel values are scaled to twips and clamped before they are stored in the
                // member.
                auto set = [&](const char* key, auto& member, long scale) {
                    if (const auto* a = t.attribute(key))
                        if (auto n = number(*a)) member = decltype(+member)(std::clamp(*n * scale, -32768L, 65535L));
                };
                long block = 0;
                // Block indent adds to the left margin after leftmargin is read: leftmargin 10 and
                // blockindent 5 give 200 + 100 = 300 twips. Non-numeric text counts as 0.
                if (const auto* a = t.attribute("blockindent")) block = number(*a).value_or(0);
                set("leftmargin", format.leftMargin, 20);
                format.leftMargin = uint16_t(std::clamp(long(format.leftMargin) + block * 20, 0L, 65535L));
                set("rightmargin", format.rightMargin, 20);
                set("indent", format.indent, 20);
                set("leading", format.leading, 20);
                // A paragraph that already has text keeps its margins, and the new format only
                // reaches later paragraphs.
                if (out.back().spans.empty()) {
                    EditText::Paragraph& p = out.back();
                    p.leftMargin = format.leftMargin;
                    p.rightMargin = format.rightMargin;
                    p.indent = format.indent;
                    p.leading = format.leading;
                }
            }
        } else if (c == U'&') {
            bool done = false;
            if (auto entity = namedEntityAt(text, i)) {
                text1(entity->first);
                // Skips the rest of the entity name; the loop's ++i passes its last character.
                i += entity->second - 1;
                done = true;
            }
            // Numeric references take "&#65;" or "&#x41;" forms, with the ';' at most 10 code
            // points after '&', every digit consumed and a value from 1 to below 0x110000.
            // Otherwise the '&' is kept as a literal and what follows is read as text.
            if (!done && i + 2 < text.size() && text[i + 1] == U'#') {
                size_t semi = text.find(U';', i);
                if (semi != std::u32string_view::npos && semi - i <= 10) {
                    std::string digits = lower(text.substr(i + 2, semi - i - 2));
                    bool hex = !digits.empty() && digits[0] == 'x';
                    char* end = nullptr;
                    unsigned long v = std::strtoul(digits.c_str() + (hex ? 1 : 0), &end, hex ? 16 : 10);
                    if (end && *end == 0 && v > 0 && v < 0x110000) {
                        text1(char32_t(v));
                        i = semi;
                        done = true;
                    }
                }
            }
            if (!done) text1(c);
        } else if (c == U'\r' || c == U'\n') {
            // Raw line breaks inside markup also start paragraphs, without waiting for text.
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            newParagraph();
        } else {
            text1(c);
        }
    }
    return out;
}

// Paragraphs are joined by '\n' with no trailing newline, and span texts are concatenated in
// order.
std::u32string plainText(const std::vector<EditText::Paragraph>& paragraphs) {
    std::u32string out;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i) out.push_back(U'\n');
        for (auto& s : paragraphs[i].spans) out += s.text;
    }
    return out;
}

// Works in twips. The font for a default Style is the fallback for every span whose font is
// missing or has no glyphs. Without glyphs in that font there is no result at all. Each glyph
// records its pen x, its baseline y and its span's height and colour.
std::optional<Text> layoutFieldGlyphs(const EditText& et, const FontLookup& fontFor, Rect* fitted,
                                      std::pair<double, double>* extent) {
    auto [baseFont, baseId] = fontFor(EditText::Style{});
    if (!baseFont || baseFont->glyphs.empty()) return std::nullopt;
    // Built once per font on first use; with duplicate codes the first glyph index is kept, since
    // emplace does not overwrite.
    std::unordered_map<const Font*, std::unordered_map<uint32_t, uint32_t>> indexes;
    auto indexOf = [&](const Font* f) -> const std::unordered_map<uint32_t, uint32_t>& {
        auto it = indexes.find(f);
        if (it != indexes.end()) return it->second;
        auto& idx = indexes[f];
        for (uint32_t i = 0; i < f->codes.size(); ++i) idx.emplace(f->codes[i], i);
        return idx;
    };
    const double gutter = 40;  // two pixels round the text
    const double left = et.bounds.xMin + gutter, right = et.bounds.xMax - gutter;
    Text t;
    t.id = et.id;
    t.bounds = et.bounds;
    double y = et.bounds.yMin + gutter;
    double widest = 0, widestMeasured = 0;
    double lastLeading = 0;
    struct Item {
        uint16_t fontId;
        std::optional<uint32_t> glyph;
        double advance, height, ascent, descent;
        Rgba color;
        bool space;
    };
    // Font ascent and descent are scaled from font units to the height. With 1024 units per em, an
    // ascent of 900 at height 240 gives 210.9375. A font that gives neither falls back to an 80/20
    // split of the height.
    auto metrics = [](const Font* f, double height, double& ascent, double& descent) {
        double scale = height / f->emSize;
        if (f->ascent + f->descent > 0) {
            ascent = f->ascent * scale;
            descent = f->descent * scale;
        } else {
            ascent = height * 0.8;
            descent = height * 0.2;
        }
    };
    for (const EditText::Paragraph& para : et.paragraphs) {
        std::vector<Item> items;
        for (const EditText::Span& span : para.spans) {
            auto [font, fontId] = fontFor(span.style);
            if (!font || font->glyphs.empty()) std::tie(font, fontId) = std::pair{baseFont, baseId};
            const double h = span.style.height, scale = h / font->emSize;
            double ascent, descent;
            metrics(font, h, ascent, descent);
            const auto& index = indexOf(font);
            for (size_t c = 0; c < span.text.size(); ++c) {
                const char32_t ch = span.text[c];
                // A character without a glyph, or without an advance for its glyph, advances half
                // the height and draws nothing.
                Item it{fontId, std::nullopt, h * 0.5, h, ascent, descent, span.style.color, ch == U' ' || ch == 0xA0};
                auto g = index.find(uint32_t(ch));
                if (g != index.end()) {
                    it.glyph = g->second;
                    // Pens move in whole twips, the fraction dropped.
                    if (g->second < font->advances.size()) {
                        double advance = font->advances[g->second];
                        // Kerning pairs a character only with the next one in the same span.
                        if (span.style.kerning && c + 1 < span.text.size() && !font->kerning.empty()) {
                            auto k = font->kerning.find({uint32_t(ch), uint32_t(span.text[c + 1])});
                            if (k != font->kerning.end()) advance += k->second;
                        }
                        // For example, 1100 units at a scale of 240/1024 is 257.8, which becomes
                        // 257.
                        it.advance = std::floor(advance * scale);
                    }
                }
                items.push_back(it);
            }
        }
        const double pl = left + para.leftMargin, pr = right - para.rightMargin;
        size_t start = 0;
        bool firstLine = true;
        do {
            const double x0 = pl + (firstLine ? para.indent : 0);
            const size_t end = lineEnd(items, start, x0, pr, et.wordWrap);
            double ascent = 0, descent = 0, width = 0;
            // An empty line takes the base font's metrics at the field's height, so a blank
            // paragraph still has height.
            if (start == end) metrics(baseFont, et.height, ascent, descent);
            double pos = x0;
            for (size_t i = start; i < end; ++i) {
                ascent = std::max(ascent, items[i].ascent);
                descent = std::max(descent, items[i].descent);
                pos += items[i].advance;
                // The width ends at the last non-space, so trailing spaces do not count when a
                // line is aligned.
                if (!items[i].space) width = pos - x0;
            }
            double shift = 0;
            // Justify is placed like Left here. Centring floors: with pr 2000, x0 40 and width
            // 1000, the shift is floor(960 / 2) = 480.
            if (para.align == EditText::Align::Right) shift = pr - (x0 + width);
            else if (para.align == EditText::Align::Center) shift = std::floor((pr - (x0 + width)) / 2);
            // Lines sit on whole twips: a baseline drops the fraction of its ascent.
            y = std::floor(y + ascent);
            pos = x0 + shift;
            for (size_t i = start; i < end; ++i) {
                const Item& it = items[i];
                if (it.glyph) t.glyphs.push_back({it.fontId, *it.glyph, pos, y, it.height, it.color});
                pos += it.advance;
            }
            // The widest line counts its start offset from the left edge and its paragraph's right
            // margin, and sets the fitted width.
            widest = std::max(widest, width + (x0 - left) + para.rightMargin);
            // Measured, a line set from the left keeps its trailing spaces; one set from the right
            // or the centre has them hang out of the way.
            const bool fromLeft = para.align == EditText::Align::Left || para.align == EditText::Align::Justify;
            widestMeasured =
                std::max(widestMeasured, (fromLeft ? pos - x0 - shift : width) + (x0 - left) + para.rightMargin);
            // The next line's top is this baseline plus the descent and the paragraph's leading.
            y += descent + para.leading;
            lastLeading = para.leading;
            start = end;
            firstLine = false;
        } while (start < items.size());
    }
    // The extent leaves out both gutters and the leading after the last line.
    if (extent) *extent = {widestMeasured, y - lastLeading - et.bounds.yMin - gutter};
    if (fitted) {
        // `y` began one gutter below the top, so adding one gutter here gives the bottom gutter.
        double w = widest + 2 * gutter, h = y - lastLeading - et.bounds.yMin + gutter;
        Rect r = et.bounds;
        r.yMax = int32_t(std::lround(et.bounds.yMin + h));
        // Only fields without word wrap change width, keeping xMax for right alignment, the centre
        // for centred text and xMin otherwise.
        if (!et.wordWrap) {
            double cx = (double(et.bounds.xMin) + et.bounds.xMax) / 2;
            if (et.align == EditText::Align::Right) r.xMin = int32_t(std::lround(et.bounds.xMax - w));
            else if (et.align == EditText::Align::Center) {
                r.xMin = int32_t(std::lround(cx - w / 2));
                r.xMax = int32_t(std::lround(cx + w / 2));
            } else r.xMax = int32_t(std::lround(et.bounds.xMin + w));
        }
        *fitted = r;
    }
    return t;
}

}  // namespace platform::swf::text

namespace platform::swf::text {

// A face named by the style wins; otherwise the embedded font's name is used with its bold and
// italic. The style's bold and italic always apply, and with neither name, an empty family reaches
// find.
const DeviceFace* deviceFaceFor(const EditText::Style& style, const Font* own, char32_t c) {
    const std::string& name = !style.face.empty() ? style.face : own ? own->name : std::string();
    return DeviceFace::find(name, style.bold || (style.face.empty() && own && own->bold),
                            style.italic || (style.face.empty() && own && own->italic), c);
}

// Works in pixels from the text area's top left, with `width` the pixels available. It returns an
// empty layout for a non-positive or non-finite scale, a non-finite width or a field without any
// characters. Faces are looked up per character, so a character the span's face lacks can come
// from another face.
DeviceTextLayout layoutDeviceText(const EditText& et, double pxPerTwip, double width, const DeviceFaceLookup& faceFor) {
    DeviceTextLayout out;
    if (!std::isfinite(pxPerTwip) || pxPerTwip <= 0 || !std::isfinite(width)) return out;
    const EditText::Style baseStyle{{}, et.height, et.color};
    const DeviceFace* baseFace = faceFor(baseStyle, U'a');
    // Hinted faces lay text out on whole pixels; the default face keeps the fractions.
    const bool whole = baseFace && baseFace->hinted();
    // Twips to pixels, clamped, and rounded only for hinted faces.
    auto pixels = [&](double twipsValue) {
        const double v = std::clamp(twipsValue * pxPerTwip, -1e6, 1e6);
        return whole ? std::round(v) : v;
    };
    // At 0.05 pixels per twip, a height of 240 twips gives 12 px, and sizes are clamped to 1 ..
    // kMaxPixels.
    auto sizeOf = [&](uint16_t height) {
        return int(
            std::clamp(std::lround(std::clamp(height * pxPerTwip, -1e6, 1e6)), 1L, long(DeviceFace::kMaxPixels)));
    };
    width = whole ? std::round(std::clamp(width, -1e6, 1e6)) : std::clamp(width, -1e6, 1e6);
    bool anyText = false;
    for (auto& p : et.paragraphs)
        for (auto& s : p.spans) anyText |= !s.text.empty();
    if (!anyText) return out;
    struct Item {
        DeviceTextLayout::Glyph glyph;
        int advance;
        double ascent, descent;
        bool space;
    };
    double y = 0;
    double lastLeading = 0;
    for (const EditText::Paragraph& para : et.paragraphs) {
        std::vector<Item> items;
        auto add = [&](const EditText::Style& style, char32_t ch) {
            const int px = sizeOf(style.height);
            const DeviceFace* face = faceFor(style, ch);
            // A character with no face keeps zero advance and metrics and is never drawn.
            Item it{{face, ch, px, 0, 0, style.color, style.underline}, 0, 0, 0, ch == U' ' || ch == 0xA0};
            if (face) {
                it.advance = it.glyph.advance = face->advance(ch, px);
                it.ascent = face->ascent(px);
                it.descent = face->descent(px);
            }
            items.push_back(it);
        };
        // The bullet and a space take the first span's style and join the first line, so wrapping
        // counts them.
        if (para.bullet && !para.spans.empty()) {
            add(para.spans.front().style, U'\u2022');
            add(para.spans.front().style, U' ');
        }
        for (const EditText::Span& span : para.spans)
            for (char32_t ch : span.text)
                if (items.size() < 65536) add(span.style, ch);
        const double left = pixels(para.leftMargin), right = width - pixels(para.rightMargin);
        size_t start = 0;
        bool firstLine = true;
        do {
            const double x0 = left + (firstLine ? pixels(para.indent) : 0);
            const size_t end = lineEnd(items, start, x0, right, et.wordWrap);
            DeviceTextLayout::Line line;
            double ascent = 0, descent = 0;
            int inked = 0, pos = 0;
            // An empty line takes the base face's metrics at the field's size, or zero height when
            // there is no base face.
            if (start == end && baseFace) {
                ascent = baseFace->ascent(sizeOf(et.height));
                descent = baseFace->descent(sizeOf(et.height));
            }
            for (size_t i = start; i < end; ++i) {
                ascent = std::max(ascent, items[i].ascent);
                descent = std::max(descent, items[i].descent);
                pos += items[i].advance;
                if (!items[i].space) inked = pos;
            }
            double shift = 0;
            // Right-aligned text keeps a pixel clear of the gutter (where the caret goes).
            if (para.align == EditText::Align::Right) shift = right - 1 - (x0 + inked);
            else if (para.align == EditText::Align::Center) shift = (right - (x0 + inked)) / 2;
            if (whole) shift = std::trunc(shift);
            // Only right-aligned lines may shift negative, so an overlong one overflows to the
            // left while centred lines stay at their start.
            if (shift < 0 && para.align != EditText::Align::Right) shift = 0;
            line.top = y;
            line.baseline = y + ascent;
            line.bottom = line.baseline + descent;
            line.left = x0 + shift;
            line.width = inked;
            // Pens move by whole pixels from where the line starts.
            double pen = line.left;
            for (size_t i = start; i < end; ++i) {
                // Spaces are emitted only when underlined, so the underline runs under them.
                if ((!items[i].space || items[i].glyph.underline) && items[i].glyph.face) {
                    line.glyphs.push_back(items[i].glyph);
                    line.glyphs.back().x = pen;
                }
                pen += items[i].advance;
            }
            // The layout's width is the widest inked line plus its start and its right margin.
            out.width = std::max(out.width, inked + x0 + pixels(para.rightMargin));
            lastLeading = pixels(para.leading);
            // The next line's top is this line's bottom plus the paragraph's leading in pixels.
            y = line.bottom + lastLeading;
            out.lines.push_back(std::move(line));
            start = end;
            firstLine = false;
        } while (start < items.size() && out.lines.size() < 65536);
    }
    // The leading after the last line is left out of the height.
    out.height = y - lastLeading;
    return out;
}

}  // namespace platform::swf::text
