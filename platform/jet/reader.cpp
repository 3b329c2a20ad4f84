#include "platform/jet/reader.h"
#include "platform/bytes/little_endian.h"

#include "platform/jet/text_codec.h"

#include <mdbtools.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace platform::jet {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

using bytes::readU16;
using bytes::readU32;

constexpr uint32_t kInlineFlag = 0x80000000u;
constexpr uint32_t kSinglePageFlag = 0x40000000u;
constexpr uint32_t kLengthMask = 0x3FFFFFFFu;
constexpr int kLongHeader = 12;
constexpr int kMaxColumns = 256; // libmdb cracks rows into a fixed array of this size

MdbHandle* H(void* p) { return static_cast<MdbHandle*>(p); }
MdbTableDef* T(void* p) { return static_cast<MdbTableDef*>(p); }

// libmdb trusts the usage maps of a table definition: a map row shorter than its 5-byte head
// makes it read past its buffer, and an indirect map naming a page past the end makes it end the
// process. These checks run on the raw pages before libmdb sees a definition.
class PageFile {
public:
    explicit PageFile(const std::filesystem::path& path) : f_(std::fopen(path.c_str(), "rb")) {}
    ~PageFile() {
        if (f_) std::fclose(f_);
    }
    bool read(uint64_t pg, size_t pgSize, std::vector<uint8_t>& out) {
        if (!f_) return false;
        out.resize(pgSize);
        if (fseeko(f_, off_t(pg * pgSize), SEEK_SET) != 0) return false;
        return std::fread(out.data(), 1, pgSize, f_) == pgSize;
    }

private:
    FILE* f_;
};

bool checkMapRow(PageFile& file, uint64_t pages, size_t pgSize, bool jet4, uint32_t pgRow, std::string* error) {
    uint32_t pg = pgRow >> 8;
    unsigned row = pgRow & 0xFF;
    std::vector<uint8_t> p;
    if (pg >= pages || !file.read(pg, pgSize, p)) {
        setError(error, "usage map points outside the file");
        return false;
    }
    size_t rco = jet4 ? 0x0C : 0x08;
    unsigned rows = readU16(&p[rco]);
    if (row >= rows || rco + 2 + size_t(row) * 2 + 2 > pgSize) {
        setError(error, "usage map row is missing");
        return false;
    }
    size_t start = readU16(&p[rco + 2 + row * 2]) & 0x1FFF;
    size_t end = row == 0 ? pgSize : (readU16(&p[rco + row * 2]) & 0x1FFF);
    if (start >= pgSize || end > pgSize || start + 5 > end) {
        setError(error, "usage map row is damaged");
        return false;
    }
    if (p[start] == 1) {
        for (size_t o = start + 1; o + 4 <= end; o += 4)
            if (readU32(&p[o]) >= pages) {
                setError(error, "usage map names a page outside the file");
                return false;
            }
    }
    return true;
}

bool checkTableDefinition(const std::filesystem::path& path, uint64_t pages, bool jet4, uint32_t tdefPage,
                          std::string* error) {
    size_t pgSize = jet4 ? 4096 : 2048;
    PageFile file(path);
    std::vector<uint8_t> p;
    if (tdefPage == 0 || tdefPage >= pages || !file.read(tdefPage, pgSize, p) || p[0] != 0x02) {
        setError(error, "table definition is missing or damaged");
        return false;
    }
    size_t usedAt = jet4 ? 55 : 35;
    return checkMapRow(file, pages, pgSize, jet4, readU32(&p[usedAt]), error) &&
           checkMapRow(file, pages, pgSize, jet4, readU32(&p[usedAt + 4]), error);
}

// libmdb reports damage by printing to stderr (and dumping bytes to stdout), with no switch to
// turn that off. While it runs, both streams point at a sink instead (glibc lets a program set
// them); calls into it are serialised so the streams are swapped and restored once.
class QuietLibrary {
public:
    QuietLibrary() : lock_(mutex()) {
        if (depth()++ > 0) return;
        savedErr_ = stderr;
        savedOut_ = stdout;
        if (FILE* sink = sinkFile()) {
            stderr = sink;
            stdout = sink;
        }
    }
    ~QuietLibrary() {
        if (--depth() > 0) return;
        stderr = savedErr_;
        stdout = savedOut_;
    }
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex m;
        return m;
    }
    static int& depth() {
        static int d = 0; // guarded by mutex()
        return d;
    }
    static FILE* sinkFile() {
        static FILE* sink = [] {
            cookie_io_functions_t io{};
            io.write = [](void*, const char*, size_t n) -> ssize_t { return ssize_t(n); };
            FILE* f = fopencookie(nullptr, "w", io);
            if (f) setvbuf(f, nullptr, _IONBF, 0);
            return f;
        }();
        return sink;
    }
    std::lock_guard<std::recursive_mutex> lock_;
    FILE* savedErr_ = nullptr;
    FILE* savedOut_ = nullptr;
};

// ---- catalog property blocks -------------------------------------------------------------------
// libmdb decodes the LvProp field of every catalog row while it reads the catalog, and trusts it:
// a chunk of length 0 makes it loop for ever (printing and allocating at each turn), a long-value
// chain that loops makes it read for ever, and lengths past the end make it read past its buffer.
// These checks walk the field the way libmdb will, before it does.

constexpr size_t kMaxPropertyBytes = 1 << 20;
constexpr size_t kMaxCatalogRows = 65536;

// One row of a long-value page as libmdb's walk takes it: libmdb adds the offset's flag bits to
// the address, so they must be clear.
bool propertyRow(PageFile& file, uint64_t pages, size_t pgSize, bool jet4, uint32_t pgRow,
                 std::vector<uint8_t>& page, size_t& start, size_t& end) {
    uint32_t pg = pgRow >> 8;
    unsigned row = pgRow & 0xFF;
    if (pg == 0 || pg >= pages || !file.read(pg, pgSize, page) || page[0] != 0x01) return false;
    size_t rco = jet4 ? 0x0C : 0x08;
    unsigned rows = readU16(&page[rco]);
    if (row >= rows || rco + 2 + size_t(rows) * 2 > pgSize) return false;
    uint16_t raw = readU16(&page[rco + 2 + row * 2]);
    if (raw & 0xE000) return false;
    start = raw;
    end = row == 0 ? pgSize : (readU16(&page[rco + row * 2]) & 0x1FFF);
    return start >= rco + 2 + size_t(rows) * 2 && start <= end && end <= pgSize;
}

// The bytes libmdb gathers from a long-value field (the 12-byte header and what it points at).
bool gatherPropertyBytes(const std::filesystem::path& path, uint64_t pages, bool jet4, const uint8_t* field,
                         size_t size, Bytes& out, std::string* error) {
    if (size < size_t(kLongHeader)) {
        setError(error, "catalog property field is too short");
        return false;
    }
    const uint32_t word = readU32(field);
    const size_t pgSize = jet4 ? 4096 : 2048;
    if (word & kInlineFlag) { // libmdb takes the bit alone as inline
        out.assign(field + kLongHeader, field + size);
        return true;
    }
    PageFile file(path);
    std::vector<uint8_t> page;
    size_t start = 0, end = 0;
    uint32_t next = readU32(field + 4);
    if (word & kSinglePageFlag) {
        if (!propertyRow(file, pages, pgSize, jet4, next, page, start, end)) {
            setError(error, "catalog property value points at a damaged row");
            return false;
        }
        out.assign(page.begin() + ptrdiff_t(start), page.begin() + ptrdiff_t(end));
        return true;
    }
    if (word & 0xFF000000u) {
        setError(error, "catalog property value of unknown kind");
        return false;
    }
    out.clear();
    for (uint64_t visited = 0; next != 0; ++visited) {
        if (visited >= pages || !propertyRow(file, pages, pgSize, jet4, next, page, start, end) || end - start < 4) {
            setError(error, "catalog property chain is damaged or loops");
            return false;
        }
        if (out.size() + (end - start - 4) > kMaxPropertyBytes) {
            setError(error, "catalog property value is too large");
            return false;
        }
        out.insert(out.end(), page.begin() + ptrdiff_t(start + 4), page.begin() + ptrdiff_t(end));
        next = readU32(&page[start]);
    }
    return true;
}

// A property block: "KKD\0" or "MR2\0", then chunks (32-bit length including its 6-byte head,
// 16-bit type): one of names (0x80) before any of values (0x00, 0x01).
bool checkPropertyBlock(std::span<const uint8_t> b, std::string* error) {
    auto fail = [&](const char* what) {
        setError(error, std::string("catalog properties are damaged: ") + what);
        return false;
    };
    if (b.size() < 4 || (std::memcmp(b.data(), "KKD", 4) != 0 && std::memcmp(b.data(), "MR2", 4) != 0))
        return fail("unknown format");
    size_t names = 0;
    bool haveNames = false;
    for (size_t pos = 4; pos < b.size();) {
        if (b.size() - pos < 6) return fail("chunk head cut off");
        uint32_t len = readU32(&b[pos]);
        uint16_t type = readU16(&b[pos + 4]);
        if (len < 6 || len > b.size() - pos) return fail("chunk length");
        std::span<const uint8_t> c = b.subspan(pos + 6, len - 6);
        if (type == 0x80) {
            names = 0;
            for (size_t q = 0; q < c.size(); ++names) {
                if (c.size() - q < 2) return fail("name cut off");
                size_t n = readU16(&c[q]);
                q += 2;
                if (n > c.size() - q) return fail("name length");
                q += n;
            }
            haveNames = true;
        } else if (type == 0x00 || type == 0x01) {
            if (!haveNames) return fail("values before names");
            if (c.size() < 6) return fail("value block head");
            size_t q = 6 + size_t(readU16(&c[4]));
            if (q > c.size()) return fail("value block name");
            while (q < c.size()) {
                if (c.size() - q < 8) return fail("value head cut off");
                size_t vlen = readU16(&c[q]);
                unsigned vtype = c[q + 3];
                size_t elem = readU16(&c[q + 4]), dsize = readU16(&c[q + 6]);
                if (vlen < 8 || vlen > c.size() - q) return fail("value length");
                if (elem >= names) return fail("value names no property");
                static const uint8_t kFixed[] = {0, 1, 1, 2, 4, 8, 4, 8, 8, 0, 0, 0, 0, 0, 0, 16, 17};
                size_t need = vtype < sizeof kFixed ? kFixed[vtype] : 0;
                if (vtype > 0x12) return fail("value type");
                if (8 + std::max(dsize, need) > vlen) return fail("value size");
                q += vlen;
            }
        } else {
            return fail("chunk type");
        }
        pos += len;
    }
    return true;
}

} // namespace

struct FieldSlice {
    uint32_t start = 0;
    uint32_t size = 0;
    bool isNull = true;
};

struct RowData {
    Bytes bytes;
    std::vector<FieldSlice> fields; // by libmdb column position
};

// ---- long values -----------------------------------------------------------------------------

struct LongValueReader::State {
    Database* db = nullptr;
    uint64_t length = 0;
    uint64_t pos = 0;
    uint32_t kind = 0;      // header flag bits
    uint32_t next = 0;      // page/row of the next piece
    bool singleLoaded = false;
    Bytes piece;            // bytes of the current piece not yet handed out start at piecePos
    size_t piecePos = 0;
    uint64_t pagesVisited = 0;
};

namespace {

// Copies the bytes of row `pgRow` (page << 8 | row) of a long-value page, with every offset checked.
bool loadLongValueRow(MdbHandle* mdb, uint64_t pages, uint32_t pgRow, Bytes& out, std::string* error) {
    uint32_t pg = pgRow >> 8;
    unsigned row = pgRow & 0xFF;
    size_t pgSize = size_t(mdb->fmt->pg_size);
    if (pg == 0 || pg >= pages) {
        setError(error, "long value points outside the file (page " + std::to_string(pg) + ")");
        return false;
    }
    if (mdb_read_alt_pg(mdb, pg) != ssize_t(pgSize)) {
        setError(error, "cannot read long value page " + std::to_string(pg));
        return false;
    }
    const uint8_t* buf = mdb->alt_pg_buf;
    if (buf[0] != 0x01) {
        setError(error, "long value page " + std::to_string(pg) + " is not a data page");
        return false;
    }
    size_t rco = mdb->fmt->row_count_offset;
    unsigned rows = readU16(buf + rco);
    if (row >= rows || rco + 2 + size_t(rows) * 2 > pgSize) {
        setError(error, "long value row " + std::to_string(row) + " missing on page " + std::to_string(pg));
        return false;
    }
    size_t start = readU16(buf + rco + 2 + row * 2) & 0x1FFF;
    size_t end = row == 0 ? pgSize : (readU16(buf + rco + row * 2) & 0x1FFF);
    if (start < rco + 2 + size_t(rows) * 2 || start > end || end > pgSize) {
        setError(error, "long value row " + std::to_string(row) + " on page " + std::to_string(pg) + " is damaged");
        return false;
    }
    out.assign(buf + start, buf + end);
    return true;
}

} // namespace

LongValueReader::LongValueReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
LongValueReader::~LongValueReader() = default;
LongValueReader::LongValueReader(LongValueReader&&) noexcept = default;
LongValueReader& LongValueReader::operator=(LongValueReader&&) noexcept = default;
uint64_t LongValueReader::size() const { return s_->length; }
uint64_t LongValueReader::position() const { return s_->pos; }

std::optional<size_t> LongValueReader::read(std::span<uint8_t> out, std::string* error) {
    QuietLibrary quiet;
    State& s = *s_;
    MdbHandle* mdb = H(s.db->mdb_);
    size_t done = 0;
    while (done < out.size() && s.pos < s.length) {
        if (s.piecePos >= s.piece.size()) {
            uint64_t remaining = s.length - s.pos;
            if (s.kind == kInlineFlag) {
                setError(error, "inline long value shorter than its header says");
                return std::nullopt;
            }
            if (s.kind == kSinglePageFlag) {
                if (s.singleLoaded) {
                    setError(error, "long value row shorter than its header says");
                    return std::nullopt;
                }
                if (!loadLongValueRow(mdb, s.db->pages_, s.next, s.piece, error)) return std::nullopt;
                s.singleLoaded = true;
                if (s.piece.size() < remaining) {
                    setError(error, "long value holds " + std::to_string(s.piece.size()) + " of " +
                                        std::to_string(s.length) + " bytes");
                    return std::nullopt;
                }
                s.piece.resize(size_t(remaining));
                s.piecePos = 0;
            } else {
                if (s.next == 0) {
                    setError(error, "long value chain ends after " + std::to_string(s.pos) + " of " +
                                        std::to_string(s.length) + " bytes");
                    return std::nullopt;
                }
                if (++s.pagesVisited > s.db->pages_) {
                    setError(error, "long value chain loops");
                    return std::nullopt;
                }
                Bytes row;
                if (!loadLongValueRow(mdb, s.db->pages_, s.next, row, error)) return std::nullopt;
                if (row.size() < 4) {
                    setError(error, "long value chain row too short");
                    return std::nullopt;
                }
                s.next = readU32(row.data());
                size_t take = size_t(std::min<uint64_t>(row.size() - 4, remaining));
                if (take == 0) {
                    setError(error, "long value chain row holds no data");
                    return std::nullopt;
                }
                s.piece.assign(row.begin() + 4, row.begin() + 4 + ptrdiff_t(take));
                s.piecePos = 0;
            }
        }
        size_t n = std::min(out.size() - done, s.piece.size() - s.piecePos);
        n = size_t(std::min<uint64_t>(n, s.length - s.pos));
        std::memcpy(out.data() + done, s.piece.data() + s.piecePos, n);
        s.piecePos += n;
        s.pos += n;
        done += n;
    }
    return done;
}

// ---- tables ----------------------------------------------------------------------------------

Table::~Table() {
    QuietLibrary quiet;
    if (table_) mdb_free_tabledef(T(table_));
}

int Table::columnIndex(std::string_view column) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (equalsIgnoreCase(columns_[i].name, column)) return int(i);
    return -1;
}

bool Table::rewind() {
    QuietLibrary quiet;
    mdb_rewind_table(T(table_));
    index_.reset();
    row_.reset();
    atEnd_ = false;
    return true;
}

bool Table::fetchNext(std::string* error) {
    QuietLibrary quiet;
    damaged_ = false;
    MdbTableDef* t = T(table_);
    MdbHandle* mdb = H(db_->mdb_);
    if (atEnd_ || !mdb_fetch_row(t)) {
        atEnd_ = true;
        setError(error, "no more rows in " + name_);
        return false;
    }
    // libmdb leaves the row's page in its buffer; crack it again to learn Null from empty.
    int rowNum = int(t->cur_row) - 1;
    int start = 0;
    size_t len = 0;
    size_t pgSize = size_t(mdb->fmt->pg_size);
    if (rowNum < 0 || mdb_find_row(mdb, rowNum, &start, &len) != 0) {
        setError(error, "damaged row in " + name_);
        atEnd_ = damaged_ = true;
        return false;
    }
    start &= 0x1FFF;
    if (size_t(start) + len > pgSize || len == 0) {
        setError(error, "damaged row in " + name_);
        atEnd_ = damaged_ = true;
        return false;
    }
    MdbField fields[kMaxColumns];
    std::memset(fields, 0, sizeof fields);
    int n = mdb_crack_row(t, start, len, fields);
    if (n < 0 || unsigned(n) > t->num_cols) {
        setError(error, "damaged row in " + name_);
        atEnd_ = damaged_ = true;
        return false;
    }
    auto row = std::make_unique<RowData>();
    row->bytes.assign(mdb->pg_buf + start, mdb->pg_buf + start + len);
    row->fields.resize(t->num_cols);
    for (int i = 0; i < n; ++i) {
        FieldSlice f;
        f.isNull = fields[i].is_null != 0;
        if (!f.isNull && fields[i].siz > 0) {
            long off = long(fields[i].start) - start;
            if (off < 0 || fields[i].siz < 0 || size_t(off) + size_t(fields[i].siz) > len) {
                setError(error, "damaged field in " + name_);
                atEnd_ = damaged_ = true;
                return false;
            }
            f.start = uint32_t(off);
            f.size = uint32_t(fields[i].siz);
        }
        int col = fields[i].colnum;
        if (col >= 0 && col < int(t->num_cols)) row->fields[size_t(col)] = f;
    }
    row_ = std::move(row);
    index_ = index_ ? *index_ + 1 : 0;
    return true;
}

std::optional<size_t> Table::rowCount(std::string* error) {
    if (count_) return count_;
    rewind();
    size_t n = 0;
    std::string ignored;
    while (fetchNext(&ignored)) {
        ++n;
        if (n > 100000000) {
            setError(error, "too many rows in " + name_);
            return std::nullopt;
        }
    }
    rewind();
    count_ = n;
    return count_;
}

bool Table::moveTo(size_t index, std::string* error) {
    if (index_ && *index_ == index && row_) return true;
    if (!index_ || *index_ > index || atEnd_) rewind();
    while (!index_ || *index_ < index) {
        if (!fetchNext(nullptr)) {
            setError(error, "row " + std::to_string(index) + " is past the end of " + name_);
            return false;
        }
    }
    return true;
}

int Table::fieldOfCurrentRow(std::string_view column, std::string* error) const {
    int c = columnIndex(column);
    if (c < 0) {
        setError(error, "no field " + std::string(column) + " in " + name_);
        return -1;
    }
    if (!row_) {
        setError(error, "no current row in " + name_);
        return -1;
    }
    return c;
}

std::optional<size_t> Table::current() const { return row_ ? index_ : std::nullopt; }

std::optional<LongValueReader> Table::longValue(std::string_view column, std::string* error) {
    int c = fieldOfCurrentRow(column, error);
    if (c < 0) return std::nullopt;
    if (!isLongType(columns_[size_t(c)].type)) {
        setError(error, "field " + columns_[size_t(c)].name + " is not a long value");
        return std::nullopt;
    }
    const FieldSlice& f = row_->fields[size_t(mdbIndex_[size_t(c)])];
    auto s = std::make_unique<LongValueReader::State>();
    s->db = db_;
    if (f.isNull || f.size == 0) return LongValueReader(std::move(s)); // no header to read
    if (f.size < kLongHeader) {
        setError(error, "long value header of " + columns_[size_t(c)].name + " is too short");
        return std::nullopt;
    }
    const uint8_t* h = row_->bytes.data() + f.start;
    uint32_t word = readU32(h);
    s->length = word & kLengthMask;
    s->kind = word & ~kLengthMask;
    s->next = readU32(h + 4);
    if (s->length > db_->options_.maxLongValueBytes) {
        setError(error, "long value of " + std::to_string(s->length) + " bytes exceeds the limit of " +
                            std::to_string(db_->options_.maxLongValueBytes));
        return std::nullopt;
    }
    if (s->kind == (kInlineFlag | kSinglePageFlag)) {
        setError(error, "long value of unknown kind");
        return std::nullopt;
    }
    if (s->kind == kInlineFlag) {
        if (f.size - kLongHeader < s->length) {
            setError(error, "inline long value holds " + std::to_string(f.size - kLongHeader) + " of " +
                                std::to_string(s->length) + " bytes");
            return std::nullopt;
        }
        s->piece.assign(h + kLongHeader, h + kLongHeader + s->length);
    }
    return LongValueReader(std::move(s));
}

std::optional<bool> Table::isNullField(std::string_view column, std::string* error) {
    int c = fieldOfCurrentRow(column, error);
    if (c < 0) return std::nullopt;
    if (columns_[size_t(c)].type == ColumnType::Bool) return false;
    return row_->fields[size_t(mdbIndex_[size_t(c)])].isNull;
}

std::optional<uint64_t> Table::fieldSize(std::string_view column, std::string* error) {
    int c = fieldOfCurrentRow(column, error);
    if (c < 0) return std::nullopt;
    if (isLongType(columns_[size_t(c)].type)) {
        auto lv = longValue(column, error);
        if (!lv) return std::nullopt;
        return lv->size();
    }
    const FieldSlice& f = row_->fields[size_t(mdbIndex_[size_t(c)])];
    return f.isNull ? 0 : f.size;
}

std::optional<FieldValue> Table::field(std::string_view column, std::string* error) {
    int c = fieldOfCurrentRow(column, error);
    if (c < 0) return std::nullopt;
    return decode(c, error);
}

std::optional<FieldValue> Table::decode(int c, std::string* error) {
    const ColumnInfo& col = columns_[size_t(c)];
    const FieldSlice& f = row_->fields[size_t(mdbIndex_[size_t(c)])];
    const uint8_t* p = row_->bytes.data() + f.start;
    bool jet4 = db_->jetVersion() == 4;
    if (col.type == ColumnType::Bool) return FieldValue(!f.isNull); // kept in the null mask
    if (f.isNull) return FieldValue(Null{});
    auto need = [&](uint32_t n) {
        if (f.size < n) {
            setError(error, "field " + col.name + " is too short");
            return false;
        }
        return true;
    };
    switch (col.type) {
    case ColumnType::Byte:
        if (!need(1)) return std::nullopt;
        return FieldValue(int64_t(p[0]));
    case ColumnType::Int:
        if (!need(2)) return std::nullopt;
        return FieldValue(int64_t(int16_t(readU16(p))));
    case ColumnType::Long:
        if (!need(4)) return std::nullopt;
        return FieldValue(int64_t(int32_t(readU32(p))));
    case ColumnType::Float: {
        if (!need(4)) return std::nullopt;
        float v;
        std::memcpy(&v, p, 4);
        return FieldValue(double(v));
    }
    case ColumnType::Double:
    case ColumnType::DateTime: {
        if (!need(8)) return std::nullopt;
        double v;
        std::memcpy(&v, p, 8);
        return FieldValue(v);
    }
    case ColumnType::Money: {
        if (!need(8)) return std::nullopt;
        int64_t v;
        std::memcpy(&v, p, 8);
        return FieldValue(double(v) / 10000.0);
    }
    case ColumnType::Binary:
    case ColumnType::Guid:
    case ColumnType::Numeric:
        return FieldValue(Bytes(p, p + f.size));
    case ColumnType::Text: {
        std::span<const uint8_t> b(p, f.size);
        return FieldValue(jet4 ? ucs2ToUtf8(b) : codePageToUtf8(b, db_->codePage()));
    }
    case ColumnType::LongBinary:
    case ColumnType::Memo: {
        auto lv = longValue(col.name, error);
        if (!lv) return std::nullopt;
        Bytes all(size_t(lv->size()));
        auto got = lv->read(all, error);
        if (!got) return std::nullopt;
        if (*got != all.size()) {
            setError(error, "long value " + col.name + " is shorter than its header says");
            return std::nullopt;
        }
        if (col.type == ColumnType::LongBinary) return FieldValue(std::move(all));
        return FieldValue(jet4 ? ucs2ToUtf8(all) : codePageToUtf8(all, db_->codePage()));
    }
    default:
        break;
    }
    setError(error, "field " + col.name + " has an unsupported type");
    return std::nullopt;
}

// ---- database --------------------------------------------------------------------------------

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, std::string* error,
                                         ReaderOptions options) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        setError(error, "cannot open " + path.string() + ": no such file");
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, path.string() + " is not a regular file");
        return nullptr;
    }
    if (st.st_size < 2048) {
        setError(error, path.string() + " is too short to be a database");
        return nullptr;
    }
    bool jet4 = false;
    {
        PageFile file(path);
        std::vector<uint8_t> head;
        if (!file.read(0, 2048, head) || head[0] != 0 ||
            (std::memcmp(&head[4], "Standard Jet DB", 15) != 0 && std::memcmp(&head[4], "Standard ACE DB", 15) != 0)) {
            setError(error, path.string() + " is not a Jet database");
            return nullptr;
        }
        jet4 = head[0x14] != 0;
        uint64_t pages = uint64_t(st.st_size) / (jet4 ? 4096 : 2048);
        if (!checkTableDefinition(path, pages, jet4, 2, error)) return nullptr;
    }
    QuietLibrary quiet;
    // Read only: libmdb opens the stream for reading and creates no lock file.
    MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!mdb) {
        setError(error, path.string() + " is not a Jet database");
        return nullptr;
    }
    std::unique_ptr<Database> db(new Database());
    db->mdb_ = mdb;
    db->options_ = options;
    db->pages_ = uint64_t(st.st_size) / uint64_t(mdb->fmt->pg_size);
    db->path_ = path;
    if ((mdb->fmt->pg_size == 4096) != jet4) {
        setError(error, path.string() + ": unexpected page size");
        return nullptr;
    }
    if (!db->checkCatalogProperties(error)) return nullptr;
    if (!mdb_read_catalog(mdb, MDB_TABLE)) {
        setError(error, path.string() + ": cannot read the system catalog");
        return nullptr;
    }
    return db;
}

Database::~Database() {
    QuietLibrary quiet;
    if (mdb_) mdb_close(H(mdb_));
}

int Database::jetVersion() const { return H(mdb_)->f->jet_version == MDB_VER_JET3 ? 3 : 4; }
int Database::codePage() const { return H(mdb_)->f->code_page ? H(mdb_)->f->code_page : 1252; }
int Database::sortOrder() const { return H(mdb_)->f->lang_id; }

std::vector<std::string> Database::tableNames(bool includeSystem) const {
    std::vector<std::string> out;
    MdbHandle* mdb = H(mdb_);
    if (!mdb->catalog) return out;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type != MDB_TABLE) continue;
        if (!includeSystem && mdb_is_system_table(e)) continue;
        out.emplace_back(e->object_name);
    }
    return out;
}

std::unique_ptr<Table> Database::openTable(std::string_view name, std::string* error) {
    QuietLibrary quiet;
    MdbHandle* mdb = H(mdb_);
    MdbCatalogEntry* entry = nullptr;
    for (unsigned i = 0; mdb->catalog && i < mdb->num_catalog; ++i) {
        auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (e->object_type == MDB_TABLE && equalsIgnoreCase(e->object_name, name)) {
            entry = e;
            break;
        }
    }
    if (!entry) {
        setError(error, "no table " + std::string(name));
        return nullptr;
    }
    return openEntry(entry, error);
}

bool Database::checkCatalogProperties(std::string* error) {
    // The catalog as libmdb will read it: its own definition on page 2.
    MdbCatalogEntry self{};
    self.mdb = H(mdb_);
    self.object_type = MDB_TABLE;
    self.table_pg = 2;
    std::snprintf(self.object_name, sizeof self.object_name, "%s", "MSysObjects");
    std::string why;
    auto catalog = openEntry(&self, &why);
    if (!catalog) {
        setError(error, path_.string() + ": cannot read the system catalog (" + why + ")");
        return false;
    }
    int c = catalog->columnIndex("LvProp");
    if (c < 0) return true; // libmdb reads no properties then
    if (catalog->columns_[size_t(c)].type != ColumnType::LongBinary) {
        setError(error, path_.string() + ": the system catalog is damaged (property column)");
        return false;
    }
    const bool jet4 = jetVersion() == 4;
    Bytes block;
    for (size_t rows = 0;; ++rows) {
        if (rows >= kMaxCatalogRows) {
            setError(error, path_.string() + ": the system catalog has too many rows");
            return false;
        }
        if (!catalog->fetchNext(&why)) {
            if (!catalog->damaged_) return true;
            setError(error, path_.string() + ": the system catalog is damaged (" + why + ")");
            return false;
        }
        const FieldSlice& f = catalog->row_->fields[size_t(catalog->mdbIndex_[size_t(c)])];
        if (f.isNull || f.size == 0) continue;
        if (!gatherPropertyBytes(path_, pages_, jet4, catalog->row_->bytes.data() + f.start, f.size, block, &why) ||
            !checkPropertyBlock(block, &why)) {
            setError(error, path_.string() + ": " + why);
            return false;
        }
    }
}

std::unique_ptr<Table> Database::openEntry(void* entryPtr, std::string* error) {
    auto* entry = static_cast<MdbCatalogEntry*>(entryPtr);
    const std::string name = entry->object_name;
    if (entry->table_pg == 0 || entry->table_pg >= pages_) {
        setError(error, "table " + name + " points outside the file");
        return nullptr;
    }
    if (!checkTableDefinition(path_, pages_, jetVersion() == 4, uint32_t(entry->table_pg), error)) return nullptr;
    MdbTableDef* t = mdb_read_table(entry);
    if (!t) {
        setError(error, "cannot read the definition of table " + std::string(name));
        return nullptr;
    }
    std::unique_ptr<Table> table(new Table());
    table->table_ = t;
    table->db_ = this;
    table->name_ = entry->object_name;
    if (t->num_cols == 0 || t->num_cols > unsigned(kMaxColumns)) {
        setError(error, "table " + table->name_ + " has an impossible column count");
        return nullptr;
    }
    if (!t->usage_map || t->map_sz < 5) {
        setError(error, "usage map of table " + table->name_ + " is damaged");
        return nullptr;
    }
    if (!mdb_read_columns(t) || t->columns->len != t->num_cols) {
        setError(error, "cannot read the columns of table " + table->name_);
        return nullptr;
    }
    for (unsigned i = 0; i < t->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        table->columns_.push_back(ColumnInfo{col->name, ColumnType(col->col_type), col->col_size});
        table->mdbIndex_.push_back(int(i));
    }
    mdb_rewind_table(t);
    return table;
}

} // namespace platform::jet
