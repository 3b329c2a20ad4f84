#pragma once
// Builds movies for tests, fuzz seeds and tools: any header (signature, version, frame size of a
// chosen field width, rate, count), any tag in the short or long form, and the tags the album
// and sound code care about. Offsets returned are 0-based offsets of tag headers in bytes().

#include "platform/swf/format/exports.h"
#include "platform/swf/format/writer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace support::swf {

struct MovieOptions {
    char signature = 'F';  // 'F' plain; 'C' or 'Z' only label the header (see compressedBytes)
    uint8_t version = 6;
    int32_t xMin = 0, xMax = 11000, yMin = 0, yMax = 8000;  // twips (550 x 400 pixels)
    int rectBits = -1;                                      // field width of the frame size; -1: the smallest that fits
    uint16_t frameRateFixed = 12 << 8;                      // 8.8 fixed point
    uint16_t frameCount = 1;
};

// Stream-format (or event-sound format) byte: compression in the upper four bits, then the rate
// code (0 5.5, 1 11.025, 2 22.05, 3 44.1 kHz), 16-bit samples, stereo.
using platform::swf::kCompressionAdpcm;
using platform::swf::kCompressionMp3;
using platform::swf::soundFormatByte;

class SwfWriter {
public:
    explicit SwfWriter(const MovieOptions& options = {});

    size_t firstTagOffset() const { return movie_.firstTagOffset(); }

    // Any tag; forceLong writes the 32-bit length form even for a short body.
    size_t tag(uint16_t code, std::span<const uint8_t> body, bool forceLong = false);
    // A tag header whose length says `declaredLength` whatever follows (for damaged movies).
    size_t tagHeaderOnly(uint16_t code, uint32_t declaredLength, bool forceLong = false);
    // Bytes appended as they are.
    void raw(std::span<const uint8_t> bytes);

    size_t showFrame();
    size_t end();
    size_t setBackgroundColor(uint8_t r, uint8_t g, uint8_t b);

    // A photo slot as templates hold it: character id, the FF D9 FF D8 prefix, then the JPEG.
    size_t defineBitsJpeg2(uint16_t characterId, std::span<const uint8_t> jpeg, bool forceLong = true);

    // SoundStreamHead (or SoundStreamHead2 when `version2`): playback byte, stream byte, samples
    // per block, and the latency seek when the stream is MP3.
    size_t soundStreamHead(uint8_t playbackFormat, uint8_t streamFormat, uint16_t samplesPerBlock,
                           bool version2 = false, int16_t latencySeek = 0, bool forceLong = false);
    // SoundStreamBlock of an MP3 stream: sample count, seek, frames.
    size_t soundStreamBlock(uint16_t sampleCount, int16_t seek, std::span<const uint8_t> frames,
                            bool forceLong = false);
    // DefineSound: id, format byte, sample count, then `data` as it is (for MP3 the caller puts
    // the 2-byte seek value first, or uses defineMp3Sound).
    size_t defineSound(uint16_t soundId, uint8_t format, uint32_t sampleCount, std::span<const uint8_t> data,
                       bool forceLong = false);
    size_t defineMp3Sound(uint16_t soundId, uint8_t rateCode, bool stereo, uint32_t sampleCount, int16_t seek,
                          std::span<const uint8_t> frames, bool forceLong = true);

    // The movie; the length field holds the real size unless `declaredLength` is given.
    std::vector<uint8_t> bytes() const;
    std::vector<uint8_t> bytes(uint32_t declaredLength) const;
    // The same movie as a real "CWS" file: the length field holds the uncompressed size and
    // everything after the first 8 bytes is deflated.
    std::vector<uint8_t> compressedBytes() const;

private:
    platform::swf::MovieWriter movie_;
};

// An uncompressed movie as a "ZWS" file: the 8 header bytes (signature "ZWS", the length field the
// uncompressed size), the compressed length, the 5 LZMA properties bytes and the raw LZMA stream,
// made by liblzma. Empty when `plain` is no "FWS" movie.
std::vector<uint8_t> lzmaMovie(std::span<const uint8_t> plain);

// Writes bytes to a file (tests only; no temporary name needed for fixtures).
bool writeBytes(const std::string& path, std::span<const uint8_t> bytes);
std::vector<uint8_t> readBytes(const std::string& path);

}  // namespace support::swf
