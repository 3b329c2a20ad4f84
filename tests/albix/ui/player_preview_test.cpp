// The main window's preview on the real player: a movie set through the window shows its first
// frame in the widget, and "STOP" drops it and keeps no handle on its file.
#include "albix/resources/messages.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/main_window.h"
#include "albix/ui/player_preview.h"

#include "tests/support/swfbuild/hostile_movies.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"
#include <QElapsedTimer>
#include <QImage>
#include <QTest>

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Whether this process holds the file open.
bool fileHeldOpen(const fs::path& file) {
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(fd.path(), ec2) == target) return true;
    }
    return false;
}

QColor centre(QWidget* w) {
    QImage shot = w->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

}  // namespace

TEST(PlayerPreview, MainWindowShowsTheFirstFrameAndStopLetsGoOfTheFile) {
    const fs::path dir = test_support::freshDir("player_preview_test");
    // Each frame covers the stage with its own colour (only a movie's first background counts).
    swfbuild::MovieBuilder movie(550, 400);
    swfbuild::FillStyle red, blue;
    red.color = {200, 40, 30};
    blue.color = {20, 60, 210};
    movie.rectangle(1, 0, 0, 11000, 8000, red);
    movie.rectangle(2, 0, 0, 11000, 8000, blue);
    movie.place(1, 1);
    movie.showFrame();
    movie.remove(1);
    movie.place(1, 2);
    movie.showFrame();
    // A name with bytes that are no UTF-8 (legal on Linux) is opened and kept as it is.
    const fs::path file = dir / "\xFF\xFE"
                                "album.swf";
    ASSERT_TRUE(swfbuild::writeBytes(file.string(), movie.finish()));

    albix::startup::AlbumState state;
    albix::ui::Frmmain window(state);
    window.resize(1024, 768);
    albix::ui::PreviewControl* preview = window.moviePreview();
    ASSERT_NE(dynamic_cast<albix::ui::PlayerPreview*>(preview), nullptr);
    QWidget* shown = preview->widget();
    shown->resize(320, 240);

    window.setPreviewMovie(file.string());
    EXPECT_EQ(window.previewMovie(), file.string());
    EXPECT_EQ(preview->TotalFrames(), 2);
    EXPECT_EQ(preview->CurrentFrame(), 0);
    EXPECT_TRUE(preview->Playing());
    EXPECT_EQ(centre(shown), QColor(200, 40, 30));
    EXPECT_FALSE(fileHeldOpen(file));

    // Stop keeps the frame; moving to the second frame shows its colour.
    window.previewStop();
    EXPECT_FALSE(preview->Playing());
    preview->setFrameNum(1);
    EXPECT_EQ(preview->FrameNum(), 1);
    EXPECT_EQ(centre(shown), QColor(20, 60, 210));

    window.setPreviewMovie("STOP");
    EXPECT_EQ(window.previewMovie(), "STOP");
    EXPECT_EQ(preview->TotalFrames(), 0);
    EXPECT_FALSE(preview->Playing());
    EXPECT_FALSE(fileHeldOpen(file));
    EXPECT_NE(centre(shown), QColor(200, 40, 30));
    // The file can be replaced while the preview is stopped.
    std::error_code ec;
    fs::remove(file, ec);
    EXPECT_FALSE(ec);
    fs::remove_all(dir, ec);
}

// A movie whose scripts run past a frame's time budget: they are stopped for good, the preview
// plays on, and the window says so once.
TEST(PlayerPreview, ScriptsStoppedForRunningTooLongAreToldOnce) {
    const fs::path dir = test_support::freshDir("player_preview_test");
    const fs::path file = dir / "costly.swf";
    ASSERT_TRUE(swfbuild::writeBytes(file.string(), swfbuild::costlyScriptMovie(3000, 1 << 20, 10, 0)));

    albix::startup::AlbumState state;
    albix::ui::Frmmain window(state);
    QStringList shown;
    window.setMessageSink([&](const QString& title, const QString& text) { shown << title + "|" + text; });
    auto* preview = dynamic_cast<albix::ui::PlayerPreview*>(window.moviePreview());
    ASSERT_NE(preview, nullptr);
    platform::swf::Limits limits;
    limits.scriptMillisecondsPerFrame = 50;
    preview->player().setLimits(limits);
    window.setPreviewMovie(file.string());
    ASSERT_EQ(preview->TotalFrames(), 10);
    QElapsedTimer clock;
    clock.start();
    while (shown.isEmpty() && clock.elapsed() < 30'000) QTest::qWait(50);
    int moves = 0;
    QObject::connect(&preview->player(), &platform::swf::player::Player::frameChanged, [&] { ++moves; });
    QTest::qWait(1000);  // plays on without scripts, and says nothing more
    EXPECT_GT(moves, 3);
    EXPECT_EQ(shown, QStringList{albix::startup::gui::ResText(219) + "|" +
                                 albix::startup::gui::MessageText(albix::resources::msg::kScriptsStopped)});
    window.setPreviewMovie("STOP");
    fs::remove_all(dir);
}
