/*
 * Turns presses on a button into a timer-driven loop that moves a movie by kStep frames a pass.
 * The event filter sends a press or double click to press(), a release to release(), and a hide
 * during a hold to a quiet stop. press() clears the shared flag and runs one pass before it starts
 * the timer. pass() ends the loop by setting the flag when there is no target or a bound is
 * reached. Because mup_ is shared by the window's loops, setting it anywhere makes every stepper's
 * next pass return false.
 */
#include "platform/forms/hold_stepper.h"

#include <QAbstractButton>
#include <QEvent>

namespace platform::forms {

HoldStepper::HoldStepper(QAbstractButton* button, Direction direction, std::function<FrameStepTarget*()> target,
                         bool& mup)
    : QObject(button), direction_(direction), target_(std::move(target)), mup_(mup) {
    timer_.setInterval(kPassIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The timer stops itself once a pass reports the end, so a bound or a vanished movie ends
        // the hold before any release.
        if (!pass()) timer_.stop();
    });
    button->installEventFilter(this);
}

void HoldStepper::press() {
    mup_ = false;
    // The first pass runs at once, so a press at a bound stops the movie without waiting.
    if (pass()) timer_.start();
}

void HoldStepper::release() {
    timer_.stop();
    mup_ = true;
    if (FrameStepTarget* t = target_ ? target_() : nullptr) {
        t->Stop();
        t->Play();
    }
}

bool HoldStepper::pass() {
    if (mup_) return false;
    FrameStepTarget* t = target_ ? target_() : nullptr;
    if (!t) {
        mup_ = true;
        return false;
    }
    // For Forward with 100 total frames the loop goes on while the current frame is below 90;
    // Backward goes on while it is above 10.
    const bool inside =
        direction_ == Direction::Forward ? t->CurrentFrame() < t->TotalFrames() - kStep : t->CurrentFrame() > kStep;
    if (!inside) {
        mup_ = true;
        t->Stop();
        return false;
    }
    t->setFrameNum(direction_ == Direction::Forward ? t->FrameNum() + kStep : t->FrameNum() - kStep);
    return true;
}

bool HoldStepper::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button && button->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            press();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            release();
        } else if (event->type() == QEvent::Hide && timer_.isActive()) {
            // A window closing during a hold (Esc) ends the loop without touching the movie.
            timer_.stop();
            mup_ = true;
        }
    }
    // The base result is returned, so the button still gets every event and clicks as usual.
    return QObject::eventFilter(watched, event);
}

}  // namespace platform::forms
