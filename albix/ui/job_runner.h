#pragma once
// What a window part needs of the job start: run a job by its action in the progress window and
// learn how it ended. The main window implements it; tests record the jobs instead.

#include "albix/startup/job_action.h"

#include <optional>

namespace albix::ui {

class JobRunner {
public:
    virtual ~JobRunner() = default;
    // Runs the job modally; false, with nothing run, while another job runs.
    virtual bool runJob(albix::startup::JobAction job) = 0;
    // How the last job with a result ended (Done or not); empty when it had none.
    virtual std::optional<bool> lastJobDone() const = 0;
    // Names the next job before its command's dialog is up, as the progress window will know it.
    virtual void nameNextJob(albix::startup::JobAction job) = 0;
};

}  // namespace albix::ui
