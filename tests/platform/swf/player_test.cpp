#include "platform/swf/player/player.h"
#include "platform/swf/player/player_widget.h"
#include "tests/support/special/special_files.h"
#include "tests/support/swfbuild/hostile_movies.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/swfbuild/test_movies.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

using platform::swf::player::Player;
using platform::swf::player::PlayerWidget;
namespace sb = swfbuild;

namespace {

// `frames` frames, a red square moving right by 2 px a frame over a background of `bg`.
std::vector<uint8_t> movie(int frames, sb::Rgba bg, double rate = 30) {
    sb::MovieBuilder mb(80, 60, rate);
    mb.background(bg);
    mb.rectangle(1, 0, 0, 200, 200, sb::solid(255, 0, 0));
    for (int i = 0; i < frames; ++i) {
        if (i == 0) mb.place(1, 1);
        else mb.move(1, {1, 0, 0, 1, i * 40, 0});
        mb.showFrame();
    }
    return mb.finish();
}

QString writeMovie(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

// Whether this process holds the file open.
bool holdsOpen(const QString& path) {
    std::error_code ec;
    auto target = std::filesystem::canonical(path.toStdString(), ec);
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        auto link = std::filesystem::read_symlink(e.path(), ec);
        if (!ec && link == target) return true;
    }
    return false;
}
}  // namespace

TEST(Player, OperationsTable) {
    QTemporaryDir dir;
    QString path = writeMovie(dir.filePath("a.swf"), movie(40, {0, 0, 255}));
    Player p;
    p.setMovie(path);
    ASSERT_TRUE(p.hasMovie()) << p.lastError().toStdString();
    EXPECT_EQ(p.Movie(), path);
    EXPECT_EQ(p.TotalFrames(), 40);
    EXPECT_EQ(p.CurrentFrame(), 0);
    EXPECT_TRUE(p.Playing());  // loading starts the movie, as the control does

    struct Row {
        const char* what;
        std::function<void()> op;
        int frame;
        bool playing;
    };
    Row rows[] = {
        {"stop keeps the frame", [&] { p.Stop(); }, 0, false},
        {"FrameNum write", [&] { p.setFrameNum(25); }, 25, false},
        {"FrameNum + 10", [&] { p.setFrameNum(p.FrameNum() + 10); }, 35, false},
        {"FrameNum past the end clamps", [&] { p.setFrameNum(1000); }, 39, false},
        {"FrameNum - 10", [&] { p.setFrameNum(p.FrameNum() - 10); }, 29, false},
        {"negative clamps", [&] { p.setFrameNum(-5); }, 0, false},
        {"stop then FrameNum = 1",
         [&] {
             p.Stop();
             p.setFrameNum(1);
         },
         1, false},
        {"GotoFrame", [&] { p.GotoFrame(17); }, 17, false},
        {"Rewind", [&] { p.Rewind(); }, 0, false},
        {"step",
         [&] {
             p.GotoFrame(39);
             p.step();
         },
         0, false},  // loops after the last frame
        {"play",
         [&] {
             p.GotoFrame(5);
             p.Play();
         },
         5, true},
        {"GotoFrame while playing keeps playing", [&] { p.GotoFrame(30); }, 30, true},
        {"stop", [&] { p.Stop(); }, 30, false},
    };
    for (auto& r : rows) {
        r.op();
        EXPECT_EQ(p.CurrentFrame(), r.frame) << r.what;
        EXPECT_EQ(p.FrameNum(), r.frame) << r.what;
        EXPECT_EQ(p.Playing(), r.playing) << r.what;
        EXPECT_EQ(p.IsPlaying(), r.playing) << r.what;
    }
    // Playing moves on from the frame shown, at the movie's rate.
    p.Play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.CurrentFrame() != 30; }, 5000));
    p.Stop();
    int held = p.CurrentFrame();
    QTest::qWait(100);
    EXPECT_EQ(p.CurrentFrame(), held);
}

TEST(Player, MovieTextIsKeptExactlyAndStopReleasesTheFile) {
    QTemporaryDir dir;
    QString path = writeMovie(dir.filePath("b.swf"), movie(3, {0, 255, 0}));
    QString odd = dir.path() + "//./b.swf";  // not normalised on the way back
    Player p;
    p.setMovie(odd);
    EXPECT_EQ(p.Movie(), odd);
    ASSERT_TRUE(p.hasMovie());
    EXPECT_FALSE(holdsOpen(path));  // read into memory and closed

    QImage img = p.picture({720, 576});
    EXPECT_EQ(img.pixelColor(360, 10), QColor(0, 255, 0));  // letterbox in the background colour

    p.setMovie("STOP");
    EXPECT_EQ(p.Movie(), "STOP");
    EXPECT_FALSE(p.hasMovie());
    EXPECT_EQ(p.TotalFrames(), 0);
    EXPECT_FALSE(p.Playing());
    EXPECT_FALSE(holdsOpen(path));

    // The file can now be replaced and loaded again.
    ASSERT_TRUE(QFile::remove(path));
    writeMovie(path, movie(7, {255, 255, 0}));
    p.setMovie(path);
    EXPECT_EQ(p.TotalFrames(), 7);
    EXPECT_EQ(p.picture({100, 100}).pixelColor(50, 5), QColor(255, 255, 0));

    // A path that is not a movie leaves the player empty, with the text as written.
    QString missing = dir.filePath("none.swf");
    p.setMovie(missing);
    EXPECT_EQ(p.Movie(), missing);
    EXPECT_FALSE(p.hasMovie());
    EXPECT_FALSE(p.lastError().isEmpty());
    EXPECT_EQ(p.CurrentFrame(), 0);
    p.Play();
    p.setFrameNum(3);
    EXPECT_FALSE(p.Playing());

    // A pipe under a movie's name is refused at once rather than waited on.
    test_support::Fifo fifo(dir.filePath("pipe.swf").toStdString());
    ASSERT_TRUE(fifo.made());
    EXPECT_TRUE(test_support::endsWithoutAWriter(fifo, [&] { p.setMovie(dir.filePath("pipe.swf")); }));
    EXPECT_FALSE(p.hasMovie());
    EXPECT_TRUE(p.lastError().contains("not a regular file")) << p.lastError().toStdString();
    EXPECT_TRUE(fifo.stillAPipe());

    // unload drops a movie as "STOP" does, with no Movie text left.
    p.setMovie(path);
    ASSERT_TRUE(p.hasMovie());
    p.unload();
    EXPECT_EQ(p.Movie(), "");
    EXPECT_FALSE(p.hasMovie());
    EXPECT_EQ(p.TotalFrames(), 0);
    EXPECT_FALSE(p.Playing());
    EXPECT_TRUE(p.lastError().isEmpty());
    EXPECT_FALSE(holdsOpen(path));
}

TEST(Player, WidgetShowsThePicture) {
    QTemporaryDir dir;
    QString path = writeMovie(dir.filePath("c.swf"), movie(3, {0, 0, 255}));
    PlayerWidget w;
    w.resize(160, 240);
    w.player().setMovie(path);
    w.player().Stop();
    w.show();
    QImage shot = w.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(160, 240));
    EXPECT_EQ(shot.pixelColor(80, 20), QColor(0, 0, 255));  // letterbox above the stage
    EXPECT_EQ(shot.pixelColor(10, 70), QColor(255, 0, 0));  // the square, scaled by 2
    EXPECT_EQ(shot.pixelColor(80, 120), QColor(0, 0, 255));
}

// Scripts that spend a frame's time budget are stopped for good: the frames are drawn on as the
// converter draws them (frame by frame), and the one message goes to a receiver, or to
// standard error when nothing receives it.
TEST(Player, ScriptsPastTheTimeBudgetAreStoppedWithOneMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString path = writeMovie(dir.filePath("costly.swf"), sb::costlyScriptMovie(3000, 1 << 20, 10, 0));
    const QString message = "the movie's scripts ran longer than 50 ms in one frame and were stopped";
    for (bool received : {false, true}) {
        SCOPED_TRACE(received ? "with a receiver" : "unattended");
        Player player;
        platform::swf::Limits limits;
        limits.scriptMillisecondsPerFrame = 50;
        player.setLimits(limits);
        QStringList told;
        if (received) QObject::connect(&player, &Player::scriptsStopped, [&](const QString& m) { told << m; });
        auto begun = std::chrono::steady_clock::now();
        testing::internal::CaptureStderr();
        player.setMovie(path);
        player.Stop();
        QImage last;
        for (int f = 0; f < player.TotalFrames(); ++f) {
            player.GotoFrame(f);
            last = player.picture(QSize(200, 150));
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
        ASSERT_EQ(player.TotalFrames(), 10);
        EXPECT_EQ(player.CurrentFrame(), 9);
        EXPECT_EQ(last.pixelColor(100, 40), QColor(250, 200, 30));  // the movie's own picture
        if (received) {
            EXPECT_EQ(told, QStringList{message});
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(told.isEmpty());
            EXPECT_EQ(err,
                      QCoreApplication::applicationName().toStdString() + ": warning: " + message.toStdString() + "\n");
        }
    }
}
