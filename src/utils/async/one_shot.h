#pragma once
// Internal building blocks of the async toolkit: a single-result slot that one
// coroutine (or a nested loop) waits on, and a way to feed a task's outcome
// into it.
#include <QCoroTask>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace async_detail {

// Counts the coroutines that nobody awaits while it lives in their frame
// (see detachedTaskCount() in spawn.h).
class DetachedTaskScope {
public:
    DetachedTaskScope();
    ~DetachedTaskScope();
    DetachedTaskScope(const DetachedTaskScope&) = delete;
    DetachedTaskScope& operator=(const DetachedTaskScope&) = delete;

    static std::size_t count();

private:
    static std::atomic<std::size_t> count_;
};

// Runs `function` on the event loop of `thread`, never inside the caller's
// stack. Without an event loop there it runs at once.
void postToThread(QThread* thread, std::function<void()> function);

template <typename T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Holds the first value or exception it is given; later ones are dropped
// (and destroyed, which matters for lock guards handed to an abandoned
// waiter). The waiter is resumed through the owning thread's event loop,
// not inside whoever set the result: a wake-up never runs foreign code in
// the middle of unlock(), set() or cancel().
// Owned by one thread; other threads reach it through postToThread.
template <typename T>
class OneShot {
public:
    using Value = ValueOf<T>;

    OneShot()
        : thread_(QThread::currentThread())
    {
    }
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    bool isSet() const { return outcome_.has_value(); }
    QThread* thread() const { return thread_; }

    void setValue(Value value)
    {
        if (isSet()) return;
        outcome_.emplace(std::in_place_index<0>, std::move(value));
        notify();
    }

    void setException(std::exception_ptr error)
    {
        if (isSet()) return;
        outcome_.emplace(std::in_place_index<1>, std::move(error));
        notify();
    }

    // Calls `continuation` once the result is there: at once when it already
    // is, otherwise from the owning thread's event loop.
    void whenSet(std::function<void()> continuation)
    {
        if (isSet()) {
            continuation();
            return;
        }
        continuation_ = std::move(continuation);
    }

    // The value, or the stored exception rethrown. Moves the value out.
    T take()
    {
        if (outcome_->index() == 1) std::rethrow_exception(std::get<1>(*outcome_));
        if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(*outcome_));
    }

    auto wait()
    {
        struct Awaiter {
            OneShot& slot;
            bool await_ready() const noexcept { return slot.isSet(); }
            void await_suspend(std::coroutine_handle<> waiter)
            {
                slot.continuation_ = [waiter] { waiter.resume(); };
            }
            T await_resume() { return slot.take(); }
        };
        return Awaiter{*this};
    }

private:
    void notify()
    {
        if (continuation_) postToThread(thread_, std::exchange(continuation_, {}));
    }

    QThread* thread_;
    std::optional<std::variant<Value, std::exception_ptr>> outcome_;
    std::function<void()> continuation_;
};

// Runs `function` at once on the slot's own thread, else posts it there.
template <typename Slot, typename Function>
void onSlotThread(const std::shared_ptr<Slot>& slot, Function function)
{
    if (QThread::currentThread() == slot->thread()) {
        function();
    } else {
        postToThread(slot->thread(), std::move(function));
    }
}

// Awaits `task` and hands its value to `on_value` or its exception to
// `on_error`. Started and dropped by the caller: the coroutine owns the task
// and ends by itself.
template <typename T, typename OnValue, typename OnError>
QCoro::Task<void> observe(QCoro::Task<T> task, OnValue on_value, OnError on_error)
{
    const DetachedTaskScope counted;
    std::optional<ValueOf<T>> value;
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            value.emplace();
        } else {
            value.emplace(co_await task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        on_error(error);
    } else {
        on_value(std::move(*value));
    }
}

// Feeds the outcome of `task` into `slot`, whoever else sets it first.
template <typename T, typename Slot>
void forwardTo(QCoro::Task<T> task, std::shared_ptr<Slot> slot)
{
    observe(
        std::move(task), [slot](ValueOf<T> value) { slot->setValue(std::move(value)); },
        [slot](std::exception_ptr error) { slot->setException(error); });
}

}  // namespace async_detail
