/*
 * Decodes single tag bodies (placements, sound starts and heads, labels, exports, buttons,
 * bitmaps, texts, edit fields, video) into the record types of this format layer. Each reader
 * takes one body or Tag and bounds its reads through the readers' overrun state or explicit size
 * tests. Damage is reported as nullopt, as a PlaceRead value or through a `damaged` out-parameter,
 * and readers keep what came before the damage where they can. Limits on clip actions, button
 * records, action lists and glyphs come from the caller, as do JPEG tables for DefineBits; nothing
 * is kept between calls.
 */
#include "platform/swf/format/tag_bodies.h"

#include "platform/bytes/little_endian.h"
#include "platform/swf/format/bit_reader.h"
#include "platform/swf/format/records.h"
#include "platform/swf/format/sound_head.h"

#include <algorithm>
#include <memory>

namespace platform::swf::format {

using platform::bytes::readU16;
using platform::bytes::readU32;

namespace {

// Clip actions: reserved word, all-events flags, then records up to a zero flags word.
std::shared_ptr<const std::vector<PlaceOp::ClipAction>> readClipActions(std::span<const uint8_t> body, size_t p,
                                                                        uint8_t version, size_t maxClipActions) {
    // From version 6 the event flags are 32 bits wide, before that 16.
    bool wide = version >= 6;
    size_t flagBytes = wide ? 4 : 2;
    auto readFlags = [&](size_t at) { return wide ? readU32(body.data() + at) : readU16(body.data() + at); };
    auto list = std::make_shared<std::vector<PlaceOp::ClipAction>>();
    // Steps over the reserved word and the all-events flags to reach the first record.
    p += 2 + flagBytes;
    // Each record is its event flags, a 32-bit size, then `size` bytes. A zero flags word ends the
    // list, and a size larger than what remains stops reading with the earlier records kept.
    while (p + flagBytes <= body.size()) {
        uint32_t ev = readFlags(p);
        p += flagBytes;
        if (ev == 0 || p + 4 > body.size()) break;
        size_t size = size_t(readU32(body.data() + p));
        p += 4;
        if (size > body.size() - p) break;
        PlaceOp::ClipAction ca;
        // Version 5 keeps the first two bytes of the later layout.
        ca.events = ev;
        size_t a = p;
        // With 32-bit flags and bit 0x20000 set, the record's first byte is taken as `key` and its
        // actions start one byte later.
        if (wide && (ev & 0x20000) && size > 0) {
            ca.key = body[a];
            ++a;
        }
        ca.actions.assign(body.begin() + a, body.begin() + p + size);
        list->push_back(std::move(ca));
        p += size;
        // The check follows the push, so at most maxClipActions + 1 records are returned.
        if (list->size() > maxClipActions) break;
    }
    // nullptr when no record was read, so the placement carries no empty list.
    if (list->empty()) return nullptr;
    return list;
}

// What PlaceObject3 adds after the fields it shares with PlaceObject2.
PlaceRead readPlace3Extras(BitReader& b, std::span<const uint8_t> body, uint8_t flags2, PlaceOp& op) {
    // Bits of flags2 choose which optional fields follow, in the fixed order filters, blend mode,
    // cache flag, visibility, background colour.
    if (flags2 & 1) {
        std::shared_ptr<const FilterList> filters;
        // What follows cannot be found: the placement stands without it.
        if (!skipFilters(b, body, &filters)) return PlaceRead::FiltersDamaged;
        op.filters = std::move(filters);
    }
    if (flags2 & 2) {
        uint8_t mode = u8(b);
        // Each optional field is stored only when its read did not overrun, so a cut tail leaves
        // op's values for the later fields as they were.
        if (!b.overrun()) op.blendMode = mode;
    }
    if (flags2 & 4) {
        uint8_t cache = u8(b);
        if (!b.overrun()) op.cacheAsBitmap = cache != 0;
    }
    if (flags2 & 0x20) {
        uint8_t shown = u8(b);
        if (!b.overrun()) op.visible = shown != 0;
    }
    if (flags2 & 0x40) {
        Rgba c = readRgba(b);
        if (!b.overrun()) op.opaqueBackground = c;
    }
    return PlaceRead::Placed;
}

}  // namespace

// RemoveObject, RemoveObject2 and PlaceObject have fixed layouts and are handled in the switch;
// every other code is read with the flag-driven layout of PlaceObject2 and PlaceObject3.
PlaceRead readPlace(const Tag& tag, uint8_t version, size_t maxClipActions, PlaceOp& op) {
    auto body = tag.body;
    BitReader b(body);
    switch (tag.code) {
    case tag::RemoveObject:
        op.type = PlaceOp::Type::Remove;
        op.characterId = u16(b);
        op.depth = u16(b);
        // Damaged only when the fixed id and depth fields run out.
        return b.overrun() ? PlaceRead::Damaged : PlaceRead::Placed;
    case tag::RemoveObject2:
        op.type = PlaceOp::Type::Remove;
        op.depth = u16(b);
        return b.overrun() ? PlaceRead::Damaged : PlaceRead::Placed;
    case tag::PlaceObject:
        op.characterId = u16(b);
        op.depth = u16(b);
        op.matrix = readMatrix(b);
        if (b.overrun()) return PlaceRead::Damaged;
        // PlaceObject's colour transform is present only when bytes remain after the matrix; if it
        // is cut short it is dropped without marking damage.
        if (b.bytePos() < body.size()) {
            auto cx = readCxform(b, false);
            if (!b.overrun()) op.colorTransform = cx;
        }
        return PlaceRead::Placed;
    default: break;
    }
    bool third = tag.code == tag::PlaceObject3;
    // In the order read below, the flag bits are: 1 move, 2 character id, 4 matrix, 8 colour
    // transform, 16 ratio, 32 name, 64 clip depth, 128 clip actions.
    uint8_t flags = u8(b);
    uint8_t flags2 = third ? u8(b) : 0;
    op.depth = u16(b);
    op.move = flags & 1;
    // In PlaceObject3 a class name follows the depth when flags2 bit 8 is set, or bit 16 together
    // with a character id; it is stepped over, not kept.
    if (third && ((flags2 & 8) || ((flags2 & 16) && (flags & 2)))) skipString(b, body.size());  // class name
    if (flags & 2) op.characterId = u16(b);
    if (flags & 4) op.matrix = readMatrix(b);
    if (flags & 8) op.colorTransform = readCxform(b, true);
    if (flags & 16) op.ratio = u16(b);
    // The name spans from `start` to the reader's stop. The last byte is dropped only when it is
    // the zero terminator, so a name cut off by the body end is kept whole; bytes 'a', 'b', 0 give
    // "ab".
    if (flags & 32) {
        size_t start = b.bytePos();
        skipString(b, body.size());
        size_t end = b.bytePos();
        if (end > start && end <= body.size())
            op.name.assign(reinterpret_cast<const char*>(body.data()) + start,
                           end - start - (body[end - 1] == 0 ? 1 : 0));
    }
    if (flags & 64) op.clipDepth = u16(b);
    // An overrun in the shared fields fails the whole placement before PlaceObject3's extras are
    // tried.
    if (b.overrun()) return PlaceRead::Damaged;
    if (third && readPlace3Extras(b, body, flags2, op) == PlaceRead::FiltersDamaged) return PlaceRead::FiltersDamaged;
    // Clip actions are read from the body at the current byte; a damaged list only shortens it and
    // never changes the result.
    if ((flags & 0x80) && !b.overrun()) op.clipActions = readClipActions(body, b.bytePos(), version, maxClipActions);
    return PlaceRead::Placed;
}

// The sound id and the flag byte (three bytes) are required. In point, out point, loop count and
// envelope follow by flag bit. Damage is reported, but the partly read record is still returned.
std::optional<FrameSound> readStartSound(std::span<const uint8_t> body, bool& damaged) {
    damaged = false;
    if (body.size() < 3) return std::nullopt;
    FrameSound st;
    st.soundId = readU16(body.data());
    uint8_t f = body[2];
    st.stop = f & 0x20;
    st.noMultiple = f & 0x10;
    ByteReader info(body, 3);
    if (f & 0x01) st.inPoint = info.u32();
    if (f & 0x02) st.outPoint = info.u32();
    // A loop count of 0 becomes 1.
    if (f & 0x04) st.loops = std::max<uint16_t>(1, info.u16());
    if (f & 0x08) {
        unsigned n = info.u8();
        for (unsigned k = 0; k < n && !info.overrun(); ++k) {
            FrameSound::EnvelopePoint pt;
            pt.pos44 = info.u32();
            pt.left = info.u16();
            pt.right = info.u16();
            // A point cut short by the body end is dropped, not half filled.
            if (!info.overrun()) st.envelope.push_back(pt);
        }
    }
    damaged = info.overrun();
    return st;
}

// Takes bytes up to the first zero or the body end; anything after the zero is ignored.
std::string readFrameLabel(std::span<const uint8_t> body) {
    size_t n = 0;
    while (n < body.size() && body[n] != 0) ++n;
    return {reinterpret_cast<const char*>(body.data()), n};
}

// A count, then pairs of a 16-bit id and a zero-terminated name. Reading stops early once fewer
// than two bytes remain for an id.
std::vector<std::pair<std::string, uint16_t>> readExports(std::span<const uint8_t> body) {
    std::vector<std::pair<std::string, uint16_t>> out;
    if (body.size() < 2) return out;
    size_t count = size_t(readU16(body.data())), p = 2;
    for (size_t i = 0; i < count && p + 2 <= body.size(); ++i) {
        uint16_t id = readU16(body.data() + p);
        size_t e = p + 2;
        while (e < body.size() && body[e] != 0) ++e;
        out.emplace_back(std::string(reinterpret_cast<const char*>(body.data()) + p + 2, e - p - 2), id);
        // Steps past the terminator. If a name ran to the body end, p passes the size and the loop
        // ends: with size 10 and e = 10, p becomes 11.
        p = e + 1;
    }
    return out;
}

// The first 16-bit value is the id and the rest is action bytes; a body of exactly two bytes gives
// an empty byte list.
std::optional<std::pair<uint16_t, std::vector<uint8_t>>> readInitAction(std::span<const uint8_t> body) {
    if (body.size() < 2) return std::nullopt;
    return std::pair{readU16(body.data()), std::vector<uint8_t>(body.begin() + 2, body.end())};
}

std::optional<FileAttributesRecord> readFileAttributes(std::span<const uint8_t> body) {
    if (body.empty()) return std::nullopt;
    // Only the first byte is looked at.
    return FileAttributesRecord{(body[0] & 0x08) != 0, (body[0] & 0x01) != 0};
}

std::optional<Rgba> readBackground(std::span<const uint8_t> body) {
    if (body.size() < 3) return std::nullopt;
    // The colour is always opaque.
    return Rgba{body[0], body[1], body[2], 255};
}

std::optional<uint16_t> readScriptTimeout(std::span<const uint8_t> body) {
    // Recursion depth, then the timeout.
    if (body.size() < 4) return std::nullopt;
    return readU16(body.data() + 2);
}

std::optional<VideoStream> readVideoStream(std::span<const uint8_t> body) {
    ByteReader r(body);
    VideoStream v;
    v.id = r.u16();
    v.frameCount = r.u16();
    v.width = r.u16();
    v.height = r.u16();
    uint8_t flags = r.u8();
    v.codec = r.u8();
    // All ten head bytes must be present.
    if (r.overrun()) return std::nullopt;
    // Deblocking comes from bits 1 to 3 of the flags and smoothing from bit 0.
    v.deblocking = (flags >> 1) & 7;
    v.smoothing = flags & 1;
    return v;
}

std::optional<VideoFrameRecord> readVideoFrame(std::span<const uint8_t> body) {
    ByteReader r(body);
    VideoFrameRecord f;
    f.streamId = r.u16();
    f.number = r.u16();
    if (r.overrun()) return std::nullopt;
    // The rest of the body is the frame's data and may be empty.
    f.data = r.bytes(r.remaining());
    return f;
}

namespace {

// DefineButton2's action lists, from the offset its header gives (0: none).
void readButtonActions(std::span<const uint8_t> body, size_t actionOffset, size_t maxActions, Button& button) {
    // Each list starts with a 16-bit offset to the next list (0 for the last) and a 16-bit
    // condition word; its action bytes run up to the next list or the body end.
    for (size_t p = actionOffset; p + 4 <= body.size();) {
        size_t next = size_t(readU16(body.data() + p));
        // A too-large offset is clamped, so that list takes the rest of the body.
        size_t end = next ? std::min(body.size(), p + next) : body.size();
        // A nonzero offset below 4 can't hold the list's own header, so reading stops.
        if (end < p + 4) break;
        button.actions.push_back(
            {readU16(body.data() + p + 2), std::vector<uint8_t>(body.begin() + p + 4, body.begin() + end)});
        // Stops after the last list, or once more than maxActions lists are held.
        if (!next || button.actions.size() > maxActions) break;
        p += next;
    }
}

}  // namespace

// Reads the header, then character records up to a zero flags byte, then the action lists. Any
// damage ends the walk, keeps the records read so far and skips the actions.
Button readButton(const Tag& tag, size_t maxRecords, size_t maxActions, bool& damaged) {
    bool v2 = tag.code == tag::DefineButton2;
    auto body = tag.body;
    BitReader b(body);
    Button button;
    button.id = u16(b);
    size_t actionOffset = 0;
    if (v2) {
        button.trackAsMenu = u8(b) & 1;
        actionOffset = u16(b);
        // The stored offset counts from its own field at byte 3 of the body, so 3 makes it
        // absolute: 0x20 becomes byte 35. 0 stays 0, meaning no actions.
        if (actionOffset) actionOffset += 3;
    }
    damaged = false;
    for (;;) {
        // Running out before the zero terminator counts as damage.
        uint8_t flags = u8(b);
        if (b.overrun()) {
            damaged = true;
            break;
        }
        if (flags == 0) break;
        Button::Object obj;
        obj.characterId = u16(b);
        uint16_t depth = u16(b);
        obj.matrix = readMatrix(b);
        if (v2) {
            obj.colorTransform = readCxform(b, true);
            // Filters and blend mode exist only in DefineButton2 records, under flag bits 0x10 and
            // 0x20.
            if ((flags & 0x10) && !skipFilters(b, body, &obj.filters)) damaged = true;
            if (flags & 0x20) obj.blendMode = u8(b);
        }
        if (damaged || b.overrun()) {
            damaged = true;
            break;
        }
        // The low four flag bits are the record's state bits. Records with none of them, or naming
        // the button's own id, are read past but not kept.
        if ((flags & 0x0F) && obj.characterId != button.id)
            button.records.push_back({uint8_t(flags & 0x0F), depth, obj});
        // More than maxRecords kept records stops the walk as damage.
        if (button.records.size() > maxRecords) {
            damaged = true;
            break;
        }
    }
    if (!damaged && !v2) {
        // One action list on release follows the records.
        size_t at = b.bytePos();
        // Everything after the records' terminator becomes that list; there is none when nothing
        // remains.
        if (at < body.size()) button.actions.push_back({0x0008, std::vector<uint8_t>(body.begin() + at, body.end())});
    } else if (!damaged && actionOffset) {
        readButtonActions(body, actionOffset, maxActions, button);
    }
    return button;
}

std::optional<EventSound> readSound(std::span<const uint8_t> body) {
    auto head = readDefineSoundHead(body);
    if (!head) return std::nullopt;
    EventSound snd;
    snd.id = head->id;
    snd.format = head->format.compression;
    snd.rate = head->format.rate;
    snd.is16 = head->format.is16;
    snd.stereo = head->format.stereo;
    snd.sampleCount = head->sampleCount;
    snd.seekSamples = head->seekSamples;  // MP3: the encoder's latency first
    // The data starts 7 or 9 bytes in, as the head reader decided; a body that ends at the head
    // gives empty data.
    if (body.size() > head->dataOffset) snd.data.assign(body.begin() + long(head->dataOffset), body.end());
    return snd;
}

std::optional<FontInfo> readFontInfo(std::span<const uint8_t> body, bool v2) {
    ByteReader r(body);
    FontInfo info;
    info.fontId = r.u16();
    size_t nameLength = r.u8();
    // The name is kept only when it fits; otherwise the skip overruns and the function returns
    // nullopt.
    if (r.pos() + nameLength <= body.size())
        info.name.assign(reinterpret_cast<const char*>(body.data()) + r.pos(), nameLength);
    r.skip(nameLength);
    uint8_t flags = r.u8();
    if (v2) r.u8();  // language
    if (r.overrun()) return std::nullopt;
    while (!info.name.empty() && info.name.back() == 0) info.name.pop_back();
    info.bold = flags & 0x02;
    info.italic = flags & 0x04;
    info.wideCodes = flags & 0x01;
    while (r.remaining() >= (info.wideCodes ? 2u : 1u)) info.codes.push_back(info.wideCodes ? r.u16() : r.u8());
    return info;
}

// 0 when the body is shorter than two bytes.
uint16_t characterIdOf(std::span<const uint8_t> body) { return body.size() >= 2 ? readU16(body.data()) : 0; }

namespace {

// Walks a JPEG stream's markers, copying segments into `out`. Start and end markers before the
// image data are dropped (the caller writes one start marker); from the scan on, bytes are copied
// as they are.
void appendJpegSegments(std::vector<uint8_t>& out, std::span<const uint8_t> data) {
    size_t pos = 0;
    while (pos + 1 < data.size()) {
        if (data[pos] != 0xFF) break;
        uint8_t m = data[pos + 1];
        // A run of 0xFF fill bytes is skipped one byte at a time.
        if (m == 0xFF) {
            ++pos;
            continue;
        }
        // SOI, EOI, restart markers and 0x01 carry no length; they are dropped.
        if (m == 0xD8 || m == 0xD9 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            pos += 2;
            continue;
        }
        // From the scan on, the entropy-coded data has no segment lengths to walk, so the rest is
        // copied as it is.
        if (m == 0xDA) {
            out.insert(out.end(), data.begin() + long(pos), data.end());
            return;
        }
        if (pos + 4 > data.size()) break;
        // The length counts its own two bytes, so a segment spans 2 + len bytes from its marker:
        // FF DB 00 43 copies 69 bytes. The end is clamped to the data.
        size_t len = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        // A length below 2 can't cover its own field, so the walk stops.
        if (len < 2) break;
        size_t end = std::min(data.size(), pos + 2 + len);
        out.insert(out.end(), data.begin() + long(pos), data.begin() + long(end));
        pos = end;
    }
    // No scan found (a tables stream, or damage): nothing more to copy.
}

// Data beginning FF D8 or FF D9 is walked as JPEG; anything else is kept as it is.
bool isJpegStream(std::span<const uint8_t> d) {
    return d.size() >= 2 && d[0] == 0xFF && (d[1] == 0xD8 || d[1] == 0xD9);
}

}  // namespace

// Writes one SOI, then the segments of the tables and then of the image, merging both into one
// stream; with empty tables only the image is walked.
std::vector<uint8_t> assembleJpeg(std::span<const uint8_t> tables, std::span<const uint8_t> image) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    out.reserve(tables.size() + image.size() + 2);
    if (!tables.empty()) appendJpegSegments(out, tables);
    appendJpegSegments(out, image);
    return out;
}

std::optional<Bitmap> readBitmap(const Tag& tag, std::span<const uint8_t> jpegTables, bool& damaged) {
    damaged = false;
    ByteReader r(tag.body);
    Bitmap bm;
    bm.id = r.u16();
    if (r.overrun()) return std::nullopt;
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
        // DefineBitsJPEG2 has no size field, so the whole rest is image data.
        if (tag.code != tag::DefineBitsJPEG2) {
            imageSize = r.u32();
            if (tag.code == tag::DefineBitsJPEG4) r.u16();  // deblocking strength
            // A size past the body is clamped to what remains and flagged as damage; the alpha
            // data is then empty.
            if (r.overrun() || imageSize > r.remaining()) {
                damaged = true;
                imageSize = r.remaining();
            }
        }
        auto data = r.bytes(imageSize);
        if (isJpegStream(data)) bm.encoded = assembleJpeg({}, data);
        else bm.encoded.assign(data.begin(), data.end());  // PNG or GIF data, decoded as it is
        // Whatever follows the image is kept as zlib alpha data and may be empty.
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
        // Only format 3 carries a colour-table size byte.
        if (bm.format == 3) bm.colorTableSize = r.u8();
        if (r.overrun()) {
            damaged = true;
            return std::nullopt;
        }
        auto data = r.bytes(r.remaining());
        bm.encoded.assign(data.begin(), data.end());
        break;
    }
    }
    return bm;
}

std::optional<Text> readText(const Tag& tag, size_t maxGlyphs, bool& damaged) {
    damaged = false;
    bool withAlpha = tag.code == tag::DefineText2;
    auto body = tag.body;
    Text text;
    BitReader b(body);
    text.id = u16(b);
    // readRect returns the byte after the bounds, and the bit reader restarts there.
    auto afterBounds = readRect(body, b.bytePos(), text.bounds);
    if (!afterBounds) return std::nullopt;
    b = BitReader(body, *afterBounds);
    text.matrix = readMatrix(b);
    unsigned glyphBits = u8(b), advanceBits = u8(b);
    uint16_t fontId = 0;
    Rgba color;
    double x = 0, y = 0, height = 0;
    // Bit widths above 32 count as damage before any record is read.
    damaged = glyphBits > 32 || advanceBits > 32;
    while (!damaged) {
        b.align();
        if (b.overrun()) {
            damaged = true;
            break;
        }
        uint8_t flags = u8(b);
        if (flags == 0) break;  // end of records
        // A record's first byte must have its top bit set; otherwise the records count as damaged.
        if (!(flags & 0x80)) {
            damaged = true;
            break;
        }
        if (flags & 0x08) fontId = u16(b);
        if (flags & 0x04) color = withAlpha ? readRgba(b) : readRgb(b);
        // X and Y are signed 16-bit. The height follows the offsets, although its flag is shared
        // with the font id.
        if (flags & 0x01) x = int16_t(u16(b));
        if (flags & 0x02) y = int16_t(u16(b));
        if (flags & 0x08) height = u16(b);
        unsigned count = u8(b);
        // Entries are bit-packed with glyphBits and advanceBits. Every advance moves x, even for
        // glyphs past maxGlyphs that are not kept: x = 100 with advances 20 and 30 places glyphs
        // at 100 and 120, and the next at 150.
        for (unsigned i = 0; i < count; ++i) {
            uint32_t index = b.ub(glyphBits);
            int32_t advance = b.sb(advanceBits);
            if (b.overrun()) {
                damaged = true;
                break;
            }
            if (text.glyphs.size() < maxGlyphs) text.glyphs.push_back({fontId, index, x, y, height, color});
            x += advance;
        }
    }
    // The text is returned even when damaged; the glyphs read before the damage stand.
    return text;
}

std::optional<EditTextRecord> readEditText(std::span<const uint8_t> body) {
    EditTextRecord rec;
    EditText& et = rec.field;
    BitReader b(body);
    et.id = u16(b);
    auto afterBounds = readRect(body, b.bytePos(), et.bounds);
    if (!afterBounds) return std::nullopt;
    // After the bounds, two flag bytes; the optional fields follow in fixed order, then the
    // variable name, then the initial text when flagged. Any overrun is recorded in rec.damaged,
    // not returned as nullopt.
    ByteReader r(body, *afterBounds);
    uint8_t f1 = r.u8(), f2 = r.u8();
    bool hasText = f1 & 0x80, hasColor = f1 & 0x04, hasMaxLength = f1 & 0x02, hasFont = f1 & 0x01;
    bool hasFontClass = f2 & 0x80, hasLayout = f2 & 0x20;
    et.wordWrap = f1 & 0x40;
    et.multiline = f1 & 0x20;
    // One flag sets both border and background.
    et.border = et.background = f2 & 0x08;
    et.useOutlines = f2 & 0x01;
    et.html = f2 & 0x02;
    et.autoSize = f2 & 0x40;
    rec.password = f1 & 0x10;
    // Reads past the next zero byte and returns the bytes before it.
    auto cstr = [&]() {
        size_t start = r.pos();
        while (r.remaining() && r.u8() != 0) {}
        size_t end = r.pos() > start ? r.pos() - 1 : start;
        if (end < start) end = start;
        return std::string(reinterpret_cast<const char*>(body.data()) + start, end - start);
    };
    if (hasFont) et.fontId = r.u16();
    // The font class name is read past and dropped.
    if (hasFontClass) cstr();
    if (hasFont) et.height = r.u16();
    if (hasColor) {
        et.color.r = r.u8();
        et.color.g = r.u8();
        et.color.b = r.u8();
        et.color.a = r.u8();
    }
    // The maximum length is read past and not kept.
    if (hasMaxLength) r.u16();
    if (hasLayout) {
        // Alignment values above 3 become 3.
        et.align = EditText::Align(std::min<uint8_t>(r.u8(), 3));
        et.leftMargin = r.u16();
        et.rightMargin = r.u16();
        et.indent = r.u16();
        et.leading = int16_t(r.u16());
    }
    et.variable = cstr();
    if (hasText) rec.initialText = cstr();
    rec.damaged = r.overrun();
    return rec;
}

std::optional<SoundStreamHeadRecord> readSoundStreamHead(std::span<const uint8_t> body) {
    if (body.size() < 4) return std::nullopt;
    SoundStreamHeadRecord h;
    h.playbackFormat = body[0];
    h.streamFormat = body[1];
    h.samplesPerBlock = readU16(body.data() + 2);
    // The latency seek is read only when the stream format's upper four bits say MP3 and the body
    // holds six bytes.
    if ((h.streamFormat >> 4) == kSoundCompressionMp3 && body.size() >= 6)
        h.latencySeek = int16_t(readU16(body.data() + 4));
    return h;
}

std::optional<StreamBlockRecord> readStreamBlock(std::span<const uint8_t> body, bool mp3) {
    // MP3 blocks begin with a 16-bit sample count and a signed seek; other formats are all
    // payload.
    size_t head = mp3 ? 4 : 0;
    // A block with no payload after its head is nullopt.
    if (body.size() <= head) return std::nullopt;
    StreamBlockRecord b;
    if (mp3) {
        b.sampleCount = readU16(body.data());
        b.seek = int16_t(readU16(body.data() + 2));
    }
    // `samples` is a view into `body`, not a copy, so it is valid only while the body lives.
    b.samples = body.subspan(head);
    return b;
}

std::optional<SpriteHead> readSpriteHead(std::span<const uint8_t> body) {
    if (body.size() < 4) return std::nullopt;
    // Two 16-bit values, then 4 as the offset where the rest of the body begins.
    return SpriteHead{readU16(body.data()), readU16(body.data() + 2), 4};
}

}  // namespace platform::swf::format
