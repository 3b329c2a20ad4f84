#pragma once
// Pieces shared by the interpreter, the clips and the built-ins.

#include "platform/swf/script/engine.h"
#include "platform/text/utf.h"

#include <optional>
#include <string>

namespace platform::swf::script {

// Characters of a script-made field's text that are laid out, measured and drawn.
constexpr size_t kShownFieldChars = size_t(1) << 16;

// A value thrown by a script (the throw action or a built-in's error).
struct ScriptThrow {
    Value value;
};
// A script over a cap: unwinds to the outermost script, which is stopped.
struct ScriptAbort {
    std::string why;
};

struct Engine::Context {
    std::span<const uint8_t> code;
    std::shared_ptr<const std::vector<std::string>> pool;
    std::vector<Object*> scope;  // outermost first
    Object* activation = nullptr;
    Value self;
    Object* targetObj = nullptr;
    Object* origTarget = nullptr;
    std::vector<Value> regs;
    std::vector<Value> stack;
    Value result;
    Context* parent = nullptr;
    Object* function = nullptr;  // the script function running, null for a frame's or event's script
};

// The filter list a script's array of filter objects stands for, and fresh filter objects for a list.
// A filter object as the renderer's filter; nullopt when it is none or its matrix does not fit.
std::optional<Filter> readFilter(Engine& e, const Value& v);
std::shared_ptr<const FilterList> readFilters(Engine& e, const Value& v);
Value filtersValue(Engine& e, const FilterList* list);

// Clip and property names compare without case unless `cs`.
bool sameName(const std::string& a, const std::string& b, bool cs);
// The inverse of `m`; the identity when `m` cannot be inverted.
Matrix inverse(const Matrix& m);
// A rectangle of `px`'s size filled with its pixels, one pixel to 20 twips (attachBitmap, draw).
std::shared_ptr<const Shape> bitmapShape(const std::shared_ptr<DecodedPixels>& px, bool smooth);

// Script strings are UTF-8 and count by code point; bytes that are not UTF-8 count one each.
using platform::text::toUtf8;
using platform::text::utf8ToCodePointsBytewise;
size_t utf8Length(const std::string& s);
std::string utf8Substr(const std::string& s, int64_t start, int64_t count);

// A blend mode by its name or number (normal for anything else), and the name of one.
uint8_t readBlend(Engine& e, const Value& v);
const char* blendName(uint8_t blend);

// TextFormat: the class, a format with every value null (display: block), and a value stored
// as it is, past the setters' conversions.
void installTextFormat(Engine& e, Object* g);
Object* newTextFormat(Engine& e);
void setTextFormatField(Engine& e, Object* format, const std::string& name, const Value& v);

// The font a field's text is in when nothing names another: a face a script gave, else its
// font's system name.
std::string fieldFontName(Engine& e, const EditText& f);
// A field's paragraphs as the markup htmlText gives: each paragraph its P (in a TEXTFORMAT for
// margins, indent or leading), runs in FONT tags nested as they change; one line's paragraphs as one.
std::u32string fieldMarkup(const std::vector<EditText::Paragraph>& paragraphs, const EditText::Style& base,
                           const std::string& fallbackFace, bool multiline);
// What a TextFormat changes: the set values only.
struct FormatPatch {
    std::optional<std::string> face;
    std::optional<uint16_t> height;
    std::optional<Rgba> color;
    std::optional<bool> bold, italic, underline, kerning, bullet;
    std::optional<EditText::Align> align;
    std::optional<uint16_t> leftMargin, rightMargin, indent;
    std::optional<int16_t> leading;
};
// Lays the patch over the characters [from, to) (a break after each paragraph but the last counts
// as one); the paragraph values go to every paragraph the range touches.
void applyRangeFormat(std::vector<EditText::Paragraph>& paragraphs, size_t from, size_t to, const FormatPatch& patch);

}  // namespace platform::swf::script
