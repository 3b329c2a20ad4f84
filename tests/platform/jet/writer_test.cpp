// Our Jet 4 writer, read back through the libmdb-based reader.
#include "platform/jet/reader.h"
#include "platform/jet/writer.h"
#include "tests/support/jet/chain_damage.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace platform::jet;
namespace fs = std::filesystem;

namespace {

// Code page 1252 in this locale is what CatalogHoldsTheSystemTablesAndOurs later reads back from
// codePage().
const char* kLocale = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Deterministic pseudo-random bytes: the seed is scrambled, then each step advances a linear
// congruential state and keeps bits 16 to 23 of it as the next byte. Different seeds give
// different contents, so rows cannot be mistaken for each other.
Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

class JetWriterTest : public ::testing::Test {
protected:
    // Each test gets its own fresh folder, and TearDown removes it with everything in it.
    void SetUp() override { dir = test_support::freshDir("jet-writer"); }
    void TearDown() override { fs::remove_all(dir); }

    // Creates an unsaved database with the RESOURCE table used by most tests: three Text columns
    // and the LongBinary column BIN.
    std::unique_ptr<DatabaseWriter> newDb(const fs::path& path) {
        std::string err;
        auto w = DatabaseWriter::create(path, kLocale, &err);
        EXPECT_TRUE(w) << err;
        EXPECT_TRUE(w->createTable("RESOURCE",
                                   {{"POSTION", ColumnType::Text},
                                    {"SIZE", ColumnType::Text},
                                    {"LENG", ColumnType::Text},
                                    {"BIN", ColumnType::LongBinary}},
                                   &err))
            << err;
        return w;
    }
    fs::path dir;
};

// Moves to the row and returns BIN, or another named column, as bytes. Both a failed read and a
// Null give an empty result, so callers that must tell them apart use isNullField as well.
Bytes readBin(Table& t, size_t row, const char* col = "BIN") {
    std::string err;
    EXPECT_TRUE(t.moveTo(row, &err)) << err;
    auto v = t.field(col, &err);
    EXPECT_TRUE(v) << err;
    if (!v || isNull(*v)) return {};
    return std::get<Bytes>(*v);
}

}  // namespace

TEST_F(JetWriterTest, LongValuesOfEverySizeReadBackByteExact) {
    // Inline, one shared page, and chains of pages; appended whole or in uneven pieces.
    const size_t sizes[] = {0, 1, 64, 65, 4076, 4077, 8152, 8153, 16383, 16384, 40000, 1 << 20};
    // A piece size of 0 means the whole value is set at once with setValue. Other piece sizes
    // append it with appendChunk, so each of the 12 sizes is written in three ways, giving 36
    // rows.
    const size_t pieces[] = {16384, 1000, 0};
    fs::path path = dir / "a.mdb";
    auto w = newDb(path);
    std::string err;
    std::vector<Bytes> stored;
    for (size_t piece : pieces)
        for (size_t n : sizes) {
            // The seed is the row number, so every row holds different bytes.
            Bytes b = pattern(n, uint32_t(stored.size()));
            ASSERT_TRUE(w->addNew("RESOURCE", &err)) << err;
            if (piece == 0) {
                ASSERT_TRUE(w->setValue("BIN", b, &err)) << err;
            } else {
                // An empty first chunk makes the field present even when n is 0, which is how a
                // zero-length value is told apart from Null.
                ASSERT_TRUE(w->appendChunk("BIN", {}, &err)) << err;
                // The last piece is whatever is left over: for n = 4077 and piece = 1000 the
                // appends are four of 1000 bytes and one of 77.
                for (size_t off = 0; off < n; off += piece)
                    ASSERT_TRUE(w->appendChunk("BIN", std::span(b).subspan(off, std::min(piece, n - off)), &err));
            }
            ASSERT_TRUE(w->update(&err)) << err;
            stored.push_back(b);
        }
    EXPECT_FALSE(fs::exists(path));  // appears only when complete
    ASSERT_TRUE(w->close(&err)) << err;
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    auto t = db->openTable("RESOURCE", &err);
    ASSERT_TRUE(t) << err;
    ASSERT_EQ(t->rowCount().value_or(0), stored.size());
    for (size_t r = 0; r < stored.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(readBin(*t, r), stored[r]);
        EXPECT_EQ(t->fieldSize("BIN", &err).value_or(999), stored[r].size());
        // Even the zero-length row must read back as non-Null, with size 0.
        EXPECT_FALSE(t->isNullField("BIN").value_or(true));  // zero bytes is not Null
    }
}

TEST_F(JetWriterTest, TextsKeepNullEmptyAndEveryCharacter) {
    fs::path path = dir / "t.mdb";
    auto w = newDb(path);
    std::string err;
    // Row 0 is never set, so it is stored as Null. The 255-character row is the longest text the
    // column accepts, as the 256-character attempt below shows.
    const std::optional<std::string> texts[] = {std::nullopt,
                                                std::string(""),
                                                std::string("640x480"),
                                                std::string("Gr\xC3\xBC\xC3\x9F"
                                                            "e"),
                                                std::string("\xE7\x9B\xB8\xE5\x86\x8C 12"),
                                                std::string(255, 'w'),
                                                std::string("ab")};
    for (const auto& s : texts) {
        ASSERT_TRUE(w->addNew("RESOURCE", &err)) << err;
        if (s) {
            ASSERT_TRUE(w->setValue("SIZE", *s, &err)) << err;
        }
        ASSERT_TRUE(w->update(&err)) << err;
    }
    ASSERT_TRUE(w->addNew("RESOURCE", &err));
    EXPECT_FALSE(w->setValue("SIZE", std::string(256, 'w'), &err));  // longer than the column
    EXPECT_FALSE(w->setValue("SIZE", std::string("\xFF"), &err));    // not UTF-8
    EXPECT_FALSE(w->setValue("NOPE", std::string("x"), &err));
    // After the three rejected setValue calls, the pending row is dropped, so exactly the seven
    // rows above are stored.
    w->cancelUpdate();
    ASSERT_TRUE(w->close(&err)) << err;

    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    // The lower-case table name checks that opening a table ignores case on a file the writer
    // made.
    auto t = db->openTable("resource", &err);
    ASSERT_TRUE(t) << err;
    ASSERT_EQ(t->rowCount().value_or(0), std::size(texts));
    for (size_t r = 0; r < std::size(texts); ++r) {
        SCOPED_TRACE(r);
        ASSERT_TRUE(t->moveTo(r, &err)) << err;
        auto v = t->field("SIZE", &err);
        ASSERT_TRUE(v) << err;
        if (!texts[r]) {
            EXPECT_TRUE(isNull(*v));
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(*v));
            EXPECT_EQ(std::get<std::string>(*v), *texts[r]);
        }
        // The other columns were never set, so they must read as Null. A text fallback makes a
        // failed read fail this check instead of passing.
        EXPECT_TRUE(isNull(t->field("POSTION").value_or(FieldValue(std::string("x")))));
        EXPECT_TRUE(isNull(t->field("BIN").value_or(FieldValue(std::string("x")))));
    }
}

TEST_F(JetWriterTest, MemoLongerThanTheBindSizeReadsWhole) {
    fs::path path = dir / "m.mdb";
    std::string err;
    auto w = DatabaseWriter::create(path, kLocale, &err);
    ASSERT_TRUE(w) << err;
    ASSERT_TRUE(w->createTable("Notes", {{"Body", ColumnType::Memo}, {"N", ColumnType::Long}}, &err)) << err;
    std::string body;
    // Lines are added until the body reaches 40000 bytes. Each line holds a two-byte UTF-8
    // character, so the text has to be converted on both write and read.
    for (int i = 0; body.size() < 40000; ++i) body += "line " + std::to_string(i) + " \xC3\xA9\n";
    ASSERT_TRUE(w->addNew("Notes", &err));
    ASSERT_TRUE(w->setValue("Body", body, &err)) << err;
    // A negative Long in the same row checks that a fixed column next to a long memo keeps its
    // value and sign.
    ASSERT_TRUE(w->setValue("N", int64_t(-7), &err)) << err;
    ASSERT_TRUE(w->update(&err)) << err;
    ASSERT_TRUE(w->close(&err)) << err;
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    auto t = db->openTable("Notes", &err);
    ASSERT_TRUE(t && t->moveTo(0, &err)) << err;
    auto v = t->field("Body", &err);
    ASSERT_TRUE(v) << err;
    EXPECT_EQ(std::get<std::string>(*v), body);
    EXPECT_EQ(std::get<int64_t>(t->field("N").value()), -7);
}

TEST_F(JetWriterTest, SixtyFourMebibyteValueStreamsThroughBothWays) {
    fs::path path = dir / "big.mdb";
    auto w = newDb(path);
    std::string err;
    // 64 << 20 bytes is 67,108,864, written as 4096 appends of 16384 bytes each.
    const size_t total = 64u << 20;
    ASSERT_TRUE(w->addNew("RESOURCE", &err));
    Bytes piece(16384);
    for (size_t off = 0; off < total; off += piece.size()) {
        // Each byte is derived from its absolute offset, so a piece that is lost, repeated or out
        // of order changes the result on readback.
        for (size_t i = 0; i < piece.size(); ++i) piece[i] = uint8_t((off + i) * 31 >> 3);
        ASSERT_TRUE(w->appendChunk("BIN", piece, &err)) << err;
    }
    ASSERT_TRUE(w->update(&err)) << err;
    ASSERT_TRUE(w->close(&err)) << err;
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    auto t = db->openTable("RESOURCE", &err);
    ASSERT_TRUE(t && t->moveTo(0, &err)) << err;
    auto lv = t->longValue("BIN", &err);
    ASSERT_TRUE(lv) << err;
    // The total size must be known before any byte is streamed.
    ASSERT_EQ(lv->size(), total);
    size_t off = 0;
    bool same = true;
    while (true) {
        auto n = lv->read(piece, &err);
        ASSERT_TRUE(n) << err;
        if (*n == 0) break;
        // Mismatches are collected in one flag instead of one expectation per byte, so a bad
        // readback gives one failure rather than millions.
        for (size_t i = 0; i < *n; ++i) same &= piece[i] == uint8_t((off + i) * 31 >> 3);
        off += *n;
    }
    EXPECT_EQ(off, total);
    EXPECT_TRUE(same);
}

TEST_F(JetWriterTest, DamagedChainIsAnErrorNotAShortValue) {
    fs::path path = dir / "d.mdb";
    auto w = newDb(path);
    std::string err;
    ASSERT_TRUE(w->addNew("RESOURCE", &err));
    ASSERT_TRUE(w->setValue("BIN", pattern(40000, 3), &err));
    ASSERT_TRUE(w->update(&err));
    ASSERT_TRUE(w->close(&err)) << err;
    // Cut the chain after its first page: the pointer to the next page becomes 0.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> page(4096);
    bool cut = false;
    // Scans the file page by page and considers only pages whose bytes 0, 4 to 7 and 12 match
    // these values. The loop stops after the first cut.
    for (size_t pg = 1; !cut && f.read(page.data(), 4096); ++pg) {
        if (page[0] == 1 && std::memcmp(&page[4], "LVAL", 4) == 0 && page[12] == 1) {
            // A two-byte little-endian offset read from bytes 14 and 15 gives where the row
            // starts. Its first four bytes are taken as the pointer to the next page.
            uint16_t start = uint16_t(uint8_t(page[14]) | uint8_t(page[15]) << 8);
            uint32_t next = 0;
            std::memcpy(&next, &page[start], 4);
            // A pointer that is already 0 marks the last piece of the chain, so there is nothing
            // to cut on that page.
            if (next == 0) continue;
            f.seekp(std::streamoff(pg * 4096 + start));
            f.write("\0\0\0\0", 4);
            cut = true;
        }
    }
    ASSERT_TRUE(cut);
    f.close();
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    auto t = db->openTable("RESOURCE", &err);
    ASSERT_TRUE(t && t->moveTo(0, &err)) << err;
    EXPECT_FALSE(t->field("BIN", &err));
    // The error message must give the expected full length, so a truncated value is reported
    // instead of being returned short.
    EXPECT_NE(err.find("of 40000 bytes"), std::string::npos) << err;
}

// A chain whose piece points back at itself or at an earlier piece is damage: the reader stops
// with an error before it hands out any byte a second time.
TEST_F(JetWriterTest, ChainThatRevisitsAPieceIsAnError) {
    const Bytes value = pattern(40000, 5);  // ten pieces of 4,076 bytes and the rest
    struct Case {
        size_t from, to;
    } cases[] = {{0, 0}, {3, 3}, {8, 2}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("piece " + std::to_string(c.from) + " -> " + std::to_string(c.to));
        fs::path path = dir / ("loop" + std::to_string(c.from) + "-" + std::to_string(c.to) + ".mdb");
        auto w = newDb(path);
        std::string err;
        ASSERT_TRUE(w->addNew("RESOURCE", &err));
        ASSERT_TRUE(w->setValue("BIN", value, &err));
        ASSERT_TRUE(w->update(&err));
        ASSERT_TRUE(w->close(&err)) << err;
        // The helper is given the first 16 bytes of the value along with the two piece indexes.
        ASSERT_TRUE(jet_test::loopLongValueChain(path, Bytes(value.begin(), value.begin() + 16), c.from, c.to));

        auto db = Database::open(path, &err);
        ASSERT_TRUE(db) << err;
        auto t = db->openTable("RESOURCE", &err);
        ASSERT_TRUE(t && t->moveTo(0, &err)) << err;
        // The error string is cleared so the check below sees only the message from this read.
        err.clear();
        EXPECT_FALSE(t->field("BIN", &err));
        EXPECT_NE(err.find("loops"), std::string::npos) << err;

        auto lv = t->longValue("BIN", &err);
        ASSERT_TRUE(lv) << err;
        // The size is still reported in full, because a loop is found only while reading.
        EXPECT_EQ(lv->size(), value.size());
        Bytes got, piece(16384);
        std::optional<size_t> n;
        // The read loop ends either at end of value (n is 0) or at a failure (empty n). The check
        // below requires the failure.
        while ((n = lv->read(piece, &err)) && *n > 0)
            got.insert(got.end(), piece.begin(), piece.begin() + ptrdiff_t(*n));
        EXPECT_FALSE(n) << "a looping chain must not read to its end";
        // At most pieces 0 to `from` can be returned before the revisit is detected. For the {8,
        // 2} case that is 9 × 4076 = 36,684 bytes.
        ASSERT_LE(got.size(), (c.from + 1) * 4076);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), value.begin())) << "only the bytes of the first pass";
    }
}

TEST_F(JetWriterTest, CatalogHoldsTheSystemTablesAndOurs) {
    fs::path path = dir / "c.mdb";
    auto w = newDb(path);
    std::string err;
    // These three createTable calls must each fail: a name that differs from RESOURCE only in
    // case, a name in the MSys form, and two columns whose names differ only in case.
    EXPECT_FALSE(w->createTable("resource", {{"X", ColumnType::Text}}, &err));  // names ignore case
    EXPECT_FALSE(w->createTable("MSysMine", {{"X", ColumnType::Text}}, &err));
    EXPECT_FALSE(w->createTable("Bad", {{"X", ColumnType::Text}, {"x", ColumnType::Text}}, &err));
    ASSERT_TRUE(w->createTable(
        "Tempete", {{"NAME", ColumnType::Text}, {"TEXT", ColumnType::Text}, {"BIN", ColumnType::LongBinary}}, &err))
        << err;
    ASSERT_TRUE(w->close(&err)) << err;
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    EXPECT_EQ(db->jetVersion(), 4);
    EXPECT_EQ(db->codePage(), 1252);
    // Without the system flag only the user tables are listed, in the order they were created.
    EXPECT_EQ(db->tableNames(), (std::vector<std::string>{"RESOURCE", "Tempete"}));
    auto all = db->tableNames(true);
    for (const char* sys : {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"})
        EXPECT_NE(std::find(all.begin(), all.end(), sys), all.end()) << sys;
    auto objects = db->openTable("MSysObjects", &err);
    ASSERT_TRUE(objects) << err;
    EXPECT_EQ(objects->rowCount().value_or(0), 4u + 4u + 2u);  // containers, MSysDb, system and user tables
    auto t = db->openTable("Tempete", &err);
    ASSERT_TRUE(t) << err;
    // The fallback 9 makes a failed count fail the check instead of reading as 0.
    EXPECT_EQ(t->rowCount().value_or(9), 0u);
    ASSERT_EQ(t->columns().size(), 3u);
    EXPECT_EQ(t->columns()[2].type, ColumnType::LongBinary);
}

TEST_F(JetWriterTest, AppendKeepsRowsAndReplacesOnlyOnClose) {
    fs::path path = dir / "r.mdb";
    std::string err;
    {
        auto w = newDb(path);
        ASSERT_TRUE(w->addNew("RESOURCE", &err));
        ASSERT_TRUE(w->setValue("BIN", pattern(9000, 1), &err));
        ASSERT_TRUE(w->update(&err));
        ASSERT_TRUE(w->addNew("RESOURCE", &err));
        ASSERT_TRUE(w->setValue("SIZE", std::string("640x480"), &err));
        ASSERT_TRUE(w->update(&err));
        ASSERT_TRUE(w->close(&err)) << err;
    }
    // The size after the first close is the baseline the abandoned append must leave unchanged.
    auto before = fs::file_size(path);
    {
        // The first append session adds a row but then abandons its changes.
        auto w = DatabaseWriter::openForAppend(path, &err);
        ASSERT_TRUE(w) << err;
        ASSERT_TRUE(w->addNew("RESOURCE", &err));
        ASSERT_TRUE(w->setValue("BIN", pattern(5, 2), &err));
        ASSERT_TRUE(w->update(&err));
        w->abandon();  // nothing changes
    }
    EXPECT_EQ(fs::file_size(path), before);
    {
        // The second append session repeats the same row and closes, so the file must now hold
        // three rows.
        auto w = DatabaseWriter::openForAppend(path, &err);
        ASSERT_TRUE(w) << err;
        ASSERT_TRUE(w->addNew("RESOURCE", &err));
        ASSERT_TRUE(w->setValue("BIN", pattern(5, 2), &err));
        ASSERT_TRUE(w->update(&err));
        ASSERT_TRUE(w->close(&err)) << err;
    }
    auto db = Database::open(path, &err);
    ASSERT_TRUE(db) << err;
    auto t = db->openTable("RESOURCE", &err);
    ASSERT_TRUE(t) << err;
    ASSERT_EQ(t->rowCount().value_or(0), 3u);
    EXPECT_EQ(readBin(*t, 0), pattern(9000, 1));
    EXPECT_TRUE(t->isNullField("BIN").value_or(false) == false);
    ASSERT_TRUE(t->moveTo(1, &err));
    // Row 1 only set SIZE, so its BIN must still be Null after the file has been rewritten.
    EXPECT_TRUE(t->isNullField("BIN").value_or(false));
    EXPECT_EQ(std::get<std::string>(t->field("SIZE").value()), "640x480");
    EXPECT_EQ(readBin(*t, 2), pattern(5, 2));
    // Every directory entry must be the database itself, so appending must leave no extra file in
    // the folder.
    for (auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "r.mdb");  // no temporaries left
}

TEST(JetWriterLocale, RejectsAMalformedLocale) {
    std::string err;
    const fs::path p = test_support::freshDir("jet-locale") / "l.mdb";
    // A LANGID that is not a number and an empty locale string must both be refused.
    EXPECT_FALSE(DatabaseWriter::create(p, ";LANGID=abc", &err));
    EXPECT_FALSE(DatabaseWriter::create(p, "", &err));
    // Neither refused call may leave a file behind.
    EXPECT_FALSE(fs::exists(p));
}

TEST_F(JetWriterTest, DamagedUsageMapsAreRefusedBeforeLibmdbReadsThem) {
    // libmdb reads past a usage map row shorter than its 5-byte head, and ends the process on an
    // indirect map naming a page past the end; the reader refuses both.
    fs::path good = dir / "g.mdb";
    {
        auto w = newDb(good);
        std::string err;
        ASSERT_TRUE(w->close(&err)) << err;
    }
    // Both helpers work on whole 4096-byte pages and absolute file offsets, with no error checks,
    // because the file is one this test has just written.
    auto readPage = [](const fs::path& p, size_t pg) {
        std::ifstream f(p, std::ios::binary);
        std::vector<uint8_t> b(4096);
        f.seekg(std::streamoff(pg * 4096));
        f.read(reinterpret_cast<char*>(b.data()), 4096);
        return b;
    };
    auto writeAt = [](const fs::path& p, size_t off, const std::vector<uint8_t>& bytes) {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(off));
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    for (const std::string table : {"MSysObjects", "RESOURCE"}) {
        for (int damage = 0; damage < 2; ++damage) {
            SCOPED_TRACE(table + " " + std::to_string(damage));
            fs::path bad = dir / "b.mdb";
            fs::copy_file(good, bad, fs::copy_options::overwrite_existing);
            // Page 2 holds the MSysObjects definition.
            size_t tdef = 2;
            if (table == "RESOURCE") {
                // Our first user table comes right after the four system definitions.
                tdef = 6;
            }
            auto t = readPage(bad, tdef);
            // The page must start with 0x02 before its bytes are used as a table definition.
            ASSERT_EQ(t[0], 0x02);
            // A little-endian 32-bit value at offset 55 gives the map's row: its top 24 bits are
            // the page number and its low 8 bits the row on that page.
            uint32_t map = uint32_t(t[55] | t[56] << 8 | t[57] << 16 | t[58] << 24);
            size_t pg = map >> 8, row = map & 0xFF;
            auto p = readPage(bad, pg);
            // Row offsets are two-byte entries starting at byte 14. The low 13 bits are taken as
            // the row's start within the page.
            size_t slot = 14 + 2 * row;
            uint16_t start = uint16_t((p[slot] | p[slot + 1] << 8) & 0x1FFF);
            if (damage == 0) {
                // The start is moved so the row becomes 3 bytes long, less than its 5-byte head.
                // For row 0 the new start is 4093, three bytes before the page end. For a later
                // row it is 3 bytes before the start of the row before it.
                uint16_t shorter = uint16_t(start + (row == 0 ? 4096 - start - 3 : 0));
                if (row != 0) {
                    uint16_t end = uint16_t((p[slot - 2] | p[slot - 1] << 8) & 0x1FFF);
                    shorter = uint16_t(end - 3);
                }
                writeAt(bad, pg * 4096 + slot, {uint8_t(shorter), uint8_t(shorter >> 8)});
            } else {
                // Writes 0x01 followed by four bytes of 0xFF and 0x00 over the start of the map
                // row, without changing its length. This is the second damage the test's first
                // comment describes.
                writeAt(bad, pg * 4096 + start, {0x01, 0xFF, 0xFF, 0xFF, 0x00});
            }
            std::string err;
            auto db = Database::open(bad, &err);
            // Opening the database reads the catalog's map, so damage there makes open itself
            // fail. Damage in RESOURCE's map shows up only when that table is opened.
            if (table == "MSysObjects") {
                EXPECT_FALSE(db);
            } else {
                ASSERT_TRUE(db) << err;
                EXPECT_FALSE(db->openTable(table, &err));
            }
            // Both failures must report the usage map in their error text.
            EXPECT_NE(err.find("usage map"), std::string::npos) << err;
        }
    }
}
