#pragma once
// How many processors this process may run on: the ones its affinity mask allows, not every
// one the machine has online (a job limited to two cores must not start eight workers).

namespace platform::system {

// The processors the calling thread may run on (at least 1).
unsigned usableProcessors();

}  // namespace platform::system
