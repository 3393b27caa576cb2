#pragma once
// Waiting for a task from code that is not a coroutine.
#include "utils/async/one_shot.h"

#include <QCoroTask>
#include <QEventLoop>

#include <memory>

// Runs a nested event loop until `task` ends and returns its value or
// rethrows its exception. For start-up steps that must end before the main
// loop runs, and for tests; everywhere else, co_await. Unlike
// QCoro::waitFor, a failing task does not leave the loop running forever,
// and the value type needs no default constructor.
template <typename T>
T blockingWait(QCoro::Task<T> task)
{
    auto slot = std::make_shared<async_detail::OneShot<T>>();
    async_detail::forwardTo(std::move(task), slot);
    if (!slot->isSet()) {
        QEventLoop loop;
        slot->whenSet([&loop] { loop.quit(); });
        loop.exec();
    }
    return slot->take();
}
