#include "utils/async/sleep.h"

#include "utils/async/one_shot.h"

#include <QTimer>

#include <memory>

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancelToken token)
{
    auto slot = std::make_shared<async_detail::OneShot<void>>();
    // The timer lives in this frame, so it is gone once the pause has ended
    // either way.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [slot] { slot->setValue({}); });
    const auto registration = token.onCancel([slot] {
        async_detail::onSlotThread(slot, [slot] { slot->setException(std::make_exception_ptr(CancelledError())); });
    });
    timer.start(duration);
    co_await slot->wait();
    // A cancel between the timer's shot and this resumption wins: the
    // caller's object may be gone by now.
    token.throwIfCancelled();
}
