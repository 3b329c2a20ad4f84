// GUID text form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/com_base.h"

namespace platform::com {

// Braced, upper-case hexadecimal (the form registry entries use).
std::string formatGuid(const GUID& g);
// Accepts the braced form (hex digits of either case); empty on anything else.
std::optional<GUID> parseGuid(std::string_view text);

}  // namespace platform::com
