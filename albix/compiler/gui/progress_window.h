#pragma once
// The modal progress window: runs the job it was asked for (PrograssStype) once, on its first activation,
// with a bar, a cancel button and the two timers, then hides and closes itself.

#include "albix/compiler/gui/job_table.h"
#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/startup/album_state.h"
#include "platform/forms/event_pump.h"

#include <QDialog>
#include <QString>
#include <QTimer>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace platform::forms {
class Skin;
}

namespace albix::compiler::gui {

// The job procedures: one per action, bound by its wiring to the values it works on (read when
// the job starts), and the two steps the window's own sequences call with values of their own.
// Every job returns how it ended to the window, which shows a failure's message through its host,
// once, and hands the outcome to its caller. One that is not wired fails with a message naming it.
class JobFunctions {
public:
    using Job = std::function<JobResult(JobContext&)>;
    Job& operator[](JobAction action) { return jobs_[std::size_t(action)]; }
    const Job& operator[](JobAction action) const { return jobs_[std::size_t(action)]; }

    std::function<JobResult(JobContext&, const std::string& outputPath)> CompileMovie;
    std::function<JobResult(JobContext&, const std::string& movie, const std::string& music)> ReplaceSwfMusic;

private:
    std::array<Job, albix::startup::kJobCount> jobs_;
};

// What the window reads and touches outside itself: the album values and the preview.
class ProgressHost {
public:
    virtual ~ProgressHost() = default;
    // PhotoList, ComPilename, Musicname, Dbname, TemplateMusicLength are read here.
    virtual albix::startup::AlbumState& album() = 0;
    // The preview: the movie path shown (as written), "STOP" drops the movie and its file.
    virtual std::string previewMovie() const = 0;
    virtual void setPreviewMovie(const std::string& path) = 0;
    virtual void previewPlay() = 0;
    virtual void previewStop() = 0;
    virtual QString musicLengthCaption() const = 0;
    virtual void setMusicLengthCaption(const QString& caption) = 0;
    virtual std::string ReadMusicLenngth(const std::string& path) = 0;
    virtual platform::forms::Skin* skin2() = 0;
    // Shows a failed job's message (nothing for other outcomes or an empty message).
    virtual void showJobFailure(const JobResult& result) = 0;

    // The value the bar steps to; it survives from one progress window to the next.
    int barTarget() const { return BarTarget; }
    // Jobs run in this host's progress windows; the host starts no second job meanwhile.
    bool jobRunning() const { return RunningJobs > 0; }

private:
    // Kept by the progress windows.
    friend class frmprograss;
    int BarTarget = 0;
    int RunningJobs = 0;
};

class frmprograss : public QDialog, public JobContext {
    Q_OBJECT
public:
    frmprograss(ProgressHost& host, const JobFunctions& jobs, JobAction job, QWidget* parent = nullptr);
    ~frmprograss() override;

    // The job this window runs, and its row's name.
    const JobAction Job;
    const std::string PrograssStype;

    // Cancel request; jobs read it after pump().
    bool StopNow = false;
    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Command1 = nullptr;
    QTimer Timer1;  // 200 ms: steps the bar toward the host's BarTarget
    QTimer Timer2;  // 2000 ms: closes the window after a cancel

    // Shows the window modally; returns once it has closed and its job has returned.
    int showModal();

    // Last "/"-separated element; the argument loses one trailing "/" (as its callers expect).
    static std::string GetFileTitle(std::string& fileName);
    // The path without its last element and trailing "/"; nothing for an empty path.
    static std::optional<std::string> GetFilepath(std::string& fileName);

    void Command1_Click();
    void Timer1_Timer();
    void Timer2_Timer();
    bool jobRan() const { return JobRan; }
    // How the job ended: a compile is Done only when the movie was made and not cancelled
    // meanwhile. Empty before the job, and for a job that runs nothing.
    const std::optional<JobResult>& result() const { return result_; }

    // JobContext
    int barValue() const override;
    void setBarValue(int value) override;
    void setBarTarget(int target) override;
    void pump() override;
    bool stopNow() const override { return StopNow; }

    // Escape or the window's close button while a job runs is a cancel: the job stops and the
    // timers close the window; it never vanishes under a job that goes on unasked.
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    platform::forms::EventPump pump_;
    void Form_Activate();
    void runRow(const JobRow& row);
    void runCompile();
    void runMusic();
    void showMusicLengths(const std::string& music);
    // Keeps the outcome and shows it when it failed.
    const JobResult& ended(JobResult result);
    // Runs a job that may not be wired: that one has failed, with a message naming this row.
    template <typename Fn, typename... Args> JobResult run(const Fn& fn, Args&&... args);
    void hideAndClose();

    ProgressHost& host_;
    const JobFunctions& jobs_;
    bool JobRan = false;
    bool jobActive_ = false;
    std::optional<JobResult> result_;
};

}  // namespace albix::compiler::gui
