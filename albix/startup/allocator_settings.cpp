#include "albix/startup/allocator_settings.h"

#include <malloc.h>

namespace albix::startup {

void keepFreedPhotoBuffers() {
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

}  // namespace albix::startup
