#include "platform/Dispatch.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>

namespace sorvanne::platform {
namespace {

TEST(Dispatch, QueueRunsEveryItemWithinItsThreadLimit) {
    DispatchQueue queue("sorvanne.test", 3);
    std::atomic<int> running{0}, peak{0}, done{0};
    Semaphore gate(0);
    for (int i = 0; i < 12; ++i)
        queue.async([&] {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            if (done.load() == 0) gate.wait();  // hold the first wave so several overlap
            --running;
            ++done;
        });
    for (int i = 0; i < 3; ++i) gate.signal();
    queue.waitIdle();
    EXPECT_EQ(done.load(), 12);
    EXPECT_LE(peak.load(), 3);
}

TEST(Dispatch, SerialQueueKeepsOrder) {
    DispatchQueue queue("sorvanne.serial", 1);
    std::vector<int> order;
    for (int i = 0; i < 50; ++i) queue.async([&order, i] { order.push_back(i); });
    queue.waitIdle();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(Dispatch, ConcurrentPerformVisitsEachIndexOnce) {
    std::vector<std::atomic<int>> hits(1000);
    concurrentPerform(hits.size(), [&](size_t i) { ++hits[i]; });
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
    concurrentPerform(0, [](size_t) { FAIL(); });
}

TEST(Dispatch, MediaTimeIsMonotonic) {
    const double a = mediaTime();
    EXPECT_GE(mediaTime(), a);
}

}  // namespace
}  // namespace sorvanne::platform
