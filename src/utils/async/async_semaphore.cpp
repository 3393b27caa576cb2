/*
 * Permits live in a PermitQueue shared by the semaphore and every Permit. acquire() awaits one and
 * hands it out as a Permit. The Permit gives it back once, on release, destruction or
 * move-assignment, even after the semaphore is gone.
 */
#include "utils/async/async_semaphore.h"

AsyncSemaphore::Permit::Permit(std::shared_ptr<async_detail::PermitQueue> queue)
    : queue_(std::move(queue))
{
}

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept
{
    if (this != &other) {
        // The permit held so far is returned before the other's is taken over.
        release();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

AsyncSemaphore::Permit::~Permit()
{
    release();
}

void AsyncSemaphore::Permit::release()
{
    // The queue is moved out first, so later calls and the destructor give nothing back.
    if (auto queue = std::move(queue_)) queue->give();
}

AsyncSemaphore::AsyncSemaphore(std::size_t permits)
    : queue_(std::make_shared<async_detail::PermitQueue>(permits))
{
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire()
{
    auto queue = queue_;
    co_await queue->take(queue);
    co_return Permit(std::move(queue));
}

AsyncSemaphore::Permit AsyncSemaphore::tryAcquire()
{
    return queue_->tryTake() ? Permit(queue_) : Permit();
}

std::size_t AsyncSemaphore::available() const
{
    return queue_->available();
}

std::size_t AsyncSemaphore::waiting() const
{
    return queue_->waiting();
}
