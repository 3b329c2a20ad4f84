/*
 * Skips processEvents while the last processing is under kIntervalMs old, restarting last_ after
 * each processing.
 */
#include "platform/forms/event_pump.h"

#include <QCoreApplication>

namespace platform::forms {

void EventPump::pump(QEventLoop::ProcessEventsFlags flags) {
    if (last_.isValid() && last_.elapsed() < kIntervalMs) return;
    QCoreApplication::processEvents(flags);
    last_.start();
}

}  // namespace platform::forms
