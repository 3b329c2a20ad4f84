// The reader on databases the real engine wrote (Jet 3 and Jet 4).
#include "platform/jet/reader.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::jet;
namespace fs = std::filesystem;

namespace {

// Fixture folder built from the compile-time ALBIX_SHARED_DIR macro; every test below appends a
// file name to it.
const std::string kJet = std::string(ALBIX_SHARED_DIR) + "/fixtures/jet/";

// Reads one column of the current row as text, returning a marker string for each failure case:
// "<error>" when the read fails (also recorded as a test failure), "<null>" for Null and "<not
// text>" for a non-string value. Callers can then compare the result with one EXPECT_EQ.
std::string text(Table& t, const char* col) {
    std::string err;
    auto v = t.field(col, &err);
    EXPECT_TRUE(v) << err;
    if (!v) return "<error>";
    if (isNull(*v)) return "<null>";
    auto* s = std::get_if<std::string>(&*v);
    return s ? *s : "<not text>";
}

}  // namespace

// Each case names a fixture, its expected engine version and its user tables in the order
// tableNames() returns them. rows[i] belongs to tables[i].
TEST(JetReader, ListsUserTablesAndCountsRows) {
    struct Case {
        const char* file;
        int version;
        std::vector<std::string> tables;
        std::vector<size_t> rows;
    };
    const Case cases[] = {
        {"testV1997.mdb", 3, {"Table1", "Table2", "Table3", "Table4"}, {2, 0, 0, 0}},
        {"test2V1997.mdb", 3, {"MSP_PROJECTS"}, {1}},
        {"test2V2000.mdb", 4, {"MSP_PROJECTS"}, {1}},
        {"emptyJet4.mdb", 4, {}, {}},
    };
    // SCOPED_TRACE tags any failure with the fixture name, because the same assertions run for
    // every file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string err;
        auto db = Database::open(kJet + c.file, &err);
        ASSERT_TRUE(db) << err;
        EXPECT_EQ(db->jetVersion(), c.version);
        // tableNames() with no argument leaves out the system tables, so the empty Jet 4 database
        // gives an empty list.
        EXPECT_EQ(db->tableNames(), c.tables);
        for (size_t i = 0; i < c.tables.size(); ++i) {
            auto t = db->openTable(c.tables[i], &err);
            ASSERT_TRUE(t) << err;
            // value_or(999) turns a failed count into a mismatch instead of an exception.
            EXPECT_EQ(t->rowCount(&err).value_or(999), c.rows[i]);
        }
    }
}

TEST(JetReader, FindsTablesAndFieldsIgnoringCase) {
    std::string err;
    auto db = Database::open(kJet + "test2V2000.mdb", &err);
    ASSERT_TRUE(db) << err;
    // The lower-case lookup must find the table, and name() must return the stored upper-case
    // spelling.
    auto t = db->openTable("msp_projects", &err);
    ASSERT_TRUE(t) << err;
    EXPECT_EQ(t->name(), "MSP_PROJECTS");
    ASSERT_TRUE(t->moveTo(0, &err)) << err;
    EXPECT_EQ(text(*t, "proj_name"), "Project1");
    // A name that is only a prefix of a real table must not match.
    EXPECT_FALSE(db->openTable("MSP_PROJECT", &err));
    EXPECT_FALSE(t->field("NO_SUCH_FIELD", &err));
    // The table has one row, so index 1 is out of range and moveTo must fail.
    EXPECT_FALSE(t->moveTo(1, &err));  // one row only
}

TEST(JetReader, DecodesTextsOfBothVersionsAndTellsNullApart) {
    // Jet 3 texts are code page 1252 here, Jet 4 texts UCS-2.
    for (const char* f : {"test2V1997.mdb", "test2V2000.mdb"}) {
        SCOPED_TRACE(f);
        std::string err;
        auto db = Database::open(kJet + f, &err);
        ASSERT_TRUE(db) << err;
        auto t = db->openTable("MSP_PROJECTS", &err);
        ASSERT_TRUE(t && t->moveTo(0, &err)) << err;
        // The reader returns UTF-8, so a single-byte character in Jet 3 and a UCS-2 character in
        // Jet 4 both come back as the same two bytes.
        EXPECT_EQ(text(*t, "PROJ_OPT_CURRENCY_SYMBOL"), "\xC2\xA3");  // pound sign
        EXPECT_EQ(text(*t, "PROJ_DATA_SOURCE"), "Z:\\temp\\Project1.mpd");
        EXPECT_EQ(text(*t, "PROJ_PROP_CATEGORY"), "<null>");
        // A memo longer than one page.
        std::string author = text(*t, "PROJ_PROP_AUTHOR");
        EXPECT_EQ(author.size(), 348u);
        // rfind with start position 0 checks that the text starts with the given name.
        EXPECT_EQ(author.rfind("Jon Iles", 0), 0u);
    }
    std::string err;
    auto db = Database::open(kJet + "nwind.mdb", &err);
    ASSERT_TRUE(db) << err;
    auto t = db->openTable("Customers", &err);
    // Row 1 is read before row 0 so the test can check that moving back to an earlier row works.
    ASSERT_TRUE(t && t->moveTo(1, &err)) << err;
    EXPECT_EQ(text(*t, "City"), "M\xC3\xA9xico D.F.");
    // A Null text in a later row must stay distinct from the empty string.
    EXPECT_EQ(text(*t, "Region"), "<null>");
    ASSERT_TRUE(t->moveTo(0, &err)) << err;  // moving back rewinds
    EXPECT_EQ(text(*t, "CompanyName"), "Alfreds Futterkiste");
}

// For every non-Null OLE value, the whole-field read, fieldSize and a streamed read through
// longValue must all agree byte for byte.
TEST(JetReader, ReadsEveryOleValueWholeAndInPieces) {
    struct Case {
        const char* file;
        const char* table;
        const char* column;
        size_t minRows;
    };
    const Case cases[] = {
        {"test2V2000.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 1},  // spans several pages
        {"test2V1997.mdb", "MSP_PROJECTS", "RESERVED_BINARY_DATA", 1},
        {"nwind.mdb", "Categories", "Picture", 8},
        {"nwind.mdb", "Employees", "Photo", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table);
        std::string err;
        auto db = Database::open(kJet + c.file, &err);
        ASSERT_TRUE(db) << err;
        auto t = db->openTable(c.table, &err);
        ASSERT_TRUE(t) << err;
        size_t rows = t->rowCount(&err).value_or(0);
        ASSERT_GE(rows, c.minRows);
        // Jet 4 pages are 4096 bytes and Jet 3 pages are 2048. A value larger than one page must
        // come from a chain of pages.
        size_t pageSize = db->jetVersion() == 4 ? 4096 : 2048;
        bool sawMultiPage = false;
        for (size_t r = 0; r < rows; ++r) {
            ASSERT_TRUE(t->moveTo(r, &err)) << err;
            auto whole = t->field(c.column, &err);
            ASSERT_TRUE(whole) << err;
            if (isNull(*whole)) continue;
            const Bytes& b = std::get<Bytes>(*whole);
            EXPECT_EQ(t->fieldSize(c.column, &err).value_or(0), b.size());
            // OLE objects start with their two-byte signature 0x1C15.
            ASSERT_GE(b.size(), 2u);
            EXPECT_EQ(b[0], 0x15);
            EXPECT_EQ(b[1], 0x1C);
            sawMultiPage |= b.size() > pageSize;
            auto lv = t->longValue(c.column, &err);
            ASSERT_TRUE(lv) << err;
            Bytes pieces;
            // A 16384-byte buffer is larger than one page, so a single read call may span page
            // boundaries.
            Bytes buf(16384);
            while (true) {
                auto n = lv->read(buf, &err);
                ASSERT_TRUE(n) << err;
                // A read that returns zero means the end of the value. A failed read (empty
                // optional) stops the test with the error text.
                if (*n == 0) break;
                pieces.insert(pieces.end(), buf.begin(), buf.begin() + ptrdiff_t(*n));
            }
            EXPECT_EQ(pieces, b);
        }
        // Each case must include at least one value longer than a page, or the multi-page path
        // would go untested.
        EXPECT_TRUE(sawMultiPage);
    }
}

TEST(JetReader, HonoursTheLongValueCap) {
    std::string err;
    ReaderOptions small;
    // The cap is smaller than RESERVED_BINARY_DATA, which spans several pages, so reading that
    // field must fail.
    small.maxLongValueBytes = 10000;
    auto db = Database::open(kJet + "test2V2000.mdb", &err, small);
    ASSERT_TRUE(db) << err;
    auto t = db->openTable("MSP_PROJECTS", &err);
    ASSERT_TRUE(t && t->moveTo(0, &err)) << err;
    EXPECT_FALSE(t->field("RESERVED_BINARY_DATA", &err));
    EXPECT_NE(err.find("limit"), std::string::npos) << err;
    // The failure affects only that field. Short fields in the same row still read afterwards.
    EXPECT_TRUE(t->field("PROJ_NAME", &err));  // other fields still read
}

TEST(JetReader, OpensReadOnlyAndLeavesTheFileAlone) {
    fs::path dir = test_support::freshDir("jet-ro");
    fs::path copy = dir / "template.mdb";
    fs::copy_file(kJet + "test2V2000.mdb", copy);
    // Making the copy read-only means any attempt by the reader to open it for writing would fail.
    ASSERT_EQ(chmod(copy.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(stat(copy.c_str(), &before), 0);
    {
        std::string err;
        auto db = Database::open(copy, &err);
        ASSERT_TRUE(db) << err;
        auto t = db->openTable("MSP_PROJECTS", &err);
        ASSERT_TRUE(t && t->moveTo(0, &err) && t->field("RESERVED_BINARY_DATA", &err)) << err;
    }
    struct stat after {};
    ASSERT_EQ(stat(copy.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // The modification time is compared down to the nanosecond, so even a rewrite with the same
    // bytes would be caught.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Only the copied file may be in the folder, so the reader must not create a lock file next to
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no lock file
    fs::remove_all(dir);
}

TEST(JetReader, RefusesWhatIsNotADatabase) {
    fs::path dir = test_support::freshDir("jet-bad");
    std::string err;
    // Each of the three inputs must be refused: a directory, a missing path, and a file of 8192
    // 'x' bytes that is not a database.
    EXPECT_FALSE(Database::open(dir, &err));  // a folder
    EXPECT_FALSE(Database::open(dir / "missing.mdb", &err));
    fs::path junk = dir / "junk.mdb";
    {
        FILE* f = fopen(junk.c_str(), "wb");
        std::string zeros(8192, 'x');
        fwrite(zeros.data(), 1, zeros.size(), f);
        fclose(f);
    }
    EXPECT_FALSE(Database::open(junk, &err));
    fs::remove_all(dir);
}

#include "platform/jet/writer.h"

// A database created by DatabaseWriter is read back and compared with an empty Jet 4 fixture made
// by the engine.
TEST(JetWriterStructure, SystemTablesMatchAFreshEngineDatabase) {
    // Our new database against one the engine created: the same system tables with the same
    // columns, and the same catalog entries for them.
    const fs::path ours = test_support::freshDir("jet-struct") / "s.mdb";
    std::string err;
    {
        // The locale string fixes the language, code page and country, so sortOrder() and
        // codePage() can be compared with the fixture.
        auto w = DatabaseWriter::create(ours, ";LANGID=0x0409;CP=1252;COUNTRY=0", &err);
        ASSERT_TRUE(w && w->close(&err)) << err;
    }
    auto mine = Database::open(ours, &err);
    auto engine = Database::open(kJet + "emptyJet4.mdb", &err);
    ASSERT_TRUE(mine && engine) << err;
    EXPECT_EQ(mine->tableNames(true), engine->tableNames(true));
    EXPECT_EQ(mine->sortOrder(), engine->sortOrder());
    EXPECT_EQ(mine->codePage(), engine->codePage());
    // Columns are compared by position, so the writer must keep the engine's column order as well
    // as its names and types.
    for (const std::string& name : engine->tableNames(true)) {
        SCOPED_TRACE(name);
        auto a = mine->openTable(name, &err);
        auto b = engine->openTable(name, &err);
        ASSERT_TRUE(a && b) << err;
        ASSERT_EQ(a->columns().size(), b->columns().size());
        for (size_t i = 0; i < a->columns().size(); ++i) {
            EXPECT_EQ(a->columns()[i].name, b->columns()[i].name);
            EXPECT_EQ(a->columns()[i].type, b->columns()[i].type) << a->columns()[i].name;
        }
    }
    auto a = mine->openTable("MSysObjects", &err);
    auto b = engine->openTable("MSysObjects", &err);
    ASSERT_TRUE(a && b) << err;
    // The two different fallbacks make sure that failing counts on both sides cannot compare
    // equal.
    ASSERT_EQ(a->rowCount().value_or(0), b->rowCount().value_or(1));
    for (size_t r = 0; r < b->rowCount().value_or(0); ++r) {
        ASSERT_TRUE(a->moveTo(r, &err) && b->moveTo(r, &err)) << err;
        // Only these six catalog columns are compared.
        for (const char* col : {"Id", "ParentId", "Name", "Type", "Flags", "Owner"})
            EXPECT_EQ(a->field(col).value(), b->field(col).value()) << col << " row " << r;
    }
    // The table and database are released before the file is removed.
    a.reset();
    mine.reset();
    fs::remove(ours);
}
