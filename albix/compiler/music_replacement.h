#pragma once
// Putting a chosen MP3 into a movie in place of its own streaming music. The music is decoded and
// re-encoded by the outside LAME program to the stream format of the last template opened; then
// every sound-stream block keeps its place, its sample count and its number of MP3 frames and
// carries the next frames of the new music. Nothing else of the movie changes but its length
// field and the stereo bit of its sound-stream head.

#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/startup/album_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace albix::compiler {

struct MusicOptions {
    // The LAME program: a path, or a bare name looked up on PATH.
    std::string lameProgram = "lame";
    // Lets the preview drop the movie at this path before it is replaced (may be empty).
    std::function<void(const std::string& path)> releaseMovie;
    // Largest re-encoded music taken into memory.
    uint64_t maxMusicBytes = 512ull << 20;
};

// Replaces the music of `moviePath` with `musicPath`, re-encoded to state.SwfMp3Rate and
// state.SwfMp3Mode. The movie as it was is copied (never moved) to state.MovieCopyName first; the
// new movie is written beside the old one under a temporary name and renamed over it only when
// complete, so every failure and a cancel leave the movie as it was. state.Mp3Framecount and
// state.Postion receive the block list of the movie before the replacement.
JobResult ReplaceSwfMusic(startup::AlbumState& state, JobContext& ctx, const std::string& moviePath,
                          const std::string& musicPath, const MusicOptions& options = {});

// The rate argument of the re-encoding: "11.025", "22.05" or "44.1"; empty for a rate the
// encoder cannot produce (5.5 kHz lies below what MP3 allows) or none at all.
std::string lameRateText(float kHz);
// The two command lines, without the program itself.
std::vector<std::string> lameDecodeArguments(const std::string& mp3, const std::string& wav);
std::vector<std::string> lameEncodeArguments(int16_t mode, float kHz, const std::string& wav, const std::string& mp3);

// A rewritten sound-stream block: the old header's tag-code bits (`oldHeader` & 0xFFC0) with the
// new body length (short form up to 62 bytes, the long form above), the sample count, a seek of
// 0, then `frames`.
void appendSoundStreamBlock(std::vector<uint8_t>& out, uint16_t oldHeader, uint16_t sampleCount,
                            std::span<const uint8_t> frames);

// Where each block's new frames lie in the music: block k takes framesPerBlock[k] frames from
// where block k - 1 ended; a block the rest of the music cannot fill starts it again from its
// first frame. nullopt (and `error`) when even the whole music cannot fill a block.
struct MusicSlice {
    uint64_t offset = 0;  // zero-based
    uint64_t length = 0;
};
std::optional<std::vector<MusicSlice>> distributeMusic(std::span<const uint8_t> music,
                                                       const std::vector<int32_t>& framesPerBlock,
                                                       std::string* error = nullptr);

}  // namespace albix::compiler
