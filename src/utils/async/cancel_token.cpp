/*
 * Every copy of a token shares one CancelTokenState: a flag, a mutex and callbacks keyed by rising
 * ids. cancel() sets the flag under the mutex, takes the callbacks out and runs them after
 * unlocking. A Registration keeps a weak pointer and its id, and erases that callback on reset.
 * cancelled() and race() turn a callback into a completed slot.
 */
#include "utils/async/cancel_token.h"

#include <QObject>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

struct CancelTokenState {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    // Ids start at 1 because 0 marks an empty Registration.
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;  // by id: registration order
};

CancelToken::Registration::Registration(std::weak_ptr<CancelTokenState> state, std::uint64_t id)
    : state_(std::move(state))
    , id_(id)
{
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_))
    , id_(std::exchange(other.id_, 0))
{
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancelToken::Registration::~Registration()
{
    reset();
}

void CancelToken::Registration::reset()
{
    if (id_ == 0) return;
    // Once every token copy is gone there is nothing left to erase.
    if (auto state = state_.lock()) {
        const std::lock_guard lock(state->mutex);
        state->callbacks.erase(id_);
    }
    id_ = 0;
    state_.reset();
}

CancelToken::CancelToken()
    : state_(std::make_shared<CancelTokenState>())
{
}

CancelToken CancelToken::forLifetimeOf(QObject* object)
{
    CancelToken token;
    if (!object) {
        // A missing object counts as already destroyed: the token comes back cancelled.
        token.cancel();
        return token;
    }
    // No context object: the connection lives exactly as long as `object`.
    QObject::connect(object, &QObject::destroyed, [token] { token.cancel(); });
    return token;
}

void CancelToken::cancel() const
{
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
        const std::lock_guard lock(state_->mutex);
        // Setting the flag under the lock lets exactly one caller take the callbacks.
        if (state_->cancelled.exchange(true)) return;
        callbacks.swap(state_->callbacks);
    }
    // Run with the mutex released: a callback that registers or resets a Registration would
    // otherwise lock it again.
    for (auto& [id, callback] : callbacks) callback();
}

bool CancelToken::isCancelled() const
{
    return state_->cancelled.load();
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled()) throw CancelledError();
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const
{
    {
        const std::lock_guard lock(state_->mutex);
        // Checked under the lock cancel() takes, so a callback is either swapped out by cancel()
        // or run just below, never lost.
        if (!state_->cancelled.load()) {
            const std::uint64_t id = state_->next_id++;
            state_->callbacks.emplace(id, std::move(callback));
            return Registration(state_, id);
        }
    }
    // Already cancelled: the callback runs at once on this thread and no registration is kept.
    callback();
    return {};
}

QCoro::Task<void> CancelToken::cancelled() const
{
    auto slot = std::make_shared<async_detail::OneShot<void>>();
    // The registration lives in this frame, so the callback stays registered while the wait lasts
    // and is erased when the coroutine ends.
    const auto registration = onCancel([slot] {
        async_detail::onSlotThread(slot, [slot] { slot->setValue({}); });
    });
    co_await slot->wait();
}
