#pragma once
// The automatic switch-off dialog: a progress bar over 15 seconds, then the power-off request,
// unless cancelled first.

#include "reelcast/countdown.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace reelcast {

// The countdown's clock on a QTimer.
class QtCountdownClock : public CountdownClock {
public:
    void start(int intervalMs, std::function<void()> onTick) override;
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

class TTimeCountingForm : public QDialog, public CountdownView {
    Q_OBJECT
public:
    // Results besides Rejected (the user's cancel).
    static constexpr int kRefused = 2;
    static constexpr int kInterrupted = 3;

    // `clock` may be null (then a QTimer serves); `idle` as for Countdown.
    TTimeCountingForm(PowerControl& power, CountdownClock* clock = nullptr, QWidget* parent = nullptr,
                      std::function<bool()> idle = {});
    ~TTimeCountingForm() override;

    QLabel* lblInfo = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* btnCancel = nullptr;

    const Countdown& countdown() const { return *countdown_; }

    // Esc and the cancel button: refused once the switch-off has begun.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // CountdownView
    void setPosition(int position) override;
    void setCancelEnabled(bool enabled) override;
    void setInfoText(const std::string& text) override;
    void finished(CountdownEnd end) override;

private:
    std::unique_ptr<QtCountdownClock> ownClock_;
    std::unique_ptr<Countdown> countdown_;
};

}  // namespace reelcast
