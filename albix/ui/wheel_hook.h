#pragma once
// The mouse-wheel hook: while a pane's container has the focus, wheel messages that reach its
// frame move that pane's scroll bar by one row per notch (120 units, parts of a notch added up).

#include <QObject>
#include <QPointer>

class QWidget;

namespace albix::ui {

class PhotoPane;

class WheelHook : public QObject {
    Q_OBJECT
public:
    // `selectPane` is target 0, `gridPane` target 1.
    WheelHook(PhotoPane* selectPane, PhotoPane* gridPane, QObject* parent = nullptr);

    int WheelTarget = 0;
    bool WheelHooked = false;

    void HookWheel(QWidget* frame);
    void UnhookWheel(QWidget* frame);
    QWidget* hookedFrame() const { return hooked_; }

    // What the replaced frame procedure does with one wheel message.
    void WheelProc(int distance);

    // The containers' focus handlers.
    void containerGotFocus(PhotoPane* pane);
    void containerLostFocus(PhotoPane* pane, QWidget* newFocus);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    PhotoPane* select_;
    PhotoPane* grid_;
    QPointer<QWidget> hooked_;
    int pending_ = 0;  // wheel distance not yet turned into rows
};

}  // namespace albix::ui
