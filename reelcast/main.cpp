// The converter program: one instance per user; a later start hands its command line to the
// first and ends.

#include "reelcast/command_line.h"
#include "reelcast/conversion.h"
#include "reelcast/converter_window.h"
#include "reelcast/player_frame_source.h"
#include "reelcast/power_off_logind.h"
#include "reelcast/swf_file.h"
#include "reelcast/texts.h"

#include "platform/system/qt/instance_handover.h"
#include "platform/system/qt/settings.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// TERM, INT and HUP reach the event loop through a pipe, so the window can end the job the way
// closing it does instead of the process dying with its temporaries on disk.
int signalPipe[2] = {-1, -1};

void onSignal(int sig) {
    const int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &b, 1);
    errno = saved;
}

bool catchEndingSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(reelcast::texts::kCaption));

    std::vector<std::string> arguments;
    for (const QString& a : QCoreApplication::arguments()) arguments.push_back(a.toStdString());
    if (!arguments.empty()) arguments[0] = QCoreApplication::applicationFilePath().toStdString();
    // Paths are made absolute here, so the first instance finds the same files from its folder.
    arguments = reelcast::absoluteArguments(arguments, QDir::currentPath().toStdString());

    std::string error;
    std::optional<QString> socketPath = platform::system::InstanceHandover::defaultSocketPath("reelcast", &error);
    platform::system::InstanceHandover handover(socketPath.value_or(QString()));
    bool first = true;
    if (socketPath) {
        std::string listenError;
        first = handover.listen(&listenError);
        if (!first && !listenError.empty()) {
            // Not another instance, only a socket that cannot be made: run alone.
            std::fprintf(stderr, "reelcast: %s\n", listenError.c_str());
            first = true;
        }
    } else {
        std::fprintf(stderr, "reelcast: no private folder for the single-instance socket: %s\n", error.c_str());
    }

    if (!first) {
        // The first instance checks the line: a bad movie must not hold up this start.
        if (!platform::system::InstanceHandover::send(
                *socketPath, arguments, platform::system::InstanceHandover::kCommandLine, 120000, &error)) {
            std::fprintf(stderr, "reelcast: hand-over failed: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    int endedBy = 0;
    const bool signalsCaught = catchEndingSignals();

    reelcast::PlayerFrameSource player;
    reelcast::LogindPowerControl power;
    reelcast::DiscoviaMainForm::Services services;
    services.player = &player;
    services.power = &power;
    services.lameProgram = platform::system::Settings().lameProgramPath();
    services.tempDir = reelcast::soundTempFolder().value_or(std::string());
    // Sound folders of converters that were killed.
    reelcast::removeStaleJobSoundFolders(services.tempDir);
    reelcast::DiscoviaMainForm form(services);
    bool unattended = qEnvironmentVariableIsSet("REELCAST_EXIT_WHEN_IDLE");
    form.setExitWhenIdle(unattended);
    if (reelcast::processedAtStart(arguments)) form.ProcessCommandLine(arguments);

    // Released at once: the line is taken up from the event loop, so a message about it cannot
    // keep the sender waiting.
    handover.onCommandLine = [&form](const std::vector<std::string>& args) {
        QTimer::singleShot(0, &form, [&form, args] { form.ProcessCommandLine(args); });
    };

    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (signalsCaught) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &form, [&form, &endedBy] {
            unsigned char b = 0;
            while (::read(signalPipe[0], &b, 1) == 1)
                if (!endedBy) endedBy = b;
            // A box or the countdown in front of the window would keep the job from unwinding.
            for (int i = 0; i < 8; ++i) {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal || modal == &form) break;
                modal->close();
            }
            form.close();
        });
    }

    form.show();
    int rc = app.exec();
    if (endedBy) return 128 + endedBy;
    if (unattended && rc == 0 && !form.allCompleted()) rc = 1;
    return rc;
}
