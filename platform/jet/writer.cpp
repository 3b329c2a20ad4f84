/*
 * Builds a Jet 4 database file through a single Impl state: create() parses the locale, opens an
 * AtomicFile and registers the four system tables on pages 2 to 5, and later tables take their
 * definition page from the running page counter. A row is built with addNew, filled by setValue
 * and appendChunk, and saved by update; only one row is open at a time, and long values reach disk
 * while they are still being appended. close() writes the catalog rows into MSysObjects, flushes
 * the open pages, then writes usage maps, table definitions, the global map and the header, and
 * commits the file. Once Impl::failed is set, by a write error, abandon() or a finished close(),
 * every guarded call returns the stored failure text.
 */
#include "platform/jet/writer_format.h"

// The row and value API over the page layouts of writer_pages.cpp.

namespace platform::jet {

// Private: instances come only from create(), which also reaches it through openForAppend().
DatabaseWriter::DatabaseWriter() : d_(std::make_unique<Impl>()) {}
DatabaseWriter::~DatabaseWriter() = default;

// ---- public ----------------------------------------------------------------------------------

namespace {

// The order of this list fixes the column numbers of MSysObjects. Name and ForeignName turn off
// compressed text, so their values are always stored as plain UCS-2.
std::vector<ColumnDef> systemObjectsColumns() {
    using T = ColumnType;
    return {{"Id", T::Long},
            {"ParentId", T::Long},
            {"Name", T::Text, 255, false},
            {"Type", T::Int},
            {"DateCreate", T::DateTime},
            {"DateUpdate", T::DateTime},
            {"Owner", T::Binary},
            {"Flags", T::Long},
            {"Database", T::Memo},
            {"Connect", T::Memo},
            {"ForeignName", T::Text, 255, false},
            {"RmtInfoShort", T::Binary},
            {"RmtInfoLong", T::LongBinary},
            {"Lv", T::LongBinary},
            {"LvProp", T::LongBinary},
            {"LvModule", T::LongBinary},
            {"LvExtra", T::LongBinary}};
}

// Splits the text on ';' into KEY=VALUE items and parses every value as an unsigned number. Only
// LANGID (low 16 bits into sortOrder) and CP (low 16 bits into codePage) are kept; other keys such
// as COUNTRY must still be numeric, and they still count as content. Example:
// ";LANGID=0x0409;CP=1252;COUNTRY=0" gives sortOrder 0x409 and codePage 1252.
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
        // A leading, doubled or trailing ';' produces an empty item, which is skipped rather than
        // rejected.
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            setError(error, "locale item without a value: " + item);
            return false;
        }
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        try {
            size_t used = 0;
            // Base 0 accepts "0x" hex and decimal, and reads a leading 0 as octal. The `used`
            // check rejects trailing text such as "1252x". Every exception stoul throws becomes
            // the error below.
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
    // Text made only of separators sets nothing, so it is refused.
    if (!any) {
        setError(error, "empty locale text");
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<DatabaseWriter> DatabaseWriter::create(const std::filesystem::path& target, std::string_view locale,
                                                       std::string* error) {
    std::unique_ptr<DatabaseWriter> w(new DatabaseWriter());
    Impl& d = *w->d_;
    // The locale is checked before any file is opened, so bad locale text leaves no file object
    // behind.
    if (!parseLocale(locale, d.codePage, d.sortOrder, error)) return nullptr;
    d.target = target;
    d.file = std::make_unique<platform::system::AtomicFile>(target);
    if (!d.file->isOpen()) {
        setError(error, d.file->error());
        return nullptr;
    }
    // An OLE date (days since 1899-12-30, with 25569 the day of the Unix epoch). Every catalog row
    // written by close() carries it as both DateCreate and DateUpdate.
    d.created = oleDateNow();
    // The system tables below are given pages 2 to 5 directly rather than through allocPage(), so
    // the counter must already be past them.
    d.nextPage = 6;  // header, global map, and the definitions of the four system tables
    using T = ColumnType;
    // MSysObjects has to be tables[0], because close() writes its catalog rows into table 0. The
    // bool results of these addTable calls are not checked.
    d.addTable("MSysObjects", systemObjectsColumns(), true, 2, nullptr);
    d.addTable("MSysACEs", {{"ObjectId", T::Long}, {"SID", T::Binary}, {"ACM", T::Long}, {"FInheritable", T::Bool}},
               true, 3, nullptr);
    d.addTable("MSysQueries",
               {{"ObjectId", T::Long},
                {"Attribute", T::Byte},
                {"Order", T::Binary},
                {"Name1", T::Text, 255, false},
                {"Name2", T::Text, 255, false},
                {"Expression", T::Memo},
                {"Flag", T::Int},
                {"LvExtra", T::Long}},
               true, 4, nullptr);
    d.addTable("MSysRelationships",
               {{"szRelationship", T::Text, 255, false},
                {"grbit", T::Long},
                {"ccolumn", T::Long},
                {"icolumn", T::Long},
                {"szObject", T::Text, 255, false},
                {"szColumn", T::Text, 255, false},
                {"szReferencedObject", T::Text, 255, false},
                {"szReferencedColumn", T::Text, 255, false}},
               true, 5, nullptr);
    return w;
}

// Reads the whole existing database and builds a new writer on the same path with the old code
// page and sort order; a sort order of 0 becomes 0x409. It then recreates each table that
// tableNames() lists and copies every row field by field. Any failure returns nullptr at once.
std::unique_ptr<DatabaseWriter> DatabaseWriter::openForAppend(const std::filesystem::path& path, std::string* error,
                                                              ReaderOptions readOptions) {
    auto src = Database::open(path, error, readOptions);
    if (!src) return nullptr;
    char locale[64];
    std::snprintf(locale, sizeof locale, ";LANGID=0x%04X;CP=%d;COUNTRY=0",
                  unsigned(src->sortOrder() ? src->sortOrder() : 0x409), src->codePage());
    auto w = create(path, locale, error);
    if (!w) return nullptr;
    for (const std::string& name : src->tableNames()) {
        auto t = src->openTable(name, error);
        if (!t) return nullptr;
        std::vector<ColumnDef> defs;
        for (const ColumnInfo& c : t->columns()) {
            ColumnDef s{c.name, c.type};
            if (c.type == ColumnType::Text)
                s.maxChars = std::clamp(src->jetVersion() == 4 ? c.size / 2 : c.size, 1, 255);
            defs.push_back(s);
        }
        if (!w->createTable(name, defs, error)) return nullptr;
        auto count = t->rowCount(error);
        if (!count) return nullptr;
        // One 16 KiB buffer is reused for every long binary value, so memory use does not grow
        // with the size of a value.
        Bytes piece(16384);
        for (size_t r = 0; r < *count; ++r) {
            if (!t->moveTo(r, error) || !w->addNew(name, error)) return nullptr;
            for (const ColumnInfo& c : t->columns()) {
                auto null = t->isNullField(c.name, error);
                if (!null) return nullptr;
                if (*null) continue;
                if (c.type == ColumnType::LongBinary) {
                    auto lv = t->longValue(c.name, error);
                    // The empty first chunk marks the field present, so a stored zero-length value
                    // does not turn into Null. Memo values take the other branch, as text through
                    // field() and setValue().
                    if (!lv || !w->appendChunk(c.name, {}, error)) return nullptr;
                    while (lv->position() < lv->size()) {
                        auto n = lv->read(piece, error);
                        if (!n || *n == 0 || !w->appendChunk(c.name, std::span(piece.data(), *n), error)) {
                            // A read of 0 bytes before the end would loop forever, so it is
                            // treated as a truncated value.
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
    // The reserved prefix is compared without regard to case, so "msysFoo" is refused too.
    if (name.size() >= 4 && equalsIgnoreCase(name.substr(0, 4), "MSys")) {
        setError(error, "table names starting with MSys are reserved");
        return false;
    }
    uint32_t page = d_->nextPage;
    if (!d_->addTable(name, columns, false, page, error)) return false;
    // The counter advances only after addTable succeeds, so a refused table uses up no page
    // number.
    d_->allocPage();
    return true;
}

bool DatabaseWriter::hasTable(std::string_view name) const { return d_->findTable(name) >= 0; }

// An unknown table gives an empty vector, the same as a table with no columns.
std::vector<ColumnDef> DatabaseWriter::tableColumns(std::string_view name) const {
    std::vector<ColumnDef> out;
    int t = d_->findTable(name);
    if (t >= 0)
        for (const Column& c : d_->tables[size_t(t)].columns) out.push_back(c.def);
    return out;
}

bool DatabaseWriter::setTableProperties(std::string_view table, std::span<const uint8_t> block, std::string* error) {
    int t = d_->findTable(table);
    // System tables are reported as missing, so their properties cannot be replaced. The block is
    // copied here and written as the LvProp field in close().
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
    // Any row still open is dropped without saving. Chain pages already written for its long
    // values stay in the file and nothing points to them.
    cancelUpdate();
    OpenRow r;
    r.table = size_t(t);
    // Every slot starts as nullopt, meaning Null. Bool fields live in boolValues and start false.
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
    // Converts int64, double or bool to double, with true as -1 as the engine stores it. Text and
    // bytes return false, which leads to the wrong-kind error at the end.
    auto asNumber = [&](double& out) {
        if (auto* i = std::get_if<int64_t>(&value)) out = double(*i);
        else if (auto* f = std::get_if<double>(&value)) out = *f;
        else if (auto* b = std::get_if<bool>(&value)) out = *b ? -1.0 : 0.0;
        else return false;
        return true;
    };
    if (isNull(value)) {
        // Clearing a long field drops its builder, but chain pages it already wrote stay unowned
        // in the file.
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
        // The limit counts UTF-16 units, so a character outside the BMP counts as two.
        if (units->size() > size_t(c.def.maxChars)) {
            setError(error,
                     "text for " + c.def.name + " is longer than " + std::to_string(c.def.maxChars) + " characters");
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
            // Memo strings are stored as uncompressed UCS-2, while strings sent to LongBinary keep
            // their raw UTF-8 bytes.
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
        // Chain pages already on disk cannot be taken back, so a field that has started a chain
        // cannot be replaced. A value that is only pending in memory is simply discarded.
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
        // Any nonzero number counts as true, so 2.5 and -1 both store true.
        d_->row->boolValues[size_t(ci)] = v != 0;
        return true;
    }
    default: {
        double v = 0;
        if (!asNumber(v)) break;
        // The value is written into an 8-byte buffer and then cut to the column's width from
        // fixedWidth(). For Money, v is scaled by 10000 and truncated, so 1.5 is stored as 15000.
        // Float, Double, DateTime and Money are copied in the machine's own byte order.
        Bytes b(8, 0);
        int width = 0;
        fixedWidth(c.def.type, width);
        switch (c.def.type) {
        case ColumnType::Byte: b[0] = uint8_t(int64_t(v)); break;
        case ColumnType::Int: writeU16(b.data(), uint32_t(int64_t(v))); break;
        case ColumnType::Long: writeU32(b.data(), uint32_t(int64_t(v))); break;
        case ColumnType::Float: {
            float f = float(v);
            std::memcpy(b.data(), &f, 4);
            break;
        }
        case ColumnType::Double:
        case ColumnType::DateTime: std::memcpy(b.data(), &v, 8); break;
        case ColumnType::Money: {
            int64_t m = int64_t(v * 10000.0);
            std::memcpy(b.data(), &m, 8);
            break;
        }
        default: break;
        }
        b.resize(size_t(width));
        slot = std::move(b);
        return true;
    }
    }
    // Reached through `break` when the value's kind does not suit the column type, such as text
    // given to a Long.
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
    // kMaxLongValueBytes is the 30-bit length limit, checked against the running total before any
    // byte is taken.
    if (lb.total + bytes.size() > kMaxLongValueBytes) {
        setError(error, "long value would exceed " + std::to_string(kMaxLongValueBytes) + " bytes");
        return false;
    }
    // The field is present even after an empty append.
    lb.present = true;
    lb.total += bytes.size();
    lb.pending.insert(lb.pending.end(), bytes.begin(), bytes.end());
    // With strict '>', a value of exactly kChainPayload (4076) bytes stays pending, so the last
    // piece of a value is always left for the row commit to finish. The first overflow starts a
    // chain on a freshly allocated page. The loop ends only if flushChainPage removes bytes from
    // pending.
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
    // commitRow packs the open row and stores it at the end of its table.
    return d_->commitRow(error);
}

void DatabaseWriter::cancelUpdate() {
    // Pages already written for a dropped long value stay behind unowned; nothing points at them.
    d_->row.reset();
}

void DatabaseWriter::abandon() {
    d_->row.reset();
    // Discards the temporary file, and the failed flag then makes every later call, close()
    // included, report "abandoned".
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
    // A row that was opened but never saved with update() is dropped here.
    d.row.reset();
    // Catalog rows: the containers, the database object, then every table.
    const uint32_t tablesId = 0x0F000001, databasesId = 0x0F000002, relationshipsId = 0x0F000003;
    struct Obj {
        uint32_t id, parent;
        std::string name;
        int type;
        uint32_t flags;
        Bytes owner;
        const Bytes* props = nullptr;
    };
    std::vector<Obj> objs = {
        {tablesId, 0x0F000000, "Tables", 3, 0x80000000u, {0x06, 0xEA}},
        {databasesId, 0x0F000000, "Databases", 3, 0x80000000u, {0x06, 0xEA}},
        {relationshipsId, 0x0F000000, "Relationships", 3, 0x80000000u, {0x06, 0xEA}},
        {0x10000000, databasesId, "MSysDb", 2, 0x80000000u, {0x07, 0xE8}},
    };
    for (const WTable& t : d.tables)
        objs.push_back({t.tdefPage,
                        tablesId,
                        t.name,
                        1,
                        t.system ? 0x80000000u : 0u,
                        {0x06, 0xEA},
                        t.properties ? &*t.properties : nullptr});
    // Each row is set up directly on tables[0] because addNew refuses system tables. The flags
    // pass through int32_t, so 0x80000000 becomes -2147483648 and keeps the same 32 bits when
    // stored in a Long.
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
            // A page left with at least 64 free bytes goes into the free-space list that the usage
            // maps publish.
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
    // Builds one usage-map row. Type 0 is a bitmap of 512 pages (kInlineMapPages = (69-5)*8)
    // starting at the page number in bytes 1 to 4. Pages all below 512 use start 0. Otherwise the
    // start is the lowest page rounded down to 8: pages {600, 700} give start 600, and page 700
    // sets bit 4 of byte 5+100/8=17. Wider spreads use type 1, where 4-byte slots name bitmap
    // pages of 32736 pages each, with up to 17 slots. An empty list gives an all-zero row.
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
        // Map rows share RowPages whose owner is 0. `where` packs the page and row index as page
        // << 8 | row, for renderTdef to reference.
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
    // This runs after the open pages are closed so the lists are complete, and before renderTdef,
    // which needs ownedMap, freeMap and longMaps.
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
        // A definition must fill exactly one page, so a longer one is refused rather than spilled
        // onto another page.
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
    // Marks each page from nextPage to 511 as unused. Pages above 511 cannot be shown in this
    // inline row, and the second row is left empty.
    for (uint32_t p = d.nextPage; p < kInlineMapPages; ++p) freeRow[5 + p / 8] |= uint8_t(1u << (p % 8));
    global.add(std::move(freeRow));
    global.add(Bytes(kMapRow, 0));
    // The header page is written last, after every page it describes.
    if (!d.writePage(1, global.render(), error) || !d.writePage(0, d.renderHeader(), error)) return false;
    if (!d.file->commit()) {
        setError(error, d.file->error());
        d.failed = true;
        return false;
    }
    // After a successful commit the writer is spent: every later guarded call reports that the
    // database is already closed.
    d.failed = true;
    d.failure = "database already closed";
    return true;
}

}  // namespace platform::jet
