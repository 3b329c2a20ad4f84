#pragma once
// Values of Jet fields as the callers see them: Null is its own alternative, so an empty text and
// a missing one never look alike.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform::jet {

using Bytes = std::vector<uint8_t>;

struct Null {
    friend bool operator==(Null, Null) { return true; }
};

// Text is UTF-8; long binary and binary values are bytes; numbers keep their width loosely.
using FieldValue = std::variant<Null, std::string, Bytes, int64_t, double, bool>;

inline bool isNull(const FieldValue& v) { return std::holds_alternative<Null>(v); }

// Column types as stored in a table definition.
enum class ColumnType : uint8_t {
    Bool = 0x01,
    Byte = 0x02,
    Int = 0x03,
    Long = 0x04,
    Money = 0x05,
    Float = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    LongBinary = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,
};

inline bool isLongType(ColumnType t) { return t == ColumnType::LongBinary || t == ColumnType::Memo; }

// Largest long value a reader materialises unless the caller says otherwise.
inline constexpr uint64_t kDefaultLongValueCap = 256ull * 1024 * 1024;

}  // namespace platform::jet
