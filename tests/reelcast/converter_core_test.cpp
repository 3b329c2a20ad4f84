#include "reelcast/converter_core.h"

#include "fakes.h"
#include "platform/system/file_util.h"
#include "reelcast/texts.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/tempdir/temp_dir.h"

#include <gtest/gtest.h>

using namespace reelcast;
using reelcast::fakes::FakeUi;

namespace {

// Records which jobs it was asked to convert, lets the test act in the middle of a conversion,
// then ends the job the way it is told.
struct ScriptedConverter : JobConverter {
    void ConvertJob(ConverterCore& core) override {
        TSWFFile* job = core.Jobs.ActiveFile();
        converted.push_back(job->FileName());
        core.Converting = true;
        core.CancelRequested = false;
        if (during) during(core);
        if (throws) throw std::runtime_error("boom");
        job->State = core.CancelRequested ? JobState::Stopped : outcome;
        core.Jobs.RefreshActive();
        core.Converting = false;
    }
    std::vector<std::string> converted;
    std::function<void(ConverterCore&)> during;
    JobState outcome = JobState::Completed;
    bool throws = false;
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::makeTempDir("reelcast-core");
        ASSERT_FALSE(dir_.empty());
        for (const char* name : {"a", "b", "c"}) movies_.push_back(fakes::writeMovie(dir_ + "/" + name + ".swf"));
        core_ = std::make_unique<ConverterCore>(ui_, &conv_, dir_);
    }
    void TearDown() override { platform::system::removeTreeNoFollow(dir_); }

    void add(int movie, bool startNow) {
        std::vector<std::string> args{"reelcast", "/SWF:" + movies_[size_t(movie)]};
        if (startNow) args.push_back("/StartNow");
        core_->ProcessCommandLine(args);
    }
    JobState state(int i) { return core_->Jobs.item(i)->State; }
    std::string name(int i) { return std::filesystem::path(core_->Jobs.item(i)->FileName()).stem().string(); }

    std::string dir_;
    std::vector<std::string> movies_;
    FakeUi ui_;
    ScriptedConverter conv_;
    std::unique_ptr<ConverterCore> core_;
};

}  // namespace

TEST_F(CoreTest, FirstWaitingJobRunsAndMovingUpChangesTheOrder) {
    add(0, false);
    add(1, true);
    add(2, true);
    // Move c above b before the tick: c runs first.
    ui_.selected = 2;
    core_->actMoveUp();
    EXPECT_EQ(name(1), "c");
    EXPECT_EQ(ui_.selected, 1);
    core_->tick();
    ASSERT_EQ(conv_.converted.size(), 1u);
    EXPECT_EQ(conv_.converted[0], movies_[2]);
    EXPECT_EQ(core_->Jobs.ActiveIndex, 1);
    EXPECT_EQ(state(1), JobState::Completed);
    EXPECT_EQ(ui_.rows[1].status, "已完成");
    core_->tick();
    EXPECT_EQ(conv_.converted.back(), movies_[1]);
    EXPECT_EQ(core_->Jobs.ActiveIndex, 2);
    core_->tick();  // only a Stopped job is left
    EXPECT_EQ(conv_.converted.size(), 2u);
    EXPECT_EQ(state(0), JobState::Stopped);
    EXPECT_EQ(ui_.rows[0], (JobRow{"a.swf", "0%", texts::kStopped, 0,
                                   "SWF: " + movies_[0] + "\nAVI: " + core_->Jobs.item(0)->GetAVIFileName() + "\n" +
                                       texts::kStopped}));
}

TEST_F(CoreTest, ActiveIndexFollowsTheRunningJob) {
    add(0, false);
    add(1, true);
    add(2, false);
    std::vector<int> seen;
    conv_.during = [&](ConverterCore& core) {
        // The running job is b at 1: move it down, then move a row above it.
        ui_.selected = 1;
        core.actMoveDown();
        seen.push_back(core.Jobs.ActiveIndex);
        ui_.selected = 0;
        core.actMoveDown();  // exchanges a (0) and c (1): b stays at 2
        seen.push_back(core.Jobs.ActiveIndex);
        ui_.selected = 1;
        core.actMoveDown();  // a and b exchange: b moves up to 1
        seen.push_back(core.Jobs.ActiveIndex);
        // Deleting the job above it keeps ActiveIndex on it.
        ui_.selected = 0;
        core.actDelete();
        seen.push_back(core.Jobs.ActiveIndex);
        EXPECT_EQ(core.Jobs.ActiveFile()->FileName(), movies_[1]);
        // Deleting the running job is refused with the message.
        ui_.selected = core.Jobs.ActiveIndex;
        core.actDelete();
    };
    core_->tick();
    EXPECT_EQ(seen, (std::vector<int>{2, 2, 1, 0}));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0], "SWF " + movies_[1] + " 正在转换中, 请先停止转换.");
    EXPECT_EQ(ui_.questions, std::vector<std::string>{"确定要删除 " + movies_[2] + " 吗?"});
    EXPECT_EQ(core_->Jobs.Count(), 2);
    EXPECT_EQ(state(0), JobState::Completed);
    EXPECT_EQ(name(0), "b");
}

TEST_F(CoreTest, DeleteAsksAndEmptiesTheList) {
    add(0, false);
    ui_.selected = 0;
    ui_.answer = false;
    core_->actDelete();
    EXPECT_EQ(core_->Jobs.Count(), 1);
    ui_.answer = true;
    core_->actDelete();
    EXPECT_EQ(core_->Jobs.Count(), 0);
    EXPECT_EQ(core_->Jobs.ActiveIndex, -1);
    EXPECT_TRUE(ui_.rows.empty());
    core_->actDelete();  // nothing selected, nothing asked
    EXPECT_EQ(ui_.questions.size(), 2u);
}

TEST_F(CoreTest, CancelOfAnotherJobOnlyMarksItStopped) {
    add(0, true);
    add(1, true);
    conv_.during = [&](ConverterCore& core) {
        ui_.selected = 1;
        core.actCancel();
        EXPECT_FALSE(core.CancelRequested);
        EXPECT_EQ(core.Jobs.item(1)->State, JobState::Stopped);
        EXPECT_EQ(core.Jobs.item(0)->State, JobState::Converting);
    };
    core_->tick();
    EXPECT_EQ(state(0), JobState::Completed);
    EXPECT_EQ(state(1), JobState::Stopped);
    core_->tick();
    EXPECT_EQ(conv_.converted.size(), 1u);
}

TEST_F(CoreTest, CancelOfTheRunningJobStopsIt) {
    add(0, true);
    conv_.during = [&](ConverterCore& core) {
        ui_.selected = -1;
        core.actCancel();
        EXPECT_TRUE(core.CancelRequested);
    };
    core_->tick();
    EXPECT_EQ(state(0), JobState::Stopped);
    EXPECT_EQ(ui_.rows[0].status, texts::kStopped);
}

TEST_F(CoreTest, CaptureRequeuesStoppedAndFailedJobsOnly) {
    add(0, true);
    add(1, false);
    conv_.outcome = JobState::Failed;
    core_->tick();
    ASSERT_EQ(state(0), JobState::Failed);
    core_->Jobs.item(0)->Progress = 40;
    struct Case {
        int row;
        JobState before, after;
    } cases[] = {
        {0, JobState::Failed, JobState::Waiting},      {1, JobState::Stopped, JobState::Waiting},
        {0, JobState::Completed, JobState::Completed}, {0, JobState::Converting, JobState::Converting},
        {0, JobState::Waiting, JobState::Waiting},
    };
    for (const auto& c : cases) {
        core_->Jobs.item(c.row)->State = c.before;
        core_->Jobs.item(c.row)->Progress = 40;
        ui_.selected = c.row;
        core_->actCapture();
        EXPECT_EQ(state(c.row), c.after) << int(c.before);
        EXPECT_EQ(core_->Jobs.item(c.row)->Progress, c.after == c.before ? 40 : 0);
    }
    ui_.selected = -1;
    core_->actCapture();  // no row: nothing
}

TEST_F(CoreTest, NoSecondJobWhileConverting) {
    add(0, true);
    add(1, true);
    int nested = 0;
    conv_.during = [&](ConverterCore& core) {
        core.tick();  // a timer event in the middle of a conversion
        ++nested;
    };
    core_->tick();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(conv_.converted.size(), 1u);
    EXPECT_EQ(state(1), JobState::Waiting);
}

TEST_F(CoreTest, ThrownConversionEndsFailed) {
    add(0, true);
    conv_.throws = true;
    core_->tick();
    EXPECT_EQ(state(0), JobState::Failed);
    EXPECT_FALSE(core_->Converting);
    EXPECT_EQ(ui_.rows[0].status, "出错");
}

TEST_F(CoreTest, AutoShutDownCountdown) {
    ui_.autoShutDown = true;
    core_->tick();
    EXPECT_EQ(ui_.countdowns, 0);  // an empty list never counts down
    add(0, true);
    core_->tick();
    EXPECT_EQ(ui_.countdowns, 0);  // the job ran in this tick
    core_->tick();
    EXPECT_EQ(ui_.countdowns, 1);
    EXPECT_FALSE(ui_.autoShutDown);  // cancelled: unticked, scheduler back on
    EXPECT_TRUE(ui_.scheduler);
    core_->tick();
    EXPECT_EQ(ui_.countdowns, 1);
    ui_.autoShutDown = true;
    ui_.countdownEnd = CountdownEnd::SwitchingOff;
    core_->tick();
    EXPECT_EQ(ui_.countdowns, 2);
    EXPECT_FALSE(ui_.scheduler);  // switching off: the scheduler stays off
}

// How each end of the countdown leaves the window: a cancel or a refused switch-off unticks the
// box and gives the scheduler back (a refusal says why); a job that came in meanwhile runs with
// the box still ticked; a switch-off under way keeps the scheduler off.
TEST_F(CoreTest, CountdownEnds) {
    struct Case {
        CountdownEnd end;
        bool jobArrives;
        bool ticked, scheduler;
        std::vector<std::string> messages;
    } cases[] = {
        {CountdownEnd::Cancelled, false, false, true, {}},
        {CountdownEnd::Refused, false, false, true, {"未能关闭计算机: refused by policy"}},
        {CountdownEnd::SwitchingOff, true, true, true, {}},  // the arriving job interrupts
        {CountdownEnd::SwitchingOff, false, true, false, {}},
    };
    for (const auto& c : cases) {
        FakeUi ui;
        ScriptedConverter conv;
        ConverterCore core(ui, &conv, dir_);
        core.ProcessCommandLine({"reelcast", "/SWF:" + movies_[0], "/StartNow"});
        core.tick();
        ASSERT_EQ(core.Jobs.item(0)->State, JobState::Completed);
        ui.autoShutDown = true;
        ui.countdownEnd = c.end;
        if (c.jobArrives)
            ui.duringCountdown = [&] { core.ProcessCommandLine({"reelcast", "/SWF:" + movies_[1], "/StartNow"}); };
        core.tick();
        EXPECT_EQ(ui.countdowns, 1);
        EXPECT_TRUE(ui.idleAtCountdown);
        EXPECT_EQ(ui.autoShutDown, c.ticked);
        EXPECT_EQ(ui.scheduler, c.scheduler);
        EXPECT_EQ(ui.messages, c.messages);
        if (c.jobArrives) {
            ui.duringCountdown = nullptr;
            core.tick();
            EXPECT_EQ(conv.converted.size(), 2u) << "the job that came in runs";
        }
    }
}

// The countdown waits while any job waits or converts; a job the user stopped, like a failed one,
// waits for the user and does not hold it back.
TEST_F(CoreTest, CountdownOnlyWhenNothingWaitsOrConverts) {
    ui_.autoShutDown = true;
    add(0, true);
    add(1, true);
    conv_.during = [&](ConverterCore& core) {
        // The user stops the second job while the first converts.
        ui_.selected = 1;
        core.actCancel();
        core.tick();  // a nested tick while converting: no countdown
    };
    core_->tick();
    EXPECT_EQ(ui_.countdowns, 0);
    EXPECT_EQ(state(1), JobState::Stopped);
    core_->tick();
    EXPECT_EQ(ui_.countdowns, 1);
    EXPECT_TRUE(ui_.idleAtCountdown);
}

TEST_F(CoreTest, ClosingDuringAConversionCancelsIt) {
    add(0, true);
    add(1, true);
    bool unwinding = false;
    conv_.during = [&](ConverterCore& core) { unwinding = core.closing(); };
    core_->tick();
    EXPECT_TRUE(unwinding);
    EXPECT_EQ(state(0), JobState::Stopped);
    EXPECT_FALSE(ui_.scheduler);
    core_->tick();  // nothing starts after closing
    EXPECT_EQ(conv_.converted.size(), 1u);
    EXPECT_FALSE(core_->closing());
}
