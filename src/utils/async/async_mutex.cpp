/*
 * The lock is a one-permit PermitQueue held through a shared_ptr. lock() awaits a permit and wraps
 * the queue in a Guard. The Guard gives the permit back once, on unlock, destruction or
 * move-assignment.
 */
#include "utils/async/async_mutex.h"

AsyncMutex::Guard::Guard(std::shared_ptr<async_detail::PermitQueue> queue)
    : queue_(std::move(queue))
{
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        // The lock this guard held is released before it takes over the other's.
        unlock();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

AsyncMutex::Guard::~Guard()
{
    unlock();
}

void AsyncMutex::Guard::unlock()
{
    // Moving the queue out first empties the guard, so a second unlock or the destructor gives
    // nothing back.
    if (auto queue = std::move(queue_)) queue->give();
}

AsyncMutex::AsyncMutex()
    : queue_(std::make_shared<async_detail::PermitQueue>(1))
{
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock()
{
    // The queue is held by the frame, not reached through `this`: a waiter
    // may outlive the mutex object.
    auto queue = queue_;
    co_await queue->take(queue);
    co_return Guard(std::move(queue));
}

AsyncMutex::Guard AsyncMutex::tryLock()
{
    return queue_->tryTake() ? Guard(queue_) : Guard();
}

bool AsyncMutex::isLocked() const
{
    // No permit free means some guard holds the lock.
    return queue_->available() == 0;
}

std::size_t AsyncMutex::waiting() const
{
    return queue_->waiting();
}
