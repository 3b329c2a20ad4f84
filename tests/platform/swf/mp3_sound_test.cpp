// MP3 event sounds decoded by our own decoder: the encoder's latency skipped, the declared sample
// count kept to, in and out points, loops and envelopes applied sample for sample, and the
// player handing the shaped sound to its output. The MP3 is made by lame from a tone.

#include "platform/swf/model/sound_shape.h"
#include "platform/swf/mp3/sonify_mp3.h"
#include "platform/swf/player/player.h"
#include "platform/swf/player/player_widget.h"
#include "tests/support/run/run.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

using namespace platform::swf;
using platform::swf::player::Player;
using platform::swf::player::PlayerWidget;
using platform::swf::player::SoundOutput;
namespace sb = swfbuild;
namespace fs = std::filesystem;

namespace {
using Bytes = std::vector<uint8_t>;

constexpr int kToneFrames = 12000;
constexpr int16_t kLatency = 1105;
constexpr uint32_t kCount = 8000;

// A stereo 44.1 kHz tone encoded by lame at a constant 128 kbit/s without an info frame; empty
// when lame is missing.
Bytes toneMp3() {
    static Bytes cached = [] {
        if (!test_support::haveProgram("lame")) return Bytes{};
        fs::path dir = test_support::freshDir("albix-mp3-sound");
        Bytes wav = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                     ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1,
                     2,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
        for (int i = 0; i < kToneFrames; ++i)
            for (double f : {0.031, 0.047}) {
                auto v = int16_t(std::lround(9000 * std::sin(i * f)));
                wav.push_back(uint8_t(uint16_t(v)));
                wav.push_back(uint8_t(uint16_t(v) >> 8));
            }
        uint32_t data = uint32_t(wav.size() - 44), riff = uint32_t(wav.size() - 8);
        for (int i = 0; i < 4; ++i) wav[4 + i] = uint8_t(riff >> (8 * i)), wav[40 + i] = uint8_t(data >> (8 * i));
        std::ofstream(dir / "tone.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        int rc = test_support::runQuiet(
            {"lame", "--quiet", "-t", "--cbr", "-b", "128", (dir / "tone.wav").string(), (dir / "tone.mp3").string()});
        Bytes mp3;
        if (rc == 0) {
            std::ifstream in(dir / "tone.mp3", std::ios::binary);
            mp3.assign(std::istreambuf_iterator<char>(in), {});
        }
        fs::remove_all(dir);
        return mp3;
    }();
    return cached;
}

// DefineSound 9 of `mp3` (MP3, 44.1 kHz, 16-bit stereo) with the latency and count above.
Bytes defineSound(const Bytes& mp3) {
    Bytes b{9,
            0,
            uint8_t(2 << 4 | 3 << 2 | 2 | 1),
            uint8_t(kCount),
            uint8_t(kCount >> 8),
            0,
            0,
            uint8_t(uint16_t(kLatency)),
            uint8_t(uint16_t(kLatency) >> 8)};
    b.insert(b.end(), mp3.begin(), mp3.end());
    return b;
}

// StartSound 9: in 200, out 1200, three loops, and when `envelope` a ramp along what is played:
// the left channel up from silence, the right one down to it.
Bytes startSound(bool envelope) {
    sb::BitWriter w;
    w.u16(9);
    w.u8(uint8_t((envelope ? 0x08 : 0) | 0x04 | 0x02 | 0x01));
    w.u32(200);
    w.u32(1200);
    w.u16(3);
    if (envelope) {
        w.u8(2);
        w.u32(200);
        w.u16(0);
        w.u16(32768);
        w.u32(3200);
        w.u16(32768);
        w.u16(0);
    }
    return w.take();
}

std::shared_ptr<const Movie> soundMovie(const Bytes& mp3, bool envelope) {
    sb::MovieBuilder mb(40, 30, 10);
    mb.tag(14, defineSound(mp3));
    mb.showFrame();
    mb.tag(15, startSound(envelope));
    mb.showFrame();
    std::string error;
    auto m = Movie::load(mb.finish(), {}, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

int16_t wavSample(const std::vector<uint8_t>& wav, size_t i) {
    return int16_t(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
}
uint32_t wavDataBytes(const std::vector<uint8_t>& wav) {
    return wav.size() < 44 ? 0 : uint32_t(wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24);
}
}  // namespace

#define NEED_MP3()                                                                                                     \
    const Bytes mp3 = toneMp3();                                                                                       \
    if (mp3.empty()) GTEST_SKIP() << "lame is not installed"

TEST(Mp3Sound, FramesWalkedAndDecodedAgree) {
    NEED_MP3();
    Mp3Walk walk = walkMp3Frames(mp3);
    EXPECT_EQ(walk.rate, 44100u);
    EXPECT_TRUE(walk.stereo);
    // lame pads the tone out to whole frames, with its latency in front.
    EXPECT_GE(walk.samples, uint64_t(kToneFrames));
    EXPECT_EQ(walk.samples, uint64_t(walk.frames) * 1152);
    auto decoded = sonifyMp3Decoder()(mp3, kMaxDecodedSoundSamples);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->stereo);
    EXPECT_EQ(decoded->frames(), walk.samples);
    // The decoder's cap, and a stream cut within a frame keeps the whole frames before it.
    EXPECT_EQ(sonifyMp3Decoder()(mp3, 1000)->frames(), 1000u);
    Bytes cut(mp3.begin(), mp3.begin() + long(mp3.size() / 2));
    EXPECT_EQ(sonifyMp3Decoder()(cut, kMaxDecodedSoundSamples)->frames(), uint64_t(walkMp3Frames(cut).frames) * 1152);
    EXPECT_FALSE(sonifyMp3Decoder()(Bytes{1, 2, 3, 4, 5, 6}, 100));
    EXPECT_EQ(walkMp3Frames(Bytes{0xFF, 0xFB, 0x90}).frames, 0u);
}

TEST(Mp3Sound, LatencySkippedCountKeptPointsLoopsAndEnvelopeApplied) {
    NEED_MP3();
    auto m = soundMovie(mp3, true);
    ASSERT_TRUE(m);
    const EventSound* s = m->sound(9);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->seekSamples, kLatency);
    const Mp3Decoder dec = sonifyMp3Decoder();
    auto all = dec(s->data, kMaxDecodedSoundSamples);
    ASSERT_TRUE(all);
    auto heard = soundSamples(*s, &dec);
    ASSERT_TRUE(heard);
    ASSERT_EQ(heard->frames(), kCount);
    EXPECT_TRUE(std::equal(heard->samples.begin(), heard->samples.end(), all->samples.begin() + 2 * kLatency));
    EXPECT_FALSE(soundSamples(*s, nullptr));  // no decoder: not decoded

    const SoundStart& st = m->frame(1).sounds.at(0);
    int loops = 0;
    auto wav = startedSoundFile(*s, st, &dec, &loops);
    // The envelope runs over the loops: all three are in the file.
    EXPECT_EQ(loops, 1);
    ASSERT_EQ(wavDataBytes(wav), 3u * 1000 * 2 * 2);
    for (size_t j = 0; j < 3000; j += 7) {
        const size_t src = 200 + j % 1000;
        const double up = double(j) / 3000;
        EXPECT_NEAR(wavSample(wav, 2 * j), heard->samples[2 * src] * up, 1.01) << j;
        EXPECT_NEAR(wavSample(wav, 2 * j + 1), heard->samples[2 * src + 1] * (1 - up), 1.01) << j;
    }
    // Without the envelope the run is in the file once and the loops go to the output.
    auto plain = startedSoundFile(*soundMovie(mp3, false)->sound(9), soundMovie(mp3, false)->frame(1).sounds.at(0),
                                  &dec, &loops);
    EXPECT_EQ(loops, 3);
    ASSERT_EQ(wavDataBytes(plain), 1000u * 2 * 2);
    for (size_t j = 0; j < 1000; j += 13) EXPECT_EQ(wavSample(plain, 2 * j), heard->samples[2 * (200 + j)]) << j;
    // Without a decoder the MP3 is silent: its bytes are never a file to play.
    EXPECT_TRUE(startedSoundFile(*s, st, nullptr, &loops).empty());
}

namespace {
struct Played {
    int channel;
    QByteArray file;
    int loops;
};
class LoopOutput : public SoundOutput {
public:
    explicit LoopOutput(std::vector<Played>* log) : log_(log) {}
    void play(int channel, const QByteArray& file, qint64, int loops) override {
        log_->push_back({channel, file, loops});
        playing_.insert(channel);
    }
    void stop(int channel) override { playing_.erase(channel); }
    void stopAll() override { playing_.clear(); }
    bool isPlaying(int channel) const override { return playing_.count(channel) > 0; }

private:
    std::vector<Played>* log_;
    std::set<int> playing_;
};

QByteArray qbytes(const std::vector<uint8_t>& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}
}  // namespace

// The player plays what the start says; the default decoder is taken by players made after it
// is set.
TEST(Mp3Sound, ThePlayerHandsTheShapedSoundToItsOutput) {
    NEED_MP3();
    sb::MovieBuilder mb(40, 30, 10);
    mb.tag(14, defineSound(mp3));
    mb.showFrame();
    mb.tag(15, startSound(true));
    mb.showFrame();
    mb.showFrame();
    const QByteArray movie = qbytes(mb.finish());
    auto m =
        Movie::load(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(movie.data()), size_t(movie.size())));
    ASSERT_TRUE(m);
    const Mp3Decoder dec = sonifyMp3Decoder();
    int loops = 0;
    const QByteArray expected = qbytes(startedSoundFile(*m->sound(9), m->frame(1).sounds.at(0), &dec, &loops));
    // The decoder given to a player, or to a widget that makes its own.
    for (bool viaWidget : {false, true}) {
        SCOPED_TRACE(viaWidget);
        std::vector<Played> log;
        std::unique_ptr<Player> own;
        std::unique_ptr<PlayerWidget> widget;
        if (viaWidget) widget = std::make_unique<PlayerWidget>(nullptr, sonifyMp3Decoder());
        else own = std::make_unique<Player>(sonifyMp3Decoder());
        Player& p = widget ? widget->player() : *own;
        p.setSoundOutput(std::make_unique<LoopOutput>(&log));
        p.setSoundEnabled(true);
        ASSERT_TRUE(p.loadMovieData(movie, "m"));
        p.step();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].channel, 10);
        EXPECT_EQ(log[0].loops, 1);
        EXPECT_EQ(log[0].file, expected);
        // Each start again plays the same, the sound decoded once.
        p.step();  // 2
        p.step();  // 0
        p.step();  // 1
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].file, expected);
    }
    std::vector<Played> log;
    Player p;
    p.setSoundOutput(std::make_unique<LoopOutput>(&log));
    p.setSoundEnabled(true);
    ASSERT_TRUE(p.loadMovieData(movie, "m"));
    p.step();
    p.step();
    EXPECT_TRUE(log.empty()) << "a player without a decoder plays no MP3";
}

namespace {
void runEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
}  // namespace

// A movie whose sound bytes (its stream's blocks and an event sound) are a playlist naming a
// listener here and a file: played with sound on, through a recording output and through the
// system's own, nothing is played, nothing connects and nothing opens the file.
TEST(Mp3Sound, APlaylistInAMoviesSoundOpensNothing) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t atSize = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &atSize), 0);
    const fs::path dir = test_support::freshDir("albix-playlist-sound");
    const fs::path named = dir / "named.mp3";
    std::ofstream(named, std::ios::binary) << "not a sound";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, named.c_str(), IN_OPEN | IN_ACCESS), 0);
    const std::string playlist = "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) +
                                 "/a.mp3\n#EXTINF:10,\n" + named.string() + "\n";

    sb::MovieBuilder mb(40, 30, 10);
    mb.tag(45, {0x0F, 0x2F, 0x3A, 0x11, 0x00, 0x00});  // an MP3 stream at 44.1 kHz
    Bytes sound{9, 0, 0x2F, 0x10, 0, 0, 0, 0, 0};      // DefineSound 9, MP3
    sound.insert(sound.end(), playlist.begin(), playlist.end());
    mb.tag(14, sound);
    for (int f = 0; f < 5; ++f) {
        Bytes block{0x3A, 0x11, 0x00, 0x00};
        block.insert(block.end(), playlist.begin(), playlist.end());
        mb.tag(19, block);
        mb.tag(15, {9, 0, 0x00});
        mb.showFrame();
    }
    const QByteArray movie = qbytes(mb.finish());

    std::vector<Played> log;
    Player recorded(sonifyMp3Decoder());
    recorded.setSoundOutput(std::make_unique<LoopOutput>(&log));
    recorded.setSoundEnabled(true);
    ASSERT_TRUE(recorded.loadMovieData(movie, "m"));
    for (int i = 0; i < 12; ++i) recorded.step();
    EXPECT_TRUE(log.empty());

    // The system's output, as the preview and the self-running album play: the movie loops
    // twice a second for three seconds.
    Player heard(sonifyMp3Decoder());
    heard.setSoundEnabled(true);
    ASSERT_TRUE(heard.loadMovieData(movie, "m"));
    runEventsFor(3000);
    heard.setMovie("STOP");
    runEventsFor(200);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "something connected to the listener";
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "something opened the named file";
    ::close(watch);
    ::close(listener);
    fs::remove_all(dir);
}
