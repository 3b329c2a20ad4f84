/*
 * Counts the processors in the calling thread's affinity mask, retrying with larger dynamically
 * sized masks while the kernel rejects the size with EINVAL, and falls back to the online count.
 */
#include "platform/system/processors.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform::system {

unsigned usableProcessors() {
    // Masks grow with the machine; a fixed cpu_set_t holds 1024 processors only.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 4) {
        // Masks for 1024, 4096, 16384 and 65536 processors in turn; a mask counting zero still
        // reports 1.
        const size_t size = CPU_ALLOC_SIZE(cpus);
        std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus), [](cpu_set_t* s) { CPU_FREE(s); });
        if (!set) break;
        CPU_ZERO_S(size, set.get());
        if (::sched_getaffinity(0, size, set.get()) == 0) {
            const int n = CPU_COUNT_S(size, set.get());
            return n > 0 ? unsigned(n) : 1u;
        }
        if (errno != EINVAL) break;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1u;
}

}  // namespace platform::system
