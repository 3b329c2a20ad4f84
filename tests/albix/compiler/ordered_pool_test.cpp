// The pool the trim job fits its photos on: a stop that waits leaves no item under way and no
// result alive, so nothing a result owns (a temporary file) outlives the job.

#include "albix/compiler/ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using albix::compiler::OrderedPool;

namespace {

struct Counters {
    std::atomic<int> started{0}, finished{0}, alive{0};
};

// A result that counts itself while it exists, as a prepared photo holds its temporary file.
struct Held {
    explicit Held(std::shared_ptr<Counters> c) : c_(std::move(c)) { ++c_->alive; }
    Held(Held&& o) noexcept : c_(std::move(o.c_)) {}
    Held& operator=(Held&& o) noexcept {
        if (this != &o) {
            if (c_) --c_->alive;
            c_ = std::move(o.c_);
        }
        return *this;
    }
    ~Held() {
        if (c_) --c_->alive;
    }
    std::shared_ptr<Counters> c_;
};

}  // namespace

TEST(OrderedPool, StopAndWaitLeavesNothingUnderWayAndNoResultAlive) {
    for (int takeFirst : {0, 1, 5}) {
        SCOPED_TRACE(takeFirst);
        auto c = std::make_shared<Counters>();
        OrderedPool<Held> pool(200,
                               [c](size_t) {
                                   ++c->started;
                                   std::this_thread::sleep_for(std::chrono::milliseconds(3));
                                   Held h(c);
                                   ++c->finished;
                                   return h;
                               },
                               {4, 6, false});
        for (int k = 0; k < takeFirst; ++k) {
            std::optional<Held> r;
            while (!(r = pool.take(size_t(k), std::chrono::milliseconds(50)))) {}
        }
        pool.stopAndWait();
        EXPECT_EQ(c->started.load(), c->finished.load()) << "an item was still under way";
        EXPECT_EQ(c->alive.load(), 0) << "results not taken are dropped before the stop returns";
        EXPECT_LE(c->started.load(), takeFirst + 6 + 4) << "never more than the window and the workers ahead";
        const int atStop = c->started.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(c->started.load(), atStop) << "no item starts after the stop";
        EXPECT_FALSE(pool.take(size_t(takeFirst), std::chrono::milliseconds(0)));
    }
}
