// Files we write, read by the independent readers: the mdbtools commands and mdb-reader (node).
// The real engine's files, read by us and by mdb-reader, must agree too.
#include "platform/jet/reader.h"
#include "platform/jet/writer.h"
#include "tests/support/jet/checkers.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace platform::jet;
using namespace jet_test;
namespace fs = std::filesystem;

namespace {

// Gives a deterministic filler that differs per seed. For seed 0, byte 0 is 0 and byte 1 is 131.
// The first term repeats every 256 bytes, so the i >> 9 term makes each 512-byte block differ and
// shows a block read from the wrong offset. For n = 0 it returns an empty buffer.
Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 131 + seed * 17) ^ (i >> 9));
    return b;
}

// Holds what writeSample stored, row by row in insertion order. The nullopt entries mark the final
// row, whose fields were never set.
struct Expected {
    std::vector<std::optional<std::string>> texts;  // NAME per row
    std::vector<std::optional<Bytes>> blobs;
};

// Writes one table with seven rows whose BIN sizes run from empty to 300000 bytes, passing 4077
// and 16384 along the way, and then one row with nothing set. It records each row in the Expected
// and returns the file path. TEXT is never written, so every reader should report it null.
fs::path writeSample(const fs::path& dir, Expected& e) {
    fs::path path = dir / "sample.mdb";
    std::string err;
    auto w = DatabaseWriter::create(path, ";LANGID=0x0409;CP=1252;COUNTRY=0", &err);
    EXPECT_TRUE(w) << err;
    EXPECT_TRUE(w->createTable(
        "Tempete", {{"NAME", ColumnType::Text}, {"TEXT", ColumnType::Text}, {"BIN", ColumnType::LongBinary}}, &err));
    // Each size goes with the name at the same index. The first row stores the empty string as
    // text, and it is expected back as text rather than null.
    const size_t sizes[] = {0, 40, 3000, 4077, 16384, 40000, 300000};
    const char* names[] = {"",
                           "PHOTOS",
                           "Gr\xC3\xBC\xC3\x9F"
                           "e",
                           "\xE7\x9B\xB8\xE5\x86\x8C",
                           "640x480",
                           "a b",
                           "x"};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_TRUE(w->addNew("Tempete", &err));
        EXPECT_TRUE(w->setValue("NAME", std::string(names[i]), &err));
        Bytes b = pattern(sizes[i], uint32_t(i));
        // Sends the value in slices of at most 16384 bytes, so 40000 goes as 16384, 16384 and
        // 7232.
        for (size_t off = 0; off < b.size(); off += 16384)
            EXPECT_TRUE(
                w->appendChunk("BIN", std::span(b).subspan(off, std::min<size_t>(16384, b.size() - off)), &err));
        // The loop sends nothing for an empty value, so one empty chunk is appended here. That row
        // is then expected to read back as an empty binary value, not null.
        if (b.empty()) {
            EXPECT_TRUE(w->appendChunk("BIN", {}, &err));
        }
        EXPECT_TRUE(w->update(&err)) << err;
        e.texts.push_back(std::string(names[i]));
        e.blobs.push_back(b);
    }
    // This last row is added and updated with no value set, so every column should read back as
    // null.
    EXPECT_TRUE(w->addNew("Tempete", &err));
    EXPECT_TRUE(w->update(&err));
    e.texts.push_back(std::nullopt);
    e.blobs.push_back(std::nullopt);
    EXPECT_TRUE(w->close(&err)) << err;
    return path;
}

// Gives each test a fresh directory and removes it, with all its contents, afterwards.
class JetCheckers : public ::testing::Test {
protected:
    void SetUp() override { dir = test_support::freshDir("jet-check"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

// Fails at once if any of the four mdbtools programs is not found, before any file is written.
TEST_F(JetCheckers, MdbtoolsReadOurFiles) {
    for (const char* p : {"mdb-tables", "mdb-schema", "mdb-count", "mdb-json"})
        ASSERT_TRUE(haveProgram(p)) << p << " is missing (install mdbtools)";
    Expected e;
    fs::path path = writeSample(dir, e);
    auto tables = runProgram({"mdb-tables", "-1", path});
    ASSERT_EQ(tables.exitCode, 0);
    EXPECT_EQ(tables.out, "Tempete\n");
    auto count = runProgram({"mdb-count", path, "Tempete"});
    ASSERT_EQ(count.exitCode, 0);
    // Expects eight rows: the seven sized values plus the row left empty.
    EXPECT_EQ(std::stoul(count.out), e.texts.size());
    auto schema = runProgram({"mdb-schema", path});
    ASSERT_EQ(schema.exitCode, 0);
    EXPECT_NE(schema.out.find("CREATE TABLE [Tempete]"), std::string::npos);
    // mdb-schema lists a LongBinary column as OLE and a Text column as Text (255).
    EXPECT_NE(schema.out.find("[BIN]\t\t\tOLE"), std::string::npos);
    EXPECT_NE(schema.out.find("[NAME]\t\t\tText (255)"), std::string::npos);
    auto json = runProgram({"mdb-json", path, "Tempete"});
    ASSERT_EQ(json.exitCode, 0);
    // One line per row, in stored order, with our texts.
    size_t lines = 0, pos = 0;
    while ((pos = json.out.find('\n', pos)) != std::string::npos) ++lines, ++pos;
    EXPECT_EQ(lines, e.texts.size());
    EXPECT_NE(json.out.find("\"NAME\":\"PHOTOS\""), std::string::npos);
    EXPECT_NE(json.out.find("\"NAME\":\"\xE7\x9B\xB8\xE5\x86\x8C\""), std::string::npos);
}

// Compares every cell the node checker reports, in stored row order. Kind 'S' must carry the
// written text, 'B' the written bytes, and 'N' stands where nothing was written.
TEST_F(JetCheckers, MdbReaderReadsOurFilesWithEqualValues) {
    ASSERT_TRUE(nodeCheckerReady()) << "run scripts/install-deps.sh (npm ci in tests/node/jetcheck)";
    Expected e;
    fs::path path = writeSample(dir, e);
    std::string err;
    auto db = readWithNodeChecker(path, &err);
    ASSERT_TRUE(db) << err;
    ASSERT_EQ(db->size(), 1u);
    const CheckedTable& t = db->at("Tempete");
    EXPECT_EQ(t.rowCount, e.texts.size());
    ASSERT_EQ(t.rows.size(), e.texts.size());
    for (size_t r = 0; r < t.rows.size(); ++r) {
        SCOPED_TRACE(r);
        const auto& name = t.rows[r].at("NAME");
        if (e.texts[r]) {
            EXPECT_EQ(name.kind, 'S');
            EXPECT_EQ(name.value, *e.texts[r]);
        } else {
            EXPECT_EQ(name.kind, 'N');
        }
        // TEXT is never written by writeSample, so it must be null in every row.
        EXPECT_EQ(t.rows[r].at("TEXT").kind, 'N');
        const auto& bin = t.rows[r].at("BIN");
        if (e.blobs[r]) {
            EXPECT_EQ(bin.kind, 'B');
            EXPECT_EQ(Bytes(bin.value.begin(), bin.value.end()), *e.blobs[r]);
        } else {
            EXPECT_EQ(bin.kind, 'N');
        }
    }
}

// Reads each engine-made fixture with both readers and compares Text, Memo and LongBinary cells
// row by row, skipping other column types. Tables come from our reader's list, so a table seen
// only by the node checker is not compared.
TEST_F(JetCheckers, OurReaderAgreesWithMdbReaderOnTheEnginesFiles) {
    ASSERT_TRUE(nodeCheckerReady()) << "run scripts/install-deps.sh (npm ci in tests/node/jetcheck)";
    const std::string jet = std::string(ALBIX_SHARED_DIR) + "/fixtures/jet/";
    size_t blobsCompared = 0, textsCompared = 0;
    for (const char* f : {"testV1997.mdb", "test2V1997.mdb", "test2V2000.mdb", "nwind.mdb"}) {
        SCOPED_TRACE(f);
        std::string err;
        auto theirs = readWithNodeChecker(jet + f, &err);
        ASSERT_TRUE(theirs) << err;
        auto ours = Database::open(jet + f, &err);
        ASSERT_TRUE(ours) << err;
        for (const std::string& name : ours->tableNames()) {
            SCOPED_TRACE(name);
            auto t = ours->openTable(name, &err);
            ASSERT_TRUE(t) << err;
            ASSERT_TRUE(theirs->count(name));
            const CheckedTable& ct = theirs->at(name);
            // A missing row count is taken as 0, which matches only a table that the checker
            // reports empty.
            ASSERT_EQ(t->rowCount().value_or(0), ct.rows.size());
            for (size_t r = 0; r < ct.rows.size(); ++r) {
                ASSERT_TRUE(t->moveTo(r, &err)) << err;
                for (const ColumnInfo& c : t->columns()) {
                    if (c.type != ColumnType::Text && c.type != ColumnType::Memo && c.type != ColumnType::LongBinary)
                        continue;
                    auto v = t->field(c.name, &err);
                    ASSERT_TRUE(v) << c.name << ": " << err;
                    const CheckedField& cf = ct.rows[r].at(c.name);
                    // A non-null value here is a string or Bytes; std::get throws if the variant
                    // holds anything else.
                    if (isNull(*v)) {
                        EXPECT_EQ(cf.kind, 'N') << c.name;
                    } else if (auto* s = std::get_if<std::string>(&*v)) {
                        EXPECT_EQ(cf.value, *s) << c.name << " row " << r;
                        ++textsCompared;
                    } else {
                        const Bytes& b = std::get<Bytes>(*v);
                        EXPECT_EQ(Bytes(cf.value.begin(), cf.value.end()), b) << c.name << " row " << r;
                        ++blobsCompared;
                    }
                }
            }
        }
    }
    EXPECT_GE(blobsCompared, 19u);  // two project blobs, 8 category pictures, 9 employee photos
    // Requiring over a thousand text cells keeps a reader that returns few values from passing.
    EXPECT_GT(textsCompared, 1000u);
}

namespace {

// Decodes base64 and skips any other character, including '=' padding and newlines. Each letter
// adds 6 bits, and once 8 or more are held, the top 8 are emitted. For "TQ==", T=19 and Q=16 give
// 1232 after 12 bits, and 1232 >> 4 is 0x4D. Older bits shift out of the 32-bit accumulator, but
// at most 14 are ever still needed.
Bytes base64Decode(const std::string& s) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

}  // namespace

TEST_F(JetCheckers, ManyPagesAndLargeValuesReadEverywhere) {
    // 300 rows of 50,000 bytes put the table's data pages far apart (maps beyond one inline map),
    // and a 20 MiB value needs more than 24 bits of length.
    fs::path path = dir / "many.mdb";
    std::string err;
    {
        auto w = DatabaseWriter::create(path, ";LANGID=0x0409;CP=1252;COUNTRY=0", &err);
        ASSERT_TRUE(w) << err;
        ASSERT_TRUE(w->createTable("T", {{"NAME", ColumnType::Text}, {"BIN", ColumnType::LongBinary}}, &err));
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(w->addNew("T", &err));
            ASSERT_TRUE(w->setValue("NAME", "row " + std::to_string(i), &err));
            ASSERT_TRUE(w->setValue("BIN", pattern(50000, uint32_t(i)), &err));
            ASSERT_TRUE(w->update(&err)) << err;
        }
        ASSERT_TRUE(w->close(&err)) << err;
    }
    // The node checker is needed from here on, after both files' writes have already run.
    ASSERT_TRUE(nodeCheckerReady());
    auto theirs = readWithNodeChecker(path, &err);
    ASSERT_TRUE(theirs) << err;
    ASSERT_EQ(theirs->at("T").rows.size(), 300u);
    for (size_t i = 0; i < 300; ++i) {
        const auto& row = theirs->at("T").rows[i];
        EXPECT_EQ(row.at("NAME").value, "row " + std::to_string(i));
        EXPECT_EQ(Bytes(row.at("BIN").value.begin(), row.at("BIN").value.end()), pattern(50000, uint32_t(i))) << i;
    }
    // mdbtools reads the same file, and any failure shows as output other than "300\n".
    auto count = runProgram({"mdb-count", path, "T"});
    EXPECT_EQ(count.out, "300\n");

    fs::path big = dir / "big.mdb";
    // 20u << 20 is 20971520 bytes, more than 2^24 = 16777216.
    Bytes value = pattern(20u << 20, 9);
    {
        auto w = DatabaseWriter::create(big, ";LANGID=0x0409;CP=1252;COUNTRY=0", &err);
        ASSERT_TRUE(w) << err;
        ASSERT_TRUE(w->createTable("T", {{"NAME", ColumnType::Text}, {"BIN", ColumnType::LongBinary}}, &err));
        ASSERT_TRUE(w->addNew("T", &err));
        // 20971520 is exactly 1280 chunks of 16384, so no subspan runs past the end.
        for (size_t off = 0; off < value.size(); off += 16384)
            ASSERT_TRUE(w->appendChunk("BIN", std::span(value).subspan(off, 16384), &err));
        ASSERT_TRUE(w->update(&err));
        ASSERT_TRUE(w->close(&err)) << err;
    }
    auto json = runProgram({"mdb-json", big, "T"});
    ASSERT_EQ(json.exitCode, 0);
    // The table holds one row, so the first marker belongs to its BIN value. Skipping 12
    // characters passes the marker itself, and the base64 text runs to the next quote.
    size_t at = json.out.find("\"$binary\": \"");
    ASSERT_NE(at, std::string::npos);
    at += 12;
    EXPECT_EQ(base64Decode(json.out.substr(at, json.out.find('"', at) - at)), value);
}
