#pragma once
// Action records as the interpreter and the timeline subset read them: a code byte, then for codes
// from 0x80 a 16-bit length and that many bytes of body. A list ends at the End action (code 0).
// The values inside a body (texts, pushed values, constant pools) are decoded here too, so that
// both read them alike.

#include "platform/bytes/little_endian.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::swf::script {

struct ActionRecord {
    uint8_t code = 0;
    std::span<const uint8_t> body;
};

enum class RecordRead : uint8_t {
    Record,  // `rec` holds the record, `pos` is past it
    End,     // the End action (`pos` past it) or nothing left before `end`
    Cut,     // the record runs past `end`; `pos` is `end`
};

// Reads the record at `pos` of `code`, whose list stops at `end`.
inline RecordRead readActionRecord(std::span<const uint8_t> code, size_t& pos, size_t end, ActionRecord& rec) {
    if (pos >= end) return RecordRead::End;
    rec.code = code[pos++];
    rec.body = {};
    if (rec.code == 0) return RecordRead::End;
    if (rec.code >= 0x80) {
        if (end - pos < 2) {
            pos = end;
            return RecordRead::Cut;
        }
        size_t len = pos + 1 < code.size() ? platform::bytes::readU16(code.data() + pos) : 0;
        pos += 2;
        if (end - pos < len) {
            pos = end;
            return RecordRead::Cut;
        }
        rec.body = code.subspan(pos, len);
        pos += len;
    }
    return RecordRead::Record;
}

// The 16-bit number at `p` of a body, 0 when the body is shorter.
inline uint16_t u16(std::span<const uint8_t> b, size_t p) {
    return p + 1 < b.size() ? platform::bytes::readU16(&b[p]) : 0;
}

// The text at `p` up to its terminator (or the body's end); `p` moves past the terminator.
inline std::string cstr(std::span<const uint8_t> b, size_t& p) {
    size_t s = p;
    while (p < b.size() && b[p] != 0) ++p;
    std::string out(reinterpret_cast<const char*>(b.data()) + s, p - s);
    if (p < b.size()) ++p;
    return out;
}

// A ConstantPool body's texts (a count, then that many texts while the body lasts).
inline std::vector<std::string> readConstantPool(std::span<const uint8_t> b) {
    std::vector<std::string> pool;
    size_t count = u16(b, 0), p = 2;
    for (size_t i = 0; i < count && p < b.size(); ++i) pool.push_back(cstr(b, p));
    return pool;
}

// One value of a Push body.
struct PushValue {
    enum Kind : uint8_t { Text, Number, Null, Undefined, Register, Bool, Constant };
    Kind kind = Undefined;
    std::string text;   // Text
    double number = 0;  // Number: stored as a float, a double or a 32-bit integer
    size_t index = 0;   // Register and Constant: which one
    bool flag = false;  // Bool
};

// Calls `each(PushValue&&)` for the values of a Push body in order. A value cut off or of an
// unknown type ends the body: the rest cannot be read.
template <class Each> void readPushValues(std::span<const uint8_t> b, Each&& each) {
    size_t p = 0;
    auto need = [&](size_t n) { return b.size() - p >= n; };
    while (p < b.size()) {
        uint8_t type = b[p++];
        PushValue v;
        switch (type) {
        case 0:
            v.kind = PushValue::Text;
            v.text = cstr(b, p);
            break;
        case 1:
            if (!need(4)) return;
            v.kind = PushValue::Number;
            v.number = double(std::bit_cast<float>(platform::bytes::readU32(b.data() + p)));
            p += 4;
            break;
        case 2: v.kind = PushValue::Null; break;
        case 3: v.kind = PushValue::Undefined; break;
        case 4:
            if (!need(1)) return;
            v.kind = PushValue::Register;
            v.index = b[p++];
            break;
        case 5:
            if (!need(1)) return;
            v.kind = PushValue::Bool;
            v.flag = b[p++] != 0;
            break;
        case 6: {
            if (!need(8)) return;
            // Two little-endian halves, the high half first.
            uint64_t hi = platform::bytes::readU32(b.data() + p), lo = platform::bytes::readU32(b.data() + p + 4);
            v.kind = PushValue::Number;
            v.number = std::bit_cast<double>(hi << 32 | lo);
            p += 8;
            break;
        }
        case 7:
            if (!need(4)) return;
            v.kind = PushValue::Number;
            v.number = double(int32_t(platform::bytes::readU32(b.data() + p)));
            p += 4;
            break;
        case 8:
        case 9: {
            size_t n = type == 8 ? 1 : 2;
            if (!need(n)) return;
            v.kind = PushValue::Constant;
            v.index = n == 2 ? platform::bytes::readU16(b.data() + p) : b[p];
            p += n;
            break;
        }
        default: return;
        }
        each(std::move(v));
    }
}

}  // namespace platform::swf::script
