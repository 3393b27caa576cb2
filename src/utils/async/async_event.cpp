/*
 * A set flag plus a list of one-shot slots, one for each suspended waiter; set() fires and drops
 * all of them.
 */
#include "utils/async/async_event.h"

AsyncEvent::AsyncEvent()
    : state_(std::make_shared<State>())
{
}

void AsyncEvent::set()
{
    state_->set = true;
    // The list is emptied before any slot fires, so each waiter is woken once.
    for (auto& waiter : std::exchange(state_->waiters, {})) waiter->setValue({});
}

void AsyncEvent::clear()
{
    state_->set = false;
}

bool AsyncEvent::isSet() const
{
    return state_->set;
}

QCoro::Task<void> AsyncEvent::wait()
{
    if (state_->set) co_return;
    auto slot = std::make_shared<async_detail::OneShot<void>>();
    state_->waiters.push_back(slot);
    co_await slot->wait();
}
