#pragma once
// Event sounds as a start plays them: decoded, the encoder's latency skipped and the declared
// length kept to, cut to the start's in and out points, looped, and shaped by its envelope.

#include "platform/swf/model/movie.h"

#include <functional>
#include <optional>
#include <span>

namespace platform::swf {

struct Pcm {
    std::vector<int16_t> samples;  // interleaved, left first
    bool stereo = false;
    uint32_t rate = 44100;
    size_t frames() const { return samples.size() / (stereo ? 2 : 1); }
};

// Decodes MPEG audio frames into samples, `maxFrames` per channel at most; nullopt when none
// decodes. The player is given one by the program (the decoder is not part of this library).
using Mp3Decoder = std::function<std::optional<Pcm>(std::span<const uint8_t> frames, size_t maxFrames)>;

// MPEG audio frames walked by their headers (nothing decoded): whole frames and the samples per
// channel they hold, with the first frame's rate and channels. Stops at the first byte that is
// not a frame.
struct Mp3Walk {
    uint32_t frames = 0;
    uint64_t samples = 0;
    uint32_t rate = 0;
    bool stereo = false;
};
Mp3Walk walkMp3Frames(std::span<const uint8_t> data);

// The samples of a sound as it is heard: decoded (MP3 through `mp3`, when given), its latency
// skipped and no more than its sample count; nullopt for a format not decoded here.
std::optional<Pcm> soundSamples(const EventSound& sound, const Mp3Decoder* mp3);

// The stream sound as a WAV file of samples: MP3 blocks through `mp3` (empty without one or
// when nothing decodes), the other formats as playableStreamFile makes them.
std::vector<uint8_t> playableStreamFile(const StreamSound& stream, const Mp3Decoder& mp3);

// What a start plays of `pcm`: the samples from its in point up to its out point, `loops` times.
// The envelope's positions count from the sound's start along what is played, so an envelope
// runs on across the loops: then the loops are in the samples and `loops` is 1; otherwise the
// loops are left to whoever plays them.
struct StartedSound {
    Pcm pcm;
    int loops = 1;
};
StartedSound shapeStart(const Pcm& pcm, const SoundStart& start);

// The samples with a script's mix of the channels applied (its volume aside, which the output
// applies): stereo, a mono sound taken as the same on both sides; as they are without a mix.
Pcm mixChannels(const Pcm& pcm, const SoundLevels& levels);

// A 16-bit PCM WAV file of the samples.
std::vector<uint8_t> wavFile(const Pcm& pcm);

// The file an output plays for `start` and, in `loops`, how many times it plays it. With a
// decoder an MP3 is decoded and shaped like the others; without one it is silent (empty).
// `decoded`, when given, holds the sound's samples already (the player keeps them per sound).
std::vector<uint8_t> startedSoundFile(const EventSound& sound, const SoundStart& start, const Mp3Decoder* mp3,
                                      int* loops, const Pcm* decoded = nullptr);

}  // namespace platform::swf
