#pragma once
// Opening a web or mail address with the desktop's own program, for the addresses the windows
// show. Only http, https and mailto addresses are opened.

#include <QString>
#include <functional>

class QUrl;

namespace platform::forms {

bool isOpenableAddress(const QString& address);

// What opens a checked address. Each window holds its own, so tests record the addresses there
// instead of starting a browser.
using AddressOpener = std::function<bool(const QUrl&)>;

// The desktop's own program.
AddressOpener desktopAddressOpener();

// Opens the address through `opener` when it is openable; false otherwise or when it refuses.
bool openAddress(const QString& address, const AddressOpener& opener);

}  // namespace platform::forms
