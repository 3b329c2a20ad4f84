#pragma once
// The photo editor and its crop frame, a part of the main window: entering and leaving the
// editor layout, the photo in the view, the transforms with their edit steps (kept in the
// album model, shown by the step list), undo, stepping, cropping and saving.

#include "albix/ui/crop_frame.h"
#include "albix/ui/editor_opener.h"
#include "platform/imaging/image.h"

#include <QObject>
#include <QPointF>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace albix::startup {
class AlbumModel;
}
namespace albix::compiler {
struct EditorPhoto;
}

namespace albix::ui {

struct MainControls;
class ControlPlacer;
class JobRunner;
class ListLayout;
class PhotoLists;
class PhotoPane;
class PreviewSlot;
class UserMessages;

// A photo decoded at the editor's fit size, ready or on its way from a worker thread.
struct EditorDecoded {
    platform::imaging::Image view;
    platform::imaging::FileInfo info;
    bool ok = false;
};
// One decode, run by whoever takes it first: a worker, or the editor when it needs the photo
// before any worker has started on it. A dropped one is taken without being run.
struct EditorDecodeJob {
    std::string path;
    int boxW = 0, boxH = 0;
    platform::imaging::Limits limits;
    std::atomic<bool> taken{false};
    std::promise<EditorDecoded> done;
    std::shared_future<EditorDecoded> result = done.get_future().share();
    void run();
    void drop() { taken.store(true); }
};
struct EditorPrefetch {
    std::string path;
    int boxW = 0, boxH = 0;
    int64_t fileSize = 0, fileTime = 0;  // the file as it was when decoding started
    std::shared_ptr<EditorDecodeJob> job;
};

class PhotoEditor : public QObject, public EditorOpener {
public:
    // What the editor uses; the window hands in itself and its parts behind these.
    struct Services {
        albix::startup::AlbumModel& model;          // the edit steps, the slots' crop sizes
        albix::compiler::EditorPhoto& editorPhoto;  // the entry open in the editor, shared with the save job
        PhotoPane& select;
        const PhotoPane& grid;  // its scroll bar's width, for the list's place beside the editor
        PhotoLists& lists;
        ListLayout& layout;
        ControlPlacer& placer;
        UserMessages& messages;
        JobRunner& jobs;
        PreviewSlot& preview;
        const platform::imaging::Limits& imageLimits;
    };

    // A child object of the placer's surface; it filters the events of the editor's widgets.
    PhotoEditor(Services services, MainControls& controls);
    ~PhotoEditor() override;

    // Lays out the editor's panel and connects its controls.
    void wire();
    // Set when the window's destruction begins; from then on its members may be gone and the
    // editor lets the events of its widgets pass without looking at the window.
    void windowClosing() { windowClosing_ = true; }

    // Enters the editor on selected-list entry `index` (1-based): the editor layout, that photo in
    // the view, its neighbours in the previews, an empty edit list. An index outside the list
    // does nothing.
    void OpenPhotoEditor(int index) override;
    // The open editor takes selected-list entry `index` with the photo it entered the list with
    // (a double click on a selected photo while the editor is shown). False, with nothing
    // changed but a message, when the editor is not shown or that photo cannot be read.
    bool LoadEditorEntry(int index);
    // Back to the album layout; the view and its edits stay.
    void ClosePhotoEditor();
    bool editorShown() const override;
    // Shows the photo in the view fitted to the editor, as a fresh edit. False, with nothing
    // changed, when the file is missing or cannot be read.
    bool LoadEditorPhoto(const std::string& path);
    void CmdLeft_Click();
    void CmdRight_Click();
    void CmdLeftRight_Click();
    void CmdUpDown_Click();
    void CommandBlack_Click();
    void CmdUndo_Click();
    void Cmdpicleft_Click();
    void Cmdpicright_Click();
    void CommandBK_Click();
    void Command8_Click();
    void CmdCut_Click();
    void Command7_Click();
    void Command9_Click();
    void Command10_Click();
    // The view's screen-sized copy, the crop frame, and photo pixels per view twip across (fixed
    // when the photo is loaded).
    const platform::imaging::Image& editorImage() const { return view_; }
    const CropFrame& cropFrame() const { return crop_; }
    float cropScale() const;
    // Decodes of neighbouring photos still under way (the benchmark waits for them).
    void waitForEditorPrefetch();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void showEditorView();
    void syncCropWidgets();
    void writeCropSizeText();
    void SetupCropFrame(const std::string& slotSize);
    void setEditorPreviews(int index);
    bool stepEditorTo(int index);
    bool switchEditorTo(int index, const std::string& path);
    void addEditStep(const std::string& step);
    void prefetchAround(int index);
    void prefetchForOpen(int index);
    void prefetch(const std::vector<std::string>& wanted, std::pair<int, int> box, int priority);
    bool cropMode() const;
    // View twips of a point given in `from`'s pixels.
    QPointF viewTwips(QWidget* from, QPointF pos) const;

    Services s_;
    MainControls& c_;
    bool windowClosing_ = false;
    platform::imaging::Image view_;  // the screen-sized copy the commands change
    CropFrame crop_;
    // Photo pixels per view pixel along the view's two axes, fixed at the load and exchanged by
    // quarter turns; and the size the full-size photo has after the steps so far.
    double pixelScaleX_ = 0, pixelScaleY_ = 0;
    int fullWidth_ = 0, fullHeight_ = 0;
    // Display copies of the neighbours and of the originals, decoded ahead.
    std::vector<EditorPrefetch> cache_;
    int index_ = 0;                          // the selected-list entry in the editor
    double areaWidth_ = 0, areaHeight_ = 0;  // PictureEdit, twips
    bool shown_ = false;

    // What the editor layout hid, and where the selected list was.
    std::vector<QWidget*> hidden_;
    QWidget* listParent_ = nullptr;
    double listLeft_ = 0, listTop_ = 0, listWidth_ = 0, listHeight_ = 0;

    // Decodes ahead; declared last so that it is gone, its work done, before the rest.
    QThreadPool decoders_;
};

}  // namespace albix::ui
