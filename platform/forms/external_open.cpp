#include "platform/forms/external_open.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::forms {

namespace {
std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> f = [](const QUrl& u) { return QDesktopServices::openUrl(u); };
    return f;
}
} // namespace

bool isOpenableAddress(const QString& address) {
    QUrl u(address.trimmed(), QUrl::StrictMode);
    if (!u.isValid()) return false;
    QString s = u.scheme().toLower();
    if (s == "http" || s == "https") return !u.host().isEmpty();
    if (s == "mailto") return !u.path().isEmpty();
    return false;
}

bool openAddress(const QString& address) {
    if (!isOpenableAddress(address)) return false;
    return opener()(QUrl(address.trimmed(), QUrl::StrictMode));
}

void setAddressOpener(std::function<bool(const QUrl&)> f) { opener() = std::move(f); }

} // namespace platform::forms
