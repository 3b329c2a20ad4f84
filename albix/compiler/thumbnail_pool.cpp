#include "albix/compiler/thumbnail_pool.h"

#include <algorithm>

namespace albix::compiler {

ThumbnailPool::ThumbnailPool(size_t count, Work work, unsigned threads, size_t window)
    : count_(count), window_(std::max<size_t>(window, 1)), work_(std::move(work)), results_(count) {
    threads = std::max(1u, threads);
    if (count_ < threads) threads = unsigned(std::max<size_t>(count_, 1));
    for (unsigned t = 0; t < threads && count_ > 0; ++t) threads_.emplace_back([this] { run(); });
}

ThumbnailPool::~ThumbnailPool() {
    stop();
    for (std::thread& t : threads_) t.join();
}

void ThumbnailPool::stop() {
    std::lock_guard lock(m_);
    stop_ = true;
    room_.notify_all();
}

unsigned ThumbnailPool::defaultThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 2;
    return std::clamp(cores, 1u, 6u);
}

void ThumbnailPool::run() {
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock lock(m_);
            room_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < taken_ + window_; });
            if (stop_ || next_ >= count_) return;
            index = next_++;
        }
        ThumbResult r = work_(index);
        std::lock_guard lock(m_);
        results_[index] = std::move(r);
        ready_.notify_all();
    }
}

std::optional<ThumbResult> ThumbnailPool::take(size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    if (index >= count_ || index != taken_) return std::nullopt;
    if (!ready_.wait_for(lock, timeout, [&] { return results_[index].has_value(); })) return std::nullopt;
    std::optional<ThumbResult> out = std::move(results_[index]);
    results_[index].reset();
    ++taken_;
    room_.notify_all();
    return out;
}

} // namespace albix::compiler
