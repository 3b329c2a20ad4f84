#pragma once
// The modal progress window: runs the job it was asked for (PrograssStype) once, on its first activation,
// with a bar, a cancel button and the two timers, then hides and closes itself.

#include "albix/compiler/job_context.h"
#include "albix/compiler/job_result.h"
#include "albix/startup/album_state.h"
#include "platform/forms/event_pump.h"

#include <QDialog>
#include <QString>
#include <QTimer>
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

struct JobRow;

// The job procedures. The program fills in the main window's table as the jobs exist; a missing
// one has failed, with no message. Every job returns how it ended to the window, which shows a
// failure's message through its host, once, and hands the outcome to its caller.
struct JobFunctions {
    std::function<JobResult(JobContext&, const std::string& photoList)> OpenPhotoFiles;
    std::function<JobResult(JobContext&, const std::string& photoList)> OpenPhotoFolder;
    std::function<JobResult(JobContext&, const std::string& photoList)> OpenPhotoList;
    std::function<JobResult(JobContext&, const std::string& dbname)> MakeDatabase;
    std::function<JobResult(JobContext&)> TrimPhotos;
    std::function<JobResult(JobContext&, const std::string& outputPath)> CompileMovie;
    std::function<JobResult(JobContext&)> SelectPhotos;
    std::function<JobResult(JobContext&)> MakeExe;
    std::function<JobResult(JobContext&)> OpenTemplete;
    std::function<JobResult(JobContext&)> OpenSwf;
    std::function<JobResult(JobContext&)> SaveRotatedPhotos;
    std::function<JobResult(JobContext&)> SaveEditedPhoto;
    std::function<JobResult(JobContext&, const std::string& movie, const std::string& music)> ReplaceSwfMusic;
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
    // `job` names the job to run (a name of the job table; another one runs nothing).
    frmprograss(ProgressHost& host, const JobFunctions& jobs, std::string job, QWidget* parent = nullptr);
    ~frmprograss() override;

    // The job this window runs.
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
    // meanwhile. Empty before the job, and for a name that runs nothing.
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
    // Runs a job that may be missing: a missing one has failed, with no message.
    template <typename Fn, typename... Args> JobResult run(const Fn& fn, Args&&... args);
    void hideAndClose();

    ProgressHost& host_;
    const JobFunctions& jobs_;
    bool JobRan = false;
    bool jobActive_ = false;
    std::optional<JobResult> result_;
};

}  // namespace albix::compiler::gui
