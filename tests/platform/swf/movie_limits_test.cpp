// Bounds on what a movie may cost: its scripts' time and actions a frame.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/timeline.h"
#include "script_asm.h"
#include "tests/support/swfbuild/hostile_movies.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::swf;
namespace sb = swfbuild;
using swfbuild::loadMovie;

namespace {
using Clock = std::chrono::steady_clock;

// The sanitizers reserve far more address space than any limit here leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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
    limits.scriptMillisecondsPerFrame = 50;
    auto movie = loadMovie(sb::costlyScriptMovie(3000, 1 << 20, 10, 0), limits);
    ASSERT_TRUE(movie);
    auto begun = Clock::now();
    Timeline timeline(movie);
    for (int i = 0; i < 10; ++i) timeline.advance();
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(60));
    EXPECT_TRUE(timeline.scriptsStopped());
    EXPECT_EQ(timeline.scriptStopMessage(), "the movie's scripts ran longer than 50 ms in one frame and were stopped");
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
        auto movie = loadMovie(sb::costlyScriptMovie(1, 1, 1, c.seconds));
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->scriptTimeoutSeconds(), c.expected) << c.seconds;
        script::EngineLimits el;
        el.frameTime = std::chrono::seconds(c.expected ? c.expected : 15);
        script::Engine engine(movie, el);
        EXPECT_EQ(engine.stopMessage(), c.message);
    }
    // A one-second movie stops its endless loop within about that time, for good.
    auto movie = loadMovie(sb::costlyScriptMovie(1, 1, 2, 1));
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
        auto movie = loadMovie(sb::costlyScriptMovie(c.clips, c.text, 2, 0));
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

namespace {
size_t pathOps(const Shape& s) {
    size_t n = 0;
    for (auto& l : s.layers)
        for (auto& p : l.fillPaths) n += p.size();
    return n;
}

size_t objects(const DisplayState& s) {
    size_t n = 0;
    for (auto& [depth, o] : s.objects) {
        (void)depth;
        n += 1 + o.beneath.size();
        if (o.children) n += objects(*o.children);
    }
    return n;
}

int warningsWith(const Movie& m, const std::string& what) {
    int n = 0;
    for (auto& w : m.warnings()) n += w.find(what) != std::string::npos;
    return n;
}
}  // namespace

TEST(MovieTotals, OutlinesPastTheMoviesEdgeTotalAreCutOrLeftOut) {
    struct Case {
        uint64_t total;
        std::vector<size_t> edges;  // of shapes 1 to 5 as read (0: left out)
    };
    const Case cases[] = {
        {1'000'000, {10'000, 10'000, 10'000, 10'000, 10'000}},  // under the total: all as they are
        {30'000, {10'000, 10'000, 10'000, 0, 0}},               // the total reached at a shape's end
        {25'000, {10'000, 10'000, 5'000, 0, 0}},                // the third one cut
    };
    auto bytes = sb::manyEdgesMovie(5, 10'000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        Limits limits;
        limits.maxMovieEdges = c.total;
        auto movie = loadMovie(bytes, limits);
        ASSERT_TRUE(movie);
        for (uint16_t id = 1; id <= 5; ++id) {
            const Shape* s = movie->shape(id);
            size_t want = c.edges[id - 1];
            if (!want) {
                EXPECT_EQ(s, nullptr) << id;
                continue;
            }
            ASSERT_NE(s, nullptr) << id;
            // In proportion to its edges read (the first shape has all its 10,000).
            EXPECT_EQ(pathOps(*s) * 10'000, pathOps(*movie->shape(1)) * want) << id;
        }
        bool over = c.total < 50'000;
        EXPECT_EQ(warningsWith(*movie, "edges in all"), over ? 1 : 0);
        EXPECT_EQ(warningsWith(*movie, "damaged"), 0);
    }
}

TEST(MovieTotals, TheStageHoldsAtMostItsObjectTotal) {
    // 30 copies of a sprite of 100 squares: 3031 objects, over a total of 1000 and under 5000.
    auto bytes = sb::manyObjectsMovie(30, 100);
    for (uint32_t total : {1000u, 5000u}) {
        SCOPED_TRACE(total);
        Limits limits;
        limits.maxStageObjects = total;
        auto movie = loadMovie(bytes, limits);
        ASSERT_TRUE(movie);
        Timeline timeline(movie);
        for (int i = 0; i < 3; ++i) {
            size_t n = objects(timeline.state());
            if (total < 3031) {
                EXPECT_LE(n, total + 1) << "frame " << i;
                EXPECT_GE(n, total / 2) << "frame " << i;  // cut, not dropped
            } else {
                EXPECT_EQ(n, 3031u) << "frame " << i;
            }
            timeline.advance();
        }
        EXPECT_EQ(warningsWith(*movie, "objects: the rest are left out"), total < 3031 ? 1 : 0);
    }
}

TEST(MovieTotals, FramesAreBoundedBySideAndPixels) {
    struct Case {
        uint64_t w, h;
    };
    const Case cases[] = {{720, 576},           {8191, 2048},  {8191, 8191}, {16384, 16384},
                          {53687091, 53687091}, {100'000, 10}, {0, 0},       {1, 70'000'000}};
    Limits limits;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto [w, h] = boundedFrameSize(c.w, c.h, limits);
        EXPECT_GE(w, 1u);
        EXPECT_GE(h, 1u);
        EXPECT_LE(w, limits.maxFrameDimension);
        EXPECT_LE(h, limits.maxFrameDimension);
        EXPECT_LE(uint64_t(w) * h, limits.maxFramePixels);
        uint64_t cw = std::max<uint64_t>(c.w, 1), ch = std::max<uint64_t>(c.h, 1);
        if (cw <= 8191 && ch <= 8191 && cw * ch <= limits.maxFramePixels) {
            EXPECT_EQ(w, cw);  // what fits is kept
            EXPECT_EQ(h, ch);
        } else {
            // Shrunk keeping its shape (to a pixel), and as large as fits.
            EXPECT_LE(w, cw);
            EXPECT_LE(h, ch);
            EXPECT_LE(std::abs(double(w) * double(ch) - double(h) * double(cw)), double(std::max(cw, ch)));
            EXPECT_TRUE(w == limits.maxFrameDimension || h == limits.maxFrameDimension ||
                        double(w) * h > 0.99 * double(limits.maxFramePixels));
        }
    }
}

// A script whose allocation fails stops the movie's scripts for good, as a time-out does, and
// says so; the program goes on (the frames still play). Run in a child process whose address
// space is limited to what it uses now and 1 GB.
TEST(ScriptMemory, AScriptThatRunsOutStopsTheScriptsNotTheProgram) {
    if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizers";
    auto movie = loadMovie(sb::memoryHungryScriptMovie(4000000, 3));
    ASSERT_TRUE(movie);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit r{};
        ::getrlimit(RLIMIT_AS, &r);
        r.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(20);
        script::EngineLimits el;
        el.actionsPerFrame = 4'000'000'000u;
        el.frameTime = std::chrono::seconds(60);
        script::Engine engine(movie, el);
        engine.start();
        if (!engine.scriptsStopped()) ::_exit(21);
        if (engine.stopMessage() != "the movie's scripts ran out of memory and were stopped") ::_exit(22);
        const auto& w = engine.warnings();
        if (w.empty() || w.back().rfind(engine.stopMessage(), 0) != 0) ::_exit(23);
        if (rounds(engine) < 1) ::_exit(24);  // arrays were made before memory ran out
        engine.tick();
        engine.tick();
        if (engine.lastFrameActions() != 0) ::_exit(25);  // stopped for good
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the program was ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {
using script_test::Asm;
using script_test::callMethod;

// s = a text of 2^(doublings + 1) bytes, "abab...".
Asm textOfDoublings(int doublings) {
    Asm a = Asm().setTo("s", Asm().s("ab"));
    for (int i = 0; i < doublings; ++i) a.setTo("s", Asm().get("s").get("s").op(Action::StringAdd));
    return a;
}

Asm newArray(int32_t length) { return Asm().i(length).i(1).s("Array").op(Action::NewObject); }
}  // namespace

// Built-ins that walk or make many elements pay for them before the work: those past the frame's
// actions or the array cap stop the script there (the frame's later actions and the next
// frame run); the same built-ins on a smaller scale run to their end.
TEST(ScriptCost, BuiltInsPayForTheElementsTheyWalkAndMake) {
    const Asm count =
        Asm().function("f", {}, Asm().get("arguments").s("length").op(Action::GetMember).op(Action::Return));
    struct Case {
        const char* what;
        Asm setup, work;
        bool stopped;
        const char* length;  // of `w` (or `w` itself when a number) when it runs to its end
    };
    const Case cases[] = {
        {"splitting 16 MB into characters", textOfDoublings(23), callMethod(Asm().get("s"), "split", {Asm().s("")}),
         true, ""},
        {"splitting 16 MB at every other character", textOfDoublings(23),
         callMethod(Asm().get("s"), "split", {Asm().s("b")}), true, ""},
        {"sorting 4,194,303 elements", Asm(), callMethod(newArray(4194303), "sort", {}), true, ""},
        {"calling with 4,194,303 arguments", count,
         callMethod(Asm().get("f"), "apply", {Asm().null(), newArray(4194303)}), true, ""},
        {"splitting 64 KB", textOfDoublings(15), callMethod(Asm().get("s"), "split", {Asm().s("b")}), false, "32769"},
        {"sorting 10,000 elements", Asm(), callMethod(newArray(10000), "sort", {}), false, "10000"},
        {"calling with 10,000 arguments", count, callMethod(Asm().get("f"), "apply", {Asm().null(), newArray(10000)}),
         false, "10000"},
    };
    for (const Case& c : cases) {
        Asm frame = Asm().code(c.setup).setTo("r", Asm().i(1)).setTo("w", c.work).setTo("r", Asm().i(2));
        sb::MovieBuilder mb(10, 10, 12, 8);
        mb.tag(12, frame.end());
        mb.showFrame();
        mb.tag(12, Asm().setTo("after", Asm().i(1)).end());
        mb.showFrame();
        script::EngineLimits el;
        el.frameTime = std::chrono::seconds(120);  // the actions decide, not the clock
        script::Engine e(loadMovie(mb.finish()), el);
        auto begun = Clock::now();
        e.start();
        const double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
        std::fprintf(stderr, "%s: %.2f s, %llu actions\n", c.what, seconds, (unsigned long long)e.lastFrameActions());
        auto var = [&](const char* name) {
            return script::toString(e, e.getMember(e.rootClip()->obj, name, script::Value()));
        };
        EXPECT_EQ(var("r"), c.stopped ? "1" : "2") << c.what;
        EXPECT_EQ(e.warnings().empty(), !c.stopped) << c.what;
        if (!c.stopped) {
            script::Value w = e.getMember(e.rootClip()->obj, "w", script::Value());
            EXPECT_EQ(script::toString(e, w.type == script::Value::Obj ? e.get(w, "length") : w), c.length) << c.what;
        }
        EXPECT_LE(e.lastFrameActions(), el.actionsPerFrame) << c.what;
        EXPECT_FALSE(e.scriptsStopped()) << c.what;
        e.tick();
        EXPECT_EQ(var("after"), "1") << c.what;
    }
}
