// Sound objects of scripts: what attachSound, start, stop and the levels tell the host, how the
// voices keep to the frame clock (onSoundComplete, position) and their cap; the timelines' own
// starts reach the host the same way.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/timeline.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace platform::swf;
using namespace platform::swf::script;
namespace sb = swfbuild;

namespace {
using Bytes = std::vector<uint8_t>;
using script_test::Asm;
using script_test::call;
using script_test::callMethod;
using script_test::newSound;

// c = createEmptyMovieClip("c", 1)
Asm emptyClip() {
    return Asm().setTo("c", callMethod(Asm().get("this"), "createEmptyMovieClip", {Asm().s("c"), Asm().i(1)}));
}

// DefineSound `id`: `samples` silent 16-bit mono samples at 5512 Hz, stored raw little-endian.
Bytes defineSound(uint16_t id, uint32_t samples) {
    Bytes b{uint8_t(id), uint8_t(id >> 8), 0x32};
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(samples >> (8 * i)));
    for (uint32_t i = 0; i < samples * 2; ++i) b.push_back(0);
    return b;
}

// Sound 5 ("beep", 16-bit mono at 5512 Hz, 1102 samples: 200 ms less a little), exported; the
// first frame runs `first`, the second `second` (when given). 10 frames a second.
std::shared_ptr<const Movie> soundMovie(const Asm& first, std::optional<Asm> second = std::nullopt, int frames = 4) {
    sb::MovieBuilder mb(100, 100, 10, 8);
    mb.tag(14, defineSound(5, 1102));
    Bytes exports{1, 0, 5, 0};
    Asm::str(exports, "beep");
    mb.tag(56, exports);
    mb.tag(12, first.end());
    mb.showFrame();
    for (int f = 1; f < frames; ++f) {
        if (f == 1 && second) mb.tag(12, second->end());
        mb.showFrame();
    }
    std::string error;
    auto m = Movie::load(mb.finish(), {}, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

std::string pct(double v) { return std::to_string(int(std::lround(v * 100))); }

// What the host is told, one line per start.
std::string describe(const SoundStart& s) {
    std::string out;
    if (s.stopAll) return "stopAll";
    if (s.levelsOnly) out = "levels";
    else if (s.stop) out = "stop";
    else out = "start";
    out += " " + std::to_string(s.soundId);
    if (s.voice) out += " v" + std::to_string(s.voice);
    if (s.stop) return out;
    if (!s.levelsOnly && s.loops != 1) out += " x" + std::to_string(s.loops);
    if (s.inPoint) out += " @" + std::to_string(*s.inPoint);
    if (s.levels.volume != 1) out += " vol" + pct(s.levels.volume);
    if (s.levels.mixesChannels())
        out += " mix" + pct(s.levels.ll) + "/" + pct(s.levels.lr) + "/" + pct(s.levels.rr) + "/" + pct(s.levels.rl);
    return out;
}

std::vector<std::string> described(const std::vector<SoundStart>& v) {
    std::vector<std::string> out;
    for (auto& s : v) out.push_back(describe(s));
    return out;
}

std::string var(Engine& e, const char* name) {
    Value v = e.getMember(e.rootClip()->obj, name, Value());
    return v.isUndefined() ? "undefined" : toString(e, v);
}
}  // namespace

TEST(ScriptSound, WhatTheHostIsToldAndWhatTheObjectSays) {
    const Asm attach = Asm().code(newSound("s")).code(call("s", "attachSound", {Asm().s("beep")}));
    const Asm clip = Asm().get("c");
    const Asm clipSound =
        Asm().code(emptyClip()).code(newSound("s", &clip)).code(call("s", "attachSound", {Asm().s("beep")}));
    struct Case {
        const char* what;
        Asm script;
        std::vector<std::string> told;
        const char* r = nullptr;  // the variable r afterwards, when it matters
        double master = 1;
    };
    const Case cases[] = {
        {"an attached sound starts on a voice of its own", Asm().code(attach).code(call("s", "start")), {"start 5 v1"}},
        {"an offset in seconds starts it later, and loops",
         Asm().code(attach).code(call("s", "start", {Asm().n(0.1), Asm().i(3)})),
         {"start 5 v1 x3 @551"}},
        {"each start is another voice",
         Asm().code(attach).code(call("s", "start")).code(call("s", "start")),
         {"start 5 v1", "start 5 v2"}},
        {"a name not exported starts nothing",
         Asm().code(newSound("s")).code(call("s", "attachSound", {Asm().s("nope")})).code(call("s", "start")),
         {}},
        {"a clip's volume and pan go with its voices",
         Asm()
             .code(clipSound)
             .code(call("s", "setVolume", {Asm().i(40)}))
             .code(call("s", "setPan", {Asm().i(-30)}))
             .code(call("s", "start"))
             .setTo("r", callMethod(Asm().get("s"), "getPan", {})),
         {"start 5 v1 vol40 mix100/0/70/0"},
         "-30"},
        {"a volume set while it plays changes the voice",
         Asm()
             .code(clipSound)
             .code(call("s", "start"))
             .code(call("s", "setVolume", {Asm().i(20)}))
             .setTo("r", callMethod(Asm().get("s"), "getVolume", {})),
         {"start 5 v1", "levels 5 v1 vol20"},
         "20"},
        {"the movie's volume is over every sound, not in a voice's",
         Asm()
             .code(attach)
             .code(call("s", "setVolume", {Asm().i(150)}))
             .code(call("s", "start"))
             .code(newSound("t"))
             .code(call("t", "setVolume", {Asm().i(25)}))
             .setTo("r", callMethod(Asm().get("s"), "getVolume", {})),
         {"start 5 v1"},
         "25",
         0.25},
        {"a transform's shares mix the channels",
         Asm()
             .code(clipSound)
             .setTo("o", Asm().i(0).op(Action::InitObject))
             .code(Asm().get("o").s("lr").i(60).op(Action::SetMember))
             .code(Asm().get("o").s("rr").i(10).op(Action::SetMember))
             .code(call("s", "setTransform", {Asm().get("o")}))
             .code(call("s", "start"))
             .setTo("r", callMethod(Asm().get("s"), "getTransform", {}).s("rr").op(Action::GetMember)),
         {"start 5 v1 mix100/60/10/0"},
         "10"},
        {"stop without a name stops every sound (what the frame started before is moot)",
         Asm().code(attach).code(call("s", "start")).code(call("s", "stop")),
         {"stopAll"}},
        {"stop with a name stops that sound's voices and the timelines' starts of it",
         Asm()
             .code(attach)
             .code(call("s", "start"))
             .code(call("s", "start"))
             .code(call("s", "stop", {Asm().s("beep")})),
         {"start 5 v1", "start 5 v2", "stop 5 v1", "stop 5 v2", "stop 5"}},
        {"a clip's stop stops its own voices only",
         Asm()
             .code(clipSound)
             .code(call("s", "start"))
             .code(newSound("t"))
             .code(call("t", "attachSound", {Asm().s("beep")}))
             .code(call("t", "start"))
             .code(call("s", "stop")),
         {"start 5 v1", "start 5 v2", "stop 5 v1"}},
        {"the stopAllSounds action, and a start after it",
         Asm().code(attach).code(call("s", "start")).op(Action::StopSounds).code(call("s", "start")),
         {"stopAll", "start 5 v1"}},
        {"the duration in milliseconds",
         Asm().code(attach).setTo("r", Asm().get("s").s("duration").op(Action::GetMember)),
         {},
         "199"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = soundMovie(c.script);
        Engine e(m);
        e.start();
        EXPECT_EQ(described(e.takeSounds()), c.told);
        EXPECT_TRUE(e.takeSounds().empty());  // told once
        if (c.r) {
            EXPECT_EQ(var(e, "r"), c.r);
        }
        EXPECT_DOUBLE_EQ(e.masterVolume(), c.master);
        EXPECT_TRUE(e.warnings().empty()) << e.warnings().front();
    }
}

// The voice ends on the frame clock: onSoundComplete once all its loops are played, `position`
// along the current loop; a sound started again from its handler plays on.
TEST(ScriptSound, CompletionAndPositionFollowTheFrameClock) {
    Asm handler = Asm().setTo("done", Asm().get("done").i(1).op(Action::Add2)).code(call("s", "start"));
    Asm first = Asm()
                    .setTo("done", Asm().i(0))
                    .code(newSound("s"))
                    .code(call("s", "attachSound", {Asm().s("beep")}))
                    .code(Asm().get("s").s("onSoundComplete").function("", {}, handler).op(Action::SetMember))
                    .code(call("s", "start", {Asm().i(0), Asm().i(2)}))
                    .op(Action::Stop);  // stop: the main timeline stands, the clock goes on
    auto m = soundMovie(first);
    Engine e(m);
    e.start();
    EXPECT_EQ(described(e.takeSounds()), (std::vector<std::string>{"start 5 v1 x2"}));
    std::vector<std::string> done, position;
    for (int t = 1; t <= 6; ++t) {
        e.tick();
        done.push_back(var(e, "done"));
        Value p = e.getMember(e.getMember(e.rootClip()->obj, "s", Value()).o, "position",
                              e.getMember(e.rootClip()->obj, "s", Value()));
        position.push_back(toString(e, p));
        e.takeSounds();
    }
    // Two loops of 199.9 ms: done at 400 ms; started again there, the next ends at 600.
    EXPECT_EQ(done, (std::vector<std::string>{"0", "0", "0", "1", "1", "2"}));
    EXPECT_EQ(position, (std::vector<std::string>{"100", "0", "100", "0", "100", "0"}));
}

// A movie that starts the sound on every frame keeps to a fixed number of voices: the oldest
// makes way for the newest, and the host is told so.
TEST(ScriptSound, VoicesAreCapped) {
    Asm every = Asm()
                    .code(newSound("s"))
                    .code(call("s", "attachSound", {Asm().s("beep")}))
                    .code(call("s", "start", {Asm().i(0), Asm().i(1000)}));
    auto m = soundMovie(every, every, 2);
    Engine e(m);
    e.start();
    std::set<uint32_t> playing;
    size_t most = 0;
    for (int t = 0; t < 100; ++t) {
        for (const SoundStart& s : e.takeSounds()) {
            ASSERT_GE(s.voice, 1u);
            ASSERT_LE(s.voice, Engine::kMaxVoices);
            if (s.stop) {
                playing.erase(s.voice);
            } else {
                EXPECT_TRUE(playing.insert(s.voice).second) << "voice " << s.voice << " started twice";
            }
        }
        most = std::max(most, playing.size());
        e.tick();
    }
    EXPECT_EQ(most, Engine::kMaxVoices);
}

// Timelines' StartSounds in a scripted movie reach the host as the frames are shown, sprites'
// included.
TEST(ScriptSound, TimelineStartsOfAScriptedMovieAreTold) {
    sb::MovieBuilder mb(100, 100, 10, 8);
    mb.tag(14, defineSound(5, 10));
    sb::MovieBuilder body(100, 100);
    body.showFrame();
    body.tag(15, {5, 0, 0});
    body.showFrame();
    mb.sprite(7, body);
    mb.place(1, 7);
    mb.tag(12, Asm().op(Action::Play).end());  // play: a script, so the engine runs the movie
    mb.showFrame();
    mb.showFrame();
    mb.tag(15, {5, 0, 0x20});  // stop sound 5
    mb.showFrame();
    auto m = Movie::load(mb.finish());
    ASSERT_TRUE(m);
    Timeline t(m);
    ASSERT_TRUE(t.scripted());
    std::vector<std::vector<std::string>> told;
    for (int f = 0; f < 3; ++f) {
        t.advance();
        told.push_back(described(t.startedSounds()));
    }
    // The sprite reaches its frame 1 on main frames 1 and 0 again (it loops every two).
    EXPECT_EQ(told, (std::vector<std::vector<std::string>>{{"start 5"}, {"stop 5"}, {"start 5"}}));
}
