/*
 * Opens a WAVE file or a memory buffer as a ByteSource, walks its RIFF chunks to the first "fmt "
 * and "data" chunks, and exposes the audio as whole PCM blocks. open hands the source to parse,
 * which sets format_, dataOffset_ and length_; read then copies block ranges starting at
 * dataOffset_. Every failure in parse goes through fail, which drops the source, so isOpen turns
 * false and length reads 0.
 */
#include "platform/avi/wav_reader.h"

#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::avi {

namespace {

class FileSource final : public ByteSource {
public:
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, void* buffer, size_t n) override {
        // The bounds check uses two comparisons so offset + n is never formed: an offset past the
        // end fails first, then n is compared with the bytes that are left.
        if (offset > size_ || n > size_ - offset) return false;
        return platform::system::readExactAt(fd_, offset, buffer, n);
    }

private:
    int fd_;
    uint64_t size_;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool readAt(uint64_t offset, void* buffer, size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
        // A zero-length read succeeds without touching buffer.
        if (n) std::memcpy(buffer, bytes_.data() + offset, n);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

constexpr FourCC kRiff = makeFourCC('R', 'I', 'F', 'F');
constexpr FourCC kWave = makeFourCC('W', 'A', 'V', 'E');
constexpr FourCC kFmt = makeFourCC('f', 'm', 't', ' ');
constexpr FourCC kData = makeFourCC('d', 'a', 't', 'a');

// The tail of the PCM subformat GUID {00000001-0000-0010-8000-00AA00389B71}.
constexpr uint8_t kPcmGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A walk over an unusual file stops after this many chunks instead of crawling through it.
constexpr int kMaxChunks = 100000;

}  // namespace

std::unique_ptr<ByteSource> openFileSource(const std::filesystem::path& path, std::string* error) {
    int fd = platform::system::openInputFile(path.c_str(), error);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Only regular files are accepted, because reads go by offset and the size is taken from
    // st_size.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = path.string() + " is not a regular file";
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, uint64_t(st.st_size));
}

std::unique_ptr<ByteSource> memorySource(std::span<const uint8_t> bytes) {
    return std::make_unique<MemorySource>(bytes);
}

bool WavReader::fail(std::string text) {
    error_ = std::move(text);
    // format_ is left as it was; source_, length_ and dataOffset_ are cleared.
    source_.reset();
    length_ = 0;
    dataOffset_ = 0;
    return false;
}

bool WavReader::open(const std::filesystem::path& path) {
    std::string err;
    auto src = openFileSource(path, &err);
    if (!src) return fail(err);
    return open(std::move(src));
}

bool WavReader::open(std::unique_ptr<ByteSource> source) {
    source_ = std::move(source);
    error_.clear();
    if (!source_) return fail("no input");
    return parse();
}

void WavReader::close() {
    source_.reset();
    length_ = 0;
}

bool WavReader::parse() {
    uint8_t head[12];
    if (!source_->readAt(0, head, sizeof head)) return fail("not a WAV file: too short");
    if (readU32(head) != kRiff || readU32(head + 8) != kWave) return fail("not a WAV file");
    // The RIFF size may be wrong (an unfinished file); the file's own size bounds the walk.
    uint64_t end = std::min<uint64_t>(source_->size(), uint64_t(readU32(head + 4)) + 8);
    // A RIFF size below 4 cannot even cover "WAVE", so it is ignored and the whole file is walked.
    if (readU32(head + 4) < 4) end = source_->size();

    bool haveFormat = false, haveData = false;
    uint64_t dataSize = 0;
    uint64_t pos = 12;
    // The walk ends at the chunk cap, when no further 8-byte chunk header fits before end, or once
    // both chunks have been found.
    for (int n = 0; n < kMaxChunks && pos + 8 <= end && !(haveFormat && haveData); ++n) {
        uint8_t ch[8];
        if (!source_->readAt(pos, ch, 8)) return fail("cannot read the WAV file");
        FourCC id = readU32(ch);
        uint64_t size = readU32(ch + 4);
        uint64_t body = pos + 8;
        // avail cannot go negative, because the loop condition guarantees pos + 8 <= end.
        uint64_t avail = end - body;
        if (id == kFmt && !haveFormat) {
            if (size < 16 || size > avail) return fail("damaged WAV format record");
            // At most 40 bytes are read, which is enough for the extensible layout; a 16-byte
            // record leaves the rest zero, and take records how much is real.
            uint8_t f[40] = {};
            size_t take = size_t(std::min<uint64_t>(size, sizeof f));
            if (!source_->readAt(body, f, take)) return fail("cannot read the WAV file");
            PcmFormat fmt;
            fmt.formatTag = readU16(f);
            fmt.channels = readU16(f + 2);
            fmt.samplesPerSec = readU32(f + 4);
            fmt.avgBytesPerSec = readU32(f + 8);
            fmt.blockAlign = readU16(f + 12);
            fmt.bitsPerSample = readU16(f + 14);
            // In the extensible layout, f + 16 is cbSize, f + 24 is the GUID's first field, which
            // must be 1 for PCM, and f + 28 is the rest of the GUID.
            if (fmt.formatTag == kWaveFormatExtensible) {
                // cbSize 22: valid bits, channel mask, subformat GUID.
                if (take < 40 || readU16(f + 16) < 22 || readU32(f + 24) != kWaveFormatPcm ||
                    std::memcmp(f + 28, kPcmGuidTail, sizeof kPcmGuidTail) != 0)
                    return fail("WAV audio is not PCM");
            } else if (fmt.formatTag != kWaveFormatPcm) {
                return fail("WAV audio is not PCM");
            }
            uint16_t bits = fmt.bitsPerSample;
            // blockAlign must equal channels times bytes per sample exactly, e.g. 2 channels of 16
            // bits give 4; any other layout is refused.
            if (fmt.channels == 0 || fmt.channels > 32 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
                fmt.samplesPerSec == 0 || fmt.samplesPerSec > 1000000 ||
                fmt.blockAlign != uint32_t(fmt.channels) * (bits / 8))
                return fail("unsupported PCM layout in WAV file");
            fmt.formatTag = kWaveFormatPcm;
            // The byte rate is recomputed rather than read from the file: 44100 * 4 = 176400. With
            // the limits checked above, the largest possible value is 1000000 * 128, which fits in
            // 32 bits.
            fmt.avgBytesPerSec = fmt.samplesPerSec * fmt.blockAlign;
            format_ = fmt;
            haveFormat = true;
        } else if (id == kData && !haveData) {
            dataOffset_ = body;
            // The data size is clamped to the bytes before end, so length_ never counts blocks
            // beyond the file.
            dataSize = std::min(size, avail);
            haveData = true;
        }
        // A chunk that fills or overruns the remaining bytes leaves no room for another header, so
        // the walk stops there.
        if (size >= avail) break;
        // Odd-sized chunks carry a pad byte: a size of 7 puts the next header at body + 8.
        pos = body + size + (size & 1);
    }
    if (!haveFormat) return fail("WAV file has no format record");
    if (!haveData) return fail("WAV file has no data");
    // blockAlign is at least 1 after the checks above. Trailing bytes that do not fill a block are
    // dropped: 1001 bytes with blockAlign 4 give 250 blocks.
    length_ = uint32_t(dataSize / format_.blockAlign);
    return true;
}

StreamHeader WavReader::streamHeader() const {
    StreamHeader h;
    h.type = kStreamTypeAudio;
    // With scale set to blockAlign and rate set to the byte rate, rate / scale equals samples per
    // second, e.g. 176400 / 4 = 44100.
    h.scale = format_.blockAlign;
    h.rate = format_.avgBytesPerSec;
    h.sampleSize = format_.blockAlign;
    h.length = length_;
    h.quality = UINT32_MAX;
    return h;
}

int64_t WavReader::read(uint32_t start, uint32_t blocks, void* buffer, size_t bufferSize) {
    if (!source_) return -1;
    if (start >= length_) return 0;
    uint32_t n = std::min(blocks, length_ - start);
    uint64_t bytes = uint64_t(n) * format_.blockAlign;
    // The count is clamped first; if the buffer cannot hold even the clamped count, nothing is
    // read.
    if (bytes > bufferSize) return -1;
    // The block offset is computed in 64 bits so that start * blockAlign cannot wrap.
    if (!source_->readAt(dataOffset_ + uint64_t(start) * format_.blockAlign, buffer, size_t(bytes))) return -1;
    return n;
}

}  // namespace platform::avi
