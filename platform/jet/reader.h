#pragma once
// Read-only access to Jet 3 and Jet 4 databases on top of libmdb.
//
// The file is opened for reading only: no lock file, no attribute change, nothing written. Rows
// come in stored order. Long values (long binary and memo) are read through our own walk of the
// long-value pages, checked against the length in their header, so a damaged chain is an error
// rather than a silently short value, and a size cap keeps a damaged header from exhausting memory.
//
// libmdb prints its own warnings about damage it meets (to standard error, some bytes to standard
// output); it has no handler or switch for them, so they stand on the terminal as it writes them.
// The checks made before it reads a definition refuse most damaged files without a word.

#include "platform/jet/value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::jet {

struct ReaderOptions {
    uint64_t maxLongValueBytes = kDefaultLongValueCap;
};

struct ColumnInfo {
    std::string name;
    ColumnType type{};
    int size = 0;  // bytes as stored in the table definition
};

class Database;
struct RowData;

// A sequential reader of one long value of the current row.
class LongValueReader {
public:
    ~LongValueReader();
    LongValueReader(LongValueReader&&) noexcept;
    LongValueReader& operator=(LongValueReader&&) noexcept;

    // Length in bytes from the value's header.
    uint64_t size() const;
    uint64_t position() const;
    // Reads up to out.size() bytes; returns how many, or nullopt on a damaged chain. Reading at
    // the end returns 0.
    std::optional<size_t> read(std::span<uint8_t> out, std::string* error = nullptr);

private:
    friend class Table;
    struct State;
    explicit LongValueReader(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

class Table {
public:
    ~Table();
    const std::string& name() const { return name_; }
    const std::vector<ColumnInfo>& columns() const { return columns_; }
    // Column index by name, ignoring case; -1 when unknown.
    int columnIndex(std::string_view column) const;
    // The column of `column` when there is a current row; -1 (and `error`) otherwise.
    int fieldOfCurrentRow(std::string_view column, std::string* error) const;

    // Number of rows (counted by one scan, then remembered).
    std::optional<size_t> rowCount(std::string* error = nullptr);
    // Makes row `index` (0-based, stored order) current.
    bool moveTo(size_t index, std::string* error = nullptr);
    // Current row index, or nullopt before the first move.
    std::optional<size_t> current() const;

    // Field of the current row. Long values are read whole (within the size cap).
    std::optional<FieldValue> field(std::string_view column, std::string* error = nullptr);
    // Whether a field of the current row is Null (a zero-length long value is not).
    std::optional<bool> isNullField(std::string_view column, std::string* error = nullptr);
    // Byte length of a field of the current row: a long value's header length, a text's stored
    // bytes, 0 for Null.
    std::optional<uint64_t> fieldSize(std::string_view column, std::string* error = nullptr);
    // Sequential reader of a long field of the current row; a Null value reads as 0 bytes.
    std::optional<LongValueReader> longValue(std::string_view column, std::string* error = nullptr);

private:
    friend class Database;
    Table() = default;
    bool fetchNext(std::string* error);
    bool rewind();
    std::optional<FieldValue> decode(int col, std::string* error);

    Database* db_ = nullptr;
    void* table_ = nullptr;  // MdbTableDef
    std::string name_;
    std::vector<ColumnInfo> columns_;
    std::vector<int> mdbIndex_;  // columns_ position -> libmdb column position
    std::unique_ptr<RowData> row_;
    std::unique_ptr<RowData> spare_;  // buffers the next row is cracked into
    std::optional<size_t> index_;
    std::optional<size_t> count_;
    bool atEnd_ = false;
    bool damaged_ = false;  // the last fetchNext stopped at a damaged row, not at the end
};

class Database {
public:
    // Opens an existing database for reading. Refuses anything but a regular file.
    static std::unique_ptr<Database> open(const std::filesystem::path& path, std::string* error = nullptr,
                                          ReaderOptions options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    int jetVersion() const;  // 3 or 4
    int codePage() const;
    int sortOrder() const;
    uint64_t pageCount() const { return pages_; }
    const ReaderOptions& options() const { return options_; }

    // Tables in catalog order; system tables only when asked for.
    std::vector<std::string> tableNames(bool includeSystem = false) const;
    // Opens a table by name, ignoring case.
    std::unique_ptr<Table> openTable(std::string_view name, std::string* error = nullptr);

private:
    friend class Table;
    friend class LongValueReader;
    Database() = default;
    // Opens the table of a catalog entry (MdbCatalogEntry) after checking its definition.
    std::unique_ptr<Table> openEntry(void* entry, std::string* error);
    // Walks every property field of the catalog as libmdb will decode it; false when one is
    // damaged, so libmdb never sees it.
    bool checkCatalogProperties(std::string* error);
    void* mdb_ = nullptr;  // MdbHandle
    std::filesystem::path path_;
    ReaderOptions options_;
    uint64_t pages_ = 0;
};

}  // namespace platform::jet
