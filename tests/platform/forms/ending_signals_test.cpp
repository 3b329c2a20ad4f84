// TERM, INT and HUP reach the event loop; a program whose loop is blocked still ends on them:
// after the grace when the loop never gets to the signal, at once when one comes a second time.
#include "platform/forms/ending_signals.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using platform::forms::EndingSignals;

namespace {

// Blocks without an event loop, as a back end stuck in its device set-up does.
[[noreturn]] void blockForever() {
    for (;;) ::pause();
}

void runPendingEvents() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

TEST(EndingSignals, ASignalReachesTheHandlerOnTheEventLoop) {
    int seen = 0, calls = 0;
    {
        EndingSignals ending([&](int sig) {
            seen = sig;
            ++calls;
        });
        ASSERT_TRUE(ending.catching());
        ASSERT_EQ(::raise(SIGHUP), 0);
        runPendingEvents();
        EXPECT_EQ(ending.received(), SIGHUP);
    }
    EXPECT_EQ(seen, SIGHUP);
    EXPECT_EQ(calls, 1);
    // Gone with the object: a new one starts afresh, and the grace of the first is not running.
    int again = 0;
    EndingSignals ending([&](int sig) { again = sig; });
    ASSERT_EQ(::raise(SIGINT), 0);
    runPendingEvents();
    EXPECT_EQ(again, SIGINT);
    EXPECT_EQ(::alarm(0), 0u) << "the handled signal's grace was still running";
}

class EndingSignalsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The loop never runs: the signal ends the process once the grace is over, as the signal does.
TEST_F(EndingSignalsDeathTest, ABlockedLoopEndsAfterTheGrace) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                EndingSignals ending([](int) {});
                ::raise(sig);
                blockForever();
            },
            ::testing::KilledBySignal(sig), "");
    }
}

// The loop ran the handler, but the program did not end: the next signal ends it at once (the
// grace was called off when the first was handled, so nothing else could end it).
TEST_F(EndingSignalsDeathTest, ASecondSignalEndsItAtOnce) {
    EXPECT_EXIT(
        {
            int handled = 0;
            EndingSignals ending([&](int) { ++handled; });
            ::raise(SIGTERM);
            runPendingEvents();
            if (handled != 1 || ::alarm(0) != 0) std::_Exit(3);
            ::raise(SIGINT);
            blockForever();
        },
        ::testing::KilledBySignal(SIGTERM), "");
    // Two before the loop could run: the second ends it without waiting for the first's grace.
    EXPECT_EXIT(
        {
            EndingSignals ending([](int) {});
            ::raise(SIGHUP);
            ::alarm(0);  // no grace: only the second signal can end it now
            ::raise(SIGHUP);
            blockForever();
        },
        ::testing::KilledBySignal(SIGHUP), "");
}
