// The data file creation job: the file it writes, read back through the template reader and by
// mdbtools; cancel and bad slot tags leave no new file; what a compile makes of such a file.
#include "albix/compiler/data_file_chunks.h"
#include "albix/compiler/make_database.h"
#include "albix/compiler/movie_compiler.h"
#include "albix/resources/messages.h"
#include "albix/startup/text_scrambler.h"
#include "albix/startup/variant.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/jet/checkers.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace albix::compiler;
using namespace albix::startup;
using albix::resources::messageText;
namespace msg = albix::resources::msg;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
// The same key is used to write the file, to read it back and to compute the scrambled values
// expected in the mdbtools output.
const std::string kKey = "Tq7Lm2Xr9";

// Records the bar and cancels at the pump numbered cancelAt (1-based; 0 never).
struct RecordingJob : JobContext {
    // Every value given to setBarValue, in order, so a test can check the whole progress sequence.
    std::vector<int> bar;
    int pumps = 0, cancelAt = 0;
    int barValue() const override { return bar.empty() ? 0 : bar.back(); }
    void setBarValue(int v) override { bar.push_back(v); }
    void setBarTarget(int) override {}
    void pump() override { ++pumps; }
    // With cancelAt 2, the first pump returns normally, and the second pump and every later one
    // ask the job to stop.
    bool stopNow() const override { return cancelAt > 0 && pumps >= cancelAt; }
};

Bytes movieBytes(size_t n) {
    Bytes b(n);
    // A deterministic filler, so slices of the movie can be compared byte for byte. The first four
    // bytes are an uncompressed SWF signature with version 6.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + 3) ^ (i >> 8));
    b[0] = 'F', b[1] = 'W', b[2] = 'S', b[3] = 6;
    return b;
}

void writeBytes(const fs::path& p, const Bytes& b) {
    // Replaces any existing file with exactly these bytes.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

class MakeDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets an empty folder containing a 900-byte movie, with new.tpe as the output
        // path. Slot tags in the tests are measured against that 900-byte size.
        dir = test_support::freshDir("makedb");
        movie = movieBytes(900);
        in.movie = (dir / "movie.swf").string();
        writeBytes(in.movie, movie);
        in.dataKey = kKey;
        path = (dir / "new.tpe").string();
        targets = makeJetDataFileTargets(256u << 20);
    }
    void TearDown() override { fs::remove_all(dir); }

    JobResult run(RecordingJob& job) { return MakeDatabase(job, in, path, ui, *targets); }
    Bytes slice(size_t first1, size_t lastIncl) {
        // Both bounds are 1-based and inclusive. slice(1, 100) returns vector indices 0..99, and
        // slice(151, 400) returns 150..399.
        return Bytes(movie.begin() + ptrdiff_t(first1 - 1), movie.begin() + ptrdiff_t(lastIncl));
    }
    // Files in the folder besides the movie (temporaries must not stay behind).
    std::vector<std::string> others() {
        std::vector<std::string> names;
        // Skips the movie and the output file by name and full path, so only leftovers such as
        // temporaries remain.
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != "movie.swf" && e.path().string() != path) names.push_back(e.path().filename());
        return names;
    }

    fs::path dir;
    Bytes movie;
    MakeDatabaseInputs in;
    std::string path;
    test_support::FakeDataFileServices ui;
    std::unique_ptr<DataFileTargets> targets;
};

}  // namespace

TEST_F(MakeDatabaseTest, TwoSlotsReadBackThroughTheTemplateReader) {
    // A grid photo that is not a slot photo sits between the two.
    in.grid = {{true, "101,50", "640x480"}, {false, "/photos/a.jpg", "800x600"}, {true, "401, 100", "480x640"}};
    RecordingJob job;
    JobResult r = run(job);
    ASSERT_TRUE(r.done()) << r.message;
    // Four bar steps for this grid, ending at 100.
    EXPECT_EQ(job.bar, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_TRUE(others().empty());
    // umask can only be read by setting it, so the value is restored at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The created file gets the default permissions 0666 narrowed by the process umask.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    AlbumState state;
    state.DataKey = kKey;
    state.DataKind = "TPE";
    state.Dbname = path;
    auto source = makeJetTemplateSource(256u << 20);
    DataFileContext ctx{state, ui, *source};
    std::string preview = (dir / "TmpMov.tmp").string();
    // Reading TEMPETE row 3 fills the album state and writes the preview movie. PictureCount is 2
    // because only the grid entries marked true are slots.
    DataFileResult t = ReadDataFile(ctx, path, preview, "Tempete", 3, "");
    ASSERT_EQ(t.kind, DataFileResult::Kind::True) << t.error;
    EXPECT_EQ(state.PictureCount, 2);
    EXPECT_EQ(state.CropSize, (std::vector<std::string>{"640x480", "480x640"}));
    EXPECT_EQ(state.TemplateKey, kKey);
    EXPECT_EQ(state.TemplateMusicLength, "");
    EXPECT_EQ(readBytes(preview), movie);

    // Chunks leave the placeholder bytes out; the bytes after the last slot are in no chunk.
    auto chunk = [&](int16_t row) { return ReadDataFile(ctx, path, "", "RESOURCE", row, ""); };
    auto value = [&](int16_t row, const char* f) { return ReadDataFile(ctx, path, "", "RESOURCE", row, f); };
    // Slot "101,50" covers bytes 101..150. So chunk row 0 holds bytes 1..100, and chunk row 2 runs
    // from 151 to the byte before the second slot at 401. Slot values sit on odd rows, chunks on
    // even rows.
    EXPECT_EQ(chunk(0).bytes, slice(1, 100));
    EXPECT_EQ(value(1, "POSTION").value, Variant("101"));
    EXPECT_EQ(value(1, "SIZE").value, Variant("640x480"));
    EXPECT_EQ(chunk(2).bytes, slice(151, 400));
    EXPECT_EQ(value(3, "POSTION").value, Variant("401"));
    EXPECT_EQ(value(3, "SIZE").value, Variant("480x640"));
    EXPECT_TRUE(chunk(4).failed());          // no chunk row after the last slot
    EXPECT_TRUE(value(1, "LENG").failed());  // and no placeholder length field
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MakeDatabaseTest, MdbtoolsSeeTheLayout) {
    for (const char* p : {"mdb-tables", "mdb-schema", "mdb-count", "mdb-json"})
        ASSERT_TRUE(jet_test::haveProgram(p)) << p << " is missing (install mdbtools)";
    in.grid = {{true, "101,50", "640x480"}};
    RecordingJob job;
    ASSERT_TRUE(run(job).done());
    using jet_test::runProgram;
    // The -1 option prints one table name per line.
    EXPECT_EQ(runProgram({"mdb-tables", "-1", path}).out, "TEMPETE\nRESOURCE\n");
    // With one slot, RESOURCE holds two rows: the chunk before the slot and the slot's own row.
    EXPECT_EQ(std::stoul(runProgram({"mdb-count", path, "TEMPETE"}).out), 2u);
    EXPECT_EQ(std::stoul(runProgram({"mdb-count", path, "RESOURCE"}).out), 2u);
    std::string schema = runProgram({"mdb-schema", path}).out;
    size_t res = schema.find("CREATE TABLE [RESOURCE]");
    ASSERT_NE(res, std::string::npos) << schema;
    // Keeps just the RESOURCE definition, up to its closing ");", so the column search cannot
    // match another table.
    std::string resource = schema.substr(res, schema.find(");", res) - res);
    size_t pos = resource.find("[POSTION]"), size = resource.find("[SIZE]"), bin = resource.find("[BIN]");
    // The columns must appear in the order POSTION, SIZE, BIN.
    EXPECT_TRUE(pos != std::string::npos && pos < size && size < bin && bin != std::string::npos) << resource;
    EXPECT_EQ(resource.find("[LENG]"), std::string::npos);
    std::string tempete = runProgram({"mdb-json", path, "TEMPETE"}).out;
    // The stored text is scrambled with kKey. The expected strings are therefore computed with
    // ScrambleText rather than written out. TEXT holds the slot count, 1 here.
    EXPECT_NE(tempete.find("\"NAME\":\"" + ScrambleText(kKey, "PHOTOS") + "\""), std::string::npos) << tempete;
    EXPECT_NE(tempete.find("\"TEXT\":\"" + ScrambleText(kKey, "1") + "\""), std::string::npos) << tempete;
    std::string slots = runProgram({"mdb-json", path, "RESOURCE"}).out;
    EXPECT_NE(slots.find("\"POSTION\":\"" + ScrambleText(kKey, "101") + "\""), std::string::npos) << slots;
}

TEST_F(MakeDatabaseTest, NoSlotPhotosGiveTwoTemplateRowsAndAnEmptyResourceTable) {
    ASSERT_TRUE(jet_test::haveProgram("mdb-json"));
    in.grid = {{false, "/p/a.jpg", "10x10"}, {false, "/p/b.jpg", "10x10"}};
    RecordingJob job;
    ASSERT_TRUE(run(job).done());
    EXPECT_EQ(job.bar.back(), 100);
    EXPECT_EQ(std::stoul(jet_test::runProgram({"mdb-count", path, "RESOURCE"}).out), 0u);
    std::string tempete = jet_test::runProgram({"mdb-json", path, "TEMPETE"}).out;
    // With no slot photos, TEXT holds the count "0".
    EXPECT_NE(tempete.find("\"TEXT\":\"" + ScrambleText(kKey, "0") + "\""), std::string::npos) << tempete;
    // mdb-json prints one row per line, so two newlines mean two TEMPETE rows.
    EXPECT_EQ(std::count(tempete.begin(), tempete.end(), '\n'), 2);
}

TEST_F(MakeDatabaseTest, CancelLeavesNoNewFileAndKeepsTheEarlierOne) {
    // An earlier file at the output path must survive the cancel unchanged.
    writeBytes(path, Bytes{'o', 'l', 'd'});
    in.grid = {{true, "101,50", "640x480"}, {true, "401,100", "480x640"}};
    RecordingJob job;
    job.cancelAt = 2;
    JobResult r = run(job);
    EXPECT_EQ(r.status, JobResult::Status::Cancelled);
    // The bar still ends at 100 after a cancel.
    EXPECT_EQ(job.bar.back(), 100);
    EXPECT_EQ(readBytes(path), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(others().empty());
    fs::remove(path);
    // A fresh job resets the pump count. With cancelAt 1 the job stops at the very first pump,
    // here with no earlier file.
    job = RecordingJob();
    job.cancelAt = 1;
    EXPECT_EQ(run(job).status, JobResult::Status::Cancelled);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(others().empty());
}

TEST_F(MakeDatabaseTest, BadSlotTagsGiveAMessageAndNoFile) {
    struct Case {
        const char* why;
        std::vector<DatabaseGridBox> grid;
    } cases[] = {
        {"not a number", {{true, "abc,50", "640x480"}}},
        {"one number", {{true, "101", "640x480"}}},
        {"three numbers", {{true, "101,50,3", "640x480"}}},
        {"empty length", {{true, "101,", "640x480"}}},
        {"position 0", {{true, "0,50", "640x480"}}},
        {"negative length", {{true, "101,-5", "640x480"}}},
        {"past the end", {{true, "851,51", "640x480"}}},
        {"out of order", {{true, "401,100", "640x480"}, {true, "101,50", "480x640"}}},
        {"overlapping", {{true, "101,50", "640x480"}, {true, "150,10", "480x640"}}},
        {"no size", {{true, "101,50", "wide"}}},
    };
    // Each tag is checked against the 900-byte movie. "851,51" ends at 851+51-1 = 901, one past
    // the end. "101,50" ends at 150, so a slot starting at 150 overlaps it. A tag with a
    // non-numeric size is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The earlier file is rewritten each round, so any case that replaced it shows in the
        // readBytes check.
        writeBytes(path, Bytes{'o', 'l', 'd'});
        in.grid = c.grid;
        RecordingJob job;
        JobResult r = run(job);
        EXPECT_EQ(r.status, JobResult::Status::Failed);
        // The message must contain kMakeDatabaseFailed on a line of its own.
        EXPECT_NE(r.message.find(std::string("\n") + kMakeDatabaseFailed), std::string::npos) << r.message;
        EXPECT_EQ(readBytes(path), (Bytes{'o', 'l', 'd'}));
        EXPECT_TRUE(others().empty());
    }
    // More slots than the reader's 16-bit count could open: refused before anything is written.
    {
        // A 40000-byte movie lets all 32768 one-byte slots at 100..32867 fit. They are refused by
        // their count alone.
        movie = movieBytes(40000);
        writeBytes(in.movie, movie);
        writeBytes(path, Bytes{'o', 'l', 'd'});
        in.grid.clear();
        for (int k = 0; k < 32768; ++k) in.grid.push_back({true, std::to_string(100 + k) + ",1", "10x10"});
        RecordingJob job;
        JobResult r = run(job);
        EXPECT_EQ(r.status, JobResult::Status::Failed);
        // The refusal names the limit of 32767.
        EXPECT_NE(r.message.find("32767"), std::string::npos) << r.message;
        EXPECT_EQ(readBytes(path), (Bytes{'o', 'l', 'd'}));
        EXPECT_TRUE(others().empty());
        // The 900-byte movie is restored for the cases that follow.
        movie = movieBytes(900);
        writeBytes(in.movie, movie);
    }
    // Rounded halves and a slot that ends on the movie's last byte are fine.
    in.grid = {{true, "100.5,49.5", "640x480"}, {true, "800,101", "480x640"}};
    // Halves are rounded as slotTagValues rounds them, 2.5 to 2 and 3.5 to 4, so "100.5,49.5"
    // becomes 100,50. "800,101" ends exactly on byte 900.
    RecordingJob job;
    JobResult r = run(job);
    EXPECT_TRUE(r.done()) << r.message;
}

TEST_F(MakeDatabaseTest, SlotTagValues) {
    // Spaces around the numbers are allowed, and halves round to the even neighbour.
    EXPECT_EQ(slotTagValues("101,50"), std::make_pair(101, 50));
    EXPECT_EQ(slotTagValues(" 2.5 , 3.5 "), std::make_pair(2, 4));
    // Exponent notation, values too large for an int, and an empty tag all give no result.
    EXPECT_FALSE(slotTagValues("1e3,4"));
    EXPECT_FALSE(slotTagValues("99999999999,4"));
    EXPECT_FALSE(slotTagValues(""));
}

TEST_F(MakeDatabaseTest, AMissingMovieIsAFailureWithoutFile) {
    // The movie path names a file that was never written.
    in.movie = (dir / "gone.swf").string();
    RecordingJob job;
    JobResult r = run(job);
    EXPECT_EQ(r.status, JobResult::Status::Failed);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(others().empty());
}

// Such a file lacks the chunk after the last slot and the slots' placeholder lengths: the build
// refuses it and writes nothing.
TEST_F(MakeDatabaseTest, ACompileOfTheFileFailsWithoutOutput) {
    // Two slots with a 900-byte movie. The data file itself is written successfully.
    in.grid = {{true, "101,50", "640x480"}, {true, "401,100", "480x640"}};
    RecordingJob job;
    ASSERT_TRUE(run(job).done());
    AlbumState state;
    state.DataKey = kKey;
    state.DataKind = "TPE";
    state.Dbname = path;
    auto source = makeJetTemplateSource(256u << 20);
    DataFileContext ctx{state, ui, *source};
    // The TEMPETE read must succeed first, since it fills the state that the chunk reader then
    // uses.
    ASSERT_EQ(ReadDataFile(ctx, path, (dir / "TmpMov.tmp").string(), "Tempete", 3, "").kind,
              DataFileResult::Kind::True);
    CompileInputs inputs;
    for (int k = 1; k <= 2; ++k) {
        fs::path p = dir / ("photo" + std::to_string(k) + ".jpg");
        // Each photo file is 64 bytes of a constant value.
        writeBytes(p, Bytes(64, uint8_t(k)));
        inputs.photoPaths.push_back(p.string());
    }
    DataFileChunks chunks(ctx, path);
    NullJobContext compileJob;
    std::string out = (dir / "album.swf").string();
    JobResult r = CompileMovie(state, compileJob, chunks, inputs, out);
    EXPECT_EQ(r.status, JobResult::Status::Failed);
    // The failure message is kTemplatePartUnreadable filled with "2". No album file is left at the
    // output path.
    EXPECT_NE(r.message.find(messageText(msg::kTemplatePartUnreadable, {"2"})), std::string::npos) << r.message;
    EXPECT_FALSE(fs::exists(out));
}
