#include "platform/forms/hold_stepper.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <string>

using platform::forms::FrameStepTarget;
using platform::forms::HoldStepper;

namespace {

struct FakeMovie final : FrameStepTarget {
    int frame = 0, total = 100;
    std::string log;
    int CurrentFrame() const override { return frame; }
    int TotalFrames() const override { return total; }
    int FrameNum() const override { return frame; }
    void setFrameNum(int f) override { frame = f; }
    void Stop() override { log += "S"; }
    void Play() override { log += "P"; }
};

struct Rig {
    FakeMovie movie;
    bool mup = true;
    QPushButton button;
    HoldStepper* stepper;
    explicit Rig(HoldStepper::Direction d)
        : stepper(new HoldStepper(
              &button, d, [this] { return static_cast<FrameStepTarget*>(&movie); }, mup)) {}
};

}  // namespace

TEST(HoldStepper, StepsTenAPassUntilTheBound) {
    struct Case {
        HoldStepper::Direction dir;
        int start, total;
        int passesMoved;  // passes that moved before the bound stopped the loop
        int end;
    } cases[] = {
        {HoldStepper::Direction::Forward, 0, 100, 9, 90},    // 80 < 90 moves to 90, then stops
        {HoldStepper::Direction::Forward, 90, 100, 0, 90},   // at TotalFrames - 10: stops at once
        {HoldStepper::Direction::Forward, 0, 10, 0, 0},      // a movie of 10 frames never steps
        {HoldStepper::Direction::Backward, 55, 100, 5, 5},   // 15 > 10 moves to 5, then stops
        {HoldStepper::Direction::Backward, 10, 100, 0, 10},  // frame 10: stops at once
    };
    for (const Case& c : cases) {
        Rig rig(c.dir);
        rig.movie.frame = c.start;
        rig.movie.total = c.total;
        rig.mup = false;
        int moved = 0;
        while (rig.stepper->pass()) ++moved;
        EXPECT_EQ(moved, c.passesMoved) << c.start << "/" << c.total;
        EXPECT_EQ(rig.movie.frame, c.end);
        EXPECT_TRUE(rig.mup);
        EXPECT_EQ(rig.movie.log, "S");  // stopped at the bound, not played
    }
}

TEST(HoldStepper, RealPressAndReleaseOfAnyButton) {
    Rig rig(HoldStepper::Direction::Forward);
    rig.button.show();
    QTest::mousePress(&rig.button, Qt::RightButton);
    EXPECT_FALSE(rig.mup);
    EXPECT_EQ(rig.movie.frame, 10);  // the first pass runs at the press
    EXPECT_TRUE(rig.stepper->holding());
    QTest::qWait(3 * HoldStepper::kPassIntervalMs + 20);
    int reached = rig.movie.frame;
    EXPECT_GT(reached, 10);
    QTest::mouseRelease(&rig.button, Qt::RightButton);
    EXPECT_TRUE(rig.mup);
    EXPECT_FALSE(rig.stepper->holding());
    EXPECT_EQ(rig.movie.log, "SP");  // release: stop, then play on from the frame reached
    QTest::qWait(2 * HoldStepper::kPassIntervalMs);
    EXPECT_EQ(rig.movie.frame, reached);
}

TEST(HoldStepper, HidingTheButtonEndsAHoldAndNoMovieEndsItAtOnce) {
    Rig rig(HoldStepper::Direction::Forward);
    rig.button.show();
    QTest::mousePress(&rig.button, Qt::LeftButton);
    ASSERT_TRUE(rig.stepper->holding());
    rig.button.hide();
    EXPECT_FALSE(rig.stepper->holding());
    EXPECT_TRUE(rig.mup);

    bool mup = true;
    QPushButton b;
    auto* s = new HoldStepper(
        &b, HoldStepper::Direction::Backward, [] { return nullptr; }, mup);
    s->press();
    EXPECT_TRUE(mup);
    EXPECT_FALSE(s->holding());
    s->release();  // nothing to stop or play
}
