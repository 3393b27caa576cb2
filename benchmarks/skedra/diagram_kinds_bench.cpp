// Time of one whole rendering (parse, layout, SVG) of generated diagrams of
// every kind but flowcharts (render_diagram_bench.cpp), at the sizes real
// diagrams reach and beyond, so that growth shows:
//   build/bench/benchmarks/bench_skedra --benchmark_filter='Class|Er|State|Sequence|Pie|Gantt|GitGraph|Mindmap'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "time_rendering.h"

namespace {

std::string n(long i) { return std::to_string(i); }

// `participants` participants, `messages` messages between neighbours a few
// places apart, a note and a loop every 50 messages, activations around them.
// A class hierarchy (every class derives from the one at half its number)
// plus an association from every third class, two fields and a method each.
std::string class_diagram(long classes) {
  std::string text = "classDiagram\n";
  for (long c = 0; c < classes; ++c) {
    text += "  class C" + n(c) + " {\n    +String name" + n(c) + "\n    -int count\n    +update(value: int) bool\n  }\n";
  }
  for (long c = 1; c < classes; ++c) text += "  C" + n((c - 1) / 2) + " <|-- C" + n(c) + "\n";
  for (long c = 0; c < classes; c += 3) {
    long to = (c * 7 + 3) % classes;
    if (to != c) text += "  C" + n(c) + " \"1\" --> \"*\" C" + n(to) + " : uses\n";
  }
  return text;
}

// Entities with three attributes, a tree of one-to-many relationships and a
// many-to-many one from every fourth entity.
std::string er_diagram(long entities) {
  std::string text = "erDiagram\n";
  for (long e = 0; e < entities; ++e) {
    text += "  E" + n(e) + " {\n    int id PK\n    int parent_id FK\n    string name\n  }\n";
  }
  for (long e = 1; e < entities; ++e) text += "  E" + n((e - 1) / 3) + " ||--o{ E" + n(e) + " : owns\n";
  for (long e = 0; e < entities; e += 4) {
    long to = (e * 5 + 2) % entities;
    if (to != e) text += "  E" + n(e) + " }|..|{ E" + n(to) + " : \"links to\"\n";
  }
  return text;
}

// A chain of states with a branch ahead from every fifth, a way back from
// every tenth, a composite state every 25 and a note every 30.
std::string state_diagram(long states) {
  std::string text = "stateDiagram-v2\n  [*] --> S0\n";
  for (long s = 0; s < states; ++s) {
    if (s % 25 == 24) {
      text += "  state S" + n(s) + " {\n    [*] --> Inner" + n(s) + "\n    Inner" + n(s) + " --> [*]\n  }\n";
    }
    if (s + 1 < states) text += "  S" + n(s) + " --> S" + n(s + 1) + " : step " + n(s) + "\n";
    if (s % 5 == 0 && s + 3 < states) text += "  S" + n(s) + " --> S" + n(s + 3) + " : skip\n";
    if (s % 10 == 9) text += "  S" + n(s) + " --> S" + n(s - 7) + " : retry\n";
    if (s % 30 == 0) text += "  note right of S" + n(s) + " : checkpoint " + n(s) + "\n";
  }
  text += "  S" + n(states - 1) + " --> [*]\n";
  return text;
}

std::string sequence(long participants, long messages) {
  std::string text = "sequenceDiagram\n";
  for (long p = 0; p < participants; ++p) text += "  participant P" + n(p) + " as Service " + n(p) + "\n";
  for (long m = 0; m < messages; ++m) {
    long from = m % participants;
    long to = (m * 7 + 3) % participants;
    if (to == from) to = (to + 1) % participants;
    if (m % 50 == 0) text += "  loop batch " + n(m / 50) + "\n";
    text += "  P" + n(from) + (m % 2 ? "-->>" : "->>+") + "P" + n(to) + ": request " + n(m) + "\n";
    if (m % 2 == 0) text += "  deactivate P" + n(to) + "\n";
    if (m % 50 == 25) text += "  Note over P" + n(from) + ": step " + n(m) + "\n";
    if (m % 50 == 49) text += "  end\n";
  }
  return text;
}

std::string pie(long slices) {
  std::string text = "pie showData title Share\n";
  for (long s = 0; s < slices; ++s) text += "  \"Slice " + n(s) + "\" : " + n(1 + s % 17) + ".5\n";
  return text;
}

// Sections of 20 tasks, every other one starting after the one before.
std::string gantt(long tasks) {
  std::string text = "gantt\n  title Plan\n  dateFormat YYYY-MM-DD\n";
  for (long t = 0; t < tasks; ++t) {
    if (t % 20 == 0) text += "  section Phase " + n(t / 20) + "\n";
    std::string start = t % 2 && t > 0 ? "after t" + n(t - 1) : "2024-01-" + std::string(t % 28 < 9 ? "0" : "") + n(t % 28 + 1);
    text += "  Task " + n(t) + " : " + (t % 5 == 0 ? "crit, " : "") + "t" + n(t) + ", " + start + ", " + n(1 + t % 9) + "d\n";
  }
  return text;
}

// Eight branches taking turns, a merge back to main every 10 commits and a
// cherry-pick every 25.
std::string gitgraph(long commits) {
  std::string text = "gitGraph\n  commit\n";
  for (int b = 1; b < 8; ++b) text += "  branch b" + n(b) + "\n  commit\n  checkout main\n";
  long made = 8;
  std::string last_branch_commit = "1-b1";
  while (made < commits) {
    int b = 1 + static_cast<int>(made % 7);
    text += "  checkout b" + n(b) + "\n  commit tag: \"c" + n(made) + "\"\n";
    last_branch_commit = n(made) + "-b" + n(b);
    ++made;
    if (made % 10 == 0 && made < commits) {
      text += "  checkout main\n  merge b" + n(b) + "\n";
      ++made;
    }
    if (made % 25 == 0 && made < commits) {
      text += "  checkout main\n  cherry-pick id: \"" + last_branch_commit + "\"\n";
      ++made;
    }
  }
  return text;
}

// A tree with up to 8 children per node, filled breadth first.
std::string mindmap(long nodes) {
  std::string text = "mindmap\n  root((Centre))\n";
  std::vector<int> depth{0};
  for (long i = 1; i < nodes; ++i) depth.push_back(depth[static_cast<std::size_t>((i - 1) / 8)] + 1);
  // Depth-first order of the same tree, so the text's indentation nests it.
  std::vector<long> stack{0};
  while (!stack.empty()) {
    long i = stack.back();
    stack.pop_back();
    if (i > 0) {
      text += std::string(static_cast<std::size_t>(2 + 2 * depth[static_cast<std::size_t>(i)]), ' ') + "n" + n(i) +
              (i % 3 == 0 ? "(Topic " + n(i) + ")" : i % 3 == 1 ? "[Item " + n(i) + "]" : "") + "\n";
    }
    for (long c = std::min(nodes - 1, i * 8 + 8); c >= i * 8 + 1; --c) stack.push_back(c);
  }
  return text;
}

void BM_RenderClass(benchmark::State& state) { time_rendering(state, class_diagram(state.range(0))); }
void BM_RenderEr(benchmark::State& state) { time_rendering(state, er_diagram(state.range(0))); }
void BM_RenderState(benchmark::State& state) { time_rendering(state, state_diagram(state.range(0))); }
void BM_RenderSequence(benchmark::State& state) { time_rendering(state, sequence(50, state.range(0))); }
void BM_RenderPie(benchmark::State& state) { time_rendering(state, pie(state.range(0))); }
void BM_RenderGantt(benchmark::State& state) { time_rendering(state, gantt(state.range(0))); }
void BM_RenderGitGraph(benchmark::State& state) { time_rendering(state, gitgraph(state.range(0))); }
void BM_RenderMindmap(benchmark::State& state) { time_rendering(state, mindmap(state.range(0))); }

BENCHMARK(BM_RenderClass)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RenderEr)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RenderState)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RenderSequence)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RenderPie)->Arg(10)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RenderGantt)->Arg(50)->Arg(150)->Arg(500)->Arg(1500)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RenderGitGraph)->Arg(200)->Arg(600)->Arg(2000)->Arg(4000)->Arg(6000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RenderMindmap)->Arg(200)->Arg(600)->Arg(2000)->Arg(6000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
