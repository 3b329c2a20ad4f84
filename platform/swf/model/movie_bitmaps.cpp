// Bitmap tags and their decoding: JPEG streams put together, lossless data inflated.
#include "platform/swf/model/movie.h"

#include "platform/swf/format/bit_reader.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace platform::swf {

namespace {

// Walks a JPEG stream's markers, copying segments into `out`. Start and end markers before the
// image data are dropped (the caller writes one start marker); from the scan on, bytes are copied
// as they are.
void appendJpegSegments(std::vector<uint8_t>& out, std::span<const uint8_t> data) {
    size_t pos = 0;
    while (pos + 1 < data.size()) {
        if (data[pos] != 0xFF) break;
        uint8_t m = data[pos + 1];
        if (m == 0xFF) {
            ++pos;
            continue;
        }
        if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            pos += 2;
            continue;
        }
        if (m == 0xDA) {
            out.insert(out.end(), data.begin() + long(pos), data.end());
            return;
        }
        if (pos + 4 > data.size()) break;
        size_t len = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (len < 2) break;
        size_t end = std::min(data.size(), pos + 2 + len);
        out.insert(out.end(), data.begin() + long(pos), data.begin() + long(end));
        pos = end;
    }
    // No scan found (a tables stream, or damage): nothing more to copy.
}

bool isJpegStream(std::span<const uint8_t> d) {
    return d.size() >= 2 && d[0] == 0xFF && (d[1] == 0xD8 || d[1] == 0xD9);
}

// Inflates exactly `size` bytes (less when the data ends early: the rest stays zero).
bool inflateInto(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t size) {
    out.assign(size, 0);
    if (in.empty()) return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
    zs.next_out = out.data();
    zs.avail_out = uInt(size);
    int rc = Z_OK;
    while (zs.avail_out > 0 && rc == Z_OK) rc = inflate(&zs, Z_SYNC_FLUSH);
    bool complete = zs.avail_out == 0;
    inflateEnd(&zs);
    return complete;
}

}  // namespace

std::vector<uint8_t> assembleJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> image) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    out.reserve(tables.size() + image.size() + 2);
    if (!tables.empty()) appendJpegSegments(out, tables);
    appendJpegSegments(out, image);
    return out;
}

std::optional<DecodedPixels> decodeLossless(const Bitmap& bm, const Limits& limits, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<DecodedPixels> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (bm.kind != Bitmap::Kind::Lossless) return fail("not a lossless bitmap");
    uint32_t w = bm.width, h = bm.height;
    if (w == 0 || h == 0) return fail("empty bitmap");
    if (w > limits.maxBitmapDimension || h > limits.maxBitmapDimension || uint64_t(w) * h > limits.maxBitmapPixels)
        return fail("bitmap larger than allowed");
    DecodedPixels px;
    px.width = w;
    px.height = h;
    px.argb.assign(size_t(w) * h, 0);
    std::vector<uint8_t> raw;
    auto premul = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
        return (a << 24) | (r << 16) | (g << 8) | b;
    };
    if (bm.format == 3) {
        size_t entries = size_t(bm.colorTableSize) + 1;
        size_t entryBytes = bm.hasAlpha ? 4 : 3;
        size_t stride = (size_t(w) + 3) & ~size_t(3);
        bool ok = inflateInto(bm.encoded, raw, entries * entryBytes + stride * h);
        std::vector<uint32_t> palette(256, 0);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = raw.data() + i * entryBytes;
            palette[i] = bm.hasAlpha ? premul(e[3], e[0], e[1], e[2]) : premul(255, e[0], e[1], e[2]);
        }
        const uint8_t* pix = raw.data() + entries * entryBytes;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t idx = pix[y * stride + x];
                px.argb[size_t(y) * w + x] = idx < entries ? palette[idx] : 0;
            }
        if (!ok && error) *error = "bitmap data cut off";
    } else if (bm.format == 4 && !bm.hasAlpha) {
        size_t stride = (size_t(w) * 2 + 3) & ~size_t(3);
        bool ok = inflateInto(bm.encoded, raw, stride * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = raw.data() + y * stride + x * 2;
                uint32_t v = (uint32_t(p[0]) << 8) | p[1];
                uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                px.argb[size_t(y) * w + x] = premul(255, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
            }
        if (!ok && error) *error = "bitmap data cut off";
    } else if (bm.format == 5) {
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
    if (bm.alphaZlib.empty() || pixels == 0) return std::nullopt;
    std::vector<uint8_t> out;
    if (!inflateInto(bm.alphaZlib, out, pixels)) return std::nullopt;
    return out;
}

void Movie::parseBitmap(const Tag& tag, std::span<const uint8_t> jpegTables) {
    ByteReader r(tag.body);
    Bitmap bm;
    bm.id = r.u16();
    if (r.overrun()) return;
    switch (tag.code) {
    case tag::DefineBits:
        bm.kind = Bitmap::Kind::Jpeg;
        bm.encoded = assembleJpeg(jpegTables, r.bytes(r.remaining()));
        break;
    case tag::DefineBitsJPEG2:
    case tag::DefineBitsJPEG3:
    case tag::DefineBitsJPEG4: {
        bm.kind = Bitmap::Kind::Jpeg;
        size_t imageSize = r.remaining();
        if (tag.code != tag::DefineBitsJPEG2) {
            imageSize = r.u32();
            if (tag.code == tag::DefineBitsJPEG4) r.u16();  // deblocking strength
            if (r.overrun() || imageSize > r.remaining()) {
                warnings_.push_back("bitmap " + std::to_string(bm.id) + " damaged");
                imageSize = r.remaining();
            }
        }
        auto data = r.bytes(imageSize);
        if (isJpegStream(data)) bm.encoded = assembleJpeg({}, data);
        else bm.encoded.assign(data.begin(), data.end());  // PNG or GIF data, decoded as it is
        auto alpha = r.bytes(r.remaining());
        bm.alphaZlib.assign(alpha.begin(), alpha.end());
        break;
    }
    default: {
        bm.kind = Bitmap::Kind::Lossless;
        bm.hasAlpha = tag.code == tag::DefineBitsLossless2;
        bm.format = r.u8();
        bm.width = r.u16();
        bm.height = r.u16();
        if (bm.format == 3) bm.colorTableSize = r.u8();
        if (r.overrun()) {
            warnings_.push_back("bitmap " + std::to_string(bm.id) + " damaged");
            return;
        }
        auto data = r.bytes(r.remaining());
        bm.encoded.assign(data.begin(), data.end());
        break;
    }
    }
    bitmaps_[bm.id] = std::move(bm);
}

}  // namespace platform::swf
