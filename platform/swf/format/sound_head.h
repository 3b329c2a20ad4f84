#pragma once
// The heads of sound tags as the player and the converter read them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::swf::format {

// The compression code of MP3 data (StreamSound::Mp3 in sounds.h).
constexpr uint8_t kSoundCompressionMp3 = 2;

// The format byte of DefineSound and of the sound-stream heads.
struct SoundFormat {
    uint8_t compression = 0;  // upper four bits: 0 raw, 1 ADPCM, 2 MP3, 3 raw little-endian
    uint32_t rate = 5512;
    bool is16 = false;
    bool stereo = false;
};
SoundFormat decodeSoundFormat(uint8_t byte);

// The head of a DefineSound body: id, format and sample count, then for MP3 the samples of the
// encoder's latency when the body holds them. `dataOffset` is where the sound data begins.
struct DefineSoundHead {
    uint16_t id = 0;
    SoundFormat format;
    uint32_t sampleCount = 0;
    int16_t seekSamples = 0;
    size_t dataOffset = 7;
};
// nullopt when the body is shorter than the seven bytes before the data.
std::optional<DefineSoundHead> readDefineSoundHead(std::span<const uint8_t> body);

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::decodeSoundFormat;
using format::DefineSoundHead;
using format::kSoundCompressionMp3;
using format::readDefineSoundHead;
using format::SoundFormat;

}  // namespace platform::swf
