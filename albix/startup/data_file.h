#pragma once
// The template data file reader: the template read (slot count, slot sizes, key, music duration,
// the preview movie copied to a file) and the resource reads (movie chunks and slot values), for
// the three kinds "TPE", "DMA" and "MFD".

#include "albix/startup/album_state.h"
#include "albix/startup/template_source.h"
#include "albix/startup/variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace albix::startup {

// What the data-file procedures use of the main window. Captions are shown as plain text.
class DataFileServices {
public:
    virtual ~DataFileServices() = default;
    virtual void setMusicLengthCaption(const std::string& text) = 0;  // LabelMusicLength
    virtual void setLabel7Caption(const std::string& text) = 0;       // Label7
    virtual void showMessage(const std::string& text) = 0;            // message box, OK only
    virtual void processMessages() = 0;                               // pending window messages, once
};

inline constexpr const char* kDataFileErrorMessage = "data file error ";
inline constexpr std::size_t kDataFilePiece = 16384;

// The general value the reader returns.
struct DataFileResult {
    enum class Kind { Empty, False, True, Bytes, Value };
    Kind kind = Kind::Empty;
    std::vector<std::uint8_t> bytes;  // Kind::Bytes
    Variant value;                    // Kind::Value
    std::string error;                // why a read failed; for logs, never shown

    // Callers compare with False, which the empty value equals too.
    bool failed() const { return kind == Kind::Empty || kind == Kind::False; }
};

struct DataFileContext {
    AlbumState& state;
    DataFileServices& ui;
    TemplateSource& source;
};

// The highest resource row a template can have: 2n for n slots, n at most the 16-bit slot count.
// Row numbers are therefore wider than 16 bits: the row of slot 16,384 and above is past 32,767.
inline constexpr std::int32_t kMaxDataFileRow = 2 * INT16_MAX;

// dbPath is opened read-only for every call. With table "Tempete" the template read runs and
// the preview movie goes to outFile; otherwise row `index` of the kind's resource table is read:
// its long binary value whole when field is empty, else the named field (unscrambled for "TPE").
// A template read changes the album state and the labels only when it succeeds as a whole.
DataFileResult ReadDataFile(DataFileContext& ctx, const std::string& dbPath, const std::string& outFile,
                            const std::string& table, std::int32_t index, const std::string& field);

// "<w>x<h>" with both numbers from 1 to 32767.
bool isSlotSize(const std::string& text);

}  // namespace albix::startup
