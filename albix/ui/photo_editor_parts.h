#pragma once
// The photo editor's state inside the main window, shared by the editor and crop-frame files.

#include "albix/ui/crop_frame.h"
#include "albix/ui/frmmain.h"
#include "platform/imaging/image.h"

#include <QObject>
#include <vector>

namespace albix::ui {

class Frmmain::EditorParts : public QObject {
public:
    explicit EditorParts(Frmmain& window) : QObject(&window), w(window) {}

    Frmmain& w;
    platform::imaging::Image view; // the screen-sized copy the commands change
    CropFrame crop;
    float scale = 0;    // photo pixels per view twip, fixed at the load
    int index = 0;      // the selected-list entry in the editor
    double areaWidth = 0, areaHeight = 0; // PictureEdit, twips
    bool shown = false;

    // What the editor layout hid, and where the selected list was.
    std::vector<QWidget*> hidden;
    QWidget* listParent = nullptr;
    double listLeft = 0, listTop = 0, listWidth = 0, listHeight = 0;

    bool cropMode() const;
    // View twips of a point given in `from`'s pixels.
    QPointF viewTwips(QWidget* from, QPointF pos) const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

} // namespace albix::ui
