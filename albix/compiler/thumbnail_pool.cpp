#include "albix/compiler/thumbnail_pool.h"

#include <algorithm>
#include <thread>

namespace albix::compiler {

unsigned ThumbnailPool::defaultThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 2;
    return std::clamp(cores, 1u, 6u);
}

}  // namespace albix::compiler
