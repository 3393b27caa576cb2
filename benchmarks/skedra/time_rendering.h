#pragma once

// The timed loop shared by the renderer's benchmarks: one whole rendering
// per iteration, the document's size as a counter, the argument as N.

#include <benchmark/benchmark.h>

#include <string>

#include "skedra/skedra.h"

inline void time_rendering(benchmark::State& state, const std::string& source) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string svg = skedra::render_diagram(source);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  state.SetComplexityN(state.range(0));
}
