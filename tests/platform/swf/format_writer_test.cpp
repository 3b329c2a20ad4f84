// Every tag kind the writer makes, read back by the movie reader: what was written is what is read.
#include "platform/swf/format/writer.h"
#include "platform/swf/model/movie.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform::swf;

namespace {

// A small scan-bearing stream: SOI, tables, frame header, scan, EOI.
const std::vector<uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x05, 0x01, 0x02, 0x03, 0xFF, 0xC0, 0x00, 0x05,
                                    0x04, 0x05, 0x06, 0xFF, 0xDA, 0x00, 0x03, 0x07, 0x11, 0x22, 0xFF, 0xD9};

// One round-trip case: a name that labels failures, a writer step for the tags of the movie's only
// frame, and a check run on the movie read back.
struct Case {
    const char* name;
    std::function<void(MovieWriter&)> write;  // the tags of the movie's one frame
    std::function<void(const Movie&)> check;
};

// Closes the case's frame with ShowFrame and End, then reads the writer's bytes back. A failed
// load reports the reader's error text and returns an empty pointer, so callers must assert on it
// before use.
std::shared_ptr<const Movie> roundTrip(const Case& c, MovieFields fields = {}) {
    MovieWriter w(fields);
    c.write(w);
    w.tag(tag::ShowFrame, {});
    w.tag(tag::End, {});
    std::string error;
    auto movie = Movie::load(w.bytes(), {}, &error);
    EXPECT_TRUE(movie) << error;
    return movie;
}

// Compares a read-back fill field by field. The repeat and smooth flags are compared only when a
// bitmap fill is wanted, so other fill kinds need not keep them. The gradient fields are always
// compared, so a solid or bitmap fill, whose wanted gradient has no stops, must read back with
// none. The size assert stops the test before the loop could index past the shorter list.
void expectFill(const FillStyle& got, const FillStyle& want) {
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.color, want.color);
    EXPECT_EQ(got.matrix, want.matrix);
    EXPECT_EQ(got.bitmapId, want.bitmapId);
    if (want.kind == FillKind::Bitmap) {
        EXPECT_EQ(got.repeat, want.repeat);
        EXPECT_EQ(got.smooth, want.smooth);
    }
    EXPECT_EQ(got.gradient.spread, want.gradient.spread);
    EXPECT_EQ(got.gradient.focal, want.gradient.focal);
    ASSERT_EQ(got.gradient.stops.size(), want.gradient.stops.size());
    for (size_t i = 0; i < want.gradient.stops.size(); ++i) {
        EXPECT_EQ(got.gradient.stops[i].ratio, want.gradient.stops[i].ratio);
        EXPECT_EQ(got.gradient.stops[i].color, want.gradient.stops[i].color);
    }
}

// Builds a gradient with a scaled and translated matrix, reflect spread and three stops whose
// alphas (255, 128, 0) all differ, so alpha is checked per stop. Only the focal kind gets a focal
// point; the others keep the default.
FillStyle gradientFill(FillKind kind) {
    FillStyle f;
    f.kind = kind;
    f.matrix = {0.5, 0, 0, 0.25, 100, -40};
    f.gradient.spread = SpreadMode::Reflect;
    f.gradient.stops = {{0, {255, 0, 0, 255}}, {128, {0, 255, 0, 128}}, {255, {0, 0, 255, 0}}};
    if (kind == FillKind::Focal) f.gradient.focal = -0.5;
    return f;
}

// A bitmap fill that refers to character 9. No tag in these cases defines that bitmap, so the
// check covers only the fill's own fields.
FillStyle bitmapFill(bool repeat, bool smooth) {
    FillStyle f;
    f.kind = FillKind::Bitmap;
    f.bitmapId = 9;
    f.matrix = {20, 0, 0, 20, 0, 0};
    f.repeat = repeat;
    f.smooth = smooth;
    return f;
}

// Makes a case for a rectangle with one fill and one 40-wide line. The shape4 flag is passed to
// rectangleShape, which returns the tag code along with the body.
Case shapeCase(const char* name, FillStyle fill, bool shape4) {
    return {name,
            [=](MovieWriter& w) {
                LineStyle line;
                line.width = 40;
                line.color = {1, 2, 3, 4};
                auto [code, body] = rectangleShape(3, {100, 500, 200, 300}, fill, line, shape4);
                w.tag(code, body);
            },
            [=](const Movie& m) {
                // The expected bounds are the rectangle widened by half the line width on each
                // side. For example, xMin is 100 - 20 = 80 and xMax is 500 + 20 = 520; y runs from
                // 200 - 20 = 180 to 300 + 20 = 320.
                const Shape* s = m.shape(3);
                ASSERT_TRUE(s);
                EXPECT_EQ(s->bounds.xMin, 80);
                EXPECT_EQ(s->bounds.xMax, 520);
                EXPECT_EQ(s->bounds.yMin, 180);
                EXPECT_EQ(s->bounds.yMax, 320);
                // Each size is asserted before it is indexed, so a short read fails the test
                // instead of reading out of range.
                ASSERT_FALSE(s->layers.empty());
                ASSERT_EQ(s->layers[0].fills.size(), 1u);
                expectFill(s->layers[0].fills[0], fill);
                ASSERT_EQ(s->layers[0].lines.size(), 1u);
                EXPECT_EQ(s->layers[0].lines[0].width, 40);
                EXPECT_EQ(s->layers[0].lines[0].color, (Rgba{1, 2, 3, 4}));
                ASSERT_EQ(s->layers[0].fillPaths.size(), 1u);
                EXPECT_EQ(s->layers[0].fillPaths[0].size(), 5u);  // move and four edges
            }};
}

// Sets every field a PlaceObject2 can carry: a matrix with skew terms, a colour transform with
// both multiply and add terms, a ratio, a name and a clip depth.
PlaceOp fullPlacement() {
    PlaceOp op;
    op.depth = 7;
    op.characterId = 3;
    op.matrix = Matrix{2, 0.5, -0.25, 1.5, 120, -60};
    op.colorTransform = ColorTransform{128, 256, 64, 200, 10, -20, 30, -40};
    op.ratio = 1234;
    op.name = "clip";
    op.clipDepth = 9;
    return op;
}

// Compares every field of a placement. The filters are compared through both the optional and the
// shared pointer, so two equal lists match even when they are separate objects. The has_value
// assert guards the double dereference.
void expectPlacement(const PlaceOp& got, const PlaceOp& want) {
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.move, want.move);
    EXPECT_EQ(got.characterId, want.characterId);
    EXPECT_EQ(got.matrix, want.matrix);
    EXPECT_EQ(got.colorTransform, want.colorTransform);
    EXPECT_EQ(got.ratio, want.ratio);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.clipDepth, want.clipDepth);
    EXPECT_EQ(got.blendMode, want.blendMode);
    EXPECT_EQ(got.cacheAsBitmap, want.cacheAsBitmap);
    EXPECT_EQ(got.visible, want.visible);
    EXPECT_EQ(got.opaqueBackground, want.opaqueBackground);
    ASSERT_EQ(got.filters.has_value(), want.filters.has_value());
    if (want.filters) {
        EXPECT_EQ(**got.filters, **want.filters);
    }
}

// Builds one filter of each of the eight types. Several filters are copies of the previous one
// with a few fields changed, so each one carries non-default angle, strength and colour values.
FilterList everyFilter() {
    FilterList list;
    Filter blur;
    blur.type = Filter::Type::Blur;
    blur.blurX = 4.5;
    blur.blurY = 2;
    blur.passes = 2;
    list.push_back(blur);
    Filter shadow;
    shadow.type = Filter::Type::DropShadow;
    shadow.colors = {{10, 20, 30, 40}};
    shadow.blurX = shadow.blurY = 3;
    shadow.angle = 0.75;
    shadow.distance = 5;
    shadow.strength = 1.5;
    shadow.inner = true;
    list.push_back(shadow);
    Filter glow = shadow;
    glow.type = Filter::Type::Glow;
    glow.angle = 0;
    glow.distance = 0;
    glow.inner = false;
    glow.knockout = true;
    list.push_back(glow);
    Filter bevel = shadow;
    bevel.type = Filter::Type::Bevel;
    bevel.colors = {{0, 0, 0, 255}, {255, 255, 255, 255}};
    bevel.onTop = true;
    list.push_back(bevel);
    // push_back copies, so retyping ramp after the first push changes only the second entry.
    // GradientGlow and GradientBevel end up with the same colours and ratios.
    Filter ramp = bevel;
    ramp.type = Filter::Type::GradientGlow;
    ramp.colors = {{255, 0, 0, 255}, {0, 0, 255, 128}};
    ramp.ratios = {0, 255};
    list.push_back(ramp);
    ramp.type = Filter::Type::GradientBevel;
    list.push_back(ramp);
    // The kernel is 3 by 1, so it holds exactly matrixX * matrixY = 3 entries.
    Filter conv;
    conv.type = Filter::Type::Convolution;
    conv.matrixX = 3;
    conv.matrixY = 1;
    conv.divisor = 3;
    conv.bias = 0.5f;
    conv.matrix = {1, 1, 1};
    conv.defaultColor = {1, 2, 3, 4};
    conv.clamp = false;
    conv.preserveAlpha = true;
    list.push_back(conv);
    Filter colors;
    colors.type = Filter::Type::ColorMatrix;
    // The colour matrix gets 20 entries, all 0.25.
    colors.matrix.assign(20, 0.25f);
    list.push_back(colors);
    return list;
}

// The list is built once, on the first call, and shared by every later call.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"SetBackgroundColor",
         [](MovieWriter& w) {
             // The body carries three colour bytes only. The check expects them back with an alpha
             // of 255 added.
             w.tag(tag::SetBackgroundColor, std::vector<uint8_t>{9, 8, 7});
         },
         [](const Movie& m) {
             EXPECT_EQ(m.frame(0).background, (Rgba{9, 8, 7, 255}));
         }},
        {"FrameLabel", [](MovieWriter& w) { w.tag(tag::FrameLabel, frameLabelBody("intro")); },
         [](const Movie& m) { EXPECT_EQ(m.frame(0).labels, std::vector<std::string>{"intro"}); }},
        {"PlaceObject2", [](MovieWriter& w) { w.tag(tag::PlaceObject2, placeObjectBody(fullPlacement(), 2)); },
         [](const Movie& m) {
             ASSERT_EQ(m.frame(0).ops.size(), 1u);
             expectPlacement(m.frame(0).ops[0], fullPlacement());
         }},
        {"PlaceObject2 move, multiply terms only",
         [](MovieWriter& w) {
             PlaceOp op;
             op.depth = 1;
             op.move = true;
             op.matrix = Matrix{1, 0, 0, 1, 0, 0};
             op.colorTransform = ColorTransform{256, 256, 256, 100, 0, 0, 0, 0};
             // The writer is told to emit only the multiply terms of the colour transform. The add
             // terms are zero in this op, so nothing is lost.
             w.tag(tag::PlaceObject2, placeObjectBody(op, 2, {{.add = false, .multiply = true}, 1, {}}));
         },
         [](const Movie& m) {
             ASSERT_EQ(m.frame(0).ops.size(), 1u);
             const PlaceOp& op = m.frame(0).ops[0];
             EXPECT_TRUE(op.move);
             // A move that never set a character reads back with no character id. The identity
             // matrix written reads back equal to a default Matrix.
             EXPECT_FALSE(op.characterId);
             EXPECT_EQ(op.matrix, (Matrix{}));
             EXPECT_EQ(op.colorTransform, (ColorTransform{256, 256, 256, 100, 0, 0, 0, 0}));
         }},
        {"PlaceObject3",
         [](MovieWriter& w) {
             // PlaceObject3 variant: the full placement without its clip depth, plus filters, a
             // blend mode, caching, hidden visibility and an opaque background.
             PlaceOp op = fullPlacement();
             op.clipDepth.reset();
             op.filters = std::make_shared<const FilterList>(everyFilter());
             op.blendMode = 3;
             op.cacheAsBitmap = true;
             op.visible = false;
             op.opaqueBackground = Rgba{5, 6, 7, 8};
             w.tag(tag::PlaceObject3, placeObjectBody(op, 3));
         },
         [](const Movie& m) {
             ASSERT_EQ(m.frame(0).ops.size(), 1u);
             // The check cannot see the op built by the writer step, so it rebuilds the expected
             // placement with the same edits.
             PlaceOp want = fullPlacement();
             want.clipDepth.reset();
             want.filters = std::make_shared<const FilterList>(everyFilter());
             want.blendMode = 3;
             want.cacheAsBitmap = true;
             want.visible = false;
             want.opaqueBackground = Rgba{5, 6, 7, 8};
             expectPlacement(m.frame(0).ops[0], want);
         }},
        {"RemoveObject and RemoveObject2",
         [](MovieWriter& w) {
             // Both remove tags become Remove ops in the order they were written. Only type and
             // depth are compared.
             w.tag(tag::RemoveObject, removeObjectBody(4, 2));
             w.tag(tag::RemoveObject2, removeObject2Body(5));
         },
         [](const Movie& m) {
             ASSERT_EQ(m.frame(0).ops.size(), 2u);
             EXPECT_EQ(m.frame(0).ops[0].type, PlaceOp::Type::Remove);
             EXPECT_EQ(m.frame(0).ops[0].depth, 4);
             EXPECT_EQ(m.frame(0).ops[1].type, PlaceOp::Type::Remove);
             EXPECT_EQ(m.frame(0).ops[1].depth, 5);
         }},
        shapeCase(
            "DefineShape3 solid",
            [] {
                FillStyle f;
                f.color = {200, 100, 50, 25};
                return f;
            }(),
            false),
        shapeCase("DefineShape3 linear gradient", gradientFill(FillKind::Linear), false),
        shapeCase("DefineShape3 radial gradient", gradientFill(FillKind::Radial), false),
        shapeCase("DefineShape4 focal gradient", gradientFill(FillKind::Focal), true),
        shapeCase("DefineShape3 repeating bitmap", bitmapFill(true, true), false),
        shapeCase("DefineShape3 clipped hard bitmap", bitmapFill(false, false), false),
        {"DefineShape bitmap rectangle",
         [](MovieWriter& w) { w.tag(tag::DefineShape, bitmapRectangleShape(3, 9, 640, 300)); },
         [](const Movie& m) {
             const Shape* s = m.shape(3);
             ASSERT_TRUE(s);
             EXPECT_EQ(s->bounds.xMax, 640);
             EXPECT_EQ(s->bounds.yMax, 300);
             ASSERT_EQ(s->layers.size(), 1u);
             ASSERT_EQ(s->layers[0].fills.size(), 1u);
             expectFill(s->layers[0].fills[0], bitmapFill(false, true));
             EXPECT_EQ(s->layers[0].fillPaths[0].size(), 5u);
         }},
        {"DefineBitsJPEG2 with and without the old prefix, JPEGTables with DefineBits",
         [](MovieWriter& w) {
             // The same stream is written with and without the old prefix, selected by the last
             // argument. Both must read back byte-equal to kJpeg.
             w.tag(tag::DefineBitsJPEG2, defineBitsJpeg2Body(1, kJpeg, true));
             w.tag(tag::DefineBitsJPEG2, defineBitsJpeg2Body(2, kJpeg, false));
             // The stream is split into a tables tag and a bits tag. The tables are written before
             // the DefineBits that uses them.
             auto [tables, bits] = jpegTablesAndBits(3, kJpeg);
             w.tag(tag::JPEGTables, tables);
             w.tag(tag::DefineBits, bits);
         },
         [](const Movie& m) {
             // All three ids must yield the exact original stream, whether the prefix was stripped
             // or the tables were joined back in.
             for (uint16_t id : {1, 2, 3}) {
                 const Bitmap* b = m.bitmap(id);
                 ASSERT_TRUE(b) << id;
                 EXPECT_EQ(b->kind, Bitmap::Kind::Jpeg);
                 EXPECT_EQ(b->encoded, kJpeg) << id;
             }
         }},
        {"DefineBitsJPEG3",
         [](MovieWriter& w) {
             // Four alpha bytes, one per pixel; decodeAlphaPlane is asked for four and must return
             // them unchanged.
             w.tag(tag::DefineBitsJPEG3, defineBitsJpeg3Body(1, kJpeg, std::vector<uint8_t>{0, 128, 255, 7}));
         },
         [](const Movie& m) {
             const Bitmap* b = m.bitmap(1);
             ASSERT_TRUE(b);
             EXPECT_EQ(b->encoded, kJpeg);
             EXPECT_EQ(decodeAlphaPlane(*b, 4), (std::vector<uint8_t>{0, 128, 255, 7}));
         }},
        {"DefineBitsLossless and DefineBitsLossless2",
         [](MovieWriter& w) {
             // Every pixel is opaque, so the plain tag, which the last argument writes without
             // alpha, and the alpha tag both read back as the same ARGB values.
             const std::vector<uint32_t> argb = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
             w.tag(tag::DefineBitsLossless, losslessBody(1, 2, 2, argb, false));
             w.tag(tag::DefineBitsLossless2, losslessBody(2, 2, 2, argb, true));
             const std::vector<uint32_t> palette = {0xFF0000FF, 0xFFFF0000};
             // A 3-by-1 palette image. Indices 1, 0, 1 map to palette[1], palette[0], palette[1],
             // which gives the colours checked below.
             w.tag(tag::DefineBitsLossless2,
                   losslessPaletteBody(3, 3, 1, palette, std::vector<uint8_t>{1, 0, 1}, true));
         },
         [](const Movie& m) {
             const std::vector<uint32_t> argb = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
             for (uint16_t id : {1, 2}) {
                 ASSERT_TRUE(m.bitmap(id));
                 auto px = decodeLossless(*m.bitmap(id), m.limits());
                 ASSERT_TRUE(px);
                 EXPECT_EQ(px->width, 2u);
                 EXPECT_EQ(px->argb, argb);
             }
             ASSERT_TRUE(m.bitmap(3));
             auto px = decodeLossless(*m.bitmap(3), m.limits());
             ASSERT_TRUE(px);
             EXPECT_EQ(px->argb, (std::vector<uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFFFF0000}));
         }},
        {"DefineSound",
         [](MovieWriter& w) {
             const std::vector<uint8_t> data = {0xF0, 0xFF, 1, 2, 3};  // seek -16, then frames
             // The sound is MP3 at rate index 2, which is checked below as 22050 Hz mono. The
             // first two data bytes become the seek value, and only the remaining bytes are kept
             // as data.
             w.tag(tag::DefineSound, defineSoundBody(4, soundFormatByte(kCompressionMp3, 2, true, false), 1152, data));
         },
         [](const Movie& m) {
             const EventSound* s = m.sound(4);
             ASSERT_TRUE(s);
             EXPECT_EQ(s->format, StreamSound::Mp3);
             EXPECT_EQ(s->rate, 22050u);
             EXPECT_FALSE(s->stereo);
             EXPECT_EQ(s->sampleCount, 1152u);
             EXPECT_EQ(s->seekSamples, -16);
             EXPECT_EQ(s->data, (std::vector<uint8_t>{1, 2, 3}));
         }},
        {"SoundStreamHead2 and SoundStreamBlock",
         [](MovieWriter& w) {
             // The same format byte, at rate index 3 and stereo, serves as both the playback and
             // the stream format. It reads back as 44100 Hz stereo.
             const uint8_t format = soundFormatByte(kCompressionMp3, 3, true, true);
             w.tag(tag::SoundStreamHead2, soundStreamHeadBody(format, format, 1152, 0));
             w.tag(tag::SoundStreamBlock, mp3StreamBlockBody(1152, 0, std::vector<uint8_t>{0xFF, 0xFB, 9}));
         },
         [](const Movie& m) {
             const StreamSound& s = m.streamSound();
             EXPECT_EQ(s.format, StreamSound::Mp3);
             EXPECT_EQ(s.rate, 44100u);
             EXPECT_TRUE(s.stereo);
             EXPECT_EQ(s.data, (std::vector<uint8_t>{0xFF, 0xFB, 9}));
             // The first block's payload starts the stream data, so its offset is 0.
             ASSERT_FALSE(s.frameOffsets.empty());
             EXPECT_EQ(s.frameOffsets[0], 0u);
         }},
        {"DefineFont, DefineFont2, DefineFont3, DefineFontInfo2",
         [](MovieWriter& w) {
             // Two glyphs, each an outline of three points.
             const std::vector<GlyphOutline> glyphs = {{{0, 0}, {500, 0}, {500, -700}},
                                                       {{0, 0}, {0, -300}, {200, -300}}};
             // This font is written without a name or codes. The DefineFontInfo2 that follows
             // supplies the name "Serif" and the codes x and y for font 1.
             auto [c1, b1] = fontBody(1, glyphs, 1, {}, "");
             w.tag(c1, b1);
             w.tag(tag::DefineFontInfo2, fontInfoBody(1, "Serif", std::vector<uint8_t>{'x', 'y'}, true));
             // Font 2 is given advances and a name. Its codes, which it is not given, read back as
             // 'A' and 'B'.
             auto [c2, b2] = fontBody(2, glyphs, 2, {600, 400}, "Two");
             w.tag(c2, b2);
             // Font 3 has no advances, so it reads back with an empty advance list; its em size is
             // checked as 20480.
             auto [c3, b3] = fontBody(3, glyphs, 3, {}, "Three");
             w.tag(c3, b3);
         },
         [](const Movie& m) {
             const Font* f1 = m.font(1);
             ASSERT_TRUE(f1);
             EXPECT_EQ(f1->glyphs.size(), 2u);
             EXPECT_EQ(f1->name, "Serif");
             EXPECT_EQ(f1->codes, (std::vector<uint32_t>{'x', 'y'}));
             const Font* f2 = m.font(2);
             ASSERT_TRUE(f2);
             EXPECT_EQ(f2->name, "Two");
             EXPECT_EQ(f2->codes, (std::vector<uint32_t>{'A', 'B'}));
             EXPECT_EQ(f2->advances, (std::vector<int32_t>{600, 400}));
             EXPECT_EQ(f2->ascent, 800);
             EXPECT_EQ(f2->descent, 200);
             const Font* f3 = m.font(3);
             ASSERT_TRUE(f3);
             EXPECT_EQ(f3->emSize, 20480);
             EXPECT_EQ(f3->glyphs.size(), 2u);
             EXPECT_TRUE(f3->advances.empty());
         }},
        {"DefineEditText",
         [](MovieWriter& w) {
             EditTextFields f;
             f.bounds = {0, 3000, 0, 500};
             f.fontId = 2;
             f.height = 300;
             f.color = {10, 20, 30, 255};
             f.text = "hello";
             f.multiline = f.wordWrap = f.border = true;
             // Align value 2 reads back as Center. The flags left unset (html, outlines, auto
             // size) read back false.
             f.align = 2;
             f.leftMargin = 40;
             f.leading = -20;
             w.tag(tag::DefineEditText, editTextBody(6, f));
         },
         [](const Movie& m) {
             const EditText* e = m.editText(6);
             ASSERT_TRUE(e);
             EXPECT_EQ(e->bounds.xMax, 3000);
             EXPECT_EQ(e->fontId, 2);
             EXPECT_EQ(e->height, 300);
             EXPECT_EQ(e->color, (Rgba{10, 20, 30, 255}));
             EXPECT_EQ(e->text, U"hello");
             EXPECT_TRUE(e->multiline && e->wordWrap && e->border);
             EXPECT_FALSE(e->html || e->useOutlines || e->autoSize);
             EXPECT_EQ(e->align, EditText::Align::Center);
             EXPECT_EQ(e->leftMargin, 40);
             EXPECT_EQ(e->leading, -20);
         }},
        {"DefineText and DefineText2",
         [](MovieWriter& w) {
             // One run: font 1, height 240, a colour with alpha 128, start point (100, 200), glyph
             // 0 advancing 300 and glyph 1 advancing 250. The second glyph's x is therefore 100 +
             // 300 = 400.
             const std::vector<GlyphRun> runs = {{1, 240, {1, 2, 3, 128}, 100, 200, {{0, 300}, {1, 250}}}};
             // The last argument differs between the two tags. The DefineText colour reads back
             // with alpha 255 and the DefineText2 colour keeps 128.
             w.tag(tag::DefineText, textBody(7, Matrix{1, 0, 0, 1, 20, 40}, runs, true));
             w.tag(tag::DefineText2, textBody(8, Matrix{}, runs, false));
         },
         [](const Movie& m) {
             for (uint16_t id : {7, 8}) {
                 const Text* t = m.text(id);
                 ASSERT_TRUE(t) << id;
                 ASSERT_EQ(t->glyphs.size(), 2u);
                 EXPECT_EQ(t->glyphs[0].fontId, 1);
                 EXPECT_EQ(t->glyphs[1].index, 1u);
                 EXPECT_EQ(t->glyphs[0].x, 100);
                 EXPECT_EQ(t->glyphs[1].x, 400);
                 EXPECT_EQ(t->glyphs[0].y, 200);
                 EXPECT_EQ(t->glyphs[0].height, 240);
                 EXPECT_EQ(t->glyphs[0].color.a, id == 7 ? 255 : 128);
             }
             EXPECT_EQ(m.text(7)->matrix, (Matrix{1, 0, 0, 1, 20, 40}));
         }},
        {"DefineSprite",
         [](MovieWriter& w) {
             // The sprite's inner tag stream is built by hand: one PlaceObject2 followed by two
             // ShowFrame tags with empty bodies. The placement therefore lands in the first of the
             // two frames, and the second frame has no ops.
             std::vector<uint8_t> tags;
             PlaceOp op;
             op.depth = 1;
             op.characterId = 3;
             op.matrix = Matrix{};
             auto place = placeObjectBody(op, 2);
             writeTagHeader(tags, tag::PlaceObject2, uint32_t(place.size()));
             tags.insert(tags.end(), place.begin(), place.end());
             for (int i = 0; i < 2; ++i) writeTagHeader(tags, tag::ShowFrame, 0);
             w.tag(tag::DefineSprite, spriteBody(5, 2, tags));
         },
         [](const Movie& m) {
             const Sprite* s = m.sprite(5);
             ASSERT_TRUE(s);
             ASSERT_EQ(s->frames.size(), 2u);
             ASSERT_EQ(s->frames[0].ops.size(), 1u);
             EXPECT_EQ(s->frames[0].ops[0].characterId, 3);
             EXPECT_TRUE(s->frames[1].ops.empty());
         }},
    };
    return all;
}

}  // namespace

// Each case is written into its own movie and read back. SCOPED_TRACE tags every failure with the
// case name, and a failed load ends the loop.
TEST(FormatWriter, EveryTagKindReadsBackAsWritten) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto movie = roundTrip(c);
        ASSERT_TRUE(movie);
        // The streamed front() is evaluated only when the expectation fails, that is when the list
        // is not empty.
        EXPECT_TRUE(movie->warnings().empty()) << movie->warnings().front();
        c.check(*movie);
    }
}

TEST(FormatWriter, HeaderReadsBackAsWritten) {
    struct HeaderCase {
        MovieFields fields;
        Rect expected;
    };
    // The three headers cover a negative frame origin and frame counts from 1 to 65535. The movie
    // holds only an End tag, so only the header is under test.
    const HeaderCase headers[] = {
        {{'F', 6, {0, 11000, 0, 8000}, -1, 12 << 8, 1}, {0, 11000, 0, 8000}},
        {{'F', 8, {-200, 300, -1, 1}, -1, 0x1880, 40}, {-200, 300, -1, 1}},
        {{'F', 10, {0, 12800, 0, 9600}, 20, 1 << 8, 65535}, {0, 12800, 0, 9600}},
    };
    for (const auto& h : headers) {
        MovieWriter w(h.fields);
        w.tag(tag::End, {});
        auto header = readHeader(w.bytes());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->signature, Signature::Plain);
        EXPECT_EQ(header->version, h.fields.version);
        EXPECT_EQ(header->frameSize.xMin, h.expected.xMin);
        EXPECT_EQ(header->frameSize.xMax, h.expected.xMax);
        EXPECT_EQ(header->frameSize.yMin, h.expected.yMin);
        EXPECT_EQ(header->frameSize.yMax, h.expected.yMax);
        EXPECT_EQ(header->frameRateFixed, h.fields.frameRateFixed);
        EXPECT_EQ(header->frameCount, h.fields.frameCount);
        // The recorded file length and the first tag offset must match what the writer reports for
        // its own bytes.
        EXPECT_EQ(header->fileLength, w.size());
        EXPECT_EQ(header->firstTagOffset, w.firstTagOffset());
        // The compressed form inflates to the same image.
        auto image = inflateMovie(w.compressedBytes(), 1 << 20);
        ASSERT_TRUE(image);
        EXPECT_EQ(*image, w.bytes());
    }
}
