#include "albix/ui/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using albix::ui::CommonDialog;
using albix::ui::splitChosenFiles;
namespace fs = std::filesystem;

namespace {
fs::path freshDir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("file_dialogs_test-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
}  // namespace

TEST(CommonDialog, OneFileGivesItsPathAndTitle) {
    CommonDialog d;
    d.answer = [](const CommonDialog&, bool) { return QStringList{"/photos/a/one.jpg"}; };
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
    const std::string expected = std::string("/photos/a") + '\0' + "one.jpg" + '\0' + "two.JPG" + '\0' + "three.jpeg";
    EXPECT_EQ(d.FileName.toStdString(), expected);
    EXPECT_TRUE(d.FileTitle.isEmpty());
    EXPECT_EQ(d.chosenPaths(),
              (std::vector<std::string>{"/photos/a/one.jpg", "/photos/a/two.JPG", "/photos/a/three.jpeg"}));
}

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
    for (const Case& c : cases)
        EXPECT_EQ(CommonDialog::matchesFilter(c.name, c.filter), c.match) << c.name << " in " << c.filter;
    EXPECT_EQ(CommonDialog::nameFilters("Swf file (*.Swf)|*.Swf"), QStringList{"Swf file (*.swf *.SWF)"});
    EXPECT_EQ(CommonDialog::nameFilters("All support type|*.tpe;*.dma|*.Tpe|*.Tpe"),
              (QStringList{"All support type (*.tpe *.TPE *.dma *.DMA)", "*.Tpe (*.tpe *.TPE)"}));
}

// The real dialog, answered by typing a name into it.
TEST(CommonDialog, RealSaveDialogAddsTheDefaultExtension) {
    fs::path dir = freshDir("save");
    CommonDialog d;
    d.DialogTitle = "Save";
    d.Filter = "Swf file (*.swf)|*.swf";
    d.DefaultExt = ".Swf";
    d.Flags = CommonDialog::kOverwritePrompt;
    QString seenTitle;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            if (!fd || !fd->isVisible()) continue;
            seenTitle = fd->windowTitle();
            fd->setDirectory(q(dir));
            fd->selectFile(q(dir / "album"));
            static_cast<QDialog*>(fd)->accept();
        }
    });
    d.ShowSave();
    EXPECT_EQ(seenTitle, "Save");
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
    EXPECT_TRUE(d.FileName.isEmpty());
}
