/*
 * Installs a Qt message handler that prints to stderr only failures, warnings of the program's own
 * category, or everything when verboseLog is true; gProgram, set by installProgramLog, is both the
 * category root and the line prefix.
 */
#include "platform/system/qt/program_log.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstring>

namespace platform::system {

namespace {
std::string gProgram = "program";

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Matches the whole name or a dotted subcategory: for "app", "app" and "app.audio" pass,
    // "apps" does not.
    const bool ours = context.category && std::strncmp(context.category, gProgram.c_str(), gProgram.size()) == 0 &&
                      (context.category[gProgram.size()] == '\0' || context.category[gProgram.size()] == '.');
    const bool failure = type == QtCriticalMsg || type == QtFatalMsg;
    const bool shown = verboseLog() || failure || (ours && type == QtWarningMsg);
    if (!shown) return;
    std::fprintf(stderr, "%s: %s\n", gProgram.c_str(), text.toLocal8Bit().constData());
    std::fflush(stderr);
}
}  // namespace

bool verboseLog() { return qEnvironmentVariableIsSet("ALBIX_LOG"); }

void installProgramLog(const std::string& program) {
    gProgram = program;
    qInstallMessageHandler(handle);
}

}  // namespace platform::system
