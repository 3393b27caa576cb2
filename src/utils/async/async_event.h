#pragma once
// A flag that coroutines can wait for: set() wakes every waiter, clear()
// makes later waits suspend again. Waiters woken by a set() resume even if
// the flag was cleared before they ran.
#include "utils/async/one_shot.h"

#include <QCoroTask>

#include <memory>
#include <vector>

class AsyncEvent {
public:
    AsyncEvent();
    AsyncEvent(const AsyncEvent&) = delete;
    AsyncEvent& operator=(const AsyncEvent&) = delete;

    void set();
    void clear();
    bool isSet() const;

    // Completes at once while the flag is set.
    QCoro::Task<void> wait();

private:
    struct State {
        bool set = false;
        std::vector<std::shared_ptr<async_detail::OneShot<void>>> waiters;
    };
    std::shared_ptr<State> state_;
};
