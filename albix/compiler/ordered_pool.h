#pragma once
// Work items 0..count-1 run on a few worker threads and handed out in index order. At most
// `window` results wait to be taken and each worker holds one item, so memory stays bounded
// however long the list is.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace albix::compiler {

template <class Result> class OrderedPool {
public:
    using Work = std::function<Result(size_t index)>;

    struct Options {
        unsigned threads = 1;    // at least one, never more than there are items
        size_t window = 2;       // results allowed to wait for their turn
        bool background = true;  // workers below the window's thread, so it repaints on a busy machine
    };

    // Starts making results 0..count-1 with `work`. `work` is kept by the workers, so it must
    // own what it reads (capture by value).
    OrderedPool(size_t count, Work work, Options options) : s_(std::make_shared<State>()) {
        s_->count = count;
        s_->window = std::max<size_t>(options.window, 1);
        s_->work = std::move(work);
        s_->results.resize(count);
        unsigned threads = std::max(1u, options.threads);
        if (count < threads) threads = unsigned(std::max<size_t>(count, 1));
        const bool background = options.background;
        for (unsigned t = 0; t < threads && count > 0; ++t) {
            {
                std::lock_guard lock(s_->m);
                ++s_->running;
            }
            std::thread([s = s_, background] { run(s, background); }).detach();
        }
    }
    OrderedPool(size_t count, Work work, unsigned threads, size_t window)
        : OrderedPool(count, std::move(work), Options{threads, window, true}) {}

    // Stops the workers without waiting for them: a worker busy with an item finishes it on
    // its own and drops it. Results not taken are dropped.
    ~OrderedPool() { stop(); }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // Result `index`, which must be the next one not taken; waits at most `timeout` for it.
    std::optional<Result> take(size_t index, std::chrono::milliseconds timeout) {
        std::unique_lock lock(s_->m);
        if (index >= s_->count || index != s_->taken) return std::nullopt;
        if (!s_->ready.wait_for(lock, timeout, [&] { return s_->results[index].has_value(); })) return std::nullopt;
        std::optional<Result> out = std::move(s_->results[index]);
        s_->results[index].reset();
        ++s_->taken;
        s_->room.notify_all();
        return out;
    }

    // Workers finish the item they hold and start no other.
    void stop() {
        std::lock_guard lock(s_->m);
        s_->stop = true;
        s_->room.notify_all();
    }

    // stop(), then waits until every worker has finished its item; results not taken are
    // dropped here, on the caller's thread, before it goes on.
    void stopAndWait() {
        std::vector<std::optional<Result>> dropped;
        {
            std::unique_lock lock(s_->m);
            s_->stop = true;
            s_->room.notify_all();
            s_->idle.wait(lock, [&] { return s_->running == 0; });
            for (auto& r : s_->results) {
                if (r) dropped.push_back(std::move(r));
                r.reset();
            }
        }
    }

private:
    // Shared with the workers, which may outlive the pool by one item each.
    struct State {
        size_t count = 0;
        size_t window = 1;
        Work work;
        std::mutex m;
        std::condition_variable ready;  // a result was stored
        std::condition_variable room;   // a result was taken, or stop
        std::condition_variable idle;   // a worker left
        std::vector<std::optional<Result>> results;
        size_t next = 0;   // next index a worker claims
        size_t taken = 0;  // results before this were handed out
        unsigned running = 0;
        bool stop = false;
    };

    static void run(const std::shared_ptr<State>& s, bool background) {
        if (background) ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
        auto leave = [&] {
            --s->running;
            s->idle.notify_all();
        };
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock lock(s->m);
                s->room.wait(lock, [&] { return s->stop || s->next >= s->count || s->next < s->taken + s->window; });
                if (s->stop || s->next >= s->count) return leave();
                index = s->next++;
            }
            std::optional<Result> r(s->work(index));
            std::unique_lock lock(s->m);
            if (s->stop) {
                // Dropped outside the lock: a result may own files to remove.
                lock.unlock();
                r.reset();
                lock.lock();
                return leave();
            }
            s->results[index] = std::move(r);
            s->ready.notify_all();
        }
    }

    std::shared_ptr<State> s_;
};

}  // namespace albix::compiler
