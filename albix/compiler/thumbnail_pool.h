#pragma once
// Thumbnails made on a few worker threads and handed out in list order (see OrderedPool).

#include "albix/compiler/ordered_pool.h"
#include "platform/imaging/image.h"

#include <string>

namespace albix::compiler {

struct ThumbResult {
    platform::imaging::Image picture;  // empty when the photo could not be drawn
    std::string sizeText = "0x0";
    bool readable = false;  // the photo was read (its size is known)
};

// The grid's workers run below the window's thread (OrderedPool's default).
class ThumbnailPool : public OrderedPool<ThumbResult> {
public:
    using OrderedPool::OrderedPool;

    // Threads a pool should use on this machine (a few, never more than the cores).
    static unsigned defaultThreads();
};

}  // namespace albix::compiler
