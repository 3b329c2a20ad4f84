// Sounds of a movie: ADPCM decoding against an encoder of the same scheme, playable files with
// the right sample counts, and sounds started by sprites.

#include "platform/swf/format/sound_head.h"
#include "platform/swf/model/adpcm.h"
#include "platform/swf/script/timeline.h"
#include "tests/support/swfbuild/swfbuild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::swf;
namespace sb = swfbuild;

namespace {
const int kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const std::vector<std::vector<int>> kIndexTables = {
    {-1, 2}, {-1, -1, 2, 4}, {-1, -1, -1, -1, 2, 4, 6, 8}, {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16}};

// Encodes interleaved samples as one ADPCM record; `decoded` receives what a decoder must give.
std::vector<uint8_t> encodeAdpcm(const std::vector<int16_t>& in, int channels, unsigned bits,
                                 std::vector<int16_t>& decoded) {
    sb::BitWriter w;
    w.ub(2, bits - 2);
    const auto& table = kIndexTables[bits - 2];
    const unsigned sign = 1u << (bits - 1);
    int pred[2] = {0, 0}, index[2] = {0, 0};
    size_t frames = in.size() / size_t(channels);
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            int x = in[f * size_t(channels) + size_t(c)];
            if (f % 4096 == 0) {
                pred[c] = x;
                index[c] = f == 0 ? 20 : index[c];
                w.ub(16, uint16_t(int16_t(x)));
                w.ub(6, uint32_t(index[c]));
                decoded.push_back(int16_t(x));
                continue;
            }
            int diff = x - pred[c];
            unsigned code = 0;
            if (diff < 0) code = sign, diff = -diff;
            int s = kSteps[index[c]], rebuilt = 0;
            for (unsigned k = sign >> 1; k; k >>= 1) {
                if (diff >= s) code |= k, diff -= s, rebuilt += s;
                s >>= 1;
            }
            rebuilt += s;
            pred[c] = std::clamp(code & sign ? pred[c] - rebuilt : pred[c] + rebuilt, -32768, 32767);
            index[c] = std::clamp(index[c] + table[code & (sign - 1)], 0, 88);
            w.ub(bits, code);
            decoded.push_back(int16_t(pred[c]));
        }
    }
    return w.take();
}

std::vector<int16_t> tone(size_t frames, int channels) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(int16_t(std::lround(12000 * std::sin(double(i) * (0.05 + 0.03 * c)))));
    return out;
}

uint32_t wavDataBytes(const std::vector<uint8_t>& wav) {
    if (wav.size() < 44) return 0;
    return uint32_t(wav[40]) | uint32_t(wav[41]) << 8 | uint32_t(wav[42]) << 16 | uint32_t(wav[43]) << 24;
}

std::vector<uint8_t> defineSound(uint16_t id, uint8_t format, bool stereo, uint32_t samples,
                                 const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b = {
        uint8_t(id),           uint8_t(id >> 8),      uint8_t(format << 4 | 3 << 2 | 2 | (stereo ? 1 : 0)),
        uint8_t(samples),      uint8_t(samples >> 8), uint8_t(samples >> 16),
        uint8_t(samples >> 24)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
}  // namespace

// Every code size, mono and stereo, a whole packet and a part one: the decoder gives back what
// the encoder rebuilt, sample for sample, and that follows the tone.
TEST(Adpcm, DecodesEveryCodeSizeAsTheEncoderRebuiltIt) {
    for (unsigned bits = 2; bits <= 5; ++bits)
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
            auto in = tone(4096 + 1000, channels);
            std::vector<int16_t> expected;
            auto data = encodeAdpcm(in, channels, bits, expected);
            const size_t frames = in.size() / size_t(channels);
            auto out = decodeAdpcm(data, channels == 2, frames);
            ASSERT_EQ(out.size(), in.size());
            EXPECT_EQ(out, expected);
            // Without a count the last byte's padding may add a few codes, never more.
            auto all = decodeAdpcm(data, channels == 2, 1 << 20);
            EXPECT_GE(all.size(), in.size());
            EXPECT_LE(all.size(), in.size() + size_t(channels) * 7 / bits);
            if (bits >= 4) {
                double err = 0;
                for (size_t i = 0; i < in.size(); ++i) err += std::abs(out[i] - in[i]);
                EXPECT_LT(err / double(in.size()), 300);
            }
            // Caps and cuts: the sample cap holds; a record cut short keeps what came before.
            EXPECT_EQ(decodeAdpcm(data, channels == 2, 100).size(), size_t(100 * channels));
            auto cut = decodeAdpcm(std::span<const uint8_t>(data.data(), data.size() / 2), channels == 2, 1 << 20);
            EXPECT_GT(cut.size(), in.size() / 3);
            EXPECT_TRUE(std::equal(cut.begin(), cut.end(), expected.begin()));
        }
    EXPECT_TRUE(decodeAdpcm({}, false, 100).empty());
    EXPECT_TRUE(decodeAdpcm(std::vector<uint8_t>{0x80, 0, 0}, true, 100).empty());
}

// ADPCM event and stream sounds become WAV files with every sample; the stream's blocks each
// decode on their own.
TEST(Sound, AdpcmEventAndStreamSoundsBecomeWavFiles) {
    sb::MovieBuilder mb(10, 10, 10);
    auto in = tone(5000, 2);
    std::vector<int16_t> decoded;
    mb.tag(14, defineSound(3, 1, true, 5000, encodeAdpcm(in, 2, 4, decoded)));
    // Stream: mono ADPCM, three blocks of 441 samples.
    mb.tag(18, {0, uint8_t(1 << 4 | 1 << 2 | 2), 0xB9, 0x01});
    size_t streamSamples = 0;
    for (int f = 0; f < 3; ++f) {
        std::vector<int16_t> d;
        auto block = encodeAdpcm(tone(441, 1), 1, 3, d);
        streamSamples += d.size();
        mb.tag(19, block);
        mb.showFrame();
    }
    std::string error;
    auto m = Movie::load(mb.finish(), {}, &error);
    ASSERT_TRUE(m) << error;
    const EventSound* s = m->sound(3);
    ASSERT_TRUE(s);
    auto wav = playableSoundFile(*s);
    EXPECT_EQ(wavDataBytes(wav), 5000u * 2 * 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    auto stream = playableStreamFile(m->streamSound());
    EXPECT_EQ(streamSamples, 3u * 441);
    EXPECT_EQ(wavDataBytes(stream), streamSamples * 2);
}

// A sprite's StartSound plays each time the sprite shows that frame; the main timeline's with it.
TEST(Sound, SpritesStartTheirSounds) {
    sb::MovieBuilder mb(10, 10, 10);
    mb.tag(14, defineSound(3, 3, false, 4, {0, 0, 0, 0, 0, 0, 0, 0}));
    mb.tag(14, defineSound(4, 3, false, 4, {0, 0, 0, 0, 0, 0, 0, 0}));
    sb::MovieBuilder body(10, 10);
    body.showFrame();
    body.tag(15, {3, 0, 0});  // StartSound 3 on the sprite's second frame
    body.showFrame();
    body.showFrame();
    mb.sprite(7, body);
    mb.place(1, 7);
    mb.showFrame();
    for (int f = 1; f < 7; ++f) {
        if (f == 5) mb.tag(15, {4, 0, 0x10});  // the main timeline's own, not again while playing
        mb.showFrame();
    }
    std::string error;
    auto m = Movie::load(mb.finish(), {}, &error);
    ASSERT_TRUE(m) << error;
    Timeline t(m);
    std::vector<std::vector<uint16_t>> started;
    for (int f = 1; f < 7; ++f) {
        t.advance();
        std::vector<uint16_t> ids;
        for (auto& st : t.startedSounds()) ids.push_back(st.soundId);
        started.push_back(ids);
    }
    using V = std::vector<uint16_t>;
    EXPECT_EQ(started, (std::vector<V>{{3}, {}, {}, {3}, {4}, {}}));
    ASSERT_EQ(m->frame(5).sounds.size(), 1u);
    EXPECT_TRUE(m->frame(5).sounds[0].noMultiple);
    // Looping back to the first frame starts that frame's sounds only.
    t.advance();
    EXPECT_EQ(t.current(), 0u);
    EXPECT_TRUE(t.startedSounds().empty());
}

// A start with in and out points and an envelope: the samples kept are those between the points,
// each scaled by the level the envelope has there.
TEST(Sound, InOutPointsAndEnvelopeShapeTheStartedSound) {
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 10; ++i) pcm.insert(pcm.end(), {uint8_t(10000 & 255), uint8_t(10000 >> 8)});
    std::string error;
    sb::MovieBuilder full(10, 10, 10);
    // DefineSound 3: little-endian raw, 44.1 kHz, 16-bit mono, ten samples of 10000.
    std::vector<uint8_t> def = {3, 0, uint8_t(3 << 4 | 3 << 2 | 2), 10, 0, 0, 0};
    def.insert(def.end(), pcm.begin(), pcm.end());
    full.tag(14, def);
    {
        sb::BitWriter w;
        w.u16(3);
        w.u8(0x08 | 0x02 | 0x01);  // envelope, out point, in point
        w.u32(2);
        w.u32(8);
        w.u8(2);
        w.u32(0);
        w.u16(0);
        w.u16(0);
        w.u32(9);
        w.u16(32768);
        w.u16(32768);
        full.tag(15, w.take());
    }
    full.showFrame();
    full.tag(15, {3, 0, 0x08, 5});  // an envelope of five points, none there
    full.showFrame();
    auto m = Movie::load(full.finish(), {}, &error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->frame(0).sounds.size(), 1u);
    const SoundStart& st = m->frame(0).sounds[0];
    EXPECT_EQ(st.inPoint, 2u);
    EXPECT_EQ(st.outPoint, 8u);
    ASSERT_EQ(st.envelope.size(), 2u);
    auto wav = playableSoundFile(*m->sound(3), st);
    ASSERT_EQ(wavDataBytes(wav), 6u * 2);
    for (int i = 0; i < 6; ++i) {
        int v = int16_t(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
        EXPECT_NEAR(v, 10000.0 * (i + 2) / 9, 1) << i;
    }
    // Without points or envelope the sound is as stored; the damaged start still starts it.
    EXPECT_EQ(wavDataBytes(playableSoundFile(*m->sound(3), SoundStart{})), 20u);
    ASSERT_EQ(m->frame(1).sounds.size(), 1u);
    EXPECT_EQ(m->warnings().size(), 1u);
}

TEST(Sound, DefineSoundHeadsAreDecodedOnce) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        std::optional<DefineSoundHead> head;
    };
    auto head = [](uint16_t id, SoundFormat f, uint32_t count, int16_t seek, size_t data) {
        DefineSoundHead h;
        h.id = id, h.format = f, h.sampleCount = count, h.seekSamples = seek, h.dataOffset = data;
        return h;
    };
    const Case cases[] = {
        {"MP3 with its latency",
         {0x34, 0x12, 0x2F, 0x00, 0x10, 0x00, 0x00, 0xFE, 0xFF, 0xAA},
         head(0x1234, {2, 44100, true, true}, 4096, -2, 9)},
        {"MP3 without room for the latency", {1, 0, 0x2A, 1, 0, 0, 0, 9}, head(1, {2, 22050, true, false}, 1, 0, 7)},
        {"ADPCM mono 8-bit at 5.5 kHz",
         {7, 0, 0x10, 0x78, 0x56, 0x34, 0x12, 0, 0},
         head(7, {1, 5512, false, false}, 0x12345678, 0, 7)},
        {"raw at 11 kHz", {2, 0, 0x05, 0, 0, 0, 0}, head(2, {0, 11025, false, true}, 0, 0, 7)},
        {"cut short", {2, 0, 0x05, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = readDefineSoundHead(c.body);
        ASSERT_EQ(got.has_value(), c.head.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->id, c.head->id) << c.what;
        EXPECT_EQ(got->format.compression, c.head->format.compression) << c.what;
        EXPECT_EQ(got->format.rate, c.head->format.rate) << c.what;
        EXPECT_EQ(got->format.is16, c.head->format.is16) << c.what;
        EXPECT_EQ(got->format.stereo, c.head->format.stereo) << c.what;
        EXPECT_EQ(got->sampleCount, c.head->sampleCount) << c.what;
        EXPECT_EQ(got->seekSamples, c.head->seekSamples) << c.what;
        EXPECT_EQ(got->dataOffset, c.head->dataOffset) << c.what;
    }
}
