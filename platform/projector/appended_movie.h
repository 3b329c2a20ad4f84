#pragma once
// A self-running album is this program with a movie appended and an eight-byte trailer at the
// very end: the number 0xFA123456, then the movie's length M, both little-endian 32-bit. The movie
// is the M bytes just before the trailer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::projector {

constexpr uint32_t kTrailerMagic = 0xFA123456u;
constexpr size_t kTrailerSize = 8;

// Where the appended movie lies in a file of `fileSize` bytes whose last eight bytes are
// `trailer`: its offset, or nullopt (and `error`) when there is no valid trailer.
std::optional<uint64_t> appendedMovieOffset(std::span<const uint8_t> trailer, uint64_t fileSize, uint64_t maxMovieBytes,
                                            std::string* error = nullptr);

// Reads the movie appended to the file at `path` (only the tail of the file is read).
std::optional<std::vector<uint8_t>> readAppendedMovie(const std::string& path, uint64_t maxMovieBytes,
                                                      std::string* error = nullptr);

// The trailer for a movie of `movieLength` bytes.
std::vector<uint8_t> trailerFor(uint32_t movieLength);

}  // namespace platform::projector
