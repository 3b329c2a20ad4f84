#pragma once
// The UI string table: the same texts in English (101-182) and Simplified Chinese (201-282).
// Windows and controls carry an id of the first set and show id + 100. The program's own
// messages follow in the same way (albix/resources/messages.h).

#include <optional>
#include <span>
#include <string_view>

namespace albix::resources {

struct StringEntry {
    int id;
    std::string_view text;  // UTF-8
};

// The text stored under `id`, or nothing when the table has no such id.
std::optional<std::string_view> stringTableEntry(int id);

// Every entry, ids ascending.
std::span<const StringEntry> stringTable();

// Ids whose shown text ends with the maker's web address, which the program appends from a setting.
bool stringTakesAddress(int id);

}  // namespace albix::resources
