/*
 * Shows the countdown as a fixed-size dialog whose progress bar runs from 0 to
 * Countdown::kMaximum. The dialog is the Countdown's view, so the Countdown's own calls move the
 * bar, change the text and end the dialog. Counting starts from showEvent, and every cancel goes
 * through Countdown::cancel. finished() turns Refused and Interrupted into the kRefused and
 * kInterrupted results, while SwitchingOff leaves the dialog open.
 */
#include "reelcast/countdown_dialog.h"

#include "reelcast/texts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace reelcast {

void QtCountdownClock::start(int intervalMs, std::function<void()> onTick) {
    // Drops any earlier tick handler, so that starting again never runs an old callback alongside
    // the new one.
    QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(onTick));
    timer_.start(intervalMs);
}

TTimeCountingForm::TTimeCountingForm(PowerControl& power, CountdownClock* clock, QWidget* parent,
                                     std::function<bool()> idle)
    : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(texts::kCountdownCaption));
    setFixedSize(399, 112);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    lblInfo = new QLabel(QString::fromUtf8(texts::kCountdownInfo), this);
    lblInfo->setGeometry(16, 8, 369, 17);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(16, 32, 369, 25);
    ProgressBar->setRange(0, Countdown::kMaximum);
    ProgressBar->setTextVisible(false);
    btnCancel = new QPushButton(QString::fromUtf8(texts::kCountdownCancel), this);
    btnCancel->setGeometry(160, 64, 89, 34);
    connect(btnCancel, &QPushButton::clicked, this, &TTimeCountingForm::reject);
    // Without an injected clock the dialog owns a QtCountdownClock. It must exist before the
    // Countdown is built, because the Countdown keeps a reference to it.
    if (!clock) {
        ownClock_ = std::make_unique<QtCountdownClock>();
        clock = ownClock_.get();
    }
    countdown_ = std::make_unique<Countdown>(*clock, power, *this, std::move(idle));
}

TTimeCountingForm::~TTimeCountingForm() = default;

void TTimeCountingForm::reject() {
    // Once the switch-off has begun, cancel() returns false and the dialog stays open.
    if (countdown_->cancel()) QDialog::reject();
}

void TTimeCountingForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    countdown_->shown();
}

void TTimeCountingForm::closeEvent(QCloseEvent* event) {
    // The window's own close button always ends the dialog as cancelled.
    countdown_->cancel();
    // A dialog that has already ended as refused or interrupted keeps that result instead of
    // having it overwritten with Rejected.
    if (result() != kRefused && result() != kInterrupted) done(QDialog::Rejected);
    event->accept();
}

void TTimeCountingForm::finished(CountdownEnd end) {
    if (end == CountdownEnd::Refused) done(kRefused);
    else if (end == CountdownEnd::Interrupted) done(kInterrupted);
}

void TTimeCountingForm::setPosition(int position) { ProgressBar->setValue(position); }
void TTimeCountingForm::setCancelEnabled(bool enabled) { btnCancel->setEnabled(enabled); }
void TTimeCountingForm::setInfoText(const std::string& text) { lblInfo->setText(QString::fromStdString(text)); }

}  // namespace reelcast
