#pragma once
// Template data files from a movie and its slot layout. The movie is cut at every slot's
// placeholder data: the pieces become the chunk rows, each slot's position, placeholder length and
// size its slot row, and the whole movie the preview.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace make_template {

using Bytes = std::vector<uint8_t>;

enum class Kind { Tpe, Dma, Mfd };

// From the file name's extension (".tpe", ".dma", ".mfd", any case).
std::optional<Kind> kindOfPath(const std::filesystem::path& path);

struct Slot {
    uint32_t position = 0;           // 1-based position of the placeholder's first byte in the movie
    uint32_t placeholderLength = 0;  // bytes of placeholder data the chunks leave out
    std::string size;                // "<width>x<height>"
};

struct TemplateMovie {
    Bytes movie;  // the uncut movie, also stored as the preview
    std::vector<Slot> slots;
    std::optional<Bytes> preview;  // another preview movie than the uncut one
};

struct TemplateTexts {
    std::string dataKey;                     // scrambles the ".tpe" template-table texts
    std::optional<std::string> templateKey;  // scrambles the ".tpe" slot values; none: the data key
    std::string musicLength;                 // ".tpe" only; with label, makes a 4-row template table
    std::string label;
};

// Writes the data file (to a temporary name, renamed when complete).
bool writeTemplate(const std::filesystem::path& out, Kind kind, const TemplateMovie& movie, const TemplateTexts& texts,
                   std::string* error = nullptr);

// The most slots a template holds: the reader counts them in 16 bits.
inline constexpr size_t kMaxSlots = 32767;

// "640x480,480x640" into its sizes; nullopt when any is not "<w>x<h>" with both from 1 to 32767,
// or when there are more than kMaxSlots; `why` then says which, to follow the option's name.
std::optional<std::vector<std::string>> parseSlotList(const std::string& text, std::string* why = nullptr);

// A plain uncompressed movie with one bitmap tag per slot whose data is placeholder bytes.
TemplateMovie placeholderMovie(const std::vector<std::string>& slotSizes, uint32_t placeholderBytes = 32);

}  // namespace make_template
