// Tens of thousands of labelled edges between the same two flowchart nodes:
// one route carries every label, which the writer gathers without repeats
// and sets out. Each row should grow about linearly up to 128k:
//   build/release/benchmarks/bench_skedra --benchmark_filter='ManyLabels'

#include <benchmark/benchmark.h>

#include <string>

#include "time_rendering.h"

namespace {

std::string many_labels(const std::string& arrow, const std::string& prefix, long count) {
  std::string text = "graph TD\n";
  for (long i = 0; i < count; ++i) text += "A " + arrow + "|" + prefix + std::to_string(i) + "| B\n";
  return text;
}

void BM_ManyLabelsSolid(benchmark::State& state) {
  time_rendering(state, many_labels("-->", "l", state.range(0)));
}

void BM_ManyLabelsDotted(benchmark::State& state) {
  time_rendering(state, many_labels("-.->", "l", state.range(0)));
}

// Labels that differ only after a long shared start: comparing two costs
// the whole prefix.
void BM_ManyLabelsLongPrefix(benchmark::State& state) {
  time_rendering(state, many_labels("-->", std::string(100, 'p'), state.range(0)));
}

}  // namespace

BENCHMARK(BM_ManyLabelsSolid)->Arg(16000)->Arg(32000)->Arg(64000)->Arg(128000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ManyLabelsDotted)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyLabelsLongPrefix)->Arg(64000)->Unit(benchmark::kMillisecond);
