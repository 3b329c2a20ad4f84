/*
 * Checks the selected-list layout in two ways: first the pure functions layoutSelect, columnCount,
 * scrolledTop and wheelStep on twip values, then a real window whose select pane is sized to two
 * columns, where the same numbers must show up as pixel positions, scroll bar limits and wheel
 * steps. Layout works in twips and placement converts to pixels at the pane's twips per pixel,
 * here 15. The wheel test moves focus between controls, so it depends on event processing to hook
 * and unhook a frame.
 */
#include "albix/ui/main_window.h"
#include "albix/ui/pane_layout.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "albix/ui/wheel_hook.h"
#include "platform/forms/twips.h"

#include <QPushButton>

#include <QApplication>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace albix::ui;

namespace {
// An inner width that holds exactly two columns of 1245-twip cells.
constexpr double kTwoColumns = 3000;
// A default template; its rowPitch() is 1670 twips, as the pixel test below shows.
const PaneTemplate kTemplate;

// n identical square cells of 1245 twips, thumbnails that fill their box.
std::vector<CellSize> fullBoxes(int n) { return std::vector<CellSize>(size_t(n), CellSize{1245, 1245}); }
}  // namespace

// Five cells in two columns: columns 1445 twips apart, rows 1670 apart, starting 100 twips from
// the container's corner.
TEST(PaneLayout, FivePhotosInTwoColumns) {
    SelectLayout l = layoutSelect(fullBoxes(5), kTemplate, kTwoColumns, 3600, false);
    ASSERT_EQ(l.cells.size(), 5u);
    const double W0 = 1245, H0 = 1245, L0 = 225;
    struct {
        double x, y;
    } corners[] = {
        {100, 100}, {W0 + 300, 100}, {100, H0 + L0 + 300}, {W0 + 300, H0 + L0 + 300}, {100, 2 * (H0 + L0 + 200) + 100}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(l.cells[i].boxLeft, corners[i].x) << i;
        EXPECT_EQ(l.cells[i].boxTop, corners[i].y) << i;
        EXPECT_EQ(l.cells[i].labelLeft, corners[i].x) << i;
        // The label sits 100 twips below the bottom of its box.
        EXPECT_EQ(l.cells[i].labelTop, corners[i].y + H0 + 100) << i;
    }
    EXPECT_EQ(l.containerHeight, 4 * kTemplate.rowPitch());
    // The rows counted are 5 / 2 + 2 = 4.5, rounded half to even; the container height takes the
    // whole part plus 2, 2 + 2 = 4.
    EXPECT_EQ(l.scrollMax, 4) << "4.5 goes to the even 4";
    EXPECT_EQ(l.scrollMin, 0);
}

TEST(PaneLayout, SevenPhotosLayoutAndReload) {
    SelectLayout view = layoutSelect(fullBoxes(7), kTemplate, kTwoColumns, 3600, false);
    EXPECT_EQ(view.containerHeight, 5 * kTemplate.rowPitch());
    // 7 / 2 + 2 = 5.5, rounded to 6; the container takes 3 + 2 = 5 rows.
    EXPECT_EQ(view.scrollMax, 6) << "5.5 goes to the even 6";
    // With true the template is counted: 8 / 2 + 2 = 6 rows and a maximum of 6.
    SelectLayout reshow = layoutSelect(fullBoxes(7), kTemplate, kTwoColumns, 3600, true);
    EXPECT_EQ(reshow.containerHeight, 6 * kTemplate.rowPitch()) << "the reload counts the template too";
    EXPECT_EQ(reshow.scrollMax, 6);
    // A frame taller than the rows keeps the container at the frame's height.
    EXPECT_EQ(layoutSelect(fullBoxes(7), kTemplate, kTwoColumns, 20000, false).containerHeight, 20000);
}

TEST(PaneLayout, EdgeCases) {
    SelectLayout empty = layoutSelect({}, kTemplate, kTwoColumns, 3600, false);
    EXPECT_FALSE(empty.changed) << "an empty list changes nothing";
    SelectLayout emptyReshow = layoutSelect({}, kTemplate, kTwoColumns, 1000, true);
    EXPECT_TRUE(emptyReshow.changed);
    // With true and no photos only the template is counted: 1 / 2 has whole part 0, plus 2 gives 2
    // rows.
    EXPECT_EQ(emptyReshow.containerHeight, 2 * kTemplate.rowPitch()) << "whole part of 1/2 + 2";
    // A portrait thumbnail is centred; its label still starts at the cell's edge.
    SelectLayout portrait = layoutSelect({{900, 1245}}, kTemplate, kTwoColumns, 3600, false);
    // A 900-twip-wide box is centred in its 1245-twip cell: 100 + 345 / 2 = 272.5.
    EXPECT_EQ(portrait.cells[0].boxLeft, 100 + (1245 - 900) / 2.0);
    EXPECT_EQ(portrait.cells[0].labelLeft, 100);
    // Narrower than one cell: one column.
    EXPECT_EQ(columnCount(500, kTemplate), 1);
    // In a single column the third photo sits two row pitches below the first; 3 / 1 + 2 = 5 gives
    // the scroll maximum.
    SelectLayout narrow = layoutSelect(fullBoxes(3), kTemplate, 500, 100, false);
    EXPECT_EQ(narrow.cells[2].boxLeft, 100);
    EXPECT_EQ(narrow.cells[2].boxTop, 100 + 2 * kTemplate.rowPitch());
    EXPECT_EQ(narrow.scrollMax, 5);
    // The column count is capped at 32767 however wide the frame.
    EXPECT_EQ(columnCount(1e12, kTemplate), 32767);
}

TEST(PaneLayout, ScrollAndWheelArithmetic) {
    const double pitch = kTemplate.rowPitch();
    // Arguments: bar value, row pitch, frame height, container height.
    EXPECT_EQ(scrolledTop(0, pitch, 3600, 8500), 0);
    EXPECT_EQ(scrolledTop(1, pitch, 3600, 8500), -pitch);
    // Value 5 would give -8350, which is past the lowest top, 3600 - 8500 = -4900, so the lowest
    // top is returned.
    EXPECT_EQ(scrolledTop(5, pitch, 3600, 8500), 3600 - 8500) << "the bottom never rises above the frame's";
    struct Case {
        int value, distance, expect;
    } cases[] = {{2, -120, 3}, {2, -360, 3}, {2, 120, 1}, {2, 0, 1}, {6, -120, 6}, {0, 120, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(wheelStep(c.value, c.distance, 0, 6), c.expect) << c.value << " " << c.distance;
}

namespace {
// A shown-size window with a stub loader and a select pane whose container is two 1245-twip
// columns wide.
struct Window {
    albix::startup::AlbumState state;
    // state is declared first so it exists when w is built from it.
    Frmmain w{state};
    Window() {
        w.setThumbnailLoader([](const std::string& path, int bw, int bh) {
            // A square fills the box; a name with "portrait" gives a narrow one.
            bool portrait = path.find("portrait") != std::string::npos;
            // Two pixels smaller than the box fills it for a square; a "portrait" name gives half
            // the width.
            QPixmap p(portrait ? bw / 2 : bw - 2, bh - 2);
            p.fill(Qt::gray);
            return Thumbnail{p, "640x480"};
        });
        w.Form_Load();
        // A selected-list frame two columns wide.
        PhotoPane& s = w.selectPane();
        // Width is the two-column width plus the bar's 195 twips, 100 twips of margin and 30 more.
        s.setFrameGeometry(2250, 6700, 3000 + 195 + 100 + 30, 3600);
        // The same container rule as Form_Load uses: 50 twips in, narrowed by the bar and the
        // margins.
        s.setContainerGeometry(50, 50, s.frameInnerWidth() - s.barWidth() - 100, s.frameInnerHeight() - 100);
    }
    // A thumbnail's position in pixels within its container.
    QRect boxPx(int i) { return w.selectEntry(i).box->geometry(); }
};
}  // namespace

TEST(SelectedList, ViewRefreshSelectPlacesFiveAndSevenPhotos) {
    Window f;
    ASSERT_EQ(f.w.twipsPerPixelX(), 15);
    for (int i = 0; i < 5; ++i) f.w.photoLists().addSelectEntry("/p/" + std::to_string(i) + ".jpg");
    EXPECT_FALSE(f.w.selectEntry(1).box->isVisibleTo(&f.w)) << "appended entries wait for the layout";
    f.w.ViewRefreshSelect();
    PhotoPane& s = f.w.selectPane();
    // Cell corners (100,100), (1545,100), (100,1770), (1545,1770), (100,3440) twips.
    EXPECT_EQ(f.boxPx(1).topLeft(), QPoint(7, 7));
    EXPECT_EQ(f.boxPx(2).topLeft(), QPoint(103, 7));
    EXPECT_EQ(f.boxPx(3).topLeft(), QPoint(7, 118));
    EXPECT_EQ(f.boxPx(5).topLeft(), QPoint(7, 229));
    // The label is 1245 / 15 = 83 pixels below the box top, plus 100 twips, about 7 pixels.
    EXPECT_EQ(f.w.selectEntry(5).label->geometry().topLeft(), QPoint(7, 229 + 83 + 7));
    EXPECT_TRUE(f.w.selectEntry(5).box->isVisibleTo(&f.w));
    EXPECT_EQ(s.containerHeight(), 4 * 1670.0);
    EXPECT_EQ(s.bar()->maximum(), 4);
    for (int i = 0; i < 2; ++i) f.w.photoLists().addSelectEntry("/p/more" + std::to_string(i) + ".jpg");
    f.w.ViewRefreshSelect();
    EXPECT_EQ(s.containerHeight(), 5 * 1670.0);
    EXPECT_EQ(s.bar()->maximum(), 6);
    // Reloading counts the template as well, giving one more row, as layoutSelect with true does.
    f.w.photoLists().ReShowSelectPhoto();
    EXPECT_EQ(s.containerHeight(), 6 * 1670.0);
    EXPECT_EQ(s.bar()->maximum(), 6);
}

TEST(SelectedList, PortraitIsCentredAndScrollingStopsAtTheBottom) {
    Window f;
    f.w.photoLists().addSelectEntry("/p/portrait.jpg");
    for (int i = 0; i < 6; ++i) f.w.photoLists().addSelectEntry("/p/" + std::to_string(i) + ".jpg");
    f.w.ViewRefreshSelect();
    const PaneEntry& e = f.w.selectEntry(1);
    EXPECT_LT(e.boxWidth, 1245);
    // The centred offset is computed in twips, then converted to pixels.
    EXPECT_EQ(f.boxPx(1).left(), platform::forms::toPixels((1245 - e.boxWidth) / 2 + 100, 15));
    EXPECT_EQ(e.label->geometry().left(), 7);
    PhotoPane& s = f.w.selectPane();
    // One bar step lifts the container by one row pitch.
    s.bar()->setValue(1);
    EXPECT_EQ(s.containerTop(), -1670.0);
    s.bar()->setValue(6);
    // Past the bottom, the top stops where the container's bottom meets the frame's.
    EXPECT_EQ(s.containerTop(), s.frameHeight() - s.containerHeight());
    // Resizing the frame shows the top again; the bar keeps its value.
    s.frameResized();
    EXPECT_EQ(s.containerTop(), 50.0);
    EXPECT_EQ(s.containerLeft(), 50.0);
    EXPECT_EQ(s.bar()->value(), 6);
}

// The wheel scrolls whichever pane holds focus, one row per 120 units, carrying part notches over
// until the direction changes.
TEST(Wheel, OneRowPerNotchWithinTheBounds) {
    Window f;
    for (int i = 0; i < 7; ++i) f.w.photoLists().addSelectEntry("/p/" + std::to_string(i) + ".jpg");
    f.w.ViewRefreshSelect();
    f.w.show();
    PhotoPane& s = f.w.selectPane();
    WheelHook& hook = f.w.wheelHook();
    EXPECT_FALSE(hook.WheelHooked);
    // Focus inside the select pane hooks its frame; events must be processed before the hook
    // updates.
    s.container()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(hook.WheelHooked);
    EXPECT_EQ(hook.WheelTarget, 0);
    EXPECT_EQ(hook.hookedFrame(), s.frame());
    // Sends a vertical wheel event to the frame and returns the bar value after it.
    auto wheel = [&](int distance) {
        QPointF at(10, 10);
        QWheelEvent e(at, s.frame()->mapToGlobal(at), QPoint(), QPoint(0, distance), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.frame(), &e);
        return s.bar()->value();
    };
    EXPECT_EQ(wheel(-120), 1);
    EXPECT_EQ(wheel(-360), 4) << "three notches at once, three rows";
    EXPECT_EQ(wheel(-60), 4) << "half a notch: no row yet";
    EXPECT_EQ(wheel(-60), 5) << "the two halves make one";
    EXPECT_EQ(wheel(-60), 5);
    // The turn back drops the left-over -60; 90 alone is not yet a notch.
    EXPECT_EQ(wheel(90), 5) << "a turn back starts counting afresh";
    // 90 + 30 = 120 makes one notch up, from 5 to 4.
    EXPECT_EQ(wheel(30), 4);
    for (int i = 0; i < 3; ++i) wheel(120);
    EXPECT_EQ(wheel(120), 0);
    EXPECT_EQ(wheel(120), 0) << "the minimum holds";
    for (int i = 0; i < 10; ++i) wheel(-120);
    EXPECT_EQ(s.bar()->value(), 6) << "the maximum holds";
    EXPECT_EQ(wheel(0), 6) << "no vertical distance, no step";
    EXPECT_EQ(s.containerTop(), s.frameHeight() - s.containerHeight());
    // A thumbnail keeps the pane's focus; another control takes the hook away.
    f.w.selectEntry(1).box->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(hook.WheelHooked);
    // Strong focus is set here so that the button can take focus at all.
    controlsOf(f.w).CommandTemplete->setFocusPolicy(Qt::StrongFocus);
    controlsOf(f.w).CommandTemplete->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(hook.WheelHooked);
    EXPECT_EQ(wheel(120), 6) << "an unhooked frame ignores the wheel";
    // The grid is target 1.
    f.w.gridPane().container()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(hook.WheelHooked);
    EXPECT_EQ(hook.WheelTarget, 1);
    EXPECT_EQ(hook.hookedFrame(), f.w.gridPane().frame());
    // Only 0 and 1 name panes; any other target scrolls nothing.
    hook.WheelTarget = 7;
    hook.WheelProc(-120);  // no such pane: nothing scrolls
    EXPECT_EQ(s.bar()->value(), 6);
}

// The four mark bars are 45 twips thick in both panes, converted with the pane's twips per pixel
// on each axis (halves to even), and at least a pixel.
TEST(PhotoPanes, MarkBarsAre45TwipsThickAtThePanesTwipsPerPixel) {
    // Expected pixels are 45 twips divided by the scale, half to even, at least 1: 45 / 12 = 3.75
    // → 4, 45 / 8 = 5.625 → 6, 45 / 30 = 1.5 → 2, 45 / 90 = 0.5 → 0, raised to 1.
    struct Case {
        int tppX, tppY;
        int down, across;  // pixels: the left and right bars' width, the top and bottom bars' height
    } cases[] = {{15, 15, 3, 3}, {12, 12, 4, 4}, {20, 20, 2, 2}, {8, 30, 6, 2}, {90, 15, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tppX) + " x " + std::to_string(c.tppY));
        Window f;
        for (PhotoPane* pane : {&f.w.gridPane(), &f.w.selectPane()}) {
            pane->setTwipsPerPixel(c.tppX, c.tppY);
            // The entry is added after the new scale is set, so its bars are made at that scale.
            if (pane == &f.w.gridPane()) f.w.photoLists().addGridEntry("/p/portrait.jpg");
            else f.w.photoLists().addSelectEntry("/p/portrait.jpg");
            const PaneEntry& e = pane->entry(1);
            const int w = e.box->width(), h = e.box->height();
            // The box must be wider and taller than two bars, so the bars on opposite sides do not
            // meet.
            ASSERT_GT(w, 2 * c.down);
            ASSERT_GT(h, 2 * c.across);
            EXPECT_EQ(e.borders[0]->geometry(), QRect(0, 0, w, c.across)) << "top";
            EXPECT_EQ(e.borders[1]->geometry(), QRect(0, h - c.across, w, c.across)) << "bottom";
            EXPECT_EQ(e.borders[2]->geometry(), QRect(0, 0, c.down, h)) << "left";
            EXPECT_EQ(e.borders[3]->geometry(), QRect(w - c.down, 0, c.down, h)) << "right";
        }
    }
}
