// BitmapData's made pictures: noise and perlinNoise, random but the same for one seed.

#include "platform/swf/script/bitmap_internal.h"
#include "platform/swf/script/builtins_internal.h"
#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace platform::swf::script {

namespace {

// The random numbers of noise and perlinNoise: the minimal standard generator (x * 16807 mod
// 2^31 - 1) from the script's seed, so one seed always gives the same picture. A seed of 0 or
// below starts from one more than its size (0 as 1, -1 as 2).
struct SeededRandom {
    uint32_t state;
    explicit SeededRandom(double seed) {
        double s = std::isfinite(seed) ? std::trunc(seed) : 0;
        if (s <= 0) s = -s + 1;
        s = std::fmod(s, 2147483647.0);
        state = uint32_t(s);
        if (state == 0) state = 1;
    }
    uint32_t next() {
        state = uint32_t(uint64_t(state) * 16807u % 2147483647u);
        return state;
    }
};

constexpr uint32_t kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8;
uint32_t channelBits(Engine& e, Args a, size_t i) {
    return a.size() > i ? toUint32(num(e, a, i)) & 15 : (kRed | kGreen | kBlue);
}

}  // namespace

// noise(seed[, low, high, channels, grayScale]): every pixel random between low and high in the
// channels asked for; the others 0, alpha 255 when it is not asked for.
Value bdNoise(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    SeededRandom rng(num(e, a, 0));
    int low = a.size() > 1 ? int(clampNumber(toInteger(num(e, a, 1)), 0, 255)) : 0;
    int high = a.size() > 2 ? int(clampNumber(toInteger(num(e, a, 2)), 0, 255)) : 255;
    const uint32_t channels = channelBits(e, a, 3);
    const bool gray = a.size() > 4 && toBoolean(a[4], e.version());
    // A high below the low leaves nothing to choose: every value is the low.
    const uint32_t span = high >= low ? uint32_t(high - low + 1) : 1;
    if (!o->pixels) return {};  // disposed by a script run while the arguments were read
    charge(e, o->pixels->argb.size());
    DecodedPixels& px = writable(e, o);
    auto value = [&] { return uint32_t(low) + rng.next() % span; };
    for (uint32_t& p : px.argb) {
        uint32_t r = 0, g = 0, b = 0;
        if (gray) {
            r = g = b = value();
        } else {
            if (channels & kRed) r = value();
            if (channels & kGreen) g = value();
            if (channels & kBlue) b = value();
        }
        uint32_t alpha = (channels & kAlpha) ? value() : 255;
        if (!o->transparent) alpha = 255;
        p = premultiply((alpha << 24) | (r << 16) | (g << 8) | b);
    }
    return {};
}

namespace {

// Gradient noise on a lattice: smooth between random slopes at whole coordinates. `period`
// (when above 0) wraps the lattice so the picture tiles.
class Lattice {
public:
    explicit Lattice(SeededRandom& rng) {
        for (int i = 0; i < 256; ++i) {
            perm_[i] = uint8_t(i);
            double angle = double(rng.next()) / 2147483647.0 * 6.283185307179586;
            gx_[i] = std::cos(angle);
            gy_[i] = std::sin(angle);
        }
        for (int i = 255; i > 0; --i) std::swap(perm_[i], perm_[rng.next() % uint32_t(i + 1)]);
    }
    // About -1..1.
    double at(double x, double y, int periodX, int periodY) const {
        double fx = std::floor(x), fy = std::floor(y);
        int64_t x0 = int64_t(fx), y0 = int64_t(fy);
        double dx = x - fx, dy = y - fy;
        auto corner = [&](int64_t cx, int64_t cy, double ox, double oy) {
            if (periodX > 0) cx = ((cx % periodX) + periodX) % periodX;
            if (periodY > 0) cy = ((cy % periodY) + periodY) % periodY;
            uint8_t h = perm_[(perm_[size_t(cx & 255)] + size_t(cy & 255)) & 255];
            return gx_[h] * ox + gy_[h] * oy;
        };
        auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
        double u = fade(dx), v = fade(dy);
        double a = corner(x0, y0, dx, dy), b = corner(x0 + 1, y0, dx - 1, dy);
        double c = corner(x0, y0 + 1, dx, dy - 1), d = corner(x0 + 1, y0 + 1, dx - 1, dy - 1);
        double top = a + (b - a) * u, bottom = c + (d - c) * u;
        return (top + (bottom - top) * v) * 1.41421356;
    }

private:
    uint8_t perm_[256];
    double gx_[256], gy_[256];
};

}  // namespace

// perlinNoise(baseX, baseY, octaves, seed, stitch, fractal[, channels, grayScale, offsets]):
// octaves of lattice noise, each of half the size and weight of the one before; fractal noise
// is centred on grey, turbulence adds up the sizes of the swings.
Value bdPerlinNoise(Engine& e, const Value& s, Args a) {
    Object* o = bitmapOf(s);
    if (!o) return {};
    double baseX = clampNumber(num(e, a, 0), -1e6, 1e6), baseY = clampNumber(num(e, a, 1), -1e6, 1e6);
    int octaves = int(clampNumber(toInteger(num(e, a, 2)), 0, 16));
    SeededRandom rng(num(e, a, 3));
    const bool stitch = a.size() > 4 && toBoolean(a[4], e.version());
    const bool fractal = a.size() > 5 && toBoolean(a[5], e.version());
    const uint32_t channels = channelBits(e, a, 6);
    const bool gray = a.size() > 7 && toBoolean(a[7], e.version());
    std::vector<std::pair<double, double>> offsets(size_t(octaves), {0.0, 0.0});
    if (Object* list = self(arg(a, 8))) {
        for (size_t k = 0; k < offsets.size() && k < list->elems.size(); ++k)
            if (Object* pt = self(list->elems[k])) {
                offsets[k].first = clampNumber(toNumber(e, e.getMember(pt, "x", list->elems[k])), -1e6, 1e6);
                offsets[k].second = clampNumber(toNumber(e, e.getMember(pt, "y", list->elems[k])), -1e6, 1e6);
            }
    }
    // One lattice per channel drawn (red, green, blue, alpha), or one grey.
    std::vector<int> drawn;
    if (gray) drawn.push_back(0);
    else
        for (int c = 0; c < 3; ++c)
            if (channels & (1u << c)) drawn.push_back(c);
    const bool alpha = (channels & kAlpha) && o->transparent;
    if (alpha) drawn.push_back(3);
    if (!o->pixels) return {};  // disposed by a script run while the arguments were read
    std::vector<Lattice> lattices;
    for (size_t i = 0; i < drawn.size(); ++i) lattices.emplace_back(rng);
    const uint32_t w = o->pixels->width, h = o->pixels->height;
    charge(e, uint64_t(w) * h * uint64_t(std::max<size_t>(1, drawn.size())) * uint64_t(std::max(1, octaves)));
    DecodedPixels& px = writable(e, o);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t value[4] = {0, 0, 0, 255};
            for (size_t i = 0; i < drawn.size(); ++i) {
                double sum = 0, weight = 1, total = 0, sizeX = baseX, sizeY = baseY;
                for (int k = 0; k < octaves; ++k) {
                    double n = 0;
                    if (std::abs(sizeX) >= 1e-9 && std::abs(sizeY) >= 1e-9) {
                        int periodX = stitch ? int(std::clamp(std::lround(w / std::abs(sizeX)), 1L, 1L << 20)) : 0;
                        int periodY = stitch ? int(std::clamp(std::lround(h / std::abs(sizeY)), 1L, 1L << 20)) : 0;
                        n = lattices[i].at((x + offsets[size_t(k)].first) / sizeX,
                                           (y + offsets[size_t(k)].second) / sizeY, periodX, periodY);
                    }
                    sum += (fractal ? n : std::abs(n)) * weight;
                    total += weight;
                    weight /= 2;
                    sizeX /= 2;
                    sizeY /= 2;
                }
                double level = total > 0 ? sum / total : 0;
                level = fractal ? (level + 1) / 2 : level;
                value[drawn[i]] = uint32_t(std::lround(std::clamp(level, 0.0, 1.0) * 255));
            }
            if (gray) value[1] = value[2] = value[0];
            px.argb[size_t(y) * w + x] = premultiply((value[3] << 24) | (value[0] << 16) | (value[1] << 8) | value[2]);
        }
    return {};
}

}  // namespace platform::swf::script
