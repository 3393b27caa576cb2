// Diagrams of several kinds whose work once grew with the square of their
// text: long runs inside one line, one node with thousands of successors,
// deep and wide composite states, a branch per commit, dates over millennia,
// blank lines before the theme directive, many labelled edges between the
// same two nodes, and many subgraphs or composite regions. Each row should
// grow about linearly with its argument:
//   build/release/benchmarks/bench_skedra --benchmark_filter='Run|FanOut|Hub|LoopedFan|Composites|BranchPerCommit|Millennia|BlankLines|Parallel|Subgraphs|Regions|InnerLinks'

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "time_rendering.h"

namespace {

std::string n(long i) { return std::to_string(i); }

std::string repeated(const std::string& piece, long count) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) out += piece;
  return out;
}

// "A --> B:::::…": the label split tries every colon.
void BM_ClassColonRun(benchmark::State& state) {
  time_rendering(state, "classDiagram\nA --> B" + repeated(":", state.range(0)) + "\n");
}

// "A --> A --> …": the transition split tries every arrow.
void BM_StateArrowRun(benchmark::State& state) {
  time_rendering(state, "stateDiagram-v2\nA" + repeated(" --> A", state.range(0)) + "\n");
}

// "S-->S-->…-->S y": no transition after all, so every arrow is tried.
void BM_StateUnspacedArrowRun(benchmark::State& state) {
  time_rendering(state, "stateDiagram-v2\nS" + repeated("-->S", state.range(0)) + " y\n");
}

// N labelled edges between the same two nodes, in each kind that draws
// edge labels: their labels start at one point.
std::string parallel(const std::string& header, const std::string& before, const std::string& after,
                     long count) {
  std::string text = header + "\n";
  for (long i = 0; i < count; ++i) text += before + n(i) + after + "\n";
  return text;
}

void BM_ParallelLabelledFlowchart(benchmark::State& state) {
  time_rendering(state, parallel("graph TD", "A -->|l", "| B", state.range(0)));
}
void BM_ParallelLabelledClass(benchmark::State& state) {
  time_rendering(state, parallel("classDiagram", "A \"1\" --> \"*\" B : l", "", state.range(0)));
}
void BM_ParallelLabelledEr(benchmark::State& state) {
  time_rendering(state, parallel("erDiagram", "A ||--o{ B : l", "", state.range(0)));
}
void BM_ParallelLabelledState(benchmark::State& state) {
  time_rendering(state, parallel("stateDiagram-v2", "A --> B : l", "", state.range(0)));
}

// N subgraphs of one node each, chained by edges between the subgraphs.
void BM_ChainedSubgraphs(benchmark::State& state) {
  std::string text = "graph TD\n";
  for (long i = 0; i < state.range(0); ++i) text += "subgraph s" + n(i) + "\nn" + n(i) + "\nend\n";
  for (long i = 0; i + 1 < state.range(0); ++i) text += "s" + n(i) + " --> s" + n(i + 1) + "\n";
  time_rendering(state, text);
}

// One composite state with N regions of one transition each.
void BM_CompositeRegions(benchmark::State& state) {
  std::string text = "stateDiagram-v2\nstate C {\n";
  for (long i = 0; i < state.range(0); ++i) text += "a" + n(i) + " --> b" + n(i) + "\n--\n";
  time_rendering(state, text + "}\n");
}

// One node and N successors, in each kind that lays out in layers.
std::string fan_out(const std::string& header, const std::string& edge_to, long children) {
  std::string text = header + "\n";
  for (long i = 0; i < children; ++i) text += edge_to + n(i) + "\n";
  return text;
}

void BM_FanOutFlowchart(benchmark::State& state) {
  time_rendering(state, fan_out("graph TD", "A --> n", state.range(0)));
}
void BM_FanOutClass(benchmark::State& state) {
  time_rendering(state, fan_out("classDiagram", "A --> C", state.range(0)));
}
void BM_FanOutEr(benchmark::State& state) {
  std::string text = "erDiagram\n";
  for (long i = 0; i < state.range(0); ++i) text += "A ||--o{ E" + n(i) + " : has\n";
  time_rendering(state, text);
}
void BM_FanOutState(benchmark::State& state) {
  time_rendering(state, fan_out("stateDiagram-v2", "A --> S", state.range(0)));
}

// A hub linked both ways to N children, every line labelled: a wide fan
// whose lines end in drops with their labels beside them.
std::string hub(const std::string& header, const std::string& out, const std::string& back, long children) {
  std::string text = header + "\n";
  for (long i = 0; i < children; ++i) {
    text += "H" + out + n(i) + " : a" + n(i) + "\n";
    text += "C" + n(i) + back + "H : b" + n(i) + "\n";
  }
  return text;
}

void BM_HubClass(benchmark::State& state) {
  time_rendering(state, hub("classDiagram", " --> C", " --> ", state.range(0)));
}
void BM_HubEr(benchmark::State& state) {
  time_rendering(state, hub("erDiagram", " ||--o{ C", " ||--o{ ", state.range(0)));
}
void BM_HubState(benchmark::State& state) {
  time_rendering(state, hub("stateDiagram-v2", " --> C", " --> ", state.range(0)));
}

// A fan of N children, each with a loop of its own: every loop looks for
// the corner of its box the fan's lines leave free, and the texts of its
// ends go round it.
std::string looped_fan(const std::string& header, const std::string& link, const std::string& loop, long children) {
  std::string text = header + "\n";
  for (long i = 0; i < children; ++i) {
    text += "H" + link + "C" + n(i) + "\n";
    text += "C" + n(i) + loop + "C" + n(i) + " : s" + n(i) + "\n";
  }
  return text;
}

void BM_LoopedFanClass(benchmark::State& state) {
  time_rendering(state, looped_fan("classDiagram", " --> ", " \"1\" --> \"*\" ", state.range(0)));
}
void BM_LoopedFanEr(benchmark::State& state) {
  time_rendering(state, looped_fan("erDiagram", " ||--o{ ", " ||--o{ ", state.range(0)));
}

// N labelled edges between the same two nodes, left to right: every label
// but a few finds no spot by its line, which wider gaps between layers
// would not give them.
void BM_ParallelLabelledFlowchartLR(benchmark::State& state) {
  time_rendering(state, parallel("graph LR", "A -->|e", "| B", state.range(0)));
}
// A dozen to a few hundred labelled lines between two nodes: more than are
// drawn apart, so most labels find no spot by their own line.
void BM_LabelledBundleLR(benchmark::State& state) {
  time_rendering(state, parallel("graph LR", "A -->|e", "| B", state.range(0)));
}

// A chain of 20 nodes and N subgraphs of two nodes each, one member hanging
// off the chain's first layers and one off its last, so that every frame
// spans about fifteen layers and the frames stand side by side.
void BM_FarSubgraphsOfAChain(benchmark::State& state) {
  std::string text = "flowchart TD\n";
  for (long i = 0; i + 1 < 20; ++i) text += "c" + n(i) + " --> c" + n(i + 1) + "\n";
  for (long k = 0; k < state.range(0); ++k) {
    text += "subgraph G" + n(k) + "\nx" + n(k) + "\ny" + n(k) + "\nend\n";
    text += "c" + n(k % 4) + " --> x" + n(k) + "\nc" + n(15 + k % 4) + " --> y" + n(k) + "\n";
  }
  time_rendering(state, text);
}

// N subgraphs of ten nodes each and 10 N labelled edges between nodes
// picked at random (the same on every run): members in far layers, lines
// between and across frames.
void BM_LabelledSubgraphsLinkedAtRandom(benchmark::State& state) {
  std::mt19937 random(1);
  const long nodes = 10 * state.range(0);
  auto node = [&] {
    long i = static_cast<long>(random() % static_cast<unsigned long>(nodes));
    return "N" + n(i / 10) + "_" + n(i % 10);
  };
  std::string text = "flowchart TD\n";
  for (long k = 0; k < state.range(0); ++k) {
    text += "subgraph S" + n(k) + "\n";
    for (long i = 0; i < 10; ++i) text += "N" + n(k) + "_" + n(i) + "\n";
    text += "end\n";
  }
  for (long e = 0; e < nodes; ++e) {
    std::string from = node();
    text += from + " -->|e" + n(e) + "| " + node() + "\n";
  }
  time_rendering(state, text);
}

// N composite states in a chain, each holding two states, each linked to a
// state inside the next: every such link looks for a way across its frame
// clear of other states.
void BM_CompositeChainWithInnerLinks(benchmark::State& state) {
  std::string text = "stateDiagram-v2\n";
  for (long i = 0; i < state.range(0); ++i) {
    text += "state C" + n(i) + " {\n  a" + n(i) + " --> b" + n(i) + "\n}\nC" + n(i) + " --> a" + n(i + 1) + "\n";
  }
  time_rendering(state, text);
}

// N composites, each inside the one before, each with a start state.
void BM_NestedComposites(benchmark::State& state) {
  std::string text = "stateDiagram-v2\n";
  for (long i = 0; i < state.range(0); ++i) text += "state N" + n(i) + " {\n[*] --> x" + n(i) + "\n";
  text += "a --> b\n" + repeated("}\n", state.range(0));
  time_rendering(state, text);
}

// N composites side by side, each with a start, a state and an end, joined
// in a chain.
void BM_SiblingComposites(benchmark::State& state) {
  std::string text = "stateDiagram-v2\n";
  for (long i = 0; i < state.range(0); ++i) {
    text += "state C" + n(i) + " {\n  [*] --> a" + n(i) + "\n  a" + n(i) + " --> [*]\n}\nC" + n(i) + " --> C" +
            n(i + 1) + "\n";
  }
  time_rendering(state, text);
}

// N branches with one commit each.
void BM_GitGraphBranchPerCommit(benchmark::State& state) {
  std::string text = "gitGraph\n";
  for (long i = 0; i < state.range(0); ++i) text += "branch b" + n(i) + "\ncommit\n";
  time_rendering(state, text);
}

// Two one-day tasks N years apart.
void BM_GanttOverMillennia(benchmark::State& state) {
  std::string year = n(1 + state.range(0));
  time_rendering(state, "gantt\ndateFormat YYYY-MM-DD\nsection Ages\nOld : 0001-01-01, 1d\nNew : " +
                            std::string(4 - year.size(), '0') + year + "-12-01, 1d\n");
}

// N blank lines, then the theme directive and a flowchart.
void BM_BlankLinesBeforeDirective(benchmark::State& state) {
  time_rendering(state, std::string(static_cast<std::size_t>(state.range(0)), '\n') +
                            "%%{init: {\"theme\": \"dark\"}}%%\ngraph TD\nA --> B\n");
}

BENCHMARK(BM_ClassColonRun)->Arg(30000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_StateArrowRun)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_StateUnspacedArrowRun)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ParallelLabelledFlowchart)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ParallelLabelledFlowchartLR)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LabelledBundleLR)->Arg(12)->Arg(20)->Arg(40)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarSubgraphsOfAChain)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LabelledSubgraphsLinkedAtRandom)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompositeChainWithInnerLinks)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ParallelLabelledClass)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ParallelLabelledEr)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ParallelLabelledState)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ChainedSubgraphs)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_CompositeRegions)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FanOutFlowchart)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FanOutClass)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FanOutEr)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_FanOutState)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_HubClass)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_HubEr)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_HubState)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LoopedFanClass)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LoopedFanEr)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_NestedComposites)->Arg(100)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SiblingComposites)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_GitGraphBranchPerCommit)->Arg(20000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_GanttOverMillennia)->Arg(10)->Arg(1000)->Arg(9998)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlankLinesBeforeDirective)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
