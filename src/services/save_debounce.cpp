/*
 * Implements the debounce on an injected timer: poke restarts it, its expiry calls save, and flush
 * stops it and calls save directly.
 */
#include "services/save_debounce.h"

#include <QTimer>

namespace {

class QtSingleShotTimer : public SaveDebounce::Timer {
public:
    explicit QtSingleShotTimer(std::function<void()> on_timeout)
    {
        // Single-shot, so a burst of pokes gives one save; start on a running timer restarts the
        // countdown.
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, std::move(on_timeout));
    }
    void start(std::chrono::milliseconds delay) override { timer_.start(delay); }
    void stop() override { timer_.stop(); }
    bool is_active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

} // namespace

SaveDebounce::TimerFactory SaveDebounce::qt_timer()
{
    return [](std::function<void()> on_timeout) -> std::unique_ptr<Timer> {
        return std::make_unique<QtSingleShotTimer>(std::move(on_timeout));
    };
}

SaveDebounce::SaveDebounce(std::function<void()> save, TimerFactory make_timer, std::chrono::milliseconds delay)
    : save_(std::move(save)), delay_(delay)
{
    // The timer is owned by this object and dies with it, so the callback never outlives `this`.
    timer_ = make_timer([this] { save_(); });
}

void SaveDebounce::poke()
{
    timer_->start(delay_);
}

void SaveDebounce::flush()
{
    // flush saves even when nothing is pending.
    timer_->stop();
    save_();
}
