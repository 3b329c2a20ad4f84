// The timeline script subset: what each action does to its timeline, and movies whose frames
// stop, jump and loop by script, played and sought.

#include "platform/swf/actions/timeline_actions.h"
#include "platform/swf/script/timeline.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <gtest/gtest.h>

using namespace platform::swf;
namespace sb = swfbuild;
using script::Action;
using swfbuild::loadMovie;
using swfbuild::solid;

namespace {
using Bytes = std::vector<uint8_t>;

// A record with a body: code, 16-bit length, body.
Bytes rec(Action code, const Bytes& body) {
    // Lays out the record as one code byte, then a two-byte length with the low byte first, then
    // the body; a GotoFrame with body {3, 0} becomes code, 2, 0, 3, 0.
    Bytes b(3 + body.size());
    b[0] = uint8_t(code);
    b[1] = uint8_t(body.size());
    // The high byte of the length; every body built in these tests is shorter than 256 bytes, so
    // this byte is zero here.
    b[2] = uint8_t(body.size() >> 8);
    std::copy(body.begin(), body.end(), b.begin() + 3);
    return b;
}
// Joins the parts in the order given, so a list reads as its records one after another.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes pushInt(int32_t v) {
    // A type byte of 7, then the value's four bytes with the low byte first; pushInt(5) gives
    // Push, 5, 0, 7, 5, 0, 0, 0, eight bytes in all, which is the size the jump and function cases
    // below depend on.
    return rec(Action::Push, {7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
Bytes pushString(const std::string& s) {
    // The body opens with a zero type byte, and the text follows with a terminating zero, so
    // pushString("12") has the body 0, '1', '2', 0; the empty string still gets both zeros.
    Bytes body{0};
    body.insert(body.end(), s.begin(), s.end());
    body.push_back(0);
    return rec(Action::Push, body);
}
// The single zero byte put after the records of most lists built here.
const Bytes kEnd{0};

}  // namespace

// Each case runs one list on fresh Effects and checks all four fields; a field left empty in a
// case must stay unset, so a lone Stop sets playing to false and nothing else.
TEST(Script, EachActionAsksWhatItShould) {
    struct Case {
        const char* what;
        Bytes actions;
        std::optional<bool> playing;
        std::optional<uint32_t> frame;
        std::optional<std::string> label;
        std::optional<int32_t> relative;
    };
    // The pool body is a count of 2 in two bytes, then the null-terminated texts "a" and "end";
    // the Push {8, 1} in the label case below picks entry 1, so the label is "end".
    Bytes pool = rec(Action::ConstantPool, {2, 0, 'a', 0, 'e', 'n', 'd', 0});
    // Worked cases: pushing 5 with flags 1 plays from frame 4, since the number counts from 1.
    // Flags 2 reads a two-byte bias of 10, so 2 becomes 1 + 10 = 11. "/clip:7" uses the 7 after
    // the colon, giving 6. In the cut-off case GotoFrame claims 9 body bytes with only 1 left, so
    // only the Play before it takes effect.
    const Case cases[] = {
        {"stop", cat({{code(Action::Stop)}, kEnd}), false, {}, {}, {}},
        {"stop then play", cat({{code(Action::Stop), code(Action::Play)}, kEnd}), true, {}, {}, {}},
        {"goto frame 3 and stop", cat({rec(Action::GotoFrame, {3, 0}), {code(Action::Stop)}, kEnd}), false, 3u, {}, {}},
        {"goto label", cat({rec(Action::GoToLabel, {'l', 'o', 'o', 'p', 0}), kEnd}), {}, {}, "loop", {}},
        {"next frame stops there", cat({{code(Action::NextFrame)}, kEnd}), false, {}, {}, 1},
        {"previous frame", cat({{code(Action::PreviousFrame)}, kEnd}), false, {}, {}, -1},
        {"goto2 number counts from 1, play flag",
         cat({pushInt(5), rec(Action::GotoFrame2, {1}), kEnd}),
         true,
         4u,
         {},
         {}},
        {"goto2 with scene bias, stop",
         cat({pushInt(2), rec(Action::GotoFrame2, {2, 10, 0}), kEnd}),
         false,
         11u,
         {},
         {}},
        {"goto2 label from the constant pool",
         cat({pool, rec(Action::Push, {8, 1}), rec(Action::GotoFrame2, {0}), kEnd}),
         false,
         {},
         "end",
         {}},
        {"goto2 numeric text with a target",
         cat({pushString("/clip:7"), rec(Action::GotoFrame2, {1}), kEnd}),
         true,
         6u,
         {},
         {}},
        {"goto2 on an empty stack goes nowhere", cat({rec(Action::GotoFrame2, {1}), kEnd}), true, {}, {}, {}},
        {"other actions are stepped over",
         cat({{code(Action::Add), code(Action::Trace)},
              rec(Action::GetURL, {'u', 0, 't', 0}),
              {code(Action::Stop)},
              kEnd}),
         false,
         {},
         {},
         {}},
        {"a record cut off ends the list",
         Bytes{code(Action::Play), code(Action::GotoFrame), 9, 0, 1},
         true,
         {},
         {},
         {}},
        {"nothing after End runs", Bytes{code(Action::End), code(Action::Stop)}, {}, {}, {}, {}},
    };
    // A budget of 100 is more than any case reads, so none may be reported as truncated.
    for (auto& c : cases) {
        script::Effects fx;
        uint32_t budget = 100;
        script::run(c.actions, fx, budget);
        EXPECT_EQ(fx.playing, c.playing) << c.what;
        EXPECT_EQ(fx.gotoFrame, c.frame) << c.what;
        EXPECT_EQ(fx.gotoLabel, c.label) << c.what;
        EXPECT_EQ(fx.gotoRelative, c.relative) << c.what;
        EXPECT_FALSE(fx.truncated) << c.what;
    }
}

TEST(Script, BudgetEndsLongLists) {
    // 5,000 Play records and a final Stop, far more than the budget of 1,000 below.
    Bytes many(5000, code(Action::Play));
    many.push_back(code(Action::Stop));
    script::Effects fx;
    uint32_t budget = 1000;
    // Reading stops once the 1,000 records are spent. That leaves budget at 0 and marks the result
    // truncated, while the Plays already read keep playing true.
    script::run(many, fx, budget);
    EXPECT_TRUE(fx.truncated);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(fx.playing, true);  // the Stop at the end was never reached
}

// What the replay's subset keeps apart from the full engine: it carries out its own actions only
// and steps over the rest (so their values stay on its stack), its stack holds 1,024 values, a
// frame given as text is read as a number where it is one, and stepping to the next or previous
// frame is recorded as a step that the caller applies after the script.
TEST(Script, SubsetStackCapAndFrameTextsKeepTheirOwnRules) {
    struct Case {
        const char* what;
        Bytes actions;
        std::optional<uint32_t> frame;
        std::optional<std::string> label;
    };
    // Wraps one pushed value in GotoFrame2 with a flag byte of 0 and closes the list, so each case
    // varies only the value.
    auto goto2 = [](const Bytes& value) { return cat({value, rec(Action::GotoFrame2, {0}), kEnd}); };
    Bytes deep;  // 1,100 values, each its own number: the ones past the cap are dropped
    // Rebuilds deep by joining, pushing 0 to 1099. The top value that survives the cap is 1023,
    // which counts from 1 and gives the expected 1022. After a Pop drops 1023, pushing 5000 fits
    // and gives 4999.
    for (int i = 0; i < 1100; ++i) deep = cat({deep, pushInt(i)});
    // The Jump offset of 8, and the code size of 8 that ends the DefineFunction body, both equal
    // one pushInt record, so each would cover exactly the Push after it. Reading on in line leaves
    // 4 or 6 on top, giving frames 3 and 5. "a:b:3" keeps only the 3 after the last colon, giving
    // 2, and "1e99" is held to 4294967295, the largest 32-bit value.
    const Case cases[] = {
        // Add is stepped over: 3 stays on top, not the sum.
        {"arithmetic is stepped over",
         cat({pushInt(2), pushInt(3), {code(Action::Add)}, rec(Action::GotoFrame2, {0}), kEnd}),
         2u,
         {}},
        // A jump over a Push, and a function whose body is one: the Push runs in line either way.
        {"jumps are stepped over",
         cat({pushInt(9), rec(Action::Jump, {8, 0}), pushInt(4), rec(Action::GotoFrame2, {0}), kEnd}),
         3u,
         {}},
        {"a function's body runs in line",
         cat({rec(Action::DefineFunction, {0, 0, 0, 8, 0}), pushInt(6), rec(Action::GotoFrame2, {0}), kEnd}),
         5u,
         {}},
        {"the stack keeps its first 1,024 values", cat({deep, rec(Action::GotoFrame2, {0}), kEnd}), 1022u, {}},
        {"a value popped makes room again",
         cat({deep, {code(Action::Pop)}, pushInt(5000), rec(Action::GotoFrame2, {0}), kEnd}),
         4999u,
         {}},
        {"a register reads as undefined: no jump", goto2(rec(Action::Push, {4, 0})), {}, {}},
        {"true counts as 1", goto2(rec(Action::Push, {5, 1})), 0u, {}},
        {"a number below 1 is the first frame", goto2(pushInt(-3)), 0u, {}},
        {"a fraction is cut down", goto2(rec(Action::Push, {6, 0, 0, 0x0C, 0x40, 0, 0, 0, 0})), 2u, {}},  // 3.5
        {"a huge number is the last frame there is", goto2(pushString("1e99")), 4294967295u, {}},
        {"numeric text", goto2(pushString("12")), 11u, {}},
        {"leading space is read", goto2(pushString(" 5")), 4u, {}},
        {"an exponent is read", goto2(pushString("1e3")), 999u, {}},
        {"hexadecimal is read", goto2(pushString("0x10")), 15u, {}},
        {"the frame part after the last colon", goto2(pushString("a:b:3")), 2u, {}},
        {"trailing text makes a label", goto2(pushString("5 ")), {}, "5 "},
        {"empty text is a label", goto2(pushString("")), {}, ""},
        {"an empty frame part is a label", goto2(pushString("clip:")), {}, ""},
        {"text that reads as no number: no jump", goto2(pushString("nan")), {}, {}},
        {"infinity: no jump", goto2(pushString("inf")), {}, {}},
    };
    // The budget of 5,000 covers the more than 1,100 records of the deep cases, and since no case
    // steps a frame, gotoRelative must stay empty throughout.
    for (auto& c : cases) {
        script::Effects fx;
        uint32_t budget = 5000;
        script::run(c.actions, fx, budget);
        EXPECT_EQ(fx.gotoFrame, c.frame) << c.what;
        EXPECT_EQ(fx.gotoLabel, c.label) << c.what;
        EXPECT_FALSE(fx.gotoRelative) << c.what;
        EXPECT_FALSE(fx.truncated) << c.what;
    }
}

// One frame's lists run in order on one Effects and one budget, and each later jump, label or step
// replaces the target before it instead of adding to it.
TEST(Script, StepsAndJumpsReplaceEachOtherAcrossAFramesLists) {
    struct Case {
        const char* what;
        std::vector<Bytes> lists;  // one frame's action lists, sharing their effects
        std::optional<bool> playing;
        std::optional<uint32_t> frame;
        std::optional<std::string> label;
        std::optional<int32_t> relative;
    };
    // Single-action lists, each closed by the zero byte.
    const Bytes next{code(Action::NextFrame), 0}, previous{code(Action::PreviousFrame), 0}, play{code(Action::Play), 0};
    const Bytes gotoFour = cat({rec(Action::GotoFrame, {4, 0}), kEnd});
    const Bytes gotoLabel = cat({rec(Action::GoToLabel, {'x', 0}), kEnd});
    // Traces: next after gotoFour ends with relative 1 and no frame, and the step stops play. A
    // computed jump of 2 with flags 1 after previous leaves frame 1 and playing true. "inf" gives
    // no target but still clears the earlier step. A GotoFrame whose body has one byte is not
    // applied, so the step of 1 stays.
    const Case cases[] = {
        {"a step after a jump replaces it and stops", {gotoFour, next}, false, {}, {}, 1},
        {"a jump after a step replaces it", {previous, gotoFour}, false, 4u, {}, {}},
        {"a label after a step replaces it", {next, gotoLabel}, false, {}, "x", {}},
        {"play after a step plays on from there", {next, play}, true, {}, {}, 1},
        {"two steps are not added up", {next, next}, false, {}, {}, 1},
        {"a computed jump replaces a step",
         {previous, cat({pushInt(2), rec(Action::GotoFrame2, {1}), kEnd})},
         true,
         1u,
         {},
         {}},
        {"a computed jump that goes nowhere still clears the step",
         {next, cat({pushString("inf"), rec(Action::GotoFrame2, {0}), kEnd})},
         false,
         {},
         {},
         {}},
        {"a short GotoFrame is stepped over", {next, cat({rec(Action::GotoFrame, {4}), kEnd})}, false, {}, {}, 1},
    };
    for (auto& c : cases) {
        script::Effects fx;
        uint32_t budget = 100;
        // Effects and budget carry over from one list to the next, as for a frame that holds
        // several action lists.
        for (auto& l : c.lists) script::run(l, fx, budget);
        EXPECT_EQ(fx.playing, c.playing) << c.what;
        EXPECT_EQ(fx.gotoFrame, c.frame) << c.what;
        EXPECT_EQ(fx.gotoLabel, c.label) << c.what;
        EXPECT_EQ(fx.gotoRelative, c.relative) << c.what;
    }
}

TEST(Script, BudgetCountsTheRecordsRead) {
    struct Case {
        const char* what;
        Bytes actions;
        uint32_t budget;
        bool truncated;
        uint32_t left;
        std::optional<bool> playing;
    };
    // Each record read costs one, whether it runs or is stepped over, while End and a record cut
    // short cost nothing. With budget 2, Stop and Play use both, so left is 0 and nothing is
    // truncated. With budget 1 the Play goes unread, so the run is truncated with playing false.
    // With no budget, a list of only End is not truncated but one with a Stop is. Budget 10 less
    // one Play leaves 9.
    const Case cases[] = {
        {"exactly enough", Bytes{code(Action::Stop), code(Action::Play), code(Action::End)}, 2, false, 0, true},
        {"the End action costs nothing", Bytes{code(Action::Stop), code(Action::End), code(Action::Play)}, 1, false, 0,
         false},
        {"nor does a record cut off", Bytes{code(Action::Stop), code(Action::GotoFrame), 2, 0, 1}, 1, false, 0, false},
        {"one short", Bytes{code(Action::Stop), code(Action::Play), code(Action::End)}, 1, true, 0, false},
        {"none left", Bytes{code(Action::Stop), code(Action::End)}, 0, true, 0, {}},
        {"none left and nothing to run", Bytes{code(Action::End)}, 0, false, 0, {}},
        {"actions stepped over count too",
         Bytes{code(Action::Add), code(Action::Subtract), code(Action::Stop), code(Action::End)},
         2,
         true,
         0,
         {}},
        {"what is left", Bytes{code(Action::Play), code(Action::End)}, 10, false, 9, true},
    };
    for (auto& c : cases) {
        script::Effects fx;
        uint32_t budget = c.budget;
        script::run(c.actions, fx, budget);
        EXPECT_EQ(fx.truncated, c.truncated) << c.what;
        EXPECT_EQ(budget, c.left) << c.what;
        EXPECT_EQ(fx.playing, c.playing) << c.what;
    }
    // A frame's lists share the budget: the second one finds it spent.
    script::Effects fx;
    // The first run spends the only unit on Stop, so the second list's Play is never read; this
    // marks the shared effects truncated and leaves playing false.
    uint32_t budget = 1;
    script::run(Bytes{code(Action::Stop), code(Action::End)}, fx, budget);
    script::run(Bytes{code(Action::Play), code(Action::End)}, fx, budget);
    EXPECT_TRUE(fx.truncated);
    EXPECT_EQ(fx.playing, false);
}

TEST(Script, SummaryListsCodesOfTimelinesAndSprites) {
    sb::MovieBuilder inner(1, 1);
    inner.tag(12, cat({{code(Action::Stop)}, kEnd}));
    inner.showFrame();
    sb::MovieBuilder mb(10, 10);
    mb.sprite(1, inner);
    mb.tag(12, cat({pushInt(1), rec(Action::GotoFrame2, {0}), kEnd}));
    mb.showFrame();
    Bytes file = mb.finish();
    auto s = script::summarizeScripts(file);
    // The sprite's codes come before the main timeline's, and the closing zero byte of each list
    // is not listed.
    EXPECT_EQ(s.codes, (Bytes{code(Action::Stop), code(Action::Push), code(Action::GotoFrame2)}));
    EXPECT_TRUE(s.timelineSubsetOnly());
    // Adds a frame to the same builder; finish is called again below, so the later summaries still
    // include the earlier frames.
    mb.tag(12, cat({{code(Action::GetVariable)}, kEnd}));  // outside the subset
    mb.showFrame();
    s = script::summarizeScripts(mb.finish());
    EXPECT_FALSE(s.timelineSubsetOnly());
    // A list under tag 59, with two bytes ahead of its actions, sets initActions; no frame is
    // shown after it.
    mb.tag(59, cat({{1, 0, code(Action::Play)}, kEnd}));
    s = script::summarizeScripts(mb.finish());
    EXPECT_TRUE(s.initActions);
}

// Frames 0..5; frame 3 stops the main timeline.
TEST(ScriptedMovie, StopHoldsTheMainTimelineAndSeekingStillReachesEveryFrame) {
    // One rectangle moved right by 10 each frame, so frame f has tx = f * 10 and each seek can be
    // checked by position.
    sb::MovieBuilder mb(100, 100);
    mb.rectangle(1, 0, 0, 100, 100, solid(255, 0, 0));
    for (int f = 0; f < 6; ++f) {
        if (f == 0) mb.place(1, 1);
        else mb.move(1, {1, 0, 0, 1, f * 10, 0});
        if (f == 3) mb.tag(12, cat({{code(Action::Stop)}, kEnd}));
        mb.showFrame();
    }
    auto m = loadMovie(mb.finish());
    Timeline t(m);
    // Ten advances would pass the last frame, but the Stop on frame 3 halts the timeline there.
    for (int i = 0; i < 10; ++i) t.advance();
    EXPECT_EQ(t.current(), 3u);
    EXPECT_FALSE(t.playing());
    // The host positions frame by frame regardless of the script.
    for (uint32_t f = 0; f < 6; ++f) {
        // Seeking lands on frames 4 and 5 too, past the Stop, and shows their positions.
        t.seek(f);
        EXPECT_EQ(t.current(), f);
        EXPECT_EQ(t.state().objects.at(1).matrix.tx, f * 10.0) << f;
    }
    // After seek(2) and play, the first advance reaches 3 and its Stop runs again; the second
    // advance then does not move the stopped timeline.
    t.seek(2);
    t.play();
    t.advance();
    t.advance();
    EXPECT_EQ(t.current(), 3u);  // stops again on the frame with the script
    // After play, advancing moves off frame 3 to 4; the Stop there does not hold it a second time.
    t.play();
    t.advance();
    EXPECT_EQ(t.current(), 4u);
}

// Frame 4 jumps back to the label of frame 1; frame 5 is never played.
TEST(ScriptedMovie, JumpsToLabelsLoopThePlay) {
    // No graphics: only the label on frame 1 and the GoToLabel on frame 4 matter.
    sb::MovieBuilder mb(100, 100);
    for (int f = 0; f < 6; ++f) {
        if (f == 1) mb.label("again");
        if (f == 4) mb.tag(12, cat({rec(Action::GoToLabel, {'a', 'g', 'a', 'i', 'n', 0}), kEnd}));
        mb.showFrame();
    }
    auto m = loadMovie(mb.finish());
    Timeline t(m);
    std::vector<uint32_t> seen;
    // From frame 0, three advances reach 3. The fourth enters frame 4, whose script sends play to
    // "again", so current reads 1 and frame 4 is never reported.
    for (int i = 0; i < 9; ++i) {
        t.advance();
        seen.push_back(t.current());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    // Jumping to the start of the movie from its own first frame does not spin.
    sb::MovieBuilder self(10, 10);
    self.tag(12, cat({rec(Action::GotoFrame, {0, 0}), {code(Action::Play)}, kEnd}));
    self.showFrame();
    self.showFrame();
    Timeline u(loadMovie(self.finish()));
    // The first advance reaches frame 1, and the second comes back to frame 0, whose jump to
    // itself must settle there instead of repeating.
    u.advance();
    u.advance();
    EXPECT_EQ(u.current(), 0u);
}

// A sprite of four frames that stops itself at its frame 2; another that jumps from 3 to 1.
TEST(ScriptedMovie, SpritesFollowTheirOwnScriptsAndSeekingMatchesPlaying) {
    // One rectangle gives both sprites their content; it moves 100 to the right per sprite frame.
    sb::MovieBuilder mb(100, 100);
    mb.rectangle(1, 0, 0, 100, 100, solid(0, 255, 0));
    sb::MovieBuilder stopper(1, 1), looper(1, 1);
    for (int f = 0; f < 4; ++f) {
        if (f == 0) {
            stopper.place(1, 1);
            looper.place(1, 1);
        } else {
            stopper.move(1, {1, 0, 0, 1, f * 100, 0});
            looper.move(1, {1, 0, 0, 1, f * 100, 0});
        }
        if (f == 2) stopper.tag(12, cat({{code(Action::Stop)}, kEnd}));
        // Pushes 2 with flags 1: the frame counts from 1, so this is sprite frame 1, and play goes
        // on.
        if (f == 3) looper.tag(12, cat({pushInt(2), rec(Action::GotoFrame2, {1}), kEnd}));
        stopper.showFrame();
        looper.showFrame();
    }
    // The place calls below put the stopper at depth 1 and the looper at depth 2; these are the
    // keys read from objects in the loop.
    mb.sprite(2, stopper);
    mb.sprite(3, looper);
    mb.place(1, 2);
    mb.place(2, 3);
    // Forty main frames, so the looper's cycle repeats many times after its first pass.
    for (int f = 0; f < 40; ++f) mb.showFrame();
    auto m = loadMovie(mb.finish());
    Timeline t(m);
    // Entering sprite frame 3 runs its jump, so after 2 the next frame shown is 1.
    const uint32_t looperFrames[] = {0, 1, 2, 1, 2, 1, 2};  // 3 jumps to 1 at once
    for (uint32_t f = 0; f < 40; ++f) {
        if (f > 0) t.advance();
        const DisplayState& s = t.state();
        // The stopper's frame climbs to 2 and holds there; its children report playing only before
        // that.
        EXPECT_EQ(s.objects.at(1).spriteFrame, std::min<uint32_t>(f, 2)) << f;
        EXPECT_EQ(s.objects.at(1).children->playing, f < 2) << f;
        // Past index 6 the pattern alternates 1 and 2: f = 7 gives index 5 + 0 = 5, value 1, and f
        // = 8 gives index 6, value 2.
        EXPECT_EQ(s.objects.at(2).spriteFrame, looperFrames[f < 7 ? f : 5 + (f - 5) % 2]) << f;
        // Seeking to the frame from anywhere gives the same display list.
        EXPECT_EQ(m->stateAt(f), s) << f;
    }
    // Seeking back from 37 to 5 must give the same state as computing frame 5 directly.
    Timeline back(m);
    back.seek(37);
    back.seek(5);
    EXPECT_EQ(back.state(), m->stateAt(5));
}
