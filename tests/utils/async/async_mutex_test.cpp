#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

using namespace async_test;

namespace {

// Takes the lock, notes it, keeps it for one loop turn.
QCoro::Task<void> holdBriefly(AsyncMutex& mutex, QStringList& log, QString name)
{
    auto lock = co_await mutex.lock();
    log << name;
    co_await nextTurn();
}

// Holds the lock until `release` opens, then queues for it a second time.
QCoro::Task<void> holdThenRequeue(AsyncMutex& mutex, QStringList& log, AsyncEvent& release)
{
    {
        auto lock = co_await mutex.lock();
        log << "A";
        co_await release.wait();
    }
    auto again = co_await mutex.lock();
    log << "A again";
}

}  // namespace

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrderWithoutOvertaking)
{
    AsyncMutex mutex;
    AsyncEvent release;
    QStringList log;
    auto a = holdThenRequeue(mutex, log, release);
    auto b = holdBriefly(mutex, log, "B");
    auto c = holdBriefly(mutex, log, "C");
    EXPECT_EQ(mutex.waiting(), 2u);

    openLater(release);
    std::vector<QCoro::Task<void>> all;
    all.push_back(std::move(a));
    all.push_back(std::move(b));
    all.push_back(std::move(c));
    blockingWait(gather(std::move(all)));

    // A re-queued behind B and C, although the lock was briefly free for it.
    EXPECT_EQ(log, (QStringList{"A", "B", "C", "A again"}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, TryLockRefusesWhileHeldOrWhileOthersWait)
{
    AsyncMutex mutex;
    auto first = mutex.tryLock();
    ASSERT_TRUE(first.ownsLock());
    EXPECT_FALSE(mutex.tryLock().ownsLock());

    auto queued = mutex.lock();
    first.unlock();
    // The lock now belongs to the queued waiter, even before it resumes.
    EXPECT_FALSE(mutex.tryLock().ownsLock());
    auto second = blockingWait(std::move(queued));
    EXPECT_TRUE(second.ownsLock());
    second.unlock();
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutex, AbandonedWaitPassesTheLockOn)
{
    AsyncMutex mutex;
    auto holder = mutex.tryLock();
    CancelToken token;
    auto abandoned = race(mutex.lock(), token);
    auto next = mutex.lock();

    token.cancel();
    EXPECT_THROW(blockingWait(std::move(abandoned)), CancelledError);

    // The cancelled waiter still receives the lock in its turn and drops it
    // at once, so the one behind it is not stuck.
    holder.unlock();
    auto lock = blockingWait(std::move(next));
    EXPECT_TRUE(lock.ownsLock());
    EXPECT_EQ(mutex.waiting(), 0u);
}

TEST(AsyncMutex, GuardMayOutliveTheMutex)
{
    AsyncMutex::Guard guard;
    {
        AsyncMutex mutex;
        guard = mutex.tryLock();
        EXPECT_TRUE(guard.ownsLock());
    }
    guard.unlock();
    EXPECT_FALSE(guard.ownsLock());
}
