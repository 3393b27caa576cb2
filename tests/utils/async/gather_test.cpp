#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QTest>

#include <vector>

using namespace async_test;
using namespace std::chrono_literals;

TEST(Gather, ResultsComeInArgumentOrderWhateverTheCompletionOrder)
{
    AsyncEvent first, second, third;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(valueWhenOpen(first, 1));
    tasks.push_back(valueWhenOpen(second, 2));
    tasks.push_back(valueWhenOpen(third, 3));
    openLater(third, 0ms);
    openLater(second, 5ms);
    openLater(first, 10ms);
    EXPECT_EQ(blockingWait(gather(std::move(tasks))), (std::vector<int>{1, 2, 3}));
}

TEST(Gather, MixedTypesAsATuple)
{
    AsyncEvent late, early;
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
