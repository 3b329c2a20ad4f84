/*
 * Tests the progress window frmprograss and the job table it dispatches from. FakeHost stands in
 * for the main window and records preview movie writes, preview play and stop, the music length
 * label and every failure shown. Recorder supplies JobFunctions that count each call and capture
 * the window's caption and status at that moment. Each test builds a window for one action, runs
 * it with showModal, then checks the calls, the host's side effects and the kept result. Further
 * tests cover the compile and music step sequences, the bar timer, cancelling, and the path
 * helpers.
 */
#include "albix/compiler/gui/job_table.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/resources/messages.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

using namespace albix::compiler;
using namespace albix::compiler::gui;

namespace {

struct FakeHost : ProgressHost {
    albix::startup::AlbumState state;
    // The starting preview path. A reload writes STOP and then a movie path, and tests compare
    // that sequence.
    std::string movie = "/album/preview.swf";
    std::vector<std::string> movieWrites;
    std::vector<std::string> previewCalls;
    // A label of 00:00 makes the Music row skip its replacement.
    QString musicLabel = "00:00";
    albix::startup::AlbumState& album() override { return state; }
    std::string previewMovie() const override { return movie; }
    void setPreviewMovie(const std::string& p) override {
        movie = p;
        movieWrites.push_back(p);
    }
    void previewPlay() override { previewCalls.push_back("play"); }
    void previewStop() override { previewCalls.push_back("stop"); }
    QString musicLengthCaption() const override { return musicLabel; }
    void setMusicLengthCaption(const QString& c) override { musicLabel = c; }
    // Gives a length text that names the file, so the new label shows which music was read.
    std::string ReadMusicLenngth(const std::string& p) override { return "03:25 of " + p; }
    platform::forms::Skin* skin2() override { return nullptr; }
    std::vector<std::string> failures;
    std::vector<std::string> failureCaptions;
    std::vector<JobResult::Icon> failureIcons;
    // Keeps only Failed results, so `failures` lists exactly the messages the user would see.
    void showJobFailure(const JobResult& r) override {
        if (r.status != JobResult::Status::Failed) return;
        failures.push_back(r.message);
        failureCaptions.push_back(r.caption);
        failureIcons.push_back(r.icon);
    }
};

// Counts calls of every job, by its row's name, and records the window's texts at the call.
struct Recorder {
    std::map<std::string, int> calls;
    std::map<std::string, std::string> args;
    QString caption, status;
    frmprograss* window = nullptr;
    // Outcomes of the trim and compile steps. Both are false by default, so a compile stops after
    // trimming unless a test sets them.
    bool trimResult = false;
    bool compileResult = false;
    JobResult musicResult = JobResult::ok();

    // What each job returns; Done for one not named.
    std::map<std::string, JobResult> results;

    // Captures the window's title and status when the job runs, proving the texts were set before
    // it. `window` must be set before showModal.
    JobResult seen(const std::string& job, const std::string& arg = {}) {
        ++calls[job];
        args[job] = arg;
        caption = window->windowTitle();
        status = window->Label1->text();
        auto r = results.find(job);
        return r == results.end() ? JobResult::ok() : r->second;
    }
    // Every row that runs a wired job gets one, whatever the rows are.
    JobFunctions functions() {
        JobFunctions f;
        for (const JobRow& row : jobTable())
            if (row.kind == JobKind::Wired)
                f[row.action] = [this, name = std::string(row.name)](JobContext&) { return seen(name); };
        // Replaces the generic trim entry so that trim's outcome follows trimResult rather than
        // `results`.
        f[JobAction::TrimPhotos] = [this](JobContext&) {
            seen(std::string(jobName(JobAction::TrimPhotos)));
            return trimResult ? JobResult::ok() : JobResult::failed("trim");
        };
        f.CompileMovie = [this](JobContext&, const std::string& out) {
            seen("CompileMovie", out);
            return compileResult ? JobResult::ok() : JobResult::failed("compile");
        };
        // Joins movie and music with a bar, so one string checks both arguments.
        f.ReplaceSwfMusic = [this](JobContext&, const std::string& m, const std::string& mu) {
            seen("ReplaceSwfMusic", m + "|" + mu);
            return musicResult;
        };
        return f;
    }
};

QString shown(int id) { return albix::startup::gui::ResText(id); }
QString shownMessage(int id) { return albix::startup::gui::MessageText(id); }
const std::string kTrim(jobName(JobAction::TrimPhotos));

// Runs `fn` once the window has started its job (or found no job to start).
void whenActivated(frmprograss& f, std::function<void()> fn, int tries = 2000) {
    // Polls on zero-delay timers until jobRan is true or 2000 tries are used, then runs fn either
    // way.
    QTimer::singleShot(0, &f, [&f, fn, tries] {
        if (f.jobRan() || tries == 0) fn();
        else whenActivated(f, fn, tries - 1);
    });
}

std::string tempFile(const std::string& name) {
    const std::filesystem::path p = test_support::freshDir("frmprograss_test") / name;
    // Writes a small file so that the music path exists; the compile skips replacement when the
    // music file is gone.
    std::ofstream(p) << "ID3";
    return p.string();
}

}  // namespace

// The names the window keeps are distinct words in capitals (the comparison is exact), each
// action's name is its row's, and every row shows a caption and a status text.
TEST(JobTable, EveryActionHasOneRowWithNameAndTexts) {
    std::set<std::string_view> names;
    for (const JobRow& r : jobTable()) {
        SCOPED_TRACE(std::string(r.name));
        // jobRow must return the table's own row, checked by address.
        EXPECT_EQ(&jobRow(r.action), &r);
        EXPECT_EQ(jobName(r.action), r.name);
        EXPECT_TRUE(names.insert(r.name).second) << "names are unique";
        EXPECT_FALSE(r.name.empty());
        for (char c : r.name) EXPECT_TRUE(c >= 'A' && c <= 'Z') << r.name;
        EXPECT_FALSE(jobCaption(r).isEmpty());
        EXPECT_FALSE(jobStatus(r).isEmpty());
    }
    // One row per job kind, counted against kJobCount.
    EXPECT_EQ(names.size(), albix::startup::kJobCount);
}

// Every row dispatches: the window keeps its name, shows its texts before the job starts, runs
// its job once and closes.
TEST(Dispatcher, EveryRowShowsItsTextsAndRunsItsJobOnce) {
    for (const JobRow& row : jobTable()) {
        SCOPED_TRACE(std::string(row.name));
        FakeHost host;
        Recorder rec;
        // A failing trim ends a compile at its first step, so the Compile row makes exactly one
        // call, to trim.
        rec.trimResult = false;  // a compile stops after its first step
        JobFunctions fns = rec.functions();
        frmprograss f(host, fns, row.action);
        rec.window = &f;
        EXPECT_EQ(f.PrograssStype, row.name);
        f.showModal();
        EXPECT_TRUE(f.jobRan());
        EXPECT_FALSE(f.isVisible()) << "the window closes after its job";
        EXPECT_EQ(f.windowTitle(), jobCaption(row));
        EXPECT_EQ(f.Label1->text(), jobStatus(row));
        int total = 0;
        for (auto& [job, n] : rec.calls) total += n;
        switch (row.kind) {
        case JobKind::Wired:
        case JobKind::Compile: {
            const std::string job = row.kind == JobKind::Compile ? kTrim : std::string(row.name);
            EXPECT_EQ(total, 1);
            EXPECT_EQ(rec.calls[job], 1);
            EXPECT_EQ(rec.caption, jobCaption(row)) << "texts are set before the job runs";
            EXPECT_EQ(rec.status, jobStatus(row));
            break;
        }
        case JobKind::Music:  // the label reads 00:00: nothing to replace
        case JobKind::Nothing: EXPECT_EQ(total, 0); break;
        }
    }
}

// The texts come from the string table: the rows that have no text of the table show the
// program's own, which match the photo opening caption where the words are the same.
TEST(JobTable, FixedTextsAreTheProgramsOwn) {
    EXPECT_EQ(jobCaption(jobRow(JobAction::OpenPhotoList)), shownMessage(albix::resources::msg::kPhotoListCaption));
    EXPECT_EQ(jobCaption(jobRow(JobAction::OpenPhotoList)), shown(albix::resources::text::kOpenPhotoCaption));
    EXPECT_EQ(jobStatus(jobRow(JobAction::OpenPhotoList)), shownMessage(albix::resources::msg::kPhotoListStatus));
    for (JobAction a : {JobAction::Nothing, JobAction::Music}) {
        EXPECT_EQ(jobCaption(jobRow(a)), shownMessage(albix::resources::msg::kMusicCaption));
        EXPECT_EQ(jobStatus(jobRow(a)), shownMessage(albix::resources::msg::kMusicStatus));
    }
}

// Every job hands back how it ended: the window keeps that outcome for its caller and shows a
// failure once, through its host. A job that is not wired has failed, with a message naming it.
TEST(Dispatcher, EveryJobHandsBackHowItEnded) {
    const JobResult outcomes[] = {
        JobResult::ok(),
        JobResult::failed("the disk is full").shownWith(JobResult::Icon::Information, "ERROR"),
        JobResult::cancelled(),
        JobResult::nothing(),
    };
    for (const JobRow& row : jobTable()) {
        if (row.kind != JobKind::Wired) continue;
        const std::string name(row.name);
        for (const JobResult& outcome : outcomes) {
            SCOPED_TRACE(name + " " + std::to_string(int(outcome.status)));
            FakeHost host;
            Recorder rec;
            rec.results[name] = outcome;
            JobFunctions fns = rec.functions();
            // functions() ties trim to trimResult. This puts trim back on `results` so it returns
            // each outcome too.
            if (row.action == JobAction::TrimPhotos) {
                fns[JobAction::TrimPhotos] = [&rec](JobContext&) { return rec.seen(kTrim); };
            }
            frmprograss f(host, fns, row.action);
            rec.window = &f;
            f.showModal();
            EXPECT_EQ(rec.calls[name], 1);
            ASSERT_TRUE(f.result().has_value());
            EXPECT_EQ(f.result()->status, outcome.status);
            EXPECT_EQ(f.result()->message, outcome.message);
            const bool failed = outcome.status == JobResult::Status::Failed;
            // Only a failure reaches the host, and once; ok, cancelled and nothing show nothing.
            EXPECT_EQ(host.failures, failed ? std::vector<std::string>{outcome.message} : std::vector<std::string>{});
            EXPECT_EQ(host.failureCaptions, failed ? std::vector<std::string>{"ERROR"} : std::vector<std::string>{});
            EXPECT_EQ(host.failureIcons, failed ? std::vector<JobResult::Icon>{JobResult::Icon::Information}
                                                : std::vector<JobResult::Icon>{});
        }
    }
    // A job that runs nothing has no outcome.
    FakeHost host;
    Recorder rec;
    JobFunctions fns = rec.functions();
    frmprograss f(host, fns, JobAction::Nothing);
    rec.window = &f;
    f.showModal();
    EXPECT_FALSE(f.result().has_value());
}

// Whatever a row runs, a job or step that was never wired ends it as a failure the user reads.
TEST(Dispatcher, AJobThatIsNotWiredFailsWithAMessage) {
    const std::string music = tempFile("unwired.mp3");
    for (const JobRow& row : jobTable()) {
        if (row.kind == JobKind::Nothing) continue;
        SCOPED_TRACE(std::string(row.name));
        FakeHost host;
        // 03:25 is not 00:00, so the Music row goes on to its replacement step and fails there for
        // lack of a function.
        host.musicLabel = "03:25";
        JobFunctions none;
        frmprograss f(host, none, row.action);
        f.showModal();
        ASSERT_TRUE(f.result().has_value());
        EXPECT_EQ(f.result()->status, JobResult::Status::Failed);
        // The expected text is the not-wired message filled in with the row's name.
        const std::string want =
            albix::resources::messageText(albix::resources::msg::kJobNotWired, {std::string(row.name)});
        EXPECT_NE(want.find(row.name), std::string::npos);
        EXPECT_EQ(host.failures, std::vector<std::string>{want});
        EXPECT_FALSE(f.isVisible());
    }
    // The steps of a compile: the movie, then its music.
    for (bool movieWired : {false, true}) {
        SCOPED_TRACE(movieWired);
        FakeHost host;
        host.state.ComPilename = "/out/album.swf";
        host.state.Musicname = music;
        host.state.TemplateMusicLength = "02:10";
        Recorder rec;
        rec.trimResult = rec.compileResult = true;
        JobFunctions fns = rec.functions();
        // Trim and compile succeed and the music file exists, so the run reaches the music step.
        // Whether the movie step or only the music step is unwired, the failure names the Compile
        // row.
        fns.ReplaceSwfMusic = nullptr;
        if (!movieWired) fns.CompileMovie = nullptr;
        frmprograss f(host, fns, JobAction::Compile);
        rec.window = &f;
        f.showModal();
        EXPECT_EQ(host.failures, std::vector<std::string>{albix::resources::messageText(
                                     albix::resources::msg::kJobNotWired, {std::string(jobName(JobAction::Compile))})});
    }
    std::filesystem::remove(music);
}

TEST(Dispatcher, CompileSequence) {
    const std::string music = tempFile("music.mp3");
    struct Case {
        const char* what;
        bool trim, compile;
        std::string templateLength, musicname;
        // A reload is expected exactly when both trim and compile succeeded; a skipped music step
        // does not prevent it.
        bool compiles, replaces, reloads;
    } cases[] = {
        {"trim fails", false, true, "03:00", music, false, false, false},
        {"compile fails", true, false, "03:00", music, true, false, false},
        {"no music chosen", true, true, "03:00", "", true, false, true},
        {"music file gone", true, true, "03:00", "/no/such/music.mp3", true, false, true},
        {"template has no music", true, true, "", music, true, false, true},
        {"music replaced", true, true, "03:00", music, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        host.state.ComPilename = "/out/album.swf";
        host.state.Musicname = c.musicname;
        host.state.TemplateMusicLength = c.templateLength;
        Recorder rec;
        rec.trimResult = c.trim;
        rec.compileResult = c.compile;
        JobFunctions fns = rec.functions();
        frmprograss f(host, fns, JobAction::Compile);
        rec.window = &f;
        f.showModal();
        EXPECT_EQ(rec.calls[kTrim], 1);
        EXPECT_EQ(rec.calls["CompileMovie"], c.compiles ? 1 : 0);
        if (c.compiles) {
            EXPECT_EQ(rec.args["CompileMovie"], "/out/album.swf");
        }
        EXPECT_EQ(rec.calls["ReplaceSwfMusic"], c.replaces ? 1 : 0);
        if (c.replaces) {
            EXPECT_EQ(rec.args["ReplaceSwfMusic"], "/out/album.swf|" + music);
            // During replacement the status shows the music text while the caption stays the
            // compile caption.
            EXPECT_EQ(rec.status, shownMessage(albix::resources::msg::kMusicStatus));
            EXPECT_EQ(rec.caption, shown(albix::resources::text::kCompileCaption));
        }
        if (c.reloads) {
            // A reload stops the preview by writing STOP, then points it at the compiled movie.
            EXPECT_EQ(host.movieWrites, (std::vector<std::string>{"STOP", "/out/album.swf"}));
        } else {
            EXPECT_TRUE(host.movieWrites.empty());
        }
        // One outcome comes back, and the failure that ended the job was shown once.
        ASSERT_TRUE(f.result().has_value());
        // The run counts as done exactly when it reached the reload.
        EXPECT_EQ(f.result()->done(), c.reloads);
        EXPECT_EQ(host.failures, !c.trim      ? std::vector<std::string>{"trim"}
                                 : !c.compile ? std::vector<std::string>{"compile"}
                                              : std::vector<std::string>{});
        EXPECT_FALSE(f.isVisible());
    }
    std::filesystem::remove(music);
}

TEST(Dispatcher, MusicSequence) {
    {
        FakeHost host;
        host.musicLabel = "00:00";
        Recorder rec;
        JobFunctions fns = rec.functions();
        frmprograss f(host, fns, JobAction::Music);
        rec.window = &f;
        f.showModal();
        EXPECT_TRUE(rec.calls.empty()) << "no replacement while the label reads 00:00";
        EXPECT_TRUE(host.movieWrites.empty());
        // The preview is stopped and played again even when nothing is replaced.
        EXPECT_EQ(host.previewCalls, (std::vector<std::string>{"stop", "play"}));
        EXPECT_EQ(host.musicLabel, "00:00");
        // The user is told why the movie kept its sound, in the window's language.
        EXPECT_EQ(host.failures, (std::vector<std::string>{
                                     albix::resources::messageText(albix::resources::msg::kMusicNotForTemplate)}));
        EXPECT_EQ(host.failureCaptions,
                  (std::vector<std::string>{shown(albix::resources::text::kInformationCaption).toStdString()}));
        EXPECT_EQ(host.failureIcons, (std::vector<JobResult::Icon>{JobResult::Icon::Information}));
        ASSERT_TRUE(f.result().has_value());
        // The skipped replacement comes back as a Failed result with an Information icon, so the
        // host shows it.
        EXPECT_EQ(f.result()->status, JobResult::Status::Failed);
    }
    {
        FakeHost host;
        host.state.Musicname = "/music/song.mp3";
        host.state.TemplateMusicLength = "02:10";
        host.musicLabel = "03:25";
        Recorder rec;
        JobFunctions fns = rec.functions();
        frmprograss f(host, fns, JobAction::Music);
        rec.window = &f;
        f.showModal();
        // Replacement works on the current preview movie, not on ComPilename. The music path was
        // never created here, yet replacement still runs.
        EXPECT_EQ(rec.calls["ReplaceSwfMusic"], 1);
        EXPECT_EQ(rec.args["ReplaceSwfMusic"], "/album/preview.swf|/music/song.mp3");
        EXPECT_EQ(host.movieWrites, (std::vector<std::string>{"STOP", "/album/preview.swf"}));
        // The label is the new music's length from ReadMusicLenngth, then " / ", then the
        // template's length.
        EXPECT_EQ(host.musicLabel, "03:25 of /music/song.mp3 / 02:10");
        EXPECT_EQ(host.previewCalls, (std::vector<std::string>{"stop", "play"}));
        EXPECT_TRUE(host.failures.empty());
        ASSERT_TRUE(f.result().has_value());
        EXPECT_TRUE(f.result()->done());
    }
}

// The lengths beside the preview name the music the movie carries: a music step that failed or
// was cancelled leaves them as they were, in both jobs that run one.
TEST(Dispatcher, MusicLengthsChangeOnlyWithMusicThatWentIn) {
    const std::string music = tempFile("lengths.mp3");
    struct Case {
        JobAction job;
        JobResult step;
        bool changes;
    } cases[] = {
        {JobAction::Compile, JobResult::ok(), true},
        {JobAction::Compile, JobResult::failed("encoder missing"), false},
        {JobAction::Compile, JobResult::cancelled(), false},
        {JobAction::Music, JobResult::ok(), true},
        {JobAction::Music, JobResult::failed("encoder missing"), false},
        {JobAction::Music, JobResult::cancelled(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(jobName(c.job)) + " " + std::to_string(int(c.step.status)));
        FakeHost host;
        host.state.ComPilename = "/out/album.swf";
        host.state.Musicname = music;
        host.state.TemplateMusicLength = "02:10";
        host.musicLabel = "01:00 / 02:10";
        Recorder rec;
        rec.trimResult = rec.compileResult = true;
        rec.musicResult = c.step;
        JobFunctions fns = rec.functions();
        frmprograss f(host, fns, c.job);
        rec.window = &f;
        f.showModal();
        // Every case reaches the music step once; only that step's outcome varies.
        EXPECT_EQ(rec.calls["ReplaceSwfMusic"], 1);
        EXPECT_EQ(host.musicLabel,
                  c.changes ? QString::fromStdString("03:25 of " + music + " / 02:10") : QString("01:00 / 02:10"));
        EXPECT_EQ(host.failures, c.step.status == JobResult::Status::Failed
                                     ? std::vector<std::string>{"encoder missing"}
                                     : std::vector<std::string>{});
    }
    std::filesystem::remove(music);
}

TEST(ProgressBar, TimerStepsOnePointPerTickToItsTarget) {
    FakeHost host;
    JobFunctions none;
    // An empty action runs nothing, so the bar can be driven by hand.
    frmprograss f(host, none, {});
    EXPECT_EQ(f.Timer1.interval(), 200);
    EXPECT_FALSE(f.Timer1.isActive());
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_EQ(f.ProgressBar1->text(), "0%");
    // A target above the current value starts the timer.
    f.setBarTarget(100);
    EXPECT_TRUE(f.Timer1.isActive());
    int ticks = 0;
    while (f.Timer1.isActive() && ticks < 1000) {
        f.Timer1_Timer();
        ++ticks;
    }
    EXPECT_EQ(f.barValue(), 100);
    EXPECT_EQ(ticks, 101) << "100 steps, then the tick that finds the target switches the timer off";
    EXPECT_EQ(f.ProgressBar1->text(), "100%");

    // A bar above the target stays where it is; the target survives into the next window.
    f.setBarTarget(5);
    frmprograss g(host, none, {});
    // The target is kept by the host, so a second window sees 5.
    EXPECT_EQ(host.barTarget(), 5);
    g.setBarValue(50);
    g.Timer1.start();
    // The value 50 is above the target 5, so the tick leaves it and stops the timer.
    g.Timer1_Timer();
    EXPECT_EQ(g.barValue(), 50);
    EXPECT_FALSE(g.Timer1.isActive());
    g.setBarValue(250);
    EXPECT_EQ(g.barValue(), 100) << "values are held in the bar's range";
}

TEST(Cancel, HidesAtOnceAndWaitsForTheJobToReturn) {
    FakeHost host;
    JobFunctions fns;
    bool hiddenAfterTick = false, runningAfterCancel = false, secondActivationRan = false;
    int calls = 0, pumps = 0;
    frmprograss* self = nullptr;
    // The checks run inside the job, because showModal returns only after the job does.
    fns[JobAction::SelectPhotos] = [&](JobContext& ctx) {
        ++calls;
        ctx.setBarTarget(100);
        // An activation while the job runs starts nothing.
        QEvent activate(QEvent::WindowActivate);
        // A second activation during the run must not start the job again.
        QCoreApplication::sendEvent(self, &activate);
        secondActivationRan = calls > 1;
        // Clicking Command1 is the cancel; the window hides only at the next bar tick.
        self->Command1->click();
        self->Timer1_Timer();  // the next bar tick sees the cancel
        hiddenAfterTick = !self->isVisible();
        runningAfterCancel = host.jobRunning();
        // stopNow is already true, so the loop body never runs and pumps stays 0.
        while (!ctx.stopNow() && pumps < 100) {
            ctx.pump();
            ++pumps;
        }
        ctx.pump();
        return JobResult::cancelled();
    };
    frmprograss f(host, fns, JobAction::SelectPhotos);
    self = &f;
    EXPECT_FALSE(host.jobRunning());
    f.showModal();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(secondActivationRan);
    EXPECT_TRUE(hiddenAfterTick);
    EXPECT_TRUE(runningAfterCancel) << "the job still holds the program after the window hid";
    EXPECT_EQ(pumps, 0) << "the job sees the cancel at its first check";
    EXPECT_FALSE(host.jobRunning());
    EXPECT_FALSE(f.Timer1.isActive());
    ASSERT_TRUE(f.result().has_value());
    EXPECT_EQ(f.result()->status, JobResult::Status::Cancelled);
}

TEST(Cancel, EscapeOrCloseWhileAJobRunsIsACancel) {
    FakeHost host;
    JobFunctions fns;
    frmprograss* self = nullptr;
    bool visibleAfterEscape = false, stopAfterEscape = false, hiddenAfterClose = false, runningAfterClose = false;
    fns[JobAction::OpenSwf] = [&](JobContext& ctx) {
        // reject() asks the job to stop but leaves the window visible.
        self->reject();  // Escape
        visibleAfterEscape = self->isVisible();
        stopAfterEscape = ctx.stopNow();
        self->close();  // the close button once the job stops: the window goes at once
        hiddenAfterClose = !self->isVisible();
        runningAfterClose = host.jobRunning();
        return JobResult::cancelled();
    };
    frmprograss f(host, fns, JobAction::OpenSwf);
    self = &f;
    f.showModal();
    EXPECT_TRUE(stopAfterEscape);
    EXPECT_TRUE(visibleAfterEscape) << "a cancel leaves the closing to the timers";
    EXPECT_TRUE(hiddenAfterClose);
    EXPECT_TRUE(runningAfterClose) << "the job still returns before the caller goes on";
    EXPECT_FALSE(f.isVisible());
}

TEST(PathHelpers, FileTitleAndFolder) {
    struct Case {
        // GetFileTitle takes its argument by reference and strips a trailing slash from it, as the
        // second case shows.
        std::string in, title, titleArgAfter;
        std::optional<std::string> folder;
    } cases[] = {
        {"/photos/2024/a.jpg", "a.jpg", "/photos/2024/a.jpg", "/photos/2024"},
        {"/photos/2024/", "2024", "/photos/2024", "/photos"},
        {"a.jpg", "a.jpg", "a.jpg", ""},
        {"", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string arg = c.in;
        EXPECT_EQ(frmprograss::GetFileTitle(arg), c.title) << c.in;
        EXPECT_EQ(arg, c.titleArgAfter) << c.in;
        std::string arg2 = c.in;
        EXPECT_EQ(frmprograss::GetFilepath(arg2), c.folder) << c.in;
    }
}
