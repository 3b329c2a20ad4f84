/*
 * Applies SWF bitmap filters in place to a premultiplied ARGB32 QImage: blur, drop shadow, glow,
 * gradient glow, bevel, gradient bevel, colour matrix and convolution. applyFilters runs them in
 * list order through applyFilter, which dispatches on the type. Shadow, glow and bevel kinds build
 * a packed effect plane from the layer's alpha, blurred by repeated separable box passes, then
 * composite it with the picture. No filter resizes the layer, so filterMargins gives the room
 * their blur and offsets need, and scaledFilters rescales blur widths and distances for a drawing
 * scale.
 */
#include "platform/swf/render/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::swf::render {

namespace {

// A box of fractional width: the whole pixels within (width - 1) / 2 of the centre at full
// weight, the next one on each side at the fraction left. out = (S_r * a + S_r+1 * b + bias) >> 16:
// a whole box rounds, one with fractional outer pixels drops the remainder, as the reference
// pictures show (a thin line's bevel at width 20 a level lower than rounding gives).
struct Box {
    // r is the count of whole pixels on each side of the centre; a weights the 2r+1 sum and b the
    // sum widened by one pixel each side; none marks a box that leaves data untouched.
    int r = 0;
    uint32_t a = 65536, b = 0, bias = 32768;
    bool none = true;
};

// Weights are in 16.16 fixed point. Width 3 gives r 1, a 21845 and b 0, and keeps the rounding
// bias; width 4 gives h 1.5, r 1 and a = b = 8192 with bias 0, so the outer pixels count half.
Box boxFor(double width) {
    Box bx;
    // The negated test also sends NaN widths to the no-op box.
    if (!(width > 1)) return bx;
    double h = (width - 1) / 2;
    bx.r = int(h);
    double f = h - bx.r;
    bx.a = uint32_t(std::lround((1 - f) / width * 65536));
    bx.b = uint32_t(std::lround(f / width * 65536));
    if (bx.b) bx.bias = 0;
    bx.none = false;
    return bx;
}

// The cap keeps a byte when rounded weights sum slightly past 65536.
inline uint8_t boxOut(uint32_t s, uint32_t s1, const Box& bx) {
    uint64_t v = (uint64_t(s) * bx.a + uint64_t(s1) * bx.b + bx.bias) >> 16;
    return uint8_t(v > 255 ? 255 : v);
}

// Horizontal box over rows of C interleaved channels; outside the rows is empty.
template <int C> void blurRows(uint8_t* data, int w, int h, size_t stride, const Box& bx) {
    // pad is r+1 zero pixels per side, so lo and hi, r+1 away, stay inside line; the padding is
    // never written, so everything beyond the row counts as zero.
    if (bx.none || w <= 0) return;
    const int r = bx.r, pad = r + 1;
    std::vector<uint8_t> line(size_t(w + 2 * pad) * C, 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = data + size_t(y) * stride;
        // Working on a copy lets results go straight back into row while the window still reads
        // original values.
        std::memcpy(line.data() + size_t(pad) * C, row, size_t(w) * C);
        uint32_t s[C] = {};
        // Primes the window for x = 0, its left half coming from the zero padding.
        for (int k = -r; k <= r; ++k)
            for (int c = 0; c < C; ++c) s[c] += line[size_t(pad + k) * C + c];
        for (int x = 0; x < w; ++x) {
            const uint8_t* lo = &line[size_t(pad + x - r - 1) * C];
            const uint8_t* hi = &line[size_t(pad + x + r + 1) * C];
            const uint8_t* first = &line[size_t(pad + x - r) * C];
            for (int c = 0; c < C; ++c) {
                // The widened sum adds the pixel just outside each end of the window.
                row[size_t(x) * C + c] = boxOut(s[c], s[c] + lo[c] + hi[c], bx);
                // Slides the window from [x-r, x+r] to [x-r+1, x+r+1]; the unsigned difference may
                // wrap, but the sum is right modulo 2^32 because s always contains first.
                s[c] += uint32_t(hi[c]) - first[c];
            }
        }
    }
}

// Vertical box: all columns at once, row by row, so memory is read in order.
template <int C> void blurColumns(uint8_t* data, int w, int h, size_t stride, const Box& bx) {
    if (bx.none || h <= 0) return;
    const int r = bx.r;
    const size_t n = size_t(w) * C;
    std::vector<uint8_t> src(n * size_t(h));
    // A packed copy is needed: rows y - r and y - r - 1 are read after they have been overwritten.
    for (int y = 0; y < h; ++y) std::memcpy(&src[n * size_t(y)], data + size_t(y) * stride, n);
    std::vector<uint8_t> zeros(n, 0);
    // Rows beyond the plane read as zeros.
    auto row = [&](int y) -> const uint8_t* { return y < 0 || y >= h ? zeros.data() : &src[n * size_t(y)]; };
    std::vector<uint32_t> s(n, 0);
    for (int k = -r; k <= r; ++k) {
        const uint8_t* in = row(k);
        for (size_t i = 0; i < n; ++i) s[i] += in[i];
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* lo = row(y - r - 1);
        const uint8_t* hi = row(y + r + 1);
        const uint8_t* first = row(y - r);
        uint8_t* out = data + size_t(y) * stride;
        for (size_t i = 0; i < n; ++i) {
            out[i] = boxOut(s[i], s[i] + lo[i] + hi[i], bx);
            s[i] += uint32_t(hi[i]) - first[i];
        }
    }
}

// Each pass is one horizontal then one vertical box; passes of 0 or less leave data unchanged.
template <int C> void blur(uint8_t* data, int w, int h, size_t stride, double bx, double by, int passes) {
    Box x = boxFor(bx), y = boxFor(by);
    for (int i = 0; i < passes; ++i) {
        blurRows<C>(data, w, h, stride, x);
        blurColumns<C>(data, w, h, stride, y);
    }
}

// How far passes of this box can spread from a pixel: r + 1 per pass, counting the fractional
// outer pixel. Width 4 with 2 passes gives r 1 and a reach of 4.
int reach(double width, int passes) {
    if (!(width > 1)) return 0;
    return passes * (int((width - 1) / 2) + 1);
}

// Scales red/blue and green/alpha two bytes at a time; x + (x >> 8) + 128, shifted right 8, is a
// rounded divide by 255. The green/alpha pair is worked one byte low and skips the final shift, so
// the 0xFF00FF00 mask leaves it in place.
inline uint32_t mulPixel(uint32_t p, uint32_t a) {  // premultiplied pixel times a/255
    if (a >= 255) return p;
    if (a == 0) return 0;
    uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((p >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

inline uint32_t addPixel(uint32_t a, uint32_t b) {  // saturating, per channel
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) out |= std::min<uint32_t>(255, ((a >> s) & 255) + ((b >> s) & 255)) << s;
    return out;
}

// Premultiplied source-over: top plus below scaled by what top leaves transparent.
inline uint32_t over(uint32_t top, uint32_t below) { return addPixel(top, mulPixel(below, 255 - (top >> 24))); }

// alpha scales the colour's own alpha, then the channels are premultiplied by the result; c.a 128
// with red 255 gives alpha 128 and red 128.
uint32_t premultiplied(Rgba c, uint32_t alpha = 255) {
    uint32_t a = (uint32_t(c.a) * alpha + 127) / 255;
    return (a << 24) | (((uint32_t(c.r) * a + 127) / 255) << 16) | (((uint32_t(c.g) * a + 127) / 255) << 8) |
           ((uint32_t(c.b) * a + 127) / 255);
}

// The alpha plane of a layer.
std::vector<uint8_t> alphaOf(const QImage& layer) {
    // Packed w bytes per row; alpha is the top byte of each 32-bit pixel in the format applyFilter
    // requires.
    const int w = layer.width(), h = layer.height();
    std::vector<uint8_t> a(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<const uint32_t*>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x) a[size_t(y) * w + x] = uint8_t(line[x] >> 24);
    }
    return a;
}

// out(p) = in(p - (dx, dy)), empty beyond the plane.
std::vector<uint8_t> shifted(const std::vector<uint8_t>& in, int w, int h, int dx, int dy) {
    if (dx == 0 && dy == 0) return in;
    std::vector<uint8_t> out(in.size(), 0);
    for (int y = 0; y < h; ++y) {
        int sy = y - dy;
        if (sy < 0 || sy >= h) continue;
        // Only the overlapping span is copied: with w 10 and dx 3, source columns 0 to 6 fill 3 to
        // 9. A shift of w or more, or a source row sy outside the plane, leaves the row empty.
        int x0 = std::max(0, dx), x1 = std::min(w, w + dx);
        if (x1 > x0) std::memcpy(&out[size_t(y) * w + x0], &in[size_t(sy) * w + (x0 - dx)], size_t(x1 - x0));
    }
    return out;
}

std::array<uint32_t, 256> ramp(const Filter& f) {
    std::array<uint32_t, 256> out{};
    // Pairs colours with ratios, ignoring extra entries of the longer list; with none the table
    // stays transparent.
    size_t n = std::min(f.colors.size(), f.ratios.size());
    if (n == 0) return out;
    for (int i = 0; i < 256; ++i) {
        size_t k = 0;
        while (k < n && f.ratios[k] < i) ++k;
        Rgba c;
        if (k == 0) c = f.colors[0];
        else if (k == n) c = f.colors[n - 1];
        else {
            int r0 = f.ratios[k - 1], r1 = f.ratios[k];
            // With stops at 0 and 255, i 128 gives t = 128/255, near the midpoint colour.
            double t = r1 > r0 ? double(i - r0) / (r1 - r0) : 1;
            auto mix = [t](uint8_t a, uint8_t b) { return uint8_t(std::lround(a + (b - a) * t)); };
            const Rgba &a = f.colors[k - 1], &b = f.colors[k];
            c = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
        }
        out[size_t(i)] = premultiplied(c);
    }
    return out;
}

enum class Side { Outer, Inner, Full };

// Puts the effect plane together with the object's picture.
void composite(QImage& layer, const std::vector<uint32_t>& effect, Side side, bool knockout, bool hideSource) {
    const int w = layer.width(), h = layer.height();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(layer.scanLine(y));
        const uint32_t* e = &effect[size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            uint32_t src = line[x], a = src >> 24, fx = e[x];
            uint32_t out;
            switch (side) {
            case Side::Outer:
                // Knocked out, the object cuts its shape from the glow, drawn or not.
                if (knockout) out = mulPixel(fx, 255 - a);
                else if (hideSource) out = fx;
                else out = over(src, fx);
                break;
            case Side::Inner: {
                uint32_t in = mulPixel(fx, a);
                out = knockout || hideSource ? in : over(in, src);
                break;
            }
            case Side::Full:
            default: out = knockout || hideSource ? fx : over(fx, src); break;
            }
            line[x] = out;
        }
    }
}

// Clamping keeps the rounded offset within int; filterMargins rounds the same way, so margins
// match the drawn offset.
int roundOffset(double v) { return int(std::lround(std::clamp(v, -4096.0, 4096.0))); }

void shadowLike(QImage& layer, const Filter& f) {
    const int w = layer.width(), h = layer.height();
    // A plain glow gets no offset, matching filterMargins.
    double dist = f.type == Filter::Type::DropShadow || f.type == Filter::Type::GradientGlow ? f.distance : 0;
    int dx = roundOffset(dist * std::cos(f.angle)), dy = roundOffset(dist * std::sin(f.angle));
    // The alpha is shifted before blurring.
    std::vector<uint8_t> a = shifted(alphaOf(layer), w, h, dx, dy);
    blur<1>(a.data(), w, h, size_t(w), f.blurX, f.blurY, f.passes);
    const bool gradient = f.type == Filter::Type::GradientGlow;
    std::array<uint32_t, 256> colors{};
    if (gradient) colors = ramp(f);
    const uint32_t color = f.colors.empty() ? 0 : premultiplied(f.colors[0]);
    // Strength in 8.8 fixed point: 1.0 gives 256 and leaves v unchanged; at 1.5, v 200 becomes
    // (200 * 384 + 128) >> 8 = 300, capped at 255.
    const uint32_t strength = uint32_t(std::lround(f.strength * 256));
    std::vector<uint32_t> effect(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Inner effects use the inverted alpha, strongest where the blurred shape fades inside the
        // object; composite then masks it to the object.
        uint32_t v = f.inner ? 255 - a[i] : a[i];
        v = std::min<uint32_t>(255, (v * strength + 128) >> 8);
        // A gradient glow looks the scaled value up in the ramp; otherwise colors[0] is faded by
        // it.
        effect[i] = gradient ? colors[v] : mulPixel(color, v);
    }
    // inner is checked before onTop here.
    Side side = f.inner ? Side::Inner : f.onTop ? Side::Full : Side::Outer;
    composite(layer, effect, side, f.knockout, !f.compositeSource);
}

void bevelLike(QImage& layer, const Filter& f) {
    const int w = layer.width(), h = layer.height();
    int dx = roundOffset(f.distance * std::cos(f.angle)), dy = roundOffset(f.distance * std::sin(f.angle));
    // Each pixel reads alpha on both sides of the offset, so the alpha is blurred but not shifted.
    std::vector<uint8_t> a = alphaOf(layer);
    blur<1>(a.data(), w, h, size_t(w), f.blurX, f.blurY, f.passes);
    auto at = [&](int x, int y) -> int { return x < 0 || y < 0 || x >= w || y >= h ? 0 : a[size_t(y) * w + x]; };
    const bool gradient = f.type == Filter::Type::GradientBevel;
    std::array<uint32_t, 256> colors{};
    if (gradient) colors = ramp(f);
    const uint32_t shadow = f.colors.size() > 0 ? premultiplied(f.colors[0]) : 0;
    const uint32_t highlight = f.colors.size() > 1 ? premultiplied(f.colors[1]) : 0;
    const double strength = f.strength;
    std::vector<uint32_t> effect(a.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Light falls from the side opposite the angle: the edges facing it are lit.
            double d = (at(x - dx, y - dy) - at(x + dx, y + dy)) * strength;
            uint32_t out;
            if (gradient) {
                // Full highlight at the ramp's start, full shadow at its end, nothing at 128.
                double v = d < 0 ? 128 + d * 128 / 255 : 128 + d * 127 / 255;
                // d -255 maps to 0, 0 to 128 and 255 to 255; strengths above 1 push v beyond that,
                // hence the clamp.
                out = colors[size_t(std::clamp(std::lround(v), 0L, 255L))];
            } else if (d > 0) {
                // Positive d draws colors[0], negative d colors[1], each at opacity |d| capped at
                // 255; a missing colour draws nothing.
                out = mulPixel(shadow, uint32_t(std::min(255.0, d)));
            } else {
                out = mulPixel(highlight, uint32_t(std::min(255.0, -d)));
            }
            effect[size_t(y) * w + x] = out;
        }
    // onTop is checked before inner, the reverse of shadowLike.
    Side side = f.onTop ? Side::Full : f.inner ? Side::Inner : Side::Outer;
    composite(layer, effect, side, f.knockout, !f.compositeSource);
}

// Straight (not premultiplied) channels of a pixel, as r, g, b, a.
inline void unpremultiply(uint32_t p, float out[4]) {
    float a = float(p >> 24);
    out[3] = a;
    if (a == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // Channels above alpha would exceed 255 after this scale, so each is capped.
    float k = 255.0f / a;
    out[0] = std::min(255.0f, float((p >> 16) & 255) * k);
    out[1] = std::min(255.0f, float((p >> 8) & 255) * k);
    out[2] = std::min(255.0f, float(p & 255) * k);
}

inline uint32_t premultiplyFloat(const float c[4]) {
    // Rounds and clamps each channel to 0..255 before premultiplying, so out-of-range results
    // saturate.
    auto sat = [](float v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    int a = sat(c[3]);
    auto ch = [&](float v) { return uint32_t((sat(v) * a + 127) / 255); };
    return (uint32_t(a) << 24) | (ch(c[0]) << 16) | (ch(c[1]) << 8) | ch(c[2]);
}

void colorMatrix(QImage& layer, const Filter& f) {
    // Four rows of five: each output channel is a weighted sum of straight r, g, b, a plus an
    // offset in 0..255 units; any other size leaves the layer as is.
    if (f.matrix.size() != 20) return;
    const float* m = f.matrix.data();
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            float c[4], o[4];
            unpremultiply(line[x], c);
            for (int r = 0; r < 4; ++r)
                o[r] = m[r * 5] * c[0] + m[r * 5 + 1] * c[1] + m[r * 5 + 2] * c[2] + m[r * 5 + 3] * c[3] + m[r * 5 + 4];
            line[x] = premultiplyFloat(o);
        }
    }
}

void convolution(QImage& layer, const Filter& f) {
    const int mx = f.matrixX, my = f.matrixY;
    // The matrix is my rows of mx entries; a size mismatch leaves the layer as is.
    if (mx == 0 || my == 0 || f.matrix.size() != size_t(mx) * size_t(my)) return;
    const int w = layer.width(), h = layer.height();
    // All source pixels are unpremultiplied first, so output pixels never read values already
    // overwritten.
    std::vector<float> src(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<const uint32_t*>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x) unpremultiply(line[x], &src[(size_t(y) * w + x) * 4]);
    }
    const float outside[4] = {float(f.defaultColor.r), float(f.defaultColor.g), float(f.defaultColor.b),
                              float(f.defaultColor.a)};
    // A zero divisor counts as 1; bias is added after dividing.
    const float divisor = f.divisor == 0 ? 1 : f.divisor;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(layer.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < my; ++j)
                for (int i = 0; i < mx; ++i) {
                    // The kernel centre sits at mx / 2: a 3-wide kernel reads x-1 to x+1, a 4-wide
                    // one x-2 to x+1.
                    int sx = x + i - mx / 2, sy = y + j - my / 2;
                    const float* px;
                    if (sx >= 0 && sy >= 0 && sx < w && sy < h) px = &src[(size_t(sy) * w + sx) * 4];
                    else if (f.clamp) px = &src[(size_t(std::clamp(sy, 0, h - 1)) * w + std::clamp(sx, 0, w - 1)) * 4];
                    else px = outside;
                    float k = f.matrix[size_t(j) * mx + i];
                    for (int c = 0; c < 4; ++c) sum[c] += px[c] * k;
                }
            float o[4];
            for (int c = 0; c < 4; ++c) o[c] = sum[c] / divisor + f.bias;
            if (f.preserveAlpha) o[3] = src[(size_t(y) * w + x) * 4 + 3];
            line[x] = premultiplyFloat(o);
        }
    }
}

}  // namespace

FilterList scaledFilters(const FilterList& filters, double scale) {
    FilterList out = filters;
    // A copy is returned; scale 1 or a non-finite scale leaves it unchanged.
    if (scale == 1 || !std::isfinite(scale)) return out;
    // A box's reach beyond its centre pixel, (width - 1) / 2, is what grows with the scale.
    auto grown = [scale](double width) { return width > 1 ? (width - 1) * scale + 1 : width; };
    for (Filter& f : out) {
        f.blurX = grown(f.blurX);
        f.blurY = grown(f.blurY);
        f.distance *= scale;
    }
    return out;
}

QMargins filterMargins(const FilterList& filters) {
    int l = 0, t = 0, r = 0, b = 0;
    for (const Filter& f : filters) {
        // Margins add up over the list because each filter spreads the previous one's output
        // further.
        int bx = reach(f.blurX, f.passes), by = reach(f.blurY, f.passes);
        int dx = 0, dy = 0;
        if (f.type != Filter::Type::Blur && f.type != Filter::Type::Glow && f.type != Filter::Type::Convolution &&
            f.type != Filter::Type::ColorMatrix) {
            dx = roundOffset(f.distance * std::cos(f.angle));
            dy = roundOffset(f.distance * std::sin(f.angle));
        }
        // Bevels read alpha at p - offset and p + offset, so both sides grow by the offset.
        if (f.type == Filter::Type::Bevel || f.type == Filter::Type::GradientBevel) {
            dx = std::abs(dx);
            dy = std::abs(dy);
            l += bx + dx, r += bx + dx, t += by + dy, b += by + dy;
        } else {
            // A shadow with dx 4 and blur reach 3 needs 3 on the left and 7 on the right.
            l += bx + std::max(0, -dx), r += bx + std::max(0, dx);
            t += by + std::max(0, -dy), b += by + std::max(0, dy);
        }
    }
    return QMargins(l, t, r, b);
}

void applyFilter(QImage& layer, const Filter& f) {
    // Null images and other formats are left untouched, which the 32-bit pixel reads below rely
    // on.
    if (layer.isNull() || layer.format() != QImage::Format_ARGB32_Premultiplied) return;
    switch (f.type) {
    case Filter::Type::Blur:
        // With C = 4 all four bytes of a pixel are treated alike, so byte order doesn't matter;
        // the stride comes from bytesPerLine.
        blur<4>(layer.bits(), layer.width(), layer.height(), size_t(layer.bytesPerLine()), f.blurX, f.blurY, f.passes);
        break;
    case Filter::Type::DropShadow:
    case Filter::Type::Glow:
    case Filter::Type::GradientGlow: shadowLike(layer, f); break;
    case Filter::Type::Bevel:
    case Filter::Type::GradientBevel: bevelLike(layer, f); break;
    case Filter::Type::ColorMatrix: colorMatrix(layer, f); break;
    case Filter::Type::Convolution: convolution(layer, f); break;
    }
}

void applyFilters(QImage& layer, const FilterList& filters) {
    // Each filter works on the previous result within the same bounds, so anything spread past the
    // edge is lost unless the layer was padded beforehand.
    for (const Filter& f : filters) applyFilter(layer, f);
}

}  // namespace platform::swf::render
