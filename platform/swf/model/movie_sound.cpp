// Sound tags and the sound files the player hands to its output.
#include "platform/swf/model/movie.h"

#include "platform/avi/riff_format.h"
#include "platform/swf/format/sound_head.h"
#include "platform/swf/format/tag_bodies.h"
#include "platform/swf/model/adpcm.h"

#include <algorithm>
#include <string>

namespace platform::swf {

// Compilation stops if the two names for the MP3 compression code ever disagree.
static_assert(StreamSound::Mp3 == kSoundCompressionMp3);

// A sound that fails to read leaves only a warning. A later sound with the same id replaces the
// earlier one.
void Movie::parseSound(const Tag& tag) {
    auto snd = format::readSound(tag.body);
    if (!snd) {
        warnings_.push_back("damaged sound");
        return;
    }
    // The id is taken before the record is moved into the map.
    uint16_t id = snd->id;
    sounds_[id] = std::move(*snd);
}

namespace {

// Writes each sample low byte first: -2 (0xFFFE) becomes FE FF. It then goes through the raw path
// of playableSoundFile, which adds the WAV header.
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

}  // namespace

// An empty stream or an MP3 stream gives an empty result here; the overload that takes a decoder
// handles MP3. Other non-ADPCM formats pass their bytes straight through.
std::vector<uint8_t> playableStreamFile(const StreamSound& stream) {
    if (stream.empty()) return {};
    EventSound s;
    s.format = stream.format;
    s.rate = stream.rate;
    s.stereo = stream.stereo;
    s.is16 = stream.is16;
    if (stream.format == StreamSound::Mp3) return {};
    if (stream.format != StreamSound::Adpcm) {
        s.data = stream.data;
        return playableSoundFile(s);
    }
    // Every block is a record of its own.
    std::vector<uint32_t> starts;
    // Only offsets that are present and strictly rising are kept. For example, 0, none, 0, 512,
    // 300 keeps 0 and 512.
    for (auto& o : stream.frameOffsets)
        if (o && (starts.empty() || *o > starts.back())) starts.push_back(*o);
    std::vector<int16_t> all;
    for (size_t i = 0; i < starts.size(); ++i) {
        // Each block runs to the next start, or to the end of the data for the last one.
        size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.data.size();
        if (starts[i] >= end || end > stream.data.size()) continue;
        // The room is counted in frames (samples over channels). Decoding stops once the cap is
        // reached.
        size_t room = kMaxDecodedSoundSamples - std::min(kMaxDecodedSoundSamples, all.size() / (stream.stereo ? 2 : 1));
        if (room == 0) break;
        auto part =
            decodeAdpcm(std::span<const uint8_t>(stream.data).subspan(starts[i], end - starts[i]), stream.stereo, room);
        all.insert(all.end(), part.begin(), part.end());
    }
    return wavOf16(all, stream.stereo, stream.rate);
}

std::vector<uint8_t> playableSoundFile(const EventSound& s) {
    if (s.format == StreamSound::Mp3) return {};
    if (s.format == StreamSound::Adpcm) {
        // A sampleCount of zero means decoding up to the cap.
        size_t count =
            s.sampleCount ? std::min<size_t>(s.sampleCount, kMaxDecodedSoundSamples) : kMaxDecodedSoundSamples;
        return wavOf16(decodeAdpcm(s.data, s.stereo, count), s.stereo, s.rate);
    }
    // Any other format gives an empty result.
    if (s.format != StreamSound::Raw && s.format != StreamSound::RawLittleEndian) return {};
    // Raw samples: 8-bit unsigned or 16-bit little-endian (what the format calls raw is taken as
    // little-endian, as the writers of these movies produce it).
    uint16_t channels = s.stereo ? 2 : 1, bits = s.is16 ? 16 : 8;
    auto format = avi::pcmFormat(channels, s.rate, bits);
    // The data is trimmed to whole blocks; for example, with a 4-byte block, 1001 bytes keep 1000.
    uint32_t dataLen = uint32_t(s.data.size() - s.data.size() % format.blockAlign);
    std::vector<uint8_t> w = avi::wavHeader(format, dataLen);
    w.insert(w.end(), s.data.begin(), s.data.begin() + dataLen);
    return w;
}

}  // namespace platform::swf
