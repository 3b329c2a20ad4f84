// Static text, text fields and font information.
#include "platform/swf/format/records.h"
#include "platform/swf/model/movie.h"

#include "platform/swf/format/bit_reader.h"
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
        if (c == U'<') {
            size_t end = in.find(U'>', i);
            if (end == std::u32string::npos) break;
            std::u32string tag = in.substr(i + 1, end - i - 1);
            for (auto& ch : tag)
                if (ch < 128) ch = char32_t(std::tolower(int(ch)));
            if (tag == U"br" || tag == U"br/" || tag == U"/p") out.push_back(U'\n');
            i = end;
        } else if (c == U'&') {
            if (auto entity = namedEntityAt(in, i)) {
                out.push_back(entity->first);
                i += entity->second - 1;
            } else {
                out.push_back(c);
            }
        } else {
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == U'\n') out.pop_back();
    return out;
}

}  // namespace

void Movie::parseFontInfo(const Tag& tag) {
    auto info = format::readFontInfo(tag.body, tag.code == tag::DefineFontInfo2);
    if (!info) {
        warnings_.push_back("damaged font info");
        return;
    }
    Font& font = fonts_[info->fontId];  // device fonts have info only
    font.id = info->fontId;
    font.name = std::move(info->name);
    font.bold = info->bold;
    font.italic = info->italic;
    info->codes.resize(std::min(info->codes.size(), font.glyphs.size()));
    font.codes = std::move(info->codes);
}

void Movie::parseEditText(const Tag& tag) {
    auto body = tag.body;
    EditText et;
    BitReader b(body);
    et.id = u16(b);
    auto afterBounds = readRect(body, b.bytePos(), et.bounds);
    if (!afterBounds) {
        warnings_.push_back("damaged text field");
        return;
    }
    ByteReader r(body, *afterBounds);
    uint8_t f1 = r.u8(), f2 = r.u8();
    bool hasText = f1 & 0x80, hasColor = f1 & 0x04, hasMaxLength = f1 & 0x02, hasFont = f1 & 0x01;
    bool hasFontClass = f2 & 0x80, hasLayout = f2 & 0x20, html = f2 & 0x02;
    et.wordWrap = f1 & 0x40;
    et.multiline = f1 & 0x20;
    et.border = et.background = f2 & 0x08;
    et.useOutlines = f2 & 0x01;
    bool password = f1 & 0x10;
    auto cstr = [&]() {
        size_t start = r.pos();
        while (r.remaining() && r.u8() != 0) {}
        size_t end = r.pos() > start ? r.pos() - 1 : start;
        if (end < start) end = start;
        return std::string(reinterpret_cast<const char*>(body.data()) + start, end - start);
    };
    if (hasFont) et.fontId = r.u16();
    if (hasFontClass) cstr();
    if (hasFont) et.height = r.u16();
    if (hasColor) {
        et.color.r = r.u8();
        et.color.g = r.u8();
        et.color.b = r.u8();
        et.color.a = r.u8();
    }
    if (hasMaxLength) r.u16();
    if (hasLayout) {
        et.align = EditText::Align(std::min<uint8_t>(r.u8(), 3));
        et.leftMargin = r.u16();
        et.rightMargin = r.u16();
        et.indent = r.u16();
        et.leading = int16_t(r.u16());
    }
    et.variable = cstr();
    std::string initial = hasText ? cstr() : std::string();
    if (r.overrun()) {
        warnings_.push_back("damaged text field " + std::to_string(et.id));
    }
    et.text = decodeText(initial);
    if (html) et.text = stripMarkup(et.text);
    if (et.text.size() > limits_.maxGlyphs) et.text.resize(limits_.maxGlyphs);
    if (password) std::fill(et.text.begin(), et.text.end(), U'*');

    et.html = html;
    et.autoSize = f2 & 0x40;
    et.paragraphs = parseFieldText(decodeText(initial), html, et, limits_.maxGlyphs);
    if (password)
        for (auto& para : et.paragraphs)
            for (auto& span : para.spans) std::fill(span.text.begin(), span.text.end(), U'*');

    // Embedded glyphs: laid out here with the fonts' advances.
    if (et.useOutlines) {
        Rect fitted;
        et.laidOut = layOutEmbedded(et, &fitted);
        if (et.laidOut && et.autoSize) et.fitted = fitted;
    }
    editTexts_[et.id] = std::move(et);
}

std::optional<Text> Movie::layOutEmbedded(const EditText& et, Rect* fitted) const {
    const Font* own = this->font(et.fontId);
    auto lookup = [&](const EditText::Style& st) -> std::pair<const Font*, uint16_t> {
        if (!st.face.empty()) {
            // A face named by markup: the embedded font of that name, the right weight first.
            const Font* best = nullptr;
            uint16_t bestId = 0;
            int bestScore = -1;
            for (auto& [id, f] : fonts_) {
                if (f.glyphs.empty() || f.codes.empty() || f.name.size() != st.face.size() ||
                    !std::equal(f.name.begin(), f.name.end(), st.face.begin(),
                                [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); }))
                    continue;
                int score = (f.bold == st.bold) + (f.italic == st.italic);
                if (score > bestScore || (score == bestScore && id < bestId)) best = &f, bestId = id, bestScore = score;
            }
            if (best) return {best, bestId};
        }
        if (own && !own->glyphs.empty() && !own->codes.empty()) return {own, et.fontId};
        return {nullptr, 0};
    };
    return layoutFieldGlyphs(et, lookup, fitted);
}

void Movie::parseText(const Tag& tag) {
    bool withAlpha = tag.code == tag::DefineText2;
    auto body = tag.body;
    Text text;
    BitReader b(body);
    text.id = u16(b);
    auto afterBounds = readRect(body, b.bytePos(), text.bounds);
    if (!afterBounds) {
        warnings_.push_back("damaged text");
        return;
    }
    b = BitReader(body, *afterBounds);
    text.matrix = readMatrix(b);
    unsigned glyphBits = u8(b), advanceBits = u8(b);
    uint16_t fontId = 0;
    Rgba color;
    double x = 0, y = 0, height = 0;
    bool damaged = glyphBits > 32 || advanceBits > 32;
    while (!damaged) {
        b.align();
        if (b.overrun()) {
            damaged = true;
            break;
        }
        uint8_t flags = u8(b);
        if (flags == 0) break;  // end of records
        if (!(flags & 0x80)) {
            damaged = true;
            break;
        }
        if (flags & 0x08) fontId = u16(b);
        if (flags & 0x04) color = withAlpha ? readRgba(b) : readRgb(b);
        if (flags & 0x01) x = int16_t(u16(b));
        if (flags & 0x02) y = int16_t(u16(b));
        if (flags & 0x08) height = u16(b);
        unsigned count = u8(b);
        for (unsigned i = 0; i < count; ++i) {
            uint32_t index = b.ub(glyphBits);
            int32_t advance = b.sb(advanceBits);
            if (b.overrun()) {
                damaged = true;
                break;
            }
            if (text.glyphs.size() < limits_.maxGlyphs) text.glyphs.push_back({fontId, index, x, y, height, color});
            x += advance;
        }
    }
    if (damaged) warnings_.push_back("text " + std::to_string(text.id) + " damaged");
    texts_[text.id] = std::move(text);
}

}  // namespace platform::swf
