// A long chat as users keep it: 230 messages, 12 of them replies with a
// diagram (every kind the renderer draws), the application's own style
// sheets applied, the reader scrolled to the middle.
//   LongChatThemeSwitch  dark -> light -> dark, one switch per iteration:
//                        `switch_ms` is the theme call itself (the window
//                        cannot paint meanwhile; `switch_cpu_ms` the GUI
//                        thread's processor time in it, which a busy
//                        machine does not inflate), `until_settled_ms` runs on
//                        until every row out of view has caught up and every
//                        diagram is back in the new colours;
//   LongChatResize       the window 900 <-> 1200 px wide, until the rows are
//                        laid out again.
// Both report `reading_shift_px`: how far the message at the top of the view
// moved on screen (0 when the reader's place is kept).
//
// How to run (from a release build):
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTROVA_BUILD_BENCHMARKS=ON
//   ninja -C build/rel bench_transcript
//   build/rel/benchmarks/bench_transcript --benchmark_filter=LongChat
#include "services/ui/styles_service.h"
#include "ui/components/diagram/mermaid_diagram_canvas.h"
#include "ui/components/diagram/mermaid_diagram_widget.h"
#include "ui/components/transcript/native_chat_thread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

namespace {

constexpr int kMessages = 230;
constexpr int kDiagrams = 12;

const char* const kDiagramSources[] = {
    "flowchart TD\n    A[User message] --> B{Tool call?}\n    B -->|yes| C[Run on desktop]\n"
    "    C --> D[Send results]\n    D --> B\n    B -->|no| E[Show reply]",
    "sequenceDiagram\n    participant U as User\n    participant D as Desktop\n    participant S as Server\n"
    "    U->>D: types a message\n    D->>S: message/send\n    S-->>D: reply with a tool call\n"
    "    D->>D: runs the tool\n    D->>S: tool results\n    S-->>D: closing reply",
    "classDiagram\n    class Project {\n        +String id\n        +String name\n        +sync()\n    }\n"
    "    class Message {\n        +int id\n        +String role\n    }\n    Project \"1\" --> \"*\" Message : holds",
    "stateDiagram-v2\n    [*] --> Draft\n    Draft --> InProgress : start\n    InProgress --> Verify : review\n"
    "    Verify --> Done : accept\n    Verify --> InProgress : rework\n    Done --> [*]",
    "erDiagram\n    USER ||--o{ PROJECT : owns\n    PROJECT ||--|{ MESSAGE : holds\n"
    "    USER {\n        string email\n    }\n    PROJECT {\n        string id\n        string name\n    }",
    "pie showData title Files by type\n    \"C++\" : 74\n    \"CMake\" : 8\n    \"Markdown documentation\" : 30",
    "gantt\n    title Release plan\n    dateFormat YYYY-MM-DD\n    section Build\n"
    "    Server stand-in :a1, 2026-01-05, 3d\n    Client          :after a1, 5d\n"
    "    section Ship\n    Tests           :2026-01-12, 2d",
    "mindmap\n  root((Zentrova))\n    Chat\n      Tools\n      Diagrams\n    Projects\n      Sync\n    Settings",
    "gitGraph\n    commit\n    branch feature\n    checkout feature\n    commit\n    commit\n"
    "    checkout main\n    merge feature\n    commit",
};

QString diagram_reply(int n)
{
    const QString source = QString::fromUtf8(kDiagramSources[n % std::size(kDiagramSources)]);
    return "<p>Here is the diagram:</p><pre><code class=\"language-mermaid\">" + source.toHtmlEscaped() +
           "</code></pre>";
}

std::pair<QString, QString> chat_message(int i)
{
    switch (i % 6) {
    case 0:
        return {"user", QString("<p>Could you look at the failing test number %1?</p>").arg(i)};
    case 1:
        return {"assistant",
                QString("<p>Sure. The failure comes from the parser: it reads the <code>timeout</code> field as a "
                        "string.</p><ul><li>First, fix the reader.</li><li>Then add a case for %1.</li></ul>"
                        "<table><tr><th>Field</th><th>Type</th></tr><tr><td>timeout</td><td>int</td></tr></table>")
                    .arg(i)};
    case 2:
        return {"sys tool", QString("<p>Reading src/parser_%1.cpp</p>").arg(i)};
    case 3:
        return {"assistant", QString("<p>Here is the change:</p><pre><code class=\"language-cpp\">int timeout = "
                                     "read_int(json, \"timeout\");\nif (timeout &lt; 0) {\n    timeout = %1;\n}"
                                     "</code></pre><p>Run the tests again.</p>")
                                 .arg(i)};
    case 4:
        return {"user", QString("<p>Thanks, and what about the second reader?<br>It fails the same way.</p>")};
    default:
        return {"assistant", QString("<p>Done, all %1 tests pass. <strong>Nothing else</strong> changed; the "
                                     "reader now checks the type before it converts the value, and the log "
                                     "says which field was wrong.</p>")
                                 .arg(i)};
    }
}

// The GUI thread's own processor time: on a busy machine the wall clock also
// counts the time other programs held the processor.
double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

bool diagrams_settled(const NativeChatThread& thread)
{
    if (StylesService::staleThemeRows() > 0) {
        return false;  // rows out of view still catching up with a switch
    }
    const auto widgets = thread.findChildren<MermaidDiagramWidget*>();
    return std::none_of(widgets.begin(), widgets.end(), [](MermaidDiagramWidget* widget) {
        return widget->canvas()->is_rendering() ||
               widget->canvas()->display() == MermaidDiagramCanvas::Display::Pending;
    });
}

void drain_until_settled(const NativeChatThread& thread)
{
    QApplication::processEvents();
    while (!diagrams_settled(thread)) {
        QThread::msleep(1);
        QApplication::processEvents();
    }
    QApplication::processEvents();
}

std::unique_ptr<NativeChatThread> make_long_chat()
{
    StylesService::setTheme(ThemeMode::DARK);
    auto thread = std::make_unique<NativeChatThread>();
    thread->resize(900, 700);
    thread->show();
    QApplication::processEvents();
    thread->begin_history_initialization();
    thread->clear();
    thread->begin_update_batch();
    const int every = kMessages / kDiagrams;
    for (int i = 0; i < kMessages; ++i) {
        if (i % every == every - 1 && i / every < kDiagrams) {
            thread->append_message("assistant", diagram_reply(i / every));
        } else {
            const auto [role, html] = chat_message(i);
            thread->append_message(role, html);
        }
    }
    thread->end_update_batch();
    thread->finish_history_load();
    drain_until_settled(*thread);
    // The follow of the initial page ends first; a scroll before that end
    // would be taken back to the bottom.
    while (thread->is_follow_scheduled() || thread->is_follow_pending() || thread->is_autoscroll_running()) {
        QThread::msleep(1);
        QApplication::processEvents();
    }
    QScrollBar* bar = thread->vertical_scroll_bar();
    bar->setValue(bar->maximum() / 2);
    QApplication::processEvents();
    return thread;
}

// The entry at the top of the view and its top edge in viewport coordinates.
std::pair<QWidget*, int> top_entry(const NativeChatThread& thread)
{
    const int value = thread.vertical_scroll_bar()->value();
    for (const MessageEntry& entry : thread.entries()) {
        if (entry.widget != nullptr && entry.widget->geometry().bottom() >= value) {
            return {entry.widget, entry.widget->y() - value};
        }
    }
    return {nullptr, 0};
}

double reading_shift(const NativeChatThread& thread, const std::pair<QWidget*, int>& before)
{
    if (before.first == nullptr) {
        return 0;
    }
    return std::abs(before.first->y() - thread.vertical_scroll_bar()->value() - before.second);
}

void BM_LongChatThemeSwitch(benchmark::State& state)
{
    auto thread = make_long_chat();
    bool light = false;
    double worst_shift = 0;
    for (auto _ : state) {
        light = !light;
        const auto before = top_entry(*thread);
        QElapsedTimer clock;
        clock.start();
        const double cpu_before = thread_cpu_ms();
        StylesService::setTheme(light ? ThemeMode::LIGHT : ThemeMode::DARK);
        state.counters["switch_ms"] = clock.nsecsElapsed() / 1e6;
        state.counters["switch_cpu_ms"] = thread_cpu_ms() - cpu_before;
        drain_until_settled(*thread);
        state.counters["until_settled_ms"] = clock.nsecsElapsed() / 1e6;
        worst_shift = std::max(worst_shift, reading_shift(*thread, before));
    }
    state.counters["reading_shift_px"] = worst_shift;
    StylesService::setTheme(ThemeMode::DARK);
}

void BM_LongChatResize(benchmark::State& state)
{
    auto thread = make_long_chat();
    int width = 900;
    double worst_shift = 0;
    for (auto _ : state) {
        width = width == 900 ? 1200 : 900;
        const auto before = top_entry(*thread);
        QElapsedTimer clock;
        clock.start();
        thread->resize(width, 700);
        drain_until_settled(*thread);
        state.counters["relayout_ms"] = clock.nsecsElapsed() / 1e6;
        worst_shift = std::max(worst_shift, reading_shift(*thread, before));
    }
    state.counters["reading_shift_px"] = worst_shift;
}

} // namespace

BENCHMARK(BM_LongChatThemeSwitch)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongChatResize)->Iterations(4)->Unit(benchmark::kMillisecond);
