#pragma once
// Small coroutines the async tests are built from: operations that finish
// when a gate opens, gates opened by short timers.
#include "utils/async/async.h"

#include <QTimer>

#include <chrono>
#include <stdexcept>
#include <string>

namespace async_test {

// Opens `gate` from the event loop after `delay`. The gate must outlive the
// timer: tests wait for what the gate releases.
inline void openLater(AsyncEvent& gate, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    QTimer::singleShot(delay, [&gate] { gate.set(); });
}

// Returns `value` once `gate` is open; sets `*finished` when it does.
template <typename T>
QCoro::Task<T> valueWhenOpen(AsyncEvent& gate, T value, bool* finished = nullptr)
{
    co_await gate.wait();
    if (finished) *finished = true;
    co_return value;
}

inline QCoro::Task<int> failWhenOpen(AsyncEvent& gate, std::string message)
{
    co_await gate.wait();
    throw std::runtime_error(message);
}

// One turn of the event loop.
inline QCoro::Task<void> nextTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

}  // namespace async_test
