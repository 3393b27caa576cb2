/*
 * Checks AsyncSemaphore: with two permits and six workers, at most two hold a permit at once and
 * they get permits in arrival order. A released permit goes back into the available count.
 */
#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace async_test;

namespace {

struct Usage {
    int current = 0;
    int peak = 0;
    std::vector<int> order;
};

QCoro::Task<void> useSlot(AsyncSemaphore& semaphore, Usage& usage, int id)
{
    // Each worker keeps its permit for two loop turns, long enough for holders to overlap.
    auto permit = co_await semaphore.acquire();
    usage.order.push_back(id);
    // current counts holders right now; peak keeps the largest count seen.
    usage.peak = std::max(usage.peak, ++usage.current);
    co_await nextTurn();
    co_await nextTurn();
    --usage.current;
}

}  // namespace

TEST(AsyncSemaphore, AtMostNHoldersServedInArrivalOrder)
{
    AsyncSemaphore semaphore(2);
    Usage usage;
    std::vector<QCoro::Task<void>> workers;
    for (int id = 0; id < 6; ++id) workers.push_back(useSlot(semaphore, usage, id));
    // Creating the workers runs each up to acquire: ids 0 and 1 take both permits and 2 to 5
    // queue.
    EXPECT_EQ(semaphore.available(), 0u);
    EXPECT_EQ(semaphore.waiting(), 4u);

    blockingWait(gather(std::move(workers)));
    EXPECT_EQ(usage.peak, 2);
    EXPECT_EQ(usage.order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(semaphore.available(), 2u);
}

TEST(AsyncSemaphore, PermitsComeBackOnRelease)
{
    AsyncSemaphore semaphore(1);
    auto permit = semaphore.tryAcquire();
    ASSERT_TRUE(permit.holdsPermit());
    EXPECT_FALSE(semaphore.tryAcquire().holdsPermit());
    permit.release();
    EXPECT_FALSE(permit.holdsPermit());
    EXPECT_EQ(semaphore.available(), 1u);
}
