// The timeline script subset: what each action does to its timeline, and movies whose frames
// stop, jump and loop by script, played and sought.

#include "platform/swf/movie.h"
#include "platform/swf/script/timeline_actions.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <gtest/gtest.h>

using namespace platform::swf;
namespace sb = swfbuild;
namespace op = script::op;

namespace {
using Bytes = std::vector<uint8_t>;

// A record with a body: code, 16-bit length, body.
Bytes rec(uint8_t code, const Bytes& body) {
    Bytes b(3 + body.size());
    b[0] = code;
    b[1] = uint8_t(body.size());
    b[2] = uint8_t(body.size() >> 8);
    std::copy(body.begin(), body.end(), b.begin() + 3);
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes pushInt(int32_t v) { return rec(op::Push, {7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
Bytes pushString(const std::string& s) {
    Bytes body{0};
    body.insert(body.end(), s.begin(), s.end());
    body.push_back(0);
    return rec(op::Push, body);
}
const Bytes kEnd{0};

std::shared_ptr<const Movie> load(const Bytes& bytes) {
    std::string error;
    auto m = Movie::load(bytes, {}, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

sb::Fill solid(uint8_t r, uint8_t g, uint8_t b) {
    sb::Fill f;
    f.color = {r, g, b, 255};
    return f;
}
}  // namespace

TEST(Script, EachActionAsksWhatItShould) {
    struct Case {
        const char* what;
        Bytes actions;
        std::optional<bool> playing;
        std::optional<uint32_t> frame;
        std::optional<std::string> label;
        std::optional<int32_t> relative;
    };
    Bytes pool = rec(op::ConstantPool, {2, 0, 'a', 0, 'e', 'n', 'd', 0});
    const Case cases[] = {
        {"stop", cat({{op::Stop}, kEnd}), false, {}, {}, {}},
        {"stop then play", cat({{op::Stop, op::Play}, kEnd}), true, {}, {}, {}},
        {"goto frame 3 and stop", cat({rec(op::GotoFrame, {3, 0}), {op::Stop}, kEnd}), false, 3u, {}, {}},
        {"goto label", cat({rec(op::GoToLabel, {'l', 'o', 'o', 'p', 0}), kEnd}), {}, {}, "loop", {}},
        {"next frame stops there", cat({{op::NextFrame}, kEnd}), false, {}, {}, 1},
        {"previous frame", cat({{op::PreviousFrame}, kEnd}), false, {}, {}, -1},
        {"goto2 number counts from 1, play flag", cat({pushInt(5), rec(op::GotoFrame2, {1}), kEnd}), true, 4u, {}, {}},
        {"goto2 with scene bias, stop", cat({pushInt(2), rec(op::GotoFrame2, {2, 10, 0}), kEnd}), false, 11u, {}, {}},
        {"goto2 label from the constant pool",
         cat({pool, rec(op::Push, {8, 1}), rec(op::GotoFrame2, {0}), kEnd}),
         false,
         {},
         "end",
         {}},
        {"goto2 numeric text with a target",
         cat({pushString("/clip:7"), rec(op::GotoFrame2, {1}), kEnd}),
         true,
         6u,
         {},
         {}},
        {"goto2 on an empty stack goes nowhere", cat({rec(op::GotoFrame2, {1}), kEnd}), true, {}, {}, {}},
        {"other actions are stepped over",
         cat({{0x0A, 0x26}, rec(0x83, {'u', 0, 't', 0}), {op::Stop}, kEnd}),
         false,
         {},
         {},
         {}},
        {"a record cut off ends the list", Bytes{op::Play, op::GotoFrame, 9, 0, 1}, true, {}, {}, {}},
        {"nothing after End runs", Bytes{op::End, op::Stop}, {}, {}, {}, {}},
    };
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
    Bytes many(5000, op::Play);
    many.push_back(op::Stop);
    script::Effects fx;
    uint32_t budget = 1000;
    script::run(many, fx, budget);
    EXPECT_TRUE(fx.truncated);
    EXPECT_EQ(budget, 0u);
    EXPECT_EQ(fx.playing, true);  // the Stop at the end was never reached
}

TEST(Script, SummaryListsCodesOfTimelinesAndSprites) {
    sb::MovieBuilder inner(1, 1);
    inner.tag(12, cat({{op::Stop}, kEnd}));
    inner.showFrame();
    sb::MovieBuilder mb(10, 10);
    mb.sprite(1, inner);
    mb.tag(12, cat({pushInt(1), rec(op::GotoFrame2, {0}), kEnd}));
    mb.showFrame();
    Bytes file = mb.finish();
    auto s = script::summarizeScripts(file);
    EXPECT_EQ(s.codes, (Bytes{op::Stop, op::Push, op::GotoFrame2}));
    EXPECT_TRUE(s.timelineSubsetOnly());
    mb.tag(12, cat({{0x1C}, kEnd}));  // GetVariable: outside the subset
    mb.showFrame();
    s = script::summarizeScripts(mb.finish());
    EXPECT_FALSE(s.timelineSubsetOnly());
    mb.tag(59, cat({{1, 0, op::Play}, kEnd}));
    s = script::summarizeScripts(mb.finish());
    EXPECT_TRUE(s.initActions);
}

// Frames 0..5; frame 3 stops the main timeline.
TEST(ScriptedMovie, StopHoldsTheMainTimelineAndSeekingStillReachesEveryFrame) {
    sb::MovieBuilder mb(100, 100);
    mb.rectangle(1, 0, 0, 100, 100, solid(255, 0, 0));
    for (int f = 0; f < 6; ++f) {
        if (f == 0) mb.place(1, 1);
        else mb.move(1, {1, 0, 0, 1, f * 10, 0});
        if (f == 3) mb.tag(12, cat({{op::Stop}, kEnd}));
        mb.showFrame();
    }
    auto m = load(mb.finish());
    Timeline t(m);
    for (int i = 0; i < 10; ++i) t.advance();
    EXPECT_EQ(t.current(), 3u);
    EXPECT_FALSE(t.playing());
    // The host positions frame by frame regardless of the script.
    for (uint32_t f = 0; f < 6; ++f) {
        t.seek(f);
        EXPECT_EQ(t.current(), f);
        EXPECT_EQ(t.state().objects.at(1).matrix.tx, f * 10.0) << f;
    }
    t.seek(2);
    t.play();
    t.advance();
    t.advance();
    EXPECT_EQ(t.current(), 3u);  // stops again on the frame with the script
    t.play();
    t.advance();
    EXPECT_EQ(t.current(), 4u);
}

// Frame 4 jumps back to the label of frame 1; frame 5 is never played.
TEST(ScriptedMovie, JumpsToLabelsLoopThePlay) {
    sb::MovieBuilder mb(100, 100);
    for (int f = 0; f < 6; ++f) {
        if (f == 1) mb.label("again");
        if (f == 4) mb.tag(12, cat({rec(op::GoToLabel, {'a', 'g', 'a', 'i', 'n', 0}), kEnd}));
        mb.showFrame();
    }
    auto m = load(mb.finish());
    Timeline t(m);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 9; ++i) {
        t.advance();
        seen.push_back(t.current());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    // Jumping to the start of the movie from its own first frame does not spin.
    sb::MovieBuilder self(10, 10);
    self.tag(12, cat({rec(op::GotoFrame, {0, 0}), {op::Play}, kEnd}));
    self.showFrame();
    self.showFrame();
    Timeline u(load(self.finish()));
    u.advance();
    u.advance();
    EXPECT_EQ(u.current(), 0u);
}

// A sprite of four frames that stops itself at its frame 2; another that jumps from 3 to 1.
TEST(ScriptedMovie, SpritesFollowTheirOwnScriptsAndSeekingMatchesPlaying) {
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
        if (f == 2) stopper.tag(12, cat({{op::Stop}, kEnd}));
        if (f == 3) looper.tag(12, cat({pushInt(2), rec(op::GotoFrame2, {1}), kEnd}));
        stopper.showFrame();
        looper.showFrame();
    }
    mb.sprite(2, stopper);
    mb.sprite(3, looper);
    mb.place(1, 2);
    mb.place(2, 3);
    for (int f = 0; f < 40; ++f) mb.showFrame();
    auto m = load(mb.finish());
    Timeline t(m);
    const uint32_t looperFrames[] = {0, 1, 2, 1, 2, 1, 2};  // 3 jumps to 1 at once
    for (uint32_t f = 0; f < 40; ++f) {
        if (f > 0) t.advance();
        const DisplayState& s = t.state();
        EXPECT_EQ(s.objects.at(1).spriteFrame, std::min<uint32_t>(f, 2)) << f;
        EXPECT_EQ(s.objects.at(1).children->playing, f < 2) << f;
        EXPECT_EQ(s.objects.at(2).spriteFrame, looperFrames[f < 7 ? f : 5 + (f - 5) % 2]) << f;
        // Seeking to the frame from anywhere gives the same display list.
        EXPECT_EQ(m->stateAt(f), s) << f;
    }
    Timeline back(m);
    back.seek(37);
    back.seek(5);
    EXPECT_EQ(back.state(), m->stateAt(5));
}
