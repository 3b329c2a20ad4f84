#include "albix/compiler/gui/job_table.h"
#include "albix/compiler/gui/progress_window.h"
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
#include <unistd.h>

using namespace albix::compiler;
using namespace albix::compiler::gui;

namespace {

struct FakeHost : ProgressHost {
    albix::startup::AlbumState state;
    std::string movie = "/album/preview.swf";
    std::vector<std::string> movieWrites;
    std::vector<std::string> previewCalls;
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
    std::string ReadMusicLenngth(const std::string& p) override { return "03:25 of " + p; }
    platform::forms::Skin* skin2() override { return nullptr; }
    std::vector<std::string> failures;
    std::vector<std::string> failureCaptions;
    std::vector<JobResult::Icon> failureIcons;
    void showJobFailure(const JobResult& r) override {
        if (r.status != JobResult::Status::Failed) return;
        failures.push_back(r.message);
        failureCaptions.push_back(r.caption);
        failureIcons.push_back(r.icon);
    }
};

// Counts calls of every job and records the window's texts at the call.
struct Recorder {
    std::map<std::string, int> calls;
    std::map<std::string, std::string> args;
    QString caption, status;
    frmprograss* window = nullptr;
    bool trimResult = false;
    bool compileResult = false;
    JobResult musicResult = JobResult::ok();

    // What each job returns; Done for one not named.
    std::map<std::string, JobResult> results;

    JobResult seen(const std::string& job, const std::string& arg = {}) {
        ++calls[job];
        args[job] = arg;
        caption = window->windowTitle();
        status = window->Label1->text();
        auto r = results.find(job);
        return r == results.end() ? JobResult::ok() : r->second;
    }
    JobFunctions functions() {
        JobFunctions f;
        f.OpenPhotoFiles = [this](JobContext&, const std::string& l) { return seen("OpenPhotoFiles", l); };
        f.OpenPhotoFolder = [this](JobContext&, const std::string& l) { return seen("OpenPhotoFolder", l); };
        f.OpenPhotoList = [this](JobContext&, const std::string& l) { return seen("OpenPhotoList", l); };
        f.MakeDatabase = [this](JobContext&, const std::string& d) { return seen("MakeDatabase", d); };
        f.TrimPhotos = [this](JobContext&) {
            seen("TrimPhotos");
            return trimResult ? JobResult::ok() : JobResult::failed("trim");
        };
        f.CompileMovie = [this](JobContext&, const std::string& out) {
            seen("CompileMovie", out);
            return compileResult ? JobResult::ok() : JobResult::failed("compile");
        };
        f.SelectPhotos = [this](JobContext&) { return seen("SelectPhotos"); };
        f.MakeExe = [this](JobContext&) { return seen("MakeExe"); };
        f.OpenTemplete = [this](JobContext&) { return seen("OpenTemplete"); };
        f.OpenSwf = [this](JobContext&) { return seen("OpenSwf"); };
        f.SaveRotatedPhotos = [this](JobContext&) { return seen("SaveRotatedPhotos"); };
        f.SaveEditedPhoto = [this](JobContext&) { return seen("SaveEditedPhoto"); };
        f.ReplaceSwfMusic = [this](JobContext&, const std::string& m, const std::string& mu) {
            seen("ReplaceSwfMusic", m + "|" + mu);
            return musicResult;
        };
        return f;
    }
};

// Runs `fn` once the window has started its job (or found no job to start).
void whenActivated(frmprograss& f, std::function<void()> fn, int tries = 2000) {
    QTimer::singleShot(0, &f, [&f, fn, tries] {
        if (f.jobRan() || tries == 0) fn();
        else whenActivated(f, fn, tries - 1);
    });
}

std::string tempFile(const std::string& name) {
    const std::filesystem::path p = test_support::freshDir("frmprograss_test") / name;
    std::ofstream(p) << "ID3";
    return p.string();
}

}  // namespace

TEST(JobTable, NamesInDispatchOrder) {
    std::vector<std::string> names;
    for (const JobRow& r : jobTable()) names.emplace_back(r.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"OPEN", "OPENFOLDER", "OPENPHOTOLIST", "MAKEDB", "COMPILE", "TRIM", "SELECT",
                                        "MAKEEXE", "OPENTEMPLETE", "OPENSWF", "ROTATE", "EDITSAVE", "SEEK", "MUSIC"}));
    EXPECT_EQ(findJob("open"), nullptr) << "letter case counts";
    EXPECT_EQ(findJob("OPEN "), nullptr);
}

// Call sites name a job by its action; each action leads to the one row that runs it.
TEST(JobTable, EachActionNamesItsRow) {
    for (const JobRow& r : jobTable()) {
        EXPECT_EQ(jobName(r.action), r.name);
        EXPECT_EQ(findJob(jobName(r.action)), &r);
    }
}

TEST(Dispatcher, EveryJobShowsItsCaptionAndStatusAndRunsItsProcedure) {
    struct Case {
        const char* name;
        const char* caption;
        const char* status;
        const char* job;       // the procedure called, "" for none
        const char* argument;  // what it was given
    } cases[] = {
        {"OPEN", "读取照片", "正在打开照片,请稍候...", "OpenPhotoFiles", "a\0b"},
        {"OPENFOLDER", "读取照片", "正在打开照片,请稍候...", "OpenPhotoFolder", "a\0b"},
        {"OPENPHOTOLIST", "读取照片", "正在读取图片，请稍候......", "OpenPhotoList", "a\0b"},
        {"MAKEDB", "生成数据文件", "正在生成数据文件,请稍候...", "MakeDatabase", "/t/new.tpe"},
        {"COMPILE", "整理照片", "正在整理照片,请稍候...", "TrimPhotos", ""},
        {"TRIM", "整理照片", "正在整理照片,请稍候...", "TrimPhotos", ""},
        {"SELECT", "选择照片", "正在选择照片,请稍候...", "SelectPhotos", ""},
        {"MAKEEXE", "生成可执行文件", "正在生成可执行文件,请稍候...", "MakeExe", ""},
        {"OPENTEMPLETE", "打开媒体文件", "正在打开媒体文件，请稍候.....", "OpenTemplete", ""},
        {"OPENSWF", "打开媒体文件", "正在打开媒体文件，请稍候.....", "OpenSwf", ""},
        {"ROTATE", "旋转图片保存", "正在保存旋转图片，请稍候......", "SaveRotatedPhotos", ""},
        {"EDITSAVE", "图片保存", "正在保存编辑的图片，请稍候......", "SaveEditedPhoto", ""},
        {"SEEK", "处理音乐", "正在处理音乐，请稍候...", "", ""},
        {"MUSIC", "处理音乐", "正在处理音乐，请稍候...", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.state.PhotoList = std::string("a\0b", 3);
        host.state.Dbname = "/t/new.tpe";
        Recorder rec;
        JobFunctions fns = rec.functions();
        frmprograss f(host, fns, c.name);
        rec.window = &f;
        f.showModal();
        EXPECT_TRUE(f.jobRan());
        EXPECT_FALSE(f.isVisible()) << "the window closes after its job";
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(f.Label1->text(), QString::fromUtf8(c.status));
        int total = 0;
        for (auto& [job, n] : rec.calls) total += n;
        if (*c.job) {
            EXPECT_EQ(total, 1);
            EXPECT_EQ(rec.calls[c.job], 1);
            EXPECT_EQ(rec.caption, QString::fromUtf8(c.caption)) << "texts are set before the job runs";
            EXPECT_EQ(rec.status, QString::fromUtf8(c.status));
            std::string want =
                std::string(c.name).rfind("OPEN", 0) == 0 && std::string(c.job).rfind("OpenPhoto", 0) == 0
                    ? std::string("a\0b", 3)
                    : std::string(c.argument);
            EXPECT_EQ(rec.args[c.job], want);
        } else {
            EXPECT_EQ(total, 0);
        }
    }
}

// Every job hands back how it ended: the window keeps that outcome for its caller and shows a
// failure once, through its host. A job missing from the table has failed, with no message.
TEST(Dispatcher, EveryJobHandsBackHowItEnded) {
    const std::pair<const char*, const char*> jobs[] = {
        {"OPEN", "OpenPhotoFiles"},
        {"OPENFOLDER", "OpenPhotoFolder"},
        {"OPENPHOTOLIST", "OpenPhotoList"},
        {"MAKEDB", "MakeDatabase"},
        {"TRIM", "TrimPhotos"},
        {"SELECT", "SelectPhotos"},
        {"MAKEEXE", "MakeExe"},
        {"OPENTEMPLETE", "OpenTemplete"},
        {"OPENSWF", "OpenSwf"},
        {"ROTATE", "SaveRotatedPhotos"},
        {"EDITSAVE", "SaveEditedPhoto"},
    };
    const JobResult outcomes[] = {
        JobResult::ok(),
        JobResult::failed("the disk is full").shownWith(JobResult::Icon::Information, "ERROR"),
        JobResult::cancelled(),
        JobResult::nothing(),
    };
    for (const auto& [name, job] : jobs) {
        for (const JobResult& outcome : outcomes) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(int(outcome.status)));
            FakeHost host;
            Recorder rec;
            rec.results[job] = outcome;
            JobFunctions fns = rec.functions();
            if (std::string(job) == "TrimPhotos") {
                fns.TrimPhotos = [&rec](JobContext&) { return rec.seen("TrimPhotos"); };
            }
            frmprograss f(host, fns, name);
            rec.window = &f;
            f.showModal();
            EXPECT_EQ(rec.calls[job], 1);
            ASSERT_TRUE(f.result().has_value());
            EXPECT_EQ(f.result()->status, outcome.status);
            EXPECT_EQ(f.result()->message, outcome.message);
            const bool failed = outcome.status == JobResult::Status::Failed;
            EXPECT_EQ(host.failures, failed ? std::vector<std::string>{outcome.message} : std::vector<std::string>{});
            EXPECT_EQ(host.failureCaptions, failed ? std::vector<std::string>{"ERROR"} : std::vector<std::string>{});
            EXPECT_EQ(host.failureIcons, failed ? std::vector<JobResult::Icon>{JobResult::Icon::Information}
                                                : std::vector<JobResult::Icon>{});
        }
        SCOPED_TRACE(std::string(name) + " missing");
        FakeHost host;
        JobFunctions none;
        frmprograss f(host, none, name);
        f.showModal();
        ASSERT_TRUE(f.result().has_value());
        EXPECT_EQ(f.result()->status, JobResult::Status::Failed);
        EXPECT_EQ(host.failures, std::vector<std::string>{""}) << "a failure without a message: no box";
    }
    // A name that runs nothing has no outcome.
    FakeHost host;
    Recorder rec;
    JobFunctions fns = rec.functions();
    frmprograss f(host, fns, "SEEK");
    rec.window = &f;
    f.showModal();
    EXPECT_FALSE(f.result().has_value());
}

TEST(Dispatcher, UnknownOrMiscasedNameWaitsForCancel) {
    for (const char* name : {"open", "Music", "NOSUCHJOB", ""}) {
        SCOPED_TRACE(name);
        FakeHost host;
        Recorder rec;
        JobFunctions fns = rec.functions();
        frmprograss f(host, fns, name);
        rec.window = &f;
        bool wasOpen = false, timerArmed = false;
        whenActivated(f, [&] {
            wasOpen = f.isVisible();
            f.Command1->click();
            timerArmed = f.Timer2.isActive() && f.Timer2.interval() == 2000;
            f.Timer2_Timer();  // the tick two seconds after the cancel
        });
        f.showModal();
        EXPECT_TRUE(wasOpen);
        EXPECT_TRUE(timerArmed);
        EXPECT_TRUE(f.StopNow);
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(rec.calls.empty());
        EXPECT_EQ(f.Command1->text(), QString::fromUtf8("取消"));
    }
}

TEST(Dispatcher, CompileSequence) {
    const std::string music = tempFile("music.mp3");
    struct Case {
        const char* what;
        bool trim, compile;
        std::string templateLength, musicname;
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
        frmprograss f(host, fns, "COMPILE");
        rec.window = &f;
        f.showModal();
        EXPECT_EQ(rec.calls["TrimPhotos"], 1);
        EXPECT_EQ(rec.calls["CompileMovie"], c.compiles ? 1 : 0);
        if (c.compiles) {
            EXPECT_EQ(rec.args["CompileMovie"], "/out/album.swf");
        }
        EXPECT_EQ(rec.calls["ReplaceSwfMusic"], c.replaces ? 1 : 0);
        if (c.replaces) {
            EXPECT_EQ(rec.args["ReplaceSwfMusic"], "/out/album.swf|" + music);
            EXPECT_EQ(rec.status, QString::fromUtf8("正在处理音乐，请稍候..."));
            EXPECT_EQ(rec.caption, QString::fromUtf8("生成相册"));
        }
        if (c.reloads) {
            EXPECT_EQ(host.movieWrites, (std::vector<std::string>{"STOP", "/out/album.swf"}));
        } else {
            EXPECT_TRUE(host.movieWrites.empty());
        }
        // One outcome comes back, and the failure that ended the job was shown once.
        ASSERT_TRUE(f.result().has_value());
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
        frmprograss f(host, fns, "MUSIC");
        rec.window = &f;
        f.showModal();
        EXPECT_TRUE(rec.calls.empty()) << "no replacement while the label reads 00:00";
        EXPECT_TRUE(host.movieWrites.empty());
        EXPECT_EQ(host.previewCalls, (std::vector<std::string>{"stop", "play"}));
        EXPECT_EQ(host.musicLabel, "00:00");
        // The user is told why the movie kept its sound, in the window's language.
        EXPECT_EQ(host.failures,
                  (std::vector<std::string>{
                      "音乐没有放入影片: 这个模板没有音乐长度 (只有 .tpe 模板才有), 影片保留它自己的声音。"}));
        EXPECT_EQ(host.failureCaptions, (std::vector<std::string>{"信息"}));
        EXPECT_EQ(host.failureIcons, (std::vector<JobResult::Icon>{JobResult::Icon::Information}));
        ASSERT_TRUE(f.result().has_value());
        EXPECT_EQ(f.result()->status, JobResult::Status::Failed);
    }
    {
        FakeHost host;
        host.state.Musicname = "/music/song.mp3";
        host.state.TemplateMusicLength = "02:10";
        host.musicLabel = "03:25";
        Recorder rec;
        JobFunctions fns = rec.functions();
        frmprograss f(host, fns, "MUSIC");
        rec.window = &f;
        f.showModal();
        EXPECT_EQ(rec.calls["ReplaceSwfMusic"], 1);
        EXPECT_EQ(rec.args["ReplaceSwfMusic"], "/album/preview.swf|/music/song.mp3");
        EXPECT_EQ(host.movieWrites, (std::vector<std::string>{"STOP", "/album/preview.swf"}));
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
        const char* job;
        JobResult step;
        bool changes;
    } cases[] = {
        {"COMPILE", JobResult::ok(), true},
        {"COMPILE", JobResult::failed("encoder missing"), false},
        {"COMPILE", JobResult::cancelled(), false},
        {"MUSIC", JobResult::ok(), true},
        {"MUSIC", JobResult::failed("encoder missing"), false},
        {"MUSIC", JobResult::cancelled(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.job) + " " + std::to_string(int(c.step.status)));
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
    frmprograss f(host, none, {});
    EXPECT_EQ(f.Timer1.interval(), 200);
    EXPECT_FALSE(f.Timer1.isActive());
    EXPECT_EQ(f.ProgressBar1->value(), 0);
    EXPECT_EQ(f.ProgressBar1->text(), "0%");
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
    EXPECT_EQ(host.barTarget(), 5);
    g.setBarValue(50);
    g.Timer1.start();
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
    fns.SelectPhotos = [&](JobContext& ctx) {
        ++calls;
        ctx.setBarTarget(100);
        // An activation while the job runs starts nothing.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(self, &activate);
        secondActivationRan = calls > 1;
        self->Command1->click();
        self->Timer1_Timer();  // the next bar tick sees the cancel
        hiddenAfterTick = !self->isVisible();
        runningAfterCancel = host.jobRunning();
        while (!ctx.stopNow() && pumps < 100) {
            ctx.pump();
            ++pumps;
        }
        ctx.pump();
        return JobResult::cancelled();
    };
    frmprograss f(host, fns, "SELECT");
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
    fns.OpenSwf = [&](JobContext& ctx) {
        self->reject();  // Escape
        visibleAfterEscape = self->isVisible();
        stopAfterEscape = ctx.stopNow();
        self->close();  // the close button once the job stops: the window goes at once
        hiddenAfterClose = !self->isVisible();
        runningAfterClose = host.jobRunning();
        return JobResult::cancelled();
    };
    frmprograss f(host, fns, "OPENSWF");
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
