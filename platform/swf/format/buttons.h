#pragma once
// What a button tag defines: the characters of each of its states and the actions its events run.

#include "platform/swf/format/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::swf::format {

// `records` holds every state's characters and `actions` what runs on pointer and key events.
struct Button {
    uint16_t id = 0;
    // A character as a record places it in its states.
    struct Object {
        uint16_t characterId = 0;
        Matrix matrix;
        ColorTransform colorTransform;
        uint8_t blendMode = 0;
        std::shared_ptr<const FilterList> filters;  // null or empty: none
    };
    struct Record {
        uint8_t states = 0;  // 1 up, 2 over, 4 down, 8 hit area
        uint16_t depth = 0;
        Object object;
    };
    struct Action {
        uint16_t conditions = 0;  // DefineButton2 condition bits; DefineButton: release only
        std::vector<uint8_t> actions;
    };
    std::vector<Record> records;
    std::vector<Action> actions;
    bool trackAsMenu = false;
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::Button;

}  // namespace platform::swf
