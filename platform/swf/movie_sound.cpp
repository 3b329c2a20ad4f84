// Sound tags and the sound files the player hands to its output.
#include "platform/swf/movie.h"

#include "platform/swf/adpcm.h"

#include <algorithm>
#include <string>

namespace platform::swf {

// Reads the tag body as a two-byte little-endian id, a flags byte, a four-byte little-endian
// sample count, and then the sound data. A body shorter than 7 bytes only adds a warning and
// stores nothing. A later tag with the same id replaces the earlier sound.
void Movie::parseSound(const Tag& tag) {
    auto b = tag.body;
    if (b.size() < 7) { warnings_.push_back("damaged sound"); return; }
    EventSound snd;
    snd.id = uint16_t(b[0] | (b[1] << 8));
    uint8_t f = b[2];
    // The flags byte holds the format in its top four bits, a rate index in bits 2–3, 16-bit in
    // bit 1 and stereo in bit 0. For example, 0x2E gives format 2, index 3 (44100), 16-bit and
    // mono.
    snd.format = f >> 4;
    static const uint32_t rates[] = {5512, 11025, 22050, 44100};
    snd.rate = rates[(f >> 2) & 3];
    snd.is16 = f & 2;
    snd.stereo = f & 1;
    snd.sampleCount = uint32_t(b[3]) | uint32_t(b[4]) << 8 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 24;
    size_t skip = 7;
    if (snd.format == StreamSound::Mp3 && b.size() >= 9) {  // MP3: the encoder's latency first
        // The latency is read as signed, so bytes FF FF become -1. An MP3 body of only 7 or 8
        // bytes keeps skip at 7, and those bytes count as data.
        snd.seekSamples = int16_t(uint16_t(b[7] | (b[8] << 8)));
        skip = 9;
    }
    // A body that ends at the header leaves data empty.
    if (b.size() > skip) snd.data.assign(b.begin() + skip, b.end());
    sounds_[snd.id] = std::move(snd);
}

namespace {

// Writes each sample low byte first, so -2 becomes FE FF. It then reuses the raw path of
// playableSoundFile for the WAV header.
std::vector<uint8_t> wavOf16(const std::vector<int16_t>& samples, bool stereo, uint32_t rate) {
    EventSound pcm;
    pcm.format = StreamSound::RawLittleEndian;
    pcm.stereo = stereo;
    pcm.is16 = true;
    pcm.rate = rate;
    pcm.data.resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        pcm.data[2 * i] = uint8_t(uint16_t(samples[i]));
        pcm.data[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    return playableSoundFile(pcm);
}

} // namespace

// An empty stream gives an empty file. Every format but ADPCM is copied whole and wrapped like an
// event sound.
std::vector<uint8_t> playableStreamFile(const StreamSound& stream) {
    if (stream.empty()) return {};
    EventSound s;
    s.format = stream.format;
    s.rate = stream.rate;
    s.stereo = stream.stereo;
    s.is16 = stream.is16;
    if (stream.format != StreamSound::Adpcm) {
        s.data = stream.data;
        return playableSoundFile(s);
    }
    // Every block is a record of its own.
    std::vector<uint32_t> starts;
    // Only offsets that are present and strictly rising are kept. Each block then runs from its
    // start to the next kept start, or to the end of the data. Repeated or backward offsets are
    // dropped.
    for (auto& o : stream.frameOffsets)
        if (o && (starts.empty() || *o > starts.back())) starts.push_back(*o);
    std::vector<int16_t> all;
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.data.size();
        if (starts[i] >= end || end > stream.data.size()) continue;
        // Room counts the sample frames left under the cap, with stereo samples counted in pairs.
        // For example, 10 decoded stereo samples use 5 frames.
        size_t room = kMaxDecodedSoundSamples - std::min(kMaxDecodedSoundSamples, all.size() / (stream.stereo ? 2 : 1));
        if (room == 0) break;
        auto part = decodeAdpcm(std::span<const uint8_t>(stream.data).subspan(starts[i], end - starts[i]), stream.stereo, room);
        all.insert(all.end(), part.begin(), part.end());
    }
    return wavOf16(all, stream.stereo, stream.rate);
}

std::vector<uint8_t> playableSoundFile(const EventSound& s) {
    if (s.format == StreamSound::Mp3) return s.data;
    if (s.format == StreamSound::Adpcm) {
        // A sample count of zero is treated as unknown, and decoding runs up to the cap.
        size_t count = s.sampleCount ? std::min<size_t>(s.sampleCount, kMaxDecodedSoundSamples) : kMaxDecodedSoundSamples;
        return wavOf16(decodeAdpcm(s.data, s.stereo, count), s.stereo, s.rate);
    }
    // Any other format gives an empty file, which callers treat as silence.
    if (s.format != StreamSound::Raw && s.format != StreamSound::RawLittleEndian) return {};
    // Raw samples: 8-bit unsigned or 16-bit little-endian (what the format calls raw is taken as
    // little-endian, as the writers of these movies produce it).
    uint16_t channels = s.stereo ? 2 : 1, bits = s.is16 ? 16 : 8;
    uint32_t blockAlign = channels * bits / 8;
    // The data is trimmed to whole sample frames. For example, stereo 16-bit has a block of 4
    // bytes, so 10 bytes become 8.
    uint32_t dataLen = uint32_t(s.data.size() - s.data.size() % blockAlign);
    std::vector<uint8_t> w;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
    auto tag4 = [&](const char* t) { w.insert(w.end(), t, t + 4); };
    // 36 is the "WAVE" tag (4 bytes) plus the fmt chunk with its header (24 bytes) plus the data
    // chunk header (8 bytes).
    tag4("RIFF"); put32(36 + dataLen); tag4("WAVE");
    // Format tag 1 marks plain PCM. The byte rate is rate times block, for example 44100 × 4 =
    // 176400.
    tag4("fmt "); put32(16); put16(1); put16(channels); put32(s.rate); put32(s.rate * blockAlign); put16(uint16_t(blockAlign)); put16(bits);
    tag4("data"); put32(dataLen);
    w.insert(w.end(), s.data.begin(), s.data.begin() + dataLen);
    return w;
}

} // namespace platform::swf
