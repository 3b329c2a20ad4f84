#pragma once
// Manual drag and drop between controls of one program: a drag starts from code (not from the
// toolkit's own gesture), carries the source control with a name and an index, shows the drag
// icon as the pointer, and asks the registered drop targets under the pointer for drag-over and
// drop. A release over no target drops nothing; Escape ends the drag without a drop.

#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace platform::forms {

class DragController : public QObject {
    Q_OBJECT
public:
    enum State { Enter = 0, Leave = 1, Over = 2 };

    struct Source {
        QPointer<QWidget> widget;
        QString name;  // the control array's name, e.g. "Imgbox"
        int index = 0;
    };

    // `hit` is the deepest visible child of the target under the pointer (the target itself on
    // its empty area); `local` is the pointer in the target's coordinates.
    using OverFn = std::function<void(const Source& source, QWidget* hit, QPoint local, State state)>;
    using DropFn = std::function<void(const Source& source, QWidget* hit, QPoint local)>;

    explicit DragController(QObject* parent = nullptr);
    ~DragController() override;

    // A target counts where it is visible inside all its ancestors; a target inside another
    // takes precedence over it.
    void addTarget(QWidget* target, OverFn over, DropFn drop);

    // Starts dragging `source` with drag icon `iconId` (a cursor resource). Refused while a
    // drag is under way.
    bool begin(QWidget* source, const QString& name, int index, int iconId);
    bool dragging() const { return active_; }
    const Source& source() const { return source_; }

    // The drag icon: the pointer shown while the drag lasts.
    void setDragIcon(int iconId);
    int dragIcon() const { return icon_; }

    // Ends the drag without a drop.
    void cancel();

    // The target and the child under a screen point; nullptr when none.
    QWidget* targetAt(QPoint global, QWidget** hit = nullptr) const;

signals:
    void finished(bool dropped);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Target {
        QPointer<QWidget> widget;
        OverFn over;
        DropFn drop;
    };
    const Target* findTarget(QWidget* w) const;
    void moveTo(QPoint global);
    void end(bool dropped);

    std::vector<Target> targets_;
    Source source_;
    bool active_ = false;
    int icon_ = 0;
    QPointer<QWidget> current_;  // target under the pointer at the last move
};

}  // namespace platform::forms
