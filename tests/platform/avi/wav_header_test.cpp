/*
 * Checks wavHeader and pcmFormat against WAV files from the fixture. The 44-byte header built from
 * a format and a data size must equal the fixture's own. A file made of that header and the
 * fixture's data must open in WavReader with the same block count and format.
 */
#include "platform/avi/riff_format.h"
#include "platform/avi/wav_reader.h"
#include "tests/support/avi/avi_fixtures.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

using namespace platform::avi;
namespace fx = test_support::avi;

TEST(WavHeader, MatchesTheCanonicalLayoutAndReadsBack) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint32_t blocks;
    };
    const Case cases[] = {{1, 11025, 16, 1}, {2, 44100, 16, 4410}, {1, 22050, 8, 300}, {2, 8000, 8, 0}};
    auto d = test_support::freshDir("wavheader");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.rate) + " Hz " + std::to_string(c.bits));
        fx::WavSpec spec;
        spec.channels = c.channels, spec.rate = c.rate, spec.bits = c.bits, spec.blocks = c.blocks;
        const fx::Wav wav = fx::makeWav(spec);
        const PcmFormat f = pcmFormat(c.channels, c.rate, c.bits);
        // Worked case: 2 channels of 16 bits give blockAlign 4 and avgBytesPerSec 44100 × 4 =
        // 176400.
        EXPECT_EQ(f.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(f.avgBytesPerSec, c.rate * f.blockAlign);
        const std::vector<uint8_t> head = wavHeader(f, uint32_t(wav.dataSize));
        ASSERT_EQ(head.size(), 44u);
        ASSERT_EQ(wav.dataOffset, 44u);
        // The fixture pads an odd data chunk, which a header alone cannot know of.
        if (wav.dataSize % 2 == 0) {
            EXPECT_EQ(head, std::vector<uint8_t>(wav.bytes.begin(), wav.bytes.begin() + 44));
        }

        std::vector<uint8_t> file = head;
        // Only the data bytes follow the header, without any pad byte the fixture adds, so the
        // file is exactly 44 + dataSize bytes.
        file.insert(file.end(), wav.bytes.begin() + 44, wav.bytes.begin() + long(44 + wav.dataSize));
        fx::writeFile(d / "a.wav", file);
        WavReader r;
        ASSERT_TRUE(r.open(d / "a.wav")) << r.error();
        // Length is counted in blocks, so the case with 0 blocks opens as an empty stream of
        // length 0.
        EXPECT_EQ(r.length(), c.blocks);
        EXPECT_EQ(r.format().channels, c.channels);
        EXPECT_EQ(r.format().samplesPerSec, c.rate);
        EXPECT_EQ(r.format().bitsPerSample, c.bits);
    }
}
