#pragma once
// The automatic switch-off: 15 one-second ticks, then one power-off request, unless cancelled
// first. Plain logic over an injected clock, power control and view, so it can be tested without
// a timer and without ever touching the machine.

#include <functional>
#include <string>

namespace reelcast {

class CountdownClock {
public:
    virtual ~CountdownClock() = default;
    virtual void start(int intervalMs, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
};

class PowerControl {
public:
    virtual ~PowerControl() = default;
    // Asks the system to switch the machine off; false (with `error`) when it refused.
    virtual bool powerOff(std::string& error) = 0;
};

// How a countdown ended: the user cancelled it, a job came to be converted meanwhile, the
// switch-off was refused or failed, or the machine is switching off.
enum class CountdownEnd { Cancelled, Interrupted, Refused, SwitchingOff };

class CountdownView {
public:
    virtual ~CountdownView() = default;
    virtual void setPosition(int position) = 0;
    virtual void setCancelEnabled(bool enabled) = 0;
    virtual void setInfoText(const std::string& text) = 0;
    // The countdown is over without the user's cancel (Interrupted, Refused or SwitchingOff).
    virtual void finished(CountdownEnd end) { (void)end; }
};

class Countdown {
public:
    static constexpr int kMaximum = 15;
    static constexpr int kIntervalMs = 1000;

    // `idle` is asked before every tick; once it says no (a job is waiting), the countdown ends
    // Interrupted.
    Countdown(CountdownClock& clock, PowerControl& power, CountdownView& view, std::function<bool()> idle = {});

    // The dialog is shown: counting starts.
    void shown();
    void tick();
    // The user's cancel; false when it is no longer possible (the switch-off has begun).
    bool cancel();

    int position() const { return position_; }
    bool shuttingDown() const { return shuttingDown_; }
    bool cancelled() const { return cancelled_; }
    bool refused() const { return refused_; }
    bool interrupted() const { return interrupted_; }
    const std::string& powerError() const { return powerError_; }

private:
    CountdownClock& clock_;
    PowerControl& power_;
    CountdownView& view_;
    std::function<bool()> idle_;
    int position_ = 0;
    bool running_ = false;
    bool shuttingDown_ = false;
    bool cancelled_ = false;
    bool refused_ = false;
    bool interrupted_ = false;
    std::string powerError_;
};

}  // namespace reelcast
