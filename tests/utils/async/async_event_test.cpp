/*
 * Checks AsyncEvent: set releases every current waiter, and wait completes at once while the event
 * is set but suspends after clear. A waiter already woken by set still finishes when clear follows
 * at once.
 */
#include "async_test_helpers.h"

#include <gtest/gtest.h>

using namespace async_test;

TEST(AsyncEvent, SetWakesEveryWaiter)
{
    AsyncEvent event;
    bool first = false;
    bool second = false;
    auto a = valueWhenOpen(event, 1, &first);
    auto b = valueWhenOpen(event, 2, &second);
    EXPECT_FALSE(first || second);

    openLater(event);
    // gather returns both values in task order once both have finished.
    EXPECT_EQ(blockingWait(gather(std::move(a), std::move(b))), std::make_tuple(1, 2));
    EXPECT_TRUE(first && second);
}

TEST(AsyncEvent, WaitPassesWhileSetAndSuspendsAfterClear)
{
    AsyncEvent event;
    event.set();
    auto passes = event.wait();
    EXPECT_TRUE(passes.isReady());

    event.clear();
    EXPECT_FALSE(event.isSet());
    auto waits = event.wait();
    EXPECT_FALSE(waits.isReady());
    event.set();
    blockingWait(std::move(waits));
}

TEST(AsyncEvent, WaiterWokenBySetResumesEvenIfClearedAtOnce)
{
    AsyncEvent event;
    bool finished = false;
    auto waiter = valueWhenOpen(event, 0, &finished);
    event.set();
    event.clear();
    blockingWait(std::move(waiter));
    EXPECT_TRUE(finished);
}
