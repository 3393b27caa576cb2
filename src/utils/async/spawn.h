#pragma once
// Starting a coroutine that nobody awaits.
#include "utils/async/async_errors.h"
#include "utils/async/cancel_token.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// Receives the failures of spawned tasks; log_error by default. Returns the
// previous handler. For the application's error surface and for tests.
using SpawnErrorHandler = std::function<void(const std::exception& error, const QString& what)>;
SpawnErrorHandler setSpawnErrorHandler(SpawnErrorHandler handler);

// How many coroutines run with nobody awaiting them: spawned tasks, and the
// operations that a race, a deadline or a gather follows (still running
// after the wait for them was given up). Tests wait for it to drop to zero,
// so that nothing they started outlives them.
inline std::size_t detachedTaskCount()
{
    return async_detail::DetachedTaskScope::count();
}

// Runs the wake-ups already posted to this thread's event loop for waiting
// coroutines, and those they post in turn, while spawned coroutines remain
// (at most `rounds` passes; timers are not waited for). For the end of the
// application, when the loop no longer runs but what was just ended (a
// request aborted, a lock given back) should still finish.
void runPostedWakeUps(int rounds = 100);

namespace async_detail {

void reportSpawnFailure(std::exception_ptr error, const QString& what);

template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, QString what)
{
    const DetachedTaskScope counted;
    try {
        co_await task;
    } catch (const CancelledError&) {
        // Cancellation is how a flow is told to stop, not a failure.
    } catch (...) {
        reportSpawnFailure(std::current_exception(), what);
    }
}

template <typename Coroutine>
QCoro::Task<void> runGuarded(QPointer<QObject> guard, Coroutine coroutine, QString what)
{
    const DetachedTaskScope counted;
    if (!guard) co_return;
    try {
        if constexpr (std::is_invocable_v<Coroutine&, CancelToken>) {
            co_await coroutine(CancelToken::forLifetimeOf(guard.data()));
        } else {
            co_await coroutine();
        }
    } catch (const CancelledError&) {
    } catch (...) {
        reportSpawnFailure(std::current_exception(), what);
    }
}

}  // namespace async_detail

// Lets `task` run to its end unawaited. A failure is reported (logged with
// `what` as its context); a CancelledError ends it silently.
//
//     spawn(manager->refreshProjects(), "Refreshing projects");
template <typename T>
void spawn(QCoro::Task<T> task, const QString& what = {})
{
    async_detail::runDetached(std::move(task), what);
}

// Calls `coroutine` (a callable returning a task) unless `guard` is already
// gone, and keeps the callable, with everything its lambda captured, alive
// until the coroutine ends: a lambda coroutine capturing `this` is safe to
// hand over. When the callable takes a CancelToken, it gets one that is
// cancelled when `guard` is destroyed, so `co_await race(op, token)` throws
// CancelledError rather than resuming into a deleted object. Without it,
// re-check a QPointer after each co_await.
//
//     spawn(this, [this](CancelToken alive) -> QCoro::Task<> {
//         const auto reply = co_await race(api_->profile(), alive);
//         label_->setText(reply.name);
//     }, "Loading the profile");
template <typename Coroutine>
    requires std::is_invocable_v<Coroutine&> || std::is_invocable_v<Coroutine&, CancelToken>
void spawn(QObject* guard, Coroutine coroutine, const QString& what = {})
{
    async_detail::runGuarded(QPointer<QObject>(guard), std::move(coroutine), what);
}
