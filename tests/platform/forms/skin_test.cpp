#include "platform/forms/drawn_images.h"
#include "platform/forms/skin.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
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
        for (const QImage& other : seen) EXPECT_NE(img, other) << name.toStdString();
        seen.push_back(img);
    }
    EXPECT_TRUE(buttonImage("play").isNull()) << "names are exact";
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
    QTimer::singleShot(0, &menu, [&] {
        menu.setActiveAction(chosen);
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    EXPECT_EQ(skin.popupMenu(&menu, QPoint(10, 10)), "-90");
    EXPECT_EQ(menu.styleSheet(), Skin::styleSheet());
    EXPECT_EQ(skin.popupMenu(nullptr, QPoint()), "");
}
