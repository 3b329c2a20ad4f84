// What each reader of MPEG audio frame headers makes of the same headers: the decoder's parser,
// the movie player's frame walk, the music-length reader and the Layer III frame measure. They
// share one header parser; what each accepts and how it counts is its own.
#include "albix/compiler/mp3_frames.h"
#include "albix/compiler/music_length.h"
#include "platform/mpeg_audio/decoder.h"
#include "platform/swf/model/sound_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Row {
    const char* what;
    uint8_t b1, b2, b3;  // the header after its 0xFF
    int frameBytes;      // of each of the three frames in the stream read
    int parsed;          // the decoder's frame size without padding, 0 when refused
    int walkedSamples;   // per frame by the player's walk and the music-length reader, 0 when refused
    int walkedRate;      // Hz
    bool walkedStereo;
    int64_t layer3Length;  // the Layer III measure of the first frame, -1 when it ends there
    int headerLength;      // the Layer III length of the header bytes alone, 0 when they have none
};

// The header at the start of every frame, zeros after it.
std::vector<uint8_t> stream(const Row& r, int frames = 3) {
    std::vector<uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> f(size_t(r.frameBytes), 0);
        f[0] = 0xFF;
        f[1] = r.b1;
        f[2] = r.b2;
        f[3] = r.b3;
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

const Row kRows[] = {
    {"MPEG-1 Layer III 128 kbit/s 44.1 kHz", 0xFB, 0x90, 0x44, 417, 417, 1152, 44100, true, 417, 417},
    {"the same, padded", 0xFB, 0x92, 0x44, 418, 417, 1152, 44100, true, 418, 418},
    {"MPEG-1 Layer III 320 kbit/s 48 kHz, padded, mono", 0xFB, 0xE6, 0xC0, 961, 960, 1152, 48000, false, 961, 961},
    {"MPEG-1 Layer II 384 kbit/s 48 kHz", 0xFD, 0xE4, 0x00, 1152, 1152, 1152, 48000, true, 960, 960},
    {"MPEG-1 Layer I 32 kbit/s 44.1 kHz", 0xFF, 0x10, 0x00, 32, 32, 384, 44100, true, 104, 104},
    {"MPEG-1 Layer I 32 kbit/s 44.1 kHz, padded (a 4-byte slot)", 0xFF, 0x12, 0xC0, 36, 32, 384, 44100, false, 105,
     105},
    {"MPEG-2 Layer III 64 kbit/s 22.05 kHz", 0xF3, 0x80, 0x00, 208, 208, 576, 22050, true, 208, 208},
    {"MPEG-2 Layer II 64 kbit/s 22.05 kHz", 0xF5, 0x80, 0x00, 417, 417, 1152, 22050, true, 208, 208},
    {"MPEG-2 Layer I 128 kbit/s 22.05 kHz", 0xF7, 0x80, 0x00, 276, 276, 384, 22050, true, 208, 208},
    {"MPEG-2.5 Layer III 8 kbit/s 8 kHz", 0xE3, 0x18, 0x00, 72, 72, 576, 8000, true, 72, 72},
    {"MPEG-2.5 Layer III 64 kbit/s 11.025 kHz, padded", 0xE3, 0x82, 0x00, 418, 417, 576, 11025, true, 418, 418},
    {"MPEG-2.5 Layer II: refused by the decoder only", 0xE5, 0x90, 0x00, 1044, 0, 1152, 11025, true, 522, 522},
    {"MPEG-2.5 Layer I: refused by the decoder only", 0xE7, 0x90, 0x00, 624, 0, 384, 11025, true, 522, 522},
    {"reserved version: a lone 4-byte frame to the measure", 0xEB, 0x90, 0x00, 417, 0, 0, 0, false, 4, 0},
    {"reserved layer: the measure takes every frame as Layer III", 0xF9, 0x90, 0x00, 417, 0, 0, 0, false, 417, 417},
    {"bitrate index 15", 0xFB, 0xF0, 0x00, 417, 0, 0, 0, false, -1, 0},
    {"sample-rate index 3", 0xFB, 0x9C, 0x00, 417, 0, 0, 0, false, -1, 0},
    {"free format: the decoder finds the size, the measure reads 32 kbit/s", 0xFB, 0x00, 0x00, 300, 300, 0, 0, false,
     104, 104},
    {"no sync word: the measure does not look for one", 0xDB, 0x90, 0x00, 417, 0, 0, 0, false, 417, 417},
};

TEST(FrameHeaderRules, EachReaderOnTheSameHeaders) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.what);
        const std::vector<uint8_t> data = stream(r);

        platform::mpeg_audio::MpegHeader h;
        EXPECT_EQ(platform::mpeg_audio::ParseHeader(data.data(), int64_t(data.size()), h), r.parsed);

        const platform::swf::Mp3Walk walk = platform::swf::walkMp3Frames(data);
        const auto seconds = albix::compiler::mp3DurationSeconds(data);
        if (r.walkedSamples) {
            EXPECT_EQ(walk.frames, 3u);
            EXPECT_EQ(walk.samples, uint64_t(3 * r.walkedSamples));
            EXPECT_EQ(walk.rate, uint32_t(r.walkedRate));
            EXPECT_EQ(walk.stereo, r.walkedStereo);
            ASSERT_TRUE(seconds);
            EXPECT_DOUBLE_EQ(*seconds, 3.0 * r.walkedSamples / r.walkedRate);
        } else {
            EXPECT_EQ(walk.frames, 0u);
            EXPECT_EQ(walk.samples, 0u);
            EXPECT_FALSE(seconds);
        }

        EXPECT_EQ(albix::compiler::GetMp3FramesLength(data, 1, 1), r.layer3Length);
        EXPECT_EQ(albix::compiler::mp3::frameLength(r.b1, r.b2), r.headerLength);
    }
}

// A frame cut short: the walk stops before it, the music-length reader counts its share, the
// decoder's parser needs only the header.
TEST(FrameHeaderRules, ACutLastFrame) {
    const Row& r = kRows[0];
    std::vector<uint8_t> data = stream(r);
    data.resize(data.size() - 200);
    EXPECT_EQ(platform::swf::walkMp3Frames(data).frames, 2u);
    const auto seconds = albix::compiler::mp3DurationSeconds(data);
    ASSERT_TRUE(seconds);
    EXPECT_DOUBLE_EQ(*seconds, 2 * 1152.0 / 44100 + 1152.0 / 44100 * 217 / 417);
    platform::mpeg_audio::MpegHeader h;
    EXPECT_EQ(platform::mpeg_audio::ParseHeader(data.data() + 2 * 417, 4, h), 417);
}

}  // namespace
