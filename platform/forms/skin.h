#pragma once
// The skin layer: one style sheet for a window, named button images, a skinned popup menu and a
// title-strip button that reports its name.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QMenu;
class QToolButton;
class QWidget;

namespace platform::forms {

class Skin : public QObject {
    Q_OBJECT
public:
    explicit Skin(QObject* parent = nullptr);

    // The style sheet every skinned window gets.
    static QString styleSheet();

    // Skins a window. With titleButtons set, the window also gets a "HELP" button in its top
    // right corner that reports through titleButtonClick.
    void applySkin(QWidget* window, bool titleButtons = false);

    // Gives a button the drawn image of that name; false for an unknown name.
    bool setButtonImage(QAbstractButton* button, const QString& name);

    // Shows a popup menu in the skin's look at a global position and returns the chosen action's text.
    QString popupMenu(QMenu* menu, QPoint globalPos);

    // The title button made by applySkin for `window`, if any.
    static QToolButton* titleButton(QWidget* window, const QString& name);

signals:
    void titleButtonClick(const QString& name);
};

}  // namespace platform::forms
