#pragma once
// A deadline for an awaited task.
#include "utils/async/async_errors.h"
#include "utils/async/one_shot.h"

#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <memory>

// Awaits `task`, or throws TimeoutError once `timeout` has passed. Like a
// cancelled race, the task itself keeps running to its end unobserved.
//
//     const auto reply = co_await withTimeout(client.fetchProfile(), 5s);
template <typename T, typename Rep, typename Period>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::duration<Rep, Period> timeout)
{
    auto slot = std::make_shared<async_detail::OneShot<T>>();
    // The timer lives in this frame: it is gone, and cannot fire, once the
    // task has won.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [slot] {
        slot->setException(std::make_exception_ptr(TimeoutError()));
    });
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(timeout));
    async_detail::forwardTo(std::move(task), slot);
    co_return co_await slot->wait();
}
