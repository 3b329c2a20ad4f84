#pragma once
// The Jet 4 writer inside: page and row layouts, the table definition and header pages, and
// the state of a database being written. Only the writer's own files include it.

#include "platform/bytes/little_endian.h"
#include "platform/jet/text_codec.h"
#include "platform/jet/writer.h"
#include "platform/system/file_util.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

namespace platform::jet {

namespace writer_format {

constexpr size_t kPage = 4096;
constexpr size_t kDataHeader = 14;      // type, 1, free space, owner, 4 unknown, row count
constexpr size_t kChainPayload = 4076;  // bytes of a long value per chained page
constexpr size_t kInlineMax = 64;       // longest value kept in the row itself
constexpr size_t kMapRow = 69;          // usage map rows: type byte and 64 bytes of map
constexpr uint32_t kTableMagic = 1625;  // the engine stamps this into every definition
constexpr uint32_t kMapBitsPerPage = (kPage - 4) * 8;
constexpr uint32_t kInlineMapPages = (kMapRow - 5) * 8;

inline void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

using bytes::appendU16;
using bytes::appendU32;
using bytes::writeU16;
using bytes::writeU32;
inline void appUcs2(Bytes& b, const std::u16string& s) {
    for (char16_t c : s) appendU16(b, c);
}

inline void rc4(std::span<uint8_t> data, const std::array<uint8_t, 4>& key) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[size_t(i) % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    int i = 0, j = 0;
    for (uint8_t& c : data) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        c ^= s[(s[i] + s[j]) & 0xFF];
    }
}

inline double oleDateNow() {
    using namespace std::chrono;
    double secs = double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
    return secs / 86400.0 + 25569.0;
}

inline bool fixedWidth(ColumnType t, int& width) {
    switch (t) {
    case ColumnType::Bool: width = 0; return true;
    case ColumnType::Byte: width = 1; return true;
    case ColumnType::Int: width = 2; return true;
    case ColumnType::Long:
    case ColumnType::Float: width = 4; return true;
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Money: width = 8; return true;
    default: return false;
    }
}

// One page under construction that holds rows: a table's data page or a long-value page.
struct RowPage {
    uint32_t number = 0;
    uint32_t owner = 0;  // table definition page; 0 for usage maps
    bool longValues = false;
    std::vector<Bytes> rows;
    size_t used = kDataHeader;

    size_t freeSpace() const { return kPage - used; }
    bool fits(size_t rowSize) const { return used + rowSize + 2 <= kPage && rows.size() < 255; }
    unsigned add(Bytes row) {
        used += row.size() + 2;
        rows.push_back(std::move(row));
        return unsigned(rows.size() - 1);
    }
    Bytes render() const {
        Bytes p(kPage, 0);
        p[0] = 0x01;
        p[1] = 0x01;
        writeU16(&p[2], uint32_t(freeSpace()));
        if (longValues) std::memcpy(&p[4], "LVAL", 4);
        else writeU32(&p[4], owner);
        writeU16(&p[12], uint32_t(rows.size()));
        size_t end = kPage;
        for (size_t i = 0; i < rows.size(); ++i) {
            size_t start = end - rows[i].size();
            std::memcpy(&p[start], rows[i].data(), rows[i].size());
            writeU16(&p[kDataHeader + 2 * i], uint32_t(start));
            end = start;
        }
        return p;
    }
};

struct Column {
    ColumnDef def;
    int number = 0;     // position in the row
    int varIndex = -1;  // position in the variable-length table, -1 for fixed columns
    int varBefore = 0;  // variable columns with a lower number (the engine stores it for fixed ones)
    int fixedOffset = 0;
    int width = 0;  // fixed bytes, text bytes, 0 for long values
    bool fixed() const { return varIndex < 0; }
    bool isLong() const { return isLongType(def.type); }
};

struct LongColumnPages {
    std::vector<uint32_t> owned;      // every long-value page of the column
    std::optional<RowPage> shared;    // open page for short values
    std::vector<uint32_t> withSpace;  // shared pages left with room
};

struct WTable {
    std::string name;
    bool system = false;
    uint32_t tdefPage = 0;
    std::vector<Column> columns;
    uint32_t rows = 0;
    std::vector<uint32_t> dataPages;
    std::vector<uint32_t> dataWithSpace;
    std::optional<RowPage> open;
    std::map<int, LongColumnPages> longPages;  // by column number
    uint32_t ownedMap = 0, freeMap = 0;        // page << 8 | row of the usage maps
    std::map<int, std::pair<uint32_t, uint32_t>> longMaps;
    std::optional<Bytes> properties;  // the catalog row's LvProp block
};

// A long value being appended: whole pages of a chain are written as soon as more data follows.
struct LongBuilder {
    bool present = false;
    Bytes pending;
    uint64_t total = 0;
    uint32_t firstPage = 0;
    uint32_t curPage = 0;
    bool chained = false;
};

struct OpenRow {
    size_t table = 0;
    std::vector<std::optional<Bytes>> values;  // stored bytes of fixed and variable fields
    std::vector<bool> boolValues;
    std::map<int, LongBuilder> longs;
};

}  // namespace writer_format

using namespace writer_format;

struct DatabaseWriter::Impl {
    std::unique_ptr<platform::system::AtomicFile> file;
    std::filesystem::path target;
    uint32_t nextPage = 0;
    int codePage = 1252;
    uint32_t sortOrder = 0x409;
    double created = 0;
    std::vector<WTable> tables;
    std::optional<OpenRow> row;
    bool failed = false;
    std::string failure;

    uint32_t allocPage() { return nextPage++; }

    bool writePage(uint32_t number, const Bytes& page, std::string* error) {
        if (!file->writeAt(uint64_t(number) * kPage, page.data(), page.size())) {
            failed = true;
            failure = file->error();
            setError(error, failure);
            return false;
        }
        return true;
    }

    int findTable(std::string_view name) const {
        for (size_t i = 0; i < tables.size(); ++i)
            if (tables[i].name == name) return int(i);
        for (size_t i = 0; i < tables.size(); ++i)
            if (equalsIgnoreCase(tables[i].name, name)) return int(i);
        return -1;
    }
    static int findColumn(const WTable& t, std::string_view name) {
        for (size_t i = 0; i < t.columns.size(); ++i)
            if (equalsIgnoreCase(t.columns[i].def.name, name)) return int(i);
        return -1;
    }

    bool addTable(std::string_view name, const std::vector<ColumnDef>& defs, bool system, uint32_t tdefPage,
                  std::string* error);
    bool storeRow(WTable& t, Bytes row, std::string* error);
    bool flushChainPage(LongBuilder& lb, WTable& t, int col, bool last, std::string* error);
    bool finishLong(WTable& t, const Column& c, LongBuilder& lb, Bytes& header, std::string* error);
    Bytes packRow(const WTable& t, const OpenRow& r, const std::map<int, Bytes>& longHeaders) const;
    bool commitRow(std::string* error);
    Bytes renderTdef(const WTable& t) const;
    Bytes renderHeader() const;
};

}  // namespace platform::jet
