#pragma once
// The movie's streaming sound as the music steps see it: the format announced by its sound-stream
// head and the list of its sound-stream blocks. All three procedures walk an uncompressed movie
// file tag by tag through the shared reader; a compressed or foreign movie, or one whose length
// field is 0, is not walked. Positions in `Postion` count from 1.

#include "albix/compiler/job_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace albix::compiler {

// Stream compression codes of a sound-stream head (upper four bits of its stream-format byte).
constexpr uint8_t kSoundCompressionMp3 = 2;

// One sound-stream block as the walk found it.
struct SoundBlock {
    uint64_t position = 0;  // of the tag header, counted from 1
    uint64_t size = 0;      // the whole tag in bytes
    int32_t frames = 0;     // MP3 frames in its data
    bool operator==(const SoundBlock&) const = default;
};

// The movie's sound stream as one walk finds it.
struct SoundStreamState {
    std::vector<SoundBlock> blocks;
    // Rate and stereo flag of the first short-form sound-stream head, as FnREADSwfmp3RateType
    // reads them.
    float SwfMp3Rate = 0;    // kHz: 5.5, 11.025, 22.05, 44.1; 0 when the movie has no head
    int16_t SwfMp3Mode = 0;  // 0 mono, 1 stereo
    // Compression of the first sound-stream head ReadSwfSoundBlocks met (either tag form);
    // nullopt when it met none. The music step replaces only an MP3 stream.
    std::optional<uint8_t> streamCompression;

    size_t blockCount() const { return blocks.size(); }
};

// The album state's forms of a block list (Mp3Framecount and Postion): per block its frame count
// and "position,size", indices 0 to n for n blocks with element n 0 or empty; no elements at all
// when there are no blocks.
std::vector<int32_t> blockFramecounts(const std::vector<SoundBlock>& blocks);
std::vector<std::string> blockPostions(const std::vector<SoundBlock>& blocks);

// kHz of a head's rate code (bits 3-2 of the stream-format byte).
float swfStreamRateKhz(int rateCode);

// Rate and stereo flag of the first short-form sound-stream head (SoundStreamHead or
// SoundStreamHead2). Both outputs keep the caller's values when there is none. Sets the bar to 0
// and pumps once per tag.
void FnREADSwfmp3RateType(const std::string& Sfname, float& SourceRate, int16_t& mp3mode, JobContext& ctx);

// Writes the stereo flag (bit 0 of mp3mode) into that head's stream-format byte, in place; no
// other byte of the file changes, and nothing is written when the bit already has that value.
void FnPutSwfmp3mode(const std::string& Sfname, int16_t mp3mode, JobContext& ctx);

// Lists every sound-stream block, its position, size and frame count, and reads the stream's
// head, into `state` (the blocks, SwfMp3Rate, SwfMp3Mode and streamCompression). Deletes a file
// at `extractPath` first; with `extract` on, the blocks' MP3 data, in order, becomes that file
// (written under a temporary name and renamed at the end). The bar moves from barBase to
// barBase + barSpan. Returns true when the walk reached the movie's end; false when it did not
// start, the movie is damaged (a tag runs past its end), the extract file cannot be written, or
// the user cancelled; on false `state` is left as it was. Updating the music-length texts
// afterwards is the caller's.
bool ReadSwfSoundBlocks(const std::string& moviePath, const std::string& extractPath, bool extract, int barBase,
                        int barSpan, SoundStreamState& state, JobContext& ctx);

}  // namespace albix::compiler
