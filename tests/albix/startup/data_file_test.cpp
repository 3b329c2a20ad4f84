// The data-file reader against a fake database, and through the real Jet stack.
#include "albix/startup/data_file.h"
#include "albix/startup/data_file_writer.h"
#include "albix/startup/text_scrambler.h"
#include "platform/jet/writer.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

using namespace albix::startup;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// kDataKey goes into state.DataKey and scrambles the count, music and key rows; kTemplateKey is
// the key that a template row names, and it scrambles that template's RESOURCE slot texts.
const std::string kDataKey = "Tq7Lm2Xr9";
const std::string kTemplateKey = "Kz4Pw8Nv1";

// Fills n bytes that depend on the length and the seed, so rows built with different seeds differ;
// the i >> 8 term shifts each 256-byte block, so a chunk copied to the wrong offset shows up.
Bytes pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + size_t(seed) * 13 + (i >> 8));
    return b;
}

// ---- fake database ----------------------------------------------------------------------------

struct FakeField {
    // A text or Null field sets value and a blob sets bytes; a field with no value reads as Null,
    // and one with no bytes has size 0.
    std::optional<Variant> value;
    std::optional<Bytes> bytes;
};
using FakeRow = std::map<std::string, FakeField>;
using FakeDb = std::map<std::string, std::vector<FakeRow>>;

// Shared by every fake: files maps a path to its tables, and opened logs each path passed to open,
// including paths that have no file.
struct FakeWorld {
    std::map<std::string, FakeDb> files;
    std::vector<std::string> opened;
    std::vector<size_t> chunkReads;  // sizes asked of readChunk
};

// Holds a reference to the rows inside FakeWorld.files, so it reads that table as stored. Rows are
// 0-based; cur_ is empty until moveTo, and pos_ is the read offset into a blob, reset on every
// moveTo.
class FakeTable : public TemplateTable {
public:
    FakeTable(FakeWorld& w, std::vector<FakeRow>& rows) : w_(w), rows_(rows) {}
    std::optional<size_t> recordCount(std::string*) override { return rows_.size(); }
    bool moveTo(size_t row, std::string* error) override {
        if (row >= rows_.size()) {
            if (error) *error = "past the end";
            return false;
        }
        cur_ = row;
        pos_ = 0;
        return true;
    }
    // Before any moveTo it returns null without setting an error text.
    const FakeField* find(std::string_view f, std::string* error) {
        if (!cur_) return nullptr;
        auto& r = rows_[*cur_];
        auto it = r.find(std::string(f));
        if (it == r.end()) {
            if (error) *error = "no field " + std::string(f);
            return nullptr;
        }
        return &it->second;
    }
    std::optional<Variant> value(std::string_view f, std::string* error) override {
        auto* ff = find(f, error);
        if (!ff) return std::nullopt;
        return ff->value ? *ff->value : Variant::null();
    }
    std::optional<uint64_t> fieldSize(std::string_view f, std::string* error) override {
        auto* ff = find(f, error);
        if (!ff) return std::nullopt;
        return ff->bytes ? ff->bytes->size() : 0;
    }
    // Logs the buffer size first, then copies the smaller of the buffer and what is left after
    // pos_; at the end of the data it returns 0.
    std::optional<size_t> readChunk(std::string_view f, std::span<uint8_t> out, std::string* error) override {
        auto* ff = find(f, error);
        if (!ff) return std::nullopt;
        w_.chunkReads.push_back(out.size());
        size_t have = ff->bytes ? ff->bytes->size() : 0;
        size_t n = std::min(out.size(), have - pos_);
        if (n) std::memcpy(out.data(), ff->bytes->data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    FakeWorld& w_;
    std::vector<FakeRow>& rows_;
    std::optional<size_t> cur_;
    size_t pos_ = 0;
};

class FakeDatabase : public TemplateDatabase {
public:
    FakeDatabase(FakeWorld& w, FakeDb& db) : w_(w), db_(db) {}
    std::unique_ptr<TemplateTable> openTable(std::string_view name, std::string* error) override {
        auto it = db_.find(std::string(name));
        if (it == db_.end()) {
            if (error) *error = "no table";
            return nullptr;
        }
        return std::make_unique<FakeTable>(w_, it->second);
    }

private:
    FakeWorld& w_;
    FakeDb& db_;
};

class FakeSource : public TemplateSource {
public:
    explicit FakeSource(FakeWorld& w) : w_(w) {}
    // Logs the path before looking it up, so tests can count opens of missing files too.
    std::unique_ptr<TemplateDatabase> open(const std::string& path, std::string* error) override {
        w_.opened.push_back(path);
        auto it = w_.files.find(path);
        if (it == w_.files.end()) {
            if (error) *error = "no file";
            return nullptr;
        }
        return std::make_unique<FakeDatabase>(w_, it->second);
    }

private:
    FakeWorld& w_;
};

FakeField text(std::string s) { return FakeField{Variant(std::move(s)), std::nullopt}; }
FakeField nullField() { return FakeField{Variant::null(), std::nullopt}; }
FakeField blob(Bytes b) { return FakeField{std::nullopt, std::move(b)}; }

// A ".tpe" file: Tempete rows (TEXT values already stored as given) and slots scrambled with key.
FakeDb tpeFile(std::vector<FakeField> tempeteTexts, const Bytes& preview, const std::string& slotKey,
               std::vector<std::string> sizes) {
    // Every Tempete row gets the given TEXT, and the last one also carries the preview in BIN.
    // RESOURCE alternates a blob row and a slot row and ends with a blob row, so n sizes give 2n+1
    // rows. With two sizes: row 0 is a 100-byte blob, 1 a slot at 1000 sized sizes[0], 2 a
    // 101-byte blob, 3 a slot at 2000, 4 a 102-byte blob; every slot text is scrambled with
    // slotKey.
    FakeDb db;
    auto& t = db["Tempete"];
    for (auto& f : tempeteTexts) t.push_back({{"NAME", nullField()}, {"TEXT", f}, {"BIN", nullField()}});
    // Needs at least one Tempete text; every caller passes two or more.
    t.back()["BIN"] = blob(preview);
    auto& r = db["RESOURCE"];
    for (size_t k = 0; k <= sizes.size(); ++k) {
        r.push_back({{"POSTION", nullField()},
                     {"SIZE", nullField()},
                     {"LENG", nullField()},
                     {"BIN", blob(pattern(100 + k, int(k)))}});
        if (k < sizes.size())
            r.push_back({{"POSTION", text(ScrambleText(slotKey, std::to_string(1000 * (k + 1))))},
                         {"SIZE", text(ScrambleText(slotKey, sizes[k]))},
                         {"LENG", text(ScrambleText(slotKey, "77"))},
                         {"BIN", nullField()}});
    }
    return db;
}

class DataFileTest : public ::testing::Test {
protected:
    // Presets every field a template read writes, so expectStateUntouched can tell any write.
    // Dbname points elsewhere to show that the read opens the path it is given, which world.opened
    // confirms.
    void SetUp() override {
        dir = test_support::freshDir("datafile");
        out = (dir / "TmpMov.tmp").string();
        state.DataKey = kDataKey;
        state.DataKind = "TPE";
        state.Dbname = "/somewhere/else.tpe";  // nested reads must not use it
        state.TemplateKey = "old-key";
        state.TemplateMusicLength = "old-music";
        state.PictureCount = 5;
        state.CropSize = {"1x1"};
    }
    void TearDown() override { fs::remove_all(dir); }
    // Defaults to table Tempete, row 3 and no field, the form these tests use for a whole template
    // read; other arguments read one RESOURCE field or blob.
    DataFileResult read(const std::string& path, const std::string& table = "Tempete", int16_t index = 3,
                        const std::string& field = "") {
        DataFileContext ctx{state, ui, source};
        return ReadDataFile(ctx, path, out, table, index, field);
    }
    // Reads the whole output file; a missing file gives no bytes.
    Bytes outBytes() {
        std::ifstream f(out, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    // Each check compares against a value SetUp stored, or asks that music and label7 were never
    // set.
    void expectStateUntouched() {
        EXPECT_EQ(state.PictureCount, 5);
        EXPECT_EQ(state.CropSize, std::vector<std::string>{"1x1"});
        EXPECT_EQ(state.TemplateKey, "old-key");
        EXPECT_EQ(state.TemplateMusicLength, "old-music");
        EXPECT_FALSE(ui.music);
        EXPECT_FALSE(ui.label7);
    }
    fs::path dir;
    std::string out;
    AlbumState state;
    test_support::FakeDataFileServices ui;
    FakeWorld world;
    FakeSource source{world};
};

}  // namespace

TEST_F(DataFileTest, FourRowTemplateSetsEverythingWithItsOwnKey) {
    Bytes preview = pattern(40000, 1);
    // Four Tempete rows: the scrambled count, the scrambled music length, the label text stored
    // plain, and the scrambled template key, with which the slots are scrambled.
    world.files["/t/a.tpe"] = tpeFile({text(ScrambleText(kDataKey, "2")), text(ScrambleText(kDataKey, "3:25")),
                                       text("Spring <b>album</b>"), text(ScrambleText(kDataKey, kTemplateKey))},
                                      preview, kTemplateKey, {"640x480", "480x640"});
    DataFileResult r = read("/t/a.tpe");
    ASSERT_EQ(r.kind, DataFileResult::Kind::True) << r.error;
    EXPECT_EQ(state.PictureCount, 2);
    EXPECT_EQ(state.CropSize, (std::vector<std::string>{"640x480", "480x640"}));
    EXPECT_EQ(state.TemplateKey, kTemplateKey);
    EXPECT_EQ(state.TemplateMusicLength, "3:25");
    EXPECT_EQ(ui.music, "3:25");
    EXPECT_EQ(ui.label7, "Spring <b>album</b>");  // as stored; the window shows it as plain text
    EXPECT_EQ(outBytes(), preview);
    EXPECT_TRUE(ui.messages.empty());
    // One open for the template table and one for all the slot sizes, both of the path we were given.
    EXPECT_EQ(world.opened, std::vector<std::string>(2, "/t/a.tpe"));
    // The preview went out as 7,232 bytes and then two pieces of 16,384.
    std::vector<size_t> pieces(world.chunkReads.end() - 3, world.chunkReads.end());
    EXPECT_EQ(pieces, (std::vector<size_t>{7232, 16384, 16384}));
}

TEST_F(DataFileTest, ThreeRowTemplateHasNoMusicAndNoLabelText) {
    // With three rows the middle one is neither music nor label text, so both stay empty.
    world.files["/t/b.tpe"] =
        tpeFile({text(ScrambleText(kDataKey, "1")), text("not shown"), text(ScrambleText(kDataKey, kTemplateKey))},
                pattern(10, 2), kTemplateKey, {"320x240"});
    DataFileResult r = read("/t/b.tpe");
    ASSERT_EQ(r.kind, DataFileResult::Kind::True) << r.error;
    EXPECT_EQ(state.TemplateMusicLength, "");
    EXPECT_EQ(ui.music, "");
    EXPECT_EQ(ui.label7, "");
    EXPECT_EQ(state.TemplateKey, kTemplateKey);
    EXPECT_EQ(state.CropSize, std::vector<std::string>{"320x240"});
}

TEST_F(DataFileTest, NullLastTextMeansTheDataKey) {
    // A Null key row makes the read use state.DataKey, so the slots here are scrambled with
    // kDataKey.
    world.files["/t/c.tpe"] =
        tpeFile({text(ScrambleText(kDataKey, "1")), nullField()}, pattern(5, 3), kDataKey, {"100x200"});
    DataFileResult r = read("/t/c.tpe");
    ASSERT_EQ(r.kind, DataFileResult::Kind::True) << r.error;
    EXPECT_EQ(state.TemplateKey, kDataKey);
    EXPECT_EQ(state.CropSize, std::vector<std::string>{"100x200"});
}

TEST_F(DataFileTest, PreviewIsCopiedByteExactAndReplacesAnOldFile) {
    // Sizes around 16384 check the split: the expected reads are the remainder first and then
    // whole 16384-byte pieces, so 16383 gives one read of 16383 and 0 gives none.
    for (size_t n : {size_t(0), size_t(16383), size_t(16384), size_t(40000)}) {
        SCOPED_TRACE(n);
        {
            // An old file of 50,000 bytes, longer than any preview, shows that the output is
            // replaced rather than written over in place.
            std::ofstream old(out, std::ios::binary);
            old << std::string(50000, 'o');
        }
        Bytes preview = pattern(n, int(n));
        world.files["/t/p.tpe"] =
            tpeFile({text(ScrambleText(kDataKey, "1")), nullField()}, preview, kDataKey, {"10x10"});
        world.chunkReads.clear();
        ASSERT_EQ(read("/t/p.tpe").kind, DataFileResult::Kind::True);
        EXPECT_EQ(outBytes(), preview);
        std::vector<size_t> expect;
        if (n % 16384) expect.push_back(n % 16384);
        for (size_t i = 0; i < n / 16384; ++i) expect.push_back(16384);
        EXPECT_EQ(world.chunkReads, expect);
    }
}

TEST_F(DataFileTest, FailedReadChangesNothing) {
    // Slot 2's size is not a size: the read fails after slot 1 was fine.
    {
        std::ofstream old(out, std::ios::binary);
        old << "previous";
    }
    // A zero side, a missing side, a wrong separator, a sign, a trailing space and an out-of-range
    // side; each sits in slot 2 after a good slot 1.
    const std::vector<std::string> bad = {"0x480", "640x", "640*480", "x", "-5x5", "640x480 ", "99999x1"};
    for (const std::string& b : bad) {
        SCOPED_TRACE(b);
        world.files["/t/f.tpe"] = tpeFile({text(ScrambleText(kDataKey, "2")), text(ScrambleText(kDataKey, "1:00")),
                                           text("x"), text(ScrambleText(kDataKey, kTemplateKey))},
                                          pattern(40000, 4), kTemplateKey, {"640x480", b});
        DataFileResult r = read("/t/f.tpe");
        EXPECT_EQ(r.kind, DataFileResult::Kind::False);
        expectStateUntouched();
        std::ifstream f(out);
        std::string s((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(s, "previous");
        // Only the old output file may be left in the directory.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left
    }
    // A count that is no number, a count below 1, a Null count.
    for (FakeField count : {text(ScrambleText(kDataKey, "two")), text(ScrambleText(kDataKey, "0")), nullField()}) {
        world.files["/t/g.tpe"] = tpeFile({count, nullField()}, pattern(4, 5), kDataKey, {"10x10"});
        EXPECT_TRUE(read("/t/g.tpe").failed());
        expectStateUntouched();
    }
}

TEST_F(DataFileTest, EmptyTablesFailWithOneMessage) {
    FakeDb db =
        tpeFile({text(ScrambleText(kDataKey, "3")), nullField()}, pattern(4, 6), kDataKey, {"1x1", "2x2", "3x3"});
    // The template rows stay but the slot table is empty, so the read fails after one message with
    // state untouched.
    db["RESOURCE"].clear();
    world.files["/t/e.tpe"] = db;
    DataFileResult r = read("/t/e.tpe");
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"data file error "});
    expectStateUntouched();

    ui.messages.clear();
    // With Tempete empty too, the result is Empty rather than False, again after exactly one
    // message.
    db["Tempete"].clear();
    world.files["/t/e.tpe"] = db;
    r = read("/t/e.tpe");
    EXPECT_EQ(r.kind, DataFileResult::Kind::Empty);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"data file error "});

    ui.messages.clear();
    // A single-field read of an empty RESOURCE table also gives Empty.
    r = read("/t/e.tpe", "RESOURCE", 1, "SIZE");
    EXPECT_EQ(r.kind, DataFileResult::Kind::Empty);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"data file error "});
}

TEST_F(DataFileTest, TpeResourceReadsUnscrambleWithTheTemplateKey) {
    world.files["/t/r.tpe"] =
        tpeFile({text(ScrambleText(kDataKey, "2")), nullField()}, pattern(4, 7), kTemplateKey, {"640x480", "480x640"});
    // For TPE files, single-field reads unscramble with state.TemplateKey, so it must hold the key
    // the slots were scrambled with.
    state.TemplateKey = kTemplateKey;
    DataFileResult pos = read("/t/r.tpe", "RESOURCE", 3, "POSTION");
    ASSERT_EQ(pos.kind, DataFileResult::Kind::Value) << pos.error;
    // Row 3 is the second slot row, at 1000 x 2; single reads count rows from 0.
    EXPECT_EQ(pos.value.toText(), "2000");
    EXPECT_EQ(read("/t/r.tpe", "RESOURCE", 1, "SIZE").value.toText(), "640x480");
    DataFileResult chunk = read("/t/r.tpe", "RESOURCE", 4, "");
    ASSERT_EQ(chunk.kind, DataFileResult::Kind::Bytes);
    EXPECT_EQ(chunk.bytes, pattern(102, 2));
    EXPECT_EQ(read("/t/r.tpe", "RESOURCE", 5, "").kind, DataFileResult::Kind::False);      // past the end
    // Row 0 is a blob row whose SIZE is Null, and reading it as text fails.
    EXPECT_EQ(read("/t/r.tpe", "RESOURCE", 0, "SIZE").kind, DataFileResult::Kind::False);  // Null as text
    EXPECT_EQ(read("/t/r.tpe", "RESOURCE", 1, "WIDTH").kind, DataFileResult::Kind::False);
    EXPECT_EQ(read("/t/missing.tpe", "RESOURCE", 1, "SIZE").kind, DataFileResult::Kind::False);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DataFileTest, DmaCountTextsAndPreviewRow) {
    struct Case {
        std::string count;
        std::optional<int> slots;
    };
    // DMA counts are stored plain in the first VIEW row: leading spaces and text after the number
    // are accepted, while an empty or non-numeric count fails.
    const Case cases[] = {{" 12", 12}, {"12 abc", 12}, {"", std::nullopt}, {"abc", std::nullopt}};
    state.DataKind = "DMA";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        FakeDb db;
        auto& view = db["VIEW"];
        for (int i = 0; i < 5; ++i)
            view.push_back({{"TEXT", i == 0 ? text(c.count) : nullField()}, {"BIN", blob(pattern(50 + size_t(i), i))}});
        auto& flash = db["FLASH"];
        // FLASH follows the same blob, slot, blob layout as tpeFile, with twelve unscrambled slots
        // sized 1x9 to 12x9.
        for (int k = 0; k <= 12; ++k) {
            flash.push_back(
                {{"POSTION", nullField()}, {"SIZE", nullField()}, {"LENG", nullField()}, {"BIN", blob(pattern(9, k))}});
            if (k < 12)
                flash.push_back({{"POSTION", text(std::to_string(k * 10))},
                                 {"SIZE", text(std::to_string(k + 1) + "x9")},
                                 {"LENG", text("4")},
                                 {"BIN", nullField()}});
        }
        world.files["/t/d.dma"] = db;
        // Reset on each pass, since a passing case sets it to 12.
        state.PictureCount = 5;
        DataFileResult r = read("/t/d.dma", "Tempete", 3);
        if (c.slots) {
            ASSERT_EQ(r.kind, DataFileResult::Kind::True) << r.error;
            EXPECT_EQ(state.PictureCount, *c.slots);
            EXPECT_EQ(state.CropSize.size(), 12u);
            EXPECT_EQ(state.CropSize[11], "12x9");
            // Row 3, the index passed to read, supplies the preview here, and the fields only TPE
            // sets are left alone.
            EXPECT_EQ(outBytes(), pattern(53, 3));    // the fourth row
            EXPECT_EQ(state.TemplateKey, "old-key");  // kept by this kind
            EXPECT_EQ(state.TemplateMusicLength, "old-music");
            EXPECT_FALSE(ui.music);
        } else {
            EXPECT_TRUE(r.failed());
            EXPECT_EQ(state.PictureCount, 5);
        }
    }
    // Resource reads of this kind return the stored values.
    EXPECT_EQ(read("/t/d.dma", "RESOURCE", 3, "POSTION").value, Variant("10"));
    EXPECT_EQ(read("/t/d.dma", "anything", 2, "").bytes, pattern(9, 1));
}

TEST_F(DataFileTest, MfdPreviewRowAndFieldMapping) {
    state.DataKind = "MFD";
    FakeDb db;
    auto& g = db["GENERAL"];
    g.push_back({{"TEXT", text("1")}, {"BINDATA", nullField()}});
    // GENERAL row 1 holds the preview in BINDATA; rows 0 and 2 show that the other rows are not
    // copied.
    g.push_back({{"TEXT", nullField()}, {"BINDATA", blob(pattern(20000, 8))}});
    g.push_back({{"TEXT", nullField()}, {"BINDATA", blob(pattern(3, 9))}});
    auto& res = db["RESOURCE"];
    res.push_back(
        {{"POS", nullField()}, {"SIZE", nullField()}, {"LENGTH", nullField()}, {"BINDATA", blob(pattern(30, 1))}});
    res.push_back({{"POS", text("500")}, {"SIZE", text("64x48")}, {"LENGTH", text("120")}, {"BINDATA", nullField()}});
    res.push_back(
        {{"POS", nullField()}, {"SIZE", nullField()}, {"LENGTH", nullField()}, {"BINDATA", blob(pattern(31, 2))}});
    world.files["/t/m.mfd"] = db;
    DataFileResult r = read("/t/m.mfd", "Tempete", 3);  // the row number is not used by this kind
    ASSERT_EQ(r.kind, DataFileResult::Kind::True) << r.error;
    EXPECT_EQ(outBytes(), pattern(20000, 8));
    EXPECT_EQ(state.CropSize, std::vector<std::string>{"64x48"});
    // Single reads use the TPE field names LENG and POSTION and an empty field for the blob; the
    // MFD columns LENGTH, POS and BINDATA answer them.
    EXPECT_EQ(read("/t/m.mfd", "RESOURCE", 1, "LENG").value, Variant("120"));
    EXPECT_EQ(read("/t/m.mfd", "RESOURCE", 1, "POSTION").value, Variant("500"));
    EXPECT_EQ(read("/t/m.mfd", "RESOURCE", 1, "SIZE").value, Variant("64x48"));
    EXPECT_EQ(read("/t/m.mfd", "RESOURCE", 2, "").bytes, pattern(31, 2));
}

TEST_F(DataFileTest, UnknownKindReadsNothing) {
    world.files["/t/a.tpe"] =
        tpeFile({text(ScrambleText(kDataKey, "1")), nullField()}, pattern(4, 1), kDataKey, {"1x1"});
    // Kind matching is case-sensitive, so lowercase tpe is unknown too; the file is still opened
    // once, and the result is Empty with no message, state change or output file.
    for (const char* kind : {"", "tpe", "SWF"}) {
        state.DataKind = kind;
        world.opened.clear();
        EXPECT_EQ(read("/t/a.tpe").kind, DataFileResult::Kind::Empty);
        EXPECT_EQ(world.opened.size(), 1u);
    }
    EXPECT_TRUE(ui.messages.empty());
    expectStateUntouched();
    EXPECT_FALSE(fs::exists(out));
}

TEST(SlotSize, AcceptsOnlyPositiveWidthByHeight) {
    // 32767, the int16_t maximum, is the largest side accepted; 32768 fails, as does anything with
    // a sign, a space, a capital X or a third part.
    for (const char* ok : {"640x480", "1x1", "32767x32767"}) EXPECT_TRUE(isSlotSize(ok)) << ok;
    for (const char* bad :
         {"", "x", "640x", "x480", "0x1", "1x0", "640X480", " 640x480", "640x480x2", "32768x1", "+5x5", "False"})
        EXPECT_FALSE(isSlotSize(bad)) << bad;
}
