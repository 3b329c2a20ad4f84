// The preview's player buttons: play, pause, stop (back to the first frame) and the two
// hold-to-step buttons.

#include "albix/ui/main_commands.h"
#include "albix/ui/main_controls.h"
#include "albix/ui/preview_control.h"
#include "albix/ui/preview_slot.h"
#include "platform/forms/hold_stepper.h"

#include <QPushButton>

namespace albix::ui {

// The stepper moves whatever movie the preview shows at the time.
class PreviewStepTarget final : public platform::forms::FrameStepTarget {
public:
    // Holds the slot rather than a control, so each call reaches whatever preview the slot has at
    // that moment.
    explicit PreviewStepTarget(PreviewSlot& preview) : preview_(preview) {}
    // Assumes a control is set: the target lambda in wirePreviewButtons hands this object out only
    // while moviePreview() is non-null.
    PreviewControl& p() const { return *preview_.moviePreview(); }
    int CurrentFrame() const override { return p().CurrentFrame(); }
    int TotalFrames() const override { return p().TotalFrames(); }
    int FrameNum() const override { return p().FrameNum(); }
    void setFrameNum(int frame) override { p().setFrameNum(frame); }
    void Stop() override { p().Stop(); }
    void Play() override { p().Play(); }

private:
    PreviewSlot& preview_;
};

void MainCommands::wirePreviewButtons() {
    connect(c_.CommandPlay, &QPushButton::clicked, this, &MainCommands::CommandPlay_Click);
    connect(c_.CmdPause, &QPushButton::clicked, this, &MainCommands::CmdPause_Click);
    connect(c_.CommandStop, &QPushButton::clicked, this, &MainCommands::CommandStop_Click);
    // Made once here. The steppers reach it only through the lambda below, never directly.
    stepTarget_ = std::make_shared<PreviewStepTarget>(s_.preview);
    auto target = [this]() -> platform::forms::FrameStepTarget* {
        // Null while the slot has no control, so a held button then has nothing to step.
        return s_.preview.moviePreview() ? stepTarget_.get() : nullptr;
    };
    using platform::forms::HoldStepper;
    // Both steppers share the same target lambda and Mup; only the button and the direction
    // differ.
    ffStepper_ = new HoldStepper(c_.CmdFF, HoldStepper::Direction::Forward, target, Mup);
    rwStepper_ = new HoldStepper(c_.CmdRw, HoldStepper::Direction::Backward, target, Mup);
}

void MainCommands::CommandPlay_Click() { s_.preview.previewPlay(); }

// Pause only stops playback; the current frame stays where it is.
void MainCommands::CmdPause_Click() { s_.preview.previewStop(); }

void MainCommands::CommandStop_Click() {
    s_.preview.previewStop();
    // Stop also rewinds to frame 1. The check is needed because the slot may have no control yet.
    if (PreviewControl* preview = s_.preview.moviePreview()) preview->setFrameNum(1);
}

}  // namespace albix::ui
