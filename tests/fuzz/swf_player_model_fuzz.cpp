// Any bytes as a movie: load it, walk every frame, seek around, unpack its bitmaps.
#include "platform/swf/movie.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace platform::swf;

namespace {
// Small caps keep each run quick; the logic under test is the same.
Limits fuzzLimits() {
    Limits l;
    l.maxMovieBytes = 1 << 22;
    l.maxBitmapDimension = 512;
    l.maxBitmapPixels = 1 << 16;
    l.maxEdgesPerShape = 1 << 14;
    l.maxFrames = 1 << 12;
    return l;
}

// The fuzzer mostly writes tag bodies; give it a plain header so they get read.
std::vector<uint8_t> withHeader(const uint8_t* data, size_t size) {
    std::vector<uint8_t> m = {'F', 'W', 'S', 8, 0, 0, 0, 0, 0x50, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x00, 0x0C, 0x01, 0x00};
    m.insert(m.end(), data, data + size);
    uint32_t n = uint32_t(m.size());
    for (int i = 0; i < 4; ++i) m[size_t(4 + i)] = uint8_t(n >> (8 * i));
    return m;
}

void exercise(std::span<const uint8_t> bytes) {
    Limits limits = fuzzLimits();
    auto movie = Movie::load(bytes, limits);
    if (!movie) return;
    Timeline t(movie);
    uint32_t n = movie->frameCount();
    for (uint32_t i = 0; i < n && i < 64; ++i) t.advance();
    t.seek(n / 2);
    t.seek(0);
    t.seek(n - 1);
    for (const auto& [depth, obj] : t.state().objects) {
        (void)depth;
        if (const Bitmap* b = movie->bitmap(obj.characterId)) {
            if (b->kind == Bitmap::Kind::Lossless) (void)decodeLossless(*b, limits);
            else (void)decodeAlphaPlane(*b, 64);
        }
        if (const Shape* s = movie->shape(obj.characterId)) {
            for (auto& layer : s->layers)
                for (auto& f : layer.fills)
                    if (f.kind == FillKind::Bitmap)
                        if (const Bitmap* b = movie->bitmap(f.bitmapId); b && b->kind == Bitmap::Kind::Lossless)
                            (void)decodeLossless(*b, limits);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(std::span<const uint8_t>(data, size));
    auto m = withHeader(data, size);
    exercise(m);
    return 0;
}
