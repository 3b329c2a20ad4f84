#pragma once
// Action records as both interpreters read them: a code byte, then for codes from 0x80 a 16-bit
// length and that many bytes of body. A list ends at the End action (code 0).

#include "platform/bytes/little_endian.h"

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace platform::swf::script
