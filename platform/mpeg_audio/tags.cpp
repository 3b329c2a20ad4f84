#include "platform/mpeg_audio/tags.h"

#include "platform/bytes/little_endian.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::mpeg_audio {

namespace {

// An ID3v2 size: four bytes of seven bits each; false when a high bit is set (not a tag).
bool syncSafe(const uint8_t* p, uint64_t& value) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
    value = uint64_t(p[0]) << 21 | uint64_t(p[1]) << 14 | uint64_t(p[2]) << 7 | p[3];
    return true;
}

// The bytes of an ID3v2 header or footer ("ID3" or "3DI", version, revision, flags, size): the
// whole tag's length, header and footer included; 0 when these bytes are none.
uint64_t id3v2Length(const uint8_t* h, const char* mark) {
    uint64_t size = 0;
    if (std::memcmp(h, mark, 3) != 0 || h[3] == 0xFF || h[4] == 0xFF || !syncSafe(h + 6, size)) return 0;
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

bool digits(const uint8_t* p, size_t n, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// Lyrics3 version 1 ends in "LYRICSEND" and starts "LYRICSBEGIN" at most 5,100 bytes before.
constexpr size_t kLyrics1Most = 5100;

}  // namespace

uint64_t id3v2TagLength(const uint8_t* h, size_t n) { return n >= 10 ? id3v2Length(h, "ID3") : 0; }

AudioSpan audioSpan(uint64_t size, const ReadAt& readAt) {
    AudioSpan s;
    s.end = size;
    uint8_t h[32];
    // Several tags may come one after another in front, and at the end in any order.
    for (int i = 0; i < 16 && s.begin + 10 <= s.end && readAt(s.begin, h, 10); ++i) {
        const uint64_t length = id3v2Length(h, "ID3");
        if (length == 0 || length > s.end - s.begin) break;
        s.begin += length;
    }
    for (int i = 0; i < 16; ++i) {
        const uint64_t room = s.end - s.begin;
        uint64_t length = 0;
        if (room >= 128 && readAt(s.end - 128, h, 3) && std::memcmp(h, "TAG", 3) == 0) {
            length = 128;
        } else if (room >= 32 && readAt(s.end - 32, h, 32) && std::memcmp(h, "APETAGEX", 8) == 0) {
            // The footer's size counts the items and the footer; a header, when flagged, comes on top.
            length = uint64_t(platform::bytes::readU32(h + 12)) +
                     ((platform::bytes::readU32(h + 20) & 0x80000000u) ? 32 : 0);
            if (length < 32) length = 0;
        } else if (room >= 15 && readAt(s.end - 15, h, 15) && std::memcmp(h + 6, "LYRICS200", 9) == 0) {
            uint64_t body = 0;
            if (digits(h, 6, body)) length = body + 15;
        } else if (room >= 20 && readAt(s.end - 10, h, 10) && id3v2Length(h, "3DI") > 0) {
            length = id3v2Length(h, "3DI");
        } else if (room >= 20 && readAt(s.end - 9, h, 9) && std::memcmp(h, "LYRICSEND", 9) == 0) {
            const size_t look = size_t(std::min<uint64_t>(room - 9, kLyrics1Most));
            std::vector<uint8_t> tail(look);
            if (readAt(s.end - 9 - look, tail.data(), look)) {
                for (size_t at = look; at-- > 0;) {
                    if (at + 11 <= look && std::memcmp(tail.data() + at, "LYRICSBEGIN", 11) == 0) {
                        length = look - at + 9;
                        break;
                    }
                }
            }
        }
        if (length == 0 || length > room) break;
        s.end -= length;
    }
    return s;
}

}  // namespace platform::mpeg_audio
