#pragma once
// Cooperative cancellation: whoever holds a copy of a token can cancel it;
// the work that was handed the token notices through race(), isCancelled()
// or an onCancel() callback. Nothing is torn down by force.
#include "utils/async/async_errors.h"
#include "utils/async/one_shot.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

class QObject;
struct CancelTokenState;

class CancelToken {
public:
    // Undoes an onCancel() registration when it goes out of scope.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        friend class CancelToken;
        Registration(std::weak_ptr<CancelTokenState> state, std::uint64_t id);
        void reset();

        std::weak_ptr<CancelTokenState> state_;
        std::uint64_t id_ = 0;
    };

    // A fresh token; copies share its state.
    CancelToken();

    // A token that is cancelled when `object` is destroyed: awaits raced
    // against it throw CancelledError instead of resuming into a dead object.
    static CancelToken forLifetimeOf(QObject* object);

    // Thread-safe; the first call runs the registered callbacks on the calling
    // thread, in registration order. Later calls do nothing.
    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when cancelled: a check point in long work.
    void throwIfCancelled() const;

    // Runs `callback` on cancellation (at once if already cancelled) unless
    // the returned registration was dropped before. A cancel() on another
    // thread that has already begun may still run it just after the drop, so
    // the callback holds what it needs by value (a shared_ptr, a QPointer).
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    // Completes when the token is cancelled.
    QCoro::Task<void> cancelled() const;

private:
    std::shared_ptr<CancelTokenState> state_;
};

// Awaits `task` unless `token` is cancelled first, in which case it throws
// CancelledError at once. The task itself is not stopped: it runs to its end
// and its result (or failure) is dropped. A cancel that comes after the
// task's result or failure but before the waiter resumes wins as well.
//
//     const Json reply = co_await race(client.send(body), token);
template <typename T>
QCoro::Task<T> race(QCoro::Task<T> task, CancelToken token)
{
    auto slot = std::make_shared<async_detail::OneShot<T>>();
    // Registered before the task is forwarded, so that an already cancelled
    // token wins even over a task that has already finished.
    const auto registration = token.onCancel([slot] {
        async_detail::onSlotThread(slot, [slot] {
            slot->setException(std::make_exception_ptr(CancelledError()));
        });
    });
    async_detail::forwardTo(std::move(task), slot);
    // The waiter resumes on a later turn of the loop, and its object (a
    // dialog taken by a deferred deletion, an engine whose window ended on
    // a rejected session) may have died in between: the token is asked
    // again before anything reaches the waiter, a failure included, since
    // error handlers touch their object as much as result handlers do.
    try {
        if constexpr (std::is_void_v<T>) {
            co_await slot->wait();
            token.throwIfCancelled();
        } else {
            T value = co_await slot->wait();
            token.throwIfCancelled();
            co_return value;
        }
    } catch (...) {
        token.throwIfCancelled();
        throw;
    }
}
