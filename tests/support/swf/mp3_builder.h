#pragma once
// MP3 data for tests: synthetic Layer III frames (a header and filler of the standard length) for
// counting and distribution tests, and real frames made by the LAME encoder from a generated tone
// for checks against independent tools.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace support::swf {

// Version field values as the header stores them.
constexpr int kMpeg25 = 0, kMpegReserved = 1, kMpeg2 = 2, kMpeg1 = 3;
// Channel modes.
constexpr int kStereo = 0, kJointStereo = 1, kDualChannel = 2, kMono = 3;

struct Mp3Header {
    int version = kMpeg1;
    int bitrateIndex = 9;     // 128 kbit/s for MPEG-1
    int sampleRateIndex = 0;  // 44100 Hz for MPEG-1
    bool padding = false;
    int channelMode = kMono;
};

// The four header bytes: sync, version, Layer III, no CRC, the fields above.
std::array<uint8_t, 4> headerBytes(const Mp3Header& h);

// Standard Layer III frame length in bytes (free format and reserved values give 0).
int frameLength(const Mp3Header& h);

// One frame: the header, then `fill` up to frameLength (or `length` bytes when given).
std::vector<uint8_t> syntheticFrame(const Mp3Header& h, uint8_t fill = 0, int length = -1);
std::vector<uint8_t> syntheticFrames(const Mp3Header& h, int count);

// An ID3v1 tag (128 bytes, starting with "TAG").
std::vector<uint8_t> id3v1Tag();
// An ID3v2.4 tag of one frame holding `payload` bytes (a cover picture, say), with a footer
// when asked (then it may stand at the end of a file).
std::vector<uint8_t> id3v2Tag(size_t payload, bool footer = false);
// An APEv2 tag of one binary item of `payload` bytes, its footer last, its header first when asked.
std::vector<uint8_t> apeTag(size_t payload, bool header = true);
// A Lyrics3 v2 tag of `lyrics` bytes of text ("LYRICSBEGIN" ... size "LYRICS200").
std::vector<uint8_t> lyrics3Tag(size_t lyrics);

// Splits standard frames apart by their headers; stops at the first byte that is not a frame
// header or at a frame that runs past the end.
std::vector<std::vector<uint8_t>> splitFrames(std::span<const uint8_t> mp3);

// A 16-bit PCM WAV file of a sine tone.
std::vector<uint8_t> wavTone(int sampleRate, int channels, double seconds, double hz = 440.0);

// Runs a program found on PATH with an argument vector (no shell) and waits for it; returns its
// exit status, or -1 when it could not be started or did not exit normally. Its output is
// discarded unless `output` is given (both streams).
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);
bool programAvailable(const std::string& name);

// Encodes a generated tone with "lame": constant bitrate, no info frame, no ID3 tags, the given
// output rate and channel count. nullopt (with `error`) when lame is missing or fails.
std::optional<std::vector<uint8_t>> encodeToneWithLame(int sampleRate, int channels, double seconds, int bitrateKbps,
                                                       std::string* error = nullptr);

}  // namespace support::swf
