// AddFileToData against a recording target, and a whole template built and read back through Jet.
#include "albix/startup/data_file.h"
#include "albix/startup/data_file_writer.h"
#include "albix/startup/text_scrambler.h"
#include "platform/jet/writer.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace albix::startup;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
// Passed to AddFileToData to scramble the slot texts, and in the Jet test also set as the reader's
// DataKey, so what is written can be unscrambled and read back with the same key.
const std::string kKey = "Tq7Lm2Xr9";

// Byte i is the low 8 bits of i*11 + seed*5 + (i >> 10). The i >> 10 term moves the pattern every
// 1024 bytes: with seed 1, byte 0 is 5 but byte 1024 is 6, so a slice read from an offset that is
// off by 1024 does not match.
Bytes piecePattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 11 + size_t(seed) * 5 + (i >> 10));
    return b;
}

// One written row. pieces lists the size of each non-empty chunk in arrival order, and bin stays
// nullopt until the first chunk, which keeps a Null BIN apart from an empty one.
struct RecordedRow {
    std::string table;
    std::vector<size_t> pieces;
    std::optional<Bytes> bin;
    std::map<std::string, std::string> texts;
};

struct Recorder {
    std::vector<RecordedRow> saved;
    bool notUpdatable = false;
    int opens = 0;
};

// Rows are copied into pending_ on update and reach the Recorder only on save, so a call that
// fails before saving leaves the recorded rows empty.
class RecordingTarget : public DataFileTarget {
public:
    RecordingTarget(Recorder& r, std::string table) : r_(r), table_(std::move(table)) {}
    bool addNew(std::string*) override {
        row_ = RecordedRow{table_, {}, std::nullopt, {}};
        return true;
    }
    bool appendChunk(std::string_view f, std::span<const uint8_t> b, std::string*) override {
        EXPECT_EQ(f, "BIN");
        // An empty chunk still makes bin an empty value but adds nothing to pieces, which is how a
        // 0-byte range ends with bin set and pieces empty.
        if (!row_->bin) row_->bin = Bytes();
        if (!b.empty()) row_->pieces.push_back(b.size());
        row_->bin->insert(row_->bin->end(), b.begin(), b.end());
        return true;
    }
    bool setText(std::string_view f, const std::string& t, std::string*) override {
        row_->texts[std::string(f)] = t;
        return true;
    }
    bool update(std::string*) override {
        pending_.push_back(*row_);
        return true;
    }
    bool save(std::string*) override {
        r_.saved.insert(r_.saved.end(), pending_.begin(), pending_.end());
        return true;
    }

private:
    Recorder& r_;
    std::string table_;
    std::optional<RecordedRow> row_;
    std::vector<RecordedRow> pending_;
};

// Counts each open. When notUpdatable is set, it reports that through the out-parameter, fills
// error and returns no target.
class RecordingTargets : public DataFileTargets {
public:
    explicit RecordingTargets(Recorder& r) : r_(r) {}
    std::unique_ptr<DataFileTarget> open(const std::string&, const std::string& table, bool& notUpdatable,
                                         std::string* error) override {
        ++r_.opens;
        notUpdatable = r_.notUpdatable;
        if (notUpdatable) {
            if (error) *error = "read-only";
            return nullptr;
        }
        return std::make_unique<RecordingTarget>(r_, table);
    }

private:
    Recorder& r_;
};

class AddFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder holding movie.swf, which is 100000 bytes of piecePattern with
    // seed 1; data keeps the same bytes for comparing.
    void SetUp() override {
        dir = test_support::freshDir("addfile");
        source = (dir / "movie.swf").string();
        data = piecePattern(100000, 1);
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    void TearDown() override { fs::remove_all(dir); }
    // An empty src selects the fixture's movie.swf. The data file name t.tpe and the crop size
    // 640x480 are fixed, and any failure text lands in error.
    bool add(DataFileTargets& t, const std::string& table, int32_t start, int32_t length, const std::string& src = "") {
        AddFileContext ctx{kKey, ui, t};
        return AddFileToData(ctx, src.empty() ? source : src, (dir / "t.tpe").string(), table, start, length, "640x480",
                             &error);
    }
    // start1 is 1-based like the ranges given to AddFileToData, so slice(101, 5) is data[100] to
    // data[104].
    Bytes slice(size_t start1, size_t n) {
        return Bytes(data.begin() + ptrdiff_t(start1 - 1), data.begin() + ptrdiff_t(start1 - 1 + n));
    }
    fs::path dir;
    std::string source, error;
    Bytes data;
    test_support::FakeDataFileServices ui;
};

}  // namespace

TEST_F(AddFileTest, StoresTheRangeInPiecesRemainderFirst) {
    struct Case {
        int32_t start, length;
        std::vector<size_t> pieces;
    };
    // 40000 bytes split as 7232 + 16384 + 16384, with the short remainder first. 32768 is exactly
    // two full pieces and gets no empty remainder piece, and 0 bytes gives no piece at all.
    const Case cases[] = {
        {1, 40000, {7232, 16384, 16384}},
        {101, 32768, {16384, 16384}},
        {7, 5, {5}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Recorder rec;
        RecordingTargets targets(rec);
        ASSERT_TRUE(add(targets, "Tempete", c.start, c.length)) << error;
        ASSERT_EQ(rec.saved.size(), 1u);
        EXPECT_EQ(rec.saved[0].pieces, c.pieces);
        ASSERT_TRUE(rec.saved[0].bin);  // a range of 0 bytes is an empty value, not Null
        EXPECT_EQ(*rec.saved[0].bin, slice(size_t(c.start), size_t(c.length)));
        EXPECT_TRUE(rec.saved[0].texts.empty());
    }
}

TEST_F(AddFileTest, ResourceCallsAddTheSlotRowScrambled) {
    Recorder rec;
    RecordingTargets targets(rec);
    ASSERT_TRUE(add(targets, "RESOURCE", 1, 5000)) << error;
    // A RESOURCE call saves two rows: first the chunk holding the bytes, then a slot row with
    // texts and no BIN.
    ASSERT_EQ(rec.saved.size(), 2u);
    EXPECT_EQ(*rec.saved[0].bin, slice(1, 5000));
    EXPECT_TRUE(rec.saved[0].texts.empty());
    EXPECT_FALSE(rec.saved[1].bin);
    // POSTION is start + length, 1 + 5000 = 5001, the position just after the stored range.
    EXPECT_EQ(UnscrambleText(kKey, rec.saved[1].texts.at("POSTION")), "5001");
    EXPECT_EQ(UnscrambleText(kKey, rec.saved[1].texts.at("SIZE")), "640x480");
    // The stored SIZE differs from the plain text, so the value really is scrambled and not passed
    // through.
    EXPECT_NE(rec.saved[1].texts.at("SIZE"), "640x480");

    Recorder lower;
    RecordingTargets lowerTargets(lower);
    ASSERT_TRUE(add(lowerTargets, "resource", 1, 5000)) << error;
    EXPECT_EQ(lower.saved.size(), 1u);  // the slot row follows only the exact name
}

TEST_F(AddFileTest, BadRangesAndSourcesWriteNothing) {
    std::string empty = (dir / "empty.swf").string();
    std::ofstream(empty).close();
    struct Case {
        int32_t start, length;
        std::string src;
    };
    // Start 0 and start -3 fall before the 1-based first byte, and length -1 is negative. 99991 +
    // 11 - 1 = 100001 ends past the 100000-byte file, and start 100002 lies beyond it even with
    // length 0. The last two cases are an empty file and a missing one.
    const Case cases[] = {
        {0, 10, ""},
        {-3, 10, ""},
        {1, -1, ""},
        {99991, 11, ""},
        {100002, 0, "x"},
        {1, 1, empty},
        {1, 1, (dir / "missing.swf").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.length));
        Recorder rec;
        RecordingTargets targets(rec);
        // Both x and an empty src end up as an empty argument, which add replaces with movie.swf.
        EXPECT_FALSE(add(targets, "RESOURCE", c.start, c.length, c.src == "x" ? "" : c.src));
        EXPECT_TRUE(rec.saved.empty());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(ui.messages.empty());
    // The last byte exactly is fine.
    Recorder rec;
    RecordingTargets targets(rec);
    // 99991 + 10 - 1 = 100000, the last byte of the file.
    EXPECT_TRUE(add(targets, "Tempete", 99991, 10)) << error;
}

TEST_F(AddFileTest, ATableThatCannotBeUpdatedShowsTheMessage) {
    Recorder rec;
    rec.notUpdatable = true;
    RecordingTargets targets(rec);
    EXPECT_FALSE(add(targets, "RESOURCE", 1, 10));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Can not open data file\xEF\xBC\x81"});
    EXPECT_TRUE(rec.saved.empty());
}

TEST_F(AddFileTest, JetTemplateBuiltPieceByPieceReadsBack) {
    // A data file made the way the creation job makes it, then filled by AddFileToData.
    std::string path = (dir / "t.tpe").string();
    {
        std::string err;
        auto w = platform::jet::DatabaseWriter::create(path, ";LANGID=0x0409;CP=1252;COUNTRY=0", &err);
        ASSERT_TRUE(w) << err;
        using T = platform::jet::ColumnType;
        // Tempete gets one scrambled row up front; RESOURCE starts empty and is filled only by the
        // AddFileToData calls below.
        ASSERT_TRUE(w->createTable("Tempete", {{"NAME", T::Text}, {"TEXT", T::Text}, {"BIN", T::LongBinary}}, &err));
        ASSERT_TRUE(w->createTable(
            "RESOURCE", {{"POSTION", T::Text}, {"SIZE", T::Text}, {"LENG", T::Text}, {"BIN", T::LongBinary}}, &err));
        ASSERT_TRUE(w->addNew("Tempete", &err));
        ASSERT_TRUE(w->setValue("NAME", ScrambleText(kKey, "PHOTOS"), &err));
        ASSERT_TRUE(w->setValue("TEXT", ScrambleText(kKey, "2"), &err));
        ASSERT_TRUE(w->update(&err));
        ASSERT_TRUE(w->close(&err)) << err;
    }
    auto targets = makeJetDataFileTargets(256u << 20);
    AddFileContext ctx{kKey, ui, *targets};
    // Chunk 0, slot 1, chunk 1, slot 2, chunk 2, then the preview.
    ASSERT_TRUE(AddFileToData(ctx, source, path, "RESOURCE", 1, 30000, "640x480", &error)) << error;
    // Second slot row: POSTION is 40001 + 20000 = 60001 and the crop size is 480x640.
    ASSERT_TRUE(AddFileToData(ctx, source, path, "RESOURCE", 40001, 20000, "480x640", &error)) << error;
    ASSERT_TRUE(AddFileToData(ctx, source, path, "Tempete", 60001, 0, "", &error)) << error;  // placeholder row
    ASSERT_TRUE(AddFileToData(ctx, source, path, "RESOURCE", 60001, 40000, "1x1", &error)) << error;
    ASSERT_TRUE(AddFileToData(ctx, source, path, "Tempete", 1, 100000, "", &error)) << error;

    // Read it back as a template.
    AlbumState state;
    state.DataKey = kKey;
    state.DataKind = "TPE";
    auto src = makeJetTemplateSource(256u << 20);
    DataFileContext rctx{state, ui, *src};
    std::string out = (dir / "TmpMov.tmp").string();
    // The third row of Tempete has a Null TEXT and makes it a 3-row table: slot values use DataKey.
    DataFileResult r = ReadDataFile(rctx, path, out, "Tempete", 3, "");
    ASSERT_EQ(r.kind, DataFileResult::Kind::True) << r.error;
    EXPECT_EQ(state.PictureCount, 2);
    EXPECT_EQ(state.CropSize, (std::vector<std::string>{"640x480", "480x640"}));
    EXPECT_EQ(state.TemplateKey, kKey);
    std::ifstream f(out, std::ios::binary);
    // The file written by the read must equal all 100000 bytes of movie.swf.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(f), {}), data);
    // Index 2 returns the bytes from the second RESOURCE call, which is the third row written, so
    // row indexes count from 0 in the order the rows were written.
    DataFileResult chunk = ReadDataFile(rctx, path, "", "RESOURCE", 2, "");
    ASSERT_EQ(chunk.kind, DataFileResult::Kind::Bytes) << chunk.error;
    EXPECT_EQ(chunk.bytes, slice(40001, 20000));
    // Index 3 is the second slot row, 60001, and index 1 is the first, 1 + 30000 = 30001; both
    // come back unscrambled.
    EXPECT_EQ(ReadDataFile(rctx, path, "", "RESOURCE", 3, "POSTION").value, Variant("60001"));
    EXPECT_EQ(ReadDataFile(rctx, path, "", "RESOURCE", 1, "POSTION").value, Variant("30001"));
    EXPECT_TRUE(ui.messages.empty());

    // A read-only data file is refused with the message and left as it was.
    auto before = fs::file_size(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    if (access(path.c_str(), W_OK) != 0) {  // not when the tests run as root
        // The read-only file is refused before anything is written: exactly one message, and the
        // size is unchanged.
        EXPECT_FALSE(AddFileToData(ctx, source, path, "RESOURCE", 1, 10, "1x1", &error));
        EXPECT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(fs::file_size(path), before);
    }
    // Write access is restored so that the next failure comes from the missing table, not from the
    // file mode.
    chmod(path.c_str(), 0644);
    // A table that does not exist is an error without the message.
    ui.messages.clear();
    EXPECT_FALSE(AddFileToData(ctx, source, path, "NOPE", 1, 10, "1x1", &error));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(fs::file_size(path), before);
}
