/*
 * Opens a Jet file for reading through libmdb, letting libmdb decode a structure only after it has
 * passed checks of our own. Database::open checks the file, its header and the catalog definition
 * on page 2, then opens libmdb, walks every catalog property block with checkCatalogProperties and
 * only then has libmdb read the catalog. openEntry turns a catalog entry into a Table after
 * checking the definition page, the column count, the usage map and the columns.
 */
#include "platform/jet/reader.h"
#include "platform/jet/reader_internal.h"

#include "platform/jet/text_codec.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace platform::jet {

namespace {

// Most catalog rows checkCatalogProperties walks; a catalog with this many is refused as damaged.
constexpr size_t kMaxCatalogRows = 65536;

}  // namespace

// ---- database --------------------------------------------------------------------------------

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, std::string* error, ReaderOptions options) {
    struct stat st {};
    // Any stat failure is reported as a missing file.
    if (::stat(path.c_str(), &st) != 0) {
        setError(error, "cannot open " + path.string() + ": no such file");
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        setError(error, path.string() + " is not a regular file");
        return nullptr;
    }
    // 2048 bytes is the header page that is read next; a shorter file cannot hold it.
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
        // A nonzero byte at 0x14 marks Jet 4 with 4096-byte pages, else 2048 bytes: a 1 MiB Jet 4
        // file has 256 pages.
        jet4 = head[0x14] != 0;
        uint64_t pages = uint64_t(st.st_size) / (jet4 ? 4096 : 2048);
        // Page 2 holds the catalog's own definition, the page checkCatalogProperties opens.
        if (!checkTableDefinition(path, pages, jet4, 2, error)) return nullptr;
    }
    // Read only: libmdb opens the stream for reading and creates no lock file.
    MdbHandle* mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!mdb) {
        setError(error, path.string() + " is not a Jet database");
        return nullptr;
    }
    std::unique_ptr<Database> db(new Database());
    db->mdb_ = mdb;
    db->options_ = options;
    // From here db owns the handle, so each early return closes it through the destructor.
    db->pages_ = uint64_t(st.st_size) / uint64_t(mdb->fmt->pg_size);
    db->path_ = path;
    // libmdb's page size must agree with the version the header showed.
    if ((mdb->fmt->pg_size == 4096) != jet4) {
        setError(error, path.string() + ": unexpected page size");
        return nullptr;
    }
    // Property blocks are checked before mdb_read_catalog so libmdb never decodes a damaged one.
    if (!db->checkCatalogProperties(error)) return nullptr;
    if (!mdb_read_catalog(mdb, MDB_TABLE)) {
        setError(error, path.string() + ": cannot read the system catalog");
        return nullptr;
    }
    return db;
}

Database::~Database() {
    if (mdb_) mdb_close(H(mdb_));
}

int Database::jetVersion() const { return H(mdb_)->f->jet_version == MDB_VER_JET3 ? 3 : 4; }
// A code page of 0 counts as 1252.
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
    MdbHandle* mdb = H(mdb_);
    MdbCatalogEntry* entry = nullptr;
    // The first table entry whose name matches, ignoring case, is opened.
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
    // A hand-made entry stands for the catalog so it goes through openEntry's checks like any
    // table.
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
    if (c < 0) return true;  // libmdb reads no properties then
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
            // A false fetch without damaged_ is the end of the rows, so every property field
            // passed.
            if (!catalog->damaged_) return true;
            setError(error, path_.string() + ": the system catalog is damaged (" + why + ")");
            return false;
        }
        // Field slices are indexed by libmdb column position, hence the mdbIndex_ mapping.
        const FieldSlice& f = catalog->row_->fields[size_t(catalog->mdbIndex_[size_t(c)])];
        // Null and empty property fields have nothing to decode.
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
    // Page 0 and any page at or past the page count are refused before any read.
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
    // Between 1 and kMaxColumns columns are accepted.
    if (t->num_cols == 0 || t->num_cols > unsigned(kMaxColumns)) {
        setError(error, "table " + table->name_ + " has an impossible column count");
        return nullptr;
    }
    // Usage maps under 5 bytes are refused.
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
        // Columns keep libmdb's order here, so the mapping starts as identity.
        table->mdbIndex_.push_back(int(i));
    }
    // Rewound so the first fetchNext yields the first stored row.
    mdb_rewind_table(t);
    return table;
}

}  // namespace platform::jet
