// Flowcharts whose work once grew far faster than their text: a long run of
// blanks inside a statement, thousands of labelled edges from one "&" cross
// product, long back edges near the layout's dummy-vertex budget, and an edge
// label hundreds of pixels wide among crossing lines in a small chart.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "skedra/skedra.h"

namespace {

std::string group(const char* prefix, long count) {
  std::string out;
  for (long i = 0; i < count; ++i) out += (i ? "&" : "") + std::string(prefix) + std::to_string(i);
  return out;
}

void render_or_fail(benchmark::State& state, const std::string& source) {
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(skedra::render_diagram(source));
    } catch (const std::exception& error) {
      benchmark::DoNotOptimize(error.what());
    }
  }
  state.counters["source_bytes"] = static_cast<double>(source.size());
  state.SetComplexityN(state.range(0));
}

// "graph\nA" + blanks + "B": a parse error after one scan of the run.
void BM_BlankRun(benchmark::State& state) {
  render_or_fail(state, "graph\nA" + std::string(static_cast<std::size_t>(state.range(0)), ' ') + "B");
}

// a0&..&aN -->|x| b0&..&bN: N x N labelled edges.
void BM_LabelledCrossProduct(benchmark::State& state) {
  render_or_fail(state, "graph TD\n" + group("a", state.range(0)) + " -->|x| " + group("b", state.range(0)));
}

// A chain of N nodes with N/4 back edges from its end to its start.
void BM_BackEdgesOfAChain(benchmark::State& state) {
  long n = state.range(0);
  std::string text = "graph TD\n";
  for (long i = 0; i + 1 < n; ++i) text += "n" + std::to_string(i) + " --> n" + std::to_string(i + 1) + "\n";
  for (long i = 0; i < n / 4; ++i) text += "n" + std::to_string(n - 1 - i) + " --> n" + std::to_string(i) + "\n";
  render_or_fail(state, text);
}

// Six nodes, one edge label of N characters on one line beside a back edge
// and a loop: the label search tries its spots at the label's width.
void BM_WideEdgeLabel(benchmark::State& state) {
  render_or_fail(state, "graph TB\n  A[\"start<br>to 10.0.0.100\"] -->|\"first<br/>sec" +
                            std::string(static_cast<std::size_t>(state.range(0)), 'x') +
                            "ond\"| B(Rounded)\n  B --> C -->|again| A\n  C --> C\n  R -- yes --> D\n  B -- no --> D\n");
}

BENCHMARK(BM_BlankRun)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LabelledCrossProduct)->Arg(20)->Arg(40)->Arg(70)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_WideEdgeLabel)->Arg(60)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackEdgesOfAChain)->Arg(100)->Arg(200)->Arg(280)->Arg(700)->Unit(benchmark::kMillisecond);

}  // namespace
