/*
 * Switches the machine off through logind's PowerOff method on the system D-Bus; it returns false
 * with a reason in error when switching off is disabled, logind is unreachable, or the call is
 * refused.
 */
#include "reelcast/power_off_logind.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QtGlobal>

namespace reelcast {

bool LogindPowerControl::powerOff(std::string& error) {
    // The variable being present is enough to disable switching off, whatever its value.
    if (qEnvironmentVariableIsSet("REELCAST_NO_POWEROFF")) {
        error = "switching off is disabled by REELCAST_NO_POWEROFF";
        return false;
    }
    QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    if (!logind.isValid()) {
        error = "the login manager is not reachable: " + logind.lastError().message().toStdString();
        return false;
    }
    // Not interactive: no password prompt; the policy of the system decides.
    QDBusReply<void> reply = logind.call(QStringLiteral("PowerOff"), false);
    // Any D-Bus error, a refusal by the system's policy among them, ends up here as the reply's
    // message.
    if (!reply.isValid()) {
        error = reply.error().message().toStdString();
        return false;
    }
    return true;
}

}  // namespace reelcast
