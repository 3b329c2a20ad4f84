// The preview's player buttons: play, pause, stop (back to the first frame) and the two
// hold-to-step buttons.

#include "albix/ui/main_window.h"
#include "platform/forms/hold_stepper.h"

#include <QPushButton>

namespace albix::ui {

// The stepper moves whatever movie the preview shows at the time.
class PreviewStepTarget final : public platform::forms::FrameStepTarget {
public:
    explicit PreviewStepTarget(Frmmain& w) : w_(w) {}
    PreviewControl& p() const { return *w_.moviePreview(); }
    int CurrentFrame() const override { return p().CurrentFrame(); }
    int TotalFrames() const override { return p().TotalFrames(); }
    int FrameNum() const override { return p().FrameNum(); }
    void setFrameNum(int frame) override { p().setFrameNum(frame); }
    void Stop() override { p().Stop(); }
    void Play() override { p().Play(); }

private:
    Frmmain& w_;
};

void Frmmain::wirePreviewButtons() {
    connect(CommandPlay, &QPushButton::clicked, this, &Frmmain::CommandPlay_Click);
    connect(CmdPause, &QPushButton::clicked, this, &Frmmain::CmdPause_Click);
    connect(CommandStop, &QPushButton::clicked, this, &Frmmain::CommandStop_Click);
    stepTarget_ = std::make_shared<PreviewStepTarget>(*this);
    auto target = [this]() -> platform::forms::FrameStepTarget* {
        return moviePreview() ? stepTarget_.get() : nullptr;
    };
    using platform::forms::HoldStepper;
    ffStepper_ = new HoldStepper(CmdFF, HoldStepper::Direction::Forward, target, Mup);
    rwStepper_ = new HoldStepper(CmdRw, HoldStepper::Direction::Backward, target, Mup);
}

void Frmmain::CommandPlay_Click() { previewPlay(); }

void Frmmain::CmdPause_Click() { previewStop(); }

void Frmmain::CommandStop_Click() {
    previewStop();
    if (preview_) preview_->setFrameNum(1);
}

}  // namespace albix::ui
