// The player window shows a movie its movie loads from beside it into a level.

#include "platform/swf/player/player.h"
#include "platform/swf/player/player_widget.h"
#include "script_asm.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::swf::player::PlayerWidget;
using script_test::Asm;
namespace sb = swfbuild;

TEST(PlayerLevels, MovieBesideIsShownInItsLevel) {
    QTemporaryDir dir;
    // beside.swf: a red square at 0..20 px
    sb::MovieBuilder level(80, 60, 12, 6);
    level.rectangle(1, 0, 0, 400, 400, sb::solid(255, 0, 0));
    level.place(1, 1);
    level.showFrame();
    ASSERT_TRUE(swfbuild::writeBytes(dir.filePath("beside.swf").toStdString(), level.finish()));
    // main.swf: white, loads beside.swf into level 1, stops on its second frame
    sb::MovieBuilder mb(80, 60, 12, 6);
    mb.background({255, 255, 255, 255});
    Asm::Bytes body;
    Asm::str(body, "beside.swf");
    Asm::str(body, "_level1");
    mb.tag(12, Asm().rec(Action::GetURL, body).end());
    mb.showFrame();
    mb.tag(12, Asm().op(Action::Stop).end());
    mb.showFrame();
    ASSERT_TRUE(swfbuild::writeBytes(dir.filePath("main.swf").toStdString(), mb.finish()));

    PlayerWidget w;
    w.resize(80, 60);
    w.player().setMovie(dir.filePath("main.swf"));
    w.player().Stop();
    w.player().GotoFrame(1);
    w.show();
    QImage shot = w.grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(50, 40), QColor(255, 255, 255));
}
