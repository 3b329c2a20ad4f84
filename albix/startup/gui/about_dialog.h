#pragma once
// The about box, shown modally by the main window.

#include "platform/forms/external_open.h"

#include <QDialog>
#include <QLabel>
#include <array>

class QPushButton;

namespace platform::forms {
class Skin;
}

namespace albix::startup::gui {

// A label that reports clicks, for the about box's address labels.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class frmAboutme : public QDialog {
    Q_OBJECT
public:
    // `skin2` is the main window's second skin, applied to this window when given.
    explicit frmAboutme(platform::forms::Skin* skin2 = nullptr, QWidget* parent = nullptr);

    QPushButton* cmdOK = nullptr;
    QLabel* labelProduct = nullptr;
    QLabel* labelMaker = nullptr;
    QLabel* labelDesigners = nullptr;
    QLabel* labelContact = nullptr;
    // Elements 1 (web page) and 2 (mail address) are the clickable ones; element 0 is a title.
    std::array<ClickLabel*, 3> Label1{};
    // Opens the two addresses; the main window hands down its own.
    platform::forms::AddressOpener addressOpener = platform::forms::desktopAddressOpener();

    // Opens the address of element `index` (1 web page, 2 mail); others do nothing. The address
    // opens only when it is http, https or mailto. Returns whether something was opened.
    bool Label1_Click(int index);
};

}  // namespace albix::startup::gui
