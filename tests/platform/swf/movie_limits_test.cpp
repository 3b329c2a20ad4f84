// Bounds on what a movie may cost: its scripts' time and actions a frame.

#include "platform/swf/movie.h"
#include "platform/swf/script/engine.h"
#include "tests/support/swfbuild/hostile_movies.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace platform::swf;
namespace sb = swfbuild;

namespace {
using Clock = std::chrono::steady_clock;

std::shared_ptr<const Movie> load(const std::vector<uint8_t>& bytes, const Limits& limits = {}) {
    std::string error;
    auto m = Movie::load(bytes, limits, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

double rounds(script::Engine& e) {
    auto v = e.getMember(e.rootClip()->obj, "k", script::Value());
    return v.type == script::Value::Number ? v.n : -1;
}

int stopWarnings(const std::vector<std::string>& warnings) {
    int n = 0;
    for (auto& w : warnings) n += w.find("were stopped") != std::string::npos;
    return n;
}
}  // namespace

TEST(ScriptTime, ScriptsPastTheBudgetAreStoppedForGoodWithOneWarning) {
    Limits limits;
    limits.scriptMillisecondsPerFrame = 200;
    auto movie = load(sb::costlyScriptMovie(3000, 1 << 20, 10, 0), limits);
    ASSERT_TRUE(movie);
    auto begun = Clock::now();
    Timeline timeline(movie);
    for (int i = 0; i < 10; ++i) timeline.advance();
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(60));
    EXPECT_TRUE(timeline.scriptsStopped());
    EXPECT_EQ(timeline.scriptStopMessage(), "the movie's scripts ran longer than 200 ms in one frame and were stopped");
    auto warnings = timeline.scriptWarnings();
    EXPECT_EQ(stopWarnings(warnings), 1);
    EXPECT_EQ(warnings.back().rfind(timeline.scriptStopMessage(), 0), 0u) << warnings.back();
    // The frames go on without the scripts; a replay from the start does not run them again.
    EXPECT_EQ(timeline.current(), 0u);  // ten frames of ten: back at the first
    EXPECT_EQ(timeline.scriptActions(), 0u);
    timeline.seek(5);
    EXPECT_EQ(timeline.current(), 5u);
    EXPECT_EQ(timeline.scriptActions(), 0u);
    EXPECT_EQ(stopWarnings(timeline.scriptWarnings()), 0);  // the replay's engine ran nothing
    EXPECT_TRUE(timeline.scriptsStopped());
}

TEST(ScriptTime, TheMoviesScriptLimitsTagSetsTheBudget) {
    struct Case {
        uint16_t seconds;
        uint32_t expected;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, "the movie's scripts ran longer than 15 seconds in one frame and were stopped"},
        {1, 1, "the movie's scripts ran longer than 1 second in one frame and were stopped"},
        {40, 40, "the movie's scripts ran longer than 40 seconds in one frame and were stopped"},
        {65535, Movie::kMaxScriptSeconds,
         "the movie's scripts ran longer than 60 seconds in one frame and were stopped"},
    };
    for (const auto& c : cases) {
        auto movie = load(sb::costlyScriptMovie(1, 1, 1, c.seconds));
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->scriptTimeoutSeconds(), c.expected) << c.seconds;
        script::EngineLimits el;
        el.frameTime = std::chrono::seconds(c.expected ? c.expected : 15);
        script::Engine engine(movie, el);
        EXPECT_EQ(engine.stopMessage(), c.message);
    }
    // A one-second movie stops its endless loop within about that time, for good.
    auto movie = load(sb::costlyScriptMovie(1, 1, 2, 1));
    script::EngineLimits el;
    el.actionsPerFrame = 4'000'000'000u;
    el.frameTime = std::chrono::seconds(movie->scriptTimeoutSeconds());
    script::Engine engine(movie, el);
    engine.start();
    auto begun = Clock::now();
    engine.tick();
    auto took = Clock::now() - begun;
    EXPECT_TRUE(engine.scriptsStopped());
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
    double k = rounds(engine);
    engine.tick();
    EXPECT_EQ(rounds(engine), k);  // stopped for good: the next frame runs no round
    EXPECT_EQ(engine.lastFrameActions(), 0u);
}

TEST(ScriptCost, CostlyActionsCountByTheirCost) {
    // The same endless loop among few and many clips, over a short and a long text: the rounds
    // a frame's actions buy shrink with the work each round does.
    struct Case {
        int clips;
        uint32_t text;
        double most, least;  // rounds in one frame
    };
    const Case cases[] = {
        {1, 1, 400'000, 200'000},  // about 20 plain actions a round
        {4000, 1, 12'000, 5'000},  // a search among 4000 names costs 500
        {1, 1 << 20, 300, 100},    // a megabyte text pushed and searched costs about 33,000
    };
    for (const auto& c : cases) {
        auto movie = load(sb::costlyScriptMovie(c.clips, c.text, 2, 0));
        script::EngineLimits el;
        el.frameTime = std::chrono::seconds(60);
        script::Engine engine(movie, el);
        engine.start();
        double before = rounds(engine);
        engine.tick();
        double n = rounds(engine) - before;
        EXPECT_LE(n, c.most) << c.clips << " clips, text " << c.text;
        EXPECT_GE(n, c.least) << c.clips << " clips, text " << c.text;
        EXPECT_FALSE(engine.scriptsStopped());
        EXPECT_EQ(engine.lastFrameActions(), el.actionsPerFrame);
    }
}
