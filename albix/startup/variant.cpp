/*
 * Implements Variant's constructors, the mapping of its stored alternative to Kind, its
 * conversions and the ordering used by compareVariants. Every query and conversion dispatches on
 * kind(), so all of them follow the order in which value_ declares its alternatives.
 */
#include "albix/startup/variant.h"

#include "albix/startup/forms_math.h"

namespace albix::startup {

Variant Variant::null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
}
Variant::Variant(std::string text) : value_(std::move(text)) {}
Variant::Variant(std::string_view text) : value_(std::string(text)) {}
// A null pointer gives the empty text, not Null.
Variant::Variant(const char* text) : value_(std::string(text ? text : "")) {}
Variant::Variant(std::int64_t value) : value_(value) {}
Variant::Variant(int value) : value_(static_cast<std::int64_t>(value)) {}
Variant::Variant(double value) : value_(value) {}

Variant::Kind Variant::kind() const {
    // The case numbers follow the declaration order of value_: monostate, NullTag, string, int64,
    // double. Reordering that declaration breaks this mapping.
    switch (value_.index()) {
    case 0: return Kind::Empty;
    case 1: return Kind::Null;
    case 2: return Kind::Text;
    case 3: return Kind::Integer;
    default: return Kind::Double;
    }
}

std::optional<std::string> Variant::toText() const {
    switch (kind()) {
    case Kind::Empty: return std::string();
    case Kind::Null: return std::nullopt;
    case Kind::Text: return *text();
    case Kind::Integer: return std::to_string(*integer());
    case Kind::Double: return formatGeneral(*real(), 15);
    }
    return std::nullopt;
}

std::optional<double> Variant::toNumber() const {
    switch (kind()) {
    case Kind::Empty: return 0.0;
    case Kind::Null: return std::nullopt;
    case Kind::Text: return Val(*text());
    case Kind::Integer: return static_cast<double>(*integer());
    case Kind::Double: return *real();
    }
    return std::nullopt;
}

std::optional<int> compareVariants(const Variant& a, const Variant& b) {
    if (a.isNull() || b.isNull()) return std::nullopt;
    auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (a.isText() && b.isText()) return three(*a.text(), *b.text());
    // Empty beside a text compares as the empty text.
    if (a.isText() && b.isEmpty()) return three(*a.text(), std::string());
    if (a.isEmpty() && b.isText()) return three(std::string(), *b.text());
    if (a.isText()) return 1;  // a number sorts below a text
    if (b.isText()) return -1;
    // Two integers compare as int64, so values above 2^53 keep their order. Mixed integers and
    // doubles, and Empty (0), go through toNumber: Empty against 3 compares 0 with 3 and gives -1.
    if (a.integer() && b.integer()) return three(*a.integer(), *b.integer());
    return three(*a.toNumber(), *b.toNumber());
}

}  // namespace albix::startup
