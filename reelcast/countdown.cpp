#include "reelcast/countdown.h"

#include "reelcast/texts.h"

namespace reelcast {

Countdown::Countdown(CountdownClock& clock, PowerControl& power, CountdownView& view)
    : clock_(clock), power_(power), view_(view) {
    view_.setPosition(0);
}

void Countdown::shown() {
    if (running_ || shuttingDown_ || cancelled_) return;
    running_ = true;
    clock_.start(kIntervalMs, [this] { tick(); });
}

void Countdown::tick() {
    if (!running_) return;
    ++position_;
    view_.setPosition(position_);
    if (position_ < kMaximum) return;
    running_ = false;
    clock_.stop();
    shuttingDown_ = true;
    view_.setCancelEnabled(false);
    view_.setInfoText(texts::kShuttingDown);
    // A refused request is not reported; the dialog stays in this state until it is closed.
    power_.powerOff(powerError_);
}

bool Countdown::cancel() {
    if (shuttingDown_) return false;
    if (running_) clock_.stop();
    running_ = false;
    cancelled_ = true;
    return true;
}

} // namespace reelcast
