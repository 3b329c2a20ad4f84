// Templates of every kind written by the tool, read back by the data-file reader over Jet.
#include "tools/make-template/template_maker.h"

#include "albix/startup/data_file.h"
#include "albix/startup/text_scrambler.h"
#include "platform/swf/format/exports.h"
#include "platform/swf/format/tag_reader.h"
#include "platform/system/process.h"
#include "tests/support/datafile/fake_data_file_services.h"
#include "tests/support/jet/checkers.h"
#include "tests/support/special/special_files.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace albix::startup;
using namespace make_template;
namespace fs = std::filesystem;

namespace {

// The writer's TemplateTexts and the reader's AlbumState both take this key.
const std::string kDataKey = "Tq7Lm2Xr9";

class MakeTemplateTest : public ::testing::Test {
protected:
    // freshDir gives each test a folder of its own, and TearDown removes it whole.
    void SetUp() override { dir = test_support::freshDir("maketpl"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Reads a whole file; a file that cannot be opened gives empty bytes.
Bytes fileBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST_F(MakeTemplateTest, PlaceholderMovieIsAWellFormedMovie) {
    TemplateMovie t = placeholderMovie({"640x480", "480x640", "100x100"}, 40);
    std::string err;
    // readHeader checks the header and gives the file length and the offset of the first tag.
    auto h = platform::swf::readHeader(t.movie, &err);
    ASSERT_TRUE(h) << err;
    EXPECT_EQ(h->fileLength, t.movie.size());
    platform::swf::TagReader r(t.movie, h->firstTagOffset);
    platform::swf::Tag tag;
    std::vector<size_t> bitmapBodies;
    while (r.next(tag))
        if (tag.code == platform::swf::tag::DefineBitsJPEG2) bitmapBodies.push_back(tag.bodyOffset);
    // finished() tells whether the reader reached the end, not an error.
    EXPECT_TRUE(r.finished()) << r.error();
    ASSERT_EQ(bitmapBodies.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const Slot& s = t.slots[k];
        // The tag length sits at 1-based position (slot position - 10) and counts 6 bytes more.
        size_t at = s.position - 11;
        uint32_t len = uint32_t(t.movie[at] | t.movie[at + 1] << 8 | t.movie[at + 2] << 16 | t.movie[at + 3] << 24);
        // The 4-byte little-endian length also counts the 2 id bytes and the 4-byte marker pair
        // ahead of the placeholder, hence the +6.
        EXPECT_EQ(len, s.placeholderLength + 6);
        // bodyOffset is 0-based; adding the id and the marker pair, plus 1, gives the 1-based slot
        // position.
        EXPECT_EQ(bitmapBodies[k] + 6 + 1, s.position);
    }
}

TEST_F(MakeTemplateTest, EveryKindReadsBackThroughTheReader) {
    const std::vector<std::string> sizes = {"640x480", "480x640", "320x240"};
    // Each kind is written and then read back with its upper-case extension as DataKind.
    for (auto [kind, ext] : {std::pair{Kind::Tpe, "TPE"}, {Kind::Dma, "DMA"}, {Kind::Mfd, "MFD"}}) {
        SCOPED_TRACE(ext);
        fs::path out = dir / (std::string("t.") + ext);
        TemplateMovie movie = placeholderMovie(sizes, 5000);
        // The fields are the data key, template key, music length and label, which the .tpe checks
        // below read back.
        TemplateTexts texts{kDataKey, std::string("Kz4Pw8Nv1"), "3:25", "Spring"};
        std::string err;
        ASSERT_TRUE(writeTemplate(out, kind, movie, texts, &err)) << err;

        AlbumState state;
        state.DataKey = kDataKey;
        state.DataKind = ext;
        test_support::FakeDataFileServices ui;
        auto src = makeJetTemplateSource(256u << 20);
        DataFileContext ctx{state, ui, *src};
        fs::path preview = dir / "TmpMov.tmp";
        // Reading row 3 of "Tempete" fills state and writes the placeholder movie to preview.
        DataFileResult r = ReadDataFile(ctx, out, preview, "Tempete", 3, "");
        ASSERT_EQ(r.kind, DataFileResult::Kind::True) << r.error;
        EXPECT_EQ(state.PictureCount, 3);
        EXPECT_EQ(state.CropSize, sizes);
        EXPECT_EQ(fileBytes(preview), movie.movie);
        // Only a .tpe gives back the template key, music length and label.
        if (kind == Kind::Tpe) {
            EXPECT_EQ(state.TemplateKey, "Kz4Pw8Nv1");
            EXPECT_EQ(state.TemplateMusicLength, "3:25");
            EXPECT_EQ(ui.label7, "Spring");
        }
        // Chunks with the placeholders between them make the movie again; slot values are right.
        Bytes rebuilt;
        // Even RESOURCE rows 0, 2, 4 and 6 hold the chunks, and odd rows 1, 3 and 5 hold the
        // POSTION and LENG of the slot in between; when k is 3, the last chunk is taken and the
        // loop stops.
        for (int k = 0; k <= 3; ++k) {
            DataFileResult c = ReadDataFile(ctx, out, "", "RESOURCE", int16_t(2 * k), "");
            ASSERT_EQ(c.kind, DataFileResult::Kind::Bytes) << c.error;
            rebuilt.insert(rebuilt.end(), c.bytes.begin(), c.bytes.end());
            if (k == 3) break;
            const Slot& s = movie.slots[size_t(k)];
            auto pos = ReadDataFile(ctx, out, "", "RESOURCE", int16_t(2 * k + 1), "POSTION").value.toNumber();
            auto len = ReadDataFile(ctx, out, "", "RESOURCE", int16_t(2 * k + 1), "LENG").value.toNumber();
            ASSERT_TRUE(pos && len);
            EXPECT_EQ(*pos, s.position);
            EXPECT_EQ(*len, s.placeholderLength);
            // Each chunk ends right before its slot, and position is 1-based, hence size+1.
            EXPECT_EQ(rebuilt.size() + 1, s.position);
            rebuilt.insert(rebuilt.end(), movie.movie.begin() + s.position - 1,
                           movie.movie.begin() + s.position - 1 + s.placeholderLength);
        }
        EXPECT_EQ(rebuilt, movie.movie);
        // Reading gave the user no messages.
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST_F(MakeTemplateTest, RefusesBadLayouts) {
    // Two slots with the default placeholder size.
    TemplateMovie m = placeholderMovie({"10x10", "20x20"});
    TemplateTexts texts{kDataKey, std::nullopt, "", ""};
    std::string err;
    TemplateMovie swapped = m;
    std::swap(swapped.slots[0], swapped.slots[1]);
    // Slots out of order are refused.
    EXPECT_FALSE(writeTemplate(dir / "a.tpe", Kind::Tpe, swapped, texts, &err));
    TemplateMovie past = m;
    // A placeholder as long as the whole movie, starting at slot 1, runs past the movie's end.
    past.slots[1].placeholderLength = uint32_t(m.movie.size());
    EXPECT_FALSE(writeTemplate(dir / "b.tpe", Kind::Tpe, past, texts, &err));
    TemplateMovie none = m;
    none.slots.clear();
    EXPECT_FALSE(writeTemplate(dir / "c.tpe", Kind::Tpe, none, texts, &err));
    TemplateMovie badSize = m;
    badSize.slots[0].size = "10x0";
    EXPECT_FALSE(writeTemplate(dir / "d.tpe", Kind::Tpe, badSize, texts, &err));
    // More slots than the reader's 16-bit count: refused with the reason, nothing written.
    TemplateMovie many = placeholderMovie(std::vector<std::string>(32768, "10x10"), 4);
    // 32768 slots is one more than the count allows, and the error must name the 32767 limit.
    EXPECT_FALSE(writeTemplate(dir / "e.tpe", Kind::Tpe, many, texts, &err));
    EXPECT_NE(err.find("32767"), std::string::npos) << err;
    // None of the five refusals left a file.
    EXPECT_TRUE(fs::is_empty(dir));  // nothing left behind
    std::string list = "1x1";
    for (int k = 1; k < 32767; ++k) list += ",1x1";
    // A list of exactly 32767 sizes is accepted.
    EXPECT_EQ(parseSlotList(list).value().size(), 32767u);
    // Too many slots and a bad size are refused each with its own reason.
    struct Refused {
        std::string text, why;
    } refused[] = {
        {list + ",1x1", "has 32768 sizes: a template holds at most 32767 slots"},
        {"640x480,", "needs sizes like 640x480,480x640"},
        {"", "needs sizes like 640x480,480x640"},
        {list + ",1x1,1x0", "needs sizes like 640x480,480x640"},
    };
    for (const Refused& r : refused) {
        std::string why;
        EXPECT_FALSE(parseSlotList(r.text, &why)) << r.why;
        EXPECT_EQ(why, r.why);
    }
    EXPECT_EQ(parseSlotList("640x480,480x640").value(), (std::vector<std::string>{"640x480", "480x640"}));
    // The extension matches whatever its case.
    EXPECT_EQ(kindOfPath("x/Y.Tpe"), Kind::Tpe);
    EXPECT_FALSE(kindOfPath("x/y.mdb"));
}

TEST_F(MakeTemplateTest, ProgramWritesATemplateFromTheCommandLine) {
    fs::path out = dir / "demo.dma";
    auto ok = jet_test::runProgram({MAKE_TEMPLATE_PROGRAM, out.string(), "--slots", "640x480,480x640"});
    EXPECT_EQ(ok.exitCode, 0);
    AlbumState state;
    state.DataKey = kDataKey;
    state.DataKind = "DMA";
    test_support::FakeDataFileServices ui;
    auto src = makeJetTemplateSource(256u << 20);
    DataFileContext ctx{state, ui, *src};
    // Read back with the same key and the DMA kind.
    ASSERT_EQ(ReadDataFile(ctx, out, dir / "p.swf", "Tempete", 3, "").kind, DataFileResult::Kind::True);
    EXPECT_EQ(state.CropSize, (std::vector<std::string>{"640x480", "480x640"}));
    // The bad runs are: the .mdb extension, a zero height, no --slots, and --slots with no value;
    // each must exit 2.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{(dir / "x.mdb").string(), "--slots", "1x1"},
                                                {(dir / "x.tpe").string(), "--slots", "1x0"},
                                                {(dir / "x.tpe").string()},
                                                {(dir / "x.tpe").string(), "--slots"}}) {
        std::vector<std::string> argv = {MAKE_TEMPLATE_PROGRAM};
        argv.insert(argv.end(), bad.begin(), bad.end());
        EXPECT_EQ(jet_test::runProgram(argv).exitCode, 2);
    }
    EXPECT_FALSE(fs::exists(dir / "x.tpe"));
}

// One size past the slot limit: the program says so rather than that the sizes are malformed.
TEST_F(MakeTemplateTest, ProgramRefusesMoreSlotsThanATemplateHolds) {
    // An empty expected message marks the one case that must succeed.
    struct Case {
        std::string slots, said;
    } cases[] = {
        {"1x1", ""},
        {"1x1,1x0", "make-template: --slots needs sizes like 640x480,480x640\n"},
        {[] {
             std::string list = "1x1";
             // kMaxSlots more sizes after the first make one more than the limit.
             for (size_t k = 1; k <= kMaxSlots; ++k) list += ",1x1";
             return list;
         }(),
         "make-template: --slots has 32768 sizes: a template holds at most 32767 slots\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const fs::path out = dir / "t.dma", err = dir / "err.txt";
        platform::system::ChildProcess p;
        platform::system::ProcessOptions o;
        o.errorFile = err;
        ASSERT_TRUE(p.start(MAKE_TEMPLATE_PROGRAM, {out.string(), "--slots", c.slots, "--placeholder-bytes", "4"}, o))
            << p.error();
        // Success means exit 0, no error output and a written file; a refusal means exit 2,
        // exactly the expected line, and no file.
        EXPECT_EQ(p.wait(), c.said.empty() ? 0 : 2);
        std::ifstream in(err);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), c.said);
        EXPECT_EQ(fs::exists(out), c.said.empty());
        std::error_code ec;
        // Removed so the next case starts without it, and any error is ignored.
        fs::remove(out, ec);
    }
}

// Under a file size limit the tool says the limit was reached instead of dying without a word,
// leaves no temporary and keeps the earlier template.
TEST_F(MakeTemplateTest, AFileSizeLimitIsNamedAndKeepsTheEarlierTemplate) {
    fs::path out = dir / "demo.tpe";
    const Bytes earlier{'o', 'l', 'd'};
    {
        std::ofstream f(out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(earlier.data()), std::streamsize(earlier.size()));
    }
    // Two 65536-byte placeholders cannot fit under the limit of 16384 passed here.
    test_support::LimitedRun run = test_support::runUnderFileSizeLimit(
        MAKE_TEMPLATE_PROGRAM, {out.string(), "--slots", "640x480,480x640", "--placeholder-bytes", "65536"}, 16384,
        dir / "run.log");
    ASSERT_TRUE(run.started);
    // A signal of 0 means the tool ended on its own with a message and was not killed.
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("file size limit reached"), std::string::npos) << run.output;
    // The earlier bytes are unchanged, so the new template never overwrote the old file in place.
    EXPECT_EQ(fileBytes(out), earlier);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"demo.tpe", "run.log"})) << "no temporary";
}

// The movie output may not be the template output under any spelling: the template written
// after it would replace it.
TEST_F(MakeTemplateTest, ProgramRefusesAMovieNamedLikeItsTemplate) {
    fs::create_directories(dir / "sub");
    // The same file named two ways; the second goes through sub/.. to reach it.
    for (const std::string& movie : {(dir / "t.tpe").string(), (dir / "sub" / ".." / "t.tpe").string()}) {
        SCOPED_TRACE(movie);
        platform::system::ChildProcess p;
        platform::system::ProcessOptions o;
        o.errorFile = dir / "err.txt";
        ASSERT_TRUE(
            p.start(MAKE_TEMPLATE_PROGRAM,
                    {(dir / "t.tpe").string(), "--slots", "64x48", "--placeholder-bytes", "16", "--movie", movie}, o))
            << p.error();
        EXPECT_EQ(p.wait(), 2);
        // The run is refused before any template is written.
        EXPECT_FALSE(fs::exists(dir / "t.tpe"));
    }
}

// Only a ".tpe" template has rows for a music length and a label, and scrambles its texts with
// the keys: the other kinds refuse the options with the reason instead of writing a template
// without them.
TEST_F(MakeTemplateTest, ProgramRefusesTextsAKindCannotHold) {
    // A non-empty reason means the run must fail with it, and an empty one means the run must
    // succeed.
    struct Case {
        const char* name;
        const char* option;
        const char* value;
        int exitCode;
        const char* reason;  // in the error output; empty: none expected
    } cases[] = {
        {"a.dma", "--music-length", "0:04", 2, "--music-length: a .dma template has no music length"},
        {"b.mfd", "--music-length", "", 2, "--music-length: a .mfd template has no music length"},
        {"c.dma", "--label", "Spring", 2, "--label: a .dma template has no label"},
        {"d.MFD", "--label", "Spring", 2, "--label: a .mfd template has no label"},
        {"g.dma", "--data-key", "k", 2, "--data-key: a .dma template has no scrambled texts"},
        {"h.mfd", "--template-key", "k", 2, "--template-key: a .mfd template has no scrambled texts"},
        {"e.tpe", "--music-length", "0:04", 0, ""},
        {"i.tpe", "--template-key", "k", 0, ""},
        {"f.tpe", "--label", "Spring", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name, err = dir / "err.txt";
        platform::system::ChildProcess p;
        platform::system::ProcessOptions o;
        o.errorFile = err;
        o.outputFile = dir / "out.txt";
        ASSERT_TRUE(p.start(MAKE_TEMPLATE_PROGRAM,
                            {out.string(), "--slots", "64x48", "--placeholder-bytes", "16", c.option, c.value}, o))
            << p.error();
        EXPECT_EQ(p.wait(), c.exitCode);
        std::ifstream in(err);
        const std::string said((std::istreambuf_iterator<char>(in)), {});
        if (*c.reason) {
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            // The reason must be the whole error output, a single line.
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_TRUE(said.empty()) << said;
            EXPECT_TRUE(fs::exists(out));
        }
    }
}
