/*
 * Decodes the format byte that sound tags share, and the fixed head of a DefineSound body. The
 * head reader uses the format decoder; for MP3 bodies of nine or more bytes it also reads the seek
 * samples and moves the data start from 7 to 9.
 */
#include "platform/swf/format/sound_head.h"

#include "platform/bytes/little_endian.h"

namespace platform::swf::format {

SoundFormat decodeSoundFormat(uint8_t byte) {
    static const uint32_t rates[] = {5512, 11025, 22050, 44100};
    SoundFormat f;
    f.compression = byte >> 4;
    // Two bits index a four-entry table, so every byte gives one of the listed rates.
    f.rate = rates[(byte >> 2) & 3];
    f.is16 = byte & 2;
    f.stereo = byte & 1;
    return f;
}

std::optional<DefineSoundHead> readDefineSoundHead(std::span<const uint8_t> b) {
    if (b.size() < 7) return std::nullopt;
    DefineSoundHead h;
    h.id = platform::bytes::readU16(b.data());
    h.format = decodeSoundFormat(b[2]);
    h.sampleCount = platform::bytes::readU32(b.data() + 3);
    if (h.format.compression == kSoundCompressionMp3 && b.size() >= 9) {
        h.seekSamples = int16_t(platform::bytes::readU16(b.data() + 7));
        h.dataOffset = 9;
    }
    return h;
}

}  // namespace platform::swf::format
