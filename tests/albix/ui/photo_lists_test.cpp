// The two photo lists driven through real mouse events on the real main window (offscreen).

#include "albix/compiler/grid_jobs.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/resources/text_ids.h"
#include "albix/startup/gui/ui_texts.h"
#include "albix/ui/grid_job_wiring.h"
#include "albix/ui/main_window.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "platform/forms/drag_controller.h"
#include "tests/support/photolist/nul_list.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace albix::ui;
namespace fs = std::filesystem;

namespace {

// Photos A.jpg, B.jpg, ... of different shapes and colours.
std::vector<std::string> makePhotos(const fs::path& dir, int n) {
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
        // Widths cycle through 200, 240 and 280 with i % 3, and heights through 150 and 180 with i
        // % 2. Photo B (i = 1) is therefore 240x180, the size text the first test expects. The hue
        // steps by 47 degrees so neighbouring photos differ in colour.
        QImage img(200 + 40 * (i % 3), 150 + 30 * (i % 2), QImage::Format_RGB32);
        img.fill(QColor::fromHsv((i * 47) % 360, 200, 220));
        // Each file name is one letter from 'A' upward plus ".jpg"; the captions the tests compare
        // against are these letters without the extension.
        fs::path p = dir / (std::string(1, char('A' + i)) + ".jpg");
        img.save(QString::fromStdString(p.string()), "JPG");
        paths.push_back(p.string());
    }
    return paths;
}

// Each test gets its own temporary folder, a new main window built over an album state whose app
// and list folders lie inside it, and six photos opened into the grid. Texts the window would show
// in a message box are collected in messages instead, so tests can count and read them.
struct Lists : ::testing::Test {
    // Declared first, so it is destroyed last, after the window and the photos in it are gone.
    test_support::TempDir tmp{"photo_lists"};
    // Tests change fields of this state directly (PictureCount, PhotoList, MuiltPhoto) to steer
    // later calls on the window. Declared before w, it is destroyed after it.
    albix::startup::AlbumState state;
    std::unique_ptr<Frmmain> w;
    std::vector<std::string> photos;
    std::vector<QString> messages;

    // The message sink is set before Form_Load so any message raised while loading also lands in
    // messages. The window is shown and exposed before the photos are opened into its grid.
    void SetUp() override {
        state.AppFolder = freshDir("app").string();
        state.ListFolder = state.AppFolder;
        w = std::make_unique<Frmmain>(state);
        w->setMessageSink([this](const QString&, const QString& t) { messages.push_back(t); });
        w->Form_Load();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        photos = makePhotos(freshDir("photos"), 6);
        // The import runs directly with a NullJobContext rather than through runJob and the
        // progress window. The photos are passed as one NUL-joined string built by nulJoined.
        albix::compiler::NullJobContext job;
        albix::compiler::OpenPhotoList(w->model().grid(), w->photoLists().gridLayout(), job,
                                       test_support::nulJoined(photos));
        // Lets queued events run before the test body reads widget state.
        QApplication::processEvents();
    }
    // Any drag a test left running is cancelled while the window still exists. The window is then
    // destroyed explicitly, before the other members.
    void TearDown() override {
        w->photoLists().dragController().cancel();
        w.reset();
    }

    // create_directories does not fail when the folder already exists, so calling this twice with
    // one name is harmless.
    fs::path freshDir(const std::string& name) {
        fs::create_directories(tmp / name);
        return tmp / name;
    }
    // Entries in both panes are numbered from 1; the loops below run from 1 to count().
    PhotoPane& grid() { return w->gridPane(); }
    PhotoPane& sel() { return w->selectPane(); }
    QLabel* gbox(int i) { return grid().entry(i).box; }
    QLabel* sbox(int i) { return sel().entry(i).box; }
    QPoint mid(QWidget* x) { return x->rect().center(); }

    // Clicks at the centre of the widget, with optional modifiers and button.
    void click(QWidget* x, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseClick(x, b, m, mid(x));
    }
    // One flag per grid entry from ImgboxSelected, entry 1 first. V{0, 1, 0, 0, 0, 0} thus means
    // only entry 2 is marked.
    std::vector<bool> gridMarks() {
        std::vector<bool> v;
        for (int i = 1; i <= grid().count(); ++i) v.push_back(w->photoLists().ImgboxSelected(i));
        return v;
    }
    // Captions of the selected list in list order, so a test can see where photos ended up after a
    // drop or removal.
    std::vector<std::string> selTitles() {
        std::vector<std::string> v;
        for (int i = 1; i <= sel().count(); ++i) v.push_back(sel().entry(i).label->text().toStdString());
        return v;
    }
    std::vector<bool> selMarks() {
        std::vector<bool> v;
        for (int i = 1; i <= sel().count(); ++i) v.push_back(w->photoLists().ImageselectSelected(i));
        return v;
    }
    // Press on `from`, move in steps onto `to` with the button held, release there. Moves go
    // where the toolkit sends them while a button is down: to the pressed widget, or to the
    // widget that holds the mouse.
    void drag(QWidget* from, QWidget* to, QPoint at, std::vector<int>* icons = nullptr) {
        // The press goes through QTest so the pressed widget may take the mouse. The moves are
        // then built by hand in global coordinates, each mapped into whichever widget receives it.
        QTest::mousePress(from, Qt::LeftButton, {}, mid(from));
        const QPoint start = from->mapToGlobal(mid(from));
        const QPoint end = to->mapToGlobal(at);
        auto receiver = [&] { return QWidget::mouseGrabber() ? QWidget::mouseGrabber() : from; };
        for (int k = 1; k <= 12; ++k) {
            // Twelve equal steps from the centre of `from` to `at` in `to`: k = 6 is the midpoint
            // and k = 12 lands exactly on the end point.
            const QPoint p = start + (end - start) * k / 12;
            QWidget* r = receiver();
            // NoButton is the button that changed and LeftButton is the one held, as in a move
            // with the button down.
            QMouseEvent move(QEvent::MouseMove, r->mapFromGlobal(p), p, Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(r, &move);
            // After each move the current drag icon is recorded, or 0 while no drag runs. Tests
            // can then see when the drag began and what the pointer showed over each target.
            if (icons)
                icons->push_back(
                    w->photoLists().dragController().dragging() ? w->photoLists().dragController().dragIcon() : 0);
        }
        QWidget* r = receiver();
        // The release goes to whatever holds the mouse at the end, at the end point. The events
        // processed afterwards let work queued by the drop finish before the test checks.
        QMouseEvent up(QEvent::MouseButtonRelease, r->mapFromGlobal(end), end, Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(r, &up);
        QApplication::processEvents();
    }
    // A double click as the toolkit delivers it: press, release, double click, release.
    void dclick(QWidget* x, Qt::MouseButton b = Qt::LeftButton) {
        // Sending all four events lets handlers for the first press and for the double click both
        // run, as with a real double click.
        QTest::mousePress(x, b, {}, mid(x));
        QTest::mouseRelease(x, b, {}, mid(x));
        QTest::mouseDClick(x, b, {}, mid(x));
        QTest::mouseRelease(x, b, {}, mid(x));
    }
    // Appends grid photos to the selected list by double clicks.
    void pick(std::initializer_list<int> gridIndexes) {
        // Each double click on a grid box appends that photo to the selected list, so pick({3, 3})
        // adds C twice.
        for (int i : gridIndexes) dclick(gbox(i));
    }
};

}  // namespace

TEST_F(Lists, TheGridShowsEveryPhotoWithItsCaptionInRows) {
    ASSERT_EQ(grid().count(), 6);
    // The column count comes from the grid layout's geometry. It must be at least 2 so the row and
    // column arithmetic below covers more than one column.
    const int C = albix::compiler::gridColumns(w->photoLists().gridLayout().gridGeometry());
    ASSERT_GE(C, 2);
    for (int i = 1; i <= 6; ++i) {
        const PaneEntry& e = grid().entry(i);
        EXPECT_EQ(e.label->text().toStdString(), std::string(1, char('A' + i - 1)));
        EXPECT_EQ(grid().photo(i).photoPath, photos[size_t(i - 1)]);
        EXPECT_TRUE(e.box->isVisible());
        EXPECT_TRUE(e.label->isVisible());
        EXPECT_FALSE(e.box->pixmap().isNull());
        // Cells start at 100 twips and lie 1445 apart across and 1670 down; each box is centred in
        // a 1245 square. With C = 4, photo 6 is in column 1, row 1: x = 1545, y = 1770.
        const double x = 100 + ((i - 1) % C) * 1445.0, y = 100 + ((i - 1) / C) * 1670.0;
        EXPECT_DOUBLE_EQ(e.boxLeft, x + (1245 - e.boxWidth) / 2) << i;
        EXPECT_DOUBLE_EQ(e.boxTop, y + (1245 - e.boxHeight) / 2) << i;
    }
    // B was drawn 240x180 by makePhotos.
    EXPECT_EQ(grid().photo(2).sizeText, "240x180");
    // Hover names the size; it stays when the pointer leaves the photos.
    QTest::mouseMove(gbox(2), mid(gbox(2)));
    QMouseEvent hover(QEvent::MouseMove, mid(gbox(2)), gbox(2)->mapToGlobal(mid(gbox(2))), Qt::NoButton, Qt::NoButton,
                      {});
    QApplication::sendEvent(gbox(2), &hover);
    // The information label shows text 279 followed by the size. The hover index and the raised
    // frame mark the hovered box.
    EXPECT_EQ(controlsOf(*w).LabelInfor->text(), albix::startup::gui::ResText(279) + "240x180");
    EXPECT_EQ(w->photoLists().listMouse().gridHoverIndex, 2);
    EXPECT_EQ(gbox(2)->frameShadow(), QFrame::Raised);
}

TEST_F(Lists, TheJobsRunInTheProgressWindowAndNameUnreadablePhotosOnce) {
    // Each of the three import actions is wrapped so that every run appends its JobResult to
    // results and still returns it to the caller. The wired function is captured by copy before
    // its slot is replaced.
    wireGridJobs(*w, state, w->jobs());
    // What the jobs hand back to the progress window.
    using albix::compiler::JobContext;
    using albix::compiler::JobResult;
    std::vector<JobResult> results;
    using albix::compiler::gui::JobAction;
    for (JobAction a : {JobAction::OpenPhotoFiles, JobAction::OpenPhotoFolder, JobAction::OpenPhotoList})
        w->jobs()[a] = [inner = w->jobs()[a], &results](JobContext& job) { return results.emplace_back(inner(job)); };
    // The list mixes A and B with four entries that cannot become photos: a missing file, a file
    // holding text, a zero-byte file and an empty string.
    fs::path dir = freshDir("bad");
    std::ofstream(dir / "broken.jpg") << "no photo";
    std::ofstream(dir / "empty.jpg").close();
    std::vector<std::string> list = {photos[0], (dir / "missing.jpg").string(), (dir / "broken.jpg").string(),
                                     "",        (dir / "empty.jpg").string(),   photos[1]};
    // The pointer was last over photo 6, which the new list will not have.
    QMouseEvent hover(QEvent::MouseMove, mid(gbox(6)), gbox(6)->mapToGlobal(mid(gbox(6))), Qt::NoButton, Qt::NoButton,
                      {});
    QApplication::sendEvent(gbox(6), &hover);
    ASSERT_EQ(w->photoLists().listMouse().gridHoverIndex, 6);
    // The job reads its list from the state, so PhotoList and MuiltPhoto are set before runJob.
    state.PhotoList = test_support::nulJoined(list);
    state.MuiltPhoto = true;
    // runJob returns true here even though the job's result below is Failed; its return value does
    // not report the job's outcome.
    ASSERT_TRUE(w->runJob(albix::compiler::gui::JobAction::OpenPhotoList));
    ASSERT_EQ(grid().count(), 2) << "a re-import with fewer photos leaves none of the old ones";
    EXPECT_EQ(grid().entry(1).label->text(), "A");
    EXPECT_EQ(grid().entry(2).label->text(), "B");
    QMouseEvent hover2(QEvent::MouseMove, mid(gbox(2)), gbox(2)->mapToGlobal(mid(gbox(2))), Qt::NoButton, Qt::NoButton,
                       {});
    QApplication::sendEvent(gbox(2), &hover2);
    EXPECT_EQ(w->photoLists().listMouse().gridHoverIndex, 2);
    EXPECT_EQ(gbox(2)->frameShadow(), QFrame::Raised);
    // All three bad files are named in a single message; the empty entry produces no name of its
    // own.
    ASSERT_EQ(messages.size(), 1u);
    for (const char* n : {"missing.jpg", "broken.jpg", "empty.jpg"}) EXPECT_TRUE(messages[0].contains(n)) << n;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, JobResult::Status::Failed) << "photos that got no entry fail the job";
    EXPECT_EQ(QString::fromStdString(results[0].message), messages[0]) << "the window shows the result's message";
    const int C = albix::compiler::gridColumns(w->photoLists().gridLayout().gridGeometry());
    // With C = 4: 3 / 4 + 2 = 2.75, rounded to 3. With C = 2: 3.5, which nearbyint in the default
    // mode rounds to the even 4.
    EXPECT_EQ(grid().bar()->maximum(), int(std::nearbyint(3.0 / C + 2))) << "3 / C + 2 rounded";
    // Two photos fill less than the viewport, so the container is exactly as tall as the frame.
    EXPECT_EQ(grid().containerHeight(), grid().frameHeight()) << "at least the viewport";

    // "OPEN" with several photos of one folder, and "OPENFOLDER".
    fs::path folder = fs::path(photos[0]).parent_path();
    // For OpenPhotoFiles the first element is the folder with a trailing slash, followed by bare
    // file names in it; the third entry comes out as folder/E.jpg.
    state.PhotoList = test_support::nulJoined({folder.string() + "/", "C.jpg", "D.jpg", "E.jpg"});
    ASSERT_TRUE(w->runJob(albix::compiler::gui::JobAction::OpenPhotoFiles));
    ASSERT_EQ(grid().count(), 3);
    EXPECT_EQ(grid().photo(3).photoPath, (folder / "E.jpg").string());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].done());
    // OpenPhotoFolder takes the folder path itself and picks up all six photos in it.
    state.PhotoList = folder.string();
    ASSERT_TRUE(w->runJob(albix::compiler::gui::JobAction::OpenPhotoFolder));
    EXPECT_EQ(grid().count(), 6);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[2].done());
    // A folder that is not there empties the grid and fails without a box.
    state.PhotoList = (folder / "no-such-folder").string();
    ASSERT_TRUE(w->runJob(albix::compiler::gui::JobAction::OpenPhotoFolder));
    EXPECT_EQ(grid().count(), 0);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[3].status, JobResult::Status::Failed);
    EXPECT_TRUE(results[3].message.empty());
    EXPECT_EQ(messages.size(), 1u) << "still only the one message";
}

TEST_F(Lists, MarkingTheGridWithClicksCtrlAndShift) {
    using V = std::vector<bool>;
    // A plain click replaces all marks with the clicked photo alone.
    click(gbox(2));
    EXPECT_EQ(gridMarks(), (V{0, 1, 0, 0, 0, 0}));
    click(gbox(4), Qt::ControlModifier);
    click(gbox(5), Qt::ControlModifier);
    EXPECT_EQ(gridMarks(), (V{0, 1, 0, 1, 1, 0}));
    click(gbox(4), Qt::ControlModifier);
    EXPECT_EQ(gridMarks(), (V{0, 1, 0, 0, 1, 0})) << "Ctrl toggles one photo only";
    // With Shift no photo's mark changes, in this grid.
    click(gbox(6), Qt::ShiftModifier);
    EXPECT_EQ(gridMarks(), (V{0, 1, 0, 0, 1, 0})) << "Shift changes no mark";
    // A plain press on a marked photo keeps the group until the release.
    QTest::mousePress(gbox(5), Qt::LeftButton, {}, mid(gbox(5)));
    EXPECT_EQ(gridMarks(), (V{0, 1, 0, 0, 1, 0}));
    EXPECT_TRUE(w->photoLists().listMouse().photoPressed);
    QTest::mouseRelease(gbox(5), Qt::LeftButton, {}, mid(gbox(5)));
    EXPECT_EQ(gridMarks(), (V{0, 0, 0, 0, 1, 0}));
    EXPECT_FALSE(w->photoLists().listMouse().photoPressed);
    click(gbox(1));
    EXPECT_EQ(gridMarks(), (V{1, 0, 0, 0, 0, 0}));
    // borders[1] of an entry is visible exactly while that entry is marked, in these two checks.
    EXPECT_TRUE(grid().entry(1).borders[1]->isVisible()) << "the frame shows the mark";
    EXPECT_FALSE(grid().entry(2).borders[1]->isVisible());
}

TEST_F(Lists, RubberBandOnTheGridMarksWhatItMeetsInBothDirections) {
    using V = std::vector<bool>;
    QWidget* c = grid().container();
    // Starts with only photo 6 marked, so a band that replaces the marks shows up as 6 becoming
    // unmarked.
    click(gbox(6));
    // From the empty space left of photo 1 to the middle of photo 2, and back the other way.
    const QPoint a(gbox(1)->geometry().left() - 3, gbox(1)->geometry().top() - 3);
    const QPoint b = gbox(2)->geometry().center();
    // b + QPoint(0, 0) is just b. The second pass goes from b to a, but its start is moved below
    // photo 2 in the loop body.
    for (auto [from, to] : {std::pair{a, b}, std::pair{b + QPoint(0, 0), a}}) {
        if (from == b) {
            // The band starts on empty space only; start just below photo 2 and go up-left.
            from = QPoint(b.x(), gbox(2)->geometry().bottom() + 4);
        }
        QTest::mousePress(c, Qt::LeftButton, {}, from);
        EXPECT_TRUE(w->photoLists().listMouse().bandActive);
        QMouseEvent move(QEvent::MouseMove, to, c->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(c, &move);
        EXPECT_TRUE(controlsOf(*w).PictureSelectTop->isVisible());
        // In both directions the band reaches boxes 1 and 2 only, and photo 6's mark is dropped.
        EXPECT_EQ(gridMarks(), (V{1, 1, 0, 0, 0, 0})) << "marks before the band are replaced";
        QTest::mouseRelease(c, Qt::LeftButton, {}, to);
        EXPECT_FALSE(w->photoLists().listMouse().bandActive);
        EXPECT_FALSE(controlsOf(*w).PictureSelectTop->isVisible());
        EXPECT_EQ(gridMarks(), (V{1, 1, 0, 0, 0, 0}));
        // Restores the single mark on photo 6 before the next pass.
        click(gbox(6));
    }
    // A press and release without a move leaves the marks.
    QTest::mouseClick(c, Qt::LeftButton, {}, a);
    EXPECT_EQ(gridMarks(), (V{0, 0, 0, 0, 0, 1}));
}

TEST_F(Lists, BandEdgesThatTouchCountAsInside) {
    // Boxes of the selected list placed by hand, in twips.
    for (int i = 0; i < 3; ++i) w->photoLists().Imgbox_DblClick(1);
    PhotoPane& s = sel();
    for (int i = 1; i <= 3; ++i) s.entry(i).boxWidth = 300, s.entry(i).boxHeight = 300;
    s.placeBox(1, 200, 1500);   // right edge exactly 500
    s.placeBox(2, 199, 1500);   // right edge 499
    s.placeBox(3, 1000, 2000);  // top-left corner on the band's corner
    // The band spans x 500 to 1000 and y 1000 to 2000. Box 1 ends at x 500 and is inside; box 2
    // ends at 499 and is not; box 3's corner sits on (1000, 2000) and is inside.
    w->photoLists().photocontainerselect_MouseDown(1, 1000, 1000);
    w->photoLists().photocontainerselect_MouseMove(1, 500, 2000);
    EXPECT_EQ(selMarks(), (std::vector<bool>{true, false, true}));
    // Button value 3 during the move ends the band, but its lines stay until MouseUp. A press with
    // value 2 starts no band at all.
    w->photoLists().photocontainerselect_MouseMove(3, 600, 2000);
    EXPECT_FALSE(w->photoLists().listMouse().bandActive) << "a second button ends the band";
    EXPECT_TRUE(controlsOf(*w).PictureSelectTop->isVisible()) << "its lines stay until the release";
    w->photoLists().photocontainerselect_MouseUp();
    EXPECT_FALSE(controlsOf(*w).PictureSelectTop->isVisible());
    w->photoLists().photocontainerselect_MouseDown(2, 0, 0);
    EXPECT_FALSE(w->photoLists().listMouse().bandActive) << "the right button draws no band";
}

TEST_F(Lists, DoubleClickAppendsAndTheCounterFollows) {
    // The counter reads count/PictureCount. At 1/2 CommandMake is disabled; at 2/2 it turns blue
    // (#0000ff) and all three make buttons are enabled.
    state.PictureCount = 2;
    pick({3});
    ASSERT_EQ(sel().count(), 1);
    EXPECT_EQ(sel().photo(1).photoPath, photos[2]);
    EXPECT_EQ(sel().photo(1).infPath, photos[2]);
    // A new entry starts with pendingRotation "0" and infPath equal to photoPath.
    EXPECT_EQ(sel().photo(1).pendingRotation, "0");
    EXPECT_TRUE(sbox(1)->isVisible());
    EXPECT_EQ(controlsOf(*w).LabelInfS->text(), "1/2");
    EXPECT_FALSE(controlsOf(*w).CommandMake->isEnabled());
    pick({3});
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"C", "C"})) << "the same photo twice";
    EXPECT_EQ(controlsOf(*w).LabelInfS->text(), "2/2");
    EXPECT_TRUE(controlsOf(*w).LabelInfS->styleSheet().contains("#0000ff"));
    for (QPushButton* b : {controlsOf(*w).CommandMake, controlsOf(*w).CommandEXE, controlsOf(*w).CommandAvi})
        EXPECT_TRUE(b->isEnabled());
    // No template: the counter keeps its text.
    state.PictureCount = 0;
    pick({1});
    EXPECT_EQ(controlsOf(*w).LabelInfS->text(), "2/2");
    EXPECT_EQ(sel().count(), 3);
}

TEST_F(Lists, DraggingMarkedGridPhotosAppendsThemInGridOrder) {
    state.PictureCount = 3;
    // Marks 5, 2 and 4 are made in that order, but the drop appends them in grid order: B, D, E.
    click(gbox(5));
    click(gbox(2), Qt::ControlModifier);
    click(gbox(4), Qt::ControlModifier);
    std::vector<int> icons;
    drag(gbox(4), sel().container(), QPoint(20, 20), &icons);
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"B", "D", "E"}));
    EXPECT_EQ(selMarks(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(gridMarks(), (std::vector<bool>(6, false)));
    EXPECT_EQ(controlsOf(*w).LabelInfS->text(), "3/3");
    EXPECT_TRUE(controlsOf(*w).CommandEXE->isEnabled());
    ASSERT_FALSE(icons.empty());
    // Icon 103 is the first recorded value, 104 appears while the pointer is still over the grid,
    // and 101 is the last, over the selected list.
    EXPECT_EQ(icons.front(), 103) << "the drag starts with the dragging hand";
    EXPECT_NE(std::find(icons.begin(), icons.end(), 104), icons.end()) << "over the grid a grid photo cannot drop";
    EXPECT_EQ(icons.back(), 101) << "over the selected list it can";
    EXPECT_FALSE(w->photoLists().dragController().dragging());
    // Nothing marked: a drop adds nothing.
    drag(gbox(1), gbox(1), mid(gbox(1)));  // a drop back on the grid does nothing
    w->photoLists().UnmarkAllGridPhotos();
    w->photoLists().photocontainerselect_DragDrop("Imgbox");
    EXPECT_EQ(sel().count(), 3);
}

TEST_F(Lists, DroppingMarkedListPhotosOnTheGridTakesThemOut) {
    // The list is A B C D E, with B and D marked before the drag to the grid.
    pick({1, 2, 3, 4, 5});
    w->photoLists().UnmarkAllSelectPhotos();
    click(sbox(2));
    click(sbox(4), Qt::ControlModifier);
    w->editorPhoto.Showindex = 4;
    w->photoLists().Selectindex = 3;
    drag(sbox(4), grid().container(), QPoint(10, 10));
    // Both marked entries leave and E, the last photo, ends up in place 2, giving A E C. Showindex
    // stays 4 even though only three entries remain.
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"A", "E", "C"}));
    EXPECT_EQ(selMarks(), (std::vector<bool>{false, false, false})) << "the photo that filled a hole is not marked";
    EXPECT_EQ(w->editorPhoto.Showindex, 4) << "left as it was";
    EXPECT_EQ(grid().count(), 6) << "the grid keeps its photos";
    // An entry dropped on the list's empty part shows the refusing pointer and changes nothing.
    std::vector<int> icons;
    QWidget* c = sel().container();
    // The target is near the right edge of the list's container, away from any entry, so the drop
    // shows 104 and changes nothing.
    drag(sbox(1), c, QPoint(c->width() - 20, c->height() / 2), &icons);
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.back(), 104);
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"A", "E", "C"}));
    // A B C with C marked gives A B.
    w->photoLists().clearSelectedList();
    pick({1, 2, 3});
    w->photoLists().UnmarkAllSelectPhotos();
    w->photoLists().MarkSelectPhoto(3);
    // The view's drop handler, given the selected list's source name, takes out the marked entry
    // C.
    w->photoLists().photocontainerview_DragDrop("imgboxSelect");
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Lists, DropsOnAnEntryReplaceOrExchange) {
    pick({1, 2, 3, 4, 5});
    w->photoLists().UnmarkAllSelectPhotos();
    w->photoLists().MarkSelectPhoto(2);
    // Entry 2 (B) is marked and given a pending turn of 90 before the drops.
    w->photoLists().RotateSelectPhoto(2, 90);
    // Grid photo F onto entry 3: replaced, nothing else changes.
    w->photoLists().UnmarkAllGridPhotos();
    // Grid photo F is dragged unmarked onto entry 3. Only that entry changes, taking F's paths and
    // size text from the grid.
    drag(gbox(6), sbox(3), mid(sbox(3)));
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"A", "B", "F", "D", "E"}));
    EXPECT_EQ(sel().photo(3).photoPath, photos[5]);
    EXPECT_EQ(sel().photo(3).infPath, photos[5]);
    EXPECT_EQ(sel().photo(3).sizeText, grid().photo(6).sizeText);
    // Entry 2 onto entry 5: exchanged with their texts and turns; the marks stay in place.
    drag(sbox(2), sbox(5), mid(sbox(5)));
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"A", "E", "F", "D", "B"}));
    EXPECT_EQ(sel().photo(5).pendingRotation, "90");
    EXPECT_EQ(sel().photo(2).pendingRotation, "0");
    EXPECT_EQ(sel().photo(5).infPath, photos[1]);
    EXPECT_EQ(selMarks(), (std::vector<bool>{false, true, false, false, false}));
    const QPointF c5 = w->photoLists().selectCell(5);
    // The moved photo sits centred in the cell that selectCell gives for place 5.
    EXPECT_DOUBLE_EQ(sel().entry(5).boxLeft, c5.x() + (1245 - sel().entry(5).boxWidth) / 2);
}

TEST_F(Lists, PendingTurnsAndThePopupMenu) {
    pick({2});
    const QSize before = sbox(1)->pixmap().size();
    // B is 240x180, so a quarter turn visibly swaps the thumbnail's width and height.
    ASSERT_NE(before.width(), before.height());
    struct {
        std::vector<int> turns;
        std::vector<std::string> pending;
    } cases[] = {{{90, 90, 90, 90}, {"90", "180", "270", "0"}},
                 {{-90, -90, 180}, {"-90", "-180", "0"}},
                 {{-90, 180}, {"-90", "90"}}};
    // Each case first resets the pending turn to "0" through replace. The traces show the sum
    // wrapping: 270 + 90 gives 0, -180 + 180 gives 0 and -90 + 180 gives 90.
    for (const auto& c : cases) {
        albix::startup::PhotoEntry fresh = sel().photo(1);
        fresh.pendingRotation = "0";
        sel().list().replace(1, fresh);
        for (size_t k = 0; k < c.turns.size(); ++k) {
            w->photoLists().RotateSelectPhoto(1, c.turns[k]);
            EXPECT_EQ(sel().photo(1).pendingRotation, c.pending[k]);
        }
    }
    // The thumbnail shows a quarter turn.
    const QSize now = sbox(1)->pixmap().size();
    // The turns so far add to 90, so the thumbnail is B transposed. One more 90, 180 in all,
    // transposes it back.
    w->photoLists().RotateSelectPhoto(1, 90);
    EXPECT_EQ(sbox(1)->pixmap().size(), now.transposed());
    EXPECT_EQ(now, before.transposed()) << "the cases above turned it by 90 in all";
    // The popup: a right press opens it on that photo, "-90" turns that photo.
    pick({3});
    // A right press and release on entry 2 (C) opens the menu and sets Showindex to 2. The menu's
    // actions then apply to that entry.
    QTest::mousePress(sbox(2), Qt::RightButton, {}, mid(sbox(2)));
    QTest::mouseRelease(sbox(2), Qt::RightButton, {}, mid(sbox(2)));
    ASSERT_TRUE(controlsOf(*w).PopupMenu->isVisible());
    EXPECT_EQ(w->editorPhoto.Showindex, 2);
    QStringList captions;
    for (QAction* a : controlsOf(*w).PopupMenu->actions()) captions << (a->isSeparator() ? "|" : a->text());
    EXPECT_EQ(captions,
              (QStringList{"+90", "-90", "180", "|", albix::startup::gui::ResText(albix::resources::text::kMove), "|",
                           albix::startup::gui::ResText(albix::resources::text::kEdit)}));
    // The action named "Sub" is the "-90" item. It is clicked at the centre of its geometry in the
    // open menu.
    QAction* sub = controlsOf(*w).PopupMenu->findChild<QAction*>("Sub");
    ASSERT_TRUE(sub);
    QTest::mouseClick(controlsOf(*w).PopupMenu, Qt::LeftButton, {},
                      controlsOf(*w).PopupMenu->actionGeometry(sub).center());
    EXPECT_EQ(sel().photo(2).pendingRotation, "-90");
    EXPECT_EQ(sel().photo(1).pendingRotation, "180") << "the other photo keeps its turn";
    // "180" and the move through the menu too.
    controlsOf(*w).PopupMenu->findChild<QAction*>("Rtate180")->trigger();
    EXPECT_EQ(sel().photo(2).pendingRotation, "90");
    w->editorPhoto.Showindex = 2;
    controlsOf(*w).PopupMenu->findChild<QAction*>("edit")->trigger();
    EXPECT_EQ(w->editorPhoto.Showindex, 2) << "the editor opens on the pressed photo";
    // Move takes entry 2 out of the list and resets Showindex to 0.
    controlsOf(*w).PopupMenu->findChild<QAction*>("Move")->trigger();
    EXPECT_EQ(sel().count(), 1);
    EXPECT_EQ(w->editorPhoto.Showindex, 0);
    // In rotate mode a right press shows no menu.
    controlsOf(*w).PopupMenu->hide();
    // Option2 selects rotate mode, in which a right press opens no menu.
    controlsOf(*w).Option2->click();
    QTest::mousePress(sbox(1), Qt::RightButton, {}, mid(sbox(1)));
    QTest::mouseRelease(sbox(1), Qt::RightButton, {}, mid(sbox(1)));
    EXPECT_FALSE(controlsOf(*w).PopupMenu->isVisible());
}

TEST_F(Lists, DoubleClickByMode) {
    pick({1, 2, 3});
    std::string loaded;
    // Records the path the list asks the editor to load, so the open-editor case below can check
    // it.
    w->photoLists().setEditorPhotoRequest([&](const std::string& p) { loaded = p; });
    // Edit mode: the editor opens on the photo, with the list's marks cleared.
    dclick(sbox(2));
    EXPECT_EQ(w->editorPhoto.Showindex, 2);
    EXPECT_EQ(selMarks(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(sel().count(), 3);
    controlsOf(*w).CommandBK->click();  // back from the editor to the list's modes
    // Rotate mode: left turns +90, right -90.
    controlsOf(*w).Option2->click();
    EXPECT_EQ(w->photoLists().selectMode(), 1);
    dclick(sbox(1));
    EXPECT_EQ(sel().photo(1).pendingRotation, "90");
    dclick(sbox(3), Qt::RightButton);
    EXPECT_EQ(sel().photo(3).pendingRotation, "-90");
    EXPECT_EQ(w->photoLists().listMouse().selectPressButton, 0);
    // Edit or move mode drops the turns and shows the photos unturned again.
    const QSize turned = sbox(1)->pixmap().size();
    // Option1 gives selectMode 2. Every pending turn goes back to "0" and entry 1's thumbnail is
    // transposed back to unturned.
    controlsOf(*w).Option1->click();
    EXPECT_EQ(w->photoLists().selectMode(), 2);
    EXPECT_EQ(sel().photo(1).pendingRotation, "0");
    EXPECT_EQ(sel().photo(3).pendingRotation, "0");
    EXPECT_EQ(sbox(1)->pixmap().size(), turned.transposed());
    // Move mode: a double click takes the photo out; the last one fills its place.
    dclick(sbox(1));
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"C", "B"}));
    // The open editor: a press leaves the editor's photo; a double click loads the entry path.
    controlsOf(*w).Option3->click();
    controlsOf(*w).Frameedit->show();
    w->editorPhoto.Showindex = 1;
    // Entry 2's photoPath is changed, but its infPath still holds the path B had when picked.
    albix::startup::PhotoEntry copied = sel().photo(2);
    copied.photoPath = "/work/copy-of-b.jpg";
    sel().list().replace(2, copied);
    QTest::mouseClick(sbox(2), Qt::LeftButton, {}, mid(sbox(2)));
    EXPECT_EQ(w->editorPhoto.Showindex, 1) << "a single press does not move the editor to another photo";
    // The editor gets the path B had when picked, not the changed photoPath. The left neighbour's
    // picture is set, and the right one stays empty because entry 2 is last.
    dclick(sbox(2));
    EXPECT_EQ(loaded, photos[1]) << "the photo as it entered the list";
    EXPECT_EQ(w->editorPhoto.Showindex, 2);
    EXPECT_FALSE(controlsOf(*w).Xpressleft->pixmap().isNull());
    EXPECT_TRUE(controlsOf(*w).Xpressright->pixmap().isNull()) << "no photo after the last";
    // Hovering while the editor is open writes the size into the editor's information line.
    controlsOf(*w).LabelInfor->clear();
    QMouseEvent hover(QEvent::MouseMove, mid(sbox(1)), sbox(1)->mapToGlobal(mid(sbox(1))), Qt::NoButton, Qt::NoButton,
                      {});
    QApplication::sendEvent(sbox(1), &hover);
    EXPECT_EQ(controlsOf(*w).LabelPicinf->text(),
              albix::startup::gui::ResText(279) + QString::fromStdString(sel().photo(1).sizeText));
    EXPECT_TRUE(controlsOf(*w).LabelInfor->text().isEmpty());
    EXPECT_EQ(w->photoLists().Selectindex, 1);
}

TEST_F(Lists, RemovingEntriesAndClearing) {
    state.PictureCount = 10;
    pick({1, 2, 3, 4, 5});
    w->photoLists().UnmarkAllSelectPhotos();
    w->photoLists().MarkSelectPhoto(5);
    w->photoLists().Selectindex = 3;
    // The list is A B C D E with only E marked. Removing entry 2 moves E into place 2, which keeps
    // its own unmarked state, and E's mark is dropped with place 5.
    w->photoLists().RemoveSelectEntry(2);
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"A", "E", "C", "D"}));
    EXPECT_EQ(selMarks(), (std::vector<bool>{false, false, false, false}))
        << "the place keeps its own mark; the last photo's goes with it";
    const QPointF c2 = w->photoLists().selectCell(2);
    EXPECT_DOUBLE_EQ(sel().entry(2).boxTop, c2.y() + (1245 - sel().entry(2).boxHeight) / 2);
    // The removal resets both Showindex and Selectindex to 0. The counter drops to 4/10.
    EXPECT_EQ(w->editorPhoto.Showindex, 0);
    EXPECT_EQ(w->photoLists().Selectindex, 0);
    EXPECT_EQ(controlsOf(*w).LabelInfS->text(), "4/10");
    // A marked place stays marked with the photo that fills it, an unmarked one unmarked.
    w->photoLists().MarkSelectPhoto(3);
    w->photoLists().MarkSelectPhoto(4);
    // With D C marked in places 3 and 4, removing entry 1 moves D from marked place 4 into
    // unmarked place 1. The result is D E C, with only place 3 still marked.
    w->photoLists().RemoveSelectEntry(1);
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"D", "E", "C"}));
    EXPECT_EQ(selMarks(), (std::vector<bool>{false, false, true}));
    w->photoLists().RemoveSelectEntry(2);
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"D", "C"}));
    EXPECT_EQ(selMarks(), (std::vector<bool>{false, false}));
    w->photoLists().MarkSelectPhoto(1);
    // E is appended unmarked after marking place 1. Removing entry 1 then moves E into that marked
    // place, giving E C with E marked.
    pick({5});
    w->photoLists().RemoveSelectEntry(1);
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"E", "C"}));
    EXPECT_EQ(selMarks(), (std::vector<bool>{true, false}));
    // Removing the last entry itself needs no filler.
    w->photoLists().RemoveSelectEntry(2);
    EXPECT_EQ(selTitles(), (std::vector<std::string>{"E"}));
    // An index past the end and index 0 change nothing.
    w->photoLists().RemoveSelectEntry(9);  // no such entry
    w->photoLists().RotateSelectPhoto(0, 90);
    EXPECT_EQ(sel().count(), 1);
    // The clear command's service.
    w->photoLists().clearSelectedList();
    EXPECT_EQ(sel().count(), 0);
    EXPECT_EQ(controlsOf(*w).LabelInfS->text(), "0/10");
    EXPECT_FALSE(controlsOf(*w).CommandMake->isEnabled());
}

TEST_F(Lists, ModePointersReachPhotosAddedLater) {
    pick({1});
    // Option1's bitmap pointer reaches photos appended after the switch. Option3 removes the set
    // pointer from every box again.
    controlsOf(*w).Option1->click();
    pick({2});
    EXPECT_EQ(sbox(1)->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(sbox(2)->cursor().shape(), Qt::BitmapCursor) << "a photo added after the switch";
    controlsOf(*w).Option3->click();
    pick({3});
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(sbox(i)->testAttribute(Qt::WA_SetCursor)) << i;
    // A photo far down the list still turns in its own cell.
    for (int k = 0; k < 200; ++k) w->photoLists().Imgbox_DblClick(1);
    const int last = sel().count();
    w->photoLists().RotateSelectPhoto(last, 90);
    const QPointF c = w->photoLists().selectCell(last);
    EXPECT_GT(c.y(), 32767.0);
    EXPECT_DOUBLE_EQ(sel().entry(last).boxTop, c.y() + (1245 - sel().entry(last).boxHeight) / 2);
    // A grid photo dropped on it there replaces it in that same cell.
    w->photoLists().imgboxSelect_DragDrop(last, "Imgbox", 2);
    EXPECT_EQ(sel().photo(last).photoPath, photos[1]);
    EXPECT_DOUBLE_EQ(sel().entry(last).boxTop, c.y() + (1245 - sel().entry(last).boxHeight) / 2);
    EXPECT_DOUBLE_EQ(sel().entry(last).boxLeft, c.x() + (1245 - sel().entry(last).boxWidth) / 2);
}
