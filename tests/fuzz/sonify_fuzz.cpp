// Runs the MPEG audio decoder over arbitrary bytes and over fixture streams with bytes changed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/mpeg_audio/decoder.h"

namespace {

// The fixture streams are read once, on first use. A missing folder only gives an empty list,
// because the error goes into `ec` instead of being thrown.
std::vector<std::vector<uint8_t>>& fixtures() {
    static std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> v;
        std::filesystem::path dir = std::filesystem::path(ALBIX_SHARED_DIR) / "fixtures" / "mpeg-audio";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            if (e.path().extension() != ".bit") continue;
            std::ifstream f(e.path(), std::ios::binary);
            std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
            if (b.size() > 6000) b.resize(6000);  // a few dozen frames keep each run short
            v.push_back(std::move(b));
        }
        return v;
    }();
    return all;
}

// Decodes frames only when the first header gives a positive frame size and the decoder accepts
// it. The decoder is released in every case.
void decodeAll(const std::vector<uint8_t>& s, int reduction, int convert, int freqLimit) {
    auto d = std::make_unique<platform::mpeg_audio::Decoder>();
    platform::mpeg_audio::ResetDecoder(*d, 1);
    platform::mpeg_audio::MpegHeader h;
    int bitrate = 0;
    int size = platform::mpeg_audio::ParseHeaderAndBitrate(s.data(), int64_t(s.size()), h, bitrate);
    if (size > 0 && platform::mpeg_audio::InitDecoder(*d, h, size, reduction, 0, convert, freqLimit)) {
        std::vector<uint8_t> pcm(4608);
        size_t pos = 0;
        while (pos < s.size()) {
            platform::mpeg_audio::FrameResult r =
                platform::mpeg_audio::DecodeFrame(*d, s.data() + pos, s.size() - pos, pcm.data());
            // Stops when a frame consumes nothing, which would otherwise loop forever, or when it
            // reports more output than the buffer holds.
            if (r.inputBytes <= 0 || size_t(r.outputBytes) > pcm.size()) break;
            pos += size_t(r.inputBytes);
        }
    }
    platform::mpeg_audio::ReleaseDecoder(*d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first four bytes set the decoder's options: reduction is 0 to 2, `convert` keeps only
    // bits 0, 1 and 3, and the frequency limit runs from 1000 to 24500 in steps of 500.
    const int reduction = data[1] % 3;
    const int convert = data[2] & 0x0B;
    const int freqLimit = 1000 + 500 * (data[3] % 48);
    std::vector<uint8_t> stream;
    auto& fx = fixtures();
    // Bit 0 of the first byte picks a mutated fixture, and its other bits pick which one.
    if ((data[0] & 1) && !fx.empty()) {
        // Mutated fixture: each following pair of bytes changes one byte somewhere in it.
        stream = fx[(data[0] >> 1) % fx.size()];
        for (size_t i = 4; i + 2 < size; i += 3) {
            // Each group of three bytes gives a 16-bit position, times 7 and wrapped to the
            // stream. For example, 0x01 0x00 on a 6000-byte stream gives 1792. The third byte is
            // XORed in, so a zero byte changes nothing.
            size_t at = ((size_t(data[i]) << 8 | data[i + 1]) * 7) % stream.size();
            stream[at] ^= data[i + 2];
        }
    } else {
        // Otherwise the decoder reads the bytes that follow the four option bytes.
        stream.assign(data + 4, data + size);
    }
    decodeAll(stream, reduction, convert, freqLimit);
    return 0;
}
