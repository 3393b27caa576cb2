#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QTimer>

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
