/*
 * Runs the WAV reader over in-memory input. Any input it opens must be PCM with a nonzero block
 * size and a data span inside the input. Reading it back in 64-block pieces must yield exactly its
 * length, then nothing more.
 */
#include "platform/avi/wav_reader.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::avi::WavReader r;
    if (!r.open(platform::avi::memorySource({data, size}))) return 0;
    const auto& f = r.format();
    if (f.blockAlign == 0 || f.formatTag != platform::avi::kWaveFormatPcm) std::abort();
    if (r.dataOffset() + uint64_t(r.length()) * f.blockAlign > size) std::abort();
    // Read everything in pieces, as the writer does a second at a time.
    std::vector<uint8_t> buf(size_t(f.blockAlign) * 64);
    uint64_t total = 0;
    for (uint32_t pos = 0; pos < r.length();) {
        int64_t got = r.read(pos, 64, buf.data(), buf.size());
        if (got <= 0) std::abort();
        pos += uint32_t(got);
        total += uint64_t(got);
    }
    if (total != r.length() || r.read(r.length(), 1, buf.data(), buf.size()) != 0) std::abort();
    return 0;
}
