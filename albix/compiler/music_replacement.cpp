#include "albix/compiler/music_replacement.h"
#include "albix/resources/messages.h"
#include "albix/startup/user_outputs.h"
#include "platform/bytes/little_endian.h"
#include "platform/mpeg_audio/frame_header.h"
#include "platform/swf/format/tag_reader.h"

#include "albix/compiler/encoder_progress.h"
#include "albix/compiler/mp3_frames.h"
#include "albix/compiler/sound_stream.h"
#include "platform/numeric/rounding.h"
#include "platform/swf/format/exports.h"
#include "platform/swf/format/file_tag_reader.h"
#include "platform/system/file_util.h"
#include "platform/system/input_file.h"
#include "platform/system/process.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace albix::compiler {

using resources::messageText;
namespace msg = resources::msg;

namespace fs = std::filesystem;
using platform::system::AtomicFile;

namespace {

constexpr uint16_t kSoundStreamBlock = 19;

// The job's context whose every pump also reads what a running child wrote.
class DecoderPolling final : public JobContext {
public:
    DecoderPolling(JobContext& inner, platform::system::ChildProcess& child) : inner_(inner), child_(child) {}
    int barValue() const override { return inner_.barValue(); }
    void setBarValue(int value) override { inner_.setBarValue(value); }
    void setBarTarget(int target) override { inner_.setBarTarget(target); }
    void pump() override {
        inner_.pump();
        (void)child_.running();
    }
    bool stopNow() const override { return inner_.stopNow(); }

private:
    JobContext& inner_;
    platform::system::ChildProcess& child_;
};

// Copies a file to a scratch name in the work folder: under a temporary name, renamed when
// complete. The kernel copies the bytes; scratch copies are not flushed to the disk.
bool copyScratch(const std::string& from, const std::string& to, std::string& error) {
    AtomicFile copy{fs::path(to)};
    if (copy.copyFrom(from) && copy.commit(AtomicFile::Flush::Skip)) return true;
    error = copy.error();
    return false;
}

// Keeps the movie as it is now under `to`. The movie is only ever replaced by renaming a new
// file over it, never written in place, so a second link to it keeps this version for good; across
// file systems (or where links are refused) the bytes are copied.
bool keepMovie(const std::string& from, const std::string& to, std::string& error) {
    if (AtomicFile{fs::path(to)}.commitLinkTo(from)) return true;
    return copyScratch(from, to, error);
}

// Appends [offset, offset + length) of `inFd` to `outFd` at its current position, in the
// kernel where it can, through a buffer where it cannot.
bool appendRange(int inFd, uint64_t offset, uint64_t length, int outFd) {
    off_t in = off_t(offset);
    bool kernel = true;
    while (length > 0) {
        if (kernel) {
            ssize_t n = ::copy_file_range(inFd, &in, outFd, nullptr, size_t(std::min<uint64_t>(length, 1u << 30)), 0);
            if (n > 0) {
                length -= uint64_t(n);
                continue;
            }
            if (n == 0) return false;  // the input ended early
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            kernel = false;
        }
        uint8_t buf[64 * 1024];
        ssize_t n = ::pread(inFd, buf, size_t(std::min<uint64_t>(length, sizeof buf)), in);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(outFd, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        in += n;
        length -= uint64_t(n);
    }
    return true;
}

void removeQuietly(const std::string& path) {
    if (path.empty()) return;
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    if (!ec && (fs::is_regular_file(st) || fs::is_symlink(st))) fs::remove(path, ec);
}

// Temporary files of one replacement, removed however it ends.
struct Scratch {
    std::vector<std::string> paths;
    ~Scratch() {
        for (auto& p : paths) removeQuietly(p);
    }
};

std::string rateName(float kHz) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(kHz));
    return buf;
}

// A Layer III frame header with its sync bits: the encoder wrote real MP3.
bool looksLikeMp3(std::span<const uint8_t> d) {
    if (d.size() < 4) return false;
    const platform::mpeg_audio::MpegHeader h = platform::mpeg_audio::ReadHeaderFields(d.data());
    return h.sync != 0 && h.layerCode == 1 && h.version != platform::mpeg_audio::kVersionReserved;
}

}  // namespace

std::string lameRateText(float kHz) {
    // The rates a sound-stream head can announce that MP3 can carry.
    if (std::fabs(kHz - 11.025f) < 0.001f) return "11.025";
    if (std::fabs(kHz - 22.05f) < 0.001f) return "22.05";
    if (std::fabs(kHz - 44.1f) < 0.001f) return "44.1";
    return {};
}

std::vector<std::string> lameDecodeArguments(const std::string& mp3, const std::string& wav) {
    return {"--decode", mp3, wav};
}

std::vector<std::string> lameEncodeArguments(int16_t mode, float kHz, const std::string& wav, const std::string& mp3) {
    return {"-m", mode == 1 ? "s" : "m", "--resample", lameRateText(kHz), wav, mp3};
}

void appendSoundStreamBlock(std::vector<uint8_t>& out, uint16_t oldHeader, uint16_t sampleCount,
                            std::span<const uint8_t> frames) {
    const uint64_t body = uint64_t(frames.size()) + 4;
    platform::swf::writeTagHeader(out, uint16_t(oldHeader >> 6), uint32_t(body));
    platform::bytes::appendU16(out, sampleCount);
    platform::bytes::appendU16(out, 0);
    out.insert(out.end(), frames.begin(), frames.end());
}

std::optional<std::vector<MusicSlice>> distributeMusic(std::span<const uint8_t> music,
                                                       const std::vector<int32_t>& framesPerBlock, std::string* error) {
    std::vector<MusicSlice> slices;
    slices.reserve(framesPerBlock.size());
    uint64_t m = 0;
    // A measured run counts only when its frames lie wholly inside the music.
    auto measure = [&](uint64_t from, int32_t count) -> int64_t {
        int64_t f = GetMp3FramesLength(music, int64_t(from) + 1, count);
        if (f < 0 || from + uint64_t(f) > music.size()) return -1;
        return f;
    };
    for (size_t k = 0; k < framesPerBlock.size(); ++k) {
        int32_t count = framesPerBlock[k];
        if (count <= 0) {
            slices.push_back({m, 0});
            continue;
        }
        int64_t f = measure(m, count);
        if (f < 0) {
            m = 0;
            f = measure(0, count);
        }
        if (f < 0) {
            if (error) {
                *error = messageText(msg::kMusicTooShort, {std::to_string(count), std::to_string(k + 1)});
            }
            return std::nullopt;
        }
        slices.push_back({m, uint64_t(f)});
        m += uint64_t(f);
    }
    return slices;
}

namespace {

// Writes the old movie to `out` with the music of each sound stream block replaced by its slice,
// and the new length in the head; the failure when one comes.
std::optional<JobResult> writeReplacedBlocks(platform::swf::MovieFile& old, const std::string& oldPath,
                                             const SoundStreamState& blocks, const std::vector<MusicSlice>& slices,
                                             std::span<const uint8_t> music, AtomicFile& out, JobContext& ctx) {
    struct Fd {
        int fd;
        ~Fd() {
            if (fd >= 0) ::close(fd);
        }
    } oldFd{::open(oldPath.c_str(), O_RDONLY | O_CLOEXEC)};
    if (oldFd.fd < 0) return JobResult::failed(messageText(msg::kMovieCannotBeRead) + oldPath);
    uint64_t written = 0;
    auto copyOld = [&](uint64_t from, uint64_t to) {
        if (to <= from) return true;
        if (!appendRange(oldFd.fd, from, to - from, out.fd())) return false;
        written += to - from;
        return true;
    };
    const size_t n = blocks.blockCount();
    const std::string damaged = messageText(msg::kSoundBlocksDamaged);
    uint64_t o = 0;  // zero-based: where copying from the old movie goes on
    std::vector<uint8_t> block;
    for (size_t k = 0; k < n; ++k) {
        const uint64_t p = blocks.blocks[k].position, s = blocks.blocks[k].size;
        ctx.pump();
        const uint64_t at = p - 1;
        if (at < o || at + s > old.size() || s < 2) return JobResult::failed(damaged);
        if (!copyOld(o, at)) return JobResult::failed(out.error().empty() ? damaged : out.error());
        uint8_t head[8] = {};
        size_t got = old.readSomeAt(at, head, size_t(std::min<uint64_t>(s, sizeof head)));
        uint16_t h = platform::bytes::readU16(head);
        if (got < 2 || (h >> 6) != kSoundStreamBlock) return JobResult::failed(damaged);
        size_t headerSize = (h & 0x3F) == 0x3F ? 6 : 2;
        if (got < headerSize) return JobResult::failed(damaged);
        uint16_t samples = 0;
        if (s >= headerSize + 2 && got >= headerSize + 2) samples = platform::bytes::readU16(&head[headerSize]);
        const MusicSlice& slice = slices[k];
        block.clear();
        appendSoundStreamBlock(block, h, samples, music.subspan(size_t(slice.offset), size_t(slice.length)));
        if (!out.write(block)) return JobResult::failed(out.error());
        written += block.size();
        o = at + s;
        int bar = n > 1 ? 70 + int(platform::numeric::roundHalfEven(25.0 * double(k) / double(n - 1))) : 95;
        ctx.setBarValue(bar);
    }
    ctx.setBarValue(96);
    if (!copyOld(o, old.size())) return JobResult::failed(out.error().empty() ? damaged : out.error());
    ctx.setBarValue(97);
    old.close();

    if (written > UINT32_MAX) return JobResult::failed(messageText(msg::kNewMovieTooLarge));
    uint8_t length[4];
    platform::bytes::writeU32(length, uint32_t(written));
    if (!out.writeAt(4, length, 4)) return JobResult::failed(out.error());
    return std::nullopt;
}

}  // namespace

JobResult ReplaceSwfMusic(startup::AlbumState& state, JobContext& ctx, const std::string& moviePath,
                          const std::string& musicPath, const MusicOptions& options) {
    std::error_code ec;
    if (!platform::system::regularFileExists(moviePath))
        return JobResult::failed(messageText(msg::kMovieNotFound) + moviePath);
    if (!platform::system::regularFileExists(musicPath))
        return JobResult::failed(messageText(msg::kMusicNotFound) + musicPath);
    const float rate = state.SwfMp3Rate;
    const std::string rateText = lameRateText(rate);
    if (rateText.empty()) {
        if (rate == 0) return JobResult::failed(messageText(msg::kNoSoundFormat));
        return JobResult::failed(messageText(msg::kTemplateRateInvalid, {rateName(rate)}));
    }
    if (state.MovieCopyName.empty() || state.TempMp3Name.empty() || state.WorkFolder.empty())
        return JobResult::failed(messageText(msg::kWorkFolderNotReady));
    auto lame = platform::system::findProgram(options.lameProgram);
    if (!lame) return JobResult::failed(messageText(msg::kEncoderMissing) + options.lameProgram);

    ctx.setBarValue(0);
    ctx.setBarTarget(5);
    if (options.releaseMovie) options.releaseMovie(moviePath);

    // The decoding needs nothing of the movie: it runs while the movie is copied and walked.
    std::string error;
    Scratch scratch;
    auto wav = platform::system::reserveUniqueName(state.WorkFolder, "if", ".wav", &error);
    if (!wav) return JobResult::failed(error);
    scratch.paths.push_back(wav->string());
    auto copy = platform::system::reserveUniqueName(state.WorkFolder, "if", ".mp3", &error);
    if (!copy) return JobResult::failed(error);
    scratch.paths.push_back(copy->string());
    // The encoder reads a copy in the work folder, never the user's file.
    if (!copyScratch(musicPath, copy->string(), error))
        return JobResult::failed(messageText(msg::kMusicNotCopied) + error);
    ctx.pump();
    // The bar follows the codec's own frame count through its two runs (the decoding once the
    // movie is walked, from 35 to 50; the encoding from 50 to 70): with long music each run takes
    // many seconds. A codec that prints no count leaves the bar to climb by itself.
    bool followDecoding = false;
    double decodedShare = 0;
    auto follow = [&ctx](int from, int to, double share, bool& following) {
        const int bar = from + int(platform::numeric::roundHalfEven(double(to - from) * share));
        if (!following) ctx.setBarTarget(std::max(bar, ctx.barValue()));  // its own climb ends
        following = true;
        if (bar <= ctx.barValue()) return;
        ctx.setBarTarget(bar);
        ctx.setBarValue(bar);
    };
    bool decodingFollowed = false, encodingFollowed = false;
    EncoderProgress decoding([&](double share) {
        decodedShare = share;
        if (followDecoding) follow(35, 50, share, decodingFollowed);
    });
    platform::system::ProcessOptions decoderOptions;
    decoderOptions.errorText = [&decoding](std::string_view text) { decoding.feed(text); };
    platform::system::ChildProcess decoder;  // ended by its destructor on every early return
    if (!decoder.start(lame->string(), lameDecodeArguments(copy->string(), wav->string()), decoderOptions))
        return JobResult::failed(messageText(msg::kEncoderCannotDecode, {decoder.error()}));
    // Its output is read while the movie is walked too, so it never waits on a full pipe.
    DecoderPolling walkCtx(ctx, decoder);

    // The movie as it was, kept while the program runs; the movie itself is not touched until
    // the new one is complete.
    if (!keepMovie(moviePath, state.MovieCopyName, error))
        return JobResult::failed(messageText(msg::kMovieNotCopied) + error);

    SoundStreamState blocks;
    if (!ReadSwfSoundBlocks(state.MovieCopyName, state.TempMp3Name, false, 5, 30, blocks, walkCtx)) {
        if (ctx.stopNow()) return JobResult::cancelled();
        return JobResult::failed(messageText(msg::kMovieNotUncompressed));
    }
    state.Mp3Framecount = blockFramecounts(blocks.blocks);
    state.Postion = blockPostions(blocks.blocks);
    const size_t n = blocks.blockCount();
    if (n == 0) return JobResult::failed(messageText(msg::kNoSoundStream));
    if (blocks.streamCompression != kSoundCompressionMp3) return JobResult::failed(messageText(msg::kSoundNotMp3));
    if (blocks.SwfMp3Rate != 0 && lameRateText(blocks.SwfMp3Rate) != rateText)
        return JobResult::failed(messageText(msg::kMovieRateDiffers, {rateName(blocks.SwfMp3Rate), rateText}));

    ctx.setBarTarget(50);
    followDecoding = true;
    if (decodedShare > 0) follow(35, 50, decodedShare, decodingFollowed);
    auto failedRun = [](int what, const std::string& why) { return JobResult::failed(messageText(what, {why})); };
    auto exitStatus = [](int code) { return messageText(msg::kExitStatus, {std::to_string(code)}); };
    while (decoder.running()) {
        ctx.pump();
        if (ctx.stopNow()) {
            decoder.terminate();
            return JobResult::cancelled();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!decoder.exitedNormally()) return failedRun(msg::kEncoderCannotDecode, messageText(msg::kEndedBySignal));
    if (decoder.exitCode() != 0) return failedRun(msg::kEncoderCannotDecode, exitStatus(decoder.exitCode()));
    if (fs::file_size(*wav, ec) <= 44 || ec) return JobResult::failed(messageText(msg::kDecodedNoSound));

    auto pump = [&] { ctx.pump(); };
    auto cancel = [&] { return ctx.stopNow(); };
    EncoderProgress encoding([&](double share) { follow(50, 70, share, encodingFollowed); });
    auto run = [&](const std::vector<std::string>& args, int what) -> std::optional<JobResult> {
        ctx.pump();
        platform::system::ProcessOptions encoderOptions;
        encoderOptions.errorText = [&encoding](std::string_view text) { encoding.feed(text); };
        auto r = platform::system::runAndWait(lame->string(), args, pump, cancel, std::chrono::milliseconds(10),
                                              encoderOptions);
        if (r.cancelled) return JobResult::cancelled();
        if (!r.succeeded()) return failedRun(what, !r.error.empty() ? r.error : exitStatus(r.exitCode));
        return std::nullopt;
    };

    ctx.setBarTarget(70);
    removeQuietly(state.TempMp3Name);
    scratch.paths.push_back(state.TempMp3Name);
    if (auto r = run(lameEncodeArguments(state.SwfMp3Mode, rate, wav->string(), state.TempMp3Name),
                     msg::kEncoderCannotEncode))
        return *r;
    removeQuietly(wav->string());

    auto musicBytes = platform::system::readFile(state.TempMp3Name, options.maxMusicBytes, &error);
    if (!musicBytes || musicBytes->empty())
        return JobResult::failed(messageText(msg::kEncoderWroteNothing) +
                                 (error.empty() ? std::string() : ": " + error));
    std::span<const uint8_t> music(reinterpret_cast<const uint8_t*>(musicBytes->data()), musicBytes->size());
    if (!looksLikeMp3(music) || FindMp3Framecount(music) < 1)
        return JobResult::failed(messageText(msg::kEncoderWroteNoFrames));
    int16_t bitrate = 0, stereo = 0;
    float musicRate = 0;
    ReadMp3Header(music, 1, bitrate, musicRate, stereo);
    if (lameRateText(musicRate) != rateText)
        return JobResult::failed(messageText(msg::kEncoderWrongRate, {rateName(musicRate), rateText}));

    std::vector<int32_t> framesPerBlock;
    for (const SoundBlock& entry : blocks.blocks) framesPerBlock.push_back(entry.frames);
    auto slices = distributeMusic(music, framesPerBlock, &error);
    if (!slices) return JobResult::failed(error);

    // The new movie, from the copy of the old one.
    platform::swf::MovieFile old;
    if (!old.open(state.MovieCopyName, false, &error))
        return JobResult::failed(messageText(msg::kMovieCannotBeRead) + error);
    startup::noteUserOutput(state.WorkFolder, moviePath);  // its temporary is swept if we are killed
    AtomicFile out(moviePath);
    if (!out.isOpen()) return JobResult::failed(out.error());
    if (auto r = writeReplacedBlocks(old, state.MovieCopyName, blocks, *slices, music, out, ctx)) return *r;
    ctx.setBarValue(99);
    // The head announces the channel mode the new music really has.
    {
        NullJobContext quiet;
        FnPutSwfmp3mode(out.tempPath().string(), stereo, quiet);
    }
    if (!out.commit()) return JobResult::failed(out.error());
    ctx.setBarValue(100);
    return JobResult::ok();
}

}  // namespace albix::compiler
