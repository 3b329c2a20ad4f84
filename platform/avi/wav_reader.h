#pragma once
// Reads the PCM audio of a RIFF WAVE file: the "fmt " record and the "data" chunk, with every
// chunk length checked against the file.

#include "platform/avi/riff_format.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace platform::avi {

// Random-access bytes: a file, or memory in tests and fuzzing.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `n` bytes at `offset`, or fails.
    virtual bool readAt(uint64_t offset, void* buffer, size_t n) = 0;
};

std::unique_ptr<ByteSource> openFileSource(const std::filesystem::path& path, std::string* error = nullptr);
std::unique_ptr<ByteSource> memorySource(std::span<const uint8_t> bytes);

class WavReader {
public:
    // Opens a WAV file; false (with error()) when it is missing or not PCM WAVE.
    bool open(const std::filesystem::path& path);
    bool open(std::unique_ptr<ByteSource> source);
    void close();
    bool isOpen() const { return source_ != nullptr; }

    // The format as a plain PCM record (an extensible PCM header is reduced to it).
    const PcmFormat& format() const { return format_; }
    // The audio as a stream: samples are blocks, rate ÷ scale = samples per second.
    StreamHeader streamHeader() const;
    // Whole blocks in the data chunk (clamped to the file).
    uint32_t length() const { return length_; }
    uint64_t dataOffset() const { return dataOffset_; }

    // Reads up to `blocks` blocks from block `start` into `buffer`; returns the blocks read (fewer
    // at the end of the data, 0 past it) or -1 on a read error or a buffer too small.
    int64_t read(uint32_t start, uint32_t blocks, void* buffer, size_t bufferSize);

    const std::string& error() const { return error_; }

private:
    bool fail(std::string text);
    bool parse();

    std::unique_ptr<ByteSource> source_;
    PcmFormat format_;
    uint64_t dataOffset_ = 0;
    uint32_t length_ = 0;
    std::string error_;
};

}  // namespace platform::avi
