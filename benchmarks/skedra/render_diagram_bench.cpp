// Time of one whole rendering (parse, layout, SVG) of generated flowcharts.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "time_rendering.h"

namespace {

enum class Variant { plain, back_edges, labelled, nested };

// A deterministic sequence, so every run times the same diagrams.
struct Lcg {
  std::uint64_t state = 12345;
  std::uint64_t next(std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  }
};

// n nodes and about 1.5 edges per node: a spine i -> i+1 plus a forward edge
// from every other node to a node a few places on.
std::string flowchart(int n, Variant variant) {
  Lcg random;
  std::string text = "graph TD\n";
  auto id = [](int i) { return "n" + std::to_string(i); };
  for (int i = 0; i < n; ++i) text += "  " + id(i) + "[Node " + std::to_string(i) + "]\n";
  int labels = 0;
  auto edge = [&](int from, int to) {
    if (variant == Variant::labelled && labels < 100) {
      text += "  " + id(from) + " -->|step " + std::to_string(labels++) + "| " + id(to) + "\n";
    } else {
      text += "  " + id(from) + " --> " + id(to) + "\n";
    }
  };
  for (int i = 0; i + 1 < n; ++i) edge(i, i + 1);
  for (int i = 0; i < n; i += 2) {
    int to = i + 2 + static_cast<int>(random.next(6));
    if (to < n) edge(i, to);
  }
  if (variant == Variant::back_edges) {
    for (int i = n / 2; i < n; i += std::max(1, n / 10)) edge(i, static_cast<int>(random.next(n / 4 + 1)));
  }
  if (variant == Variant::nested) {
    // 20 subgraphs, each nested in the one before, sharing the nodes out.
    int groups = 20;
    int per_group = std::max(1, n / groups);
    for (int g = 0; g < groups; ++g) {
      text += std::string(static_cast<std::size_t>(g) + 2, ' ') + "subgraph s" + std::to_string(g) +
              " [Group " + std::to_string(g) + "]\n";
      for (int i = g * per_group; i < std::min(n, (g + 1) * per_group); ++i) {
        text += std::string(static_cast<std::size_t>(g) + 4, ' ') + id(i) + "\n";
      }
    }
    for (int g = groups - 1; g >= 0; --g) text += std::string(static_cast<std::size_t>(g) + 2, ' ') + "end\n";
  }
  return text;
}

void run(benchmark::State& state, Variant variant) {
  std::string source = flowchart(static_cast<int>(state.range(0)), variant);
  time_rendering(state, source);
}

void BM_RenderFlowchart(benchmark::State& state) { run(state, Variant::plain); }
void BM_RenderFlowchartBackEdges(benchmark::State& state) { run(state, Variant::back_edges); }
void BM_RenderFlowchartLabelledEdges(benchmark::State& state) { run(state, Variant::labelled); }
void BM_RenderFlowchartNestedSubgraphs(benchmark::State& state) { run(state, Variant::nested); }

#define SKEDRA_SIZES ->Arg(10)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond)->Complexity()
BENCHMARK(BM_RenderFlowchart) SKEDRA_SIZES;
BENCHMARK(BM_RenderFlowchartBackEdges) SKEDRA_SIZES;
BENCHMARK(BM_RenderFlowchartLabelledEdges) SKEDRA_SIZES;
BENCHMARK(BM_RenderFlowchartNestedSubgraphs) SKEDRA_SIZES;

}  // namespace
