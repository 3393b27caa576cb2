// Transcript costs with real widgets on the offscreen platform: appending a
// thousand typical messages one by one and in one batch, and re-laying out
// two thousand rows after a resize. Each case reports its total time and
// the longest single stretch without returning to the event loop.
#include "ui/components/transcript/native_chat_thread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct TypicalMessage {
    QString role;
    QString html;
};

TypicalMessage typical_message(int i)
{
    switch (i % 5) {
    case 0:
        return {"user", QString("<p>Could you look at the failing test number %1?</p>").arg(i)};
    case 1:
        return {"assistant",
                QString("<p>Sure. The failure comes from the parser: it reads the <code>timeout</code> field as a "
                        "string.</p><ul><li>First, fix the reader.</li><li>Then add a case for %1.</li></ul>")
                    .arg(i)};
    case 2:
        return {"sys tool", QString("<p>Reading src/parser_%1.cpp</p>").arg(i)};
    case 3:
        return {"assistant", QString("<p>Here is the change:</p><pre><code class=\"language-cpp\">int timeout = "
                                     "read_int(json, \"timeout\");\nif (timeout &lt; 0) {\n    timeout = %1;\n}"
                                     "</code></pre><p>Run the tests again.</p>")
                                 .arg(i)};
    default:
        return {"assistant", QString("<p>Done, all %1 tests pass.</p>").arg(i)};
    }
}

std::unique_ptr<NativeChatThread> make_thread()
{
    auto thread = std::make_unique<NativeChatThread>();
    thread->resize(900, 700);
    thread->show();
    QApplication::processEvents();
    thread->finish_history_load();
    return thread;
}

void drain_events(QElapsedTimer& clock, double& longest_ms)
{
    const qint64 start = clock.nsecsElapsed();
    QApplication::processEvents();
    longest_ms = std::max(longest_ms, (clock.nsecsElapsed() - start) / 1e6);
}

void BM_AppendOneByOne(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto thread = make_thread();
        QElapsedTimer clock;
        clock.start();
        double longest_ms = 0;
        for (int i = 0; i < count; ++i) {
            const TypicalMessage message = typical_message(i);
            const qint64 start = clock.nsecsElapsed();
            thread->append_message(message.role, message.html);
            longest_ms = std::max(longest_ms, (clock.nsecsElapsed() - start) / 1e6);
            drain_events(clock, longest_ms);
        }
        state.counters["total_ms"] = clock.nsecsElapsed() / 1e6;
        state.counters["longest_stall_ms"] = longest_ms;
    }
}

void BM_AppendInOneBatch(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto thread = make_thread();
        QElapsedTimer clock;
        clock.start();
        double longest_ms = 0;
        thread->begin_update_batch();
        for (int i = 0; i < count; ++i) {
            const TypicalMessage message = typical_message(i);
            thread->append_message(message.role, message.html);
        }
        thread->end_update_batch();
        longest_ms = clock.nsecsElapsed() / 1e6;
        drain_events(clock, longest_ms);
        state.counters["total_ms"] = clock.nsecsElapsed() / 1e6;
        state.counters["longest_stall_ms"] = longest_ms;
    }
}

void BM_ResizeWithRows(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    auto thread = make_thread();
    thread->begin_update_batch();
    for (int i = 0; i < count; ++i) {
        const TypicalMessage message = typical_message(i);
        thread->append_message(message.role, message.html);
    }
    thread->end_update_batch();
    QApplication::processEvents();
    int width = 900;
    for (auto _ : state) {
        width = width == 900 ? 1200 : 900;
        QElapsedTimer clock;
        clock.start();
        double longest_ms = 0;
        thread->resize(width, 700);
        drain_events(clock, longest_ms);
        state.counters["relayout_ms"] = clock.nsecsElapsed() / 1e6;
        state.counters["longest_stall_ms"] = longest_ms;
    }
}

} // namespace

BENCHMARK(BM_AppendOneByOne)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendInOneBatch)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeWithRows)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
