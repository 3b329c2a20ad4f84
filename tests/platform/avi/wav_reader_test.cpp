/*
 * Feeds WavReader WAV images built by the fixture, mostly from memory. It covers a table of
 * layouts the reader must accept or refuse, inputs that are not WAV at all, block reads at chosen
 * positions, and opening from disk. Each accepted file is checked for its length in blocks, PCM
 * format tag, data offset and the stream header the reader derives.
 */
#include "platform/avi/wav_reader.h"
#include "tests/support/avi/avi_fixtures.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

using namespace platform::avi;
namespace fx = test_support::avi;

namespace {

// A named layout with the result expected from open(). Length is compared only when both the
// expectation and the actual result are success.
struct Case {
    const char* name;
    fx::WavSpec layout;
    bool ok;
    uint32_t length;  // blocks expected when ok
};

// Every layout starts from the fixture's defaults with 1001 blocks and then applies its edit, so
// each case differs from the plain one in one kind of change.
fx::WavSpec layout(void (*edit)(fx::WavSpec&)) {
    fx::WavSpec s;
    s.blocks = 1001;
    edit(s);
    return s;
}

}  // namespace

TEST(WavReader, AcceptsPcmAndRefusesTheRest) {
    const Case cases[] = {
        {"plain stereo 16-bit", layout([](fx::WavSpec&) {}), true, 1001},
        {"mono 8-bit, odd data size", layout([](fx::WavSpec& s) { s.channels = 1, s.bits = 8; }), true, 1001},
        {"extensible with PCM subformat", layout([](fx::WavSpec& s) { s.extensible = true; }), true, 1001},
        {"extensible with float subformat", layout([](fx::WavSpec& s) { s.extensible = true, s.subFormat = 3; }), false,
         0},
        {"float", layout([](fx::WavSpec& s) { s.formatTag = 3, s.bits = 32; }), false, 0},
        {"odd chunk with pad byte before fmt", layout([](fx::WavSpec& s) { s.oddChunkFirst = true; }), true, 1001},
        {"data size beyond the file is clamped", layout([](fx::WavSpec& s) { s.dataBeyondFile = true; }), true, 1001},
        {"no fmt", layout([](fx::WavSpec& s) { s.fmtMissing = true; }), false, 0},
        {"no data", layout([](fx::WavSpec& s) { s.dataMissing = true; }), false, 0},
    };
    // A failed case does not stop the loop, so the whole table reports at once.
    for (const Case& c : cases) {
        fx::Wav wav = fx::makeWav(c.layout);
        WavReader r;
        bool ok = r.open(memorySource(wav.bytes));
        EXPECT_EQ(ok, c.ok) << c.name << ": " << r.error();
        if (!ok || !c.ok) continue;
        EXPECT_EQ(r.length(), c.length) << c.name;
        EXPECT_EQ(r.format().formatTag, kWaveFormatPcm) << c.name;
        // blockAlign is taken from the reader, so this holds for every accepted layout; stereo
        // 16-bit, for example, gives 4 × rate.
        EXPECT_EQ(r.format().avgBytesPerSec, c.layout.rate * r.format().blockAlign) << c.name;
        EXPECT_EQ(r.dataOffset(), wav.dataOffset) << c.name;
        StreamHeader h = r.streamHeader();
        // The derived stream header must give the sample rate as rate over scale, whatever split
        // of the two the reader chooses.
        EXPECT_EQ(h.rate / h.scale, c.layout.rate) << c.name;
    }
}

TEST(WavReader, RefusesFilesThatAreNotWav) {
    // Empty input, a bare RIFF tag, a RIFF form of another type, and data with a different leading
    // tag must all fail with a message.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'R', 'I', 'F', 'F'},
        {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
        {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& in : inputs) {
        WavReader r;
        EXPECT_FALSE(r.open(memorySource(in)));
        EXPECT_FALSE(r.error().empty());
    }
    fx::Wav wav = fx::makeWav({});
    wav.bytes.resize(wav.dataOffset - 20);  // cut inside the format record
    WavReader r;
    EXPECT_FALSE(r.open(memorySource(wav.bytes)));
}

TEST(WavReader, ReadsBlocksAtTheirPositions) {
    // The data size claims more than the file holds. Since 1000 blocks are readable below, the
    // reader clamps to what is actually there.
    fx::WavSpec s;
    s.blocks = 1000;
    s.dataBeyondFile = true;
    fx::Wav wav = fx::makeWav(s);
    WavReader r;
    ASSERT_TRUE(r.open(memorySource(wav.bytes))) << r.error();
    std::vector<uint8_t> buf(400 * 4);
    // Each block is 4 bytes here, so 400 blocks fill the 1600-byte buffer.
    EXPECT_EQ(r.read(100, 400, buf.data(), buf.size()), 400);
    EXPECT_EQ(buf, wav.blocks(100, 400, 4));
    // The end of the data gives the remaining blocks, then none.
    EXPECT_EQ(r.read(900, 400, buf.data(), buf.size()), 100);
    // 100 blocks × 4 bytes = 400 bytes, the part of the buffer this read filled.
    buf.resize(400);
    EXPECT_EQ(buf, wav.blocks(900, 100, 4));
    // A read starting just past the data returns 0 rather than failing.
    EXPECT_EQ(r.read(1000, 10, buf.data(), buf.size()), 0);
    EXPECT_EQ(r.read(0, 400, buf.data(), 10), -1) << "buffer too small";
}

TEST(WavReader, OpensFilesAndRefusesMissingOnes) {
    auto d = test_support::freshDir("wavfile");
    fx::Wav wav = fx::makeWav({});
    fx::writeFile(d / "a.wav", wav.bytes);
    WavReader r;
    EXPECT_TRUE(r.open(d / "a.wav")) << r.error();
    // makeWav({}) defaults to 8000 blocks.
    EXPECT_EQ(r.length(), 8000u);
    WavReader missing;
    EXPECT_FALSE(missing.open(d / "none.wav"));
    // A folder path is refused as well as a missing file.
    EXPECT_FALSE(missing.open(d)) << "a folder";
}
