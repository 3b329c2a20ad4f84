// swf-render --trace: the lines a scripted movie's trace calls print, written to their own file
// beside the picture, in the order printed.

#include "tests/support/run/run.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
namespace ts = test_support;

namespace {
fs::path caseDir(const char* name) { return fs::path(ALBIX_SHARED_DIR) / "fixtures/swf/trace-cases" / name; }

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(SwfRenderTrace, WritesTheLinesTheMovieTraced) {
    ts::TempDir out{"swf-render-trace"};
    ASSERT_FALSE(out.path().empty());
    // One frame (no frame moved on), several frames, and a movie whose lines hold line breaks
    // and undefined values.
    struct Case {
        const char* name;
        const char* frames;
    };
    for (const Case c : {Case{"trace", "0"}, Case{"looping", "5"}, Case{"undefined_to_string_swf6", "0"}}) {
        SCOPED_TRACE(c.name);
        const fs::path trace = out.path() / "trace.txt";
        ts::RunOutput run =
            ts::runCapture({SWF_RENDER_PROGRAM, (caseDir(c.name) / "test.swf").string(),
                            (out.path() / "out.png").string(), "--frames", c.frames, "--trace", trace.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readAll(trace), readAll(caseDir(c.name) / "output.txt"));
        EXPECT_TRUE(fs::exists(out.path() / "out.png"));
        fs::remove(trace);
    }
}

TEST(SwfRenderTrace, RefusesATraceFileThatIsThePictureOrTheMovie) {
    ts::TempDir out{"swf-render-trace"};
    ASSERT_FALSE(out.path().empty());
    const fs::path movie = out.path() / "movie.swf";
    fs::copy_file(caseDir("trace") / "test.swf", movie);
    const std::string before = readAll(movie);
    const std::string png = (out.path() / "out.png").string();
    for (const std::string& target : {png, movie.string()}) {
        ts::RunOutput run = ts::runCapture({SWF_RENDER_PROGRAM, movie.string(), png, "--trace", target});
        EXPECT_NE(run.exitCode, 0);
    }
    EXPECT_EQ(readAll(movie), before);
    EXPECT_FALSE(fs::exists(png));
}
