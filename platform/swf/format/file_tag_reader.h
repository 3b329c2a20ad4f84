#pragma once
// Tag walks straight over a movie file, for readers that must not load a whole movie (sound
// extraction, the compiler's sound-stream passes). Headers are read with positioned reads, every
// length is checked against the file's size before anything is read or allocated, and bodies are
// read or copied on request in bounded pieces.

#include "platform/swf/format/tag_reader.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace platform::swf::format {

// A file opened for positioned reads (and, when asked, one-byte patches).
class MovieFile {
public:
    MovieFile() = default;
    ~MovieFile();
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Opens an existing regular file; `writable` also allows writeAt.
    bool open(const std::string& path, bool writable = false, std::string* error = nullptr);
    // Opens a movie for reading as its uncompressed image: a "FWS" file as it stands, a "CWS" or
    // "ZWS" file decompressed (an image of at most maxImageBytes) into memory of its own, so that
    // walks over it read what a "FWS" file would hold. Sizes and offsets are then the image's.
    bool openImage(const std::string& path, size_t maxImageBytes, std::string* error = nullptr);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }

    // Reads exactly `n` bytes at `offset`; false when fewer are there or on an I/O error.
    bool readAt(uint64_t offset, void* out, size_t n) const;
    // Reads up to `n` bytes at `offset`; returns how many were read (0 at or past the end).
    size_t readSomeAt(uint64_t offset, void* out, size_t n) const;
    // Writes `n` bytes at `offset` inside the file (never grows it) and flushes them.
    bool writeAt(uint64_t offset, const void* data, size_t n);

    // Hands [offset, offset + length) to `sink` in pieces of at most `chunk` bytes. Stops with
    // false when the range runs past the end, a read fails or the sink returns false.
    bool copyRange(uint64_t offset, uint64_t length, const std::function<bool(std::span<const uint8_t>)>& sink,
                   size_t chunk = 64 * 1024) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The file counterpart of TagReader: the same rules (a tag that runs past the end of the file is
// an error, the walk always moves forward, an End tag is returned once and ends the walk, running
// out exactly at a tag boundary is a movie without End), but bodies stay in the file.
class FileTagReader {
public:
    FileTagReader(const MovieFile& file, uint64_t start) : file_(file), pos_(start) {}

    // Reads the next tag header into `out` (body left empty). Same results as TagReader::next.
    bool next(Tag& out);

    uint64_t pos() const { return pos_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    bool finished() const { return done_ && error_.empty(); }

private:
    const MovieFile& file_;
    uint64_t pos_;
    bool done_ = false;
    std::string error_;
};

}  // namespace platform::swf::format

// The names the movie model and its users say as platform::swf names (see exports.h).
namespace platform::swf {

using format::FileTagReader;
using format::MovieFile;

}  // namespace platform::swf
