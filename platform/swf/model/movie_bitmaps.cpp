// Bitmap tags and their decoding: JPEG streams put together, lossless data inflated.
#include "platform/swf/model/movie.h"

#include "platform/swf/format/tag_bodies.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace platform::swf {

namespace {

// Inflates exactly `size` bytes (less when the data ends early: the rest stays zero).
bool inflateInto(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t size) {
    // The buffer is sized and zero-filled before anything can fail, so even on empty or broken
    // input a caller can read all `size` bytes, and whatever did not inflate reads as zero.
    out.assign(size, 0);
    if (in.empty()) return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in.data());
    // `uInt` is 32 bits wide, so a longer input is offered only up to `UINT32_MAX` bytes.
    zs.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
    zs.next_out = out.data();
    zs.avail_out = uInt(size);
    int rc = Z_OK;
    while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_SYNC_FLUSH);
    // Success means the output is full. A stream that ends or errors early gives false, but the
    // bytes it produced stay in `out`.
    bool complete = zs.avail_out == 0;
    inflateEnd(&zs);
    return complete;
}

}  // namespace

// Only a wrong kind, a zero or oversized size, or an unknown format give nullopt. Data that is cut
// off still yields the decoded pixels, with `error` set to say so.
std::optional<DecodedPixels> decodeLossless(const Bitmap& bm, const Limits& limits, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<DecodedPixels> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (bm.kind != Bitmap::Kind::Lossless) return fail("not a lossless bitmap");
    uint32_t w = bm.width, h = bm.height;
    if (w == 0 || h == 0) return fail("empty bitmap");
    // The check comes before any allocation, and each side and the area are checked separately.
    // For example, 8192 x 8192 passes the side cap but is 64Mi pixels, over the 40Mi cap, so it is
    // refused.
    if (w > limits.maxBitmapDimension || h > limits.maxBitmapDimension || uint64_t(w) * h > limits.maxBitmapPixels)
        return fail("bitmap larger than allowed");
    DecodedPixels px;
    px.width = w;
    px.height = h;
    px.argb.assign(size_t(w) * h, 0);
    std::vector<uint8_t> raw;
    // Each colour channel is clamped to alpha so the stored ARGB is valid premultiplied colour.
    // With alpha 128, a red of 200 is stored as 128.
    auto premul = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
        return (a << 24) | (r << 16) | (g << 8) | b;
    };
    if (bm.format == 3) {
        // The size field holds the entry count minus one, so 255 gives 256 entries, which fits the
        // 256-slot palette below.
        size_t entries = size_t(bm.colorTableSize) + 1;
        size_t entryBytes = bm.hasAlpha ? 4 : 3;
        // Index rows are padded to a multiple of 4 bytes: width 5 gives stride 8.
        size_t stride = (size_t(w) + 3) & ~size_t(3);
        bool ok = inflateInto(bm.encoded, raw, entries * entryBytes + stride * h);
        std::vector<uint32_t> palette(256, 0);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = raw.data() + i * entryBytes;
            // Entries without alpha are RGB and made opaque.
            palette[i] = bm.hasAlpha ? premul(e[3], e[0], e[1], e[2]) : premul(255, e[0], e[1], e[2]);
        }
        const uint8_t* pix = raw.data() + entries * entryBytes;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t idx = pix[y * stride + x];
                // An index past the colour table gives a transparent black pixel.
                px.argb[size_t(y) * w + x] = idx < entries ? palette[idx] : 0;
            }
        if (!ok && error) *error = "bitmap data cut off";
    } else if (bm.format == 4 && !bm.hasAlpha) {
        // These are 15-bit pixels, two big-endian bytes each, in rows padded to 4 bytes: width 3
        // gives 6 bytes, so stride 8.
        size_t stride = (size_t(w) * 2 + 3) & ~size_t(3);
        bool ok = inflateInto(bm.encoded, raw, stride * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = raw.data() + y * stride + x * 2;
                uint32_t v = (uint32_t(p[0]) << 8) | p[1];
                uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                // Each 5-bit channel is widened by repeating its top bits: 31 becomes 248|7 = 255,
                // and 16 becomes 128|4 = 132.
                px.argb[size_t(y) * w + x] = premul(255, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
            }
        if (!ok && error) *error = "bitmap data cut off";
    } else if (bm.format == 5) {
        // Four bytes per pixel with alpha first and no row padding. Without alpha the first byte
        // is ignored and 255 is used.
        bool ok = inflateInto(bm.encoded, raw, size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const uint8_t* p = raw.data() + i * 4;
            px.argb[i] = premul(bm.hasAlpha ? p[0] : 255, p[1], p[2], p[3]);
        }
        if (!ok && error) *error = "bitmap data cut off";
    } else {
        return fail("unknown bitmap format");
    }
    return px;
}

std::optional<std::vector<uint8_t>> decodeAlphaPlane(const Bitmap& bm, size_t pixels) {
    // With no alpha data, or no pixels, the result is nullopt and the image is drawn opaque.
    if (bm.alphaZlib.empty() || pixels == 0) return std::nullopt;
    std::vector<uint8_t> out;
    // Unlike `decodeLossless`, a short alpha plane is thrown away whole rather than zero-filled.
    if (!inflateInto(bm.alphaZlib, out, pixels)) return std::nullopt;
    return out;
}

// A bitmap that reads as damaged is still stored when `readBitmap` returns one. The warning names
// the id read straight from the tag body.
void Movie::parseBitmap(const Tag& tag, std::span<const uint8_t> jpegTables) {
    bool damaged = false;
    auto bm = format::readBitmap(tag, jpegTables, damaged);
    if (damaged) warnings_.push_back("bitmap " + std::to_string(format::characterIdOf(tag.body)) + " damaged");
    if (bm) bitmaps_[bm->id] = std::move(*bm);
}

}  // namespace platform::swf
