#include "platform/forms/program_start.h"

#include "platform/system/qt/program_log.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstdio>
#ifdef ALBIX_HAVE_AVUTIL
extern "C" {
#include <libavutil/log.h>
}
#endif

namespace platform::forms {

void chooseMediaBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

bool displayAvailable() {
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QByteArray named = qgetenv("QT_QPA_PLATFORM").trimmed();
    if (named.isEmpty()) return x11 || wayland;
    // "wayland;xcb" is tried in turn; "xcb:option=..." carries options after the name.
    for (const QByteArray& entry : named.split(';')) {
        const QByteArray name = entry.split(':').front().trimmed();
        if (name.isEmpty()) continue;
        if (name == "xcb") {
            if (x11) return true;
        } else if (name.startsWith("wayland")) {
            if (wayland) return true;
        } else {
            return true;  // offscreen, minimal, vnc, eglfs, linuxfb...: Qt does not look for one
        }
    }
    return false;
}

bool prepareDisplay(const char* program, WithoutDisplay use) {
    if (displayAvailable()) return true;
    if (use == WithoutDisplay::OffScreen) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    std::fprintf(stderr, "%s: no display to show its window on (it needs DISPLAY or WAYLAND_DISPLAY)\n", program);
    return false;
}

void keepTerminalToOwnLines(const char* program) {
    platform::system::installProgramLog(program);
#ifdef ALBIX_HAVE_AVUTIL
    // The media back end and the video decoder log through libavutil, past Qt's handler.
    if (!platform::system::verboseLog()) av_log_set_level(AV_LOG_QUIET);
#endif
}

}  // namespace platform::forms
