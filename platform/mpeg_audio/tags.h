#pragma once
// Where the sound of an MPEG audio file lies between the tags that players put around it: ID3v2 in
// front; ID3v1, APEv2, Lyrics3 and a footed ID3v2 at the end (a cover picture may make a tag far
// larger than the sound). Only the tags' own size fields are read, never their content.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform::mpeg_audio {

struct AudioSpan {
    uint64_t begin = 0;  // first byte after the leading tags
    uint64_t end = 0;    // first byte of the trailing tags
    uint64_t bytes() const { return end > begin ? end - begin : 0; }
};

// Reads exactly `n` bytes at `offset` into `out`; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* out, size_t n)>;

// The span of a file of `size` bytes, read through `readAt`. A tag whose size field reaches past
// the other tags or the file's edge is taken for sound.
AudioSpan audioSpan(uint64_t size, const ReadAt& readAt);

// The whole length of the ID3v2 tag whose ten header bytes start at `h` (header, body and a flagged
// footer), as its own size field gives it; 0 when these bytes are no tag header.
uint64_t id3v2TagLength(const uint8_t* h, size_t n);

}  // namespace platform::mpeg_audio
