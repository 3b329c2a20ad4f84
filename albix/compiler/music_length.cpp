#include "albix/compiler/music_length.h"

#include "platform/mpeg_audio/frame_header.h"
#include "platform/numeric/rounding.h"
#include "platform/system/file_util.h"

#include <cmath>
#include <cstdio>

namespace albix::compiler {

namespace {

constexpr uint64_t kMaxMusicBytes = 1ull << 30;
constexpr int kFramesInARow = 3;  // a sync word by chance rarely repeats at the computed places

// The walks' rule (platform/mpeg_audio/frame_header.h).
using platform::mpeg_audio::WalkedFrameAt;

size_t afterId3v2(std::span<const uint8_t> d) {
    size_t pos = 0;
    // Several tags may follow one another.
    while (pos + 10 <= d.size() && d[pos] == 'I' && d[pos + 1] == 'D' && d[pos + 2] == '3') {
        const uint8_t* s = d.data() + pos + 6;
        if ((s[0] | s[1] | s[2] | s[3]) & 0x80) break;
        uint64_t size = (uint64_t(s[0]) << 21) | (uint64_t(s[1]) << 14) | (uint64_t(s[2]) << 7) | s[3];
        size += 10;
        if (d[pos + 5] & 0x10) size += 10;  // footer
        pos += size;
    }
    return pos;
}

bool runStartsAt(std::span<const uint8_t> d, size_t pos) {
    size_t p = pos;
    for (int i = 0; i < kFramesInARow; ++i) {
        auto f = WalkedFrameAt(d, p);
        if (!f) return false;
        p += size_t(f->bytes);
        // A short file may end after fewer frames: its end counts as the next frame.
        if (p >= d.size()) return p == d.size() || i > 0;
    }
    return true;
}

}  // namespace

std::optional<double> mp3DurationSeconds(std::span<const uint8_t> data) {
    size_t pos = afterId3v2(data);
    while (pos < data.size() && !runStartsAt(data, pos)) ++pos;
    if (pos >= data.size()) return std::nullopt;
    double seconds = 0;
    while (auto f = WalkedFrameAt(data, pos)) {
        if (pos + size_t(f->bytes) > data.size()) {
            // The last frame is cut short: its share of the time is what is there.
            seconds += double(f->samples) / f->rate * double(data.size() - pos) / f->bytes;
            break;
        }
        seconds += double(f->samples) / f->rate;
        pos += size_t(f->bytes);
    }
    return seconds;
}

std::optional<double> mp3FileDurationSeconds(const std::string& path) {
    auto bytes = platform::system::readFile(path, kMaxMusicBytes);
    if (!bytes) return std::nullopt;
    return mp3DurationSeconds(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
}

int64_t roundHalfEven(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return platform::numeric::roundClamped<int64_t>(seconds);
}

std::string SecondsToTime(int64_t s) {
    if (s < 0) s = 0;
    char buf[48];
    const int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    if (h < 1) std::snprintf(buf, sizeof buf, "%02lld:%02lld", (long long)m, (long long)sec);
    else std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)h, (long long)m, (long long)sec);
    return buf;
}

std::string ReadMusicLenngth(const std::string& path) {
    auto seconds = mp3FileDurationSeconds(path);
    if (!seconds) return {};
    return SecondsToTime(roundHalfEven(*seconds));
}

}  // namespace albix::compiler
