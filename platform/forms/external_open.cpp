/*
 * Parses the trimmed address strictly to check it, then passes the same strict parse to the
 * opener, so the check and the open see one URL.
 */
#include "platform/forms/external_open.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::forms {

bool isOpenableAddress(const QString& address) {
    QUrl u(address.trimmed(), QUrl::StrictMode);
    if (!u.isValid()) return false;
    QString s = u.scheme().toLower();
    if (s == "http" || s == "https") return !u.host().isEmpty();
    // mailto keeps its recipient in the path, so a bare "mailto:" is refused.
    if (s == "mailto") return !u.path().isEmpty();
    return false;
}

AddressOpener desktopAddressOpener() {
    return [](const QUrl& u) { return QDesktopServices::openUrl(u); };
}

bool openAddress(const QString& address, const AddressOpener& opener) {
    if (!isOpenableAddress(address) || !opener) return false;
    return opener(QUrl(address.trimmed(), QUrl::StrictMode));
}

}  // namespace platform::forms
