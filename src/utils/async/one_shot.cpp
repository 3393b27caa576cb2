/*
 * Counts unawaited coroutines through scope objects in their frames and queues calls onto a
 * thread's event loop to wake waiters.
 */
#include "utils/async/one_shot.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>

namespace async_detail {

std::atomic<std::size_t> DetachedTaskScope::count_{0};

DetachedTaskScope::DetachedTaskScope()
{
    ++count_;
}

DetachedTaskScope::~DetachedTaskScope()
{
    --count_;
}

std::size_t DetachedTaskScope::count()
{
    return count_.load();
}

void postToThread(QThread* thread, std::function<void()> function)
{
    QObject* target = nullptr;
    // The application's thread gets the call queued on the application object, which
    // runPostedWakeUps drains; another thread uses its dispatcher.
    if (auto* app = QCoreApplication::instance(); app && app->thread() == thread) {
        target = app;
    } else if (thread) {
        target = QAbstractEventDispatcher::instance(thread);
    }
    if (!target) {
        function();
        return;
    }
    QMetaObject::invokeMethod(target, std::move(function), Qt::QueuedConnection);
}

}  // namespace async_detail
