#include "platform/swf/format/tag_reader.h"

#include "platform/bytes/little_endian.h"
#include "platform/swf/format/bit_reader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace platform::swf::format {

namespace {
void setError(std::string* error, const char* text) {
    if (error) *error = text;
}
}  // namespace

size_t rectByteSize(uint8_t firstByte) {
    unsigned nbits = firstByte >> 3;
    return (5 + 4 * nbits + 7) / 8;
}

std::optional<size_t> readRect(std::span<const uint8_t> data, size_t pos, Rect& out) {
    if (pos >= data.size()) return std::nullopt;
    size_t size = rectByteSize(data[pos]);
    if (size > data.size() - pos) return std::nullopt;
    BitReader bits(data, pos);
    unsigned nbits = bits.ub(5);
    out.xMin = bits.sb(nbits);
    out.xMax = bits.sb(nbits);
    out.yMin = bits.sb(nbits);
    out.yMax = bits.sb(nbits);
    return pos + size;
}

std::optional<Header> readSignature(std::span<const uint8_t> data, std::string* error) {
    if (data.size() < 8) {
        setError(error, "file too short for a movie header");
        return std::nullopt;
    }
    Header h;
    if (data[1] != 'W' || data[2] != 'S') {
        setError(error, "not a movie: bad signature");
        return std::nullopt;
    }
    switch (data[0]) {
    case 'F': h.signature = Signature::Plain; break;
    case 'C': h.signature = Signature::Zlib; break;
    case 'Z': h.signature = Signature::Lzma; break;
    default: setError(error, "not a movie: bad signature"); return std::nullopt;
    }
    h.version = data[3];
    ByteReader r(data, 4);
    h.fileLength = r.u32();
    return h;
}

std::optional<Header> readHeader(std::span<const uint8_t> data, std::string* error) {
    auto h = readSignature(data, error);
    if (!h) return std::nullopt;
    auto afterRect = readRect(data, 8, h->frameSize);
    if (!afterRect) {
        setError(error, "movie header cut off in the frame size");
        return std::nullopt;
    }
    if (*afterRect + 4 > data.size()) {
        setError(error, "movie header cut off after the frame size");
        return std::nullopt;
    }
    ByteReader r(data, *afterRect);
    h->frameRateFixed = r.u16();
    h->frameCount = r.u16();
    h->firstTagOffset = r.pos();
    return h;
}

namespace {

// The most a byte of compressed body can unpack to. Deflate codes a 258-byte match in two bits at
// the least. LZMA's likeliest decision costs about 0.022 bits (its probabilities stop 31/2048 short
// of certainty) and a longest match (273 bytes) takes 14 of them: about 7,100 bytes a byte.
constexpr uint64_t kZlibMostRatio = 1032;
constexpr uint64_t kLzmaMostRatio = 8192;
// What the image starts with before it has shown it holds more.
constexpr size_t kFirstImageBytes = size_t(1) << 16;

// Room for at least one more byte, doubling the image up to its declared length: memory follows
// what the body really holds, not what its header claims.
void grow(std::vector<uint8_t>& out, size_t produced, size_t declared) {
    if (produced < out.size()) return;
    out.resize(std::min(declared, std::max(kFirstImageBytes, out.size() * 2)));
}

// Zlib body: everything after the 8 header bytes. Fills `out` from offset 8 up to `declared` bytes
// and returns the bytes produced (8 included), or nullopt for a damaged stream.
std::optional<size_t> inflateZlib(std::span<const uint8_t> file, std::vector<uint8_t>& out, size_t declared,
                                  std::string* error) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        setError(error, "zlib initialisation failed");
        return std::nullopt;
    }
    zs.next_in = const_cast<Bytef*>(file.data() + 8);
    size_t inLeft = file.size() - 8;
    size_t produced = 8;
    int rc = Z_OK;
    while (rc == Z_OK && produced < declared) {
        grow(out, produced, declared);
        // zlib counts in 32-bit units; feed large inputs in slices.
        zs.avail_in = uInt(std::min<size_t>(inLeft, 1u << 30));
        zs.next_out = out.data() + produced;
        zs.avail_out = uInt(std::min<size_t>(out.size() - produced, 1u << 30));
        size_t inBefore = zs.avail_in, outBefore = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        inLeft -= inBefore - zs.avail_in;
        produced += outBefore - zs.avail_out;
        if (rc == Z_BUF_ERROR && inLeft == 0) break;
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    inflateEnd(&zs);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        setError(error, "compressed movie body is damaged");
        return std::nullopt;
    }
    return produced;
}

// LZMA body: after the 8 header bytes a 32-bit compressed length, the 5 properties bytes (lc/lp/pb
// and the dictionary size) and the raw stream, which ends with the known uncompressed length.
constexpr size_t kLzmaBody = 8 + 4 + 5;

std::optional<size_t> inflateLzma(std::span<const uint8_t> file, std::vector<uint8_t>& out, size_t declared,
                                  std::string* error) {
    const uint32_t packed = platform::bytes::readU32(&file[8]);
    const uint64_t unpacked = declared - 8;
    // The stream as the older container frames it: the properties, then the uncompressed length.
    // No back reference reaches further than the output, so a dictionary larger than the output is
    // cut to it, which bounds the memory the decoder takes by the movie's own size.
    uint8_t head[13];
    std::memcpy(head, file.data() + 12, 5);
    const uint32_t dict = platform::bytes::readU32(&head[1]);
    const uint32_t cut = uint32_t(std::max<uint64_t>(4096, std::min<uint64_t>(dict, unpacked)));
    platform::bytes::writeU32(&head[1], cut);
    platform::bytes::writeU32(&head[5], uint32_t(unpacked));
    platform::bytes::writeU32(&head[9], uint32_t(unpacked >> 32));

    lzma_stream zs = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&zs, UINT64_MAX) != LZMA_OK) {
        setError(error, "LZMA initialisation failed");
        return std::nullopt;
    }
    struct End {
        lzma_stream* s;
        ~End() { lzma_end(s); }
    } end{&zs};
    size_t produced = 8;
    grow(out, produced, declared);
    zs.next_out = out.data() + produced;
    zs.avail_out = out.size() - produced;
    zs.next_in = head;
    zs.avail_in = sizeof head;
    lzma_ret rc = lzma_code(&zs, LZMA_RUN);
    if (rc == LZMA_OK) {
        zs.next_in = file.data() + kLzmaBody;
        zs.avail_in = std::min<size_t>(packed, file.size() - kLzmaBody);
        while (rc == LZMA_OK && zs.avail_in > 0 && produced < declared) {
            rc = lzma_code(&zs, LZMA_RUN);
            produced = out.size() - zs.avail_out;
            if (zs.avail_out == 0 && produced < declared) {
                grow(out, produced, declared);
                zs.next_out = out.data() + produced;
                zs.avail_out = out.size() - produced;
            }
        }
        // A body shorter than announced ends here: what was decoded stands.
        if (rc == LZMA_OK && zs.avail_out > 0) rc = lzma_code(&zs, LZMA_FINISH);
    }
    produced = out.size() - zs.avail_out;
    if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) {
        setError(error, rc == LZMA_OPTIONS_ERROR || rc == LZMA_FORMAT_ERROR ? "LZMA movie has unusable properties"
                                                                            : "compressed movie body is damaged");
        return std::nullopt;
    }
    return produced;
}

}  // namespace

std::optional<std::vector<uint8_t>> inflateMovie(std::span<const uint8_t> file, size_t maxBytes, std::string* error) {
    auto h = readSignature(file, error);
    if (!h) return std::nullopt;
    if (h->signature == Signature::Plain) return std::vector<uint8_t>(file.begin(), file.end());
    if (h->fileLength < 8 || h->fileLength > maxBytes) {
        setError(error, "compressed movie declares an unusable length");
        return std::nullopt;
    }
    const bool zlib = h->signature == Signature::Zlib;
    if (!zlib && file.size() < kLzmaBody) {
        setError(error, "LZMA movie cut off in its properties");
        return std::nullopt;
    }
    // A length its body cannot unpack to is not believed.
    const uint64_t body = zlib ? file.size() - 8 : file.size() - kLzmaBody;
    const uint64_t reach = (body + 1) * (zlib ? kZlibMostRatio : kLzmaMostRatio);
    if (h->fileLength - 8 > reach) {
        setError(error, "compressed movie declares more than its body can hold");
        return std::nullopt;
    }
    std::vector<uint8_t> out(std::min<size_t>(h->fileLength, kFirstImageBytes));
    std::memcpy(out.data(), file.data(), 8);
    out[0] = 'F';
    auto produced = zlib ? inflateZlib(file, out, h->fileLength, error) : inflateLzma(file, out, h->fileLength, error);
    if (!produced) return std::nullopt;
    // A stream that ends early still gives what could be read; the tag walk reports the cut.
    out.resize(*produced);
    return out;
}

std::optional<Tag> decodeTagHeader(std::span<const uint8_t> bytes, size_t offset) {
    if (bytes.size() < 2) return std::nullopt;
    Tag t;
    t.offset = offset;
    uint16_t codeAndLength = platform::bytes::readU16(bytes.data());
    t.code = codeAndLength >> 6;
    t.length = codeAndLength & 0x3f;
    t.bodyOffset = offset + 2;
    if (t.length == 0x3f) {
        if (bytes.size() < 6) return std::nullopt;
        t.length = platform::bytes::readU32(&bytes[2]);
        t.longForm = true;
        t.bodyOffset = offset + 6;
    }
    return t;
}

std::optional<Tag> readTagAt(std::span<const uint8_t> data, size_t pos, std::string* error) {
    if (pos > data.size()) {
        setError(error, "tag header cut off");
        return std::nullopt;
    }
    auto t = decodeTagHeader(data.subspan(pos), pos);
    if (!t) {
        setError(error, data.size() - pos < 2 ? "tag header cut off" : "long tag header cut off");
        return std::nullopt;
    }
    if (t->length > data.size() - t->bodyOffset) {
        setError(error, "tag runs past the end of the data");
        return std::nullopt;
    }
    t->body = data.subspan(t->bodyOffset, t->length);
    return t;
}

bool TagReader::next(Tag& out) {
    if (done_ || !error_.empty()) return false;
    if (pos_ >= data_.size()) {
        // Running out exactly at a tag boundary is a movie without an End tag: accept it.
        done_ = true;
        return false;
    }
    auto t = readTagAt(data_, pos_, &error_);
    if (!t) {
        if (error_.empty()) error_ = "bad tag";
        return false;
    }
    out = *t;
    pos_ = t->end();  // strictly greater than before: the header alone is at least 2 bytes
    if (t->code == tag::End) done_ = true;
    return true;
}

void writeTagHeader(std::vector<uint8_t>& out, uint16_t code, uint32_t length, bool forceLong) {
    if (length < 0x3f && !forceLong) {
        platform::bytes::appendU16(out, uint16_t((code << 6) | length));
        return;
    }
    platform::bytes::appendU16(out, uint16_t((code << 6) | 0x3f));
    platform::bytes::appendU32(out, length);
}

}  // namespace platform::swf::format
