// The converter program: one instance per user; a later start hands its command line to the
// first and ends.

#include "reelcast/command_line.h"
#include "reelcast/conversion.h"
#include "reelcast/converter_window.h"
#include "reelcast/player_frame_source.h"
#include "reelcast/power_off_logind.h"
#include "reelcast/swf_file.h"
#include "reelcast/texts.h"

#include "platform/forms/ending_signals.h"
#include "platform/system/qt/instance_handover.h"
#include "platform/system/qt/settings.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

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

    // TERM, INT and HUP end the job the way closing the window does, also while a box (one about
    // the command line at start among them) is up: the boxes in front are closed first.
    reelcast::DiscoviaMainForm* formForSignals = nullptr;
    platform::forms::EndingSignals endingSignals([&formForSignals](int) {
        if (formForSignals) formForSignals->close();
    });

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
    formForSignals = &form;
    if (reelcast::processedAtStart(arguments)) form.ProcessCommandLine(arguments);
    if (endingSignals.received()) return 128 + endingSignals.received();

    // Released at once: the line is taken up from the event loop, so a message about it cannot
    // keep the sender waiting.
    handover.onCommandLine = [&form](const std::vector<std::string>& args) {
        QTimer::singleShot(0, &form, [&form, args] { form.ProcessCommandLine(args); });
    };

    form.show();
    int rc = app.exec();
    if (endingSignals.received()) return 128 + endingSignals.received();
    if (unattended && rc == 0 && !form.allCompleted()) rc = 1;
    return rc;
}
