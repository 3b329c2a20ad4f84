/*
 * Turns event sounds into 16-bit PCM, shapes that PCM by a start's in and out points, loops and
 * volume envelope, remixes channels, and wraps the result as a WAV file. soundSamples decodes
 * ADPCM, raw or MP3 (through a caller's decoder), with decoding capped at kMaxDecodedSoundSamples
 * frames. shapeStart cuts and applies the envelope, and wavFile writes the result through
 * playableSoundFile. startedSoundFile chains these steps and falls back to the stored sound when
 * nothing needs shaping or decoding fails. walkMp3Frames counts MP3 frames and samples without
 * decoding them.
 */
#include "platform/swf/model/sound_shape.h"

#include "platform/mpeg_audio/frame_header.h"
#include "platform/swf/model/adpcm.h"

#include <algorithm>
#include <cmath>

namespace platform::swf {

// Walks consecutive frame headers from the start. It stops at the first place with no header, or
// at a frame that runs past the data. Rate and channels come from the first frame. For example,
// two frames of 1152 samples each give 2304 samples.
Mp3Walk walkMp3Frames(std::span<const uint8_t> data) {
    Mp3Walk w;
    size_t p = 0;
    while (auto h = platform::mpeg_audio::WalkedFrameAt(data, p)) {
        if (p + size_t(h->bytes) > data.size()) break;  // cut short
        if (w.frames == 0) {
            w.rate = uint32_t(h->rate);
            w.stereo = h->stereo;
        }
        ++w.frames;
        w.samples += uint64_t(h->samples);
        p += size_t(h->bytes);
    }
    return w;
}

std::optional<Pcm> soundSamples(const EventSound& s, const Mp3Decoder* mp3) {
    Pcm pcm;
    pcm.stereo = s.stereo;
    pcm.rate = s.rate;
    // wanted is counted in frames. A zero sampleCount means decoding up to the cap.
    const size_t wanted =
        s.sampleCount ? std::min<size_t>(s.sampleCount, kMaxDecodedSoundSamples) : kMaxDecodedSoundSamples;
    switch (s.format) {
    case StreamSound::Adpcm: pcm.samples = decodeAdpcm(s.data, s.stereo, wanted); return pcm;
    case StreamSound::Raw:
    case StreamSound::RawLittleEndian: {
        // What the format calls raw is taken as little-endian, as the writers of these movies do.
        const size_t channels = s.stereo ? 2 : 1;
        // most counts samples across all channels, so stereo allows twice as many.
        const size_t most = wanted * channels;
        if (s.is16) {
            // Byte pairs are read low byte first. An odd last byte is ignored.
            for (size_t i = 0; i + 1 < s.data.size() && pcm.samples.size() < most; i += 2)
                pcm.samples.push_back(int16_t(s.data[i] | (s.data[i + 1] << 8)));
        } else {
            // Unsigned 8-bit values are centred: 128 becomes 0, 0 becomes -32768, and 255 becomes
            // 32512.
            for (size_t i = 0; i < s.data.size() && pcm.samples.size() < most; ++i)
                pcm.samples.push_back(int16_t((int(s.data[i]) - 128) * 256));
        }
        // A half frame at the end is dropped; for example, five stereo samples keep four.
        pcm.samples.resize(pcm.samples.size() - pcm.samples.size() % channels);
        return pcm;
    }
    case StreamSound::Mp3: {
        // Without a decoder there is no PCM, and callers fall back to the stored sound.
        if (!mp3 || !*mp3) return std::nullopt;
        // A negative seekSamples is taken as zero.
        const size_t skip = size_t(std::max<int>(s.seekSamples, 0));
        auto decoded = (*mp3)(s.data, std::min(kMaxDecodedSoundSamples, wanted + skip));
        if (!decoded || decoded->samples.empty()) return std::nullopt;
        Pcm out = std::move(*decoded);
        // The encoder's latency first, then as many samples as the sound has.
        const size_t channels = out.stereo ? 2 : 1;
        // Everything here is in frames. For example, skip 576, wanted 1000 and 2304 decoded frames
        // keep frames 576 to 1576. A decode shorter than the skip leaves no samples.
        const size_t from = std::min(skip, out.frames());
        const size_t to = std::min(out.frames(), from + wanted);
        out.samples = std::vector<int16_t>(out.samples.begin() + long(from * channels),
                                           out.samples.begin() + long(to * channels));
        return out;
    }
    // Any other format gives no PCM.
    default: return std::nullopt;
    }
}

StartedSound shapeStart(const Pcm& pcm, const SoundStart& start) {
    StartedSound out;
    out.pcm.stereo = pcm.stereo;
    out.pcm.rate = pcm.rate;
    const size_t channels = pcm.stereo ? 2 : 1;
    const size_t frames = pcm.frames();
    // An in point past the end gives an empty run. An out point before the in point is raised to
    // it.
    const size_t from = std::min<size_t>(start.inPoint.value_or(0), frames);
    const size_t to = std::clamp<size_t>(start.outPoint.value_or(uint32_t(frames)), from, frames);
    const size_t run = to - from;
    const int loops = std::max<int>(1, start.loops);
    // With no envelope, the samples are cut once and the loop count is passed on to the player.
    if (start.envelope.empty()) {
        out.loops = loops;
        out.pcm.samples.assign(pcm.samples.begin() + long(from * channels), pcm.samples.begin() + long(to * channels));
        return out;
    }
    size_t total = run * size_t(loops);
    // The loops are built into the samples, and the total is cut to whole runs. For example, a cap
    // of 100 with a run of 30 keeps 90.
    if (total > kMaxDecodedSoundSamples)
        total = kMaxDecodedSoundSamples - kMaxDecodedSoundSamples % std::max<size_t>(run, 1);
    out.pcm.samples.resize(total * channels);
    const auto& env = start.envelope;
    // Envelope positions are on a 44.1 kHz scale, so a 22050 Hz sound moves 2.0 per sample.
    const double per44 = 44100.0 / std::max<uint32_t>(1, pcm.rate);
    size_t k = 0;
    for (size_t i = 0; i < total; ++i) {
        const size_t source = from + (run ? i % run : 0);
        const double at44 = double(from + i) * per44;  // along what is played, from the sound's start
        while (k + 1 < env.size() && env[k + 1].pos44 <= at44) ++k;
        for (size_t c = 0; c < channels; ++c) {
            auto level = [&](const SoundStart::EnvelopePoint& pt) { return double(c == 0 ? pt.left : pt.right); };
            double l;
            // Before the first point the first level holds, and after the last point the last
            // level holds. Between two points the level is linear. The max(1, …) guards against
            // two points at the same position.
            if (at44 <= env[0].pos44) l = level(env[0]);
            else if (k + 1 >= env.size()) l = level(env[k]);
            else {
                double t = (at44 - env[k].pos44) / std::max(1.0, double(env[k + 1].pos44) - env[k].pos44);
                l = level(env[k]) + (level(env[k + 1]) - level(env[k])) * t;
            }
            const int16_t v = pcm.samples[source * channels + c];
            out.pcm.samples[i * channels + c] =
                int16_t(std::clamp(std::lround(v * std::min(l, 32768.0) / 32768.0), -32768L, 32767L));
        }
    }
    return out;
}

Pcm mixChannels(const Pcm& pcm, const SoundLevels& l) {
    // The input is returned unchanged when the levels mix nothing. Otherwise the output is always
    // stereo, and a mono source feeds both sides.
    if (!l.mixesChannels()) return pcm;
    Pcm out;
    out.stereo = true;
    out.rate = pcm.rate;
    const size_t frames = pcm.frames();
    out.samples.resize(frames * 2);
    auto held = [](double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); };
    for (size_t i = 0; i < frames; ++i) {
        const double left = pcm.stereo ? pcm.samples[2 * i] : pcm.samples[i];
        const double right = pcm.stereo ? pcm.samples[2 * i + 1] : pcm.samples[i];
        // Left out is ll times left plus lr times right. Right out is rr times right plus rl times
        // left. Both are rounded and clamped to 16 bits.
        out.samples[2 * i] = held(l.ll * left + l.lr * right);
        out.samples[2 * i + 1] = held(l.rr * right + l.rl * left);
    }
    return out;
}

// Samples are written low byte first, then get the WAV header on the raw path of
// playableSoundFile.
std::vector<uint8_t> wavFile(const Pcm& pcm) {
    EventSound s;
    s.format = StreamSound::RawLittleEndian;
    s.stereo = pcm.stereo;
    s.is16 = true;
    s.rate = pcm.rate;
    s.data.resize(pcm.samples.size() * 2);
    for (size_t i = 0; i < pcm.samples.size(); ++i) {
        s.data[2 * i] = uint8_t(uint16_t(pcm.samples[i]));
        s.data[2 * i + 1] = uint8_t(uint16_t(pcm.samples[i]) >> 8);
    }
    return playableSoundFile(s);
}

std::vector<uint8_t> startedSoundFile(const EventSound& s, const SoundStart& start, const Mp3Decoder* mp3, int* loops,
                                      const Pcm* decoded) {
    // The loop count is at least 1, even before any shaping.
    if (loops) *loops = std::max<int>(1, start.loops);
    const bool shaped = start.inPoint || start.outPoint || !start.envelope.empty();
    // Stored samples play as they are unless the start shapes them; an MP3 decoded always, so
    // its latency and padding are not heard.
    if (!shaped && !(s.format == StreamSound::Mp3 && (decoded || (mp3 && *mp3)))) return playableSoundFile(s);
    std::optional<Pcm> own;
    // A caller's decoded PCM saves decoding again. When decoding fails, the stored sound is
    // returned as is, which is empty for MP3.
    if (!decoded) {
        own = soundSamples(s, mp3);
        if (!own) return playableSoundFile(s);
        decoded = &*own;
    }
    StartedSound st = shapeStart(*decoded, start);
    // The caller gets the count that shapeStart reports. With no caller, a sound shaped into more
    // than one loop is shaped again as a single loop.
    if (loops) *loops = st.loops;
    else if (st.loops > 1) {  // no one to loop it: loops only the envelope runs over are heard
        SoundStart once = start;
        once.loops = 1;
        st = shapeStart(*decoded, once);
    }
    return wavFile(st.pcm);
}

std::vector<uint8_t> playableStreamFile(const StreamSound& stream, const Mp3Decoder& mp3) {
    // Non-MP3 streams go to the one-argument form. MP3 is decoded whole up to the cap, and a
    // missing decoder or a failed decode gives an empty result.
    if (stream.format != StreamSound::Mp3) return playableStreamFile(stream);
    if (stream.empty() || !mp3) return {};
    auto pcm = mp3(stream.data, kMaxDecodedSoundSamples);
    if (!pcm || pcm->samples.empty()) return {};
    return wavFile(*pcm);
}

std::vector<uint8_t> playableSoundFile(const EventSound& s, const SoundStart& start) {
    SoundStart once = start;
    once.loops = 1;
    // With no decoder passed, an MP3 sound ends in the empty result of the one-argument form.
    return startedSoundFile(s, once, nullptr, nullptr);
}

}  // namespace platform::swf
