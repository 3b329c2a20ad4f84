#pragma once
// Measuring MP3 data frame by frame from the frame headers alone, without decoding. Every frame is
// taken as Layer III. Positions count from 1: the first byte of the data is position 1.
//
// The walk ends (-1) at the end of the data, at an ID3v1 "TAG", and at a header whose bitrate
// index is 15 or whose sample-rate index is 3: such a header gives no usable frame length (a
// zero-byte frame or a division by zero), so it is taken as the end of the frames.

#include <cstdint>
#include <span>
#include <string>

namespace platform::swf::format {
class MovieFile;
}

namespace albix::compiler {

// Length in bytes of the next `n` frames from `position`, or -1 when the data ends (or the walk
// ends as above) before the n-th frame has started. n = 0 gives 0, or -1 when `position` already
// lies beyond the data. A frame whose header starts inside the data counts whole even when the
// data ends inside it; header bytes past the end read as 0.
int64_t GetMp3FramesLength(std::span<const uint8_t> data, int64_t position, int64_t n);
// The same over a file (positioned reads; nothing is loaded). A file that cannot be read counts
// as empty.
int64_t GetMp3FramesLength(const std::string& path, int64_t position, int64_t n);

// Number of frame headers met while stepping from position 1 by the computed frame lengths.
// Counted in memory; no scratch file is written.
int32_t FindMp3Framecount(std::span<const uint8_t> bytearray1);

// Bitrate (kbit/s), sample rate (kHz) and stereo flag (1 for stereo and joint stereo, 0 for dual
// channel and mono) of the frame header at `position`. A position beyond the data sets rate and
// stereo to 0 and leaves bitrate; the reserved version sets neither bitrate nor rate.
void ReadMp3Header(std::span<const uint8_t> data, int64_t position, int16_t& bitrate, float& rate, int16_t& stereo);
void ReadMp3Header(const std::string& path, int64_t position, int16_t& bitrate, float& rate, int16_t& stereo);

namespace mp3 {
// The Layer III frame length of a header's second and third bytes, or 0 when it has none
// (reserved version, bitrate index 15, sample-rate index 3).
int frameLength(uint8_t byte2, uint8_t byte3);
// FindMp3Framecount over `length` bytes of an open file from the 0-based `offset`, read in place.
int32_t countFrames(const platform::swf::format::MovieFile& file, uint64_t offset, uint64_t length);
}  // namespace mp3

}  // namespace albix::compiler
