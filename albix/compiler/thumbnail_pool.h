#pragma once
// Thumbnails made on a few worker threads and handed out in list order. At most `window`
// results wait to be taken, so memory stays bounded however long the list is.

#include "platform/imaging/image.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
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
    // `work` is kept by the workers, so it must own what it reads (capture by value).
    ThumbnailPool(size_t count, Work work, unsigned threads, size_t window);
    // Stops the workers without waiting for them: a worker busy with a photo finishes it on
    // its own and drops it, so a cancel is answered at once. Results not taken are dropped.
    ~ThumbnailPool();
    ThumbnailPool(const ThumbnailPool&) = delete;
    ThumbnailPool& operator=(const ThumbnailPool&) = delete;

    // Result `index`, which must be the next one not taken; waits at most `timeout` for it.
    std::optional<ThumbResult> take(size_t index, std::chrono::milliseconds timeout);

    // Workers finish the photo they hold and start no other.
    void stop();

    // Threads a pool should use on this machine (a few, never more than the cores).
    static unsigned defaultThreads();

private:
    // Shared with the workers, which may outlive the pool by one photo each.
    struct State {
        size_t count = 0;
        size_t window = 1;
        Work work;
        std::mutex m;
        std::condition_variable ready; // a result was stored
        std::condition_variable room;  // a result was taken, or stop
        std::vector<std::optional<ThumbResult>> results;
        size_t next = 0;  // next index a worker claims
        size_t taken = 0; // results before this were handed out
        bool stop = false;
    };
    static void run(const std::shared_ptr<State>& s);

    std::shared_ptr<State> s_;
};

} // namespace albix::compiler
