#pragma once
// The photo editor's state inside the main window, shared by the editor and crop-frame files.

#include "albix/ui/crop_frame.h"
#include "albix/ui/main_window.h"
#include "platform/imaging/image.h"

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace albix::ui {

// A photo decoded at the editor's fit size, ready or on its way from a worker thread.
struct EditorDecoded {
    platform::imaging::Image view;
    platform::imaging::FileInfo info;
    bool ok = false;
};
// One decode, run by whoever takes it first: a worker, or the window when it needs the photo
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

class Frmmain::EditorParts : public QObject {
public:
    explicit EditorParts(Frmmain& window) : QObject(&window), w(window) { decoders.setMaxThreadCount(2); }
    ~EditorParts() override {
        decoders.clear();  // decodes not yet started are not wanted any more
        decoders.waitForDone();
    }

    Frmmain& w;
    // Set when the window's destruction begins; from then on its members may be gone.
    bool windowClosing = false;
    platform::imaging::Image view;  // the screen-sized copy the commands change
    CropFrame crop;
    // Photo pixels per view pixel along the view's two axes, fixed at the load and exchanged by
    // quarter turns; and the size the full-size photo has after the steps so far.
    double pixelScaleX = 0, pixelScaleY = 0;
    int fullWidth = 0, fullHeight = 0;
    // Display copies of the neighbours and of the originals, decoded ahead.
    std::vector<EditorPrefetch> cache;
    int index = 0;                         // the selected-list entry in the editor
    double areaWidth = 0, areaHeight = 0;  // PictureEdit, twips
    bool shown = false;

    // What the editor layout hid, and where the selected list was.
    std::vector<QWidget*> hidden;
    QWidget* listParent = nullptr;
    double listLeft = 0, listTop = 0, listWidth = 0, listHeight = 0;

    // Decodes ahead; declared last so that it is gone, its work done, before the rest.
    QThreadPool decoders;

    bool cropMode() const;
    // View twips of a point given in `from`'s pixels.
    QPointF viewTwips(QWidget* from, QPointF pos) const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

}  // namespace albix::ui
