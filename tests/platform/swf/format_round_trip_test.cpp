// Tag bodies the writer makes, decoded into their records and written back from those records:
// the same bytes, so the reader and the writer agree on every field they share.
#include "platform/swf/format/tag_bodies.h"
#include "platform/swf/format/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace platform::swf::format;

namespace {

struct Case {
    const char* name;
    uint16_t code;
    std::vector<uint8_t> body;  // as the writer makes it
    // The body decoded into its record and written back; nullopt when it does not decode.
    std::function<std::optional<std::vector<uint8_t>>(const Tag&)> again;
};

// Placements come back through PlaceOp, whatever their kind.
std::optional<std::vector<uint8_t>> placeAgain(const Tag& tag) {
    PlaceOp op;
    if (readPlace(tag, 8, 64, op) != PlaceRead::Placed) return std::nullopt;
    if (tag.code == tag::RemoveObject) return removeObjectBody(op.depth, op.characterId.value_or(0));
    if (tag.code == tag::RemoveObject2) return removeObject2Body(op.depth);
    return placeObjectBody(op, tag.code == tag::PlaceObject3 ? 3 : 2);
}

std::optional<std::vector<uint8_t>> labelAgain(const Tag& tag) { return frameLabelBody(readFrameLabel(tag.body)); }

uint8_t rateCode(uint32_t rate) { return rate == 5512 ? 0 : rate == 11025 ? 1 : rate == 22050 ? 2 : 3; }

std::optional<std::vector<uint8_t>> soundAgain(const Tag& tag) {
    auto sound = readSound(tag.body);
    if (!sound) return std::nullopt;
    uint8_t format = soundFormatByte(sound->format, rateCode(sound->rate), sound->is16, sound->stereo);
    return defineSoundBody(sound->id, format, sound->sampleCount, sound->data);
}

std::optional<std::vector<uint8_t>> fontInfoAgain(const Tag& tag) {
    bool v2 = tag.code == tag::DefineFontInfo2;
    auto info = readFontInfo(tag.body, v2);
    if (!info || info->wideCodes) return std::nullopt;  // the writer writes 8-bit codes
    std::vector<uint8_t> codes(info->codes.begin(), info->codes.end());
    return fontInfoBody(info->fontId, info->name, codes, v2);
}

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
        ASSERT_FALSE(c.body.empty());
        auto again = c.again(tag);
        ASSERT_TRUE(again);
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
    ASSERT_TRUE(op.filters && *op.filters);
    EXPECT_EQ(**op.filters, **want.filters);
    EXPECT_EQ(readFrameLabel(frameLabelBody("intro scene")), "intro scene");
}

// A body cut anywhere is refused or read as far as it goes, never past its end.
TEST(FormatRoundTripTest, CutBodiesAreRefusedOrKeptAsFarAsTheyGo) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        for (size_t n = 0; n < c.body.size(); ++n) {
            std::vector<uint8_t> cut(c.body.begin(), c.body.begin() + n);
            Tag tag;
            tag.code = c.code;
            tag.body = cut;
            c.again(tag);  // runs under the sanitizers: no read past `cut`
        }
        Tag tag;
        tag.code = c.code;
        tag.body = std::span<const uint8_t>(c.body).first(1);
        if (c.code != tag::FrameLabel) {
            EXPECT_FALSE(c.again(tag));
        }
    }
}

}  // namespace
