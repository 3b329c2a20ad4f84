/*
 * Checks the Countdown against fake clock, power and view objects that record what it asks of
 * them. Each fake tick from the clock drives the Countdown, which moves the view's position and,
 * on the fifteenth tick, asks the power control to switch off. The tests cover four endings:
 * switching off, cancelling, a refused switch-off and an interruption by waiting work. Calling
 * shown() starts the clock, and the tests call it before any tick.
 */
#include "reelcast/countdown.h"

#include <gtest/gtest.h>

#include <vector>

using namespace reelcast;

namespace {

// fire() runs the callback only while running, so once the Countdown stops the clock, later fires
// do nothing. starts counts start() calls, which lets a test show that repeated shown() calls
// begin only one count.
struct FakeClock : CountdownClock {
    void start(int ms, std::function<void()> t) override {
        interval = ms;
        onTick = std::move(t);
        running = true;
        ++starts;
    }
    void stop() override { running = false; }
    void fire() {
        if (running) onTick();
    }
    std::function<void()> onTick;
    int interval = 0, starts = 0;
    bool running = false;
};

struct FakePower : PowerControl {
    // A refusal sets error to "refused" and returns false. calls counts every attempt, so a test
    // can see powerOff was asked exactly once even when ticks go on.
    bool powerOff(std::string& error) override {
        ++calls;
        if (!accept) error = "refused";
        return accept;
    }
    int calls = 0;
    bool accept = true;
};

struct FakeView : CountdownView {
    void setPosition(int p) override { position = p; }
    void setCancelEnabled(bool e) override { cancelEnabled = e; }
    void setInfoText(const std::string& t) override { info = t; }
    void finished(CountdownEnd e) override { ends.push_back(e); }
    std::vector<CountdownEnd> ends;
    // These start at -1, with cancel enabled and preset info text, so the checks after
    // construction show the values Countdown itself set, such as position 0.
    int position = -1;
    bool cancelEnabled = true;
    std::string info = "即将自动关机 ...";
};

}  // namespace

TEST(Countdown, FifteenthTickSwitchesOffExactlyOnce) {
    FakeClock clock;
    FakePower power;
    FakeView view;
    Countdown c(clock, power, view);
    EXPECT_EQ(view.position, 0);
    c.shown();
    c.shown();  // a second show does not start a second count
    EXPECT_EQ(clock.starts, 1);
    EXPECT_EQ(clock.interval, 1000);
    // Ticks 1 to 14 each raise the position by one and leave cancel available. Only tick 15 asks
    // for power-off.
    for (int i = 1; i <= 14; ++i) {
        clock.fire();
        EXPECT_EQ(view.position, i);
        EXPECT_EQ(power.calls, 0) << "tick " << i;
        EXPECT_TRUE(view.cancelEnabled);
    }
    clock.fire();
    EXPECT_EQ(power.calls, 1);
    EXPECT_EQ(view.position, 15);
    EXPECT_FALSE(view.cancelEnabled);
    EXPECT_EQ(view.info, "正在关闭计算机 ...");
    EXPECT_FALSE(clock.running);
    c.tick();  // a late tick changes nothing
    EXPECT_EQ(power.calls, 1);
    EXPECT_FALSE(c.cancel());  // too late to cancel
    EXPECT_TRUE(c.shuttingDown());
}

TEST(Countdown, CancelAtFourteenNeverSwitchesOff) {
    FakeClock clock;
    FakePower power;
    FakeView view;
    Countdown c(clock, power, view);
    c.shown();
    for (int i = 0; i < 14; ++i) clock.fire();
    EXPECT_TRUE(c.cancel());
    EXPECT_FALSE(clock.running);
    c.tick();
    clock.fire();
    EXPECT_EQ(power.calls, 0);
    EXPECT_TRUE(c.cancelled());
    c.shown();  // a cancelled countdown does not start again; a new one is made each time
    EXPECT_EQ(clock.starts, 1);
}

TEST(Countdown, RefusedSwitchOffSaysWhyAndEnds) {
    FakeClock clock;
    FakePower power;
    power.accept = false;
    FakeView view;
    Countdown c(clock, power, view);
    c.shown();
    // Twenty ticks, more than the fifteen needed, show that a refusal is not retried: powerOff is
    // still called only once.
    for (int i = 0; i < 20; ++i) clock.fire();
    EXPECT_EQ(power.calls, 1);
    EXPECT_FALSE(c.shuttingDown());
    EXPECT_TRUE(c.refused());
    EXPECT_EQ(c.powerError(), "refused");
    EXPECT_EQ(view.info, "未能关闭计算机: refused");
    EXPECT_TRUE(view.cancelEnabled);
    EXPECT_EQ(view.ends, std::vector<CountdownEnd>{CountdownEnd::Refused});
    EXPECT_TRUE(c.cancel());  // the dialog can be closed
}

TEST(Countdown, AJobThatComesInEndsTheCountBeforeSwitchingOff) {
    FakeClock clock;
    FakePower power;
    FakeView view;
    bool idle = true;
    // The fourth argument reports whether there is no waiting job. At the fifteenth tick it
    // returns false, so the count ends as interrupted instead of switching off.
    Countdown c(clock, power, view, [&] { return idle; });
    c.shown();
    for (int i = 0; i < 14; ++i) clock.fire();
    idle = false;  // a handed-over job is waiting now
    clock.fire();
    EXPECT_EQ(power.calls, 0);
    EXPECT_TRUE(c.interrupted());
    EXPECT_FALSE(clock.running);
    EXPECT_EQ(view.ends, std::vector<CountdownEnd>{CountdownEnd::Interrupted});
}
