#pragma once
// Walks a RIFF AVI file on its own terms (no code shared with the writer) and lists every
// inconsistency it finds: chunk sizes, padding, headers, and each idx1 entry against movi.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support::riff {

std::string fourccText(uint32_t id);

struct MoviChunk {
    uint32_t id = 0;
    uint64_t dataOffset = 0;  // absolute offset of the chunk's data
    uint32_t size = 0;
};

struct Stream {
    // strh fields
    uint32_t type = 0, handler = 0, flags = 0, initialFrames = 0, scale = 0, rate = 0, start = 0, length = 0,
             suggestedBufferSize = 0, quality = 0, sampleSize = 0;
    int16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    std::vector<uint8_t> format;  // strf
    std::vector<MoviChunk> chunks;
    uint64_t bytes = 0;
};

struct IndexEntry {
    uint32_t id = 0, flags = 0, offset = 0, size = 0;
};

struct AviFile {
    std::vector<std::string> problems;  // empty for a sound file
    uint32_t usPerFrame = 0, maxBytesPerSec = 0, flags = 0, totalFrames = 0, streamCount = 0, suggestedBufferSize = 0,
             width = 0, height = 0;
    std::vector<Stream> streams;
    std::vector<MoviChunk> movi;  // in file order
    std::vector<IndexEntry> index;
    uint64_t fileSize = 0;
};

AviFile walkAvi(const std::filesystem::path& path);

// The data of every chunk of stream `n`, concatenated in order.
std::vector<uint8_t> streamData(const std::filesystem::path& path, const AviFile& avi, size_t n);

}  // namespace test_support::riff
