/*
 * Turns command lines into jobs, carries out the list actions on the selected row, and in each
 * scheduler tick marks the first waiting job converting and runs its whole conversion through the
 * JobConverter. Handlers may run nested inside a conversion while it lets the window handle
 * events, so OwnMessages counts them and messageJob can tell a conversion's message from one of an
 * action. Converting and closing_ keep tick from starting a conversion while one runs or once the
 * window closes. When nothing waits, tick may hand over to the power-off countdown.
 */
#include "reelcast/converter_core.h"

#include "reelcast/command_line.h"
#include "reelcast/job_check.h"
#include "reelcast/texts.h"

#include "reelcast/avi_writer.h"

#include <cstdio>
#include <filesystem>

namespace reelcast {

// A path with something at it, even a link whose target is gone, is refused as no movie; only a
// path with nothing there counts as missing.
const char* movieRefusal(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return texts::kMovieMissing;
    return texts::kNotAMovie;
}

ConverterCore::ConverterCore(ConverterUi& ui, JobConverter* converter, std::string tempDir)
    : Jobs(&ui), TempDir(std::move(tempDir)), ui_(ui), converter_(converter) {}

const TSWFFile* ConverterCore::messageJob() const {
    // A nonzero ownMessages_ means an action or command line handled inside the conversion's event
    // pumping is on the stack, so its messages are not the running job's.
    return Converting && ownMessages_ == 0 ? Jobs.ActiveFile() : nullptr;
}

void ConverterCore::ProcessCommandLine(const std::vector<std::string>& arguments, uint64_t ticket) {
    // Counted while this runs, so messages shown from here are not taken as the running job's.
    OwnMessages own(*this);
    if (arguments.size() >= 2) {
        auto job = std::make_unique<TSWFFile>();
        job->Ticket = ticket;
        bool dropped = false;
        // Starts at 1 because entry 0 is the program; a later music or output argument replaces an
        // earlier one.
        for (size_t i = 1; i < arguments.size() && !dropped; ++i) {
            Argument a = classifyArgument(arguments[i]);
            switch (a.kind) {
            case ArgumentKind::StartNow: job->State = JobState::Waiting; break;
            case ArgumentKind::Movie:
                // A movie that cannot be read drops the whole line, whatever follows it.
                if (!job->ReadHeader(a.value)) {
                    ui_.showMessage(texts::kCannotOpenMovie + a.value);
                    dropped = true;
                }
                break;
            case ArgumentKind::Music: job->MusicFileName = a.value; break;
            case ArgumentKind::Output: job->AVIFileName = a.value; break;
            }
        }
        // A line without a readable movie queues nothing.
        if (!dropped && !job->FileName().empty()) {
            // A job that starts now and whose music or place cannot serve is refused now, not after
            // the jobs queued before it (a held one is looked at when it is started); it is listed
            // with its reason, so the user sees what became of it.
            const std::string refusal =
                job->State == JobState::Waiting ? jobRefusal(*job, job->FrameCount) : std::string();
            if (!refusal.empty()) {
                job->State = JobState::Failed;
                job->FailureReason = refusal;
            }
            // Part temporaries a killed run left beside this output.
            RemoveStalePartTemporaries(job->GetAVIFileName());
            // Taken before the move, which leaves `job` empty.
            TSWFFile& added = *job;
            Jobs.Add(std::move(job));
            Jobs.RefreshAll();
            if (!refusal.empty()) {
                ui_.showJobMessage(added, refusal);
                ui_.jobEnded(added);
            }
        }
    }
    // The window comes to the front even when nothing was queued.
    ui_.bringToFront();
}

void ConverterCore::actCapture() {
    OwnMessages own(*this);
    int row = ui_.selectedRow();
    TSWFFile* job = Jobs.item(row);
    if (!job) return;
    // Only a stopped or failed job is queued again; StartedByHand makes the window show its
    // messages in boxes rather than the log.
    if (job->State == JobState::Stopped || job->State == JobState::Failed) {
        job->State = JobState::Waiting;
        job->StartedByHand = true;
        job->Progress = 0;
        Jobs.RefreshItem(row);
    }
}

void ConverterCore::actCancel() {
    OwnMessages own(*this);
    int row = ui_.selectedRow();
    auto active = [](const TSWFFile* j) {
        return j && (j->State == JobState::Converting || j->State == JobState::Waiting);
    };
    // Another selected row is stopped at once; with no selection (-1) or the active row, the
    // running job is the one cancelled.
    if (row >= 0 && row != Jobs.ActiveIndex) {
        TSWFFile* job = Jobs.item(row);
        if (active(job)) {
            job->State = JobState::Stopped;
            Jobs.RefreshItem(row);
        }
        return;
    }
    TSWFFile* job = Jobs.ActiveFile();
    if (active(job)) {
        // The running conversion sees this at its next check.
        CancelRequested = true;
        job->State = JobState::Stopped;
        Jobs.RefreshActive();
    }
}

void ConverterCore::move(int delta) {
    OwnMessages own(*this);
    int i = ui_.selectedRow();
    int j = i + delta;
    // item returns null out of range, so moving the top row up (j = -1) or the bottom row down
    // does nothing.
    if (Jobs.Count() == 0 || !Jobs.item(i) || !Jobs.item(j)) return;
    Jobs.Exchange(i, j);
    // ActiveIndex follows the running job to its new row.
    if (Jobs.ActiveIndex == i) Jobs.ActiveIndex = j;
    else if (Jobs.ActiveIndex == j) Jobs.ActiveIndex = i;
    Jobs.RefreshAll();
    ui_.selectRow(j);
}

void ConverterCore::actMoveUp() { move(-1); }
void ConverterCore::actMoveDown() { move(+1); }

void ConverterCore::actDelete() {
    OwnMessages own(*this);
    int i = ui_.selectedRow();
    TSWFFile* job = Jobs.item(i);
    if (Jobs.Count() == 0 || !job) return;
    if (Converting && i == Jobs.ActiveIndex) {
        ui_.showMessage(texts::fillText(texts::kDeleteWhileConverting, {job->FileName()}));
        return;
    }
    if (!ui_.confirm(texts::fillText(texts::kConfirmDelete, {job->FileName()}))) return;
    // The question ran an event loop: the list may have changed under it.
    if (Jobs.item(i) != job || (Converting && i == Jobs.ActiveIndex)) return;
    Jobs.Extract(i);
    // A row removed above the active one moves it up by one.
    if (i < Jobs.ActiveIndex) --Jobs.ActiveIndex;
    if (Jobs.Count() == 0) Jobs.ActiveIndex = -1;
    Jobs.RefreshAll();
}

void ConverterCore::tick() {
    // A tick nested inside the running conversion, or one after closing, does nothing.
    if (Converting || closing_) return;
    int found = -1;
    try {
        for (int i = 0; i < Jobs.Count(); ++i)
            if (Jobs.item(i)->State == JobState::Converting) return;
        for (int i = 0; i < Jobs.Count(); ++i) {
            if (Jobs.item(i)->State == JobState::Waiting) {
                found = i;
                break;
            }
        }
        if (found >= 0) {
            Jobs.item(found)->State = JobState::Converting;
            Jobs.ActiveIndex = found;
            Jobs.RefreshActive();
        } else if (ui_.autoShutDownTicked() && Jobs.Count() > 0) {
            ui_.setSchedulerRunning(false);
            ConverterUi::CountdownResult r = ui_.runCountdown([this] { return idle(); });
            switch (r.end) {
            case CountdownEnd::SwitchingOff: return;  // the scheduler stays off
            case CountdownEnd::Interrupted: break;    // a job came in: it runs, the box stays ticked
            case CountdownEnd::Cancelled: ui_.setAutoShutDown(false); break;
            case CountdownEnd::Refused:
                ui_.setAutoShutDown(false);
                ui_.showMessage(texts::kPowerOffFailed + r.reason);
                break;
            }
            // Closing may have come in during the countdown; the timer then stays off.
            if (!closing_) ui_.setSchedulerRunning(true);
        }
    } catch (...) {
        return;
    }
    // The countdown path (found < 0) ends here, as does a core without a converter.
    if (found < 0 || Converting || !Jobs.ActiveFile() || !converter_) return;
    TSWFFile* job = Jobs.ActiveFile();
    try {
        converter_->ConvertJob(*this);
    } catch (...) {
        // A conversion that throws must not leave its job converting for ever.
        if (job == Jobs.ActiveFile() && job->State == JobState::Converting) {
            job->State = JobState::Failed;
            Jobs.RefreshActive();
        }
        Converting = false;
    }
}

// The countdown polls this and ends Interrupted once a job waits.
bool ConverterCore::idle() const {
    if (Converting || closing_) return false;
    for (int i = 0; i < Jobs.Count(); ++i) {
        JobState s = Jobs.item(i)->State;
        if (s == JobState::Waiting || s == JobState::Converting) return false;
    }
    return true;
}

bool ConverterCore::closing() {
    closing_ = true;
    ui_.setSchedulerRunning(false);
    CancelRequested = true;
    // True tells the window a conversion is still running and must unwind first.
    return Converting;
}

}  // namespace reelcast
