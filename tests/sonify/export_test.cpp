// The exported conversion: WAV header, failure results, summary line and output handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system/temp_name.h"
#include "sonify/convert.h"
#include "sonify/sonify.h"
#include "test_util.h"
#include "tests/support/sonify/mpeg_frames.h"
#include "tests/support/special/special_files.h"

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
    // A tag passed over, then a byte that is no frame header.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0, 0};
    auto good = sonify_support::layerIStream(3);
    tagged.insert(tagged.end(), good.begin(), good.end());
    const FailureCase cases[] = {
        {"missing", {}, false, SONIFY_E_INPUT},
        {"empty", {}, true, SONIFY_E_NO_STREAM},
        {"short", {0xFF, 0xFB, 0x90}, true, SONIFY_E_NO_STREAM},
        {"tagged then garbage", tagged, true, SONIFY_E_NO_STREAM},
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

// An ID3v2 tag of the given version, flags and body size (zero padding, which a tag may hold),
// with the footer that flag 0x10 announces.
std::vector<uint8_t> id3v2Tag(uint8_t major, uint8_t flags, uint32_t body) {
    std::vector<uint8_t> t = {'I', 'D', '3', major, 0, flags};
    for (int shift : {21, 14, 7, 0}) t.push_back(uint8_t((body >> shift) & 0x7F));
    t.insert(t.end(), body, 0);
    if (flags & 0x10) {
        std::vector<uint8_t> foot(t.begin(), t.begin() + 10);
        std::copy_n("3DI", 3, foot.begin());
        t.insert(t.end(), foot.begin(), foot.end());
    }
    return t;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One leading tag is passed over as its header sizes it (larger than the input buffer too), and
// the stream converts to the very WAV of the untagged stream; the first frame must follow the tag
// at once, so a tag sized wrongly, a second tag or any other bytes after it still fail.
TEST(Export, OneLeadingId3v2TagIsPassedOver) {
    fs::path dir = scratchDir("id3v2");
    const auto stream = sonify_support::layerIStream(12);
    writeBytes(dir / "plain.mp2", stream);
    ASSERT_EQ(MP3ToWAVA((dir / "plain.mp2").c_str(), (dir / "plain.wav").c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    const auto plain = readBytes(dir / "plain.wav");
    ASSERT_GT(plain.size(), 44u);

    auto misSized = id3v2Tag(3, 0, 300);
    misSized[9] = uint8_t(misSized[9] + 1);  // claims one byte more than it has
    auto unflaggedFooter = id3v2Tag(4, 0x10, 300);
    unflaggedFooter[5] = 0;  // the footer is there but the header does not count it
    auto cutShort = join({id3v2Tag(3, 0, 100000), stream});
    cutShort.resize(50000);
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        int result;
    } cases[] = {
        {"empty v2.3 tag", join({id3v2Tag(3, 0, 0), stream}), SONIFY_OK},
        {"v2.3 tag", join({id3v2Tag(3, 0, 4000), stream}), SONIFY_OK},
        {"v2.4 tag with footer", join({id3v2Tag(4, 0x10, 700), stream}), SONIFY_OK},
        {"tag larger than the buffer", join({id3v2Tag(4, 0, 250000), stream}), SONIFY_OK},
        {"tag then garbage", join({id3v2Tag(3, 0, 100), {0, 1, 2, 3}, stream}), SONIFY_E_NO_STREAM},
        {"two tags", join({id3v2Tag(3, 0, 100), id3v2Tag(3, 0, 100), stream}), SONIFY_E_NO_STREAM},
        {"tag sized one byte too long", join({misSized, stream}), SONIFY_E_NO_STREAM},
        {"footer not flagged", join({unflaggedFooter, stream}), SONIFY_E_NO_STREAM},
        {"tag past the end", cutShort, SONIFY_E_NO_STREAM},
        {"garbage then tag", join({{0}, id3v2Tag(3, 0, 100), stream}), SONIFY_E_NO_STREAM},
    };
    for (const auto& c : cases) {
        writeBytes(dir / "in.mp3", c.input);
        fs::path out = dir / "out.wav";
        fs::remove(out);
        EXPECT_EQ(MP3ToWAVA((dir / "in.mp3").c_str(), out.c_str(), 0, 0, 0, 48000, 0), c.result) << c.name;
        if (c.result == SONIFY_OK) EXPECT_EQ(readBytes(out), plain) << c.name;
        else EXPECT_FALSE(fs::exists(out)) << c.name;
    }
}

// Checks a WAV as a whole: header sizes match the file and hold whole sample frames; returns the
// PCM bytes.
std::vector<uint8_t> wavData(const fs::path& path, const std::string& name) {
    auto w = readBytes(path);
    EXPECT_GE(w.size(), 44u) << name;
    if (w.size() < 44) return {};
    EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF") << name;
    EXPECT_EQ(le32(w, 4), w.size() - 8) << name;
    EXPECT_EQ(le32(w, 40), w.size() - 44) << name;
    EXPECT_EQ((w.size() - 44) % le16(w, 32), 0u) << name;
    return std::vector<uint8_t>(w.begin() + 44, w.end());
}

// Streams that do not convert whole give their own result. One that stops after some frames
// leaves a complete WAV of those frames in place of an existing file; one that yields no frame
// leaves no file, an existing one untouched. No temporary is ever left.
TEST(Export, StreamsThatBreakOffKeepWhatCameBefore) {
    auto layerI = sonify_support::layerIStream(60);
    const size_t frameBytes = size_t(sonify_support::layerIFrameBytes({}));
    auto damaged = layerI;
    std::mt19937 rng(8);
    for (size_t i = 0; i < 2000; ++i) damaged[damaged.size() / 2 + i] = uint8_t(rng());
    auto l3 = fixtureBytes("l3-compl.bit");
    const size_t l3Half = l3.size() / 2;
    for (size_t i = 0; i < 2000; ++i) l3[l3Half + i] = uint8_t(rng());
    auto refusedFirst = layerI;
    refusedFirst[4] |= 0xF0;  // allocation code 15 in the first subband: not decodable
    auto refusedLater = layerI;
    refusedLater[7 * frameBytes + 4] |= 0xF0;
    auto junk = sonify_support::layerIStream(5);
    junk.insert(junk.end(), 600, 0x00);  // neither a frame nor a tag, longer than a frame
    std::vector<uint8_t> four(layerI.begin(), layerI.begin() + 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> input;
        int result;
        int frames;  // frames in the file; -1 some but not all, 0 no file
    } const cases[] = {
        {"damaged-mid-file", damaged, SONIFY_E_DAMAGED, 30},
        {"damaged-layer3", l3, SONIFY_E_DAMAGED, -1},
        {"damaged-frame", refusedLater, SONIFY_E_DAMAGED, 7},
        {"trailing-junk", junk, SONIFY_E_DAMAGED, 5},
        {"four-bytes", four, SONIFY_E_NO_STREAM, 0},
        {"refused-first-frame", refusedFirst, SONIFY_E_REFUSED, 0},
    };
    // What the undamaged Layer I stream decodes to; a partial file is its beginning.
    fs::path control = scratchDir("broken-control");
    writeBytes(control / "in.mp2", layerI);
    ASSERT_EQ(MP3ToWAVA((control / "in.mp2").c_str(), (control / "out.wav").c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    const auto whole = wavData(control / "out.wav", "control");
    ASSERT_EQ(whole.size(), 60u * 384 * 4);
    for (const auto& c : cases) {
        fs::path dir = scratchDir(std::string("broken-") + c.name);
        fs::path in = dir / "in.mp3";
        writeBytes(in, c.input);
        fs::path fresh = dir / "fresh.wav", existing = dir / "existing.wav";
        writeBytes(existing, {1, 2, 3});
        EXPECT_EQ(MP3ToWAVA(in.c_str(), fresh.c_str(), 0, 0, 0, 48000, 0), c.result) << c.name;
        EXPECT_EQ(MP3ToWAVA(in.c_str(), existing.c_str(), 0, 0, 0, 48000, 0), c.result) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), c.frames ? 3 : 2) << c.name;
        if (c.frames == 0) {
            EXPECT_FALSE(fs::exists(fresh)) << c.name;
            EXPECT_EQ(readBytes(existing), (std::vector<uint8_t>{1, 2, 3})) << c.name;
            continue;
        }
        auto pcm = wavData(fresh, c.name);
        EXPECT_EQ(wavData(existing, c.name), pcm) << c.name;
        if (c.frames > 0) {
            EXPECT_EQ(pcm.size(), size_t(c.frames) * 384 * 4) << c.name;
            EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), whole.begin())) << c.name << ": not the stream's start";
        } else {
            // Layer III: whole frames of 1,152 sample frames each.
            const auto w = readBytes(fresh);
            EXPECT_GT(pcm.size(), 0u) << c.name;
            EXPECT_EQ(pcm.size() % (1152 * le16(w, 32)), 0u) << c.name;
        }
    }
}

// Input read through a routine that fails once it has passed on `gReadBudget` bytes.
long gReadBudget = 0;
long failingRead(int fd, void* buffer, size_t size) {
    if (gReadBudget <= 0) {
        errno = EIO;
        return -1;
    }
    long n = long(::read(fd, buffer, std::min(size, size_t(gReadBudget))));
    if (n > 0) gReadBudget -= n;
    return n;
}

TEST(Export, ReadErrorIsReportedAndPrinted) {
    fs::path dir = scratchDir("read-error");
    auto stream = sonify_support::layerIStream(400);
    writeBytes(dir / "in.mp2", stream);
    ASSERT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), (dir / "whole.wav").c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    const auto whole = wavData(dir / "whole.wav", "whole");
    sonify::ConvertLimits limits;
    limits.read = failingRead;
    // At the first read: nothing decoded, no file.
    gReadBudget = 0;
    testing::internal::CaptureStdout();
    int r = sonify::ConvertMp3ToWav((dir / "in.mp2").c_str(), (dir / "out.wav").c_str(), 0, 0, 0, 48000, 0, limits);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, SONIFY_E_READ);
    EXPECT_EQ(text, "\n FILE_READ_ERROR\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    // Part way through: the frames before the failure make a complete file.
    gReadBudget = 60000;
    testing::internal::CaptureStdout();
    r = sonify::ConvertMp3ToWav((dir / "in.mp2").c_str(), (dir / "out.wav").c_str(), 0, 0, 0, 48000, 0, limits);
    text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, SONIFY_E_READ);
    ASSERT_GE(text.size(), 18u);
    EXPECT_EQ(text.substr(text.size() - 18), "\n FILE_READ_ERROR\n");
    auto pcm = wavData(dir / "out.wav", "read-error");
    // Decoding stops at the refill that fails, which comes once fewer than 2,500 bytes are left.
    const size_t frameBytes = size_t(sonify_support::layerIFrameBytes({}));
    EXPECT_EQ(pcm.size() / 1536, (60000 - 2500) / frameBytes + 1);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), whole.begin()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

// A conversion killed while it runs leaves no file of its own; a part file of an ended process
// is removed by the next conversion to the same output.
int gStalledSignal = -1;
long stallingRead(int fd, void* buffer, size_t size) {
    static int calls = 0;
    if (++calls == 1) return long(::read(fd, buffer, size));
    // The output is open and frames are decoded: tell the test, then wait to be killed.
    (void)!::write(gStalledSignal, "x", 1);
    for (;;) ::pause();
}

TEST(Export, KilledConversionLeavesNoTemporary) {
    fs::path dir = scratchDir("killed");
    fs::path in = dir / "in.mp2", out = dir / "out.wav";
    // More than the input buffer: the second read comes while decoding.
    writeBytes(in, sonify_support::layerIStream(800));
    int signal[2];
    ASSERT_EQ(::pipe(signal), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(signal[0]);
        gStalledSignal = signal[1];
        sonify::ConvertLimits limits;
        limits.read = stallingRead;
        sonify::ConvertMp3ToWav(in.c_str(), out.c_str(), 0, 0, 0, 48000, 0, limits);
        ::_exit(0);
    }
    ::close(signal[1]);
    char c = 0;
    EXPECT_EQ(::read(signal[0], &c, 1), 1);
    ::close(signal[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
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
    writeBytes(dir / "in.mp2", sonify_support::layerIStream(3));
    EXPECT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(fs::file_size(out), 44u + 3 * 384 * 4);
}

// Past the file size limit of a host that leaves SIGXFSZ at its default: the host is not ended,
// the write fails with SONIFY_E_WRITE and errno EFBIG, no temporary is left and an existing output
// stays as it was; the signal is not left pending for the host either.
TEST(Export, FileSizeLimitIsAWriteErrorNotTheHostsEnd) {
    fs::path dir = scratchDir("fsize");
    fs::path in = dir / "in.mp2", out = dir / "out.wav";
    writeBytes(in, sonify_support::layerIStream(800));  // about 1.2 MB of WAV
    writeBytes(out, {1, 2, 3});
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit r{};
        ::getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = 100000;
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(20);
        const int result = MP3ToWAVA(in.c_str(), out.c_str(), 0, 0, 0, 48000, 0);
        const int why = errno;
        sigset_t pending;
        ::sigpending(&pending);
        if (sigismember(&pending, SIGXFSZ)) ::_exit(21);
        ::_exit(result == SONIFY_E_WRITE && why == EFBIG ? 0 : 22);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "21: the signal left pending, 22: another result or errno";
    EXPECT_EQ(readBytes(out), (std::vector<uint8_t>{1, 2, 3}));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.mp2", "out.wav"}));
}

#ifdef SONIFY_CONVERT
// The command-line tool under a file size limit says so and ends with the write error.
TEST(Export, ToolNamesTheFileSizeLimit) {
    fs::path dir = scratchDir("fsize-tool");
    fs::path in = dir / "in.mp2", out = dir / "out.wav";
    writeBytes(in, sonify_support::layerIStream(800));
    writeBytes(out, {1, 2, 3});
    test_support::LimitedRun run =
        test_support::runUnderFileSizeLimit(SONIFY_CONVERT, {in.string(), out.string()}, 100000, dir / "run.log");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, SONIFY_E_WRITE);
    EXPECT_NE(run.output.find("file size limit reached"), std::string::npos) << run.output;
    EXPECT_EQ(readBytes(out), (std::vector<uint8_t>{1, 2, 3}));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.mp2", "out.wav", "run.log"}));
}
#endif

// Output names up to the longest a folder takes: the temporary beside the target fits too, and
// a dead process's part of such a target is still swept.
TEST(Export, LongOutputNamesAreWritten) {
    fs::path dir = scratchDir("long-name");
    writeBytes(dir / "in.mp2", sonify_support::layerIStream(3));
    for (size_t length : {size_t(250), size_t(255)}) {
        SCOPED_TRACE(length);
        const fs::path out = dir / (std::string(length - 4, 'w') + ".wav");
        pid_t ended = ::fork();
        if (ended == 0) ::_exit(0);
        ::waitpid(ended, nullptr, 0);
        const fs::path stale = dir / (platform::system::temporaryStem(out.filename().string(), 255) + ".part-" +
                                      std::to_string(ended) + "-0");
        writeBytes(stale, {1});
        EXPECT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(fs::file_size(out), 44u + 3 * 384 * 4);
        EXPECT_FALSE(fs::exists(stale));
        fs::remove(out);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing left beside";
    }
}

// Names are bytes: an input and an output named with bytes that are no UTF-8 convert as any other.
TEST(Export, NamesThatAreNoUtf8Convert) {
    fs::path dir = scratchDir("bytes");
    const fs::path in = dir / "\xFF\xFEin.mp2", out = dir / "\xFF\xFEout.wav";
    writeBytes(in, sonify_support::layerIStream(3));
    EXPECT_EQ(MP3ToWAVA(in.c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 44u + 3 * 384 * 4);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// Pipes, devices and folders: as input refused at once; as output refused and left as they are.
TEST(Export, SpecialFilesAreRefused) {
    fs::path dir = scratchDir("special");
    fs::path in = dir / "in.mp2";
    writeBytes(in, sonify_support::layerIStream(3));
    test_support::Fifo fifo(dir / "pipe");
    ASSERT_TRUE(fifo.made());
    fs::create_directory(dir / "folder");
    fs::create_symlink(fifo.path(), dir / "link.wav");
    for (const fs::path& input : {fifo.path(), fs::path("/dev/zero"), dir / "folder"}) {
        int r = -1;
        EXPECT_TRUE(test_support::endsWithoutAWriter(
            fifo, [&] { r = MP3ToWAVA(input.c_str(), (dir / "out.wav").c_str(), 0, 0, 0, 48000, 0); }))
            << input << " blocked";
        EXPECT_EQ(r, SONIFY_E_INPUT) << input;
    }
    for (const fs::path& output : {fifo.path(), dir / "link.wav", dir / "folder"}) {
        int r = -1;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(test_support::endsWithoutAWriter(
            fifo, [&] { r = MP3ToWAVA(in.c_str(), output.c_str(), 0, 0, 0, 48000, 0); }))
            << output << " blocked";
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, SONIFY_E_OUTPUT) << output;
    }
    EXPECT_TRUE(fifo.stillAPipe());
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4) << "a temporary was left";
}

// A replaced WAV keeps the permissions of the file it replaces; a new one gets the usual ones.
TEST(Export, ReplacedFileKeepsItsMode) {
    fs::path dir = scratchDir("mode");
    writeBytes(dir / "in.mp2", sonify_support::layerIStream(2));
    const mode_t old = ::umask(022);
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604)}) {
        fs::path out = dir / ("out-" + std::to_string(mode) + ".wav");
        writeBytes(out, {1, 2, 3});
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        ASSERT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), out.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_size, off_t(44 + 2 * 384 * 4));
    }
    fs::path fresh = dir / "fresh.wav";
    ASSERT_EQ(MP3ToWAVA((dir / "in.mp2").c_str(), fresh.c_str(), 0, 0, 0, 48000, 0), SONIFY_OK);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
    ::umask(old);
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
        platform::mpeg_audio::MpegHeader h;
        int bitrate;
        const char* text;
    };
    auto hdr = [](int sync, int id, int layer, int protection, int rate, int mode, int ext) {
        platform::mpeg_audio::MpegHeader h;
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
