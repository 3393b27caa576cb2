/*
 * Tests withTimeout, which waits for a task up to a deadline. Past the deadline TimeoutError is
 * thrown while the wrapped task keeps running; before it, the task's value or exception comes
 * through unchanged. TimeoutError is also checked to work as an ordinary std::exception.
 */
#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace async_test;
using namespace std::chrono_literals;

TEST(WithTimeout, ThrowsTimeoutErrorWhenTheDeadlinePassesFirst)
{
    AsyncEvent gate;
    bool operation_finished = false;
    // The gate stays shut past the 10 ms deadline, so the timeout must win.
    auto wait = withTimeout(valueWhenOpen(gate, 1, &operation_finished), 10ms);
    EXPECT_THROW(blockingWait(std::move(wait)), TimeoutError);
    EXPECT_FALSE(operation_finished);

    // The operation was not stopped.
    gate.set();
    EXPECT_TRUE(QTest::qWaitFor([&] { return operation_finished; }, 5000));
}

TEST(WithTimeout, GivesTheResultOfATaskThatEndsInTime)
{
    AsyncEvent gate;
    openLater(gate);
    EXPECT_EQ(blockingWait(withTimeout(valueWhenOpen(gate, 42), 60s)), 42);

    AsyncEvent failing;
    openLater(failing);
    try {
        blockingWait(withTimeout(failWhenOpen(failing, "refused"), 60s));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "refused");
    }
}

TEST(WithTimeout, TimeoutErrorIsAnOrdinaryFailure)
{
    // Handlers that show failures catch it, unlike a cancellation.
    const TimeoutError error;
    const std::exception& as_exception = error;
    EXPECT_STREQ(as_exception.what(), "Operation timed out");
}
