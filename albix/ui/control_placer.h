#pragma once
// What a window part needs to lay out its controls: the widget they sit on, the screen's twips
// per pixel, and placing in twips (placed again once the window has read the screen).

#include <QString>

class QPushButton;
class QWidget;

namespace albix::ui {

class ControlPlacer {
public:
    virtual ~ControlPlacer() = default;
    // The window's client area; the parts' child objects and loose controls hang from it.
    virtual QWidget& surface() = 0;
    virtual int twipsPerPixelX() const = 0;
    virtual int twipsPerPixelY() const = 0;
    virtual void place(QWidget* w, double l, double t, double width, double height) = 0;
    // A button named, tagged with its text id and placed; on the surface unless `parent` is given.
    virtual QPushButton* button(const QString& name, const QString& designText, const char* tag, double l, double t,
                                double w, double h, QWidget* parent = nullptr, bool enabled = true) = 0;
};

}  // namespace albix::ui
