#include "albix/compiler/thumbnail_pool.h"

#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace albix::compiler {

ThumbnailPool::ThumbnailPool(size_t count, Work work, unsigned threads, size_t window)
    : s_(std::make_shared<State>()) {
    s_->count = count;
    s_->window = std::max<size_t>(window, 1);
    s_->work = std::move(work);
    s_->results.resize(count);
    threads = std::max(1u, threads);
    if (count < threads) threads = unsigned(std::max<size_t>(count, 1));
    for (unsigned t = 0; t < threads && count > 0; ++t) std::thread([s = s_] { run(s); }).detach();
}

ThumbnailPool::~ThumbnailPool() { stop(); }

void ThumbnailPool::stop() {
    std::lock_guard lock(s_->m);
    s_->stop = true;
    s_->room.notify_all();
}

unsigned ThumbnailPool::defaultThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 2;
    return std::clamp(cores, 1u, 6u);
}

void ThumbnailPool::run(const std::shared_ptr<State>& s) {
    // Below the window's thread, so that it repaints and answers a cancel on a busy machine.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock lock(s->m);
            s->room.wait(lock, [&] { return s->stop || s->next >= s->count || s->next < s->taken + s->window; });
            if (s->stop || s->next >= s->count) return;
            index = s->next++;
        }
        ThumbResult r = s->work(index);
        std::lock_guard lock(s->m);
        if (s->stop) return;
        s->results[index] = std::move(r);
        s->ready.notify_all();
    }
}

std::optional<ThumbResult> ThumbnailPool::take(size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock lock(s_->m);
    if (index >= s_->count || index != s_->taken) return std::nullopt;
    if (!s_->ready.wait_for(lock, timeout, [&] { return s_->results[index].has_value(); })) return std::nullopt;
    std::optional<ThumbResult> out = std::move(s_->results[index]);
    s_->results[index].reset();
    ++s_->taken;
    s_->room.notify_all();
    return out;
}

} // namespace albix::compiler
