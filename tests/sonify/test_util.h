// Helpers shared by the Sonify tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonify_test {

namespace fs = std::filesystem;

inline std::vector<uint8_t> readBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::vector<int16_t> pcm16(const std::vector<uint8_t>& b, size_t offset = 0) {
    std::vector<int16_t> s;
    for (size_t i = offset; i + 1 < b.size(); i += 2) s.push_back(int16_t(b[i] | (b[i + 1] << 8)));
    return s;
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t o) {
    return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24;
}
inline uint16_t le16(const std::vector<uint8_t>& b, size_t o) { return uint16_t(b[o] | b[o + 1] << 8); }

// A fresh folder under the build tree for one test.
inline fs::path scratchDir(const std::string& name) {
    fs::path p = fs::path(ALBIX_BINARY_DIR) / "sonify-test" / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

inline fs::path fixture(const std::string& name) {
    return fs::path(ALBIX_SHARED_DIR) / "fixtures" / "mpeg-audio" / name;
}

// A fixture's bytes; a missing or empty one fails the test instead of handing it nothing to cut.
inline std::vector<uint8_t> fixtureBytes(const std::string& name) {
    auto bytes = readBytes(fixture(name));
    if (bytes.empty()) throw std::runtime_error("no fixture " + fixture(name).string());
    return bytes;
}

struct Comparison {
    long offset = 0;  // samples per channel by which the reference leads
    double rms = 1e9;
    int maxDiff = 0;
    size_t compared = 0;
};

// Aligns `decoded` against `reference` by the best offset of at most `maxShift` sample frames.
inline Comparison compareAligned(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference,
                                 int channels, long maxShift) {
    auto score = [&](long shift, long limit) {
        long ds = shift < 0 ? -shift * channels : 0;  // skipped in decoded
        long rs = shift > 0 ? shift * channels : 0;   // skipped in reference
        long n = std::min<long>(long(decoded.size()) - ds, long(reference.size()) - rs);
        n = std::min(n, limit);
        Comparison c;
        if (n <= 0) return c;
        double sum = 0;
        int mx = 0;
        for (long i = 0; i < n; ++i) {
            int diff = int(decoded[size_t(ds + i)]) - int(reference[size_t(rs + i)]);
            sum += double(diff) * diff;
            mx = std::max(mx, diff < 0 ? -diff : diff);
        }
        return Comparison{shift, std::sqrt(sum / double(n)), mx, size_t(n)};
    };
    Comparison best;
    for (long shift = -maxShift; shift <= maxShift; ++shift) {
        Comparison c = score(shift, 30000);
        if (c.compared && c.rms < best.rms) best = c;
    }
    best = score(best.offset, 1L << 40);
    return best;
}

}  // namespace sonify_test
