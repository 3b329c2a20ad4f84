#include "albix/compiler/sound_stream.h"

#include "albix/compiler/mp3_frames.h"
#include "platform/numeric/rounding.h"
#include "platform/swf/format/exports.h"
#include "platform/swf/format/file_tag_reader.h"
#include "platform/swf/model/movie.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace albix::compiler {

namespace swf = platform::swf;

namespace {

// Opens the movie and finds its first tag; false for anything the walk must not start on.
// `unpack`: a compressed movie is read as the plain image it unpacks to (never for writing).
bool openMovie(const std::string& path, bool writable, swf::MovieFile& file, uint64_t& firstTag, bool unpack = false) {
    if (!platform::system::regularFileExists(path)) return false;
    if (unpack && !writable ? !file.openImage(path, swf::Limits{}.maxMovieBytes) : !file.open(path, writable))
        return false;
    // Signature, length, the widest frame size and the rate and count words.
    uint8_t head[8 + 17 + 4] = {};
    size_t got = file.readSomeAt(0, head, sizeof head);
    auto h = swf::readHeader(std::span<const uint8_t>(head, got));
    if (!h || h->signature != swf::Signature::Plain || h->fileLength == 0) return false;
    firstTag = h->firstTagOffset;
    return true;
}

bool isStreamHead(const swf::Tag& t) {
    return t.code == swf::tag::SoundStreamHead || t.code == swf::tag::SoundStreamHead2;
}

// Finds the first short-form head with its two format bytes; returns the offset of the
// stream-format byte.
std::optional<uint64_t> findHead(const swf::MovieFile& file, uint64_t firstTag, JobContext& ctx, uint8_t& format) {
    swf::FileTagReader reader(file, firstTag);
    swf::Tag t;
    for (;;) {
        ctx.pump();
        if (!reader.next(t) || t.code == swf::tag::End) return std::nullopt;
        // A long-form head is passed over like any other tag; one without its two bytes too.
        if (!isStreamHead(t) || t.longForm || t.length < 2) continue;
        uint8_t bytes[2];
        if (!file.readAt(t.bodyOffset, bytes, 2)) return std::nullopt;
        format = bytes[1];
        return t.bodyOffset + 1;
    }
}

}  // namespace

float swfStreamRateKhz(int rateCode) {
    switch (rateCode & 3) {
    case 0: return 5.5f;
    case 1: return 11.025f;
    case 2: return 22.05f;
    default: return 44.1f;
    }
}

std::vector<int32_t> blockFramecounts(const std::vector<SoundBlock>& blocks) {
    std::vector<int32_t> out;
    for (const SoundBlock& b : blocks) out.push_back(b.frames);
    if (!out.empty()) out.push_back(0);
    return out;
}

std::vector<std::string> blockPostions(const std::vector<SoundBlock>& blocks) {
    std::vector<std::string> out;
    for (const SoundBlock& b : blocks) out.push_back(std::to_string(b.position) + "," + std::to_string(b.size));
    if (!out.empty()) out.emplace_back();
    return out;
}

void FnREADSwfmp3RateType(const std::string& Sfname, float& SourceRate, int16_t& mp3mode, JobContext& ctx) {
    ctx.setBarValue(0);
    swf::MovieFile file;
    uint64_t firstTag = 0;
    // A template's preview may be compressed; its sound format is read from what it unpacks to.
    if (!openMovie(Sfname, false, file, firstTag, true)) return;
    uint8_t format = 0;
    if (!findHead(file, firstTag, ctx, format)) return;
    SourceRate = swfStreamRateKhz((format >> 2) & 3);
    mp3mode = int16_t(format & 1);
}

void FnPutSwfmp3mode(const std::string& Sfname, int16_t mp3mode, JobContext& ctx) {
    ctx.setBarValue(0);
    swf::MovieFile file;
    uint64_t firstTag = 0;
    if (!openMovie(Sfname, true, file, firstTag)) return;
    uint8_t format = 0;
    auto at = findHead(file, firstTag, ctx, format);
    if (!at) return;
    uint8_t patched = uint8_t((format & 0xFE) | (mp3mode & 1));
    // One byte inside the file: it cannot be torn, so the patch goes in place.
    if (patched != format) file.writeAt(*at, &patched, 1);
}

bool ReadSwfSoundBlocks(const std::string& moviePath, const std::string& extractPath, bool extract, int barBase,
                        int barSpan, SoundStreamState& state, JobContext& ctx) {
    ctx.setBarValue(0);
    if (extract && extractPath.empty()) return false;
    if (!extractPath.empty()) {
        std::error_code ec;
        auto st = std::filesystem::symlink_status(extractPath, ec);
        // A link is removed itself, never its target; a folder is left alone.
        if (!ec && (std::filesystem::is_regular_file(st) || std::filesystem::is_symlink(st)))
            std::filesystem::remove(extractPath, ec);
    }
    swf::MovieFile file;
    uint64_t firstTag = 0;
    if (!openMovie(moviePath, false, file, firstTag)) return false;

    std::unique_ptr<platform::system::AtomicFile> out;
    if (extract) {
        out = std::make_unique<platform::system::AtomicFile>(extractPath);
        if (!out->isOpen()) return false;
    }

    std::vector<SoundBlock> blocks;
    std::optional<uint8_t> compression, shortHead;
    const double size = double(file.size());

    swf::FileTagReader reader(file, firstTag);
    swf::Tag t;
    for (;;) {
        ctx.pump();
        if (ctx.stopNow()) return false;  // the AtomicFile drops the partial extract
        if (!reader.next(t)) break;
        if (t.code == swf::tag::End) break;
        if (isStreamHead(t) && (!compression || (!shortHead && !t.longForm)) && t.length >= 2) {
            uint8_t bytes[2];
            if (!file.readAt(t.bodyOffset, bytes, 2)) return false;
            if (!compression) compression = uint8_t(bytes[1] >> 4);
            if (!shortHead && !t.longForm) shortHead = bytes[1];
        } else if (t.code == swf::tag::SoundStreamBlock) {
            int32_t count = 0;
            if (t.length > 4) {
                uint64_t data = t.bodyOffset + 4, len = t.length - 4;
                count = mp3::countFrames(file, data, len);
                if (out && !file.copyRange(data, len, [&](std::span<const uint8_t> b) { return out->write(b); }))
                    return false;
            }
            // A block shorter than its 4-byte prefix holds no frames and is stepped by its real size.
            blocks.push_back({t.offset + 1, t.end() - t.offset, count});
        }
        double p = double(reader.pos() + 1);
        ctx.setBarValue(barBase + int(platform::numeric::roundHalfEven(p / size * barSpan)));
    }
    if (reader.failed()) return false;
    if (out && !out->commit()) return false;

    state.blocks = std::move(blocks);
    state.SwfMp3Rate = shortHead ? swfStreamRateKhz((*shortHead >> 2) & 3) : 0;
    state.SwfMp3Mode = shortHead ? int16_t(*shortHead & 1) : 0;
    state.streamCompression = compression;
    return true;
}

}  // namespace albix::compiler
