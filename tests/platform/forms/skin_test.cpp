/*
 * Checks the drawn pictures and the Skin. Every button name gives its own inked picture, the two
 * turn pictures point opposite ways, and each pointer's hot spot lies inside its image. A skinned
 * window gets a style sheet and a single title button whose click is reported by name. popupMenu
 * is driven by a timer that picks an item while the menu is open.
 */
#include "platform/forms/drawn_images.h"
#include "platform/forms/skin.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform::forms;

TEST(DrawnImages, EveryButtonNameHasItsOwnPicture) {
    std::vector<QImage> seen;
    for (const QString& name : buttonImageNames()) {
        QPixmap p = buttonImage(name, QSize(32, 32));
        ASSERT_FALSE(p.isNull()) << name.toStdString();
        QImage img = p.toImage();
        bool inked = false;
        for (int y = 0; y < img.height() && !inked; ++y)
            for (int x = 0; x < img.width() && !inked; ++x) inked = qAlpha(img.pixel(x, y)) > 0;
        EXPECT_TRUE(inked) << name.toStdString();
        // Each picture is compared with every earlier one, so two names that share a drawing fail.
        for (const QImage& other : seen) EXPECT_NE(img, other) << name.toStdString();
        seen.push_back(img);
    }
    // The lookup is case-sensitive: "Play" has a picture but "play" does not.
    EXPECT_TRUE(buttonImage("play").isNull()) << "names are exact";
}

// The editor's left turn button turns the photo clockwise and the right one counter-clockwise:
// each picture's arrow runs that way round. With the arc's gap at the top, a clockwise arrow
// ends, head first, on the left of the gap. The head is where the ink is thickest across the arc.
TEST(DrawnImages, TurnPicturesPointTheWayTheEditorTurns) {
    // Casts a ray from the centre (32, 32) at every whole degree and counts pixels over half
    // opacity between radius 8 and 32. Y is subtracted, so 0 degrees points right and 90 points
    // up. The ray with the most ink marks the arrow head.
    auto headAngle = [](const QString& name) {
        QImage img = buttonImage(name, QSize(64, 64)).toImage();
        int best = -1, bestInk = -1;
        for (int a = 0; a < 360; ++a) {
            const double rad = a * M_PI / 180;
            int ink = 0;
            for (double r = 8; r < 32; r += 0.5) {
                int x = int(std::lround(32 + r * std::cos(rad))), y = int(std::lround(32 - r * std::sin(rad)));
                if (img.valid(x, y) && qAlpha(img.pixel(x, y)) > 128) ++ink;
            }
            if (ink > bestInk) bestInk = ink, best = a;
        }
        return best;
    };
    const int clockwise = headAngle("Left"), counterClockwise = headAngle("Right");
    // The gap sits at 90 degrees, so a head to its left lies between 90 and 180.
    EXPECT_GT(clockwise, 90) << "the clockwise arrow's head lies left of the gap at the top";
    EXPECT_LT(clockwise, 180);
    EXPECT_GT(counterClockwise, 0) << "the counter-clockwise arrow's head lies right of the gap";
    EXPECT_LT(counterClockwise, 90);
}

TEST(DrawnImages, PointersHaveTheirHotSpots) {
    struct Case {
        int id;
        QPoint hot;
    } cursors[] = {{101, {1, 1}}, {102, {11, 2}}, {103, {1, 1}}, {104, {1, 1}}};
    for (const Case& c : cursors) {
        PointerResource r = cursorResource(c.id);
        ASSERT_FALSE(r.image.isNull()) << c.id;
        EXPECT_EQ(r.hotSpot, c.hot) << c.id;
        EXPECT_TRUE(QRect(QPoint(0, 0), r.image.size()).contains(r.hotSpot));
    }
    EXPECT_TRUE(cursorResource(105).image.isNull());
    EXPECT_FALSE(iconResource(101).image.isNull());
    EXPECT_EQ(iconResource(101).hotSpot, QPoint(16, 16));
    // Pointers 101 and 104 share the hot spot (1, 1) but must still differ in image.
    EXPECT_NE(cursorResource(101).image.toImage(), cursorResource(104).image.toImage());
}

TEST(Skin, WindowButtonsAndTitleButton) {
    Skin skin;
    QWidget w;
    w.resize(300, 200);
    skin.applySkin(&w, true);
    EXPECT_FALSE(w.styleSheet().isEmpty());
    QToolButton* help = Skin::titleButton(&w, "HELP");
    ASSERT_NE(help, nullptr);
    QSignalSpy spy(&skin, &Skin::titleButtonClick);
    help->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "HELP");
    skin.applySkin(&w, true);
    // Skinning again must reuse the existing HELP button rather than add another.
    EXPECT_EQ(w.findChildren<QToolButton*>().size(), 1) << "skinning again adds no second button";

    QPushButton b(&w);
    b.resize(40, 30);
    EXPECT_TRUE(skin.setButtonImage(&b, "Play"));
    EXPECT_FALSE(b.icon().isNull());
    EXPECT_FALSE(skin.setButtonImage(&b, "Nope"));
}

TEST(Skin, PopupMenuReturnsTheChosenItem) {
    Skin skin;
    QMenu menu;
    menu.addAction("+90");
    QAction* chosen = menu.addAction("-90");
    menu.addAction("180");
    // A zero-delay single shot fires once popupMenu has opened the menu. It picks "-90" and
    // presses Return, so the call returns that item's text.
    QTimer::singleShot(0, &menu, [&] {
        menu.setActiveAction(chosen);
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    EXPECT_EQ(skin.popupMenu(&menu, QPoint(10, 10)), "-90");
    EXPECT_EQ(menu.styleSheet(), Skin::styleSheet());
    // No menu gives an empty string.
    EXPECT_EQ(skin.popupMenu(nullptr, QPoint()), "");
}
