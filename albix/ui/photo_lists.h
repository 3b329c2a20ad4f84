#pragma once
// The photo grid, the selected list and the list's mouse modes: the handlers of both photo lists,
// their rubber band, drags between them and the popup menu. The main window owns it and creates
// it once its controls exist (photo_grid.cpp, selected_list.cpp, selection_modes.cpp).

#include "albix/compiler/main_window_services.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace platform::forms {
class DragController;
}
namespace albix::compiler {
class GridLayout;
struct EditorPhoto;
}  // namespace albix::compiler
namespace albix::startup {
class AlbumModel;
}

namespace albix::ui {

class EditorOpener;
class ListLayout;
class PhotoPane;
class ThumbnailSource;
struct MainControls;

// A plain QObject: Qt owns it as the window's child; it declares no signals or slots of its own.
class PhotoLists : public QObject {
public:
    // What the lists use of the window.
    struct Services {
        albix::startup::AlbumModel& model;
        albix::compiler::EditorPhoto& editorPhoto;  // the entry last pressed, shared with the editor
        PhotoPane& grid;                            // picturephoto(0)
        PhotoPane& select;                          // picturephoto(1)
        ListLayout& layout;
        const ThumbnailSource& thumbnails;
        QWidget& surface;  // the drags' window and the popup menu's parent
    };

    // A child object of the surface; the panes and controls exist already; connects them.
    PhotoLists(Services services, MainControls& controls);
    // The editor the lists open and ask; made after the lists, it is handed in once it exists.
    void setEditor(EditorOpener& editor) { editor_ = &editor; }

    int16_t Selectindex = 0;  // selected-list photo last hovered

    // At the window's load: the edit mode, and the move pointer over the grid's template box.
    void load();

    // Mouse codes as the handlers take them: button 1 left, 2 right, 4 middle (moves: the held
    // buttons added); shift 1 Shift, 2 Ctrl, 4 Alt, added; x and y in twips of the container.
    albix::compiler::GridLayout& gridLayout();
    void MarkGridPhoto(int i);
    void UnmarkGridPhoto(int i);
    void UnmarkAllGridPhotos();
    void MarkSelectPhoto(int i);
    void UnmarkSelectPhoto(int i);
    void UnmarkAllSelectPhotos();
    bool ImgboxSelected(int index) const;
    bool ImageselectSelected(int index) const;
    void Imgbox_MouseDown(int index, int button, int shift);
    void Imgbox_MouseUp(int index, int button, int shift);
    void Imgbox_MouseMove(int index, int buttons);
    void Imgbox_DblClick(int index);
    void photocontainerview_MouseDown(int button, double x, double y);
    void photocontainerview_MouseMove(int buttons, double x, double y);
    void photocontainerview_MouseUp();
    void photocontainerview_DragOver(const QString& sourceName);
    void photocontainerview_DragDrop(const QString& sourceName);
    void imgboxSelect_MouseDown(int index, int button, int shift);
    void imgboxSelect_MouseUp(int index, int button, int shift);
    void imgboxSelect_MouseMove(int index, int buttons);
    void imgboxSelect_DblClick(int index);
    void imgboxSelect_DragOver(int index, const QString& sourceName);
    void imgboxSelect_DragDrop(int index, const QString& sourceName, int sourceIndex);
    void photocontainerselect_DragOver(const QString& sourceName);
    void photocontainerselect_DragDrop(const QString& sourceName);
    void photocontainerselect_MouseDown(int button, double x, double y);
    void photocontainerselect_MouseMove(int buttons, double x, double y);
    void photocontainerselect_MouseUp();
    // Angle 90, -90 or 180; positive turns counter-clockwise.
    void RotateSelectPhoto(int index, int angle);
    void RemoveSelectEntry(int index);
    // Empties the selected list and applies the counter rule (the clear command).
    void clearSelectedList();
    void Add_Click();
    void Sub_Click();
    void Rtate180_Click();
    void Move_Click();
    void edit_Click();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    // The selected list's mouse mode: 0 edit, 1 rotate, 2 move (Option3, Option2, Option1).
    int selectMode() const { return SelectMode; }
    // The cell corner of selected entry i (twips), from the template sizes and the container.
    QPointF selectCell(int i) const;
    platform::forms::DragController& dragController() { return *drag_; }
    // The lists' mouse state, for reading.
    struct ListMouse {
        bool photoPressed = false;
        bool bandActive = false;
        int gridHoverIndex = 0;
        int selectPressButton = 0;
    };
    ListMouse listMouse() const { return {PhotoPressed, BandActive, GridHoverIndex, SelectPressButton}; }
    // A new grid has no photo under the mouse.
    void forgetGridHover() { GridHoverIndex = 0; }
    // What a double click in the edit mode hands the open editor: the photo's original path.
    // The editor hooks its loader here; tests may record the calls instead.
    void setEditorPhotoRequest(std::function<void(const std::string& path)> request) {
        loadEditorPhotoRequested = std::move(request);
    }

    // The lists' entries (the model's, with the panes' thumbnails), 1-based.
    albix::compiler::SelectedEntry selectedEntry(int index) const;
    void setSelectedEntry(int index, const albix::compiler::SelectedEntry& entry);
    // Grid photo k as a new, unmarked, still hidden selected entry with the grid's thumbnail.
    void appendSelectedFromGrid(int gridIndex);
    albix::compiler::GridEntry gridEntry(int index) const;
    int addGridEntry(const std::string& path);
    int addSelectEntry(const std::string& path);
    // The selected list's thumbnails drawn again from its files; run when a job reports them
    // rewritten.
    void ReShowSelectPhoto();

private:
    void wire();
    void placeBandLines(QWidget* container, double x, double y);
    void moveBand(PhotoPane& pane, double x, double y);
    void hideBand();
    void setInfoLine(const std::string& sizeText);
    void placeSelectBoxInCell(int i);
    void takeGridThumbnail(int i);

    Services s_;
    EditorOpener* editor_ = nullptr;
    MainControls& c_;
    PhotoPane& grid_;    // picturephoto(0)
    PhotoPane& select_;  // picturephoto(1)
    int SelectMode = 0;
    albix::compiler::GridLayout* gridFiller_ = nullptr;  // a child object
    platform::forms::DragController* drag_ = nullptr;
    QObject* listEvents_ = nullptr;
    bool PhotoPressed = false;
    bool BandActive = false;
    std::function<void(const std::string& path)> loadEditorPhotoRequested;
    double BandStartX = 0, BandStartY = 0;
    int GridHoverIndex = 0;
    int SelectPressButton = 0;
};

}  // namespace albix::ui
