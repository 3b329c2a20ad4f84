// Rows of a table: fetching and cracking them, decoding their values, and reading long values
// through our own walk of the long-value pages.
#include "platform/jet/reader_internal.h"

#include "platform/jet/text_codec.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace platform::jet {

// ---- long values -----------------------------------------------------------------------------

struct LongValueReader::State {
    // Database whose libmdb handle and page count every piece load uses.
    Database* db = nullptr;
    // Length in bytes from the low 30 bits of the header word; reading stops here even when the
    // pieces hold more.
    uint64_t length = 0;
    // Bytes handed out so far, from 0 up to length.
    uint64_t pos = 0;
    uint32_t kind = 0;  // header flag bits
    uint32_t next = 0;  // page/row of the next piece
    // Set once the single row of a single-page value has been loaded, so needing more bytes
    // afterwards is reported rather than reloading the same row.
    bool singleLoaded = false;
    Bytes piece;  // bytes of the current piece not yet handed out start at piecePos
    size_t piecePos = 0;
    // Counts chain pieces loaded; more pieces than the file has pages ends the walk.
    uint64_t pagesVisited = 0;
    std::unordered_set<uint32_t> visited;  // page/row of every piece of the chain so far
};

namespace {

// Copies the bytes of row `pgRow` (page << 8 | row) of a long-value page, with every offset checked.
bool loadLongValueRow(MdbHandle* mdb, uint64_t pages, uint32_t pgRow, Bytes& out, std::string* error) {
    // pgRow packs the page in its high 24 bits and the row in its low 8: 0x00001203 is page 0x12
    // (18), row 3.
    uint32_t pg = pgRow >> 8;
    unsigned row = pgRow & 0xFF;
    size_t pgSize = size_t(mdb->fmt->pg_size);
    // Page 0 is refused along with any page at or past the file's page count.
    if (pg == 0 || pg >= pages) {
        setError(error, "long value points outside the file (page " + std::to_string(pg) + ")");
        return false;
    }
    // The page is read into libmdb's alt_pg_buf, and anything short of a full page counts as a
    // failed read.
    if (mdb_read_alt_pg(mdb, pg) != ssize_t(pgSize)) {
        setError(error, "cannot read long value page " + std::to_string(pg));
        return false;
    }
    const uint8_t* buf = mdb->alt_pg_buf;
    // 0x01 is the data-page type byte; any other type is refused before its offsets are trusted.
    if (buf[0] != 0x01) {
        setError(error, "long value page " + std::to_string(pg) + " is not a data page");
        return false;
    }
    // Row i's offset is at rco + 2 + 2i. A row ends where the row before it starts, and row 0 ends
    // at the page end. With rco 0x0C, row 2 starts at the word at 0x12 and ends at the word at
    // 0x10.
    size_t rco = mdb->fmt->row_count_offset;
    unsigned rows = readU16(buf + rco);
    if (row >= rows || rco + 2 + size_t(rows) * 2 > pgSize) {
        setError(error, "long value row " + std::to_string(row) + " missing on page " + std::to_string(pg));
        return false;
    }
    // Only the low 13 bits are the offset; the flag bits above them are dropped.
    size_t start = readU16(buf + rco + 2 + row * 2) & 0x1FFF;
    size_t end = row == 0 ? pgSize : (readU16(buf + rco + row * 2) & 0x1FFF);
    // The start must lie past the offset table, and start == end is accepted as an empty row.
    if (start < rco + 2 + size_t(rows) * 2 || start > end || end > pgSize) {
        setError(error, "long value row " + std::to_string(row) + " on page " + std::to_string(pg) + " is damaged");
        return false;
    }
    // Copied out, because the next alternate-page read overwrites alt_pg_buf.
    out.assign(buf + start, buf + end);
    return true;
}

}  // namespace

LongValueReader::LongValueReader(std::unique_ptr<State> s) : s_(std::move(s)) {}
LongValueReader::~LongValueReader() = default;
LongValueReader::LongValueReader(LongValueReader&&) noexcept = default;
LongValueReader& LongValueReader::operator=(LongValueReader&&) noexcept = default;
uint64_t LongValueReader::size() const { return s_->length; }
uint64_t LongValueReader::position() const { return s_->pos; }

// Fills out from the current piece and loads the next piece only when that one is used up. It
// returns fewer bytes than out holds only once pos reaches length. On an error, bytes already
// copied stay in out and pos stays advanced past them.
std::optional<size_t> LongValueReader::read(std::span<uint8_t> out, std::string* error) {
    State& s = *s_;
    MdbHandle* mdb = H(s.db->mdb_);
    size_t done = 0;
    while (done < out.size() && s.pos < s.length) {
        if (s.piecePos >= s.piece.size()) {
            uint64_t remaining = s.length - s.pos;
            // Inline values are copied whole when the reader is made, so running out of piece here
            // means the header claimed more than was stored.
            if (s.kind == kInlineFlag) {
                setError(error, "inline long value shorter than its header says");
                return std::nullopt;
            }
            // A single-page value is one row read once and trimmed to the bytes still owed.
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
                // Bytes beyond the header's length are dropped, so reading stops exactly at
                // length.
                s.piece.resize(size_t(remaining));
                s.piecePos = 0;
            } else {
                if (s.next == 0) {
                    setError(error, "long value chain ends after " + std::to_string(s.pos) + " of " +
                                        std::to_string(s.length) + " bytes");
                    return std::nullopt;
                }
                // A piece met again would hand out the same bytes once more, then loop for ever.
                if (++s.pagesVisited > s.db->pages_ || !s.visited.insert(s.next).second) {
                    setError(error, "long value chain loops back to page " + std::to_string(s.next >> 8) + " after " +
                                        std::to_string(s.pos) + " of " + std::to_string(s.length) + " bytes");
                    return std::nullopt;
                }
                Bytes row;
                if (!loadLongValueRow(mdb, s.db->pages_, s.next, row, error)) return std::nullopt;
                if (row.size() < 4) {
                    setError(error, "long value chain row too short");
                    return std::nullopt;
                }
                // The link is read before the data is taken, so the next loop turn follows it.
                s.next = readU32(row.data());
                // The piece is capped by what is still owed. With length 5000, pos 4000 and a
                // 2004-byte row, it takes min(2000, 1000) = 1000 bytes.
                size_t take = size_t(std::min<uint64_t>(row.size() - 4, remaining));
                // A row with no data would let the loop make no progress, so it is refused.
                if (take == 0) {
                    setError(error, "long value chain row holds no data");
                    return std::nullopt;
                }
                s.piece.assign(row.begin() + 4, row.begin() + 4 + ptrdiff_t(take));
                s.piecePos = 0;
            }
        }
        // The copy is bounded by the room left in out, the bytes left in the piece, and the bytes
        // left of the value.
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
    // The table definition from libmdb is owned here and freed once.
    if (table_) mdb_free_tabledef(T(table_));
}

// Compares names by ASCII case only. The first match gives an index into columns_, not a libmdb
// position, and -1 means no such column.
int Table::columnIndex(std::string_view column) const {
    for (size_t i = 0; i < columns_.size(); ++i)
        if (equalsIgnoreCase(columns_[i].name, column)) return int(i);
    return -1;
}

// Puts libmdb's cursor back at the first row and clears index_, so the next fetch becomes row 0.
// The old row's buffers move to spare_ for reuse, and afterwards no row is current.
bool Table::rewind() {
    mdb_rewind_table(T(table_));
    index_.reset();
    if (row_) std::swap(row_, spare_);  // kept for its buffers, no longer current
    row_.reset();
    atEnd_ = false;
    return true;
}

// Advances libmdb's cursor and cracks the row into spare_, then swaps it in. On any failure atEnd_
// is set and row_ and index_ still describe the previous row. damaged_ tells a damaged row from
// the plain end.
bool Table::fetchNext(std::string* error) {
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
    // mdb_find_row gives the row's offset and length within the page left in pg_buf.
    if (rowNum < 0 || mdb_find_row(mdb, rowNum, &start, &len) != 0) {
        setError(error, "damaged row in " + name_);
        atEnd_ = damaged_ = true;
        return false;
    }
    // The offset's flag bits are dropped, leaving a 13-bit offset into the page.
    start &= 0x1FFF;
    // An empty row or one running past the page end counts as damaged.
    if (size_t(start) + len > pgSize || len == 0) {
        setError(error, "damaged row in " + name_);
        atEnd_ = damaged_ = true;
        return false;
    }
    // libmdb fills one field a column; only those are cleared (the table has at most kMaxColumns).
    MdbField fields[kMaxColumns];
    std::memset(fields, 0, sizeof(MdbField) * t->num_cols);
    int n = mdb_crack_row(t, start, len, fields);
    // A count below zero or above the column count means the crack went wrong.
    if (n < 0 || unsigned(n) > t->num_cols) {
        setError(error, "damaged row in " + name_);
        atEnd_ = damaged_ = true;
        return false;
    }
    // The row is cracked into the spare buffers, which become the current row once it proved whole.
    if (!spare_) spare_ = std::make_unique<RowData>();
    RowData* row = spare_.get();
    // The row is copied out of pg_buf, since later page reads replace its contents.
    row->bytes.assign(mdb->pg_buf + start, mdb->pg_buf + start + len);
    // Fields are indexed by libmdb column number. Columns the crack did not report stay as default
    // slices, which are Null.
    row->fields.assign(t->num_cols, FieldSlice{});
    for (int i = 0; i < n; ++i) {
        FieldSlice f;
        f.isNull = fields[i].is_null != 0;
        // Null and empty fields keep start 0 and size 0.
        if (!f.isNull && fields[i].siz > 0) {
            // libmdb gives offsets within the page, and they are made relative to the row. A row
            // at 3000 with a field at 3010 of size 4 gives off 10, which passes only if 10 + 4 <=
            // len.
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
        // An out-of-range column number is ignored rather than written.
        if (col >= 0 && col < int(t->num_cols)) row->fields[size_t(col)] = f;
    }
    std::swap(row_, spare_);
    // The first fetch after a rewind is row 0, and each later fetch adds one.
    index_ = index_ ? *index_ + 1 : 0;
    return true;
}

// Counts by fetching every row, then caches the count. The scan ends at the first row that fails,
// damaged or not, so rows past damage go uncounted. It leaves the table rewound with no current
// row. If the 100 million cap is hit, it returns with no count cached and the cursor partway
// through.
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

// Moves forward by fetching and can only go back by rewinding. At row 5, moving to 7 fetches
// twice, while moving to 3 rewinds and fetches four rows (0 to 3). It is also rewound after
// reaching the end.
bool Table::moveTo(size_t index, std::string* error) {
    // Already on that row, so nothing to fetch.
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

// Shared check for the field accessors: the column must exist and a row must be current. It
// returns the columns_ index, and mdbIndex_ maps that to the libmdb position.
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

// Reads the 12-byte long-value header of the current row's field and returns a reader positioned
// at byte 0. Nothing is read from other pages until read() is called.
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
    // A Null or empty field gives a reader of length 0 that returns no bytes.
    if (f.isNull || f.size == 0) return LongValueReader(std::move(s));  // no header to read
    if (f.size < kLongHeader) {
        setError(error, "long value header of " + columns_[size_t(c)].name + " is too short");
        return std::nullopt;
    }
    const uint8_t* h = row_->bytes.data() + f.start;
    uint32_t word = readU32(h);
    // The low 30 bits are the length and the top two are the kind. 0x80000010 is inline with 16
    // bytes, and a word with both top bits clear is a page chain.
    s->length = word & kLengthMask;
    s->kind = word & ~kLengthMask;
    s->next = readU32(h + 4);
    // The limit is checked before any page is read or any buffer sized from the header.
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
        // f.size is at least 12 here, so the subtraction cannot wrap.
        if (f.size - kLongHeader < s->length) {
            setError(error, "inline long value holds " + std::to_string(f.size - kLongHeader) + " of " +
                                std::to_string(s->length) + " bytes");
            return std::nullopt;
        }
        // Inline bytes are copied now because row_ changes on the next fetch.
        s->piece.assign(h + kLongHeader, h + kLongHeader + s->length);
    }
    return LongValueReader(std::move(s));
}

std::optional<bool> Table::isNullField(std::string_view column, std::string* error) {
    int c = fieldOfCurrentRow(column, error);
    if (c < 0) return std::nullopt;
    // Bool values live in the null mask, so a Bool field is never reported as Null.
    if (columns_[size_t(c)].type == ColumnType::Bool) return false;
    return row_->fields[size_t(mdbIndex_[size_t(c)])].isNull;
}

std::optional<uint64_t> Table::fieldSize(std::string_view column, std::string* error) {
    int c = fieldOfCurrentRow(column, error);
    if (c < 0) return std::nullopt;
    // Long values report the length their header claims, without reading the pages.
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
    // The null bit is the value: a set bit (isNull false) gives true.
    if (col.type == ColumnType::Bool) return FieldValue(!f.isNull);  // kept in the null mask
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
        // Read little-endian and sign-extended, so 0xFFFF gives -1.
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
        // Money is a fixed-point integer scaled by 10000: a raw 123450000 gives 12345.0.
        return FieldValue(double(v) / 10000.0);
    }
    case ColumnType::Binary:
    case ColumnType::Guid:
    case ColumnType::Numeric: return FieldValue(Bytes(p, p + f.size));
    case ColumnType::Text: {
        std::span<const uint8_t> b(p, f.size);
        // Jet 4 text is UCS-2, possibly compressed; older files use the database's code page.
        return FieldValue(jet4 ? ucs2ToUtf8(b) : codePageToUtf8(b, db_->codePage()));
    }
    case ColumnType::LongBinary:
    case ColumnType::Memo: {
        auto lv = longValue(col.name, error);
        if (!lv) return std::nullopt;
        // The whole value is read into memory, and its size has already been bounded by
        // maxLongValueBytes in longValue.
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
    default: break;
    }
    setError(error, "field " + col.name + " has an unsupported type");
    return std::nullopt;
}

}  // namespace platform::jet
