// The AVI export dialog driven by mouse and key events: the argument vectors it starts the
// converter with, the missing-converter message, and a movie of the work folder.
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/album_settings.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/avi_export.h"
#include "albix/ui/export_commands.h"
#include "albix/ui/main_window.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using albix::ui::frmAvioutput;
using Args = std::vector<std::string>;

namespace {

// Option and check boxes react to clicks on their box and text, not on the empty rest.
void clickBox(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2)); }

// Everything the fakes capture: each converter start with its program and arguments, each message
// as caption and text, and each save dialog's title. The answer is what the fake save dialog
// returns, and empty acts as a cancel.
struct Recorded {
    std::vector<std::pair<std::string, Args>> starts;
    std::vector<std::pair<QString, QString>> messages;
    std::vector<QString> dialogTitles;
    QString answer;  // what the save dialog returns
};

class AviExportTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder with a work subfolder and a small executable script as the
    // converter. The script never runs because starts are faked, but the dialog refuses a
    // converter that is missing or not executable (see the missing-converter test).
    void SetUp() override {
        dir = test_support::freshDir("avi_export_test");
        fs::create_directories(dir / "work");
        converter = (dir / "reelcast").string();
        std::ofstream(converter) << "#!/bin/false\n";
        fs::permissions(converter, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds the dialog's services for one movie path, with every outside effect replaced by a
    // recorder. A start always reports success.
    albix::ui::AviExportServices services(const std::string& movie) {
        albix::ui::AviExportServices s;
        s.converterProgram = converter;
        s.movie = movie;
        s.workFolder = (dir / "work").string() + "/";
        s.start = [this](const std::string& p, const Args& a) {
            rec.starts.push_back({p, a});
            return true;
        };
        s.saveFileName = [this](QWidget*, const QString& title, const QString&) {
            rec.dialogTitles.push_back(title);
            return rec.answer;
        };
        s.inform = [this](QWidget*, const QString& c, const QString& t) { rec.messages.push_back({c, t}); };
        return s;
    }

    // The window's exports start the test's converter, recording each start instead.
    void recordConverterStarts(albix::ui::Frmmain& window) {
        window.exports().setConverterProgram([this] { return converter; });
        window.exports().setConverterStarter([this](const std::string& p, const Args& a) {
            rec.starts.push_back({p, a});
            return true;
        });
    }

    fs::path dir;
    std::string converter;
    Recorded rec;
};

}  // namespace

// A new dialog starts on the default place (Option1), with an empty path and the start-now box
// unticked.
TEST_F(AviExportTest, OpensWithTheDefaultPlaceAndItsTexts) {
    frmAvioutput d(services("/m/trip.swf"), nullptr);
    d.show();
    EXPECT_TRUE(d.Option1->isChecked());
    EXPECT_FALSE(d.Option2->isChecked());
    EXPECT_TRUE(d.Text1->text().isEmpty());
    EXPECT_FALSE(d.Check1->isChecked());
    EXPECT_EQ(d.windowTitle(), albix::startup::gui::ResText(albix::resources::text::kExportAviCaption));
    EXPECT_EQ(d.cmdOK->text(), albix::startup::gui::ResText(243));
    EXPECT_EQ(d.Command2->text(), QString::fromUtf8("退出"));
    EXPECT_EQ(d.size(), QSize(459, 198));  // 6885 x 2970 twips
}

// The arguments are /SWF: with the movie and an always-empty /MP3:. Then comes /AVI: with the
// path, only for a chosen place, and /StartNow last when the box is ticked.
TEST_F(AviExportTest, TheFourArgumentVectors) {
    const std::string movie = "/home/u/My Albums/trip.swf";
    const std::string avi = "/home/u/video/trip.avi";
    struct Case {
        const char* why;
        bool browse, tick;
        Args expected;
    } cases[] = {
        {"default place", false, false, {"/SWF:" + movie, "/MP3:"}},
        {"default place, at once", false, true, {"/SWF:" + movie, "/MP3:", "/StartNow"}},
        {"chosen place", true, false, {"/SWF:" + movie, "/MP3:", "/AVI:" + avi}},
        {"chosen place, at once", true, true, {"/SWF:" + movie, "/MP3:", "/AVI:" + avi, "/StartNow"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // rec outlives each dialog, so it is cleared for every case.
        rec = {};
        rec.answer = QString::fromStdString(avi);
        frmAvioutput d(services(movie), nullptr);
        d.show();
        if (c.browse) {
            // Browsing with an answer switches to the chosen place and puts the answer in the box.
            QTest::mouseClick(d.Command1, Qt::LeftButton);
            EXPECT_TRUE(d.Option2->isChecked());
            EXPECT_EQ(d.Text1->text().toStdString(), avi);
        }
        if (c.tick) clickBox(d.Check1);
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        ASSERT_EQ(rec.starts.size(), 1u);
        EXPECT_EQ(rec.starts[0].first, converter);
        EXPECT_EQ(rec.starts[0].second, c.expected);
        // A successful start hides the dialog and marks it as started.
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(d.started());
    }
}

// The three dialogs share rec, so their starts are checked together at the end, in order.
TEST_F(AviExportTest, TypedPlaceEmptyPlaceAndBackToTheDefault) {
    {
        frmAvioutput d(services("/m/a.swf"), nullptr);
        d.show();
        clickBox(d.Option2);
        QTest::keyClicks(d.Text1, "/v/typed.avi");
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    }
    {
        // The chosen place with nothing in it sends no output path.
        frmAvioutput d(services("/m/a.swf"), nullptr);
        d.show();
        clickBox(d.Option2);
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    }
    {
        // Back to the default place after browsing empties the path.
        rec.answer = "/v/browsed.avi";
        frmAvioutput d(services("/m/a.swf"), nullptr);
        d.show();
        QTest::mouseClick(d.Command1, Qt::LeftButton);
        ASSERT_EQ(d.Text1->text(), "/v/browsed.avi");
        clickBox(d.Option1);
        EXPECT_TRUE(d.Text1->text().isEmpty());
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    }
    ASSERT_EQ(rec.starts.size(), 3u);
    EXPECT_EQ(rec.starts[0].second, (Args{"/SWF:/m/a.swf", "/MP3:", "/AVI:/v/typed.avi"}));
    EXPECT_EQ(rec.starts[1].second, (Args{"/SWF:/m/a.swf", "/MP3:"}));
    EXPECT_EQ(rec.starts[2].second, (Args{"/SWF:/m/a.swf", "/MP3:"}));
    // Only the third dialog browsed, so only one save dialog was shown; typing a path needs no
    // dialog.
    EXPECT_EQ(rec.dialogTitles, (std::vector<QString>{QString::fromUtf8("保存Avi")}));
}

// An empty answer is a cancel: the option and the box stay as they were, and Command2 closes the
// dialog without starting anything.
TEST_F(AviExportTest, BrowseCancelledChangesNothing) {
    rec.answer = "";
    frmAvioutput d(services("/m/a.swf"), nullptr);
    d.show();
    QTest::mouseClick(d.Command1, Qt::LeftButton);
    EXPECT_TRUE(d.Option1->isChecked());
    EXPECT_TRUE(d.Text1->text().isEmpty());
    QTest::mouseClick(d.Command2, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(rec.starts.empty());
}

// Every unusable converter path gives the same caption and text and starts nothing. The dialog
// stays open and is not marked as started.
TEST_F(AviExportTest, AMissingConverterShowsTheMessageAndStays) {
    struct Case {
        const char* why;
        std::string program;
    } cases[] = {
        {"no such file", (dir / "gone").string()},
        {"not a program", (dir / "plain").string()},
        {"a folder", dir.string()},
        {"no path", ""},
    };
    // The file exists and is readable and writable but has no execute bit, so it is present yet
    // not a program.
    std::ofstream((dir / "plain").string()) << "x";
    fs::permissions(dir / "plain", fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        rec = {};
        auto s = services("/m/a.swf");
        s.converterProgram = c.program;
        frmAvioutput d(std::move(s), nullptr);
        d.show();
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        ASSERT_EQ(rec.messages.size(), 1u);
        EXPECT_EQ(rec.messages[0].first, albix::startup::gui::ResText(272));
        EXPECT_EQ(rec.messages[0].second, albix::startup::gui::ResText(271));
        EXPECT_TRUE(rec.starts.empty());
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.started());
    }
}

// For a movie inside the work folder, OK on the default place opens the save dialog first. A
// cancel keeps the export dialog open, and the next OK with an answer sends that path as /AVI:.
TEST_F(AviExportTest, AMovieInTheWorkFolderAsksForAPlace) {
    const std::string movie = (dir / "work" / "TmpMov.tmp").string();
    {
        rec.answer = "";
        frmAvioutput d(services(movie), nullptr);
        d.show();
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        EXPECT_EQ(rec.dialogTitles.size(), 1u);
        EXPECT_TRUE(rec.starts.empty());  // cancelled: nothing starts, the dialog stays
        EXPECT_TRUE(d.isVisible());
        rec.answer = "/v/preview.avi";
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    }
    ASSERT_EQ(rec.starts.size(), 1u);
    EXPECT_EQ(rec.starts[0].second, (Args{"/SWF:" + movie, "/MP3:", "/AVI:/v/preview.avi"}));
    // A movie elsewhere goes beside itself without asking.
    rec = {};
    frmAvioutput d(services((dir / "album.swf").string()), nullptr);
    d.show();
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_TRUE(rec.dialogTitles.empty());
    EXPECT_EQ(rec.starts.size(), 1u);
}

// The folder may be given with or without a trailing slash. A sibling folder that shares the
// prefix does not match, and an empty folder matches nothing.
TEST(AviExport, PathInFolder) {
    EXPECT_TRUE(albix::ui::pathInFolder("/t/iftmp/a.swf", "/t/iftmp/"));
    EXPECT_TRUE(albix::ui::pathInFolder("/t/iftmp/a.swf", "/t/iftmp"));
    EXPECT_FALSE(albix::ui::pathInFolder("/t/iftmpx/a.swf", "/t/iftmp"));
    EXPECT_FALSE(albix::ui::pathInFolder("/t/a.swf", ""));
}

// openAviExport shows the dialog modally and blocks. The zero-delay timer runs inside that modal
// loop and drives the dialog, and modal proves that it ran.
TEST_F(AviExportTest, TheMainWindowShowsItModallyWithThePreviewsMovie) {
    albix::startup::AlbumState state;
    state.WorkFolder = (dir / "work").string() + "/";
    albix::ui::Frmmain window(state);
    // The path is what is sent, as its bytes: a name need not be UTF-8.
    const std::string movie = (dir / "\xFF\xFEnone.swf").string();
    window.moviePreview()->setMovie(movie);
    recordConverterStarts(window);
    bool modal = false;
    QTimer::singleShot(0, [&] {
        // The dialog is reached as the application's active modal widget, not through the window.
        auto* d = qobject_cast<frmAvioutput*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        modal = true;
        clickBox(d->Check1);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    window.exports().openAviExport();
    EXPECT_TRUE(modal);
    ASSERT_EQ(rec.starts.size(), 1u);
    EXPECT_EQ(rec.starts[0].first, converter);
    EXPECT_EQ(rec.starts[0].second, (Args{"/SWF:" + movie, "/MP3:", "/StartNow"}));
}

// The setting wins when there is one, and a relative setting is resolved against the given program
// folder. Without a setting, reelcast inside that folder is used.
TEST(AviExport, TheConverterIsTheSettingOrTheProgramBesideAlbix) {
    const fs::path cfg = test_support::freshDir("avi_export_cfg") / "config";
    // Qt takes the user's settings folder from the environment once per process, so the folder
    // is also set directly: other cases of this program may have opened settings before.
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // The previous value, or the usual folder under HOME, is kept so the settings path can be put
    // back afterwards.
    const std::string restore =
        oldConfig ? oldConfig : (fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".config").string();
    ::setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(cfg.string()));
    EXPECT_EQ(albix::ui::defaultConverterProgram("/opt/albix"), "/opt/albix/reelcast");
    albix::startup::gui::AlbumSettings().setConverterProgram("/usr/local/bin/conv");
    EXPECT_EQ(albix::ui::defaultConverterProgram("/opt/albix"), "/usr/local/bin/conv");
    albix::startup::gui::AlbumSettings().setConverterProgram("tools/conv");
    EXPECT_EQ(albix::ui::defaultConverterProgram("/opt/albix"), "/opt/albix/tools/conv");
    fs::remove_all(cfg);
    // Puts the environment and the settings path back so that later tests in the process see the
    // user's settings again.
    if (oldConfig) ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(restore));
    // Never a PATH search: a bare name is not started.
    EXPECT_FALSE(albix::ui::startDetached("true", {}));
}

// The parts are AVI files whatever name the place dialog gave: a name typed without an
// extension, one with another extension, and one typed into the text box all end in ".avi".
TEST_F(AviExportTest, AChosenNameAlwaysGivesAviParts) {
    // The window's own file dialog is given a fake answer, so both what the export asks of it and
    // what it does with the returned name can be seen.
    albix::startup::AlbumState state;
    state.WorkFolder = (dir / "work").string() + "/";
    albix::ui::Frmmain window(state);
    const std::string movie = (dir / "trip.swf").string();
    window.moviePreview()->setMovie(movie);
    recordConverterStarts(window);
    // Keeps the dialog's settings file inside the test folder, which is removed afterwards.
    window.CommonDialogOpen.settingsFile = (dir / "albix.ini").string();
    const std::string out = (dir / "宽屏").string();
    struct Case {
        const char* why;
        std::string chosen;  // what the place dialog returns
        std::string typed;   // typed into the text box afterwards instead, when not empty
        std::string sent;
    } cases[] = {
        {"typed without extension", out, "", out + ".avi"},
        {"the extension in capitals", out + ".AVI", "", out + ".AVI"},
        {"a movie's extension", out + ".swf", "", out + ".swf.avi"},
        {"typed into the box", "", "/v/show", "/v/show.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rec = {};
        // What an earlier save of the movie leaves in the window's dialog.
        window.CommonDialogOpen.DefaultExt = ".SWF";
        QString defaultExt;
        // Records the default extension asked for. An empty chosen name returns no file, which
        // acts as a cancel and leaves the box free for typing.
        window.CommonDialogOpen.answer = [&](const albix::ui::CommonDialog& d, bool save) {
            EXPECT_TRUE(save);
            defaultExt = d.DefaultExt;
            return c.chosen.empty() ? QStringList{} : QStringList{QString::fromStdString(c.chosen)};
        };
        QString shownInBox;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<frmAvioutput*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            QTest::mouseClick(d->Command1, Qt::LeftButton);
            if (!c.typed.empty()) {
                clickBox(d->Option2);
                d->Text1->clear();
                QTest::keyClicks(d->Text1, QString::fromStdString(c.typed));
            }
            shownInBox = d->Text1->text();
            QTest::mouseClick(d->cmdOK, Qt::LeftButton);
        });
        window.exports().openAviExport();
        // The earlier ".SWF" must be replaced by "avi", without the dot, before the dialog is
        // shown.
        EXPECT_EQ(defaultExt, "avi") << "the real dialog adds this to a name typed without one";
        // A browsed name is shown in the box already carrying its final extension: .avi in any
        // case is kept, and any other ending gets .avi appended. A typed name gets its .avi only
        // when it is sent.
        if (c.typed.empty()) {
            EXPECT_EQ(shownInBox.toStdString(), c.sent);
        }
        ASSERT_EQ(rec.starts.size(), 1u);
        EXPECT_EQ(rec.starts[0].second, (Args{"/SWF:" + movie, "/MP3:", "/AVI:" + c.sent}));
    }
}

// The same through the real place dialog: the name typed there without an extension.
TEST_F(AviExportTest, TheRealPlaceDialogAddsAviToATypedName) {
    albix::startup::AlbumState state;
    state.WorkFolder = (dir / "work").string() + "/";
    albix::ui::Frmmain window(state);
    const std::string movie = (dir / "trip.swf").string();
    window.moviePreview()->setMovie(movie);
    recordConverterStarts(window);
    window.CommonDialogOpen.settingsFile = (dir / "albix.ini").string();
    window.CommonDialogOpen.DefaultExt = ".SWF";
    QString suffix;
    window.CommonDialogOpen.shown = [&](QFileDialog& fd) {
        suffix = fd.defaultSuffix();
        fd.setDirectory(QString::fromStdString(dir.string()));
        auto* name = fd.findChild<QLineEdit*>("fileNameEdit");
        // Fails at once if the dialog has no name box with this object name.
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromUtf8("宽屏"));
        static_cast<QDialog&>(fd).accept();
        // If accepting did not close the dialog, rejecting ends it so the test cannot hang.
        if (fd.isVisible()) fd.reject();
    };
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<frmAvioutput*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->Command1, Qt::LeftButton);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    window.exports().openAviExport();
    // The real dialog's default suffix is avi, and the name typed without an extension comes back
    // with .avi added.
    EXPECT_EQ(suffix, "avi");
    ASSERT_EQ(rec.starts.size(), 1u);
    EXPECT_EQ(rec.starts[0].second, (Args{"/SWF:" + movie, "/MP3:", "/AVI:" + (dir / "宽屏.avi").string()}));
}
