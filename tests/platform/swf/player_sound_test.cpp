// The player's sounds, through a fake output: the stream is the blocks' payloads decoded, it starts
// at the frame's time, follows seeks, loops and script stops, stops with the movie; event sounds
// start on their frames; nothing at all without sound turned on, nor for an MP3 without a
// decoder. No audio device is needed.

#include "platform/swf/player/player.h"
#include "platform/swf/player/player_widget.h"
#include "platform/swf/script/timeline.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

using namespace platform::swf;
using platform::swf::player::Player;
using platform::swf::player::SoundOutput;
namespace sb = swfbuild;

namespace {

struct Call {
    std::string what;  // "play", "stop", "stopAll", "gain", "master"
    int channel = 0;
    qint64 fromMs = 0;
    QByteArray file;
    int loops = 1;
    double gain = 1;
    bool operator==(const Call&) const = default;
};

class FakeOutput : public SoundOutput {
public:
    explicit FakeOutput(std::vector<Call>* log) : log_(log) {}
    void play(int channel, const QByteArray& file, qint64 fromMs, int loops) override {
        log_->push_back({"play", channel, fromMs, file, loops});
        playing_.insert(channel);
    }
    void setGain(int channel, double gain) override { log_->push_back({"gain", channel, 0, {}, 1, gain}); }
    void setMasterGain(double gain) override { log_->push_back({"master", 0, 0, {}, 1, gain}); }
    void stop(int channel) override {
        log_->push_back({"stop", channel, 0, {}});
        playing_.erase(channel);
    }
    void stopAll() override {
        log_->push_back({"stopAll", 0, 0, {}});
        playing_.clear();
    }
    bool isPlaying(int channel) const override { return playing_.count(channel) > 0; }

private:
    std::vector<Call>* log_;
    std::set<int> playing_;
};

using Bytes = std::vector<uint8_t>;

// A stand-in MP3 block payload: a frame header and a pattern (never decoded here).
Bytes payload(int frame) {
    Bytes b{0xFF, 0xFB, 0x90, 0x64};
    for (int i = 0; i < 20; ++i) b.push_back(uint8_t(frame * 31 + i));
    return b;
}

// `frames` frames at 10 fps with a stream block in each but frame 2; frame 4 starts event sound 9
// (an MP3), frame 6 stops the main timeline when `stopAt6`.
Bytes soundMovie(int frames, bool stopAt6) {
    sb::MovieBuilder mb(40, 30, 10);
    // SoundStreamHead2: playback 44.1 kHz 16-bit stereo; stream MP3 44.1 kHz stereo, 4410 a block.
    mb.tag(45, {0x0F, 0x2F, 0x3A, 0x11, 0x00, 0x00});
    Bytes ev{9, 0, 0x2F, 0x10, 0, 0, 0, 0, 0};  // DefineSound 9: MP3, 1000 samples, seek 0
    for (uint8_t c : payload(99)) ev.push_back(c);
    mb.tag(14, ev);
    for (int f = 0; f < frames; ++f) {
        if (f != 2) {
            Bytes block{0x3A, 0x11, 0x00, 0x00};  // sample count, seek samples
            for (uint8_t c : payload(f)) block.push_back(c);
            mb.tag(19, block);
        }
        if (f == 4) mb.tag(15, {9, 0, 0x00});
        if (f == 6 && stopAt6) mb.tag(12, {0x07, 0x00});
        mb.showFrame();
    }
    return mb.finish();
}

QByteArray expectedStream(int frames) {
    QByteArray s;
    for (int f = 0; f < frames; ++f)
        if (f != 2)
            for (uint8_t c : payload(f)) s.append(char(c));
    return s;
}

// A stand-in MP3 decoder: every byte a mono sample.
std::optional<Pcm> standInDecode(std::span<const uint8_t> frames, size_t most) {
    Pcm pcm;
    for (size_t i = 0; i < frames.size() && i < most; ++i) pcm.samples.push_back(int16_t(frames[i] * 100));
    if (pcm.samples.empty()) return std::nullopt;
    return pcm;
}

// The file the output is given for MP3 bytes the stand-in decodes.
QByteArray heardAs(const QByteArray& mp3) {
    auto pcm = standInDecode(std::span(reinterpret_cast<const uint8_t*>(mp3.constData()), size_t(mp3.size())), 1 << 20);
    auto file = wavFile(*pcm);
    return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}
}  // namespace

TEST(StreamSound, IsTheBlocksPayloadsWithoutTheirHeaders) {
    auto m = Movie::load(soundMovie(8, false));
    ASSERT_TRUE(m);
    const StreamSound& s = m->streamSound();
    EXPECT_EQ(s.format, StreamSound::Mp3);
    EXPECT_EQ(s.rate, 44100u);
    QByteArray expected = expectedStream(8);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s.data.data()), qsizetype(s.data.size())), expected);
    ASSERT_EQ(s.frameOffsets.size(), 8u);
    uint32_t per = uint32_t(payload(0).size());
    EXPECT_EQ(s.frameOffsets[0], 0u);
    EXPECT_EQ(s.frameOffsets[1], per);
    EXPECT_FALSE(s.frameOffsets[2]);
    EXPECT_EQ(s.frameOffsets[3], 2 * per);
    ASSERT_TRUE(m->sound(9));
    EXPECT_EQ(m->sound(9)->data, payload(99));  // after the seek header
    ASSERT_EQ(m->frame(4).sounds.size(), 1u);
    EXPECT_EQ(m->frame(4).sounds[0].soundId, 9);
}

TEST(StreamSound, RawEventSoundsBecomeWaveFiles) {
    EventSound s;
    s.format = StreamSound::RawLittleEndian;
    s.rate = 22050;
    s.stereo = false;
    s.is16 = true;
    s.data = {1, 2, 3, 4, 5};  // the odd byte is not a whole sample
    auto w = playableSoundFile(s);
    ASSERT_EQ(w.size(), 44u + 4);
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
    EXPECT_EQ(w[24] | (w[25] << 8) | (w[26] << 16), 22050);
    EXPECT_EQ(Bytes(w.end() - 4, w.end()), (Bytes{1, 2, 3, 4}));
    s.format = 6;  // Nellymoser: not carried
    EXPECT_TRUE(playableSoundFile(s).empty());
}

TEST(PlayerSound, OffByDefaultSoCaptureHearsNothing) {
    std::vector<Call> log;
    Player p(standInDecode);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    Bytes bytes = soundMovie(8, false);
    ASSERT_TRUE(p.loadMovieData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "m"));
    // What the capture does: rewind, stop, then position and draw every frame.
    p.Rewind();
    p.Stop();
    for (int i = 0; i < p.TotalFrames(); ++i) {
        p.GotoFrame(i);
        p.Stop();
        EXPECT_EQ(p.CurrentFrame(), i);
    }
    p.Play();
    for (int i = 0; i < 6; ++i) p.step();
    for (auto& c : log) EXPECT_NE(c.what, "play");
}

TEST(PlayerSound, StreamFollowsPlaySeekLoopAndStop) {
    std::vector<Call> log;
    Player p(standInDecode);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    p.setSoundEnabled(true);
    Bytes bytes = soundMovie(8, false);
    ASSERT_TRUE(p.loadMovieData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "m"));
    const QByteArray stream = heardAs(expectedStream(8));
    // Loading plays from frame 0.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (Call{"play", 0, 0, stream}));
    log.clear();
    p.GotoFrame(5);  // a seek while playing moves the stream to 0.5 s
    EXPECT_EQ(log, (std::vector<Call>{{"play", 0, 500, stream}}));
    log.clear();
    p.step();                  // 6
    p.step();                  // 7
    EXPECT_TRUE(log.empty());  // frames in order: the stream runs on by itself
    p.step();                  // loops to 0: the stream starts again
    EXPECT_EQ(log, (std::vector<Call>{{"play", 0, 0, stream}}));
    log.clear();
    p.Stop();
    EXPECT_EQ(log, (std::vector<Call>{{"stopAll", 0, 0, {}}}));
    log.clear();
    p.GotoFrame(3);  // stopped: seeking stays silent
    EXPECT_TRUE(log.empty());
    p.Play();
    EXPECT_EQ(log, (std::vector<Call>{{"play", 0, 300, stream}}));
    log.clear();
    p.step();  // frame 4 starts event sound 9 on its own channel
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].what, "play");
    EXPECT_EQ(log[0].channel, 10);
    auto m = Movie::load(bytes);
    ASSERT_TRUE(m);
    const Mp3Decoder dec = standInDecode;
    int loops = 0;
    auto event = startedSoundFile(*m->sound(9), m->frame(4).sounds.at(0), &dec, &loops);
    EXPECT_EQ(log[0].file, QByteArray(reinterpret_cast<const char*>(event.data()), qsizetype(event.size())));
    EXPECT_EQ(log[0].file.left(4), "RIFF");
    log.clear();
    p.setMovie("STOP");
    EXPECT_EQ(log, (std::vector<Call>{{"stopAll", 0, 0, {}}}));
}

TEST(PlayerSound, AScriptStopStopsThePlayerAndItsSound) {
    std::vector<Call> log;
    Player p(standInDecode);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    p.setSoundEnabled(true);
    Bytes bytes = soundMovie(8, true);
    ASSERT_TRUE(p.loadMovieData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "m"));
    log.erase(log.begin(), std::find(log.begin(), log.end(), Call{"play", 0, 0, heardAs(expectedStream(8))}));
    for (int i = 0; i < 10; ++i) p.step();
    EXPECT_EQ(p.CurrentFrame(), 6);
    EXPECT_FALSE(p.Playing());
    ASSERT_FALSE(log.empty());
    // The stream stops with the main timeline; the event sound of frame 4 plays on.
    EXPECT_EQ(log.back(), (Call{"stop", 0, 0, {}}));
    int eventPlays = 0;
    for (auto& c : log) {
        EXPECT_NE(c.what, "stopAll");
        if (c.channel == 10) {
            EXPECT_EQ(c.what, "play");
            ++eventPlays;
        }
    }
    EXPECT_EQ(eventPlays, 1);
    // A seek while playing keeps playing, even past the frame that stopped it.
    p.Play();
    p.GotoFrame(7);
    EXPECT_TRUE(p.Playing());
    p.step();
    EXPECT_TRUE(p.Playing());
    EXPECT_EQ(p.CurrentFrame(), 0);
    p.Stop();
    // The host still reaches every frame, and Play goes on past the script.
    p.GotoFrame(7);
    EXPECT_EQ(p.CurrentFrame(), 7);
    p.GotoFrame(6);
    p.Play();
    EXPECT_TRUE(p.Playing());
    p.step();
    EXPECT_EQ(p.CurrentFrame(), 7);
}

TEST(PlayerSound, TheSystemOutputIsSilentWithoutADevice) {
    // Whatever the machine has, playing through the real output must not fail.
    platform::swf::player::MediaSoundOutput out;
    Bytes bytes = payload(1);
    out.play(0, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), 100, 1);
    out.stopAll();
    EXPECT_FALSE(out.isPlaying(0));
}

TEST(PlayerSound, TheWidgetsOwnPlayerHasSoundAGivenOneKeepsItsSetting) {
    platform::swf::player::PlayerWidget own;
    EXPECT_TRUE(own.player().soundEnabled());
    Player capture;
    platform::swf::player::PlayerWidget shows(nullptr, &capture);
    EXPECT_FALSE(shows.player().soundEnabled());
}

// A sprite's StartSound plays through the output each time the sprite reaches it; an ADPCM
// sound arrives as a WAV file of all its samples.
TEST(PlayerSound, SpritesStartTheirSoundsAndAdpcmPlaysAsWave) {
    std::vector<Call> log;
    Player p(standInDecode);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    p.setSoundEnabled(true);
    sb::MovieBuilder mb(40, 30, 10);
    // DefineSound 5: ADPCM 44.1 kHz 16-bit mono, 100 samples; 2-bit codes: a 22-bit packet
    // header and 99 codes fit in 28 bytes.
    Bytes ev{5, 0, 0x1E, 100, 0, 0, 0};
    ev.push_back(0x00);  // code size 0 (2 bits), then zeros: a silent packet
    ev.resize(7 + 28, 0);
    mb.tag(14, ev);
    sb::MovieBuilder body(40, 30);
    body.tag(15, {5, 0, 0});
    body.showFrame();
    body.showFrame();
    body.showFrame();
    mb.sprite(7, body);
    mb.place(1, 7);
    for (int f = 0; f < 6; ++f) mb.showFrame();
    Bytes bytes = mb.finish();
    ASSERT_TRUE(p.loadMovieData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "m"));
    log.clear();
    std::vector<int> playedAt;
    for (int f = 1; f < 6; ++f) {
        p.step();
        for (auto& c : log)
            if (c.what == "play" && c.channel == 6) {
                playedAt.push_back(f);
                EXPECT_EQ(c.file.left(4), QByteArray("RIFF"));
                EXPECT_EQ(c.file.size(), 44 + 100 * 2);
            }
        log.clear();
    }
    // The sprite loops every three frames: its first frame again at 3.
    EXPECT_EQ(playedAt, (std::vector<int>{3}));
}

namespace {
// A movie of `frames` frames at 10 fps whose sprite 7 (four frames, placed on the first) has a
// stream of its own: MP3 blocks on its frames 1 and 2.
Bytes spriteStreamMovie(int frames, int removeAt = -1) {
    sb::MovieBuilder mb(40, 30, 10);
    sb::MovieBuilder body(40, 30);
    body.tag(45, {0x0F, 0x2F, 0x3A, 0x11, 0x00, 0x00});
    for (int f = 0; f < 4; ++f) {
        if (f == 1 || f == 2) {
            Bytes block{0x3A, 0x11, 0x00, 0x00};
            for (uint8_t c : payload(40 + f)) block.push_back(c);
            body.tag(19, block);
        }
        body.showFrame();
    }
    mb.sprite(7, body);
    mb.place(1, 7);
    for (int f = 0; f < frames; ++f) {
        if (f == removeAt) mb.remove(1);
        mb.showFrame();
    }
    return mb.finish();
}

QByteArray qbytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }
}  // namespace

// A sprite's stream is its own: kept apart from the main timeline's, heard from the frame that
// begins its blocks each time the sprite reaches it.
TEST(StreamSound, ASpritesStreamIsItsOwnAndStartsWhereItsBlocksBegin) {
    auto m = Movie::load(spriteStreamMovie(9));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->streamSound().empty());
    const Sprite* sp = m->sprite(7);
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->stream.format, StreamSound::Mp3);
    QByteArray expected = qbytes(payload(41)) + qbytes(payload(42));
    EXPECT_EQ(qbytes(sp->stream.data), expected);
    ASSERT_EQ(sp->stream.frameOffsets.size(), 4u);
    EXPECT_FALSE(sp->stream.frameOffsets[0]);
    EXPECT_EQ(sp->stream.frameOffsets[2], uint32_t(payload(41).size()));
    Timeline t(m);
    std::vector<int> heardAt;
    for (int f = 1; f < 9; ++f) {
        t.advance();
        for (auto& st : t.startedSounds()) {
            EXPECT_TRUE(st.stream);
            EXPECT_EQ(st.soundId, 7);
            EXPECT_EQ(st.streamFrame, 1u);
            heardAt.push_back(f);
        }
    }
    // Sprite frame 1 on main frames 1 and 5 (it loops every four frames).
    EXPECT_EQ(heardAt, (std::vector<int>{1, 5}));
}

TEST(PlayerSound, ASpritesStreamPlaysOnItsOwnChannel) {
    std::vector<Call> log;
    Player p(standInDecode);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    p.setSoundEnabled(true);
    ASSERT_TRUE(p.loadMovieData(qbytes(spriteStreamMovie(9)), "m"));
    p.Stop();
    p.Play();
    log.clear();
    std::vector<Call> plays;
    for (int f = 1; f < 7; ++f) {
        p.step();
        for (auto& c : log)
            if (c.what == "play") plays.push_back(c);
        log.clear();
    }
    QByteArray file = heardAs(qbytes(payload(41)) + qbytes(payload(42)));
    // From its first block (no block before it), on main frames 1 and 5.
    EXPECT_EQ(plays, (std::vector<Call>{{"play", 0x20000 + 7, 0, file}, {"play", 0x20000 + 7, 0, file}}));
}

namespace {
// An output whose stream is heard at `base` plus the time since it was set.
class ClockOutput : public SoundOutput {
public:
    void play(int channel, const QByteArray&, qint64, int) override { playing_.insert(channel); }
    void stop(int channel) override { playing_.erase(channel); }
    void stopAll() override { playing_.clear(); }
    bool isPlaying(int channel) const override { return playing_.count(channel) > 0; }
    std::optional<qint64> positionMs(int channel) const override {
        if (channel != 0 || !isPlaying(0)) return std::nullopt;
        return base_ + since_.elapsed();
    }
    void hearAt(qint64 ms) {
        base_ = ms;
        since_.start();
    }

private:
    std::set<int> playing_;
    qint64 base_ = 0;
    QElapsedTimer since_;
};

void runEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
}  // namespace

// While the stream is heard the picture follows the sound's clock: far behind, frames are dropped
// to catch up at once; ahead, the picture waits for the sound.
TEST(PlayerSound, ThePictureKeepsInStepWithTheStream) {
    auto* out = new ClockOutput;
    Player p(standInDecode);
    p.setSoundOutput(std::unique_ptr<SoundOutput>(out));
    p.setSoundEnabled(true);
    out->hearAt(2000);  // the sound is 20 frames on
    ASSERT_TRUE(p.loadMovieData(qbytes(soundMovie(40, false)), "m"));
    QElapsedTimer t;
    t.start();
    // By the wall clock 20 frames take two seconds at 10 fps.
    while (p.CurrentFrame() < 20 && t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_GE(p.CurrentFrame(), 20);
    EXPECT_LE(p.CurrentFrame(), 20 + int(t.elapsed() / 100) + 1);
    // The sound is now heard a second and a half behind the picture: the picture stands.
    int shown = p.CurrentFrame();
    out->hearAt(qint64(shown) * 100 - 1500);
    runEventsFor(400);
    EXPECT_EQ(p.CurrentFrame(), shown);
    // Without a clock from the sound the wall clock leads again.
    p.setSoundEnabled(false);
    t.restart();
    while (p.CurrentFrame() == shown && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_NE(p.CurrentFrame(), shown);
}

// A stream whose first block comes on frame 3 is heard from frame 3, its start at that time.
TEST(PlayerSound, AStreamBeginningLateStartsWithItsFirstBlock) {
    std::vector<Call> log;
    Player p(standInDecode);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    p.setSoundEnabled(true);
    sb::MovieBuilder mb(40, 30, 10);
    mb.tag(45, {0x0F, 0x2F, 0x3A, 0x11, 0x00, 0x00});
    for (int f = 0; f < 6; ++f) {
        if (f >= 3) {
            Bytes block{0x3A, 0x11, 0x00, 0x00};
            for (uint8_t c : payload(f)) block.push_back(c);
            mb.tag(19, block);
        }
        mb.showFrame();
    }
    ASSERT_TRUE(p.loadMovieData(qbytes(mb.finish()), "m"));
    for (auto& c : log) EXPECT_NE(c.what, "play");
    p.step();
    p.step();
    for (auto& c : log) EXPECT_NE(c.what, "play");
    log.clear();
    p.step();  // frame 3
    QByteArray file = heardAs(qbytes(payload(3)) + qbytes(payload(4)) + qbytes(payload(5)));
    EXPECT_EQ(log, (std::vector<Call>{{"play", 0, 0, file}}));
    log.clear();
    p.GotoFrame(5);
    EXPECT_EQ(log, (std::vector<Call>{{"play", 0, 200, file}}));
    EXPECT_EQ(p.soundTimeMs(5), 200);
}

// The sprite's stream stops when the sprite leaves the stage.
TEST(PlayerSound, ASpritesStreamStopsWithTheSprite) {
    std::vector<Call> log;
    Player p(standInDecode);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    p.setSoundEnabled(true);
    ASSERT_TRUE(p.loadMovieData(qbytes(spriteStreamMovie(6, 3)), "m"));
    std::vector<std::pair<int, std::string>> calls;  // frame and what the sprite's channel was told
    for (int f = 1; f < 6; ++f) {
        p.step();
        for (auto& c : log)
            if (c.channel == 0x20000 + 7) calls.push_back({f, c.what});
        log.clear();
    }
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{1, "play"}, {3, "stop"}}));
}

namespace {
using script_test::Asm;

// 6 frames at 10 fps with a stream block on each. Sound 5 ("beep": 16-bit mono at 5512 Hz, half a
// second, four samples then silence) is exported. Frame 0: a clip's Sound plays it three times at volume 50, panned 50
// to the right, and the movie's volume is 80; frame 2 stops the clip's sound; frame 4 stops all.
Bytes scriptSoundMovie() {
    sb::MovieBuilder mb(40, 30, 10);
    mb.tag(45, {0x0F, 0x2F, 0x3A, 0x11, 0x00, 0x00});
    Bytes snd{5, 0, 0x32, uint8_t(2756 & 0xFF), uint8_t(2756 >> 8), 0, 0};
    for (int i = 0; i < 2756; ++i) {
        int16_t v = i < 4 ? int16_t((i % 2 ? -1000 : 1000) * (i + 1)) : 0;
        snd.push_back(uint8_t(uint16_t(v)));
        snd.push_back(uint8_t(uint16_t(v) >> 8));
    }
    mb.tag(14, snd);
    Bytes exports{1, 0, 5, 0};
    Asm::str(exports, "beep");
    mb.tag(56, exports);
    using script_test::call;
    const Asm clip = Asm().get("c");
    Asm first =
        Asm()
            .setTo("c", script_test::callMethod(Asm().get("this"), "createEmptyMovieClip", {Asm().s("c"), Asm().i(1)}))
            .code(script_test::newSound("s", &clip))
            .code(call("s", "attachSound", {Asm().s("beep")}))
            .code(call("s", "setVolume", {Asm().i(50)}))
            .code(call("s", "setPan", {Asm().i(50)}))
            .code(call("s", "start", {Asm().i(0), Asm().i(3)}))
            .code(script_test::newSound("g"))
            .code(call("g", "setVolume", {Asm().i(80)}));
    for (int f = 0; f < 6; ++f) {
        Bytes block{0x3A, 0x11, 0x00, 0x00};
        for (uint8_t c : payload(f)) block.push_back(c);
        mb.tag(19, block);
        if (f == 0) mb.tag(12, first.end());
        if (f == 2) mb.tag(12, call("s", "stop").end());
        if (f == 4) mb.tag(12, Asm().op(Action::StopSounds).end());
        mb.showFrame();
    }
    return mb.finish();
}

// The samples of a 16-bit WAV file and its channel count.
std::pair<std::vector<int16_t>, int> wavSamples(const QByteArray& file) {
    std::vector<int16_t> out;
    if (file.size() < 44 || !file.startsWith("RIFF")) return {out, 0};
    for (qsizetype i = 44; i + 1 < file.size(); i += 2)
        out.push_back(int16_t(uint8_t(file[i]) | (uint8_t(file[i + 1]) << 8)));
    return {out, uint8_t(file[22])};
}
}  // namespace

// A script's sound reaches the output as its samples mixed to the sides as the script panned
// them, at its volume and under the movie's; it loops as asked, and stops as the scripts say
// (stopping every sound leaves the stream to go on).
TEST(PlayerSound, AScriptsSoundIsHeardAtItsLevelsAndStops) {
    std::vector<Call> log;
    Player p(standInDecode);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    p.setSoundEnabled(true);
    ASSERT_TRUE(p.loadMovieData(qbytes(scriptSoundMovie()), "m"));
    QByteArray stream;
    for (int f = 0; f < 6; ++f) stream += qbytes(payload(f));
    stream = heardAs(stream);
    const int voice = 0x30000 + 1;
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].what, "stopAll");  // what played before the movie
    log.erase(log.begin());
    EXPECT_EQ(log[0], (Call{"play", 0, 0, stream}));
    EXPECT_EQ(log[1], (Call{"master", 0, 0, {}, 1, 0.8}));
    EXPECT_EQ(log[2].what, "play");
    EXPECT_EQ(log[2].channel, voice);
    EXPECT_EQ(log[2].loops, 3);
    EXPECT_EQ(log[3], (Call{"gain", voice, 0, {}, 1, 0.5}));
    // Heard: the file's samples times the channel's gain times the movie's.
    auto [samples, channels] = wavSamples(log[2].file);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(samples.size(), 2756u * 2);
    std::vector<double> heard;
    for (size_t i = 0; i < 10; ++i) heard.push_back(samples[i] * log[3].gain * log[1].gain);
    EXPECT_EQ(heard, (std::vector<double>{200, 400, -400, -800, 600, 1200, -800, -1600, 0, 0}));
    log.clear();
    p.step();
    EXPECT_TRUE(log.empty());
    p.step();  // frame 2: the clip's sound stops
    EXPECT_EQ(log, (std::vector<Call>{{"stop", voice, 0, {}}}));
    log.clear();
    p.step();
    p.step();  // frame 4: every sound stops, the stream goes on from the frame's time
    EXPECT_EQ(log, (std::vector<Call>{{"stopAll", 0, 0, {}}, {"play", 0, 400, stream}}));
    log.clear();
    p.setMovie("STOP");  // the next movie is heard at its own volume
    EXPECT_EQ(log, (std::vector<Call>{{"stopAll", 0, 0, {}}, {"master", 0, 0, {}, 1, 1}}));
}

// Without a decoder a movie's MP3 sounds (its stream, a sprite's stream, event sounds) are silent:
// their bytes never reach the output as they are.
TEST(PlayerSound, WithoutADecoderNoMp3IsHeard) {
    std::vector<Call> log;
    Player p;
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    p.setSoundEnabled(true);
    ASSERT_TRUE(p.loadMovieData(qbytes(soundMovie(8, false)), "m"));
    for (int i = 0; i < 10; ++i) p.step();
    ASSERT_TRUE(p.loadMovieData(qbytes(spriteStreamMovie(9)), "m"));
    for (int i = 0; i < 10; ++i) p.step();
    for (auto& c : log) EXPECT_NE(c.what, "play") << c.channel;
}

// What the media service is given: only a WAV file of 8- or 16-bit samples, under a header of our
// own; everything else is refused.
TEST(PlayerSound, OnlyWavesOfSamplesReachTheMediaService) {
    using platform::swf::player::MediaSoundOutput;
    EventSound pcm;
    pcm.format = StreamSound::RawLittleEndian;
    pcm.is16 = true;
    pcm.stereo = true;
    pcm.rate = 22050;
    pcm.data = {1, 2, 3, 4, 5, 6, 7, 8};
    const QByteArray ours = qbytes(playableSoundFile(pcm));
    auto chunk = [](const char* id, const QByteArray& body) {
        QByteArray c(id, 4);
        for (int i = 0; i < 4; ++i) c.append(char(uint8_t(uint32_t(body.size()) >> (8 * i))));
        return c + body + (body.size() % 2 ? QByteArray(1, 0) : QByteArray());
    };
    auto riff = [](const QByteArray& chunks) {
        QByteArray r("RIFF");
        for (int i = 0; i < 4; ++i) r.append(char(uint8_t(uint32_t(chunks.size() + 4) >> (8 * i))));
        return r + "WAVE" + chunks;
    };
    const QByteArray fmt = ours.mid(20, 16);
    QByteArray mp3InWave = fmt;
    mp3InWave[0] = char(0x55);
    const QByteArray samples = ours.mid(44);
    struct Case {
        const char* what;
        QByteArray file;
        QByteArray given;
    } cases[] = {
        {"our own", ours, ours},
        {"a playlist", "#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9/a.mp3\n", {}},
        {"MP3 frames", qbytes(payload(1)), {}},
        {"MP3 in a WAV", riff(chunk("fmt ", mp3InWave) + chunk("data", samples)), {}},
        {"a chunk before the samples", riff(chunk("fmt ", fmt) + chunk("LIST", "abc") + chunk("data", samples)), ours},
        {"samples before their format", riff(chunk("data", samples) + chunk("fmt ", fmt)), {}},
        {"a half sample frame cut", riff(chunk("fmt ", fmt) + chunk("data", samples + "xy")), ours},
        {"a format cut short", riff(chunk("fmt ", fmt.left(12))), {}},
        {"no samples", riff(chunk("fmt ", fmt)), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaSoundOutput::pcmWave(c.file), c.given) << c.what;
}

// The stream is decoded only when heard, and once for the same sound: a capture (sound off) never
// decodes it, and the same movie loaded again is not decoded again.
TEST(PlayerSound, TheStreamIsDecodedWhenHeardAndOnceForTheSameSound) {
    int decodes = 0;
    Mp3Decoder counting = [&](std::span<const uint8_t> frames, size_t most) {
        ++decodes;
        return standInDecode(frames, most);
    };
    std::vector<Call> log;
    Player p(counting);
    p.setSoundOutput(std::make_unique<FakeOutput>(&log));
    ASSERT_TRUE(p.loadMovieData(qbytes(soundMovie(8, false)), "m"));
    for (int i = 0; i < 5; ++i) p.step();
    EXPECT_EQ(decodes, 0);
    p.setSoundEnabled(true);
    p.GotoFrame(1);
    EXPECT_EQ(decodes, 1);
    ASSERT_TRUE(p.loadMovieData(qbytes(soundMovie(8, false)), "m"));
    p.GotoFrame(1);
    EXPECT_EQ(decodes, 1);
    ASSERT_TRUE(p.loadMovieData(qbytes(soundMovie(6, false)), "m"));
    EXPECT_EQ(decodes, 2);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (Call{"play", 0, 0, heardAs(expectedStream(6))}));
}
