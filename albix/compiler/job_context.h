#pragma once

namespace albix::compiler {

// What a job sees of the progress window it runs in. The window implements it; tests fake it.
class JobContext {
public:
    virtual ~JobContext() = default;

    // The bar runs from 0 to 100.
    virtual int barValue() const = 0;
    virtual void setBarValue(int value) = 0;

    // Lets the bar climb by itself, one point per 200 ms tick, up to `target`.
    virtual void setBarTarget(int target) = 0;

    // Lets queued events run (the cancel button, the bar timer).
    virtual void pump() = 0;

    // True once the user asked to cancel; jobs check it after pump() and return early.
    virtual bool stopNow() const = 0;
};

// A context that does nothing and never cancels: for tools and tests that run a job directly.
class NullJobContext final : public JobContext {
public:
    int barValue() const override { return bar_; }
    void setBarValue(int value) override { bar_ = value; }
    void setBarTarget(int target) override { target_ = target; }
    void pump() override {}
    bool stopNow() const override { return false; }
    int barTarget() const { return target_; }

private:
    int bar_ = 0;
    int target_ = 0;
};

}  // namespace albix::compiler
