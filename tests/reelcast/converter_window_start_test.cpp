// A job queued to start now starts as soon as the window's event loop runs, not at the
// scheduler's next step: from the command line and from the Capture button.
#include "reelcast/converter_window.h"

#include "fakes.h"
#include "platform/system/file_util.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

using namespace reelcast;
using namespace reelcast::fakes;
namespace fs = std::filesystem;
namespace sup = support::swf;

TEST(WindowStart, QueuedJobsStartWithoutWaitingForTheSchedulerStep) {
    std::string dir = test_support::makeTempDir("reelcast-start");
    ASSERT_FALSE(dir.empty());
    std::string temp = dir + "/private";
    ASSERT_TRUE(platform::system::ensurePrivateDir(temp));
    std::string movie = writeMovie(dir + "/show.swf", 6);
    std::string wav = dir + "/music.wav";
    swfbuild::writeBytes(wav, sup::wavTone(8000, 1, 1.0));
    FakePlayer player;
    player.frames = 6;
    DiscoviaMainForm::Services services;
    services.player = &player;
    services.tempDir = temp;
    {
        DiscoviaMainForm form(services);
        // The scheduler's own step does not come during this test.
        form.tmrSystem.setInterval(3600 * 1000);
        form.tmrSystem.start();
        form.show();
        auto state = [&](int row) { return form.core().Jobs.item(row)->State; };

        form.ProcessCommandLine({"reelcast", "/SWF:" + movie, "/WAV:" + wav, "/AVI:" + dir + "/a.avi", "/StartNow"});
        ASSERT_EQ(form.core().Jobs.Count(), 1);
        EXPECT_EQ(state(0), JobState::Waiting);  // not converted inside the hand-over itself
        QCoreApplication::processEvents();
        EXPECT_EQ(state(0), JobState::Completed);
        EXPECT_TRUE(fs::exists(dir + "/a001.avi"));

        // Queued without /StartNow it waits for the user; Capture starts it at once.
        form.ProcessCommandLine({"reelcast", "/SWF:" + movie, "/WAV:" + wav, "/AVI:" + dir + "/b.avi"});
        ASSERT_EQ(form.core().Jobs.Count(), 2);
        QCoreApplication::processEvents();
        EXPECT_EQ(state(1), JobState::Stopped);
        EXPECT_FALSE(fs::exists(dir + "/b001.avi"));
        form.selectRow(1);
        QTest::mouseClick(form.btnCapture, Qt::LeftButton);
        EXPECT_EQ(state(1), JobState::Waiting);
        QCoreApplication::processEvents();
        EXPECT_EQ(state(1), JobState::Completed);
        EXPECT_TRUE(fs::exists(dir + "/b001.avi"));
        EXPECT_EQ(form.lvSWFFiles->topLevelItem(1)->text(2), QString::fromUtf8("已完成"));

        // While the scheduler is off (the window closing, the countdown up) nothing starts.
        form.tmrSystem.stop();
        form.ProcessCommandLine({"reelcast", "/SWF:" + movie, "/WAV:" + wav, "/AVI:" + dir + "/c.avi", "/StartNow"});
        QCoreApplication::processEvents();
        EXPECT_EQ(state(2), JobState::Waiting);
    }
    platform::system::removeTreeNoFollow(dir);
}
