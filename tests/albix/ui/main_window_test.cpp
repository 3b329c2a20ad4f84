/*
 * Drives the main window Frmmain through its public entry points under a running Qt application
 * and checks what it shows and writes. Each test builds an AlbumState, constructs the window from
 * it and usually calls Form_Load before anything else, since the texts, the template list and the
 * panes checked here are set up there. Messages are caught through setMessageSink, thumbnails come
 * from setThumbnailLoader and links go to setAddressOpener, so no image file or browser is
 * touched. Where a real dialog does appear, a zero-delay timer answers it from inside its own
 * event loop. Template lists are written to fresh temporary folders and read back byte for byte.
 */
#include "albix/resources/messages.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/about_dialog.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/main_window.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "albix/ui/template_dialog.h"
#include "platform/forms/external_open.h"
#include "platform/forms/skin.h"
#include "platform/system/file_util.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace albix::ui;
namespace fs = std::filesystem;

namespace {
// Dereferences the read result without a check, so it is only called on files the test expects to
// exist and be readable.
std::string slurp(const fs::path& p) { return *platform::system::readFile(p); }
// Creates or truncates the file and writes one byte, enough for the existence checks the list
// loader makes.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// Records the text of every message the window sends to its sink, in order; the caption is
// dropped. An empty `seen` is how a test asserts that no message was raised.
struct Messages {
    std::vector<QString> seen;
    // Replaces the window's message sink with one that appends to `seen`, so no box is shown
    // during the test.
    void attach(Frmmain& w) {
        w.setMessageSink([this](const QString&, const QString& text) { seen.push_back(text); });
    }
};
}  // namespace

// Form_Load sets the caption, every command's text and its starting enabled state: the photo
// commands start disabled until there are photos to act on.
TEST(Frmmain, LoadSetsCaptionTextsAndStartStates) {
    albix::startup::AlbumState state;
    state.AppFolder = test_support::freshDir("load").string();
    state.ListFolder = state.AppFolder;
    Frmmain w(state);
    w.Form_Load();
    EXPECT_EQ(w.windowTitle(), "Albix3.0.0 Quillomatic");
    struct Text {
        QPushButton* b;
        QString text;
        bool enabled;
    } buttons[] = {
        {controlsOf(w).Command5, albix::startup::gui::ResText(albix::resources::text::kOpenMovie), true},
        {controlsOf(w).CommandTemplete, QString::fromUtf8("选择模板"), true},
        {controlsOf(w).CommandReadPhoto, albix::startup::gui::ResText(albix::resources::text::kReadPhotosButton),
         false},
        {controlsOf(w).CommandSelect, albix::startup::gui::ResText(albix::resources::text::kAutoSelect), false},
        {controlsOf(w).CommandTrim, albix::startup::gui::ResText(albix::resources::text::kAutoTrim), false},
        {controlsOf(w).CommandMake, albix::startup::gui::ResText(albix::resources::text::kExportMovie), false},
        {controlsOf(w).CommandMusic, QString::fromUtf8("选择音乐"), false},
        {controlsOf(w).CommandEXE, albix::startup::gui::ResText(albix::resources::text::kExportExe), false},
        {controlsOf(w).CommandAvi, albix::startup::gui::ResText(albix::resources::text::kExportAviCaption), false},
        {controlsOf(w).Command1, albix::startup::gui::ResText(albix::resources::text::kAbout), true},
        {controlsOf(w).Command2, albix::startup::gui::ResText(albix::resources::text::kClearSelection), true},
        {controlsOf(w).Command6, albix::startup::gui::ResText(albix::resources::text::kSaveTurns), true},
        {controlsOf(w).Command8, albix::startup::gui::ResText(albix::resources::text::kSave), true},
        {controlsOf(w).CmdCut, albix::startup::gui::ResText(albix::resources::text::kCut), false},
        {controlsOf(w).CmdUndo, albix::startup::gui::ResText(albix::resources::text::kUndoEdits), true},
        {controlsOf(w).CommandBK, albix::startup::gui::ResText(albix::resources::text::kBack), true},
    };
    // The object name in each failure message tells which button of the table failed.
    for (const Text& t : buttons) {
        EXPECT_EQ(t.b->text(), t.text) << t.b->objectName().toStdString();
        EXPECT_EQ(t.b->isEnabled(), t.enabled) << t.b->objectName().toStdString();
    }
    // The player buttons start disabled but already carry their skin icons.
    for (QPushButton* b : {controlsOf(w).CommandPlay, controlsOf(w).CmdPause, controlsOf(w).CommandStop,
                           controlsOf(w).CmdFF, controlsOf(w).CmdRw, controlsOf(w).CommandFull}) {
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    }
    // The skinImage property names the skin picture each button is drawn from.
    EXPECT_EQ(controlsOf(w).CommandPlay->property("skinImage").toString(), "Play");
    EXPECT_EQ(controlsOf(w).CmdRw->property("skinImage").toString(), "BK");
    EXPECT_EQ(controlsOf(w).Cmdpicleft->property("skinImage").toString(), "Picleft");
    EXPECT_EQ(controlsOf(w).Label2->text(), albix::startup::gui::ResText(albix::resources::text::kPreview));
    EXPECT_EQ(controlsOf(w).Frame2->title(), albix::startup::gui::ResText(albix::resources::text::kSelectedList));
    EXPECT_EQ(controlsOf(w).Option1->text(), albix::startup::gui::ResText(albix::resources::text::kMove));
    EXPECT_EQ(controlsOf(w).Option2->text(), albix::startup::gui::ResText(albix::resources::text::kTurn));
    EXPECT_EQ(controlsOf(w).Option3->text(), albix::startup::gui::ResText(albix::resources::text::kEdit));
    EXPECT_EQ(controlsOf(w).Label3->text(), QString::fromUtf8("推荐:"));
    // Label1 joins two resource texts with a CR LF.
    EXPECT_EQ(controlsOf(w).Label1->text(),
              albix::startup::gui::ResText(277) + "\r\n" + albix::startup::gui::ResText(278));
    EXPECT_EQ(w.photoLists().selectMode(), 0);
    // At 15 twips per pixel, 1 pixel is 15 twips in both directions; the layout tests depend on
    // this scale.
    EXPECT_EQ(w.twipsPerPixelX(), 15);
    EXPECT_EQ(w.twipsPerPixelY(), 15);
    EXPECT_EQ(w.size(), QSize(1024, 724));
    EXPECT_EQ(w.gridPane().entry(0).box->cursor().shape(), Qt::BitmapCursor);
    EXPECT_NE(platform::forms::Skin::titleButton(&w, "HELP"), nullptr);
    // Containers: 50 twips in, narrowed by the grid bar's width.
    for (PhotoPane* p : {&w.gridPane(), &w.selectPane()}) {
        EXPECT_EQ(p->containerLeft(), 50);
        EXPECT_EQ(p->containerTop(), 50);
        // For example an inner width of 5000 gives 5000 - 195 - 100 = 4705: the bar's 195 plus 50
        // twips of margin on each side.
        EXPECT_EQ(p->containerWidth(), p->frameInnerWidth() - 195 - 100);
        EXPECT_EQ(p->containerHeight(), p->frameInnerHeight() - 100);
        QRect bar = p->bar()->geometry();
        // Comparing right() + 1 compares the exclusive right edges, so the bar ends exactly at the
        // frame's inner edge.
        EXPECT_EQ(bar.right() + 1, p->frame()->contentsRect().right() + 1) << "the bar sits at the right inner edge";
        EXPECT_EQ(bar.top(), p->frame()->contentsRect().top());
    }
}

// One List.ini holds a valid line and a line for each rule the loader applies: blank lines, lines
// without a comma, missing files, blanks around the comma, a comma inside the path, extra fields
// and a final line without an ending.
TEST(Frmmain, ResfileLoadTable) {
    fs::path dir = test_support::freshDir("resfile");
    // The leading space and the comma in these file names test that the path is taken as it stands
    // after the first comma.
    fs::path a = dir / "a.tpe", spaced = dir / " b.tpe", comma = dir / "c,d.tpe";
    touch(a);
    touch(spaced);
    touch(comma);
    std::string lines = "Alpha," + a.string() + "\r\n" +                  // taken
                        "   \r\n" +                                       // blank
                        "no comma here\r\n" +                             // no comma
                        "Gone," + (dir / "gone.tpe").string() + "\r\n" +  // missing file
                        "Spaced ," + spaced.string() + "\r\n" +           // the blank stays in the name
                        "Spaced2, " + spaced.string() + "\n" +            // a blank before the path: no such file
                        "Comma," + comma.string() + "\r\n" +              // a path with a comma is kept
                        "Extra," + a.string() + ",ignored\r" +            // parts after the path are ignored
                        "Last," + a.string();                             // no line end
    // Binary mode keeps the CR LF, lone LF and lone CR endings exactly as written.
    std::ofstream(dir / "List.ini", std::ios::binary) << lines;
    albix::startup::AlbumState state;
    state.AppFolder = dir.string();
    // The user folder differs from the program folder and does not exist yet, so a save must
    // create it and leave the program's list alone.
    state.ListFolder = (dir / "user").string();
    Frmmain w(state);
    Messages m;
    m.attach(w);
    w.Form_Load();
    std::vector<std::pair<std::string, std::string>> got;
    // Collects each shown template as its name and path pair, in list order.
    for (const TemplateItem& it : w.ListViewTemplete()) got.emplace_back(it.text, it.tag);
    std::vector<std::pair<std::string, std::string>> want = {
        {"Alpha", a.string()}, {"Spaced ", spaced.string()}, {"Comma", comma.string()},
        {"Extra", a.string()}, {"Last", a.string()},
    };
    EXPECT_EQ(got, want);
    // The scroll maximum equals the number of templates shown, here 5.
    EXPECT_EQ(w.templeteScrollMax(), 5);
    EXPECT_TRUE(m.seen.empty());

    // Saving trims both parts and writes CR LF lines; the lines not shown follow as they were
    // (blank ones aside), so a missing file's line is not lost. It goes to the user's own list;
    // the program's is left as it was.
    w.ListViewTemplete().push_back({"  Padded  ", "  " + a.string() + "  "});
    // The argument true saves; false reads, as the failure test below shows.
    ASSERT_TRUE(w.Resfile(true));
    // The program's own list keeps every byte, including its mixed line endings.
    EXPECT_EQ(slurp(dir / "List.ini"), lines);
    std::string saved = slurp(dir / "user" / "List.ini");
    // The lines that were not shown, in their original order, now ending in CR LF; the blank line
    // is dropped and the LF-only ending of the Spaced2 line becomes CR LF.
    const std::string unshown =
        "no comma here\r\nGone," + (dir / "gone.tpe").string() + "\r\nSpaced2, " + spaced.string() + "\r\n";
    // The name "Spaced " is written trimmed as "Spaced", and the added padded entry loses the
    // blanks on both sides of its name and its path.
    EXPECT_EQ(saved, "Alpha," + a.string() + "\r\nSpaced," + spaced.string() + "\r\nComma," + comma.string() +
                         "\r\nExtra," + a.string() + "\r\nLast," + a.string() + "\r\nPadded," + a.string() + "\r\n" +
                         unshown);
    w.ListViewTemplete().clear();
    ASSERT_TRUE(w.Resfile(true));
    // Saving an empty list still rewrites the file, which then holds only the unshown lines.
    EXPECT_EQ(slurp(dir / "user" / "List.ini"), unshown) << "an empty list keeps only what it did not show";
}

// A List.ini that cannot be read or replaced raises one message for each failed call and leaves
// the templates in memory untouched.
TEST(Frmmain, ResfileFailuresShowAMessageAndKeepTheList) {
    fs::path dir = test_support::freshDir("resfail");
    fs::path a = dir / "a.tpe";
    touch(a);
    albix::startup::AlbumState state;
    state.AppFolder = dir.string();
    state.ListFolder = (dir / "user").string();
    Frmmain w(state);
    Messages m;
    m.attach(w);
    w.Form_Load();
    // A missing List.ini is not an error: loading gives an empty list and raises no message.
    EXPECT_TRUE(w.ListViewTemplete().empty()) << "no List.ini: an empty list, no message";
    EXPECT_TRUE(m.seen.empty());
    w.ListViewTemplete().push_back({"Kept", a.string()});
    // The user's "List.ini" is a folder: it can be neither read nor replaced.
    fs::create_directories(dir / "user" / "List.ini");
    // Reading fails first and saving second, so the messages below are checked in that order.
    EXPECT_FALSE(w.Resfile(false));
    EXPECT_FALSE(w.Resfile(true));
    ASSERT_EQ(m.seen.size(), 2u);
    EXPECT_TRUE(m.seen[0].startsWith(albix::startup::gui::MessageText(albix::resources::msg::kTemplateListNotRead)))
        << m.seen[0].toStdString();
    EXPECT_TRUE(m.seen[1].startsWith(albix::startup::gui::MessageText(albix::resources::msg::kTemplateListNotSaved)))
        << m.seen[1].toStdString();
    // Neither failed call changed the list in memory.
    ASSERT_EQ(w.ListViewTemplete().size(), 1u);
    EXPECT_EQ(w.ListViewTemplete()[0].text, "Kept");
    // The failed save did not delete or replace the folder standing in the file's place.
    EXPECT_TRUE(fs::is_directory(dir / "user" / "List.ini"));
}

// An install as a user makes it (a writable prefix, its programs in bin, the lists it ships in
// share/albix naming their templates beside them) and a build tree (the lists beside the program).
TEST(Frmmain, TheShippedListIsReadAndTheUsersOwnWritten) {
    // Each case places the program folder and the shipped list differently under a fresh folder;
    // the user's list folder is always data/albix and is not created in advance.
    struct Case {
        const char* name;
        const char* program;  // the program folder, under the case's folder
        const char* shipped;  // where the shipped list lies
        bool earlier;         // an earlier version's list of the user's own lies beside the program
    };
    // installed: program and shipped list in separate folders; build: both in the same folder;
    // earlier: as installed, plus an older user list beside the program.
    for (const Case& c :
         {Case{"installed", "prefix/bin", "prefix/share/albix", false}, Case{"build", "app", "app", false},
          Case{"earlier", "prefix/bin", "prefix/share/albix", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = test_support::freshDir(std::string("shipped-") + c.name);
        const fs::path program = dir / c.program, shipped = dir / c.shipped, user = dir / "data" / "albix";
        fs::create_directories(program);
        fs::create_directories(shipped / "templates");
        const fs::path demo = shipped / "templates" / "demo.tpe", mine = dir / "mine.tpe";
        touch(demo);
        touch(mine);
        // The shipped list names its template with a relative path, which the loader resolves
        // against the list's own folder.
        const std::string shippedList = "Demo,templates/demo.tpe\r\n";
        std::ofstream(shipped / "List.ini", std::ios::binary) << shippedList;
        const fs::path old = dir / "old.tpe";
        touch(old);
        const std::string earlierList = "Old," + old.string() + "\r\n";
        // The earlier list uses an absolute path and, when present, is loaded in place of the
        // shipped one.
        if (c.earlier) std::ofstream(program / "List.ini", std::ios::binary) << earlierList;
        // What the dialog lists first: the shipped demo, or what the user had listed before.
        const fs::path first = c.earlier ? old : demo;
        albix::startup::AlbumState state;
        state.AppFolder = program.string();
        state.ListFolder = user.string();
        {
            Frmmain w(state);
            Messages m;
            m.attach(w);
            w.Form_Load();
            ASSERT_EQ(w.ListViewTemplete().size(), 1u) << "the shipped template is listed";
            // The relative path from the shipped list is stored resolved, matching the absolute
            // path built here.
            EXPECT_EQ(w.ListViewTemplete()[0].tag, first.string()) << "taken from the list's own folder";
            w.ListViewTemplete().push_back({"Mine", mine.string()});
            ASSERT_TRUE(w.Resfile(true));
            EXPECT_TRUE(m.seen.empty());
        }
        // The saved user list holds the first entry's resolved absolute path followed by the added
        // template, each line ending in CR LF.
        EXPECT_EQ(slurp(user / "List.ini"),
                  std::string(c.earlier ? "Old," : "Demo,") + first.string() + "\r\nMine," + mine.string() + "\r\n");
        EXPECT_EQ(slurp(shipped / "List.ini"), shippedList) << "the shipped list is never written";
        if (c.earlier) {
            EXPECT_EQ(slurp(program / "List.ini"), earlierList) << "the earlier list is left as it was";
        } else if (program != shipped) {
            EXPECT_FALSE(fs::exists(program / "List.ini")) << "nothing is written beside the program";
        }
        // The next start reads the user's own list.
        Frmmain again(state);
        again.Form_Load();
        ASSERT_EQ(again.ListViewTemplete().size(), 2u);
        EXPECT_EQ(again.ListViewTemplete()[1].text, "Mine");
    }
}

// Form_Unload deletes the work folder and everything in it, without following links out of it.
TEST(Frmmain, UnloadRemovesOnlyTheWorkFolder) {
    fs::path root = test_support::freshDir("unload");
    fs::path work = root / "iftmp";
    fs::create_directories(work / "sub");
    touch(work / "sub" / "x.jpg");
    fs::path outside = root / "keep.jpg";
    touch(outside);
    // A link inside the work folder to a file outside it; after the unload the link is gone but
    // its target remains.
    fs::create_symlink(outside, work / "link.jpg");
    {
        albix::startup::AlbumState state;
        // The work folder is given with a trailing slash.
        state.WorkFolder = work.string() + "/";
        Frmmain w(state);
        w.Form_Unload();
    }
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::exists(outside));
    {
        // A value that is not the work folder is left alone.
        albix::startup::AlbumState state;
        // The root still holds keep.jpg; Form_Unload must not delete it.
        state.WorkFolder = root.string() + "/";
        Frmmain w(state);
        w.Form_Unload();
        EXPECT_TRUE(fs::exists(root));
    }
}

// The counter shows selected photos over the template's picture count, turns blue and enables Make
// once they are equal; with true it also enables the exports.
TEST(Frmmain, CounterRuleFollowsTheSelection) {
    albix::startup::AlbumState state;
    Frmmain w(state);
    // A stub loader returns a fixed 10 by 10 pixmap, so no file is read for a thumbnail.
    w.setThumbnailLoader([](const std::string&, int, int) { return Thumbnail{QPixmap(10, 10), "10x10"}; });
    w.Form_Load();
    w.photoLists().addSelectEntry("/p/1.jpg");
    // The picture count is still 0, so the counter keeps its 0/0.
    w.applyCounterRule(true);
    EXPECT_EQ(controlsOf(w).LabelInfS->text(), "0/0") << "with no template the counter stays";
    // Set after the window is built: the expected 1/2 relies on the window reading the count from
    // this same state object.
    state.PictureCount = 2;
    w.applyCounterRule(false);
    EXPECT_EQ(controlsOf(w).LabelInfS->text(), "1/2");
    EXPECT_FALSE(controlsOf(w).CommandMake->isEnabled());
    w.photoLists().addSelectEntry("/p/2.jpg");
    w.applyCounterRule(false);
    // Two selected photos of two allowed: the counts match, so Make is enabled below.
    EXPECT_EQ(controlsOf(w).LabelInfS->text(), "2/2");
    EXPECT_TRUE(controlsOf(w).CommandMake->isEnabled());
    EXPECT_TRUE(controlsOf(w).LabelInfS->styleSheet().contains("#0000ff"));
    EXPECT_FALSE(controlsOf(w).CommandEXE->isEnabled()) << "only the list handlers pass the rule on to the exports";
    // The same rule with true also enables EXE and AVI.
    w.applyCounterRule(true);
    EXPECT_TRUE(controlsOf(w).CommandEXE->isEnabled());
    EXPECT_TRUE(controlsOf(w).CommandAvi->isEnabled());
}

// Both lists number their photos from 1; index 0 is the template entry.
TEST(Frmmain, MarksAndEntries) {
    albix::startup::AlbumState state;
    Frmmain w(state);
    w.setThumbnailLoader([](const std::string&, int, int) { return Thumbnail{QPixmap(10, 10), "640x480"}; });
    w.Form_Load();
    // The first photo added to each list gets index 1.
    int g = w.photoLists().addGridEntry("/photos/a.jpg");
    int s = w.photoLists().addSelectEntry("/photos/b.jpg");
    EXPECT_EQ(g, 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(w.photoLists().gridEntry(1).photoPath, "/photos/a.jpg");
    EXPECT_EQ(w.photoLists().gridEntry(1).sizeText, "640x480");
    EXPECT_EQ(w.photoLists().gridEntry(1).title, "a.jpg");
    EXPECT_EQ(w.selectPane().photo(1).infPath, "/photos/b.jpg");
    // The pending rotation is kept as text, "0" for a new entry.
    EXPECT_EQ(w.selectPane().photo(1).pendingRotation, "0");
    EXPECT_FALSE(w.photoLists().ImgboxSelected(1));
    // A mark set on a pane is what the lists' Selected queries report.
    w.gridPane().setMarked(1, true);
    EXPECT_TRUE(w.photoLists().ImgboxSelected(1));
    EXPECT_FALSE(w.photoLists().ImageselectSelected(1));
    w.selectPane().setMarked(1, true);
    EXPECT_TRUE(w.photoLists().ImageselectSelected(1));
    EXPECT_FALSE(w.photoLists().ImgboxSelected(0)) << "the template is never a photo";
    EXPECT_FALSE(w.photoLists().ImageselectSelected(2));
}

// Exercises the window through the interfaces it offers to jobs: counts, entry access, edit steps
// and the select-list refresh.
TEST(Frmmain, ServicesTheJobsUse) {
    albix::startup::AlbumState state;
    Frmmain w(state);
    w.setThumbnailLoader([](const std::string&, int, int) { return Thumbnail{QPixmap(12, 9), "640x480"}; });
    w.Form_Load();
    w.photoLists().addGridEntry("/photos/a.jpg");
    // Taken as a plain reference so the calls below go through the same object as the jobs use.
    Frmmain& s = w;
    EXPECT_EQ(s.gridCount(), 1);
    EXPECT_EQ(s.selectedCount(), 0);
    // As the random selection appends: through the model.
    w.model().appendSelectedFromGrid(1);
    ASSERT_EQ(s.selectedCount(), 1);
    albix::compiler::SelectedEntry e = s.photoLists().selectedEntry(1);
    EXPECT_EQ(e.photoPath, "/photos/a.jpg");
    // A copied entry's entryPath starts as the photo's own path.
    EXPECT_EQ(e.entryPath, "/photos/a.jpg");
    EXPECT_EQ(e.title, "a.jpg");
    EXPECT_EQ(e.sizeText, "640x480");
    EXPECT_EQ(e.pendingRotation, "0");
    EXPECT_FALSE(w.selectEntry(1).box->isVisibleTo(&w)) << "hidden until the layout";
    // The copy reuses the grid's 12 by 9 thumbnail rather than loading the picture again.
    EXPECT_EQ(w.selectEntry(1).box->pixmap().size(), QSize(12, 9)) << "the grid's thumbnail is taken";
    e.photoPath = "/work/1.jpg";
    e.title = "1";
    e.sizeText = "300x200";
    e.pendingRotation = "90";
    // Writes back every field; entryPath was not changed in `e`, so it still names the source
    // photo.
    s.photoLists().setSelectedEntry(1, e);
    albix::compiler::SelectedEntry back = s.photoLists().selectedEntry(1);
    EXPECT_EQ(back.photoPath, "/work/1.jpg");
    EXPECT_EQ(back.title, "1");
    EXPECT_EQ(back.sizeText, "300x200");
    EXPECT_EQ(back.entryPath, "/photos/a.jpg");
    EXPECT_EQ(back.pendingRotation, "90");
    // Writing the entry back updates the label on screen as well.
    EXPECT_EQ(w.selectEntry(1).label->text(), "1");
    w.model().editSteps().add("ROTATE-90");
    w.model().editSteps().add("CROP,1,2,3,4");
    // The window is an EditList; its steps come back in the order they were added.
    albix::compiler::EditList& edits = w;
    EXPECT_EQ(edits.editSteps(), (std::vector<std::string>{"ROTATE-90", "CROP,1,2,3,4"}));
    edits.clearEditSteps();
    EXPECT_TRUE(edits.editSteps().empty());
    albix::compiler::MainWindowServices& layout = w;
    // The layout shows the entries that were added while hidden.
    layout.ViewRefreshSelect();
    EXPECT_TRUE(w.selectEntry(1).box->isVisibleTo(&w));
}

// Changes made directly on the model's selected list appear in the pane: appends, marks, swaps,
// removals, replacements and a reload of every picture.
TEST(Frmmain, ThePanesFollowTheAlbumModel) {
    albix::startup::AlbumState state;
    Frmmain w(state);
    std::vector<std::string> loaded;
    w.setThumbnailLoader([&loaded](const std::string& path, int, int) {
        loaded.push_back(path);
        return Thumbnail{QPixmap(20, 15), "20x15"};
    });
    w.Form_Load();
    albix::startup::PhotoList& list = w.model().selected();
    // Each entry's title is the path after its first three characters, so "/p/a.jpg" gets "a.jpg".
    for (const char* p : {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}) list.append({p, p + 3, "1x1", p, "0", false});
    ASSERT_EQ(w.selectPane().count(), 3);
    EXPECT_EQ(w.selectEntry(2).label->text(), "b.jpg");
    EXPECT_EQ(w.selectEntry(2).inf->text(), "/p/b.jpg");
    // Appending does not call the loader; pictures are loaded only when the list is drawn again.
    EXPECT_TRUE(loaded.empty()) << "an entry shows its picture once the list is drawn again";

    // Marks, exchanges and removals made on the list reach the widgets.
    list.setMarked(3, true);
    EXPECT_TRUE(w.photoLists().ImageselectSelected(3));
    // borders[0] is one of the mark bars; a visible bar shows the mark.
    EXPECT_FALSE(w.selectEntry(3).borders[0]->isHidden());
    QLabel* boxOfA = w.selectEntry(1).box;
    // The swap moves the widgets with the entries: a's box now sits at index 3.
    list.swap(1, 3);
    EXPECT_EQ(w.selectEntry(3).box, boxOfA);
    EXPECT_EQ(w.selectEntry(1).label->text(), "c.jpg");
    EXPECT_FALSE(w.selectEntry(1).borders[0]->isHidden()) << "the mark went with its photo";
    // Removing b moves a, and its box, from index 3 to index 2.
    list.remove(2);
    ASSERT_EQ(w.selectPane().count(), 2);
    EXPECT_EQ(w.selectEntry(2).box, boxOfA);

    // A job that rewrote the files says so once; the window then reads every picture again.
    albix::startup::PhotoEntry e = list.at(2);
    e.photoPath = "/work/1.jpg";
    e.title = "1";
    // Replacing an entry updates its label but loads no picture.
    list.replace(2, e);
    EXPECT_EQ(w.selectEntry(2).label->text(), "1");
    EXPECT_TRUE(loaded.empty());
    // One filesRewritten call reloads each entry's picture once, in list order: c at 1, then the
    // rewritten photo at 2.
    list.filesRewritten();
    EXPECT_EQ(loaded, (std::vector<std::string>{"/p/c.jpg", "/work/1.jpg"}));
    EXPECT_EQ(w.selectEntry(2).box->pixmap().size(), QSize(20, 15));
    EXPECT_TRUE(w.selectEntry(2).box->isVisibleTo(&w));
}

// A job started while another runs is refused, and the running job still completes.
TEST(Frmmain, NoSecondJobWhileOneRuns) {
    albix::startup::AlbumState state;
    Frmmain w(state);
    w.Form_Load();
    auto& fns = w.jobs();
    bool nested = true;
    fns[albix::compiler::gui::JobAction::SelectPhotos] = [&](albix::compiler::JobContext&) {
        nested = w.runJob(albix::compiler::gui::JobAction::TrimPhotos);
        return albix::compiler::JobResult::ok();
    };
    EXPECT_TRUE(w.runJob(albix::compiler::gui::JobAction::SelectPhotos));
    EXPECT_FALSE(nested);
    // Running the select job sets PrograssStype to "SELECT".
    EXPECT_EQ(w.PrograssStype, "SELECT");
}

TEST(Frmmain, HelpTitleButtonAndAddressLabel) {
    albix::startup::AlbumState state;
    Frmmain w(state);
    w.Form_Load();
    int aboutShown = 0;
    // Must be called again before each click that opens the about dialog: the timer fires once,
    // from the dialog's own modal loop, and clicks its OK button.
    auto closeAbout = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* a = qobject_cast<albix::startup::gui::frmAboutme*>(QApplication::activeModalWidget())) {
                ++aboutShown;
                a->cmdOK->click();
            }
        });
    };
    // Lower-case "help" matches no title button, so no dialog opens and no timer is needed.
    w.Skin1_TitleButtonClick("help");
    EXPECT_EQ(aboutShown, 0) << "names are exact";
    closeAbout();
    // The HELP title button and Command1 both open the same about dialog.
    platform::forms::Skin::titleButton(&w, "HELP")->click();
    EXPECT_EQ(aboutShown, 1);
    closeAbout();
    controlsOf(w).Command1->click();
    EXPECT_EQ(aboutShown, 2);

    std::vector<QString> opened;
    // The stub opener records the address and reports success, so no browser is started.
    w.setAddressOpener([&](const QUrl& u) {
        opened.push_back(u.toString());
        return true;
    });
    // Clicking Label3 opens the address from makerAddress once.
    w.Label3_Click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], albix::startup::gui::makerAddress());
}

// The real boxes behind the window's messages and the template dialog's question: the icon,
// caption and buttons each shows, read from the box on screen and answered there.
TEST(Frmmain, BoxesShowTheirIconCaptionAndButtons) {
    albix::startup::AlbumState state;
    state.AppFolder = test_support::freshDir("boxes").string();
    state.ListFolder = state.AppFolder;
    Frmmain w(state);
    w.Form_Load();
    struct Seen {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title, text;
        QMessageBox::StandardButtons buttons;
    };
    // Reads the box once it is up and presses `press` on it.
    auto answerBox = [](Seen& seen, QMessageBox::StandardButton press) {
        // The zero-delay timer fires inside the box's own event loop, after the box is visible; it
        // stores what the box shows and presses the given button, which must be one of the box's
        // buttons.
        QTimer::singleShot(0, [&seen, press] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible()) continue;
                seen = {box->icon(), box->windowTitle(), box->text(), box->standardButtons()};
                box->button(press)->click();
            }
        });
    };
    // The caption is a resource text, compared as it stands.
    const QString error219 = albix::startup::gui::ResText(219);
    // Each MessageIcon value given to showMessage and the QMessageBox icon the box is expected to
    // show.
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon shown;
    } cases[] = {
        {MessageIcon::Information, QMessageBox::Information},
        {MessageIcon::None, QMessageBox::NoIcon},
        {MessageIcon::Warning, QMessageBox::Warning},
        {MessageIcon::Critical, QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        Seen seen;
        answerBox(seen, QMessageBox::Ok);
        w.showMessage(error219, "text", c.icon);
        EXPECT_EQ(seen.icon, c.shown) << int(c.icon);
        EXPECT_EQ(seen.title, error219);
        EXPECT_EQ(seen.text, "text");
        // A message box offers only OK.
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    // A message that names no icon is a warning.
    Seen plain;
    answerBox(plain, QMessageBox::Ok);
    w.showMessage(error219, "ours");
    EXPECT_EQ(plain.icon, QMessageBox::Warning);

    // Removing a template asks with Yes and No and the information icon.
    frmTemplete& d = w.commands().templeteDialog();
    // Each answer is tried once: askYesNo returns true only for Yes.
    for (QMessageBox::StandardButton press : {QMessageBox::No, QMessageBox::Yes}) {
        Seen asked;
        answerBox(asked, press);
        EXPECT_EQ(d.askYesNo(albix::startup::gui::ResText(238), "q"), press == QMessageBox::Yes);
        EXPECT_EQ(asked.icon, QMessageBox::Information);
        EXPECT_EQ(asked.title, albix::startup::gui::ResText(albix::resources::text::kDeleteTemplate));
        EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    }
}
