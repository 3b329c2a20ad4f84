#pragma once
// The splash window shown once before the main window; it closes itself 1500 ms after it shows.

#include <QDialog>
#include <QTimer>

class QLabel;

namespace albix::startup::gui {

class frmSplash : public QDialog {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

    QTimer Timer1;
    QLabel* labelProduct = nullptr;
    QLabel* labelVersion = nullptr;
    QLabel* labelMaker = nullptr;
    QLabel* labelAddress = nullptr;

    // What the first tick does: closes the window.
    void Timer1_Timer();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Form_Activate();
    bool finished_ = false;
};

}  // namespace albix::startup::gui
