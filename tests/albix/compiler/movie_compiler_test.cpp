/*
 * Tests CompileMovie, which builds an album movie by putting each photo's bytes into a template's
 * placeholder slots. makeTemplate builds a SWF with swfbuild and records each placeholder's
 * 1-based position and length. FakeSource cuts that movie at the slots into the chunk and value
 * rows the compiler reads, and tests can override single values in it. expectAlbum walks both
 * movies tag by tag to confirm that only the slot tag bodies changed. The cases cover exact
 * reassembly, size changes, progress, failures and cancels that keep the earlier file, outputs
 * that name an input, and slot value parsing.
 */
#include "albix/compiler/movie_compiler.h"
#include "albix/resources/messages.h"

#include "album_test_util.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <random>

using namespace albix::compiler;
using albix::resources::messageText;
using albix::startup::AlbumState;
using albix::startup::Variant;
namespace msg = albix::resources::msg;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct SlotInfo {
    // 1-based, so position - 1 is the vector index of the placeholder's first byte.
    uint32_t position = 0;  // 1-based first byte of the placeholder data
    uint32_t length = 0;
};

struct Template {
    Bytes movie;
    std::vector<SlotInfo> slots;
};

// Bytes shaped like a JPEG (FF D8 ... FF D9) of exactly `size` bytes.
Bytes fakeJpeg(size_t size, uint32_t seed) {
    // The seed fixes the content, so equal seeds and sizes give identical bytes.
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = uint8_t(rng());
    // Below four bytes there is no room for both markers, and the bytes stay random.
    if (size >= 4) {
        b[0] = 0xFF, b[1] = 0xD8;
        b[size - 2] = 0xFF, b[size - 1] = 0xD9;
    }
    return b;
}

// A template movie: a background, a shape, then per slot a DefineBitsJPEG2 placeholder, a
// placement and a frame; an End tag last.
Template makeTemplate(const std::vector<size_t>& placeholderSizes) {
    swfbuild::MovieBuilder w;
    // Tag 2 is DefineShape. Its body is 40 filler bytes that must pass through the compile
    // unchanged.
    w.background({10, 20, 30});
    Bytes shape(40, 0x5A);
    w.tag(2, shape);
    Template t;
    for (size_t k = 0; k < placeholderSizes.size(); ++k) {
        Bytes ph = fakeJpeg(placeholderSizes[k], uint32_t(100 + k));
        // Each slot is a DefineBitsJPEG2 tag with character id k+1. Each placeholder gets its own
        // seed, so placeholders differ from one another.
        size_t at = w.jpeg2(uint16_t(k + 1), ph, true, true);
        // The 12 bytes between the offset returned by jpeg2 and the placeholder data are skipped,
        // and +1 makes the position 1-based.
        t.slots.push_back({uint32_t(at + 12 + 1), uint32_t(ph.size())});
        // A PlaceObject2 body with flags 0x06 (character and matrix present), depth k+1, character
        // k+1 and an empty matrix.
        Bytes place = {0x06, uint8_t(k + 1), 0, uint8_t(k + 1), 0, 0};
        w.tag(26, place);
        w.showFrame();
    }
    w.end();
    t.movie = w.bytes();
    return t;
}

// The template's resource rows as the data-file reader returns them.
class FakeSource final : public album_test::ChunkRows {
public:
    explicit FakeSource(const Template& t) {
        std::vector<album_test::Slot> slots;
        // The walker's slot type takes the same position and length pairs. cutAt splits the movie
        // around them for fill.
        for (auto& s : t.slots) slots.push_back({s.position, s.length});
        fill(album_test::cutAt(t.movie, slots), slots);
    }
};

class MovieCompilerTest : public album_test::TempDirTest {
protected:
    // Writes the photos and returns their paths.
    std::vector<std::string> photos(const std::vector<Bytes>& contents) {
        std::vector<std::string> paths;
        for (size_t k = 0; k < contents.size(); ++k)
            paths.push_back(write(std::to_string(k + 1) + ".jpg", contents[k]));
        return paths;
    }
    JobResult compile(const Template& t, FakeSource& src, const std::vector<std::string>& paths, const std::string& out,
                      album_test::Context& ctx) {
        AlbumState state;
        // The slot count comes from the template, which matches what the compiler expects from a
        // read data file.
        state.PictureCount = int16_t(t.slots.size());
        CompileInputs in;
        in.photoPaths = paths;
        return CompileMovie(state, ctx, src, in, out);
    }
};

// Checks the built movie against the template with the walker: the same tag sequence, every
// other tag unchanged, each slot tag holding its photo with the right length, the length field.
void expectAlbum(const Template& t, const std::vector<Bytes>& photoBytes, const Bytes& album) {
    auto before = album_test::walk(t.movie);
    auto after = album_test::walk(album);
    ASSERT_TRUE(before.ok);
    ASSERT_TRUE(after.ok);
    // The SWF header's length field must equal the file's real size after the photos change it.
    EXPECT_EQ(after.lengthField, album.size());
    ASSERT_EQ(after.tags.size(), before.tags.size());
    size_t slot = 0;
    for (size_t i = 0; i < before.tags.size(); ++i) {
        const auto& a = before.tags[i];
        const auto& b = after.tags[i];
        ASSERT_EQ(a.code, b.code) << "tag " << i;
        // Tag 21 is DefineBitsJPEG2. Its body keeps the 2-byte id and the 4-byte marker pair from
        // the template, followed by the photo. So body and tag length are the photo size plus 6.
        if (a.code == 21) {
            const Bytes& photo = photoBytes[slot];
            EXPECT_EQ(b.length, photo.size() + 6) << "slot " << slot + 1;
            ASSERT_EQ(b.body.size(), photo.size() + 6);
            EXPECT_TRUE(std::equal(a.body.begin(), a.body.begin() + 6, b.body.begin())) << "id and marker pair";
            EXPECT_TRUE(std::equal(photo.begin(), photo.end(), b.body.begin() + 6)) << "slot " << slot + 1;
            ++slot;
        } else {
            EXPECT_EQ(a.body, b.body) << "tag " << i << " code " << a.code;
        }
    }
    // Every photo must have been consumed by exactly one slot tag.
    EXPECT_EQ(slot, photoBytes.size());
}

}  // namespace

TEST_F(MovieCompilerTest, PlaceholdersAsPhotosGiveTheUncutMovieBack) {
    Template t = makeTemplate({300, 5000, 64});
    FakeSource src(t);
    std::vector<Bytes> ph;
    // Copies each placeholder out of the template. Using these bytes as the photos must rebuild
    // the template byte for byte.
    for (auto& s : t.slots)
        ph.emplace_back(t.movie.begin() + long(s.position - 1), t.movie.begin() + long(s.position - 1 + s.length));
    album_test::Context ctx;
    std::string out = path("album.swf");
    ASSERT_TRUE(compile(t, src, photos(ph), out, ctx).done());
    EXPECT_EQ(read(out), t.movie);
}

TEST_F(MovieCompilerTest, LargerAndSmallerPhotosAreWrittenWithTheirLengths) {
    struct Case {
        std::vector<size_t> placeholders, photos;
    } cases[] = {
        {{3000, 4000}, {5000, 7000}},           // both larger
        {{3000, 4000}, {1000, 200}},            // both smaller
        {{2000, 100, 8000}, {9000, 50, 8000}},  // larger, smaller, equal
        {{100, 100, 100}, {70000, 1, 300}},     // a long jump and a one-byte photo
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photos.size());
        Template t = makeTemplate(c.placeholders);
        FakeSource src(t);
        std::vector<Bytes> p;
        for (size_t k = 0; k < c.photos.size(); ++k) p.push_back(fakeJpeg(c.photos[k], uint32_t(7 + k)));
        album_test::Context ctx;
        std::string out = path("album.swf");
        ASSERT_TRUE(compile(t, src, photos(p), out, ctx).done());
        auto album = read(out);
        size_t expected = t.movie.size();
        // The size difference is computed in size_t. A smaller photo makes the subtraction wrap,
        // but unsigned modular arithmetic brings the total back to the right value. For example,
        // 3000 and 4000 replaced by 1000 and 200 give template size - 5800.
        for (size_t k = 0; k < p.size(); ++k) expected += p[k].size() - c.placeholders[k];
        EXPECT_EQ(album.size(), expected);
        expectAlbum(t, p, album);
    }
}

TEST_F(MovieCompilerTest, TheBarClimbsByChunkAndEndsAtOneHundred) {
    Template t = makeTemplate({10, 10, 10, 10});
    FakeSource src(t);
    std::vector<Bytes> p(4, fakeJpeg(20, 1));
    album_test::Context ctx;
    ASSERT_TRUE(compile(t, src, photos(p), path("a.swf"), ctx).done());
    // Four slots give five chunks: one before each slot and one after the last. Each chunk is read
    // once, and the bar passes through seven values from 0 to 100.
    EXPECT_EQ(ctx.values, (std::vector<int>{0, 22, 45, 68, 90, 99, 100}));
    EXPECT_EQ(src.chunkReads, 5);
}

TEST_F(MovieCompilerTest, FailuresLeaveTheEarlierFileAndNoPartialOne) {
    Template t = makeTemplate({100, 100, 100, 100});
    const Bytes earlier = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        int cancelAfter;
        // -1 in cancelAfter marks the cases that are not cancelled.
        int emptyPhoto;    // 1-based, 0 none
        int missingPhoto;  // 1-based, 0 none
        int badPositionSlot, badLengthSlot;
        std::string messagePart;  // empty: a cancel, no message
    } cases[] = {
        {"cancel at chunk 3", 3, 0, 0, 0, 0, ""},
        {"empty photo", -1, 2, 0, 0, 0, messageText(msg::kPhotoEmpty, {"2", ""})},
        {"missing photo", -1, 0, 3, 0, 0, messageText(msg::kPhotoUnreadable, {"3", ""})},
        {"slot position off", -1, 0, 0, 2, 0,
         messageText(msg::kSlotPositionMismatch, {"2", std::to_string(t.slots[1].position + 1)})},
        {"placeholder length off", -1, 0, 0, 0, 1,
         messageText(msg::kSlotLengthMismatch, {"1", std::to_string(t.slots[0].length + 3)})},
        {"last placeholder length off", -1, 0, 0, 0, 4,
         messageText(msg::kSlotLengthMismatch, {"4", std::to_string(t.slots[3].length + 3)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource src(t);
        if (c.badPositionSlot) {
            // Slot k's values sit on row 2k-1, between the chunk rows. A position one byte off, or
            // a length three bytes off, is reported with the slot number and the wrong value.
            int row = 2 * c.badPositionSlot - 1;
            src.values[{row, "POSTION"}] = Variant(std::to_string(t.slots[size_t(c.badPositionSlot - 1)].position + 1));
        }
        if (c.badLengthSlot) {
            int row = 2 * c.badLengthSlot - 1;
            src.values[{row, "LENG"}] = Variant(std::to_string(t.slots[size_t(c.badLengthSlot - 1)].length + 3));
        }
        std::vector<Bytes> p(4, fakeJpeg(150, 3));
        if (c.emptyPhoto) p[size_t(c.emptyPhoto - 1)].clear();
        auto paths = photos(p);
        if (c.missingPhoto) fs::remove(paths[size_t(c.missingPhoto - 1)]);
        // The listing is taken after the earlier file exists. Any leftover temporary or partial
        // output therefore shows as a difference.
        std::string out = write("album.swf", earlier);
        auto before = listing();
        album_test::Context ctx(c.cancelAfter);
        JobResult r = compile(t, src, paths, out, ctx);
        EXPECT_FALSE(r.done());
        if (!c.messagePart.empty()) {
            EXPECT_EQ(r.status, JobResult::Status::Failed);
            EXPECT_NE(r.message.find(c.messagePart), std::string::npos) << r.message;
        } else {
            EXPECT_EQ(r.status, JobResult::Status::Cancelled);
            EXPECT_TRUE(r.message.empty());
            // Cancelling at chunk 3 means no chunk after the third is read.
            EXPECT_EQ(src.chunkReads, 3);
        }
        EXPECT_EQ(read(out), earlier);
        EXPECT_EQ(listing(), before);
    }
}

// The SWF export on a disk that fills: the message names the user's file and the reason in the
// window's language, never the hidden temporary; the earlier file stays.
TEST_F(MovieCompilerTest, AFullDiskNamesTheUsersFileAndTheReason) {
    Template t = makeTemplate({100, 100});
    FakeSource src(t);
    auto paths = photos({fakeJpeg(5000, 3), fakeJpeg(5000, 4)});
    const Bytes earlier = {'o', 'l', 'd'};
    std::string out = write("album.swf", earlier);
    auto before = listing();
    album_test::Context ctx;
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ is ignored so that exceeding the file-size limit makes the write fail with an error
    // rather than end the process. The old limit and handler are restored before any check.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved;
    // The 4000-byte limit is below one 5000-byte photo, so the output cannot be completed.
    r.rlim_cur = 4000;  // less than one photo
    ::setrlimit(RLIMIT_FSIZE, &r);
    JobResult result = compile(t, src, paths, out, ctx);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result.status, JobResult::Status::Failed);
    EXPECT_EQ(result.message, messageText(msg::kOutputNotWritten, {out, messageText(msg::kReasonFileTooLarge)}));
    // The hidden temporary's name, with its .tmp ending, must not leak into the message.
    EXPECT_EQ(result.message.find(".tmp"), std::string::npos) << result.message;
    EXPECT_EQ(read(out), earlier);
    EXPECT_EQ(listing(), before);
}

TEST_F(MovieCompilerTest, MissingOrEmptyPhotoIsNamedInTheMessage) {
    Template t = makeTemplate({100});
    FakeSource src(t);
    // An empty photo file. The message must name its path.
    std::string photo = write("trimmed-1.jpg", {});
    album_test::Context ctx;
    JobResult r = compile(t, src, {photo}, path("a.swf"), ctx);
    EXPECT_NE(r.message.find(photo), std::string::npos) << r.message;
}

TEST_F(MovieCompilerTest, TooFewPhotosAndNoSlotsTouchNothing) {
    const Bytes earlier = {'o', 'l', 'd'};
    std::string out = write("album.swf", earlier);
    Template t = makeTemplate(std::vector<size_t>(12, 10));
    FakeSource src(t);
    album_test::Context ctx;
    JobResult r = compile(t, src, photos(std::vector<Bytes>(11, fakeJpeg(10, 1))), out, ctx);
    // The photo count is checked before any chunk is read, and this exact text is expected.
    EXPECT_EQ(r.message, "it need 12 photos to compile this moive");
    EXPECT_EQ(src.chunkReads, 0);

    AlbumState none;  // PictureCount 0: nothing to divide by, nothing written
    r = CompileMovie(none, ctx, src, CompileInputs{}, out);
    EXPECT_EQ(r.status, JobResult::Status::Failed);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(read(out), earlier);
}

TEST_F(MovieCompilerTest, ReplacesAReadOnlyFileAndReleasesThePreviewFirst) {
    Template t = makeTemplate({100, 200});
    FakeSource src(t);
    std::string out = write("album.swf", {'o', 'l', 'd'});
    // A read-only earlier file is still replaced.
    fs::permissions(out, fs::perms::owner_read);
    AlbumState state;
    state.PictureCount = 2;
    CompileInputs in;
    std::vector<Bytes> p = {fakeJpeg(120, 1), fakeJpeg(90, 2)};
    in.photoPaths = photos(p);
    std::vector<std::string> released;
    // The callback records which movie is released. It must be called once, with the output path.
    in.releaseMovie = [&](const std::string& path) { released.push_back(path); };
    album_test::Context ctx;
    ASSERT_TRUE(CompileMovie(state, ctx, src, in, out).done());
    EXPECT_EQ(released, std::vector<std::string>{out});
    expectAlbum(t, p, read(out));
}

TEST_F(MovieCompilerTest, SlotValuesMayBeNumbersButNotOtherText) {
    Template t = makeTemplate({100});
    std::vector<Bytes> p = {fakeJpeg(50, 1)};
    auto paths = photos(p);
    struct Case {
        Variant position;
        bool ok;
    } cases[] = {
        {Variant(int64_t(t.slots[0].position)), true},
        {Variant(double(t.slots[0].position)), true},
        {Variant(" " + std::to_string(t.slots[0].position) + " "), true},
        {Variant("abc"), false},
        {Variant(""), false},
        {Variant::null(), false},
        {Variant(std::to_string(t.slots[0].position) + "x"), false},
    };
    for (const auto& c : cases) {
        FakeSource src(t);
        // Overrides the position of the only slot, on row 1.
        src.values[{1, "POSTION"}] = c.position;
        album_test::Context ctx;
        EXPECT_EQ(compile(t, src, paths, path("a.swf"), ctx).done(), c.ok) << c.position.toText().value_or("Null");
    }
}

// The SWF export onto a file the album is made from (the template in use, the music chosen, a photo
// as chosen or as trimmed), named by another spelling or through a link: refused before anything is
// read or written, naming both files; the file stays as it was.
TEST_F(MovieCompilerTest, AnOutputThatIsAnInputIsRefusedWhateverItsSpelling) {
    Template t = makeTemplate({100});
    fs::create_directories(path("sub"));
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"template", write("show.tpe", {'t', 'p', 'e'})},
        {"music", write("song.mp3", {'m', 'p', '3'})},
        {"trimmed photo", photos({fakeJpeg(150, 3)}).front()},
        {"chosen photo", write("chosen.jpg", fakeJpeg(160, 4))},
    };
    const fs::path savedDir = fs::current_path();
    // The working folder is switched to dir_ so that the "./name" spelling resolves to the input
    // file.
    fs::current_path(dir_);
    for (const auto& [what, input] : inputs) {
        const std::string name = fs::path(input).filename().string();
        fs::remove(path("link.swf"));
        fs::create_symlink(input, path("link.swf"));
        // Four spellings of the same input file are tried: relative, through sub/.., with a ./
        // component, and a symlink to it.
        for (const std::string& out : {"./" + name, path("sub/../" + name), path("./" + name), path("link.swf")}) {
            SCOPED_TRACE(what + " as " + out);
            FakeSource src(t);
            AlbumState state;
            state.PictureCount = 1;
            // The template, music, trimmed photo and chosen photo are set as the album's inputs in
            // every round, so each spelling is refused whichever input it names.
            state.Dbname = inputs[0].second;
            state.Musicname = inputs[1].second;
            state.TemplateMusicLength = "00:30";
            CompileInputs in;
            in.photoPaths = {inputs[2].second};
            in.sourceFiles = {inputs[3].second};
            const Bytes before = read(input);
            const auto names = listing();
            album_test::Context ctx;
            JobResult r = CompileMovie(state, ctx, src, in, out);
            EXPECT_EQ(r.status, JobResult::Status::Failed);
            EXPECT_EQ(r.message, messageText(msg::kOutputIsInput, {out, input}));
            // The refusal comes before any chunk is read.
            EXPECT_EQ(src.chunkReads, 0);
            EXPECT_EQ(read(input), before);
            EXPECT_EQ(listing(), names);
        }
    }
    fs::current_path(savedDir);
    // A name that is none of them is written.
    FakeSource src(t);
    AlbumState state;
    state.PictureCount = 1;
    state.Dbname = inputs[0].second;
    state.Musicname = inputs[1].second;
    CompileInputs in;
    in.photoPaths = {inputs[2].second};
    album_test::Context ctx;
    // With the same inputs, an output path that names none of them compiles.
    EXPECT_TRUE(CompileMovie(state, ctx, src, in, path("album.swf")).done());
}
