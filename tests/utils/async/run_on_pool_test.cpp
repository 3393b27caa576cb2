/*
 * Tests runOnPool, which runs a plain callable on a QThreadPool worker and hands its return value
 * or exception to the awaiting coroutine as a task. The tests check which thread does the work and
 * which thread resumes afterwards. They also check that thrown exception types pass through
 * unchanged, and that move-only results and a null pool argument work.
 */
#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <memory>

namespace {

class DiskFull : public std::runtime_error {
public:
    DiskFull()
        : std::runtime_error("disk full")
    {
    }
};

}  // namespace

TEST(RunOnPool, WorksOnThePoolAndResumesOnTheAwaitingThread)
{
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    QThread* worked_on = nullptr;
    QThread* resumed_on = nullptr;
    auto job = [&]() -> QCoro::Task<int> {
        const int value = co_await runOnPool(&pool, [&worked_on] {
            worked_on = QThread::currentThread();
            return 6 * 7;
        });
        resumed_on = QThread::currentThread();
        co_return value;
    };
    EXPECT_EQ(blockingWait(job()), 42);
    EXPECT_NE(worked_on, nullptr);
    EXPECT_NE(worked_on, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumed_on, QCoreApplication::instance()->thread());
}

TEST(RunOnPool, ExceptionsKeepTheirType)
{
    QThreadPool pool;
    EXPECT_THROW(blockingWait(runOnPool(&pool, []() -> int { throw DiskFull(); })), DiskFull);
    EXPECT_THROW(blockingWait(runOnPool(&pool, [] { throw DiskFull(); })), DiskFull);
}

TEST(RunOnPool, MoveOnlyResultsAndTheGlobalPool)
{
    // A null pool still runs the job; the test checks only that a unique_ptr result arrives
    // intact.
    auto result = blockingWait(runOnPool(nullptr, [] { return std::make_unique<int>(5); }));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 5);
}
