// TextFormat: what a run of a field's text looks like. Its values sit behind accessors that
// convert what is stored: whole numbers, booleans, texts, and only the known alignments.

#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace platform::swf::script {

namespace {

// Each kind picks a branch of convert. Margin and Indent differ only in clamping: a setter never
// stores a negative margin, while indent, leading and blockIndent are clamped at 0 only by setters
// before version 8.
enum class Kind : uint8_t { Text, Whole, Margin, Indent, Color, Flag, Align, Spacing, Stops };
// A field's index in kFields is the template argument of its getter and setter.
struct FieldInfo {
    const char* name;
    Kind kind;
};
// The constructor's arguments come first, in its order.
constexpr std::array<FieldInfo, 19> kFields{{{"font", Kind::Text},
                                             {"size", Kind::Whole},
                                             {"color", Kind::Color},
                                             {"bold", Kind::Flag},
                                             {"italic", Kind::Flag},
                                             {"underline", Kind::Flag},
                                             {"url", Kind::Text},
                                             {"target", Kind::Text},
                                             {"align", Kind::Align},
                                             {"leftMargin", Kind::Margin},
                                             {"rightMargin", Kind::Margin},
                                             {"indent", Kind::Indent},
                                             {"leading", Kind::Indent},
                                             {"blockIndent", Kind::Indent},
                                             {"bullet", Kind::Flag},
                                             {"kerning", Kind::Flag},
                                             {"letterSpacing", Kind::Spacing},
                                             {"tabStops", Kind::Stops},
                                             {"display", Kind::Text}}};
// The first 13 fields, font through leading, are the constructor's positional arguments; the rest
// always start as null.
constexpr size_t kConstructorArgs = 13;

// Gives the hidden store only for an object marked "TextFormat" whose inner value is an object;
// for anything else the accessors do nothing and the getter returns an empty Value.
Object* storeOf(const Value& self) {
    Object* o = self.type == Value::Obj ? self.o : nullptr;
    return o && o->className && std::string_view(o->className) == "TextFormat" && o->inner.type == Value::Obj
               ? o->inner.o
               : nullptr;
}

// A whole number the way the setters take it: later movies round (halves to even), earlier ones
// and the constructor cut the fraction off.
double whole(Engine& e, const Value& v, bool rounds) {
    double d = toNumber(e, v);
    // NaN and infinities become 0 rather than reaching toInt32.
    if (!std::isfinite(d)) return 0;
    // With rounding 2.5 becomes 2 and 2.7 becomes 3; without it both become 2. toInt32 then wraps
    // the result modulo 2^32.
    return double(toInt32(rounds ? std::nearbyint(d) : d));
}

// `v` as the field's kind wants it; nullopt leaves the value as it was.
std::optional<Value> convert(Engine& e, Kind kind, const Value& v, bool fromSetter) {
    // Null or undefined stores null, except an alignment set through a setter, which keeps the old
    // value.
    if (v.isNullish()) return kind == Kind::Align && fromSetter ? std::nullopt : std::optional<Value>(Value::null());
    // Only setters in version 8 and later round; the constructor always truncates.
    const bool rounds = fromSetter && e.version() >= 8;
    switch (kind) {
    case Kind::Text: return Value(toString(e, v));
    case Kind::Flag: return Value(toBoolean(v, e.version()));
    // The number is wrapped to 32 bits and read as unsigned, so -1 is stored as 4294967295 and NaN
    // as 0.
    case Kind::Color: return Value(double(uint32_t(toInt32(toNumber(e, v)))));
    case Kind::Whole: return Value(whole(e, v, rounds));
    case Kind::Margin: return Value(fromSetter ? std::max(0.0, whole(e, v, rounds)) : whole(e, v, rounds));
    case Kind::Indent:
        return Value(fromSetter && e.version() < 8 ? std::max(0.0, whole(e, v, rounds)) : whole(e, v, rounds));
    // Letter spacing keeps its fraction; only non-finite values become 0.
    case Kind::Spacing: {
        double d = toNumber(e, v);
        return Value(std::isfinite(d) ? d : 0.0);
    }
    case Kind::Align: {
        const std::string s = toString(e, v);
        // The stored text is the known spelling k, not the text that was passed.
        for (const char* k : {"left", "right", "center", "justify"})
            if (sameName(s, k, false)) return Value(k);
        // An unknown alignment leaves a setter's value unchanged, while the constructor stores
        // null.
        if (fromSetter) return std::nullopt;
        return Value::null();
    }
    case Kind::Stops: {
        Object* a = v.type == Value::Obj ? v.o : nullptr;
        // Anything but an array stores null. Array elements are always truncated, even by setters
        // in version 8 and later, and only the first 4096 are kept.
        if (!a || a->kind != Object::Array) return Value::null();
        std::vector<Value> stops;
        for (size_t i = 0; i < a->elems.size() && i < 4096; ++i) stops.push_back(Value(whole(e, a->elems[i], false)));
        return Value(e.newArray(std::move(stops)));
    }
    }
    // Reached only by a kind outside the enum; it leaves the value as it was.
    return std::nullopt;
}

template <size_t I> Value getField(Engine& e, const Value& s, Args) {
    Object* store = storeOf(s);
    // The value is read from the store by name, with the store as this.
    return store ? e.getMember(store, kFields[I].name, Value(store)) : Value();
}
template <size_t I> Value setField(Engine& e, const Value& s, Args a) {
    Object* store = storeOf(s);
    if (!store) return {};
    // The first argument is converted as a setter converts it; nullopt writes nothing.
    if (auto v = convert(e, kFields[I].kind, arg(a, 0), true)) e.set(store, kFields[I].name, *v);
    return {};
}

// Adds one non-enumerable property per field, each with its getter and setter, in kFields order.
template <size_t... I> void defineAccessors(Engine& e, Object* proto, std::index_sequence<I...>) {
    (proto->props.push_back(
         Property{kFields[I].name, Value(), kDontEnum, e.newFunction(getField<I>), e.newFunction(setField<I>, 1)}),
     ...);
}

Value textFormatCtor(Engine& e, const Value& s, Args a) {
    Object* o = s.type == Value::Obj ? s.o : nullptr;
    if (!o) return {};
    o->className = "TextFormat";
    Object* store = e.newObject();
    o->inner = Value(store);
    for (size_t i = 0; i < kFields.size(); ++i) {
        Value v = Value::null();
        // Positional arguments are converted without setter rules; an alignment that converts to
        // nothing becomes null.
        if (i < kConstructorArgs && i < a.size()) v = convert(e, kFields[i].kind, a[i], false).value_or(Value::null());
        e.set(store, kFields[i].name, v);
    }
    // Written after the loop, which had set display to null like every other field past the
    // positional ones.
    e.set(store, "display", Value("block"));
    return {};
}

}  // namespace

// The result has the TextFormat prototype and every field null except display.
Object* newTextFormat(Engine& e) {
    Object* o = e.newObject(e.textFormatProto);
    textFormatCtor(e, Value(o), {});
    return o;
}

void setTextFormatField(Engine& e, Object* format, const std::string& name, const Value& v) {
    // Stores v as given, without conversion; a format that is not a TextFormat is left alone.
    if (Object* store = storeOf(Value(format))) e.set(store, name, v);
}

void installTextFormat(Engine& e, Object* g) {
    Object* proto = e.newObject();
    // The prototype is kept on the engine, so newTextFormat works even in versions where the
    // global name is not defined.
    e.textFormatProto = proto;
    defineAccessors(e, proto, std::make_index_sequence<kFields.size()>{});
    Object* ctor = e.newFunction(textFormatCtor);
    e.define(ctor, "prototype", Value(proto), kDontEnum | kDontDelete);
    e.define(proto, "constructor", Value(ctor));
    // The constructor is only reachable by name from version 6.
    if (e.version() >= 6) e.define(g, "TextFormat", Value(ctor));
}

}  // namespace platform::swf::script
