// MovieClip, Button and TextField methods, and the drawing methods.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"
#include "platform/swf/text/text_layout.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

namespace {

// A missing argument reads as the default Value, so callers may index past the end. num and str
// pass that value through the engine's own conversions.
Value arg(Args a, size_t i) { return i < a.size() ? a[i] : Value(); }
double num(Engine& e, Args a, size_t i) { return toNumber(e, arg(a, i)); }
std::string str(Engine& e, Args a, size_t i) { return toString(e, arg(a, i)); }

// This is the clip behind the method's `this`, or null when the value is no clip. Every method
// below returns early on null.
Clip* me(Engine& e, const Value& s) { return e.clipOf(s); }

Value mcPlay(Engine& e, const Value& s, Args) {
    if (Clip* c = me(e, s)) c->playing = true;
    return {};
}
Value mcStop(Engine& e, const Value& s, Args) {
    if (Clip* c = me(e, s)) c->playing = false;
    return {};
}
// A frame the engine can resolve is jumped to. If frameOf finds none, only the playing state
// changes, so gotoAndPlay with an unknown label starts playback from the current frame.
Value mcGoto(Engine& e, const Value& s, Args a, bool play) {
    Clip* c = me(e, s);
    if (!c || a.empty()) return {};
    if (auto f = e.frameOf(c, a[0])) e.gotoFrame(c, *f, play);
    else c->playing = play;
    return {};
}
Value mcGotoAndPlay(Engine& e, const Value& s, Args a) { return mcGoto(e, s, a, true); }
Value mcGotoAndStop(Engine& e, const Value& s, Args a) { return mcGoto(e, s, a, false); }
Value mcNextFrame(Engine& e, const Value& s, Args) {
    // No upper bound is checked here; frame + 1 goes to gotoFrame as it is, and the clip is left
    // stopped.
    if (Clip* c = me(e, s)) e.gotoFrame(c, c->frame + 1, false);
    return {};
}
Value mcPrevFrame(Engine& e, const Value& s, Args) {
    // The clamp keeps the request at frame 0 when the clip already stands there.
    if (Clip* c = me(e, s)) e.gotoFrame(c, c->frame > 0 ? c->frame - 1 : 0, false);
    return {};
}

// attachMovie(name, newName, depth[, init]) needs three arguments. A zero export id, or an id with
// no sprite behind it, attaches nothing and returns undefined.
Value mcAttachMovie(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c || a.size() < 3) return {};
    uint16_t id = e.movie().exportedId(str(e, a, 0));
    if (!id || !e.movie().sprite(id)) return {};
    // Attached clips go between the timeline's lowest depth and the top one a script may use.
    const int32_t depth = toInt32(num(e, a, 2));
    // For example, depth -20000 is refused, while 0 or 500 goes on to attachClip.
    if (depth < -16384 || depth > 2130690044) return {};
    // The init object is used only when the fourth argument is an object; any other value is
    // dropped.
    Object* init = a.size() > 3 && a[3].type == Value::Obj ? a[3].o : nullptr;
    Clip* n = e.attachClip(c, id, str(e, a, 1), depth, init);
    // The result is the new clip's script object, or undefined when the engine made no clip or no
    // object.
    return n && n->obj ? Value(n->obj) : Value();
}
Value mcCreateEmpty(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c || a.size() < 2) return {};
    // createEmptyMovieClip(name, depth) passes id 0 to ask for a clip with no library symbol.
    // Unlike attachMovie, no depth range is checked here.
    Clip* n = e.attachClip(c, 0, str(e, a, 0), toInt32(num(e, a, 1)), nullptr);
    return n && n->obj ? Value(n->obj) : Value();
}
Value mcDuplicate(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c || a.size() < 2) return {};
    Object* init = a.size() > 2 && a[2].type == Value::Obj ? a[2].o : nullptr;
    Clip* n = e.duplicateClip(c, str(e, a, 0), toInt32(num(e, a, 1)), init);
    return n && n->obj ? Value(n->obj) : Value();
}
Value mcRemove(Engine& e, const Value& s, Args) {
    Clip* c = me(e, s);
    // Only clips in the script depth range can be removed by a script.
    if (c && c->depth >= 0 && c->depth < 1048576) e.removeClip(c);
    return {};
}
Value mcSwapDepths(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    // A main timeline has no parent and so no siblings to swap with.
    if (!c || a.empty() || !c->parent) return {};
    // An object argument names a sibling whose depth is taken. A clip under another parent, or an
    // object that is no clip, changes nothing.
    if (a[0].type == Value::Obj) {
        Clip* o = e.clipOf(a[0]);
        if (o && o->parent == c->parent) e.swapDepths(c, o->depth);
        return {};
    }
    double d = num(e, a, 0);
    // NaN or an infinite depth is ignored; any finite number is converted with toInt32.
    if (std::isfinite(d)) e.swapDepths(c, toInt32(d));
    return {};
}
Value mcGetDepth(Engine& e, const Value& s, Args) {
    Clip* c = me(e, s);
    if (!c) return {};
    // A movie's main timeline lies at the bottom of the depths.
    return Value(c->parent ? double(c->depth) : -16384.0);
}
Value mcNextDepth(Engine& e, const Value& s, Args) {
    Clip* c = me(e, s);
    return c ? Value(double(e.nextHighestDepth(c))) : Value();
}
Value mcInstanceAtDepth(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c) return {};
    // The child is looked up by the converted depth; an empty depth gives undefined.
    auto it = c->children.find(toInt32(num(e, a, 0)));
    if (it == c->children.end()) return {};
    // A shape or static text has no object of its own: the clip holding it stands for it.
    return Value(it->second->obj ? it->second->obj : c->obj);
}
Value mcGetBounds(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c) return {};
    Matrix to;
    // With a target clip, c's world matrix is carried into the target's local space by the
    // target's inverse world matrix. Without one, the bounds use `to` as it was constructed.
    if (Clip* space = e.clipOf(arg(a, 0))) {
        // The inverse follows the same layout as pointThrough (x' = sx·x + r1·y + tx). For
        // example, scale 2 with tx 100 gives det 4, inv.sx 0.5 and inv.tx -50.
        Matrix w = e.worldMatrix(space);
        double det = w.sx * w.sy - w.r1 * w.r0;
        Matrix inv;
        // Only a matrix whose determinant is clearly nonzero is inverted; otherwise inv stays as
        // constructed.
        if (std::abs(det) > 1e-12) {
            inv.sx = w.sy / det;
            inv.r1 = -w.r1 / det;
            inv.r0 = -w.r0 / det;
            inv.sy = w.sx / det;
            inv.tx = -(inv.sx * w.tx + inv.r1 * w.ty);
            inv.ty = -(inv.r0 * w.tx + inv.sy * w.ty);
        }
        to = inv * e.worldMatrix(c);
    }
    Rect r = e.bounds(c, to);
    Object* o = e.newObject();
    // An all-zero rectangle counts as empty, and every edge then reports the same fixed value.
    // Other edges go from twips to pixels, so 200 twips becomes 10.
    bool empty = r.xMin == 0 && r.xMax == 0 && r.yMin == 0 && r.yMax == 0;
    e.set(o, "xMin", Value(empty ? 6710886.35 : r.xMin / 20.0));
    e.set(o, "xMax", Value(empty ? 6710886.35 : r.xMax / 20.0));
    e.set(o, "yMin", Value(empty ? 6710886.35 : r.yMin / 20.0));
    e.set(o, "yMax", Value(empty ? 6710886.35 : r.yMax / 20.0));
    return Value(o);
}
Value mcHitTest(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c) return Value(false);
    // hitTest(x, y[, shapeFlag]) takes pixels and turns them into twips for the engine, so (5, 7)
    // is tested at (100, 140).
    if (a.size() >= 2) {
        bool shape = a.size() > 2 && toBoolean(a[2], e.version());
        return Value(e.hitTestPoint(c, num(e, a, 0) * 20, num(e, a, 1) * 20, shape));
    }
    Clip* o = e.clipOf(arg(a, 0));
    // A string is resolved from the parent so that sibling names work; a main timeline resolves
    // from itself.
    if (!o && arg(a, 0).type == Value::String) o = e.resolveTarget(c->parent ? c->parent : c, arg(a, 0).s);
    if (!o) return Value(false);
    Rect x = e.bounds(c, e.worldMatrix(c)), y = e.bounds(o, e.worldMatrix(o));
    // The world-space bounding boxes are compared with inclusive edges, so boxes that only touch
    // still count as a hit.
    return Value(x.xMin <= y.xMax && y.xMin <= x.xMax && x.yMin <= y.yMax && y.yMin <= x.yMax);
}
// Reads x and y through getMember, so getters run, and converts them from pixels to twips. It
// applies m and writes the result back in pixels on the same object. The methods using it return
// undefined.
void pointThrough(Engine& e, Object* p, const Matrix& m) {
    double x = toNumber(e, e.getMember(p, "x", Value(p))) * 20, y = toNumber(e, e.getMember(p, "y", Value(p))) * 20;
    e.set(p, "x", Value((m.sx * x + m.r1 * y + m.tx) / 20));
    e.set(p, "y", Value((m.r0 * x + m.sy * y + m.ty) / 20));
}
Value mcLocalToGlobal(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    // An argument that is no object is ignored.
    if (c && arg(a, 0).type == Value::Obj) pointThrough(e, a[0].o, e.worldMatrix(c));
    return {};
}
Value mcGlobalToLocal(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c || arg(a, 0).type != Value::Obj) return {};
    Matrix w = e.worldMatrix(c);
    double det = w.sx * w.sy - w.r1 * w.r0;
    // When the clip's world matrix has no inverse, the point is left as it was.
    if (std::abs(det) < 1e-12) return {};
    Matrix inv;
    inv.sx = w.sy / det;
    inv.r1 = -w.r1 / det;
    inv.r0 = -w.r0 / det;
    inv.sy = w.sx / det;
    inv.tx = -(inv.sx * w.tx + inv.r1 * w.ty);
    inv.ty = -(inv.r0 * w.tx + inv.sy * w.ty);
    pointThrough(e, a[0].o, inv);
    return {};
}
Value mcSetMask(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c) return Value(false);
    Clip* m = e.clipOf(arg(a, 0));
    // m may stay null here and goes to setMask as it is; the method reports true whenever the clip
    // exists.
    if (!m && arg(a, 0).type == Value::String) m = e.resolveTarget(c->parent ? c->parent : c, arg(a, 0).s);
    e.setMask(c, m);
    return Value(true);
}
Value mcStartDrag(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c) return {};
    std::optional<Rect> box;
    // The box is used only when all four edges are given. The script passes left, top, right,
    // bottom, and the Rect is built from them as left, right, top, bottom, each in twips.
    if (a.size() >= 5)
        box = Rect{toInt32(num(e, a, 1) * 20), toInt32(num(e, a, 3) * 20), toInt32(num(e, a, 2) * 20),
                   toInt32(num(e, a, 4) * 20)};
    e.startDrag(c, toBoolean(arg(a, 0), e.version()), box);
    return {};
}
Value mcStopDrag(Engine& e, const Value&, Args) {
    e.stopDrag();
    return {};
}
Value mcNothingLoaded(Engine& e, const Value&, Args a) {
    // Nothing is fetched; the warning quotes at most the first 200 characters of the first
    // argument.
    e.warn("a movie asked to load \"" + (a.empty() ? std::string() : toString(e, a[0]).substr(0, 200)) +
           "\"; nothing is loaded");
    return {};
}
// getBytesLoaded and getBytesTotal both give 1000, so a script comparing the two sees the movie as
// fully loaded.
Value mcGetBytes(Engine&, const Value&, Args) { return Value(1000); }

// -- drawing

Drawing* canvas(Engine& e, const Value& s) {
    // Only sprite clips take drawing calls. Every call that reaches here drops the frozen copy and
    // marks the engine changed, even when the call then draws nothing, such as lineTo with one
    // argument.
    Clip* c = me(e, s);
    if (!c || c->kind != Clip::Sprite) return nullptr;
    Drawing& d = e.drawing(c);
    d.frozen.reset();
    e.changed();
    return &d;
}
int32_t twips(double px) {
    // NaN and infinities become 0. The clamp to ±1e9 twips keeps the cast inside int32; for
    // example, 1.234 px rounds 24.68 to 25.
    if (!std::isfinite(px)) return 0;
    return int32_t(std::clamp(std::round(px * 20), -1e9, 1e9));
}
Rgba rgba(Engine& e, const Value& color, const Value& alpha) {
    // Only the low 24 bits of the colour are kept. Alpha is a percentage mapped onto 0..255 and
    // rounded, so 50 gives 127.5 + 0.5, stored as 128. An undefined alpha is 100, and NaN is 0.
    uint32_t rgb = toUint32(toNumber(e, color));
    double a = alpha.isUndefined() ? 100 : toNumber(e, alpha);
    if (std::isnan(a)) a = 0;
    return Rgba{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb),
                uint8_t(std::clamp(a, 0.0, 100.0) * 255 / 100 + 0.5)};
}
ShapeLayer& layer(Drawing& d) {
    // There is always at least one layer, and drawing always goes into the top one.
    if (d.shape.layers.empty()) d.shape.layers.emplace_back();
    return d.shape.layers.back();
}
// If the pen is away from where the fill began, a line back to that point closes the fill path.
// This does nothing when no fill is open.
void closeFill(Drawing& d) {
    if (!d.filling) return;
    ShapeLayer& l = layer(d);
    if (!l.fillPaths.empty()) {
        PathData& p = l.fillPaths.back();
        if (d.x != d.fillStartX || d.y != d.fillStartY) p.push_back({PathOp::Line, d.fillStartX, d.fillStartY, 0, 0});
    }
}
void lineMove(Drawing& d) {
    if (!d.hasLine) return;
    ShapeLayer& l = layer(d);
    if (l.linePaths.empty()) return;
    // A move to the pen starts the next stroked segment at the new point without drawing to it.
    l.linePaths.back().push_back({PathOp::Move, d.x, d.y, 0, 0});
}
// Any open fill is closed first. Each fill gets its own layer, and its start point is recorded for
// closeFill.
void startFill(Drawing& d, const FillStyle& f) {
    if (d.filling) {
        closeFill(d);
        d.filling = false;
    }
    ShapeLayer l;
    l.fills.push_back(f);
    l.fillPaths.push_back({{PathOp::Move, d.x, d.y, 0, 0}});
    // Only the top layer's last line style is carried into the new layer, so the outline keeps
    // drawing alongside the new fill.
    if (d.hasLine && !d.shape.layers.empty() && !d.shape.layers.back().lines.empty()) {
        l.lines.push_back(d.shape.layers.back().lines.back());
        l.linePaths.push_back({{PathOp::Move, d.x, d.y, 0, 0}});
    }
    d.shape.layers.push_back(std::move(l));
    d.filling = true;
    d.fillStartX = d.x;
    d.fillStartY = d.y;
}
Value drawBeginFill(Engine& e, const Value& s, Args a) {
    Drawing* d = canvas(e, s);
    if (!d) return {};
    // No argument or an undefined colour ends any open fill and starts none.
    if (a.empty() || a[0].isUndefined()) {
        if (d->filling) {
            closeFill(*d);
            d->filling = false;
        }
        return {};
    }
    FillStyle f;
    f.kind = FillKind::Solid;
    // Only a missing alpha is 100; one passed as undefined is no number, so the fill is clear.
    f.color = rgba(e, a[0], a.size() > 1 && a[1].isUndefined() ? Value(0) : arg(a, 1));
    startFill(*d, f);
    return {};
}
// A gradient's matrix as a shape's fill style holds it: its scale and turn in 65536ths, the
// fraction dropped (far from the centre the rings and edges show it).
Matrix gradientMatrix(Engine& e, Object* m) {
    Matrix out;
    if (!m) return out;
    auto g = [&](const char* n) { return toNumber(e, e.getMember(m, n, Value(m))); };
    // Three forms are read: "box" with x, y, w, h and r; an a..d matrix with tx and ty; or a 3x3
    // a..i matrix. For example, box w 100 with r 0 gives sx = 2000/32768 ≈ 0.061 and tx = (x +
    // 50)·20.
    Value type = e.getMember(m, "matrixType", Value(m));
    if (type.type == Value::String && type.s == "box") {
        double x = g("x"), y = g("y"), w = g("w"), h = g("h"), r = g("r");
        double sx = w * 20 / 32768, sy = h * 20 / 32768;
        out.sx = sx * std::cos(r);
        out.r0 = sx * std::sin(r);
        out.r1 = -sy * std::sin(r);
        out.sy = sy * std::cos(r);
        out.tx = (x + w / 2) * 20;
        out.ty = (y + h / 2) * 20;
    } else if (!e.getMember(m, "tx", Value(m)).isUndefined()) {
        out.sx = g("a");
        out.r0 = g("b");
        out.r1 = g("c");
        out.sy = g("d");
        out.tx = g("tx") * 20;
        out.ty = g("ty") * 20;
    } else {
        // a..i: a 3x3 matrix on the unit square centred on the origin
        out.sx = g("a") * 20 / 32768;
        out.r0 = g("b") * 20 / 32768;
        out.r1 = g("d") * 20 / 32768;
        out.sy = g("e") * 20 / 32768;
        out.tx = g("g") * 20;
        out.ty = g("h") * 20;
    }
    for (double* v : {&out.sx, &out.r0, &out.r1, &out.sy})
        if (const double held = std::trunc(*v * 65536) / 65536; std::isfinite(held)) *v = held;
    return out;
}
// The colour, alpha and ratio lists of a gradient: arrays or any objects with a length. The
// colours' length counts the stops; each list's length is asked again before each of its
// elements is read. An element a list lacks (past that length, or not held) takes the value
// read just before it for that stop: a missing alpha the colour, a missing ratio the alpha; a
// missing colour is black. Only numbers count as colours. Ratios never step back; one outside
// 0..255 leaves the fill out. No stops at all fill black.
bool readGradient(Engine& e, Args a, size_t at, FillStyle& f) {
    Object* lists[3];
    // All three lists must be objects, or there is no gradient.
    for (size_t k = 0; k < 3; ++k) {
        lists[k] = arg(a, at + k).type == Value::Obj ? a[at + k].o : nullptr;
        if (!lists[k]) return false;
    }
    auto length = [&](Object* o) {
        double n = toNumber(e, e.getMember(o, "length", Value(o)));
        return std::isnan(n) ? 0.0 : n;
    };
    double counts[3];
    for (size_t k = 0; k < 3; ++k) counts[k] = length(lists[k]);
    // The colours' length sets the count, capped at 15, so a length of 20 reads 15 stops.
    const size_t n = size_t(clampNumber(counts[0], 0.0, 15.0));
    if (n == 0) {
        f.kind = FillKind::Solid;
        f.color = Rgba{0, 0, 0, 255};
        return true;
    }
    // From version 9 on, arrays of stops that disagree in length describe no gradient.
    if (e.version() >= 9 && lists[0]->kind == Object::Array && lists[1]->kind == Object::Array &&
        lists[2]->kind == Object::Array && (counts[1] != counts[0] || counts[2] != counts[0]))
        return false;
    double lastRatio = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::string key = std::to_string(i);
        Value got[3];
        for (size_t k = 0; k < 3; ++k) {
            Object* o = lists[k];
            const bool inside = double(i) < length(o);  // may run a script: asked before the element
            // Arrays are checked against their stored elements; other objects go through
            // hasProperty.
            const bool held = o->kind == Object::Array ? i < o->elems.size() : e.hasProperty(o, key);
            if (inside && held) got[k] = o->kind == Object::Array ? o->elems[i] : e.getMember(o, key, Value(o));
            else got[k] = k == 0 ? Value(0) : got[k - 1];
        }
        GradientStop st;
        // A colour that is no number becomes 0, which is black.
        uint32_t rgb = got[0].type == Value::Number ? toUint32(got[0].n) : 0;
        double alpha = got[1].type == Value::Number ? got[1].n : 0;
        if (std::isnan(alpha)) alpha = 0;
        st.color = Rgba{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb),
                        uint8_t(std::clamp(alpha, 0.0, 100.0) * 255 / 100 + 0.5)};
        // Ratios are whole numbers by dropping the fraction: -0.99 is 0, -1 is out of range.
        double ratio = got[2].type == Value::Number && !std::isnan(got[2].n) ? std::trunc(got[2].n) : 0;
        if (ratio < 0 || ratio > 255) return false;
        // Ratios are raised to the previous one, so 0, 200, 100 is stored as 0, 200, 200.
        ratio = std::max(ratio, lastRatio);
        lastRatio = ratio;
        st.ratio = uint8_t(ratio);
        f.gradient.stops.push_back(st);
    }
    f.matrix = gradientMatrix(e, arg(a, at + 3).type == Value::Obj ? a[at + 3].o : nullptr);
    std::string spread = toString(e, arg(a, at + 4));
    // Any spread other than "reflect" or "repeat", including undefined, pads.
    f.gradient.spread = spread == "reflect"  ? SpreadMode::Reflect
                        : spread == "repeat" ? SpreadMode::Repeat
                                             : SpreadMode::Pad;
    if (toString(e, arg(a, at + 5)) == "linearRGB") f.gradient.interpolation = InterpolationMode::Linear;
    if (a.size() > at + 6) {
        // A focal ratio that is no number puts the focus at the centre. The ratio is kept in 256ths,
        // the fraction dropped, as a shape's focal point is: far out a repeating gradient's rings
        // show the difference.
        const double focal = toNumber(e, a[at + 6]);
        f.gradient.focal = std::isnan(focal) ? 0.0 : std::trunc(clampNumber(focal, -1.0, 1.0) * 256) / 256;
        // A focal point turns only a radial fill into a focal one; a linear fill ignores it.
        if (f.kind == FillKind::Radial && f.gradient.focal != 0) f.kind = FillKind::Focal;
    }
    return true;
}
// How a gradient call is taken: an undefined type ends the style; a count outside 5..8 (no
// matrix, or more than a focal point), a type other than "linear" or "radial" or stops that
// describe no gradient change nothing.
enum class GradientCall { Ignore, End, Use };
GradientCall gradientCall(Engine& e, Args a, FillStyle& f) {
    // An undefined type is checked before the count, so beginGradientFill(undefined) alone ends
    // the fill.
    if (!a.empty() && a[0].isUndefined()) return GradientCall::End;
    if (a.size() < 5 || a.size() > 8) return GradientCall::Ignore;
    std::string type = str(e, a, 0);
    if (type != "radial" && type != "linear") return GradientCall::Ignore;
    f.kind = type == "radial" ? FillKind::Radial : FillKind::Linear;
    // Without a matrix object (as in movies before flash.geom) there is no gradient to place.
    if (arg(a, 4).type != Value::Obj) return GradientCall::Ignore;
    return readGradient(e, a, 1, f) ? GradientCall::Use : GradientCall::Ignore;
}
Value drawBeginGradientFill(Engine& e, const Value& s, Args a) {
    Drawing* d = canvas(e, s);
    if (!d) return {};
    FillStyle f;
    switch (gradientCall(e, a, f)) {
    case GradientCall::Ignore: break;
    case GradientCall::End:
        if (d->filling) {
            closeFill(*d);
            d->filling = false;
        }
        break;
    case GradientCall::Use: startFill(*d, f); break;
    }
    return {};
}
// lineGradientStyle: the line in force takes the gradient from the pen on (its width and ends
// stay); ending it leaves no line.
Value drawLineGradientStyle(Engine& e, const Value& s, Args a) {
    Drawing* d = canvas(e, s);
    // A gradient line needs a line already in force; otherwise the call does nothing.
    if (!d || !d->hasLine) return {};
    FillStyle f;
    GradientCall how = gradientCall(e, a, f);
    if (how == GradientCall::Ignore) return {};
    if (how == GradientCall::End) {
        d->hasLine = false;
        return {};
    }
    LineStyle ls;
    // The newest line style in any layer, searched from the top down, gives the width and ends.
    // With none, LineStyle's defaults stand.
    for (auto it = d->shape.layers.rbegin(); it != d->shape.layers.rend(); ++it)
        if (!it->lines.empty()) {
            ls = it->lines.back();
            break;
        }
    ls.hasFill = true;
    ls.fill = f;
    // The gradient line starts a new style and path in the top layer at the pen, so earlier
    // segments keep their own stroke.
    ShapeLayer& l = layer(*d);
    l.lines.push_back(ls);
    l.linePaths.push_back({{PathOp::Move, d->x, d->y, 0, 0}});
    return {};
}
// beginBitmapFill(bitmap[, matrix, repeat, smooth])
Value drawBeginBitmapFill(Engine& e, const Value& s, Args a) {
    Drawing* d = canvas(e, s);
    if (!d) return {};
    Object* bd = arg(a, 0).type == Value::Obj && a[0].o->kind == Object::BitmapData ? a[0].o : nullptr;
    FillStyle f;
    // A first argument that is no BitmapData still opens a fill, with a fully clear colour.
    if (!bd) {
        f.color = Rgba{0, 0, 0, 0};
        startFill(*d, f);
        return {};
    }
    f.kind = FillKind::Bitmap;
    f.pixels = bd->pixels;
    // Shapes are in twips, so the default scale of 20 spans one bitmap pixel over one screen
    // pixel.
    f.matrix.sx = f.matrix.sy = 20;
    if (Object* m = arg(a, 1).type == Value::Obj ? a[1].o : nullptr) {
        // Members the object lacks keep the identity's values.
        auto g = [&](const char* n, double missing) {
            Value v = e.getMember(m, n, Value(m));
            if (v.isUndefined()) return missing;
            double num = toNumber(e, v);
            // Non-finite members become 0, and finite ones are clamped to ±1e7 before they are
            // scaled to twips.
            return std::isfinite(num) ? clampNumber(num, -1e7, 1e7) : 0.0;
        };
        f.matrix.sx = g("a", 1) * 20;
        f.matrix.r0 = g("b", 0) * 20;
        f.matrix.r1 = g("c", 0) * 20;
        f.matrix.sy = g("d", 1) * 20;
        f.matrix.tx = g("tx", 0) * 20;
        f.matrix.ty = g("ty", 0) * 20;
    }
    // repeat is on unless a third argument says otherwise; smooth is off unless a fourth says so.
    f.repeat = a.size() < 3 || toBoolean(a[2], e.version());
    f.smooth = a.size() > 3 && toBoolean(a[3], e.version());
    startFill(*d, f);
    // This records which layer, the one just pushed, holds the fill and which bitmap object it
    // came from.
    d->bitmapFills.push_back({d->shape.layers.size() - 1, bd});
    return {};
}
Value mcAttachBitmap(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    Object* bd = arg(a, 0).type == Value::Obj && a[0].o->kind == Object::BitmapData ? a[0].o : nullptr;
    if (!c || !bd || a.size() < 2) return {};
    // The fourth argument's truth is passed on; the third is not read.
    e.attachBitmap(c, bd, toInt32(num(e, a, 1)), a.size() > 3 && toBoolean(a[3], e.version()));
    return {};
}
Value drawLineStyle(Engine& e, const Value& s, Args a) {
    Drawing* d = canvas(e, s);
    if (!d) return {};
    // No argument or an undefined width ends the line, so later segments are not stroked.
    if (a.empty() || a[0].isUndefined()) {
        d->hasLine = false;
        return {};
    }
    LineStyle ls;
    double w = num(e, a, 0);
    // The width is in pixels, stored in twips and clamped to 0..255 px, so 3 gives 60 and 300
    // gives 5100. NaN gives 0.
    ls.width = uint16_t(std::clamp(std::isnan(w) ? 0.0 : w * 20, 0.0, 255.0 * 20));
    ls.color = rgba(e, arg(a, 1), arg(a, 2));
    if (a.size() > 3) ls.pixelHinting = toBoolean(a[3], e.version());
    if (a.size() > 4 && !a[4].isUndefined()) {
        // "vertical" keeps the width when the clip is scaled vertically, "horizontal" horizontally.
        const std::string mode = str(e, a, 4);
        // "none" sets both flags, and any other string, such as "normal", sets neither.
        ls.noHScale = mode == "none" || mode == "horizontal";
        ls.noVScale = mode == "none" || mode == "vertical";
    }
    if (a.size() > 5) {
        std::string cap = str(e, a, 5);
        // Unknown cap or join names fall back to round.
        ls.startCap = ls.endCap = cap == "none" ? CapStyle::None : cap == "square" ? CapStyle::Square : CapStyle::Round;
    }
    if (a.size() > 6) {
        std::string j = str(e, a, 6);
        ls.join = j == "bevel" ? JoinStyle::Bevel : j == "miter" ? JoinStyle::Miter : JoinStyle::Round;
    }
    if (a.size() > 7 && !a[7].isUndefined()) ls.miterLimit = num(e, a, 7);
    // Each call adds a new style and path in the top layer, starting at the pen, so earlier
    // segments keep their own style.
    ShapeLayer& l = layer(*d);
    l.lines.push_back(ls);
    l.linePaths.push_back({{PathOp::Move, d->x, d->y, 0, 0}});
    d->hasLine = true;
    return {};
}
Value drawMoveTo(Engine& e, const Value& s, Args a) {
    Drawing* d = canvas(e, s);
    if (!d || a.size() < 2) return {};
    int32_t x = twips(num(e, a, 0)), y = twips(num(e, a, 1));
    // While filling, the current subpath is closed back to its start, and a new subpath opens at
    // the target point, which becomes the next start.
    if (d->filling) {
        closeFill(*d);
        ShapeLayer& l = layer(*d);
        if (!l.fillPaths.empty()) l.fillPaths.back().push_back({PathOp::Move, x, y, 0, 0});
        d->fillStartX = x;
        d->fillStartY = y;
    }
    d->x = x;
    d->y = y;
    lineMove(*d);
    return {};
}
// The segment goes onto the top layer's fill path and line path as they apply, and the pen then
// moves to the segment's end point.
void addOp(Drawing& d, const PathOp& op) {
    ShapeLayer& l = layer(d);
    if (d.filling && !l.fillPaths.empty()) l.fillPaths.back().push_back(op);
    if (d.hasLine && !l.linePaths.empty()) {
        l.linePaths.back().push_back(op);
    } else if (d.hasLine) {
        // Lines after a fill ended: into a fresh layer above it.
        ShapeLayer n;
        for (auto it = d.shape.layers.rbegin(); it != d.shape.layers.rend(); ++it)
            if (!it->lines.empty()) {
                n.lines.push_back(it->lines.back());
                break;
            }
        // With no line style in any layer the segment is not stroked, though the pen still moves.
        if (!n.lines.empty()) {
            n.linePaths.push_back({{PathOp::Move, d.x, d.y, 0, 0}, op});
            d.shape.layers.push_back(std::move(n));
        }
    }
    d.x = op.x;
    d.y = op.y;
}
Value drawLineTo(Engine& e, const Value& s, Args a) {
    Drawing* d = canvas(e, s);
    if (!d || a.size() < 2) return {};
    addOp(*d, {PathOp::Line, twips(num(e, a, 0)), twips(num(e, a, 1)), 0, 0});
    return {};
}
Value drawCurveTo(Engine& e, const Value& s, Args a) {
    Drawing* d = canvas(e, s);
    if (!d || a.size() < 4) return {};
    // curveTo(cx, cy, ax, ay): the PathOp holds the anchor first and then the control point.
    addOp(*d, {PathOp::Quad, twips(num(e, a, 2)), twips(num(e, a, 3)), twips(num(e, a, 0)), twips(num(e, a, 1))});
    return {};
}
Value drawEndFill(Engine& e, const Value& s, Args) {
    Drawing* d = canvas(e, s);
    // endFill without an open fill does nothing.
    if (!d || !d->filling) return {};
    closeFill(*d);
    d->filling = false;
    // Lines drawn from here on go above the fill.
    if (d->hasLine) {
        ShapeLayer& l = layer(*d);
        if (!l.lines.empty()) {
            ShapeLayer n;
            n.lines.push_back(l.lines.back());
            n.linePaths.push_back({{PathOp::Move, d->x, d->y, 0, 0}});
            d->shape.layers.push_back(std::move(n));
        }
    }
    return {};
}
Value drawClear(Engine& e, const Value& s, Args) {
    Drawing* d = canvas(e, s);
    if (!d) return {};
    bool line = d->hasLine;
    *d = Drawing{};
    d->hasLine = false;
    (void)line;
    return {};
}

// -- text fields

Value mcCreateTextField(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    // createTextField(name, depth, x, y, width, height) needs all six arguments. Before version 8
    // the field is still made, but undefined is returned.
    if (!c || a.size() < 6) return {};
    Clip* f = e.createTextField(c, str(e, a, 0), toInt32(num(e, a, 1)), num(e, a, 2), num(e, a, 3), num(e, a, 4),
                                num(e, a, 5));
    if (!f || e.version() < 8) return {};
    return Value(f->obj);
}
// The values a TextFormat sets, in the units of a field.
FormatPatch patchOf(Engine& e, Object* tf) {
    FormatPatch p;
    auto get = [&](const char* n) { return e.getMember(tf, n, Value(tf)); };
    auto flag = [&](const char* n, std::optional<bool>& out) {
        if (Value v = get(n); !v.isNullish()) out = toBoolean(v, e.version());
    };
    auto twips = [&](const char* n, std::optional<uint16_t>& out) {
        if (Value v = get(n); !v.isNullish()) out = uint16_t(clampNumber(toNumber(e, v) * 20, 0.0, 65535.0));
    };
    if (Value v = get("size"); !v.isNullish()) p.height = uint16_t(clampNumber(toNumber(e, v) * 20, 20.0, 40000.0));
    if (Value v = get("color"); !v.isNullish()) {
        uint32_t c = toUint32(toNumber(e, v));
        p.color = Rgba{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
    }
    if (Value v = get("font"); v.type == Value::String) p.face = v.s.substr(0, 256);
    if (Value v = get("align"); v.type == Value::String)
        p.align = v.s == "right"     ? EditText::Align::Right
                  : v.s == "center"  ? EditText::Align::Center
                  : v.s == "justify" ? EditText::Align::Justify
                                     : EditText::Align::Left;
    flag("bold", p.bold);
    flag("italic", p.italic);
    flag("underline", p.underline);
    flag("kerning", p.kerning);
    flag("bullet", p.bullet);
    twips("leftMargin", p.leftMargin);
    twips("rightMargin", p.rightMargin);
    twips("indent", p.indent);
    if (Value v = get("leading"); !v.isNullish())
        p.leading = int16_t(clampNumber(toNumber(e, v) * 20, -32768.0, 32767.0));
    return p;
}
// A field's paragraphs as they now are.
std::vector<EditText::Paragraph> fieldParagraphs(Engine& e, Clip* c) {
    // Once a script has set the text, it is parsed again from the stored text; before that, the
    // defined paragraphs are used.
    const EditText& f = e.fieldDef(c);
    return c->textSet ? parseFieldText(c->text, c->textHtml, f, kShownFieldChars) : f.paragraphs;
}
EditText::Style baseStyle(const EditText& f) {
    EditText::Style st;
    st.height = f.height;
    st.color = f.color;
    st.face = f.face;
    return st;
}
// setTextFormat(format), (index, format) or (begin, end, format): a range changes the runs of
// the text it covers; the whole text changes the field's own format.
Value tfSetFormat(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    // The format is the last argument, or the only one.
    Object* tf = arg(a, a.size() > 1 ? a.size() - 1 : 0).type == Value::Obj ? a[a.size() - 1].o : nullptr;
    if (!c || !tf || c->kind != Clip::EditText) return {};
    const FormatPatch p = patchOf(e, tf);
    if (a.size() >= 2) {
        auto paragraphs = fieldParagraphs(e, c);
        // A single index covers one character, so (3, fmt) changes [3, 4).
        const double from = toNumber(e, a[0]), to = a.size() >= 3 ? toNumber(e, a[1]) : from + 1;
        // A NaN or negative start, or an end not past the start, is ignored.
        if (!(from >= 0) || !(to > from)) return {};
        applyRangeFormat(paragraphs, size_t(std::min(from, 1e9)), size_t(std::min(to, 1e9)), p);
        // The text is rebuilt as markup, so per-run formats survive, and the field is marked as
        // HTML and set.
        c->text = fieldMarkup(paragraphs, baseStyle(e.fieldDef(c)), std::string(), true);
        c->textHtml = true;
        c->textSet = true;
        e.changed();
        return {};
    }
    // Only size, colour, face, alignment, margins, indent and leading are written to the field;
    // the other flags patchOf reads have no effect on this path.
    EditText& f = e.fieldOf(c);
    if (p.height) f.height = *p.height;
    if (p.color) f.color = *p.color;
    if (p.face) f.face = *p.face;
    if (p.align) f.align = *p.align;
    if (p.leftMargin) f.leftMargin = *p.leftMargin;
    if (p.rightMargin) f.rightMargin = *p.rightMargin;
    if (p.indent) f.indent = *p.indent;
    if (p.leading) f.leading = *p.leading;
    e.changed();
    return {};
}
// What one character of a field looks like, as a TextFormat tells it.
struct CharFormat {
    std::string font;
    // Sizes and margins are in pixels, the field's twips divided by 20.
    double size = 12, leftMargin = 0, rightMargin = 0, indent = 0, leading = 0;
    uint32_t color = 0;
    bool bold = false, italic = false, underline = false, kerning = false, bullet = false;
    EditText::Align align = EditText::Align::Left;
};
CharFormat formatOf(const std::string& fallbackFont, const EditText::Style& st, const EditText::Paragraph& p) {
    CharFormat c;
    // An empty face falls back to the field's font name, and the colour drops its alpha.
    c.font = st.face.empty() ? fallbackFont : st.face;
    c.size = st.height / 20.0;
    c.color = (uint32_t(st.color.r) << 16) | (uint32_t(st.color.g) << 8) | st.color.b;
    c.bold = st.bold;
    c.italic = st.italic;
    c.underline = st.underline;
    c.kerning = st.kerning;
    c.align = p.align;
    c.leftMargin = p.leftMargin / 20.0;
    c.rightMargin = p.rightMargin / 20.0;
    c.indent = p.indent / 20.0;
    c.leading = p.leading / 20.0;
    c.bullet = p.bullet;
    return c;
}
// A TextFormat of what the characters share; what they differ in is null.
Value formatValue(Engine& e, const std::vector<CharFormat>& chars) {
    Object* o = newTextFormat(e);
    if (chars.empty()) return Value(o);
    const CharFormat& f = chars.front();
    // Each character is compared with the first, so one differing character makes that property
    // null.
    auto same = [&](auto get) {
        return std::all_of(chars.begin(), chars.end(), [&](const CharFormat& c) { return get(c) == get(f); });
    };
    auto put = [&](const char* name, bool shared, Value v) {
        setTextFormatField(e, o, name, shared ? v : Value::null());
    };
    // The name is picked by the enum's integer value masked to 0..3, so this table must follow
    // EditText::Align's order.
    static const char* const kAlign[] = {"left", "right", "center", "justify"};
    put("font", same([](const CharFormat& c) { return c.font; }), Value(f.font));
    put("size", same([](const CharFormat& c) { return c.size; }), Value(f.size));
    put("color", same([](const CharFormat& c) { return c.color; }), Value(double(f.color)));
    put("bold", same([](const CharFormat& c) { return c.bold; }), Value(f.bold));
    put("italic", same([](const CharFormat& c) { return c.italic; }), Value(f.italic));
    put("underline", same([](const CharFormat& c) { return c.underline; }), Value(f.underline));
    put("kerning", same([](const CharFormat& c) { return c.kerning; }), Value(f.kerning));
    put("bullet", same([](const CharFormat& c) { return c.bullet; }), Value(f.bullet));
    put("align", same([](const CharFormat& c) { return c.align; }), Value(kAlign[int(f.align) & 3]));
    put("leftMargin", same([](const CharFormat& c) { return c.leftMargin; }), Value(f.leftMargin));
    put("rightMargin", same([](const CharFormat& c) { return c.rightMargin; }), Value(f.rightMargin));
    put("indent", same([](const CharFormat& c) { return c.indent; }), Value(f.indent));
    put("leading", same([](const CharFormat& c) { return c.leading; }), Value(f.leading));
    // These properties always report the same fixed values.
    put("url", true, Value(""));
    put("target", true, Value(""));
    put("blockIndent", true, Value(0));
    put("letterSpacing", true, Value(0));
    put("tabStops", true, Value(e.newArray()));
    return Value(o);
}
// getTextFormat(): the characters of the whole text, of one (begin), or of [begin, end).
Value tfGetFormat(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    // A call on anything but a text field gives a fresh TextFormat.
    if (!c || c->kind != Clip::EditText) return Value(newTextFormat(e));
    const EditText& f = e.fieldDef(c);
    const bool html = c->textSet ? c->textHtml : f.html;
    // A field's text as defined keeps its styles only in its paragraphs.
    const auto paragraphs = c->textSet ? parseFieldText(c->text, html, f, kShownFieldChars) : f.paragraphs;
    const std::string font = fieldFontName(e, f);
    EditText::Style base;
    base.height = f.height;
    base.color = f.color;
    base.face = f.face;
    std::vector<CharFormat> all;
    // One entry is made per character, plus one per paragraph break, so paragraphs "ab" and "c"
    // give a, b, break, c: four entries.
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i) {
            // The break ending a paragraph looks like the paragraph's last character.
            const auto& spans = paragraphs[i - 1].spans;
            all.push_back(formatOf(font, spans.empty() ? base : spans.back().style, paragraphs[i - 1]));
        }
        for (auto& span : paragraphs[i].spans)
            for (size_t k = 0; k < span.text.size() && all.size() < kShownFieldChars; ++k)
                all.push_back(formatOf(font, span.style, paragraphs[i]));
    }
    size_t from = 0, to = all.size();
    if (!a.empty()) {
        // Bounds are clamped to the character count, so with 4 characters (2, 10) reads [2, 4). An
        // invalid range gives a fresh TextFormat.
        const double b = toNumber(e, a[0]);
        const double end = a.size() > 1 ? toNumber(e, a[1]) : b + 1;
        if (!(b >= 0) || !(end > b)) return Value(newTextFormat(e));
        from = size_t(std::min(b, double(all.size())));
        to = size_t(std::min(end, double(all.size())));
    } else if (all.empty() && html && !paragraphs.empty()) {
        // Text given as markup keeps its paragraph's format with no characters in it.
        return formatValue(e, {formatOf(font, base, paragraphs.back())});
    }
    // An empty range passes no characters, so every shared property is reported as null.
    return formatValue(e, std::vector<CharFormat>(all.begin() + from, all.begin() + std::max(from, to)));
}
// The format new text takes: the field's own.
Value tfGetNewFormat(Engine& e, const Value& s, Args) {
    // Only the field's defined size, colour, face and paragraph settings feed the result, so bold,
    // italic and the other flags read as false.
    Clip* c = me(e, s);
    if (!c || c->kind != Clip::EditText) return Value(newTextFormat(e));
    const EditText& f = e.fieldDef(c);
    EditText::Style st;
    st.height = f.height;
    st.color = f.color;
    st.face = f.face;
    EditText::Paragraph p;
    p.align = f.align;
    p.leftMargin = f.leftMargin;
    p.rightMargin = f.rightMargin;
    p.indent = f.indent;
    p.leading = f.leading;
    return formatValue(e, {formatOf(fieldFontName(e, f), st, p)});
}

// The field's text with [from, to) replaced; the caret goes after the new text.
void replaceFieldText(Engine& e, Clip* c, size_t from, size_t to, const std::string& with) {
    // Markup is first flattened to plain text, so indexes count visible characters and the text's
    // runs of format are dropped.
    if (c->textHtml) {
        c->text = plainText(parseFieldText(c->text, true, e.fieldDef(c), c->text.size()));
        c->textHtml = false;
    }
    std::u32string& t = c->text;
    to = std::min(to, t.size());
    from = std::min(from, to);
    std::u32string add = utf8ToCodePointsBytewise(with);
    // For example, "hello" with [1, 3) replaced by "XY" becomes "hXYlo", with the caret at 3.
    t = t.substr(0, from) + add + t.substr(to);
    c->textSet = true;
    c->selAnchor = c->selCaret = int32_t(std::min<size_t>(from + add.size(), INT32_MAX));
    // Every autoSize other than "none" refits the field to its new text.
    if (c->autoSize != "none") e.fitField(c);
    e.changed();
}
Value tfReplaceSel(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c || c->kind != Clip::EditText || a.empty()) return {};
    // The selection is put in order and negative ends are raised to 0 before the selected text is
    // replaced.
    const int32_t lo = std::min(c->selAnchor, c->selCaret), hi = std::max(c->selAnchor, c->selCaret);
    replaceFieldText(e, c, size_t(std::max(0, lo)), size_t(std::max(0, hi)), toString(e, a[0]));
    return {};
}
Value tfReplaceText(Engine& e, const Value& s, Args a) {
    Clip* c = me(e, s);
    if (!c || c->kind != Clip::EditText || a.size() < 3) return {};
    const double from = toNumber(e, a[0]), to = toNumber(e, a[1]);
    // A NaN or negative start, or an end before the start, is ignored; an end equal to the start
    // inserts.
    if (!(from >= 0) || !(to >= from)) return {};
    // Unlike replaceSel, the selection is kept as it was, clamped to the new text length.
    const int32_t keepAnchor = c->selAnchor, keepCaret = c->selCaret;
    replaceFieldText(e, c, size_t(std::min(from, 1e9)), size_t(std::min(to, 1e9)), toString(e, a[2]));
    c->selAnchor = std::min<int32_t>(keepAnchor, int32_t(c->text.size()));
    c->selCaret = std::min<int32_t>(keepCaret, int32_t(c->text.size()));
    return {};
}

Value buttonGetDepth(Engine& e, const Value& s, Args) { return mcGetDepth(e, s, {}); }

}  // namespace

// MovieClip, Button and TextField get constructors that only return undefined; their prototypes
// are the engine's own.
void installClipBuiltins(Engine& e) {
    Object* g = e.global();
    auto cls = [&](const char* name, Object* proto) {
        Object* f = e.newFunction([](Engine&, const Value&, Args) { return Value(); });
        // The prototype link is hidden from enumeration and cannot be deleted.
        e.define(f, "prototype", Value(proto), kDontEnum | kDontDelete);
        e.define(proto, "constructor", Value(f));
        e.define(g, name, Value(f));
    };
    cls("MovieClip", e.clipProto);
    cls("Button", e.buttonProto);
    cls("TextField", e.textFieldProto);
    struct {
        const char* n;
        NativeFn f;
    } clipFns[] = {{"play", mcPlay},
                   {"stop", mcStop},
                   {"gotoAndPlay", mcGotoAndPlay},
                   {"gotoAndStop", mcGotoAndStop},
                   {"nextFrame", mcNextFrame},
                   {"prevFrame", mcPrevFrame},
                   {"attachMovie", mcAttachMovie},
                   {"createEmptyMovieClip", mcCreateEmpty},
                   {"duplicateMovieClip", mcDuplicate},
                   {"removeMovieClip", mcRemove},
                   {"swapDepths", mcSwapDepths},
                   {"getDepth", mcGetDepth},
                   {"getNextHighestDepth", mcNextDepth},
                   {"getInstanceAtDepth", mcInstanceAtDepth},
                   {"getBounds", mcGetBounds},
                   {"getRect", mcGetBounds},
                   {"hitTest", mcHitTest},
                   {"localToGlobal", mcLocalToGlobal},
                   {"globalToLocal", mcGlobalToLocal},
                   {"setMask", mcSetMask},
                   {"startDrag", mcStartDrag},
                   {"stopDrag", mcStopDrag},
                   {"loadMovie", mcNothingLoaded},
                   {"loadVariables", mcNothingLoaded},
                   {"unloadMovie", mcNothingLoaded},
                   {"getURL", mcNothingLoaded},
                   {"getBytesLoaded", mcGetBytes},
                   {"getBytesTotal", mcGetBytes},
                   {"beginFill", drawBeginFill},
                   {"beginGradientFill", drawBeginGradientFill},
                   {"beginBitmapFill", drawBeginBitmapFill},
                   {"attachBitmap", mcAttachBitmap},
                   {"lineStyle", drawLineStyle},
                   {"lineGradientStyle", drawLineGradientStyle},
                   {"moveTo", drawMoveTo},
                   {"lineTo", drawLineTo},
                   {"curveTo", drawCurveTo},
                   {"endFill", drawEndFill},
                   {"clear", drawClear},
                   {"createTextField", mcCreateTextField}};
    // Every method goes onto the clip prototype first, and the ones newer than the movie are
    // removed below.
    for (auto& m : clipFns) e.defineMethod(e.clipProto, m.n, m.f);
    // Methods later players added are not there for older movies.
    struct {
        const char* n;
        int since;
    } later[] = {{"createEmptyMovieClip", 6},
                 {"createTextField", 6},
                 {"beginFill", 6},
                 {"beginGradientFill", 6},
                 {"beginBitmapFill", 8},
                 {"attachBitmap", 8},
                 {"lineStyle", 6},
                 {"lineGradientStyle", 8},
                 {"moveTo", 6},
                 {"lineTo", 6},
                 {"curveTo", 6},
                 {"endFill", 6},
                 {"clear", 6},
                 {"setMask", 6},
                 {"getDepth", 6},
                 {"getInstanceAtDepth", 7},
                 {"getNextHighestDepth", 7},
                 {"getRect", 8}};
    for (auto& l : later)
        if (e.version() < l.since) e.deleteProperty(e.clipProto, l.n);
    // Buttons and text fields share the clips' depth methods. removeTextField is mcRemove, so the
    // same depth range applies.
    e.defineMethod(e.buttonProto, "getDepth", buttonGetDepth);
    e.defineMethod(e.buttonProto, "swapDepths", mcSwapDepths);
    e.defineMethod(e.textFieldProto, "getDepth", buttonGetDepth);
    e.defineMethod(e.textFieldProto, "swapDepths", mcSwapDepths);
    e.defineMethod(e.textFieldProto, "removeTextField", mcRemove);
    e.defineMethod(e.textFieldProto, "setTextFormat", tfSetFormat);
    // setNewTextFormat runs the same code as setTextFormat, so with one argument it changes the
    // field's own format.
    e.defineMethod(e.textFieldProto, "setNewTextFormat", tfSetFormat);
    e.defineMethod(e.textFieldProto, "getTextFormat", tfGetFormat);
    e.defineMethod(e.textFieldProto, "getNewTextFormat", tfGetNewFormat);
    e.defineMethod(e.textFieldProto, "replaceSel", tfReplaceSel);
    e.defineMethod(e.textFieldProto, "replaceText", tfReplaceText);
    installTextFormat(e, g);
}

}  // namespace platform::swf::script
