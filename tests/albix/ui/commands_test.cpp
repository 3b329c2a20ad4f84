// The main window's commands, the template and music dialogs and the preview buttons, driven
// through the real widgets; file dialogs are answered through the dialog layer's seam.
// Before any Qt header: the template maker has a member named like a Qt keyword macro.
#include "tools/make-template/template_maker.h"

#include "albix/compiler/gui/progress_window.h"
#include "albix/compiler/music_length.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/main_window.h"
#include "albix/ui/music_dialog.h"
#include "albix/ui/photo_editor.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/template_dialog.h"
#include "platform/forms/hold_stepper.h"
#include "tests/support/swf/mp3_builder.h"
#include "tests/support/swfbuild/swfbuild.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace albix::ui;
using albix::compiler::JobContext;
using albix::compiler::JobResult;
using albix::startup::gui::ResText;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A movie control that counts frames as the player reports them.
class FakePreview : public QWidget, public PreviewControl {
public:
    std::string movie;
    int frame = 1, total = 100;
    bool playing = false;
    std::vector<std::string> calls;
    std::string Movie() const override { return movie; }
    void setMovie(const std::string& p) override { movie = p; }
    void Play() override {
        playing = true;
        calls.push_back("Play");
    }
    void Stop() override {
        playing = false;
        calls.push_back("Stop");
    }
    int FrameNum() const override { return frame; }
    void setFrameNum(int f) override {
        frame = f;
        calls.push_back("FrameNum=" + std::to_string(f));
    }
    int CurrentFrame() const override { return frame; }
    int TotalFrames() const override { return total; }
    bool Playing() const override { return playing; }
    QWidget* widget() override { return this; }
};

class FakePlayer : public MusicPlayer {
public:
    QString file;
    bool isPlaying = false;
    qint64 position = 0, duration = 0;
    std::vector<std::string>* log;
    explicit FakePlayer(std::vector<std::string>* l) : log(l) {}
    void setFileName(const QString& p) override {
        file = p;
        isPlaying = !p.isEmpty();
        position = 0;
        log->push_back("file=" + p.toStdString());
    }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return file.isEmpty() ? 0 : duration; }
    void setPositionMs(qint64 ms) override {
        position = ms;
        log->push_back("seek=" + std::to_string(ms));
    }
    QString fileName() const override { return file; }
    void play() override {
        isPlaying = true;
        log->push_back("play");
    }
    void stop() override {
        isPlaying = false;
        log->push_back("stop");
    }
    bool playing() const override { return isPlaying; }
};

void writeMp3(const fs::path& p, int frames) {
    auto data = support::swf::syntheticFrames({support::swf::kMpeg1, 9, 0, false, support::swf::kMono}, frames);
    ASSERT_TRUE(swfbuild::writeBytes(p.string(), data));
}

class CommandsTest : public ::testing::Test {
protected:
    // Each test gets its own folder with app and work subfolders and an album state pointing into
    // them. It also gets a job table whose entries only record their name in ran_. Nothing is
    // built until window() is first called, so a test can write list files, templates and flags
    // before the window reads them.
    void SetUp() override {
        // The folder is named after the running test, so no two tests read or write each other's
        // lists or templates.
        dir_ = test_support::freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "app");
        fs::create_directories(dir_ / "work");
        state_.AppFolder = (dir_ / "app").string();
        state_.ListFolder = state_.AppFolder;  // the user's own lists, read and written here
        // The work folder ends in a slash because paths such as WorkFolder + "TmpMov.tmp" are
        // joined by plain concatenation.
        state_.WorkFolder = (dir_ / "work").string() + "/";
        state_.MovieCopyName = (dir_ / "work" / "copy.tmp").string();
        state_.DataKey = "Tq7Lm2Xr9";
        // The jobs are filled before any window exists. Each lambda captures this, so flags such
        // as trimOk_, compileOk_ and cancelCompile_ still steer the jobs after window() has copied
        // the table.
        auto& f = jobs_;
        using albix::compiler::gui::JobAction;
        // The job copies state_.PhotoList at the moment it runs, so a test sees what the
        // read-photo command stored before starting it, even if the list changes later.
        f[JobAction::OpenPhotoFiles] = [this](JobContext&) {
            ran_.push_back("OPEN");
            photoList_ = state_.PhotoList;
            return JobResult::ok();
        };
        f[JobAction::TrimPhotos] = [this](JobContext&) {
            ran_.push_back("TRIM");
            return trimOk_ ? JobResult::ok() : JobResult::failed({});
        };
        f.CompileMovie = [this](JobContext& ctx, const std::string&) {
            ran_.push_back("COMPILE");
            // A cancel while the movie is finished: the movie is made but not taken.
            if (cancelCompile_) dynamic_cast<albix::compiler::gui::frmprograss&>(ctx).Command1_Click();
            return compileOk_ ? JobResult::ok() : JobResult::failed({});
        };
        f[JobAction::SelectPhotos] = [this](JobContext&) { return ran("SELECT"); };
        f[JobAction::MakeExe] = [this](JobContext&) { return ran("MAKEEXE"); };
        f[JobAction::SaveRotatedPhotos] = [this](JobContext&) { return ran("ROTATE"); };
        f[JobAction::SaveEditedPhoto] = [this](JobContext&) { return ran("EDITSAVE"); };
        // Both paths are logged so the music test can check which movie was handed which song.
        f.ReplaceSwfMusic = [this](JobContext&, const std::string& movie, const std::string& music) {
            ran_.push_back("MUSIC " + movie + " " + music);
            return JobResult::ok();
        };
    }
    // The window is destroyed first because the message sink and other callbacks it holds capture
    // this fixture.
    void TearDown() override { window_.reset(); }
    // The window is built on the first call only. The order is: Form_Load, then a message sink
    // that records text, caption and icon instead of showing a box, then a loader that gives every
    // photo a fixed 10x10 thumbnail so no image is decoded, then the job table, then show.
    Frmmain& window() {
        if (!window_) {
            window_ = std::make_unique<Frmmain>(state_);
            window_->Form_Load();
            window_->setMessageSink([this](const QString& caption, const QString& text, MessageIcon icon) {
                messages_.push_back(text);
                boxes_.push_back({caption, icon});
            });
            window_->setThumbnailLoader([](const std::string&, int, int) {
                return Thumbnail{QPixmap(10, 10), "10x10"};
            });
            window_->jobs() = jobs_;
            // The wiring runs on the window's own copy of the table after the assignment above.
            // Doing it in the other order would let the assignment overwrite the wired jobs.
            window_->commands().wireOpenJobs(window_->jobs(), 64u << 20);
            window_->show();
        }
        return *window_;
    }
    // The template kind comes from the extension (.tpe, .dma, .mfd), and each string in sizes
    // becomes one photo slot. EXPECT_TRUE rather than ASSERT lets the path come back even when
    // writing fails, so the caller's own checks report the rest.
    fs::path makeTemplate(const std::string& name, std::vector<std::string> sizes, std::string music = "03:25",
                          std::string label7 = "Demo", bool compressedMovie = false) {
        fs::path p = dir_ / name;
        make_template::TemplateTexts texts{state_.DataKey, std::string("Kz4Pw8Nv1"), music, label7};
        auto movie = make_template::placeholderMovie(sizes);
        if (compressedMovie) movie.movie[0] = 'Z';  // the uncut movie is refused, its preview is fine
        std::string error;
        EXPECT_TRUE(make_template::writeTemplate(p, *make_template::kindOfPath(p), movie, texts, &error)) << error;
        return p;
    }
    // Answers the next open or save dialog with these paths (none: cancel).
    void answer(CommonDialog& d, QStringList paths) {
        // The paths are captured by value. Every ask until the next answer() returns the same list
        // and appends the dialog's title, filter, default extension, flags and open-or-save to
        // asked_.
        d.answer = [this, paths](const CommonDialog& dlg, bool save) {
            asked_.push_back({dlg.DialogTitle, dlg.Filter, dlg.DefaultExt, dlg.Flags, save});
            return paths;
        };
    }
    void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Used by the jobs that only need to be seen running: it logs the name and reports success.
    JobResult ran(const std::string& job) {
        ran_.push_back(job);
        return JobResult::ok();
    }
    // Runs `then` once the modal dialog `d` shows.
    static void whenShown(QWidget* d, std::function<void()> then) {
        // Only the pending timer holds the poll, so it is freed once `then` has run.
        auto tick = std::make_shared<std::function<void()>>();
        // The lambda holds only a weak pointer to itself, so the shared pointer is owned solely by
        // whichever timer is pending and is freed once no timer re-arms it.
        std::weak_ptr<std::function<void()>> self = tick;
        *tick = [d, then, self] {
            // The dialog is polled every 5 ms until it is visible. The callback then runs inside
            // the dialog's modal loop, while the click that opened it has not yet returned.
            if (d->isVisible()) then();
            else if (auto again = self.lock()) QTimer::singleShot(5, [again] { (*again)(); });
        };
        // The first check waits for the event loop, which runs once the click under test has
        // entered the dialog's modal loop.
        QTimer::singleShot(0, [tick] { (*tick)(); });
        // A failed expectation inside must not leave the modal dialog up for ever.
        QTimer::singleShot(20000, d, [d] { d->hide(); });
    }
    // The click goes to the viewport at the centre of the item's rectangle, so the tree gets a
    // real mouse click; modifiers such as Ctrl extend the selection.
    static void clickItem(QTreeWidget* list, int row, Qt::KeyboardModifiers mods = {}) {
        QTreeWidgetItem* it = list->topLevelItem(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(it).center());
    }

    // One record per file dialog shown, in the order they were asked.
    struct Asked {
        QString title, filter, ext;
        int flags;
        bool save;
    };
    albix::compiler::gui::JobFunctions jobs_;  // the window's table once it exists
    fs::path dir_;
    albix::startup::AlbumState state_;
    std::unique_ptr<Frmmain> window_;
    std::vector<std::string> ran_;
    std::vector<QString> messages_;
    std::vector<std::pair<QString, MessageIcon>> boxes_;  // caption and icon of each message
    std::vector<Asked> asked_;
    std::string photoList_;
    // They make the trim and compile jobs fail, and make the compile job press cancel, so each
    // outcome of the compile command can be reached.
    bool trimOk_ = true, compileOk_ = true, cancelCompile_ = false;
};

}  // namespace

TEST_F(CommandsTest, ReadPhotoPutsOneOrSeveralFilesIntoThePhotoList) {
    Frmmain& w = window();
    // The command is enabled by hand so the click reaches it.
    controlsOf(w).CommandReadPhoto->setEnabled(true);
    answer(w.CommonDialogOpen, {"/p/a/one.jpg"});
    click(controlsOf(w).CommandReadPhoto);
    // One file: the job runs once, the list is the path unchanged, and the several-photos flag
    // stays off.
    ASSERT_EQ(ran_, std::vector<std::string>{"OPEN"});
    EXPECT_EQ(photoList_, "/p/a/one.jpg");
    EXPECT_FALSE(state_.MuiltPhoto);
    EXPECT_TRUE(controlsOf(w).CommandSelect->isEnabled());
    EXPECT_TRUE(controlsOf(w).CommandTrim->isEnabled());
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].title, ResText(221));
    EXPECT_EQ(asked_[0].filter, "jpg file (*.jpg)|*.jpg");
    EXPECT_EQ(asked_[0].flags, 0x281A00);
    EXPECT_FALSE(asked_[0].save);

    answer(w.CommonDialogOpen, {"/p/a/one.jpg", "/p/a/Two.JPG", "/p/a/three.jpeg"});
    click(controlsOf(w).CommandReadPhoto);
    // Several files are stored as the folder, then each file name, all separated by NUL bytes. The
    // pieces are joined with '\0' characters because a string literal would end at the first NUL.
    // The names keep their case, as in Two.JPG.
    EXPECT_EQ(photoList_, std::string("/p/a") + '\0' + "one.jpg" + '\0' + "Two.JPG" + '\0' + "three.jpeg");
    EXPECT_TRUE(state_.MuiltPhoto);

    // Cancelled: the list is emptied, no job, the commands stay as they were.
    controlsOf(w).CommandSelect->setEnabled(false);
    controlsOf(w).CommandTrim->setEnabled(false);
    ran_.clear();
    answer(w.CommonDialogOpen, {});
    click(controlsOf(w).CommandReadPhoto);
    EXPECT_TRUE(ran_.empty());
    // The command records its kind before asking, so a cancel still leaves "OPEN" as the progress
    // type.
    EXPECT_EQ(w.PrograssStype, "OPEN");
    EXPECT_TRUE(state_.PhotoList.empty());
    EXPECT_FALSE(state_.MuiltPhoto);
    EXPECT_FALSE(controlsOf(w).CommandSelect->isEnabled());
    EXPECT_FALSE(controlsOf(w).CommandTrim->isEnabled());
}

TEST_F(CommandsTest, CancelledDialogsStartNothingAndChangeNothing) {
    Frmmain& w = window();
    for (QPushButton* b : {controlsOf(w).CommandMake, controlsOf(w).CommandEXE}) b->setEnabled(true);
    state_.MoiveName = "/m/old.swf";
    state_.ComPilename = "/m/old-out.swf";
    state_.MExeName = "/m/old.exe";
    state_.Dbname = "/t/open.tpe";
    answer(w.CommonDialogOpen, {});
    answer(w.CommonDialogSave, {});
    // The clicks open the movie, the make dialog and the exe dialog in that order, so asked_[0],
    // [1] and [2] hold their settings.
    for (QPushButton* b : {controlsOf(w).Command5, controlsOf(w).CommandMake, controlsOf(w).CommandEXE}) click(b);
    EXPECT_TRUE(ran_.empty());
    EXPECT_EQ(asked_.size(), 3u);
    EXPECT_EQ(state_.MoiveName, "/m/old.swf");
    EXPECT_EQ(state_.ComPilename, "/m/old-out.swf");
    EXPECT_EQ(state_.MExeName, "/m/old.exe");
    EXPECT_EQ(state_.Dbname, "/t/open.tpe");
    // What each dialog was set up with.
    EXPECT_EQ(asked_[0].filter, "Swf file (*.Swf)|*.Swf");
    EXPECT_EQ(asked_[0].title, controlsOf(w).Command5->text());
    EXPECT_EQ(asked_[0].flags, 2048);
    EXPECT_EQ(asked_[1].title, ResText(213));
    EXPECT_EQ(asked_[1].ext, ".Swf");
    EXPECT_EQ(asked_[1].flags, 2);
    EXPECT_TRUE(asked_[1].save);
    EXPECT_EQ(asked_[2].filter, "Exe file (*.exe)|*.exe");
    EXPECT_EQ(asked_[2].title, ResText(231));
}

// The compile command after each outcome of the job.
TEST_F(CommandsTest, CompileOutcomeDecidesTheExportCommands) {
    Frmmain& w = window();
    // Only the first case, where trim and compile succeed and nothing is cancelled, turns on the
    // EXE and AVI commands and moves the movie name to the output.
    struct Case {
        bool trim, compile, cancel;
        bool exportsOn;
    } cases[] = {
        {true, true, false, true},
        {false, true, false, false},
        {true, false, false, false},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
        trimOk_ = c.trim;
        compileOk_ = c.compile;
        cancelCompile_ = c.cancel;
        state_.MoiveName = "/m/template-preview.swf";
        controlsOf(w).CommandEXE->setEnabled(false);
        controlsOf(w).CommandAvi->setEnabled(false);
        controlsOf(w).CommandMake->setEnabled(true);
        // The chosen output is kept as the compile name in every case. The movie name moves to it
        // only when the compile is taken.
        const std::string out = (dir_ / "album.swf").string();
        answer(w.CommonDialogSave, {QString::fromStdString(out)});
        click(controlsOf(w).CommandMake);
        EXPECT_EQ(state_.ComPilename, out);
        EXPECT_EQ(state_.MoiveName, c.exportsOn ? out : "/m/template-preview.swf") << c.trim << c.compile << c.cancel;
        EXPECT_EQ(controlsOf(w).CommandEXE->isEnabled(), c.exportsOn);
        EXPECT_EQ(controlsOf(w).CommandAvi->isEnabled(), c.exportsOn);
    }
}

TEST_F(CommandsTest, ExeSelectTrimStartTheirJobs) {
    Frmmain& w = window();
    for (QPushButton* b : {controlsOf(w).CommandEXE, controlsOf(w).CommandSelect, controlsOf(w).CommandTrim})
        b->setEnabled(true);
    // Only the EXE command asks for a file. Select and trim start their jobs at once, so the log
    // follows the click order.
    answer(w.CommonDialogSave, {"/out/album.exe"});
    click(controlsOf(w).CommandEXE);
    click(controlsOf(w).CommandSelect);
    click(controlsOf(w).CommandTrim);
    EXPECT_EQ(ran_, (std::vector<std::string>{"MAKEEXE", "SELECT", "TRIM"}));
    EXPECT_EQ(state_.MExeName, "/out/album.exe");
}

TEST_F(CommandsTest, RotateAndEditSaveNeedSomethingToSave) {
    Frmmain& w = window();
    // With no selected entry and no edit steps, neither the rotate save nor the edit save starts a
    // job.
    click(controlsOf(w).Command6);
    controlsOf(w).Frameedit->show();
    click(controlsOf(w).Command8);
    EXPECT_TRUE(ran_.empty());
    w.photoLists().addSelectEntry("/p/1.jpg");
    click(controlsOf(w).Command6);
    // The save writes the entry that is open in the editor.
    w.photoEditor().OpenPhotoEditor(1);
    // One rotate step gives the editor something to save.
    w.model().editSteps().add("ROTATE,90");
    click(controlsOf(w).Command8);
    EXPECT_EQ(ran_, (std::vector<std::string>{"ROTATE", "EDITSAVE"}));
}

// One command at a time: commands pressed while another command's file dialog is up start
// nothing, the rotate save among them; once that command has ended they work again.
TEST_F(CommandsTest, CommandsPressedWhileAnotherCommandsDialogIsUpStartNothing) {
    Frmmain& w = window();
    w.photoLists().addSelectEntry("/p/1.jpg");
    MainControls& c = controlsOf(w);
    for (QPushButton* b : {c.Command6, c.CommandSelect, c.CommandTrim, c.CommandEXE, c.CommandMake})
        b->setEnabled(true);
    // The guard makes the nested clicks happen only on the first ask, when Make's save dialog is
    // the one pending.
    bool pressed = false;
    // It starts non-empty, so a dialog that is never asked fails the empty check below and front()
    // prints why.
    std::vector<std::string> ranDuringDialog{"not asked"};
    w.CommonDialogSave.answer = [&](const CommonDialog&, bool) {
        if (!pressed) {
            pressed = true;
            // These clicks happen inside the answer callback, that is, while the make command's
            // file dialog is still up.
            for (QPushButton* b : {c.Command6, c.CommandSelect, c.CommandTrim, c.CommandEXE}) click(b);
            ranDuringDialog = ran_;
        }
        return QStringList{QString::fromStdString((dir_ / "album.swf").string())};
    };
    click(c.CommandMake);
    EXPECT_TRUE(ranDuringDialog.empty()) << ranDuringDialog.front();
    // The make command itself still finishes and compiles once after its dialog is answered.
    EXPECT_EQ(std::count(ran_.begin(), ran_.end(), "COMPILE"), 1);
    EXPECT_EQ(std::count(ran_.begin(), ran_.end(), "ROTATE"), 0);
    ran_.clear();
    // Once the make command has ended, the rotate save starts its job again.
    click(c.Command6);
    EXPECT_EQ(ran_, (std::vector<std::string>{"ROTATE"}));
}

TEST_F(CommandsTest, ClearEmptiesTheSelectedListAndAppliesTheCounterWhileATemplateIsOpen) {
    Frmmain& w = window();
    w.photoLists().addSelectEntry("/p/1.jpg");
    w.photoLists().addSelectEntry("/p/2.jpg");
    controlsOf(w).LabelInfS->setText("2/0");
    controlsOf(w).CommandEXE->setEnabled(true);
    click(controlsOf(w).Command2);
    // No slot count has been set yet, so clearing leaves the counter text and the EXE command as
    // they were.
    EXPECT_EQ(w.selectedCount(), 0);
    EXPECT_EQ(controlsOf(w).LabelInfS->text(), "2/0") << "no template: the counter stays";
    EXPECT_TRUE(controlsOf(w).CommandEXE->isEnabled());

    // With five slots, six selected entries are cleared to "0/5" in black, and make, EXE and AVI
    // are turned off.
    state_.PictureCount = 5;
    for (int i = 0; i < 6; ++i) w.photoLists().addSelectEntry("/p/x.jpg");
    for (QPushButton* b : {controlsOf(w).CommandMake, controlsOf(w).CommandEXE, controlsOf(w).CommandAvi})
        b->setEnabled(true);
    click(controlsOf(w).Command2);
    EXPECT_EQ(w.selectedCount(), 0);
    EXPECT_EQ(controlsOf(w).LabelInfS->text(), "0/5");
    EXPECT_TRUE(controlsOf(w).LabelInfS->styleSheet().contains("#000000"));
    for (QPushButton* b : {controlsOf(w).CommandMake, controlsOf(w).CommandEXE, controlsOf(w).CommandAvi})
        EXPECT_FALSE(b->isEnabled());
}

TEST_F(CommandsTest, OpenSwfShowsTheMovieOrKeepsTheAlbum) {
    Frmmain& w = window();
    auto* preview = new FakePreview;
    w.setPreview(preview);
    // A movie of one shown frame, which the open command takes as a movie.
    swfbuild::MovieBuilder sw;
    sw.showFrame();
    sw.end();
    const fs::path movie = dir_ / "film.SWF";
    ASSERT_TRUE(swfbuild::writeBytes(movie.string(), sw.bytes()));
    state_.Dbname = "/t/open.tpe";
    controlsOf(w).CommandMusic->setEnabled(true);
    answer(w.CommonDialogOpen, {QString::fromStdString(movie.string())});
    click(controlsOf(w).Command5);
    EXPECT_EQ(preview->movie, movie.string());
    EXPECT_EQ(state_.MoiveName, movie.string());
    EXPECT_EQ(state_.ShowName, "film.SWF");
    // Opening a movie drops the open template's name and turns off the music command.
    EXPECT_EQ(state_.Dbname, "");
    EXPECT_TRUE(controlsOf(w).CommandPlay->isEnabled());
    EXPECT_TRUE(controlsOf(w).CommandEXE->isEnabled());
    EXPECT_FALSE(controlsOf(w).CommandMusic->isEnabled());

    // Not a movie: a message, and the album and preview as they were.
    const fs::path bad = dir_ / "notes.swf";
    // The .swf extension alone is not enough: plain text is refused with one message.
    std::ofstream(bad) << "plain text";
    state_.Dbname = "/t/open.tpe";
    controlsOf(w).CommandMusic->setEnabled(true);
    answer(w.CommonDialogOpen, {QString::fromStdString(bad.string())});
    click(controlsOf(w).Command5);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(state_.MoiveName, movie.string());
    EXPECT_EQ(state_.Dbname, "/t/open.tpe");
    EXPECT_EQ(preview->movie, movie.string());
    EXPECT_TRUE(controlsOf(w).CommandMusic->isEnabled());
}

// The template dialog: choose, add (with duplicates), remove with the question, Delete key.
TEST_F(CommandsTest, TemplateDialogOpensTheChosenTemplate) {
    const fs::path a = makeTemplate("Wedding.tpe", {"64x48", "48x64", "30x30"});
    const fs::path b = makeTemplate("Trip.dma", {"64x48"});
    {
        // Each list line is a caption, a comma and the template path, ended with CR LF.
        std::ofstream ini(dir_ / "app" / "List.ini", std::ios::binary);
        ini << "Wedding," << a.string() << "\r\n"
            << "Trip," << b.string() << "\r\n";
    }
    Frmmain& w = window();
    auto* preview = new FakePreview;
    w.setPreview(preview);
    w.photoLists().addSelectEntry("/p/1.jpg");
    w.photoLists().addGridEntry("/p/1.jpg");
    frmTemplete& d = w.commands().templeteDialog();

    bool stayedOpen = false;
    whenShown(&d, [&] {
        ASSERT_EQ(d.ListViewTemplete->topLevelItemCount(), 2);
        EXPECT_EQ(d.ListViewTemplete->topLevelItem(0)->text(0), "Wedding");
        // The scroll bar's maximum follows the number of listed templates, two here.
        EXPECT_EQ(d.VScroll1->maximum(), 2);
        d.ListViewTemplete->topLevelItem(0)->setSelected(true);
        click(d.cmdOK);  // no item clicked yet: nothing
        stayedOpen = d.isVisible();
        clickItem(d.ListViewTemplete, 0);
        click(d.cmdOK);
    });
    click(controlsOf(w).CommandTemplete);
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(d.isVisible());
    // Choosing the first item opens Wedding.tpe: its path becomes the selected, shown and data
    // name, and its kind is TPE.
    EXPECT_EQ(state_.SelectName, a.string());
    EXPECT_EQ(state_.ShowName, "Wedding");
    EXPECT_EQ(state_.Dbname, a.string());
    EXPECT_EQ(state_.DataKind, "TPE");
    // The preview plays the template's movie from a work file, not from the template itself.
    EXPECT_EQ(preview->movie, state_.WorkFolder + "TmpMov.tmp");
    // One selected photo of the template's three slots.
    EXPECT_EQ(controlsOf(w).LabelInfS->text(), "1/3");
    EXPECT_EQ(controlsOf(w).LabelMusicLength->text(), "03:25");
    for (QPushButton* c :
         {controlsOf(w).CommandPlay, controlsOf(w).CmdPause, controlsOf(w).CommandStop, controlsOf(w).CmdFF,
          controlsOf(w).CmdRw, controlsOf(w).CommandFull, controlsOf(w).CommandMusic, controlsOf(w).CommandReadPhoto,
          controlsOf(w).CommandSelect, controlsOf(w).CommandTrim})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    // With one photo for three slots, the make, EXE and AVI commands stay off.
    for (QPushButton* c : {controlsOf(w).CommandMake, controlsOf(w).CommandEXE, controlsOf(w).CommandAvi})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    // The clicked flag is reset on close, so the next showing again needs an item clicked before
    // OK acts.
    EXPECT_FALSE(d.ItemClicked);

    // Shown again: OK does nothing until an item is clicked; a double click opens at once.
    bool stillOpen = false;
    whenShown(&d, [&] {
        click(d.cmdOK);
        stillOpen = d.isVisible();
        QTreeWidgetItem* it = d.ListViewTemplete->topLevelItem(1);
        const QPoint at = d.ListViewTemplete->visualItemRect(it).center();
        // A double click's first click counts as the item click.
        QTest::mouseClick(d.ListViewTemplete->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(d.ListViewTemplete->viewport(), Qt::LeftButton, {}, at);
    });
    click(controlsOf(w).CommandTemplete);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(state_.Dbname, b.string());
    EXPECT_EQ(state_.DataKind, "DMA");
    // One photo fills Trip's single slot, so the make command turns on.
    EXPECT_EQ(controlsOf(w).LabelInfS->text(), "1/1");
    EXPECT_TRUE(controlsOf(w).CommandMake->isEnabled());
    EXPECT_EQ(controlsOf(w).LabelMusicLength->text(), "03:25") << "a .dma template keeps the music length";
}

// Templates of many slots as the template maker writes them open in the window with every slot,
// past the slot (16,384) whose resource row no longer fits in 16 bits; the preview is the real one.
TEST_F(CommandsTest, TemplatesOfManySlotsOpenInTheWindow) {
    for (int n : {2000, 20000}) {
        SCOPED_TRACE(n);
        std::vector<std::string> sizes;
        // Slot k gets the size (100 + k % 300) x k: for example k = 1 gives "101x1" and k = 300
        // gives "100x300". Every size differs, so the comparison with CropSize below shows that
        // each slot kept its own size.
        for (int k = 1; k <= n; ++k) sizes.push_back(std::to_string(100 + k % 300) + "x" + std::to_string(k));
        const fs::path t = makeTemplate("many" + std::to_string(n) + ".tpe", sizes);
        // The same window opens both templates, the second replacing the first.
        Frmmain& w = window();
        messages_.clear();
        state_.SelectName = t.string();
        // The job is run directly with SelectName set, skipping the dialog.
        ASSERT_TRUE(w.runJob(albix::compiler::gui::JobAction::OpenTemplete));
        // The streamed text is only built when the check fails, so front() is read only when a
        // message is there.
        ASSERT_TRUE(messages_.empty()) << messages_.front().toStdString();
        EXPECT_EQ(state_.PictureCount, n);
        EXPECT_EQ(state_.CropSize, sizes);
        EXPECT_EQ(state_.Dbname, t.string());
        EXPECT_EQ(controlsOf(w).LabelInfS->text(), QString("0/%1").arg(n));
        EXPECT_EQ(w.moviePreview()->Movie(), state_.WorkFolder + "TmpMov.tmp");
    }
}

// A template read and then refused for its movie leaves the captions of the one that stays open.
TEST_F(CommandsTest, ARefusedTemplateLeavesTheOpenTemplatesCaptions) {
    const fs::path good = makeTemplate("Wedding.tpe", {"64x48"});
    // The refused template brings its own captions, "01:10" and "Refused", so keeping the old ones
    // can be seen.
    const fs::path refused = makeTemplate("Packed.tpe", {"64x48"}, "01:10", "Refused", true);
    Frmmain& w = window();
    state_.SelectName = good.string();
    ASSERT_TRUE(w.runJob(albix::compiler::gui::JobAction::OpenTemplete));
    ASSERT_TRUE(messages_.empty()) << messages_.front().toStdString();
    ASSERT_EQ(controlsOf(w).LabelMusicLength->text(), "03:25");
    ASSERT_EQ(controlsOf(w).Label7->text(), "Demo");
    state_.SelectName = refused.string();
    // The job still returns true; the refusal shows only as a message, and the open template
    // stays.
    ASSERT_TRUE(w.runJob(albix::compiler::gui::JobAction::OpenTemplete));
    ASSERT_EQ(messages_.size(), 1u) << "refused with its reason";
    EXPECT_EQ(state_.Dbname, good.string());
    EXPECT_EQ(state_.TemplateMusicLength, "03:25");
    EXPECT_EQ(controlsOf(w).LabelMusicLength->text(), "03:25");
    EXPECT_EQ(controlsOf(w).Label7->text(), "Demo");
}

TEST_F(CommandsTest, TemplateDialogAddsRemovesAndDeletes) {
    const fs::path a = makeTemplate("Wedding.tpe", {"64x48"});
    const fs::path b = makeTemplate("Trip.dma", {"64x48"});
    // A name holding a comma is listed whole and written back unchanged in its line.
    const fs::path c = makeTemplate("Snow,Day.mfd", {"64x48"});
    const fs::path ini = dir_ / "app" / "List.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "Wedding," << a.string() << "\r\n";
    }
    Frmmain& w = window();
    frmTemplete& d = w.commands().templeteDialog();
    bool yes = false;
    QString question;
    // The question text is kept, and the answer is whatever yes holds at the time of the click.
    d.askYesNo = [&](const QString&, const QString& text) {
        question = text;
        return yes;
    };
    whenShown(&d, [&] {
        // One file already listed: its message alone; nothing written.
        answer(w.CommonDialogOpen, {QString::fromStdString(a.string())});
        std::ofstream(ini, std::ios::binary | std::ios::app) << "";
        const std::string before = slurp(ini);
        click(d.Command3);
        // A single duplicate gets the bare message, with no file name before it, and the list file
        // is left byte for byte as it was.
        EXPECT_EQ(messages_, std::vector<QString>{ResText(239)});
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], std::make_pair(ResText(219), MessageIcon::Information));
        EXPECT_EQ(slurp(ini), before);
        EXPECT_EQ(asked_.back().filter, "All support type|*.tpe;*.dma;*.mfd|*.Tpe|*.Tpe|*.Dma|*.dma|*.Mfd|*.mfd");
        EXPECT_EQ(asked_.back().title, ResText(270));

        // Three at once, one listed: one message naming it, two new items, the file rewritten.
        messages_.clear();
        answer(w.CommonDialogOpen, {QString::fromStdString(a.string()), QString::fromStdString(b.string()),
                                    QString::fromStdString(c.string())});
        click(d.Command3);
        // With several files, the duplicate's file name leads its message, and only the two new
        // ones are appended.
        EXPECT_EQ(messages_, std::vector<QString>{"Wedding.tpe" + ResText(239)});
        EXPECT_EQ(boxes_.back(), std::make_pair(ResText(219), MessageIcon::Information));
        ASSERT_EQ(d.ListViewTemplete->topLevelItemCount(), 3);
        EXPECT_EQ(d.ListViewTemplete->topLevelItem(1)->text(0), "Trip");
        EXPECT_EQ(d.ListViewTemplete->topLevelItem(2)->text(0), "Snow,Day");
        EXPECT_EQ(d.VScroll1->maximum(), 3);
        EXPECT_EQ(slurp(ini),
                  "Wedding," + a.string() + "\r\nTrip," + b.string() + "\r\nSnow,Day," + c.string() + "\r\n");

        // Remove: the question names the item; No keeps it, Yes removes every selected one.
        clickItem(d.ListViewTemplete, 1);
        // Ctrl extends the selection, so both Trip and Snow,Day are selected for the removal.
        clickItem(d.ListViewTemplete, 2, Qt::ControlModifier);
        yes = false;
        click(d.Command4);
        EXPECT_EQ(d.ListViewTemplete->topLevelItemCount(), 3);
        EXPECT_TRUE(question.startsWith(ResText(269)));
        // The question quotes the item it names.
        EXPECT_TRUE(question.contains("'")) << question.toStdString();
        yes = true;
        click(d.Command4);
        ASSERT_EQ(d.ListViewTemplete->topLevelItemCount(), 1);
        EXPECT_EQ(slurp(ini), "Wedding," + a.string() + "\r\n");

        // Delete key: gone from the list for this run, the file keeps it.
        clickItem(d.ListViewTemplete, 0);
        // The Delete key removes the item from the list but does not write the list file.
        QTest::keyClick(d.ListViewTemplete, Qt::Key_Delete);
        EXPECT_EQ(d.ListViewTemplete->topLevelItemCount(), 0);
        EXPECT_EQ(slurp(ini), "Wedding," + a.string() + "\r\n");
        click(d.Command2);
    });
    click(controlsOf(w).CommandTemplete);
    EXPECT_FALSE(d.isVisible());
    // After the Delete key the window's list of templates is empty too.
    EXPECT_TRUE(w.ListViewTemplete().empty());
}

TEST_F(CommandsTest, MusicDialogListsPlaysAndChoosesTheMusic) {
    const fs::path song = dir_ / "Song.mp3";
    writeMp3(song, 9571);  // 250.01 s
    const fs::path noMp3 = dir_ / "words.mp3";
    std::ofstream(noMp3) << "not music";
    {
        std::ofstream ini(dir_ / "app" / "MusicList.ini", std::ios::binary);
        ini << "Song," << song.string() << "\r\n"
            << "Words," << noMp3.string() << "\r\n"
            << "Gone," << (dir_ / "gone.mp3").string() << "\r\n";
    }
    Frmmain& w = window();
    auto* preview = new FakePreview;
    w.setPreview(preview);
    preview->movie = "/m/preview.swf";
    preview->playing = true;
    controlsOf(w).CommandMusic->setEnabled(true);
    frmMusic& d = w.commands().musicDialog();
    std::vector<std::string> log;
    d.setPlayer(std::make_unique<FakePlayer>(&log));
    state_.TemplateMusicLength = "03:25";
    controlsOf(w).LabelMusicLength->setText("03:25");

    const fs::path other = dir_ / "Other.mp3";
    writeMp3(other, 383);
    whenShown(&d, [&] {
        EXPECT_FALSE(preview->playing) << "the preview stops while the dialog is up";
        // Only Song is listed: Words cannot be measured and the Gone path does not exist.
        ASSERT_EQ(d.ListViewTemplete->topLevelItemCount(), 1);
        // 9571 frames measure 250.01 s, shown in whole seconds as 04:10 (250 s = 4 min 10 s).
        EXPECT_EQ(d.ListViewTemplete->topLevelItem(0)->text(1), "04:10");
        // A click loads without playing; a double click plays.
        clickItem(d.ListViewTemplete, 0);
        // A single click loads the song and leaves the player stopped.
        EXPECT_EQ(log.back(), "stop");
        QTreeWidgetItem* it = d.ListViewTemplete->topLevelItem(0);
        QTest::mouseDClick(d.ListViewTemplete->viewport(), Qt::LeftButton, {},
                           d.ListViewTemplete->visualItemRect(it).center());
        EXPECT_EQ(log.back(), "play");
        // Add: a new file is measured; one that is no MP3 is refused with a message.
        answer(w.CommonDialogOpen, {QString::fromStdString(other.string())});
        click(d.Command1);
        ASSERT_EQ(d.ListViewTemplete->topLevelItemCount(), 2);
        EXPECT_EQ(d.ListViewTemplete->topLevelItem(1)->text(0), "Other");
        // 383 frames measure just over ten seconds, shown as 00:10.
        EXPECT_EQ(d.ListViewTemplete->topLevelItem(1)->text(1), "00:10");
        // One file that cannot be measured adds nothing and says nothing; the list is saved.
        fs::remove(dir_ / "app" / "MusicList.ini");
        answer(w.CommonDialogOpen, {QString::fromStdString(noMp3.string())});
        click(d.Command1);
        EXPECT_EQ(d.ListViewTemplete->topLevelItemCount(), 2);
        EXPECT_TRUE(messages_.empty());
        // Shown lines come first in list order, then the lines kept but not shown: Gone, and then
        // Words.
        EXPECT_EQ(slurp(dir_ / "app" / "MusicList.ini"), "Song," + song.string() + "\r\nOther," + other.string() +
                                                             "\r\nGone," + (dir_ / "gone.mp3").string() + "\r\nWords," +
                                                             noMp3.string() + "\r\n")
            << "the lines not shown are kept";
        clickItem(d.ListViewTemplete, 0);
        click(d.cmdOK);
    });
    click(controlsOf(w).CommandMusic);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(state_.Musicname, song.string());
    EXPECT_EQ(log.back(), "file=") << "OK silences the player";
    ASSERT_FALSE(ran_.empty());
    // The music job gets the preview's movie and the chosen song.
    EXPECT_EQ(ran_.back(), "MUSIC /m/preview.swf " + song.string());
    // The song's length comes first, then the template's length.
    EXPECT_EQ(controlsOf(w).LabelMusicLength->text(), "04:10 / 03:25");
    EXPECT_EQ(w.ReadMusicLenngth(song.string()), "04:10");
}

// The strip's tracker follows the preview and seeks it; beside it the elapsed time and the
// length. While the handle is held the player's moves do not pull it away.
TEST_F(CommandsTest, MusicDialogTrackerFollowsAndSeeksThePreview) {
    const fs::path song = dir_ / "Song.mp3";
    writeMp3(song, 9571);  // 250.01 s
    std::ofstream(dir_ / "app" / "MusicList.ini", std::ios::binary) << "Song," << song.string() << "\r\n";
    Frmmain& w = window();
    controlsOf(w).CommandMusic->setEnabled(true);
    frmMusic& d = w.commands().musicDialog();
    std::vector<std::string> log;
    auto fake = std::make_unique<FakePlayer>(&log);
    FakePlayer* p = fake.get();
    // 250010 ms matches the written file's 250.01 s, so the tracker's maximum can be checked
    // exactly.
    p->duration = 250010;
    d.setPlayer(std::move(fake));
    whenShown(&d, [&] {
        QSlider* tracker = d.MediaPosition;
        EXPECT_FALSE(tracker->isEnabled()) << "nothing is open";
        EXPECT_EQ(d.MediaTime->text(), "00:00 / 00:00");
        clickItem(d.ListViewTemplete, 0);
        QTreeWidgetItem* it = d.ListViewTemplete->topLevelItem(0);
        QTest::mouseDClick(d.ListViewTemplete->viewport(), Qt::LeftButton, {},
                           d.ListViewTemplete->visualItemRect(it).center());
        EXPECT_TRUE(p->isPlaying);
        // The player moves on; the dialog's own timer brings the tracker along.
        p->position = 61500;
        // The loop waits up to 40 × 25 ms = 1 s for the dialog's timer to copy the player's
        // position.
        for (int i = 0; i < 40 && tracker->value() != 61500; ++i) QTest::qWait(25);
        EXPECT_TRUE(tracker->isEnabled());
        EXPECT_EQ(tracker->maximum(), 250010);
        EXPECT_EQ(tracker->value(), 61500);
        // 61500 ms is 61 s, shown as 01:01.
        EXPECT_EQ(d.MediaTime->text(), "01:01 / 04:10");

        // Keys seek at once.
        log.clear();
        QTest::keyClick(tracker, Qt::Key_End);
        EXPECT_EQ(p->position, 250010);
        QTest::keyClick(tracker, Qt::Key_Home);
        EXPECT_EQ(p->position, 0);
        EXPECT_EQ(log, (std::vector<std::string>{"seek=250010", "seek=0"}));
        EXPECT_EQ(d.MediaTime->text(), "00:00 / 04:10");

        // The mouse button that sets the handle where it is pressed, three quarters along, drags.
        const Qt::MouseButtons setting =
            Qt::MouseButtons(tracker->style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons));
        // The button is taken from the style, because styles differ in which button moves the
        // handle straight to the pressed point.
        const Qt::MouseButton button = setting & Qt::LeftButton     ? Qt::LeftButton
                                       : setting & Qt::MiddleButton ? Qt::MiddleButton
                                                                    : Qt::NoButton;
        EXPECT_NE(button, Qt::NoButton) << "the style sets the tracker by no button";
        const QPoint at(tracker->width() * 3 / 4, tracker->height() / 2);
        // A click on the groove steps the preview a page that way.
        QTest::mouseClick(tracker, Qt::LeftButton, {}, at);
        EXPECT_EQ(p->position, tracker->pageStep());
        EXPECT_EQ(tracker->value(), tracker->pageStep());
        // Waiting past the double-click interval keeps the press below from counting as a double
        // click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);  // not a double click
        QTest::mousePress(tracker, button, {}, at);
        EXPECT_TRUE(tracker->isSliderDown());
        const int held = tracker->value();
        // A position the player reports while the handle is down must not move it.
        p->position = 1000;
        d.updateTracker();
        EXPECT_EQ(tracker->value(), held) << "the player does not pull a held handle";
        QTest::mouseRelease(tracker, button, {}, at);
        // The release point lies three quarters along, about 187,508 ms, and within 8% of the
        // length is accepted since the groove does not span the widget's full width.
        EXPECT_NEAR(double(p->position), 250010 * 0.75, 250010 * 0.08) << "let go, the preview is there";
        EXPECT_EQ(p->position, tracker->value());
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "seek=" + std::to_string(tracker->value()));

        // Stop, and a closed file, leave the tracker at the start and off.
        click(d.Command2);
    });
    click(controlsOf(w).CommandMusic);
    // Closing the dialog sets an empty file name on the player.
    EXPECT_EQ(log.back(), "file=");
    d.updateTracker();
    EXPECT_FALSE(d.MediaPosition->isEnabled());
    EXPECT_EQ(d.MediaPosition->value(), 0);
}

// The preview on the real media player on a machine with no sound output (as the tests run):
// a click, the play button and a double click leave the program running and the preview silent,
// with its length shown; the tracker still moves the file.
TEST_F(CommandsTest, MusicPreviewWithoutASoundDeviceStaysSilentAndRunning) {
    const fs::path song = dir_ / "Song.mp3";
    writeMp3(song, 9571);  // 250.01 s
    std::ofstream(dir_ / "app" / "MusicList.ini", std::ios::binary) << "Song," << song.string() << "\r\n";
    Frmmain& w = window();
    controlsOf(w).CommandMusic->setEnabled(true);
    frmMusic& d = w.commands().musicDialog();
    whenShown(&d, [&] {
        clickItem(d.ListViewTemplete, 0);
        click(d.MediaPlay);
        // Each 1.5 s wait gives the media player time to load and to fail to open sound output.
        QTest::qWait(1500);
        QTreeWidgetItem* it = d.ListViewTemplete->topLevelItem(0);
        QTest::mouseDClick(d.ListViewTemplete->viewport(), Qt::LeftButton, {},
                           d.ListViewTemplete->visualItemRect(it).center());
        QTest::qWait(1500);
        EXPECT_EQ(d.player().fileName(), QString::fromStdString(song.string()));
        EXPECT_TRUE(d.MediaTime->text().endsWith(" / 04:10")) << d.MediaTime->text().toStdString();
        // The real player's measured length may differ a little from 250010 ms, so a margin of one
        // second is allowed.
        EXPECT_NEAR(d.MediaPosition->maximum(), 250010, 1000);
        QTest::keyClick(d.MediaPosition, Qt::Key_End);
        QTest::qWait(300);
        EXPECT_GT(d.player().positionMs(), 200000) << "the silent preview still seeks";
        click(d.MediaStop);
        EXPECT_FALSE(d.player().playing());
        click(d.Command2);
    });
    click(controlsOf(w).CommandMusic);
    EXPECT_TRUE(d.player().fileName().isEmpty());
}

TEST_F(CommandsTest, MusicDialogRemoveAndDeleteKey) {
    const fs::path a = dir_ / "A.mp3", b = dir_ / "B.mp3";
    writeMp3(a, 100);
    writeMp3(b, 100);
    const fs::path ini = dir_ / "app" / "MusicList.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "A," << a.string() << "\r\nB," << b.string() << "\r\n";
    }
    Frmmain& w = window();
    controlsOf(w).CommandMusic->setEnabled(true);
    frmMusic& d = w.commands().musicDialog();
    std::vector<std::string> log;
    d.setPlayer(std::make_unique<FakePlayer>(&log));
    bool yes = true;
    // Every removal question is answered Yes.
    d.askYesNo = [&](const QString&, const QString&) { return yes; };
    whenShown(&d, [&] {
        clickItem(d.ListViewTemplete, 1);
        QTest::keyClick(d.ListViewTemplete, Qt::Key_Delete);
        EXPECT_EQ(d.ListViewTemplete->topLevelItemCount(), 1);
        // Only the shown list shrinks; the file keeps both lines.
        EXPECT_EQ(slurp(ini), "A," + a.string() + "\r\nB," + b.string() + "\r\n") << "the Delete key does not save";
        clickItem(d.ListViewTemplete, 0);
        click(d.Command4);
        EXPECT_EQ(d.ListViewTemplete->topLevelItemCount(), 0);
        // Removal with Yes saves, and an empty list writes an empty file.
        EXPECT_EQ(slurp(ini), "");
        click(d.Command2);
    });
    click(controlsOf(w).CommandMusic);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(ran_.empty());
}

// A line whose file is missing for now (an unmounted drive) is not shown, and outlives every
// save of the list: an import and a removal, in both list files.
TEST_F(CommandsTest, ListLinesOfMissingFilesSurviveImportAndRemoval) {
    const fs::path a = dir_ / "A.mp3", b = dir_ / "B.mp3";
    writeMp3(a, 100);
    writeMp3(b, 100);
    const std::string goneSong = "Away," + (dir_ / "away" / "song.mp3").string();
    const fs::path musicIni = dir_ / "app" / "MusicList.ini";
    // The missing song is written first, but after each save it comes after the shown lines.
    std::ofstream(musicIni, std::ios::binary) << goneSong << "\r\nA," << a.string() << "\r\n";
    const fs::path wedding = makeTemplate("Wedding.tpe", {"64x48"});
    const fs::path trip = makeTemplate("Trip.dma", {"64x48"});
    const std::string goneTemplate = "Away," + (dir_ / "away" / "show.tpe").string();
    const fs::path templateIni = dir_ / "app" / "List.ini";
    std::ofstream(templateIni, std::ios::binary) << "Wedding," << wedding.string() << "\r\n" << goneTemplate << "\r\n";

    Frmmain& w = window();
    controlsOf(w).CommandMusic->setEnabled(true);
    frmMusic& m = w.commands().musicDialog();
    std::vector<std::string> log;
    m.setPlayer(std::make_unique<FakePlayer>(&log));
    m.askYesNo = [](const QString&, const QString&) { return true; };
    whenShown(&m, [&] {
        // Only A is shown because the Away file does not exist.
        ASSERT_EQ(m.ListViewTemplete->topLevelItemCount(), 1);
        answer(w.CommonDialogOpen, {QString::fromStdString(b.string())});
        click(m.Command1);
        ASSERT_EQ(m.ListViewTemplete->topLevelItemCount(), 2);
        EXPECT_EQ(slurp(musicIni), "A," + a.string() + "\r\nB," + b.string() + "\r\n" + goneSong + "\r\n");
        clickItem(m.ListViewTemplete, 0);
        click(m.Command4);
        ASSERT_EQ(m.ListViewTemplete->topLevelItemCount(), 1);
        EXPECT_EQ(slurp(musicIni), "B," + b.string() + "\r\n" + goneSong + "\r\n");
        click(m.Command2);
    });
    click(controlsOf(w).CommandMusic);

    frmTemplete& t = w.commands().templeteDialog();
    t.askYesNo = [](const QString&, const QString&) { return true; };
    whenShown(&t, [&] {
        ASSERT_EQ(t.ListViewTemplete->topLevelItemCount(), 1);
        answer(w.CommonDialogOpen, {QString::fromStdString(trip.string())});
        click(t.Command3);
        ASSERT_EQ(t.ListViewTemplete->topLevelItemCount(), 2);
        EXPECT_EQ(slurp(templateIni),
                  "Wedding," + wedding.string() + "\r\nTrip," + trip.string() + "\r\n" + goneTemplate + "\r\n");
        clickItem(t.ListViewTemplete, 0);
        click(t.Command4);
        ASSERT_EQ(t.ListViewTemplete->topLevelItemCount(), 1);
        EXPECT_EQ(slurp(templateIni), "Trip," + trip.string() + "\r\n" + goneTemplate + "\r\n");
        click(t.Command2);
    });
    click(controlsOf(w).CommandTemplete);
}

TEST_F(CommandsTest, PlayPauseStop) {
    Frmmain& w = window();
    auto* p = new FakePreview;
    w.setPreview(p);
    for (QPushButton* b : {controlsOf(w).CommandPlay, controlsOf(w).CmdPause, controlsOf(w).CommandStop})
        b->setEnabled(true);
    // Frame 40 lets pause be told apart from stop, which goes back to frame 1.
    p->frame = 40;
    click(controlsOf(w).CommandPlay);
    EXPECT_TRUE(p->playing);
    click(controlsOf(w).CmdPause);
    EXPECT_FALSE(p->playing);
    EXPECT_EQ(p->frame, 40) << "pause keeps the frame";
    click(controlsOf(w).CommandPlay);
    click(controlsOf(w).CommandStop);
    EXPECT_FALSE(p->playing);
    EXPECT_EQ(p->frame, 1);
}

// Hold-to-step on the real buttons with a counting movie: each pass moves ten frames, the
// bounds stop it, the release plays on; any mouse button.
TEST_F(CommandsTest, HoldToStepBounds) {
    Frmmain& w = window();
    auto* p = new FakePreview;
    w.setPreview(p);
    controlsOf(w).CmdFF->setEnabled(true);
    controlsOf(w).CmdRw->setEnabled(true);
    struct Case {
        QPushButton* button;
        Qt::MouseButton mouse;
        int total, start;
        int afterPress;
        bool stoppedAtBound;
    } cases[] = {
        {controlsOf(w).CmdFF, Qt::LeftButton, 100, 50, 60, false},
        {controlsOf(w).CmdFF, Qt::RightButton, 100, 90, 90, true},
        {controlsOf(w).CmdFF, Qt::LeftButton, 10, 0, 0, true},
        {controlsOf(w).CmdRw, Qt::LeftButton, 100, 50, 40, false},
        {controlsOf(w).CmdRw, Qt::MiddleButton, 100, 10, 10, true},
    };
    for (const Case& c : cases) {
        p->total = c.total;
        p->frame = c.start;
        p->calls.clear();
        // The press makes the first pass at once, before any timer tick.
        QTest::mousePress(c.button, c.mouse);
        EXPECT_EQ(p->frame, c.afterPress) << c.start;
        EXPECT_EQ(w.commands().stepLoopStopped(), c.stoppedAtBound);
        if (c.stoppedAtBound) {
            EXPECT_EQ(p->calls, std::vector<std::string>{"Stop"});
        }
        QTest::mouseRelease(c.button, c.mouse);
        EXPECT_TRUE(w.commands().stepLoopStopped());
        ASSERT_GE(p->calls.size(), 2u);
        // The release always ends with Stop and then Play, whether or not a bound stopped the
        // loop.
        EXPECT_EQ(p->calls[p->calls.size() - 2], "Stop");
        EXPECT_EQ(p->calls.back(), "Play");
        EXPECT_TRUE(p->playing);
    }
    // Held: the passes go on from the timer until the release.
    p->total = 1000;
    p->frame = 100;
    QTest::mousePress(controlsOf(w).CmdFF, Qt::LeftButton);
    // The loop waits up to 200 × 10 ms for the four passes from 100 to 140.
    for (int i = 0; i < 200 && p->frame < 140; ++i) QTest::qWait(10);
    EXPECT_GE(p->frame, 140);
    QTest::mouseRelease(controlsOf(w).CmdFF, Qt::LeftButton);
    const int reached = p->frame;
    QTest::qWait(120);
    EXPECT_EQ(p->frame, reached) << "no pass after the release";
    // Each pass moves exactly ten frames, so the distance covered is a multiple of ten.
    EXPECT_EQ((reached - 100) % 10, 0);
}

// An older list in the Chinese code page still reads; the next save writes UTF-8.
TEST_F(CommandsTest, MusicListInTheChineseCodePageIsRead) {
    const fs::path a = dir_ / "a.mp3";
    writeMp3(a, 100);
    {
        std::ofstream out(dir_ / "app" / "MusicList.ini", std::ios::binary);
        out << "\xd2\xf4\xc0\xd6," << a.string() << "\r\n";  // "音乐" in GB18030
    }
    Frmmain& w = window();
    frmMusic& d = w.commands().musicDialog();
    ASSERT_EQ(d.items().size(), 1u);
    EXPECT_EQ(d.items()[0].text, "音乐");
    EXPECT_EQ(d.ListViewTemplete->topLevelItem(0)->text(0), QString::fromUtf8("音乐"));
    // Saving writes the caption back as UTF-8 bytes.
    EXPECT_TRUE(d.MusicListFile(true));
    EXPECT_EQ(slurp(dir_ / "app" / "MusicList.ini"), "音乐," + a.string() + "\r\n");
}

// The export button opens its dialog modally, once: a second click while it is up does nothing.
TEST_F(CommandsTest, AviButtonOpensTheExportDialogOnce) {
    Frmmain& w = window();
    controlsOf(w).CommandAvi->setEnabled(true);
    std::set<QWidget*> seen;
    bool clickedAgain = false;
    // Every 5 ms the timer looks for a visible export dialog among the top-level widgets, since
    // the click under test blocks inside its modal loop.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == "frmAvioutput" && t->isVisible()) seen.insert(t);
        if (!seen.empty() && !clickedAgain) {
            clickedAgain = true;
            // A second click arriving while the dialog is up.
            QTimer::singleShot(0, [&] { controlsOf(w).CommandAvi->click(); });
            // The dialog is rejected after 100 ms so the first click can return.
            QTimer::singleShot(100, [] {
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (t->objectName() == "frmAvioutput" && t->isVisible()) static_cast<QDialog*>(t)->reject();
            });
        }
    });
    poll.start();
    click(controlsOf(w).CommandAvi);
    poll.stop();
    EXPECT_TRUE(clickedAgain);
    // One dialog seen means the second click opened none.
    EXPECT_EQ(seen.size(), 1u);
}
