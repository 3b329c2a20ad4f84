#pragma once
// The real switch-off: the login manager's PowerOff call on the system bus. Only the program links
// this; it refuses whenever REELCAST_NO_POWEROFF is set, as every test run sets it.

#include "reelcast/countdown.h"

namespace reelcast {

class LogindPowerControl : public PowerControl {
public:
    bool powerOff(std::string& error) override;
};

}  // namespace reelcast
