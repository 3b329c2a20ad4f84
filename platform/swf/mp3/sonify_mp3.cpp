/*
 * Decodes MP3 bytes into interleaved 16-bit samples with the MPEG audio decoder and hands that
 * routine out as an Mp3Decoder. The decoder is set up from the first frame's header and size.
 * Frames are then decoded one by one into a scratch buffer until the data runs out, a frame cannot
 * be sized or decoded, or maxFrames sample frames are reached. The result is nullopt if setup
 * fails, the output is not 16-bit mono or stereo, or no sample decodes.
 */
#include "platform/swf/mp3/sonify_mp3.h"

#include "platform/bytes/little_endian.h"
#include "platform/mpeg_audio/decoder.h"

#include <memory>
#include <new>

namespace platform::swf {

namespace {
// Enough for one frame of any layer as 16-bit stereo.
constexpr size_t kFrameOutputBytes = 1152 * 2 * 2 * 2;

std::optional<Pcm> decode(std::span<const uint8_t> data, size_t maxFrames) {
    // The nothrow allocation makes a failed allocation return nullopt instead of throwing.
    std::unique_ptr<platform::mpeg_audio::Decoder> decoder(new (std::nothrow) platform::mpeg_audio::Decoder());
    if (!decoder || data.size() < 4) return std::nullopt;
    platform::mpeg_audio::Decoder& d = *decoder;
    platform::mpeg_audio::ResetDecoder(d, 1);
    // The guard calls ReleaseDecoder on every return after the reset. Because it is declared after
    // the unique_ptr, it runs before the decoder is freed.
    struct Release {
        platform::mpeg_audio::Decoder& d;
        ~Release() { platform::mpeg_audio::ReleaseDecoder(d); }
    } release{d};
    platform::mpeg_audio::MpegHeader header;
    int bitrate = 0;
    const int firstSize =
        platform::mpeg_audio::ParseHeaderAndBitrate(data.data(), int64_t(data.size()), header, bitrate);
    if (firstSize <= 0 || !platform::mpeg_audio::InitDecoder(d, header, firstSize, 0, 0, 0, 48000)) return std::nullopt;
    platform::mpeg_audio::StreamInfo info;
    platform::mpeg_audio::GetStreamInfo(d, info);
    if (info.bits != 16 || info.channels < 1 || info.channels > 2 || info.rate <= 0) return std::nullopt;
    Pcm pcm;
    pcm.stereo = info.channels == 2;
    pcm.rate = uint32_t(info.rate);
    std::vector<uint8_t> out(kFrameOutputBytes);
    size_t pos = 0;
    while (pos + 4 <= data.size() && pcm.frames() < maxFrames) {
        const size_t left = data.size() - pos;
        const int need = platform::mpeg_audio::NextFrameSize(d, data.data() + pos, left);
        if (need <= 0 || size_t(need) > left) break;  // not a frame of this stream, or cut short
        platform::mpeg_audio::FrameResult r = platform::mpeg_audio::DecodeFrame(d, data.data() + pos, left, out.data());
        if (r.inputBytes <= 0) break;
        pos += size_t(r.inputBytes);
        // The clamp keeps a negative or oversized output count from reading outside the buffer.
        const size_t produced = size_t(std::clamp<int32_t>(r.outputBytes, 0, int32_t(out.size())));
        // Byte pairs are read as little-endian signed samples, and an odd trailing byte is
        // dropped.
        for (size_t i = 0; i + 1 < produced; i += 2) pcm.samples.push_back(int16_t(platform::bytes::readU16(&out[i])));
    }
    const size_t channels = pcm.stereo ? 2 : 1;
    // The last frame may overshoot, so samples are cut to maxFrames × channels. For example,
    // stereo with maxFrames 1000 keeps 2000 samples.
    if (pcm.frames() > maxFrames) pcm.samples.resize(maxFrames * channels);
    if (pcm.samples.empty()) return std::nullopt;
    return pcm;
}
}  // namespace

Mp3Decoder sonifyMp3Decoder() { return decode; }

}  // namespace platform::swf
