#include "platform/avi/avi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform::avi {

namespace {

// The header area before the movi list. Its fixed size lets the movi list be streamed from the
// start; finish() writes the real headers into it and covers the rest with a JUNK chunk.
constexpr uint64_t kHeaderArea = 2048;

// Written data is handed to the disk in windows of this size while the file grows, so the disk
// works while frames are still being written and the flush at the end finds less left to do.
constexpr uint64_t kWritebackWindow = 32u << 20;

// Writes the pieces in one call where the system takes them all, the rest as it comes.
bool writeAll(int fd, iovec* v, int count) {
    while (count > 0) {
        ssize_t n = ::writev(fd, v, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        size_t left = size_t(n);
        while (count > 0 && left >= v->iov_len) {
            left -= v->iov_len;
            ++v;
            --count;
        }
        if (count > 0) {
            v->iov_base = static_cast<char*>(v->iov_base) + left;
            v->iov_len -= left;
        }
    }
    return true;
}

constexpr FourCC kRiff = makeFourCC('R', 'I', 'F', 'F');
constexpr FourCC kList = makeFourCC('L', 'I', 'S', 'T');
constexpr FourCC kJunk = makeFourCC('J', 'U', 'N', 'K');

}  // namespace

FourCC chunkId(int index, FourCC type) {
    char tens = char('0' + (index / 10) % 10);
    char ones = char('0' + index % 10);
    if (type == kStreamTypeAudio) return makeFourCC(tens, ones, 'w', 'b');
    return makeFourCC(tens, ones, 'd', 'b');
}

bool AviStream::setFormat(const void* data, size_t size) {
    if (!file_.isOpen()) return file_.fail(EBADF, "file is closed");
    if (chunks_ > 0) return file_.fail(EINVAL, "stream format set after its first sample");
    if (size == 0 || size > AviFileWriter::kMaxFormatSize) return file_.fail(EINVAL, "bad stream format size");
    const auto* b = static_cast<const uint8_t*>(data);
    format_.assign(b, b + size);
    return true;
}

bool AviStream::write(uint32_t position, const void* data, size_t size, uint32_t samples, uint32_t flags) {
    if (!file_.isOpen()) return file_.fail(EBADF, "file is closed");
    if (format_.empty()) return file_.fail(EINVAL, "stream has no format");
    if (position != length_) return file_.fail(EINVAL, "samples must be written in order");
    if (uint64_t(length_) + samples > UINT32_MAX) return file_.fail(EFBIG, "too many samples in one stream");
    if (!file_.writeChunk(*this, data, size, samples, flags)) return false;
    length_ += samples;
    ++chunks_;
    largestChunk_ = std::max(largestChunk_, uint32_t(size));
    return true;
}

AviFileWriter::AviFileWriter(std::filesystem::path target) : file_(std::move(target)) {
    if (!file_.isOpen()) {
        fail(errno ? errno : EIO, file_.error());
        return;
    }
    ByteWriter w;
    w.zeros(kHeaderArea);
    w.u32(kList);
    w.u32(4);
    w.u32(makeFourCC('m', 'o', 'v', 'i'));
    if (!file_.write(w.bytes().data(), w.size())) {
        fail(errno ? errno : EIO, file_.error());
        file_.discard();
        return;
    }
    offset_ = w.size();
    open_ = true;
}

AviFileWriter::~AviFileWriter() = default;

bool AviFileWriter::fail(int code, std::string text) {
    errorCode_ = code;
    error_ = std::move(text);
    return false;
}

AviStream* AviFileWriter::createStream(const StreamHeader& header) {
    if (!open_) {
        fail(EBADF, "file is closed");
        return nullptr;
    }
    if (int(streams_.size()) >= kMaxStreams) {
        fail(EINVAL, "too many streams");
        return nullptr;
    }
    if (header.scale == 0 || header.rate == 0) {
        fail(EINVAL, "stream rate or scale is 0");
        return nullptr;
    }
    streams_.emplace_back(new AviStream(*this, int(streams_.size()), header));
    return streams_.back().get();
}

AviStream* AviFileWriter::stream(int index) const {
    if (index < 0 || index >= int(streams_.size())) return nullptr;
    return streams_[size_t(index)].get();
}

uint64_t AviFileWriter::projectedSize() const { return offset_ + 8 + 16 * uint64_t(index_.size()); }

uint64_t AviFileWriter::finishedSize(uint64_t chunks, uint64_t dataBytes) {
    // The header area and the movi list's header, a chunk header and an index entry a chunk, and
    // the index's own header.
    return kHeaderArea + 12 + dataBytes + 24 * chunks + 8;
}

bool AviFileWriter::writeChunk(AviStream& s, const void* data, size_t size, uint32_t samples, uint32_t flags) {
    (void)samples;
    uint64_t padded = uint64_t(size) + (size & 1);
    // The chunk, its index entry and the idx1 header must all fit under the limit.
    if (uint64_t(size) > UINT32_MAX || projectedSize() + 8 + padded + 16 > sizeLimit_)
        return fail(EFBIG, "the file would grow past its size limit");
    uint8_t head[8];
    FourCC id = chunkId(s.index(), s.header().type);
    for (int i = 0; i < 4; ++i) {
        head[i] = uint8_t(id >> (8 * i));
        head[4 + i] = uint8_t(uint32_t(size) >> (8 * i));
    }
    static uint8_t pad = 0;
    iovec v[3] = {{head, sizeof head}, {const_cast<void*>(data), size}, {&pad, size & 1}};
    if (!writeAll(file_.fd(), v, 3)) {
        int code = errno ? errno : EIO;
        // Keep the file consistent: a partly written chunk is cut off again.
        if (::ftruncate(file_.fd(), off_t(offset_)) != 0 || ::lseek(file_.fd(), off_t(offset_), SEEK_SET) < 0)
            open_ = false;
        return fail(code, std::string("write to ") + file_.tempPath().string() + ": " +
                              platform::system::systemErrorText(code));
    }
    index_.push_back({id, flags, uint32_t(offset_ - (kHeaderArea + 8)), uint32_t(size)});
    offset_ += 8 + padded;
    if (offset_ - writtenBack_ >= kWritebackWindow) {
        // Only starts the write-out; waiting for it here measured slower (the disk already
        // throttles a writer that runs too far ahead).
        ::sync_file_range(file_.fd(), off_t(writtenBack_), off_t(offset_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
        writtenBack_ = offset_;
    }
    return true;
}

std::vector<uint8_t> AviFileWriter::buildHeaderArea() const {
    ByteWriter w;
    uint64_t fileSize = projectedSize();
    w.u32(kRiff);
    w.u32(uint32_t(fileSize - 8));
    w.u32(makeFourCC('A', 'V', 'I', ' '));

    w.u32(kList);
    size_t hdrlSize = w.size();
    w.u32(0);
    w.u32(makeFourCC('h', 'd', 'r', 'l'));

    const AviStream* video = nullptr;
    for (const auto& s : streams_)
        if (s->header().type == kStreamTypeVideo && !video) video = s.get();
    uint32_t suggested = 0;
    uint64_t bytesPerSec = 0;
    for (const auto& s : streams_) {
        suggested = std::max(suggested, s->largestChunk_);
        const StreamHeader& h = s->header();
        // A second of the stream: chunks of the largest size at the stream's chunk rate.
        uint64_t perSec =
            h.sampleSize ? uint64_t(h.rate) * h.sampleSize / h.scale : uint64_t(s->largestChunk_) * h.rate / h.scale;
        bytesPerSec += perSec;
    }

    // Main header.
    w.u32(makeFourCC('a', 'v', 'i', 'h'));
    w.u32(56);
    uint32_t usPerFrame =
        video
            ? uint32_t(std::min<uint64_t>(uint64_t(video->header().scale) * 1000000 / video->header().rate, UINT32_MAX))
            : 0;
    w.u32(usPerFrame);
    w.u32(uint32_t(std::min<uint64_t>(bytesPerSec, UINT32_MAX)));
    w.u32(0);          // padding granularity
    w.u32(kHasIndex);  // flags
    w.u32(video ? video->length() : 0);
    w.u32(0);  // initial frames
    w.u32(uint32_t(streams_.size()));
    w.u32(suggested);
    w.u32(video ? uint32_t(std::max<int>(video->header().frame.right - video->header().frame.left, 0)) : 0);
    w.u32(video ? uint32_t(std::max<int>(video->header().frame.bottom - video->header().frame.top, 0)) : 0);
    w.zeros(16);  // reserved

    for (const auto& s : streams_) {
        w.u32(kList);
        size_t strlSize = w.size();
        w.u32(0);
        w.u32(makeFourCC('s', 't', 'r', 'l'));
        StreamHeader h = s->header();
        h.length = s->length();
        h.suggestedBufferSize = s->largestChunk_;
        w.u32(makeFourCC('s', 't', 'r', 'h'));
        w.u32(uint32_t(kStreamHeaderSize));
        encode(w, h);
        w.u32(makeFourCC('s', 't', 'r', 'f'));
        w.u32(uint32_t(s->format().size()));
        w.raw(s->format().data(), s->format().size());
        if (s->format().size() & 1) w.u8(0);
        w.patch32(strlSize, uint32_t(w.size() - strlSize - 4));
    }
    w.patch32(hdrlSize, uint32_t(w.size() - hdrlSize - 4));

    // The rest of the area up to the movi list.
    if (w.size() + 8 > kHeaderArea) return {};
    w.u32(kJunk);
    w.u32(uint32_t(kHeaderArea - w.size() - 4));
    w.zeros(kHeaderArea - w.size());

    w.u32(kList);
    w.u32(uint32_t(offset_ - kHeaderArea - 8));
    return std::move(w.bytes());
}

bool AviFileWriter::finish(bool replaceExisting) {
    if (!open_) return fail(errorCode_ ? errorCode_ : EBADF, error_.empty() ? "file is not open" : error_);
    open_ = false;
    for (const auto& s : streams_)
        if (s->format().empty()) {
            file_.discard();
            return fail(EINVAL, "a stream has no format");
        }
    ByteWriter idx;
    idx.u32(makeFourCC('i', 'd', 'x', '1'));
    idx.u32(uint32_t(16 * index_.size()));
    for (const IndexEntry& e : index_) {
        idx.u32(e.id);
        idx.u32(e.flags);
        idx.u32(e.offset);
        idx.u32(e.size);
    }
    std::vector<uint8_t> head = buildHeaderArea();
    if (head.size() != kHeaderArea + 8) {
        file_.discard();
        return fail(EINVAL, "headers do not fit their reserved area");
    }
    if (!file_.write(idx.bytes().data(), idx.size()) || !file_.writeAt(0, head.data(), head.size()) ||
        !(replaceExisting ? file_.commit() : file_.commitWithoutReplacing())) {
        int code = errno ? errno : EIO;
        fail(code, file_.error());
        file_.discard();
        return false;
    }
    return true;
}

void AviFileWriter::discard() {
    open_ = false;
    file_.discard();
}

}  // namespace platform::avi
