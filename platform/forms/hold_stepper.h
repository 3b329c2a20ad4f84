#pragma once
// Hold-to-step buttons of the movie players: while a button is held, the movie moves by ten
// frames a pass; the release stops it and plays on from the frame reached. Passes run from a
// timer, so the window stays responsive and the release is seen without a nested loop.

#include <QObject>
#include <QTimer>
#include <functional>

class QAbstractButton;

namespace platform::forms {

// What a stepper moves: the movie control's frame values as it reports them.
class FrameStepTarget {
public:
    virtual ~FrameStepTarget() = default;
    virtual int CurrentFrame() const = 0;
    virtual int TotalFrames() const = 0;
    virtual int FrameNum() const = 0;
    virtual void setFrameNum(int frame) = 0;
    virtual void Stop() = 0;
    virtual void Play() = 0;
};

class HoldStepper : public QObject {
    Q_OBJECT
public:
    enum class Direction { Forward, Backward };
    static constexpr int kStep = 10;
    static constexpr int kPassIntervalMs = 40;

    // `mup` is the stop flag shared by the loops of one window; `target` may return nullptr
    // (no movie), which ends a hold at once. The stepper watches presses and releases of any
    // mouse button on `button`; it is owned by the button.
    HoldStepper(QAbstractButton* button, Direction direction, std::function<FrameStepTarget*()> target, bool& mup);

    // The press: Mup = false, then passes until the flag is set or a bound is reached.
    void press();
    // The release: Mup = true, Stop, Play.
    void release();
    // One pass of the loop, as the timer runs it; returns whether the loop goes on.
    bool pass();
    bool holding() const { return timer_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Direction direction_;
    std::function<FrameStepTarget*()> target_;
    bool& mup_;
    QTimer timer_;
};

}  // namespace platform::forms
