// Opening templates and movies, and the music duration from MP3 frame headers.
// Before any other header: the template maker has a member named like a Qt keyword macro.
#include "tools/make-template/template_maker.h"

#include "albix/compiler/music_length.h"
#include "albix/compiler/open_template.h"
#include "albix/resources/messages.h"
#include "albix/startup/data_file.h"
#include "albix/startup/template_source.h"
#include "platform/swf/model/movie.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/jet/chain_damage.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace albix::compiler;
using albix::startup::AlbumState;

namespace {

// Records every effect an open has on the window so tests can check it afterwards. Preview writes
// are kept in order, commands go into a map that holds only the ones that were set, and the
// counter is kept as text. Tests read `enabled` with `at()`, which throws for a command the open
// never set, so such a check also proves the command was set.
class FakeWindow : public OpenJobWindow {
public:
    std::string movie;
    std::vector<std::string> movieWrites;
    // Handed back to the code under test as the selected-photo count and the grid count; each case
    // sets them before opening.
    int selected = 0, grid = 0;
    // Only commands the open touched appear here, so clearing the map before an open lets a test
    // see that a failed open set nothing at all.
    std::map<Command, bool> enabled;
    std::string counter;
    bool counterBlue = false;
    std::string previewMovie() const override { return movie; }
    void setPreviewMovie(const std::string& p) override {
        movie = p;
        // Every write is kept as well as the last one, so a test can see the "STOP" that releases
        // the old preview come before the new movie path.
        movieWrites.push_back(p);
    }
    int selectedCount() const override { return selected; }
    int gridCount() const override { return grid; }
    void setCommandEnabled(Command c, bool on) override { enabled[c] = on; }
    // Formats selected over needed, e.g. showCounter(1, 3, false) gives "1/3"; the enough flag is
    // kept as counterBlue.
    void showCounter(int s, int n, bool enough) override {
        counter = std::to_string(s) + "/" + std::to_string(n);
        counterBlue = enough;
    }
    // The captions are the labels the reader writes through its services.
    test_support::FakeDataFileServices* labels = nullptr;
    // The captions are read from the fake data-file services that the reader fills, so `labels`
    // must point at those services before any caption call.
    TemplateCaptions templateCaptions() const override {
        return {labels->music.value_or(""), labels->label7.value_or("")};
    }
    // Writing the captions stores them back in the same services, so tests read `ui_` directly to
    // see which template's captions are left showing.
    void setTemplateCaptions(const TemplateCaptions& c) override {
        labels->music = c.musicLength;
        labels->label7 = c.label7;
    }
};

// Each test gets its own directory, a work folder inside it, and a reader that reads data files
// through a Jet template source with the fixture's current state.
class OpenTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test, so tests do not see each other's files.
        dir_ = test_support::freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "work");
        // The trailing slash matters because tests build paths by plain concatenation, as in
        // WorkFolder + "TmpMov.tmp".
        state_.WorkFolder = (dir_ / "work").string() + "/";
        state_.MovieCopyName = (dir_ / "work" / "copy.tmp").string();
        state_.DataKey = "Tq7Lm2Xr9";
        window_.labels = &ui_;
        source_ = albix::startup::makeJetTemplateSource(64u << 20);
        // The lambda captures `this`, so each read uses the state as it is at call time, not as it
        // was in SetUp.
        reader_ = [this](const std::string& db, const std::string& out) {
            albix::startup::DataFileContext ctx{state_, ui_, *source_};
            return albix::startup::ReadDataFile(ctx, db, out, "Tempete", 3, "");
        };
    }
    // The kind comes from the path's extension and falls back to Tpe when kindOfPath finds none.
    // Without a movie, a placeholder is built from the slot sizes. The captions are taken from
    // musicText_ and label7Text_ at call time, so changing them affects only templates made
    // afterwards. A failed write fails the test with the writer's error, but the path is still
    // returned.
    fs::path makeTemplate(const std::string& name, std::vector<std::string> slots,
                          std::optional<make_template::TemplateMovie> movie = std::nullopt) {
        fs::path p = dir_ / name;
        auto kind = make_template::kindOfPath(p);
        if (!kind) kind = make_template::Kind::Tpe;
        make_template::TemplateTexts texts{state_.DataKey, std::string("Kz4Pw8Nv1"), musicText_, label7Text_};
        std::string error;
        EXPECT_TRUE(make_template::writeTemplate(p, *kind, movie ? *movie : make_template::placeholderMovie(slots),
                                                 texts, &error))
            << error;
        return p;
    }
    // Uses the four-argument OpenTemplete, without the first-chunk check that the LZMA test
    // passes.
    JobResult open(const fs::path& p) {
        state_.SelectName = p.string();
        // Assigning a fresh FakeWindow leaves `labels` null, so the pointer is set again before
        // every open.
        window_.labels = &ui_;  // a test may have put in a fresh window
        return OpenTemplete(state_, window_, ctx_, reader_);
    }

    fs::path dir_;
    AlbumState state_;
    FakeWindow window_;
    NullJobContext ctx_;
    test_support::FakeDataFileServices ui_;
    std::unique_ptr<albix::startup::TemplateSource> source_;
    TemplateReader reader_;
    std::string musicText_ = "03:25", label7Text_ = "Demo";  // the captions the next template carries
};

// The six preview controls that both a template open and a movie open must enable.
const std::vector<Command> kPreviewButtons = {Command::Play,  Command::Stop,        Command::Full,
                                              Command::Pause, Command::FastForward, Command::Rewind};

}  // namespace

// Mixed-case extensions must map to upper-case kinds. The .tpe case runs first, so the final check
// shows the DMA and MFD opens kept its music length.
TEST_F(OpenTemplateTest, EachKindOpensAndSetsTheAlbum) {
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {{"a.tpe", "TPE"}, {"b.DMA", "DMA"}, {"c.Mfd", "MFD"}};
    for (const Case& c : cases) {
        fs::path t = makeTemplate(c.name, {"64x48", "48x64", "30x30"});
        // Reset per case so the write and command records come from this open only; one selected
        // photo against three slots gives "1/3" and not enough.
        window_ = FakeWindow{};
        window_.selected = 1;
        ASSERT_TRUE(open(t).done()) << c.name;
        EXPECT_EQ(state_.DataKind, c.kind);
        EXPECT_EQ(state_.Dbname, t.string());
        EXPECT_EQ(state_.PictureCount, 3);
        EXPECT_EQ(state_.CropSize, (std::vector<std::string>{"64x48", "48x64", "30x30"}));
        const std::string tmp = state_.WorkFolder + "TmpMov.tmp";
        EXPECT_EQ(state_.MoiveName, tmp);
        EXPECT_EQ(window_.movie, tmp);
        EXPECT_EQ(window_.movieWrites.front(), "STOP") << "the old preview is let go before the extraction";
        // The extracted preview must be an uncompressed SWF (signature "FWS") and equal byte for
        // byte to the copy at MovieCopyName.
        std::ifstream a(tmp, std::ios::binary), b(state_.MovieCopyName, std::ios::binary);
        std::string as((std::istreambuf_iterator<char>(a)), {}), bs((std::istreambuf_iterator<char>(b)), {});
        EXPECT_EQ(as.substr(0, 3), "FWS");
        EXPECT_EQ(as, bs) << "the copy for the music step";
        EXPECT_EQ(state_.SwfMp3Rate, 0.0f) << "a preview without a sound stream";
        EXPECT_EQ(state_.SwfMp3Mode, 0);
        EXPECT_EQ(window_.counter, "1/3");
        EXPECT_FALSE(window_.counterBlue);
    }
    EXPECT_EQ(state_.TemplateMusicLength, "03:25") << "set by the .tpe only and kept by the others";
}

// Commands after an opening: the table, for grids with and without photos and for enough and
// too few selected photos.
TEST_F(OpenTemplateTest, CommandStatesAfterOpening) {
    // Two slots, so the counter reads selected over 2. With no grid, Select and Trim stay off.
    // Make and the enough flag come on once selected reaches 2, including 5 of 2, and Select and
    // Trim come on for any non-empty grid.
    fs::path t = makeTemplate("t.tpe", {"64x48", "48x64"});
    struct Case {
        int grid, selected;
        bool selectTrim, make, blue;
        const char* counter;
    } cases[] = {
        {0, 0, false, false, false, "0/2"},
        {3, 1, true, false, false, "1/2"},
        {3, 2, true, true, true, "2/2"},
        {1, 5, true, true, true, "5/2"},
    };
    for (const Case& c : cases) {
        window_ = FakeWindow{};
        window_.grid = c.grid;
        window_.selected = c.selected;
        // Turned on beforehand so the test shows the open switches the exports off, not merely
        // leaves them unset.
        window_.enabled[Command::Exe] = window_.enabled[Command::Avi] = true;
        ASSERT_TRUE(open(t).done());
        for (Command b : kPreviewButtons) EXPECT_TRUE(window_.enabled.at(b));
        EXPECT_TRUE(window_.enabled.at(Command::Music));
        EXPECT_TRUE(window_.enabled.at(Command::ReadPhoto));
        EXPECT_EQ(window_.enabled.at(Command::Select), c.selectTrim);
        EXPECT_EQ(window_.enabled.at(Command::Trim), c.selectTrim);
        EXPECT_EQ(window_.enabled.at(Command::Make), c.make);
        EXPECT_FALSE(window_.enabled.at(Command::Exe));
        EXPECT_FALSE(window_.enabled.at(Command::Avi));
        EXPECT_EQ(window_.counter, c.counter);
        EXPECT_EQ(window_.counterBlue, c.blue);
    }
}

// The movie is built by hand with a sound stream head, so its one slot entry is built by hand too
// and no slot sizes are passed to makeTemplate. The rate and mode checked at the end are what the
// open reads from that head.
TEST_F(OpenTemplateTest, TheSoundStreamFormatOfThePreviewIsNoted) {
    swfbuild::MovieBuilder w;
    w.background({1, 2, 3});
    w.soundStreamHead(swfbuild::soundFormatByte(2, 2, true, true), swfbuild::soundFormatByte(2, 2, true, true), 576);
    size_t slotAt = w.background({9, 9, 9});
    w.showFrame();
    w.end();
    make_template::TemplateMovie movie;
    movie.movie = w.bytes();
    movie.slots.push_back({uint32_t(slotAt + 1), 2, "64x48"});
    fs::path t = makeTemplate("sound.tpe", {}, movie);
    ASSERT_TRUE(open(t).done());
    EXPECT_FLOAT_EQ(state_.SwfMp3Rate, 22.05f);
    EXPECT_EQ(state_.SwfMp3Mode, 1);
}

// Bad input: each ends with a message, and the album as it was.
TEST_F(OpenTemplateTest, BadTemplatesLeaveTheOpenTemplateAsItWas) {
    // A good template is opened first so there is an album, a preview and a set of commands to
    // compare against after each failure.
    fs::path good = makeTemplate("good.tpe", {"64x48"});
    window_.grid = 2;
    ASSERT_TRUE(open(good).done());
    const AlbumState before = state_;
    std::ifstream in(state_.WorkFolder + "TmpMov.tmp", std::ios::binary);
    const std::string previewBefore((std::istreambuf_iterator<char>(in)), {});

    fs::path damaged = dir_ / "damaged.tpe";
    {
        std::ifstream src(good, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(src)), {});
        // Keeps only the first third of a valid template's bytes.
        bytes.resize(bytes.size() / 3);
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    fs::path empty = dir_ / "empty.dma";
    std::ofstream(empty).close();
    fs::path text = dir_ / "text.mfd";
    std::ofstream(text) << "this is not a template\n";
    // Valid template content under an extension that is not a template kind, so refusal must come
    // from the extension alone.
    fs::path other = dir_ / "good.mdb";
    fs::copy_file(good, other);
    // Never created, so this case covers a file that does not exist.
    fs::path vanished = dir_ / "gone.tpe";

    for (const fs::path& p : {damaged, empty, text, other, vanished}) {
        // Cleared before each open so only this open's effects are checked.
        window_.enabled.clear();
        window_.movieWrites.clear();
        JobResult r = open(p);
        EXPECT_EQ(r.status, JobResult::Status::Failed) << p;
        EXPECT_FALSE(r.message.empty()) << p;
        EXPECT_EQ(state_.Dbname, before.Dbname) << p;
        EXPECT_EQ(state_.DataKind, before.DataKind) << p;
        EXPECT_EQ(state_.PictureCount, before.PictureCount) << p;
        EXPECT_EQ(state_.CropSize, before.CropSize) << p;
        EXPECT_EQ(state_.MoiveName, before.MoiveName) << p;
        EXPECT_TRUE(window_.enabled.empty()) << "the commands stay as they were: " << p;
        // Whether or not the open released the preview, it must end up showing the previous
        // template's movie path.
        EXPECT_EQ(window_.movie, before.MoiveName) << "the preview shows the open template again: " << p;
        std::ifstream again(state_.WorkFolder + "TmpMov.tmp", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), previewBefore) << p;
    }
}

// A template whose preview's long-value chain loops is as damaged as any other: the open fails with
// the damaged-template message and leaves the open template and its preview as they were.
TEST_F(OpenTemplateTest, TemplateWhosePreviewChainLoopsIsDamaged) {
    fs::path good = makeTemplate("good.tpe", {"64x48"});
    window_.grid = 2;
    ASSERT_TRUE(open(good).done());
    const AlbumState before = state_;
    const std::string tmp = state_.WorkFolder + "TmpMov.tmp";
    // Bytes of the open template's preview, compared after each failed open.
    const auto previewBefore = swfbuild::readBytes(tmp);

    // A preview of eleven long-value pieces, unlike the uncut movie from its first bytes on.
    auto movie = make_template::placeholderMovie({"30x30"});
    movie.preview = make_template::placeholderMovie({"30x30", "20x20"}, 40000).movie;
    // The preview's first 24 bytes, used to find the preview's chain in the written file.
    const std::vector<uint8_t> marker(movie.preview->begin(), movie.preview->begin() + 24);
    // The same movie must open intact, so a later failure comes from the loop alone. Reopening the
    // good template then makes `before` match the current state again.
    ASSERT_TRUE(open(makeTemplate("intact.tpe", {"30x30"}, movie)).done()) << "the template opens before the damage";
    EXPECT_EQ(swfbuild::readBytes(tmp), *movie.preview);
    ASSERT_TRUE(open(good).done());

    struct Case {
        size_t from, to;
    } cases[] = {{3, 3}, {9, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("piece " + std::to_string(c.from) + " -> " + std::to_string(c.to));
        fs::path p = makeTemplate("looped" + std::to_string(c.from) + ".tpe", {"30x30"}, movie);
        ASSERT_TRUE(jet_test::loopLongValueChain(p, marker, c.from, c.to));
        window_.enabled.clear();
        JobResult r = open(p);
        ASSERT_EQ(r.status, JobResult::Status::Failed);
        // The message is the damaged-template text directly followed by the template's path, with
        // nothing after it.
        EXPECT_EQ(r.message, albix::resources::messageText(albix::resources::msg::kTemplateDamaged) + p.string());
        EXPECT_EQ(state_.Dbname, before.Dbname);
        EXPECT_EQ(state_.PictureCount, before.PictureCount);
        EXPECT_EQ(state_.CropSize, before.CropSize);
        EXPECT_TRUE(window_.enabled.empty());
        EXPECT_EQ(swfbuild::readBytes(tmp), previewBefore) << "the open template's preview is kept";
        // A failed open must not leave a side file next to the preview.
        EXPECT_FALSE(fs::exists(tmp + ".new"));
    }
}

// An LZMA-compressed preview ("ZWS") opens like a plain one and the player reads it; a template
// whose preview cannot be read or whose uncut movie is not uncompressed is refused when chosen,
// with the reason, and the open template stays as it was.
TEST_F(OpenTemplateTest, TemplatesWhoseMoviesCannotBeUsedAreRefusedWhenChosen) {
    const std::vector<std::string> sizes{"64x48", "48x64"};
    auto lzmaPreview = make_template::placeholderMovie(sizes);
    lzmaPreview.preview = swfbuild::lzmaMovie(lzmaPreview.movie);
    ASSERT_FALSE(lzmaPreview.preview->empty());
    fs::path lzma = makeTemplate("lzma.tpe", sizes, lzmaPreview);
    // Reads the "RESOURCE" entry with index 0 and returns its bytes, or no value when the reader
    // returns anything but bytes. OpenTemplete receives this as its fifth argument.
    auto firstChunk = [this](const std::string& db) -> std::optional<std::vector<uint8_t>> {
        albix::startup::DataFileContext ctx{state_, ui_, *source_};
        auto r = albix::startup::ReadDataFile(ctx, db, "", "RESOURCE", 0, "");
        if (r.kind != albix::startup::DataFileResult::Kind::Bytes) return std::nullopt;
        return r.bytes;
    };
    auto openChecked = [&](const fs::path& p) {
        state_.SelectName = p.string();
        return OpenTemplete(state_, window_, ctx_, reader_, firstChunk);
    };
    window_.grid = 2;
    JobResult r = openChecked(lzma);
    ASSERT_TRUE(r.done()) << r.message;
    const std::string tmp = state_.WorkFolder + "TmpMov.tmp";
    auto shown = swfbuild::readBytes(tmp);
    EXPECT_EQ(shown, *lzmaPreview.preview);
    // The platform player must parse the compressed preview; an xMax of 12800 twips is 640 pixels
    // at 20 twips per pixel.
    auto movie = platform::swf::Movie::load(shown);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->header().frameSize.xMax, 12800);
    EXPECT_EQ(state_.PictureCount, 2);
    EXPECT_EQ(ui_.music, "03:25");
    EXPECT_EQ(ui_.label7, "Demo");
    const AlbumState before = state_;
    // The refused templates carry captions of their own.
    musicText_ = "01:10";
    label7Text_ = "Refused";

    auto cut = make_template::placeholderMovie({"30x30"});
    cut.preview = *lzmaPreview.preview;
    // Dropping the last 20 bytes of the compressed preview makes it unreadable, which must give
    // the cannot-be-read reason.
    cut.preview->resize(cut.preview->size() - 20);
    auto compressed = make_template::placeholderMovie({"30x30"});
    // With 'Z' the uncut movie's signature becomes "ZWS". Its preview is the plain readable movie,
    // so only the uncut movie is at fault, which must give the not-SWF reason.
    compressed.movie[0] = 'Z';  // the uncut movie the chunks make is not a plain one
    compressed.preview = lzmaPreview.movie;
    struct Case {
        const char* name;
        make_template::TemplateMovie movie;
        std::string reason;
    } cases[] = {
        {"cut.tpe", cut, albix::resources::messageText(albix::resources::msg::kMovieCannotBeRead)},
        {"compressed.tpe", compressed, albix::resources::messageText(albix::resources::msg::kTemplateNotSwf)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = makeTemplate(c.name, {"30x30"}, c.movie);
        window_.enabled.clear();
        r = openChecked(p);
        ASSERT_EQ(r.status, JobResult::Status::Failed);
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the damaged text, the path, a newline and the reason, and allows anything after.
        EXPECT_EQ(r.message.rfind(albix::resources::messageText(albix::resources::msg::kTemplateDamaged) + p.string() +
                                      "\n" + c.reason,
                                  0),
                  0u)
            << r.message;
        EXPECT_EQ(state_.Dbname, before.Dbname);
        EXPECT_EQ(state_.PictureCount, before.PictureCount);
        EXPECT_EQ(state_.CropSize, before.CropSize);
        EXPECT_EQ(state_.TemplateKey, before.TemplateKey);
        // Still the good template's length, not the refused "01:10".
        EXPECT_EQ(state_.TemplateMusicLength, "03:25");
        // The captions agree with the template that stays open.
        EXPECT_EQ(ui_.music, "03:25");
        EXPECT_EQ(ui_.label7, "Demo");
        EXPECT_TRUE(window_.enabled.empty());
        EXPECT_EQ(window_.movie, tmp);
        EXPECT_EQ(swfbuild::readBytes(tmp), shown) << "the open template's preview is kept";
        EXPECT_FALSE(fs::exists(tmp + ".new"));
    }
}

// Only the extension of the last path component counts, in any case. "/a.tpe/b" has its dot in a
// directory and "tpe" has no dot, so both give "".
TEST_F(OpenTemplateTest, KindFromTheExtensionInAnyCase) {
    EXPECT_EQ(templateKind("/a/b.tpe"), "TPE");
    EXPECT_EQ(templateKind("/a/b.DmA"), "DMA");
    EXPECT_EQ(templateKind("x.MFD"), "MFD");
    EXPECT_EQ(templateKind("/a/b.mdb"), "");
    EXPECT_EQ(templateKind("/a.tpe/b"), "");
    EXPECT_EQ(templateKind("tpe"), "");
}

// OpenSwf opens the file named by MoiveName, even with an upper-case .SWF. It releases the preview
// with "STOP", shows the movie, turns the template steps off and turns Exe and Avi on.
TEST_F(OpenTemplateTest, OpenSwfShowsTheMovieAndSwitchesToTheExports) {
    swfbuild::MovieBuilder w;
    w.showFrame();
    w.end();
    fs::path movie = dir_ / "m.SWF";
    ASSERT_TRUE(swfbuild::writeBytes(movie.string(), w.bytes()));
    state_.MoiveName = movie.string();
    ASSERT_TRUE(OpenSwf(state_, window_, ctx_).done());
    EXPECT_EQ(window_.movieWrites, (std::vector<std::string>{"STOP", movie.string()}));
    for (Command b : kPreviewButtons) EXPECT_TRUE(window_.enabled.at(b));
    for (Command c : {Command::Music, Command::ReadPhoto, Command::Select, Command::Trim, Command::Make})
        EXPECT_FALSE(window_.enabled.at(c));
    EXPECT_TRUE(window_.enabled.at(Command::Exe));
    EXPECT_TRUE(window_.enabled.at(Command::Avi));
}

TEST_F(OpenTemplateTest, OpenSwfRefusesWhatIsNotAMovie) {
    fs::path notSwf = dir_ / "song.swf";
    // The text starts with an ID3 tag signature but is not an SWF.
    std::ofstream(notSwf) << "ID3 not a movie";
    for (const fs::path& p : {notSwf, dir_ / "missing.swf"}) {
        window_ = FakeWindow{};
        window_.movie = "/old.swf";
        state_.MoiveName = p.string();
        JobResult r = OpenSwf(state_, window_, ctx_);
        EXPECT_EQ(r.status, JobResult::Status::Failed) << p;
        EXPECT_FALSE(r.message.empty());
        // Not even "STOP" is written, so the file is checked before the preview is released.
        EXPECT_TRUE(window_.movieWrites.empty()) << "the preview keeps its movie";
        EXPECT_TRUE(window_.enabled.empty());
    }
}

// Seconds round half to even before formatting. 244.5 becomes 244 ("04:04") and 245.5 becomes 246
// ("04:06"). Hours appear only from 3600 s on: 3599.4 rounds to 3599, giving "59:59". The hour
// field is not limited to two digits, so 360000 s gives "100:00:00".
TEST(MusicLength, DurationTexts) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{245.4, "04:05"},   {244.5, "04:04"},      {245.5, "04:06"}, {59.6, "01:00"},
                 {3725, "01:02:05"}, {360000, "100:00:00"}, {0, "00:00"},     {3599.4, "59:59"}};
    for (const Case& c : cases) EXPECT_EQ(SecondsToTime(roundHalfEven(c.seconds)), c.text) << c.seconds;
}

// Each expected value is frames times samples per frame over the sample rate: 1152 samples per
// MPEG-1 frame and 576 for MPEG-2 and 2.5, as in the cases. The 1e-9 tolerance means every frame
// must be counted exactly.
TEST(MusicLength, FrameScanSumsSamplesOverTheRate) {
    using namespace support::swf;
    const fs::path dir = test_support::freshDir("mp3");
    struct Case {
        Mp3Header h;
        int frames;
        double seconds;
    } cases[] = {
        {{kMpeg1, 9, 0, false, kStereo}, 383, 383 * 1152 / 44100.0},  // 10.005 s
        {{kMpeg2, 8, 1, false, kMono}, 1000, 1000 * 576 / 24000.0},   // 24 s
        {{kMpeg25, 4, 2, false, kMono}, 500, 500 * 576 / 8000.0},     // 36 s
    };
    for (const Case& c : cases) {
        auto data = syntheticFrames(c.h, c.frames);
        auto d = mp3DurationSeconds(data);
        ASSERT_TRUE(d);
        EXPECT_NEAR(*d, c.seconds, 1e-9);
    }
    // An ID3v2 tag first, an ID3v1 tag last: neither counts.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0};  // 128 bytes of tag body
    // 10 header bytes plus 128 bytes of body, making 138 in all, with every body byte set to 0xFF.
    tagged.resize(10 + 128, 0xFF);  // sync-like bytes inside the tag must not be taken for frames
    auto frames = syntheticFrames({kMpeg1, 9, 0, false, kMono}, 100);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    auto v1 = id3v1Tag();
    tagged.insert(tagged.end(), v1.begin(), v1.end());
    fs::path p = dir / "tagged.mp3";
    ASSERT_TRUE(swfbuild::writeBytes(p.string(), tagged));
    // 100 × 1152 / 44100 is about 2.61 s, which rounds to 3 and so gives the text for three
    // seconds. The tags add nothing.
    EXPECT_EQ(ReadMusicLenngth(p.string()), SecondsToTime(roundHalfEven(100 * 1152 / 44100.0)));
    auto d = mp3FileDurationSeconds(p.string());
    ASSERT_TRUE(d);
    EXPECT_NEAR(*d, 100 * 1152 / 44100.0, 1e-9);
}

TEST(MusicLength, WhatIsNotMp3HasNoLength) {
    using namespace support::swf;
    const fs::path dir = test_support::freshDir("notmp3");
    // A lone sync word in other data is not a run of frames.
    std::vector<uint8_t> noise(5000, 0x20);
    auto one = headerBytes({kMpeg1, 9, 0, false, kMono});
    std::copy(one.begin(), one.end(), noise.begin() + 100);
    std::ofstream(dir / "text.mp3") << "just some words, not music";
    ASSERT_TRUE(swfbuild::writeBytes((dir / "noise.mp3").string(), noise));
    for (const char* name : {"text.mp3", "noise.mp3", "missing.mp3"})
        EXPECT_EQ(ReadMusicLenngth((dir / name).string()), "") << name;
    // An empty buffer has no duration at all, rather than zero seconds.
    EXPECT_FALSE(mp3DurationSeconds({}));
}
