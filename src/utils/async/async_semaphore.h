#pragma once
// A counting semaphore for coroutines on one thread, first come, first
// served: at most N holders of a permit at a time.
#include "utils/async/permit_queue.h"

#include <QCoroTask>

#include <cstddef>
#include <memory>

class AsyncSemaphore {
public:
    // Holds one permit until it is destroyed or release() is called.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit();

        bool holdsPermit() const { return queue_ != nullptr; }
        void release();

    private:
        friend class AsyncSemaphore;
        explicit Permit(std::shared_ptr<async_detail::PermitQueue> queue);
        std::shared_ptr<async_detail::PermitQueue> queue_;
    };

    explicit AsyncSemaphore(std::size_t permits);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    //     auto permit = co_await uploads.acquire();
    QCoro::Task<Permit> acquire();
    // A held permit when one is free and nobody waits, else an empty one.
    Permit tryAcquire();

    std::size_t available() const;
    std::size_t waiting() const;

private:
    std::shared_ptr<async_detail::PermitQueue> queue_;
};
