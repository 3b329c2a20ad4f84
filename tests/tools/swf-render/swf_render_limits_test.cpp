// swf-render on movies that cost far more than their size: bounded time, a picture, and one
// warning for what was stopped or cut.

#include "tests/support/run/run.h"
#include "tests/support/swfbuild/hostile_movies.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace ts = test_support;

namespace {
struct Folder {
    test_support::TempDir dir{"swf-render-limits"};
    const fs::path path = dir.path();
};

std::string writeMovie(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

int lines(const std::string& text, const std::string& containing) {
    int n = 0;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        n += text.substr(from, end - from).find(containing) != std::string::npos;
        from = end + 1;
    }
    return n;
}
}  // namespace

TEST(SwfRenderLimits, CostlyScriptsDrawTenFramesWithinAMinute) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    std::string movie = writeMovie(dir.path / "costly.swf", swfbuild::costlyScriptMovie(3000, 1 << 20, 10, 0));
    struct Case {
        std::vector<std::string> options;
        int stopWarnings;
    };
    const Case cases[] = {
        {{"--script-ms", "50"}, 1},  // past the budget: stopped for good, said once
        {{}, 0},                     // under 15 s a frame: each frame's loop ends at the action cap
    };
    for (const auto& c : cases) {
#if defined(ALBIX_SANITIZED)
        // Under the sanitizers a frame of 5,000,000 actions takes longer than the default budget,
        // so only the case with a budget of its own says anything there.
        if (c.options.empty()) continue;
#endif
        std::string png = (dir.path / "out.png").string();
        fs::remove(png);
        std::vector<std::string> argv{SWF_RENDER_PROGRAM, movie, png, "--frames", "10"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        auto begun = std::chrono::steady_clock::now();
        auto run = ts::runCapture(argv);
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::exists(png));
        EXPECT_EQ(lines(run.err, "warning"), c.stopWarnings) << run.err;
        EXPECT_EQ(lines(run.err,
                        "swf-render: warning: the movie's scripts ran longer than 50 ms in one frame and were stopped"),
                  c.stopWarnings)
            << run.err;
    }
}

// Movies over each of the totals, at the program's own limits: refused or cut with one warning,
// within seconds and bounded memory. One test each, so that they can run side by side.
namespace {

struct OverTotal {
    const char* name;
    std::vector<uint8_t> (*movie)();
    const char* warning;
};

const OverTotal kOverTotals[] = {
    {"ManyEdges", [] { return swfbuild::manyEdgesMovie(40, 1'000'000); }, "edges in all: the rest are left out"},
    {"ManyObjects", [] { return swfbuild::manyObjectsMovie(299, 4999); }, "objects: the rest are left out"},
    {"HugeStage", [] { return swfbuild::hugeStageMovie(1 << 30); }, "is drawn at 4095x4095"},
};

class SwfRenderOverTotals : public ::testing::TestWithParam<OverTotal> {};

}  // namespace

TEST_P(SwfRenderOverTotals, MoviesOverTheTotalsAreCutWithinSecondsAndBoundedMemory) {
    const OverTotal& c = GetParam();
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    std::string movie = writeMovie(dir.path / "big.swf", c.movie());
    std::string png = (dir.path / "out.png").string();
    std::vector<std::string> argv{SWF_RENDER_PROGRAM, movie, png, "--frames", "10"};
    auto measured = ts::runMeasured(argv);
    EXPECT_TRUE(measured.ok);
    EXPECT_LT(measured.seconds, 30.0);
    EXPECT_LT(measured.peakKiB, 1024 * 1024);  // a gigabyte
    auto run = ts::runCapture(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lines(run.err, "warning"), 1) << run.err;
    EXPECT_EQ(lines(run.err, c.warning), 1) << run.err;
    EXPECT_TRUE(fs::exists(png));
    std::printf("%s: %.1f s, %ld MiB\n", c.name, measured.seconds, measured.peakKiB / 1024);
}

INSTANTIATE_TEST_SUITE_P(SwfRenderLimits, SwfRenderOverTotals, ::testing::ValuesIn(kOverTotals),
                         [](const ::testing::TestParamInfo<OverTotal>& p) { return std::string(p.param.name); });

// The picture named as the movie, by another spelling or through a link: refused before anything
// is written, naming both; the movie stays as it was.
TEST(SwfRender, APictureNamedAsItsMovieIsRefused) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::vector<uint8_t> bytes = swfbuild::manyObjectsMovie(2, 2);
    std::string movie = writeMovie(dir.path / "m.swf", bytes);
    fs::create_directories(dir.path / "sub");
    fs::create_symlink(movie, dir.path / "link.png");
    for (const std::string& out : {movie, (dir.path / "sub/../m.swf").string(), (dir.path / "./m.swf").string(),
                                   (dir.path / "link.png").string()}) {
        SCOPED_TRACE(out);
        auto run = ts::runCapture({SWF_RENDER_PROGRAM, movie, out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(out + " is the movie " + movie), std::string::npos) << run.err;
        std::ifstream in(movie, std::ios::binary);
        std::vector<uint8_t> now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(now, bytes);
    }
    EXPECT_EQ(ts::runCapture({SWF_RENDER_PROGRAM, movie, (dir.path / "m.png").string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(dir.path / "m.png"));
}
