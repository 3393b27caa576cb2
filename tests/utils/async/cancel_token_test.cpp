#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <coroutine>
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

namespace {

// An await that ends only when the test resumes it by hand, at once and
// not from the event loop.
struct ManualGate {
    std::coroutine_handle<> waiter;

    auto operator co_await()
    {
        struct Awaiter {
            ManualGate* gate;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { gate->waiter = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
};

QCoro::Task<int> valueAfter(ManualGate* gate)
{
    co_await *gate;
    co_return 7;
}

QCoro::Task<int> failureAfter(ManualGate* gate)
{
    co_await *gate;
    throw std::runtime_error("Authentication required");
}

}  // namespace

// The result or the failure (a rejected session's 401) is in, the waiter's
// resumption is queued, and its owner dies (a deferred deletion, a window
// closed by the sign-out that very failure began) before that turn of the
// loop: the waiter must see the cancellation, not what the operation gave,
// or its handler runs in a dead object.
TEST(CancelToken, CancelAfterTheOutcomeButBeforeTheWaiterResumesWins)
{
    struct Case {
        const char* name;
        QCoro::Task<int> (*operation)(ManualGate*);
    };
    for (const Case& c : {Case{"value", valueAfter}, Case{"failure", failureAfter}}) {
        SCOPED_TRACE(c.name);
        ManualGate gate;
        CancelToken token;
        bool reached = false;
        bool failed = false;
        bool cancelled = false;
        bool done = false;
        auto waiter = [&]() -> QCoro::Task<void> {
            try {
                (void)co_await race(c.operation(&gate), token);
                reached = true;
            } catch (const CancelledError&) {
                cancelled = true;
            } catch (const std::exception&) {
                failed = true;
            }
            done = true;
        };
        QCoro::Task<void> waiting = waiter();
        ASSERT_TRUE(gate.waiter);

        gate.waiter.resume();
        ASSERT_FALSE(done) << "the waiter resumes from the loop, not inside the producer";
        token.cancel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(reached);
        EXPECT_FALSE(failed);
    }
}

TEST(CancelToken, CancelFromAWorkerThreadResumesTheWaiterOnItsOwnThread)
{
    CancelToken token;
    AsyncEvent never;
    bool operation_finished = false;
    QThread* resumed_on = nullptr;
    auto waiter = [&]() -> QCoro::Task<void> {
        try {
            co_await race(valueWhenOpen(never, 0, &operation_finished), token);
        } catch (const CancelledError&) {
            resumed_on = QThread::currentThread();
        }
    };
    auto task = waiter();
    std::thread canceller([token] { token.cancel(); });
    canceller.join();
    blockingWait(std::move(task));
    EXPECT_EQ(resumed_on, QCoreApplication::instance()->thread());
    // The abandoned operation ends too, before the test does.
    never.set();
    EXPECT_TRUE(QTest::qWaitFor([&] { return operation_finished; }, 5000));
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
