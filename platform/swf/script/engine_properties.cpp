// Clip properties and members, text fields shown on stage, and clips made by scripts.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"
#include "platform/swf/text/text_layout.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// -- properties

Value Engine::clipProperty(Clip* c, int index) {
    // Indices follow the order of kPropNames; positions are kept in twips, so a tx of 1000 reads
    // as an _x of 50.
    switch (index) {
    case 0: return Value(c->matrix.tx / 20);
    case 1: return Value(c->matrix.ty / 20);
    case 2:
    case 3:
    case 10: {
        // Scale and rotation are worked out from the matrix once and cached until transformKnown
        // is cleared; for sx 0, r0 1, r1 -1 and sy 0, both scales are 100, the determinant is 1,
        // and the rotation is atan2(1, 0), which is 90.
        if (!c->transformKnown) {
            const Matrix& m = c->matrix;
            c->xscale = std::sqrt(m.sx * m.sx + m.r0 * m.r0) * 100;
            c->yscale = std::sqrt(m.r1 * m.r1 + m.sy * m.sy) * 100;
            // A mirrored matrix, with a negative determinant, carries the sign on yscale only.
            if (m.sx * m.sy - m.r0 * m.r1 < 0) c->yscale = -c->yscale;
            c->rotation = std::atan2(m.r0, m.sx) * 180 / kPi;
            c->transformKnown = true;
        }
        return Value(index == 2 ? c->xscale : index == 3 ? c->yscale : c->rotation);
    }
    // Frames are counted from zero inside and reported from one; non-sprites always report 1.
    case 4: return Value(double(c->kind == Clip::Sprite ? c->frame + 1 : 1));
    case 5:
    // _totalframes and _framesloaded give the same count, with 1 when the clip has no frame list.
    case 12: return Value(double(c->frames ? c->frames->size() : 1));
    // The alpha multiplier is in 1/256 units: 256 reads as 100 and 128 as 50.
    case 6: return Value(c->cx.ma * 100.0 / 256.0);
    case 7: return Value(c->visible);
    case 8:
    case 9: {
        // The bounds are taken through the clip's own matrix, so the size is as seen from the
        // parent, in pixels.
        Rect r = bounds(c, c->matrix);
        return Value(index == 8 ? (r.xMax - r.xMin) / 20.0 : (r.yMax - r.yMin) / 20.0);
    }
    case 11: return Value(targetPath(c, true));
    case 13: return Value(c->name);
    case 14: return Value(dropTarget_ ? targetPath(dropTarget_, true) : std::string());
    // These indices return constants that do not depend on the clip.
    case 15: return Value("file:///movie.swf");
    case 16: return Value(1);
    case 17: return Value(1);
    case 18: return Value(5);
    case 19: return Value("HIGH");
    case 20:
    case 21: {
        Matrix inv = inverse(worldMatrix(c));
        // The pointer is mapped into the clip's own space and rounded to whole pixels.
        double x = inv.sx * mouseX_ + inv.r1 * mouseY_ + inv.tx, y = inv.r0 * mouseX_ + inv.sy * mouseY_ + inv.ty;
        return Value(std::round((index == 20 ? x : y) / 20));
    }
    default: return {};
    }
}

void Engine::setClipProperty(Clip* c, int index, const Value& v) {
    double d = toNumber(*this, v);
    // Only the scale and rotation part of the matrix is rebuilt, from the cached values;
    // translation stays, and any skew in the old matrix is lost.
    auto rebuild = [&] {
        double r = c->rotation * kPi / 180, xs = c->xscale / 100, ys = c->yscale / 100;
        c->matrix.sx = xs * std::cos(r);
        c->matrix.r0 = xs * std::sin(r);
        c->matrix.r1 = -ys * std::sin(r);
        c->matrix.sy = ys * std::cos(r);
    };
    switch (index) {
    case 0:
        // A non-finite value leaves the position alone; others are rounded to whole twips, so
        // 10.03 gives 200.6 and then 201.
        if (std::isfinite(d)) c->matrix.tx = std::round(d * 20);
        break;
    case 1:
        if (std::isfinite(d)) c->matrix.ty = std::round(d * 20);
        break;
    case 2:
    case 3:
    case 10:
        if (!std::isfinite(d)) return;
        // This read only makes sure the cached xscale, yscale and rotation are filled from the
        // matrix before one of them is replaced.
        clipProperty(c, 2);
        if (index == 2) c->xscale = d;
        else if (index == 3) c->yscale = d;
        else {
            // The result is folded into the -180 to 180 range: 450 gives 90, 270 gives -90, and
            // -270 gives 90.
            d = std::fmod(d, 360);
            if (d > 180) d -= 360;
            if (d < -180) d += 360;
            c->rotation = d;
        }
        rebuild();
        break;
    case 6:
        // Percent goes back to 1/256 units, clamped to int16: 50 gives 128.
        if (std::isfinite(d)) c->cx.ma = int16_t(std::clamp(d * 256 / 100, -32768.0, 32767.0));
        break;
    case 7:
        // A non-zero number also counts as visible, whatever toBoolean gives for it.
        c->visible = toBoolean(v, version_) || (v.type == Value::Number && v.n != 0);
        // What is hidden cannot hold the focus: it goes to nothing, and the listeners hear of it.
        if (!c->visible && focus() == c) setFocus(nullptr);
        break;
    case 8:
    case 9: {
        // Negative or non-finite sizes are ignored.
        if (!std::isfinite(d) || d < 0) return;
        if (c->kind == Clip::EditText) {
            // A field's size is its box, not a scale.
            EditText& f = fieldOf(c);
            if (index == 8) f.bounds.xMax = f.bounds.xMin + int32_t(std::lround(d * 20));
            else f.bounds.yMax = f.bounds.yMin + int32_t(std::lround(d * 20));
            changed();
            return;
        }
        // The untransformed bounds give the natural size, and the new scale is the wanted size
        // over it; a 2000-twip natural height set to _height 50 gives a yscale of 50 * 20 / 2000 *
        // 100, which is 50.
        Rect r = bounds(c, Matrix{});
        double size = index == 8 ? r.xMax - r.xMin : r.yMax - r.yMin;
        // A clip with no extent cannot be sized, and nothing is marked changed.
        if (size <= 0) return;
        clipProperty(c, 2);
        if (index == 8)
            c->xscale =
                d * 20 / size * 100 / std::max(1e-9, std::abs(std::cos(c->rotation * kPi / 180)) > 0.5 ? 1.0 : 1.0);
        else c->yscale = d * 20 / size * 100;
        rebuild();
        break;
    }
    case 13: c->name = toString(*this, v); break;
    // Read-only and unknown indices return without marking the clip moved or changed.
    default: return;
    }
    c->scriptMoved = true;
    changed();
}

namespace {
// The position of each name is the index that clipProperty and setClipProperty switch on.
const char* const kPropNames[] = {"_x",           "_y",           "_xscale",       "_yscale",       "_currentframe",
                                  "_totalframes", "_alpha",       "_visible",      "_width",        "_height",
                                  "_rotation",    "_target",      "_framesloaded", "_name",         "_droptarget",
                                  "_url",         "_highquality", "_focusrect",    "_soundbuftime", "_quality",
                                  "_xmouse",      "_ymouse"};
int propIndex(const std::string& name) {
    if (name.size() < 2 || name[0] != '_') return -1;
    // The names are matched without regard to case.
    for (int i = 0; i < 22; ++i)
        if (sameName(name, kPropNames[i], false)) return i;
    return -1;
}
}  // namespace

// Returns true with out filled when the name is a clip member handled here; false means the name
// is not handled here, and out is left unset.
bool Engine::clipMember(Clip* c, const std::string& name, Value& out) {
    if (name.empty()) return false;
    if (name[0] == '_') {
        int i = propIndex(name);
        if (i >= 0) {
            out = clipProperty(c, i);
            return true;
        }
        std::string k = propertyKey(name, false);
        if (k == "_parent") {
            out = c->parent && c->parent->obj ? Value(c->parent->obj) : Value();
            return true;
        }
        if (k == "_root" || k == "_level0") {
            out = Value(root_->obj);
            return true;
        }
        // _global is only a clip member from version 6.
        if (k == "_global" && version_ >= 6) {
            out = Value(global_);
            return true;
        }
        if (k == "_lockroot") return false;
    }
    // From version 8, display members apply to every kind of clip except Text.
    if (version_ >= 8 && c->kind != Clip::Text && sameName(name, "filters", caseSensitive())) {
        out = filtersValue(*this, c->filters.get());
        return true;
    }
    if (version_ >= 8 && c->kind != Clip::Text && displayMember(c, name, out)) return true;
    if (c->kind == Clip::EditText && fieldMember(c, name, out)) return true;
    if (c->kind == Clip::EditText) {
        if (sameName(name, "text", caseSensitive())) {
            // A clip's members reach the fields bound to them at once; other objects' at the frame.
            std::string var;
            bool onClip = true;
            // onClip turns false only when the bound path ends at an object that is not a clip.
            if (boundVariable(c, var, &onClip) && onClip) syncBoundField(c);
            // Stored markup is parsed and flattened to plain text; plain text is converted as it
            // stands.
            out = Value(
                toUtf8(c->textHtml ? plainText(parseFieldText(c->text, true, fieldDef(c), c->text.size())) : c->text));
            return true;
        }
        if (sameName(name, "htmlText", caseSensitive())) {
            // A field that reads markup writes its text back as markup; any other gives its text.
            const EditText& f = fieldDef(c);
            const auto paragraphs =
                c->textSet ? parseFieldText(c->text, c->textHtml, f, kShownFieldChars) : f.paragraphs;
            if (!readsMarkup(c)) {
                Value t;
                clipMember(c, "text", t);
                out = t;
                return true;
            }
            // The definition's height, colour and face form the base style passed to fieldMarkup
            // along with the field's font name.
            EditText::Style base;
            base.height = f.height;
            base.color = f.color;
            base.face = f.face;
            out = Value(toUtf8(fieldMarkup(paragraphs, base, fieldFontName(*this, f), f.multiline)));
            return true;
        }
        if (sameName(name, "variable", caseSensitive())) {
            // An unbound field reports null, not an empty string.
            out = c->variable.empty() ? Value::null() : Value(c->variable);
            return true;
        }
        if (sameName(name, "length", caseSensitive())) {
            // length counts the stored code points, which include any markup when htmlText was
            // set.
            out = Value(double(c->text.size()));
            return true;
        }
    }
    return false;
}

// A tab index is kept whole: a clip's or button's as a 32-bit integer (a number out of its range,
// or none, is its lowest), a field's as an unsigned one; undefined and null clear it.
Value tabIndexValue(Engine& e, Clip::Kind kind, const Value& v) {
    // For example, 3.7 gives 3; 1e10 and NaN give -2147483648 for clips and buttons; and for a
    // field, -1 becomes 4294967295 through toUint32.
    if (v.isNullish()) return Value();
    const double d = std::trunc(toNumber(e, v));
    if (kind == Clip::EditText) return Value(double(toUint32(d)));
    return Value(std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0 ? d : -2147483648.0);
}

bool Engine::setClipMember(Clip* c, const std::string& name, const Value& v) {
    if (name.empty()) return false;
    // tabIndex is checked before anything else and stored as an ordinary property, which is not
    // enumerable on sprites.
    if (version_ >= 6 && c->obj && sameName(name, "tabIndex", caseSensitive())) {
        const Value stored = tabIndexValue(*this, c->kind, v);
        if (Property* p = ownProperty(c->obj, name)) p->value = stored;
        else define(c->obj, name, stored, c->kind == Clip::Sprite ? kDontEnum : 0);
        return true;
    }
    if (name[0] == '_') {
        int i = propIndex(name);
        if (i >= 0) {
            setClipProperty(c, i, v);
            return true;
        }
    }
    if (version_ >= 8 && c->kind != Clip::Text && sameName(name, "filters", caseSensitive())) {
        c->filters = readFilters(*this, v);
        changed();
        return true;
    }
    if (version_ >= 8 && c->kind != Clip::Text && setDisplayMember(c, name, v)) return true;
    if (c->kind == Clip::EditText && setFieldMember(c, name, v)) return true;
    if (c->kind == Clip::EditText) {
        const bool asHtml = sameName(name, "htmlText", caseSensitive());
        if (asHtml || sameName(name, "text", caseSensitive())) {
            // textHtml is only set when the text came through htmlText and the field reads markup,
            // so htmlText on a plain field stores the markup as literal text.
            c->text = utf8ToCodePointsBytewise(toString(*this, v));
            c->textSet = true;
            c->textHtml = asHtml && readsMarkup(c);
            // The selection is clamped so it never points past the new text.
            c->selAnchor = std::min<int32_t>(c->selAnchor, int32_t(c->text.size()));
            c->selCaret = std::min<int32_t>(c->selCaret, int32_t(c->text.size()));
            // The field is refitted before the bound variable is written.
            if (c->autoSize != "none") fitField(c);
            // A bound field's new text is its variable's new value.
            std::string var;
            if (Object* owner = boundVariable(c, var)) set(owner, var, Value(toUtf8(c->text)));
            changed();
            return true;
        }
        if (sameName(name, "variable", caseSensitive())) {
            // null or undefined unbinds the field; setTextVariable then finds no variable and
            // returns.
            c->variable = v.isNullish() ? std::string() : toString(*this, v);
            setTextVariable(c);
            return true;
        }
    }
    return false;
}

namespace {
// rgbOf packs the colour as 0xRRGGBB, dropping alpha; rgbFrom ignores bits above 24 and always
// sets alpha to 255.
uint32_t rgbOf(const Rgba& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }
Rgba rgbFrom(uint32_t v) { return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255}; }
}  // namespace

bool Engine::displayMember(Clip* c, const std::string& n, Value& out) {
    auto is = [&](const char* s) { return sameName(n, s, caseSensitive()); };
    if (is("cacheAsBitmap")) {
        out = Value(c->cacheAsBitmap);
        return true;
    }
    if (is("opaqueBackground")) {
        out = c->opaqueBackground ? Value(double(rgbOf(*c->opaqueBackground))) : Value::null();
        return true;
    }
    if (is("blendMode")) {
        out = Value(std::string(blendName(c->blend)));
        return true;
    }
    if (is("transform")) {
        // A fresh object on each read that reaches back to the clip through its accessors.
        if (!c->obj) return false;
        // The transform object keeps the clip's object in inner.
        Object* t = newObject(transformProto);
        t->inner = Value(c->obj);
        out = Value(t);
        return true;
    }
    if (is("scrollRect")) {
        // The stored rectangle is in twips and is read back as pixels.
        if (!c->scrollRect) {
            out = Value();
            return true;
        }
        // A fresh rectangle each time: changing it changes nothing until it is set again.
        Object* r = newObject(rectangleProto);
        set(r, "x", Value(c->scrollRect->x / 20));
        set(r, "y", Value(c->scrollRect->y / 20));
        set(r, "width", Value(c->scrollRect->width / 20));
        set(r, "height", Value(c->scrollRect->height / 20));
        out = Value(r);
        return true;
    }
    return false;
}

bool Engine::setDisplayMember(Clip* c, const std::string& n, const Value& v) {
    auto is = [&](const char* s) { return sameName(n, s, caseSensitive()); };
    if (is("cacheAsBitmap")) {
        c->cacheAsBitmap = toBoolean(v, version_);
    } else if (is("opaqueBackground")) {
        // null and undefined take the background away; any number is a colour.
        if (v.isNullish()) c->opaqueBackground.reset();
        else c->opaqueBackground = rgbFrom(uint32_t(int64_t(toNumber(*this, v))));
    } else if (is("blendMode")) {
        c->blend = readBlend(*this, v);
    } else if (is("scrollRect")) {
        // Anything that is not an object removes the scroll rectangle.
        Object* r = v.type == Value::Obj ? v.o : nullptr;
        if (!r) {
            c->scrollRect.reset();
        } else {
            auto g = [&](const char* k) {
                // Each member is read from the given object and scaled to twips; non-finite values
                // become 0 and finite ones are clamped to plus or minus 1e9, with width and height
                // floored at 0.
                double d = toNumber(*this, getMember(r, k, v)) * 20;
                return std::isfinite(d) ? std::clamp(d, -1e9, 1e9) : 0.0;
            };
            c->scrollRect = ScrollArea{g("x"), g("y"), std::max(0.0, g("width")), std::max(0.0, g("height"))};
        }
    } else if (is("transform")) {
        setClipTransform(*this, c, v);
    } else {
        return false;
    }
    // Every recognised name ends in changed(); unrecognised ones return false without it.
    changed();
    return true;
}

bool Engine::fieldMember(Clip* c, const std::string& n, Value& out) {
    auto is = [&](const char* s) { return sameName(n, s, caseSensitive()); };
    if (is("border")) {
        out = Value(c->border);
        return true;
    }
    if (is("background")) {
        out = Value(c->background);
        return true;
    }
    if (is("borderColor")) {
        out = Value(double(rgbOf(c->borderColor)));
        return true;
    }
    if (is("backgroundColor")) {
        out = Value(double(rgbOf(c->backgroundColor)));
        return true;
    }
    if (is("autoSize")) {
        out = Value(c->autoSize);
        return true;
    }
    if (is("html")) {
        out = Value(readsMarkup(c));
        return true;
    }
    if (is("condenseWhite")) {
        out = Value(c->condenseWhite);
        return true;
    }
    if (is("scroll") || is("maxscroll") || is("bottomScroll")) {
        FieldLines l = fieldLines(c);
        // These are 1-based line numbers from fieldLines.
        out = Value(double(is("scroll") ? l.scroll : is("maxscroll") ? l.max : l.bottom));
        return true;
    }
    if (is("textWidth") || is("textHeight")) {
        FieldLines l = fieldLines(c);
        // Whole pixels, the fraction dropped.
        out = Value(std::floor(is("textWidth") ? l.textWidth : l.textHeight));
        return true;
    }
    // The remaining members read the clip's own copy of the field if it has one, else the movie's
    // definition; with neither, the name is not handled.
    const EditText* f = c->field ? c->field.get() : movie_->editText(c->characterId);
    if (!f) return false;
    if (is("textColor")) {
        out = Value(double(rgbOf(f->color)));
        return true;
    }
    if (is("wordWrap")) {
        out = Value(f->wordWrap);
        return true;
    }
    if (is("multiline")) {
        out = Value(f->multiline);
        return true;
    }
    if (is("password")) {
        out = Value(f->password);
        return true;
    }
    if (is("embedFonts")) {
        out = Value(f->useOutlines);
        return true;
    }
    if (is("maxChars")) {
        // maxLength 0 means no limit and is reported as null.
        out = f->maxLength ? Value(double(f->maxLength)) : Value::null();
        return true;
    }
    if (is("type")) {
        out = Value(f->readOnly ? "dynamic" : "input");
        return true;
    }
    if (is("selectable")) {
        out = Value(!f->noSelect);
        return true;
    }
    return false;
}

bool Engine::setFieldMember(Clip* c, const std::string& n, const Value& v) {
    auto is = [&](const char* s) { return sameName(n, s, caseSensitive()); };
    // on is worked out once and used by every boolean member below.
    bool on = toBoolean(v, version_);
    if (is("border")) {
        // fieldOf gives the clip its own copy of the definition before the flag, which is held on
        // the clip, is set.
        fieldOf(c);
        c->border = on;
        changed();
        return true;
    }
    if (is("background")) {
        fieldOf(c);
        c->background = on;
        changed();
        return true;
    }
    if (is("borderColor")) {
        fieldOf(c);
        c->borderColor = rgbFrom(toUint32(toNumber(*this, v)));
        changed();
        return true;
    }
    if (is("backgroundColor")) {
        fieldOf(c);
        c->backgroundColor = rgbFrom(toUint32(toNumber(*this, v)));
        changed();
        return true;
    }
    if (is("textColor")) {
        fieldOf(c).color = rgbFrom(toUint32(toNumber(*this, v)));
        changed();
        return true;
    }
    if (is("wordWrap")) {
        fieldOf(c).wordWrap = on;
        changed();
        return true;
    }
    if (is("multiline")) {
        fieldOf(c).multiline = on;
        changed();
        return true;
    }
    if (is("html")) {
        // html is stored on the clip, where readsMarkup prefers it over the definition's setting;
        // no redraw is asked for.
        c->html = on;
        return true;
    }
    if (is("condenseWhite")) {
        c->condenseWhite = on;
        return true;
    }
    if (is("embedFonts")) {
        fieldOf(c).useOutlines = on;
        changed();
        return true;
    }
    // password is stored as given, while selectable is stored inverted as noSelect.
    if (is("password") || is("selectable")) {
        (is("password") ? fieldOf(c).password : fieldOf(c).noSelect) = is("password") ? on : !on;
        changed();
        return true;
    }
    if (is("scroll")) {
        // Taken as a whole number; the line before it wraps round, so the lowest goes past the end.
        const int32_t line = int32_t(uint32_t(toInt32(toNumber(*this, v))) - 1u);
        const int32_t max = fieldLines(c).max;
        c->scroll = line < 0 ? 1 : line >= max ? max : line + 1;
        changed();
        return true;
    }
    // These are read-only: writing them is accepted and ignored.
    if (is("maxscroll") || is("bottomScroll")) return true;
    if (is("maxChars")) {
        // No number, or one that is no count of characters, is no limit.
        const double d = toNumber(*this, v);
        // For example, 100000 gives 65535, 10.7 gives 10, and 0.5 becomes 0, which is no limit.
        fieldOf(c).maxLength = uint16_t(std::isfinite(d) && d > 0 ? std::min(d, 65535.0) : 0);
        return true;
    }
    if (is("type")) {
        // Only the two names change it.
        const std::string t = toString(*this, v);
        if (sameName(t, "input", false)) fieldOf(c).readOnly = false;
        else if (sameName(t, "dynamic", false)) fieldOf(c).readOnly = true;
        return true;
    }
    if (is("autoSize")) {
        // The names are taken in any case; anything else but true means none.
        std::string a = v.type == Value::Bool ? (v.b ? "left" : "none") : toString(*this, v);
        c->autoSize = "none";
        for (const char* k : {"left", "right", "center"})
            if (sameName(a, k, false)) c->autoSize = k;
        // fitField returns at once when the result is none.
        fitField(c);
        return true;
    }
    return false;
}

// The text as drawn: system fonts on whole pixels, two pixels of gutter round it.
DeviceTextLayout Engine::fieldLayout(Clip* c) {
    const EditText& f = fieldDef(c);
    // A copy is laid out, so reparsing and masking never touch the stored definition.
    EditText shown = f;
    // Text a script gave is read again; the defined text keeps the styles it was read with.
    shown.paragraphs = c->textSet ? parseFieldText(c->text, c->textHtml, f, kShownFieldChars) : f.paragraphs;
    if (f.password) maskPassword(shown.paragraphs);
    const Font* own = movie_->font(f.fontId);
    // The usable width is the box width in whole pixels minus the 4-pixel gutter, floored at 0:
    // 2000 twips gives 100 pixels and then 96.
    const int inner = int(std::max<int64_t>(0, (int64_t(f.bounds.xMax) - f.bounds.xMin) / 20 - 4));
    return layoutDeviceText(shown, 1 / 20.0, inner,
                            [own](const EditText::Style& st, char32_t ch) { return deviceFaceFor(st, own, ch); });
}

// Scrolling by lines: the first line shown, the last that fits below it, and the highest first
// line that still fills the field.
Engine::FieldLines Engine::fieldLines(Clip* c) {
    const EditText& f = fieldDef(c);
    const DeviceTextLayout t = fieldLayout(c);
    // room is the box height in pixels minus the gutter.
    const double room = std::max(0.0, (double(f.bounds.yMax) - f.bounds.yMin) / 20 - 4);
    FieldLines out;
    const int32_t n = int32_t(std::min<size_t>(t.lines.size(), INT32_MAX));
    // An empty layout returns the default FieldLines.
    if (n == 0) return out;
    // max steps down from the last line while the tail still fits: with five 10-pixel lines and a
    // room of 26, the last two lines span 20 and fit, and the last three span 30 and do not, so
    // max is 4.
    out.max = n;
    while (out.max > 1 && t.lines[size_t(n - 1)].bottom - t.lines[size_t(out.max - 2)].top <= room) --out.max;
    // The stored scroll is clamped for reporting only; c->scroll itself is not changed.
    out.scroll = std::clamp(c->scroll, 1, out.max);
    out.bottom = out.scroll;
    const double top = t.lines[size_t(out.scroll - 1)].top;
    while (out.bottom < n && t.lines[size_t(out.bottom)].bottom - top <= room) ++out.bottom;
    out.textWidth = t.width;
    out.textHeight = t.height;
    // When layOutEmbedded succeeds, its extent replaces the device sizes and the last paragraph's
    // leading is kept; otherwise the device layout's sizes stand.
    if (f.useOutlines) {
        // Embedded glyphs measure by their own advances.
        EditText shown = f;
        shown.paragraphs = c->textSet ? parseFieldText(c->text, c->textHtml, f, kShownFieldChars) : f.paragraphs;
        Rect fitted;
        std::pair<double, double> extent;
        if (movie_->layOutEmbedded(shown, &fitted, &extent)) {
            out.textWidth = extent.first / 20;
            out.textHeight = extent.second / 20;
            if (!shown.paragraphs.empty()) out.trailingLeading = shown.paragraphs.back().leading / 20.0;
        }
    }
    return out;
}

// An auto-sized field takes the width of its text, anchored as it says.
void Engine::fitField(Clip* c) {
    if (c->autoSize == "none") return;
    EditText& f = fieldOf(c);
    // The text's extent (embedded glyphs measure by their own advances) and the gutter round it.
    const FieldLines l = fieldLines(c);
    // A field sized to embedded glyphs keeps the last line's leading below it.
    const double height = (l.textHeight + l.trailingLeading + 4) * 20.0;
    // Word-wrapped fields keep their width and only change height.
    if (!f.wordWrap) {
        const double width = (l.textWidth + 4) * 20.0;
        const double oldW = double(f.bounds.xMax) - f.bounds.xMin;
        // shift is how far the left edge moves: the whole difference for right and half of it for
        // center, so a 2000-twip field that shrinks to 1200 moves 800 or 400.
        const double shift = c->autoSize == "right" ? oldW - width : c->autoSize == "center" ? (oldW - width) / 2 : 0;
        // The field itself moves, so its position says where the box now starts.
        c->matrix.tx = std::clamp(c->matrix.tx + std::round(shift) * c->matrix.sx, -1e9, 1e9);
        c->matrix.ty = std::clamp(c->matrix.ty + std::round(shift) * c->matrix.r0, -1e9, 1e9);
        // The bounds are clamped to plus or minus 2^30 before being narrowed to int32.
        f.bounds.xMax = int32_t(std::clamp(std::lround(f.bounds.xMin + width), -(1L << 30), 1L << 30));
    }
    f.bounds.yMax = int32_t(std::clamp(std::lround(f.bounds.yMin + height), -(1L << 30), 1L << 30));
    changed();
}

// A field bound to a variable shows its value; the variable is set to the field's text if it
// has none yet.
// A field's variable belongs to the timeline it is on; a button is no timeline, so a field in a
// button's state takes the variable of the timeline the button is on.
Clip* Engine::variableScope(Clip* f) {
    Clip* scope = f->parent;
    while (scope && scope->kind == Clip::Button && scope->parent) scope = scope->parent;
    return scope;
}

// Returns the object that owns the variable and puts the member name in var; for example,
// "a.b.count" gives "count", and its owner is found from "a.b" as a clip target first, or else as
// the members a then b from the field's timeline.
Object* Engine::boundVariable(Clip* f, std::string& var, bool* onClip) {
    if (onClip) *onClip = true;
    if (f->kind != Clip::EditText || f->variable.empty() || !f->parent) return nullptr;
    const std::string& path = f->variable;
    var = path;
    Clip* scope = variableScope(f);
    auto split = path.find_last_of(":.");
    // A path with no separator names a member of the field's timeline itself.
    if (split == std::string::npos) return scope && scope->obj ? scope->obj : nullptr;
    var = path.substr(split + 1);
    const std::string head = path.substr(0, split);
    if (Clip* owner = resolveTarget(scope, head)) return owner->obj;
    // Not a clip: a chain of members from the field's timeline, ending at an object.
    if (!scope || !scope->obj || head.find_first_of(":/") != std::string::npos) return nullptr;
    Value at(scope->obj);
    for (size_t from = 0; from <= head.size();) {
        size_t dot = std::min(head.find('.', from), head.size());
        if (at.type != Value::Obj) return nullptr;
        try {
            at = getMember(at.o, head.substr(from, dot - from), at);
        } catch (...) {
            return nullptr;
        }
        from = dot + 1;
    }
    if (at.type != Value::Obj) return nullptr;
    if (onClip) *onClip = at.o->clip != nullptr;
    return at.o;
}

// A variable the field names that does not exist yet is made with the field's initial text,
// unless that is empty; the field then shows the variable.
void Engine::setTextVariable(Clip* f) {
    std::string var;
    Object* owner = boundVariable(f, var);
    if (!owner) return;
    // A variable that already exists is never overwritten; instead, the field takes its value.
    if (!hasProperty(owner, var)) {
        const std::u32string& initial = fieldDef(f).text;
        if (initial.empty()) return;
        set(owner, var, Value(toUtf8(initial)));
    }
    syncBoundField(f);
}

void Engine::updateBoundFields() {
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    // Clips that are not bound fields stop inside boundVariable.
    for (Clip* f : all) syncBoundField(f);
}

void Engine::syncBoundField(Clip* f) {
    std::string var;
    Object* owner = boundVariable(f, var);
    // A variable that does not exist leaves the field's text as it is.
    if (!owner || !hasProperty(owner, var)) return;
    Value v;
    try {
        v = getMember(owner, var, Value(owner));
    } catch (...) {
        return;
    }
    // undefined shows as empty text; other values go through toString.
    std::u32string t = utf8ToCodePointsBytewise(v.isUndefined() ? std::string() : toString(*this, v));
    // The redraw is only asked for when the text really differs, or when the field never had text
    // set.
    if (t != f->text || !f->textSet) {
        f->text = std::move(t);
        f->textSet = true;
        changed();
    }
}

// -- making and removing clips from scripts

Clip* Engine::attachClip(Clip* parent, uint16_t id, const std::string& name, int32_t depth, Object* init) {
    // Only sprites can hold attached clips.
    if (!parent || parent->kind != Clip::Sprite) return nullptr;
    Clip* c = newClip(parent, id, depth);
    c->name = name;
    c->dynamic = true;
    // The init object's enumerable properties are copied before the first frame and the
    // constructor run, so both can see them.
    if (init)
        for (auto& p : init->props)
            if (!(p.flags & kDontEnum)) set(c->obj, p.name, p.value);
    // Only sprites with a non-zero id run frame 0 and construct; every other clip is just marked
    // started.
    if (c->kind == Clip::Sprite && id) {
        // attachMovie runs the clip's first frame at once.
        c->started = true;
        c->frame = 0;
        applyFrameOps(c, 0, true);
        constructClip(c);
    } else {
        c->started = true;
    }
    // Load is only queued if the clip's object is still bound to this clip.
    if (c->obj && c->obj->clip == c) queue_.push_back({c, c->obj, {}, ev::Load});
    // Outside a running script, the queue runs at once; inside one, it is left for later.
    if (!ctx) runQueue();
    return c;
}

Clip* Engine::duplicateClip(Clip* src, const std::string& name, int32_t depth, Object* init) {
    if (!src || !src->parent) return nullptr;
    Clip* parent = src->parent;
    // Placing the copy on the source's own depth removes the source: what the copy takes is
    // taken first.
    const Matrix matrix = src->matrix;
    const ColorTransform cx = src->cx;
    const uint16_t ratio = src->ratio;
    const uint8_t blend = src->blend;
    const bool visible = src->visible;
    auto clipActions = src->clipActions;
    const double xscale = src->xscale, yscale = src->yscale, rotation = src->rotation;
    const bool transformKnown = src->transformKnown;
    // The drawing is copied deeply, so the copy and the source never share one.
    std::unique_ptr<Drawing> drawing = src->drawing ? std::make_unique<Drawing>(*src->drawing) : nullptr;
    Clip* c = newClip(parent, src->characterId, depth);
    // src is cleared because newClip may have destroyed the source.
    src = nullptr;
    c->name = name;
    c->dynamic = true;
    c->matrix = matrix;
    c->cx = cx;
    c->ratio = ratio;
    c->blend = blend;
    c->visible = visible;
    c->clipActions = std::move(clipActions);
    c->xscale = xscale;
    c->yscale = yscale;
    c->rotation = rotation;
    c->transformKnown = transformKnown;
    c->drawing = std::move(drawing);
    if (init && c->obj)
        for (auto& p : init->props)
            if (!(p.flags & kDontEnum)) set(c->obj, p.name, p.value);
    // Initialize and Construct run at once, and only for copies with clip actions, before frame 0
    // is applied.
    if (c->clipActions) {
        clipEvent(c, ev::Initialize, nullptr);
        clipEvent(c, ev::Construct, nullptr);
    }
    if (c->kind == Clip::Sprite) {
        c->started = true;
        c->frame = 0;
        applyFrameOps(c, 0, true);
    }
    // Load is queued but not run here, unlike in attachClip.
    if (c->obj) queue_.push_back({c, c->obj, {}, ev::Load});
    return c;
}

Clip* Engine::createTextField(Clip* parent, const std::string& name, int32_t depth, double x, double y, double w,
                              double h) {
    if (!parent || parent->kind != Clip::Sprite) return nullptr;
    // tw turns pixels into whole twips clamped to plus or minus 1e8, with non-finite values
    // becoming 0; width and height are taken as absolute values.
    auto tw = [](double v) { return std::isfinite(v) ? std::clamp(std::round(v * 20), -1e8, 1e8) : 0.0; };
    auto c = makeClip(parent, depth);
    c->kind = Clip::EditText;
    c->name = name;
    c->dynamic = true;
    c->started = true;
    c->field = std::make_shared<EditText>();
    c->field->bounds = Rect{0, int32_t(tw(std::abs(w))), 0, int32_t(tw(std::abs(h)))};
    c->field->height = 240;
    c->field->borderCorner = true;
    c->field->readOnly = true;
    c->matrix.tx = tw(x);
    c->matrix.ty = tw(y);
    Clip* raw = placeClip(std::move(c));
    raw->obj = newObject(textFieldProto);
    raw->obj->kind = Object::TextField;
    raw->obj->className = "TextField";
    // The field's listener list starts with the field itself.
    define(raw->obj, "_listeners", Value(newArray({Value(raw->obj)})));
    raw->obj->clip = raw;
    // tabIndex starts as undefined with flags 0, unlike the kDontEnum that sprites get in
    // setClipMember.
    if (version_ >= 6) define(raw->obj, "tabIndex", Value(), 0);
    changed();
    return raw;
}

Clip* Engine::attachBitmap(Clip* parent, Object* bitmap, int32_t depth, bool smooth) {
    // Only a BitmapData object can be attached; no Load event is queued and no queue is run.
    if (!parent || parent->kind != Clip::Sprite || !bitmap || bitmap->kind != Object::BitmapData) return nullptr;
    auto c = makeClip(parent, depth);
    c->kind = Clip::Other;
    c->dynamic = true;
    c->started = true;
    c->bitmap = bitmap;
    c->bitmapSmooth = smooth;
    Clip* raw = placeClip(std::move(c));
    changed();
    return raw;
}

const EditText& Engine::fieldDef(Clip* c) {
    // A clip with neither its own copy nor a definition gets one shared, empty, default EditText.
    static const EditText none;
    if (c->field) return *c->field;
    const EditText* et = movie_->editText(c->characterId);
    return et ? *et : none;
}

// The clip's own html setting wins over the definition's.
bool Engine::readsMarkup(Clip* c) { return c->html.value_or(fieldDef(c).html); }

EditText& Engine::fieldOf(Clip* c) {
    // The first write copies the definition into the clip, and its laidOut state is cleared so the
    // copy does not carry the definition's.
    if (!c->field) {
        c->field = std::make_shared<EditText>();
        if (const EditText* et = movie_->editText(c->characterId)) *c->field = *et;
        c->field->laidOut.reset();
    }
    return *c->field;
}

Drawing& Engine::drawing(Clip* c) {
    // A drawing is made empty on first use.
    if (!c->drawing) c->drawing = std::make_unique<Drawing>();
    return *c->drawing;
}

void Engine::setMask(Clip* c, Clip* mask) {
    // c's current mask is unlinked from both sides first.
    if (c->maskClip) c->maskClip->maskedClip = nullptr;
    c->maskClip = nullptr;
    // A null mask on a masked clip also unlinks it from the clip it masks.
    if (!mask && c->maskedClip) {
        // Ending a clip's masking from either side ends it.
        c->maskedClip->maskClip = nullptr;
        c->maskedClip = nullptr;
    }
    // A clip in a mask set by a script is no longer a mask placed by the timeline.
    if (mask && mask != c) {
        c->isClipper = false;
        c->clipDepth = 0;
        mask->isClipper = false;
        mask->clipDepth = 0;
    }
    // A clip cannot mask itself: with mask equal to c, only the unlinking above happens.
    if (mask && mask != c) {
        // The new mask leaves any clip it was masking before.
        if (mask->maskedClip) mask->maskedClip->maskClip = nullptr;
        mask->maskedClip = c;
        c->maskClip = mask;
    }
    changed();
}

}  // namespace platform::swf::script
