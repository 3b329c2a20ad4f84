#pragma once
// What the sound tags define: a timeline's stream sound gathered from its blocks, and event sounds.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::swf {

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

}  // namespace platform::swf
