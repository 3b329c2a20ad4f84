/*
 * Builds a template SWF from a MoviePlan. It checks the counts, has the external lame program turn
 * a generated tone into MP3, and keeps only whole MP3 frames. It then writes one JPEG bitmap and
 * one rectangle shape per slot, recording where each placeholder JPEG starts. Each frame places
 * the current slot's shape with a drift and fade, and adds a stream block once the sound's sample
 * clock is due. cutAtSlots later splits the finished movie at the recorded positions.
 */
#include "template_movie.h"

#include "albix/compiler/mp3_frames.h"
#include "platform/avi/riff_format.h"
#include "platform/bytes/little_endian.h"
#include "platform/swf/format/exports.h"
#include "platform/swf/format/writer.h"
#include "platform/system/file_util.h"
#include "platform/system/process.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace template_movie {

namespace {

using Bytes = std::vector<uint8_t>;

namespace fmt = platform::swf;

using platform::bytes::appendU16;

// The offset that m.tag returns is discarded here; only the DefineBitsJPEG2 call needs it.
void tag(fmt::MovieWriter& m, uint16_t code, const Bytes& body, bool forceLong = false) {
    m.tag(code, body, forceLong);
}

// Moves to (tx, ty) and multiplies the alpha by alpha256 / 256; first places `characterId`.
Bytes placeObject(bool first, uint16_t depth, uint16_t characterId, int32_t tx, int32_t ty, int32_t alpha256) {
    fmt::PlaceOp op;
    op.depth = depth;
    // The first frame of a slot puts the character at `depth`, and later frames only move and fade
    // the one already there.
    op.move = !first;
    if (first) op.characterId = characterId;
    op.matrix = fmt::Matrix{1, 0, 0, 1, double(tx), double(ty)};
    fmt::ColorTransform fade;
    fade.ma = int16_t(alpha256);
    op.colorTransform = fade;
    fmt::PlaceEncoding encoding;
    // Only the multiply terms of the colour transform are encoded.
    encoding.cxform = {.add = false, .multiply = true};
    encoding.minTranslateBits = 1;
    return fmt::placeObjectBody(op, 2, encoding);
}

Bytes wavTone(int rate, int channels, double seconds) {
    // At least one sample frame is written. For example, 22050 Hz for 2 s gives 44100 frames,
    // which is 88200 data bytes in mono.
    const uint32_t frames = uint32_t(std::max(1.0, seconds * rate));
    const uint32_t dataBytes = frames * uint32_t(channels) * 2;
    Bytes w = platform::avi::wavHeader(platform::avi::pcmFormat(uint16_t(channels), uint32_t(rate), 16), dataBytes);
    w.reserve(w.size() + dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        // A soft chord that changes pitch each second, so the stream is not one flat tone.
        double f = 330.0 * (1.0 + 0.25 * (int(t) % 3));
        double v = 0.3 * std::sin(2 * M_PI * f * t) + 0.15 * std::sin(2 * M_PI * f * 1.5 * t);
        for (int c = 0; c < channels; ++c) {
            double s = c == 0 ? v : 0.3 * std::sin(2 * M_PI * f * 1.25 * t);
            // Peaks stay within ±0.45, so the rounded value fits int16. The uint16 cast keeps its
            // two's-complement bits.
            appendU16(w, uint32_t(uint16_t(int16_t(std::lround(s * 32767)))));
        }
    }
    return w;
}

// Codes other than 1 and 2 mean 44.1 kHz; generateTemplateMovie rejects codes outside 1 to 3
// before this is reached.
int rateHz(int code) { return code == 1 ? 11025 : code == 2 ? 22050 : 44100; }
const char* rateText(int code) { return code == 1 ? "11.025" : code == 2 ? "22.05" : "44.1"; }

std::optional<Bytes> encodeTone(const MoviePlan& plan, double seconds, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Bytes> {
        if (error) *error = why;
        return std::nullopt;
    };
    auto root = platform::system::privateTempRoot("albix-template", error);
    if (!root) return std::nullopt;
    std::string pattern = (*root / "toneXXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkdtemp rewrites the XXXXXX in place, so it needs the writable, nul-terminated copy in
    // `buf`.
    if (!::mkdtemp(buf.data())) return fail("cannot make a temporary folder in " + root->string());
    std::filesystem::path dir(buf.data());
    // Cleanup removes the folder on every return path, including when lame fails or writes
    // nothing.
    struct Cleanup {
        std::filesystem::path d;
        ~Cleanup() { platform::system::removeTreeNoFollow(d); }
    } cleanup{dir};
    const int channels = plan.stereo ? 2 : 1;
    const int hz = rateHz(plan.rateCode);
    std::string wav = (dir / "tone.wav").string(), mp3 = (dir / "tone.mp3").string();
    if (!platform::system::writeFileAtomic(wav, wavTone(hz, channels, seconds), error)) return std::nullopt;
    // 44.1 kHz uses 96 kbps for stereo and 64 for mono; the lower rates use 48 and 32.
    const int kbps = plan.rateCode == 3 ? (plan.stereo ? 96 : 64) : (plan.stereo ? 48 : 32);
    auto r = platform::system::runAndWait(plan.lameProgram,
                                          {"--quiet", "-t", "--cbr", "-b", std::to_string(kbps), "-m",
                                           plan.stereo ? "s" : "m", "--resample", rateText(plan.rateCode), wav, mp3});
    if (!r.succeeded())
        return fail("lame failed: " + (r.error.empty() ? "exit status " + std::to_string(r.exitCode) : r.error));
    std::string readError;
    auto bytes = platform::system::readFile(mp3, 256u << 20, &readError);
    // An empty MP3 counts as a failure, just like a read error.
    if (!bytes || bytes->empty()) return fail("lame wrote nothing: " + readError);
    return Bytes(bytes->begin(), bytes->end());
}

}  // namespace

std::optional<std::vector<SlotSize>> parseSlots(const std::string& text) {
    std::vector<SlotSize> out;
    size_t start = 0;
    // The `<=` test also parses the item after a trailing comma. An empty item has no 'x', so
    // "640x480," and "" both give nullopt.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        size_t x = item.find('x');
        if (x == std::string::npos) return std::nullopt;
        SlotSize s;
        // from_chars must stop exactly at the 'x' and at the item's end, so "640x480px" fails.
        // Signs give values below 1 and fail the range check.
        auto r1 = std::from_chars(item.data(), item.data() + x, s.width);
        auto r2 = std::from_chars(item.data() + x + 1, item.data() + item.size(), s.height);
        if (r1.ec != std::errc() || r1.ptr != item.data() + x || r2.ec != std::errc() ||
            r2.ptr != item.data() + item.size() || s.width < 1 || s.height < 1 || s.width > 8192 || s.height > 8192)
            return std::nullopt;
        out.push_back(s);
        start = end + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<int> parseRate(const std::string& text) {
    if (text == "11.025") return 1;
    if (text == "22.05") return 2;
    if (text == "44.1") return 3;
    return std::nullopt;
}

std::optional<GeneratedMovie> generateTemplateMovie(const MoviePlan& plan, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<GeneratedMovie> {
        if (error) *error = why;
        return std::nullopt;
    };
    const int n = int(plan.slots.size());
    if (n < 1 || n > 1000) return fail("between 1 and 1000 slots are needed");
    if (plan.rateCode < 1 || plan.rateCode > 3) return fail("the stream rate must be 11.025, 22.05 or 44.1 kHz");
    // An out-of-range frame rate is clamped, not rejected.
    const int fps = std::clamp(plan.framesPerSecond, 1, 60);
    const double seconds = plan.seconds > 0 ? plan.seconds : 3.0 * n;
    if (seconds > 3600) return fail("at most an hour of movie");
    // Every slot gets at least one frame. For example, 4 slots at the default 12 s and 12 fps give
    // 144 frames. The 65535 limit matches the 16-bit frameCount.
    const int frames = std::max(n, int(std::lround(seconds * fps)));
    if (frames > 65535) return fail("too many frames");

    const int hz = rateHz(plan.rateCode);
    // An MP3 frame holds 1152 samples at 44.1 kHz (MPEG-1) and 576 at the lower rates.
    const int samplesPerFrame = plan.rateCode == 3 ? 1152 : 576;
    // The tone runs half a second past the movie, so the last frames are not short of sound.
    auto mp3 = encodeTone(plan, double(frames) / fps + 0.5, error);
    if (!mp3) return std::nullopt;
    // The encoded frames, whole ones only.
    std::vector<std::pair<size_t, size_t>> mp3Frames;
    for (size_t p = 0; p < mp3->size();) {
        // The position passed is 1-based. The scan stops at the first frame that does not fit,
        // dropping a partial tail.
        int64_t len = albix::compiler::GetMp3FramesLength(*mp3, int64_t(p) + 1, 1);
        if (len <= 0 || p + size_t(len) > mp3->size()) break;
        mp3Frames.push_back({p, size_t(len)});
        p += size_t(len);
    }
    if (mp3Frames.empty()) return fail("lame wrote no MP3 frames");

    // Width and height are maximised separately, so 640x480 and 480x640 give a 640x640 stage.
    int stageW = 1, stageH = 1;
    for (auto& s : plan.slots) {
        stageW = std::max(stageW, s.width);
        stageH = std::max(stageH, s.height);
    }

    GeneratedMovie g;
    fmt::MovieFields fields;
    // Sizes are in twips, 20 per pixel.
    fields.frameSize = {0, stageW * 20, 0, stageH * 20};
    // The frame rate is 8.8 fixed point, so 12 fps becomes 0x0C00.
    fields.frameRateFixed = uint16_t(fps << 8);
    fields.frameCount = uint16_t(frames);
    fmt::MovieWriter m(fields);
    tag(m, fmt::tag::SetBackgroundColor, {0, 0, 0});
    {
        // The rate code goes in bits 2-3, bit 1 marks 16-bit and bit 0 marks stereo. For example,
        // 22.05 kHz mono gives 2<<2|2 = 10. The last argument is samples per frame: 22050/12
        // rounds to 1838.
        const uint8_t format = uint8_t(plan.rateCode << 2 | 1 << 1 | (plan.stereo ? 1 : 0));
        tag(m, fmt::tag::SoundStreamHead2,
            fmt::soundStreamHeadBody(format, uint8_t(fmt::kCompressionMp3 << 4 | format),
                                     uint16_t(std::lround(double(hz) / fps))));
    }
    for (int k = 0; k < n; ++k) {
        const auto& s = plan.slots[size_t(k)];
        // Bitmaps take ids 1..n and their shapes n+1..2n. Seed k+1 gives each slot its own
        // colours.
        Bytes jpeg = makeJpeg(s.width, s.height, uint32_t(k + 1));
        const Bytes body = fmt::defineBitsJpeg2Body(uint16_t(k + 1), jpeg, true);
        // The forced long header is always 6 bytes, which the position formula below relies on.
        const size_t tagAt = m.tag(fmt::tag::DefineBitsJPEG2, body, true);
        SlotPlacement slot;
        // The JPEG follows the long tag header, the character id and the FF D9 FF D8 pair.
        slot.position = uint32_t(tagAt + 6 + (body.size() - jpeg.size()) + 1);
        slot.placeholderLength = uint32_t(jpeg.size());
        slot.size = std::to_string(s.width) + "x" + std::to_string(s.height);
        g.slots.push_back(slot);
        tag(m, fmt::tag::DefineShape,
            fmt::bitmapRectangleShape(uint16_t(n + k + 1), uint16_t(k + 1), s.width * 20, s.height * 20));
    }

    size_t nextFrame = 0;
    uint64_t samplesSent = 0;
    for (int f = 0; f < frames; ++f) {
        // Frame f shows slot k = f*n/frames, and first..last is that slot's frame range. For
        // example, with 10 frames and 3 slots, slot 0 gets frames 0-3, slot 1 gets 4-6 and slot 2
        // gets 7-9.
        const int k = int(int64_t(f) * n / frames);
        const int first = int((int64_t(k) * frames + n - 1) / n);
        const int last = int((int64_t(k + 1) * frames + n - 1) / n) - 1;
        const int span = std::max(1, last - first + 1), t = f - first;
        const auto& s = plan.slots[size_t(k)];
        // Slides across a tenth of the stage width while fading in and out.
        const double progress = span > 1 ? double(t) / (span - 1) : 0.5;
        const int32_t drift = stageW * 2;  // twips
        // The slot is centred on the stage in twips, then offset by up to ±stageW twips.
        const int32_t tx = (stageW - s.width) * 10 + int32_t(std::lround((progress - 0.5) * drift));
        const int32_t ty = (stageH - s.height) * 10;
        const double ramp = std::max(1.0, span / 4.0);
        // Alpha ramps over the first and last quarter of the span. With span 12 the ramp is 3, so
        // t=0 gives 1/3, t=5 gives 1 and t=11 gives 1/3.
        const double alpha = std::min({1.0, (t + 1) / ramp, (span - t) / ramp});
        // On each slot change the previous shape is removed from depth 1 before the new one is
        // placed there.
        if (t == 0 && k > 0) {
            tag(m, fmt::tag::RemoveObject2, fmt::removeObject2Body(1));
        }
        tag(m, fmt::tag::PlaceObject2,
            placeObject(t == 0, 1, uint16_t(n + k + 1), tx, ty, int32_t(std::lround(alpha * 256))));

        // `due` is the sample count the sound should reach by the end of frame f. At 22050 Hz and
        // 12 fps, frame 0 is due 1837 samples, so four 576-sample frames go into its block.
        const uint64_t due = uint64_t(f + 1) * uint64_t(hz) / uint64_t(fps);
        Bytes data;
        int count = 0;
        while (samplesSent < due && nextFrame < mp3Frames.size()) {
            auto [at, len] = mp3Frames[nextFrame++];
            data.insert(data.end(), mp3->begin() + long(at), mp3->begin() + long(at + len));
            samplesSent += uint64_t(samplesPerFrame);
            ++count;
        }
        // Frames with no due samples, and every frame after the MP3 frames run out, get no sound
        // block.
        if (count > 0) {
            tag(m, fmt::tag::SoundStreamBlock, fmt::mp3StreamBlockBody(uint16_t(count * samplesPerFrame), 0, data));
            ++g.soundBlocks;
        }
        tag(m, fmt::tag::ShowFrame, {});
    }
    tag(m, fmt::tag::End, {});
    // Slot positions are uint32_t, so the whole movie must fit in 32 bits.
    if (m.size() > UINT32_MAX) return fail("the movie would be larger than 4 GB");
    g.movie = m.bytes();
    g.frameCount = frames;
    return g;
}

std::vector<std::vector<uint8_t>> cutAtSlots(const GeneratedMovie& movie) {
    std::vector<std::vector<uint8_t>> chunks;
    size_t from = 0;
    for (const auto& s : movie.slots) {
        // Positions are 1-based and come in the order the tags were written, so each chunk runs
        // forward.
        size_t at = s.position - 1;
        chunks.emplace_back(movie.movie.begin() + long(from), movie.movie.begin() + long(at));
        from = at + s.placeholderLength;
    }
    // The tail after the last placeholder is the final chunk, so n slots give n+1 chunks.
    chunks.emplace_back(movie.movie.begin() + long(from), movie.movie.end());
    return chunks;
}

}  // namespace template_movie
