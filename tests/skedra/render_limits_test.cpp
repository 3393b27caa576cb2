// Inputs that once cost the renderer work far beyond their size: each must
// now render or fail with a clear message (their time is measured by
// benchmarks/skedra/flowchart_limits_bench.cpp).

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

}  // namespace
}  // namespace skedra
