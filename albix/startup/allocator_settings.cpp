/*
 * Tunes glibc's allocator and the default thread stack size through mallopt and pthread defaults.
 */
#include "albix/startup/allocator_settings.h"

#include "platform/system/processors.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>

namespace albix::startup {

void keepFreedPhotoBuffers() {
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

void boundThreadMemory() {
    ::mallopt(M_ARENA_MAX, int(std::min(platform::system::usableProcessors(), 4u)));
    pthread_attr_t attr;
    // If the defaults cannot be read, nothing is changed and no attribute is destroyed.
    if (::pthread_getattr_default_np(&attr) != 0) return;
    size_t stack = 0;
    constexpr size_t kStack = size_t(2) << 20;
    // The default is only lowered, never raised: a limit already at or below 2 MB stays.
    if (::pthread_attr_getstacksize(&attr, &stack) == 0 && stack > kStack &&
        ::pthread_attr_setstacksize(&attr, kStack) == 0)
        ::pthread_setattr_default_np(&attr);
    ::pthread_attr_destroy(&attr);
}

}  // namespace albix::startup
