#include "platform/forms/ending_signals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::forms {

namespace {
int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &b, 1);
    errno = saved;
}
}  // namespace

EndingSignals::EndingSignals(std::function<void(int)> handler) : onSignal_(std::move(handler)) {
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    struct sigaction sa {};
    sa.sa_handler = platform::forms::onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

EndingSignals::~EndingSignals() {
    if (!notifier_) return;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
    notifier_.reset();
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void EndingSignals::drain() {
    unsigned char b = 0;
    int sig = 0;
    while (::read(gPipe[0], &b, 1) == 1)
        if (!sig) sig = b;
    if (!sig) return;
    if (!received_) received_ = sig;
    closeModalWindows();
    if (onSignal_) onSignal_(received_);
}

void EndingSignals::closeModalWindows(const QWidget* keep) {
    // Each close returns from that window's loop once control is back in it; a window that
    // stays (a cancel that takes a moment) ends the round.
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == keep) return;
        modal->close();
        if (!modal->isVisible()) continue;
        if (auto* box = qobject_cast<QDialog*>(modal); box && box->inherits("QMessageBox")) {
            box->reject();
            if (!box->isVisible()) continue;
        }
        return;
    }
}

}  // namespace platform::forms
