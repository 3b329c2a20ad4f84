/*
 * Checks an AVI file without the writer's code. walkAvi reads the file into a Walker, whose walk
 * parses the RIFF tree into an AviFile. It then cross-checks headers, streams, movi chunks and
 * idx1 entries, adding each inconsistency to problems as text rather than stopping. The stages
 * must stay in order: parsing, then assigning chunks to streams, then the index and stream checks.
 * streamData reopens the file to collect one stream's bytes from the recorded offsets.
 */
#include "tests/support/riff/riff_walker.h"

#include <fstream>
#include <map>

namespace test_support::riff {

namespace {

// Packs a four-character code little-endian, as it is stored, so id4("RIFF") equals u32 of the
// bytes 'R','I','F','F'.
uint32_t id4(const char* s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Holds the whole file in memory and the result being built. One instance serves one walk, and the
// member flags below carry state from walk into checkIndex.
struct Walker {
    std::vector<uint8_t> data;
    AviFile out;

    uint32_t u32(uint64_t at) const {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    }
    int16_t i16(uint64_t at) const { return int16_t(uint16_t(data[at] | data[at + 1] << 8)); }
    void problem(const std::string& s) { out.problems.push_back(s); }

    // Walks the chunks in [begin, end) and calls `visit` with (id, size, data offset).
    template <class F> void chunks(uint64_t begin, uint64_t end, const std::string& where, F visit) {
        uint64_t pos = begin;
        while (pos < end) {
            if (end - pos < 8) {
                problem(where + ": " + std::to_string(end - pos) + " stray bytes at " + std::to_string(pos));
                return;
            }
            uint32_t id = u32(pos), size = u32(pos + 4);
            uint64_t body = pos + 8;
            // A chunk that overruns its parent ends this level, because nothing after it can be
            // located.
            if (size > end - body) {
                problem(where + ": chunk " + fourccText(id) + " at " + std::to_string(pos) + " runs past its parent");
                return;
            }
            visit(id, size, body);
            uint64_t next = body + size;
            // Odd-sized chunks are followed by a pad byte. Size 5 at position 12 gives a body at
            // 20 with data up to 25, a pad byte at 25 that must be 0, and the next chunk at 26.
            if (size & 1) {
                if (next >= end) {
                    problem(where + ": odd chunk " + fourccText(id) + " has no pad byte");
                    return;
                }
                if (data[next] != 0) problem(where + ": pad byte after " + fourccText(id) + " is not 0");
                ++next;
            }
            pos = next;
        }
    }

    void streamList(uint64_t body, uint32_t size) {
        Stream s;
        bool haveHeader = false, haveFormat = false;
        // body points at the list's type field (strl), so its children start four bytes later.
        chunks(body + 4, body + size, "strl", [&](uint32_t id, uint32_t sz, uint64_t at) {
            if (id == id4("strh")) {
                // The reads below reach offset 56, so a shorter strh is reported and ignored,
                // leaving haveHeader false.
                if (sz < 56) {
                    problem("strh shorter than 56 bytes");
                    return;
                }
                haveHeader = true;
                s.type = u32(at);
                s.handler = u32(at + 4);
                s.flags = u32(at + 8);
                s.initialFrames = u32(at + 16);
                s.scale = u32(at + 20);
                s.rate = u32(at + 24);
                s.start = u32(at + 28);
                s.length = u32(at + 32);
                s.suggestedBufferSize = u32(at + 36);
                s.quality = u32(at + 40);
                s.sampleSize = u32(at + 44);
                s.frameLeft = i16(at + 48);
                s.frameTop = i16(at + 50);
                s.frameRight = i16(at + 52);
                s.frameBottom = i16(at + 54);
            } else if (id == id4("strf")) {
                haveFormat = true;
                // strf is kept raw; checkStreams later reads it as a bitmap header for video
                // streams.
                s.format.assign(data.begin() + long(at), data.begin() + long(at + sz));
            }
        });
        if (!haveHeader) problem("stream list without strh");
        if (!haveFormat) problem("stream list without strf");
        // The stream is added even when incomplete, so stream indexes keep matching the order of
        // the strl lists and the two-digit numbers in movi chunk ids.
        out.streams.push_back(std::move(s));
    }

    void headerList(uint64_t body, uint32_t size) {
        bool haveMain = false;
        chunks(body + 4, body + size, "hdrl", [&](uint32_t id, uint32_t sz, uint64_t at) {
            if (id == id4("avih")) {
                // Any size other than 56 is reported. An avih of at least 40 bytes is still read,
                // since the last field taken ends at byte 40.
                if (sz != 56) problem("avih is not 56 bytes");
                if (sz < 40) return;
                haveMain = true;
                out.usPerFrame = u32(at);
                out.maxBytesPerSec = u32(at + 4);
                out.flags = u32(at + 12);
                out.totalFrames = u32(at + 16);
                out.streamCount = u32(at + 24);
                out.suggestedBufferSize = u32(at + 28);
                out.width = u32(at + 32);
                out.height = u32(at + 36);
            } else if (id == id4("LIST") && sz >= 4 && u32(at) == id4("strl")) {
                streamList(at, sz);
            }
        });
        if (!haveMain) problem("no avih");
    }

    // Set by walk and used by checkIndex: the absolute position of the movi list's type field,
    // from which idx1 offsets count.
    uint64_t moviTypeOffset = 0;
    bool haveMovi = false, haveIndex = false;

    void walk() {
        out.fileSize = data.size();
        // With fewer than 12 bytes or the wrong magic there is no RIFF header to go by, so nothing
        // else is examined.
        if (data.size() < 12 || u32(0) != id4("RIFF") || u32(8) != id4("AVI ")) {
            problem("not a RIFF AVI file");
            return;
        }
        if (uint64_t(u32(4)) + 8 != data.size())
            problem("RIFF size " + std::to_string(u32(4)) + " does not match the file size " +
                    std::to_string(data.size()));
        // Walks only to the smaller of the file size and the declared RIFF end, so chunk positions
        // never pass either.
        uint64_t end = std::min<uint64_t>(data.size(), uint64_t(u32(4)) + 8);
        bool haveHeaders = false;
        chunks(12, end, "RIFF", [&](uint32_t id, uint32_t sz, uint64_t at) {
            if (id == id4("LIST") && sz >= 4 && u32(at) == id4("hdrl")) {
                haveHeaders = true;
                headerList(at, sz);
            } else if (id == id4("LIST") && sz >= 4 && u32(at) == id4("movi")) {
                haveMovi = true;
                // Only movi's direct children are recorded, in file order. Nested lists inside
                // movi are not entered and appear as chunks with id LIST.
                moviTypeOffset = at;
                chunks(at + 4, at + sz, "movi", [&](uint32_t cid, uint32_t csz, uint64_t cat) {
                    out.movi.push_back({cid, cat, csz});
                });
            } else if (id == id4("idx1")) {
                haveIndex = true;
                // Each idx1 entry is 16 bytes (id, flags, offset, size); a trailing partial entry
                // is reported and not read.
                if (sz % 16) problem("idx1 size is not a multiple of 16");
                for (uint64_t p = at; p + 16 <= at + sz; p += 16)
                    out.index.push_back({u32(p), u32(p + 4), u32(p + 8), u32(p + 12)});
            }
        });
        if (!haveHeaders) problem("no hdrl list");
        if (!haveMovi) problem("no movi list");
        if (!haveIndex) problem("no idx1 index");
        if (out.streamCount != out.streams.size()) problem("avih stream count differs from the stream lists");
        // assignChunks must run before checkStreams, which uses each stream's chunks and byte
        // total; checkIndex needs moviTypeOffset from the walk above.
        assignChunks();
        checkIndex();
        checkStreams();
    }

    void assignChunks() {
        for (const MoviChunk& c : out.movi) {
            // The first two characters of a movi id name the stream in decimal. "01wb" belongs to
            // stream 1 with kind "wb", while a LIST chunk names no stream.
            char a = char(c.id & 0xFF), b = char((c.id >> 8) & 0xFF);
            if (a < '0' || a > '9' || b < '0' || b > '9') {
                problem("movi chunk " + fourccText(c.id) + " names no stream");
                continue;
            }
            size_t n = size_t((a - '0') * 10 + (b - '0'));
            if (n >= out.streams.size()) {
                problem("movi chunk " + fourccText(c.id) + " for a missing stream");
                continue;
            }
            std::string kind = fourccText(c.id).substr(2);
            uint32_t type = out.streams[n].type;
            if ((type == id4("vids") && kind != "db" && kind != "dc") || (type == id4("auds") && kind != "wb"))
                problem("movi chunk " + fourccText(c.id) + " does not fit its stream type");
            out.streams[n].chunks.push_back(c);
            out.streams[n].bytes += c.size;
        }
    }

    void checkIndex() {
        if (out.index.size() != out.movi.size())
            problem("idx1 has " + std::to_string(out.index.size()) + " entries for " + std::to_string(out.movi.size()) +
                    " movi chunks");
        for (size_t i = 0; i < out.index.size(); ++i) {
            const IndexEntry& e = out.index[i];
            // Offsets count from the movi list's type field.
            uint64_t head = moviTypeOffset + e.offset;
            std::string where = "idx1 entry " + std::to_string(i);
            // For example, with the movi type field at 2048 and the first chunk right after it,
            // offset 4 gives a header at 2052 and data at 2060.
            if (head + 8 > data.size()) {
                problem(where + " points past the file");
                continue;
            }
            if (u32(head) != e.id) problem(where + " id " + fourccText(e.id) + " differs from the chunk's");
            if (u32(head + 4) != e.size) problem(where + " size differs from the chunk's");
            // Entry i must describe movi chunk i, so an index that lists the chunks in another
            // order fails here even when each entry points at a real chunk.
            if (i < out.movi.size() && out.movi[i].dataOffset != head + 8) problem(where + " is out of file order");
        }
    }

    void checkStreams() {
        uint32_t videoFrames = 0;
        bool videoSeen = false;
        for (size_t n = 0; n < out.streams.size(); ++n) {
            const Stream& s = out.streams[n];
            std::string where = "stream " + std::to_string(n);
            if (s.scale == 0 || s.rate == 0) problem(where + " has rate or scale 0");
            // With a fixed sampleSize, length counts samples in the bytes: 17640 bytes of 4-byte
            // samples are 4410. With sampleSize 0, each chunk is one sample.
            uint64_t samples = s.sampleSize ? s.bytes / s.sampleSize : s.chunks.size();
            if (s.sampleSize && s.bytes % s.sampleSize) problem(where + " holds a partial sample");
            if (samples != s.length)
                problem(where + " length " + std::to_string(s.length) + " but " + std::to_string(samples) +
                        " samples stored");
            if (s.type == id4("vids")) {
                // The bitmap header is 40 bytes; its image-size field at offset 20 gives the size
                // every frame chunk must have.
                if (s.format.size() < 40) {
                    problem(where + " format is shorter than a bitmap header");
                    continue;
                }
                uint32_t image = uint32_t(s.format[20]) | uint32_t(s.format[21]) << 8 | uint32_t(s.format[22]) << 16 |
                                 uint32_t(s.format[23]) << 24;
                for (const MoviChunk& c : s.chunks)
                    if (c.size != image) problem(where + " frame of " + std::to_string(c.size) + " bytes");
                // Only the first video stream's chunk count is compared with avih totalFrames.
                if (!videoSeen) videoFrames = uint32_t(s.chunks.size());
                videoSeen = true;
            }
        }
        if (videoSeen && out.totalFrames != videoFrames) problem("avih frame count differs from the video frames");
        for (size_t i = 0; i < out.movi.size(); ++i)
            if (out.movi[i].size > out.suggestedBufferSize) {
                problem("avih suggested buffer smaller than a chunk");
                break;
            }
    }
};

}  // namespace

std::string fourccText(uint32_t id) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = char((id >> (8 * i)) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

AviFile walkAvi(const std::filesystem::path& path) {
    Walker w;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        w.out.problems.push_back("cannot open " + path.string());
        return w.out;
    }
    w.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    w.walk();
    return w.out;
}

std::vector<uint8_t> streamData(const std::filesystem::path& path, const AviFile& avi, size_t n) {
    std::vector<uint8_t> out;
    // An out-of-range stream index yields an empty vector. Otherwise each chunk is read from its
    // recorded absolute offset and appended in chunk order.
    if (n >= avi.streams.size()) return out;
    std::ifstream in(path, std::ios::binary);
    for (const MoviChunk& c : avi.streams[n].chunks) {
        size_t old = out.size();
        out.resize(old + c.size);
        in.seekg(std::streamoff(c.dataOffset));
        in.read(reinterpret_cast<char*>(out.data() + old), c.size);
    }
    return out;
}

}  // namespace test_support::riff
