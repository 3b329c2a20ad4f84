#include "albix/startup/gui/splash_window.h"

#include "albix/startup/gui/ui_texts.h"
#include "platform/forms/drawn_images.h"
#include "platform/forms/form_texts.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace albix::startup::gui {

using platform::forms::setTag;

frmSplash::frmSplash(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("frmSplash");
    setWindowTitle("Albix");  // frameless: the title only names the window to the desktop
    setModal(true);
    setFixedSize(480, 320);
    auto* frame = new QFrame(this);
    frame->setObjectName("Frame1");
    frame->setGeometry(rect());
    frame->setStyleSheet("QFrame#Frame1 { background: #f6f8fb; border: 1px solid #5a6f8c; }");
    auto* picture = new QLabel(frame);
    picture->setObjectName("Image1");
    picture->setPixmap(platform::forms::albumPicture(QSize(478, 200)));
    picture->setGeometry(1, 1, 478, 200);
    labelProduct = new QLabel("Specialist Digital Album Design System", frame);
    labelProduct->setObjectName("lblProductName");
    setTag(labelProduct, "182");
    labelProduct->setStyleSheet("font-size: 18px; font-weight: bold; color: #22344e;");
    labelProduct->setGeometry(20, 210, 440, 30);
    labelVersion = new QLabel("Version 3.00", frame);
    labelVersion->setObjectName("lblVersion");
    labelVersion->setGeometry(20, 244, 440, 20);
    labelMaker = new QLabel("Albix", frame);
    labelMaker->setObjectName("lblCompany");
    setTag(labelMaker, "144");
    labelMaker->setGeometry(20, 266, 440, 20);
    labelAddress = new QLabel(makerAddress(), frame);
    labelAddress->setObjectName("lblWeb");
    setTag(labelAddress, "1000");
    labelAddress->setGeometry(20, 288, 440, 20);

    Timer1.setInterval(1500);
    Timer1.setSingleShot(false);
    connect(&Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);

    LoadFormTexts(this);
}

bool frmSplash::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    return QDialog::event(e);
}

void frmSplash::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Without a window manager a window may never be activated: showing counts as activation.
    Form_Activate();
}

void frmSplash::Form_Activate() {
    // Once closed, a late activation must not arm the timer again.
    if (!finished_ && !Timer1.isActive()) Timer1.start();
}

void frmSplash::Timer1_Timer() {
    finished_ = true;
    Timer1.stop();
    // done() rather than close(): a splash-type window's close does not end its modal loop.
    done(QDialog::Accepted);
}

}  // namespace albix::startup::gui
