#pragma once
// Opening a web or mail address with the desktop's own program, for the addresses the windows
// show. Only http, https and mailto addresses are opened.

#include <QString>
#include <functional>

class QUrl;

namespace platform::forms {

bool isOpenableAddress(const QString& address);

// Opens the address when it is openable; false otherwise or when the desktop refuses.
bool openAddress(const QString& address);

// Replaces the desktop call (tests record the addresses instead of starting a browser).
void setAddressOpener(std::function<bool(const QUrl&)> opener);

} // namespace platform::forms
