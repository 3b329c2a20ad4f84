#pragma once
// The converter's main window: the job list, the five actions, the auto switch-off box and the
// 500 ms scheduler that runs one conversion at a time inside its tick.

#include "reelcast/avi_job_writer.h"
#include "reelcast/conversion.h"
#include "reelcast/converter_core.h"
#include "reelcast/countdown.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QPushButton;
class QTreeWidget;

namespace reelcast {

class DiscoviaMainForm : public QWidget, public ConverterUi {
    Q_OBJECT
public:
    struct Services {
        FrameSource* player = nullptr;             // draws the movie's frames
        PowerControl* power = nullptr;             // the switch-off after the last job
        std::string lameProgram;                   // the MP3 codec ("" when none was found)
        std::string tempDir;                       // the private folder for sounds
        std::string tempDirProblem;                // why there is none, when tempDir is empty
        CountdownClock* countdownClock = nullptr;  // the countdown's seconds (null: a timer)
        // The program's log, one line at a time (null: standard error, after the program's name).
        std::function<void(const std::string& line)> log;
    };

    explicit DiscoviaMainForm(const Services& services, QWidget* parent = nullptr);
    ~DiscoviaMainForm() override;

    ConverterCore& core() { return *core_; }
    TAviWriter& aviWriter() { return aviWriter_; }

    // A command line (argument 0 is the program), from the start or handed over (then with the
    // hand-over's ticket). A job it queues to start now starts at once, not at the next
    // scheduler step.
    void ProcessCommandLine(const std::vector<std::string>& arguments, uint64_t ticket = 0);

    // Closes the window once no job is waiting or converting any more (for unattended runs);
    // the exit code then tells whether there were jobs of its own command line and every one of
    // them completed (jobs handed over are their senders' to report).
    void setExitWhenIdle(bool on) { exitWhenIdle_ = on; }
    bool allCompleted() const;

    // Told of every job that has ended (Completed, Failed or Stopped).
    std::function<void(const TSWFFile& job)> onJobEnded;

    // The scheduler step (the timer's slot).
    void tmrSystemTimer();

    QTreeWidget* lvSWFFiles = nullptr;
    QPushButton* btnCapture = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnMoveUp = nullptr;
    QPushButton* btnMoveDown = nullptr;
    QPushButton* btnDelete = nullptr;
    QCheckBox* ckbAutoShutDown = nullptr;
    QAction* actCapture = nullptr;
    QAction* actCancel = nullptr;
    QAction* actMoveUp = nullptr;
    QAction* actMoveDown = nullptr;
    QAction* actDelete = nullptr;
    QTimer tmrSystem;

    // ConverterUi
    int rowCount() const override;
    void setRow(int index, const JobRow& row) override;
    void resetRows(const std::vector<JobRow>& rows) override;
    void showMessage(const std::string& text) override;
    bool confirm(const std::string& text) override;
    void bringToFront() override;
    int selectedRow() const override;
    void selectRow(int index) override;
    bool autoShutDownTicked() const override;
    void setAutoShutDown(bool ticked) override;
    void setSchedulerRunning(bool running) override;
    CountdownResult runCountdown(const std::function<bool()>& idle) override;
    void processMessages() override;
    void jobEnded(const TSWFFile& job) override;
    void showJobMessage(const TSWFFile& job, const std::string& text) override;

    // Unattended (exit when idle): messages and failures go to standard error, never a box.
    bool unattended() const { return exitWhenIdle_; }
    // Nobody waits at the window for this job's outcome: the run is unattended, the switch-off
    // after the last job is ticked, or the job was started by a command line rather than by
    // hand. Its messages then go to the log and the queue goes on.
    bool nobodyWatches(const TSWFFile& job) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The box with an OK button, shown and waited for.
    virtual void messageBox(const std::string& text);

private:
    // Runs the scheduler step as soon as the event loop is free (while the scheduler runs).
    void startSoon();
    void log(const std::string& line) const;
    // Scrolls the list to the job's row.
    void reveal(const TSWFFile& job);

    Services services_;
    TAviWriter aviWriter_;
    AviJobWriter jobWriter_{aviWriter_};
    LameDecoder decoder_;
    std::unique_ptr<Conversion> conversion_;
    std::unique_ptr<ConverterCore> core_;
    bool exitWhenIdle_ = false;
    bool finishedClosing_ = false;
};

}  // namespace reelcast
