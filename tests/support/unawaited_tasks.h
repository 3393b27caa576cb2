#pragma once
// Lets the coroutines that a test leaves running unawaited end before the
// test does: a closed window's cancelled tasks resume on the next turn of
// the loop, a request it let go of ends when its reply comes. Anything still
// suspended when the test's objects are gone would resume into them, or
// never end at all.
#include "utils/async/spawn.h"

#include <QTest>

inline bool finish_unawaited_tasks(int timeout_ms = 10000)
{
    return QTest::qWaitFor([] { return detachedTaskCount() == 0; }, timeout_ms);
}
