// The photo editor on the real main window, offscreen: entering and leaving its layout, the
// transforms and undo on a 3x2 colour photo checked pixel by pixel in what the view shows, the
// crop panel with the worked example, dragging the frame with the mouse, stepping, a vanished
// photo, and saving a turned and cropped photo through the save job.

#include "albix/compiler/edit_steps.h"
#include "albix/compiler/gui/progress_window.h"
#include "albix/compiler/photo_jobs.h"
#include "albix/resources/messages.h"
#include "albix/resources/text_ids.h"
#include "albix/ui/main_window.h"
#include "albix/ui/photo_editor.h"
#include "albix/ui/photo_lists.h"
#include "albix/ui/photo_pane.h"
#include "platform/forms/twips.h"
#include "platform/imaging/image.h"
#include "tests/support/jpeg/jpeg_fixture.h"
#include "tests/support/tempdir/temp_dir.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTransform>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

// Not the whole namespace: the fixture shares its name with the editor part.
using albix::ui::CropRect;
using albix::ui::Frmmain;
namespace fs = std::filesystem;
using testsupport::jpeg::Picture;
using testsupport::jpeg::Rgb;

namespace {

// Row-major 3 x 2: red green blue / yellow magenta white.
const Rgb kR = testsupport::jpeg::kRed, kG = testsupport::jpeg::kGreen, kB = testsupport::jpeg::kBlue,
          kY = testsupport::jpeg::kYellow, kM = testsupport::jpeg::kMagenta, kW = testsupport::jpeg::kWhite;

using Grid = std::vector<std::vector<Rgb>>;  // rows of cells

class PhotoEditor : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test_support::freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        state.AppFolder = dir.string();
        state.ListFolder = state.AppFolder;
        fs::create_directories(dir / "iftmp");
        fs::permissions(dir / "iftmp", fs::perms::owner_all);
        state.WorkFolder = (dir / "iftmp").string() + "/";
        w = std::make_unique<Frmmain>(state);
        w->setMessageSink([this](const QString&, const QString& text) { messages.push_back(text); });
        w->Form_Load();
        if (w->twipsPerPixelX() != 15 || w->twipsPerPixelY() != 15) GTEST_SKIP() << "needs a 96 dpi screen";
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override {
        w.reset();
        fs::remove_all(dir);
    }

    std::string photo(const std::string& name, const Picture& p) {
        fs::path f = dir / name;
        EXPECT_TRUE(testsupport::jpeg::writeBytes(f, testsupport::jpeg::encodePng(p)));
        return f.string();
    }
    std::string jpeg(const std::string& name, const Picture& p) {
        fs::path f = dir / name;
        EXPECT_TRUE(testsupport::jpeg::writeJpeg(f, p, 95));
        return f.string();
    }
    int add(const std::string& path) {
        int i = w->photoLists().addSelectEntry(path);
        w->ViewRefreshSelect();
        return i;
    }
    // The client size in pixels that gives the editor's fit box `bw` x `bh` pixels.
    void sizeForBox(int bw, int bh) { w->resize((bw * 15 + 4895 + 7) / 15, (bh * 15 + 310 + 7) / 15); }

    QImage shown() const { return controlsOf(*w).Xpress->pixmap().toImage(); }
    // The colour at the centre of each cell of a cols x rows grid over what the view shows.
    Grid cells(int cols, int rows) const {
        QImage im = shown();
        Grid g(size_t(rows), std::vector<Rgb>(size_t(cols), Rgb{}));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                QRgb c = im.pixel(int((x + 0.5) * im.width() / cols), int((y + 0.5) * im.height() / rows));
                g[size_t(y)][size_t(x)] = Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))};
            }
        return g;
    }
    void expectCells(const Grid& want, const char* what) const {
        Grid got = cells(int(want[0].size()), int(want.size()));
        for (size_t y = 0; y < want.size(); ++y)
            for (size_t x = 0; x < want[0].size(); ++x) {
                const Rgb a = got[y][x], b = want[y][x];
                EXPECT_TRUE(testsupport::jpeg::near(a, b, 40))
                    << what << " cell " << x << "," << y << ": " << int(a.r) << "," << int(a.g) << "," << int(a.b)
                    << " want " << int(b.r) << "," << int(b.g) << "," << int(b.b);
            }
    }
    std::vector<std::string> steps() const { return w->editSteps(); }
    // A double click as the toolkit delivers it: press, release, double click, release.
    static void dclick(QWidget* x) {
        const QPoint p(3, 3);
        QTest::mousePress(x, Qt::LeftButton, {}, p);
        QTest::mouseRelease(x, Qt::LeftButton, {}, p);
        QTest::mouseDClick(x, Qt::LeftButton, {}, p);
        QTest::mouseRelease(x, Qt::LeftButton, {}, p);
    }
    QRect px(double l, double t, double wd, double ht) const {
        return platform::forms::twipsRect(l, t, wd, ht, 15, 15);
    }

    fs::path dir;
    albix::startup::AlbumState state;
    std::unique_ptr<Frmmain> w;
    std::vector<QString> messages;
};

Picture colourFixture() {
    Picture p(3, 2);
    const Rgb cs[6] = {kR, kG, kB, kY, kM, kW};
    for (int i = 0; i < 6; ++i) p.set(i % 3, i / 3, cs[i]);
    return p;
}

// A 1500 x 1125 photo in four coloured quarters, with a white band down the middle third.
Picture quarters(int W = 1500, int H = 1125) {
    Picture p(W, H);
    p.fillRect(0, 0, W / 2, H / 2, kR);
    p.fillRect(W / 2, 0, W - W / 2, H / 2, kG);
    p.fillRect(0, H / 2, W / 2, H - H / 2, kB);
    p.fillRect(W / 2, H / 2, W - W / 2, H - H / 2, kY);
    p.fillRect(W / 3, 0, W / 15, H, kW);
    return p;
}

}  // namespace

TEST_F(PhotoEditor, EnterAndLeaveSwapTheLayouts) {
    const std::string a = photo("a.png", colourFixture()), b = photo("b.png", quarters(300, 200));
    add(a);
    add(b);
    QWidget* list = w->selectPane().frame();
    QWidget* listParent = list->parentWidget();
    const QRect listGeometry = list->geometry();
    ASSERT_TRUE(controlsOf(*w).Frame2->isVisible());

    EXPECT_FALSE(controlsOf(*w).Frameedit->isVisible());
    EXPECT_FALSE(controlsOf(*w).PictureEdit->isVisible());
    w->photoEditor().OpenPhotoEditor(1);
    EXPECT_TRUE(w->photoEditor().editorShown());
    // The panel's buttons with their texts, where a user sees them.
    struct Text {
        QPushButton* b;
        QString text;
    } texts[] = {{controlsOf(*w).CmdLeftRight, albix::startup::gui::ResText(albix::resources::text::kFlipLeftRight)},
                 {controlsOf(*w).CmdUpDown, albix::startup::gui::ResText(albix::resources::text::kFlipUpDown)},
                 {controlsOf(*w).CommandBlack, QString::fromUtf8("黑白效果")},
                 {controlsOf(*w).CmdCut, albix::startup::gui::ResText(albix::resources::text::kCut)},
                 {controlsOf(*w).Command8, albix::startup::gui::ResText(albix::resources::text::kSave)},
                 {controlsOf(*w).CmdUndo, albix::startup::gui::ResText(albix::resources::text::kUndoEdits)},
                 {controlsOf(*w).CommandBK, albix::startup::gui::ResText(albix::resources::text::kBack)}};
    for (const Text& t : texts) {
        EXPECT_EQ(t.b->text(), t.text) << t.b->objectName().toStdString();
        EXPECT_TRUE(t.b->isVisible()) << t.b->objectName().toStdString();
        EXPECT_TRUE(controlsOf(*w).Frameedit->rect().contains(t.b->geometry())) << t.b->objectName().toStdString();
    }
    EXPECT_EQ(controlsOf(*w).CmdLeft->toolTip(), "-90");
    EXPECT_EQ(controlsOf(*w).CmdRight->toolTip(), "+90");
    EXPECT_FALSE(controlsOf(*w).frame3->isVisible());
    EXPECT_TRUE(controlsOf(*w).Frameedit->isVisible());
    auto* panel = qobject_cast<QGroupBox*>(controlsOf(*w).Frameedit);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->title(), albix::startup::gui::ResText(albix::resources::text::kEditPhoto));
    EXPECT_TRUE(controlsOf(*w).ListUndo->isVisible());
    EXPECT_EQ(controlsOf(*w).ListUndo->count(), 0);
    EXPECT_TRUE(controlsOf(*w).PictureEdit->isVisible());
    for (QWidget* gone :
         {static_cast<QWidget*>(controlsOf(*w).Frame2), controlsOf(*w).Picture1,
          static_cast<QWidget*>(w->gridPane().frame()), static_cast<QWidget*>(controlsOf(*w).CommandPlay),
          static_cast<QWidget*>(controlsOf(*w).CommandTemplete), static_cast<QWidget*>(controlsOf(*w).LabelInfor)})
        EXPECT_FALSE(gone->isVisible()) << gone->objectName().toStdString();
    // 200 twips each side, 300 between the area and the 4,095-twip panel.
    const double cw = w->width() * 15.0, ch = w->height() * 15.0;
    EXPECT_EQ(controlsOf(*w).PictureEdit->geometry(), px(200, 100, cw - 700 - 4095, ch - 210));
    EXPECT_EQ(controlsOf(*w).Frameedit->geometry(), px(cw - 700 - 4095 + 500, 60, 4095, 10515));
    EXPECT_EQ(list->parentWidget(), controlsOf(*w).Frameedit);
    EXPECT_EQ(list->geometry(), px(290, 5700, 3500, 4695));
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(w->editorPhoto.XpressFilename, a);
    EXPECT_EQ(w->editorPhoto.Showindex, 1);
    EXPECT_FALSE(controlsOf(*w).Xpressleft->pixmap().isNull());
    EXPECT_FALSE(controlsOf(*w).Xpressright->pixmap().isNull());
    // The view is as large as its bitmap and centred in the area.
    const QRect v = controlsOf(*w).Xpress->geometry();
    EXPECT_EQ(v.size(), QSize(w->photoEditor().editorImage().width(), w->photoEditor().editorImage().height()));
    EXPECT_NEAR(v.center().x(), controlsOf(*w).PictureEdit->width() / 2.0, 1.0);
    EXPECT_NEAR(v.center().y(), controlsOf(*w).PictureEdit->height() / 2.0, 1.0);

    QTest::mouseClick(controlsOf(*w).CommandBK, Qt::LeftButton);
    EXPECT_FALSE(w->photoEditor().editorShown());
    EXPECT_FALSE(controlsOf(*w).PictureEdit->isVisible());
    EXPECT_TRUE(controlsOf(*w).Frame2->isVisible());
    EXPECT_TRUE(controlsOf(*w).Picture1->isVisible());
    EXPECT_TRUE(w->gridPane().frame()->isVisible());
    EXPECT_TRUE(controlsOf(*w).CommandTemplete->isVisible());
    EXPECT_EQ(list->parentWidget(), listParent);
    EXPECT_EQ(list->geometry(), listGeometry);
    EXPECT_EQ(w->editorPhoto.XpressFilename, "");
    EXPECT_TRUE(w->photoEditor().editorImage().empty());
    EXPECT_EQ(w->editorPhoto.Showindex, 1);

    // The last entry leaves the right preview empty.
    w->photoEditor().OpenPhotoEditor(2);
    EXPECT_TRUE(controlsOf(*w).Xpressright->pixmap().isNull());
    EXPECT_EQ(w->editorPhoto.XpressFilename, b);
}

TEST_F(PhotoEditor, TransformsAndUndoOnAColourPhotoPixelByPixel) {
    add(photo("c.png", colourFixture()));
    w->photoEditor().OpenPhotoEditor(1);
    const Grid original{{kR, kG, kB}, {kY, kM, kW}};
    expectCells(original, "loaded");
    const int vw = w->photoEditor().editorImage().width(), vh = w->photoEditor().editorImage().height();
    ASSERT_GT(vw, vh);
    // Every pixel shown after a turn, mirror or flip is the loaded picture's, moved (Qt's own
    // transforms serve as the reference).
    const QImage loaded = shown().convertToFormat(QImage::Format_RGB32);
    auto samePixels = [&](const QImage& want, const char* what) {
        const QImage got = shown().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(got.size(), want.size()) << what;
        int differing = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) differing += got.pixel(x, y) != want.pixel(x, y);
        EXPECT_EQ(differing, 0) << what;
    };
    const QImage clockwise = loaded.transformed(QTransform().rotate(90));

    QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);
    EXPECT_EQ(w->photoEditor().editorImage().width(), vh);
    EXPECT_EQ(controlsOf(*w).Xpress->size(), QSize(vh, vw));
    expectCells({{kY, kR}, {kM, kG}, {kW, kB}}, "left turn");
    samePixels(clockwise, "left turn");
    EXPECT_EQ(steps(), (std::vector<std::string>{"ROTATE-90"}));

    QTest::mouseClick(controlsOf(*w).CmdRight, Qt::LeftButton);
    expectCells(original, "right turn back");
    samePixels(loaded, "right turn back");
    QTest::mouseClick(controlsOf(*w).CmdRight, Qt::LeftButton);
    expectCells({{kB, kW}, {kG, kM}, {kR, kY}}, "right turn");
    samePixels(loaded.transformed(QTransform().rotate(-90)), "right turn");
    QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);

    QTest::mouseClick(controlsOf(*w).CmdLeftRight, Qt::LeftButton);
    expectCells({{kB, kG, kR}, {kW, kM, kY}}, "mirror");
    samePixels(loaded.mirrored(true, false), "mirror");
    QTest::mouseClick(controlsOf(*w).CmdUpDown, Qt::LeftButton);
    expectCells({{kW, kM, kY}, {kB, kG, kR}}, "flip");
    samePixels(loaded.mirrored(true, true), "mirror then flip");
    QTest::mouseClick(controlsOf(*w).CommandBlack, Qt::LeftButton);
    EXPECT_TRUE(w->photoEditor().editorImage().isGray());
    const Grid grey = cells(3, 2);
    for (const auto& row : grey)
        for (const Rgb c : row) EXPECT_TRUE(c.r == c.g && c.g == c.b) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_GT(grey[0][0].r, grey[1][0].r);  // white stays lighter than blue
    {
        // Every pixel grey; pixels of one colour before stay of one grey.
        const QImage g = shown(), from = loaded.mirrored(true, true);
        ASSERT_EQ(g.size(), from.size());
        int off = 0;
        std::map<QRgb, std::set<int>> greysOf;
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x) {
                const QRgb c = g.pixel(x, y);
                off += qRed(c) != qGreen(c) || qGreen(c) != qBlue(c);
                greysOf[from.pixel(x, y)].insert(qRed(c));
            }
        EXPECT_EQ(off, 0);
        for (const auto& [colour, greys] : greysOf) EXPECT_EQ(greys.size(), 1u) << std::hex << colour;
    }
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"ROTATE-90", "ROTATE+90", "ROTATE+90", "ROTATE-90", "MIRROR", "FLIP", "GRAY"}));

    QTest::mouseClick(controlsOf(*w).CmdUndo, Qt::LeftButton);
    expectCells(original, "undo");
    samePixels(loaded, "undo");
    EXPECT_FALSE(w->photoEditor().editorImage().isGray());
    EXPECT_TRUE(steps().empty());

    for (int i = 0; i < 4; ++i) QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);
    expectCells(original, "four left turns");
    samePixels(loaded, "four left turns");
    EXPECT_EQ(steps().size(), 4u);

    // Leaving empties the view; then nothing is transformed or recorded.
    QTest::mouseClick(controlsOf(*w).CommandBK, Qt::LeftButton);
    w->model().editSteps().clear();
    for (QPushButton* b : {controlsOf(*w).CmdLeft, controlsOf(*w).CmdRight, controlsOf(*w).CmdLeftRight,
                           controlsOf(*w).CmdUpDown, controlsOf(*w).CommandBlack})
        b->click();
    EXPECT_TRUE(steps().empty());
}

// A camera's photo of every orientation opens in the editor as it stands: the view is the
// upright picture, landscape, its marked corners where the camera saw them.
TEST_F(PhotoEditor, CameraPhotosOpenUpright) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const fs::path f = dir / ("camera" + std::to_string(orientation) + ".jpg");
        ASSERT_TRUE(testsupport::jpeg::writeBytes(
            f, testsupport::jpeg::encodeCameraJpeg(testsupport::jpeg::bandedPicture(600, 400), orientation)));
        const int i = add(f.string());
        w->photoEditor().OpenPhotoEditor(i);
        const QImage view = shown().convertToFormat(QImage::Format_RGB888);
        ASSERT_FALSE(view.isNull());
        EXPECT_GT(view.width(), view.height());
        EXPECT_NEAR(double(view.width()) / view.height(), 1.5, 0.05);
        Picture p(view.width(), view.height());
        for (int y = 0; y < view.height(); ++y)
            for (int x = 0; x < view.width(); ++x) {
                const QRgb c = view.pixel(x, y);
                p.set(x, y, Rgb{uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
            }
        EXPECT_EQ(testsupport::jpeg::bandedProblems(p, 60), "");
        QTest::mouseClick(controlsOf(*w).CommandBK, Qt::LeftButton);
    }
}

TEST_F(PhotoEditor, StepListShowsTheEditsAfterATurnAndACrop) {
    sizeForBox(450, 300);
    state.CropSize = {"200x400"};
    state.PictureCount = 1;
    add(jpeg("q.jpg", quarters()));
    w->photoEditor().OpenPhotoEditor(1);
    QListWidget* list = controlsOf(*w).ListUndo;
    // In the panel, clear of every button a user presses there.
    EXPECT_EQ(list->parentWidget(), controlsOf(*w).Frameedit);
    EXPECT_TRUE(controlsOf(*w).Frameedit->rect().contains(list->geometry()));
    for (QPushButton* b : controlsOf(*w).Frameedit->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        if (b->isVisible()) {
            EXPECT_FALSE(list->geometry().intersects(b->geometry())) << b->objectName().toStdString();
        }
    EXPECT_FALSE(list->geometry().intersects(w->selectPane().frame()->geometry()));
    auto shownRows = [list] {
        std::vector<std::string> rows;
        for (int i = 0; i < list->count(); ++i) {
            // A row the user can see: inside the list's viewport.
            if (list->viewport()->rect().intersects(list->visualItemRect(list->item(i))))
                rows.push_back(list->item(i)->text().toStdString());
        }
        return rows;
    };

    QTest::mouseClick(controlsOf(*w).CmdRight, Qt::LeftButton);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"ROTATE+90"}));
    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    QTest::mouseClick(controlsOf(*w).Command10, Qt::LeftButton);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"ROTATE+90", "CROP,187.5,0,750,1500"}));
    EXPECT_EQ(list->item(1)->toolTip(), "CROP,187.5,0,750,1500");
    EXPECT_EQ(shownRows(), steps());  // what the save replays
    // Undo empties it where the user sees it.
    QTest::mouseClick(controlsOf(*w).CmdUndo, Qt::LeftButton);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 0);
}

// The steps live in the album model; the step list shows them row for row, tool tips included,
// whoever changes them: the commands, the save job through the edit list, or the model itself.
TEST_F(PhotoEditor, StepListShowsExactlyTheModelsStepsAsTheyComeAndGo) {
    add(photo("a.png", colourFixture()));
    add(photo("b.png", quarters(300, 200)));
    const albix::startup::EditSteps& model = w->model().editSteps();
    QListWidget* list = controlsOf(*w).ListUndo;
    auto rows = [list] {
        std::vector<std::string> r;
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_EQ(list->item(i)->toolTip(), list->item(i)->text());
            r.push_back(list->item(i)->text().toStdString());
        }
        return r;
    };
    w->model().editSteps().add("MIRROR");
    EXPECT_EQ(rows(), (std::vector<std::string>{"MIRROR"})) << "a step the editor did not make";
    w->photoEditor().OpenPhotoEditor(1);
    EXPECT_TRUE(model.empty()) << "a fresh edit";
    EXPECT_TRUE(rows().empty());

    QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);
    QTest::mouseClick(controlsOf(*w).CommandBlack, Qt::LeftButton);
    const std::vector<std::string> two{"ROTATE-90", "GRAY"};
    EXPECT_EQ(model.steps(), two);
    EXPECT_EQ(rows(), two);
    // A row taken out of the widget is not a step taken out of the edit.
    delete list->takeItem(0);
    EXPECT_EQ(steps(), two);
    w->model().editSteps().clear();
    w->model().editSteps().add("ROTATE-90");
    w->model().editSteps().add("GRAY");
    EXPECT_EQ(rows(), two);

    // Leaving the layout keeps the edit; entering again starts a fresh one.
    w->photoEditor().ClosePhotoEditor();
    EXPECT_EQ(model.steps(), two);
    EXPECT_EQ(rows(), two);
    w->photoEditor().OpenPhotoEditor(1);
    EXPECT_TRUE(model.empty());
    EXPECT_TRUE(rows().empty());

    // Stepping to the next photo starts a fresh edit there.
    QTest::mouseClick(controlsOf(*w).CmdUpDown, Qt::LeftButton);
    EXPECT_EQ(rows(), (std::vector<std::string>{"FLIP"}));
    QTest::mouseClick(controlsOf(*w).Cmdpicright, Qt::LeftButton);
    ASSERT_EQ(w->editorPhoto.Showindex, 2);
    EXPECT_TRUE(model.empty());
    EXPECT_TRUE(rows().empty());

    // The save job reads and empties the steps through the edit list.
    QTest::mouseClick(controlsOf(*w).CmdRight, Qt::LeftButton);
    albix::compiler::EditList& edits = *w;
    EXPECT_EQ(edits.editSteps(), (std::vector<std::string>{"ROTATE+90"}));
    edits.clearEditSteps();
    EXPECT_TRUE(model.empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(PhotoEditor, FitBoxEnlargesASmallPhoto) {
    sizeForBox(650, 650);
    add(photo("s.png", quarters(400, 300)));
    add(photo("t.png", quarters(300, 800)));
    w->photoEditor().OpenPhotoEditor(1);
    EXPECT_EQ(w->photoEditor().editorImage().width(), 650);
    EXPECT_EQ(w->photoEditor().editorImage().height(), 487);
    QTest::mouseClick(controlsOf(*w).Cmdpicright, Qt::LeftButton);
    EXPECT_EQ(w->photoEditor().editorImage().width(), 244);
    EXPECT_EQ(w->photoEditor().editorImage().height(), 650);
}

TEST_F(PhotoEditor, CropWorkedExampleThroughThePanel) {
    sizeForBox(450, 300);
    state.CropSize = {"200x400"};
    state.PictureCount = 1;
    add(jpeg("q.jpg", quarters()));
    w->photoEditor().OpenPhotoEditor(1);
    ASSERT_EQ(w->photoEditor().editorImage().width(), 400);
    ASSERT_EQ(w->photoEditor().editorImage().height(), 300);
    EXPECT_FLOAT_EQ(w->photoEditor().cropScale(), 0.25f);
    ASSERT_TRUE(controlsOf(*w).CmdCut->isEnabled());

    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    EXPECT_TRUE(controlsOf(*w).frame3->isVisible());
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{1875, 0, 2250, 4500}));
    EXPECT_TRUE(controlsOf(*w).ShapeCrop->isVisible());
    EXPECT_EQ(controlsOf(*w).ShapeCrop->geometry(), QRect(125, 0, 150, 300));
    EXPECT_EQ(controlsOf(*w).PictureCrop[3]->geometry(), QRect(270, 295, 5, 5));
    EXPECT_TRUE(controlsOf(*w).PictureCrop[0]->isVisible());
    EXPECT_EQ(controlsOf(*w).SkinLabel2->text(), QString::fromUtf8("当前尺寸:562x1125"));

    QTest::mouseClick(controlsOf(*w).Command10, Qt::LeftButton);
    EXPECT_EQ(steps(), (std::vector<std::string>{"CROP,468.75,0,562.5,1125"}));
    EXPECT_EQ(w->photoEditor().editorImage().width(), 150);
    EXPECT_EQ(w->photoEditor().editorImage().height(), 300);
    EXPECT_FALSE(controlsOf(*w).frame3->isVisible());
    EXPECT_FALSE(controlsOf(*w).ShapeCrop->isVisible());
    EXPECT_FALSE(controlsOf(*w).PictureCrop[0]->isVisible());
    // The cut is the middle of the photo: the white band's right part and the green quarter.
    Grid g = cells(2, 4);
    EXPECT_TRUE(testsupport::jpeg::near(g[0][1], kG, 40));
    EXPECT_TRUE(testsupport::jpeg::near(g[3][1], kY, 40));

    // Apply with the frame hidden only closes the panel.
    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    QTest::mouseClick(controlsOf(*w).Command9, Qt::LeftButton);
    EXPECT_FALSE(controlsOf(*w).frame3->isVisible());
    controlsOf(*w).frame3->show();
    QTest::mouseClick(controlsOf(*w).Command10, Qt::LeftButton);
    EXPECT_EQ(steps().size(), 1u);
    EXPECT_FALSE(controlsOf(*w).frame3->isVisible());
}

TEST_F(PhotoEditor, CropCommandFollowsTheSlotOfEachPhoto) {
    state.CropSize = {"640x480", ""};
    state.PictureCount = 2;
    add(photo("a.png", quarters(320, 240)));
    add(photo("b.png", quarters(320, 240)));
    add(photo("c.png", quarters(320, 240)));
    w->photoEditor().OpenPhotoEditor(1);
    EXPECT_TRUE(controlsOf(*w).CmdCut->isEnabled());
    QTest::mouseClick(controlsOf(*w).Cmdpicright, Qt::LeftButton);
    EXPECT_EQ(w->editorPhoto.Showindex, 2);
    EXPECT_FALSE(controlsOf(*w).CmdCut->isEnabled());  // slot without a size
    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    EXPECT_FALSE(controlsOf(*w).frame3->isVisible());
    QTest::mouseClick(controlsOf(*w).Xpressright, Qt::LeftButton);  // the preview acts as its button
    EXPECT_EQ(w->editorPhoto.Showindex, 3);
    EXPECT_FALSE(controlsOf(*w).CmdCut->isEnabled());  // beyond the slots
    state.CropSize.clear();
    QTest::mouseClick(controlsOf(*w).Xpressleft, Qt::LeftButton);
    EXPECT_EQ(w->editorPhoto.Showindex, 2);
    QTest::mouseClick(controlsOf(*w).Cmdpicleft, Qt::LeftButton);
    EXPECT_FALSE(controlsOf(*w).CmdCut->isEnabled());              // no template
    QTest::mouseClick(controlsOf(*w).Cmdpicleft, Qt::LeftButton);  // entry 1: nowhere to go
    EXPECT_EQ(w->editorPhoto.Showindex, 1);
}

TEST_F(PhotoEditor, FrameIsDrawnMovedAndResizedWithTheMouse) {
    sizeForBox(450, 300);
    state.CropSize = {"200x400", "300x300"};
    state.PictureCount = 2;
    add(jpeg("q.jpg", quarters()));
    w->photoEditor().OpenPhotoEditor(1);
    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    QWidget* v = controlsOf(*w).Xpress;

    // Draw from (10, 10) px to (60, 110): 750 x 1500 twips at the ratio 1:2.
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(w->photoEditor().cropFrame().drawing());
    QTest::mouseMove(v, QPoint(60, 110));
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{150, 150, 750, 1500}));
    EXPECT_EQ(controlsOf(*w).ShapeCrop->geometry(), QRect(10, 10, 50, 100));
    EXPECT_EQ(controlsOf(*w).SkinLabel2->text(), QString::fromUtf8("当前尺寸:188x375\r\n\r\n裁切尺寸：200x400"));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(60, 110));
    EXPECT_FALSE(w->photoEditor().cropFrame().drawing());

    // Move it far to the left: it stops flush with the edge.
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(30, 50));
    EXPECT_TRUE(w->photoEditor().cropFrame().moving());
    QTest::mouseMove(v, QPoint(-100, 50));
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{0, 150, 750, 1500}));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(-100, 50));

    // Drag the bottom-right handle down 60 px; its moves and release belong to the handle.
    QFrame* h3 = controlsOf(*w).PictureCrop[3];
    EXPECT_EQ(h3->geometry(), QRect(45, 105, 5, 5));
    QTest::mousePress(h3, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(w->photoEditor().cropFrame().resizing());
    QTest::mouseMove(h3, QPoint(2, 62));
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{0, 150, 1178, 2355}));
    QTest::mouseRelease(h3, Qt::LeftButton, {}, QPoint(2, 62));
    EXPECT_FALSE(w->photoEditor().cropFrame().resizing());

    // Drag the top-left handle 20 px right and down: its edges follow, and the height 2055 gives
    // the width 1028 (half to even) from the new left, so the right edge moves out past 1178.
    QFrame* h0 = controlsOf(*w).PictureCrop[0];
    EXPECT_EQ(h0->geometry(), QRect(0, 10, 5, 5));
    QTest::mousePress(h0, Qt::LeftButton, {}, QPoint(0, 0));
    QTest::mouseMove(h0, QPoint(20, 20));
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{300, 450, 1028, 2055}));
    QTest::mouseRelease(h0, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(controlsOf(*w).PictureCrop[3]->geometry().bottomRight(),
              controlsOf(*w).ShapeCrop->geometry().bottomRight());

    // Drawing up and left of the press: the frame stays 0 x 0 at the pointer.
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(300, 250));
    ASSERT_TRUE(w->photoEditor().cropFrame().drawing());
    QTest::mouseMove(v, QPoint(200, 150));
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{3000, 2250, 0, 0}));
    QTest::mouseMove(v, QPoint(350, 290));
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{4500, 3750, 300, 600}));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(350, 290));

    // The right button neither draws nor moves.
    const CropRect before = w->photoEditor().cropFrame().frame();
    QTest::mousePress(v, Qt::RightButton, {}, QPoint(200, 20));
    QTest::mouseRelease(v, Qt::RightButton, {}, QPoint(200, 20));
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), before);

    // Cancel records nothing; the next crop starts from the centred default.
    QTest::mouseClick(controlsOf(*w).Command9, Qt::LeftButton);
    EXPECT_TRUE(steps().empty());
    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{1875, 0, 2250, 4500}));
    // Outside the panel the view's presses do nothing.
    QTest::mouseClick(controlsOf(*w).Command9, Qt::LeftButton);
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(w->photoEditor().cropFrame().drawing());
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(10, 10));
}

TEST_F(PhotoEditor, VanishedPhotoChangesNothing) {
    const std::string a = photo("a.png", colourFixture()), b = photo("b.png", quarters(300, 200));
    add(a);
    add(b);
    w->photoEditor().OpenPhotoEditor(1);
    QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);
    fs::remove(b);
    QTest::mouseClick(controlsOf(*w).Cmdpicright, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              albix::startup::gui::MessageText(albix::resources::msg::kPhotoNotOpened) + QString::fromStdString(b));
    EXPECT_EQ(w->editorPhoto.Showindex, 1);
    EXPECT_EQ(w->editorPhoto.XpressFilename, a);
    EXPECT_EQ(steps(), (std::vector<std::string>{"ROTATE-90"}));
    expectCells({{kY, kR}, {kM, kG}, {kW, kB}}, "kept");
    // Undo onto a vanished original: the same.
    fs::remove(a);
    QTest::mouseClick(controlsOf(*w).CmdUndo, Qt::LeftButton);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(steps().size(), 1u);
    EXPECT_FALSE(w->photoEditor().LoadEditorEntry(1));  // its original is gone too
    EXPECT_EQ(messages.size(), 3u);
    messages.pop_back();
    EXPECT_EQ(steps().size(), 1u);
    // A photo that cannot be read any more: the same.
    testsupport::jpeg::writeBytes(b, {0xFF, 0xD8, 0xFF, 0xE0, 'n', 'o', 't'});
    QTest::mouseClick(controlsOf(*w).Cmdpicright, Qt::LeftButton);
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(w->editorPhoto.Showindex, 1);
    EXPECT_EQ(steps().size(), 1u);
    fs::remove(b);
    messages.erase(messages.begin());
    // Opening an entry whose photo is gone shows no photo to edit.
    w->photoEditor().OpenPhotoEditor(2);
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_TRUE(w->photoEditor().editorImage().empty());
    EXPECT_EQ(w->editorPhoto.XpressFilename, "");
    EXPECT_TRUE(steps().empty());
    QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);
    EXPECT_TRUE(steps().empty());
}

TEST_F(PhotoEditor, SaveAfterTurnAndCropEqualsTheReplayAtTheSlotsRatio) {
    sizeForBox(450, 300);
    state.CropSize = {"200x400"};
    state.PictureCount = 1;
    const std::string original = jpeg("q.jpg", quarters());
    const std::vector<uint8_t> originalBytes = testsupport::jpeg::readBytes(original);
    add(original);
    const QSize thumbBefore = w->selectEntry(1).box->pixmap().size();
    auto& jobs = w->jobs();
    std::vector<albix::compiler::JobResult> results;
    jobs[albix::compiler::gui::JobAction::SaveEditedPhoto] = [&](albix::compiler::JobContext& job) {
        return results.emplace_back(albix::compiler::SaveEditedPhoto(w->model(), w->editorPhoto, *w, job));
    };

    w->photoEditor().OpenPhotoEditor(1);
    QTest::mouseClick(controlsOf(*w).Command8, Qt::LeftButton);  // nothing to save yet
    EXPECT_TRUE(results.empty());
    QTest::mouseClick(controlsOf(*w).CmdRight, Qt::LeftButton);
    ASSERT_EQ(w->photoEditor().editorImage().width(), 300);
    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    EXPECT_EQ(w->photoEditor().cropFrame().frame(), (CropRect{750, 0, 3000, 6000}));
    QTest::mouseClick(controlsOf(*w).Command10, Qt::LeftButton);
    const std::vector<std::string> rows = steps();
    EXPECT_EQ(rows, (std::vector<std::string>{"ROTATE+90", "CROP,187.5,0,750,1500"}));

    // What the user sees now: the turned photo cut to the slot's shape (kept as a picture when asked).
    EXPECT_EQ(controlsOf(*w).Xpress->size(), QSize(200, 400));
    expectCells({{kG, kY}, {kR, kB}}, "turned and cropped");  // the right half turned up to the top
    if (qEnvironmentVariableIsSet("ALBIX_EDITOR_PICTURE")) {
        EXPECT_TRUE(w->grab().save(qEnvironmentVariable("ALBIX_EDITOR_PICTURE")));
    }

    QTest::mouseClick(controlsOf(*w).Command8, Qt::LeftButton);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].done()) << results[0].message;

    const albix::compiler::SelectedEntry e = w->photoLists().selectedEntry(1);
    ASSERT_NE(e.photoPath, original);
    EXPECT_EQ(fs::path(e.photoPath).parent_path(), dir / "iftmp");
    EXPECT_EQ(w->editorPhoto.XpressFilename, e.photoPath);
    EXPECT_EQ(e.entryPath, original);
    EXPECT_EQ(e.sizeText, "750x1500");
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(testsupport::jpeg::readBytes(original), originalBytes);

    // The saved copy is the planner's replay on the full-size photo.
    platform::imaging::Image replay;
    ASSERT_TRUE(replay.load(original));
    albix::compiler::EditPlan plan = albix::compiler::planEditSteps(rows);
    ASSERT_TRUE(plan.ok());
    for (const auto& pass : plan.passes) {
        if (pass.op) {
            ASSERT_TRUE(albix::compiler::applyEditOp(replay, *pass.op));
        }
    }
    ASSERT_EQ(replay.width(), 750);
    ASSERT_EQ(replay.height(), 1500);  // the slot's 1:2
    auto saved = testsupport::jpeg::decode(e.photoPath);
    ASSERT_TRUE(saved);
    Picture expected;
    expected.width = replay.width();
    expected.height = replay.height();
    expected.rgb = replay.rgbPixels();
    EXPECT_GT(testsupport::jpeg::psnr(*saved, expected), 40.0);

    // The list's thumbnail shows the edited copy: now twice as high as wide.
    const QSize thumb = w->selectEntry(1).box->pixmap().size();
    EXPECT_NE(thumb, thumbBefore);
    EXPECT_NEAR(double(thumb.height()) / thumb.width(), 2.0, 0.1);
    // So does the editor's preview of the entry it has open.
    const QSize preview = controlsOf(*w).Xpressleft->pixmap().size();
    EXPECT_NEAR(double(preview.height()) / preview.width(), 2.0, 0.1) << preview.width() << "x" << preview.height();

    // A double click on the entry while the editor is open brings back the photo it entered with.
    ASSERT_TRUE(w->photoEditor().LoadEditorEntry(1));
    EXPECT_EQ(w->editorPhoto.XpressFilename, original);
    EXPECT_EQ(w->photoEditor().editorImage().width(), 400);
    EXPECT_EQ(w->photoLists().selectedEntry(1).photoPath, e.photoPath);  // the entry keeps its copy until a save

    // A failed save leaves the copy and the steps as they were.
    QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);
    fs::permissions(dir / "iftmp", fs::perms::owner_read | fs::perms::owner_exec);
    jobs[albix::compiler::gui::JobAction::SaveEditedPhoto] = [&](albix::compiler::JobContext& job) {
        return results.emplace_back(albix::compiler::SaveEditedPhoto(w->model(), w->editorPhoto, *w, job));
    };
    QTest::mouseClick(controlsOf(*w).Command8, Qt::LeftButton);
    fs::permissions(dir / "iftmp", fs::perms::owner_all);
    ASSERT_EQ(results.size(), 2u);
    if (::geteuid() != 0) {
        EXPECT_FALSE(results[1].done());
        EXPECT_EQ(w->photoLists().selectedEntry(1).photoPath, e.photoPath);
        EXPECT_EQ(steps(), (std::vector<std::string>{"ROTATE-90"}));
    }
}

TEST_F(PhotoEditor, CropAfterATurnStaysInsideAPhotoFittedUnevenly) {
    // 2997 x 2248 fits the box at 698 x 524: across and down the view's pixels stand for 4.294
    // and 4.290 photo pixels, so a frame over the whole turned view must use the second.
    sizeForBox(698, 530);
    state.CropSize = {"640x480"};
    state.PictureCount = 1;
    const std::string original = jpeg("u.jpg", quarters(2997, 2248));
    add(original);
    auto& jobs = w->jobs();
    std::vector<albix::compiler::JobResult> results;
    jobs[albix::compiler::gui::JobAction::SaveEditedPhoto] = [&](albix::compiler::JobContext& job) {
        return results.emplace_back(albix::compiler::SaveEditedPhoto(w->model(), w->editorPhoto, *w, job));
    };
    w->photoEditor().OpenPhotoEditor(1);
    ASSERT_EQ(w->photoEditor().editorImage().width(), 698);
    ASSERT_EQ(w->photoEditor().editorImage().height(), 524);
    QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);
    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    EXPECT_EQ(w->photoEditor().cropFrame().frame().width, 524 * 15);  // the slot's shape across the whole view
    QTest::mouseClick(controlsOf(*w).Command10, Qt::LeftButton);
    // A second, smaller cut from the first one's top-left quarter.
    QTest::mouseClick(controlsOf(*w).CmdCut, Qt::LeftButton);
    QTest::mousePress(controlsOf(*w).Xpress, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(controlsOf(*w).Xpress, QPoint(300, 200));
    QTest::mouseRelease(controlsOf(*w).Xpress, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseClick(controlsOf(*w).Command10, Qt::LeftButton);
    const std::vector<std::string> rows = steps();
    ASSERT_EQ(rows.size(), 3u);
    QTest::mouseClick(controlsOf(*w).Command8, Qt::LeftButton);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].done()) << results[0].message << " " << rows[1] << " " << rows[2];

    platform::imaging::Image replay;
    ASSERT_TRUE(replay.load(original));
    for (const auto& pass : albix::compiler::planEditSteps(rows).passes) {
        if (pass.op) {
            ASSERT_TRUE(albix::compiler::applyEditOp(replay, *pass.op));
        }
    }
    auto info = platform::imaging::readFileInfo(w->photoLists().selectedEntry(1).photoPath);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, replay.width());
    EXPECT_EQ(info->height, replay.height());
    EXPECT_NEAR(double(info->width) / info->height, 640.0 / 480.0, 0.01);
    // The view shows the same part: its shape is the saved photo's.
    EXPECT_NEAR(double(w->photoEditor().editorImage().width()) / w->photoEditor().editorImage().height(),
                double(info->width) / info->height, 0.02);
}

TEST_F(PhotoEditor, DoubleClicksOnTheSelectedListOpenAndSwitchTheEditor) {
    const std::string a = photo("a.png", colourFixture()), b = photo("b.png", quarters(200, 300));
    add(a);
    add(b);
    // In the edit mode a double click on a selected photo opens the editor on it.
    dclick(w->selectEntry(1).box);
    QApplication::processEvents();
    ASSERT_TRUE(w->photoEditor().editorShown());
    EXPECT_EQ(w->editorPhoto.XpressFilename, a);
    QTest::mouseClick(controlsOf(*w).CmdLeft, Qt::LeftButton);
    // With the editor open, a double click on another photo makes it the one in the editor.
    dclick(w->selectEntry(2).box);
    QTRY_COMPARE(w->editorPhoto.XpressFilename, b);
    EXPECT_EQ(w->editorPhoto.Showindex, 2);
    EXPECT_TRUE(steps().empty());
    EXPECT_GT(w->photoEditor().editorImage().height(), w->photoEditor().editorImage().width());  // b's shape, not a's
    // A save now lands on entry 2.
    auto& jobs = w->jobs();
    std::vector<albix::compiler::JobResult> results;
    jobs[albix::compiler::gui::JobAction::SaveEditedPhoto] = [&](albix::compiler::JobContext& job) {
        return results.emplace_back(albix::compiler::SaveEditedPhoto(w->model(), w->editorPhoto, *w, job));
    };
    QTest::mouseClick(controlsOf(*w).CmdUpDown, Qt::LeftButton);
    QTest::mouseClick(controlsOf(*w).Command8, Qt::LeftButton);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].done()) << results[0].message;
    EXPECT_EQ(w->photoLists().selectedEntry(1).photoPath, a);
    EXPECT_NE(w->photoLists().selectedEntry(2).photoPath, b);
}

// A file rewritten in place to other pixels of the same size, with its change time put back:
// the editor then shows the old pixels only when it decoded them before the rewrite.
TEST_F(PhotoEditor, APressInTheEditModeDecodesThePhotoBeforeTheDoubleClickOpensIt) {
    // Red and blue as the same bytes in another order, so that the two files have one size.
    const Rgb kBlueOfRed{kR.b, kR.g, kR.r};
    const Picture red(400, 300, kR), blue(400, 300, kBlueOfRed);
    const auto redBytes = testsupport::jpeg::encodePng(red), blueBytes = testsupport::jpeg::encodePng(blue);
    ASSERT_EQ(redBytes.size(), blueBytes.size()) << "the fixture needs two files of one size";
    const fs::path f = dir / "p.png", g = dir / "q.png";
    ASSERT_TRUE(testsupport::jpeg::writeBytes(f, redBytes));
    ASSERT_TRUE(testsupport::jpeg::writeBytes(g, redBytes));
    add(f.string());
    add(g.string());
    QApplication::processEvents();  // the list's boxes take the editor's filter
    auto rewriteBlue = [&](const fs::path& p) {
        const auto stamp = fs::last_write_time(p);
        ASSERT_TRUE(testsupport::jpeg::writeBytes(p, blueBytes));
        fs::last_write_time(p, stamp);
    };
    auto centre = [&] {
        return Rgb{uint8_t(qRed(shown().pixel(shown().width() / 2, shown().height() / 2))),
                   uint8_t(qGreen(shown().pixel(shown().width() / 2, shown().height() / 2))),
                   uint8_t(qBlue(shown().pixel(shown().width() / 2, shown().height() / 2)))};
    };
    const QPoint p(3, 3);

    struct Case {
        const char* what;
        QRadioButton* mode;
        bool decodedAhead;
    };
    // The move mode's double click removes the entry; only the edit and rotate modes stay.
    for (const Case& c :
         {Case{"edit mode", controlsOf(*w).Option3, true}, Case{"rotate mode", controlsOf(*w).Option2, false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::jpeg::writeBytes(g, redBytes));
        QTest::mouseClick(c.mode, Qt::LeftButton, {}, QPoint(8, c.mode->height() / 2));
        ASSERT_TRUE(c.mode->isChecked());
        QTest::mousePress(w->selectEntry(2).box, Qt::LeftButton, {}, p);
        QTest::mouseRelease(w->selectEntry(2).box, Qt::LeftButton, {}, p);
        w->photoEditor().waitForEditorPrefetch();
        rewriteBlue(g);
        w->photoEditor().OpenPhotoEditor(2);  // what the edit mode's double click does
        ASSERT_TRUE(w->photoEditor().editorShown());
        EXPECT_TRUE(testsupport::jpeg::near(centre(), c.decodedAhead ? kR : kBlueOfRed, 30));
        controlsOf(*w).CommandBK->click();
    }

    // The real double click opens the editor on the photo pressed, decoded at the editor's size.
    QTest::mouseClick(controlsOf(*w).Option3, Qt::LeftButton, {}, QPoint(8, controlsOf(*w).Option3->height() / 2));
    ASSERT_TRUE(testsupport::jpeg::writeBytes(f, redBytes));
    dclick(w->selectEntry(1).box);
    QApplication::processEvents();
    ASSERT_TRUE(w->photoEditor().editorShown());
    EXPECT_EQ(w->editorPhoto.XpressFilename, f.string());
    EXPECT_TRUE(testsupport::jpeg::near(centre(), kR, 30));
}
