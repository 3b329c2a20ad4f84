/*
 * Exercises TAviWriter end to end and reads back what it leaves on disk. Each job test builds a
 * Job fixture, then calls OpenJob, fills Queue and drains it with WriteQueuedFrames, and finishes
 * with AddAudio and then CloseJob or AbandonJob. A RIFF walker then parses each part file, and its
 * frame chunks, audio slices, index flags and sizes are compared with values worked out
 * independently here by expectedDib and partBytes. Other tests cover part naming and recognition,
 * the sweep of stale temporaries, behaviour when a file size limit or PartSizeLimit cuts writes
 * short, and the bitmap packing routines.
 */
#include "platform/system/temp_name.h"
#include "reelcast/avi_writer.h"
#include "tests/support/avi/avi_fixtures.h"
#include "tests/support/riff/riff_walker.h"
#include "tests/support/special/special_files.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace reelcast;
namespace fs = std::filesystem;
namespace fx = test_support::avi;
namespace rw = test_support::riff;

namespace {

// Builds a FrameBitmap holding the fixture's pattern number n, so every frame in a job is
// distinguishable. A stride of 0 means tightly packed rows; a larger stride is passed on to
// patternFrame so rows can carry trailing bytes.
std::unique_ptr<FrameBitmap> frame(int w, int h, int n, int stride = 0) {
    auto b = std::make_unique<FrameBitmap>();
    b->width = w;
    b->height = h;
    // Tight rows are 3 bytes a pixel, so an 8-pixel frame gets a stride of 24.
    b->stride = stride ? stride : w * 3;
    b->pixels = fx::patternFrame(w, h, b->stride, n);
    return b;
}

// The frame as the file must hold it, worked out here on its own: rows bottom-up, BGR, each row
// padded with zeros to a multiple of 4 bytes.
std::vector<uint8_t> expectedDib(int w, int h, int n) {
    // The source is regenerated here at tight stride rather than taken from the writer, so the
    // expectation does not share the writer's packing code.
    std::vector<uint8_t> rgb = fx::patternFrame(w, h, w * 3, n);
    // Rounds 3·w up to a multiple of 4: w = 8 gives 24, w = 1 gives 4 and w = 64 gives 192.
    size_t row = (size_t(w) * 3 + 3) / 4 * 4;
    // Zero-filled so the padding bytes at each row end are already what the file must hold.
    std::vector<uint8_t> out(row * size_t(h), 0);
    // Source row y lands in destination row h−1−y, and channel c takes source byte 2−c, so blue (c
    // = 0) comes from the source's third byte and red from its first.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out[size_t(h - 1 - y) * row + size_t(x) * 3 + size_t(c)] = rgb[(size_t(y) * w + x) * 3 + 2 - c];
    return out;
}

// Joins the walker's findings one per line, so a failed assertion prints every structural problem
// found in the file.
std::string problems(const rw::AviFile& a) {
    std::string s;
    for (const auto& p : a.problems) s += p + "\n";
    return s;
}

// Reads the whole file and returns the data bytes of a single movi chunk, using the offset and
// size the walker recorded.
std::vector<uint8_t> chunkBytes(const fs::path& p, const rw::MoviChunk& c) {
    auto all = fx::readBytes(p);
    return std::vector<uint8_t>(all.begin() + long(c.dataOffset), all.begin() + long(c.dataOffset + c.size));
}

// Counts the directory's entries, not recursing. Tests use it to prove that no temporary file was
// left next to the parts.
size_t filesIn(const fs::path& d) { return size_t(std::distance(fs::directory_iterator(d), fs::directory_iterator())); }

// Fixture for one job: a fresh directory holding a generated sound.wav, and a writer pointed at
// show.avi in the same directory.
struct Job {
    fs::path dir;
    fx::Wav wav;
    TAviWriter writer;

    // The tests treat the WAV as 8000 blocks a second, so the default of 8000·30 blocks is thirty
    // seconds of sound.
    Job(const std::string& name, int w, int h, int frameRate, int partFrames, uint32_t wavBlocks = 8000 * 30)
        : dir(test_support::freshDir(name)) {
        fx::WavSpec s;
        s.blocks = wavBlocks;
        wav = fx::makeWav(s);
        fx::writeFile(dir / "sound.wav", wav.bytes);
        writer.Width = w;
        writer.Height = h;
        writer.FrameRate = frameRate;
        // FrameTime is the frame period in milliseconds: 2 fps gives 500 and 25 fps gives 40. A
        // rate of 0 falls back to 1000 instead of dividing by zero.
        writer.FrameTime = frameRate ? 1000 / frameRate : 1000;
        writer.PartFrames = partFrames;
        writer.AVIFileName = (dir / "show.avi").string();
        writer.WaveFileName = (dir / "sound.wav").string();
    }
    // Uses the writer's own PartFileName, so the part paths follow the rule checked in PartNames.
    fs::path part(int n) const { return PartFileName(writer.AVIFileName, n); }
};

}  // namespace

// Starting values of every setting. The writer built from 1920×1080 gets 192×108, while a
// default-built one gets 102×76.
TEST(TAviWriter, Defaults) {
    TAviWriter w({1920, 1080});
    EXPECT_EQ(w.Width, 192);
    EXPECT_EQ(w.Height, 108);
    EXPECT_EQ(w.FrameTime, 1000);
    EXPECT_EQ(w.FrameRate, 0);
    EXPECT_EQ(w.PartFrames, 2000);
    EXPECT_TRUE(w.Stretch);
    EXPECT_EQ(w.BackGround, 0u);
    EXPECT_EQ(w.PixelFormat, FramePixelFormat::Bits24);
    EXPECT_TRUE(w.AVIFileName.empty());
    EXPECT_TRUE(w.SoundFiles.empty());
    EXPECT_TRUE(w.WaveFileName.empty());
    EXPECT_FALSE(w.Recording);
    TAviWriter stored;
    EXPECT_EQ(stored.Width, 102);
    EXPECT_EQ(stored.Height, 76);
}

// The part number goes before the file name's last extension, padded to three digits and wider
// from 1000 on. A dot in a directory name is ignored, a name that is only ".avi" gets the number
// appended after it, and the extension's case is kept.
TEST(TAviWriter, PartNames) {
    struct {
        const char* avi;
        int n;
        const char* part;
    } cases[] = {
        {"/out/show.avi", 1, "/out/show001.avi"},
        {"/out/show.avi", 2, "/out/show002.avi"},
        {"/out/show.avi", 999, "/out/show999.avi"},
        {"/out/show.avi", 1000, "/out/show1000.avi"},
        {"/out/show", 1, "/out/show001"},
        {"/out/my.dir/show", 1, "/out/my.dir/show001"},
        {"/out/my.dir/show.avi", 12, "/out/my.dir/show012.avi"},
        {"/out/a.b.avi", 1, "/out/a.b001.avi"},
        {"/out/.avi", 1, "/out/.avi001"},
        {"show.AVI", 1, "show001.AVI"},
    };
    // The streamed inputs appear in the failure message, showing which case broke.
    for (const auto& c : cases) EXPECT_EQ(PartFileName(c.avi, c.n), c.part) << c.avi << " " << c.n;
}

// The split into parts must not depend on how frames were batched. For example, 7 frames with 3
// per part give 3, 3 and 1, whether written one at a time or all at once.
TEST(TAviWriter, SplitsFramesIntoParts) {
    struct {
        int frames, partFrames, batch;
        std::vector<uint32_t> perPart;
    } cases[] = {
        {7, 3, 12, {3, 3, 1}},
        {7, 3, 1, {3, 3, 1}},
        {3, 3, 12, {3}},
        {6, 3, 2, {3, 3}},
    };
    for (const auto& c : cases) {
        Job job("split", 8, 6, 2, c.partFrames);
        ASSERT_TRUE(job.writer.OpenJob()) << job.writer.LastError();
        for (int i = 0; i < c.frames; ++i) {
            job.writer.Queue.push_back(frame(8, 6, i));
            // A batch of 12 is larger than any frame count here, so everything is written by the
            // final call; a batch of 1 writes each frame as soon as it is queued.
            if (int(job.writer.Queue.size()) >= c.batch) {
                ASSERT_TRUE(job.writer.WriteQueuedFrames());
            }
        }
        // Flushes what remains. In the 6-frames-by-2 case the queue is already empty here, so a
        // call with nothing to write must also succeed.
        ASSERT_TRUE(job.writer.WriteQueuedFrames()) << job.writer.LastError();
        EXPECT_TRUE(job.writer.Queue.empty());
        EXPECT_EQ(job.writer.FrameCount(), c.frames);
        ASSERT_TRUE(job.writer.AddAudio()) << job.writer.LastError();
        ASSERT_TRUE(job.writer.CloseJob()) << job.writer.LastError();
        ASSERT_EQ(job.writer.Partitions().size(), c.perPart.size());
        // The +1 is sound.wav. Any extra entry would be a leftover temporary.
        EXPECT_EQ(filesIn(job.dir), c.perPart.size() + 1) << "the parts and the WAV, no temporaries";
        int n = 0;
        for (size_t p = 0; p < c.perPart.size(); ++p) {
            fs::path part = job.part(int(p) + 1);
            rw::AviFile avi = rw::walkAvi(part);
            ASSERT_TRUE(avi.problems.empty()) << part << "\n" << problems(avi);
            // Every part carries both a video and an audio stream.
            ASSERT_EQ(avi.streams.size(), 2u);
            EXPECT_EQ(avi.streams[0].length, c.perPart[p]);
            EXPECT_EQ(avi.totalFrames, c.perPart[p]);
            // n runs across parts, so each chunk must hold the next frame in job order, with none
            // lost or repeated at part boundaries.
            for (const auto& ch : avi.streams[0].chunks) EXPECT_EQ(chunkBytes(part, ch), expectedDib(8, 6, n++));
        }
        // No part is opened beyond the last one that got frames. For example, 3 frames at 3 per
        // part leave no part 002.
        EXPECT_FALSE(fs::exists(job.part(int(c.perPart.size()) + 1)));
    }
}

TEST(TAviWriter, EveryPartGetsItsSliceOfTheWav) {
    // 5.5 s of audio over 7 s of video: the third part takes the last one and a half seconds.
    Job job("slices", 8, 6, 2, 4, 8000 * 11 / 2);
    ASSERT_TRUE(job.writer.OpenJob()) << job.writer.LastError();
    for (int i = 0; i < 14; ++i) job.writer.Queue.push_back(frame(8, 6, i));
    ASSERT_TRUE(job.writer.WriteQueuedFrames());
    ASSERT_TRUE(job.writer.AddAudio()) << job.writer.LastError();
    ASSERT_TRUE(job.writer.CloseJob()) << job.writer.LastError();

    const uint32_t rate = 8000, block = 4;
    struct {
        uint32_t firstSample, samples, chunks;
    } expected[] = {{0, 2 * rate, 2}, {2 * rate, 2 * rate, 2}, {4 * rate, 3 * rate / 2, 2}, {6 * rate, 0, 0}};
    for (int p = 0; p < 4; ++p) {
        fs::path part = job.part(p + 1);
        rw::AviFile avi = rw::walkAvi(part);
        ASSERT_TRUE(avi.problems.empty()) << part << "\n" << problems(avi);
        ASSERT_EQ(avi.streams.size(), 2u);
        const rw::Stream& v = avi.streams[0];
        EXPECT_EQ(v.scale, 1u);
        EXPECT_EQ(v.rate, 2u);
        const rw::Stream& a = avi.streams[1];
        EXPECT_EQ(rw::fourccText(a.type), "auds");
        // rate over scale gives samples a second, whatever way the writer splits them.
        EXPECT_EQ(a.rate / a.scale, rate);
        EXPECT_EQ(a.length, expected[p].samples) << "part " << p + 1;
        EXPECT_EQ(a.chunks.size(), expected[p].chunks) << "one chunk per second";
        std::vector<uint8_t> pcm = rw::streamData(part, avi, 1);
        // Block size 4: each sample frame of the WAV is 4 bytes, so the slice is samples·4 bytes
        // long.
        EXPECT_EQ(pcm, job.wav.blocks(expected[p].firstSample, expected[p].samples, block)) << "part " << p + 1;
        // The audio stream's format must equal the 16 bytes at offset 20 of the WAV. In a
        // canonical WAV these are the fmt chunk's body, after the 12-byte RIFF header and the
        // 8-byte chunk header.
        EXPECT_EQ(a.format, (std::vector<uint8_t>(job.wav.bytes.begin() + 20, job.wav.bytes.begin() + 36)));
    }
}

// The index lists every frame as a key frame and every audio chunk with no flags at all.
TEST(TAviWriter, IndexFlagsFramesAsKeyFramesAndAudioWithNone) {
    // 6 frames at 4 a part give parts of 2 s and 1 s of video. With 3 s of sound, part 1 gets two
    // one-second audio chunks and part 2 gets one.
    Job job("index_flags", 8, 6, 2, 4, 8000 * 3);
    ASSERT_TRUE(job.writer.OpenJob()) << job.writer.LastError();
    for (int i = 0; i < 6; ++i) job.writer.Queue.push_back(frame(8, 6, i));
    ASSERT_TRUE(job.writer.WriteQueuedFrames());
    ASSERT_TRUE(job.writer.AddAudio()) << job.writer.LastError();
    ASSERT_TRUE(job.writer.CloseJob()) << job.writer.LastError();
    for (int p = 1; p <= 2; ++p) {
        rw::AviFile avi = rw::walkAvi(job.part(p));
        ASSERT_TRUE(avi.problems.empty()) << problems(avi);
        std::map<std::string, std::set<uint32_t>> flags;
        std::map<std::string, int> entries;
        for (const rw::IndexEntry& e : avi.index) {
            flags[rw::fourccText(e.id)].insert(e.flags);
            ++entries[rw::fourccText(e.id)];
        }
        EXPECT_EQ(entries["00db"], p == 1 ? 4 : 2) << "part " << p;
        EXPECT_EQ(entries["01wb"], p == 1 ? 2 : 1) << "part " << p;
        // 0x10 is the AVI index key-frame flag.
        EXPECT_EQ(flags["00db"], std::set<uint32_t>{0x10}) << "part " << p;
        EXPECT_EQ(flags["01wb"], std::set<uint32_t>{0}) << "part " << p;
        // Only these two chunk ids may appear in the index.
        EXPECT_EQ(entries.size(), 2u);
    }
}

// A nonzero FrameRate is written exactly, as scale 1 and rate FrameRate, even when FrameTime
// disagrees (12 fps with 83 ms). With FrameRate 0 the stream uses FrameTime in milliseconds, as
// 83/1000.
TEST(TAviWriter, VideoRateIsTheExactFrameRate) {
    struct {
        int frameRate, frameTime;
        uint32_t scale, rate;
    } cases[] = {{12, 83, 1, 12}, {25, 40, 1, 25}, {0, 83, 83, 1000}};
    for (const auto& c : cases) {
        Job job("rate", 8, 6, c.frameRate, 3);
        // Overrides the value the fixture derived, so a case can pair a rate with a period that
        // does not match it.
        job.writer.FrameTime = c.frameTime;
        ASSERT_TRUE(job.writer.OpenJob());
        job.writer.Queue.push_back(frame(8, 6, 0));
        ASSERT_TRUE(job.writer.WriteQueuedFrames());
        ASSERT_TRUE(job.writer.CloseJob());
        rw::AviFile avi = rw::walkAvi(job.part(1));
        ASSERT_TRUE(avi.problems.empty()) << problems(avi);
        EXPECT_EQ(avi.streams[0].scale, c.scale);
        EXPECT_EQ(avi.streams[0].rate, c.rate);
        // The stream's frame rectangle spans the whole picture, ending at the width and height.
        EXPECT_EQ(avi.streams[0].frameRight, 8);
        EXPECT_EQ(avi.streams[0].frameBottom, 6);
    }
}

TEST(TAviWriter, OpenJobRefusesUnusableWav) {
    auto d = test_support::freshDir("refuse");
    fx::writeFile(d / "text.wav", {'h', 'e', 'l', 'l', 'o', '\n'});
    fs::create_directories(d / "folder.wav");
    // A part 001 from before must survive every failed open.
    fx::writeFile(d / "out001.avi", {'o', 'l', 'd'});
    // Refused names: an empty one, one that does not exist, a file that is not a WAV, and a
    // directory with a WAV name.
    const std::string names[] = {"", (d / "missing.wav").string(), (d / "text.wav").string(),
                                 (d / "folder.wav").string()};
    for (const auto& name : names) {
        TAviWriter w;
        w.Width = 8;
        w.Height = 6;
        w.FrameRate = 2;
        w.PartFrames = 4;
        w.AVIFileName = (d / "out.avi").string();
        w.WaveFileName = name;
        EXPECT_FALSE(w.OpenJob()) << name;
        EXPECT_FALSE(w.LastError().empty());
        // With no WAV open, adding sound fails as well.
        EXPECT_FALSE(w.AddAudio()) << "no WAV is open";
        // Closing a job that never opened still reports success.
        EXPECT_TRUE(w.CloseJob()) << w.LastError();
        // The job never started: the earlier part 001 is untouched and no temporary is left.
        EXPECT_EQ(fx::readBytes(d / "out001.avi"), (std::vector<uint8_t>{'o', 'l', 'd'})) << name;
        // The three entries are text.wav, folder.wav and out001.avi, so the failed open created
        // nothing.
        EXPECT_EQ(filesIn(d), 3u) << name;
    }
}

// Without an output name there is no stem to number, so the test also makes sure no bare 001 file
// appears in the working directory.
TEST(TAviWriter, OpenJobRefusesAnEmptyOutputName) {
    Job job("noname", 8, 6, 2, 4);
    job.writer.AVIFileName.clear();
    EXPECT_FALSE(job.writer.OpenJob());
    EXPECT_TRUE(job.writer.Partitions().empty());
    EXPECT_FALSE(fs::exists("001"));
}

// A job with no frames still yields a well-formed part whose video format is a complete 40-byte
// bitmap header.
TEST(TAviWriter, EmptyPartIsAValidFile) {
    Job job("empty", 8, 6, 2, 4);
    ASSERT_TRUE(job.writer.OpenJob());
    ASSERT_TRUE(job.writer.WriteQueuedFrames());
    ASSERT_TRUE(job.writer.AddAudio());
    ASSERT_TRUE(job.writer.CloseJob());
    rw::AviFile avi = rw::walkAvi(job.part(1));
    ASSERT_TRUE(avi.problems.empty()) << problems(avi);
    ASSERT_GE(avi.streams[0].format.size(), 40u);
    platform::avi::BitmapInfoHeader h;
    h.width = 8;
    h.height = 6;
    h.bitCount = 24;
    // 8 pixels at 3 bytes make 24-byte rows, already a multiple of 4, times 6 rows gives 144.
    h.sizeImage = 24 * 6;
    EXPECT_EQ(avi.streams[0].format, platform::avi::encoded(h));
    // No frames cover any time, so the part carries no samples.
    EXPECT_EQ(avi.streams[1].length, 0u) << "no frames, no sound";
}

// Five frames fill part 1 and start part 2. The old part 1 is replaced, while the unrelated part 5
// stays, giving four entries: the WAV, 001, 002 and 005.
TEST(TAviWriter, ExistingPartIsReplacedAndHigherPartsAreLeftAlone) {
    Job job("replace", 8, 6, 2, 4);
    fx::writeFile(job.part(1), {'o', 'l', 'd'});
    fx::writeFile(job.part(5), {'s', 't', 'a', 'l', 'e'});
    ASSERT_TRUE(job.writer.OpenJob());
    for (int i = 0; i < 5; ++i) job.writer.Queue.push_back(frame(8, 6, i));
    ASSERT_TRUE(job.writer.WriteQueuedFrames());
    ASSERT_TRUE(job.writer.AddAudio());
    ASSERT_TRUE(job.writer.CloseJob());
    rw::AviFile avi = rw::walkAvi(job.part(1));
    EXPECT_TRUE(avi.problems.empty()) << problems(avi);
    EXPECT_EQ(avi.totalFrames, 4u);
    EXPECT_TRUE(rw::walkAvi(job.part(2)).problems.empty());
    EXPECT_EQ(fx::readBytes(job.part(5)), (std::vector<uint8_t>{'s', 't', 'a', 'l', 'e'}));
    EXPECT_EQ(filesIn(job.dir), 4u);
}

// The job is destroyed after writing 6 frames at 4 a part, without AddAudio or CloseJob, so the
// destructor has to wind it up.
TEST(TAviWriter, DestructorAbandonsAnUnfinishedJob) {
    fs::path dir, part;
    {
        Job job("destroy", 8, 6, 2, 4);
        fx::writeFile(job.part(1), {'o', 'l', 'd'});
        ASSERT_TRUE(job.writer.OpenJob());
        for (int i = 0; i < 6; ++i) job.writer.Queue.push_back(frame(8, 6, i));
        ASSERT_TRUE(job.writer.WriteQueuedFrames());
        dir = job.dir;
        part = job.part(2);
        // While the job runs, part 1's name still holds the earlier file, because the new part is
        // not yet under that name.
        EXPECT_EQ(fx::readBytes(job.part(1)), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    // The Job is gone, so the name is rebuilt with PartFileName directly.
    EXPECT_EQ(fx::readBytes(PartFileName((dir / "show.avi").string(), 1)), (std::vector<uint8_t>{'o', 'l', 'd'}));
    rw::AviFile avi = rw::walkAvi(part);
    EXPECT_TRUE(avi.problems.empty()) << problems(avi);
    // Part 2 did not exist before, so it is kept with its two frames; part 1 keeps the earlier
    // bytes.
    EXPECT_EQ(avi.totalFrames, 2u);
    EXPECT_EQ(filesIn(dir), 3u) << "the two parts and the WAV, no temporaries";
}

// A job that does not complete: each part holding frames stays only where no file of its name
// existed, with the sound of its own frames; an earlier file stays byte for byte; a part without
// frames goes. Nothing is left under a temporary name.
TEST(TAviWriter, AbandonedJobReplacesNoEarlierFile) {
    struct Case {
        const char* label;
        std::vector<int> earlier;  // parts that existed before
        int frames;
        std::vector<int> kept;  // parts the job leaves behind
    } cases[] = {
        {"none before", {}, 10, {1, 2, 3}},
        {"first existed", {1}, 10, {2, 3}},
        {"all existed", {1, 2, 3}, 10, {}},
        {"no frames", {}, 0, {}},
    };
    const uint32_t rate = 8000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Job job("abandon", 8, 6, 2, 4);
        const std::vector<uint8_t> old{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        for (int p : c.earlier) fx::writeFile(job.part(p), old);
        ASSERT_TRUE(job.writer.OpenJob());
        for (int i = 0; i < c.frames; ++i) job.writer.Queue.push_back(frame(8, 6, i));
        ASSERT_TRUE(job.writer.WriteQueuedFrames());
        // Queued after the last write, so abandoning must discard it rather than write it; the
        // queue is empty afterwards.
        job.writer.Queue.push_back(frame(8, 6, 99));  // never written
        job.writer.AbandonJob();
        EXPECT_TRUE(job.writer.Queue.empty());
        for (int p : c.earlier) EXPECT_EQ(fx::readBytes(job.part(p)), old) << "part " << p;
        for (int p : c.kept) {
            rw::AviFile avi = rw::walkAvi(job.part(p));
            ASSERT_TRUE(avi.problems.empty()) << p << "\n" << problems(avi);
            ASSERT_EQ(avi.streams.size(), 2u);
            // The frames in part p: with 10 frames, part 3 gets min(4, 10 − 8) = 2.
            const uint32_t frames = uint32_t(std::min(4, c.frames - 4 * (p - 1)));
            EXPECT_EQ(avi.totalFrames, frames);
            // At 2 fps each frame is half a second, 4000 samples, so a 2-frame part must hold
            // 8000.
            EXPECT_EQ(avi.streams[1].length, frames * rate / 2) << "the sound of its frames";
            // Part p's sound starts (p−1)·2 seconds in, at block (p−1)·16000, so an abandoned part
            // carries its own slice and not the WAV's start.
            EXPECT_EQ(rw::streamData(job.part(p), avi, 1),
                      job.wav.blocks(size_t(p - 1) * 2 * rate, frames * rate / 2, 4));
        }
        std::set<int> present(c.earlier.begin(), c.earlier.end());
        present.insert(c.kept.begin(), c.kept.end());
        // Parts 1 to 4 are checked, so part 4, which ten frames never reach, must never appear.
        for (int p = 1; p <= 4; ++p) EXPECT_EQ(fs::exists(job.part(p)), present.count(p) == 1) << "part " << p;
        // The +1 is the WAV.
        EXPECT_EQ(filesIn(job.dir), present.size() + 1) << "no temporaries";
    }
}

// A part name is the stem followed by a number of at least three digits with no extra leading
// zero, that is not 000, and then the exact extension. The output's directory plays no part.
TEST(TAviWriter, PartNamesAreRecognised) {
    struct {
        const char* output;
        const char* name;
        bool part;
    } cases[] = {
        {"/o/show.avi", "show001.avi", true},  {"/o/show.avi", "show999.avi", true},
        {"/o/show.avi", "show1000.avi", true}, {"/o/show.avi", "show000.avi", false},
        {"/o/show.avi", "show01.avi", false},  {"/o/show.avi", "show0001.avi", false},
        {"/o/show.avi", "show001.AVI", false}, {"/o/show.avi", "other001.avi", false},
        {"/o/show.avi", "show00x.avi", false}, {"/o/show", "show001", true},
        {"/o/show", "show001.avi", false},     {"/o.d/show", "show002", true},
        {"/o/a.b.avi", "a.b012.avi", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPartFileName(c.output, c.name), c.part) << c.output << " " << c.name;
}

// Only the exact temporaries of this output's parts that no writer holds and that belong to this
// user are removed; everything else in the folder stays.
TEST(TAviWriter, StaleTemporariesOfThePartsAreRemoved) {
    Job job("stale", 8, 6, 2, 4);
    const fs::path d = job.dir;
    const std::vector<uint8_t> junk{'j', 'u', 'n', 'k'};
    // Names to remove: a dot, an exact part name, ".tmp", and six letters or digits. Part 1000
    // counts as well.
    const char* removed[] = {".show001.avi.tmpAbC123", ".show1000.avi.tmp000000"};
    // Names to keep: a suffix of five or of seven characters, a suffix containing ! or -, no
    // leading dot, a name that is not a part name, another stem, and a well-formed name that is
    // held locked.
    const char* kept[] = {".show001.avi.tmpAbC12",  ".show001.avi.tmpAbC12!", ".other001.avi.tmpAbC123",
                          ".show01.avi.tmpAbC123",  "show001.avi.tmpAbC123",  ".show001.avi.tmpAbC1234",
                          ".show001.avi.tmp-bC123", ".show001.avi.tmpLocked"};
    for (const char* n : removed) fx::writeFile(d / n, junk);
    for (const char* n : kept) fx::writeFile(d / n, junk);
    // Held by a writer.
    int held = ::open((d / ".show001.avi.tmpLocked").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A link and a folder of the pattern.
    fx::writeFile(d / "target", junk);
    // A symlink and a directory match the name pattern but must be left alone, and the link's
    // target must keep its bytes.
    fs::create_symlink(d / "target", d / ".show002.avi.tmpLink00");
    fs::create_directory(d / ".show003.avi.tmpDir000");
    // Someone else's (only root can make one).
    bool other = ::geteuid() == 0;
    if (other) {
        fx::writeFile(d / ".show004.avi.tmpOther0", junk);
        ASSERT_EQ(::chown((d / ".show004.avi.tmpOther0").c_str(), 4242, 4242), 0);
    }
    // A live job's part.
    ASSERT_TRUE(job.writer.OpenJob());
    job.writer.Queue.push_back(frame(8, 6, 0));
    ASSERT_TRUE(job.writer.WriteQueuedFrames());

    // The return value is the number of files removed, here exactly the two in removed.
    EXPECT_EQ(RemoveStalePartTemporaries(job.writer.AVIFileName), 2);
    for (const char* n : removed) EXPECT_FALSE(fs::exists(d / n)) << n;
    for (const char* n : kept) EXPECT_TRUE(fs::exists(d / n)) << n;
    EXPECT_TRUE(fs::is_symlink(d / ".show002.avi.tmpLink00"));
    EXPECT_EQ(fx::readBytes(d / "target"), junk);
    EXPECT_TRUE(fs::is_directory(d / ".show003.avi.tmpDir000"));
    if (other) {
        EXPECT_TRUE(fs::exists(d / ".show004.avi.tmpOther0"));
    }
    ::close(held);
    // The running job did not lose its part.
    ASSERT_TRUE(job.writer.AddAudio());
    ASSERT_TRUE(job.writer.CloseJob()) << job.writer.LastError();
    EXPECT_TRUE(rw::walkAvi(job.part(1)).problems.empty());
}

// An output name of 250 bytes makes part names of 253: legal, and longer than a temporary that
// carried the whole name could be. The parts are written all the same, and a dead writer's
// temporary of such a part is still found by the sweep.
TEST(TAviWriter, LongOutputNamesAreWritten) {
    // Two frames a part, so three frames give two parts.
    Job job("long", 8, 6, 2, 2);
    const std::string name = std::string(246, 'n') + ".avi";
    ASSERT_EQ(name.size(), 250u);
    job.writer.AVIFileName = (job.dir / name).string();
    ASSERT_TRUE(job.writer.OpenJob()) << job.writer.LastError();
    for (int n = 0; n < 3; ++n) job.writer.Queue.push_back(frame(8, 6, n));
    ASSERT_TRUE(job.writer.WriteQueuedFrames()) << job.writer.LastError();
    ASSERT_TRUE(job.writer.AddAudio()) << job.writer.LastError();
    ASSERT_TRUE(job.writer.CloseJob()) << job.writer.LastError();
    for (int part : {1, 2}) {
        SCOPED_TRACE(part);
        // The three digits of the part number bring the 250-byte name to 253 bytes.
        EXPECT_EQ(fs::path(job.part(part)).filename().string().size(), 253u);
        rw::AviFile avi = rw::walkAvi(job.part(part));
        EXPECT_TRUE(avi.problems.empty()) << problems(avi);
        EXPECT_EQ(avi.streams[0].length, part == 1 ? 2u : 1u);
    }
    EXPECT_EQ(filesIn(job.dir), 3u) << "the sound and two parts, no temporary left";
    // Temporaries as killed writers would leave them: one of a part, one of another long name.
    const size_t limit = platform::system::fileNameLimit(job.dir.string());
    const std::string partTemp =
        "." + platform::system::temporaryStem(fs::path(job.part(2)).filename().string(), limit) + ".tmpAbC123";
    // The name of 253 m's is not a part of this output, so its temporary must survive.
    const std::string otherTemp = "." + platform::system::temporaryStem(std::string(253, 'm'), limit) + ".tmpAbC123";
    EXPECT_LE(partTemp.size(), limit);
    fx::writeFile(job.dir / partTemp, {1});
    fx::writeFile(job.dir / otherTemp, {2});
    // Only the part's shortened temporary is recognised and removed.
    EXPECT_EQ(RemoveStalePartTemporaries(job.writer.AVIFileName), 1);
    EXPECT_FALSE(fs::exists(job.dir / partTemp));
    EXPECT_TRUE(fs::exists(job.dir / otherTemp));
    // Four entries: the WAV, two parts and the other name's temporary.
    EXPECT_EQ(filesIn(job.dir), 4u) << "only the part's temporary went";
}

// A prefix counts if it could still grow into a part name. After the full stem must come a digit,
// so "show.avi" fails; the extension must match as far as it goes, and an empty string is
// rejected.
TEST(TAviWriter, StartsOfPartNamesAreRecognised) {
    struct {
        const char* output;
        const char* start;
        bool part;
    } cases[] = {
        {"/o/show.avi", "sh", true},
        {"/o/show.avi", "show", true},
        {"/o/show.avi", "show0", true},
        {"/o/show.avi", "show001.a", true},
        {"/o/show.avi", "show001.avi", true},
        {"/o/show.avi", "show.avi", false},
        {"/o/show.avi", "shoW", false},
        {"/o/show.avi", "show001.b", false},
        {"/o/show.avi", "show001.avix", false},
        {"/o/show.avi", "", false},
        {"/o/show", "show12", true},
        {"/o/show", "show1x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPartFileNameStart(c.output, c.start), c.part) << c.output << " " << c.start;
}

TEST(TAviWriter, WriteFailureKeepsTheFrameQueuedAndTheFileSound) {
    const int w = 64, h = 48;
    // A frame chunk is an 8-byte header plus 64·3·48 = 9216 bytes of image, 9224 bytes in all.
    const rlim_t frameChunk = 8 + 64 * 3 * 48;
    Job job("writefail", w, h, 2, 10);
    ASSERT_TRUE(job.writer.OpenJob());
    for (int i = 0; i < 6; ++i) job.writer.Queue.push_back(frame(w, h, i));
    {
        // 2060 is the 2048-byte header area plus the 12-byte movi list header. Within this scope
        // there is room for three frame chunks plus 100 bytes, less than a fourth chunk.
        test_support::FileSizeLimit limit(2060 + 3 * frameChunk + 100);
        EXPECT_FALSE(job.writer.WriteQueuedFrames());
    }
    // Three frames fit before the write fails.
    EXPECT_EQ(job.writer.FrameCount(), 3);
    ASSERT_EQ(job.writer.Queue.size(), 3u) << "the failed frame stays at the head";
    // Pattern 3 is the fourth frame, the one whose write failed.
    EXPECT_EQ(job.writer.Queue.front()->pixels, fx::patternFrame(w, h, w * 3, 3));
    // Once there is room again the same frames go on where they stopped.
    ASSERT_TRUE(job.writer.WriteQueuedFrames()) << job.writer.LastError();
    ASSERT_TRUE(job.writer.CloseJob());
    rw::AviFile avi = rw::walkAvi(job.part(1));
    ASSERT_TRUE(avi.problems.empty()) << problems(avi);
    // Six chunks mean the failed attempt left no partial or repeated frame in the file.
    ASSERT_EQ(avi.streams[0].chunks.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(chunkBytes(job.part(1), avi.streams[0].chunks[size_t(i)]), expectedDib(w, h, i));
}

TEST(TAviWriter, FailureWhileClosingIsReported) {
    const int w = 64, h = 48;
    const rlim_t frameChunk = 8 + 64 * 3 * 48;
    Job job("closefail", w, h, 2, 10);
    fx::writeFile(job.part(1), {'o', 'l', 'd'});
    ASSERT_TRUE(job.writer.OpenJob());
    for (int i = 0; i < 3; ++i) job.writer.Queue.push_back(frame(w, h, i));
    {
        // Room for the frames but not for the index.
        test_support::FileSizeLimit limit(2060 + 3 * frameChunk + 10);
        ASSERT_TRUE(job.writer.WriteQueuedFrames()) << job.writer.LastError();
        EXPECT_FALSE(job.writer.CloseJob());
    }
    // The error message names the part that could not be finished.
    EXPECT_NE(job.writer.LastError().find("show001.avi"), std::string::npos) << job.writer.LastError();
    // The earlier file stays as it was and no temporary is left behind.
    EXPECT_EQ(fx::readBytes(job.part(1)), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The two entries are the WAV and the untouched earlier part 1.
    EXPECT_EQ(filesIn(job.dir), 2u);
}

// A limit with room for two frames but not for the sound of one: each part takes the one frame
// its limit allows (the writes succeed), the sound is refused, every file stays whole and within
// the limit. A limit below one frame refuses the frame itself.
TEST(TAviWriter, PartSizeLimitFailsCleanly) {
    const int w = 64, h = 48;
    const uint64_t frameChunk = 8 + 64 * 3 * 48;
    {
        Job job("sizelimit", w, h, 2, 10);
        // The limit is the header area, two frame chunks, an 8-byte index header and two 16-byte
        // index entries: two frames and their index, with nothing left for sound.
        job.writer.PartSizeLimit = 2060 + 2 * frameChunk + 8 + 2 * 16;
        ASSERT_TRUE(job.writer.OpenJob());
        for (int i = 0; i < 3; ++i) job.writer.Queue.push_back(frame(w, h, i));
        EXPECT_TRUE(job.writer.WriteQueuedFrames()) << job.writer.LastError();
        // Three frames fit at one a part, so three parts are opened.
        EXPECT_EQ(job.writer.FrameCount(), 3);
        EXPECT_FALSE(job.writer.AddAudio()) << "no room for the audio";
        ASSERT_TRUE(job.writer.CloseJob()) << job.writer.LastError();
        ASSERT_EQ(job.writer.Partitions().size(), 3u);
        for (int p = 1; p <= 3; ++p) {
            rw::AviFile avi = rw::walkAvi(job.part(p));
            EXPECT_TRUE(avi.problems.empty()) << problems(avi);
            EXPECT_EQ(avi.totalFrames, 1u);
            EXPECT_LE(avi.fileSize, job.writer.PartSizeLimit);
        }
    }
    {
        Job job("sizelimit_frame", w, h, 2, 10);
        // One byte less than a single frame with its index, so the first frame is refused and kept
        // queued, and part 1 closes with no frames.
        job.writer.PartSizeLimit = 2060 + frameChunk + 8 + 16 - 1;
        ASSERT_TRUE(job.writer.OpenJob());
        job.writer.Queue.push_back(frame(w, h, 0));
        EXPECT_FALSE(job.writer.WriteQueuedFrames());
        EXPECT_EQ(job.writer.FrameCount(), 0);
        EXPECT_EQ(job.writer.Queue.size(), 1u) << "the frame stays queued";
        ASSERT_TRUE(job.writer.CloseJob()) << job.writer.LastError();
        rw::AviFile avi = rw::walkAvi(job.part(1));
        EXPECT_TRUE(avi.problems.empty()) << problems(avi);
        EXPECT_LE(avi.fileSize, job.writer.PartSizeLimit);
    }
}

TEST(TAviWriter, AudioFailuresAreReported) {
    // FrameRate 0 here, so the sound cannot be divided among the frames.
    Job job("audiofail", 8, 6, 0, 4);
    ASSERT_TRUE(job.writer.OpenJob());
    job.writer.Queue.push_back(frame(8, 6, 0));
    ASSERT_TRUE(job.writer.WriteQueuedFrames());
    EXPECT_FALSE(job.writer.AddAudio()) << "FrameRate 0 cannot cut the audio";
    job.writer.FrameRate = 5;  // parts shorter than a second still get the sound of their frames
    // At 5 fps one frame lasts 0.2 s, so the part gets 8000/5 = 1600 samples.
    EXPECT_TRUE(job.writer.AddAudio()) << job.writer.LastError();
    EXPECT_TRUE(job.writer.CloseJob());
    rw::AviFile avi = rw::walkAvi(job.part(1));
    ASSERT_EQ(avi.streams.size(), 2u);
    EXPECT_EQ(avi.streams[1].length, 8000u / 5);
}

TEST(TAviWriter, FrameOfAnotherSizeIsRefused) {
    Job job("othersize", 8, 6, 2, 4);
    ASSERT_TRUE(job.writer.OpenJob());
    job.writer.Queue.push_back(frame(8, 6, 0));
    job.writer.Queue.push_back(frame(9, 6, 1));
    // The 9-pixel frame is refused after the 8-pixel one was written.
    EXPECT_FALSE(job.writer.WriteQueuedFrames());
    EXPECT_EQ(job.writer.FrameCount(), 1);
    auto bad = std::make_unique<FrameBitmap>();
    bad->width = 8;
    bad->height = 6;
    bad->stride = 24;
    // 10 bytes where 24·6 = 144 are needed.
    bad->pixels.resize(10);  // shorter than its rows
    job.writer.Queue.clear();
    job.writer.Queue.push_back(std::move(bad));
    // The short buffer is refused with the message checked on the next line.
    EXPECT_FALSE(job.writer.WriteQueuedFrames());
    EXPECT_EQ(job.writer.LastError(), "Invalid bitmap");
    job.writer.Queue.clear();
    // A null entry in the queue is refused too.
    job.writer.Queue.push_back(nullptr);
    EXPECT_FALSE(job.writer.WriteQueuedFrames());
    EXPECT_TRUE(job.writer.CloseJob());
    // After all these refusals the part holds the one good frame and is well formed.
    EXPECT_TRUE(rw::walkAvi(job.part(1)).problems.empty());
}

TEST(TAviWriter, PooledBitmapsCarryTheirNewPictures) {
    // Five frames a part, so twelve frames fill parts of 5, 5 and 2.
    Job job("pool", 8, 6, 2, 5);
    ASSERT_TRUE(job.writer.OpenJob());
    const FrameBitmap* first = nullptr;
    bool reused = false;
    for (int i = 0; i < 12; ++i) {
        // NewBitmap hands out a buffer already sized for an 8×6 frame with 24-byte rows.
        auto b = job.writer.NewBitmap(8, 6, ChannelOrder::Rgb);
        ASSERT_EQ(b->stride, 24);
        ASSERT_EQ(b->pixels.size(), 24u * 6);
        // If a later request returns the first bitmap's address, a bitmap has been reused after
        // its frame was written.
        reused |= b.get() == first;
        if (!first) first = b.get();
        b->pixels = fx::patternFrame(8, 6, 24, i);
        job.writer.Queue.push_back(std::move(b));
        // Each frame is written before the next is requested, so a bitmap can come back before the
        // job ends.
        ASSERT_TRUE(job.writer.WriteQueuedFrames());
    }
    EXPECT_TRUE(reused);
    ASSERT_TRUE(job.writer.CloseJob());
    int n = 0;
    for (int p = 1; p <= 3; ++p) {
        rw::AviFile avi = rw::walkAvi(job.part(p));
        ASSERT_TRUE(avi.problems.empty()) << problems(avi);
        // Each chunk must hold the picture written into its bitmap, and not that bitmap's earlier
        // contents.
        for (const auto& ch : avi.streams[0].chunks) EXPECT_EQ(chunkBytes(job.part(p), ch), expectedDib(8, 6, n++));
    }
    EXPECT_EQ(n, 12);
}

TEST(BitmapRoutines, EveryWidthAndLayoutPacksLikeTheByteRule) {
    // Widths around the sizes the packing handles several pixels at a time.
    for (ChannelOrder order : {ChannelOrder::Rgb, ChannelOrder::Bgr, ChannelOrder::Bgrx}) {
        for (int w = 1; w <= 41; ++w) {
            // Bgrx source pixels take 4 bytes and the other orders 3.
            const int h = 3, in = order == ChannelOrder::Bgrx ? 4 : 3;
            FrameBitmap b;
            b.width = w;
            b.height = h;
            b.order = order;
            b.stride = w * in;  // rows end exactly where the next begins
            b.pixels.resize(size_t(b.stride) * h);
            // Every byte gets its own value, so a byte taken from the wrong place shows up.
            for (size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = uint8_t(i * 7 + 1);
            platform::avi::BitmapInfoHeader hd;
            std::vector<uint8_t> bits;
            ASSERT_TRUE(BitmapBitsOf(b, nullptr, FramePixelFormat::Bits24, hd, bits));
            const size_t row = (size_t(w) * 3 + 3) / 4 * 4;
            ASSERT_EQ(bits.size(), row * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* px = &b.pixels[size_t(y) * b.stride + size_t(x) * in];
                    // Rgb sources hold red first; Bgr and Bgrx hold blue first, and Bgrx's fourth
                    // byte is dropped.
                    uint8_t blue = order == ChannelOrder::Rgb ? px[2] : px[0];
                    uint8_t red = order == ChannelOrder::Rgb ? px[0] : px[2];
                    const uint8_t* out = &bits[size_t(h - 1 - y) * row + size_t(x) * 3];
                    ASSERT_EQ(out[0], blue) << w << " " << x << "," << y;
                    ASSERT_EQ(out[1], px[1]) << w << " " << x << "," << y;
                    ASSERT_EQ(out[2], red) << w << " " << x << "," << y;
                }
            // The bytes between w·3 and the padded row length must be zero on every row.
            for (int y = 0; y < h; ++y)
                for (size_t p = size_t(w) * 3; p < row; ++p) ASSERT_EQ(bits[size_t(y) * row + p], 0) << "padding";
        }
    }
}

TEST(BitmapRoutines, AlignedRowBytes) {
    struct {
        int64_t width;
        int32_t bits;
        uint64_t bytes;
    } cases[] = {{720, 24, 2160}, {721, 24, 2164}, {1, 24, 4},  {2, 24, 8}, {1, 1, 4},
                 {33, 1, 8},      {3, 8, 4},       {5, 32, 20}, {0, 24, 0}};
    // Row bits are rounded up to 32 and given in bytes. For example, 721·24 = 17304 bits round to
    // 541 words, 2164 bytes; 33 one-bit pixels take 2 words, 8 bytes; a width of 0 gives 0.
    for (const auto& c : cases) EXPECT_EQ(AlignedRowBytes(c.width, c.bits, 32), c.bytes) << c.width << "x" << c.bits;
}

// Header sizes are 40 bytes, plus a 1024-byte palette of 256 four-byte entries for 8 bits, or 8
// bytes of two entries for 1 bit. Image sizes are padded rows times 576: 2160 bytes at 24 bits,
// 2880 at 32, 720 at 8, 1440 at 16, and 90 bytes rounded to 92 at 1 bit. Device is sized like 24
// bits.
TEST(BitmapRoutines, InfoSizesByPixelFormat) {
    FrameBitmap b;
    b.width = 720;
    b.height = 576;
    b.stride = 2160;
    b.pixels.resize(2160 * 576);
    struct {
        FramePixelFormat pf;
        uint32_t header, image;
    } cases[] = {
        {FramePixelFormat::Bits24, 40, 1244160},     {FramePixelFormat::Device, 40, 1244160},
        {FramePixelFormat::Bits32, 40, 1658880},     {FramePixelFormat::Bits8, 40 + 1024, 720 * 576},
        {FramePixelFormat::Bits1, 40 + 8, 92 * 576}, {FramePixelFormat::Bits16, 40, 1440 * 576},
    };
    for (const auto& c : cases) {
        uint32_t header = 0, image = 0;
        BitmapInfoSizes(b, c.pf, header, image);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(image, c.image);
    }
    uint32_t header = 0, image = 0;
    // The inner catch checks the exact message, then rethrows so EXPECT_THROW still sees an
    // AviError.
    EXPECT_THROW(
        try { BitmapInfoSizes(b, FramePixelFormat::Custom, header, image); } catch (const AviError& e) {
            EXPECT_STREQ(e.what(), "Invalid pixel foramt");
            throw;
        },
        AviError);
    // 2000 is less than the 2160 bytes a 720-pixel row needs, so sizing fails.
    b.stride = 2000;
    EXPECT_THROW(BitmapInfoSizes(b, FramePixelFormat::Bits24, header, image), AviError);
}

TEST(BitmapRoutines, BitsAreBottomUpBgrWithPaddedRows) {
    // 2 × 2 pixels, rows 8 bytes apart in the source.
    const std::vector<uint8_t> rgbTopDown = {1, 2, 3, 4, 5, 6, 99, 99, 7, 8, 9, 10, 11, 12, 99, 99};
    struct {
        ChannelOrder order;
        FramePixelFormat pf;
        std::vector<uint8_t> bits;
    } cases[] = {
        {ChannelOrder::Rgb, FramePixelFormat::Bits24, {9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0}},
        {ChannelOrder::Bgr, FramePixelFormat::Bits24, {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}},
        {ChannelOrder::Rgb, FramePixelFormat::Bits32, {9, 8, 7, 0, 12, 11, 10, 0, 3, 2, 1, 0, 6, 5, 4, 0}},
        // Four bytes a source pixel: (1,2,3,4) (5,6,99,99) over (7,8,9,10) (11,12,99,99).
        {ChannelOrder::Bgrx, FramePixelFormat::Bits24, {7, 8, 9, 11, 12, 99, 0, 0, 1, 2, 3, 5, 6, 99, 0, 0}},
    };
    for (const auto& c : cases) {
        FrameBitmap b;
        b.width = 2;
        b.height = 2;
        b.stride = 8;
        b.order = c.order;
        b.pixels = rgbTopDown;
        platform::avi::BitmapInfoHeader h;
        // The stale 64 bytes must be replaced by exactly the expected 16, padding zeros included.
        std::vector<uint8_t> bits(64, 0xAB);  // a reused buffer with stale bytes
        ASSERT_TRUE(BitmapBitsOf(b, nullptr, c.pf, h, bits));
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(h.height, 2);
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.compression, 0u);
        // sizeImage equals the length of the bits produced.
        EXPECT_EQ(h.sizeImage, c.bits.size());
    }
}

// The disk fills while the second part is written: a part is kept only with all the sound of its
// frames. With room again by the time the job ends, both parts keep theirs; without, neither is
// kept (not the frames without their sound).
TEST(TAviWriter, FullDiskInALaterPartKeepsOnlyPartsWithTheirWholeSound) {
    const int w = 64, h = 48;
    const rlim_t frameChunk = 8 + 64 * 3 * 48;
    struct Case {
        const char* label;
        bool roomAgain;
        std::vector<int> kept;
    } cases[] = {
        {"room again for the sound", true, {1, 2}},
        {"no room for any sound", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Parts of 4 frames at 2 fps. Part 1 fills with no limit in force, then frames 4 to 7 are
        // queued for part 2.
        Job job("fulldisk", w, h, 2, 4);
        ASSERT_TRUE(job.writer.OpenJob());
        for (int i = 0; i < 4; ++i) job.writer.Queue.push_back(frame(w, h, i));
        ASSERT_TRUE(job.writer.WriteQueuedFrames());
        for (int i = 4; i < 8; ++i) job.writer.Queue.push_back(frame(w, h, i));
        {
            // The second part takes one frame, then the disk is full.
            test_support::FileSizeLimit limit(2060 + frameChunk + 100);
            EXPECT_FALSE(job.writer.WriteQueuedFrames());
            EXPECT_EQ(job.writer.FrameCount(), 5);
            // In the no-room case the job is abandoned while the limit still holds, so no part can
            // get its sound.
            if (!c.roomAgain) job.writer.AbandonJob();
        }
        // With room again, abandoning gives part 1 its 4 frames of sound and part 2 its 1.
        if (c.roomAgain) job.writer.AbandonJob();
        for (int p = 1; p <= 2; ++p) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), p) != c.kept.end();
            EXPECT_EQ(fs::exists(job.part(p)), kept) << "part " << p;
            if (!kept) continue;
            rw::AviFile avi = rw::walkAvi(job.part(p));
            ASSERT_TRUE(avi.problems.empty()) << problems(avi);
            ASSERT_EQ(avi.streams.size(), 2u);
            const uint32_t frames = p == 1 ? 4 : 1;
            EXPECT_EQ(avi.totalFrames, frames);
            // At 2 fps: 4 frames carry 16000 samples and 1 frame carries 4000.
            EXPECT_EQ(avi.streams[1].length, frames * 8000 / 2) << "the sound of all its frames";
        }
        EXPECT_EQ(filesIn(job.dir), c.kept.size() + 1) << "no temporaries";
    }
}

// The bytes a finished part of `frames` frames of `image` bytes takes with `samples` samples of
// `block` bytes in chunks of a second of `rate`, worked out here from the file's layout: the
// 2048-byte header area, the movi list's 12-byte header, 8 bytes of chunk header and 16 of index
// entry per chunk, the index's own 8-byte header.
uint64_t partBytes(uint64_t frames, uint64_t image, uint64_t samples, uint64_t block, uint64_t rate) {
    // Rounded up: 8001 samples need two one-second chunks.
    const uint64_t seconds = (samples + rate - 1) / rate;
    // Each frame adds its image, 8 bytes of chunk header and 16 of index entry; each audio chunk
    // adds the same 24 bytes.
    return 2048 + 12 + frames * (image + 24) + samples * block + seconds * 24 + 8;
}

// At one frame a second, 1,500 full-size frames and the 25 minutes of sound that play during them
// pass 2 GB: the part is cut at the most whole seconds that fit with their sound.
TEST(TAviWriter, PartCapacityLeavesRoomForTheSound) {
    struct Case {
        int32_t frameRate, partFrames;
        uint32_t soundRate;
        uint16_t soundBlock;
    } cases[] = {{1, 1500, 48000, 4}, {2, 1500, 48000, 4}, {25, 1500, 44100, 4}, {1, 1500, 8000, 1}};
    // A 720×576 frame at 3 bytes a pixel, 1244160 bytes.
    const uint64_t image = 720 * 3 * 576;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameRate);
        TAviWriter w;
        w.FrameRate = c.frameRate;
        w.PartFrames = c.partFrames;
        w.AssumedSoundRate = c.soundRate;
        w.AssumedSoundBlock = c.soundBlock;
        // PartCapacity gives how many frames of this size a part may take before it is cut.
        const int64_t n = w.PartCapacity(image);
        auto size = [&](int64_t frames) {
            // One sample beyond the sound of the frames covers a chunk that starts exactly at the
            // cut. For 1500 frames at 1 fps and 48000 Hz this estimate is about 2.154·10⁹ bytes.
            return partBytes(uint64_t(frames), image, uint64_t(frames) * c.soundRate / uint64_t(c.frameRate) + 1,
                             c.soundBlock, c.soundRate);
        };
        EXPECT_LE(size(n), w.PartSizeLimit);
        // The capacity is always a whole number of seconds of frames.
        EXPECT_EQ(n % c.frameRate, 0) << "whole seconds";
        // Only when the part was cut short must one more second be too much.
        if (n < c.partFrames) {
            EXPECT_GT(size(n + c.frameRate), w.PartSizeLimit) << "one second more would not fit";
        }
        if (size(c.partFrames) <= w.PartSizeLimit) {
            // When PartFrames fits together with its sound, it is used unchanged.
            EXPECT_EQ(n, c.partFrames);
        }
    }
    // A writer with default sound assumptions and limit must still cut a 1500-frame, 1 fps part
    // short.
    TAviWriter oneFps;
    oneFps.FrameRate = 1;
    oneFps.PartFrames = 1500;
    EXPECT_LT(oneFps.PartCapacity(image), 1500) << "the case that passed the limit";
}

// A one-frame-a-second job with long sound under a lowered limit: every part fits, holds whole
// seconds of frames (as many as fit), and carries the sound of its own frames.
TEST(TAviWriter, PartsWithTheirSoundFitTheLimit) {
    const int w = 64, h = 48;
    const uint64_t image = 64 * 3 * 48;
    const uint32_t rate = 8000, block = 4;
    struct Case {
        int32_t frameRate;
        int frames;
        uint64_t limit;
    } cases[] = {{1, 23, partBytes(5, image, 5 * rate + 1, block, rate) + 10},
                 {2, 23, partBytes(8, image, 4 * rate + 1, block, rate) + 30},
                 {1, 7, partBytes(1, image, rate + 1, block, rate)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameRate);
        Job job("fit", w, h, c.frameRate, 1500, rate * 60);
        job.writer.PartSizeLimit = c.limit;
        ASSERT_TRUE(job.writer.OpenJob()) << job.writer.LastError();
        for (int i = 0; i < c.frames; ++i) {
            job.writer.Queue.push_back(frame(w, h, i));
            // Writing every 12 frames makes the cuts fall in the middle of a batch.
            if (job.writer.Queue.size() >= 12) {
                ASSERT_TRUE(job.writer.WriteQueuedFrames()) << job.writer.LastError();
            }
        }
        ASSERT_TRUE(job.writer.WriteQueuedFrames()) << job.writer.LastError();
        ASSERT_TRUE(job.writer.AddAudio()) << job.writer.LastError();
        ASSERT_TRUE(job.writer.CloseJob()) << job.writer.LastError();
        ASSERT_GT(job.writer.Partitions().size(), 1u);
        uint32_t frames = 0;
        for (size_t p = 1; p <= job.writer.Partitions().size(); ++p) {
            SCOPED_TRACE(p);
            rw::AviFile avi = rw::walkAvi(job.part(int(p)));
            ASSERT_TRUE(avi.problems.empty()) << problems(avi);
            EXPECT_LE(avi.fileSize, c.limit);
            ASSERT_EQ(avi.streams.size(), 2u);
            const uint32_t n = avi.totalFrames;
            const bool last = p == job.writer.Partitions().size();
            if (!last) {
                EXPECT_EQ(n % uint32_t(c.frameRate), 0u) << "whole seconds";
                // One more second of frames with its sound would have passed the limit, so the
                // part is as long as it can be.
                EXPECT_GT(partBytes(n + uint32_t(c.frameRate), image, (n / c.frameRate + 1) * rate + 1, block, rate),
                          c.limit)
                    << "as long as fits";
            }
            // The sound starts where the earlier frames end: in the 2 fps case part 2 follows 8
            // frames, so it starts at block 32000 and ends at block 64000.
            const uint32_t first = frames * rate / uint32_t(c.frameRate);
            const uint32_t end = (frames + n) * rate / uint32_t(c.frameRate);
            EXPECT_EQ(avi.streams[1].length, end - first);
            EXPECT_EQ(rw::streamData(job.part(int(p)), avi, 1), job.wav.blocks(first, end - first, block));
            for (uint32_t k = 0; k < n; ++k)
                EXPECT_EQ(chunkBytes(job.part(int(p)), avi.streams[0].chunks[k]), expectedDib(w, h, int(frames + k)));
            frames += n;
        }
        // All frames were written, spread across the parts.
        EXPECT_EQ(frames, uint32_t(c.frames));
    }
}

// A job that fails keeps no part after one it could not keep: when the first part's sound does
// not fit (the file size limit stops it), the second is not left on its own.
TEST(TAviWriter, FailedJobLeavesNoLaterPartWithoutTheOneBefore) {
    const int w = 64, h = 48;
    const uint64_t image = 64 * 3 * 48;
    const uint32_t rate = 8000, block = 4;
    // 5 frames at 1 fps with 4 a part give parts of 4 and 1 frames.
    Job job("nolater", w, h, 1, 4, rate * 60);
    ASSERT_TRUE(job.writer.OpenJob());
    for (int i = 0; i < 5; ++i) job.writer.Queue.push_back(frame(w, h, i));
    ASSERT_TRUE(job.writer.WriteQueuedFrames());
    ASSERT_EQ(job.writer.Partitions().size(), 2u);
    {
        // Room for the second part (one frame) with its sound, not for the first with its own.
        test_support::FileSizeLimit limit(partBytes(1, image, rate, block, rate) + 64);
        EXPECT_FALSE(job.writer.AddAudio());
        // audioComplete records whether all of a part's sound was written.
        EXPECT_FALSE(job.writer.Partitions()[0]->audioComplete);
        EXPECT_TRUE(job.writer.Partitions()[1]->audioComplete);
        // Abandoning while the limit still holds leaves part 1 without its sound.
        job.writer.AbandonJob();
    }
    EXPECT_FALSE(fs::exists(job.part(1)));
    // Part 2 is complete, yet it goes too, because the part before it could not be kept.
    EXPECT_FALSE(fs::exists(job.part(2))) << "a later part without the first";
    // Only the WAV remains.
    EXPECT_EQ(filesIn(job.dir), 1u) << "the WAV, no temporaries";
}
