/*
 * Hands out a fixed number of permits; a caller that finds none waits on a one-shot slot, and
 * give() completes those slots in arrival order.
 */
#include "utils/async/permit_queue.h"

namespace async_detail {

PermitQueue::PermitQueue(std::size_t permits)
    : available_(permits)
{
}

bool PermitQueue::tryTake()
{
    // Refused while anyone waits, so nobody jumps the queue.
    if (available_ == 0 || !waiters_.empty()) return false;
    --available_;
    return true;
}

QCoro::Task<void> PermitQueue::take(std::shared_ptr<PermitQueue> self)
{
    if (self->tryTake()) co_return;
    auto slot = std::make_shared<OneShot<void>>();
    self->waiters_.push_back(slot);
    co_await slot->wait();
}

void PermitQueue::give()
{
    if (waiters_.empty()) {
        ++available_;
        return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next->setValue({});
}

}  // namespace async_detail
