#pragma once
// Saves once a burst of changes has settled: every poke restarts the delay,
// the save runs when it expires, and flush saves at once (at quit, before a
// hide). The timer is injectable so tests drive time themselves.
#include <chrono>
#include <functional>
#include <memory>

class SaveDebounce {
public:
    static constexpr std::chrono::milliseconds kDefaultDelay{500};

    // A single-shot timer that calls the function it was made with.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void start(std::chrono::milliseconds delay) = 0;
        virtual void stop() = 0;
        virtual bool is_active() const = 0;
    };
    using TimerFactory = std::function<std::unique_ptr<Timer>(std::function<void()> on_timeout)>;
    // A QTimer on the current thread's event loop.
    static TimerFactory qt_timer();

    explicit SaveDebounce(std::function<void()> save, TimerFactory make_timer = qt_timer(),
                          std::chrono::milliseconds delay = kDefaultDelay);

    // Something changed: the save runs `delay` after the last poke.
    void poke();
    // Stops a pending delay and saves now.
    void flush();
    bool is_pending() const { return timer_->is_active(); }

private:
    std::function<void()> save_;
    std::unique_ptr<Timer> timer_;
    std::chrono::milliseconds delay_;
};
