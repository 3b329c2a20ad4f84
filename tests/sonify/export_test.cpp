// The exported conversion: WAV header, failure results, summary line and output handling.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sonify/convert.h"
#include "sonify/sonify.h"
#include "test_util.h"
#include "tests/support/sonify/mpeg_frames.h"

using namespace sonify_test;

namespace {

std::vector<uint8_t> concat(const std::vector<uint8_t>& frame, int n) {
    std::vector<uint8_t> s;
    for (int i = 0; i < n; ++i) s.insert(s.end(), frame.begin(), frame.end());
    return s;
}

struct WavCase {
    int reduction, convert;
    int channels, rate, bits;
};

TEST(Export, WavHeaderFields) {
    fs::path dir = scratchDir("wav-header");
    auto stream = sonify_support::layerIStream(10);  // 44.1 kHz stereo Layer I
    writeBytes(dir / "in.mp2", stream);
    const WavCase cases[] = {
        {0, 0, 2, 44100, 16}, {1, 0, 2, 22050, 16}, {7, 0, 2, 11025, 16}, {-3, 0, 2, 44100, 16},
        {0, 9, 1, 44100, 8},  {0, 2, 1, 44100, 16}, {0, 3, 1, 44100, 16}, {2, 8, 2, 11025, 8},
    };
    for (const auto& c : cases) {
        fs::path out = dir / "out.wav";
        ASSERT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), out.c_str(), c.reduction, c.convert, 0, 48000, 0), SONIFY_OK);
        auto w = readBytes(out);
        ASSERT_GE(w.size(), 44u);
        EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(w, 16), 16u);
        EXPECT_EQ(le16(w, 20), 1);
        EXPECT_EQ(le16(w, 22), c.channels);
        EXPECT_EQ(le32(w, 24), uint32_t(c.rate));
        EXPECT_EQ(le32(w, 28), uint32_t(c.rate * c.channels * c.bits / 8));
        EXPECT_EQ(le16(w, 32), c.channels * c.bits / 8);
        EXPECT_EQ(le16(w, 34), c.bits);
        EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
        uint32_t data = le32(w, 40);
        EXPECT_EQ(data, w.size() - 44);
        EXPECT_EQ(le32(w, 4), data + 36);
        int perChannel = 384 >> std::clamp(c.reduction, 0, 2);
        EXPECT_EQ(data, uint32_t(10 * perChannel * c.channels * c.bits / 8));
    }
}

TEST(Export, BothNamesAreOneRoutineInTheSharedLibrary) {
    void* lib = dlopen("libsonify.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen((fs::path(ALBIX_BINARY_DIR) / "sonify" / "libsonify.so").c_str(), RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    void* a = dlsym(lib, "MP3ToWAVA");
    void* w = dlsym(lib, "MP3ToWAVW");
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, w);
    // Internals stay hidden.
    EXPECT_EQ(dlsym(lib, "_ZN6sonify11ParseHeaderEPKhlRNS_10MpegHeaderE"), nullptr);
    dlclose(lib);
}

TEST(Export, EightBitSilenceIsMidScale) {
    fs::path dir = scratchDir("eight-bit");
    writeBytes(dir / "in.mp2", concat(sonify_support::silentLayerIIFrame(1, 0, 10, 0), 5));
    fs::path out = dir / "out.wav";
    ASSERT_EQ(MP3ToWAVW((dir / "in.mp2").c_str(), out.c_str(), 0, 9, 0, 20000, 0), SONIFY_OK);
    auto w = readBytes(out);
    ASSERT_EQ(w.size(), 44u + 5 * 1152);
    for (size_t i = 44; i < w.size(); ++i) ASSERT_EQ(w[i], 128);
}

struct FailureCase {
    const char* name;
    std::vector<uint8_t> input;  // empty name below: no input file at all
    bool createInput;
    int result;
};

TEST(Export, FailuresLeaveNoOutputAndKeepAnExistingOne) {
    auto refused = concat(sonify_support::silentLayerIIFrame(1, 1, 5, 0), 4);  // 80k stereo
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    auto good = sonify_support::layerIStream(3);
    tagged.insert(tagged.end(), good.begin(), good.end());
    const FailureCase cases[] = {
        {"missing", {}, false, SONIFY_E_INPUT},
        {"empty", {}, true, SONIFY_E_NO_STREAM},
        {"short", {0xFF, 0xFB, 0x90}, true, SONIFY_E_NO_STREAM},
        {"tagged", tagged, true, SONIFY_E_NO_STREAM},
        {"refused", refused, true, SONIFY_E_REFUSED},
    };
    for (const auto& c : cases) {
        fs::path dir = scratchDir(std::string("failure-") + c.name);
        fs::path in = dir / "in.mp3";
        if (c.createInput) writeBytes(in, c.input);
        fs::path fresh = dir / "fresh.wav";
        EXPECT_EQ(MP3ToWAVA(in.c_str(), fresh.c_str(), 0, 0, 0, 48000, 0), c.result) << c.name;
        EXPECT_FALSE(fs::exists(fresh)) << c.name;
        fs::path existing = dir / "existing.wav";
        writeBytes(existing, {1, 2, 3});
        EXPECT_EQ(MP3ToWAVA(in.c_str(), existing.c_str(), 0, 0, 0, 48000, 0), c.result) << c.name;
        EXPECT_EQ(readBytes(existing), (std::vector<uint8_t>{1, 2, 3})) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), c.createInput ? 2 : 1)
            << c.name << ": no temporary left behind";
    }
}

// Streams that do not convert whole: each gives its own result, no output file, an existing file
// of that name untouched and no temporary left.
TEST(Export, StreamsThatBreakOffGiveTheirResultAndNoFile) {
    auto layerI = sonify_support::layerIStream(60);
    const size_t frameBytes = size_t(sonify_support::layerIFrameBytes({}));
    auto damaged = layerI;
    std::mt19937 rng(8);
    for (size_t i = 0; i < 2000; ++i) damaged[damaged.size() / 2 + i] = uint8_t(rng());
    auto l3 = readBytes(fixture("l3-compl.bit"));
    for (size_t i = 0; i < 2000; ++i) l3[l3.size() / 2 + i] = uint8_t(rng());
    auto refusedFirst = layerI;
    refusedFirst[4] |= 0xF0;  // allocation code 15 in the first subband: not decodable
    auto refusedLater = layerI;
    refusedLater[7 * frameBytes + 4] |= 0xF0;
    std::vector<uint8_t> four(layerI.begin(), layerI.begin() + 4);
    const FailureCase cases[] = {
        {"damaged-mid-file", damaged, true, SONIFY_E_DAMAGED},         {"damaged-layer3", l3, true, SONIFY_E_DAMAGED},
        {"damaged-frame", refusedLater, true, SONIFY_E_DAMAGED},       {"four-bytes", four, true, SONIFY_E_NO_STREAM},
        {"refused-first-frame", refusedFirst, true, SONIFY_E_REFUSED},
    };
    for (const auto& c : cases) {
        fs::path dir = scratchDir(std::string("broken-") + c.name);
        fs::path in = dir / "in.mp3";
        writeBytes(in, c.input);
        fs::path fresh = dir / "fresh.wav";
        EXPECT_EQ(MP3ToWAVA(in.c_str(), fresh.c_str(), 0, 0, 0, 48000, 0), c.result) << c.name;
        EXPECT_FALSE(fs::exists(fresh)) << c.name;
        fs::path existing = dir / "existing.wav";
        writeBytes(existing, {1, 2, 3});
        EXPECT_EQ(MP3ToWAVA(in.c_str(), existing.c_str(), 0, 0, 0, 48000, 0), c.result) << c.name;
        EXPECT_EQ(readBytes(existing), (std::vector<uint8_t>{1, 2, 3})) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << c.name;
    }
    // The undamaged streams convert whole.
    fs::path dir = scratchDir("broken-control");
    writeBytes(dir / "in.mp2", layerI);
    EXPECT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), (dir / "out.wav").c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    EXPECT_EQ(le32(readBytes(dir / "out.wav"), 40), 60u * 384 * 4);
}

// A conversion killed while it runs leaves no file of its own; a part file of an ended process
// is removed by the next conversion to the same output.
TEST(Export, KilledConversionLeavesNoTemporary) {
    fs::path dir = scratchDir("killed");
    fs::path fifo = dir / "in.mp2", out = dir / "out.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MP3ToWAVA(fifo.c_str(), out.c_str(), 0, 0, 0, 48000, 0);
        ::_exit(0);
    }
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // More than the pipe and the input buffer together: once written, the child is decoding.
    auto frames = sonify_support::layerIStream(800);
    ASSERT_EQ(::write(fd, frames.data(), frames.size()), ssize_t(frames.size()));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fd);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"in.mp2"});

    // A part file as a process that has ended would leave it, and one of a running process.
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    fs::path stale = dir / ("out.wav.part-" + std::to_string(ended) + "-0");
    fs::path live = dir / ("out.wav.part-" + std::to_string(::getppid()) + "-0");
    writeBytes(stale, {1});
    writeBytes(live, {2});
    fs::remove(fifo);
    writeBytes(dir / "in.mp2", sonify_support::layerIStream(3));
    EXPECT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(fs::file_size(out), 44u + 3 * 384 * 4);
}

TEST(Export, OutputNamingTheInputIsRefused) {
    fs::path dir = scratchDir("same-file");
    auto stream = sonify_support::layerIStream(3);
    fs::path in = dir / "in.mp2";
    writeBytes(in, stream);
    fs::create_symlink(in, dir / "link.wav");
    EXPECT_EQ(MP3ToWAVA(in.c_str(), in.c_str(), 0, 0, 0, 48000, 0), SONIFY_E_OUTPUT);
    EXPECT_EQ(MP3ToWAVA(in.c_str(), (dir / "link.wav").c_str(), 0, 0, 0, 48000, 0), SONIFY_E_OUTPUT);
    EXPECT_EQ(readBytes(in), stream);
}

TEST(Export, OutputThatCannotBeCreated) {
    fs::path dir = scratchDir("no-folder");
    writeBytes(dir / "in.mp2", sonify_support::layerIStream(2));
    EXPECT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), (dir / "missing" / "out.wav").c_str(), 0, 0, 0, 48000, 0),
              SONIFY_E_OUTPUT);
}

TEST(Export, ReadErrorIsReportedAndPrinted) {
    fs::path dir = scratchDir("read-error");
    testing::internal::CaptureStdout();
    // A folder opens for reading but every read of it fails.
    int r = MP3ToWAVA(dir.c_str(), (dir / "out.wav").c_str(), 0, 0, 0, 48000, 0);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, SONIFY_E_READ);
    EXPECT_EQ(text, "\n FILE_READ_ERROR\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

TEST(Export, CutOffLastFrameAndTrailingData) {
    fs::path dir = scratchDir("cut-off");
    auto stream = sonify_support::layerIStream(5);
    auto cut = stream;
    cut.resize(cut.size() - 100);
    auto junk = stream;
    junk.insert(junk.end(), {'T', 'A', 'G', 0, 1, 2, 3, 4, 5, 6});
    for (const auto& [name, bytes, frames] : {std::tuple{"cut", cut, 4}, std::tuple{"junk", junk, 5}}) {
        writeBytes(dir / "in.mp2", bytes);
        fs::path out = dir / (std::string(name) + ".wav");
        EXPECT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
        auto w = readBytes(out);
        EXPECT_EQ(le32(w, 40), uint32_t(frames * 384 * 4)) << name;
        EXPECT_EQ(w.size(), 44u + le32(w, 40)) << name;
    }
}

TEST(Export, ExistingOutputIsReplaced) {
    fs::path dir = scratchDir("replace");
    writeBytes(dir / "in.mp2", sonify_support::layerIStream(2));
    fs::path out = dir / "out.wav";
    writeBytes(out, std::vector<uint8_t>(100000, 7));
    ASSERT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    EXPECT_EQ(fs::file_size(out), 44u + 2 * 384 * 4);
}

TEST(Export, FreeFormatFramesLargerThanTheRefillThreshold) {
    fs::path dir = scratchDir("free-format");
    // Layer II free format at 44.1 kHz, 3000-byte frames; 40 frames span several refills.
    auto frame = sonify_support::silentLayerIIFrame(1, 0, 0, 0, 3000);
    writeBytes(dir / "in.mp2", concat(frame, 40));
    fs::path out = dir / "out.wav";
    ASSERT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    EXPECT_EQ(le32(readBytes(out), 40), 40u * 4608);
}

TEST(Export, StopsCleanlyAtTheWavSizeLimit) {
    fs::path dir = scratchDir("limit");
    writeBytes(dir / "in.mp2", sonify_support::layerIStream(50));
    fs::path out = dir / "out.wav";
    sonify::ConvertLimits limits;
    limits.maxDataBytes = 10 * 1536 + 1001;  // ten frames and part of the eleventh
    EXPECT_EQ(sonify::ConvertMp3ToWav((dir / "in.mp2").c_str(), out.c_str(), 0, 0, 0, 48000, 0, limits),
              SONIFY_E_TOO_LONG);
    auto w = readBytes(out);
    uint32_t data = le32(w, 40);
    EXPECT_EQ(data, 10u * 1536 + 1000);  // whole sample frames only
    EXPECT_EQ(w.size(), 44u + data);
    EXPECT_EQ(le32(w, 4), data + 36);
}

TEST(Export, SummaryLines) {
    struct Case {
        sonify::MpegHeader h;
        int bitrate;
        const char* text;
    };
    auto hdr = [](int sync, int id, int layer, int protection, int rate, int mode, int ext) {
        sonify::MpegHeader h;
        h.sync = sync;
        h.id = id;
        h.layerCode = layer;
        h.protection = protection;
        h.rateIndex = rate;
        h.mode = mode;
        h.modeExtension = ext;
        return h;
    };
    const Case cases[] = {
        {hdr(1, 1, 2, 0, 1, 1, 2), 192000, "\n Layer II   JOINT  48000   192Kb   12 stereo bands  (CRC)"},
        {hdr(1, 1, 1, 1, 0, 1, 3), 128000, "\n Layer III   JOINT  44100   128Kb "},
        {hdr(1, 1, 3, 1, 2, 0, 0), 384000, "\n Layer I   STEREO  32000   384Kb "},
        {hdr(1, 0, 1, 0, 0, 3, 0), 64000, "\n Layer III   MONO  22050   64Kb  (CRC)"},
        {hdr(2, 0, 1, 1, 2, 2, 0), 8000, "\n Layer III   DUAL  8000   8Kb "},
        {hdr(1, 1, 1, 1, 0, 0, 0), 91875, "\n Layer III   STEREO  44100   91Kb "},
    };
    for (const auto& c : cases) EXPECT_EQ(sonify::streamSummary(c.h, c.bitrate), c.text);

    // And the export prints it before converting.
    fs::path dir = scratchDir("summary");
    writeBytes(dir / "in.mp2", sonify_support::layerIStream(2, 1));
    testing::internal::CaptureStdout();
    MP3ToWAVA((dir / "in.mp2").c_str(), (dir / "out.wav").c_str(), 0, 0, 0, 48000, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n Layer I   JOINT  44100   384Kb   4 stereo bands ");
}

}  // namespace
