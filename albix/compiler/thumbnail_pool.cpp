/*
 * Picks how many worker threads a thumbnail pool uses: the usable processors, clamped to 1 through
 * 6.
 */
#include "albix/compiler/thumbnail_pool.h"

#include "platform/system/processors.h"

#include <algorithm>

namespace albix::compiler {

unsigned ThumbnailPool::defaultThreads() { return std::clamp(platform::system::usableProcessors(), 1u, 6u); }

}  // namespace albix::compiler
