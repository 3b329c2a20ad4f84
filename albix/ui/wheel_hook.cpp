#include "albix/ui/wheel_hook.h"

#include "albix/ui/photo_pane.h"

#include <QWheelEvent>

namespace albix::ui {

WheelHook::WheelHook(PhotoPane* selectPane, PhotoPane* gridPane, QObject* parent)
    : QObject(parent), select_(selectPane), grid_(gridPane) {}

void WheelHook::HookWheel(QWidget* frame) {
    if (!frame) return;
    if (hooked_) hooked_->removeEventFilter(this);
    hooked_ = frame;
    frame->installEventFilter(this);
    WheelHooked = true;
}

void WheelHook::UnhookWheel(QWidget* frame) {
    pending_ = 0;
    if (frame) frame->removeEventFilter(this);
    if (hooked_ == frame) hooked_ = nullptr;
    WheelHooked = false;
}

void WheelHook::WheelProc(int distance) {
    PhotoPane* target = WheelTarget == 0 ? select_ : WheelTarget == 1 ? grid_ : nullptr;
    if (target) target->wheel(distance);
}

void WheelHook::containerGotFocus(PhotoPane* pane) {
    if (WheelHooked) return;
    WheelTarget = pane->wheelTarget();
    HookWheel(pane->frame());
}

void WheelHook::containerLostFocus(PhotoPane* pane, QWidget* newFocus) {
    if (!WheelHooked) return;
    if (newFocus && newFocus->objectName() == pane->boxName()) return;
    UnhookWheel(pane->frame());
}

bool WheelHook::eventFilter(QObject* o, QEvent* e) {
    if (o == hooked_ && e->type() == QEvent::Wheel) {
        auto* w = static_cast<QWheelEvent*>(e);
        int distance = w->angleDelta().y();
        // Sideways wheels and touchpad phase events carry no vertical distance: no step.
        if (distance == 0) return true;
        // One row per notch of 120; finer wheels send parts of a notch, which add up. A turn
        // the other way starts counting afresh.
        if (pending_ != 0 && (pending_ > 0) != (distance > 0)) pending_ = 0;
        pending_ += distance;
        for (; pending_ >= 120; pending_ -= 120) WheelProc(120);
        for (; pending_ <= -120; pending_ += 120) WheelProc(-120);
        return true;
    }
    return QObject::eventFilter(o, e);
}

}  // namespace albix::ui
