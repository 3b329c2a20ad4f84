// The preview's player buttons: play, pause, stop (back to the first frame) and the two
// hold-to-step buttons.

#include "albix/ui/main_commands.h"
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

void MainCommands::wirePreviewButtons() {
    connect(c_.CommandPlay, &QPushButton::clicked, this, &MainCommands::CommandPlay_Click);
    connect(c_.CmdPause, &QPushButton::clicked, this, &MainCommands::CmdPause_Click);
    connect(c_.CommandStop, &QPushButton::clicked, this, &MainCommands::CommandStop_Click);
    stepTarget_ = std::make_shared<PreviewStepTarget>(w_);
    auto target = [this]() -> platform::forms::FrameStepTarget* {
        return w_.moviePreview() ? stepTarget_.get() : nullptr;
    };
    using platform::forms::HoldStepper;
    ffStepper_ = new HoldStepper(c_.CmdFF, HoldStepper::Direction::Forward, target, Mup);
    rwStepper_ = new HoldStepper(c_.CmdRw, HoldStepper::Direction::Backward, target, Mup);
}

void MainCommands::CommandPlay_Click() { w_.previewPlay(); }

void MainCommands::CmdPause_Click() { w_.previewStop(); }

void MainCommands::CommandStop_Click() {
    w_.previewStop();
    if (PreviewControl* preview = w_.moviePreview()) preview->setFrameNum(1);
}

}  // namespace albix::ui
