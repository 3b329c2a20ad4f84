/*
 * Tests the command-line handling. classifyArgument sorts a single argument by its prefix into a
 * kind and a value. splitLines and joinLines turn an argument list into CRLF text and back, and
 * absoluteArguments resolves relative paths against a folder. ConverterCore::ProcessCommandLine
 * turns a whole line into at most one queued job. The fixture writes real movie files into a
 * temporary folder so the core can open them, and most cases build a fresh FakeUi and core so no
 * state carries between them.
 */
#include "reelcast/command_line.h"
#include "reelcast/converter_core.h"

#include "fakes.h"
#include "platform/system/file_util.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

using namespace reelcast;
using reelcast::fakes::FakeUi;

// The table pins the fallback: an argument that matches no known prefix counts as Output, with its
// text from the sixth character on as the value. So "/StartNowX" yields "tNowX", and "/sw" or an
// empty argument yields an empty value.
TEST(CommandLine, ArgumentKinds) {
    struct Case {
        const char* arg;
        ArgumentKind kind;
        const char* value;
    } cases[] = {
        {"/SWF:/a b/m.swf", ArgumentKind::Movie, "/a b/m.swf"},
        {"/swf:x", ArgumentKind::Movie, "x"},
        {"-sWf=/m.swf", ArgumentKind::Movie, "/m.swf"},  // first and fifth characters not examined
        {"/MP3:", ArgumentKind::Music, ""},
        {"/WAV:/s.wav", ArgumentKind::Music, "/s.wav"},
        {"/AVI:/out/m.avi", ArgumentKind::Output, "/out/m.avi"},
        {"/out:/x.avi", ArgumentKind::Output, "/x.avi"},
        {"/StartNow", ArgumentKind::StartNow, ""},
        {"/sTaRtNoW", ArgumentKind::StartNow, ""},
        {"/StartNowX", ArgumentKind::Output, "tNowX"},
        {"/sw", ArgumentKind::Output, ""},
        {"", ArgumentKind::Output, ""},
    };
    // Each expectation streams the argument, so a failing row names itself.
    for (const auto& c : cases) {
        Argument a = classifyArgument(c.arg);
        EXPECT_EQ(a.kind, c.kind) << c.arg;
        EXPECT_EQ(a.value, c.value) << c.arg;
    }
}

TEST(CommandLine, LinesAndJoin) {
    // CRLF, a lone LF and a lone CR each count as one break.
    EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // An inner empty line is kept, but a break at the very end adds no empty last line.
    EXPECT_EQ(splitLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(splitLines("").empty());
    std::vector<std::string> args{"/bin/reelcast", "/SWF:/m.swf", "/StartNow"};
    // Every line gets a CRLF, the last one included. That trailing break is why splitting the text
    // back yields exactly the original list.
    EXPECT_EQ(joinLines(args), "/bin/reelcast\r\n/SWF:/m.swf\r\n/StartNow\r\n");
    EXPECT_EQ(splitLines(joinLines(args)), args);
}

// Only Movie and Output values are joined to the folder, so "/out:o.avi" becomes
// "/out:/home/u/work/o.avi". An empty music value, an absolute path, the program name and
// /StartNow pass through unchanged.
TEST(CommandLine, RelativePathsMadeAbsolute) {
    std::vector<std::string> in{"reelcast", "/SWF:movies/a.swf", "/MP3:", "/AVI:/abs/o.avi", "/StartNow", "/out:o.avi"};
    auto out = absoluteArguments(in, "/home/u/work");
    EXPECT_EQ(out, (std::vector<std::string>{"reelcast", "/SWF:/home/u/work/movies/a.swf", "/MP3:", "/AVI:/abs/o.avi",
                                             "/StartNow", "/out:/home/u/work/o.avi"}));
}

// Of these lines, only the one with two arguments after the program name counts as handled at
// start.
TEST(CommandLine, ProcessedAtStartOnlyWithTwoArguments) {
    EXPECT_FALSE(processedAtStart({"reelcast"}));
    EXPECT_FALSE(processedAtStart({"reelcast", "/SWF:/m.swf"}));
    EXPECT_TRUE(processedAtStart({"reelcast", "/SWF:/m.swf", "/StartNow"}));
}

class ProcessCommandLineTest : public ::testing::Test {
protected:
    // The movie sits in a folder whose name has a blank, to check that such paths survive parsing.
    // bad_ exists but holds plain text, so opening it as a movie fails.
    void SetUp() override {
        dir_ = test_support::makeTempDir("reelcast-cl");
        ASSERT_FALSE(dir_.empty());
        std::filesystem::create_directories(dir_ + "/a b");
        movie_ = fakes::writeMovie(dir_ + "/a b/m.swf");
        other_ = fakes::writeMovie(dir_ + "/other.swf");
        bad_ = dir_ + "/bad.txt";
        swfbuild::writeBytes(bad_, std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }

    std::string dir_, movie_, other_, bad_;
};

// Each row gives a line and the expected outcome: one job or none, its state, movie, music and
// output paths, and the single message shown if any. /StartNow is what makes a job Waiting rather
// than Stopped.
TEST_F(ProcessCommandLineTest, Grammar) {
    struct Expect {
        bool job;
        JobState state;
        std::string file, music, avi, message;
    };
    struct Case {
        std::vector<std::string> args;
        Expect e;
    } cases[] = {
        // The export dialog's form, with blanks in the movie's folder.
        {{"reelcast", "/SWF:" + movie_, "/MP3:", "/AVI:" + dir_ + "/m.avi", "/StartNow"},
         {true, JobState::Waiting, movie_, "", dir_ + "/m.avi", ""}},
        // One argument after the program (a hand-over): a Stopped job.
        {{"reelcast", "/SWF:" + movie_}, {true, JobState::Stopped, movie_, "", "", ""}},
        {{"reelcast", "/sTaRtNoW", "-swf=" + movie_}, {true, JobState::Waiting, movie_, "", "", ""}},
        {{"reelcast", "/SWF:" + movie_, "/wav:/m/song.wav", "/out:/x/y.avi"},
         {true, JobState::Stopped, movie_, "/m/song.wav", "/x/y.avi", ""}},
        // A later argument of the same kind wins.
        {{"reelcast", "/SWF:" + movie_, "/AVI:/one.avi", "/SWF:" + other_, "/AVI:/two.avi", "/MP3:/a.mp3", "/MP3:"},
         {true, JobState::Stopped, other_, "", "/two.avi", ""}},
        // A movie that is no SWF, or is missing, says so and drops the line: no job, whatever
        // came before it or follows it, a good movie included.
        {{"reelcast", "/SWF:" + movie_, "/SWF:" + bad_, "/StartNow", "/AVI:/o/b.avi"},
         {false, JobState::Stopped, "", "", "", "无法打开SWF: " + bad_}},
        {{"reelcast", "/SWF:" + dir_ + "/gone.swf", "/StartNow"},
         {false, JobState::Stopped, "", "", "", "无法打开SWF: " + dir_ + "/gone.swf"}},
        {{"reelcast", "/SWF:" + bad_, "/SWF:" + other_, "/StartNow"},
         {false, JobState::Stopped, "", "", "", "无法打开SWF: " + bad_}},
        // Only the first bad movie is read and named.
        {{"reelcast", "/SWF:" + bad_, "/SWF:" + dir_ + "/gone.swf"},
         {false, JobState::Stopped, "", "", "", "无法打开SWF: " + bad_}},
        {{"reelcast", "/SWF:", "/StartNow"}, {false, JobState::Stopped, "", "", "", "无法打开SWF: "}},
        // No movie: no job.
        {{"reelcast", "/AVI:/x.avi", "/StartNow"}, {false, JobState::Stopped, "", "", "", ""}},
        {{"reelcast"}, {false, JobState::Stopped, "", "", "", ""}},
    };
    for (const auto& c : cases) {
        FakeUi ui;
        ConverterCore core(ui, nullptr, dir_);
        core.ProcessCommandLine(c.args);
        std::string label = joinLines(c.args);
        // ui.fronts must be exactly 1 for every line, including lines that add no job or only show
        // a message.
        EXPECT_EQ(ui.fronts, 1) << label;
        ASSERT_EQ(core.Jobs.Count(), c.e.job ? 1 : 0) << label;
        EXPECT_EQ(ui.rows.size(), c.e.job ? 1u : 0u) << label;
        EXPECT_TRUE(ui.ended.empty()) << label;  // nothing ran, nothing failed
        if (c.e.message.empty()) EXPECT_TRUE(ui.messages.empty()) << label;
        else EXPECT_EQ(ui.messages, std::vector<std::string>{c.e.message}) << label;
        // Rows that expect no job have no job fields left to check.
        if (!c.e.job) continue;
        const TSWFFile& job = *core.Jobs.item(0);
        EXPECT_EQ(job.State, c.e.state) << label;
        EXPECT_EQ(job.FileName(), c.e.file) << label;
        EXPECT_EQ(job.MusicFileName, c.e.music) << label;
        EXPECT_EQ(job.AVIFileName, c.e.avi) << label;
        ASSERT_EQ(ui.rows.size(), 1u);
        // The row caption is the movie's file name alone, e.g. "m.swf" for the movie under "a b".
        EXPECT_EQ(ui.rows[0].caption, std::filesystem::path(c.e.file).filename().string());
    }
}

// One core receives three lines. The bad line adds no job and changes neither neighbour: the first
// job stays Waiting, the third is added Stopped, and the only message shown is the one about the
// bad movie.
TEST_F(ProcessCommandLineTest, BadMovieLeavesOtherJobsAlone) {
    FakeUi ui;
    ConverterCore core(ui, nullptr, dir_);
    core.ProcessCommandLine({"reelcast", "/SWF:" + movie_, "/StartNow"});
    core.ProcessCommandLine({"reelcast", "/SWF:" + bad_, "/StartNow"});
    core.ProcessCommandLine({"reelcast", "/SWF:" + other_});
    ASSERT_EQ(core.Jobs.Count(), 2);
    EXPECT_EQ(core.Jobs.item(0)->FileName(), movie_);
    EXPECT_EQ(core.Jobs.item(0)->State, JobState::Waiting);
    EXPECT_EQ(core.Jobs.item(1)->FileName(), other_);
    EXPECT_EQ(core.Jobs.item(1)->State, JobState::Stopped);
    EXPECT_EQ(ui.messages.size(), 1u);
}
