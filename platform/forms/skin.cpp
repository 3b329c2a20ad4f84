/*
 * Gives windows and menus one fixed style sheet, puts drawn images on buttons and can add a "?"
 * button to a window. applySkin names an unnamed window "skinnedWindow" so the sheet's
 * QWidget#skinnedWindow rule reaches it. It makes the HELP button at most once, because
 * titleButton finds it again by its object name. A CornerKeeper owned by that button keeps it in
 * the top right corner. Its clicks reach callers only through titleButtonClick, carrying the
 * button's name.
 */
#include "platform/forms/skin.h"

#include "platform/forms/drawn_images.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

namespace platform::forms {

namespace {
constexpr const char* kTitleButtonPrefix = "skinTitleButton_";

// Keeps the title button in the top right corner when the window changes size.
class CornerKeeper : public QObject {
public:
    // Parented to the button, the keeper is deleted with it.
    CornerKeeper(QWidget* window, QToolButton* button) : QObject(button), window_(window), button_(button) {
        window->installEventFilter(this);
        place();
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == window_ && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) place();
        // Returning false lets the window handle its own resize and show events.
        return false;
    }

private:
    void place() {
        // A window 400 pixels wide with the 18-pixel button puts it at x 378, y 2; raise keeps it
        // above children added later.
        button_->move(window_->width() - button_->width() - 4, 2);
        button_->raise();
    }
    QWidget* window_;
    QToolButton* button_;
};
}  // namespace

Skin::Skin(QObject* parent) : QObject(parent) {}

QString Skin::styleSheet() {
    return QStringLiteral(
        "QWidget#skinnedWindow, QDialog { background: #eef2f7; }"
        "QPushButton { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #fdfdfe, stop:1 #dde5ef);"
        "  border: 1px solid #8fa3bd; border-radius: 3px; padding: 2px 6px; color: #1e2a3c; }"
        "QPushButton:hover { border-color: #3a82c8; }"
        "QPushButton:pressed { background: #c9d7e8; }"
        "QPushButton:disabled { color: #9aa6b5; border-color: #c3ccd7; }"
        "QFrame#photoFrame { background: #ffffff; border: 1px solid #8fa3bd; }"
        "QGroupBox { border: 1px solid #8fa3bd; border-radius: 3px; margin-top: 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"
        "QProgressBar { border: 1px solid #8fa3bd; border-radius: 3px; text-align: center; background: #fff; }"
        "QProgressBar::chunk { background: #3a82c8; }"
        "QMenu { background: #fdfdfe; border: 1px solid #8fa3bd; }"
        "QMenu::item:selected { background: #3a82c8; color: white; }"
        "QToolButton#skinTitleButton_HELP { border: 1px solid #8fa3bd; border-radius: 8px; background: #fdfdfe;"
        "  font-weight: bold; color: #3a82c8; }");
}

void Skin::applySkin(QWidget* window, bool titleButtons) {
    if (!window) return;
    if (window->objectName().isEmpty()) window->setObjectName("skinnedWindow");
    window->setStyleSheet(styleSheet());
    // Checking for an existing button first makes a second applySkin on the same window add no
    // second one.
    if (titleButtons && !titleButton(window, "HELP")) {
        auto* b = new QToolButton(window);
        b->setObjectName(QString(kTitleButtonPrefix) + "HELP");
        b->setText("?");
        b->setToolTip("HELP");
        b->setFixedSize(18, 18);
        b->setFocusPolicy(Qt::NoFocus);
        // With this as the connection's context, the connection goes away when the Skin is
        // deleted.
        connect(b, &QToolButton::clicked, this, [this] { emit titleButtonClick(QStringLiteral("HELP")); });
        new CornerKeeper(window, b);
        b->show();
    }
    window->update();
}

bool Skin::setButtonImage(QAbstractButton* button, const QString& name) {
    if (!button) return false;
    // The image is drawn at 48 by 48 and scaled to the icon size below.
    QPixmap p = buttonImage(name, QSize(48, 48));
    if (p.isNull()) return false;
    button->setIcon(QIcon(p));
    // A 30 by 40 button gets a 22-pixel icon; a 16 by 16 button would give 8 and gets the floor of
    // 12.
    int side = qMax(12, qMin(button->width(), button->height()) - 8);
    button->setIconSize(QSize(side, side));
    // The "skinImage" property records which named image the button carries.
    button->setProperty("skinImage", name);
    return true;
}

QString Skin::popupMenu(QMenu* menu, QPoint globalPos) {
    if (!menu) return {};
    menu->setStyleSheet(styleSheet());
    // exec blocks until an action is chosen or the menu is dismissed. A dismissal gives an empty
    // string, the same result as an action whose text is empty.
    QAction* a = menu->exec(globalPos);
    return a ? a->text() : QString();
}

QToolButton* Skin::titleButton(QWidget* window, const QString& name) {
    if (!window) return nullptr;
    // Only direct children are searched, so a button made for a window nested inside is not
    // returned.
    return window->findChild<QToolButton*>(QString(kTitleButtonPrefix) + name, Qt::FindDirectChildrenOnly);
}

}  // namespace platform::forms
