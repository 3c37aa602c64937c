/*
 * Exercises the dispatch layer with real threads: the width limit, the order of a serial queue,
 * delayed items, concurrentPerform and the media clock. The queued lambdas write to locals of the
 * test by reference, so waitIdle, or the queue's own destruction, has to come before those locals
 * are read or go away.
 */
#include "platform/Dispatch.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace sorvanne::platform {
namespace {

TEST(Dispatch, QueueRunsEveryItemWithinItsThreadLimit) {
    DispatchQueue queue("sorvanne.test", 3);
    std::atomic<int> running{0}, peak{0}, done{0};
    Semaphore gate(0);
    for (int i = 0; i < 12; ++i)
        queue.async([&] {
            // Records the highest number of items seen running. A failed exchange reloads seen, so
            // the loop ends once peak is at least now.
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // A slot frees only after its item has raised done, so at most three items can find
            // done at 0 and wait. The three signals below release them all.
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
    // The vector has no lock: width 1 keeps two items from touching it at once.
    for (int i = 0; i < 50; ++i) queue.async([&order, i] { order.push_back(i); });
    queue.waitIdle();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(Dispatch, DelayedItemsRunWhenDueInTheirOrder) {
    DispatchQueue queue("sorvanne.later", 1);
    std::mutex lock;
    std::vector<int> order;
    std::vector<double> at;
    const double start = mediaTime();
    auto note = [&](int i) {
        // i is copied because it is a parameter of note, gone once note returns; the rest outlives
        // the queue's work.
        return [&, i] {
            const std::lock_guard guard(lock);
            order.push_back(i);
            at.push_back(mediaTime() - start);
        };
    };
    queue.asyncAfter(0.06, note(3));
    queue.asyncAfter(0.03, note(1));
    queue.asyncAfter(0.03, note(2));  // due with 1: after it
    queue.async(note(0));
    queue.asyncAfter(-1, note(4));  // no delay: behind 0 at once
    queue.waitIdle();  // waits for the delayed ones too
    EXPECT_EQ(order, (std::vector<int>{0, 4, 1, 2, 3}));
    // Positions in run order, not item numbers: at[2] belongs to item 1 and at[4] to item 3.
    EXPECT_GE(at[2], 0.03);
    EXPECT_GE(at[4], 0.06);
}

TEST(Dispatch, ADelayedItemDoesNotOutliveItsQueue) {
    std::atomic<bool> ran{false};
    {
        DispatchQueue queue("sorvanne.drop", 1);
        // Due long after the block ends, so destroying the queue must drop the item rather than
        // wait for it.
        queue.asyncAfter(30, [&] { ran = true; });
    }
    EXPECT_FALSE(ran.load());
}

TEST(Dispatch, ConcurrentPerformVisitsEachIndexOnce) {
    std::vector<std::atomic<int>> hits(1000);
    concurrentPerform(hits.size(), [&](size_t i) { ++hits[i]; });
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1);
    // A count of zero must return without calling the body.
    concurrentPerform(0, [](size_t) { FAIL(); });
}

TEST(Dispatch, MediaTimeIsMonotonic) {
    const double a = mediaTime();
    EXPECT_GE(mediaTime(), a);
}

}  // namespace
}  // namespace sorvanne::platform
