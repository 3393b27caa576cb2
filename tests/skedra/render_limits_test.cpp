// Inputs that once cost the renderer work far beyond their size: each must
// now render or fail with a clear message (their time is measured by
// benchmarks/skedra/flowchart_limits_bench.cpp).

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "skedra/budget/work_budget.h"
#include "skedra/layout/layering.h"
#include "skedra/parser/flowchart_parser.h"
#include "skedra/skedra.h"

namespace skedra {
namespace {

std::string message_of(const std::string& source) {
  try {
    render_diagram(source);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "<no error>";
}

std::string group(const char* prefix, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? "&" : "") + std::string(prefix) + std::to_string(i);
  return out;
}

TEST(RenderLimits, LongRunsOfBlanksInsideAStatement) {
  std::string blanks(30000, ' ');
  EXPECT_EQ(message_of("graph\nA" + blanks + "B"), "Line 2: Cannot parse: 'A" + blanks + "B'");
  Diagram d = parse_flowchart("graph TD\nA" + blanks + "--> B" + blanks + "& C");
  ASSERT_EQ(d.edges.size(), 2u);
  EXPECT_EQ(d.edges[1].target, "C");
}

TEST(RenderLimits, EdgeCrossProductsAreCapped) {
  EXPECT_EQ(message_of("graph TD\n  " + group("a", 100) + " --> " + group("b", 100)),
            "Line 2: Too many edges: a flowchart of this length may have at most " +
                std::to_string(kMaxFlowchartEdges));
  Diagram d = parse_flowchart("graph TD\n" + group("a", 50) + " --> " + group("b", 100));
  EXPECT_EQ(d.edges.size(), 5000u);
}

TEST(RenderLimits, LongBackEdgesAreCapped) {
  // A chain of 400 nodes and back edges from its end to its start: each
  // crosses about 400 layers.
  std::string text = "graph TD\n";
  for (int i = 0; i + 1 < 400; ++i) text += "n" + std::to_string(i) + " --> n" + std::to_string(i + 1) + "\n";
  for (int i = 0; i < 100; ++i) text += "n" + std::to_string(399 - i) + " --> n" + std::to_string(i) + "\n";
  std::string message = message_of(text);
  EXPECT_EQ(message, "Diagram too large to lay out: its edges would pass through more than " +
                         std::to_string(kMaxDummyVertices) + " layers in all");
  EXPECT_THROW(render_diagram(text), std::length_error);
}

// Work past a render's budget ends it with a clear message, whatever the
// diagram's kind; a caller's budget around the render holds it to less than
// its own (here small enough for small diagrams).
TEST(RenderLimits, WorkPastTheBudgetEndsTheRender) {
  std::string labelled = "graph LR\n";
  std::string states = "stateDiagram-v2\n";
  for (int i = 0; i < 200; ++i) {
    labelled += "A -->|label " + std::to_string(i) + "| B\n";
    states += "A --> B : label " + std::to_string(i) + "\n";
  }
  struct Case {
    const char* name;
    WorkLimits limits;
    std::string source;
    std::string message;
  } cases[] = {
      {"steps of a flowchart", {1000, 0}, labelled,
       "Diagram too large to lay out: drawing it would take more work than one diagram may take"},
      {"memory of a flowchart", {0, 1u << 10}, labelled,
       "Diagram too large to lay out: drawing it would take more memory than one diagram may take"},
      {"steps of a state diagram", {1000, 0}, states,
       "Diagram too large to lay out: drawing it would take more work than one diagram may take"},
  };
  for (const auto& c : cases) {
    WorkBudget budget(c.limits);
    EXPECT_EQ(message_of(c.source), c.message) << c.name;
  }
  // Without a tighter budget the same diagrams render.
  EXPECT_NO_THROW(render_diagram(labelled));
  EXPECT_NO_THROW(render_diagram(states));
}

}  // namespace
}  // namespace skedra
