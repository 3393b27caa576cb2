/*
 * Tests for gather, which combines several coroutine tasks into one. A vector of same-typed tasks
 * yields a vector, and separate arguments of different types yield a tuple. Each task waits behind
 * an AsyncEvent gate that the test opens by hand or through openLater. The test therefore decides
 * the order in which tasks finish, and the assertions can check result order, early failure and
 * the empty case.
 */
#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

using namespace async_test;
using namespace std::chrono_literals;

TEST(Gather, ResultsComeInArgumentOrderWhateverTheCompletionOrder)
{
    // The gates open by hand, last task first, each after the task before
    // it has finished: no timer decides the order.
    AsyncEvent gates[3];
    // Each task sets its flag when it finishes, so the loop below can see which tasks have ended.
    bool finished[3] = {false, false, false};
    std::vector<QCoro::Task<int>> tasks;
    for (int index = 0; index < 3; ++index) {
        tasks.push_back(valueWhenOpen(gates[index], index + 1, &finished[index]));
    }
    auto all = gather(std::move(tasks));
    // Gates open 2, then 1, then 0, so tasks finish in reverse argument order. Task index i gives
    // value i + 1, so the results must still read 1, 2, 3.
    for (int index : {2, 1, 0}) {
        gates[index].set();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished[index]; }, 5000)) << "task " << index;
        for (int other = 0; other < index; ++other) {
            ASSERT_FALSE(finished[other]) << "task " << other << " finished before its gate opened";
        }
    }
    EXPECT_EQ(blockingWait(std::move(all)), (std::vector<int>{1, 2, 3}));
}

TEST(Gather, MixedTypesAsATuple)
{
    AsyncEvent late, early;
    // late is the first argument but opens 5 ms after early, so the tuple follows argument order,
    // not timing.
    auto both = gather(valueWhenOpen(late, QString("text")), valueWhenOpen(early, 2.5));
    openLater(early, 0ms);
    openLater(late, 5ms);
    const auto [text, number] = blockingWait(std::move(both));
    EXPECT_EQ(text, "text");
    EXPECT_EQ(number, 2.5);
}

TEST(Gather, FirstFailureInTimeIsThrownWithoutWaitingForTheRest)
{
    AsyncEvent slow, failing;
    bool slow_finished = false;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(valueWhenOpen(slow, 1, &slow_finished));
    tasks.push_back(failWhenOpen(failing, "second failed"));
    openLater(failing);
    try {
        blockingWait(gather(std::move(tasks)));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "second failed");
    }
    EXPECT_FALSE(slow_finished);
    slow.set();
    EXPECT_TRUE(QTest::qWaitFor([&] { return slow_finished; }, 5000));
}

TEST(Gather, VoidTasksAndEmptyLists)
{
    AsyncEvent gate;
    int finished = 0;
    auto count = [&finished](AsyncEvent& event) -> QCoro::Task<void> {
        co_await event.wait();
        ++finished;
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(count(gate));
    tasks.push_back(count(gate));
    openLater(gate);
    blockingWait(gather(std::move(tasks)));
    EXPECT_EQ(finished, 2);

    blockingWait(gather(std::vector<QCoro::Task<void>>{}));
    EXPECT_TRUE(blockingWait(gather(std::vector<QCoro::Task<int>>{})).empty());
}
