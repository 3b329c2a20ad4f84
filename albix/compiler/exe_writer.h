#pragma once
// The self-running album: the projector program, the movie byte for byte, then an eight-byte
// trailer: the number 0xFA123456 and the movie's length M, both 32-bit little-endian. The
// projector finds its movie from the trailer at the end of its own file.

#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/resources/string_table.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/album_state.h"

#include <cstdint>
#include <string>

namespace albix::compiler {

inline constexpr uint32_t kExeTrailerMagic = 0xFA123456u;
// The message for a movie that no longer exists.
inline std::string missingMovieMessage() {
    return std::string(albix::resources::stringTableEntry(albix::resources::text::kMissingMovie).value_or(""));
}

// Writes state.MExeName from `projectorPath` and state.MoiveName. Everything is checked before
// anything is written: the movie must exist, hold an SWF header and not be empty, and must not be
// the output itself. The program appears under its name only when complete (written beside it
// and renamed), executable; an earlier file of that name stays as it was after any failure.
JobResult MakeExe(const startup::AlbumState& state, JobContext& ctx, const std::string& projectorPath);

}  // namespace albix::compiler
