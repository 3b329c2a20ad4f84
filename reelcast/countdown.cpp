/*
 * Runs the switch-off countdown as a small state machine. shown() starts the injected clock, and
 * each tick() first asks the idle callback, then moves the position on, and at kMaximum makes the
 * single power-off request. The flags running_, shuttingDown_, cancelled_, refused_ and
 * interrupted_ decide which of shown(), tick() and cancel() still have any effect.
 */
#include "reelcast/countdown.h"

#include "reelcast/texts.h"

namespace reelcast {

Countdown::Countdown(CountdownClock& clock, PowerControl& power, CountdownView& view, std::function<bool()> idle)
    : clock_(clock), power_(power), view_(view), idle_(std::move(idle)) {
    view_.setPosition(0);
}

void Countdown::shown() {
    if (running_ || shuttingDown_ || cancelled_) return;
    running_ = true;
    clock_.start(kIntervalMs, [this] { tick(); });
}

void Countdown::tick() {
    if (!running_) return;
    // An empty idle callback never interrupts, so without one the count always runs to kMaximum.
    if (idle_ && !idle_()) {
        running_ = false;
        clock_.stop();
        interrupted_ = true;
        view_.finished(CountdownEnd::Interrupted);
        return;
    }
    ++position_;
    view_.setPosition(position_);
    if (position_ < kMaximum) return;
    running_ = false;
    clock_.stop();
    shuttingDown_ = true;
    view_.setCancelEnabled(false);
    view_.setInfoText(texts::kShuttingDown);
    if (power_.powerOff(powerError_)) {
        view_.finished(CountdownEnd::SwitchingOff);
        return;
    }
    // Refused or failed: say why and give the window back, instead of waiting for a switch-off
    // that will not come.
    shuttingDown_ = false;
    refused_ = true;
    // This keeps the info text from ending on a bare prefix when powerOff gives false but leaves
    // the error empty.
    if (powerError_.empty()) powerError_ = "no reason given";
    view_.setInfoText(texts::kPowerOffFailed + powerError_);
    view_.setCancelEnabled(true);
    view_.finished(CountdownEnd::Refused);
}

bool Countdown::cancel() {
    if (shuttingDown_) return false;
    // After a refusal or an interruption the countdown is already over, so cancel only agrees to
    // close and changes no state.
    if (refused_ || interrupted_) return true;
    if (running_) clock_.stop();
    running_ = false;
    cancelled_ = true;
    return true;
}

}  // namespace reelcast
