// Damaged fixture streams decode without faults (the sanitizer build runs this too), every
// frame reports a sane size, and the export still completes its WAV.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "platform/mpeg_audio/decoder.h"
#include "sonify/sonify.h"
#include "test_util.h"

using namespace sonify_test;

namespace {

struct Counts {
    size_t frames = 0;
    size_t consumed = 0;
};

Counts decodeAll(const std::vector<uint8_t>& s, int reduction, int convert) {
    auto d = std::make_unique<platform::mpeg_audio::Decoder>();
    platform::mpeg_audio::ResetDecoder(*d, 1);
    platform::mpeg_audio::MpegHeader h;
    int bitrate;
    Counts c;
    int size = platform::mpeg_audio::ParseHeaderAndBitrate(s.data(), int64_t(s.size()), h, bitrate);
    if (size > 0 && platform::mpeg_audio::InitDecoder(*d, h, size, reduction, 0, convert, 20000)) {
        platform::mpeg_audio::StreamInfo info;
        platform::mpeg_audio::GetStreamInfo(*d, info);
        std::vector<uint8_t> pcm(4608 + 64, 0xEE);
        size_t pos = 0;
        while (pos < s.size()) {
            auto r = platform::mpeg_audio::DecodeFrame(*d, s.data() + pos, s.size() - pos, pcm.data());
            if (r.inputBytes <= 0) break;
            EXPECT_LE(size_t(r.inputBytes), s.size() - pos);
            EXPECT_EQ(r.outputBytes, info.samplesPerFrame * info.bits / 8);
            EXPECT_EQ(pcm[4608 + 8], 0xEE);  // nothing written past the largest frame output
            pos += size_t(r.inputBytes);
            c.consumed += size_t(r.inputBytes);
            ++c.frames;
        }
    }
    platform::mpeg_audio::ReleaseDecoder(*d);
    return c;
}

TEST(Robustness, MutatedFixtureStreams) {
    std::mt19937 rng(17);
    for (const auto& e : fs::directory_iterator(fs::path(ALBIX_SHARED_DIR) / "fixtures" / "mpeg-audio")) {
        if (e.path().extension() != ".bit") continue;
        auto original = readBytes(e.path());
        if (original.size() > 20000) original.resize(20000);
        for (int trial = 0; trial < 12; ++trial) {
            auto s = original;
            std::uniform_int_distribution<size_t> at(4, s.size() - 1);
            int flips = 1 + trial * 8;
            for (int k = 0; k < flips; ++k) s[at(rng)] ^= uint8_t(1 + rng() % 255);
            if (trial % 4 == 3) s.resize(at(rng));
            Counts c = decodeAll(s, trial % 3, int(rng() % 16));
            EXPECT_LE(c.consumed, s.size());
        }
    }
}

TEST(Robustness, ExportOfADamagedStreamIsWholeOrAbsent) {
    fs::path dir = scratchDir("robust-export");
    auto s = fixtureBytes("l3-compl.bit");
    std::mt19937 rng(3);
    for (int k = 0; k < 200; ++k) s[4 + rng() % (s.size() - 4)] ^= 0x5A;
    writeBytes(dir / "in.mp3", s);
    fs::path out = dir / "out.wav";
    // Either the damage left every frame decodable, or the stream counts as damaged and the file
    // holds the frames before the damage; either way it is a whole WAV. A refused first frame
    // leaves no file.
    int r = MP3ToWAVA((dir / "in.mp3").c_str(), out.c_str(), 0, 0, 0, 48000, 0);
    if (r == SONIFY_E_REFUSED) {
        EXPECT_FALSE(fs::exists(out));
        return;
    }
    ASSERT_TRUE(r == SONIFY_OK || r == SONIFY_E_DAMAGED) << r;
    auto w = readBytes(out);
    ASSERT_GE(w.size(), 44u);
    EXPECT_EQ(le32(w, 40), w.size() - 44);
    EXPECT_EQ(le32(w, 4), w.size() - 8);
}

}  // namespace
