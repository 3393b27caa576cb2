// What diagrams draw where, read back from whole renders: labels that the
// reader can see, frames that do not stack, colours that keep their
// arguments, names inside their boxes.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include <string>
#include <vector>

#include "skedra/render/edge_renderer.h"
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

// The width attribute of a rendered document.
double document_width(const std::string& svg) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(svg, match, std::regex(R"re(<svg[^>]* width="([0-9.]+)")re")));
  return match.empty() ? 0.0 : std::stod(match[1].str());
}

// Subgraphs whose two members hang off a chain's first and last layers,
// with labelled lines, two to six of them: once each frame grew with the
// span of its members' places (thousands of pixels round two nodes) and
// the chart many times as wide as the same chart without the subgraphs.
// A frame is as wide as a member and its padding. Spanning every layer,
// the frames stand side by side, neither over the chain nor over each
// other: the chart is no wider than without subgraphs by more than a
// column per frame (its width and gap, and the room of a line that runs
// on round it).
TEST(FlowchartGeometry, SubgraphsLinkedAcrossLayersAreAsWideAsTheirContent) {
  constexpr double kNodeWidth = 70.0;
  constexpr double kPadding = 20.0;
  constexpr double kGapBesideFrame = 30.0;
  constexpr double kLineRoom = 30.0;
  for (int groups : {2, 4, 6}) {
    std::string edges;
    for (int i = 0; i < 11; ++i) edges += "  c" + std::to_string(i) + " -->|step " + std::to_string(i) + "| c" +
                                          std::to_string(i + 1) + "\n";
    std::string frames;
    for (int g = 0; g < groups; ++g) {
      std::string id = std::to_string(g);
      frames += "  subgraph G" + id + "\n    x" + id + "\n    y" + id + "\n  end\n";
      edges += "  c" + std::to_string(g % 2) + " -->|in " + id + "| x" + id + "\n";
      edges += "  c" + std::to_string(10 + g % 2) + " -->|out " + id + "| y" + id + "\n";
      edges += "  x" + id + " -->|across " + id + "| y" + std::to_string((g + 1) % groups) + "\n";
    }
    SCOPED_TRACE(std::to_string(groups) + " subgraphs");
    std::string with = render_diagram("flowchart TD\n" + frames + edges);
    double without = document_width(render_diagram("flowchart TD\n" + edges));
    testing::Drawing drawing = testing::read_drawing(with);
    ASSERT_EQ(drawing.frames.size(), static_cast<std::size_t>(groups));
    for (const auto& [id, frame] : drawing.frames) {
      EXPECT_LE(frame.right - frame.left, kNodeWidth + 2 * kPadding + 1.0) << id;
    }
    EXPECT_LE(document_width(with), without + groups * (kNodeWidth + 2 * kPadding + kGapBesideFrame + kLineRoom));
  }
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

// The boxes a class, ER or state document draws, by id, and its lines with
// the ids they join and every coordinate pair of their path data (a curve's
// control points included, whose polygon holds the curve).
struct BoxDrawing {
  std::map<std::string, testing::Rect> boxes;
  struct Line {
    std::string source, target;
    std::vector<std::pair<double, double>> points;
  };
  std::vector<Line> lines;
};

BoxDrawing read_box_drawing(const std::string& svg) {
  static const std::regex box(
      R"re(<g class="(?:class-node|er-entity|state)" data-(?:node|entity|state)-id="([^"]*)">\s*<rect ([^>]*)>)re");
  static const std::regex line(
      R"re(<g class="(?:class-edge|er-relationship|edge)" data-edge-source="([^"]*)" data-edge-target="([^"]*)">\s*<path d="([^"]*)")re");
  BoxDrawing drawing;
  for (std::sregex_iterator m(svg.begin(), svg.end(), box), end; m != end; ++m) {
    drawing.boxes[(*m)[1]] = testing::shape_box("<rect " + (*m)[2].str());
  }
  for (std::sregex_iterator m(svg.begin(), svg.end(), line), end; m != end; ++m) {
    std::vector<double> v = testing::numbers_in((*m)[3]);
    BoxDrawing::Line drawn{(*m)[1], (*m)[2], {}};
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) drawn.points.push_back({v[i], v[i + 1]});
    drawing.lines.push_back(std::move(drawn));
  }
  return drawing;
}

// Whether the segment from a to b passes through the inside of the box.
bool crosses(std::pair<double, double> a, std::pair<double, double> b, const testing::Rect& box) {
  constexpr double kInset = 0.5;
  return segment_meets_box({a.first, a.second}, {b.first, b.second},
                           {box.left + kInset, box.top + kInset, box.right - box.left - 2 * kInset,
                            box.bottom - box.top - 2 * kInset});
}

TEST(DrawingGeometry, LinesGoRoundTheBoxesTheyDoNotJoin) {
  const std::vector<std::string> cases = {
      // Rings: the back edges pass the boxes between in their own channels.
      "classDiagram\n  R0 --> R1\n  R1 --> R2\n  R2 --> R3\n  R3 --> R1\n  R3 --> R0\n",
      "erDiagram\n  R0 ||--|| R1 : a\n  R1 ||--|| R2 : b\n  R2 ||--|| R3 : c\n  R3 ||--|| R1 : d\n  R3 ||--|| R0 : e\n",
      "stateDiagram-v2\n  R0 --> R1\n  R1 --> R2\n  R2 --> R3\n  R3 --> R1\n  R3 --> R0\n",
      "erDiagram\n  A ||--o{ B : x\n  B ||--o{ C : y\n  C ||--o{ A : z\n",
      // Loops beside the next layer and beside a neighbour.
      "classDiagram\n  Node --> Node : next\n  Node --> Other : owns\n",
      "classDiagram\n  Tree \"1\" o-- \"0..*\" Tree : children\n  Tree --> Leaf\n  Tree --> Branch\n",
      "erDiagram\n  EMPLOYEE ||--o{ EMPLOYEE : manages\n  EMPLOYEE ||--o{ TASK : does\n",
      "erDiagram\n  direction LR\n  NODE ||--o{ NODE : links\n  NODE ||--|| OTHER : has\n",
      "stateDiagram-v2\n  [*] --> Waiting\n  Waiting --> Waiting : poll\n  Waiting --> Served : answer\n",
      "stateDiagram-v2\n  direction LR\n  A --> A : again\n  A --> B\n  A --> C\n",
      "stateDiagram-v2\n  direction BT\n  A --> A : again\n  A --> B\n",
  };
  for (const auto& source : cases) {
    SCOPED_TRACE(source);
    std::string svg = render_diagram(source);
    BoxDrawing drawing = read_box_drawing(svg);
    ASSERT_FALSE(drawing.lines.empty()) << svg;
    for (const auto& line : drawing.lines) {
      for (std::size_t i = 1; i < line.points.size(); ++i) {
        for (const auto& [id, box] : drawing.boxes) {
          if (id == line.source || id == line.target) continue;
          EXPECT_FALSE(crosses(line.points[i - 1], line.points[i], box))
              << line.source << "->" << line.target << " through " << id << " " << testing::describe(box);
        }
      }
    }
  }
}

}  // namespace
}  // namespace skedra
