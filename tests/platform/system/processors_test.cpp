/*
 * Checks usableProcessors against the scheduler's affinity mask. One test runs it on a helper
 * thread pinned to the first 1, 2 or 3 allowed processors, and the other runs it with no limit.
 */
#include "platform/system/processors.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

namespace {

// Runs `body` on a thread of its own limited to the first `count` processors the process may use.
template <class Body> void onProcessors(int count, Body body) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // GTEST_SKIP only returns from this helper, so the caller checks IsSkipped itself.
    if (CPU_COUNT(&allowed) < count) GTEST_SKIP() << "fewer than " << count << " processors usable";
    // The mask is narrowed on a new thread, so the test's own thread keeps its full mask.
    std::thread([&] {
        cpu_set_t some;
        CPU_ZERO(&some);
        // The helper takes the lowest-numbered allowed processors until count are set.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        body();
    }).join();
}

TEST(UsableProcessors, FollowsTheAffinityMask) {
    for (int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        unsigned seen = 0;
        onProcessors(count, [&] { seen = platform::system::usableProcessors(); });
        if (::testing::Test::IsSkipped()) return;
        EXPECT_EQ(seen, unsigned(count));
    }
}

TEST(UsableProcessors, IsTheWholeMaskWithoutALimit) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(platform::system::usableProcessors(), unsigned(CPU_COUNT(&allowed)));
}

}  // namespace
