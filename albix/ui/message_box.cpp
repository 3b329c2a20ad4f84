/*
 * Maps the program's own message icons onto Qt's and shows each message in a modal QMessageBox,
 * either with one OK button or as a Yes/No question. Job results carry an icon of their own, which
 * is folded into the same set before a box is shown.
 */
#include "albix/ui/message_box.h"

#include <QMessageBox>

namespace albix::ui {

namespace {
// The trailing return covers a value outside the four named enumerators.
QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

// Only an Information result keeps its icon; every other job icon shows as a warning.
MessageIcon iconOf(albix::compiler::JobResult::Icon icon) {
    return icon == albix::compiler::JobResult::Icon::Information ? MessageIcon::Information : MessageIcon::Warning;
}

void showMessageBox(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) {
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNoBox(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon) {
    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace albix::ui
