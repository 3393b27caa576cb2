// The right-hand panel's panes with real widgets on the offscreen platform:
//   FocusListRender100   drawing a page of 100 focuses into the focus list,
//                        again and again as the service's refreshes do;
//   PlanRender200        drawing an active focus with a plan of 200 steps
//                        (the current one with 20 subtasks) on the card;
//   StatsFillUsers5000   filling the statistics table with 5,000 users;
//   StatsExportCsv5000   building the CSV text of a reply with 5,000 users.
// The render cases return to the event loop after every render and report
// `live_widgets`, the widgets alive afterwards: it stays flat across
// iterations when the rows of the previous render really go (no pile-up of
// deferred deletions).
//
// How to run (from a release build):
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTROVA_BUILD_BENCHMARKS=ON
//   ninja -C build/rel bench_panes
//   build/rel/benchmarks/bench_panes
#include "core/focus/focus_manager.h"
#include "core/stats/project_stats_format.h"
#include "ui/focus/focus_active_summary_card.h"
#include "ui/focus/focus_list.h"
#include "ui/stats/project_stats_tab.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

QList<FocusEntry> focus_page(int count)
{
    QList<FocusEntry> entries;
    for (int i = 0; i < count; ++i) {
        entries.append(FocusEntry::from_json({{"id", std::to_string(i)},
                                              {"title", "Focus number " + std::to_string(i) + " with a longer title"},
                                              {"plan_text", "[done] one\ntwo\nthree"},
                                              {"status", i % 3 == 0 ? "DONE" : "IN_PROGRESS"},
                                              {"priority", 1 + i % 5},
                                              {"can_manage", true},
                                              {"updated_at", "2024-05-01T10:00:00Z"},
                                              {"assigned_user_label", "ada@example.com"},
                                              {"glyphs_spent", 1234.5 * i},
                                              {"total_time_seconds", 37 * i}}));
    }
    return entries;
}

Json large_plan(int steps)
{
    Json plan = Json::array();
    for (int i = 0; i < steps; ++i) {
        Json subtasks = Json::array();
        if (i == steps / 2) {
            for (int s = 0; s < 20; ++s) {
                subtasks.push_back({{"id", std::to_string(s)}, {"text", "Subtask " + std::to_string(s)},
                                    {"status", "TODO"}, {"is_done", s < 5}});
            }
        }
        plan.push_back({{"text", "Step " + std::to_string(i) + " of the plan"},
                        {"status", i < steps / 2 ? "DONE" : "TODO"},
                        {"is_done", i < steps / 2},
                        {"subtasks", subtasks}});
    }
    return plan;
}

Json users_reply(int count)
{
    Json users = Json::array();
    for (int i = 0; i < count; ++i) {
        users.push_back({{"label", "user" + std::to_string(i) + "@example.com"},
                         {"focuses_total", i % 17},
                         {"focuses_open", i % 5},
                         {"focuses_closed", i % 7},
                         {"glyphs_spent_total", 12.5 * i},
                         {"ostrel_time_seconds_total", 61 * i},
                         {"ostrel_added_lines_total", i},
                         {"ostrel_deleted_lines_total", i / 2},
                         {"ostrel_net_lines_total", i - i / 2},
                         {"ostrel_owned_lines_total", i / 3}});
    }
    return {{"focuses_total", count}, {"by_status", {{"DONE", count}}}, {"by_user", users}};
}

int live_widgets()
{
    return int(QApplication::allWidgets().size());
}

void FocusListRender100(benchmark::State& state)
{
    FocusList list;
    list.resize(360, 800);
    list.show();
    const QList<FocusEntry> entries = focus_page(100);
    for (auto _ : state) {
        list.render_list(QStringLiteral("p"), entries, FocusListMeta{100, 0, 100});
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["live_widgets"] = live_widgets();
}
BENCHMARK(FocusListRender100)->Unit(benchmark::kMillisecond);

void PlanRender200(benchmark::State& state)
{
    FocusActiveSummaryCard card;
    card.resize(560, 800);
    card.show();
    const std::optional<Json> summary =
        normalize_active_summary(Json{{"id", "f"}, {"title", "Big plan"}, {"plan_steps", large_plan(200)}});
    for (auto _ : state) {
        card.render_summary(QStringLiteral("p"), summary);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["live_widgets"] = live_widgets();
}
BENCHMARK(PlanRender200)->Unit(benchmark::kMillisecond);

void StatsFillUsers5000(benchmark::State& state)
{
    ProjectStatsTab tab(nullptr, [](QString, QString, QString) -> QCoro::Task<Json> { co_return Json::object(); });
    const Json users = users_reply(5000)["by_user"];
    for (auto _ : state) {
        tab.fill_users_table(users);
    }
}
BENCHMARK(StatsFillUsers5000)->Unit(benchmark::kMillisecond);

void StatsExportCsv5000(benchmark::State& state)
{
    const Json stats = users_reply(5000);
    const StatsTrend trend{{QStringLiteral("05-08")}, {1.0}, {2.0}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(stats_csv_text(stats_csv_rows(stats, trend)));
    }
}
BENCHMARK(StatsExportCsv5000)->Unit(benchmark::kMillisecond);

} // namespace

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
