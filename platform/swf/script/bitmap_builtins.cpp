// flash.display.BitmapData: pictures scripts make pixel by pixel, shown by attachBitmap and
// bitmap fills. Pixels are kept premultiplied, as the renderer takes them; a frame drawn keeps
// the pixels it showed, and the next change copies them first.

#include "platform/swf/script/bitmap_internal.h"
#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

void charge(Engine& e, uint64_t pixels) {
    uint64_t cost = pixels / 64;
    if (cost >= e.actionsLeft) {
        e.actionsLeft = 0;
        throw ScriptAbort{"script ran too long"};
    }
    e.actionsLeft -= cost;
}

DecodedPixels& writable(Engine& e, Object* o) {
    if (o->pixels.use_count() > 1) {
        charge(e, o->pixels->argb.size());
        o->pixels = e.newPixels(o->pixels->width, o->pixels->height, &o->pixels->argb);
    }
    e.changed();
    return *o->pixels;
}

namespace {

constexpr int64_t kMaxSide = 2880;

uint32_t unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto ch = [&](int s) { return std::min(255u, (((p >> s) & 255) * 255 + a / 2) / a); };
    return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}
// `src` (premultiplied) over `dst` (premultiplied).
uint32_t over(uint32_t src, uint32_t dst) {
    uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        uint32_t v = ((src >> s) & 255) + (((dst >> s) & 255) * (255 - a) + 127) / 255;
        out |= std::min(255u, v) << s;
    }
    return out;
}

// A rectangle in whole pixels, cut to the bitmap.
struct Area {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};
Area readRect(Engine& e, const Value& v) {
    Area r;
    Object* o = self(v);
    if (!o) return r;
    auto g = [&](const char* n) { return toInteger(std::floor(toNumber(e, e.getMember(o, n, v)))); };
    r.x0 = g("x");
    r.y0 = g("y");
    r.x1 = r.x0 + std::max<int64_t>(0, g("width"));
    r.y1 = r.y0 + std::max<int64_t>(0, g("height"));
    return r;
}
Area clip(Area r, const DecodedPixels& px) {
    r.x0 = std::clamp<int64_t>(r.x0, 0, px.width);
    r.x1 = std::clamp<int64_t>(r.x1, 0, px.width);
    r.y0 = std::clamp<int64_t>(r.y0, 0, px.height);
    r.y1 = std::clamp<int64_t>(r.y1, 0, px.height);
    return r;
}
bool readPoint(Engine& e, const Value& v, int64_t& x, int64_t& y) {
    Object* o = self(v);
    if (!o) return false;
    x = toInteger(std::floor(toNumber(e, e.getMember(o, "x", v))));
    y = toInteger(std::floor(toNumber(e, e.getMember(o, "y", v))));
    return true;
}
// A colour given by a script as the stored pixel of a bitmap with or without alpha.
uint32_t stored(const Object* o, double argb) {
    uint32_t c = toUint32(argb);
    if (!o->transparent) c |= 0xFF000000u;
    return premultiply(c);
}

Value bdCtor(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return {};
    o->kind = Object::BitmapData;
    o->className = "BitmapData";
    int64_t w = toInteger(num(e, a, 0)), h = toInteger(num(e, a, 1));
    o->transparent = a.size() < 3 || toBoolean(a[2], e.version());
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return {};
    double fill = a.size() > 3 ? num(e, a, 3) : 4294967295.0;
    charge(e, uint64_t(w) * uint64_t(h));
    o->pixels = e.newPixels(uint32_t(w), uint32_t(h), nullptr);
    if (o->pixels) std::fill(o->pixels->argb.begin(), o->pixels->argb.end(), stored(o, fill));
    return {};
}
Value bdWidth(Engine&, const Value& s, Args) {
    Object* o = bitmapOf(s);
    return o ? Value(double(o->pixels->width)) : Value(-1);
}
Value bdHeight(Engine&, const Value& s, Args) {
    Object* o = bitmapOf(s);
    return o ? Value(double(o->pixels->height)) : Value(-1);
}
Value bdTransparent(Engine&, const Value& s, Args) {
    Object* o = bitmapOf(s);
    return o ? Value(o->transparent) : Value(-1);
}
Value bdRectangle(Engine& e, const Value& s, Args) {
    Object* o = bitmapOf(s);
    if (!o) return Value(-1);
    Object* r = e.newObject(e.rectangleProto);
    e.set(r, "x", Value(0));
    e.set(r, "y", Value(0));
    e.set(r, "width", Value(double(o->pixels->width)));
    e.set(r, "height", Value(double(o->pixels->height)));
    return Value(r);
}
bool at(Engine& e, Args a, const DecodedPixels& px, size_t& index) {
    double x = std::floor(num(e, a, 0)), y = std::floor(num(e, a, 1));
    if (!(x >= 0 && y >= 0 && x < px.width && y < px.height)) return false;
    index = size_t(y) * px.width + size_t(x);
    return true;
}
Value bdGetPixel(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    size_t i;
    if (!o || !at(e, a, *o->pixels, i)) return Value(0);
    return Value(double(unpremultiply(o->pixels->argb[i]) & 0xFFFFFF));
}
Value bdGetPixel32(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    size_t i;
    if (!o || !at(e, a, *o->pixels, i)) return Value(0);
    return Value(double(int32_t(unpremultiply(o->pixels->argb[i]))));
}
Value bdSetPixel(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    size_t i;
    if (!o || !at(e, a, *o->pixels, i)) return {};
    DecodedPixels& px = writable(e, o);
    uint32_t old = unpremultiply(px.argb[i]);
    px.argb[i] = premultiply((old & 0xFF000000u) | (toUint32(num(e, a, 2)) & 0xFFFFFF));
    return {};
}
Value bdSetPixel32(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    size_t i;
    if (!o || !at(e, a, *o->pixels, i)) return {};
    writable(e, o).argb[i] = stored(o, num(e, a, 2));
    return {};
}
Value bdFillRect(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    Area r = clip(readRect(e, arg(a, 0)), *o->pixels);
    if (r.empty()) return {};
    uint32_t c = stored(o, num(e, a, 1));
    charge(e, uint64_t(r.x1 - r.x0) * uint64_t(r.y1 - r.y0));
    DecodedPixels& px = writable(e, o);
    for (int64_t y = r.y0; y < r.y1; ++y)
        std::fill(px.argb.begin() + y * px.width + r.x0, px.argb.begin() + y * px.width + r.x1, c);
    return {};
}
// copyPixels(source, sourceRect, destPoint[, alphaBitmap, alphaPoint, mergeAlpha])
Value bdCopyPixels(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    Object* src = bitmapOf(arg(a, 0));
    int64_t dx, dy;
    if (!o || !src || !readPoint(e, arg(a, 2), dx, dy)) return {};
    Area r = readRect(e, arg(a, 1));
    Object* alpha = bitmapOf(arg(a, 3));
    int64_t ax = 0, ay = 0;
    if (alpha && !readPoint(e, arg(a, 4), ax, ay)) ax = ay = 0;
    bool merge = a.size() > 5 && toBoolean(a[5], e.version());
    // Getters run while the arguments were read may have disposed or remade the bitmaps.
    if (!o->pixels || !src->pixels || (alpha && !alpha->pixels)) return {};
    r = clip(r, *src->pixels);
    if (r.empty()) return {};
    charge(e, uint64_t(r.x1 - r.x0) * uint64_t(r.y1 - r.y0));
    // Read from a copy: the source may be this bitmap.
    std::shared_ptr<const DecodedPixels> from = src->pixels;
    std::shared_ptr<const DecodedPixels> mask = alpha ? alpha->pixels : nullptr;
    DecodedPixels& px = writable(e, o);
    for (int64_t y = r.y0; y < r.y1; ++y) {
        int64_t ty = dy + (y - r.y0);
        if (ty < 0 || ty >= px.height) continue;
        for (int64_t x = r.x0; x < r.x1; ++x) {
            int64_t tx = dx + (x - r.x0);
            if (tx < 0 || tx >= px.width) continue;
            uint32_t p = from->argb[size_t(y) * from->width + size_t(x)];
            if (!src->transparent) p |= 0xFF000000u;
            if (mask) {
                int64_t mx = ax + (x - r.x0), my = ay + (y - r.y0);
                uint32_t m = 0;
                if (mx >= 0 && my >= 0 && mx < mask->width && my < mask->height)
                    m = mask->argb[size_t(my) * mask->width + size_t(mx)] >> 24;
                uint32_t scaled = 0;
                for (int sh = 0; sh < 32; sh += 8) scaled |= ((((p >> sh) & 255) * m + 127) / 255) << sh;
                p = scaled;
            }
            uint32_t& d = px.argb[size_t(ty) * px.width + size_t(tx)];
            // A bitmap without alpha cannot take the source's: it is laid over what is there.
            if (merge || !o->transparent) p = over(p, d);
            d = p;
        }
    }
    return {};
}
Value bdClone(Engine& e, const Value& s, Args) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    Object* n = e.newObject(e.bitmapDataProto);
    n->kind = Object::BitmapData;
    n->className = "BitmapData";
    n->transparent = o->transparent;
    charge(e, o->pixels->argb.size());
    n->pixels = e.newPixels(o->pixels->width, o->pixels->height, &o->pixels->argb);
    return Value(n);
}
Value bdDispose(Engine& e, const Value& s, Args) {
    if (Object* o = bitmapOf(s)) {
        o->pixels.reset();
        e.changed();
    }
    return {};
}
// A number a script gives for a matrix or transform member: missing is `missing`, NaN is 0.
double member(Engine& e, Object* o, const char* n, double missing, double limit) {
    Value v = e.getMember(o, n, Value(o));
    if (v.isUndefined()) return missing;
    double d = toNumber(e, v);
    return std::isnan(d) ? 0.0 : clampNumber(d, -limit, limit);
}
// A matrix object (a, b, c, d, tx, ty; translation in pixels) as bitmap pixels in twips.
Matrix readMatrix(Engine& e, const Value& v) {
    Matrix m;
    Object* o = self(v);
    if (!o) return m;
    m.sx = member(e, o, "a", 1, 1e6);
    m.r0 = member(e, o, "b", 0, 1e6);
    m.r1 = member(e, o, "c", 0, 1e6);
    m.sy = member(e, o, "d", 1, 1e6);
    m.tx = member(e, o, "tx", 0, 1e7) * 20;
    m.ty = member(e, o, "ty", 0, 1e7) * 20;
    return m;
}
ColorTransform readColorTransform(Engine& e, const Value& v) {
    ColorTransform cx;
    Object* o = self(v);
    if (!o) return cx;
    auto mult = [&](const char* n) { return int16_t(std::lround(member(e, o, n, 1, 127) * 256)); };
    auto add = [&](const char* n) { return int16_t(std::lround(member(e, o, n, 0, 32767))); };
    cx.mr = mult("redMultiplier");
    cx.mg = mult("greenMultiplier");
    cx.mb = mult("blueMultiplier");
    cx.ma = mult("alphaMultiplier");
    cx.ar = add("redOffset");
    cx.ag = add("greenOffset");
    cx.ab = add("blueOffset");
    cx.aa = add("alphaOffset");
    return cx;
}
// A blend mode by name or number as the renderer counts them (0 and 1 both normal).
// draw(source[, matrix, colorTransform, blendMode, clipRect, smoothing]): a clip as it looks
// itself (not moved, tinted or hidden by its placing) or another bitmap, drawn over the pixels.
Value bdDraw(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    PictureDrawer* drawer = e.drawer();
    if (!drawer) {
        e.warn("BitmapData.draw: nothing here draws pictures");
        return {};
    }
    Matrix at = readMatrix(e, arg(a, 1));
    bool smooth = a.size() > 5 && toBoolean(a[5], e.version());
    std::optional<DisplayObject> content;
    if (Object* src = bitmapOf(arg(a, 0))) {
        DisplayObject d;
        d.drawing = bitmapShape(src->pixels, smooth);
        d.matrix = at;
        content = std::move(d);
    } else if (Clip* c = e.clipOf(arg(a, 0))) {
        content = e.drawnContent(c, at);
    }
    if (!content) return {};
    content->colorTransform = readColorTransform(e, arg(a, 2));
    content->blendMode = readBlend(e, arg(a, 3));
    Area r{0, 0, INT64_MAX, INT64_MAX};
    if (self(arg(a, 4))) r = readRect(e, a[4]);
    if (!o->pixels) return {};  // a getter above may have disposed it
    r = clip(r, *o->pixels);
    if (r.empty()) return {};
    // Drawing a scene costs more than copying pixels: a pixel is a quarter of an action.
    charge(e, uint64_t(r.x1 - r.x0) * uint64_t(r.y1 - r.y0) * 16);
    DecodedPixels& px = writable(e, o);
    drawer->draw(*content, px, int(r.x0), int(r.y0), int(r.x1), int(r.y1), smooth);
    if (!o->transparent)
        for (uint32_t& p : px.argb) p |= 0xFF000000u;
    return {};
}

// BitmapData.loadBitmap(name): a new bitmap holding a copy of the picture exported under `name`.
Value bdLoadBitmap(Engine& e, const Value&, Args a) {
    uint16_t id = e.movie().exportedId(toString(e, arg(a, 0)));
    PictureDrawer* drawer = id ? e.drawer() : nullptr;
    if (!drawer) return {};
    std::optional<DecodedPixels> pic = drawer->bitmap(id);
    if (!pic || pic->width == 0 || pic->height == 0 || pic->width > kMaxSide || pic->height > kMaxSide) return {};
    charge(e, pic->argb.size());
    Object* n = e.newObject(e.bitmapDataProto);
    n->kind = Object::BitmapData;
    n->className = "BitmapData";
    n->transparent = true;
    n->pixels = e.newPixels(pic->width, pic->height, &pic->argb);
    return Value(n);
}

// The source bitmap, its rectangle cut to it and the destination corner of threshold and
// paletteMap; false when one is missing.
struct Transfer {
    Object* src = nullptr;
    Area area;
    int64_t dx = 0, dy = 0;
};
bool readTransfer(Engine& e, Args a, Transfer& t) {
    t.src = bitmapOf(arg(a, 0));
    if (!t.src || !readPoint(e, arg(a, 2), t.dx, t.dy)) return false;
    t.area = readRect(e, arg(a, 1));
    return !t.area.empty();
}
// Calls `f(source pixel, destination pixel)` (both straight, not premultiplied) for each pixel
// of the area that lands inside the destination; `f` gives the new destination pixel.
template <typename F> void transfer(Engine& e, Object* o, const Transfer& t, F f) {
    // Scripts run while the arguments were read may have disposed or remade either bitmap.
    if (!o->pixels || !t.src->pixels) return;
    const Area area = clip(t.area, *t.src->pixels);
    if (area.empty()) return;
    charge(e, uint64_t(area.x1 - area.x0) * uint64_t(area.y1 - area.y0));
    std::shared_ptr<const DecodedPixels> from = t.src->pixels;  // the source may be this bitmap
    DecodedPixels& px = writable(e, o);
    for (int64_t y = area.y0; y < area.y1; ++y) {
        int64_t ty = t.dy + (y - area.y0);
        if (ty < 0 || ty >= px.height) continue;
        for (int64_t x = area.x0; x < area.x1; ++x) {
            int64_t tx = t.dx + (x - area.x0);
            if (tx < 0 || tx >= px.width) continue;
            uint32_t sp = unpremultiply(from->argb[size_t(y) * from->width + size_t(x)]);
            uint32_t& d = px.argb[size_t(ty) * px.width + size_t(tx)];
            uint32_t out = f(sp, unpremultiply(d));
            if (!o->transparent) out |= 0xFF000000u;
            d = premultiply(out);
        }
    }
}

// threshold(source, rect, point, operation, threshold[, color, mask, copySource]): pixels whose
// masked value passes the test against the masked threshold become `color`, the others stay or
// are copied from the source; answers how many passed.
Value bdThreshold(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    Transfer t;
    if (!o || !readTransfer(e, a, t)) return Value(0);
    const std::string op = toString(e, arg(a, 3));
    static const char* const ops[] = {"<", "<=", ">", ">=", "==", "!="};
    int which = -1;
    for (int i = 0; i < 6; ++i)
        if (op == ops[i]) which = i;
    if (which < 0) return Value(0);
    const uint32_t mask = a.size() > 6 ? toUint32(num(e, a, 6)) : 0xFFFFFFFFu;
    const uint32_t limit = toUint32(num(e, a, 4)) & mask;
    const uint32_t color = a.size() > 5 ? toUint32(num(e, a, 5)) : 0;
    const bool copy = a.size() > 7 && toBoolean(a[7], e.version());
    double passed = 0;
    transfer(e, o, t, [&](uint32_t src, uint32_t dst) {
        uint32_t v = src & mask;
        bool hit = which == 0   ? v < limit
                   : which == 1 ? v <= limit
                   : which == 2 ? v > limit
                   : which == 3 ? v >= limit
                   : which == 4 ? v == limit
                                : v != limit;
        if (hit) {
            passed += 1;
            return color;
        }
        return copy ? src : dst;
    });
    return Value(passed);
}

// paletteMap(source, rect, point[, red, green, blue, alpha]): each channel of a pixel looks up a
// 32-bit value in its list (256 entries), and the four values are added up; a channel without a
// list keeps its value.
Value bdPaletteMap(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    Transfer t;
    if (!o || !readTransfer(e, a, t)) return {};
    // red, green, blue, alpha: by shift 16, 8, 0, 24
    const int shifts[4] = {16, 8, 0, 24};
    std::vector<uint32_t> table[4];
    for (int c = 0; c < 4; ++c) {
        table[c].resize(256);
        Object* list = self(arg(a, size_t(3 + c)));
        for (uint32_t i = 0; i < 256; ++i) {
            if (list && list->kind == Object::Array)
                table[c][i] = i < list->elems.size() ? toUint32(toNumber(e, list->elems[i])) : 0;
            else table[c][i] = i << shifts[c];
        }
    }
    transfer(e, o, t, [&](uint32_t src, uint32_t) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) out += table[c][(src >> shifts[c]) & 255];
        return out;
    });
    return {};
}

// A rectangle object of the geometry package.
Value rectangleValue(Engine& e, double x, double y, double w, double h) {
    Object* r = e.newObject(e.rectangleProto);
    e.set(r, "x", Value(x));
    e.set(r, "y", Value(y));
    e.set(r, "width", Value(w));
    e.set(r, "height", Value(h));
    return Value(r);
}
// Calls `f(straight pixel)` for each pixel of `r` (cut to the bitmap); `f` gives the new one.
template <typename F> void eachPixel(Engine& e, Object* o, Area r, F f) {
    r = clip(r, *o->pixels);
    if (r.empty()) return;
    charge(e, uint64_t(r.x1 - r.x0) * uint64_t(r.y1 - r.y0));
    DecodedPixels& px = writable(e, o);
    for (int64_t y = r.y0; y < r.y1; ++y)
        for (int64_t x = r.x0; x < r.x1; ++x) {
            uint32_t& d = px.argb[size_t(y) * px.width + size_t(x)];
            uint32_t out = f(unpremultiply(d));
            if (!o->transparent) out |= 0xFF000000u;
            d = premultiply(out);
        }
}
// colorTransform(rect, colorTransform): each channel times its multiplier plus its offset.
Value bdColorTransform(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    Area r = readRect(e, arg(a, 0));
    ColorTransform cx = readColorTransform(e, arg(a, 1));
    if (!o->pixels) return {};
    eachPixel(e, o, r, [&](uint32_t p) {
        Rgba c = cx.apply(Rgba{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        return (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
    });
    return {};
}
// scroll(x, y): the picture moves by whole pixels; what it uncovers keeps its old pixels.
Value bdScroll(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    const double fx = num(e, a, 0), fy = num(e, a, 1);
    if (!o->pixels) return {};
    const int64_t w = o->pixels->width, h = o->pixels->height;
    const int64_t dx = std::isfinite(fx) ? std::clamp<int64_t>(toInteger(fx), -w, w) : 0;
    const int64_t dy = std::isfinite(fy) ? std::clamp<int64_t>(toInteger(fy), -h, h) : 0;
    if ((dx == 0 && dy == 0) || std::abs(dx) >= w || std::abs(dy) >= h) return {};
    charge(e, uint64_t(w) * uint64_t(h));
    std::shared_ptr<const DecodedPixels> from = o->pixels;
    DecodedPixels& px = writable(e, o);
    std::vector<uint32_t> old = from->argb;
    for (int64_t y = std::max<int64_t>(0, dy); y < std::min(h, h + dy); ++y)
        for (int64_t x = std::max<int64_t>(0, dx); x < std::min(w, w + dx); ++x)
            px.argb[size_t(y * w + x)] = old[size_t((y - dy) * w + (x - dx))];
    return {};
}
// merge(source, rect, point, redMult, greenMult, blueMult, alphaMult): each channel moves from
// this bitmap's towards the source's by mult/256.
Value bdMerge(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    Transfer t;
    if (!o || !readTransfer(e, a, t)) return {};
    int64_t m[4];
    for (size_t i = 0; i < 4; ++i) {
        double v = num(e, a, 3 + i);
        m[i] = std::isfinite(v) ? std::clamp<int64_t>(toInteger(v), 0, 256) : 0;
    }
    transfer(e, o, t, [&](uint32_t sp, uint32_t dp) {
        static const int shifts[4] = {16, 8, 0, 24};
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            int64_t sv = (sp >> shifts[c]) & 255, dv = (dp >> shifts[c]) & 255;
            out |= uint32_t(std::clamp<int64_t>((sv * m[c] + dv * (256 - m[c])) / 256, 0, 255)) << shifts[c];
        }
        return out;
    });
    return {};
}
// copyChannel(source, rect, point, sourceChannel, destChannel): channels 1 red, 2 green, 4 blue,
// 8 alpha; one channel each.
Value bdCopyChannel(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    Transfer t;
    if (!o || !readTransfer(e, a, t)) return {};
    auto shiftOf = [&](size_t i) {
        switch (toUint32(num(e, a, i))) {
        case 1: return 16;
        case 2: return 8;
        case 4: return 0;
        case 8: return 24;
        default: return -1;
        }
    };
    const int from = shiftOf(3), to = shiftOf(4);
    if (from < 0 || to < 0) return {};
    transfer(e, o, t, [&](uint32_t sp, uint32_t dp) {
        uint32_t v = (sp >> from) & 255;
        return (dp & ~(255u << to)) | (v << to);
    });
    return {};
}
// floodFill(x, y, color): the pixels of the start pixel's value joined to it side by side take
// the colour.
Value bdFloodFill(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    const double fx = num(e, a, 0), fy = num(e, a, 1);
    const uint32_t c = stored(o, num(e, a, 2));
    if (!o->pixels || !std::isfinite(fx) || !std::isfinite(fy)) return {};
    const int64_t w = o->pixels->width, h = o->pixels->height, x0 = toInteger(fx), y0 = toInteger(fy);
    if (x0 < 0 || y0 < 0 || x0 >= w || y0 >= h) return {};
    const uint32_t was = o->pixels->argb[size_t(y0 * w + x0)];
    if (was == c) return {};
    DecodedPixels& px = writable(e, o);
    std::vector<std::pair<int64_t, int64_t>> todo{{x0, y0}};
    uint64_t done = 0;
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        uint32_t& d = px.argb[size_t(y * w + x)];
        if (d != was) continue;
        d = c;
        if (++done % 4096 == 0) charge(e, 4096);
        if (x > 0) todo.push_back({x - 1, y});
        if (x + 1 < w) todo.push_back({x + 1, y});
        if (y > 0) todo.push_back({x, y - 1});
        if (y + 1 < h) todo.push_back({x, y + 1});
    }
    return {};
}
// getColorBoundsRect(mask, color[, findColor]): the smallest rectangle holding every pixel whose
// masked value is (or with findColor false, is not) the colour; empty when none is.
Value bdColorBounds(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    const uint32_t mask = toUint32(num(e, a, 0)), color = toUint32(num(e, a, 1));
    const bool find = a.size() < 3 || toBoolean(a[2], e.version());
    if (!o->pixels) return {};
    const DecodedPixels& px = *o->pixels;
    charge(e, uint64_t(px.width) * px.height);
    int64_t x0 = px.width, y0 = px.height, x1 = -1, y1 = -1;
    for (int64_t y = 0; y < px.height; ++y)
        for (int64_t x = 0; x < px.width; ++x) {
            uint32_t p = unpremultiply(px.argb[size_t(y) * px.width + size_t(x)]);
            if (!o->transparent) p |= 0xFF000000u;
            if (((p & mask) == (color & mask)) != find) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return rectangleValue(e, 0, 0, 0, 0);
    return rectangleValue(e, double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1));
}
// hitTest(firstPoint, firstAlphaThreshold, secondObject[, secondPoint, secondAlphaThreshold]):
// whether a pixel of at least the threshold's alpha lies at a point, in a rectangle, or where a
// second bitmap (placed at its point) has one of at least its own threshold.
Value bdHitTest(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    int64_t fx, fy;
    if (!o || !readPoint(e, arg(a, 0), fx, fy)) return Value(false);
    const uint32_t t1 = std::min<uint32_t>(255, toUint32(num(e, a, 1)));
    Object* second = self(arg(a, 2));
    if (!second) return Value(false);
    auto alphaAt = [](const Object* b, int64_t x, int64_t y) -> int64_t {
        const DecodedPixels& px = *b->pixels;
        if (x < 0 || y < 0 || x >= px.width || y >= px.height) return -1;
        return b->transparent ? px.argb[size_t(y) * px.width + size_t(x)] >> 24 : 255;
    };
    if (Object* other = bitmapOf(arg(a, 2))) {
        int64_t sx = 0, sy = 0;
        if (!readPoint(e, arg(a, 3), sx, sy)) sx = sy = 0;
        const uint32_t t2 = std::min<uint32_t>(255, toUint32(num(e, a, 4)));
        if (!o->pixels || !other->pixels) return Value(false);
        Area r{std::max(fx, sx), std::max(fy, sy), std::min<int64_t>(fx + o->pixels->width, sx + other->pixels->width),
               std::min<int64_t>(fy + o->pixels->height, sy + other->pixels->height)};
        if (r.empty()) return Value(false);
        charge(e, uint64_t(r.x1 - r.x0) * uint64_t(r.y1 - r.y0));
        for (int64_t y = r.y0; y < r.y1; ++y)
            for (int64_t x = r.x0; x < r.x1; ++x)
                if (alphaAt(o, x - fx, y - fy) >= int64_t(t1) && alphaAt(other, x - sx, y - sy) >= int64_t(t2))
                    return Value(true);
        return Value(false);
    }
    if (e.hasProperty(second, "width")) {
        Area r = readRect(e, arg(a, 2));
        if (!o->pixels) return Value(false);
        r = clip(Area{r.x0 - fx, r.y0 - fy, r.x1 - fx, r.y1 - fy}, *o->pixels);
        if (r.empty()) return Value(false);
        charge(e, uint64_t(r.x1 - r.x0) * uint64_t(r.y1 - r.y0));
        for (int64_t y = r.y0; y < r.y1; ++y)
            for (int64_t x = r.x0; x < r.x1; ++x)
                if (alphaAt(o, x, y) >= int64_t(t1)) return Value(true);
        return Value(false);
    }
    int64_t px, py;
    if (!readPoint(e, arg(a, 2), px, py) || !o->pixels) return Value(false);
    return Value(alphaAt(o, px - fx, py - fy) >= int64_t(t1));
}
// compare(other): 0 for the same pixels, -3 or -4 for another width or height, else a bitmap
// of the differences: where the colours differ, this one's minus the other's (opaque); where
// only the alpha differs, white with the alpha's difference.
Value bdCompare(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    Object* other = bitmapOf(arg(a, 0));
    if (!o) return Value(-2);
    if (!other) return Value(-1);
    const DecodedPixels& p1 = *o->pixels;
    const DecodedPixels& p2 = *other->pixels;
    if (p1.width != p2.width) return Value(-3);
    if (p1.height != p2.height) return Value(-4);
    charge(e, uint64_t(p1.width) * p1.height);
    std::vector<uint32_t> diff(p1.argb.size(), 0);
    bool any = false;
    for (size_t i = 0; i < p1.argb.size(); ++i) {
        uint32_t x = unpremultiply(p1.argb[i]), y = unpremultiply(p2.argb[i]);
        if (!o->transparent) x |= 0xFF000000u;
        if (!other->transparent) y |= 0xFF000000u;
        if (x == y) continue;
        any = true;
        if ((x & 0xFFFFFF) != (y & 0xFFFFFF)) {
            uint32_t d = 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8) d |= ((((x >> sh) & 255) - ((y >> sh) & 255)) & 255) << sh;
            diff[i] = d;
        } else {
            diff[i] = premultiply((((x >> 24) - (y >> 24)) & 255) << 24 | 0xFFFFFF);
        }
    }
    if (!any) return Value(0);
    Object* n = e.newObject(e.bitmapDataProto);
    n->kind = Object::BitmapData;
    n->className = "BitmapData";
    n->transparent = true;
    n->pixels = e.newPixels(p1.width, p1.height, &diff);
    return Value(n);
}

// pixelDissolve(source, sourceRect, destPoint[, seed, count, fillColor]): `count` pixels of the
// area, in an order the seed picks, take the source's pixel, or `fillColor` when the source is
// this bitmap. Returns the seed that goes on from there.
Value bdPixelDissolve(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    Object* src = bitmapOf(arg(a, 0));
    int64_t dx, dy;
    if (!o || !src || !readPoint(e, arg(a, 2), dx, dy)) return Value(0);
    Area r = readRect(e, arg(a, 1));
    const double seedArg = num(e, a, 3), countArg = num(e, a, 4);
    const uint32_t fill = toUint32(num(e, a, 5));
    if (!o->pixels || !src->pixels) return Value(0);  // disposed while the arguments were read
    r = clip(r, *src->pixels);
    if (r.empty()) return Value(0);
    const uint64_t w = uint64_t(r.x1 - r.x0), n = w * uint64_t(r.y1 - r.y0);
    // The order: a full-period walk over the next power of two, indices past the area skipped.
    uint64_t mask = 1;
    while (mask < n) mask <<= 1;
    --mask;
    uint64_t at = uint64_t(toInteger(std::isfinite(seedArg) ? seedArg : 0)) & mask;
    // The pixel the walk starts on is taken besides the `count` it steps to.
    const double wanted = std::isfinite(countArg) ? std::floor(countArg) + 1 : 0;
    const uint64_t count = wanted <= 1 ? 0 : wanted >= double(n) ? n : uint64_t(wanted);
    charge(e, 2 * count);
    const bool self = src == o;
    const uint32_t fillPixel = stored(o, double(fill));
    std::shared_ptr<const DecodedPixels> from = src->pixels;
    DecodedPixels& px = writable(e, o);
    for (uint64_t done = 0; done < count; at = (at * 5 + 1) & mask) {
        if (at >= n) continue;
        ++done;
        const int64_t x = r.x0 + int64_t(at % w), y = r.y0 + int64_t(at / w);
        const int64_t tx = dx + (x - r.x0), ty = dy + (y - r.y0);
        if (tx < 0 || ty < 0 || tx >= px.width || ty >= px.height) continue;
        uint32_t& d = px.argb[size_t(ty) * px.width + size_t(tx)];
        if (self) {
            d = fillPixel;
            continue;
        }
        uint32_t p = from->argb[size_t(y) * from->width + size_t(x)];
        if (!src->transparent) p |= 0xFF000000u;
        // A bitmap without alpha cannot take the source's: it is laid over what is there.
        d = o->transparent ? p : over(p, d);
    }
    return Value(double(at));
}

// The area a filter's result covers for `r`: r grown by how far the filter reaches.
Area filterArea(Engine& e, Area r, const Filter& f) {
    if (PictureDrawer* drawer = e.drawer()) {
        const PictureDrawer::Reach m = drawer->filterReach(f);
        r.x0 -= m.left, r.y0 -= m.top, r.x1 += m.right, r.y1 += m.bottom;
    }
    return r;
}

// generateFilterRect(sourceRect, filter): the rectangle applyFilter changes for that source.
Value bdGenerateFilterRect(Engine& e, const Value& s, Args a) {
    if (!bitmapOf(s) || !self(arg(a, 0))) return {};
    Area r = readRect(e, a[0]);
    if (std::optional<Filter> f = readFilter(e, arg(a, 1))) r = filterArea(e, r, *f);
    return rectangleValue(e, double(r.x0), double(r.y0), double(r.x1 - r.x0), double(r.y1 - r.y0));
}

// applyFilter(source, sourceRect, destPoint, filter): the filtered pixels of the source's rectangle
// (what lies outside it counts as transparent) replace this bitmap's over the area the result
// covers, placed at destPoint. 0 when applied, -1 when an argument is wrong.
Value bdApplyFilter(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    Object* src = bitmapOf(arg(a, 0));
    int64_t dx, dy;
    if (!o || !src || !self(arg(a, 1)) || !readPoint(e, arg(a, 2), dx, dy)) return Value(-1.0);
    Area r = readRect(e, a[1]);
    std::optional<Filter> f = readFilter(e, arg(a, 3));
    PictureDrawer* drawer = e.drawer();
    if (!f || !drawer) {
        if (f) e.warn("BitmapData.applyFilter: nothing here draws pictures");
        return Value(-1.0);
    }
    if (!o->pixels || !src->pixels) return Value(-1.0);
    // Only the source's own pixels feed the filter; the rest of the rectangle is transparent.
    const Area in = clip(r, *src->pixels);
    if (in.empty()) return Value(0.0);
    dx += in.x0 - r.x0, dy += in.y0 - r.y0;
    const Area out = filterArea(e, in, *f);
    const int64_t w = out.x1 - out.x0, h = out.y1 - out.y0;
    charge(e, uint64_t(w) * uint64_t(h) * 16);
    DecodedPixels layer;
    layer.width = uint32_t(w);
    layer.height = uint32_t(h);
    layer.argb.assign(size_t(w) * size_t(h), 0);
    for (int64_t y = in.y0; y < in.y1; ++y)
        for (int64_t x = in.x0; x < in.x1; ++x) {
            uint32_t p = src->pixels->argb[size_t(y) * src->pixels->width + size_t(x)];
            if (!src->transparent) p |= 0xFF000000u;
            layer.argb[size_t(y - out.y0) * size_t(w) + size_t(x - out.x0)] = p;
        }
    drawer->applyFilter(*f, layer);
    if (!o->pixels) return Value(-1.0);
    DecodedPixels& px = writable(e, o);
    // The layer's corner lands where the source rectangle's corner goes, less the reach.
    const int64_t ox = dx - (in.x0 - out.x0), oy = dy - (in.y0 - out.y0);
    for (int64_t y = 0; y < h; ++y) {
        const int64_t ty = oy + y;
        if (ty < 0 || ty >= px.height) continue;
        for (int64_t x = 0; x < w; ++x) {
            const int64_t tx = ox + x;
            if (tx < 0 || tx >= px.width) continue;
            uint32_t p = layer.argb[size_t(y) * size_t(w) + size_t(x)];
            uint32_t& d = px.argb[size_t(ty) * px.width + size_t(tx)];
            // A bitmap without alpha cannot take the result's: it is laid over what is there.
            d = o->transparent ? p : over(p, d) | 0xFF000000u;
        }
    }
    return Value(0.0);
}

}  // namespace

PictureDrawer* Engine::drawer() {
    if (!drawerAsked_) {
        drawerAsked_ = true;
        if (host_.drawer) drawer_ = host_.drawer(movie_);
    }
    return drawer_.get();
}

std::optional<DisplayObject> Engine::drawnContent(Clip* c, const Matrix& at) {
    if (c->maskedClip) return std::nullopt;  // a mask shows nothing of its own
    DisplayObject o = snapshot(c, 0);
    o.matrix = at;
    o.visible = true;
    if (Clip* m = c->maskClip) {
        DisplayObject mo = snapshot(m, 0);
        mo.visible = true;
        mo.matrix = at * inverse(worldMatrix(c)) * worldMatrix(m);
        o.mask = std::make_shared<const DisplayObject>(std::move(mo));
    }
    return o;
}

void installBitmapBuiltins(Engine& e, Object* display) {
    Object* proto = e.bitmapDataProto;
    Object* f = e.newFunction(bdCtor);
    e.define(f, "prototype", Value(proto), kDontEnum | kDontDelete);
    e.define(proto, "constructor", Value(f));
    e.define(display, "BitmapData", Value(f));
    struct {
        const char* n;
        NativeFn g;
    } getters[] = {
        {"width", bdWidth}, {"height", bdHeight}, {"transparent", bdTransparent}, {"rectangle", bdRectangle}};
    for (auto& g : getters) proto->props.push_back(Property{g.n, Value(), kDontEnum, e.newFunction(g.g), nullptr});
    proto->index.clear();
    struct {
        const char* n;
        NativeFn f;
    } methods[] = {{"getPixel", bdGetPixel},
                   {"getPixel32", bdGetPixel32},
                   {"setPixel", bdSetPixel},
                   {"setPixel32", bdSetPixel32},
                   {"fillRect", bdFillRect},
                   {"copyPixels", bdCopyPixels},
                   {"clone", bdClone},
                   {"dispose", bdDispose},
                   {"draw", bdDraw},
                   {"noise", bdNoise},
                   {"perlinNoise", bdPerlinNoise},
                   {"threshold", bdThreshold},
                   {"paletteMap", bdPaletteMap},
                   {"colorTransform", bdColorTransform},
                   {"scroll", bdScroll},
                   {"merge", bdMerge},
                   {"copyChannel", bdCopyChannel},
                   {"floodFill", bdFloodFill},
                   {"getColorBoundsRect", bdColorBounds},
                   {"hitTest", bdHitTest},
                   {"compare", bdCompare}};
    for (auto& m : methods) e.defineMethod(proto, m.n, m.f);
    e.defineMethod(f, "loadBitmap", bdLoadBitmap);
    e.defineMethod(proto, "pixelDissolve", bdPixelDissolve);
    e.defineMethod(proto, "applyFilter", bdApplyFilter);
    e.defineMethod(proto, "generateFilterRect", bdGenerateFilterRect);
}

namespace {
const char* const kBlendNames[] = {"normal",  "normal", "layer",      "multiply", "screen",
                                   "lighten", "darken", "difference", "add",      "subtract",
                                   "invert",  "alpha",  "erase",      "overlay",  "hardlight"};
}  // namespace

uint8_t readBlend(Engine& e, const Value& v) {
    if (v.isUndefined() || v.type == Value::Null) return 0;
    if (v.type == Value::String) {
        for (size_t i = 1; i < std::size(kBlendNames); ++i)
            if (v.s == kBlendNames[i]) return uint8_t(i);
        return 0;
    }
    double d = toNumber(e, v);
    return d >= 1 && d < double(std::size(kBlendNames)) ? uint8_t(d) : 0;
}

const char* blendName(uint8_t blend) { return blend < std::size(kBlendNames) ? kBlendNames[blend] : "normal"; }

}  // namespace platform::swf::script
