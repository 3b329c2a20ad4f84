// The geometry classes: Point, Rectangle, Matrix and ColorTransform.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::swf::script {

namespace {

// -- geometry
// A point keeps what it was given, unconverted; arithmetic on it follows the add operator's rules.
Value pointCtor(Engine& e, const Value& s, Args a) {
    // x and y are kept unconverted. No arguments gives (0, 0), while a single argument leaves y
    // undefined.
    if (Object* o = self(s)) {
        e.set(o, "x", a.empty() ? Value(0) : arg(a, 0));
        e.set(o, "y", a.empty() ? Value(0) : arg(a, 1));
    }
    return {};
}
// Primitives are converted with toObject so their members can be read; a value that cannot be
// converted gives undefined.
Value member(Engine& e, const Value& v, const char* name) {
    Object* o = e.toObject(v);
    return o ? e.getMember(o, name, v) : Value();
}
// Follows the add operator: after toPrimitive, a string on either side concatenates, e.g. "1" and
// 2 give "12", while 1 and 2 give 3.
Value addValues(Engine& e, const Value& a, const Value& b) {
    const Value x = e.toPrimitive(a), y = e.toPrimitive(b);
    if (x.type == Value::String || y.type == Value::String)
        return Value(e.checkString(toString(e, x) + toString(e, y)));
    return Value(toNumber(e, x) + toNumber(e, y));
}
// Uses pointProto directly, without running the constructor.
Value newPoint(Engine& e, const Value& x, const Value& y) {
    Object* p = e.newObject(e.pointProto);
    e.set(p, "x", x);
    e.set(p, "y", y);
    return Value(p);
}
Value pointToString(Engine& e, const Value& s, Args) {
    return Value(e.checkString("(x=" + toString(e, member(e, s, "x")) + ", y=" + toString(e, member(e, s, "y")) + ")"));
}
// Also installed as the getter of `length`, so reading length always recomputes it from the
// current x and y.
Value pointLength(Engine& e, const Value& s, Args) {
    const double x = toNumber(e, member(e, s, "x")), y = toNumber(e, member(e, s, "y"));
    return Value(std::sqrt(x * x + y * y));
}
// Because addValues is used, string coordinates concatenate: x "1" added to x 2 gives x "12". A
// non-object argument contributes undefined members.
Value pointAdd(Engine& e, const Value& s, Args a) {
    const Value p = arg(a, 0);
    return newPoint(e, addValues(e, member(e, s, "x"), member(e, p, "x")),
                    addValues(e, member(e, s, "y"), member(e, p, "y")));
}
// Unlike add, this is always numeric.
Value pointSubtract(Engine& e, const Value& s, Args a) {
    const Value p = arg(a, 0);
    return newPoint(e, Value(toNumber(e, member(e, s, "x")) - toNumber(e, member(e, p, "x"))),
                    Value(toNumber(e, member(e, s, "y")) - toNumber(e, member(e, p, "y"))));
}
// The argument must be an instance of the constructor currently on pointProto. Coordinates are
// compared as numbers, so "1" equals 1 and NaN never matches.
Value pointEquals(Engine& e, const Value& s, Args a) {
    Object* p = self(arg(a, 0));
    Object* ctor = self(e.getMember(e.pointProto, "constructor", Value(e.pointProto)));
    if (!p || !ctor || !e.instanceOf(p, ctor)) return Value(false);
    auto same = [&](const char* n) { return toNumber(e, member(e, arg(a, 0), n)) == toNumber(e, member(e, s, n)); };
    return Value(same("x") && same("y"));
}
// Copies the coordinates as they are, strings included.
Value pointClone(Engine& e, const Value& s, Args) { return newPoint(e, member(e, s, "x"), member(e, s, "y")); }
// Changes this point in place, using the same add rules as add.
Value pointOffset(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        e.set(o, "x", addValues(e, member(e, s, "x"), arg(a, 0)));
        e.set(o, "y", addValues(e, member(e, s, "y"), arg(a, 1)));
    }
    return {};
}
// Scaled to `length` when it has a length above zero; a point of no length or NaN stays as it is.
Value pointNormalize(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    if (!o) return {};
    // The scale factor is target / length, e.g. (3, 4) normalized to 10 uses f = 10 / 5 and
    // becomes (6, 8).
    const double length = toNumber(e, pointLength(e, s, {}));
    if (length > 0) {
        const double f = num(e, a, 0) / length;
        e.set(o, "x", Value(toNumber(e, member(e, s, "x")) * f));
        e.set(o, "y", Value(toNumber(e, member(e, s, "y")) * f));
    }
    return {};
}
// The distance is the length of the first point's own subtract: a plain object has none.
Value pointDistance(Engine& e, const Value&, Args a) {
    // The first argument's own subtract method is called, so only objects that have one give a
    // distance; the result's length getter then supplies the number.
    const Value d = e.callMethod(arg(a, 0), "subtract", std::vector<Value>{arg(a, 1)});
    return member(e, d, "length");
}
// Point at `f` of the way from the second point back to the first.
Value pointInterpolate(Engine& e, const Value&, Args a) {
    const Value p = arg(a, 0), q = arg(a, 1);
    // f = 1 gives the first point and f = 0 the second, e.g. p = (10, 0), q = (0, 0) and f = 0.25
    // give x = 0 + 0.25 * 10 = 2.5.
    const double f = num(e, a, 2);
    auto at = [&](const char* n) {
        const double from = toNumber(e, member(e, q, n));
        return Value(from + f * (toNumber(e, member(e, p, n)) - from));
    };
    return newPoint(e, at("x"), at("y"));
}
// The angle is in radians.
Value pointPolar(Engine& e, const Value&, Args a) {
    const double length = num(e, a, 0), angle = num(e, a, 1);
    return newPoint(e, Value(length * std::cos(angle)), Value(length * std::sin(angle)));
}
Value rectangleCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        const char* n[4] = {"x", "y", "width", "height"};
        // Given arguments go through num; missing ones become 0, so Rectangle() is all zeros.
        for (size_t i = 0; i < 4; ++i) e.set(o, n[i], i < a.size() ? Value(num(e, a, i)) : Value(0));
    }
    return {};
}
Value matrixCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        const char* n[6] = {"a", "b", "c", "d", "tx", "ty"};
        double def[6] = {1, 0, 0, 1, 0, 0};
        // Missing arguments take the identity values, so Matrix() is the identity.
        for (size_t i = 0; i < 6; ++i) e.set(o, n[i], Value(i < a.size() ? num(e, a, i) : def[i]));
    }
    return {};
}
// The six matrix numbers in script order: a, b, c and d are the linear part and tx, ty the
// translation.
struct M6 {
    double a, b, c, d, tx, ty;
};
// Each field is read with getMember and converted with toNumber, so a matrix-like plain object
// works as well as a Matrix.
M6 readM(Engine& e, Object* o) {
    auto g = [&](const char* n) { return toNumber(e, e.getMember(o, n, Value(o))); };
    return {g("a"), g("b"), g("c"), g("d"), g("tx"), g("ty")};
}
void writeM(Engine& e, Object* o, const M6& m) {
    e.set(o, "a", Value(m.a));
    e.set(o, "b", Value(m.b));
    e.set(o, "c", Value(m.c));
    e.set(o, "d", Value(m.d));
    e.set(o, "tx", Value(m.tx));
    e.set(o, "ty", Value(m.ty));
}
// Maps a point through m and then through n: x' = m.a*x + m.c*y + m.tx feeds n, which gives the
// coefficients shown.
M6 concatM(const M6& m, const M6& n) {  // m then n
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,          m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.tx * n.a + m.ty * n.c + n.tx, m.tx * n.b + m.ty * n.d + n.ty};
}
Value matrixTranslate(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        M6 m = readM(e, o);
        // Adding to tx and ty is the same as concatenating a translation after the existing
        // transform.
        m.tx += num(e, a, 0);
        m.ty += num(e, a, 1);
        writeM(e, o, m);
    }
    return {};
}
Value matrixScale(Engine& e, const Value& s, Args a) {
    // The scale is applied after the existing transform, so the translation is scaled too: tx 10
    // under scale(2, 2) becomes 20.
    if (Object* o = self(s)) writeM(e, o, concatM(readM(e, o), {num(e, a, 0), 0, 0, num(e, a, 1), 0, 0}));
    return {};
}
Value matrixRotate(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        double r = num(e, a, 0);
        // The angle is in radians and the rotation is applied after the existing transform, so it
        // rotates the translation as well.
        writeM(e, o, concatM(readM(e, o), {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0}));
    }
    return {};
}
Value matrixConcat(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    Object* n = self(arg(a, 0));
    // The argument's transform is applied after this one; a non-object argument changes nothing.
    if (o && n) writeM(e, o, concatM(readM(e, o), readM(e, n)));
    return {};
}
Value matrixIdentity(Engine& e, const Value& s, Args) {
    if (Object* o = self(s)) writeM(e, o, {1, 0, 0, 1, 0, 0});
    return {};
}
Value matrixInvert(Engine& e, const Value& s, Args) {
    if (Object* o = self(s)) {
        M6 m = readM(e, o);
        double det = m.a * m.d - m.b * m.c;
        // A singular matrix has no inverse and is reset to the identity instead.
        if (det == 0) {
            writeM(e, o, {1, 0, 0, 1, 0, 0});
            return {};
        }
        M6 r{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
        // The inverse translation is minus the inverted linear part applied to the old
        // translation, e.g. scale 2 with tx 10 gives det 4, r.a 0.5 and r.tx -5.
        r.tx = -(r.a * m.tx + r.c * m.ty);
        r.ty = -(r.b * m.tx + r.d * m.ty);
        writeM(e, o, r);
    }
    return {};
}
Value matrixClone(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    if (!o) return {};
    Object* n = e.newObject(e.matrixProto);
    writeM(e, n, readM(e, o));
    return Value(n);
}
Value matrixTransformPoint(Engine& e, const Value& s, Args a) {
    Object* o = self(s);
    Object* p = self(arg(a, 0));
    // The result is a new Point with numeric coordinates; a non-object argument gives undefined.
    if (!o || !p) return {};
    M6 m = readM(e, o);
    double x = toNumber(e, e.getMember(p, "x", Value(p))), y = toNumber(e, e.getMember(p, "y", Value(p)));
    Object* r = e.newObject(e.pointProto);
    e.set(r, "x", Value(m.a * x + m.c * y + m.tx));
    e.set(r, "y", Value(m.b * x + m.d * y + m.ty));
    return Value(r);
}
Value matrixCreateBox(Engine& e, const Value& s, Args a, bool gradient) {
    Object* o = self(s);
    if (!o) return {};
    // Rotation and offsets are optional positional arguments that default to 0.
    double w = num(e, a, 0), h = num(e, a, 1), r = a.size() > 2 ? num(e, a, 2) : 0;
    double tx = a.size() > 3 ? num(e, a, 3) : 0, ty = a.size() > 4 ? num(e, a, 4) : 0;
    // The gradient variant divides width and height by 1638.4 and centres the translation, e.g. w
    // 100 gives sx 100 / 1638.4 and tx + 50.
    double sx = gradient ? w / 1638.4 : w, sy = gradient ? h / 1638.4 : h;
    writeM(e, o,
           {sx * std::cos(r), sx * std::sin(r), -sy * std::sin(r), sy * std::cos(r), tx + (gradient ? w / 2 : 0),
            ty + (gradient ? h / 2 : 0)});
    return {};
}
Value matrixCreateGradientBox(Engine& e, const Value& s, Args a) { return matrixCreateBox(e, s, a, true); }
Value matrixCreateBoxFn(Engine& e, const Value& s, Args a) { return matrixCreateBox(e, s, a, false); }
Value colorTransformCtor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) {
        const char* n[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                            "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
        // Missing multipliers default to 1 and missing offsets to 0, so ColorTransform() changes
        // nothing.
        for (size_t i = 0; i < 8; ++i) e.set(o, n[i], Value(i < a.size() ? num(e, a, i) : (i < 4 ? 1.0 : 0.0)));
    }
    return {};
}
Value toStringMatrix(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    if (!o) return {};
    // The fields are printed as numbers after conversion, while rectangleToString and
    // colorTransformToString print each property's own string form.
    M6 m = readM(e, o);
    return Value("(a=" + numberToString(m.a) + ", b=" + numberToString(m.b) + ", c=" + numberToString(m.c) +
                 ", d=" + numberToString(m.d) + ", tx=" + numberToString(m.tx) + ", ty=" + numberToString(m.ty) + ")");
}

// A clip's transform object: its matrix read as a new Matrix and set from any object with the
// six numbers (translation in pixels).
Clip* transformClip(const Value& s) {
    // A Transform's inner value holds its clip's object, and the clip is reached through that
    // object's clip field.
    Object* t = self(s);
    return t && t->inner.type == Value::Obj ? t->inner.o->clip : nullptr;
}
Value transformMatrix(Engine& e, const Value& s, Args) {
    Clip* c = transformClip(s);
    if (!c) return {};
    Object* m = e.newObject(e.matrixProto);
    // The clip stores translation at 20 units per pixel, so tx and ty are divided by 20 for the
    // script.
    writeM(e, m, {c->matrix.sx, c->matrix.r0, c->matrix.r1, c->matrix.sy, c->matrix.tx / 20, c->matrix.ty / 20});
    return Value(m);
}
Value transformSetMatrix(Engine& e, const Value& s, Args a) {
    Clip* c = transformClip(s);
    Object* from = self(arg(a, 0));
    if (!c || !from) return {};
    const M6 m = readM(e, from);
    // A single non-finite value rejects the whole assignment and leaves the clip unchanged.
    for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
        if (!std::isfinite(v)) return {};
    auto bounded = [](double v, double limit) { return std::clamp(v, -limit, limit); };
    // The linear part is bounded to ±1e6, and the translation to ±1e9 after scaling to clip units.
    c->matrix = {bounded(m.a, 1e6), bounded(m.b, 1e6),       bounded(m.c, 1e6),
                 bounded(m.d, 1e6), bounded(m.tx * 20, 1e9), bounded(m.ty * 20, 1e9)};
    c->transformKnown = false;
    c->scriptMoved = true;
    e.changed();
    return {};
}

// -- colour transforms: a clip keeps its multipliers in 8.8 fixed point and its offsets whole.
const char* const kColorFields[8] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                     "redOffset",     "greenOffset",     "blueOffset",     "alphaOffset"};
Value colorTransformValue(Engine& e, const ColorTransform& cx) {
    Object* o = e.newObject(e.colorTransformProto);
    const int16_t parts[8] = {cx.mr, cx.mg, cx.mb, cx.ma, cx.ar, cx.ag, cx.ab, cx.aa};
    // Multipliers are divided by 256, so 256 reads as 1 and 128 as 0.5; offsets are returned as
    // whole numbers.
    for (size_t i = 0; i < 8; ++i) e.set(o, kColorFields[i], Value(i < 4 ? parts[i] / 256.0 : double(parts[i])));
    return Value(o);
}
// Wraps as a 16-bit register does.
int16_t wrap16(double d) {
    // fmod keeps the sign before the uint16 cast wraps the value: 65537 gives 1, -1 stays -1,
    // 40000 gives -25536, and NaN gives 0.
    if (!std::isfinite(d)) return 0;
    return int16_t(uint16_t(int64_t(std::floor(std::fmod(d, 65536.0)))));
}
std::optional<ColorTransform> readColorTransform(Engine& e, const Value& v) {
    Object* o = self(v);
    // Only instances of the constructor currently on colorTransformProto are accepted; anything
    // else yields no transform.
    if (!o || !e.instanceOf(o, self(e.getMember(e.colorTransformProto, "constructor", Value(e.colorTransformProto)))))
        return std::nullopt;
    double parts[8];
    for (size_t i = 0; i < 8; ++i) parts[i] = toNumber(e, e.getMember(o, kColorFields[i], v));
    ColorTransform cx;
    // Multipliers are scaled by 256 and floored, so 0.5 becomes 128 and 1.999 becomes 511.
    cx.mr = wrap16(parts[0] * 256), cx.mg = wrap16(parts[1] * 256), cx.mb = wrap16(parts[2] * 256);
    cx.ma = wrap16(parts[3] * 256);
    cx.ar = wrap16(parts[4]), cx.ag = wrap16(parts[5]), cx.ab = wrap16(parts[6]), cx.aa = wrap16(parts[7]);
    return cx;
}
// `outer` over `inner` in the same fixed point, each part wrapping at 16 bits.
ColorTransform concatColor(const ColorTransform& outer, const ColorTransform& inner) {
    // mul keeps the 8.8 scale, e.g. 128 and 128 give 16384 >> 8 = 64, that is 0.5 * 0.5 = 0.25.
    // add scales the inner offset by the outer multiplier: 128, 100 and 10 give 50 + 10 = 60.
    auto mul = [](int a, int b) { return int16_t(uint16_t((a * b) >> 8)); };
    auto add = [](int m, int innerAdd, int outerAdd) { return int16_t(uint16_t(((m * innerAdd) >> 8) + outerAdd)); };
    ColorTransform c;
    c.mr = mul(outer.mr, inner.mr), c.mg = mul(outer.mg, inner.mg), c.mb = mul(outer.mb, inner.mb);
    c.ma = mul(outer.ma, inner.ma);
    c.ar = add(outer.mr, inner.ar, outer.ar), c.ag = add(outer.mg, inner.ag, outer.ag);
    c.ab = add(outer.mb, inner.ab, outer.ab), c.aa = add(outer.ma, inner.aa, outer.aa);
    return c;
}
Value colorTransformToString(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    if (!o) return {};
    std::string out = "(";
    for (size_t i = 0; i < 8; ++i)
        out += std::string(i ? ", " : "") + kColorFields[i] + "=" + toString(e, e.getMember(o, kColorFields[i], s));
    return Value(e.checkString(out + ")"));
}
Value rectangleToString(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    if (!o) return {};
    auto f = [&](const char* n) { return toString(e, e.getMember(o, n, s)); };
    return Value(e.checkString("(x=" + f("x") + ", y=" + f("y") + ", w=" + f("width") + ", h=" + f("height") + ")"));
}

// From the clip up to and including the root.
Matrix stageMatrix(const Clip* c) {
    Matrix m;
    // Each parent's matrix multiplies on the left, so the root ends up outermost.
    for (const Clip* x = c; x; x = x->parent) m = x->matrix * m;
    return m;
}
Value matrixValue(Engine& e, const Matrix& m) {
    Object* o = e.newObject(e.matrixProto);
    // The same layout as transformMatrix, translation divided back to pixels.
    writeM(e, o, {m.sx, m.r0, m.r1, m.sy, m.tx / 20, m.ty / 20});
    return Value(o);
}
Value transformColor(Engine& e, const Value& s, Args) {
    Clip* c = transformClip(s);
    return c ? colorTransformValue(e, c->cx) : Value();
}
Value transformSetColor(Engine& e, const Value& s, Args a) {
    Clip* c = transformClip(s);
    if (!c) return {};
    // A value that is not a ColorTransform is ignored, and no change is signalled.
    if (auto cx = readColorTransform(e, arg(a, 0))) {
        c->cx = *cx;
        e.changed();
    }
    return {};
}
Value transformConcatenatedMatrix(Engine& e, const Value& s, Args) {
    Clip* c = transformClip(s);
    return c ? matrixValue(e, stageMatrix(c)) : Value();
}
Value transformConcatenatedColor(Engine& e, const Value& s, Args) {
    Clip* c = transformClip(s);
    if (!c) return {};
    ColorTransform cx = c->cx;
    // Parents are applied outward one by one, each wrapping the colour built so far.
    for (const Clip* x = c->parent; x; x = x->parent) cx = concatColor(x->cx, cx);
    return colorTransformValue(e, cx);
}
Value transformPixelBounds(Engine& e, const Value& s, Args) {
    Clip* c = transformClip(s);
    if (!c) return {};
    const Rect r = e.bounds(c, stageMatrix(c));
    Object* o = e.newObject(e.rectangleProto);
    // Stage-space bounds are converted to pixels, and width and height are taken from max minus
    // min.
    const double v[4] = {r.xMin / 20.0, r.yMin / 20.0, (r.xMax - r.xMin) / 20.0, (r.yMax - r.yMin) / 20.0};
    const char* n[4] = {"x", "y", "width", "height"};
    for (size_t i = 0; i < 4; ++i) e.set(o, n[i], Value(v[i]));
    return Value(o);
}
// A transform is made for a clip; without one there is none.
Value transformConstruct(Engine& e, const Value&, Args a) {
    // The clip needs a script object, because the transform keeps that object in inner.
    Clip* c = e.clipOf(arg(a, 0));
    if (!c || !c->obj) return {};
    Object* t = e.newObject(e.transformProto);
    t->inner = Value(c->obj);
    return Value(t);
}

}  // namespace

// Another clip's transform given to a clip: its matrix and colours are copied; anything else is ignored.
bool setClipTransform(Engine& e, Clip* c, const Value& v) {
    Clip* from = transformClip(v);
    // The prototype must be transformProto exactly, so an object that only inherits from it is
    // refused. False tells the caller nothing was copied.
    if (!from || v.o->proto != e.transformProto) return false;
    c->matrix = from->matrix;
    c->cx = from->cx;
    c->transformKnown = false;
    c->scriptMoved = true;
    e.changed();
    return true;
}

void installGeometryBuiltins(Engine& e, Object* geom) {
    // distance, interpolate and polar are defined on the constructor, not on instances.
    Object* point = makeClass(e, geom, "Point", pointCtor, e.pointProto);
    e.defineMethod(point, "distance", pointDistance);
    e.defineMethod(point, "interpolate", pointInterpolate);
    e.defineMethod(point, "polar", pointPolar);
    for (auto [n, f] : {std::pair<const char*, NativeFn>{"add", pointAdd},
                        {"subtract", pointSubtract},
                        {"equals", pointEquals},
                        {"clone", pointClone},
                        {"offset", pointOffset},
                        {"normalize", pointNormalize},
                        {"toString", pointToString}})
        e.defineMethod(e.pointProto, n, f);
    // A non-enumerable placeholder whose getter computes the length; no setter is given.
    e.define(e.pointProto, "length", Value(), kDontEnum);
    e.ownProperty(e.pointProto, "length")->getter = e.newFunction(pointLength);
    makeClass(e, geom, "Rectangle", rectangleCtor, e.rectangleProto);
    e.defineMethod(e.rectangleProto, "toString", rectangleToString);
    makeClass(e, geom, "Matrix", matrixCtor, e.matrixProto);
    e.defineMethod(e.matrixProto, "translate", matrixTranslate);
    e.defineMethod(e.matrixProto, "scale", matrixScale);
    e.defineMethod(e.matrixProto, "rotate", matrixRotate);
    e.defineMethod(e.matrixProto, "concat", matrixConcat);
    e.defineMethod(e.matrixProto, "identity", matrixIdentity);
    e.defineMethod(e.matrixProto, "invert", matrixInvert);
    e.defineMethod(e.matrixProto, "clone", matrixClone);
    e.defineMethod(e.matrixProto, "transformPoint", matrixTransformPoint);
    e.defineMethod(e.matrixProto, "createGradientBox", matrixCreateGradientBox);
    e.defineMethod(e.matrixProto, "createBox", matrixCreateBoxFn);
    e.defineMethod(e.matrixProto, "toString", toStringMatrix);
    makeClass(e, geom, "ColorTransform", colorTransformCtor, e.colorTransformProto);
    e.defineMethod(e.colorTransformProto, "toString", colorTransformToString);
    Object* transform = makeClass(e, geom, "Transform", transformConstruct, e.transformProto);
    // transformConstruct ignores `this` and returns its own object, and it is also installed as
    // the class's constructNative.
    transform->constructNative = transformConstruct;
    // Properties with a setter get a one-parameter setter; those passed nullptr have only a
    // getter.
    auto accessor = [&](const char* name, NativeFn get, NativeFn set) {
        e.define(e.transformProto, name, Value(), kDontEnum);
        Property* p = e.ownProperty(e.transformProto, name);
        p->getter = e.newFunction(get);
        if (set) p->setter = e.newFunction(set, 1);
    };
    accessor("colorTransform", transformColor, transformSetColor);
    accessor("concatenatedMatrix", transformConcatenatedMatrix, nullptr);
    accessor("concatenatedColorTransform", transformConcatenatedColor, nullptr);
    accessor("pixelBounds", transformPixelBounds, nullptr);
    e.define(e.transformProto, "matrix", Value(), kDontEnum);
    Property* matrix = e.ownProperty(e.transformProto, "matrix");
    matrix->getter = e.newFunction(transformMatrix);
    matrix->setter = e.newFunction(transformSetMatrix, 1);
}

}  // namespace platform::swf::script
