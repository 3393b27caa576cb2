#include "utils/async/one_shot.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>

namespace async_detail {

void postToThread(QThread* thread, std::function<void()> function)
{
    QObject* target = nullptr;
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
