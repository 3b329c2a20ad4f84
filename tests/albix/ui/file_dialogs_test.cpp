/*
 * Tests the file dialog wrapper in two ways. Some tests set an answer hook whose returned list is
 * taken as the choice. Others drive the real QFileDialog, through a zero-delay timer or the shown
 * hook, which receives the visible dialog. Each test sets DialogTitle, Filter, DefaultExt, Flags
 * and settingsFile before calling ShowOpen or ShowSave, then reads FileName, FileTitle or
 * chosenPaths. Giving each test its own settingsFile inside a fresh folder keeps the remembered
 * last folders of one test out of the next.
 */
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/file_dialogs.h"
#include "platform/forms/qt_translations.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using albix::ui::CommonDialog;
using albix::ui::splitChosenFiles;
namespace fs = std::filesystem;

namespace {
// Turns a filesystem path into a QString by way of its narrow string, so expectations compare in
// Qt's type.
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
}  // namespace

TEST(CommonDialog, OneFileGivesItsPathAndTitle) {
    CommonDialog d;
    // The hook gets the dialog and whether it saves; the list it returns is what ShowOpen reports
    // as chosen.
    d.answer = [](const CommonDialog&, bool) { return QStringList{"/photos/a/one.jpg"}; };
    // Even with kMultiOpen, a single path gives the full path in FileName and the name after the
    // last slash in FileTitle.
    d.Flags = CommonDialog::kMultiOpen;
    d.ShowOpen();
    EXPECT_EQ(d.FileName, "/photos/a/one.jpg");
    EXPECT_EQ(d.FileTitle, "one.jpg");
    EXPECT_EQ(d.chosenPaths(), std::vector<std::string>{"/photos/a/one.jpg"});
}

TEST(CommonDialog, SeveralFilesGiveFolderAndNamesSeparatedByNul) {
    CommonDialog d;
    d.Flags = CommonDialog::kMultiOpen;
    d.answer = [](const CommonDialog&, bool) {
        return QStringList{"/photos/a/one.jpg", "/photos/a/two.JPG", "/photos/a/three.jpeg"};
    };
    d.ShowOpen();
    // The expected value is built as a std::string so the embedded NULs survive: the folder comes
    // first, then each name, all joined by NUL, and FileTitle stays empty.
    const std::string expected = std::string("/photos/a") + '\0' + "one.jpg" + '\0' + "two.JPG" + '\0' + "three.jpeg";
    EXPECT_EQ(d.FileName.toStdString(), expected);
    EXPECT_TRUE(d.FileTitle.isEmpty());
    EXPECT_EQ(d.chosenPaths(),
              (std::vector<std::string>{"/photos/a/one.jpg", "/photos/a/two.JPG", "/photos/a/three.jpeg"}));
}

// A root folder must not double the slash: "/" plus "a.tpe" gives "/a.tpe", and an empty string
// gives no paths at all.
TEST(CommonDialog, SeveralFromTheRootJoinWithOneSlash) {
    EXPECT_EQ(splitChosenFiles(std::string("/") + '\0' + "a.tpe" + '\0' + "b.dma"),
              (std::vector<std::string>{"/a.tpe", "/b.dma"}));
    EXPECT_TRUE(splitChosenFiles("").empty());
}

TEST(CommonDialog, CancelLeavesFileNameAsSet) {
    CommonDialog d;
    d.FileName = "";
    d.FileTitle = "";
    bool asked = false;
    // An empty list is a cancel. The hook still runs for a save, and FileName keeps what was set
    // before the call.
    d.answer = [&](const CommonDialog&, bool) {
        asked = true;
        return QStringList{};
    };
    d.ShowSave();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(d.FileName.isEmpty());
    EXPECT_TRUE(d.chosenPaths().empty());
}

TEST(CommonDialog, AnswerSeesTheSetUpAndWhetherItSaves) {
    CommonDialog d;
    d.DialogTitle = "Export";
    d.Filter = "Exe file (*.exe)|*.exe";
    d.DefaultExt = ".exe";
    d.Flags = CommonDialog::kOverwritePrompt;
    QString seenTitle, seenFilter;
    bool seenSave = false;
    // The hook sees the fields as set before ShowSave, and save is true here because ShowSave was
    // called.
    d.answer = [&](const CommonDialog& dlg, bool save) {
        seenTitle = dlg.DialogTitle;
        seenFilter = dlg.Filter;
        seenSave = save;
        return QStringList{"/out/a.exe"};
    };
    d.ShowSave();
    EXPECT_EQ(seenTitle, "Export");
    EXPECT_EQ(seenFilter, "Exe file (*.exe)|*.exe");
    EXPECT_TRUE(seenSave);
    EXPECT_EQ(d.FileName, "/out/a.exe");
}

TEST(CommonDialog, FiltersMatchAnyLetterCase) {
    struct Case {
        const char* name;
        const char* filter;
        bool match;
    } cases[] = {
        {"a.jpg", "jpg file (*.jpg)|*.jpg", true},
        {"a.JPG", "jpg file (*.jpg)|*.jpg", true},
        {"a.jpeg", "jpg file (*.jpg)|*.jpg", true},
        {"a.Jpeg", "jpg file (*.jpg)|*.jpg", true},
        {"a.png", "jpg file (*.jpg)|*.jpg", false},
        {"m.SWF", "Swf file (*.Swf)|*.Swf", true},
        {"m.swf", "Swf file (*.Swf)|*.Swf", true},
        {"m.swf.txt", "Swf file (*.Swf)|*.Swf", false},
        {"t.MFD", "All support type|*.tpe;*.dma;*.mfd|*.Tpe|*.Tpe", true},
        {"t.dma", "All support type|*.tpe;*.dma;*.mfd|*.Tpe|*.Tpe", true},
        {"t.mdb", "All support type|*.tpe;*.dma;*.mfd|*.Tpe|*.Tpe", false},
    };
    // Patterns come in description|pattern pairs with ';' between patterns. Case never matters,
    // "*.jpg" also takes ".jpeg", and only the name's final extension counts, so "m.swf.txt"
    // fails.
    for (const Case& c : cases)
        EXPECT_EQ(CommonDialog::matchesFilter(c.name, c.filter), c.match) << c.name << " in " << c.filter;
    // Each pair becomes Qt's "description (patterns)" form, with each pattern listed in lower and
    // upper case. The description's own bracketed part is replaced, and the second pair keeps its
    // description "*.Tpe".
    EXPECT_EQ(CommonDialog::nameFilters("Swf file (*.Swf)|*.Swf"), QStringList{"Swf file (*.swf *.SWF)"});
    EXPECT_EQ(CommonDialog::nameFilters("All support type|*.tpe;*.dma|*.Tpe|*.Tpe"),
              (QStringList{"All support type (*.tpe *.TPE *.dma *.DMA)", "*.Tpe (*.tpe *.TPE)"}));
}

// The real dialog, answered by typing a name into it.
TEST(CommonDialog, RealSaveDialogAddsTheDefaultExtension) {
    fs::path dir = test_support::freshDir("save");
    CommonDialog d;
    d.DialogTitle = "Save";
    d.Filter = "Swf file (*.swf)|*.swf";
    d.DefaultExt = ".Swf";
    d.Flags = CommonDialog::kOverwritePrompt;
    QString seenTitle;
    // The zero-delay timer fires inside the modal loop of ShowSave, so the lambda finds the
    // visible QFileDialog among the top-level widgets, selects "album" in the test folder and
    // accepts.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            if (!fd || !fd->isVisible()) continue;
            seenTitle = fd->windowTitle();
            fd->setDirectory(q(dir));
            fd->selectFile(q(dir / "album"));
            // accept is called through QDialog; being virtual, it still runs the file dialog's own
            // accept.
            static_cast<QDialog*>(fd)->accept();
        }
    });
    d.ShowSave();
    EXPECT_EQ(seenTitle, "Save");
    // The name typed without an extension gets the default one, and the test expects it in lower
    // case even though DefaultExt is ".Swf".
    EXPECT_EQ(d.FileName, q(dir / "album.swf"));
    EXPECT_EQ(d.FileTitle, "album.swf");
}

TEST(CommonDialog, RealOpenDialogCancelKeepsFileName) {
    CommonDialog d;
    d.Flags = CommonDialog::kFileMustExist;
    d.Filter = "Swf file (*.Swf)|*.Swf";
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = qobject_cast<QFileDialog*>(w); fd && fd->isVisible()) fd->reject();
    });
    d.ShowOpen();
    // A rejected dialog leaves FileName as it was, here the empty default.
    EXPECT_TRUE(d.FileName.isEmpty());
}

namespace {
// The settings file of one test, removed with its folder.
std::string settingsIn(const fs::path& dir) { return (dir / "albix.ini").string(); }

// Returns the text of the first button with the given role in any button box of the dialog, or an
// empty string if there is none.
QString buttonText(QFileDialog& fd, QDialogButtonBox::ButtonRole role) {
    for (auto* box : fd.findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == role) return b->text();
    return {};
}
// Looks a label up by its object name; a name that isn't found gives an empty string instead of a
// crash.
QString labelText(QFileDialog& fd, const char* name) {
    auto* l = fd.findChild<QLabel*>(name);
    return l ? l->text() : QString();
}
}  // namespace

// Qt's own texts in the dialog follow the locale once its translations are loaded; the title
// and the filter stay as the caller gave them. The overwrite question is Chinese too.
TEST(CommonDialog, UnderAChineseLocaleTheSaveDialogSpeaksChinese) {
    const fs::path dir = test_support::freshDir("chinese");
    // The file already exists, so accepting its name must raise the overwrite question.
    std::ofstream(dir / "album.swf") << "x";
    const std::vector<QTranslator*> translators = platform::forms::installQtTranslations(
        *QCoreApplication::instance(), QLocale(QLocale::Chinese, QLocale::China));
    // An empty result means Qt's translation files were not found, so the test stops with a hint.
    ASSERT_FALSE(translators.empty()) << "Qt's translations are not installed (qt6-translations-l10n)";

    CommonDialog d;
    d.settingsFile = settingsIn(dir);
    d.DialogTitle = albix::startup::gui::ResText(albix::resources::text::kExportMovie);
    d.Filter = "Swf file (*.swf)|*.swf";
    d.DefaultExt = ".Swf";
    d.Flags = CommonDialog::kOverwritePrompt;
    QString title, save, cancel, lookIn, fileName, fileType, question, yes, no;
    QStringList filters;
    // Runs with the shown dialog: it first records the texts, then drives the dialog.
    d.shown = [&](QFileDialog& fd) {
        title = fd.windowTitle();
        filters = fd.nameFilters();
        save = buttonText(fd, QDialogButtonBox::AcceptRole);
        cancel = buttonText(fd, QDialogButtonBox::RejectRole);
        lookIn = labelText(fd, "lookInLabel");
        fileName = labelText(fd, "fileNameLabel");
        fileType = labelText(fd, "fileTypeLabel");
        // An existing name: the overwrite question comes up; No keeps the dialog open.
        QTimer::singleShot(0, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                    question = box->text();
                    yes = box->button(QMessageBox::Yes)->text();
                    no = box->button(QMessageBox::No)->text();
                    box->button(QMessageBox::No)->click();
                }
        });
        fd.setDirectory(q(dir));
        fd.selectFile(q(dir / "album.swf"));
        static_cast<QDialog&>(fd).accept();
        fd.reject();
    };
    d.ShowSave();
    // The translators are removed and deleted before the English check, so the second dialog falls
    // back to Qt's built-in texts.
    for (QTranslator* t : translators) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    fs::remove_all(dir);

    EXPECT_EQ(title, albix::startup::gui::ResText(albix::resources::text::kExportMovie));
    EXPECT_EQ(filters, QStringList{"Swf file (*.swf *.SWF)"});
    EXPECT_EQ(save, QString::fromUtf8("保存(&S)"));
    // The cancel button shows the application's own kCancel text, not a Qt translation.
    EXPECT_EQ(cancel, albix::startup::gui::ResText(albix::resources::text::kCancel));
    EXPECT_EQ(lookIn, QString::fromUtf8("查找范围："));
    EXPECT_EQ(fileName, QString::fromUtf8("文件名称(&N)："));
    EXPECT_EQ(fileType, QString::fromUtf8("文件类型："));
    EXPECT_TRUE(question.contains("album.swf")) << question.toStdString();
    // The question names the file but not in English, which shows the message box was translated
    // too.
    EXPECT_FALSE(question.contains("already exists")) << question.toStdString();
    EXPECT_EQ(yes, QString::fromUtf8("是(&Y)"));
    EXPECT_EQ(no, QString::fromUtf8("否(&N)"));
    EXPECT_TRUE(d.FileName.isEmpty());  // the question was answered No, then cancelled
    // Without the translations the same dialog is English again.
    CommonDialog e;
    e.settingsFile = settingsIn(test_support::freshDir("english"));
    QString english;
    e.shown = [&](QFileDialog& fd) {
        english = buttonText(fd, QDialogButtonBox::RejectRole);
        fd.reject();
    };
    e.ShowSave();
    EXPECT_EQ(english, "Cancel");
}

// Each kind of file keeps its own last folder, in the settings: a second photo open starts
// where the first photo was chosen, a music open does not.
TEST(CommonDialog, ASecondOpenStartsInTheFolderOfTheFirstChoice) {
    const fs::path dir = test_support::freshDir("folders");
    fs::create_directories(dir / "trip");
    std::ofstream(dir / "trip" / "a.jpg") << "x";
    struct Kinds {
        const char* filter;
        CommonDialog::Kind kind;
    } kinds[] = {
        {"jpg file (*.jpg)|*.jpg", CommonDialog::Kind::Photos},
        {"All support type|*.tpe;*.dma;*.mfd|*.Tpe|*.Tpe", CommonDialog::Kind::Templates},
        {"Mp3 file(*.mp3)|*.mp3", CommonDialog::Kind::Music},
        {"Swf file (*.Swf)|*.Swf", CommonDialog::Kind::Movies},
        {"Avi媒体文件|*.avi", CommonDialog::Kind::Movies},
        {"Exe file (*.exe)|*.exe", CommonDialog::Kind::Programs},
        {"", CommonDialog::Kind::Other},
    };
    // kindOf sorts filters by the file type they offer; an empty filter is Other, and a
    // description in another language still maps to Movies.
    for (const Kinds& k : kinds) EXPECT_EQ(CommonDialog::kindOf(QString::fromUtf8(k.filter)), k.kind) << k.filter;

    auto open = [&](const QString& filter, const std::function<void(QFileDialog&)>& act) {
        // The start folder is recorded at the moment the dialog is shown, before act changes it.
        CommonDialog d;  // a new dialog each time: the folder comes from the settings
        d.settingsFile = settingsIn(dir);
        d.Filter = filter;
        d.Flags = CommonDialog::kMultiOpen;
        QString started;
        d.shown = [&](QFileDialog& fd) {
            started = QDir(fd.directory()).absolutePath();
            act(fd);
        };
        d.ShowOpen();
        return started;
    };
    auto reject = [](QFileDialog& fd) { fd.reject(); };
    const QString photos = "jpg file (*.jpg)|*.jpg", music = "Mp3 file(*.mp3)|*.mp3";
    const QString first = open(photos, [&](QFileDialog& fd) {
        fd.setDirectory(q(dir / "trip"));
        fd.selectFile(q(dir / "trip" / "a.jpg"));
        static_cast<QDialog&>(fd).accept();
    });
    // The first photo open has nothing remembered, so it does not start in trip.
    EXPECT_NE(first, q(dir / "trip"));
    EXPECT_EQ(open(photos, reject), q(dir / "trip"));
    // Music keeps a separate last folder, so the photo choice does not move it.
    EXPECT_NE(open(music, reject), q(dir / "trip"));
    // A cancel keeps the folder; a folder that is gone gives the first folder again.
    EXPECT_EQ(open(photos, reject), q(dir / "trip"));
    fs::remove_all(dir / "trip");
    // Once the remembered folder is deleted, the dialog starts where the very first open did.
    EXPECT_EQ(open(photos, reject), first);
    fs::remove_all(dir);
}

// The detail view's columns are as wide as their texts: the dates are not cut off.
TEST(CommonDialog, DetailColumnsFitTheirTexts) {
    const fs::path dir = test_support::freshDir("columns");
    std::ofstream(dir / "a-photo-with-a-long-name.jpg") << "x";
    CommonDialog d;
    d.settingsFile = settingsIn(dir);
    d.Filter = "jpg file (*.jpg)|*.jpg";
    bool checked = false;
    d.shown = [&](QFileDialog& fd) {
        fd.setDirectory(q(dir));
        auto* view = fd.findChild<QTreeView*>("treeView");
        ASSERT_TRUE(view);
        // Waits, pumping events, until the file model has loaded rows for the shown folder;
        // processEvents then lets the columns lay out.
        QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
        QApplication::processEvents();
        ASSERT_TRUE(view->isVisible());
        QHeaderView* header = view->header();
        ASSERT_GE(header->count(), 4);
        // Columns from 1 on are checked, and hidden ones are skipped.
        for (int c = 1; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            // The cast reaches sizeHintForColumn through QAbstractItemView; being virtual, the
            // tree view's own version still runs.
            EXPECT_GE(header->sectionSize(c), static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c))
                << "column " << c;
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << "column " << c;
        }
        // Together they fit the view: nothing is pushed out of sight.
        EXPECT_LE(header->length(), view->viewport()->width() + 1);
        checked = true;
        fd.reject();
    };
    d.ShowOpen();
    EXPECT_TRUE(checked);
    fs::remove_all(dir);
}

// A folder becomes the next start only once a file was written (or read) there: a save that
// failed, in /proc or anywhere, leaves the folder where the last file was written.
TEST(CommonDialog, AFailedSaveIsNotTheNextStart) {
    const fs::path dir = test_support::freshDir("failed-save");
    fs::create_directories(dir / "albums");
    fs::create_directories(dir / "other");
    const QString movies = "Swf file (*.swf)|*.swf";
    // The answer hook gives the chosen path, and FileName takes it whether or not anything was
    // written there.
    auto saveAs = [&](const fs::path& chosen) {
        CommonDialog d;
        d.settingsFile = settingsIn(dir);
        d.Filter = movies;
        d.answer = [&](const CommonDialog&, bool save) {
            EXPECT_TRUE(save);
            return QStringList{q(chosen)};
        };
        d.ShowSave();
        EXPECT_EQ(d.FileName, q(chosen));
    };
    // Where the next dialog opens.
    auto start = [&] {
        CommonDialog d;
        d.settingsFile = settingsIn(dir);
        d.Filter = movies;
        // Builds a fresh dialog on the same settings and asks only for its start folder, without
        // showing anything.
        return d.startFolder();
    };
    // The first save is written: its folder is the next start.
    const fs::path written = dir / "albums" / "a.swf";
    saveAs(written);
    // The folder becomes the next start only after a file actually exists at the saved path.
    std::ofstream(written) << "FWS";
    EXPECT_EQ(start(), q(dir / "albums"));
    // Saves that wrote nothing: into /proc, and into a real folder where the job then failed.
    saveAs("/proc/album.swf");
    EXPECT_EQ(start(), q(dir / "albums"));
    saveAs(dir / "other" / "b.swf");
    EXPECT_EQ(start(), q(dir / "albums"));
    // Nor does the failed one count later.
    std::ofstream(dir / "other" / "b.swf") << "FWS";
    EXPECT_EQ(start(), q(dir / "albums"));
    fs::remove_all(dir);
}
