#pragma once
// The converter window's behaviour without widgets: the job list, the command line that queues a
// job, the five actions, the 500 ms scheduler step and closing. The window supplies a
// ConverterUi; the conversion of one job is a JobConverter.

#include "reelcast/countdown.h"
#include "reelcast/job_list.h"

#include <functional>

#include <string>
#include <vector>

namespace reelcast {

// What the core asks of the window.
class ConverterUi : public JobListView {
public:
    // A message box with an OK button (shown after bringing the program to the front).
    virtual void showMessage(const std::string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool confirm(const std::string& text) = 0;
    virtual void bringToFront() = 0;
    // Index of the one selected row, or -1.
    virtual int selectedRow() const = 0;
    virtual void selectRow(int index) = 0;
    virtual bool autoShutDownTicked() const = 0;
    virtual void setAutoShutDown(bool ticked) = 0;
    virtual void setSchedulerRunning(bool running) = 0;
    struct CountdownResult {
        CountdownEnd end = CountdownEnd::Cancelled;
        std::string reason;  // why switching off was refused
    };
    // Shows the countdown modally; it ends Interrupted as soon as `idle` says no.
    virtual CountdownResult runCountdown(const std::function<bool()>& idle) = 0;
    // Lets the window handle its pending events.
    virtual void processMessages() = 0;
    // A job's conversion has ended (Completed, Failed or Stopped).
    virtual void jobEnded(const TSWFFile& job) { (void)job; }
    // A message about one job (the window names its movie and brings its row into view).
    virtual void showJobMessage(const TSWFFile& job, const std::string& text) {
        (void)job;
        showMessage(text);
    }
};

// The reason a movie that fails its header check is refused with.
const char* movieRefusal(const std::string& path);

class ConverterCore;

// Converts the core's ActiveFile; the outcome is the job's final state.
class JobConverter {
public:
    virtual ~JobConverter() = default;
    virtual void ConvertJob(ConverterCore& core) = 0;
};

class ConverterCore {
public:
    ConverterCore(ConverterUi& ui, JobConverter* converter, std::string tempDir);

    ConverterUi& ui() { return ui_; }

    // A command line as arguments (0 is the program). With fewer than two entries nothing is
    // queued. A movie that fails its header check shows a message and its job is listed Failed.
    // The job carries `ticket` (0: the program's own line).
    void ProcessCommandLine(const std::vector<std::string>& arguments, uint64_t ticket = 0);

    void actCapture();
    void actCancel();
    void actMoveUp();
    void actMoveDown();
    void actDelete();

    // One scheduler tick; a whole conversion runs inside it.
    void tick();

    // The window is closing: no further ticks, and a running conversion stops at its next check.
    // True when a conversion is still unwinding (the window quits once it has).
    bool closing();
    bool isClosing() const { return closing_; }

    // The job a message shown now is about: the running job while its conversion runs, but not
    // while a user's action or a command line that came in meanwhile is handled; else null.
    const TSWFFile* messageJob() const;

    TSWFFileList Jobs;
    bool Converting = false;
    bool CancelRequested = false;
    const std::string TempDir;
    // Why there is no TempDir (the folder and the cause), when it is empty.
    std::string TempDirProblem;

private:
    void move(int delta);
    // No job waiting or converting (a stopped or failed one waits for the user, not for us).
    bool idle() const;

    // Counts the actions and command lines being handled (they may come in during a conversion).
    struct OwnMessages {
        explicit OwnMessages(ConverterCore& c) : core(c) { ++core.ownMessages_; }
        ~OwnMessages() { --core.ownMessages_; }
        ConverterCore& core;
    };

    ConverterUi& ui_;
    JobConverter* converter_;
    bool closing_ = false;
    int ownMessages_ = 0;
};

}  // namespace reelcast
