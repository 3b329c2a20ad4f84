// The converter's pipeline: frames written by their own thread while the next are drawn, and the
// codec running while the first frames are drawn, must give the very files the conversion gave
// when each batch was written before the next was drawn and the sound was decoded first.
#include "reelcast/avi_job_writer.h"
#include "reelcast/conversion.h"
#include "reelcast/texts.h"

#include "fakes.h"
#include "platform/system/file_util.h"
#include "tests/support/special/special_files.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

using namespace reelcast;
using namespace reelcast::fakes;
namespace fs = std::filesystem;
namespace sup = support::swf;

namespace {

// Every pixel of frame `n`, B, G, R and a byte the writer must leave out.
void paint(uint8_t* px, int w, int h, int stride, int n) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = px + size_t(y) * size_t(stride) + size_t(x) * 4;
            p[0] = uint8_t(x * 3 + n * 17);
            p[1] = uint8_t(y * 5 + n * 29 + 64);
            p[2] = uint8_t((x ^ y) + n * 41 + 128);
            p[3] = uint8_t(n * 7 + x);
        }
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::vector<uint8_t>> filesIn(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = swfbuild::readBytes(e.path().string());
    return out;
}

WriterSettings settings(const std::string& avi, int w, int h, int partFrames) {
    return WriterSettings{avi, w, h, 12, 83, partFrames};
}

// How a job goes: `frames` drawn, then completed or abandoned; a file size limit makes writes fail
// as a full disk does (a part size limit only cuts the parts shorter).
struct JobRun {
    int frames = 0;
    int partFrames = 1500;
    bool complete = true;
    uint64_t sizeLimit = 0;
};

// The file size limit of a run, while it lasts.
std::unique_ptr<test_support::FileSizeLimit> limitFor(const JobRun& run) {
    if (!run.sizeLimit) return nullptr;
    return std::make_unique<test_support::FileSizeLimit>(rlim_t(run.sizeLimit));
}

// The conversion as it was: each batch of 12 written before the next frame is drawn.
void writeBatchByBatch(const std::string& dir, const std::string& wav, int w, int h, const JobRun& run) {
    TAviWriter avi;
    avi.AVIFileName = dir + "/out.avi";
    avi.Width = w;
    avi.Height = h;
    avi.FrameRate = 12;
    avi.FrameTime = 83;
    avi.PartFrames = run.partFrames;
    avi.PixelFormat = FramePixelFormat::Bits24;
    avi.WaveFileName = wav;
    ASSERT_TRUE(avi.OpenJob()) << avi.LastError();
    auto limit = limitFor(run);
    bool ok = true;
    for (int i = 0; ok && i < run.frames; ++i) {
        auto b = avi.NewBitmap(w, h, ChannelOrder::Bgrx);
        paint(b->pixels.data(), w, h, b->stride, i);
        avi.Queue.push_back(std::move(b));
        if (avi.Queue.size() >= JobWriter::kBatch) ok = avi.WriteQueuedFrames();
    }
    if (ok && run.complete && avi.WriteQueuedFrames() && avi.AddAudio() && avi.CloseJob()) return;
    avi.AbandonJob();
}

// The same through the pipelined writer; false when a write failed on the way.
bool writePipelined(const std::string& dir, const std::string& wav, int w, int h, const JobRun& run,
                    size_t* mostHeld = nullptr) {
    TAviWriter avi;
    AviJobWriter writer(avi);
    writer.configure(settings(dir + "/out.avi", w, h, run.partFrames));
    writer.setWaveFileName(wav);
    EXPECT_TRUE(writer.OpenJob()) << writer.lastError();
    auto limit = limitFor(run);
    bool ok = true;
    for (int i = 0; ok && i < run.frames; ++i) {
        FrameImage f = writer.queueFrame(w, h);
        EXPECT_EQ(f.stride, w * 4);
        paint(f.pixels, w, h, f.stride, i);
        ok = writer.frameDrawn();
    }
    if (mostHeld) *mostHeld = writer.mostHeld();
    // The failure shows at a later frame or at the end, as the thread comes to it.
    if (ok && run.complete) ok = writer.WriteQueuedFrames();
    if (ok && run.complete && writer.AddAudio() && writer.CloseJob()) return true;
    if (!ok) {
        EXPECT_FALSE(writer.lastError().empty());
    }
    writer.AbandonJob();
    return ok;
}

class FramePipeline : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::makeTempDir("reelcast-pipeline");
        ASSERT_FALSE(dir_.empty());
        wav_ = dir_ + "/tone.wav";
        swfbuild::writeBytes(wav_, sup::wavTone(8000, 1, 4.0));
        fs::create_directories(dir_ + "/before");
        fs::create_directories(dir_ + "/after");
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }
    std::string dir_, wav_;
};

}  // namespace

// Completed, cut short at different points and failing on a full disk, over one and several
// parts: the same files, byte for byte.
TEST_F(FramePipeline, FilesAreTheSameAsWritingEachBatchFirst) {
    const int w = 40, h = 30;
    const uint64_t frameChunk = 8 + 40 * 30 * 3;
    struct Case {
        const char* label;
        JobRun run;
        bool writeFails;
    } cases[] = {
        {"one frame", {1, 1500, true, 0}, false},
        {"one batch", {12, 1500, true, 0}, false},
        {"a batch and one", {13, 1500, true, 0}, false},
        {"three parts", {47, 20, true, 0}, false},
        {"part boundary inside a batch", {40, 18, true, 0}, false},
        {"stopped at frame 20", {21, 1500, false, 0}, false},
        {"stopped within the first batch", {7, 1500, false, 0}, false},
        {"stopped in the second part", {30, 16, false, 0}, false},
        {"disk full in the second batch", {40, 1500, true, 2060 + 15 * frameChunk + 100}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* sub : {"/before", "/after"}) {
            platform::system::removeTreeNoFollow(dir_ + sub);
            fs::create_directories(dir_ + sub);
        }
        writeBatchByBatch(dir_ + "/before", wav_, w, h, c.run);
        bool ok = writePipelined(dir_ + "/after", wav_, w, h, c.run);
        EXPECT_EQ(ok, !c.writeFails);
        auto before = filesIn(dir_ + "/before"), after = filesIn(dir_ + "/after");
        // A job stopped before its first batch was written leaves nothing, and so does a part
        // with no room left for its sound.
        EXPECT_EQ(before.empty(), (!c.run.complete && c.run.frames < int(JobWriter::kBatch)) || c.writeFails);
        for (const auto& [name, bytes] : before) EXPECT_NE(name[0], '.') << "temporary left: " << name;
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [name, bytes] : before) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_TRUE(after[name] == bytes) << name << " differs";
        }
    }
}

TEST_F(FramePipeline, HoldsAtMostItsCapOfFrames) {
    size_t most = 0;
    ASSERT_TRUE(writePipelined(dir_ + "/after", wav_, 64, 48, JobRun{100, 1500, true, 0}, &most));
    EXPECT_LE(most, AviJobWriter::kInFlight);
    EXPECT_GE(most, JobWriter::kBatch);  // a whole batch is drawn before it is handed on
}

// The WAV turns out unusable after frames were written: nothing of the job stays, an earlier file
// keeps its bytes, no temporary is left.
TEST_F(FramePipeline, RefusedWaveAfterTheFirstFramesKeepsNothing) {
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "with an earlier file" : "without");
        const std::string part = dir_ + "/after/out001.avi";
        const std::vector<uint8_t> old{'o', 'l', 'd'};
        fs::remove(part);
        if (earlier) swfbuild::writeBytes(part, old);
        TAviWriter avi;
        AviJobWriter writer(avi);
        writer.configure(settings(dir_ + "/after/out.avi", 32, 24, 1500));
        ASSERT_TRUE(writer.OpenVideo()) << writer.lastError();
        for (int i = 0; i < 30; ++i) {
            FrameImage f = writer.queueFrame(32, 24);
            paint(f.pixels, 32, 24, f.stride, i);
            ASSERT_TRUE(writer.frameDrawn());
        }
        writer.setWaveFileName(dir_ + "/no such.wav");
        EXPECT_FALSE(writer.OpenWave());
        EXPECT_NE(writer.lastError().find("no such.wav"), std::string::npos) << writer.lastError();
        writer.DiscardJob();
        auto files = filesIn(dir_ + "/after");
        if (earlier) {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[fs::path(part).filename().string()], old);
        } else {
            EXPECT_TRUE(files.empty());
        }
    }
}

namespace {

// A player that paints every pixel of every frame, as the real one does.
struct PaintingPlayer : FakePlayer {
    void render(FrameImage& target) override {
        FakePlayer::render(target);
        paint(target.pixels, target.width, target.height, target.stride, current);
    }
};

class PipelinedConversion : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::makeTempDir("reelcast-pipeconv");
        ASSERT_FALSE(dir_.empty());
        temp_ = dir_ + "/private";
        ASSERT_TRUE(platform::system::ensurePrivateDir(temp_));
        fs::create_directories(dir_ + "/out");
        auto mp3 = sup::syntheticFrames(sup::Mp3Header{}, 3);
        movie_ = writeMovie(dir_ + "/show.swf", 30, 12 << 8, [&](swfbuild::MovieBuilder& w) {
            w.defineMp3Sound(7, 3, false, 1152 * 3, 0, mp3);
            w.defineMp3Sound(3, 3, false, 1152 * 3, 0, mp3);
            w.soundStreamHead(0x2E, 0x2E, 1152);
            w.soundStreamBlock(1152, 0, mp3);
        });
        tone_ = sup::wavTone(8000, 1, 3.0);
        player_.frames = 30;
        // The stream's sound decodes to a real WAV; the event sounds to smaller ones.
        decoder_.contents = {{"show", tone_}};
        decoder_.bytes = {{"show003", 300}, {"show007", 500}};
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }

public:
    void convert(FakeUi& ui, ConverterCore& core) {
        core.ProcessCommandLine({"reelcast", "/SWF:" + movie_, "/StartNow", "/AVI:" + dir_ + "/out/show.avi"});
        ASSERT_EQ(core.Jobs.Count(), 1);
        core.tick();
        (void)ui;
    }

    std::string dir_, temp_, movie_;
    std::vector<uint8_t> tone_;
    PaintingPlayer player_;
    FakeDecoder decoder_;
};

}  // namespace

// The real writer behind the conversion, the codec still running while the first ten frames are
// drawn: the part is the one the batch-by-batch writer makes of the same frames and sound.
TEST_F(PipelinedConversion, PartIsTheSameAsDecodingFirstAndWritingEachBatchFirst) {
    TAviWriter avi;
    AviJobWriter writer(avi);
    Conversion conv(player_, writer, decoder_);
    FakeUi ui;
    ConverterCore core(ui, &conv, temp_);
    decoder_.endsWhen = [&] { return player_.rendered.size() >= 10; };
    convert(ui, core);
    ASSERT_EQ(core.Jobs.item(0)->State, JobState::Completed) << core.Jobs.item(0)->FailureDetail;
    EXPECT_EQ(decoder_.runs.size(), 3u);
    EXPECT_TRUE(fs::is_empty(temp_));

    const std::string wav = dir_ + "/tone.wav";
    swfbuild::writeBytes(wav, tone_);
    fs::create_directories(dir_ + "/before");
    writeBatchByBatch(dir_ + "/before", wav, Conversion::kFrameWidth, Conversion::kFrameHeight,
                      JobRun{30, 1500, true, 0});
    auto before = filesIn(dir_ + "/before"), after = filesIn(dir_ + "/out");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->first, "show001.avi");
    EXPECT_TRUE(after.begin()->second == before.begin()->second) << "the part differs";
}

// A one-frame-a-second movie with long sound, its parts under a lowered limit that thirty frames
// fit without their sound but not with it (the job failed adding the sound): the parts are cut so
// that each fits with the sound of its frames, and the job completes.
TEST_F(PipelinedConversion, OneFrameASecondWithLongSoundGivesPartsThatFit) {
    auto mp3 = sup::syntheticFrames(sup::Mp3Header{}, 3);
    movie_ = writeMovie(dir_ + "/slow.swf", 30, 1 << 8, [&](swfbuild::MovieBuilder& w) {
        w.soundStreamHead(0x2E, 0x2E, 1152);
        w.soundStreamBlock(1152, 0, mp3);
    });
    decoder_.contents = {{"slow", sup::wavTone(8000, 1, 40.0)}};
    decoder_.bytes.clear();
    const uint64_t frame = uint64_t(Conversion::kFrameWidth) * 3 * Conversion::kFrameHeight;
    const uint64_t limit = 2068 + 30 * (frame + 24) + 4096;  // the video alone, and a little
    TAviWriter avi;
    avi.PartSizeLimit = limit;
    AviJobWriter writer(avi);
    Conversion conv(player_, writer, decoder_);
    FakeUi ui;
    ConverterCore core(ui, &conv, temp_);
    convert(ui, core);
    ASSERT_EQ(core.Jobs.item(0)->State, JobState::Completed)
        << core.Jobs.item(0)->FailureReason << " " << core.Jobs.item(0)->FailureDetail;
    auto parts = filesIn(dir_ + "/out");
    ASSERT_EQ(parts.size(), 2u);
    for (const auto& [name, bytes] : parts) EXPECT_LE(bytes.size(), limit) << name;
    ASSERT_EQ(avi.Partitions().size(), 2u);
    // Each second takes a frame and 16,000 bytes of sound: 29 of them fit, 30 do not.
    EXPECT_EQ(avi.Partitions()[1]->firstFrame, 29);
    EXPECT_EQ(avi.Partitions()[0]->capacity, 29);
}

// With the codec still running, every way a job can end: drawing goes on meanwhile, the sound is
// settled before any other outcome counts, and a job whose sound never came keeps nothing.
TEST_F(PipelinedConversion, OutcomesWhileTheCodecRuns) {
    struct Case {
        const char* label;
        size_t endsAfter;  // frames drawn before the codec ends
        std::function<void(PipelinedConversion&, FakeWriter&, FakeUi&, ConverterCore&)> arrange;
        JobState state;
        std::string status;
        std::vector<std::string> messages;
        const char* lastCall;
        bool waveOpened;
    } cases[] = {
        {"ends at frame 5", 5, {}, JobState::Completed, texts::kCompleted, {}, "CloseJob", true},
        {"ends after the last frame", 1000, {}, JobState::Completed, texts::kCompleted, {}, "CloseJob", true},
        {"no usable WAV",
         5,
         [](PipelinedConversion&, FakeWriter& w, FakeUi&, ConverterCore&) { w.waveOk = false; },
         JobState::Failed,
         "出错: 无法初始化AVI视频",
         {"无法初始化AVI视频"},
         "DiscardJob",
         true},
        {"cancelled while decoding",
         1000,
         [](PipelinedConversion& t, FakeWriter&, FakeUi& ui, ConverterCore& core) {
             ui.onPump = [&t, &ui, &core] {
                 if (t.player_.current == 10) {
                     ui.selected = 0;
                     core.actCancel();
                 }
             };
         },
         JobState::Stopped,
         texts::kStopped,
         {},
         "DiscardJob",
         false},
        {"write failure while decoding",
         1000,
         [](PipelinedConversion&, FakeWriter& w, FakeUi&, ConverterCore&) { w.failWriteAfter = 20; },
         JobState::Failed,
         "出错: 无法写入视频流, 请检查是否有充足的磁盘空间",
         {"无法写入视频流, 请检查是否有充足的磁盘空间"},
         "AbandonJob",
         true},
        {"drawing throws while decoding",
         1000,
         [](PipelinedConversion& t, FakeWriter&, FakeUi&, ConverterCore&) { t.player_.throwAt = 4; },
         JobState::Failed,
         "出错: 转换出错",
         {},
         "AbandonJob",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        player_ = PaintingPlayer{};
        player_.frames = 30;
        decoder_ = FakeDecoder{};
        decoder_.contents = {{"show", tone_}};
        decoder_.bytes = {{"show003", 300}, {"show007", 500}};
        const size_t endsAfter = c.endsAfter;
        bool drawingDone = false;
        decoder_.endsWhen = [&] { return player_.rendered.size() >= endsAfter || drawingDone; };
        FakeWriter writer;
        size_t drawnAtWave = 0;
        writer.onOpenWave = [&] { drawnAtWave = player_.rendered.size(); };
        Conversion conv(player_, writer, decoder_);
        FakeUi ui;
        ConverterCore core(ui, &conv, temp_);
        if (c.arrange) c.arrange(*this, writer, ui, core);
        // Once the frames are done the codec is waited for; it ends on the next poll.
        ui.onPump = [&, inner = ui.onPump] {
            if (inner) inner();
            drawingDone = decoder_.waits > 0;
        };
        convert(ui, core);
        const TSWFFile& job = *core.Jobs.item(0);
        EXPECT_EQ(job.State, c.state);
        EXPECT_EQ(ui.rows[0].status, c.status);
        EXPECT_EQ(ui.messages, c.messages);
        ASSERT_FALSE(writer.calls.empty());
        EXPECT_EQ(writer.calls.back(), c.lastCall);
        EXPECT_EQ(writer.calls[1], "OpenVideo");  // the video opened before the sound was there
        bool opened = std::count(writer.calls.begin(), writer.calls.end(), "OpenWave") == 1;
        EXPECT_EQ(opened, c.waveOpened);
        EXPECT_EQ(std::count(writer.calls.begin(), writer.calls.end(), "OpenJob"), 0);
        if (c.waveOpened && c.endsAfter < 30) {
            EXPECT_EQ(drawnAtWave, c.endsAfter) << "frames went on meanwhile";
        }
        if (c.state == JobState::Completed) {
            EXPECT_EQ(writer.firstBytes.size(), 30u);
            EXPECT_EQ(fs::path(writer.wave).filename(), "show.wav");
            EXPECT_EQ(ui.rows[0].progress, "100%");
        }
        if (c.state == JobState::Stopped) {
            EXPECT_EQ(decoder_.cancels, 1);
        }
        EXPECT_FALSE(core.Converting);
        EXPECT_TRUE(fs::is_empty(temp_)) << "the job's sounds are removed";
    }
}

// The real codec run beside the caller: started, it returns at once; it is followed by polling
// (the WAV is there once it has ended) or ended early, leaving no process behind.
TEST(LameRun, RunsBesideTheCallerAndCanBeEnded) {
    std::string error;
    auto mp3 = sup::encodeToneWithLame(22050, 1, 0.5, 64, &error);
    if (!mp3) GTEST_SKIP() << error;
    std::string dir = test_support::makeTempDir("reelcast-lamerun");
    swfbuild::writeBytes(dir + "/tone.mp3", *mp3);
    {
        LameDecoder lame("lame", 20);
        auto run = lame.start(dir + "/tone.mp3", dir + "/tone.wav");
        ASSERT_TRUE(run);
        while (!run->ended()) ::usleep(2000);
        DecodeResult r = run->result();
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_GT(fs::file_size(dir + "/tone.wav"), 44u);
    }
    {
        std::string script = dir + "/slow-codec";
        std::string text = "#!/bin/sh\necho $$ > \"" + dir + "/pid.tmp\"\nmv \"" + dir + "/pid.tmp\" \"" + dir +
                           "/pid\"\nexec sleep 60\n";
        swfbuild::writeBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
        fs::permissions(script, fs::perms::owner_all);
        LameDecoder slow(script, 20);
        auto run = slow.start(dir + "/a.mp3", dir + "/a.wav");
        ASSERT_TRUE(run);
        while (!fs::exists(dir + "/pid")) ::usleep(2000);
        EXPECT_FALSE(run->ended());
        run->cancel();
        EXPECT_TRUE(run->ended());
        EXPECT_TRUE(run->result().cancelled);
        auto pidText = swfbuild::readBytes(dir + "/pid");
        pid_t pid = std::stoi(std::string(pidText.begin(), pidText.end()));
        EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
    }
    {
        LameDecoder missing("/nonexistent/lame");
        auto run = missing.start(dir + "/tone.mp3", dir + "/x.wav");
        ASSERT_TRUE(run);
        EXPECT_TRUE(run->ended());
        EXPECT_FALSE(run->result().started);
    }
    platform::system::removeTreeNoFollow(dir);
}
