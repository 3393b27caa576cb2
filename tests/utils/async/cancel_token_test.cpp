#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

using namespace async_test;

TEST(CancelToken, CancelledWaitThrowsWhileTheOperationRunsToItsEnd)
{
    AsyncEvent gate;
    bool operation_finished = false;
    CancelToken token;
    auto wait = race(valueWhenOpen(gate, 7, &operation_finished), token);

    QTimer::singleShot(0, [token] { token.cancel(); });
    EXPECT_THROW(blockingWait(std::move(wait)), CancelledError);
    EXPECT_FALSE(operation_finished);

    openLater(gate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return operation_finished; }, 5000));
}

TEST(CancelToken, RaceGivesTheValueOrFailureOfATaskThatEndsFirst)
{
    CancelToken token;
    AsyncEvent gate;
    openLater(gate);
    EXPECT_EQ(blockingWait(race(valueWhenOpen(gate, QString("done")), token)), "done");

    AsyncEvent failing;
    openLater(failing);
    EXPECT_THROW(blockingWait(race(failWhenOpen(failing, "boom"), token)), std::runtime_error);

    // Cancelling after the race is over touches nothing.
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancelToken, AlreadyCancelledTokenWinsEvenOverAFinishedTask)
{
    CancelToken token;
    token.cancel();
    AsyncEvent open;
    open.set();
    auto wait = race(valueWhenOpen(open, 1), token);
    ASSERT_TRUE(wait.isReady());
    EXPECT_THROW(blockingWait(std::move(wait)), CancelledError);
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);
}

TEST(CancelToken, CancelFromAWorkerThreadResumesTheWaiterOnItsOwnThread)
{
    CancelToken token;
    AsyncEvent never;
    QThread* resumed_on = nullptr;
    auto waiter = [&]() -> QCoro::Task<void> {
        try {
            co_await race(valueWhenOpen(never, 0), token);
        } catch (const CancelledError&) {
            resumed_on = QThread::currentThread();
        }
    };
    auto task = waiter();
    std::thread canceller([token] { token.cancel(); });
    canceller.join();
    blockingWait(std::move(task));
    EXPECT_EQ(resumed_on, QCoreApplication::instance()->thread());
    never.set();  // lets the abandoned operation end
}

TEST(CancelToken, CallbacksRunOnceInOrderAndRegistrationsCanBeDropped)
{
    CancelToken token;
    QStringList calls;
    auto first = token.onCancel([&] { calls << "first"; });
    auto dropped = token.onCancel([&] { calls << "dropped"; });
    auto second = token.onCancel([&] { calls << "second"; });
    dropped = {};
    token.cancel();
    token.cancel();
    EXPECT_EQ(calls, (QStringList{"first", "second"}));

    // After cancellation a new callback runs at once.
    auto late = token.onCancel([&] { calls << "late"; });
    EXPECT_EQ(calls.last(), "late");
}

TEST(CancelToken, ForLifetimeOfIsCancelledWhenTheObjectIsDestroyed)
{
    auto object = std::make_unique<QObject>();
    const CancelToken token = CancelToken::forLifetimeOf(object.get());
    auto cancelled = token.cancelled();
    EXPECT_FALSE(token.isCancelled());
    object.reset();
    EXPECT_TRUE(token.isCancelled());
    blockingWait(std::move(cancelled));
}
