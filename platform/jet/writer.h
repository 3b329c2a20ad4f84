#pragma once
// Our own Jet 4 writer: a new database with its system catalog, tables of text, long binary and
// a few fixed-width column types, rows added one at a time, long values appended in pieces.
//
// The file is built under a temporary name beside the target and renamed over it by close(), so a
// failure leaves any earlier file as it was. Long values are streamed to long-value pages as they
// arrive (inline when tiny, one shared page when short, a page chain otherwise); memory use does not
// grow with their size.

#include "platform/jet/reader.h"
#include "platform/jet/value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::jet {

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::Text;
    int maxChars = 255;        // Text only
    bool compressText = true;  // Text only: store the compressed form where it is shorter
};

// Largest long value one field can hold (30 bits of length).
inline constexpr uint64_t kMaxLongValueBytes = (1ull << 30) - 1;

class DatabaseWriter {
public:
    // A new, empty database for `target`. locale is the engine's text, for example
    // ";LANGID=0x0409;CP=1252;COUNTRY=0".
    static std::unique_ptr<DatabaseWriter> create(const std::filesystem::path& target, std::string_view locale,
                                                  std::string* error = nullptr);
    // An existing database opened for adding rows: its user tables are carried over into a new
    // file that replaces the old one on close().
    static std::unique_ptr<DatabaseWriter> openForAppend(const std::filesystem::path& path,
                                                         std::string* error = nullptr, ReaderOptions readOptions = {});
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    bool createTable(std::string_view name, const std::vector<ColumnDef>& columns, std::string* error = nullptr);
    // Exact-case lookup first, then ignoring case, as the engine resolves names.
    bool hasTable(std::string_view name) const;
    std::vector<ColumnDef> tableColumns(std::string_view name) const;
    // The table's property block in the catalog (its LvProp field), stored as given.
    bool setTableProperties(std::string_view table, std::span<const uint8_t> block, std::string* error = nullptr);

    // Starts a new row of `table` (all fields Null). A row still open is dropped.
    bool addNew(std::string_view table, std::string* error = nullptr);
    // Sets a field of the open row: Null, text, bytes, a number or a Boolean.
    bool setValue(std::string_view column, const FieldValue& value, std::string* error = nullptr);
    // Appends bytes to a long field of the open row (the field stops being Null even for 0 bytes).
    bool appendChunk(std::string_view column, std::span<const uint8_t> bytes, std::string* error = nullptr);
    // Saves the open row at the end of its table.
    bool update(std::string* error = nullptr);
    // Drops the open row.
    void cancelUpdate();

    // Writes the catalog and the table definitions and renames the file into place.
    bool close(std::string* error = nullptr);
    // Drops everything written so far; the target is left as it was.
    void abandon();

private:
    struct Impl;
    DatabaseWriter();
    std::unique_ptr<Impl> d_;
};

}  // namespace platform::jet
