#pragma once
// Qt's QTRY_* waits report a failure to Qt Test's own result log and then
// return from the function; under GoogleTest that return looks like a pass.
// Every Qt-based test executable includes this header first, so the waits
// keep their meaning (poll the event loop until the condition holds) but a
// timeout fails the GoogleTest test.
#include <QTest>
#include <gtest/gtest.h>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                         \
    do {                                                                                                \
        if (!QTest::qWaitFor([&]() { return bool(expr); }, timeout)) {                                  \
            GTEST_FAIL() << "Timed out after " << (timeout) << " ms waiting for: " #expr;               \
        }                                                                                               \
    } while (false)

#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                            \
    do {                                                                                                \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, timeout);                       \
        ASSERT_EQ(actual, expected) << "after waiting up to " << (timeout) << " ms";                    \
    } while (false)

#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
