#pragma once

#include <cstdint>

namespace reelcast {

// Where a conversion job stands; the numbers are the ones the job list shows and stores.
enum class JobState : uint8_t { Stopped = 0, Converting = 1, Waiting = 2, Completed = 3, Failed = 4 };

}  // namespace reelcast
