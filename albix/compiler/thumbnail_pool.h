#pragma once
// Thumbnails made on a few worker threads and handed out in list order. At most `window`
// results wait to be taken, so memory stays bounded however long the list is.

#include "platform/imaging/image.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace albix::compiler {

struct ThumbResult {
    platform::imaging::Image picture; // empty when the photo could not be drawn
    std::string sizeText = "0x0";
    bool readable = false;            // the photo was read (its size is known)
};

class ThumbnailPool {
public:
    using Work = std::function<ThumbResult(size_t index)>;

    // Starts making results 0..count-1 with `work`, run on `threads` threads (at least one).
    ThumbnailPool(size_t count, Work work, unsigned threads, size_t window);
    ~ThumbnailPool(); // stops the workers; results not yet taken are dropped
    ThumbnailPool(const ThumbnailPool&) = delete;
    ThumbnailPool& operator=(const ThumbnailPool&) = delete;

    // Result `index`, which must be the next one not taken; waits at most `timeout` for it.
    std::optional<ThumbResult> take(size_t index, std::chrono::milliseconds timeout);

    // Workers finish the photo they hold and start no other.
    void stop();

    // Threads a pool should use on this machine (a few, never more than the cores).
    static unsigned defaultThreads();

private:
    void run();

    const size_t count_;
    const size_t window_;
    Work work_;
    std::mutex m_;
    std::condition_variable ready_;   // a result was stored
    std::condition_variable room_;    // a result was taken, or stop
    std::vector<std::optional<ThumbResult>> results_;
    size_t next_ = 0;  // next index a worker claims
    size_t taken_ = 0; // results before this were handed out
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace albix::compiler
