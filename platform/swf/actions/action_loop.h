#pragma once
// The one loop over action records: the engine's interpreter runs it, and so does its
// timeline-only mode (the movie model's replay, without clips or built-ins). A mode gives
//   void beforeRecord();  // before each record is read: the engine counts and caps actions here
//   std::optional<LoopStatus> step(const ActionRecord& rec, size_t& pc, size_t start, size_t end);
// where `step` carries out the record (or steps over it), may move `pc` within [start, end], and
// returns a status to leave the loop early.

#include "platform/swf/actions/action_record.h"

#include <cstddef>
#include <optional>
#include <span>

namespace platform::swf::script {

enum class LoopExit : uint8_t { End, Jump, Return };
struct LoopStatus {
    LoopExit exit = LoopExit::End;
    size_t pc = 0;  // where the loop stopped, or the target of a jump out of [start, end]
};

template <class Mode> LoopStatus runActionLoop(Mode& mode, std::span<const uint8_t> code, size_t start, size_t end) {
    size_t pc = start;
    while (pc < end) {
        mode.beforeRecord();
        ActionRecord rec;
        if (readActionRecord(code, pc, end, rec) != RecordRead::Record) return {LoopExit::End, pc};
        if (auto s = mode.step(rec, pc, start, end)) return *s;
    }
    return {LoopExit::End, pc};
}

}  // namespace platform::swf::script
