// Every tag kind the writer makes, decoded into its record: written back from the record where
// the writer takes what the record holds (the same bytes, so reader and writer agree on every
// field), compared with what was written where the record keeps decoded outlines or positions
// (shapes, glyphs, static text).
#include "platform/swf/format/outlines.h"
#include "platform/swf/format/tag_bodies.h"
#include "platform/swf/format/writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <optional>

using namespace platform::swf::format;

namespace {

// Each case names a tag code, the body the writer produced, and a function that decodes that body.
// The byte round-trip test calls it with rewrite set and compares the result with `body`. The
// cut-body test calls it without rewrite on every prefix of the body.
struct Case {
    const char* name;
    uint16_t code;
    std::vector<uint8_t> body;  // as the writer makes it
    // The body decoded into its record and, with `rewrite`, written back (empty without);
    // nullopt when it does not decode.
    std::function<std::optional<std::vector<uint8_t>>(const Tag&, bool rewrite)> again;
};

// Placements come back through PlaceOp, whatever their kind.
std::optional<std::vector<uint8_t>> placeAgain(const Tag& tag, bool rewrite) {
    PlaceOp op;
    // Any result but Placed counts as not decoding, so a cut placement body yields nullopt here.
    if (readPlace(tag, 8, 64, op) != PlaceRead::Placed) return std::nullopt;
    // Without rewrite an empty vector only signals that decoding succeeded, and no writer call is
    // made.
    if (!rewrite) return std::vector<uint8_t>{};
    // RemoveObject carries a character id; value_or(0) writes 0 when the record holds none.
    // RemoveObject2 below has only the depth.
    if (tag.code == tag::RemoveObject) return removeObjectBody(op.depth, op.characterId.value_or(0));
    if (tag.code == tag::RemoveObject2) return removeObject2Body(op.depth);
    // Every other code goes to placeObjectBody, with version 3 only for PlaceObject3, so
    // PlaceObject2 is written back as version 2.
    return placeObjectBody(op, tag.code == tag::PlaceObject3 ? 3 : 2);
}

std::optional<std::vector<uint8_t>> labelAgain(const Tag& tag, bool rewrite) {
    // readFrameLabel returns a plain string with no failure, so labelAgain never gives nullopt.
    // This is why the one-byte refusal check in the cut test leaves FrameLabel out.
    std::string label = readFrameLabel(tag.body);
    if (!rewrite) return std::vector<uint8_t>{};
    return frameLabelBody(label);
}

// Maps a sample rate back to the two-bit rate code the writer takes: 5512 gives 0, 11025 gives 1,
// 22050 gives 2, and any other rate (44100, say) gives 3.
uint8_t rateCode(uint32_t rate) { return rate == 5512 ? 0 : rate == 11025 ? 1 : rate == 22050 ? 2 : 3; }

std::optional<std::vector<uint8_t>> soundAgain(const Tag& tag, bool rewrite) {
    auto sound = readSound(tag.body);
    if (!sound) return std::nullopt;
    if (!rewrite) return std::vector<uint8_t>{};
    // The format byte is rebuilt from the record's compression, rate code, width and channel
    // count, in the form defineSoundBody was first given.
    uint8_t format = soundFormatByte(sound->format, rateCode(sound->rate), sound->is16, sound->stereo);
    return defineSoundBody(sound->id, format, sound->sampleCount, sound->data);
}

std::optional<std::vector<uint8_t>> fontInfoAgain(const Tag& tag, bool rewrite) {
    bool v2 = tag.code == tag::DefineFontInfo2;
    auto info = readFontInfo(tag.body, v2);
    if (!info || info->wideCodes) return std::nullopt;  // the writer writes 8-bit codes
    if (!rewrite) return std::vector<uint8_t>{};
    // The record's codes are narrowed to uint8_t to match the byte vector the cases wrote; wide
    // codes were refused just above.
    std::vector<uint8_t> codes(info->codes.begin(), info->codes.end());
    return fontInfoBody(info->fontId, info->name, codes, v2);
}

// zlib data inflated (the writer deflates alpha planes and pixels; records keep them deflated).
std::vector<uint8_t> inflated(const std::vector<uint8_t>& z, size_t most = 1 << 16) {
    // Output room is `most` bytes, 64 KiB by default. uncompress sets `size` to what it really
    // wrote, and the resize keeps only that.
    std::vector<uint8_t> out(most);
    uLongf size = uLongf(out.size());
    // Empty input, or any zlib failure (data that would not fit in `most` included), gives an
    // empty vector rather than nullopt.
    if (z.empty() || uncompress(out.data(), &size, z.data(), uLong(z.size())) != Z_OK) return {};
    out.resize(size);
    return out;
}

std::optional<std::vector<uint8_t>> bitmapAgain(const Tag& tag, bool rewrite) {
    bool damaged = false;
    // No JPEG tables are given, which is enough for every kind this function handles; DefineBits
    // has its own lambda in the case list.
    auto bm = readBitmap(tag, {}, damaged);
    if (!bm || damaged) return std::nullopt;
    if (!rewrite) return std::vector<uint8_t>{};
    // The prefix flag is false, as in the JPEG2 case, so the rewritten body has no FF D9 FF D8
    // lead-in.
    if (tag.code == tag::DefineBitsJPEG2) return defineBitsJpeg2Body(bm->id, bm->encoded, false);
    // The record keeps the alpha plane deflated, but the writer takes it raw and deflates it
    // itself, so it is inflated first.
    if (tag.code == tag::DefineBitsJPEG3) return defineBitsJpeg3Body(bm->id, bm->encoded, inflated(bm->alphaZlib));
    // Lossless records keep the pixel data as zlib; the bytes are inflated to rebuild the writer's
    // inputs.
    auto raw = inflated(bm->encoded);
    if (bm->format == 3) {
        // Palette: entries of three (four with alpha) bytes, then rows of indices padded to four.
        const size_t entry = bm->hasAlpha ? 4 : 3, entries = size_t(bm->colorTableSize) + 1;
        // Rows of indices are padded to a multiple of four bytes: width 3 gives stride 4, width 5
        // gives 8.
        const size_t stride = (size_t(bm->width) + 3) & ~size_t(3);
        // The three-entry palette at 3 by 2 without alpha needs 3*3 + 4*2 = 17 bytes; at 5 by 1
        // with alpha it needs 3*4 + 8*1 = 20. Any other size is refused before the indexing below.
        if (raw.size() != entries * entry + stride * bm->height) return std::nullopt;
        std::vector<uint32_t> palette;
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = raw.data() + i * entry;
            // Stored entry bytes are red, green, blue, then alpha when present. They are packed
            // into an ARGB word, with alpha 0 when the bitmap has none.
            palette.push_back(uint32_t(bm->hasAlpha ? e[3] : 0) << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 |
                              e[2]);
        }
        std::vector<uint8_t> indices;
        for (size_t y = 0; y < bm->height; ++y)
            for (size_t x = 0; x < bm->width; ++x) indices.push_back(raw[entries * entry + y * stride + x]);
        return losslessPaletteBody(bm->id, bm->width, bm->height, palette, indices, bm->hasAlpha);
    }
    // Lossless, format 5: words back from the stored bytes (opaque pixels, so nothing is lost).
    if (bm->format != 5 || raw.size() != size_t(bm->width) * bm->height * 4) return std::nullopt;
    std::vector<uint32_t> argb;
    for (size_t i = 0; i < raw.size(); i += 4)
        argb.push_back(uint32_t(bm->hasAlpha ? raw[i] : 0xFF) << 24 | uint32_t(raw[i + 1]) << 16 |
                       uint32_t(raw[i + 2]) << 8 | raw[i + 3]);
    return losslessBody(bm->id, bm->width, bm->height, argb, bm->hasAlpha);
}

std::optional<std::vector<uint8_t>> editTextAgain(const Tag& tag, bool rewrite) {
    auto rec = readEditText(tag.body);
    // A record flagged as damaged is treated as not decoding, even though a record came back.
    if (!rec || rec->damaged) return std::nullopt;
    if (!rewrite) return std::vector<uint8_t>{};
    const EditText& et = rec->field;
    EditTextFields f;
    f.bounds = et.bounds;
    f.fontId = et.fontId;
    f.height = et.height;
    f.color = et.color;
    // The text comes from the read result's initialText, not from the field record, which holds no
    // text here.
    f.text = rec->initialText;
    f.useOutlines = et.useOutlines;
    f.html = et.html;
    f.multiline = et.multiline;
    f.wordWrap = et.wordWrap;
    f.border = et.border;
    f.autoSize = et.autoSize;
    // The record keeps alignment as an enumeration; the writer takes the raw byte, so it is cast
    // back.
    f.align = uint8_t(et.align);
    f.leftMargin = et.leftMargin;
    f.rightMargin = et.rightMargin;
    f.indent = et.indent;
    f.leading = et.leading;
    f.variable = et.variable;
    return editTextBody(et.id, f);
}

std::optional<std::vector<uint8_t>> streamHeadAgain(const Tag& tag, bool rewrite) {
    auto h = readSoundStreamHead(tag.body);
    if (!h) return std::nullopt;
    if (!rewrite) return std::vector<uint8_t>{};
    // Both format bytes, the samples per block and the latency seek are written back, so the MP3
    // case's -1105 must survive the read.
    return soundStreamHeadBody(h->playbackFormat, h->streamFormat, h->samplesPerBlock, h->latencySeek);
}

std::optional<std::vector<uint8_t>> mp3BlockAgain(const Tag& tag, bool rewrite) {
    // The body is read as an MP3 block, keeping its sample count, its seek and the frame bytes,
    // which are written back unchanged.
    auto b = readStreamBlock(tag.body, true);
    if (!b) return std::nullopt;
    if (!rewrite) return std::vector<uint8_t>{};
    return mp3StreamBlockBody(b->sampleCount, b->seek, b->samples);
}

std::optional<std::vector<uint8_t>> spriteAgain(const Tag& tag, bool rewrite) {
    auto head = readSpriteHead(tag.body);
    // The writer adds the End tag (two zero bytes) after the tags it is given.
    if (!head || tag.body.size() < head->tagsOffset + 2) return std::nullopt;
    if (!rewrite) return std::vector<uint8_t>{};
    // The span stops two bytes short of the body's end, dropping the End tag, so that spriteBody,
    // which appends its own End, gives the same bytes.
    auto tags = tag.body.subspan(head->tagsOffset, tag.body.size() - head->tagsOffset - 2);
    return spriteBody(head->id, head->frameCount, tags);
}

// A small scan-bearing stream: SOI, tables, frame header, scan, EOI.
const std::vector<uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x05, 0x01, 0x02, 0x03, 0xFF, 0xC0, 0x00, 0x05,
                                    0x04, 0x05, 0x06, 0xFF, 0xDA, 0x00, 0x03, 0x07, 0x11, 0x22, 0xFF, 0xD9};

// Every flag is set, and the margins, indent, negative leading and negative left bound are
// nonzero, so a field the reader drops or misreads changes the rewritten bytes.
EditTextFields fieldFields() {
    EditTextFields f;
    f.bounds = {-40, 3000, 20, 900};
    f.fontId = 5;
    f.height = 360;
    f.color = {10, 20, 30, 200};
    f.text = "<b>Hello</b> field";
    f.html = f.multiline = f.wordWrap = f.border = f.autoSize = f.useOutlines = true;
    f.align = 2;
    f.leftMargin = 40;
    f.rightMargin = 60;
    f.indent = 20;
    f.leading = -10;
    f.variable = "_root.caption";
    return f;
}

std::vector<GlyphRun> glyphRuns() {
    return {{3, 240, {255, 0, 0, 255}, 100, 300, {{0, 150}, {4, 160}, {2, -20}}},
            {3, 480, {0, 0, 255, 128}, -50, 900, {{7, 300}}}};
}

// Fills every PlaceObject2 field: a matrix with scale, skew and translation, a color transform
// with both multiply and add terms, ratio, name and clip depth.
PlaceOp fullPlacement() {
    PlaceOp op;
    op.depth = 7;
    op.characterId = 12;
    op.matrix = Matrix{1.5, 0.25, -0.25, 0.75, 200, -340};
    ColorTransform cx;
    cx.mr = 128;
    cx.ag = -20;
    cx.ma = 200;
    op.colorTransform = cx;
    op.ratio = 900;
    op.name = "clip1";
    op.clipDepth = 9;
    return op;
}

PlaceOp placement3() {
    PlaceOp op = fullPlacement();
    // The clip depth is dropped, and the filters, blend mode, cache flag, visibility and
    // background that only PlaceObject3 carries are added.
    op.clipDepth.reset();
    Filter blur;
    blur.type = Filter::Type::Blur;
    blur.blurX = 4;
    blur.blurY = 2;
    blur.passes = 2;
    Filter glow;
    glow.type = Filter::Type::Glow;
    glow.colors = {{255, 200, 0, 255}};
    glow.blurX = glow.blurY = 6;
    glow.strength = 2;
    op.filters = std::make_shared<const FilterList>(FilterList{blur, glow});
    op.blendMode = 3;
    op.cacheAsBitmap = true;
    op.visible = false;
    op.opaqueBackground = Rgba{10, 20, 30, 255};
    return op;
}

PlaceOp moveOnly() {
    // Only a depth, the move flag and a matrix are set, with no character id, to cover a placement
    // that changes an existing depth.
    PlaceOp op;
    op.depth = 3;
    op.move = true;
    op.matrix = Matrix{1, 0, 0, 1, -20, 40};
    return op;
}

std::vector<Case> cases() {
    std::vector<uint8_t> samples(40);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
    const std::vector<uint8_t> codes = {'A', 'b', '7', 0xE9};
    const std::vector<uint8_t> alpha = {0, 64, 128, 255, 255, 7};
    const std::vector<uint32_t> pixels = {0xFF102030, 0xFFFFFFFF, 0xFF000000, 0xFF7F8081, 0xFFAA0055, 0xFF00FF00};
    const std::vector<uint32_t> kPalette = {0x80402010, 0xFF00FF00, 0x00000000};
    const std::vector<uint8_t> kIndices = {0, 1, 2, 2, 1, 0};
    // Splits kJpeg into the table stream and a DefineBits body for id 15; the DefineBits case
    // reads that body against these tables.
    const auto split = jpegTablesAndBits(15, kJpeg);
    // Two frames of the sprite: a placement, a label, ShowFrame twice.
    std::vector<uint8_t> spriteTags;
    auto addTag = [&](uint16_t code, const std::vector<uint8_t>& body) {
        // Short tag header: the code goes in the upper ten bits and the length in the low six. A
        // code of 1 with an empty body gives 0x0040, stored 40 00. This lambda has no long form,
        // so only bodies up to 62 bytes fit.
        uint16_t head = uint16_t(code << 6 | body.size());
        spriteTags.insert(spriteTags.end(), {uint8_t(head), uint8_t(head >> 8)});
        spriteTags.insert(spriteTags.end(), body.begin(), body.end());
    };
    addTag(tag::PlaceObject2, placeObjectBody(moveOnly(), 2));
    addTag(tag::ShowFrame, {});
    addTag(tag::FrameLabel, frameLabelBody("b"));
    addTag(tag::ShowFrame, {});
    return {
        {"PlaceObject2 with every field", tag::PlaceObject2, placeObjectBody(fullPlacement(), 2), placeAgain},
        {"PlaceObject2 moving a depth", tag::PlaceObject2, placeObjectBody(moveOnly(), 2), placeAgain},
        {"PlaceObject3 with filters, blend, cache, visibility, background", tag::PlaceObject3,
         placeObjectBody(placement3(), 3), placeAgain},
        {"RemoveObject", tag::RemoveObject, removeObjectBody(5, 33), placeAgain},
        {"RemoveObject2", tag::RemoveObject2, removeObject2Body(65535), placeAgain},
        {"FrameLabel", tag::FrameLabel, frameLabelBody("intro scene"), labelAgain},
        {"DefineSound raw 16-bit stereo", tag::DefineSound,
         defineSoundBody(4, soundFormatByte(3, 3, true, true), 10, samples), soundAgain},
        {"DefineSound ADPCM mono", tag::DefineSound,
         defineSoundBody(9, soundFormatByte(kCompressionAdpcm, 1, true, false), 77, samples), soundAgain},
        {"DefineBitsJPEG2", tag::DefineBitsJPEG2, defineBitsJpeg2Body(11, kJpeg, false), bitmapAgain},
        {"DefineBitsJPEG3", tag::DefineBitsJPEG3, defineBitsJpeg3Body(12, kJpeg, alpha), bitmapAgain},
        {"DefineBitsLossless", tag::DefineBitsLossless, losslessBody(13, 3, 2, pixels, false), bitmapAgain},
        {"DefineBitsLossless2", tag::DefineBitsLossless2, losslessBody(14, 3, 2, pixels, true), bitmapAgain},
        {"DefineBitsLossless with a palette", tag::DefineBitsLossless,
         losslessPaletteBody(15, 3, 2, kPalette, kIndices, false), bitmapAgain},
        {"DefineBitsLossless2 with a palette", tag::DefineBitsLossless2,
         losslessPaletteBody(16, 5, 1, kPalette, kIndices, true), bitmapAgain},
        {"DefineBits after JPEGTables", tag::DefineBits, split.second,
         [split](const Tag& tag, bool rewrite) -> std::optional<std::vector<uint8_t>> {
             // The split tables are captured by value and passed to readBitmap, which merges them
             // into one stream in `encoded`.
             bool damaged = false;
             auto bm = readBitmap(tag, split.first, damaged);
             if (!bm || damaged) return std::nullopt;
             if (!rewrite) return std::vector<uint8_t>{};
             // The merged stream is split again; the tables must match the first split, and only
             // the bits part is returned to be compared with the body.
             auto again = jpegTablesAndBits(bm->id, bm->encoded);
             if (again.first != split.first) return std::nullopt;
             return again.second;
         }},
        {"DefineEditText", tag::DefineEditText, editTextBody(21, fieldFields()), editTextAgain},
        {"SoundStreamHead ADPCM", tag::SoundStreamHead,
         soundStreamHeadBody(soundFormatByte(1, 2, true, true), soundFormatByte(1, 2, true, true), 1152),
         streamHeadAgain},
        {"SoundStreamHead2 MP3 with its latency", tag::SoundStreamHead2,
         soundStreamHeadBody(soundFormatByte(2, 3, true, false), soundFormatByte(2, 3, true, false), 576, -1105),
         streamHeadAgain},
        {"SoundStreamBlock MP3", tag::SoundStreamBlock, mp3StreamBlockBody(1152, 37, samples), mp3BlockAgain},
        {"DefineSprite", tag::DefineSprite, spriteBody(40, 2, spriteTags), spriteAgain},
        {"DefineFontInfo", tag::DefineFontInfo, fontInfoBody(30, "Serif", codes, false), fontInfoAgain},
        {"DefineFontInfo2", tag::DefineFontInfo2, fontInfoBody(31, "Sans Bold", codes, true), fontInfoAgain},
    };
}

TEST(FormatRoundTripTest, BytesToRecordToTheSameBytes) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Tag tag;
        tag.code = c.code;
        tag.body = c.body;
        // An empty body would make the comparison below prove nothing.
        ASSERT_FALSE(c.body.empty());
        auto again = c.again(tag, true);
        ASSERT_TRUE(again);
        // Byte equality shows that the reader and the writer agree on every field the writer
        // takes.
        EXPECT_EQ(*again, c.body);
    }
}

// The records carry what was written, not only bytes that happen to match.
TEST(FormatRoundTripTest, RecordsHoldTheWrittenFields) {
    auto body = placeObjectBody(placement3(), 3);
    Tag tag;
    tag.code = tag::PlaceObject3;
    tag.body = body;
    PlaceOp op;
    ASSERT_EQ(readPlace(tag, 8, 64, op), PlaceRead::Placed);
    PlaceOp want = placement3();
    EXPECT_EQ(op.depth, want.depth);
    EXPECT_EQ(op.characterId, want.characterId);
    EXPECT_EQ(op.matrix, want.matrix);
    EXPECT_EQ(op.colorTransform, want.colorTransform);
    EXPECT_EQ(op.ratio, want.ratio);
    EXPECT_EQ(op.name, want.name);
    EXPECT_EQ(op.blendMode, want.blendMode);
    EXPECT_EQ(op.cacheAsBitmap, want.cacheAsBitmap);
    EXPECT_EQ(op.visible, want.visible);
    EXPECT_EQ(op.opaqueBackground, want.opaqueBackground);
    // Both the outer and the inner filter value must be present before the lists are dereferenced
    // and compared.
    ASSERT_TRUE(op.filters && *op.filters);
    EXPECT_EQ(**op.filters, **want.filters);
    EXPECT_EQ(readFrameLabel(frameLabelBody("intro scene")), "intro scene");
}

// Static text keeps positions, not runs: the glyphs come back where the runs put them.
TEST(FormatRoundTripTest, TextGlyphsStandWhereTheirRunsPutThem) {
    for (bool v1 : {false, true}) {
        SCOPED_TRACE(v1 ? "DefineText" : "DefineText2");
        Matrix m{1, 0, 0, 1, 400, -200};
        auto body = textBody(33, m, glyphRuns(), v1);
        Tag tag;
        tag.code = v1 ? tag::DefineText : tag::DefineText2;
        tag.body = body;
        // `damaged` starts true, so the check below shows readText clears it rather than leaving
        // it untouched.
        bool damaged = true;
        auto text = readText(tag, 100, damaged);
        ASSERT_TRUE(text);
        EXPECT_FALSE(damaged);
        EXPECT_EQ(text->id, 33);
        EXPECT_EQ(text->matrix, m);
        std::vector<Text::Glyph> want;
        for (const GlyphRun& run : glyphRuns()) {
            double x = run.x;
            Rgba color = run.color;
            // DefineText has no alpha channel, so for it the expected color is opaque whatever
            // alpha the run gave.
            if (v1) color.a = 255;
            for (auto [index, advance] : run.glyphs) {
                want.push_back({run.fontId, index, x, double(run.y), double(run.height), color});
                // Each glyph stands at the run's x plus the advances of the glyphs before it:
                // advances 150, 160 and -20 put three glyphs at x, x+150 and x+310.
                x += advance;
            }
        }
        ASSERT_EQ(text->glyphs.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(text->glyphs[i].fontId, want[i].fontId);
            EXPECT_EQ(text->glyphs[i].index, want[i].index);
            EXPECT_EQ(text->glyphs[i].x, want[i].x);
            EXPECT_EQ(text->glyphs[i].y, want[i].y);
            EXPECT_EQ(text->glyphs[i].height, want[i].height);
            EXPECT_EQ(text->glyphs[i].color, want[i].color);
        }
        // The cap on glyphs holds.
        EXPECT_EQ(readText(tag, 2, damaged)->glyphs.size(), 2u);
    }
}

// A JPEG keeps one stream: the older writers' FF D9 FF D8 prefix goes, tables are merged in.
TEST(FormatRoundTripTest, JpegBitmapsComeBackAsOneStream) {
    // The true flag adds the FF D9 FF D8 prefix; the reader must drop it so `encoded` equals kJpeg
    // exactly.
    auto prefixed = defineBitsJpeg2Body(11, kJpeg, true);
    Tag tag;
    tag.code = tag::DefineBitsJPEG2;
    tag.body = prefixed;
    bool damaged = true;
    auto bm = readBitmap(tag, {}, damaged);
    ASSERT_TRUE(bm);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(bm->encoded, kJpeg);
    auto [tables, bits] = jpegTablesAndBits(15, kJpeg);
    tag.code = tag::DefineBits;
    tag.body = bits;
    // The bits alone are not a full stream; only with the tables passed in does `encoded` come
    // back as the whole of kJpeg.
    bm = readBitmap(tag, tables, damaged);
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->id, 15);
    EXPECT_EQ(bm->encoded, kJpeg);
}

// A body cut anywhere is refused or read as far as it goes, never past its end.
TEST(FormatRoundTripTest, CutBodiesAreRefusedOrKeptAsFarAsTheyGo) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Every proper prefix is tried, from the empty body up to one byte short of the whole.
        for (size_t n = 0; n < c.body.size(); ++n) {
            std::vector<uint8_t> cut(c.body.begin(), c.body.begin() + n);
            Tag tag;
            tag.code = c.code;
            tag.body = cut;
            c.again(tag, false);  // runs under the sanitizers: no read past `cut`
        }
        Tag tag;
        tag.code = c.code;
        // With a one-byte body, every kind but FrameLabel must refuse. A label read never fails,
        // since labelAgain has no failure path.
        tag.body = std::span<const uint8_t>(c.body).first(1);
        if (c.code != tag::FrameLabel) {
            EXPECT_FALSE(c.again(tag, false));
        }
    }
}

// Outlines are decoded into contours, so the writer's shapes and glyphs are compared as records.
struct AmpleEdges final : EdgeBudget {
    // Room reports 1 << 20 and spend reports false for every charge; over only counts its calls,
    // which the shape test expects to stay 0.
    uint32_t room() const override { return 1u << 20; }
    bool spend(uint64_t, bool) override { return false; }
    void over() override { ++overs; }
    int overs = 0;
};

// The closed contour of a w x h rectangle drawn from (x, y) clockwise, as the writer draws it.
PathData rectanglePath(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Five operations: a Move to the corner, then four Lines around to it again. For (100, 200,
    // 1000, 500) the corners are (100,200), (1100,200), (1100,700) and (100,700).
    return {{PathOp::Move, x, y, 0, 0},
            {PathOp::Line, x + w, y, 0, 0},
            {PathOp::Line, x + w, y + h, 0, 0},
            {PathOp::Line, x, y + h, 0, 0},
            {PathOp::Line, x, y, 0, 0}};
}

// Only the kind and end point are compared; the two trailing values of each PathOp are not
// checked.
void expectPath(const PathData& got, const PathData& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].y, want[i].y);
    }
}

TEST(FormatRoundTripTest, ShapesHoldWhatTheWriterDrew) {
    FillStyle solid;
    solid.color = {200, 100, 50, 255};
    FillStyle gradient;
    gradient.kind = FillKind::Radial;
    gradient.matrix = {0.5, 0, 0, 0.5, 100, 100};
    gradient.gradient.stops = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 128}}};
    LineStyle line;
    line.width = 40;
    line.color = {0, 0, 0, 255};
    struct ShapeCase {
        const char* name;
        bool shape4;
        FillStyle fill;
        LineStyle line;
    } cases[] = {{"DefineShape3, solid, outlined", false, solid, line},
                 {"DefineShape3, solid", false, solid, {}},
                 {"DefineShape4, gradient, outlined", true, gradient, line}};
    // The fields are xMin, xMax, yMin, yMax: a 1000 by 500 area from (100, 200), matching the
    // expected path.
    const Rect area{100, 1100, 200, 700};
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto [code, body] = rectangleShape(50, area, c.fill, c.line, c.shape4);
        Tag tag;
        tag.code = code;
        tag.body = body;
        AmpleEdges edges;
        Shape shape;
        ASSERT_EQ(readShape(tag, edges, shape), OutlineRead::Read);
        EXPECT_EQ(shape.id, 50);
        // Bounds grow by half the line width: width 40 gives xMin 80 and yMax 720; with no line,
        // pad is 0 and the bounds equal the area.
        int32_t pad = c.line.width / 2;
        EXPECT_EQ(shape.bounds.xMin, area.xMin - pad);
        EXPECT_EQ(shape.bounds.yMax, area.yMax + pad);
        ASSERT_EQ(shape.layers.size(), 1u);
        const ShapeLayer& layer = shape.layers[0];
        ASSERT_EQ(layer.fills.size(), 1u);
        EXPECT_EQ(layer.fills[0].kind, c.fill.kind);
        EXPECT_EQ(layer.fills[0].color, c.fill.color);
        EXPECT_EQ(layer.fills[0].matrix, c.fill.matrix);
        EXPECT_EQ(layer.fills[0].gradient.stops.size(), c.fill.gradient.stops.size());
        ASSERT_EQ(layer.fillPaths.size(), 1u);
        expectPath(layer.fillPaths[0], rectanglePath(100, 200, 1000, 500));
        // A line style of width 0 means the shape has no outline, so no line layer is expected.
        ASSERT_EQ(layer.lines.size(), c.line.width ? 1u : 0u);
        if (c.line.width) {
            EXPECT_EQ(layer.lines[0].width, c.line.width);
            EXPECT_EQ(layer.lines[0].color, c.line.color);
            expectPath(layer.linePaths[0], rectanglePath(100, 200, 1000, 500));
        }
        EXPECT_EQ(edges.overs, 0);
    }
    // DefineShape: a clipped bitmap fill, 20 twips a pixel.
    auto body = bitmapRectangleShape(51, 9, 640, 480);
    Tag tag;
    tag.code = tag::DefineShape;
    tag.body = body;
    AmpleEdges edges;
    Shape shape;
    ASSERT_EQ(readShape(tag, edges, shape), OutlineRead::Read);
    ASSERT_EQ(shape.layers.size(), 1u);
    EXPECT_EQ(shape.layers[0].fills[0].kind, FillKind::Bitmap);
    EXPECT_EQ(shape.layers[0].fills[0].bitmapId, 9);
    EXPECT_FALSE(shape.layers[0].fills[0].repeat);
    // The fill matrix scales by 20 while the path spans 640 by 480, matching 20 twips a pixel for
    // the bitmap.
    EXPECT_EQ(shape.layers[0].fills[0].matrix, (Matrix{20, 0, 0, 20, 0, 0}));
    expectPath(shape.layers[0].fillPaths[0], rectanglePath(0, 0, 640, 480));
}

TEST(FormatRoundTripTest, FontsHoldWhatTheWriterDrew) {
    // Outlines given as points: a four-point square and a three-point triangle.
    const std::vector<GlyphOutline> glyphs = {{{0, 0}, {500, 0}, {500, 700}, {0, 700}},
                                              {{100, 0}, {300, 900}, {500, 0}}};
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::vector<int16_t> advances;
        // Advances are given only for versions 2 and 3, which are also the only ones checked for
        // them below.
        if (version > 1) advances = {550, 600};
        auto [code, body] = fontBody(60, glyphs, version, advances, "Face", {{'A', 'B', -30}});
        Tag tag;
        tag.code = code;
        tag.body = body;
        AmpleEdges edges;
        int damaged = 0;
        Font font = readFont(tag, 100, edges, [&](uint16_t, bool) { ++damaged; });
        EXPECT_EQ(damaged, 0);
        EXPECT_EQ(font.id, 60);
        ASSERT_EQ(font.glyphs.size(), glyphs.size());
        for (size_t g = 0; g < glyphs.size(); ++g) {
            SCOPED_TRACE(g);
            PathData want = {{PathOp::Move, glyphs[g][0].first, glyphs[g][0].second, 0, 0}};
            for (size_t i = 1; i <= glyphs[g].size(); ++i) {
                // The index wraps to the first point, so each expected contour is closed: the
                // square gives a Move and four Lines.
                auto p = glyphs[g][i % glyphs[g].size()];
                want.push_back({PathOp::Line, p.first, p.second, 0, 0});
            }
            expectPath(font.glyphs[g], want);
        }
        // The name, codes, advances, metrics and kerning checks below are made only for versions 2
        // and 3.
        if (version == 1) continue;
        EXPECT_EQ(font.name, "Face");
        EXPECT_EQ(font.codes, (std::vector<uint32_t>{'A', 'B'}));
        EXPECT_EQ(font.advances, (std::vector<int32_t>{550, 600}));
        // Version 3 values are 20 times version 2's: 800 * 20 = 16000 and 1024 * 20 = 20480.
        EXPECT_EQ(font.ascent, version == 3 ? 16000 : 800);
        EXPECT_EQ(font.emSize, version == 3 ? 20480 : 1024);
        ASSERT_EQ(font.kerning.size(), 1u);
        EXPECT_EQ(font.kerning.begin()->second, -30);
    }
}

}  // namespace

// The attribute flags are bits of the first byte: bytecode 0x08, network 0x01; an empty body has none.
TEST(FormatRoundTripTest, FileAttributesFlagsComeFromTheirBits) {
    struct Case {
        uint8_t first;
        bool bytecode, network;
    };
    // 0x19 has both bits set; 0x10 has a bit set that is neither, so both flags read false.
    for (const Case c : {Case{0x00, false, false}, Case{0x01, false, true}, Case{0x08, true, false},
                         Case{0x19, true, true}, Case{0x10, false, false}}) {
        const uint8_t body[4] = {c.first, 0, 0, 0};
        auto r = readFileAttributes(body);
        ASSERT_TRUE(r) << int(c.first);
        EXPECT_EQ(r->bytecode, c.bytecode) << int(c.first);
        EXPECT_EQ(r->useNetwork, c.network) << int(c.first);
    }
    // An empty body is refused rather than read as having no flags.
    EXPECT_FALSE(readFileAttributes({}));
}
