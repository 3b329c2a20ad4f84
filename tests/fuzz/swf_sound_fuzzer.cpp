// Drives the shared tag reader, the compiler's sound-stream and MP3 frame procedures and the
// converter's header reader and sound extraction over arbitrary bytes. Each input is tried as it
// is and behind a valid movie header (with a matching length), so the tag walks get exercised
// and not only the header checks.

#include "albix/compiler/mp3_frames.h"
#include "albix/compiler/sound_stream.h"
#include "platform/swf/format/file_tag_reader.h"
#include "platform/swf/format/tag_reader.h"
#include "platform/system/file_util.h"
#include "reelcast/swf_file.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string& workDir() {
    static const std::string dir = [] {
        // Memory-backed when the machine has it: every output is flushed to disk on commit.
        if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
        return test_support::freshDir("swf-sound").string();
    }();
    return dir;
}

void memoryWalk(std::span<const uint8_t> data) {
    auto h = platform::swf::readHeader(data);
    if (!h) return;
    platform::swf::TagReader r(data, h->firstTagOffset);
    platform::swf::Tag t;
    size_t steps = 0;
    while (r.next(t)) {
        if (++steps > data.size()) std::abort();  // every tag takes at least two bytes
    }
    if (h->signature != platform::swf::Signature::Plain) platform::swf::inflateMovie(data, 1 << 20);
}

void fileProcedures(std::span<const uint8_t> data) {
    const std::string& dir = workDir();
    std::string movie = dir + "/movie.swf";
    std::string out = dir + "/out";
    if (!swfbuild::writeBytes(movie, data)) std::abort();

    albix::compiler::NullJobContext ctx;
    float rate = 0;
    int16_t mode = 0;
    albix::compiler::FnREADSwfmp3RateType(movie, rate, mode, ctx);
    albix::compiler::SoundStreamState state;
    if (albix::compiler::ReadSwfSoundBlocks(movie, dir + "/extract.mp3", true, 5, 30, state, ctx)) {
        // Each block lies after the one before it, past the header.
        uint64_t end = 0;
        for (const auto& block : state.blocks) {
            if (block.position <= end || block.size < 2 || block.frames < 0) std::abort();
            end = block.position + block.size - 1;
        }
        if (state.SwfMp3Rate != rate || state.SwfMp3Mode != mode) std::abort();
    }
    albix::compiler::FnPutSwfmp3mode(movie, 1, ctx);
    if (std::filesystem::file_size(movie) != data.size()) std::abort();  // only ever one byte changes

    reelcast::TSWFFile job;
    bool ok = job.ReadHeader(movie);
    if (!ok) {
        // Walk anyway from where the header says the tags start.
        auto h = platform::swf::readHeader(data);
        if (!h) return;
        job.FirstTagOffset = int32_t(h->firstTagOffset);
    }
    job.ExtractEventSounds(out);
    std::string name;
    job.ExtractStreamSound(out, name);
    platform::system::removeTreeNoFollow(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);

    memoryWalk(input);
    int32_t frames = albix::compiler::FindMp3Framecount(input);
    if (frames < 0) std::abort();
    albix::compiler::GetMp3FramesLength(input, 1, 1000);
    if (size > 2) albix::compiler::GetMp3FramesLength(input, 1 + data[0], data[1]);
    int16_t bitrate = 0, stereo = 0;
    float rate = 0;
    albix::compiler::ReadMp3Header(input, 1, bitrate, rate, stereo);

    fileProcedures(input);

    swfbuild::MovieBuilder w;
    w.raw(input);
    auto framed = w.bytes();
    memoryWalk(framed);
    fileProcedures(framed);
    return 0;
}
