#pragma once
// Blocking work off the GUI thread, awaited like any other task.
#include "utils/async/async_errors.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// Runs `work()` on `pool` (the global pool when null) and resumes the
// awaiting coroutine on its own thread with the result; an exception thrown
// by `work` is rethrown there unchanged. `work` must not touch GUI objects.
//
//     auto hash = [path] { return hashFile(path); };
//     const QByteArray digest = co_await runOnPool(&hashPool, hash);
//
// Name a capturing lambda before the co_await, as above: g++ 12 destroys
// the captures of a lambda written inside a co_await expression twice.
template <typename Work>
auto runOnPool(QThreadPool* pool, Work work) -> QCoro::Task<std::invoke_result_t<Work&>>
{
    using Result = std::invoke_result_t<Work&>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct Outcome {
        std::optional<Value> value;
        std::exception_ptr error;
    };
    // Filled on the pool thread; read here only after the future finished,
    // which orders the two. Exceptions are carried by hand because
    // QtConcurrent would wrap non-QException types.
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> future = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                             [work = std::move(work), outcome]() mutable {
                                                 try {
                                                     if constexpr (std::is_void_v<Result>) {
                                                         work();
                                                         outcome->value.emplace();
                                                     } else {
                                                         outcome->value.emplace(work());
                                                     }
                                                 } catch (...) {
                                                     outcome->error = std::current_exception();
                                                 }
                                             });
    co_await future;
    if (outcome->error) std::rethrow_exception(outcome->error);
    // A job taken off the pool before it started never ran.
    if (!outcome->value) throw CancelledError();
    if constexpr (!std::is_void_v<Result>) co_return std::move(*outcome->value);
}
