#pragma once
// The FIFO queue of permits behind AsyncMutex and AsyncSemaphore. Internal.
#include "utils/async/one_shot.h"

#include <QCoroTask>

#include <cstddef>
#include <deque>
#include <memory>

namespace async_detail {

class PermitQueue {
public:
    explicit PermitQueue(std::size_t permits);

    bool tryTake();
    // Completes once a permit is the caller's. Permits go out strictly in
    // call order: a release hands the permit to the first waiter directly,
    // so a later caller can never overtake a waiter that is about to resume.
    QCoro::Task<void> take(std::shared_ptr<PermitQueue> self);
    void give();

    std::size_t available() const { return available_; }
    std::size_t waiting() const { return waiters_.size(); }

private:
    std::size_t available_;
    std::deque<std::shared_ptr<OneShot<void>>> waiters_;
};

}  // namespace async_detail
