/*
 * Tests SaveDebounce through a fake timer whose start, stop and active flag write into a Shared
 * record the test also holds, so it can see every start delay and fire the timeout by hand.
 * Harness hands SaveDebounce a save callback that counts calls and a factory that keeps the
 * timeout callback and returns a FakeClockTimer over that record. The last test uses qt_timer with
 * a 1 ms delay and waits on the real event loop.
 */
#include "services/save_debounce.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// A timer the test fires by hand, recording the delays it was started with.
struct FakeClockTimer : SaveDebounce::Timer {
    // Shared because SaveDebounce owns the timer object it gets from the factory; the test keeps
    // its own pointer to the same record.
    struct Shared {
        std::function<void()> fire;
        std::vector<std::chrono::milliseconds> starts;
        bool active = false;
    };
    explicit FakeClockTimer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void start(std::chrono::milliseconds delay) override
    {
        shared_->starts.push_back(delay);
        shared_->active = true;
    }
    void stop() override { shared_->active = false; }
    bool is_active() const override { return shared_->active; }
    std::shared_ptr<Shared> shared_;
};

struct Harness {
    std::shared_ptr<FakeClockTimer::Shared> timer = std::make_shared<FakeClockTimer::Shared>();
    int saves = 0;
    SaveDebounce debounce{[this] { ++saves; },
                          [this](std::function<void()> on_timeout) {
                              timer->fire = std::move(on_timeout);
                              return std::make_unique<FakeClockTimer>(timer);
                          }};
    // Acts like a single-shot timer going off: it must be running, and active is cleared before
    // the callback so is_pending reads false during and after the save.
    void expire()
    {
        ASSERT_TRUE(timer->active);
        timer->active = false;
        timer->fire();
    }
};

} // namespace

TEST(SaveDebounce, SavesOnceFiveHundredMillisecondsAfterTheLastMove)
{
    Harness h;
    h.debounce.poke();
    h.debounce.poke();
    h.debounce.poke();
    EXPECT_EQ(h.saves, 0);
    // Each poke restarts the timer at 500 ms, so three pokes give three starts and still no save
    // until it fires.
    ASSERT_EQ(h.timer->starts.size(), 3u);
    for (auto delay : h.timer->starts) {
        EXPECT_EQ(delay, std::chrono::milliseconds(500));
    }
    h.expire();
    EXPECT_EQ(h.saves, 1);
    EXPECT_FALSE(h.debounce.is_pending());
}

TEST(SaveDebounce, FlushWithinTheDelaySavesAtOnceAndOnlyOnce)
{
    Harness h;
    h.debounce.poke();
    // The save happens at once and the pending timer is cancelled, so expiry would not save again.
    h.debounce.flush();
    EXPECT_EQ(h.saves, 1);
    EXPECT_FALSE(h.debounce.is_pending()) << "the pending save is dropped, not repeated";
}

TEST(SaveDebounce, QtTimerFiresOnTheEventLoop)
{
    int saves = 0;
    SaveDebounce debounce([&] { ++saves; }, SaveDebounce::qt_timer(), std::chrono::milliseconds(1));
    debounce.poke();
    EXPECT_TRUE(debounce.is_pending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return saves == 1; }, 5000));
}
