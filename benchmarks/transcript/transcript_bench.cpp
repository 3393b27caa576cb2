// Transcript costs with real widgets on the offscreen platform: appending a
// thousand typical messages one by one and in one batch, and re-laying out
// two thousand rows after a resize. Each case reports its total time and
// the longest single stretch without returning to the event loop.
#include "ui/components/diagram/mermaid_diagram_canvas.h"
#include "ui/components/diagram/mermaid_diagram_widget.h"
#include "ui/components/transcript/native_chat_thread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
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

void append_typical(NativeChatThread& thread, int i)
{
    const TypicalMessage message = typical_message(i);
    thread.append_message(message.role, message.html);
}

void append_typical_batch(NativeChatThread& thread, int count)
{
    thread.begin_update_batch();
    for (int i = 0; i < count; ++i) {
        append_typical(thread, i);
    }
    thread.end_update_batch();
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

// Wall time since construction, and the longest single stretch of measured
// work: how long the event loop could not run at a time.
class StallMeter {
public:
    StallMeter() { clock_.start(); }

    template <typename Work>
    void measure(Work&& work)
    {
        const qint64 start = clock_.nsecsElapsed();
        work();
        longest_ms_ = std::max(longest_ms_, (clock_.nsecsElapsed() - start) / 1e6);
    }

    void drain_events()
    {
        measure([] { QApplication::processEvents(); });
    }

    void report(benchmark::State& state, const char* total_name) const
    {
        state.counters[total_name] = clock_.nsecsElapsed() / 1e6;
        state.counters["longest_stall_ms"] = longest_ms_;
    }

private:
    QElapsedTimer clock_;
    double longest_ms_ = 0;
};

// Appends state.range(0) typical messages to a fresh transcript: one by one
// with the event loop drained after each, or in one update batch drained
// once at the end.
void measure_appends(benchmark::State& state, bool batched)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto thread = make_thread();
        StallMeter meter;
        if (batched) {
            meter.measure([&] { append_typical_batch(*thread, count); });
            meter.drain_events();
        } else {
            for (int i = 0; i < count; ++i) {
                meter.measure([&] { append_typical(*thread, i); });
                meter.drain_events();
            }
        }
        meter.report(state, "total_ms");
    }
}

void BM_AppendOneByOne(benchmark::State& state)
{
    measure_appends(state, false);
}

void BM_AppendInOneBatch(benchmark::State& state)
{
    measure_appends(state, true);
}

void BM_ResizeWithRows(benchmark::State& state)
{
    auto thread = make_thread();
    append_typical_batch(*thread, static_cast<int>(state.range(0)));
    QApplication::processEvents();
    int width = 900;
    for (auto _ : state) {
        width = width == 900 ? 1200 : 900;
        StallMeter meter;
        thread->resize(width, 700);
        meter.drain_events();
        meter.report(state, "relayout_ms");
    }
}

// A reply whose Mermaid block is a 200-node flowchart (ten columns of twenty
// with cross links). The renderer, the polish and the rasterising run on a
// worker: the transcript keeps answering while the diagram comes in.
QString large_flowchart_reply()
{
    QString source = QStringLiteral("flowchart TD\n");
    constexpr int kNodes = 200;
    for (int i = 0; i + 10 < kNodes; ++i) {
        source += QString("    N%1[Step %1] --> N%2[Step %2]\n").arg(i).arg(i + 10);
        if (i % 3 == 0 && i % 10 != 9) {
            source += QString("    N%1 --> N%2\n").arg(i).arg(i + 11);
        }
    }
    return "<p>The whole pipeline:</p><pre><code class=\"language-mermaid\">" + source.toHtmlEscaped() +
           "</code></pre>";
}

bool diagrams_settled(const NativeChatThread& thread)
{
    const auto widgets = thread.findChildren<MermaidDiagramWidget*>();
    return !widgets.isEmpty() && std::all_of(widgets.begin(), widgets.end(), [](MermaidDiagramWidget* widget) {
               return widget->canvas()->display() == MermaidDiagramCanvas::Display::Svg &&
                      widget->canvas()->raster_ready();
           });
}

void BM_AppendLargeDiagramReply(benchmark::State& state)
{
    const QString html = large_flowchart_reply();
    for (auto _ : state) {
        auto thread = make_thread();
        append_typical_batch(*thread, 50);
        QApplication::processEvents();
        StallMeter meter;
        meter.measure([&] { thread->append_message("assistant", html); });
        while (!diagrams_settled(*thread)) {
            meter.drain_events();
            QThread::msleep(1);
        }
        meter.report(state, "until_shown_ms");
    }
}

} // namespace

BENCHMARK(BM_AppendOneByOne)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendInOneBatch)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeWithRows)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendLargeDiagramReply)->Iterations(3)->Unit(benchmark::kMillisecond);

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
