#include "platform/jet/writer.h"
#include "platform/bytes/little_endian.h"

#include "platform/jet/text_codec.h"
#include "platform/system/file_util.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>

namespace platform::jet {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kDataHeader = 14;       // type, 1, free space, owner, 4 unknown, row count
constexpr size_t kChainPayload = 4076;   // bytes of a long value per chained page
constexpr size_t kInlineMax = 64;        // longest value kept in the row itself
constexpr size_t kMapRow = 69;           // usage map rows: type byte and 64 bytes of map
constexpr uint32_t kTableMagic = 1625;   // the engine stamps this into every definition
constexpr uint32_t kMapBitsPerPage = (kPage - 4) * 8;
constexpr uint32_t kInlineMapPages = (kMapRow - 5) * 8;

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

using bytes::appendU16;
using bytes::appendU32;
using bytes::writeU16;
using bytes::writeU32;
void appUcs2(Bytes& b, const std::u16string& s) {
    for (char16_t c : s) appendU16(b, c);
}

void rc4(std::span<uint8_t> data, const std::array<uint8_t, 4>& key) {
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

double oleDateNow() {
    using namespace std::chrono;
    double secs = double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
    return secs / 86400.0 + 25569.0;
}

bool fixedWidth(ColumnType t, int& width) {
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
    uint32_t owner = 0;     // table definition page; 0 for usage maps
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
    int number = 0;        // position in the row
    int varIndex = -1;     // position in the variable-length table, -1 for fixed columns
    int varBefore = 0;     // variable columns with a lower number (the engine stores it for fixed ones)
    int fixedOffset = 0;
    int width = 0;         // fixed bytes, text bytes, 0 for long values
    bool fixed() const { return varIndex < 0; }
    bool isLong() const { return isLongType(def.type); }
};

struct LongColumnPages {
    std::vector<uint32_t> owned;       // every long-value page of the column
    std::optional<RowPage> shared;     // open page for short values
    std::vector<uint32_t> withSpace;   // shared pages left with room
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
    std::map<int, LongColumnPages> longPages; // by column number
    uint32_t ownedMap = 0, freeMap = 0;       // page << 8 | row of the usage maps
    std::map<int, std::pair<uint32_t, uint32_t>> longMaps;
    std::optional<Bytes> properties;          // the catalog row's LvProp block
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
    std::vector<std::optional<Bytes>> values; // stored bytes of fixed and variable fields
    std::vector<bool> boolValues;
    std::map<int, LongBuilder> longs;
};

} // namespace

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

DatabaseWriter::DatabaseWriter() : d_(std::make_unique<Impl>()) {}
DatabaseWriter::~DatabaseWriter() = default;

bool DatabaseWriter::Impl::addTable(std::string_view name, const std::vector<ColumnDef>& defs, bool system,
                                    uint32_t tdefPage, std::string* error) {
    if (name.empty() || name.size() > 64) {
        setError(error, "a table name has 1 to 64 characters");
        return false;
    }
    if (findTable(name) >= 0 && equalsIgnoreCase(tables[size_t(findTable(name))].name, name)) {
        setError(error, "table " + std::string(name) + " exists");
        return false;
    }
    if (defs.empty() || defs.size() > 255) {
        setError(error, "a table has 1 to 255 columns");
        return false;
    }
    WTable t;
    t.name = std::string(name);
    t.system = system;
    t.tdefPage = tdefPage;
    int fixedOffset = 0, var = 0;
    for (size_t i = 0; i < defs.size(); ++i) {
        const ColumnDef& s = defs[i];
        if (s.name.empty() || s.name.size() > 64) {
            setError(error, "a column name has 1 to 64 characters");
            return false;
        }
        for (size_t k = 0; k < i; ++k)
            if (equalsIgnoreCase(defs[k].name, s.name)) {
                setError(error, "column " + s.name + " appears twice");
                return false;
            }
        Column c;
        c.def = s;
        c.number = int(i);
        c.varBefore = var;
        int width = 0;
        if (fixedWidth(s.type, width)) {
            c.width = s.type == ColumnType::Bool ? 1 : width;
            c.fixedOffset = s.type == ColumnType::Bool ? 0 : fixedOffset;
            fixedOffset += width;
        } else if (s.type == ColumnType::Text) {
            if (s.maxChars < 1 || s.maxChars > 255) {
                setError(error, "a text column holds 1 to 255 characters");
                return false;
            }
            c.width = s.maxChars * 2;
            c.varIndex = var++;
        } else if (s.type == ColumnType::Binary) {
            c.width = 510;
            c.varIndex = var++;
        } else if (isLongType(s.type)) {
            c.width = 0;
            c.varIndex = var++;
        } else {
            setError(error, "column type of " + s.name + " cannot be written");
            return false;
        }
        t.columns.push_back(c);
        if (c.isLong()) t.longPages[c.number];
    }
    tables.push_back(std::move(t));
    return true;
}

bool DatabaseWriter::Impl::storeRow(WTable& t, Bytes rowBytes, std::string* error) {
    if (rowBytes.size() + 2 > kPage - kDataHeader) {
        setError(error, "row too long for a page");
        return false;
    }
    if (!t.open || !t.open->fits(rowBytes.size())) {
        if (t.open) {
            if (!writePage(t.open->number, t.open->render(), error)) return false;
            if (t.open->freeSpace() >= 64) t.dataWithSpace.push_back(t.open->number);
        }
        t.open = RowPage{};
        t.open->number = allocPage();
        t.open->owner = t.tdefPage;
        t.dataPages.push_back(t.open->number);
    }
    t.open->add(std::move(rowBytes));
    ++t.rows;
    return true;
}

bool DatabaseWriter::Impl::flushChainPage(LongBuilder& lb, WTable& t, int col, bool last, std::string* error) {
    size_t n = last ? lb.pending.size() : kChainPayload;
    uint32_t next = last ? 0 : allocPage();
    Bytes rowBytes;
    rowBytes.reserve(n + 4);
    appendU32(rowBytes, last ? 0 : next << 8);
    rowBytes.insert(rowBytes.end(), lb.pending.begin(), lb.pending.begin() + ptrdiff_t(n));
    RowPage page;
    page.number = lb.curPage;
    page.longValues = true;
    page.add(std::move(rowBytes));
    if (!writePage(page.number, page.render(), error)) return false;
    t.longPages[col].owned.push_back(page.number);
    lb.pending.erase(lb.pending.begin(), lb.pending.begin() + ptrdiff_t(n));
    lb.curPage = next;
    return true;
}

bool DatabaseWriter::Impl::finishLong(WTable& t, const Column& c, LongBuilder& lb, Bytes& header, std::string* error) {
    header.assign(12, 0);
    uint32_t len = uint32_t(lb.total);
    if (lb.chained) {
        if (!flushChainPage(lb, t, c.number, true, error)) return false;
        writeU32(&header[0], len);
        writeU32(&header[4], lb.firstPage << 8);
        return true;
    }
    if (lb.pending.size() <= kInlineMax) {
        writeU32(&header[0], len | 0x80000000u);
        header.insert(header.end(), lb.pending.begin(), lb.pending.end());
        return true;
    }
    LongColumnPages& lp = t.longPages[c.number];
    if (!lp.shared || !lp.shared->fits(lb.pending.size())) {
        if (lp.shared) {
            if (!writePage(lp.shared->number, lp.shared->render(), error)) return false;
            if (lp.shared->freeSpace() >= 64) lp.withSpace.push_back(lp.shared->number);
        }
        lp.shared = RowPage{};
        lp.shared->number = allocPage();
        lp.shared->longValues = true;
        lp.owned.push_back(lp.shared->number);
    }
    unsigned rowNum = lp.shared->add(lb.pending);
    writeU32(&header[0], len | 0x40000000u);
    writeU32(&header[4], lp.shared->number << 8 | rowNum);
    return true;
}

Bytes DatabaseWriter::Impl::packRow(const WTable& t, const OpenRow& r, const std::map<int, Bytes>& longHeaders) const {
    size_t ncols = t.columns.size();
    int fixedSize = 0;
    std::vector<const Column*> vars;
    for (const Column& c : t.columns) {
        if (c.fixed()) {
            int w = 0;
            fixedWidth(c.def.type, w);
            fixedSize = std::max(fixedSize, c.fixedOffset + w);
        } else {
            vars.push_back(&c);
        }
    }
    std::sort(vars.begin(), vars.end(), [](const Column* a, const Column* b) { return a->varIndex < b->varIndex; });
    Bytes row;
    appendU16(row, uint32_t(ncols));
    row.resize(2 + size_t(fixedSize), 0);
    std::vector<uint8_t> mask((ncols + 7) / 8, 0);
    auto setBit = [&](int n) { mask[size_t(n) / 8] |= uint8_t(1u << (n % 8)); };
    for (const Column& c : t.columns) {
        if (c.def.type == ColumnType::Bool) {
            if (r.boolValues[size_t(c.number)]) setBit(c.number);
            continue;
        }
        if (!c.fixed()) continue;
        const auto& v = r.values[size_t(c.number)];
        if (!v) continue;
        std::memcpy(&row[2 + size_t(c.fixedOffset)], v->data(), v->size());
        setBit(c.number);
    }
    std::vector<uint32_t> offsets;
    for (const Column* c : vars) {
        offsets.push_back(uint32_t(row.size()));
        if (c->isLong()) {
            auto it = longHeaders.find(c->number);
            if (it == longHeaders.end()) continue;
            row.insert(row.end(), it->second.begin(), it->second.end());
            setBit(c->number);
        } else {
            const auto& v = r.values[size_t(c->number)];
            if (!v) continue;
            row.insert(row.end(), v->begin(), v->end());
            setBit(c->number);
        }
    }
    if (!vars.empty()) {
        uint32_t eod = uint32_t(row.size());
        appendU16(row, eod);
        for (size_t i = offsets.size(); i-- > 0;) appendU16(row, offsets[i]);
        appendU16(row, uint32_t(vars.size()));
    }
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

bool DatabaseWriter::Impl::commitRow(std::string* error) {
    OpenRow& r = *row;
    WTable& t = tables[r.table];
    std::map<int, Bytes> headers;
    for (auto& [col, lb] : r.longs) {
        if (!lb.present) continue;
        Bytes h;
        if (!finishLong(t, t.columns[size_t(col)], lb, h, error)) return false;
        headers[col] = std::move(h);
    }
    Bytes packed = packRow(t, r, headers);
    if (!storeRow(t, std::move(packed), error)) return false;
    row.reset();
    return true;
}

Bytes DatabaseWriter::Impl::renderTdef(const WTable& t) const {
    Bytes b(8, 0);
    b[0] = 0x02;
    b[1] = 0x01;
    size_t nvar = 0;
    for (const Column& c : t.columns) nvar += c.fixed() ? 0 : 1;
    appendU32(b, 0); // length, set below
    appendU32(b, kTableMagic);
    appendU32(b, t.rows);
    appendU32(b, 0);          // next autonumber
    appendU32(b, 1);          // autonumber flag
    appendU32(b, 0);
    b.resize(b.size() + 8, 0);
    b.push_back(t.system ? 0x53 : 0x4E);
    appendU16(b, uint32_t(t.columns.size()));
    appendU16(b, uint32_t(nvar));
    appendU16(b, uint32_t(t.columns.size()));
    appendU32(b, 0); // logical indexes
    appendU32(b, 0); // index entries
    appendU32(b, t.ownedMap);
    appendU32(b, t.freeMap);
    // The engine lists columns by name; their numbers give the row order.
    std::vector<const Column*> byName;
    for (const Column& c : t.columns) byName.push_back(&c);
    auto lower = [](std::string s) {
        for (char& ch : s)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        return s;
    };
    std::stable_sort(byName.begin(), byName.end(),
                     [&](const Column* a, const Column* b2) { return lower(a->def.name) < lower(b2->def.name); });
    for (const Column* c : byName) {
        b.push_back(uint8_t(c->def.type));
        appendU32(b, kTableMagic);
        appendU16(b, uint32_t(c->number));
        appendU16(b, uint32_t(c->fixed() ? c->varBefore : c->varIndex));
        appendU16(b, 0);
        appendU16(b, sortOrder);
        appendU16(b, 0);
        b.push_back(c->fixed() ? 0x13 : 0x12);
        b.push_back(c->def.type == ColumnType::Text && c->def.compressText ? 0x01 : 0x00);
        appendU32(b, 0);
        appendU16(b, uint32_t(c->fixed() ? c->fixedOffset : 0));
        appendU16(b, uint32_t(c->width));
    }
    for (const Column* c : byName) {
        auto u = utf8ToUtf16(c->def.name).value_or(u"?");
        appendU16(b, uint32_t(u.size() * 2));
        appUcs2(b, u);
    }
    for (const auto& [col, maps] : t.longMaps) {
        appendU16(b, uint32_t(col));
        appendU32(b, maps.first);
        appendU32(b, maps.second);
    }
    appendU16(b, 0xFFFF);
    writeU32(&b[8], uint32_t(b.size()));
    if (b.size() + 8 > kPage) return b;
    writeU16(&b[2], uint32_t(kPage - 8 - b.size()));
    b.resize(kPage, 0);
    return b;
}

Bytes DatabaseWriter::Impl::renderHeader() const {
    Bytes h(kPage, 0);
    h[1] = 0x01;
    std::memcpy(&h[4], "Standard Jet DB", 15);
    h[0x14] = 0x01; // Jet 4
    // The region from 0x18 is kept masked with a fixed key stream.
    static const uint8_t lead[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                   0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    std::memcpy(&h[0x18], lead, sizeof lead);
    writeU16(&h[0x3C], uint32_t(codePage));
    writeU32(&h[0x3E], 0); // no page encryption
    // No password: the stored bytes equal the mask derived from the creation date.
    uint32_t mask = uint32_t(created);
    for (size_t i = 0; i < 40; i += 4) writeU32(&h[0x42 + i], mask);
    writeU32(&h[0x6E], sortOrder);
    std::memcpy(&h[0x72], &created, 8);
    rc4(std::span<uint8_t>(&h[0x18], 128), {0xC7, 0xDA, 0x39, 0x6B});
    writeU32(&h[0x98], 0x0654);
    std::memcpy(&h[0x9C], "4.0", 3);
    h[0xE00] = 0x01;
    for (size_t i = 0xE01; i < kPage; i += 2) h[i] = 0x01;
    return h;
}

// ---- public ----------------------------------------------------------------------------------

namespace {

std::vector<ColumnDef> systemObjectsColumns() {
    using T = ColumnType;
    return {{"Id", T::Long}, {"ParentId", T::Long}, {"Name", T::Text, 255, false}, {"Type", T::Int},
            {"DateCreate", T::DateTime}, {"DateUpdate", T::DateTime}, {"Owner", T::Binary}, {"Flags", T::Long},
            {"Database", T::Memo}, {"Connect", T::Memo}, {"ForeignName", T::Text, 255, false},
            {"RmtInfoShort", T::Binary}, {"RmtInfoLong", T::LongBinary}, {"Lv", T::LongBinary},
            {"LvProp", T::LongBinary}, {"LvModule", T::LongBinary}, {"LvExtra", T::LongBinary}};
}

bool parseLocale(std::string_view locale, int& codePage, uint32_t& sortOrder, std::string* error) {
    // ";LANGID=0x0409;CP=1252;COUNTRY=0"
    std::string s(locale);
    size_t pos = 0;
    bool any = false;
    while (pos < s.size()) {
        size_t end = s.find(';', pos);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            setError(error, "locale item without a value: " + item);
            return false;
        }
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        try {
            size_t used = 0;
            unsigned long v = std::stoul(value, &used, 0);
            if (used != value.size()) throw std::invalid_argument("");
            if (equalsIgnoreCase(key, "LANGID")) sortOrder = uint32_t(v & 0xFFFF);
            else if (equalsIgnoreCase(key, "CP")) codePage = int(v & 0xFFFF);
            any = true;
        } catch (...) {
            setError(error, "locale value is not a number: " + item);
            return false;
        }
    }
    if (!any) {
        setError(error, "empty locale text");
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<DatabaseWriter> DatabaseWriter::create(const std::filesystem::path& target, std::string_view locale,
                                                       std::string* error) {
    std::unique_ptr<DatabaseWriter> w(new DatabaseWriter());
    Impl& d = *w->d_;
    if (!parseLocale(locale, d.codePage, d.sortOrder, error)) return nullptr;
    d.target = target;
    d.file = std::make_unique<platform::system::AtomicFile>(target);
    if (!d.file->isOpen()) {
        setError(error, d.file->error());
        return nullptr;
    }
    d.created = oleDateNow();
    d.nextPage = 6; // header, global map, and the definitions of the four system tables
    using T = ColumnType;
    d.addTable("MSysObjects", systemObjectsColumns(), true, 2, nullptr);
    d.addTable("MSysACEs", {{"ObjectId", T::Long}, {"SID", T::Binary}, {"ACM", T::Long}, {"FInheritable", T::Bool}},
               true, 3, nullptr);
    d.addTable("MSysQueries",
               {{"ObjectId", T::Long}, {"Attribute", T::Byte}, {"Order", T::Binary}, {"Name1", T::Text, 255, false},
                {"Name2", T::Text, 255, false}, {"Expression", T::Memo}, {"Flag", T::Int}, {"LvExtra", T::Long}},
               true, 4, nullptr);
    d.addTable("MSysRelationships",
               {{"szRelationship", T::Text, 255, false}, {"grbit", T::Long}, {"ccolumn", T::Long},
                {"icolumn", T::Long}, {"szObject", T::Text, 255, false}, {"szColumn", T::Text, 255, false},
                {"szReferencedObject", T::Text, 255, false}, {"szReferencedColumn", T::Text, 255, false}},
               true, 5, nullptr);
    return w;
}

std::unique_ptr<DatabaseWriter> DatabaseWriter::openForAppend(const std::filesystem::path& path, std::string* error,
                                                              ReaderOptions readOptions) {
    auto src = Database::open(path, error, readOptions);
    if (!src) return nullptr;
    char locale[64];
    std::snprintf(locale, sizeof locale, ";LANGID=0x%04X;CP=%d;COUNTRY=0", unsigned(src->sortOrder() ? src->sortOrder() : 0x409),
                  src->codePage());
    auto w = create(path, locale, error);
    if (!w) return nullptr;
    for (const std::string& name : src->tableNames()) {
        auto t = src->openTable(name, error);
        if (!t) return nullptr;
        std::vector<ColumnDef> defs;
        for (const ColumnInfo& c : t->columns()) {
            ColumnDef s{c.name, c.type};
            if (c.type == ColumnType::Text) s.maxChars = std::clamp(src->jetVersion() == 4 ? c.size / 2 : c.size, 1, 255);
            defs.push_back(s);
        }
        if (!w->createTable(name, defs, error)) return nullptr;
        auto count = t->rowCount(error);
        if (!count) return nullptr;
        Bytes piece(16384);
        for (size_t r = 0; r < *count; ++r) {
            if (!t->moveTo(r, error) || !w->addNew(name, error)) return nullptr;
            for (const ColumnInfo& c : t->columns()) {
                auto null = t->isNullField(c.name, error);
                if (!null) return nullptr;
                if (*null) continue;
                if (c.type == ColumnType::LongBinary) {
                    auto lv = t->longValue(c.name, error);
                    if (!lv || !w->appendChunk(c.name, {}, error)) return nullptr;
                    while (lv->position() < lv->size()) {
                        auto n = lv->read(piece, error);
                        if (!n || *n == 0 || !w->appendChunk(c.name, std::span(piece.data(), *n), error)) {
                            if (n && *n == 0) setError(error, "long value ends early");
                            return nullptr;
                        }
                    }
                } else {
                    auto v = t->field(c.name, error);
                    if (!v || !w->setValue(c.name, *v, error)) return nullptr;
                }
            }
            if (!w->update(error)) return nullptr;
        }
    }
    return w;
}

bool DatabaseWriter::createTable(std::string_view name, const std::vector<ColumnDef>& columns, std::string* error) {
    if (d_->failed) {
        setError(error, d_->failure);
        return false;
    }
    if (name.size() >= 4 && equalsIgnoreCase(name.substr(0, 4), "MSys")) {
        setError(error, "table names starting with MSys are reserved");
        return false;
    }
    uint32_t page = d_->nextPage;
    if (!d_->addTable(name, columns, false, page, error)) return false;
    d_->allocPage();
    return true;
}

bool DatabaseWriter::hasTable(std::string_view name) const { return d_->findTable(name) >= 0; }

std::vector<ColumnDef> DatabaseWriter::tableColumns(std::string_view name) const {
    std::vector<ColumnDef> out;
    int t = d_->findTable(name);
    if (t >= 0)
        for (const Column& c : d_->tables[size_t(t)].columns) out.push_back(c.def);
    return out;
}

bool DatabaseWriter::setTableProperties(std::string_view table, std::span<const uint8_t> block, std::string* error) {
    int t = d_->findTable(table);
    if (t < 0 || d_->tables[size_t(t)].system) {
        setError(error, "no table " + std::string(table));
        return false;
    }
    d_->tables[size_t(t)].properties = Bytes(block.begin(), block.end());
    return true;
}

bool DatabaseWriter::addNew(std::string_view table, std::string* error) {
    if (d_->failed) {
        setError(error, d_->failure);
        return false;
    }
    int t = d_->findTable(table);
    if (t < 0 || d_->tables[size_t(t)].system) {
        setError(error, "no table " + std::string(table));
        return false;
    }
    cancelUpdate();
    OpenRow r;
    r.table = size_t(t);
    r.values.resize(d_->tables[size_t(t)].columns.size());
    r.boolValues.resize(d_->tables[size_t(t)].columns.size(), false);
    d_->row = std::move(r);
    return true;
}

bool DatabaseWriter::setValue(std::string_view column, const FieldValue& value, std::string* error) {
    if (!d_->row) {
        setError(error, "no row is being added");
        return false;
    }
    WTable& t = d_->tables[d_->row->table];
    int ci = Impl::findColumn(t, column);
    if (ci < 0) {
        setError(error, "no field " + std::string(column) + " in " + t.name);
        return false;
    }
    const Column& c = t.columns[size_t(ci)];
    auto& slot = d_->row->values[size_t(ci)];
    auto asNumber = [&](double& out) {
        if (auto* i = std::get_if<int64_t>(&value)) out = double(*i);
        else if (auto* f = std::get_if<double>(&value)) out = *f;
        else if (auto* b = std::get_if<bool>(&value)) out = *b ? -1.0 : 0.0;
        else return false;
        return true;
    };
    if (isNull(value)) {
        if (c.isLong()) d_->row->longs.erase(c.number);
        if (c.def.type == ColumnType::Bool) d_->row->boolValues[size_t(ci)] = false;
        slot.reset();
        return true;
    }
    switch (c.def.type) {
    case ColumnType::Text: {
        auto* s = std::get_if<std::string>(&value);
        if (!s) break;
        auto units = utf8ToUtf16(*s);
        if (!units) {
            setError(error, "text for " + c.def.name + " is not valid UTF-8");
            return false;
        }
        if (units->size() > size_t(c.def.maxChars)) {
            setError(error, "text for " + c.def.name + " is longer than " + std::to_string(c.def.maxChars) +
                                " characters");
            return false;
        }
        std::string enc = encodeJet4Text(*units, c.def.compressText);
        slot = Bytes(enc.begin(), enc.end());
        return true;
    }
    case ColumnType::Binary: {
        auto* b = std::get_if<Bytes>(&value);
        if (!b) break;
        if (b->size() > 510) {
            setError(error, "binary value for " + c.def.name + " is longer than 510 bytes");
            return false;
        }
        slot = *b;
        return true;
    }
    case ColumnType::LongBinary:
    case ColumnType::Memo: {
        Bytes bytes;
        if (auto* b = std::get_if<Bytes>(&value)) {
            bytes = *b;
        } else if (auto* s = std::get_if<std::string>(&value)) {
            if (c.def.type == ColumnType::Memo) {
                auto units = utf8ToUtf16(*s);
                if (!units) {
                    setError(error, "text for " + c.def.name + " is not valid UTF-8");
                    return false;
                }
                std::string enc = encodeJet4Text(*units, false);
                bytes.assign(enc.begin(), enc.end());
            } else {
                bytes.assign(s->begin(), s->end());
            }
        } else {
            break;
        }
        auto it = d_->row->longs.find(c.number);
        if (it != d_->row->longs.end() && it->second.chained) {
            setError(error, "field " + c.def.name + " already holds appended data");
            return false;
        }
        d_->row->longs.erase(c.number);
        return appendChunk(column, bytes, error);
    }
    case ColumnType::Bool: {
        double v = 0;
        if (!asNumber(v)) break;
        d_->row->boolValues[size_t(ci)] = v != 0;
        return true;
    }
    default: {
        double v = 0;
        if (!asNumber(v)) break;
        Bytes b(8, 0);
        int width = 0;
        fixedWidth(c.def.type, width);
        switch (c.def.type) {
        case ColumnType::Byte: b[0] = uint8_t(int64_t(v)); break;
        case ColumnType::Int: writeU16(b.data(), uint32_t(int64_t(v))); break;
        case ColumnType::Long: writeU32(b.data(), uint32_t(int64_t(v))); break;
        case ColumnType::Float: { float f = float(v); std::memcpy(b.data(), &f, 4); break; }
        case ColumnType::Double:
        case ColumnType::DateTime: std::memcpy(b.data(), &v, 8); break;
        case ColumnType::Money: { int64_t m = int64_t(v * 10000.0); std::memcpy(b.data(), &m, 8); break; }
        default: break;
        }
        b.resize(size_t(width));
        slot = std::move(b);
        return true;
    }
    }
    setError(error, "value of the wrong kind for " + c.def.name);
    return false;
}

bool DatabaseWriter::appendChunk(std::string_view column, std::span<const uint8_t> bytes, std::string* error) {
    if (!d_->row) {
        setError(error, "no row is being added");
        return false;
    }
    if (d_->failed) {
        setError(error, d_->failure);
        return false;
    }
    WTable& t = d_->tables[d_->row->table];
    int ci = Impl::findColumn(t, column);
    if (ci < 0 || !t.columns[size_t(ci)].isLong()) {
        setError(error, "no long field " + std::string(column) + " in " + t.name);
        return false;
    }
    LongBuilder& lb = d_->row->longs[t.columns[size_t(ci)].number];
    if (lb.total + bytes.size() > kMaxLongValueBytes) {
        setError(error, "long value would exceed " + std::to_string(kMaxLongValueBytes) + " bytes");
        return false;
    }
    lb.present = true;
    lb.total += bytes.size();
    lb.pending.insert(lb.pending.end(), bytes.begin(), bytes.end());
    while (lb.pending.size() > kChainPayload) {
        if (!lb.chained) {
            lb.chained = true;
            lb.firstPage = lb.curPage = d_->allocPage();
        }
        if (!d_->flushChainPage(lb, t, t.columns[size_t(ci)].number, false, error)) return false;
    }
    return true;
}

bool DatabaseWriter::update(std::string* error) {
    if (!d_->row) {
        setError(error, "no row is being added");
        return false;
    }
    if (d_->failed) {
        setError(error, d_->failure);
        return false;
    }
    return d_->commitRow(error);
}

void DatabaseWriter::cancelUpdate() {
    // Pages already written for a dropped long value stay behind unowned; nothing points at them.
    d_->row.reset();
}

void DatabaseWriter::abandon() {
    d_->row.reset();
    if (d_->file) d_->file->discard();
    d_->failed = true;
    d_->failure = "abandoned";
}

bool DatabaseWriter::close(std::string* error) {
    Impl& d = *d_;
    if (d.failed) {
        setError(error, d.failure);
        return false;
    }
    d.row.reset();
    // Catalog rows: the containers, the database object, then every table.
    const uint32_t tablesId = 0x0F000001, databasesId = 0x0F000002, relationshipsId = 0x0F000003;
    struct Obj { uint32_t id, parent; std::string name; int type; uint32_t flags; Bytes owner; const Bytes* props = nullptr; };
    std::vector<Obj> objs = {
        {tablesId, 0x0F000000, "Tables", 3, 0x80000000u, {0x06, 0xEA}},
        {databasesId, 0x0F000000, "Databases", 3, 0x80000000u, {0x06, 0xEA}},
        {relationshipsId, 0x0F000000, "Relationships", 3, 0x80000000u, {0x06, 0xEA}},
        {0x10000000, databasesId, "MSysDb", 2, 0x80000000u, {0x07, 0xE8}},
    };
    for (const WTable& t : d.tables)
        objs.push_back({t.tdefPage, tablesId, t.name, 1, t.system ? 0x80000000u : 0u, {0x06, 0xEA},
                        t.properties ? &*t.properties : nullptr});
    for (const Obj& o : objs) {
        OpenRow r;
        r.table = 0;
        r.values.resize(d.tables[0].columns.size());
        r.boolValues.resize(d.tables[0].columns.size(), false);
        d.row = std::move(r);
        if (!setValue("Id", int64_t(o.id), error) || !setValue("ParentId", int64_t(o.parent), error) ||
            !setValue("Name", o.name, error) || !setValue("Type", int64_t(o.type), error) ||
            !setValue("DateCreate", d.created, error) || !setValue("DateUpdate", d.created, error) ||
            !setValue("Owner", o.owner, error) || !setValue("Flags", int64_t(int32_t(o.flags)), error) ||
            (o.props && !appendChunk("LvProp", *o.props, error)) || !d.commitRow(error))
            return false;
    }
    // Close every open page.
    for (WTable& t : d.tables) {
        if (t.open) {
            if (!d.writePage(t.open->number, t.open->render(), error)) return false;
            if (t.open->freeSpace() >= 64) t.dataWithSpace.push_back(t.open->number);
            t.open.reset();
        }
        for (auto& [col, lp] : t.longPages) {
            if (lp.shared) {
                if (!d.writePage(lp.shared->number, lp.shared->render(), error)) return false;
                if (lp.shared->freeSpace() >= 64) lp.withSpace.push_back(lp.shared->number);
                lp.shared.reset();
            }
        }
    }
    // Usage maps: two rows per table and two per long column, on pages of their own.
    std::vector<RowPage> mapPages;
    auto mapRow = [&](std::vector<uint32_t> pages, uint32_t& where) -> bool {
        Bytes row(kMapRow, 0);
        std::sort(pages.begin(), pages.end());
        if (!pages.empty() && pages.back() >= kInlineMapPages) {
            uint32_t first = pages.front() & ~7u;
            if (pages.back() - first < kInlineMapPages) {
                writeU32(&row[1], first);
                for (uint32_t p : pages) row[5 + (p - first) / 8] |= uint8_t(1u << ((p - first) % 8));
            } else {
                row[0] = 0x01;
                std::map<uint32_t, Bytes> bitmaps;
                for (uint32_t p : pages) {
                    uint32_t idx = p / kMapBitsPerPage;
                    if (idx >= (kMapRow - 1) / 4) {
                        setError(error, "database too large for its page maps");
                        return false;
                    }
                    Bytes& bm = bitmaps[idx];
                    if (bm.empty()) bm.assign(kPage, 0), bm[0] = 0x05, bm[1] = 0x01;
                    uint32_t bit = p % kMapBitsPerPage;
                    bm[4 + bit / 8] |= uint8_t(1u << (bit % 8));
                }
                for (auto& [idx, bm] : bitmaps) {
                    uint32_t pg = d.allocPage();
                    if (!d.writePage(pg, bm, error)) return false;
                    writeU32(&row[1 + idx * 4], pg);
                }
            }
        } else {
            for (uint32_t p : pages) row[5 + p / 8] |= uint8_t(1u << (p % 8));
        }
        if (mapPages.empty() || !mapPages.back().fits(row.size())) {
            RowPage p;
            p.number = d.allocPage();
            p.owner = 0;
            mapPages.push_back(std::move(p));
        }
        unsigned rn = mapPages.back().add(std::move(row));
        where = mapPages.back().number << 8 | rn;
        return true;
    };
    for (WTable& t : d.tables) {
        if (!mapRow(t.dataPages, t.ownedMap) || !mapRow(t.dataWithSpace, t.freeMap)) return false;
        for (auto& [col, lp] : t.longPages) {
            auto& m = t.longMaps[col];
            if (!mapRow(lp.owned, m.first) || !mapRow(lp.withSpace, m.second)) return false;
        }
    }
    for (const RowPage& p : mapPages)
        if (!d.writePage(p.number, p.render(), error)) return false;
    for (const WTable& t : d.tables) {
        Bytes tdef = d.renderTdef(t);
        if (tdef.size() != kPage) {
            setError(error, "definition of table " + t.name + " does not fit a page");
            return false;
        }
        if (!d.writePage(t.tdefPage, tdef, error)) return false;
    }
    // Page 1: the database's own map of pages not in use yet.
    RowPage global;
    global.number = 1;
    global.owner = 1;
    Bytes freeRow(kMapRow, 0);
    for (uint32_t p = d.nextPage; p < kInlineMapPages; ++p) freeRow[5 + p / 8] |= uint8_t(1u << (p % 8));
    global.add(std::move(freeRow));
    global.add(Bytes(kMapRow, 0));
    if (!d.writePage(1, global.render(), error) || !d.writePage(0, d.renderHeader(), error)) return false;
    if (!d.file->commit()) {
        setError(error, d.file->error());
        d.failed = true;
        return false;
    }
    d.failed = true;
    d.failure = "database already closed";
    return true;
}

} // namespace platform::jet
