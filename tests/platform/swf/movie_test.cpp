/*
 * Checks that movies written byte by byte with the swfbuild helpers load into a Movie as expected,
 * and that the Timeline stepping over a Movie gives the right display state. Most tests build a
 * movie in memory, load it with loadMovie or Movie::load, then read per-frame DisplayState,
 * shapes, bitmaps, fonts, sprites or filters back and compare them with what was written. Other
 * tests feed damaged or tight-limit input and expect a warning or an error string rather than a
 * crash. The free functions decodeLossless, assembleJpeg and parseFilterList are also tested
 * directly on raw bytes.
 */
#include "platform/swf/script/timeline.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <gtest/gtest.h>

#include <optional>

using namespace platform::swf;
namespace sb = swfbuild;
using swfbuild::loadMovie;
using swfbuild::solid;

namespace {
// Three frames: a square placed, moved, then removed (RemoveObject), a second one beneath.
std::vector<uint8_t> moveMovie(bool compressed) {
    // Stage of 100 by 50 pixels at 12 frames a second; the first test reads it back as 2000 by
    // 1000, twenty twips per pixel.
    sb::MovieBuilder mb(100, 50, 12);
    mb.background({10, 20, 30});
    mb.rectangle(1, 0, 0, 200, 200, solid(255, 0, 0));
    mb.rectangle(2, 0, 0, 400, 400, solid(0, 0, 255));
    // place takes depth first, then character: character 2 goes to depth 1 and character 1 to
    // depth 2 at tx 100, so depth 2 sits above depth 1.
    mb.place(1, 2);
    mb.place(2, 1, {1, 0, 0, 1, 100, 100});
    mb.label("start");
    mb.showFrame();
    mb.move(2, {1, 0, 0, 1, 600, 100});
    mb.showFrame();
    // Removes depth 2 while naming character 1, the one placed there; depth 1 stays for the last
    // frame.
    mb.removeV1(2, 1);
    mb.showFrame();
    // The compressed flag lets the same content be checked through both the plain and the
    // compressed loading path.
    return mb.finish(compressed);
}
}  // namespace

TEST(Movie, ReadsFramesPlacementsAndBackground) {
    // Every expectation must hold for both encodings of the same movie.
    for (bool compressed : {false, true}) {
        auto m = loadMovie(moveMovie(compressed));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->frameCount(), 3u);
        EXPECT_EQ(m->stage().xMax, 2000);
        EXPECT_EQ(m->stage().yMax, 1000);
        EXPECT_DOUBLE_EQ(m->frameRate(), 12.0);
        EXPECT_TRUE(m->warnings().empty());
        EXPECT_EQ(m->frameOfLabel("start"), 0u);
        ASSERT_TRUE(m->shape(1));
        EXPECT_EQ(m->shape(1)->layers.size(), 1u);

        // Frames are read by random access through stateAt; the seeking test checks Timeline
        // against a forward run instead.
        DisplayState s0 = m->stateAt(0), s1 = m->stateAt(1), s2 = m->stateAt(2);
        EXPECT_EQ(s0.background, (Rgba{10, 20, 30, 255}));
        ASSERT_EQ(s0.objects.size(), 2u);
        EXPECT_EQ(s0.objects.at(2).characterId, 1);
        EXPECT_EQ(s0.objects.at(2).matrix.tx, 100);
        EXPECT_EQ(s1.objects.at(2).matrix.tx, 600);
        EXPECT_EQ(s1.objects.at(2).characterId, 1);  // a move keeps the character
        // By frame 2 depth 2 is gone and only the character at depth 1 is left.
        EXPECT_EQ(s2.objects.count(2), 0u);
        EXPECT_EQ(s2.objects.count(1), 1u);
    }
}

// The 200-twip square is one filled contour: a Move plus four edges, with the last point equal to
// the first so the outline closes.
TEST(Movie, SquareOutlineBecomesOneClosedContour) {
    auto m = loadMovie(moveMovie(false));
    const Shape* s = m->shape(1);
    ASSERT_TRUE(s);
    const PathData& p = s->layers[0].fillPaths[0];
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].kind, PathOp::Move);
    EXPECT_EQ(p[4].x, p[0].x);
    EXPECT_EQ(p[4].y, p[0].y);
}

// The sprite's own frame counter makes seeking hard: a seek must reproduce how far each sprite has
// run since it was placed, not just the main display list.
TEST(Movie, SeekingBackwardsEqualsPlayingForwards) {
    sb::MovieBuilder mb(100, 100, 25);
    mb.rectangle(1, 0, 0, 100, 100, solid(0, 255, 0));
    // A sprite of 7 frames running inside the movie, its own square moving.
    sb::MovieBuilder inner(1, 1);
    for (int f = 0; f < 7; ++f) {
        if (f == 0) inner.place(1, 1);
        else inner.move(1, {1, 0, 0, 1, f * 30, 0});
        inner.showFrame();
    }
    mb.sprite(2, inner);
    // The schedule mixes every kind of change: depth 1 placed at frame 0; the sprite placed at
    // depth 9 at frames 3 and 40 and removed at 30; a multiple of 9 removes depth 1 + (f/9)%3,
    // e.g. f=27 gives 1 + 3%3 = depth 1; other multiples of 5 place character 1 at depth 1 +
    // (f/5)%3, e.g. f=10 gives depth 3 at tx 200; every other frame moves depth 1 with growing
    // scale and falling alpha multiplier 256-f. At f=45 the %9 branch wins because it is tested
    // first.
    for (int f = 0; f < 70; ++f) {
        if (f == 0) mb.place(1, 1);
        else if (f == 3 || f == 40) mb.place(9, 2);
        else if (f == 30) mb.remove(9);
        else if (f % 9 == 0) mb.remove(uint16_t(1 + (f / 9) % 3));
        else if (f % 5 == 0) mb.place(uint16_t(1 + (f / 5) % 3), 1, {1, 0, 0, 1, f * 20, 0});
        else
            mb.move(1, {1.0 + f / 100.0, 0, 0, 1, f * 10, f * 5},
                    sb::ColorTransform{256, 256, 256, int16_t(256 - f), 0, 0, 0, 0});
        mb.showFrame();
    }
    auto m = loadMovie(mb.finish());
    ASSERT_EQ(m->frameCount(), 70u);
    std::vector<DisplayState> forward;
    // The states recorded while stepping forward one frame at a time are the reference for every
    // seek below.
    Timeline t(m);
    forward.push_back(t.state());
    for (uint32_t i = 1; i < 70; ++i) {
        t.advance();
        ASSERT_EQ(t.current(), i);
        forward.push_back(t.state());
    }
    // Advancing past the last of 70 frames wraps to frame 0, and the state must match the first
    // frame again, not keep objects from frame 69.
    t.advance();
    EXPECT_EQ(t.current(), 0u);  // loops
    EXPECT_EQ(t.state(), forward[0]);
    // Targets jump both ways, including neighbours such as 17 then 16 and 33 then 32, so a seek
    // cannot reuse state from the previous position unchecked.
    for (uint32_t target : {69u, 3u, 50u, 17u, 16u, 0u, 33u, 32u, 68u, 1u}) {
        t.seek(target);
        EXPECT_EQ(t.state(), forward[target]) << "frame " << target;
    }
}

TEST(Movie, DamagedMoviesKeepWhatCouldBeRead) {
    auto good = moveMovie(false);
    // Cut inside the third frame's tags: the first two frames and whatever followed stay.
    for (size_t cut : {good.size() - 3, good.size() - 9, good.size() / 2}) {
        // Each cut keeps a prefix of the file; cut is cast to long for the iterator arithmetic.
        std::vector<uint8_t> bad(good.begin(), good.begin() + long(cut));
        std::string error;
        // A truncated body still yields a Movie; the error string is only shown if loading fails.
        auto m = Movie::load(bad, {}, &error);
        ASSERT_TRUE(m) << error;
        EXPECT_GE(m->frameCount(), 1u);
        EXPECT_FALSE(m->warnings().empty()) << cut;
        // Every frame that loaded must be readable without fault, even with damaged tags behind
        // it.
        for (uint32_t i = 0; i < m->frameCount(); ++i) (void)m->stateAt(i);
    }
    // Not a movie at all, or too short for a header.
    for (std::vector<uint8_t> junk :
         {std::vector<uint8_t>{'X', 'W', 'S', 1, 0, 0, 0, 0}, std::vector<uint8_t>{'F', 'W', 'S'}}) {
        // These inputs fail outright: an unrecognised signature in the first, and in the second
        // only three bytes, too few for a header.
        std::string error;
        EXPECT_FALSE(Movie::load(junk, {}, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Movie, LosslessBitmapsDecodeAndRespectLimits) {
    sb::MovieBuilder mb(10, 10);
    // Bitmap 5 is 2 by 2 with alpha; pixel 1 is white at alpha 0x80 and pixel 3 is fully
    // transparent.
    mb.lossless(5, 2, 2, {0xFFFF0000, 0x80FFFFFF, 0xFF00FF00, 0x00000000}, true);
    // Bitmap 6 is 3 by 1 through a two-entry palette; indices 1, 0, 1 pick the second, first and
    // second colours, with no alpha channel.
    mb.losslessPalette(6, 3, 1, {0xFF0000FF, 0xFFFFFF00}, {1, 0, 1}, false);
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    const Bitmap* b = m->bitmap(5);
    ASSERT_TRUE(b);
    auto px = decodeLossless(*b, m->limits());
    ASSERT_TRUE(px);
    EXPECT_EQ(px->argb[0], 0xFFFF0000u);
    EXPECT_EQ(px->argb[1] >> 24, 0x80u);
    // Premultiplied alpha scales each colour channel by alpha: 0xFF * 0x80 / 0xFF gives 0x80 for
    // blue.
    EXPECT_EQ(px->argb[1] & 0xFF, 0x80u);  // premultiplied
    EXPECT_EQ(px->argb[3], 0u);
    auto pal = decodeLossless(*m->bitmap(6), m->limits());
    ASSERT_TRUE(pal);
    // Index 1 picks palette entry 1, so the first pixel is the second colour given.
    EXPECT_EQ(pal->argb[0], 0xFFFFFF00u);
    EXPECT_EQ(pal->argb[1], 0xFF0000FFu);

    // A 2 by 2 bitmap is over a one-pixel dimension limit, so decoding must fail and say why.
    Limits small;
    small.maxBitmapDimension = 1;
    std::string why;
    EXPECT_FALSE(decodeLossless(*b, small, &why));
    EXPECT_FALSE(why.empty());
}

TEST(Movie, JpegStreamsAreReassembled) {
    // Tables and image are separate streams that assembleJpeg joins into one JPEG byte run.
    const std::vector<uint8_t> tables = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x11, 0xFF, 0xD9};
    const std::vector<uint8_t> image = {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02,
                                        0xFF, 0xDA, 0x00, 0x02, 0x55, 0xFF, 0xD9};
    // Each case pairs the tables and image passed in with the exact bytes expected: the first
    // drops the image's first two bytes; the second keeps the tables without their last two bytes
    // and the image without its first four.
    struct Case {
        std::vector<uint8_t> tables, image, expected;
    } cases[] = {
        {{}, image, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0x55, 0xFF, 0xD9}},
        {tables,
         image,
         {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x11, 0xFF, 0xC0, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0x55, 0xFF, 0xD9}},
        // Tables and image in one stream with an EOI/SOI pair between them.
        {{},
         {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x11, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x01},
         {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x11, 0xFF, 0xDA, 0x00, 0x02, 0x01}},
        // A segment length running past the end stops the walk.
        {{}, {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 0x01}, {0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 0x01}},
    };
    // The last case expects the input back unchanged, since the walk stops at the overlong segment
    // and copies the rest.
    for (auto& c : cases) EXPECT_EQ(assembleJpeg(c.tables, c.image), c.expected);
}

TEST(Movie, SpritesRunTheirOwnTimeline) {
    sb::MovieBuilder mb(100, 100, 25);
    mb.rectangle(1, 0, 0, 100, 100, solid(0, 255, 0));
    sb::MovieBuilder inner(1, 1);
    for (int f = 0; f < 3; ++f) {
        if (f == 0) inner.place(1, 1);
        else inner.move(1, {1, 0, 0, 1, f * 100, 0});
        inner.showFrame();
    }
    mb.sprite(2, inner);
    mb.showFrame();
    // Nothing is on stage in frame 0, so the sprite's own frame 0 coincides with main frame 1.
    mb.place(5, 2);  // from main frame 1 on
    for (int f = 1; f < 8; ++f) mb.showFrame();
    auto m = loadMovie(mb.finish());
    ASSERT_TRUE(m->sprite(2));
    EXPECT_EQ(m->sprite(2)->frames.size(), 3u);
    EXPECT_TRUE(m->stateAt(0).objects.empty());
    for (uint32_t f = 1; f < 8; ++f) {
        DisplayState s = m->stateAt(f);
        ASSERT_EQ(s.objects.count(5), 1u);
        const DisplayObject& o = s.objects.at(5);
        ASSERT_TRUE(o.children);
        uint32_t spriteFrame = (f - 1) % 3;  // placed at frame 1, loops every 3
        EXPECT_EQ(o.spriteFrame, spriteFrame) << f;
        EXPECT_EQ(o.children->objects.at(1).matrix.tx, spriteFrame * 100) << f;
    }
}

// A movie of one frame stands still, but a sprite on it, also one in a button's state, runs on
// and loops.
TEST(Movie, SpritesRunOnInAOneFrameMovie) {
    for (bool inButton : {false, true}) {
        SCOPED_TRACE(inButton ? "in a button" : "on the stage");
        sb::MovieBuilder mb(100, 100, 25);
        mb.rectangle(1, 0, 0, 100, 100, solid(0, 255, 0));
        sb::MovieBuilder inner(1, 1);
        for (int f = 0; f < 3; ++f) {
            if (f == 0) inner.place(1, 1);
            else inner.move(1, {1, 0, 0, 1, f * 100, 0});
            inner.showFrame();
        }
        mb.sprite(2, inner);
        // DefineButton2 3: the sprite in every state.
        mb.tag(34, {3, 0, 0, 0, 0, 0x0f, 2, 0, 1, 0, 0, 0, 0});
        // Depth 5 holds either the sprite itself (character 2) or the button (character 3) that
        // shows it.
        mb.place(5, inButton ? 3 : 2);
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        Timeline t(m);
        // Five steps of a one-frame movie: the main timeline stays at frame 0 while the sprite
        // goes 0, 1, 2, 0, 1.
        for (uint32_t step = 0; step < 5; ++step) {
            const DisplayObject& o = t.state().objects.at(5);
            ASSERT_TRUE(o.children);
            const DisplayObject* sprite = &o;
            // Inside a button the sprite sits one level further down, at depth 1 of the button's
            // own display state.
            if (inButton) {
                ASSERT_EQ(o.children->objects.count(1), 1u);
                sprite = &o.children->objects.at(1);
                ASSERT_TRUE(sprite->children);
            }
            EXPECT_EQ(sprite->spriteFrame, step % 3) << step;
            EXPECT_EQ(sprite->children->objects.at(1).matrix.tx, (step % 3) * 100) << step;
            t.advance();
        }
        // Five advances in a one-frame movie return to frame 0 each time.
        EXPECT_EQ(t.current(), 0u);
    }
}

TEST(Movie, SpritesPlacingThemselvesStopAtTheNestingCap) {
    sb::MovieBuilder mb(10, 10);
    sb::MovieBuilder inner(1, 1);
    // The sprite places copies of itself at depths 1 and 2, so expanding it would recurse without
    // end.
    inner.place(1, 3);
    inner.place(2, 3);
    inner.showFrame();
    inner.showFrame();
    mb.sprite(3, inner);  // places itself twice: a tree that never ends
    mb.place(1, 3);
    for (int i = 0; i < 4; ++i) mb.showFrame();
    auto m = loadMovie(mb.finish());
    for (uint32_t f = 0; f < 4; ++f) {
        DisplayState s = m->stateAt(f);
        int levels = 0;
        // Only the first child at each level is followed, counting how deep the tree goes before
        // it stops.
        const DisplayState* cur = &s;
        while (cur && !cur->objects.empty()) {
            ++levels;
            cur = cur->objects.begin()->second.children.get();
        }
        // The stage level plus at most maxSpriteNesting sprite levels are allowed.
        EXPECT_LE(levels, int(m->limits().maxSpriteNesting) + 1);
    }
}

TEST(Movie, PlaceObjectVersionsOneAndThree) {
    sb::MovieBuilder mb(50, 50);
    sb::FillStyle f;
    mb.rectangle(1, 0, 0, 100, 100, f);
    {
        // PlaceObject: character 1 at depth 3, moved by (40, 60) twips, red multiplied by half.
        sb::BitWriter w;
        // Fields in order: character id 1, then depth 3; the matrix and colour transform follow.
        w.u16(1);
        w.u16(3);
        sb::writeMatrix(w, {1, 0, 0, 1, 40, 60});
        // A red multiplier of 128 out of 256 halves red; the trailing false leaves out the
        // additive terms.
        sb::writeCxform(w, {128, 256, 256, 256, 0, 0, 0, 0}, false);
        mb.tag(4, w.take());
    }
    {
        // PlaceObject3 with a class name, a character, a matrix, a ratio and trailing blend mode.
        sb::BitWriter w;
        // Flags choose which optional fields follow; the test only relies on the reads of depth 5,
        // the class name, character 1, the scale-2 matrix, ratio 7 and blend mode 3.
        w.u8(0x02 | 0x04 | 0x10);
        w.u8(0x08 | 0x02);
        w.u16(5);
        for (char c : std::string("Cls")) w.u8(uint8_t(c));
        w.u8(0);
        w.u16(1);
        sb::writeMatrix(w, {2, 0, 0, 2, 0, 0});
        // Ratio 7, read back as b.ratio below.
        w.u16(7);
        w.u8(3);  // blend mode: multiply
        mb.tag(70, w.take());
    }
    {
        // PlaceObject3 with a filter list (a blur, a drop shadow) before the blend mode.
        sb::BitWriter w;
        // Depth 6 gets character 1 with a filter list and then a blend mode.
        w.u8(0x02);
        w.u8(0x01 | 0x02);
        w.u16(6);
        w.u16(1);
        // Two filters: a blur record with a 9-byte body and a drop shadow with a 23-byte body.
        // Only the blend mode after the list is checked, so reading 14 there shows the parser
        // stepped over both bodies by their lengths.
        w.u8(2);
        w.u8(1);
        for (int i = 0; i < 9; ++i) w.u8(0x11);
        w.u8(0);
        for (int i = 0; i < 23; ++i) w.u8(0x22);
        w.u8(14);  // hard light
        mb.tag(70, w.take());
    }
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    DisplayState s = m->stateAt(0);
    ASSERT_EQ(s.objects.size(), 3u);
    // Blend modes read from both PlaceObject3 tags; the plain PlaceObject at depth 3 carries none.
    EXPECT_EQ(s.objects.at(5).blendMode, 3);
    EXPECT_EQ(s.objects.at(6).blendMode, 14);
    const DisplayObject& a = s.objects.at(3);
    EXPECT_EQ(a.characterId, 1);
    EXPECT_EQ(a.matrix.tx, 40);
    EXPECT_EQ(a.matrix.ty, 60);
    EXPECT_EQ(a.colorTransform.mr, 128);
    EXPECT_EQ(a.colorTransform.ma, 256);
    const DisplayObject& b = s.objects.at(5);
    EXPECT_EQ(b.characterId, 1);
    EXPECT_DOUBLE_EQ(b.matrix.sx, 2.0);
    EXPECT_EQ(b.ratio, 7);
}

TEST(Movie, EdgesOnBothSidesOfOneFillAreDroppedAndCapsHold) {
    // A shape whose fill has edges far beyond the cap loads with a warning, not a hang.
    sb::MovieBuilder mb(10, 10);
    sb::BitWriter w;
    // Shape 9 with 200-twip bounds, one solid fill and no line styles.
    w.u16(9);
    sb::writeRect(w, 0, 200, 0, 200);
    w.u8(1);
    w.u8(0);
    w.u8(255);
    w.u8(0);
    w.u8(0);
    w.u8(255);  // one solid fill
    w.u8(0);    // no lines
    // One bit per fill index and none for lines; the record then selects fill 1 on both sides.
    w.ub(4, 1);
    w.ub(4, 0);
    w.ub(1, 0);
    w.ub(5, 4 | 2);
    w.ub(1, 1);
    w.ub(1, 1);  // fill0 = fill1 = 1
    // 300 straight edges of one unit each, their deltas alternating -1 and +1, so the pen goes
    // back and forth along the same spot.
    for (int i = 0; i < 300; ++i) {
        w.ub(1, 1);
        w.ub(1, 1);
        w.ub(4, 0);
        w.ub(1, 0);
        w.ub(1, 0);
        w.sb(2, i % 2 ? 1 : -1);
    }
    w.ub(6, 0);
    mb.tag(32, w.take());
    mb.showFrame();
    auto bytes = mb.finish();
    auto m = loadMovie(bytes);
    ASSERT_TRUE(m->shape(9));
    EXPECT_TRUE(m->shape(9)->layers.empty());  // every edge has the fill on both sides: nothing to draw
    Limits tight;
    // With a cap of 100 edges, the 300 edges go over it, so the same bytes must load with a
    // warning.
    tight.maxEdgesPerShape = 100;
    auto capped = Movie::load(bytes, tight);
    ASSERT_TRUE(capped);
    EXPECT_FALSE(capped->warnings().empty());
}

TEST(Movie, FontInfoAndTextFields) {
    sb::MovieBuilder mb(100, 100);
    // Font 3 has two triangle glyphs; fontInfo then maps them to codes 'x' and 'y' in that order.
    mb.font(3, {{{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {5, 0}, {5, 5}}}, 1);
    mb.fontInfo(3, "Serif", {'x', 'y'});
    mb.font(5, {}, 2);
    mb.fontInfo(5, "Mono", {}, true);
    sb::MovieBuilder::Field f;
    f.fontId = 3;
    // HTML text: the entity becomes '&', the paragraph end and the br each give a line break, as
    // the expected text shows.
    f.text = "<p>x&amp;y</p><br>xy";
    f.html = true;
    f.useOutlines = true;
    mb.editText(7, f);
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    ASSERT_TRUE(m->font(3));
    EXPECT_EQ(m->font(3)->name, "Serif");
    EXPECT_EQ(m->font(3)->codes, (std::vector<uint32_t>{'x', 'y'}));
    EXPECT_EQ(m->font(5)->name, "Mono");
    const EditText* t = m->editText(7);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, U"x&y\n\nxy");
    ASSERT_TRUE(t->laidOut);
    // x, y on the first line; x, y two lines further down ('&' has no glyph).
    ASSERT_EQ(t->laidOut->glyphs.size(), 4u);
    // Glyph indices come from the code list: 'x' maps to 0, 'y' to 1.
    EXPECT_EQ(t->laidOut->glyphs[0].index, 0u);
    EXPECT_EQ(t->laidOut->glyphs[1].index, 1u);
    EXPECT_GT(t->laidOut->glyphs[2].y, t->laidOut->glyphs[0].y);
    EXPECT_EQ(t->laidOut->glyphs[2].x, t->laidOut->glyphs[0].x);
}

TEST(Movie, TheFirstBackgroundColourHolds) {
    sb::MovieBuilder mb(10, 10);
    mb.showFrame();
    mb.background({1, 2, 3});
    mb.showFrame();
    mb.background({200, 100, 50});
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    // No background tag came before frame 0, so it shows white; the first tag then holds, and the
    // later one does not replace it.
    EXPECT_EQ(m->stateAt(0).background, (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(m->stateAt(1).background, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(m->stateAt(2).background, (Rgba{1, 2, 3, 255}));
}

// A plain place on a taken depth: kept beneath in version 5 movies, ignored later; removing the
// depth uncovers the one beneath, RemoveObject takes the character it names.
TEST(Movie, VersionFiveKeepsASecondObjectOnATakenDepthBeneath) {
    // Versions 4 and 5 keep the old stacking on a taken depth; 6 and 8 ignore such a place.
    for (uint8_t version : {4, 5, 6, 8}) {
        SCOPED_TRACE(int(version));
        sb::MovieBuilder mb(50, 50, 12, version);
        for (uint16_t id = 1; id <= 3; ++id) mb.rectangle(id, 0, 0, 100, 100, solid(uint8_t(id * 50), 0, 0));
        mb.place(1, 1);
        mb.showFrame();
        // Depth 1 is taken by character 1, so this place of character 2 with tx 20 is stacked
        // beneath in old movies and dropped in newer ones.
        mb.place(1, 2, {1, 0, 0, 1, 20, 0});
        mb.place(1, 3);
        mb.showFrame();
        // Removes character 3 from under depth 1, leaving only character 2 beneath.
        mb.removeV1(1, 3);
        mb.showFrame();
        // The first plain remove takes the top object off; in old movies character 2 comes up from
        // beneath.
        mb.remove(1);
        mb.showFrame();
        mb.remove(1);
        mb.showFrame();
        auto m = loadMovie(mb.finish());
        // Versions up to 5 count as old here, matching the split in the version list.
        bool old = version <= 5;
        DisplayState s1 = m->stateAt(1);
        ASSERT_EQ(s1.objects.count(1), 1u);
        EXPECT_EQ(s1.objects.at(1).characterId, 1);
        // Old movies list the stacked objects beneath in placement order: character 2, then
        // character 3.
        ASSERT_EQ(s1.objects.at(1).beneath.size(), old ? 2u : 0u);
        if (old) {
            EXPECT_EQ(s1.objects.at(1).beneath[0].characterId, 2);
            EXPECT_EQ(s1.objects.at(1).beneath[0].matrix.tx, 20);
            EXPECT_EQ(s1.objects.at(1).beneath[1].characterId, 3);
            DisplayState s2 = m->stateAt(2);
            ASSERT_EQ(s2.objects.at(1).beneath.size(), 1u);
            EXPECT_EQ(s2.objects.at(1).characterId, 1);
            DisplayState s3 = m->stateAt(3);
            ASSERT_EQ(s3.objects.count(1), 1u);
            EXPECT_EQ(s3.objects.at(1).characterId, 2);
            EXPECT_TRUE(s3.objects.at(1).beneath.empty());
        } else {
            EXPECT_EQ(m->stateAt(3).objects.count(1), 0u);
        }
        EXPECT_EQ(m->stateAt(4).objects.count(1), 0u);
    }
}

TEST(Movie, FilterRecordsAreReadWithTheirFieldsAndCaps) {
    sb::FilterFlags inner;
    inner.inner = true;
    inner.knockout = true;
    inner.passes = 3;
    sb::FilterFlags full;
    full.onTop = true;
    full.compositeSource = false;
    full.passes = 2;
    // Twenty entries, the size a colour matrix record carries, so the parsed matrix must match cm
    // exactly.
    std::vector<float> cm(20, 0.5f);
    auto list = sb::filterList({
        sb::dropShadowFilter({1, 2, 3, 4}, 5.5, 6, 0.75, 4, 1.5, inner),
        sb::blurFilter(1000, 2, 31),
        sb::glowFilter({9, 8, 7, 6}, 3, 3, 2, {}),
        sb::bevelFilter({0, 0, 0, 255}, {255, 255, 255, 255}, 4, 4, 0.5, 3, 1, full),
        sb::gradientFilter(false, {{0, {0, 0, 0, 0}}, {255, {255, 0, 0, 255}}}, 2, 2, 0, 0, 1, {}),
        sb::convolutionFilter(3, 1, 2, 0.25f, {1, 2, 3}, {10, 20, 30, 40}, true, false),
        sb::colorMatrixFilter(cm),
        sb::gradientFilter(true, {{0, {255, 255, 255, 255}}, {128, {0, 0, 0, 0}}, {255, {0, 0, 0, 255}}}, 2, 2, 1, 2, 1,
                           {}),
    });
    size_t used = 0;
    // used reports how many bytes the list took, so the caller can read the blend mode after it.
    auto parsed = parseFilterList(list, &used);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(used, list.size());
    ASSERT_EQ(parsed->size(), 8u);
    const Filter& ds = (*parsed)[0];
    EXPECT_EQ(ds.type, Filter::Type::DropShadow);
    EXPECT_EQ(ds.colors.at(0), (Rgba{1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(ds.blurX, 5.5);
    EXPECT_DOUBLE_EQ(ds.angle, 0.75);
    EXPECT_DOUBLE_EQ(ds.distance, 4);
    EXPECT_DOUBLE_EQ(ds.strength, 1.5);
    EXPECT_TRUE(ds.inner && ds.knockout && ds.compositeSource);
    EXPECT_EQ(ds.passes, 3);
    // Blur 1000 and 31 passes are over the limits and come back clamped to kMaxFilterBlur and
    // kMaxFilterPasses.
    EXPECT_DOUBLE_EQ((*parsed)[1].blurX, kMaxFilterBlur);  // capped
    EXPECT_EQ((*parsed)[1].passes, kMaxFilterPasses);
    EXPECT_EQ((*parsed)[2].type, Filter::Type::Glow);
    const Filter& bevel = (*parsed)[3];
    ASSERT_EQ(bevel.colors.size(), 2u);
    // The record holds the highlight (white here) before the shadow.
    const auto bevelBytes = sb::bevelFilter({0, 0, 0, 255}, {255, 255, 255, 255}, 4, 4, 0.5, 3, 1, {});
    EXPECT_EQ(std::vector<uint8_t>(bevelBytes.begin() + 1, bevelBytes.begin() + 9),
              (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
    // The parsed order is shadow first, highlight second, the reverse of the bytes checked just
    // above.
    EXPECT_EQ(bevel.colors[0], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(bevel.colors[1], (Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(bevel.onTop && !bevel.compositeSource && !bevel.inner);
    EXPECT_EQ(bevel.passes, 2);
    EXPECT_EQ((*parsed)[4].ratios, (std::vector<uint8_t>{0, 255}));
    const Filter& conv = (*parsed)[5];
    EXPECT_EQ(conv.matrix, (std::vector<float>{1, 2, 3}));
    EXPECT_FLOAT_EQ(conv.divisor, 2);
    EXPECT_FLOAT_EQ(conv.bias, 0.25f);
    EXPECT_EQ(conv.defaultColor, (Rgba{10, 20, 30, 40}));
    EXPECT_TRUE(conv.clamp && !conv.preserveAlpha);
    EXPECT_EQ((*parsed)[6].matrix, cm);
    EXPECT_EQ((*parsed)[7].type, Filter::Type::GradientBevel);
    EXPECT_EQ((*parsed)[7].colors.size(), 3u);

    // Every cut short of the whole list is damaged, and an unknown type too.
    for (size_t n = 0; n < list.size(); ++n)
        EXPECT_FALSE(parseFilterList(std::span<const uint8_t>(list.data(), n))) << n;
    // One record whose type byte 8 the parser does not accept, so the whole list fails.
    EXPECT_FALSE(parseFilterList(std::vector<uint8_t>{1, 8, 0, 0, 0, 0}));
}

TEST(Movie, PlacementsCarryFiltersAndADamagedListIsSkippedWithAWarning) {
    sb::MovieBuilder mb(50, 50);
    mb.rectangle(1, 0, 0, 100, 100, solid(255, 0, 0));
    // Depth 1 gets character 1 with one blur, blend mode 3 and cacheAsBitmap set.
    mb.place3(1, 1, {}, sb::filterList({sb::blurFilter(4, 4, 1)}), 3, true);
    {
        // A list that claims a convolution larger than the tag.
        sb::BitWriter w;
        w.u8(0x02);
        w.u8(0x01 | 0x02);
        w.u16(2);
        w.u16(1);
        // One convolution record whose 200 by 200 matrix needs far more bytes than the tag holds.
        w.raw({1, 5, 200, 200, 0, 0});
        mb.tag(70, w.take());
    }
    mb.showFrame();
    auto m = loadMovie(mb.finish());
    DisplayState s = m->stateAt(0);
    ASSERT_EQ(s.objects.size(), 2u);
    const DisplayObject& a = s.objects.at(1);
    ASSERT_TRUE(a.filters);
    ASSERT_EQ(a.filters->size(), 1u);
    EXPECT_EQ(a.filters->at(0).type, Filter::Type::Blur);
    EXPECT_EQ(a.blendMode, 3);
    EXPECT_TRUE(a.cacheAsBitmap);
    const DisplayObject& b = s.objects.at(2);
    // The damaged list is dropped: the object is still placed, with no filters and blend mode 0.
    EXPECT_FALSE(b.filters);
    EXPECT_EQ(b.blendMode, 0);
    // Exactly one warning, for the damaged list only; the good tag adds none.
    ASSERT_EQ(m->warnings().size(), 1u);
    EXPECT_NE(m->warnings()[0].find("filter"), std::string::npos);
}

// The file attributes' bytecode flag, not the version, tells which engine a movie is made for; the
// flag counts from version 9 on.
TEST(Movie, TheBytecodeFlagNotTheVersionChoosesTheEngine) {
    struct Case {
        uint8_t version;
        std::optional<uint8_t> attributes;
        bool runs;
    } cases[] = {{8, std::nullopt, true}, {8, 0x08, true},   {9, std::nullopt, true},
                 {15, 0x00, true},        {15, 0x08, false}, {15, 0x19, false}};
    for (const Case& c : cases) {
        sb::MovieBuilder mb(20, 20, 12, c.version);
        // Tag 69 is the file attributes with the given flag byte; a case without it leaves the
        // flag unset.
        if (c.attributes) mb.tag(69, {*c.attributes, 0, 0, 0});
        mb.tag(12, {0x07, 0x00});  // DoAction: stop
        mb.showFrame();
        mb.showFrame();
        std::string error;
        auto m = Movie::load(mb.finish(), {}, &error);
        ASSERT_TRUE(m) << error;
        // forBytecode and scripted must always be opposites: a movie flagged for bytecode does not
        // run the DoAction here.
        EXPECT_EQ(m->forBytecode(), !c.runs) << "version " << int(c.version);
        Timeline t(m);
        EXPECT_EQ(t.scripted(), c.runs) << "version " << int(c.version);
    }
}
