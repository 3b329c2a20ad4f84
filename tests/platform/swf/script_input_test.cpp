// A movie's own menu in the player widget: the pointer over a button shows its over state, a
// click runs its release actions, keys reach the scripts.

#include "platform/swf/player/player.h"
#include "platform/swf/player/player_widget.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using platform::swf::player::Player;
using platform::swf::player::PlayerWidget;
namespace sb = swfbuild;

namespace {

using Bytes = std::vector<uint8_t>;

// DefineButton2 `id`: its records (state bits and character, all on depth 1),
// release actions, and key actions for `key` when given.
Bytes button2(uint16_t id, const std::vector<std::pair<uint8_t, uint16_t>>& records, const Bytes& release,
              const Bytes& keyActions = {}, char key = 0) {
    sb::BitWriter w;
    w.u16(id);
    w.u8(0);  // not a menu
    size_t offsetAt = 3;
    w.u16(0);  // action offset, patched below
    for (auto [states, character] : records) {
        w.u8(states);
        w.u16(character);
        w.u16(1);
        sb::writeMatrix(w, {});
        sb::writeCxform(w, {}, true);
    }
    w.u8(0);
    Bytes body = w.take();
    size_t actions = body.size();
    body[offsetAt] = uint8_t(actions - 3);
    body[offsetAt + 1] = uint8_t((actions - 3) >> 8);
    Bytes cond1{uint8_t(keyActions.empty() ? 0 : release.size() + 4), 0, 0x08, 0};
    body.insert(body.end(), cond1.begin(), cond1.end());
    body.insert(body.end(), release.begin(), release.end());
    if (!keyActions.empty()) {
        uint16_t keyCond = uint16_t(uint8_t(key)) << 9;
        Bytes cond2{0, 0, uint8_t(keyCond), uint8_t(keyCond >> 8)};
        body.insert(body.end(), cond2.begin(), cond2.end());
        body.insert(body.end(), keyActions.begin(), keyActions.end());
    }
    return body;
}

QByteArray qbytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())); }

// A 100x100 stage: frame 1 stops; a button (red up, green over and down, hit area the square
// 20..60) goes to frame 3 on release; a key press of "n" goes to frame 2.
QByteArray menuMovie() {
    sb::MovieBuilder mb(100, 100, 24, 6);
    mb.rectangle(1, 0, 0, 800, 800, sb::solid(255, 0, 0));
    mb.rectangle(2, 0, 0, 800, 800, sb::solid(0, 255, 0));
    // release: gotoAndStop(3); key "n": gotoAndStop(2)
    mb.tag(34, button2(3, {{0x01 | 0x08, 1}, {0x02 | 0x04, 2}}, {0x81, 2, 0, 2, 0, 0x07, 0},
                       {0x81, 2, 0, 1, 0, 0x07, 0}, 'n'));
    mb.place(1, 3, {1, 0, 0, 1, 400, 400});
    mb.tag(12, Bytes{0x07, 0});
    mb.showFrame();
    mb.showFrame();
    mb.showFrame();
    return qbytes(mb.finish());
}

// The same stage and hit area, the button's over state a sprite of three frames (blue, yellow,
// magenta; its last frame stops it) and its down state green.
QByteArray spriteButtonMovie() {
    sb::MovieBuilder mb(100, 100, 24, 6);
    mb.rectangle(1, 0, 0, 800, 800, sb::solid(255, 0, 0));
    mb.rectangle(2, 0, 0, 800, 800, sb::solid(0, 255, 0));
    mb.rectangle(11, 0, 0, 800, 800, sb::solid(0, 0, 255));
    mb.rectangle(12, 0, 0, 800, 800, sb::solid(255, 255, 0));
    mb.rectangle(13, 0, 0, 800, 800, sb::solid(255, 0, 255));
    sb::MovieBuilder body(100, 100);
    body.place(1, 11);
    body.showFrame();
    body.remove(1);
    body.place(1, 12);
    body.showFrame();
    body.remove(1);
    body.place(1, 13);
    body.tag(12, Bytes{0x07, 0});
    body.showFrame();
    mb.sprite(10, body);
    mb.tag(34, button2(3, {{0x01 | 0x08, 1}, {0x02, 10}, {0x04, 2}}, {0x81, 2, 0, 2, 0, 0x07, 0}));
    mb.place(1, 3, {1, 0, 0, 1, 400, 400});
    mb.tag(12, Bytes{0x07, 0});
    mb.showFrame();
    mb.showFrame();
    mb.showFrame();
    return qbytes(mb.finish());
}

QRgb pixelAt(PlayerWidget& w, QPoint p) {
    QImage img = w.player().picture(w.size(), QImage::Format_RGB32);
    return img.pixel(p) & 0xFFFFFF;
}
}  // namespace

TEST(ScriptInput, ButtonsFollowThePointerAndRunOnRelease) {
    PlayerWidget w;
    w.resize(100, 100);
    w.show();
    ASSERT_TRUE(w.player().loadMovieData(menuMovie(), "menu"));
    EXPECT_EQ(w.player().CurrentFrame(), 0);
    QPoint inside(40, 40), outside(5, 5);
    EXPECT_EQ(pixelAt(w, inside), 0xFF0000u);  // up
    QTest::mouseMove(&w, inside);
    EXPECT_TRUE(w.player().pointerOverButton());
    EXPECT_EQ(pixelAt(w, inside), 0x00FF00u);  // over
    EXPECT_EQ(w.cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(&w, Qt::LeftButton, {}, inside);
    EXPECT_EQ(w.player().CurrentFrame(), 2);
    EXPECT_FALSE(w.player().Playing());
    // Pressed outside and released there: nothing runs.
    w.player().GotoFrame(0);
    QTest::mouseMove(&w, outside);
    EXPECT_FALSE(w.player().pointerOverButton());
    QTest::mouseClick(&w, Qt::LeftButton, {}, outside);
    EXPECT_EQ(w.player().CurrentFrame(), 0);
    // The key of the button's key condition.
    QTest::keyClick(&w, Qt::Key_N, {});
    EXPECT_EQ(w.player().CurrentFrame(), 1);
}

TEST(ScriptInput, AWidgetOfAnotherSizeMapsThePointerToTheStage) {
    PlayerWidget w;
    w.resize(300, 200);  // the stage scaled 2x, centred: 50 px bars left and right
    w.show();
    ASSERT_TRUE(w.player().loadMovieData(menuMovie(), "menu"));
    QTest::mouseMove(&w, QPoint(50 + 10, 100));  // stage (5, 50): left of the button
    EXPECT_FALSE(w.player().pointerOverButton());
    QTest::mouseMove(&w, QPoint(50 + 80, 100));  // stage (40, 50)
    EXPECT_TRUE(w.player().pointerOverButton());
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(50 + 80, 100));
    EXPECT_EQ(w.player().CurrentFrame(), 2);
}

// A state's sprite runs its own timeline while the state is shown, from its first frame each
// time the state is entered, with its scripts; clicking still runs the button's actions.
TEST(ScriptInput, AButtonsSpriteStatePlaysWhileShown) {
    PlayerWidget w;
    w.resize(100, 100);
    w.show();
    ASSERT_TRUE(w.player().loadMovieData(spriteButtonMovie(), "menu"));
    w.player().Stop();  // frames move only by step() here
    QPoint inside(40, 40), outside(5, 5);
    EXPECT_EQ(pixelAt(w, inside), 0xFF0000u);  // up
    QTest::mouseMove(&w, inside);
    std::vector<QRgb> shown{pixelAt(w, inside)};
    for (int f = 0; f < 4; ++f) {
        w.player().step();
        shown.push_back(pixelAt(w, inside));
    }
    // Blue, yellow, magenta, where the sprite's stop holds it.
    EXPECT_EQ(shown, (std::vector<QRgb>{0x0000FFu, 0xFFFF00u, 0xFF00FFu, 0xFF00FFu, 0xFF00FFu}));
    QTest::mouseMove(&w, outside);
    EXPECT_EQ(pixelAt(w, inside), 0xFF0000u);
    QTest::mouseMove(&w, inside);
    EXPECT_EQ(pixelAt(w, inside), 0x0000FFu);  // entered again: from its first frame
    w.player().step();
    EXPECT_EQ(pixelAt(w, inside), 0xFFFF00u);
    QTest::mousePress(&w, Qt::LeftButton, {}, inside);
    EXPECT_EQ(pixelAt(w, inside), 0x00FF00u);  // down
    QTest::mouseRelease(&w, Qt::LeftButton, {}, inside);
    EXPECT_EQ(w.player().CurrentFrame(), 2);
    EXPECT_EQ(pixelAt(w, inside), 0x0000FFu);  // over again, its sprite from the start
}
