#pragma once
// TERM, INT and HUP reach the event loop through a pipe instead of killing the program, so it
// can end the way closing its window does, with its temporaries removed. A box or dialog in
// front runs a loop of its own that would hold the end up until someone answers it: on arrival
// those are closed first, then the program's handler runs.
//
// A program whose event loop is blocked never gets to that: a signal that has not been handled
// within kGraceSeconds, or that comes a second time, ends the process as the signal does by
// default (the next start sweeps what it left, as for a killed instance).

#include <functional>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace platform::forms {

class EndingSignals {
public:
    static constexpr unsigned kGraceSeconds = 3;

    // Catches the three signals from now on; one object at a time. `onSignal` gets the first
    // signal's number, once per arrival, on the thread that made the object.
    explicit EndingSignals(std::function<void(int signal)> onSignal);
    ~EndingSignals();  // the signals end the program again
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    bool catching() const { return notifier_ != nullptr; }
    // The first signal that arrived, 0 while none has.
    int received() const { return received_; }

    // Closes the modal windows in front, all but `keep`; a dialog's close is its cancel. A box
    // that refuses to close (one without an escape button) is rejected.
    static void closeModalWindows(const QWidget* keep = nullptr);

private:
    void drain();

    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace platform::forms
