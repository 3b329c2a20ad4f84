// MPEG audio frame headers: the fields of the four bytes and what the tables make of them. Every
// reader of headers builds on these. What a reader accepts differs by what it needs the frames
// for, and this is the one list of the rules:
//   - the decoder (ParseHeader, decoder.h) takes the frames it can decode: the sync word, no
//     reserved layer or rate index, MPEG-2.5 at Layer III only; free-format frames by the
//     distance to the next matching header;
//   - a frame walk (WalkedFrameAt below: the player's event sounds and the music-length reader)
//     counts frames without decoding them, so it takes every frame that states its own length,
//     MPEG-2.5 at any layer; a stream the decoder refuses still has a length to show;
//   - the compiler's measure of the sound stream (albix/compiler/mp3_frames.cpp) takes every
//     frame as Layer III and does not look for the sync word: it measures the stream as the
//     album's sound-stream blocks were always measured, and the movies it writes depend on the
//     same bytes giving the same lengths;
//   - the music check after encoding (albix/compiler/music_replacement.cpp) asks only whether the
//     encoder wrote Layer III with a sync word.
// tests/albix/compiler/frame_header_rules_test.cpp holds each reader to its rule on the same headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::mpeg_audio {

// The version field as coded.
inline constexpr int32_t kVersion25 = 0, kVersionReserved = 1, kVersion2 = 2, kVersion1 = 3;

// The 4-byte frame header, every field as coded.
struct MpegHeader {
    int32_t sync = 0;  // 1: twelve 1-bits, 2: eleven 1-bits and a 0 (MPEG-2.5), 0: not a header
    int32_t id = 0;
    int32_t version = 0;    // kVersion1 ... kVersion25, read whether or not the sync word is there
    int32_t layerCode = 0;  // 3 Layer I, 2 Layer II, 1 Layer III
    int32_t protection = 0;
    int32_t bitrateIndex = 0;
    int32_t rateIndex = 0;
    int32_t padding = 0;
    int32_t privateBit = 0;
    int32_t mode = 0;
    int32_t modeExtension = 0;
    int32_t rightsBit = 0;
    int32_t original = 0;
    int32_t emphasis = 0;
};

// The fields of the four bytes at `b`, judged on nothing but the sync word.
MpegHeader ReadHeaderFields(const uint8_t* b);

// kbit/s of the bitrate index; 0 for free format, index 15, a reserved version or layer.
int BitrateKbps(const MpegHeader& h);
// Hz; 0 for rate index 3 or a reserved version.
int SampleRateHz(const MpegHeader& h);
// Samples per channel in a frame: 384 (Layer I), 1152, or 576 (Layer III below MPEG-1); 0 for a
// reserved layer.
int SamplesPerFrame(const MpegHeader& h);
// Bytes of the frame its bitrate gives, the padding slot included; 0 when the header gives no
// length (any of the zeros above).
int FrameBytes(const MpegHeader& h);

// A frame as a walk counts it.
struct WalkedFrame {
    int bytes = 0;  // the padding slot included
    int samples = 0;
    int rate = 0;  // Hz
    bool stereo = false;
};
// The frame whose header is at `pos` of `data` under the walks' rule (above): any version and
// layer that is not reserved, MPEG-2.5 at any layer, not free format; nothing when there is none.
std::optional<WalkedFrame> WalkedFrameAt(std::span<const uint8_t> data, size_t pos);

// Tables by [id] (0 lower rates, 1 MPEG-1).
extern const int kBitrates[2][3][16];  // [id][layer I, II, III][index], kbit/s
extern const int kRate50[2][4];        // rate in units of 50 Hz by [id][rateIndex]
extern const int kRateHz[2][4];

}  // namespace platform::mpeg_audio
