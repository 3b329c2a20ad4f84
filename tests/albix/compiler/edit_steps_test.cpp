/*
 * These tests check how planEditSteps turns text edit rows into passes, and how applyEditOp
 * applies a pass to an image. Each EditPass pairs the index of the last row it covers with an
 * optional operation, and the helpers below build the expected passes. A randomised test replays
 * each plan and compares it with the same rows applied one at a time through Image's own methods.
 */
#include "albix/compiler/edit_steps.h"

#include <gtest/gtest.h>

#include <random>

using albix::compiler::applyEditOp;
using albix::compiler::EditOp;
using albix::compiler::EditPass;
using albix::compiler::planEditSteps;
using K = EditOp::Kind;

namespace {

// The angle is in hundredths of a degree, as Image::rotate takes it, so 9000 is the clockwise
// quarter turn of one ROTATE-90 row.
EditPass turn(size_t last, int32_t hundredths) { return {last, EditOp{K::Rotate, hundredths}}; }
EditPass op(size_t last, K kind) { return {last, EditOp{kind}}; }
// The rows up to `last` add no operation; this is what cancelling pairs and unknown rows plan to.
EditPass none(size_t last) { return {last, std::nullopt}; }
EditPass crop(size_t last, int x, int y, int w, int h) { return {last, EditOp{K::Crop, 0, x, y, w, h}}; }

}  // namespace

// Adjacent turns are netted: three ROTATE-90 rows give 3 × 9000 = 27000 in one pass through row 2,
// and a full turn gives nothing. A MIRROR between turns keeps them apart. Crop values are rounded
// with halves going to the even neighbour (12.5 → 12, 13.5 → 14, 562.5 → 562), and fields after
// the fifth are ignored.
TEST(EditPlanner, NetsTurnsCancelsPairsAndRoundsCrops) {
    struct Case {
        std::vector<std::string> rows;
        std::vector<EditPass> passes;
    } cases[] = {
        {{"ROTATE+90", "ROTATE-90"}, {none(1)}},
        {{"ROTATE+90", "ROTATE+90", "ROTATE+90", "ROTATE+90"}, {none(3)}},
        {{"ROTATE-90", "ROTATE-90", "ROTATE-90"}, {turn(2, 27000)}},
        {{"ROTATE-90"}, {turn(0, 9000)}},
        {{"ROTATE+90", "ROTATE+90", "GRAY"}, {turn(1, -18000), op(2, K::Gray)}},
        {{"ROTATE+90", "MIRROR", "ROTATE-90"}, {turn(0, -9000), op(1, K::Mirror), turn(2, 9000)}},
        {{"MIRROR", "MIRROR"}, {none(1)}},
        {{"MIRROR", "MIRROR", "MIRROR"}, {none(1), op(2, K::Mirror)}},
        {{"MIRROR", "GRAY"}, {op(0, K::Mirror), op(1, K::Gray)}},
        {{"FLIP"}, {op(0, K::Flip)}},
        {{"FLIP", "MIRROR", "FLIP"}, {op(0, K::Flip), op(1, K::Mirror), op(2, K::Flip)}},
        {{"CROP,12.5,13.5,100,80"}, {crop(0, 12, 14, 100, 80)}},
        {{"CROP,468.75,0,562.5,1125"}, {crop(0, 469, 0, 562, 1125)}},
        {{"CROP,1,2,600.0001,4,extra"}, {crop(0, 1, 2, 600, 4)}},
        {{"ROTATE", "SOMETHING", "gray"}, {none(0), none(1), none(2)}},  // case matters
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::string label;
        for (auto& r : c.rows) label += r + " ";
        SCOPED_TRACE(label);
        auto plan = planEditSteps(c.rows);
        ASSERT_TRUE(plan.ok()) << plan.error;
        EXPECT_EQ(plan.passes, c.passes);
    }
}

TEST(EditPlanner, RefusesCropRowsItCannotRead) {
    // Each row is refused for one reason: too few fields, a non-number, a width of 40000, a zero
    // width, a negative height, an empty field, nan, or 1e9.
    for (std::string bad : {"CROP,1,2,3", "CROP,a,1,1,1", "CROP,1,1,40000,1", "CROP,1,1,0,5", "CROP,1,1,5,-2",
                            "CROP,,1,1,1", "CROP,1,1,1,nan", "CROP,1,1,1,1e9"}) {
        SCOPED_TRACE(bad);
        auto plan = planEditSteps({"MIRROR", bad});
        EXPECT_FALSE(plan.ok());
        // The bad row follows a good MIRROR, so the reported row must be 1 and no part of the plan
        // may be kept.
        EXPECT_EQ(plan.errorRow, 1u);
        EXPECT_TRUE(plan.passes.empty());
    }
}

TEST(EditPlanner, CropOutsideThePhotoIsRefusedAndOnePixelOverhangTrimmed) {
    platform::imaging::Image im;
    std::vector<uint8_t> px(20 * 10 * 3, 90);
    ASSERT_TRUE(im.setRgbPixels(20, 10, px));
    std::string error;
    // On the 20×10 image, x 15 plus width 10 reaches 25, five past the edge, so it is refused with
    // a reason. x 20 starts past the edge and x −1 starts before it.
    EXPECT_FALSE(applyEditOp(im, EditOp{K::Crop, 0, 15, 0, 10, 5}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(applyEditOp(im, EditOp{K::Crop, 0, 20, 0, 1, 1}));
    EXPECT_FALSE(applyEditOp(im, EditOp{K::Crop, 0, -1, 0, 5, 5}));
    EXPECT_EQ(im.width(), 20);
    // The box 5 + 16 = 21 and 2 + 9 = 11 is one pixel past each edge, so it is trimmed to 15×8
    // instead of refused.
    ASSERT_TRUE(applyEditOp(im, EditOp{K::Crop, 0, 5, 2, 16, 9}));  // one past both edges
    EXPECT_EQ(im.width(), 15);
    EXPECT_EQ(im.height(), 8);
}

// The plan replayed must give exactly what applying every row one by one gives.
TEST(EditPlanner, PlannedReplayEqualsRowByRowReplay) {
    // A fixed seed makes every run replay the same 150 rounds, so a failing round number can be
    // reproduced.
    std::mt19937 gen(20240611);
    const int W = 7, H = 5;
    std::vector<uint8_t> px(W * H * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + 3);
    const char* simple[] = {"ROTATE-90", "ROTATE+90", "MIRROR", "FLIP", "GRAY", "NOTE"};
    for (int round = 0; round < 150; ++round) {
        platform::imaging::Image naive;
        ASSERT_TRUE(naive.setRgbPixels(W, H, px));
        platform::imaging::Image planned = naive;
        std::vector<std::string> rows;
        int len = int(gen() % 9);
        for (int r = 0; r < len; ++r) {
            std::string row;
            // About one row in six is a crop, and only while both sides exceed 1. w and h are then
            // drawn from 1 to size − 1 and x and y keep the box inside the image as it is at that
            // point.
            if (gen() % 6 == 0 && naive.width() > 1 && naive.height() > 1) {
                int w = 1 + int(gen() % unsigned(naive.width() - 1)), h = 1 + int(gen() % unsigned(naive.height() - 1));
                int x = int(gen() % unsigned(naive.width() - w + 1)), y = int(gen() % unsigned(naive.height() - h + 1));
                row = "CROP," + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                      std::to_string(h);
                ASSERT_TRUE(naive.crop(x, y, w, h));
            } else {
                // "NOTE" is not an edit, so the row-by-row side leaves the image alone and the
                // plan must do the same.
                row = simple[gen() % 6];
                bool ok = true;
                if (row == "ROTATE-90") ok = naive.rotate(9000);  // a clockwise quarter
                if (row == "ROTATE+90") ok = naive.rotate(-9000);
                if (row == "MIRROR") ok = naive.mirror();
                if (row == "FLIP") ok = naive.flip();
                if (row == "GRAY") ok = naive.grayscale();
                ASSERT_TRUE(ok);
            }
            rows.push_back(row);
        }
        auto plan = planEditSteps(rows);
        ASSERT_TRUE(plan.ok());
        size_t ops = 0;
        for (const auto& pass : plan.passes) {
            if (pass.op) {
                ASSERT_TRUE(applyEditOp(planned, *pass.op));
                ++ops;
            }
        }
        // Netting and cancelling can only drop operations, never add them.
        EXPECT_LE(ops, rows.size());
        ASSERT_EQ(planned.width(), naive.width());
        ASSERT_EQ(planned.height(), naive.height());
        EXPECT_EQ(planned.isGray(), naive.isGray());
        EXPECT_EQ(planned.rgbPixels(), naive.rgbPixels()) << "round " << round;
    }
}
