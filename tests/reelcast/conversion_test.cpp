#include "reelcast/conversion.h"

#include "fakes.h"
#include "platform/avi/wav_reader.h"
#include "platform/system/file_util.h"
#include "tests/support/special/special_files.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>

using namespace reelcast;
using namespace reelcast::fakes;
namespace fs = std::filesystem;
namespace sup = support::swf;

TEST(ConversionSettings, RatesGiveFrameTimeAndPartFrames) {
    struct Case {
        uint16_t rate;
        int32_t used, frameTime, partFrames;
    } cases[] = {
        {25, 25, 40, 1500}, {24, 24, 41, 1488}, {0, 12, 83, 1500},
        {12, 12, 83, 1500}, {7, 7, 142, 1498},  {255, 255, 3, 1275},
    };
    for (auto c : cases) {
        WriterSettings s = Conversion::settingsFor("/o/m.AVI", c.rate);
        EXPECT_EQ(s, (WriterSettings{"/o/m.AVI", 720, 576, c.used, c.frameTime, c.partFrames})) << c.rate;
    }
}

namespace {

class ConversionTest : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = test_support::makeTempDir("reelcast-conv");
        ASSERT_FALSE(dir_.empty());
        temp_ = dir_ + "/private";
        ASSERT_TRUE(platform::system::ensurePrivateDir(temp_));
        core_ = std::make_unique<ConverterCore>(ui_, &conv_, temp_);
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }

    // A movie with MP3 event sounds 3 and 7 and a sound stream.
    std::string soundMovie(uint16_t frames) {
        auto mp3 = sup::syntheticFrames(sup::Mp3Header{}, 3);
        return writeMovie(dir_ + "/show.swf", frames, 12 << 8, [&](swfbuild::MovieBuilder& w) {
            w.defineMp3Sound(7, 3, false, 1152 * 3, 0, mp3);
            w.defineMp3Sound(3, 3, false, 1152 * 3, 0, mp3);
            w.soundStreamHead(0x2E, 0x2E, 1152);
            w.soundStreamBlock(1152, 0, mp3);
        });
    }
    void queue(const std::string& movie, const std::string& music = "") {
        std::vector<std::string> args{"reelcast", "/SWF:" + movie, "/StartNow", "/AVI:" + dir_ + "/out.avi"};
        if (!music.empty()) args.push_back("/MP3:" + music);
        core_->ProcessCommandLine(args);
        ASSERT_EQ(core_->Jobs.Count(), 1);
    }
    TSWFFile& job() { return *core_->Jobs.item(0); }
    std::vector<int> progressTrace() const {
        std::vector<int> out;
        for (const auto& r : ui_.rowUpdates) {
            int p = std::stoi(r.progress);
            if (out.empty() || out.back() != p) out.push_back(p);
        }
        return out;
    }

    std::string dir_, temp_;
    std::string music_;  // a music file for the job, when set
    FakeUi ui_;
    FakePlayer player_;
    FakeWriter writer_;
    FakeDecoder decoder_;
    Conversion conv_{player_, writer_, decoder_};
    std::unique_ptr<ConverterCore> core_;
};

}  // namespace

TEST_F(ConversionTest, ProgressTraceAndWriterCalls) {
    queue(soundMovie(100));
    player_.frames = 100;
    decoder_.bytes = {{"show003", 1000}, {"show007", 5000}, {"show", 300}};
    core_->tick();
    EXPECT_EQ(job().State, JobState::Completed);
    EXPECT_FALSE(core_->Converting);
    EXPECT_EQ(player_.loaded, job().FileName());
    EXPECT_EQ(writer_.settings, (WriterSettings{dir_ + "/out.avi", 720, 576, 12, 83, 1500}));

    std::vector<int> expected{0, 1, 2, 5};
    for (int i = 0; i < 100; ++i) {
        int p = (i + 1) * 95 / 100 + 5;
        if (expected.back() != p) expected.push_back(p);
    }
    EXPECT_EQ(progressTrace(), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), 52), expected.end());  // after frame 49
    EXPECT_EQ(ui_.rows[0].progress, "100%");
    EXPECT_EQ(job().CapturedFrame, 99);

    // The status while converting counts the captured frames.
    bool sawCount = false;
    for (const auto& r : ui_.rowUpdates) sawCount |= r.status == "49/100";
    EXPECT_TRUE(sawCount);

    std::vector<std::string> calls{"configure", "OpenJob"};
    for (int i = 0; i < 8; ++i) calls.push_back("Write12");
    calls.insert(calls.end(), {"Write4", "AddAudio", "CloseJob"});
    EXPECT_EQ(writer_.calls, calls);
    EXPECT_EQ(player_.visited.size(), 100u);
    EXPECT_EQ(player_.visited.front(), 0);
    EXPECT_EQ(player_.visited.back(), 99);
    ASSERT_EQ(writer_.firstBytes.size(), 100u);
    EXPECT_EQ(writer_.firstBytes[37], 37);  // frame i drawn into the i-th queued bitmap

    // All three MP3s were decoded into the job's own folder inside the private one; the largest
    // WAV was chosen.
    EXPECT_EQ(decoder_.runs.size(), 3u);
    fs::path jobFolder = fs::path(writer_.wave).parent_path();
    EXPECT_EQ(jobFolder.parent_path(), fs::path(temp_));
    EXPECT_EQ(jobFolder.filename().string().rfind("job-" + std::to_string(::getpid()) + "-", 0), 0u);
    for (const auto& [mp3, wav] : decoder_.runs) {
        EXPECT_EQ(fs::path(mp3).parent_path(), jobFolder);
        EXPECT_EQ(fs::path(wav).parent_path(), jobFolder);
    }
    EXPECT_EQ(writer_.wave, (jobFolder / "show007.wav").string());
    EXPECT_EQ(writer_.soundFiles,
              (std::vector<std::string>{(jobFolder / "show.wav").string(), (jobFolder / "show003.wav").string(),
                                        (jobFolder / "show007.wav").string()}));
    // The job's sounds went with it.
    EXPECT_FALSE(fs::exists(jobFolder));
    EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(ConversionTest, AudioChoice) {
    struct Case {
        const char* label;
        std::map<std::string, size_t> bytes;
        std::map<std::string, int> exits;
        bool staleBigWav;
        std::string chosen;
    } cases[] = {
        {"largest", {{"show003", 4000}, {"show007", 9000}, {"show", 100}}, {}, false, "show007.wav"},
        // Ties by 128-byte units go to the first in name order.
        {"tie", {{"show003", 1280}, {"show007", 1300}, {"show", 10}}, {}, false, "show003.wav"},
        // A codec that failed does not count even when it left a file.
        {"failed exit", {{"show003", 500}, {"show007", 9000}}, {{"show007", 1}}, false, "show003.wav"},
        // Nothing decoded: the first entry, still an MP3.
        {"none", {}, {}, false, "show.mp3"},
        // A WAV from an earlier run that the codec did not write now does not count.
        {"stale", {{"show003", 500}}, {}, true, "show003.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        conv_.removeJobSounds();
        FakeUi ui;
        ConverterCore core(ui, &conv_, temp_);
        if (c.staleBigWav)
            swfbuild::writeBytes(conv_.ensureJobSoundFolder(core) + "/show007.wav", std::vector<uint8_t>(100000, 1));
        core.ProcessCommandLine({"reelcast", "/SWF:" + soundMovie(5)});
        decoder_.bytes = c.bytes;
        decoder_.exitCodes = c.exits;
        std::string wav = conv_.PrepareAudio(core, *core.Jobs.item(0));
        EXPECT_EQ(fs::path(wav).filename().string(), c.chosen);
        EXPECT_EQ(core.Jobs.item(0)->Progress, 5);
    }
}

TEST_F(ConversionTest, MusicFileIsDecodedIntoThePrivateFolder) {
    fs::create_directories(dir_ + "/music");
    std::string song = dir_ + "/music/song.mp3";
    swfbuild::writeBytes(song, sup::syntheticFrames(sup::Mp3Header{}, 4));
    // The user's own WAV beside the music must stay as it is.
    std::string usersWav = dir_ + "/music/song.wav";
    swfbuild::writeBytes(usersWav, std::vector<uint8_t>{1, 2, 3});
    queue(soundMovie(3), song);
    player_.frames = 3;
    decoder_.bytes = {{"song", 2000}};
    core_->tick();
    EXPECT_EQ(job().State, JobState::Completed);
    ASSERT_EQ(decoder_.runs.size(), 1u);
    EXPECT_EQ(decoder_.runs[0].first, song);
    fs::path decoded = decoder_.runs[0].second;
    EXPECT_EQ(decoded.filename(), "song.wav");
    EXPECT_EQ(decoded.parent_path().parent_path(), fs::path(temp_));
    EXPECT_EQ(writer_.wave, decoded.string());
    EXPECT_EQ(swfbuild::readBytes(usersWav), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(swfbuild::readBytes(song), sup::syntheticFrames(sup::Mp3Header{}, 4));
    // The movie's own sounds were not extracted, and the decoded music is gone with the job.
    EXPECT_TRUE(fs::is_empty(temp_));
}

TEST_F(ConversionTest, WavMusicIsUsedAsItIs) {
    std::string wav = dir_ + "/tone.WAV";
    swfbuild::writeBytes(wav, sup::wavTone(8000, 1, 0.5));
    queue(soundMovie(2), wav);
    player_.frames = 2;
    core_->tick();
    EXPECT_EQ(job().State, JobState::Completed);
    EXPECT_TRUE(decoder_.runs.empty());
    EXPECT_EQ(writer_.wave, wav);
}

TEST_F(ConversionTest, FailuresEndTheJobFailed) {
    struct Case {
        const char* label;
        std::function<void(ConversionTest&)> arrange;
        std::string message;
        bool opened;
        std::string reason;
    } cases[] = {
        {"movie the player cannot load", [](ConversionTest& t) { t.player_.loadable = false; }, "", false,
         "不是可转换的SWF文件"},
        {"sound the codec cannot decode",
         [](ConversionTest& t) {
             t.decoder_.bytes.clear();
             t.writer_.openOk = false;
         },
         "无法初始化AVI视频", false, "无法解码SWF的声音"},
        {"a decoded WAV of nothing",
         [](ConversionTest& t) {
             t.decoder_.bytes = {{"show", 44}};
         },
         "无法初始化AVI视频", false, "无法解码SWF的声音"},
        {"codec exits with an error",
         [](ConversionTest& t) {
             t.decoder_.exitCodes = {{"show", 1}};
         },
         "无法初始化AVI视频", false, "无法解码SWF的声音"},
        {"WAV the writer refuses", [](ConversionTest& t) { t.writer_.openOk = false; }, "无法初始化AVI视频", true,
         "无法初始化AVI视频"},
        {"codec missing", [](ConversionTest& t) { t.decoder_.programMissing = true; }, "无法初始化AVI视频", false,
         "找不到MP3解码程序"},
        {"codec hangs", [](ConversionTest& t) { t.decoder_.timesOut = true; }, "无法初始化AVI视频", false,
         "MP3解码程序没有按时结束"},
        // Music of the user's that decodes to nothing: no silent video in its place.
        {"music that is no MP3",
         [](ConversionTest& t) {
             t.music_ = t.dir_ + "/song.mp3";
             swfbuild::writeBytes(t.music_, std::vector<uint8_t>(1000, 7));
             t.decoder_.bytes = {{"song", 44}};
         },
         "无法初始化AVI视频", false, "无法解码音乐文件"},
        {"frame write", [](ConversionTest& t) { t.writer_.failWriteAfter = 20; },
         "无法写入视频流, 请检查是否有充足的磁盘空间", true, "无法写入视频流, 请检查是否有充足的磁盘空间"},
        {"last frames write", [](ConversionTest& t) { t.writer_.failWriteAfter = 25; },
         "无法写入视频流, 请检查是否有充足的磁盘空间", true, "无法写入视频流, 请检查是否有充足的磁盘空间"},
        {"audio", [](ConversionTest& t) { t.writer_.audioOk = false; }, "", true, "无法写入声音"},
        {"finishing", [](ConversionTest& t) { t.writer_.closeOk = false; }, "", true,
         "无法完成AVI文件, 请检查是否有充足的磁盘空间"},
        {"thrown while drawing", [](ConversionTest& t) { t.player_.throwAt = 4; }, "", true, "转换出错"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        player_ = FakePlayer{};
        player_.frames = 30;
        writer_ = FakeWriter{};
        decoder_.bytes = {{"show", 2000}};
        decoder_.exitCodes.clear();
        decoder_.programMissing = decoder_.timesOut = false;
        FakeUi ui;
        ConverterCore core(ui, &conv_, temp_);
        music_.clear();
        c.arrange(*this);
        std::vector<std::string> line{"reelcast", "/SWF:" + soundMovie(30), "/StartNow"};
        if (!music_.empty()) line.push_back("/MP3:" + music_);
        core.ProcessCommandLine(line);
        core.tick();
        EXPECT_EQ(core.Jobs.item(0)->State, JobState::Failed);
        EXPECT_FALSE(core.Converting);
        EXPECT_EQ(ui.rows[0].status, "出错: " + c.reason);
        EXPECT_EQ(ui.ended.size(), 1u);
        EXPECT_TRUE(fs::is_empty(temp_)) << "the job's sounds are removed";
        if (c.message.empty()) EXPECT_TRUE(ui.messages.empty());
        else EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
        bool opened = std::find(writer_.calls.begin(), writer_.calls.end(), "OpenJob") != writer_.calls.end();
        EXPECT_EQ(opened, c.opened);
        if (opened) {
            // An unfinished job replaces no earlier file.
            EXPECT_EQ(writer_.calls.back(), "AbandonJob");
        }
        EXPECT_GE(player_.unloads, 1);
    }
}

TEST_F(ConversionTest, CancelDuringCaptureAbandonsTheJob) {
    queue(soundMovie(40));
    player_.frames = 40;
    decoder_.bytes = {{"show", 2000}};
    ui_.onPump = [&] {
        if (player_.current == 30) {
            ui_.selected = 0;
            core_->actCancel();
        }
    };
    core_->tick();
    EXPECT_EQ(job().State, JobState::Stopped);
    EXPECT_FALSE(core_->Converting);
    EXPECT_EQ(player_.visited.size(), 31u);
    EXPECT_EQ(writer_.calls.back(), "AbandonJob");
    EXPECT_EQ(std::count(writer_.calls.begin(), writer_.calls.end(), "AddAudio"), 0);
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(ConversionTest, CancelDuringDecodeStops) {
    queue(soundMovie(5));
    decoder_.bytes = {{"show", 2000}, {"show003", 10}, {"show007", 10}};
    int runs = 0;
    ui_.onPump = [&] {
        if (decoder_.runs.size() == 2 && runs++ == 0) core_->closing();
    };
    core_->tick();
    EXPECT_EQ(job().State, JobState::Stopped);
    EXPECT_EQ(decoder_.runs.size(), 2u);  // the third was never started
    EXPECT_TRUE(std::find(writer_.calls.begin(), writer_.calls.end(), "OpenJob") == writer_.calls.end());
    EXPECT_FALSE(core_->Converting);
}

// The real codec on a real MP3: exit 0 and the WAV written; a program that cannot be started.
TEST(LameDecoder, DecodesAndReportsAMissingProgram) {
    std::string error;
    auto mp3 = sup::encodeToneWithLame(22050, 1, 0.5, 64, &error);
    if (!mp3) GTEST_SKIP() << error;
    std::string dir = test_support::makeTempDir("reelcast-lame");
    swfbuild::writeBytes(dir + "/-tone.mp3", *mp3);
    LameDecoder lame("lame", 20);
    int pumps = 0;
    std::string cwdMp3 = dir + "/-tone.mp3";
    auto r = lame.decode(
        cwdMp3, dir + "/tone.wav", [&] { ++pumps; }, [] { return false; });
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GT(fs::file_size(dir + "/tone.wav"), 44u);
    EXPECT_GE(pumps, 1);

    LameDecoder missing("/nonexistent/lame");
    auto m = missing.decode(cwdMp3, dir + "/x.wav", {}, {});
    EXPECT_FALSE(m.started);
    platform::system::removeTreeNoFollow(dir);
}

TEST(LameDecoder, CancelEndsTheChild) {
    std::string dir = test_support::makeTempDir("reelcast-lame-cancel");
    std::string script = dir + "/slow-codec";
    std::string text = "#!/bin/sh\necho $$ > \"" + dir + "/pid\"\nexec sleep 60\n";
    swfbuild::writeBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    fs::permissions(script, fs::perms::owner_all);
    LameDecoder slow(script, 20);
    int pumps = 0;
    auto r = slow.decode(
        dir + "/a.mp3", dir + "/a.wav", [&] { ++pumps; },
        [&] { return fs::exists(dir + "/pid") && fs::file_size(dir + "/pid") > 0; });
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.cancelled);
    auto pidText = swfbuild::readBytes(dir + "/pid");
    pid_t pid = std::stoi(std::string(pidText.begin(), pidText.end()));
    EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
    platform::system::removeTreeNoFollow(dir);
}

// A codec that never returns is ended after the base limit plus the music's length, and the run
// says it timed out; the limit grows with the music.
TEST(LameDecoder, ACodecThatHangsIsEndedAfterItsTimeLimit) {
    std::string dir = test_support::makeTempDir("reelcast-lame-hang");
    std::string script = dir + "/hung-codec";
    std::string text = "#!/bin/sh\necho $$ > \"" + dir + "/pid\"\nexec sleep 60\n";
    swfbuild::writeBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    fs::permissions(script, fs::perms::owner_all);
    // Two seconds of MPEG-1 frames at 44.1 kHz behind a tag.
    auto frames = sup::syntheticFrames({sup::kMpeg1, 9, 0, false, sup::kStereo}, 77);
    std::vector<uint8_t> mp3{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    mp3.resize(30, 0);
    mp3.insert(mp3.end(), frames.begin(), frames.end());
    swfbuild::writeBytes(dir + "/a.mp3", mp3);
    EXPECT_NEAR(double(LameDecoder::musicLengthMs(dir + "/a.mp3")), 77 * 1152 * 1000.0 / 44100, 1.0);
    EXPECT_EQ(LameDecoder::musicLengthMs(dir + "/missing.mp3"), 0);

    LameDecoder hung(script, 20, 1500);
    auto started = std::chrono::steady_clock::now();
    auto r = hung.decode(dir + "/missing.mp3", dir + "/a.wav", {}, [] { return false; });
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.cancelled);
    EXPECT_FALSE(r.error.empty());
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(20));
    auto pidText = swfbuild::readBytes(dir + "/pid");
    pid_t pid = std::stoi(std::string(pidText.begin(), pidText.end()));
    EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
    platform::system::removeTreeNoFollow(dir);
}

// Music and places that cannot serve are refused before anything is decoded, drawn or written,
// with a reason that names the music or the place, the file and the cause: when a job is queued
// to start now, and again when a job starts (a held one, or one whose files changed since).
TEST_F(ConversionTest, BadMusicAndPlacesAreRefusedBeforeAnythingIsDone) {
    const std::string d = dir_;
    // A five-minute movie: its third part's place is looked at before the first frame.
    const std::string movie = writeMovie(d + "/long.swf", 3600);
    const auto movieBytes = swfbuild::readBytes(movie);
    fs::create_directories(d + "/out/long003.avi");
    fs::create_directories(d + "/out/long003.AVI");
    fs::create_directories(d + "/out/dir001.avi");
    fs::create_directories(d + "/folder.mp3");
    swfbuild::writeBytes(d + "/empty.mp3", std::vector<uint8_t>{});
    swfbuild::writeBytes(d + "/file", std::vector<uint8_t>{1});
    const auto songBytes = sup::syntheticFrames(sup::Mp3Header{}, 4);
    swfbuild::writeBytes(d + "/o001.avi", songBytes);
    test_support::Fifo pipe(d + "/pipe.mp3"), partPipe(d + "/out/p001.avi");
    ASSERT_TRUE(pipe.made() && partPipe.made());
    // A movie named as a part of the output, reached by other spellings and through a link.
    fs::copy_file(movie, d + "/m001.avi");
    fs::create_symlink(d + "/m001.avi", d + "/out/ln001.avi");
    struct Case {
        std::string music, avi, reason;
        std::string movie = "";
    };
    const std::string music = "无法使用音乐文件 ", place = "无法写入AVI文件 ";
    const Case cases[] = {
        {d + "/gone.mp3", "", music + d + "/gone.mp3: 找不到文件"},
        {d + "/empty.mp3", "", music + d + "/empty.mp3: 文件是空的"},
        {d + "/folder.mp3", "", music + d + "/folder.mp3: 这是一个文件夹"},
        {"/dev/zero", "", music + "/dev/zero: 这不是普通文件 (管道或设备)"},
        {pipe.path().string(), "", music + pipe.path().string() + ": 这不是普通文件 (管道或设备)"},
        {"", d + "/nowhere/o.avi", place + d + "/nowhere/o.avi: 文件夹 " + d + "/nowhere 不存在"},
        {"", d + "/file/o.avi", place + d + "/file/o.avi: " + d + "/file 不是文件夹"},
        {"", d + "/out/.avi", place + d + "/out/.avi: 文件名只有扩展名, 没有名字"},
        {"", d + "/out/dir.avi", place + d + "/out/dir001.avi: 那里已有一个同名的文件夹"},
        {"", d + "/out/long.avi", place + d + "/out/long003.avi: 那里已有一个同名的文件夹"},
        {"", d + "/out/", place + d + "/out/long003.AVI: 那里已有一个同名的文件夹"},
        {"", d + "/out/p.avi", place + d + "/out/p001.avi: 那里已有一个同名的管道或设备"},
        {"", d + "/m.avi", place + d + "/m001.avi: 它就是要转换的SWF " + d + "/m001.avi", d + "/m001.avi"},
        {"", d + "/out/../m.avi", place + d + "/out/../m001.avi: 它就是要转换的SWF " + d + "/m001.avi",
         d + "/m001.avi"},
        {"", d + "/out/ln.avi", place + d + "/out/ln001.avi: 它就是要转换的SWF " + d + "/m001.avi", d + "/m001.avi"},
        {"", d + "/./m.avi", place + d + "/./m001.avi: 它就是要转换的SWF " + d + "/m001.avi", d + "/m001.avi"},
        {d + "/o001.avi", d + "/o.avi", place + d + "/o001.avi: 它就是音乐文件 " + d + "/o001.avi"},
    };
    for (const Case& c : cases) {
        const std::string jobMovie = c.movie.empty() ? movie : c.movie;
        std::vector<std::string> line{"reelcast", "/SWF:" + jobMovie};
        if (!c.music.empty()) line.push_back("/MP3:" + c.music);
        line.push_back("/AVI:" + (c.avi.empty() ? d + "/out/music.avi" : c.avi));
        for (bool startNow : {true, false}) {
            SCOPED_TRACE(c.reason + (startNow ? " (queued to start)" : " (held, then started)"));
            player_ = FakePlayer{};
            player_.frames = 3600;
            writer_ = FakeWriter{};
            decoder_.runs.clear();
            FakeUi ui;
            ConverterCore core(ui, &conv_, temp_);
            std::vector<std::string> args = line;
            if (startNow) args.push_back("/StartNow");
            core.ProcessCommandLine(args);
            ASSERT_EQ(core.Jobs.Count(), 1);
            TSWFFile& job = *core.Jobs.item(0);
            if (startNow) {
                EXPECT_EQ(job.State, JobState::Failed);
            } else {
                // Held: nothing is said until it is started.
                EXPECT_EQ(job.State, JobState::Stopped);
                EXPECT_TRUE(ui.messages.empty());
                job.State = JobState::Waiting;
                core.tick();
                EXPECT_EQ(job.State, JobState::Failed);
            }
            EXPECT_EQ(job.FailureReason, c.reason);
            EXPECT_EQ(ui.rows[0].status, "出错: " + c.reason);
            EXPECT_EQ(ui.messages, std::vector<std::string>{c.reason});
            EXPECT_EQ(ui.ended.size(), 1u);
            EXPECT_TRUE(player_.rendered.empty());
            EXPECT_TRUE(decoder_.runs.empty());
            EXPECT_TRUE(std::find(writer_.calls.begin(), writer_.calls.end(), "OpenVideo") == writer_.calls.end() &&
                        std::find(writer_.calls.begin(), writer_.calls.end(), "OpenJob") == writer_.calls.end());
            EXPECT_TRUE(fs::is_empty(temp_));
        }
    }
    EXPECT_EQ(swfbuild::readBytes(movie), movieBytes);
    EXPECT_EQ(swfbuild::readBytes(d + "/m001.avi"), movieBytes);
    EXPECT_EQ(swfbuild::readBytes(d + "/o001.avi"), songBytes);
    EXPECT_TRUE(pipe.stillAPipe() && partPipe.stillAPipe());
}

// A folder as the output takes the parts under the movie's name; the converter's private folder
// missing names the folder and why it is none.
TEST_F(ConversionTest, AFolderAsTheOutputTakesTheMoviesName) {
    fs::create_directories(dir_ + "/videos");
    const std::string wav = dir_ + "/tone.wav";
    swfbuild::writeBytes(wav, sup::wavTone(8000, 1, 0.5));
    core_->ProcessCommandLine(
        {"reelcast", "/SWF:" + soundMovie(2), "/WAV:" + wav, "/AVI:" + dir_ + "/videos", "/StartNow"});
    player_.frames = 2;
    core_->tick();
    EXPECT_EQ(job().State, JobState::Completed) << job().FailureReason;
    EXPECT_EQ(writer_.settings.aviFileName, dir_ + "/videos/show.AVI");

    FakeUi ui;
    ConverterCore core(ui, &conv_, "");
    core.TempDirProblem = "/tmp/reelcast-1 is not a private folder: it is a link";
    core.ProcessCommandLine(
        {"reelcast", "/SWF:" + soundMovie(2), "/WAV:" + wav, "/AVI:" + dir_ + "/videos", "/StartNow"});
    player_ = FakePlayer{};
    player_.frames = 2;
    writer_ = FakeWriter{};
    core.tick();
    const std::string reason = "不能建立临时文件夹: /tmp/reelcast-1 is not a private folder: it is a link";
    EXPECT_EQ(core.Jobs.item(0)->State, JobState::Failed);
    EXPECT_EQ(ui.rows[0].status, "出错: " + reason);
    EXPECT_EQ(ui.messages, std::vector<std::string>{reason});
    EXPECT_TRUE(player_.rendered.empty());
}

namespace {

// MPEG-1 Layer III frames at 32 kHz, 32 kbit/s, mono: 144 bytes and 36 ms each.
const sup::Mp3Header kLongFrame{sup::kMpeg1, 1, 2, false, sup::kMono};

// The fewest frames of 1152 samples at 32 kHz that hold `ms` milliseconds and a second more.
size_t framesFor(int64_t ms) { return size_t((ms * 32 + 32000 + 1151) / 1152); }

std::vector<uint8_t> withTag(const std::vector<uint8_t>& frames) {
    std::vector<uint8_t> mp3{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    mp3.resize(30, 0);
    mp3.insert(mp3.end(), frames.begin(), frames.end());
    return mp3;
}

}  // namespace

// A long MP3 is cut by whole frames to what plays for the asked time and a second more, its tag
// left out; a file no longer than that, or one that holds other bytes before then, is not cut.
TEST(CutMp3, KeepsTheFramesThatPlayForTheTimeAsked) {
    const std::string dir = test_support::makeTempDir("reelcast-cut");
    const auto frames = sup::syntheticFrames(kLongFrame, 1000);  // 36.9 s
    std::vector<uint8_t> junkEarly = sup::syntheticFrames(kLongFrame, 10);
    junkEarly.resize(junkEarly.size() + 5000, 0x11);
    junkEarly.insert(junkEarly.end(), frames.begin(), frames.end());
    struct Case {
        const char* label;
        std::vector<uint8_t> mp3;
        int64_t ms;
        bool cut;
    } cases[] = {
        {"three seconds", withTag(frames), 3000, true},
        {"one frame", withTag(frames), 1, true},
        {"longer than the file", withTag(frames), 36000, false},
        {"nothing asked", withTag(frames), 0, false},
        {"bytes that are no frames first", junkEarly, 3000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        swfbuild::writeBytes(dir + "/in.mp3", c.mp3);
        fs::remove(dir + "/cut.mp3");
        EXPECT_EQ(cutMp3(dir + "/in.mp3", dir + "/cut.mp3", c.ms), c.cut);
        EXPECT_EQ(fs::exists(dir + "/cut.mp3"), c.cut);
        if (c.cut) {
            const size_t k = framesFor(c.ms);
            EXPECT_EQ(swfbuild::readBytes(dir + "/cut.mp3"),
                      std::vector<uint8_t>(frames.begin(), frames.begin() + long(k * 144)));
        }
        EXPECT_EQ(swfbuild::readBytes(dir + "/in.mp3"), c.mp3) << "the input stays as it is";
    }
    platform::system::removeTreeNoFollow(dir);
}

// The music of a three-second movie is decoded from a cut copy in the job's folder; the user's
// file is left as it is and the copy goes with the job. Music shorter than the movie is decoded
// from the file itself.
TEST_F(ConversionTest, LongMusicIsDecodedOnlyAsFarAsTheMoviePlays) {
    const std::string song = dir_ + "/song.mp3";
    const auto frames = sup::syntheticFrames(kLongFrame, 1000);
    swfbuild::writeBytes(song, withTag(frames));
    queue(soundMovie(36), song);
    player_.frames = 36;
    decoder_.bytes = {{"song", 50000}};
    core_->tick();
    EXPECT_EQ(job().State, JobState::Completed);
    ASSERT_EQ(decoder_.runs.size(), 1u);
    const fs::path given = decoder_.runs[0].first;
    EXPECT_EQ(given.filename(), "song.mp3");
    EXPECT_EQ(given.parent_path().parent_path().parent_path(), fs::path(temp_)) << given;
    EXPECT_EQ(fs::path(writer_.wave).filename(), "song.wav");
    EXPECT_EQ(swfbuild::readBytes(song), withTag(frames));
    EXPECT_TRUE(fs::is_empty(temp_));
}

// The case at a smaller scale: an hour of MP3 made here and a three-second movie. LAME
// decodes about four seconds of it, not the hour (230 MB of WAV).
TEST(LongMusic, TheCodecDecodesWhatTheMoviePlays) {
    if (!sup::programAvailable("lame")) GTEST_SKIP() << "lame missing";
    const std::string dir = test_support::makeTempDir("reelcast-longmusic");
    const std::string temp = dir + "/private";
    ASSERT_TRUE(platform::system::ensurePrivateDir(temp));
    const std::string song = dir + "/hour.mp3";
    // Frames of silence (zero side information) that the codec decodes as they are.
    const auto silent = sup::syntheticFrame(kLongFrame, 0);
    std::vector<uint8_t> frames;
    frames.reserve(silent.size() * 100000);
    for (int i = 0; i < 100000; ++i) frames.insert(frames.end(), silent.begin(), silent.end());
    swfbuild::writeBytes(song, frames);
    FakeUi ui;
    FakePlayer player;
    player.frames = 36;
    FakeWriter writer;
    uint64_t samples = 0;
    uint32_t rate = 0;
    writer.onOpenWave = [&] {
        platform::avi::WavReader wav;
        ASSERT_TRUE(wav.open(writer.wave)) << wav.error();
        samples = wav.length();
        rate = wav.format().samplesPerSec;
    };
    LameDecoder lame("lame", 20);
    Conversion conv(player, writer, lame);
    ConverterCore core(ui, &conv, temp);
    writeMovie(dir + "/show.swf", 36);
    core.ProcessCommandLine(
        {"reelcast", "/SWF:" + dir + "/show.swf", "/StartNow", "/AVI:" + dir + "/out.avi", "/MP3:" + song});
    ASSERT_EQ(core.Jobs.Count(), 1);
    core.tick();
    EXPECT_EQ(core.Jobs.item(0)->State, JobState::Completed) << core.Jobs.item(0)->FailureDetail;
    EXPECT_EQ(rate, 32000u);
    EXPECT_GE(samples, 3u * 32000) << "the movie's three seconds";
    EXPECT_LE(samples, 4u * 32000 + 1152) << "and a second more, not the hour";
    platform::system::removeTreeNoFollow(dir);
}

// LAME stopped by the file size limit while it writes the WAV: the run says so, and the job's
// reason names the limit rather than the music.
TEST(LameDecoder, AFileSizeLimitIsNamedNotBlamedOnTheMusic) {
    std::string error;
    auto mp3 = sup::encodeToneWithLame(22050, 1, 2.0, 64, &error);
    if (!mp3) GTEST_SKIP() << error;
    const std::string dir = test_support::makeTempDir("reelcast-lame-fsize");
    swfbuild::writeBytes(dir + "/tone.mp3", *mp3);
    LameDecoder lame("lame", 20);
    DecodeResult r;
    {
        test_support::FileSizeLimit limit(8192);
        r = lame.decode(dir + "/tone.mp3", dir + "/tone.wav", {}, [] { return false; });
    }
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.fileSizeLimit);
    EXPECT_NE(r.error.find("file size limit reached"), std::string::npos) << r.error;
    platform::system::removeTreeNoFollow(dir);
}
