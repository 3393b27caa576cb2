#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <thread>

using namespace std::chrono_literals;

TEST(Sleep, EndsAfterItsDurationWhenNotCancelled)
{
    CancelToken token;
    EXPECT_NO_THROW(blockingWait(withTimeout(sleepFor(1ms, token), 60s)));
}

TEST(Sleep, CancellingEndsThePauseItself)
{
    // withTimeout gives CancelledError only when the pause's own coroutine
    // ended with it; a pause that ignored the token would run into the
    // deadline instead.
    CancelToken token;
    QTimer::singleShot(0, [token] { token.cancel(); });
    EXPECT_THROW(blockingWait(withTimeout(sleepFor(1h, token), 5s)), CancelledError);

    // An already cancelled token ends it before it waits at all.
    auto late = sleepFor(1h, token);
    ASSERT_TRUE(late.isReady());
    EXPECT_THROW(blockingWait(std::move(late)), CancelledError);
}

// The pause is over and its waiter's resumption is queued when the token
// is cancelled (its owner deleted in the same turn): the waiter sees the
// cancellation, since its object may be gone.
TEST(Sleep, CancelAfterThePauseButBeforeTheWaiterResumesWins)
{
    CancelToken token;
    bool cancelled = false;
    bool done = false;
    auto waiter = [&]() -> QCoro::Task<void> {
        try {
            co_await sleepFor(1ms, token);
        } catch (const CancelledError&) {
            cancelled = true;
        }
        done = true;
    };
    QCoro::Task<void> waiting = waiter();
    QTimer::singleShot(1ms, Qt::PreciseTimer, [token] { token.cancel(); });
    // Both timers are due when the loop next looks, so both fire in one
    // pass, the pause's first, before its posted wake-up runs.
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_TRUE(cancelled);
}
