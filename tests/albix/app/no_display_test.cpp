// The programs started where there is no display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM):
// the converter's usage and an unattended conversion need none; every other start says so in one
// line and exits non-zero, never by Qt's abort.
#include "platform/projector/appended_movie.h"
#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace sup = support::swf;

namespace {

// Builds a 320x240 movie at 12 frames a second with a background and `frames` empty frames. The
// probe below expects "frames=5 size=320x240" from plainMovie(5).
std::vector<uint8_t> plainMovie(int frames) {
    swfbuild::MovieBuilder m(320, 240, 12);
    m.background({20, 30, 60});
    for (int f = 0; f < frames; ++f) m.showFrame();
    return m.finish();
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error.
std::string text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `code` starts at -1 so that a process that never reports a code does not look like a clean exit.
struct Ended {
    bool ended = false;
    bool normally = false;
    int code = -1;
    std::string said;  // standard output and error
};

class NoDisplay : public ::testing::Test {
protected:
    // Runs before each test. The runtime folder is made private before any run because it is
    // handed to the child as XDG_RUNTIME_DIR.
    void SetUp() override {
        dir_ = test_support::freshDir("no-display");
        fs::create_directories(dir_ / "tmp");
        ASSERT_TRUE(platform::system::ensurePrivateDir((dir_ / "runtime").string()));
    }
    // Removes the test's folder without following links out of it.
    void TearDown() override { platform::system::removeTreeNoFollow(dir_.string()); }

    // Runs the program in an environment without any display; `more` adds or takes variables.
    Ended run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& more = {}) {
        platform::system::ProcessOptions o;
        o.outputFile = dir_ / "said.txt";
        // Entries without '=' name variables the child does not get: the three display variables
        // and the two switches. Entries with '=' set a value and point the child's temporary,
        // runtime and config folders into the test's own folder.
        o.extraEnvironment = {"DISPLAY",
                              "WAYLAND_DISPLAY",
                              "QT_QPA_PLATFORM",
                              "REELCAST_EXIT_WHEN_IDLE",
                              "ALBIX_PROJECTOR_PROBE",
                              "REELCAST_NO_POWEROFF=1",
                              "TMPDIR=" + (dir_ / "tmp").string(),
                              "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                              "XDG_CONFIG_HOME=" + (dir_ / "config").string()};
        // `more` is appended after the fixed list, so a case can set again a variable the list
        // clears, as the unattended conversion does with REELCAST_EXIT_WHEN_IDLE=1.
        o.extraEnvironment.insert(o.extraEnvironment.end(), more.begin(), more.end());
        platform::system::ChildProcess p;
        Ended r;
        // EXPECT, not ASSERT: gtest's ASSERT macros only work in functions returning void.
        EXPECT_TRUE(p.start(program, args, o)) << p.error();
        // After 120 seconds the child is terminated so the test cannot hang. `ended` then stays
        // false, which expectRefused reports as waiting for a window.
        r.ended = p.waitFor(std::chrono::seconds(120));
        if (!r.ended) p.terminate();
        r.normally = p.exitedNormally();
        r.code = p.exitCode();
        // Standard output and error both go to the one file, read once the child is gone.
        r.said = text(o.outputFile);
        return r;
    }

    fs::path dir_;
};

// A start that cannot show its window: one line, a non-zero exit of its own.
void expectRefused(const Ended& r, const std::string& program) {
    // The later checks mean nothing for a process that had to be killed, so this one stops the
    // test.
    ASSERT_TRUE(r.ended) << "it waits for a window: " << r.said;
    EXPECT_TRUE(r.normally) << "it died from a signal (Qt's abort): " << r.said;
    EXPECT_NE(r.code, 0);
    // rfind(…, 0) == 0 holds only when the output starts with the prefix, for example "albix: no
    // display".
    EXPECT_EQ(r.said.rfind(program + ": no display", 0), 0u) << r.said;
    // Exactly one newline in everything printed means the refusal is a single line.
    EXPECT_EQ(std::count(r.said.begin(), r.said.end(), '\n'), 1) << r.said;
}

}  // namespace

TEST_F(NoDisplay, ConverterUsageAndUnattendedConversionNeedNone) {
    const Ended help = run(REELCAST_PROGRAM, {"--help"});
    ASSERT_TRUE(help.ended);
    EXPECT_TRUE(help.normally) << help.said;
    EXPECT_EQ(help.code, 0) << help.said;
    EXPECT_NE(help.said.find("Usage: reelcast"), std::string::npos) << help.said;

    const std::string movie = (dir_ / "show.swf").string(), music = (dir_ / "music.wav").string();
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(24)));
    ASSERT_TRUE(swfbuild::writeBytes(music, sup::wavTone(8000, 1, 3.0)));
    const fs::path out = dir_ / "show.avi";
    const Ended converted =
        run(REELCAST_PROGRAM, {"/SWF:" + movie, "/WAV:" + music, "/AVI:" + out.string(), "/StartNow"},
            {"REELCAST_EXIT_WHEN_IDLE=1"});
    ASSERT_TRUE(converted.ended) << converted.said;
    EXPECT_TRUE(converted.normally) << converted.said;
    EXPECT_EQ(converted.code, 0) << converted.said;
    const fs::path part = dir_ / "show001.avi";
    ASSERT_TRUE(fs::exists(part)) << converted.said;
    // An AVI file starts with the RIFF signature.
    EXPECT_EQ(text(part).substr(0, 4), "RIFF");
}

TEST_F(NoDisplay, EveryOtherStartSaysSoInOneLine) {
    const std::string movie = (dir_ / "show.swf").string();
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(5)));
    // A self-running album: the projector with a movie appended.
    const fs::path album = dir_ / "album";
    // The album is the projector binary with a movie and a trailer built from the movie's byte
    // count appended to it.
    fs::copy_file(PROJECTOR_PROGRAM, album);
    {
        std::vector<uint8_t> tail = plainMovie(5);
        const auto trailer = platform::projector::trailerFor(uint32_t(tail.size()));
        tail.insert(tail.end(), trailer.begin(), trailer.end());
        std::ofstream f(album, std::ios::binary | std::ios::app);
        f.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    }
    // Gives the owner read, write and execute, so the copy can be run.
    fs::permissions(album, fs::perms::owner_all);

    // `name` is the prefix expected in the message. The self-running album reports as "album", its
    // file name.
    struct Case {
        const char* why;
        std::string program, name;
        std::vector<std::string> args, more;
    } cases[] = {
        {"the converter's window", REELCAST_PROGRAM, "reelcast", {"/SWF:" + movie}, {}},
        {"the converter unattended but waiting", REELCAST_PROGRAM, "reelcast", {"/SWF:" + movie, "/StartNow"}, {}},
        {"the album program", ALBIX_PROGRAM, "albix", {}, {}},
        {"the album program on X11 without its display", ALBIX_PROGRAM, "albix", {}, {"QT_QPA_PLATFORM=xcb"}},
        {"the album program on Wayland without its display",
         ALBIX_PROGRAM,
         "albix",
         {},
         {"QT_QPA_PLATFORM=wayland", "DISPLAY=:99"}},
        {"a self-running album", album.string(), "album", {}, {}},
    };
    for (const Case& c : cases) {
        // Labels any failure inside the loop with the case's description.
        SCOPED_TRACE(c.why);
        expectRefused(run(c.program, c.args, c.more), c.name);
    }
    // The projector's probe draws off screen: it needs no display either.
    const Ended probe = run(album.string(), {}, {"ALBIX_PROJECTOR_PROBE=1"});
    ASSERT_TRUE(probe.ended);
    EXPECT_EQ(probe.code, 0) << probe.said;
    EXPECT_NE(probe.said.find("frames=5 size=320x240"), std::string::npos) << probe.said;
}
