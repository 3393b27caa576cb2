// What diagrams draw where, read back from whole renders: labels that the
// reader can see, frames that do not stack, colours that keep their
// arguments, names inside their boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <string>
#include <vector>

#include "skedra/skedra.h"
#include "svg_geometry.h"
#include "xml_check.h"

namespace skedra {
namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::string parallel_edges(const std::string& direction, int count, const std::string& edge = "-->",
                           const std::string& prefix = "l", const std::string& shapes = "") {
  std::string source = "flowchart " + direction + "\n";
  if (!shapes.empty()) source += "  " + shapes + "\n";
  for (int i = 1; i <= count; ++i) source += "  A " + edge + "|" + prefix + std::to_string(i) + "| B\n";
  return source;
}

TEST(FlowchartGeometry, LabelsOfParallelEdgesKeepOffNodesArrowheadsAndEachOther) {
  struct Case {
    std::string source;
    std::size_t labels;
  };
  std::vector<Case> cases;
  for (const char* direction : {"TD", "LR", "BT", "RL"}) {
    for (int count : {1, 3, 8}) cases.push_back({parallel_edges(direction, count), std::size_t(count)});
    cases.push_back({parallel_edges(direction, 5, "-.->", "a longer label "), 5});
    cases.push_back({parallel_edges(direction, 4, "==>", "x", "A{Decide}\n  B((Round))"), 4});
  }
  // Labels of different edges meeting near one node, and a back edge.
  cases.push_back({"flowchart TD\n  A -->|one| B\n  A -->|two| C\n  B -->|three| D\n  C -->|four| D\n"
                   "  D -->|back to the start| A\n  A -->|five| D\n",
                   6});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::string svg = render_diagram(c.source);
    ASSERT_EQ(testing::xml_error(svg), "");
    testing::Drawing drawing = testing::read_drawing(svg);
    EXPECT_EQ(drawing.labels.size(), c.labels);
    EXPECT_EQ(join(testing::clashes(drawing)), "");
  }
}

TEST(FlowchartGeometry, LabelsPastThePlacementBudgetStayApart) {
  // Far more labels than the careful placement takes: the rest are set out
  // in a fixed arrangement, each readable, not left in a pile.
  std::string svg = render_diagram(parallel_edges("TD", 2500));
  testing::Drawing drawing = testing::read_drawing(svg);
  ASSERT_EQ(drawing.labels.size(), 2500u);
  std::vector<testing::DrawnLabel> labels = drawing.labels;
  std::sort(labels.begin(), labels.end(),
            [](const auto& a, const auto& b) { return a.box.left < b.box.left; });
  std::size_t clashes = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (std::size_t j = i + 1; j < labels.size() && labels[j].box.left < labels[i].box.right + 1; ++j) {
      if (testing::overlaps(labels[i].box, labels[j].box, 0.5)) ++clashes;
    }
    for (const auto& [id, node] : drawing.nodes) {
      if (testing::overlaps(labels[i].box, node, 0.5)) ++clashes;
    }
  }
  EXPECT_EQ(clashes, 0u);
}

TEST(FlowchartGeometry, SiblingFramesWithNestedFramesDoNotOverlap) {
  auto nested = [](const std::string& direction, int siblings, int depth) {
    std::string source = "flowchart " + direction + "\n";
    for (int s = 0; s < siblings; ++s) {
      for (int level = 0; level < depth; ++level) {
        source += "subgraph S" + std::to_string(s) + "L" + std::to_string(level) + "\n";
      }
      source += "A" + std::to_string(s) + " --> B" + std::to_string(s) + "\n";
      for (int level = 0; level < depth; ++level) source += "end\n";
    }
    return source;
  };
  for (const char* direction : {"TD", "LR", "BT", "RL"}) {
    for (auto [siblings, depth] : {std::pair{2, 2}, {3, 2}, {2, 3}, {3, 4}}) {
      std::string source = nested(direction, siblings, depth);
      SCOPED_TRACE(source);
      testing::Drawing drawing = testing::read_drawing(render_diagram(source));
      EXPECT_EQ(drawing.frames.size(), std::size_t(siblings * depth));
      EXPECT_EQ(join(testing::clashes(drawing)), "");
    }
  }
  // A long title widens its frame past its content; the sibling keeps clear.
  std::string titled =
      "flowchart TD\nsubgraph P0 [a title much wider than the one node it holds]\nsubgraph Q0\nA0\nend\nend\n"
      "subgraph P1\nsubgraph Q1\nA1\nend\nend\n";
  EXPECT_EQ(join(testing::clashes(testing::read_drawing(render_diagram(titled)))), "");
}

TEST(FlowchartGeometry, UnconnectedSubgraphsStillStepDownAsAStaircase) {
  testing::Drawing drawing =
      testing::read_drawing(render_diagram("flowchart TD\nsubgraph S1\nA\nend\nsubgraph S2\nB\nend\n"));
  const testing::Rect& first = drawing.frames.at("S1");
  const testing::Rect& second = drawing.frames.at("S2");
  EXPECT_DOUBLE_EQ(second.top - first.bottom, 30.0);
  EXPECT_GT(second.left, first.left);
}

// A bold face sets capitals at about three quarters of the font size or
// more (wider than the regular face the other rows are measured in).
constexpr double kBoldCapitalWidth = 0.72;

TEST(DrawingGeometry, BoxesFitTheBoldNamesTheyHold) {
  struct Case {
    std::string name;
    std::string source;
    std::string group;  // the box's group class
    double font_size;   // of the bold name
    double padding;     // on each side of the name
  };
  const std::vector<std::string> names = {"DELIVERY_ADDRESS", "CUSTOMER", "ORDER_LINE_ITEM", "WAREHOUSE_MMW"};
  std::vector<Case> cases;
  for (const auto& name : names) {
    cases.push_back({name, "erDiagram\n  " + name + " ||--o{ X : has\n", "er-entity", 12, 10});
    cases.push_back({name, "erDiagram\n  " + name + " {\n    string id PK\n  }\n", "er-entity", 12, 10});
    cases.push_back({name, "classDiagram\n  class " + name + "\n", "class-node", 14, 10});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::string svg = render_diagram(c.source);
    std::smatch m;
    std::regex box("<g class=\"" + c.group + "\"[^>]*>\\s*<rect x=\"[^\"]*\" y=\"[^\"]*\" width=\"([^\"]*)\"");
    ASSERT_TRUE(std::regex_search(svg, m, box)) << svg;
    double needed = kBoldCapitalWidth * c.font_size * static_cast<double>(c.name.size()) + 2 * c.padding;
    EXPECT_GE(std::stod(m[1].str()), needed) << svg;
  }
}

}  // namespace
}  // namespace skedra
