// The program's life outside a finished job: killed and signalled conversions, what the next start
// removes, unattended runs that fail, and a second start with a bad movie.
#include "platform/system/file_util.h"
#include "platform/system/process.h"
#include "tests/support/special/special_files.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace sup = support::swf;
using platform::system::ChildProcess;

namespace {

// A plain movie of `frames` frames at 12 fps, with no sound of its own.
std::vector<uint8_t> plainMovie(int frames) {
    swfbuild::MovieBuilder m(720, 576, 12);
    m.background({20, 30, 60});
    swfbuild::FillStyle panel;
    panel.color = {230, 200, 40};
    m.rectangle(1, 0, 0, 4000, 3000, panel);
    for (int f = 0; f < frames; ++f) {
        swfbuild::Matrix at;
        at.tx = 20 * f;
        if (f == 0) m.place(1, 1, at);
        else m.move(1, at);
        m.showFrame();
    }
    return m.finish();
}

std::string text(const fs::path& file) {
    auto bytes = swfbuild::readBytes(file.string());
    return std::string(bytes.begin(), bytes.end());
}

class ProgramLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
            if (const char* v = std::getenv(name)) saved_[name] = v;
        dir_ = test_support::makeTempDir("reelcast-life");
        ASSERT_FALSE(dir_.empty());
        fs::create_directories(dir_ + "/tmp");
        fs::create_directories(dir_ + "/out");
        ASSERT_TRUE(platform::system::ensurePrivateDir(dir_ + "/runtime"));
        // The program's own folders (instance socket and lock, sounds) go under this test's folder.
        ::setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("REELCAST_NO_POWEROFF", "1", 1);
        ::unsetenv("REELCAST_EXIT_WHEN_IDLE");
        movie_ = dir_ + "/long.swf";
        ASSERT_TRUE(swfbuild::writeBytes(movie_, plainMovie(900)));
        music_ = dir_ + "/music.wav";
        ASSERT_TRUE(swfbuild::writeBytes(music_, sup::wavTone(8000, 1, 120.0)));
        out_ = dir_ + "/out/show.avi";
        sounds_ = dir_ + "/tmp/reelcast-" + std::to_string(::geteuid());
    }
    void TearDown() override {
        ::unsetenv("REELCAST_EXIT_WHEN_IDLE");
        // The next test's folder must not land inside this one's.
        for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
            auto it = saved_.find(name);
            if (it == saved_.end()) ::unsetenv(name);
            else ::setenv(name, it->second.c_str(), 1);
        }
        platform::system::removeTreeNoFollow(dir_);
    }
    std::map<std::string, std::string> saved_;

    bool start(ChildProcess& p, const std::vector<std::string>& args, const std::string& log,
               const std::vector<std::string>& environment = {}) {
        platform::system::ProcessOptions o;
        o.outputFile = dir_ + "/" + log;
        o.extraEnvironment = environment;
        return p.start(REELCAST_PROGRAM, args, o);
    }
    // Waits (without a time limit of its own beyond `seconds`) until `ready` holds.
    static bool waitFor(const std::function<bool()>& ready, int seconds = 120) {
        for (int i = 0; i < seconds * 100; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A first instance is up once its socket exists (wherever the runtime folder puts it).
    bool instanceListening() const {
        for (const std::string& root : {dir_ + "/tmp", dir_ + "/runtime"}) {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
                if (fs::is_socket(it->symlink_status())) return true;
        }
        return false;
    }
    // The converter's hidden part temporaries in the output folder.
    std::vector<fs::path> partTemporaries() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_ + "/out")) {
            std::string n = e.path().filename().string();
            if (n.rfind(".show001.avi.tmp", 0) == 0 && n.size() == 16 + 6) out.push_back(e.path());
        }
        return out;
    }
    std::vector<fs::path> jobFolders() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(sounds_, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("job-", 0) == 0) out.push_back(it->path());
        return out;
    }
    // Starts a long conversion and waits until its first part has frames on disk.
    void startConverting(ChildProcess& p) {
        ASSERT_TRUE(start(p, {"/SWF:" + movie_, "/WAV:" + music_, "/AVI:" + out_, "/StartNow"}, "first.log"))
            << p.error();
        ASSERT_TRUE(waitFor([&] {
            auto t = partTemporaries();
            std::error_code ec;
            return !t.empty() && fs::file_size(t.front(), ec) > 24u * 720 * 576 * 3 && !jobFolders().empty();
        })) << text(dir_ + "/first.log");
    }

    std::string dir_, movie_, music_, out_, sounds_;
};

}  // namespace

// SIGKILL leaves the part temporary and the job's sound folder behind; the next start removes
// them, and nothing that is not exactly its own.
TEST_F(ProgramLifecycle, KilledConversionsLeftoversGoAtTheNextStart) {
    ChildProcess first;
    startConverting(first);
    ::kill(first.pid(), SIGKILL);
    first.wait();
    auto leftovers = partTemporaries();
    ASSERT_EQ(leftovers.size(), 1u);
    ASSERT_EQ(jobFolders().size(), 1u);
    fs::path jobFolder = jobFolders().front();
    EXPECT_FALSE(fs::exists(dir_ + "/out/show001.avi"));

    // Not the converter's to remove: another output's temporary, one a writer still holds, a
    // name that is only close, and a user's file.
    const std::vector<uint8_t> junk{'k', 'e', 'e', 'p'};
    const std::string sounds = sounds_.substr(dir_.size());
    const std::string keep[] = {"/out/.other001.avi.tmpAbCdEf", "/out/.show001.avi.tmpHeld00",
                                "/out/.show001.avi.tmpAbCdE",   "/out/show001.avi.tmpAbCdEf",
                                sounds + "/job-1-abcdef",       sounds + "/job-notes.txt"};
    for (const auto& k : keep) ASSERT_TRUE(swfbuild::writeBytes(dir_ + k, junk));
    int held = ::open((dir_ + "/out/.show001.avi.tmpHeld00").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The next start, unattended, with a movie that is missing: it fails, says so, and clears up.
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    ChildProcess next;
    std::string missing = dir_ + "/missing.swf";
    // Its output is elsewhere: what the killed job left is found whatever the next job is called.
    ASSERT_TRUE(start(next, {"/SWF:" + missing, "/AVI:" + dir_ + "/elsewhere.avi", "/StartNow"}, "next.log"));
    EXPECT_EQ(next.wait(), 1);
    EXPECT_NE(text(dir_ + "/next.log").find("无法打开SWF: " + missing), std::string::npos) << text(dir_ + "/next.log");
    EXPECT_FALSE(fs::exists(leftovers.front()));
    EXPECT_FALSE(fs::exists(jobFolder));
    for (const auto& k : keep) EXPECT_TRUE(fs::exists(dir_ + k)) << k;
    ::close(held);
}

// TERM ends the job the way closing the window does: the frames written so far stay (no earlier
// file had the name) with their sound, and no temporary or sound file is left.
TEST_F(ProgramLifecycle, TerminatedConversionEndsCleanly) {
    ChildProcess first;
    startConverting(first);
    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait(), 128 + SIGTERM) << text(dir_ + "/first.log");
    EXPECT_TRUE(partTemporaries().empty());
    EXPECT_TRUE(jobFolders().empty());
    std::string part = dir_ + "/out/show001.avi";
    ASSERT_TRUE(fs::exists(part));
    std::string frames, audio;
    ASSERT_EQ(sup::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_frames", "-of", "default=nw=1:nk=1", part},
                              &frames),
              0);
    int n = std::atoi(frames.c_str());
    EXPECT_GE(n, 24);
    std::string raw = dir_ + "/sound.raw";
    ASSERT_EQ(sup::runProgram({"ffmpeg", "-v", "error", "-y", "-i", part, "-map", "0:a", "-f", "s16le", "-acodec",
                               "pcm_s16le", raw}),
              0);
    double seconds = double(fs::file_size(raw)) / (8000 * 2);
    EXPECT_NEAR(seconds, n / 12.0, 1.0 / 12) << "the frames kept their sound";
}

// Unattended runs never wait on a box: each refusal is printed and the exit status says that not
// every job converted.
TEST_F(ProgramLifecycle, UnattendedFailuresArePrintedAndExitNonZero) {
    std::string notMovie = dir_ + "/notes.swf";
    ASSERT_TRUE(swfbuild::writeBytes(notMovie, std::vector<uint8_t>{'n', 'o', 't', 'e', 's'}));
    std::string silent = dir_ + "/silent.swf";
    ASSERT_TRUE(swfbuild::writeBytes(silent, plainMovie(3)));
    std::string badWav = dir_ + "/bad.wav";
    ASSERT_TRUE(swfbuild::writeBytes(badWav, std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0}));
    struct Case {
        std::vector<std::string> args;
        std::string says;
        bool jobFailed;  // a job was queued and failed; a movie that cannot be read queues none
    } cases[] = {
        {{"/SWF:" + dir_ + "/gone.swf", "/StartNow"}, "无法打开SWF: " + dir_ + "/gone.swf", false},
        {{"/SWF:" + notMovie, "/StartNow"}, "无法打开SWF: " + notMovie, false},
        // A good movie after a bad one does not bring the line back.
        {{"/SWF:" + notMovie, "/SWF:" + silent, "/AVI:" + out_, "/StartNow"}, "无法打开SWF: " + notMovie, false},
        // No sound of its own and no music.
        {{"/SWF:" + silent, "/MP3:", "/AVI:" + out_, "/StartNow"}, "无法初始化AVI视频", true},
        {{"/SWF:" + silent, "/WAV:" + badWav, "/AVI:" + out_, "/StartNow"}, "无法初始化AVI视频", true},
    };
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        ChildProcess p;
        ASSERT_TRUE(start(p, c.args, "run.log"));
        bool ended = waitFor([&] { return !p.running(); }, 60);
        if (!ended) p.terminate();
        ASSERT_TRUE(ended) << "it waited instead of ending";
        EXPECT_EQ(p.exitCode(), 1);
        std::string log = text(dir_ + "/run.log");
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_EQ(log.find("出错") != std::string::npos, c.jobFailed) << log;
        EXPECT_FALSE(fs::exists(dir_ + "/out/show001.avi"));
    }
}

// Run unattended under a file size limit (as `ulimit -f` sets it): the converter is not ended by
// the signal, it says the limit was reached, leaves no hidden part behind and keeps the part an
// earlier run wrote.
TEST_F(ProgramLifecycle, AFileSizeLimitIsNamedAndLeavesNoTemporary) {
    const std::vector<uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    ASSERT_TRUE(swfbuild::writeBytes(dir_ + "/out/show001.avi", earlier));
    std::vector<std::string> environment{"REELCAST_EXIT_WHEN_IDLE=1"};
    test_support::LimitedRun run = test_support::runUnderFileSizeLimit(
        REELCAST_PROGRAM, {"/SWF:" + movie_, "/WAV:" + music_, "/AVI:" + out_, "/StartNow"}, 20u << 20,
        dir_ + "/limited.log", environment);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("file size limit reached"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("已达到文件大小的上限"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("磁盘空间"), std::string::npos) << "not the disk's room: " << run.output;
    EXPECT_EQ(swfbuild::readBytes(dir_ + "/out/show001.avi"), earlier);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ + "/out")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"show001.avi"}) << "no hidden part, no later part";
    EXPECT_TRUE(jobFolders().empty());
}

// A second start hands its line over before looking at it: a bad movie does not hold it up, and
// the first instance refuses the job (also when a good movie follows the bad one).
TEST_F(ProgramLifecycle, SecondStartHandsOverABadMovieAtOnce) {
    ChildProcess first;
    ASSERT_TRUE(start(first, {}, "first.log"));
    ASSERT_TRUE(waitFor([this] { return instanceListening(); }, 60)) << text(dir_ + "/first.log");
    ChildProcess second;
    std::string bad = dir_ + "/gone.swf";
    ASSERT_TRUE(start(second, {"/SWF:" + bad, "/StartNow"}, "second.log"));
    bool ended = waitFor([&] { return !second.running(); }, 60);
    if (!ended) second.terminate();
    ASSERT_TRUE(ended) << "the second start hung";
    // Its status says the job was refused, and why.
    EXPECT_EQ(second.exitCode(), 1) << text(dir_ + "/second.log");
    EXPECT_NE(text(dir_ + "/second.log").find(bad + ": refused by the running instance: 找不到文件"), std::string::npos)
        << text(dir_ + "/second.log");
    // A movie that can be read is queued there, and the start says it handed it over.
    std::string good = dir_ + "/good.swf";
    ASSERT_TRUE(swfbuild::writeBytes(good, plainMovie(3)));
    ChildProcess third;
    ASSERT_TRUE(start(third, {"/SWF:" + good}, "third.log"));
    ASSERT_TRUE(waitFor([&] { return !third.running(); }, 60));
    EXPECT_EQ(third.exitCode(), 0) << text(dir_ + "/third.log");
    EXPECT_NE(text(dir_ + "/third.log").find("handed over to the running instance"), std::string::npos);
    ChildProcess fourth;
    ASSERT_TRUE(start(fourth, {"/SWF:" + bad, "/SWF:" + good, "/StartNow"}, "fourth.log"));
    ASSERT_TRUE(waitFor([&] { return !fourth.running(); }, 60));
    EXPECT_EQ(fourth.exitCode(), 1) << text(dir_ + "/fourth.log");
    EXPECT_NE(text(dir_ + "/fourth.log").find(bad + ": refused by the running instance: 找不到文件"), std::string::npos)
        << text(dir_ + "/fourth.log");
    EXPECT_TRUE(first.running());
    // The first instance shows its message box about the movie; TERM still ends it.
    ::kill(first.pid(), SIGTERM);
    bool firstEnded = waitFor([&] { return !first.running(); }, 60);
    if (!firstEnded) first.terminate();
    ASSERT_TRUE(firstEnded);
    EXPECT_EQ(first.exitCode(), 128 + SIGTERM);
}

// Unattended, a start whose job goes to the running instance waits for that job and exits with
// its outcome; the running instance's own status counts only its own job.
TEST_F(ProgramLifecycle, HandedOverJobsReportTheirOwnOutcome) {
    std::string small = dir_ + "/small.swf";
    ASSERT_TRUE(swfbuild::writeBytes(small, plainMovie(6)));
    std::string silent = dir_ + "/silent.swf";
    ASSERT_TRUE(swfbuild::writeBytes(silent, plainMovie(6)));
    const std::vector<std::string> unattended{"REELCAST_EXIT_WHEN_IDLE=1"};
    {
        // A first instance with a window, which stays up.
        ChildProcess first;
        ASSERT_TRUE(start(first, {}, "first.log"));
        ASSERT_TRUE(waitFor([this] { return instanceListening(); }, 60)) << text(dir_ + "/first.log");
        ChildProcess good, bad;
        ASSERT_TRUE(start(good, {"/SWF:" + small, "/WAV:" + music_, "/AVI:" + dir_ + "/small.avi", "/StartNow"},
                          "good.log", unattended));
        ASSERT_TRUE(waitFor([&] { return !good.running(); }, 120));
        // The start ended once its own job had, with its outcome.
        EXPECT_EQ(good.exitCode(), 0) << text(dir_ + "/good.log");
        EXPECT_TRUE(fs::exists(dir_ + "/small001.avi"));
        // Then a refused one (the window's box about it would hold up a conversion under way).
        ASSERT_TRUE(start(bad, {"/SWF:" + dir_ + "/gone.swf", "/StartNow"}, "bad.log", unattended));
        ASSERT_TRUE(waitFor([&] { return !bad.running(); }, 60));
        EXPECT_EQ(bad.exitCode(), 1);
        EXPECT_NE(text(dir_ + "/bad.log").find("refused by the running instance"), std::string::npos)
            << text(dir_ + "/bad.log");
        EXPECT_TRUE(first.running());
        ::kill(first.pid(), SIGTERM);
        ASSERT_TRUE(waitFor([&] { return !first.running(); }, 60));
    }
    // An unattended first instance whose own job converts exits 0 though a job handed to it failed.
    // Its codec takes a few seconds, so that it is still busy when the other start comes.
    const std::string config = dir_ + "/config";
    fs::create_directories(config + "/albix");
    const std::string slowLame = dir_ + "/slow-lame";
    const std::string script = "#!/bin/sh\nsleep 4\nexec lame \"$@\"\n";
    ASSERT_TRUE(swfbuild::writeBytes(slowLame, std::vector<uint8_t>(script.begin(), script.end())));
    fs::permissions(slowLame, fs::perms::owner_all);
    const std::string ini = "[General]\nLameProgram=" + slowLame + "\n";
    ASSERT_TRUE(swfbuild::writeBytes(config + "/albix/albix.ini", std::vector<uint8_t>(ini.begin(), ini.end())));
    std::string error;
    auto tone = sup::encodeToneWithLame(22050, 1, 2, 64, &error);
    ASSERT_TRUE(tone) << error;
    ASSERT_TRUE(swfbuild::writeBytes(dir_ + "/tone.mp3", *tone));
    ChildProcess first;
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    ASSERT_TRUE(start(first, {"/SWF:" + small, "/MP3:" + dir_ + "/tone.mp3", "/AVI:" + out_, "/StartNow"}, "first.log",
                      {"XDG_CONFIG_HOME=" + config}));
    ASSERT_TRUE(waitFor([&] { return !jobFolders().empty(); }, 60)) << text(dir_ + "/first.log");
    ChildProcess failing;
    ASSERT_TRUE(start(failing, {"/SWF:" + silent, "/AVI:" + dir_ + "/silent.avi", "/StartNow"}, "failing.log"));
    ASSERT_TRUE(waitFor([&] { return !failing.running(); }, 120));
    EXPECT_EQ(failing.exitCode(), 1);
    EXPECT_NE(text(dir_ + "/failing.log").find("出错: SWF 没有声音"), std::string::npos) << text(dir_ + "/failing.log");
    ASSERT_TRUE(waitFor([&] { return !first.running(); }, 180));
    EXPECT_EQ(first.exitCode(), 0) << "its own job converted\n" << text(dir_ + "/first.log");
    // The failure was the handed-over job's (in the first instance's log too).
    EXPECT_NE(text(dir_ + "/first.log").find(silent + ": 出错"), std::string::npos) << text(dir_ + "/first.log");
}

// Names are bytes, and need not be UTF-8: a movie, music and output named with 0xFF 0xFE convert,
// from the command line and when handed over to a running instance (LAME gets the music's name
// as it is).
TEST_F(ProgramLifecycle, NamesThatAreNoUtf8Convert) {
    const std::string odd = "\xFF\xFE";
    const std::string movie = dir_ + "/" + odd + "movie.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(6)));
    std::string error;
    auto tone = sup::encodeToneWithLame(22050, 1, 2, 64, &error);
    ASSERT_TRUE(tone) << error;
    const std::string music = dir_ + "/" + odd + "music.mp3";
    ASSERT_TRUE(swfbuild::writeBytes(music, *tone));
    const std::vector<std::string> unattended{"REELCAST_EXIT_WHEN_IDLE=1"};
    {
        ChildProcess direct;
        ASSERT_TRUE(start(direct,
                          {"/SWF:" + movie, "/MP3:" + music, "/AVI:" + dir_ + "/out/" + odd + "a.avi", "/StartNow"},
                          "direct.log", unattended));
        ASSERT_TRUE(waitFor([&] { return !direct.running(); }, 180));
        EXPECT_EQ(direct.exitCode(), 0) << text(dir_ + "/direct.log");
        EXPECT_TRUE(fs::exists(dir_ + "/out/" + odd + "a001.avi")) << text(dir_ + "/direct.log");
    }
    // The same through a running instance, and a movie name relative to the start's folder.
    ChildProcess first;
    ASSERT_TRUE(start(first, {}, "first.log"));
    ASSERT_TRUE(waitFor([this] { return instanceListening(); }, 60)) << text(dir_ + "/first.log");
    ChildProcess second;
    platform::system::ProcessOptions o;
    o.outputFile = dir_ + "/second.log";
    o.extraEnvironment = unattended;
    o.workingDirectory = dir_;
    ASSERT_TRUE(second.start(
        REELCAST_PROGRAM,
        {"/SWF:" + odd + "movie.swf", "/MP3:" + music, "/AVI:" + dir_ + "/out/" + odd + "b.avi", "/StartNow"}, o))
        << second.error();
    ASSERT_TRUE(waitFor([&] { return !second.running(); }, 180));
    EXPECT_EQ(second.exitCode(), 0) << text(dir_ + "/second.log");
    EXPECT_TRUE(fs::exists(dir_ + "/out/" + odd + "b001.avi")) << text(dir_ + "/second.log");
    ::kill(first.pid(), SIGTERM);
    ASSERT_TRUE(waitFor([&] { return !first.running(); }, 60));
}

// An output name of 250 bytes gives part names of 253: legal, and longer than a temporary
// carrying the whole name could be. The conversion writes its part all the same.
TEST_F(ProgramLifecycle, LongOutputNamesConvert) {
    const std::string movie = dir_ + "/small.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(6)));
    const std::string stem = std::string(246, 'n');
    ChildProcess p;
    ASSERT_TRUE(start(p, {"/SWF:" + movie, "/WAV:" + music_, "/AVI:" + dir_ + "/out/" + stem + ".avi", "/StartNow"},
                      "long.log", {"REELCAST_EXIT_WHEN_IDLE=1"}));
    ASSERT_TRUE(waitFor([&] { return !p.running(); }, 180));
    EXPECT_EQ(p.exitCode(), 0) << text(dir_ + "/long.log");
    EXPECT_TRUE(fs::exists(dir_ + "/out/" + stem + "001.avi")) << text(dir_ + "/long.log");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/out"), fs::directory_iterator()), 1) << "no temporary left";
}

// Music that LAME cannot make sound of fails the job with that reason and replaces no earlier
// part, and so does a codec that is not there; a movie of zeroed bytes behind a good header is a
// movie that cannot be read.
TEST_F(ProgramLifecycle, MusicAndMoviesThatCannotBeReadFailWithTheirReason) {
    std::string movie = dir_ + "/short.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(6)));
    std::vector<uint8_t> noise(40000);
    uint32_t x = 12345;
    for (auto& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    std::string randomMp3 = dir_ + "/random.mp3", emptyMp3 = dir_ + "/empty.mp3";
    ASSERT_TRUE(swfbuild::writeBytes(randomMp3, noise));
    ASSERT_TRUE(swfbuild::writeBytes(emptyMp3, {}));
    // A valid header (no frame size bits, 12 fps, 10 frames) over zeroed bytes.
    std::vector<uint8_t> zeroed{'F', 'W', 'S', 6, 0, 0, 0, 0, 0x00, 0, 12, 10, 0};
    zeroed.resize(2000, 0);
    for (int i = 0; i < 4; ++i) zeroed[4 + size_t(i)] = uint8_t(zeroed.size() >> (8 * i));
    std::string zeroMovie = dir_ + "/zeroed.swf";
    ASSERT_TRUE(swfbuild::writeBytes(zeroMovie, zeroed));
    const std::vector<uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    // Settings that name a codec that is not there.
    const std::string config = dir_ + "/config";
    fs::create_directories(config + "/albix");
    const std::string ini = "[General]\nLameProgram=" + dir_ + "/no-such-lame\n";
    ASSERT_TRUE(swfbuild::writeBytes(config + "/albix/albix.ini", std::vector<uint8_t>(ini.begin(), ini.end())));
    std::string goodMp3 = dir_ + "/good.mp3";
    std::string error;
    auto tone = sup::encodeToneWithLame(22050, 1, 1, 64, &error);
    ASSERT_TRUE(tone) << error;
    ASSERT_TRUE(swfbuild::writeBytes(goodMp3, *tone));
    struct Case {
        std::vector<std::string> args;
        std::string says;
        std::vector<std::string> environment;
    } cases[] = {
        {{"/SWF:" + movie, "/MP3:" + randomMp3, "/AVI:" + out_, "/StartNow"}, "出错: 无法解码音乐文件", {}},
        // An empty file is refused before the codec sees it, named with the cause.
        {{"/SWF:" + movie, "/MP3:" + emptyMp3, "/AVI:" + out_, "/StartNow"},
         "出错: 无法使用音乐文件 " + emptyMp3 + ": 文件是空的",
         {}},
        {{"/SWF:" + zeroMovie, "/WAV:" + music_, "/AVI:" + out_, "/StartNow"}, "出错: 无法读取SWF文件", {}},
        {{"/SWF:" + movie, "/MP3:" + goodMp3, "/AVI:" + out_, "/StartNow"},
         "出错: 找不到MP3解码程序",
         {"XDG_CONFIG_HOME=" + config}},
    };
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        ASSERT_TRUE(swfbuild::writeBytes(dir_ + "/out/show001.avi", earlier));
        ChildProcess p;
        ASSERT_TRUE(start(p, c.args, "run.log", c.environment));
        bool ended = waitFor([&] { return !p.running(); }, 60);
        if (!ended) p.terminate();
        ASSERT_TRUE(ended);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_NE(text(dir_ + "/run.log").find(c.says), std::string::npos) << text(dir_ + "/run.log");
        EXPECT_EQ(swfbuild::readBytes(dir_ + "/out/show001.avi"), earlier);
        EXPECT_TRUE(partTemporaries().empty());
    }
}

// Usage for --help and for what it does not understand, without a window; unattended starts
// that have nothing to do say why they end.
TEST_F(ProgramLifecycle, UsageAndStartsWithNothingToDo) {
    std::string movie = dir_ + "/short.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(3)));
    struct Case {
        bool unattended;
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {false, {"--help"}, 0, "Usage: reelcast"},
        {false, {"/SWF:" + movie, "-h"}, 0, "Usage: reelcast"},
        {false, {"movie.swf"}, 2, "unknown argument: movie.swf"},
        {false, {"--frames=3", "/SWF:" + movie}, 2, "Usage: reelcast"},
        {true, {}, 1, "nothing to convert"},
        {true, {"/SWF:" + movie}, 1, "without /StartNow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        if (c.unattended) ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
        else ::unsetenv("REELCAST_EXIT_WHEN_IDLE");
        ChildProcess p;
        ASSERT_TRUE(start(p, c.args, "run.log"));
        bool ended = waitFor([&] { return !p.running(); }, 30);
        if (!ended) p.terminate();
        ASSERT_TRUE(ended) << "it opened a window instead";
        EXPECT_EQ(p.exitCode(), c.status);
        EXPECT_NE(text(dir_ + "/run.log").find(c.says), std::string::npos) << text(dir_ + "/run.log");
    }
    ::unsetenv("REELCAST_EXIT_WHEN_IDLE");
}

// Music and places that cannot serve are refused at once, before the codec runs or a frame is
// drawn: the message says it is the music or the place, which file, and why. Outputs that would
// replace the movie or the music, by whatever spelling or link, are refused the same way and the
// input stays as it was; a folder as the output takes parts named after the movie.
TEST_F(ProgramLifecycle, BadMusicAndPlacesAreRefusedAtOnce) {
    std::string error;
    auto tone = sup::encodeToneWithLame(22050, 1, 1, 64, &error);
    ASSERT_TRUE(tone) << error;
    // A codec that leaves a mark when it is started at all.
    const std::string config = dir_ + "/config", marker = dir_ + "/lame-ran";
    fs::create_directories(config + "/albix");
    const std::string lame = dir_ + "/marking-lame";
    const std::string script = "#!/bin/sh\ntouch '" + marker + "'\nexec lame \"$@\"\n";
    ASSERT_TRUE(swfbuild::writeBytes(lame, std::vector<uint8_t>(script.begin(), script.end())));
    fs::permissions(lame, fs::perms::owner_all);
    const std::string ini = "[General]\nLameProgram=" + lame + "\n";
    ASSERT_TRUE(swfbuild::writeBytes(config + "/albix/albix.ini", std::vector<uint8_t>(ini.begin(), ini.end())));

    const std::string d = dir_;
    // Five minutes at 12 frames a second: three parts, the third's place taken by a folder.
    const std::string movie = d + "/five.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(3600)));
    fs::create_directories(d + "/out/five003.avi");
    ASSERT_TRUE(swfbuild::writeBytes(d + "/empty.mp3", std::vector<uint8_t>{}));
    fs::create_directories(d + "/folder.mp3");
    ASSERT_EQ(::mkfifo((d + "/pipe.mp3").c_str(), 0600), 0);
    // Inputs named as parts of the output.
    const auto movieBytes = swfbuild::readBytes(movie);
    ASSERT_TRUE(swfbuild::writeBytes(d + "/m001.avi", movieBytes));
    fs::create_symlink(d + "/m001.avi", d + "/out/ln001.avi");
    ASSERT_TRUE(swfbuild::writeBytes(d + "/o001.avi", *tone));
    struct Case {
        std::string movie, music, avi, says;
    };
    const std::string music = "出错: 无法使用音乐文件 ", place = "出错: 无法写入AVI文件 ";
    const Case cases[] = {
        {movie, d + "/gone.mp3", out_, music + d + "/gone.mp3: 找不到文件"},
        {movie, d + "/empty.mp3", out_, music + d + "/empty.mp3: 文件是空的"},
        {movie, d + "/folder.mp3", out_, music + d + "/folder.mp3: 这是一个文件夹"},
        {movie, "/dev/zero", out_, music + "/dev/zero: 这不是普通文件 (管道或设备)"},
        {movie, d + "/pipe.mp3", out_, music + d + "/pipe.mp3: 这不是普通文件 (管道或设备)"},
        {movie, music_, d + "/nowhere/show.avi", place + d + "/nowhere/show.avi: 文件夹 " + d + "/nowhere 不存在"},
        {movie, music_, d + "/out/.avi", place + d + "/out/.avi: 文件名只有扩展名, 没有名字"},
        {movie, music_, d + "/out/five.avi", place + d + "/out/five003.avi: 那里已有一个同名的文件夹"},
        {d + "/m001.avi", music_, d + "/m.avi", place + d + "/m001.avi: 它就是要转换的SWF " + d + "/m001.avi"},
        {d + "/m001.avi", music_, d + "/out/../m.avi",
         place + d + "/out/../m001.avi: 它就是要转换的SWF " + d + "/m001.avi"},
        {d + "/m001.avi", music_, d + "/out/ln.avi",
         place + d + "/out/ln001.avi: 它就是要转换的SWF " + d + "/m001.avi"},
        {movie, d + "/o001.avi", d + "/o.avi", place + d + "/o001.avi: 它就是音乐文件 " + d + "/o001.avi"},
    };
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ChildProcess p;
        const auto begun = std::chrono::steady_clock::now();
        ASSERT_TRUE(start(p, {"/SWF:" + c.movie, "/MP3:" + c.music, "/AVI:" + c.avi, "/StartNow"}, "run.log",
                          {"XDG_CONFIG_HOME=" + config}));
        bool ended = waitFor([&] { return !p.running(); }, 60);
        if (!ended) p.terminate();
        ASSERT_TRUE(ended) << "it waited instead of refusing";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        std::printf("refused in %.2f s: %s\n", seconds, c.says.c_str());
        EXPECT_EQ(p.exitCode(), 1);
        const std::string log = text(dir_ + "/run.log");
        EXPECT_NE(log.find(c.movie + ": " + c.says), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(marker)) << "the codec was started";
        EXPECT_TRUE(partTemporaries().empty());
        EXPECT_FALSE(fs::exists(d + "/out/five001.avi"));
    }
    EXPECT_EQ(swfbuild::readBytes(movie), movieBytes);
    EXPECT_EQ(swfbuild::readBytes(d + "/m001.avi"), movieBytes);
    EXPECT_EQ(swfbuild::readBytes(d + "/o001.avi"), *tone);
    EXPECT_TRUE(fs::is_fifo(d + "/pipe.mp3"));

    // A folder as the output: the parts go into it under the movie's name.
    const std::string shortMovie = d + "/short.swf";
    ASSERT_TRUE(swfbuild::writeBytes(shortMovie, plainMovie(6)));
    fs::create_directories(d + "/videos");
    ChildProcess p;
    ASSERT_TRUE(start(p, {"/SWF:" + shortMovie, "/WAV:" + music_, "/AVI:" + d + "/videos", "/StartNow"}, "run.log"));
    ASSERT_TRUE(waitFor([&] { return !p.running(); }, 120));
    EXPECT_EQ(p.exitCode(), 0) << text(dir_ + "/run.log");
    EXPECT_TRUE(fs::exists(d + "/videos/short001.AVI"));
}

// An MP3 with a large tag behind its sound (a cover picture in an APEv2 tag, then an ID3v1 tag)
// converts: the codec's sound is measured against the bytes of the frames, not of the tags.
TEST_F(ProgramLifecycle, MusicWithALargeTagBehindItConverts) {
    std::string error;
    auto tone = sup::encodeToneWithLame(44100, 2, 5, 128, &error);
    ASSERT_TRUE(tone) << error;
    std::vector<uint8_t> tagged = *tone;
    const auto ape = sup::apeTag(600 * 1024), id3 = sup::id3v1Tag();
    tagged.insert(tagged.end(), ape.begin(), ape.end());
    tagged.insert(tagged.end(), id3.begin(), id3.end());
    const std::string song = dir_ + "/cover.mp3", movie = dir_ + "/short.swf";
    ASSERT_TRUE(swfbuild::writeBytes(song, tagged));
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(24)));
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    ChildProcess p;
    ASSERT_TRUE(start(p, {"/SWF:" + movie, "/MP3:" + song, "/AVI:" + out_, "/StartNow"}, "run.log"));
    ASSERT_TRUE(waitFor([&] { return !p.running(); }, 120));
    EXPECT_EQ(p.exitCode(), 0) << text(dir_ + "/run.log");
    EXPECT_TRUE(fs::exists(dir_ + "/out/show001.avi"));
    EXPECT_EQ(swfbuild::readBytes(song), tagged);
}

// The converter's private folder taken by another user's link: the job says which folder and
// that it is not a private one.
TEST_F(ProgramLifecycle, APlantedPrivateFolderIsNamed) {
    fs::create_directories(dir_ + "/elsewhere");
    fs::create_directory_symlink(dir_ + "/elsewhere", sounds_);
    const std::string movie = dir_ + "/short.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(3)));
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    ChildProcess p;
    ASSERT_TRUE(start(p, {"/SWF:" + movie, "/WAV:" + music_, "/AVI:" + out_, "/StartNow"}, "run.log"));
    ASSERT_TRUE(waitFor([&] { return !p.running(); }, 60));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(
        text(dir_ + "/run.log").find("出错: 不能建立临时文件夹: " + sounds_ + " is not a private folder: it is a link"),
        std::string::npos)
        << text(dir_ + "/run.log");
    EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
}

// A second unattended start hands its job over at many moments around the end of the first
// instance's own job: each job is converted, by the first instance when it took the job, or by
// the second itself when the first was on its way out.
TEST_F(ProgramLifecycle, HandOversAroundTheEndOfTheLastJobLoseNoJob) {
    const std::string movie = dir_ + "/short.swf";
    ASSERT_TRUE(swfbuild::writeBytes(movie, plainMovie(6)));
    ::setenv("REELCAST_EXIT_WHEN_IDLE", "1", 1);
    auto job = [&](const std::string& name) {
        return std::vector<std::string>{"/SWF:" + movie, "/WAV:" + music_, "/AVI:" + dir_ + "/out/" + name + ".avi",
                                        "/StartNow"};
    };
    // How long a start with one job takes, to spread the second starts over it.
    const auto begun = std::chrono::steady_clock::now();
    {
        ChildProcess alone;
        ASSERT_TRUE(start(alone, job("alone"), "alone.log"));
        ASSERT_TRUE(waitFor([&] { return !alone.running(); }, 120));
        ASSERT_EQ(alone.exitCode(), 0) << text(dir_ + "/alone.log");
    }
    const auto whole = std::chrono::steady_clock::now() - begun;
    std::printf("one unattended job: %.2f s\n", std::chrono::duration<double>(whole).count());
    constexpr int kTries = 24;
    for (int i = 0; i < kTries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i));
        const std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
        ChildProcess first, second;
        ASSERT_TRUE(start(first, job(a), "first.log"));
        std::this_thread::sleep_for(whole * (i + 1) / kTries);
        ASSERT_TRUE(start(second, job(b), "second.log"));
        ASSERT_TRUE(waitFor([&] { return !first.running() && !second.running(); }, 120));
        EXPECT_EQ(first.exitCode(), 0) << text(dir_ + "/first.log");
        EXPECT_EQ(second.exitCode(), 0) << text(dir_ + "/second.log");
        EXPECT_TRUE(fs::exists(dir_ + "/out/" + a + "001.avi"));
        EXPECT_TRUE(fs::exists(dir_ + "/out/" + b + "001.avi")) << text(dir_ + "/second.log");
    }
}
