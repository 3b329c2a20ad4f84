#include "albix/compiler/gui/progress_window.h"

#include "albix/compiler/gui/job_table.h"
#include "albix/resources/messages.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/startup/shared_procedures.h"
#include "platform/forms/form_texts.h"
#include "platform/forms/skin.h"
#include "platform/system/input_file.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <utility>

namespace albix::compiler::gui {

namespace {
struct RunningGuard {
    explicit RunningGuard(int& count) : count_(count) { ++count_; }
    ~RunningGuard() { --count_; }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
    int& count_;
};
}  // namespace

frmprograss::frmprograss(ProgressHost& host, const JobFunctions& jobs, JobAction job, QWidget* parent)
    : QDialog(parent), Job(job), PrograssStype(jobName(job)), host_(host), jobs_(jobs) {
    setObjectName("frmprograss");
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFixedSize(400, 130);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(20, 14, 360, 22);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setFormat("%p%");
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setGeometry(20, 44, 360, 22);
    Command1 = new QPushButton("Cancel", this);
    Command1->setObjectName("Command1");
    platform::forms::setTag(Command1, "114");
    Command1->setGeometry(290, 84, 90, 28);
    connect(Command1, &QPushButton::clicked, this, &frmprograss::Command1_Click);

    Timer1.setInterval(200);
    Timer2.setInterval(2000);
    connect(&Timer1, &QTimer::timeout, this, &frmprograss::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &frmprograss::Timer2_Timer);

    // Load: texts, the main window's second skin, fresh flags.
    albix::startup::gui::LoadFormTexts(this);
    if (platform::forms::Skin* s = host_.skin2()) s->applySkin(this);
    StopNow = false;
    JobRan = false;
    update();
}

frmprograss::~frmprograss() {
    Timer1.stop();
    Timer2.stop();
}

int frmprograss::showModal() { return exec(); }

bool frmprograss::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return QDialog::event(e);
}

void frmprograss::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Without a window manager no activation may come: the first show counts as one, once the
    // modal loop runs.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) Form_Activate();
    });
}

void frmprograss::Form_Activate() {
    albix::startup::gui::LoadFormTexts(this);
    if (JobRan) return;
    JobRan = true;  // set before the job: an activation while it runs does nothing more
    update();
    RunningGuard running(host_.RunningJobs);
    jobActive_ = true;
    runRow(jobRow(Job));
    jobActive_ = false;
}

void frmprograss::reject() {
    if (jobActive_ && !StopNow && isVisible()) {
        Command1_Click();
        return;
    }
    QDialog::reject();
}

template <typename Fn, typename... Args> JobResult frmprograss::run(const Fn& fn, Args&&... args) {
    if (fn) return fn(*this, std::forward<Args>(args)...);
    return JobResult::failed(albix::resources::messageText(albix::resources::msg::kJobNotWired, {PrograssStype}));
}

const JobResult& frmprograss::ended(JobResult result) {
    host_.showJobFailure(result);
    result_ = std::move(result);
    return *result_;
}

void frmprograss::runRow(const JobRow& row) {
    setWindowTitle(jobCaption(row));
    Label1->setText(jobStatus(row));
    switch (row.kind) {
    case JobKind::Wired: ended(run(jobs_[row.action])); break;
    case JobKind::Compile: runCompile(); return;
    case JobKind::Music: runMusic(); return;
    case JobKind::Nothing: break;
    }
    hideAndClose();
}

void frmprograss::runCompile() {
    using albix::startup::gui::ResText;
    namespace text = albix::resources::text;
    if (ended(run(jobs_[JobAction::TrimPhotos])).done() && !StopNow) {
        setWindowTitle(ResText(text::kCompileCaption));
        Label1->setText(ResText(text::kCompileStatus));
        const std::string out = host_.album().ComPilename;
        if (ended(run(jobs_.CompileMovie, out)).done()) {
            // A cancel that came while the movie was being finished: the movie is shown, not taken.
            if (StopNow) result_ = JobResult::cancelled();
            const std::string music = host_.album().Musicname;
            if (!host_.album().TemplateMusicLength.empty() && !music.empty() &&
                platform::system::regularFileExists(music)) {
                Label1->setText(albix::startup::gui::MessageText(albix::resources::msg::kMusicStatus));
                // The movie stands whatever becomes of its music; a failure only shows its message,
                // and the lengths beside the preview change only with music that went in.
                const JobResult musicStep = run(jobs_.ReplaceSwfMusic, out, music);
                host_.showJobFailure(musicStep);
                if (musicStep.done() && !StopNow) showMusicLengths(music);
            }
            host_.setPreviewMovie("STOP");
            host_.setPreviewMovie(out);
        }
    } else if (StopNow) {
        result_ = JobResult::cancelled();
    }
    hideAndClose();
}

void frmprograss::runMusic() {
    // The row's caption and status are already shown.
    const std::string remembered = host_.previewMovie();
    if (host_.musicLengthCaption() != QLatin1String("00:00")) {
        const std::string music = host_.album().Musicname;
        const JobResult& musicStep = ended(run(jobs_.ReplaceSwfMusic, host_.previewMovie(), music));
        hide();
        host_.setPreviewMovie("STOP");
        host_.setPreviewMovie(remembered);
        if (musicStep.done()) showMusicLengths(music);
    } else {
        // The template's kind carries no music length: the movie keeps its sound, and the user
        // learns why nothing changed.
        hide();
        ended(JobResult::failed(albix::resources::messageText(albix::resources::msg::kMusicNotForTemplate))
                  .shownWith(JobResult::Icon::Information, albix::startup::gui::ResText(272).toStdString()));
    }
    hide();
    host_.previewStop();
    host_.previewPlay();
    close();
}

void frmprograss::showMusicLengths(const std::string& music) {
    // The new music's length beside the template's own.
    host_.setMusicLengthCaption(QString::fromStdString(host_.ReadMusicLenngth(music)) + " / " +
                                QString::fromStdString(host_.album().TemplateMusicLength));
}

void frmprograss::hideAndClose() {
    Timer1.stop();
    hide();
    close();
}

void frmprograss::Command1_Click() {
    StopNow = true;
    Timer2.start();
}

void frmprograss::Timer1_Timer() {
    if (StopNow) {
        Timer1.stop();
        hide();
        close();
        return;
    }
    int v = ProgressBar1->value();
    if (v < host_.BarTarget) ProgressBar1->setValue(v + 1);
    else Timer1.stop();
}

void frmprograss::Timer2_Timer() {
    if (StopNow) {
        Timer2.stop();
        close();
    }
}

int frmprograss::barValue() const { return ProgressBar1->value(); }

void frmprograss::setBarValue(int value) { ProgressBar1->setValue(std::clamp(value, 0, 100)); }

void frmprograss::setBarTarget(int target) {
    host_.BarTarget = std::clamp(target, -32768, 32767);
    Timer1.start();
}

void frmprograss::pump() {
    // Once the window is hidden (after a cancel) it no longer blocks the main window, so user
    // input waits until the job has returned: no second job starts on the shared state.
    // Jobs ask at every small step (a slot, a tag); the events are processed on a clock.
    pump_.pump(isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

std::string frmprograss::GetFileTitle(std::string& fileName) {
    albix::startup::TrimPathSlash(fileName);
    size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::optional<std::string> frmprograss::GetFilepath(std::string& fileName) {
    albix::startup::TrimPathSlash(fileName);
    if (fileName.empty()) return std::nullopt;
    size_t slash = fileName.rfind('/');
    std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::string rest = fileName.substr(0, fileName.size() - last.size());
    albix::startup::TrimPathSlash(rest);
    return rest;
}

}  // namespace albix::compiler::gui
