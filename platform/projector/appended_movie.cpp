/*
 * Finds and reads a movie appended to a program file, and builds the trailer that marks one.
 * appendedMovieOffset checks the last eight bytes (magic, then length) against the file size and a
 * cap. readAppendedMovie opens the file, reads only that trailer, asks appendedMovieOffset where
 * the movie starts, then reads exactly that span. trailerFor writes the same little-endian layout
 * the reader expects.
 */
#include "platform/projector/appended_movie.h"
#include "platform/bytes/little_endian.h"
#include "platform/system/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::projector {

namespace {
using bytes::readU32;

using system::readExactAt;
}  // namespace

std::optional<uint64_t> appendedMovieOffset(std::span<const uint8_t> trailer, uint64_t fileSize, uint64_t maxMovieBytes,
                                            std::string* error) {
    auto fail = [&](const char* why) -> std::optional<uint64_t> {
        if (error) *error = why;
        return std::nullopt;
    };
    // fileSize is at least kTrailerSize past this check, so the subtractions below cannot wrap.
    if (trailer.size() != kTrailerSize || fileSize < kTrailerSize) return fail("no movie appended");
    if (readU32(trailer.data()) != kTrailerMagic) return fail("no movie appended");
    uint64_t length = readU32(trailer.data() + 4);
    if (length == 0) return fail("the appended movie is empty");
    if (length > fileSize - kTrailerSize) return fail("the appended movie is cut off");
    if (length > maxMovieBytes) return fail("the appended movie is too large");
    // For example, a 1000-byte file with length 200 gives offset 792, so the movie is bytes 792 to
    // 991.
    return fileSize - kTrailerSize - length;
}

std::optional<std::vector<uint8_t>> readAppendedMovie(const std::string& path, uint64_t maxMovieBytes,
                                                      std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> result;
    struct stat st {};
    uint8_t trailer[kTrailerSize];
    if (fstat(fd, &st) != 0 || st.st_size < off_t(kTrailerSize)) {
        if (error) *error = "no movie appended";
    } else if (!readExactAt(fd, uint64_t(st.st_size) - kTrailerSize, trailer, kTrailerSize)) {
        if (error) *error = "cannot read the trailer";
    } else if (auto offset = appendedMovieOffset(trailer, uint64_t(st.st_size), maxMovieBytes, error)) {
        // The offset was taken from this same size, so this count equals the trailer's length
        // field.
        std::vector<uint8_t> movie(size_t(uint64_t(st.st_size) - kTrailerSize - *offset));
        if (readExactAt(fd, *offset, movie.data(), movie.size())) result = std::move(movie);
        else if (error) *error = "cannot read the appended movie";
    }
    // Reached on every path after a successful open, so the descriptor is always closed; `error`
    // keeps the first reason set.
    close(fd);
    return result;
}

std::vector<uint8_t> trailerFor(uint32_t movieLength) {
    std::vector<uint8_t> t(kTrailerSize);
    for (int i = 0; i < 4; ++i) {
        // Byte i of each number holds bits 8i to 8i+7, low byte first, matching readU32.
        t[size_t(i)] = uint8_t(kTrailerMagic >> (8 * i));
        t[size_t(4 + i)] = uint8_t(movieLength >> (8 * i));
    }
    return t;
}

}  // namespace platform::projector
