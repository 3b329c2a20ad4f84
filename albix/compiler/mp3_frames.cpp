/*
 * Measures MPEG audio frames by reading their 4-byte headers through one Source interface. The
 * Source can cover a byte span, a file opened by path, or a stretch of an open movie file, and
 * reads past its end as zeros. framesLength walks n frames from a 1-based position and sums their
 * lengths, giving -1 on a bad or out-of-range header. countFrames repeats single-frame steps from
 * position 1 until one fails, and readHeader reports one header's bitrate, rate and channel flag.
 * The public functions only wrap a source around their data and call these.
 */
#include "albix/compiler/mp3_frames.h"

#include "platform/mpeg_audio/frame_header.h"
#include "platform/swf/format/exports.h"
#include "platform/swf/format/file_tag_reader.h"

#include <algorithm>
#include <cstring>

namespace albix::compiler {

namespace {

// The header as measured here: every frame as Layer III, whatever its layer bits say, bitrate
// index 0 as the lowest rate; the sync word is not looked for.
platform::mpeg_audio::MpegHeader measuredHeader(const uint8_t h[4]) {
    platform::mpeg_audio::MpegHeader m = platform::mpeg_audio::ReadHeaderFields(h);
    m.layerCode = 1;
    if (m.bitrateIndex == 0) m.bitrateIndex = 1;
    return m;
}

// Four header bytes at a 0-based offset; bytes past the end read as 0.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    virtual void read4(uint64_t offset, uint8_t out[4]) const = 0;
};

class SpanSource final : public Source {
public:
    explicit SpanSource(std::span<const uint8_t> d) : d_(d) {}
    uint64_t size() const override { return d_.size(); }
    void read4(uint64_t offset, uint8_t out[4]) const override {
        // A byte is taken only when it lies inside the span, so a header near the end is
        // zero-padded.
        for (int i = 0; i < 4; ++i) out[i] = offset + i < d_.size() ? d_[size_t(offset + i)] : 0;
    }

private:
    std::span<const uint8_t> d_;
};

class FileSource final : public Source {
public:
    explicit FileSource(const std::string& path) { file_.open(path); }
    uint64_t size() const override { return file_.size(); }
    void read4(uint64_t offset, uint8_t out[4]) const override {
        // Zeroed first so that any bytes readSomeAt does not deliver read as 0.
        std::memset(out, 0, 4);
        file_.readSomeAt(offset, out, 4);
    }

private:
    platform::swf::MovieFile file_;
};

// A stretch of an open file, as if it were the whole data.
class RegionSource final : public Source {
public:
    RegionSource(const platform::swf::MovieFile& f, uint64_t offset, uint64_t length)
        : f_(f), offset_(offset), length_(length) {}
    uint64_t size() const override { return length_; }
    void read4(uint64_t offset, uint8_t out[4]) const override {
        std::memset(out, 0, 4);
        // Reads stop at the region's end even when the file goes on, so measuring never runs into
        // the bytes after it.
        if (offset >= length_) return;
        size_t n = size_t(std::min<uint64_t>(4, length_ - offset));
        f_.readSomeAt(offset_ + offset, out, n);
    }

private:
    const platform::swf::MovieFile& f_;
    uint64_t offset_, length_;
};

// Positions from 1, as the callers count; anything below 1 lies before the data.
bool beyond(const Source& src, int64_t position) { return position < 1 || uint64_t(position) > src.size(); }

int64_t framesLength(const Source& src, int64_t position, int64_t n) {
    if (beyond(src, position)) return -1;
    int64_t total = 0;
    int64_t d = 0;  // body bytes of the last measured frame: a reserved-version frame repeats it
    for (int64_t i = 0; i < n; ++i) {
        if (beyond(src, position)) return -1;
        uint8_t h[4];
        src.read4(uint64_t(position - 1), h);
        // A "TAG" block at a frame start ends the walk with -1.
        if (h[0] == 'T' && h[1] == 'A' && h[2] == 'G') return -1;
        const platform::mpeg_audio::MpegHeader m = measuredHeader(h);
        // Bitrate index 15 and sample-rate index 3 are invalid in MPEG audio headers, so such a
        // frame fails the whole walk.
        if (m.bitrateIndex == 15 || m.rateIndex == 3) return -1;
        // A reserved-version frame keeps the previous d; as the first frame it has d = 0 and
        // advances only 4 bytes. Two 418-byte frames from position 1 return 836, the second header
        // read at 419.
        if (m.version != platform::mpeg_audio::kVersionReserved) d = platform::mpeg_audio::FrameBytes(m) - 4;
        position += d + 4;
        total += d + 4;
    }
    return total;
}

int32_t countFrames(const Source& src) {
    int32_t count = 0;
    int64_t p = 1;
    for (;;) {
        int64_t r = framesLength(src, p, 1);
        // Stops at the first failing step (past the end, a TAG, or a bad header); the INT32_MAX
        // check keeps count from overflowing.
        if (r <= 0 || count == INT32_MAX) break;  // every measured frame is at least 4 bytes
        p += r;
        ++count;
    }
    return count;
}

void readHeader(const Source& src, int64_t position, int16_t& bitrate, float& rate, int16_t& stereo) {
    // A position outside the data zeroes rate and stereo but leaves bitrate as the caller had it.
    // A reserved version likewise leaves both bitrate and rate untouched.
    if (beyond(src, position)) {
        rate = 0;
        stereo = 0;
        return;
    }
    uint8_t h[4];
    src.read4(uint64_t(position - 1), h);
    const platform::mpeg_audio::MpegHeader m = measuredHeader(h);
    if (m.version != platform::mpeg_audio::kVersionReserved) {
        // The rate is in kHz, so 44100 Hz gives 44.1.
        rate = float(platform::mpeg_audio::SampleRateHz(m)) / 1000.0f;
        bitrate = int16_t(platform::mpeg_audio::BitrateKbps(m));
    }
    // Mode values 0 and 1 give 1; modes 2 and 3 give 0.
    stereo = m.mode <= 1 ? 1 : 0;
}

}  // namespace

namespace mp3 {

int frameLength(uint8_t byte2, uint8_t byte3) {
    // Only the second and third header bytes feed the length; the first byte is a fixed 0xFF and
    // the fourth is left 0.
    const uint8_t h[4] = {0xFF, byte2, byte3, 0};
    return platform::mpeg_audio::FrameBytes(measuredHeader(h));
}

int32_t countFrames(const platform::swf::MovieFile& file, uint64_t offset, uint64_t length) {
    // Positions count from the region's first byte, and measuring stops at its end.
    return albix::compiler::countFrames(RegionSource(file, offset, length));
}

}  // namespace mp3

int64_t GetMp3FramesLength(std::span<const uint8_t> data, int64_t position, int64_t n) {
    return framesLength(SpanSource(data), position, n);
}

int64_t GetMp3FramesLength(const std::string& path, int64_t position, int64_t n) {
    return framesLength(FileSource(path), position, n);
}

int32_t FindMp3Framecount(std::span<const uint8_t> bytearray1) { return countFrames(SpanSource(bytearray1)); }

void ReadMp3Header(std::span<const uint8_t> data, int64_t position, int16_t& bitrate, float& rate, int16_t& stereo) {
    readHeader(SpanSource(data), position, bitrate, rate, stereo);
}

void ReadMp3Header(const std::string& path, int64_t position, int16_t& bitrate, float& rate, int16_t& stereo) {
    readHeader(FileSource(path), position, bitrate, rate, stereo);
}

}  // namespace albix::compiler
