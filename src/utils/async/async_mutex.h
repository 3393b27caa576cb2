#pragma once
// A mutex for coroutines on one thread: lock() suspends instead of
// blocking, and waiters get the lock strictly first come, first served.
#include "utils/async/permit_queue.h"

#include <QCoroTask>

#include <memory>

class AsyncMutex {
public:
    // Holds the lock until it is destroyed or unlock() is called. Moving it
    // moves the ownership. Outlives the mutex safely.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

        bool ownsLock() const { return queue_ != nullptr; }
        void unlock();

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<async_detail::PermitQueue> queue);
        std::shared_ptr<async_detail::PermitQueue> queue_;
    };

    AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    //     auto lock = co_await mutex.lock();
    QCoro::Task<Guard> lock();
    // An owning guard when the mutex is free and nobody waits, else an empty one.
    Guard tryLock();

    bool isLocked() const;
    // Coroutines queued for the lock.
    std::size_t waiting() const;

private:
    std::shared_ptr<async_detail::PermitQueue> queue_;
};
