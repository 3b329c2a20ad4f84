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
// The first signal not yet handled, 0 when none waits.
volatile sig_atomic_t gPending = 0;

void setAction(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
}

// The signal's default action: at once, or, raised from its own handler (where it is blocked),
// as that handler returns.
void endBy(int sig) {
    setAction(sig, SIG_DFL);
    ::raise(sig);
}

void onSignal(int sig) {
    const int saved = errno;
    if (gPending) {
        endBy(gPending);
        errno = saved;
        return;
    }
    gPending = sig;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &b, 1);
    ::alarm(EndingSignals::kGraceSeconds);
    errno = saved;
}

// The grace is over and the signal still waits: the event loop never got to it.
void onGraceOver(int) {
    if (gPending) endBy(gPending);
}
}  // namespace

EndingSignals::EndingSignals(std::function<void(int)> handler) : onSignal_(std::move(handler)) {
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    gPending = 0;
    setAction(SIGALRM, onGraceOver);
    for (int sig : kSignals) setAction(sig, platform::forms::onSignal);
}

EndingSignals::~EndingSignals() {
    if (!notifier_) return;
    for (int sig : kSignals) setAction(sig, SIG_DFL);
    ::alarm(0);
    setAction(SIGALRM, SIG_DFL);
    gPending = 0;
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
    // Handled: the program ends its own way from here. A handler that never returned leaves the
    // grace running; a signal after this one still ends the process at once.
    ::alarm(0);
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
