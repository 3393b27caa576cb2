/*
 * Keeps a replaceable handler for failures of spawned tasks, hands it each reported exception as a
 * std::exception, and drains queued wake-ups on the application's thread when its loop has
 * stopped.
 */
#include "utils/async/spawn.h"

#include "utils/logger.h"

#include <QCoreApplication>
#include <QThread>

#include <stdexcept>

namespace {

SpawnErrorHandler& errorHandler()
{
    static SpawnErrorHandler handler = [](const std::exception& error, const QString& what) {
        log_error(error, what);
    };
    return handler;
}

}  // namespace

SpawnErrorHandler setSpawnErrorHandler(SpawnErrorHandler handler)
{
    return std::exchange(errorHandler(), std::move(handler));
}

void runPostedWakeUps(int rounds)
{
    // Wake-ups for this thread's coroutines are queued calls on the
    // application object (see postToThread).
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
        return;
    }
    // Each round delivers queued meta-calls, which may post more; it stops early once no detached
    // coroutine remains.
    for (int round = 0; round < rounds && detachedTaskCount() > 0; ++round) {
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
    }
}

namespace async_detail {

void reportSpawnFailure(std::exception_ptr error, const QString& what)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        errorHandler()(exception, what);
    } catch (...) {
        // A non-standard exception reaches the handler as a runtime_error.
        errorHandler()(std::runtime_error("unknown exception"), what);
    }
}

}  // namespace async_detail
