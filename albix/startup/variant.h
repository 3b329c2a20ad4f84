// The general value of the forms run time, reduced to what our callers hold: Null (a database field
// without a value), Empty (never assigned), text, integer and double. Null and "" are different.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace albix::startup {

class Variant {
public:
    enum class Kind { Empty, Null, Text, Integer, Double };

    Variant() = default;  // Empty
    static Variant null();
    Variant(std::string text);
    Variant(std::string_view text);
    Variant(const char* text);
    Variant(std::int64_t value);
    Variant(int value);
    Variant(double value);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isText() const { return kind() == Kind::Text; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Double; }

    // Text form: Empty gives "", numbers their general decimal form, Null has none (empty optional).
    std::optional<std::string> toText() const;
    // Numeric value: Empty is 0, text by the leading-number rule, Null has none.
    std::optional<double> toNumber() const;

    const std::string* text() const { return std::get_if<std::string>(&value_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }
    const double* real() const { return std::get_if<double>(&value_); }

    bool operator==(const Variant& other) const = default;

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    std::variant<std::monostate, NullTag, std::string, std::int64_t, double> value_;
};

// Comparison as the run time does it: numbers (and Empty) numerically, texts by their bytes, a
// number below any text. Empty optional when either side is Null (no order).
std::optional<int> compareVariants(const Variant& a, const Variant& b);

}  // namespace albix::startup
