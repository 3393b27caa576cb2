/*
 * Tests spawn, which starts a coroutine without awaiting it and passes any failure other than
 * CancelledError to a replaceable error handler, along with a description of what was running.
 * RecordedFailures installs a handler that collects the messages for one test and restores the
 * previous handler afterwards. The guarded form takes a QObject. The tests check that lambda
 * captures outlive the lambda, that a guard already destroyed runs nothing, and that the
 * CancelToken given to the lambda ends a race once the guard is gone.
 */
#include "async_test_helpers.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <optional>

using namespace async_test;

namespace {

// Records what spawn reports instead of logging it.
class RecordedFailures {
public:
    RecordedFailures()
    {
        // setSpawnErrorHandler returns the handler it replaces; keeping it lets the destructor put
        // it back. Each entry reads the description, a colon, then the exception's message.
        previous_ = setSpawnErrorHandler([this](const std::exception& error, const QString& what) {
            failures << what + ": " + QString::fromUtf8(error.what());
        });
    }
    ~RecordedFailures() { setSpawnErrorHandler(std::move(previous_)); }

    QStringList failures;

private:
    SpawnErrorHandler previous_;
};

QCoro::Task<void> throwCancelled(AsyncEvent& gate)
{
    co_await gate.wait();
    throw CancelledError();
}

}  // namespace

TEST(Spawn, FailuresAreReportedWithWhatWasRunning)
{
    RecordedFailures recorded;
    AsyncEvent gate;
    spawn(failWhenOpen(gate, "server said no"), "Refreshing projects");
    openLater(gate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recorded.failures.isEmpty(); }, 5000));
    EXPECT_EQ(recorded.failures, QStringList{"Refreshing projects: server said no"});
}

TEST(Spawn, CancellationEndsQuietly)
{
    RecordedFailures recorded;
    AsyncEvent gate;
    bool after = false;
    spawn(throwCancelled(gate));
    // This second task gives the test something to wait for; after it has finished, the failures
    // list is expected to still be empty.
    spawn(valueWhenOpen(gate, 0, &after));
    openLater(gate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return after; }, 5000));
    EXPECT_TRUE(recorded.failures.isEmpty());
}

TEST(Spawn, LambdaCapturesLiveAsLongAsTheCoroutine)
{
    QObject owner;
    AsyncEvent gate;
    std::optional<QString> seen;
    {
        const QString captured = QStringLiteral("kept alive");
        spawn(&owner, [captured, &gate, &seen]() -> QCoro::Task<> {
            co_await gate.wait();
            seen = captured;  // the lambda object that holds it is long gone here
        });
    }
    openLater(gate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, 5000));
    EXPECT_EQ(*seen, "kept alive");
}

TEST(Spawn, GuardGoneBeforeStartRunsNothing)
{
    bool ran = false;
    auto owner = std::make_unique<QObject>();
    QPointer<QObject> dead = owner.get();
    owner.reset();
    spawn(dead.data(), [&ran]() -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    EXPECT_FALSE(ran);
}

TEST(Spawn, GuardDestroyedWhileWaitingStopsTheCoroutineAtItsRace)
{
    RecordedFailures recorded;
    auto owner = std::make_unique<QObject>();
    AsyncEvent gate;
    bool reached_after_wait = false;
    bool operation_finished = false;
    spawn(owner.get(), [&](CancelToken alive) -> QCoro::Task<> {
        co_await race(valueWhenOpen(gate, 1, &operation_finished), alive);
        reached_after_wait = true;
    });
    // The owner is destroyed before the gate opens, so alive is expected to end the race. The line
    // after it must not run, although the raced operation itself still finishes.
    owner.reset();
    openLater(gate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return operation_finished; }, 5000));
    // A zero wait lets queued events run once more, giving the spawned coroutine its chance to
    // resume before the check.
    QTest::qWait(0);
    EXPECT_FALSE(reached_after_wait);
    EXPECT_TRUE(recorded.failures.isEmpty());
}
