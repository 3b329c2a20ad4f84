#pragma once
// What the sound tags define: a timeline's stream sound gathered from its blocks, event sounds and
// a frame's starts of them.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::swf::format {

// The main timeline's stream sound as one file: the payloads of its blocks in order (without each
// block's sample count and seek header), with where each frame's block starts.
struct StreamSound {
    enum Format : uint8_t { Raw = 0, Adpcm = 1, Mp3 = 2, RawLittleEndian = 3 };
    uint8_t format = Mp3;
    uint32_t rate = 44100;
    bool stereo = true;
    bool is16 = true;
    std::vector<uint8_t> data;
    // By main frame: offset into `data` of the frame's block, absent for frames without one.
    std::vector<std::optional<uint32_t>> frameOffsets;
    bool empty() const { return data.empty(); }
};

// A sound defined once and started by frames.
struct EventSound {
    uint16_t id = 0;
    uint8_t format = StreamSound::Mp3;
    uint32_t rate = 44100;
    bool stereo = true;
    bool is16 = true;
    uint32_t sampleCount = 0;
    int16_t seekSamples = 0;    // MP3: samples of the encoder's latency before the sound
    std::vector<uint8_t> data;  // MP3 frames (after the seek header) or samples as stored
};

// A StartSound of a frame.
struct FrameSound {
    uint16_t soundId = 0;
    bool stop = false;        // stops the sound instead
    bool noMultiple = false;  // not started again while it plays
    uint16_t loops = 1;
    std::optional<uint32_t> inPoint, outPoint;  // samples of the sound kept: [in, out)
    struct EnvelopePoint {
        uint32_t pos44 = 0;                    // in samples at 44.1 kHz from the sound's start
        uint16_t left = 32768, right = 32768;  // 32768 full
    };
    std::vector<EnvelopePoint> envelope;
    // A sprite's stream sound reached by its timeline: `soundId` is the sprite, the stream plays
    // from the time of the sprite's frame `streamFrame`.
    bool stream = false;
    uint32_t streamFrame = 0;
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::EventSound;
using format::FrameSound;
using format::StreamSound;

}  // namespace platform::swf
