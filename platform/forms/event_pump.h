#pragma once
// Window events processed from inside a long job, on a clock: a job may ask at every step (a
// template slot, a movie tag), but the events are processed only when the last processing is
// older than the interval, so a job of many small steps is not spent polling for events while a
// user sees no difference in how the window answers.

#include <QElapsedTimer>
#include <QEventLoop>

namespace platform::forms {

class EventPump {
public:
    static constexpr qint64 kIntervalMs = 10;

    // Processes the pending events when the interval has passed (and on the first call).
    void pump(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

private:
    QElapsedTimer last_;
};

}  // namespace platform::forms
