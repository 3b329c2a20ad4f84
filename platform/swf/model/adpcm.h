#pragma once
// The format's ADPCM sound data: 2- to 5-bit codes in packets of 4096 samples a channel, each
// packet starting from a stored sample and step index.

#include <cstdint>
#include <span>
#include <vector>

namespace platform::swf {

// Decodes one ADPCM sound data record to 16-bit samples (interleaved when stereo), at most
// `maxSamples` samples a channel. A record cut short keeps the samples before the cut.
std::vector<int16_t> decodeAdpcm(std::span<const uint8_t> data, bool stereo, size_t maxSamples);

}  // namespace platform::swf
