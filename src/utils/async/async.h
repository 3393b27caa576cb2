#pragma once
// The async toolkit: everything coroutine code of the client needs on top of
// QCoro::Task. All coroutines run on the GUI thread; blocking work goes
// through runOnPool.
//
//   spawn(task, "what")                    start without awaiting; failures logged
//   spawn(this, [this](CancelToken alive) -> QCoro::Task<> { ... }, "what")
//                                          same, and the lambda's captures live
//                                          as long as the coroutine
//   co_await race(task, token)             task result, or CancelledError once
//                                          token.cancel() is called
//   co_await withTimeout(task, 5s)         task result, or TimeoutError
//                                          (5s: using namespace std::chrono_literals)
//   auto [a, b] = co_await gather(taskA, taskB)    results in argument order
//   auto lock = co_await mutex.lock();     AsyncMutex, FIFO; released by RAII
//   auto permit = co_await semaphore.acquire();    AsyncSemaphore
//   co_await event.wait();  event.set();   AsyncEvent
//   co_await runOnPool(&pool, [] { return work(); })   result back on this thread
//   co_await QCoro::sleepFor(500ms)        a pause (QCoro's own)
//   co_await sleepFor(5s, token)           a pause that ends (CancelledError) when
//                                          token.cancel() is called
//   blockingWait(task)                     nested loop; start-up steps and tests only
//
// Cancelling or timing out never stops the awaited operation: it runs to its
// end and its result is dropped. Work that must stop takes the CancelToken
// itself (isCancelled(), onCancel()). CancelledError is not a
// std::exception, so ordinary error handlers let it pass.
//
// Tasks start when they are created (QCoro tasks are eager) and keep
// running if their Task object is dropped; a lambda coroutine's captures,
// however, die with the lambda, so hand lambdas to spawn(guard, ...) rather
// than calling them and dropping the result.
#include "utils/async/async_errors.h"
#include "utils/async/async_event.h"
#include "utils/async/async_mutex.h"
#include "utils/async/async_semaphore.h"
#include "utils/async/blocking_wait.h"
#include "utils/async/cancel_token.h"
#include "utils/async/gather.h"
#include "utils/async/run_on_pool.h"
#include "utils/async/sleep.h"
#include "utils/async/spawn.h"
#include "utils/async/with_timeout.h"

#include <QCoroTimer>

