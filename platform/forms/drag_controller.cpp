/*
 * Runs a drag by hand. begin grabs the mouse on the source, installs this object as an
 * application-wide event filter and shows the drag icon as the override cursor. From then on the
 * filter turns mouse moves into Enter, Over and Leave calls on the registered targets, and turns a
 * release into a drop. end undoes all of begin in one place and emits finished, and cancel,
 * Escape, the release and the destructor all go through it. current_ keeps the target seen at the
 * last move, which lets moveTo tell Enter from Over and send Leave.
 */
#include "platform/forms/drag_controller.h"

#include "platform/forms/drawn_images.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace platform::forms {

DragController::DragController(QObject* parent) : QObject(parent) {}

DragController::~DragController() {
    // A live drag still holds the grab, the filter and the override cursor, so it is ended here;
    // finished is emitted with false.
    if (active_) end(false);
}

void DragController::addTarget(QWidget* target, OverFn over, DropFn drop) {
    // A null target is ignored. A widget added twice keeps both entries, but findTarget returns
    // only the first.
    if (target) targets_.push_back({target, std::move(over), std::move(drop)});
}

bool DragController::begin(QWidget* source, const QString& name, int index, int iconId) {
    // Refusing while active keeps begin and end paired, since each begin pushes one override
    // cursor that end restores once.
    if (active_ || !source) return false;
    source_ = {source, name, index};
    active_ = true;
    icon_ = iconId;
    current_ = nullptr;
    // The application-level filter sees events for every widget, so moves and the release are
    // caught wherever the pointer is.
    qApp->installEventFilter(this);
    source->grabMouse();
    QApplication::setOverrideCursor(resourceCursor(iconId));
    return true;
}

void DragController::setDragIcon(int iconId) {
    // Outside a drag there is no override cursor to change; the same id skips rebuilding the
    // cursor image.
    if (!active_ || icon_ == iconId) return;
    icon_ = iconId;
    QApplication::changeOverrideCursor(resourceCursor(iconId));
}

void DragController::cancel() {
    if (active_) end(false);
}

void DragController::end(bool dropped) {
    // active_ is cleared first, so a filter call made during the teardown finds no drag running.
    active_ = false;
    qApp->removeEventFilter(this);
    if (source_.widget) source_.widget->releaseMouse();
    // Also releases any other widget that holds the grab now.
    if (QWidget* g = QWidget::mouseGrabber()) g->releaseMouse();
    QApplication::restoreOverrideCursor();
    current_ = nullptr;
    // source_ is reset before the signal, so a finished handler sees no source; eventFilter copies
    // it first for the drop.
    source_ = {};
    emit finished(dropped);
}

namespace {
// Whether `local` of `w` lies in the part of `w` that its ancestors do not clip away.
bool visibleAt(const QWidget* w, QPoint local) {
    // A target scrolled half out of its parent passes its own rect test here but fails below, once
    // the point mapped up falls outside the parent's rect. The walk stops at the window.
    if (!w->isVisible() || !w->rect().contains(local)) return false;
    QPoint p = local;
    const QWidget* c = w;
    while (c->parentWidget() && !c->isWindow()) {
        p = c->mapToParent(p);
        c = c->parentWidget();
        if (!c->rect().contains(p)) return false;
    }
    return true;
}

bool isAncestor(const QWidget* a, const QWidget* b) {
    // Only b's parent chain is walked, so a widget is never its own ancestor, and a null b gives
    // false.
    for (const QWidget* p = b ? b->parentWidget() : nullptr; p; p = p->parentWidget())
        if (p == a) return true;
    return false;
}
}  // namespace

QWidget* DragController::targetAt(QPoint global, QWidget** hit) const {
    QWidget* best = nullptr;
    for (const Target& t : targets_) {
        QWidget* w = t.widget;
        if (!w) continue;
        if (!visibleAt(w, w->mapFromGlobal(global))) continue;
        // A later target nested inside the current best replaces it, so the innermost wins.
        // Between unrelated targets the first registered stays.
        if (!best || isAncestor(best, w)) best = w;
    }
    if (best && hit) {
        // childAt gives the deepest child at the point; on empty area the target itself stands in.
        QWidget* child = best->childAt(best->mapFromGlobal(global));
        *hit = child ? child : best;
    }
    return best;
}

const DragController::Target* DragController::findTarget(QWidget* w) const {
    for (const Target& t : targets_)
        if (t.widget == w) return &t;
    return nullptr;
}

void DragController::moveTo(QPoint global) {
    QWidget* hit = nullptr;
    QWidget* now = targetAt(global, &hit);
    // Leave goes to the target left behind, with the point in its own coordinates, before the new
    // target hears of the move.
    if (current_ && current_ != now) {
        if (const Target* t = findTarget(current_); t && t->over)
            t->over(source_, current_, current_->mapFromGlobal(global), Leave);
    }
    // A Leave callback may cancel the drag; then no Enter or Over follows, and current_ stays as
    // end left it.
    if (!active_) return;
    if (now) {
        if (const Target* t = findTarget(now); t && t->over)
            t->over(source_, hit, now->mapFromGlobal(global), current_ == now ? Over : Enter);
    }
    current_ = now;
}

bool DragController::eventFilter(QObject* o, QEvent* e) {
    if (!active_) return QObject::eventFilter(o, e);
    // Only widget deliveries: the window sees each mouse event first and passes it on.
    if (!o->isWidgetType()) return QObject::eventFilter(o, e);
    switch (e->type()) {
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        moveTo(m->globalPosition().toPoint());
        // Moves are swallowed, so no widget under the pointer reacts to them during the drag.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        QPoint global = m->globalPosition().toPoint();
        // This final move sends Leave or Enter for the release point, so a target sees Enter
        // before its drop.
        moveTo(global);
        QWidget* hit = nullptr;
        QWidget* target = targetAt(global, &hit);
        const Target* t = target ? findTarget(target) : nullptr;
        // The callback, the source and the point are copied while the entry and source_ still
        // exist, because end clears source_.
        DropFn drop = t ? t->drop : DropFn();
        QPoint local = target ? target->mapFromGlobal(global) : QPoint();
        // The drag is over before the drop runs, so a drop may start another drag or a job.
        Source source = source_;
        // dropped is true whenever a target was under the pointer, even one registered without a
        // drop callback.
        end(t != nullptr);
        if (drop) drop(source, hit, local);
        return true;
    }
    case QEvent::MouseButtonPress:
    // Presses and double clicks are swallowed during the drag.
    case QEvent::MouseButtonDblClick: return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            // Escape ends the drag with no drop and no Leave for the current target.
            end(false);
            return true;
        }
        break;
    default: break;
    }
    return QObject::eventFilter(o, e);
}

}  // namespace platform::forms
