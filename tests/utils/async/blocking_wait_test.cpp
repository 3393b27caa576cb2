/*
 * Checks blockingWait: it returns a coroutine's move-only result and passes on a coroutine's
 * exception.
 */
#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace async_test;

namespace {

QCoro::Task<std::unique_ptr<int>> makeLater(AsyncEvent& gate)
{
    co_await gate.wait();
    co_return std::make_unique<int>(9);
}

}  // namespace

TEST(BlockingWait, ReturnsValuesWithoutADefaultConstructor)
{
    AsyncEvent gate;
    openLater(gate);
    const auto value = blockingWait(makeLater(gate));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 9);
}

TEST(BlockingWait, RethrowsInsteadOfHanging)
{
    AsyncEvent gate;
    openLater(gate);
    // The failure is thrown only after the gate opens on the loop, and it reaches the caller
    // instead of leaving the wait stuck.
    EXPECT_THROW(blockingWait(failWhenOpen(gate, "broken")), std::runtime_error);
}
