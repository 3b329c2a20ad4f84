#pragma once
// Writes one RIFF AVI file: the header area is reserved up front and filled in by finish(), the
// movi list is streamed to disk as samples arrive, and an idx1 index closes the file. The bytes go
// to a temporary beside the target, which replaces the target only when finish() succeeds.

#include "platform/avi/riff_format.h"
#include "platform/system/file_util.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::avi {

class AviFileWriter;

// One stream of an open AVI file. Owned by its file; valid until the file is destroyed.
class AviStream {
public:
    // Sets (or, before the first sample, replaces) the stream's format record.
    bool setFormat(const void* data, size_t size);
    // Appends one chunk holding `samples` samples. Writes are sequential: `position` must be the
    // number of samples written so far.
    bool write(uint32_t position, const void* data, size_t size, uint32_t samples, uint32_t flags);

    int index() const { return index_; }
    uint32_t length() const { return length_; }
    const StreamHeader& header() const { return header_; }
    const std::vector<uint8_t>& format() const { return format_; }

private:
    friend class AviFileWriter;
    AviStream(AviFileWriter& file, int index, const StreamHeader& header)
        : file_(file), index_(index), header_(header) {}

    AviFileWriter& file_;
    int index_;
    StreamHeader header_;
    std::vector<uint8_t> format_;
    uint32_t length_ = 0;
    uint32_t chunks_ = 0;
    uint32_t largestChunk_ = 0;
};

class AviFileWriter {
public:
    // Everything a reader takes as a signed 32-bit size stays below 2 GiB.
    static constexpr uint64_t kDefaultSizeLimit = 0x7FFFFFFF;
    static constexpr int kMaxStreams = 4;
    static constexpr size_t kMaxFormatSize = 256;

    // Opens a new, empty AVI file that will appear as `target` once finished.
    explicit AviFileWriter(std::filesystem::path target);
    ~AviFileWriter();
    AviFileWriter(const AviFileWriter&) = delete;
    AviFileWriter& operator=(const AviFileWriter&) = delete;

    bool isOpen() const { return open_; }
    const std::filesystem::path& target() const { return file_.target(); }

    // Adds a stream; nullptr on failure. Streams may be added after samples of others were written.
    AviStream* createStream(const StreamHeader& header);
    AviStream* stream(int index) const;
    int streamCount() const { return int(streams_.size()); }

    // Writes the index and the headers and renames the file into place. After this (successful or
    // not) the file is closed. With `replaceExisting` false an existing file of the target's name
    // is kept and this file dropped (the result is then false with EEXIST).
    bool finish(bool replaceExisting = true);
    // Drops the file; the target is left as it was.
    void discard();

    // The largest size the finished file may reach; a sample that would pass it is refused.
    void setSizeLimit(uint64_t bytes) { sizeLimit_ = bytes; }
    // Bytes the file will have once finished with what was written so far.
    uint64_t projectedSize() const;
    // Bytes a finished file takes for `chunks` samples holding `dataBytes` in all (each chunk's
    // pad byte counted in), with its headers and index.
    static uint64_t finishedSize(uint64_t chunks, uint64_t dataBytes);

    const std::string& error() const { return error_; }
    // errno-style code of the last failure (0 when none).
    int errorCode() const { return errorCode_; }

private:
    friend class AviStream;
    bool fail(int code, std::string text);
    bool writeChunk(AviStream& s, const void* data, size_t size, uint32_t samples, uint32_t flags);
    std::vector<uint8_t> buildHeaderArea() const;

    struct IndexEntry {
        FourCC id;
        uint32_t flags;
        uint32_t offset;  // from the movi list's type field
        uint32_t size;
    };

    platform::system::AtomicFile file_;
    bool open_ = false;
    uint64_t offset_ = 0;       // bytes written so far
    uint64_t writtenBack_ = 0;  // bytes handed to the disk so far
    uint64_t sizeLimit_ = kDefaultSizeLimit;
    std::vector<std::unique_ptr<AviStream>> streams_;
    std::vector<IndexEntry> index_;
    std::string error_;
    int errorCode_ = 0;
};

// The chunk id of stream `index` for a stream of `type`: "00db" for video, "01wb" for audio.
FourCC chunkId(int index, FourCC type);

}  // namespace platform::avi
