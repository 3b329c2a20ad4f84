// The crop frame's state machine, headless: the centred default, drawing (up and left of the
// press only the edges follow), moving flush at the edges, resizing by each handle (the dragged
// edges follow the pointer, the ratio then sets the size from the new left and top), buttons
// other than the left one, and the drag flags across releases.

#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/startup/shared_procedures.h"
#include "albix/ui/crop_frame.h"

#include <cmath>
#include <gtest/gtest.h>

using albix::ui::CropFrame;
using albix::ui::CropRect;
using albix::ui::cropSizeText;
using albix::ui::formatSingle;
using albix::ui::parseSlotSize;
using albix::ui::slotHasSize;

namespace {

// Handles sit inside the frame's corners after every step.
void expectHandlesOnCorners(const CropFrame& c) {
    const CropRect f = c.frame();
    const float s = CropFrame::kHandleSize;
    EXPECT_EQ(c.handle(0), (CropRect{f.left, f.top, s, s}));
    EXPECT_EQ(c.handle(1), (CropRect{f.left + f.width - s, f.top, s, s}));
    EXPECT_EQ(c.handle(2), (CropRect{f.left, f.top + f.height - s, s, s}));
    EXPECT_EQ(c.handle(3), (CropRect{f.left + f.width - s, f.top + f.height - s, s, s}));
}

// The worked example's view: a 400 x 300 bitmap at 15 twips per pixel, a 200x400 slot.
CropFrame example() {
    CropFrame c;
    c.setView(6000, 4500);
    EXPECT_TRUE(c.setSlot("200x400"));
    c.placeDefault(400, 300, 15, 15);
    return c;
}

void expectRatio(const CropFrame& c) {
    // Whole twips on both sides: the width is within a twip of height x ratio.
    EXPECT_NEAR(c.frame().width, c.frame().height * c.ratio(), 1.0f) << c.frame().width << "x" << c.frame().height;
}

}  // namespace

TEST(CropFrame, WorkedExampleFrameSizeTextAndStep) {
    CropFrame c = example();
    EXPECT_EQ(c.frame(), (CropRect{1875, 0, 2250, 4500}));
    EXPECT_TRUE(c.visible());
    EXPECT_EQ(c.handle(1).left, 4050);
    EXPECT_EQ(c.handle(2).top, 4425);
    EXPECT_EQ(c.handle(3), (CropRect{4050, 4425, 75, 75}));
    expectHandlesOnCorners(c);

    const float s = float(1500) / float(400 * 15);
    const std::vector<std::string> oneSlot{"200x400"};
    // The labels as the window passes them.
    const std::string current = albix::startup::gui::ResText(albix::resources::text::kCurrentSize).toStdString();
    const std::string crop = albix::startup::gui::ResText(albix::resources::text::kCropSize).toStdString();
    EXPECT_EQ(cropSizeText(c.frame(), s, s, current, crop, oneSlot, 1), current + "562x1125");
    const std::vector<std::string> twoSlots{"200x400", "640x480"};
    EXPECT_EQ(cropSizeText(c.frame(), s, s, current, crop, twoSlots, 1),
              current + "562x1125\r\n\r\n" + crop + "200x400");
    // Showindex beyond the slots: the first line alone.
    EXPECT_EQ(cropSizeText(c.frame(), s, s, current, crop, twoSlots, 3), current + "562x1125");

    auto r = c.applyRect();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (CropRect{1875, 0, 2250, 4500}));
    EXPECT_EQ("CROP," + formatSingle(r->left * s) + "," + formatSingle(r->top * s) + "," + formatSingle(r->width * s) +
                  "," + formatSingle(r->height * s),
              "CROP,468.75,0,562.5,1125");
}

TEST(CropFrame, DefaultPlacementTable) {
    struct Case {
        int bw, bh;
        const char* slot;
        CropRect frame;
    } cases[] = {
        {640, 480, "640x480", {0, 0, 9600, 7200}},     // exactly the slot's size
        {400, 300, "800x600", {0, 0, 6000, 4500}},     // same shape: width-limited, whole view
        {400, 300, "200x400", {1875, 0, 2250, 4500}},  // portrait slot on landscape: full height
        {300, 400, "400x200", {0, 1875, 4500, 2250}},  // landscape slot on portrait: full width
        {100, 50, "1000x1000", {375, 0, 750, 750}},    // photo smaller than the slot
    };
    for (const Case& k : cases) {
        CropFrame c;
        c.setView(float(k.bw * 15), float(k.bh * 15));
        ASSERT_TRUE(c.setSlot(k.slot));
        c.placeDefault(k.bw, k.bh, 15, 15);
        EXPECT_EQ(c.frame(), k.frame) << k.slot << " on " << k.bw << "x" << k.bh;
        expectHandlesOnCorners(c);
    }
}

TEST(CropFrame, NumbersAsTheStepsWriteThem) {
    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {468.75f, "468.75"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {1125.0f, "1125"},
        {562.5f, "562.5"},
        {2250.0f * float(1600.0 / 6000.0), "600.0001"},
        {0.1f, "0.1"},
        {0.00001f, "0.00001"},
        {12345678.0f, "12345680"},
        {-3.25f, "-3.25"},
        {1234567.0f, "1234567"},
    };
    for (const Case& k : cases) EXPECT_EQ(formatSingle(k.v), k.text) << k.v;
}

TEST(CropFrame, SlotRuleAndSlotTexts) {
    struct Rule {
        std::vector<std::string> cropSize;
        int showIndex;
        bool has;
    } rules[] = {
        {{}, 1, false},           // no template
        {{"640x480"}, 0, false},  // no photo
        {{"640x480"}, 1, true},
        {{"640x480"}, 2, false},      // beyond the slots
        {{"640x480", ""}, 2, false},  // slot without a required size
        {{"640x480", "480x640"}, 2, true},
    };
    for (const Rule& r : rules) EXPECT_EQ(slotHasSize(r.cropSize, r.showIndex), r.has) << r.showIndex;

    EXPECT_TRUE(parseSlotSize("640x480"));
    EXPECT_EQ(parseSlotSize(" 640 x 480 ")->height, 480);
    for (const char* bad : {"640", "x480", "640x", "0x480", "640x0", "-5x4", "40000x300", "axb", "6.5x4", ""})
        EXPECT_FALSE(parseSlotSize(bad)) << bad;
    CropFrame c;
    EXPECT_FALSE(c.setSlot("640x0"));
    EXPECT_EQ(c.ratio(), 0);
}

TEST(CropFrame, FitSizeEnlargesIntoTheBox) {
    int16_t w = 0, h = 0;
    ASSERT_TRUE(albix::startup::FitSize(400, 300, 650, 650, w, h));
    EXPECT_EQ(w, 650);
    EXPECT_EQ(h, 487);
    ASSERT_TRUE(albix::startup::FitSize(300, 800, 650, 650, w, h));
    EXPECT_EQ(w, 244);
    EXPECT_EQ(h, 650);
}

TEST(CropFrame, PressStartsMoveOnlyStrictlyInsideTheShownFrame) {
    struct Case {
        int mask;
        float x, y;
        bool hideFirst;
        bool moving, drawing;
    } cases[] = {
        {1, 3000, 2000, false, true, false},   // inside
        {1, 1875, 2000, false, false, true},   // on the left edge
        {1, 4125, 2000, false, false, true},   // on the right edge
        {1, 3000, 0, false, false, true},      // on the top edge
        {1, 500, 2000, false, false, true},    // outside
        {1, 3000, 2000, true, false, true},    // inside a hidden frame
        {2, 3000, 2000, false, false, false},  // right button
        {3, 3000, 2000, false, false, false},  // two buttons
    };
    for (const Case& k : cases) {
        CropFrame c = example();
        if (k.hideFirst) c.hide();
        c.pressView(k.mask, k.x, k.y, true);
        EXPECT_EQ(c.moving(), k.moving) << k.x << "," << k.y << " mask " << k.mask;
        EXPECT_EQ(c.drawing(), k.drawing) << k.x << "," << k.y << " mask " << k.mask;
        if (k.drawing) {
            EXPECT_TRUE(c.visible());
            EXPECT_EQ(c.frame().width, 0);
            EXPECT_EQ(c.frame().height, 0);
        } else {
            EXPECT_EQ(c.frame(), (CropRect{1875, 0, 2250, 4500}));
        }
    }
    // Outside crop mode nothing happens at all.
    CropFrame off = example();
    off.pressView(1, 500, 2000, false);
    EXPECT_FALSE(off.drawing());
    EXPECT_FALSE(off.moveView(1, 900, 2500, false));
    EXPECT_EQ(off.frame(), (CropRect{1875, 0, 2250, 4500}));
}

TEST(CropFrame, MovingStopsFlushAtEachEdgeAndKeepsTheSize) {
    struct Case {
        float dx, dy;
        float left, top;
    } cases[] = {
        {-100, 0, 1775, 0},     // free
        {-5000, 0, 0, 0},       // past the left edge
        {+5000, 0, 3750, 0},    // past the right edge
        {-100, -900, 1775, 0},  // past the top
        {0, +900, 1875, 0},     // past the bottom (the frame is full height)
    };
    for (const Case& k : cases) {
        CropFrame c;
        c.setView(6000, 4500);
        ASSERT_TRUE(c.setSlot("200x400"));
        c.placeDefault(400, 300, 15, 15);
        c.pressView(1, 3000, 2000, true);
        ASSERT_TRUE(c.moving());
        EXPECT_TRUE(c.moveView(1, 3000 + k.dx, 2000 + k.dy, true));
        EXPECT_EQ(c.frame(), (CropRect{k.left, k.top, 2250, 4500})) << k.dx << "," << k.dy;
        expectHandlesOnCorners(c);
    }
    // A smaller frame moves down until its bottom is flush.
    CropFrame c;
    c.setView(6000, 4500);
    ASSERT_TRUE(c.setSlot("400x200"));
    c.placeDefault(400, 300, 15, 15);
    EXPECT_EQ(c.frame(), (CropRect{0, 750, 6000, 3000}));
    c.pressView(1, 3000, 2000, true);
    c.moveView(1, 3000, 9000, true);
    EXPECT_EQ(c.frame().top, 1500);
    c.moveView(1, 3000, 1000, true);
    EXPECT_EQ(c.frame().top, 0);
}

TEST(CropFrame, DrawingKeepsTheRatioAndStaysInTheView) {
    CropFrame c;
    c.setView(6000, 4500);
    ASSERT_TRUE(c.setSlot("300x200"));  // ratio 1.5
    c.hide();
    c.pressView(1, 1000, 1000, true);
    ASSERT_TRUE(c.drawing());
    // Down and right: the height decides.
    c.moveView(1, 4000, 2000, true);
    EXPECT_EQ(c.frame(), (CropRect{1000, 1000, 1500, 1000}));
    expectHandlesOnCorners(c);
    // The width that goes with the height would pass the right edge: the width decides.
    c.moveView(1, 4000, 4400, true);
    EXPECT_EQ(c.frame(), (CropRect{1000, 1000, 3000, 2000}));
    expectRatio(c);
    // A pointer far outside is held in the view.
    c.moveView(1, 90000, 90000, true);
    EXPECT_LE(c.frame().left + c.frame().width, 6000);
    EXPECT_LE(c.frame().top + c.frame().height, 4500);
    expectRatio(c);
    // Held at the view's corner: the width decides, the height is width / ratio.
    EXPECT_EQ(c.frame(), (CropRect{1000, 1000, 5000, 3333}));
    // Up and left of the press point: the edges follow the pointer, the size stays.
    c.moveView(1, 400, 600, true);
    EXPECT_EQ(c.frame(), (CropRect{400, 600, 5000, 3333}));
    c.moveView(1, -7000, -7000, true);
    const CropRect f = c.frame();
    EXPECT_EQ(f, (CropRect{0, 0, 5000, 3333}));
    expectHandlesOnCorners(c);
    // A move without the left button ends the drawing but not the other drags.
    c.moveView(2, 3000, 3000, true);
    EXPECT_FALSE(c.drawing());
    EXPECT_EQ(c.frame(), f);
}

TEST(CropFrame, DrawingUpOrLeftOfThePressMovesOnlyTheEdges) {
    // A fresh drawing is 0 x 0: left of or above the press point it stays so, at the pointer.
    struct Step {
        float x, y;
        CropRect frame;
    } steps[] = {
        {2000, 2500, {2000, 2500, 0, 0}},        // up and left
        {2000, 3600, {2000, 3000, 0, 0}},        // left but down: w < 0, the size stays
        {4000, 2000, {3000, 2000, 0, 0}},        // right but up: h < 0, the size stays
        {4500, 4000, {3000, 3000, 1500, 1000}},  // down and right: the height decides
        {2400, 4000, {2400, 3000, 1500, 1000}},  // left again: the left edge follows
    };
    CropFrame c;
    c.setView(6000, 4500);
    ASSERT_TRUE(c.setSlot("300x200"));
    c.pressView(1, 3000, 3000, true);
    for (const Step& k : steps) {
        c.moveView(1, k.x, k.y, true);
        EXPECT_EQ(c.frame(), k.frame) << k.x << "," << k.y;
        expectHandlesOnCorners(c);
    }
}

TEST(CropFrame, ResizingByEachHandleFollowsTheRatioRule) {
    // The frame (1875, 0, 2250, 4500) of slot 200x400 (ratio 0.5) in a 6000 x 4500 view:
    // AnchorRight 4125, AnchorBottom 4500. The dragged handle's edges take the pointer; the
    // height decides the width unless that width would reach the view's right edge.
    struct Case {
        int handle;
        float x, y;
        CropRect frame;
    } cases[] = {
        {0, 2475, 600, {2475, 600, 1950, 3900}},    // right edge 4425, not the old 4125
        {1, 3525, 600, {1875, 600, 1950, 3900}},    // bottom held at 4500 by the height
        {2, 2475, 3900, {2475, 0, 1950, 3900}},     // top stays, the left edge follows
        {3, 3525, 3900, {1875, 0, 1950, 3900}},     // left and top stay
        {0, 9000, 9000, {4125, 4500, 0, 0}},        // held at both anchors: nothing left
        {0, 9000, 2000, {4125, 2000, 1250, 2500}},  // held at AnchorRight: grows past it
        {3, 90000, 90000, {1875, 0, 2250, 4500}},   // held at the view's corner
        {2, -500, 90000, {0, 0, 2250, 4500}},       // held at 0 and at the view's height
    };
    for (const Case& k : cases) {
        CropFrame c = example();
        c.pressHandle(k.handle);
        EXPECT_TRUE(c.resizing());
        // While resizing a press on the view is ignored.
        c.pressView(1, 3000, 2000, true);
        EXPECT_FALSE(c.moving());
        EXPECT_FALSE(c.drawing());
        c.moveView(1, k.x, k.y, true);
        EXPECT_EQ(c.frame(), k.frame) << "handle " << k.handle << " to " << k.x << "," << k.y;
        expectHandlesOnCorners(c);
        c.releaseView(true);
        EXPECT_FALSE(c.resizing());
    }
}

TEST(CropFrame, ResizingWhereTheWidthDecides) {
    // Slot 300x200 (ratio 1.5) over the whole width: (0, 250, 6000, 4000).
    CropFrame c;
    c.setView(6000, 4500);
    ASSERT_TRUE(c.setSlot("300x200"));
    c.placeDefault(400, 300, 15, 15);
    ASSERT_EQ(c.frame(), (CropRect{0, 250, 6000, 4000}));
    // Handle 0 to (600, 250): h 4000 would want 6000 wide, past the right edge from 600, so
    // the width 5400 decides and the height is 5400 / 1.5.
    c.pressHandle(0);
    c.moveView(1, 600, 250, true);
    EXPECT_EQ(c.frame(), (CropRect{600, 250, 5400, 3600}));
    c.releaseView(true);
    // Handle 1 dragged far right and up: held at the view's width and at 0.
    c.pressHandle(1);
    c.moveView(1, 9000, -9000, true);
    EXPECT_EQ(c.frame(), (CropRect{600, 0, 5400, 3600}));
    expectHandlesOnCorners(c);
    EXPECT_LE(c.frame().left + c.frame().width, 6000);
    // A handle index outside 0 to 3 changes nothing.
    c.releaseView(true);
    const CropRect before = c.frame();
    c.pressHandle(7);
    c.moveView(1, 100, 100, true);
    EXPECT_EQ(c.frame(), before);
}

TEST(CropFrame, FlagsSurviveAReleaseOutsideCropMode) {
    CropFrame c = example();
    c.pressHandle(2);
    c.releaseView(false);
    EXPECT_TRUE(c.resizing());
    c.pressView(1, 500, 500, true);  // still ignored
    EXPECT_FALSE(c.drawing());
    c.releaseView(true);
    EXPECT_FALSE(c.resizing());
    c.pressView(1, 500, 500, true);
    EXPECT_TRUE(c.drawing());
    c.releaseView(true);
    EXPECT_FALSE(c.drawing() || c.moving() || c.resizing());
}

TEST(CropFrame, ApplyRectangleIsClippedAndNeedsArea) {
    CropFrame c = example();
    c.hide();
    EXPECT_FALSE(c.applyRect());  // hidden: nothing to cut
    CropFrame z = example();
    z.pressView(1, 100, 100, true);  // a drawing that never moved: 0 x 0
    EXPECT_FALSE(z.applyRect());
    // The view shrinks under the frame (a turn with the panel open): the cut is clipped.
    CropFrame t = example();
    t.setView(4500, 3000);
    auto r = t.applyRect();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (CropRect{1875, 0, 2250, 3000}));
}
