// flash.filters: the filter objects scripts make and the `filters` property of clips. A filter
// object keeps its settings as plain properties; setting `filters` reads them into the filter
// list the renderer draws, and reading `filters` gives fresh copies (changing one changes nothing
// until it is set again).

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

namespace {

// Degrees-to-radians factor: readFilter multiplies angles by kPi / 180 and filtersValue divides
// them back.
constexpr double kPi = 3.141592653589793;

// An argument past the end reads as undefined, so construct gives every setting beyond the passed
// arguments its default.
Value arg(Args a, size_t i) { return i < a.size() ? a[i] : Value(); }
// Any value that is not an object gives null, which each caller treats as "do nothing" or "not a
// filter".
Object* self(const Value& v) { return v.type == Value::Obj ? v.o : nullptr; }

// One constructor parameter and the property it is stored under; entries with only a name and a
// number are numbers, and for Bool the `number` field is the default, non-zero meaning true.
struct Setting {
    const char* name;
    double number;  // default for numbers
    enum Kind : uint8_t { Num, Bool, Str, Array } kind = Num;
    const char* text = nullptr;  // default for strings
};

// One filter class: its script-visible name and its settings, whose position is also the
// constructor argument index.
struct Kind {
    const char* className;
    std::vector<Setting> settings;  // in constructor order
};

// The order is load-bearing: ctor<K> indexes this list by K and installFilterBuiltins pairs
// ctors[i] with entry i, so the six entries and the six constructors must stay in step. The list
// is built once on first use.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"BlurFilter", {{"blurX", 4}, {"blurY", 4}, {"quality", 1}}},
        {"GlowFilter",
         {{"color", 0xFF0000},
          {"alpha", 1},
          {"blurX", 6},
          {"blurY", 6},
          {"strength", 2},
          {"quality", 1},
          {"inner", 0, Setting::Bool},
          {"knockout", 0, Setting::Bool}}},
        {"DropShadowFilter",
         {{"distance", 4},
          {"angle", 45},
          {"color", 0},
          {"alpha", 1},
          {"blurX", 4},
          {"blurY", 4},
          {"strength", 1},
          {"quality", 1},
          {"inner", 0, Setting::Bool},
          {"knockout", 0, Setting::Bool},
          {"hideObject", 0, Setting::Bool}}},
        {"BevelFilter",
         {{"distance", 4},
          {"angle", 45},
          {"highlightColor", 0xFFFFFF},
          {"highlightAlpha", 1},
          {"shadowColor", 0},
          {"shadowAlpha", 1},
          {"blurX", 4},
          {"blurY", 4},
          {"strength", 1},
          {"quality", 1},
          {"type", 0, Setting::Str, "inner"},
          {"knockout", 0, Setting::Bool}}},
        {"ColorMatrixFilter", {{"matrix", 0, Setting::Array}}},
        {"ConvolutionFilter",
         {{"matrixX", 0},
          {"matrixY", 0},
          {"matrix", 0, Setting::Array},
          {"divisor", 1},
          {"bias", 0},
          {"preserveAlpha", 1, Setting::Bool},
          {"clamp", 1, Setting::Bool},
          {"color", 0},
          {"alpha", 0}}},
    };
    return k;
}

// Filter-ness is decided by className alone, which construct sets; an object with any other
// className is not read as a filter.
const Kind* kindOf(const Object* o) {
    if (!o) return nullptr;
    for (auto& k : kinds())
        if (o->className == k.className) return &k;
    return nullptr;
}

// Non-finite input gives the lower bound rather than a midpoint, e.g. finite(NaN, 0, 255) is 0;
// finite values go to clampNumber with the same bounds.
double finite(double d, double lo, double hi) { return std::isfinite(d) ? clampNumber(d, lo, hi) : lo; }

Object* numberArray(Engine& e, const std::vector<double>& v) {
    std::vector<Value> elems;
    for (double d : v) elems.push_back(Value(d));
    return e.newArray(std::move(elems));
}

// Fills `o` as a filter of kind `k` from constructor arguments.
void construct(Engine& e, Object* o, const Kind& k, Args a) {
    // Set first so kindOf, clone and readFilter recognise the object.
    o->className = k.className;
    for (size_t i = 0; i < k.settings.size(); ++i) {
        const Setting& s = k.settings[i];
        Value v = arg(a, i);
        switch (s.kind) {
        // Numbers are stored converted but not clamped; clamping happens only when readFilter
        // builds a Filter.
        case Setting::Num: e.set(o, s.name, v.isUndefined() ? Value(s.number) : Value(toNumber(e, v))); break;
        case Setting::Bool:
            // An undefined argument takes the default; the conversion rule depends on the engine
            // version.
            e.set(o, s.name, v.isUndefined() ? Value(s.number != 0) : Value(toBoolean(v, e.version())));
            break;
        case Setting::Str: e.set(o, s.name, v.isUndefined() ? Value(s.text) : Value(toString(e, v))); break;
        // Elements of any object argument are converted one by one into a new array. A non-object
        // leaves the array empty, except for ColorMatrixFilter, which gets 20 entries with ones at
        // indices 0, 6, 12 and 18.
        case Setting::Array: {
            std::vector<double> m;
            if (v.type == Value::Obj)
                for (auto& x : v.o->elems) m.push_back(toNumber(e, x));
            else if (std::string(k.className) == "ColorMatrixFilter")
                m = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
            e.set(o, s.name, Value(numberArray(e, m)));
            break;
        }
        }
    }
}

// Fills the `this` object as kind K; a non-object `this` is left alone and undefined is returned
// either way.
template <int K> Value ctor(Engine& e, const Value& s, Args a) {
    if (Object* o = self(s)) construct(e, o, kinds()[K], a);
    return {};
}

// Reads the current values through getMember and runs them back through construct, so the copy
// gets the same conversions and defaults for undefined properties. The new object shares the
// original's prototype. A `this` that is not a filter gives undefined.
Value filterClone(Engine& e, const Value& s, Args) {
    Object* o = self(s);
    const Kind* k = kindOf(o);
    if (!k) return {};
    std::vector<Value> args;
    for (auto& st : k->settings) args.push_back(e.getMember(o, st.name, s));
    Object* n = e.newObject(o->proto);
    construct(e, n, *k, args);
    return Value(n);
}

// rgb is taken as 0xRRGGBB after toUint32, e.g. 0xFF8000 gives r 255, g 128, b 0; alpha is bounded
// to 0..1 and rounded, so 0.5 becomes lround(127.5) = 128 and NaN becomes 0.
Rgba colour(double rgb, double alpha) {
    uint32_t c = toUint32(rgb);
    return Rgba{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(std::lround(finite(alpha, 0, 1) * 255))};
}

}  // namespace

// Each class gets its own prototype with a constructor back-link and a clone method. The prototype
// property is not enumerable and cannot be deleted.
void installFilterBuiltins(Engine& e, Object* where) {
    NativeFn ctors[] = {ctor<0>, ctor<1>, ctor<2>, ctor<3>, ctor<4>, ctor<5>};
    for (size_t i = 0; i < kinds().size(); ++i) {
        Object* proto = e.newObject();
        Object* f = e.newFunction(ctors[i]);
        e.define(f, "prototype", Value(proto), kDontEnum | kDontDelete);
        e.define(proto, "constructor", Value(f));
        e.define(where, kinds()[i].className, Value(f));
        e.defineMethod(proto, "clone", filterClone);
    }
}

std::optional<Filter> readFilter(Engine& e, const Value& item) {
    Object* o = self(item);
    const Kind* k = kindOf(o);
    if (!k) return std::nullopt;
    // Values are read at the time `filters` is set, so changes a script made after construction
    // are what count.
    auto g = [&](const char* n) { return toNumber(e, e.getMember(o, n, item)); };
    auto b = [&](const char* n) { return toBoolean(e.getMember(o, n, item), e.version()); };
    Filter f;
    const std::string name = k->className;
    // quality becomes the pass count; after bounding to 0..15 the uint8_t cast drops the fraction,
    // so 2.7 gives 2.
    auto blur = [&] {
        f.blurX = finite(g("blurX"), 0, 255);
        f.blurY = finite(g("blurY"), 0, 255);
        f.passes = uint8_t(finite(g("quality"), 0, 15));
    };
    if (name == "BlurFilter") {
        f.type = Filter::Type::Blur;
        blur();
    } else if (name == "GlowFilter" || name == "DropShadowFilter") {
        f.type = name == "GlowFilter" ? Filter::Type::Glow : Filter::Type::DropShadow;
        blur();
        f.colors = {colour(g("color"), g("alpha"))};
        f.strength = finite(g("strength"), 0, 255);
        f.inner = b("inner");
        f.knockout = b("knockout");
        // Only the drop shadow has an offset. hideObject is stored inverted as compositeSource.
        if (f.type == Filter::Type::DropShadow) {
            f.distance = finite(g("distance"), -32768, 32767);
            // The angle is bounded to ±1e6 degrees before conversion, so huge inputs still give a
            // finite radian value.
            f.angle = finite(g("angle"), -1e6, 1e6) * kPi / 180;
            f.compositeSource = !b("hideObject");
        }
    } else if (name == "BevelFilter") {
        f.type = Filter::Type::Bevel;
        blur();
        // colors[0] is the shadow and colors[1] the highlight; filtersValue reads them back in
        // this order.
        f.colors = {colour(g("shadowColor"), g("shadowAlpha")), colour(g("highlightColor"), g("highlightAlpha"))};
        f.strength = finite(g("strength"), 0, 255);
        f.distance = finite(g("distance"), -32768, 32767);
        f.angle = finite(g("angle"), -1e6, 1e6) * kPi / 180;
        f.knockout = b("knockout");
        // "inner" sets inner and "full" sets onTop; any other string, such as "outer", sets
        // neither.
        std::string type = toString(e, e.getMember(o, "type", item));
        f.inner = type == "inner";
        f.onTop = type == "full";
    } else {
        // Only ColorMatrixFilter and ConvolutionFilter reach here. A non-object matrix gives no
        // weights, and both checks below then reject the filter.
        Value m = e.getMember(o, "matrix", item);
        std::vector<float> weights;
        if (m.type == Value::Obj)
            for (auto& x : m.o->elems) weights.push_back(float(finite(toNumber(e, x), -1e9, 1e9)));
        if (name == "ColorMatrixFilter") {
            // Anything but exactly 20 weights drops the whole filter, so the list has nothing for
            // it.
            if (weights.size() != 20) return std::nullopt;
            f.type = Filter::Type::ColorMatrix;
        } else {
            f.type = Filter::Type::Convolution;
            f.matrixX = uint8_t(finite(g("matrixX"), 0, 15));
            f.matrixY = uint8_t(finite(g("matrixY"), 0, 15));
            // The weight count must equal matrixX * matrixY and be non-zero, e.g. 3 by 3 needs 9;
            // a zero dimension fails through the emptiness test.
            if (weights.size() != size_t(f.matrixX) * f.matrixY || weights.empty()) return std::nullopt;
            f.divisor = float(finite(g("divisor"), -1e9, 1e9));
            f.bias = float(finite(g("bias"), -1e9, 1e9));
            f.preserveAlpha = b("preserveAlpha");
            f.clamp = b("clamp");
            f.defaultColor = colour(g("color"), g("alpha"));
        }
        f.matrix = std::move(weights);
    }
    return f;
}

// Always returns a list, which is empty for a non-array. At most 16 filters are kept. Items that
// are not filters are skipped without counting, and once 16 are kept later items are not read at
// all, so none of their getters run.
std::shared_ptr<const FilterList> readFilters(Engine& e, const Value& v) {
    auto list = std::make_shared<FilterList>();
    if (v.type != Value::Obj || v.o->kind != Object::Array) return list;
    for (const Value& item : v.o->elems)
        if (list->size() < 16)
            if (std::optional<Filter> f = readFilter(e, item)) list->push_back(std::move(*f));
    return list;
}

// Builds new objects through whatever constructors flash.filters holds at call time. A null list,
// or a missing flash.filters, gives an empty array.
Value filtersValue(Engine& e, const FilterList* list) {
    Object* arr = e.newArray();
    if (!list) return Value(arr);
    Object* ns = self(e.getMember(e.global(), "flash", Value(e.global())));
    Object* where = ns ? self(e.getMember(ns, "filters", Value(ns))) : nullptr;
    for (const Filter& f : *list) {
        const char* n = f.type == Filter::Type::Blur          ? "BlurFilter"
                        : f.type == Filter::Type::Glow        ? "GlowFilter"
                        : f.type == Filter::Type::DropShadow  ? "DropShadowFilter"
                        : f.type == Filter::Type::Bevel       ? "BevelFilter"
                        : f.type == Filter::Type::ColorMatrix ? "ColorMatrixFilter"
                        : f.type == Filter::Type::Convolution ? "ConvolutionFilter"
                                                              : nullptr;
        if (!n || !where) continue;
        // These guards ensure the colors.at() calls below never throw for a filter that arrived
        // without enough colours.
        if (f.colors.empty() && (f.type == Filter::Type::Glow || f.type == Filter::Type::DropShadow)) continue;
        if (f.colors.size() < 2 && f.type == Filter::Type::Bevel) continue;
        Value ctorFn = e.getMember(where, n, Value(where));
        // Packs the bytes back into 0xRRGGBB. Alpha comes back as byte / 255, so an alpha set as
        // 0.5 reads back as 128 / 255, about 0.502.
        auto rgb = [](const Rgba& c) { return Value(double((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b)); };
        auto alpha = [](const Rgba& c) { return Value(c.a / 255.0); };
        std::vector<Value> a;
        switch (f.type) {
        case Filter::Type::Blur: a = {Value(f.blurX), Value(f.blurY), Value(int(f.passes))}; break;
        case Filter::Type::Glow:
            a = {rgb(f.colors.at(0)), alpha(f.colors.at(0)), Value(f.blurX), Value(f.blurY),
                 Value(f.strength),   Value(int(f.passes)),  Value(f.inner), Value(f.knockout)};
            break;
        case Filter::Type::DropShadow:
            // The angle goes back to degrees, and hideObject is restored from compositeSource.
            a = {Value(f.distance),        Value(f.angle * 180 / kPi),
                 rgb(f.colors.at(0)),      alpha(f.colors.at(0)),
                 Value(f.blurX),           Value(f.blurY),
                 Value(f.strength),        Value(int(f.passes)),
                 Value(f.inner),           Value(f.knockout),
                 Value(!f.compositeSource)};
            break;
        case Filter::Type::Bevel:
            // The constructor order puts the highlight (colors[1]) before the shadow. onTop wins
            // over inner when the type string is rebuilt.
            a = {Value(f.distance),
                 Value(f.angle * 180 / kPi),
                 rgb(f.colors.at(1)),
                 alpha(f.colors.at(1)),
                 rgb(f.colors.at(0)),
                 alpha(f.colors.at(0)),
                 Value(f.blurX),
                 Value(f.blurY),
                 Value(f.strength),
                 Value(int(f.passes)),
                 Value(f.onTop   ? "full"
                       : f.inner ? "inner"
                                 : "outer"),
                 Value(f.knockout)};
            break;
        default: {
            // The weights are widened from the stored floats, so they can differ slightly from the
            // doubles a script set.
            std::vector<double> w(f.matrix.begin(), f.matrix.end());
            if (f.type == Filter::Type::ColorMatrix) {
                a = {Value(numberArray(e, w))};
            } else {
                a = {Value(int(f.matrixX)),    Value(int(f.matrixY)), Value(numberArray(e, w)),
                     Value(double(f.divisor)), Value(double(f.bias)), Value(f.preserveAlpha),
                     Value(f.clamp),           rgb(f.defaultColor),   alpha(f.defaultColor)};
            }
        }
        }
        // Built through construct, so the result is a normal instance that readFilter will accept
        // again.
        Value made = e.construct(ctorFn, a);
        arr->elems.push_back(made);
    }
    return Value(arr);
}

}  // namespace platform::swf::script
