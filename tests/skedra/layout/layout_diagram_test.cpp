/*
 * Checks layout_diagram end to end, together with the sizing, edge and component helpers it uses.
 * Expected numbers come from TextMeasurer, where a one-letter label gives a 70 by 42 rectangle.
 * Whole layouts cover every direction, components side by side, repeated edges and loops, cycles
 * routed through dummies, subgraph boxes with their padding, and proxies for edges that end on a
 * subgraph. Helpers build diagrams from id lists and compare boxes and route points within kTol.
 */
#include "skedra/layout/layout_diagram.h"

#include <gtest/gtest.h>

#include "skedra/measure/text_measurer.h"

namespace skedra {
namespace {

// Every floating comparison in this file allows this much error.
constexpr double kTol = 1e-6;

// All expected sizes depend on TextMeasurer's widths; each call builds a new measurer.
MeasureFn measure() { return TextMeasurer().measure_fn(); }

// Each node's label is its own id, so sizes follow from the id's text.
Diagram diagram_of(std::vector<std::string> nodes, std::vector<std::pair<std::string, std::string>> edges,
                   Direction direction = Direction::TB) {
  Diagram d;
  d.direction = direction;
  for (auto& id : nodes) d.nodes.push_back(Node{.id = id, .label = id});
  for (auto& [s, t] : edges) d.edges.push_back(Edge{.source = s, .target = t});
  return d;
}

// The default 70 by 42 is the rectangle size for a one-letter label.
void expect_box(const LayoutResult& result, const std::string& id, double x, double y, double w = 70,
                double h = 42) {
  const NodeLayout* box = result.nodes.find(id);
  // ASSERT_NE returns from this helper only, so the dereferences below never see a null box.
  ASSERT_NE(box, nullptr) << id;
  EXPECT_NEAR(box->x, x, kTol) << id;
  EXPECT_NEAR(box->y, y, kTol) << id;
  EXPECT_NEAR(box->width, w, kTol) << id;
  EXPECT_NEAR(box->height, h, kTol) << id;
}

void expect_points(const EdgeLayout& edge, const std::vector<Point>& expected) {
  // Checking the count first keeps the index loop below inside both vectors.
  ASSERT_EQ(edge.points.size(), expected.size()) << edge.source << "->" << edge.target;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(edge.points[i].x, expected[i].x, kTol) << edge.source << "->" << edge.target << " #" << i;
    EXPECT_NEAR(edge.points[i].y, expected[i].y, kTol) << edge.source << "->" << edge.target << " #" << i;
  }
}

TEST(NodeSize, PerShapeWithTheTextMeasurer) {
  struct Case {
    NodeShape shape;
    double w, h;
  } cases[] = {
      {NodeShape::rect, 70, 42},
      {NodeShape::rounded, 70, 42},
      {NodeShape::subroutine, 70, 42},
      {NodeShape::circle, 40.3704739388, 40.3704739388},  // sqrt(9.6^2 + 22.4^2) + 16
      {NodeShape::double_circle, 50.3704739388, 50.3704739388},
      {NodeShape::diamond, 70, 60.8},
      {NodeShape::cylinder, 70, 78.4},
      {NodeShape::hexagon, 70, 42},
      {NodeShape::parallelogram, 70, 42},
      {NodeShape::trapezoid_alt, 70, 42},
      {NodeShape::stadium, 70, 42},
      {NodeShape::asymmetric, 70, 42},
  };
  for (const auto& c : cases) {
    auto size = node_size("A", c.shape, measure());
    EXPECT_NEAR(size.width, c.w, 1e-6) << to_string(c.shape);
    EXPECT_NEAR(size.height, c.h, 1e-6) << to_string(c.shape);
  }
  // A wider label: "Hello world" is 104 wide at 16 px.
  double tw = line_width("Hello world", 16);
  struct Wide {
    NodeShape shape;
    double w;
  } wide[] = {{NodeShape::rect, tw + 32},        {NodeShape::diamond, 2 * tw + 32},
              {NodeShape::hexagon, 2 * tw + 32}, {NodeShape::parallelogram, tw / 0.8 + 32},
              {NodeShape::stadium, tw + 52},     {NodeShape::asymmetric, tw + 52}};
  for (const auto& c : wide) {
    EXPECT_NEAR(node_size("Hello world", c.shape, measure()).width, c.w, kTol) << to_string(c.shape);
  }
}

TEST(NodeSize, LongLabelsWrapWithoutCallingTheMeasureFunction) {
  std::string label = "alpha beta gamma delta epsilon zeta eta theta iota kappa";
  // The label must exceed 200 wide, the wrap width used below, for wrapping to happen.
  ASSERT_GT(line_width(label, 16), 200);
  int calls = 0;
  MeasureFn counting = [&](const std::string& text, double size) {
    ++calls;
    return TextMeasurer().measure(text, size);
  };
  // Wrapped labels are sized from line_width alone, so the counting function must stay at zero
  // calls.
  auto wrapped = node_size(label, NodeShape::rect, counting);
  EXPECT_EQ(calls, 0);
  auto lines = wrap_line(label, 16, 200);
  double widest = 0;
  for (const auto& line : lines) widest = std::max(widest, line_width(line, 16));
  EXPECT_NEAR(wrapped.width, widest + 32, kTol);
  // Each wrapped line adds 22.4, and 16 is added once for padding.
  EXPECT_NEAR(wrapped.height, 22.4 * lines.size() + 16, kTol);
  // Any line break form hands the label to the measure function instead.
  for (const char* brk : {"<br/>", "<br>", "<br />"}) {
    calls = 0;
    // Each break form must send the whole label through the measure function exactly once.
    node_size(label + brk + "x", NodeShape::rect, counting);
    EXPECT_EQ(calls, 1) << brk;
  }
}

TEST(PreprocessEdges, RepeatsDroppedLoopsKept) {
  // A repeated A->B is dropped, B->A stays as its own edge, and both A->A loops are kept apart
  // from ordinary edges.
  auto out = preprocess_edges({{"A", "B"}, {"A", "B"}, {"B", "A"}, {"A", "A"}, {"A", "A"}});
  // Surviving edges keep their input positions, so B->A is index 2, not 1.
  EXPECT_EQ(out.edges, (EdgeList{{"A", "B", 0}, {"B", "A", 2}}));
  EXPECT_EQ(out.loops, (EdgeList{{"A", "A", 3}, {"A", "A", 4}}));
}

TEST(FindComponents, OrderedByFirstVertex) {
  // Components are listed by their earliest vertex in input order, members in input order too, so
  // A comes before D even though the edge is D->A.
  auto components = find_components({"A", "B", "C", "D", "E"}, {{"D", "A", 0}, {"C", "E", 1}});
  EXPECT_EQ(components, (std::vector<std::vector<std::string>>{{"A", "D"}, {"B"}, {"C", "E"}}));
}

TEST(LayoutDiagram, EmptyDiagram) {
  // A subgraph with no nodes still yields an empty result whose subgraphs are unset, unlike the
  // single-node case below where they are set but empty.
  Diagram d;
  d.subgraphs = {Subgraph{.id = "S"}};
  auto result = layout_diagram(d, measure());
  EXPECT_TRUE(result.nodes.empty());
  EXPECT_TRUE(result.edges.empty());
  EXPECT_EQ(result.width, 0);
  EXPECT_EQ(result.height, 0);
  EXPECT_FALSE(result.subgraphs.has_value());
}

TEST(LayoutDiagram, SingleNode) {
  auto result = layout_diagram(diagram_of({"A"}, {}), measure());
  expect_box(result, "A", 0, 0);
  EXPECT_NEAR(result.width, 70, kTol);
  EXPECT_NEAR(result.height, 42, kTol);
  EXPECT_TRUE(result.edges.empty());
  ASSERT_TRUE(result.subgraphs.has_value());
  EXPECT_TRUE(result.subgraphs->empty());
}

TEST(LayoutDiagram, TwoNodesInEveryDirection) {
  struct Case {
    Direction direction;
    Point a, b, from, to;
    double width, height;
  } cases[] = {
      {Direction::TB, {0, 0}, {0, 82}, {35, 42}, {35, 82}, 70, 124},
      {Direction::TD, {0, 0}, {0, 82}, {35, 42}, {35, 82}, 70, 124},
      {Direction::LR, {0, 0}, {110, 0}, {70, 21}, {110, 21}, 180, 42},
      {Direction::BT, {0, 82}, {0, 0}, {35, 82}, {35, 42}, 70, 124},
      {Direction::RL, {110, 0}, {0, 0}, {110, 21}, {70, 21}, 180, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(to_string(c.direction)));
    auto result = layout_diagram(diagram_of({"A", "B"}, {{"A", "B"}}, c.direction), measure());
    expect_box(result, "A", c.a.x, c.a.y);
    expect_box(result, "B", c.b.x, c.b.y);
    ASSERT_EQ(result.edges.size(), 1u);
    expect_points(result.edges[0], {c.from, c.to});
    EXPECT_NEAR(result.width, c.width, kTol);
    EXPECT_NEAR(result.height, c.height, kTol);
  }
}

TEST(LayoutDiagram, ComponentsSideBySideCentredOnTheTallest) {
  auto tb = layout_diagram(diagram_of({"A", "B", "C"}, {{"A", "B"}}), measure());
  // C sits 30 right of the first component (70 + 30) and is centred on its 124 height: (124 - 42)
  // / 2 = 41.
  expect_box(tb, "C", 100, 41);
  EXPECT_NEAR(tb.width, 170, kTol);
  EXPECT_NEAR(tb.height, 124, kTol);

  auto lr = layout_diagram(diagram_of({"A", "B", "C"}, {{"A", "B"}}, Direction::LR), measure());
  expect_box(lr, "A", 0, 0);
  expect_box(lr, "B", 110, 0);
  // In LR the components stack vertically and C is centred across the 180 width: (180 - 70) / 2 =
  // 55.
  expect_box(lr, "C", 55, 100);
  EXPECT_NEAR(lr.width, 180, kTol);
  EXPECT_NEAR(lr.height, 142, kTol);
}

TEST(LayoutDiagram, ExplicitConfigWinsOverTheDiagramDirection) {
  // Passing LayoutConfig{} overrides the diagram's LR, so B lands below A as in TB.
  auto result = layout_diagram(diagram_of({"A", "B"}, {{"A", "B"}}, Direction::LR), measure(), LayoutConfig{});
  expect_box(result, "B", 0, 82);
}

TEST(LayoutDiagram, RepeatedEdgesMergeLoopsDoNot) {
  auto repeated = layout_diagram(diagram_of({"A", "B"}, {{"A", "B"}, {"A", "B"}}), measure());
  EXPECT_EQ(repeated.edges.size(), 1u);
  auto both_ways = layout_diagram(diagram_of({"A", "B"}, {{"A", "B"}, {"B", "A"}}), measure());
  ASSERT_EQ(both_ways.edges.size(), 2u);
  EXPECT_EQ(both_ways.edges[1].source, "B");
  EXPECT_EQ(both_ways.edges[1].target, "A");
  auto loops = layout_diagram(diagram_of({"A"}, {{"A", "A"}, {"A", "A"}}), measure());
  ASSERT_EQ(loops.edges.size(), 2u);
  // Each loop is drawn as its own 13-point route.
  EXPECT_EQ(loops.edges[0].points.size(), 13u);
}

TEST(LayoutDiagram, ThreeCycleRunsItsBackEdgeThroughOneDummy) {
  auto result = layout_diagram(diagram_of({"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}}), measure());
  // The back edge C->A goes through a dummy right of the nodes, at x 100.5, the full width; its
  // bend at y 103 is the middle of layer 1 (82 + 21). It leaves C's top and enters A's bottom.
  expect_box(result, "A", 15.5, 0);
  expect_box(result, "B", 15.5, 82);
  expect_box(result, "C", 15.5, 164);
  ASSERT_EQ(result.edges.size(), 3u);
  expect_points(result.edges[0], {{50.5, 42}, {50.5, 82}});
  expect_points(result.edges[1], {{50.5, 124}, {50.5, 164}});
  expect_points(result.edges[2], {{63.30487804878049, 164}, {100.5, 103}, {63.30487804878049, 42}});
  EXPECT_NEAR(result.width, 100.5, kTol);
  EXPECT_NEAR(result.height, 206, kTol);
}

TEST(LayoutDiagram, LoopMakesTheResultTaller) {
  auto result = layout_diagram(diagram_of({"A"}, {{"A", "A"}}), measure());
  // The loop leaves A's bottom a quarter in (17.5), runs down the left side, under the box to y
  // 119.7 and back up the right side to three quarters in (52.5).
  EXPECT_NEAR(result.height, 119.7, kTol);
  expect_points(result.edges[0],
                {{17.5, 42}, {3.5, 49.77}, {0, 65.31}, {0, 80.85}, {0, 96.39}, {29.75, 119.7},
                 {35, 119.7}, {40.25, 119.7}, {70, 96.39}, {70, 80.85}, {70, 65.31},
                 {66.5, 49.77}, {52.5, 42}});
}

TEST(LayoutDiagram, ShapedNodesAreSizedByShape) {
  Diagram d;
  d.nodes = {Node{.id = "A", .label = "A", .shape = NodeShape::circle}};
  auto result = layout_diagram(d, measure());
  // The full layout uses the same circle size as node_size gives on its own.
  EXPECT_NEAR(result.nodes.at("A").width, 40.3704739388, 1e-6);
}

TEST(LayoutDiagram, SubgraphBoxAroundItsOnlyNode) {
  Diagram d = diagram_of({"A"}, {});
  d.subgraphs = {Subgraph{.id = "S", .node_ids = {"A"}}};
  auto result = layout_diagram(d, measure());
  // The node sits 20 in from the box's sides and 44 below its top, with 20 below it: width 70 + 40
  // = 110, height 44 + 42 + 20 = 106.
  expect_box(result, "A", 20, 44);
  const auto& box = result.subgraphs->at("S");
  EXPECT_NEAR(box.x, 0, kTol);
  EXPECT_NEAR(box.y, 0, kTol);
  EXPECT_NEAR(box.width, 110, kTol);
  EXPECT_NEAR(box.height, 106, kTol);
  EXPECT_NEAR(result.width, 110, kTol);
  EXPECT_NEAR(result.height, 106, kTol);
}

TEST(LayoutDiagram, NestedSubgraphBoxes) {
  Diagram d = diagram_of({"A"}, {});
  d.subgraphs = {Subgraph{.id = "S", .subgraphs = {Subgraph{.id = "T", .node_ids = {"A"}}}}};
  auto result = layout_diagram(d, measure());
  const auto& t = result.subgraphs->at("T");
  const auto& s = result.subgraphs->at("S");
  EXPECT_NEAR(t.width, 110, kTol);
  EXPECT_NEAR(t.height, 106, kTol);
  // S pads T as T pads A: 110 + 40 = 150 and 106 + 44 + 20 = 170.
  EXPECT_NEAR(s.width, 150, kTol);
  EXPECT_NEAR(s.height, 170, kTol);
  EXPECT_NEAR(t.x - s.x, 20, kTol);
  EXPECT_NEAR(t.y - s.y, 44, kTol);
  EXPECT_NEAR(s.y + s.height - (t.y + t.height), 20, kTol);
}

TEST(LayoutDiagram, SiblingSubgraphsSeparateInBothDirections) {
  Diagram d = diagram_of({"A", "B"}, {});
  d.subgraphs = {Subgraph{.id = "S1", .node_ids = {"A"}}, Subgraph{.id = "S2", .node_ids = {"B"}}};
  auto tb = layout_diagram(d, measure());
  const auto& s1 = tb.subgraphs->at("S1");
  const auto& s2 = tb.subgraphs->at("S2");
  // In TB, sibling boxes are 30 apart vertically and S2 also lies to the right.
  EXPECT_NEAR(s2.y - (s1.y + s1.height), 30, kTol);
  EXPECT_GT(s2.x, s1.x);

  d.direction = Direction::LR;
  auto lr = layout_diagram(d, measure());
  const auto& l1 = lr.subgraphs->at("S1");
  const auto& l2 = lr.subgraphs->at("S2");
  EXPECT_NEAR(l1.x, 0, kTol);
  EXPECT_NEAR(l1.x + l1.width, 110, kTol);
  // In LR the boxes lie side by side with 30 between them (140 - 110) and share a vertical centre.
  EXPECT_NEAR(l2.x, 140, kTol);
  EXPECT_NEAR(l2.x + l2.width, 250, kTol);
  EXPECT_NEAR(l1.y + l1.height / 2, l2.y + l2.height / 2, kTol);
}

TEST(LayoutDiagram, SubgraphWithItsOwnDirection) {
  Diagram d = diagram_of({"A", "B"}, {{"A", "B"}});
  d.subgraphs = {Subgraph{.id = "S", .direction = Direction::LR, .node_ids = {"A", "B"}}};
  auto result = layout_diagram(d, measure());
  const auto& a = result.nodes.at("A");
  const auto& b = result.nodes.at("B");
  EXPECT_NEAR(a.y, b.y, kTol);
  // The subgraph's own LR puts B beside A with a 12 gap (82 - 70) instead of the 40 gap seen
  // between layers.
  EXPECT_NEAR(b.x - a.x, 82, kTol);
  EXPECT_NEAR(b.x - (a.x + a.width), 12, kTol);
}

TEST(LayoutDiagram, EdgeToASubgraphEndsOnItsBox) {
  Diagram d = diagram_of({"A", "B"}, {{"B", "S"}});
  d.subgraphs = {Subgraph{.id = "S", .node_ids = {"A"}}};
  auto result = layout_diagram(d, measure());
  ASSERT_TRUE(result.nodes.contains("S"));  // the proxy keeps a box
  const auto& box = result.subgraphs->at("S");
  ASSERT_EQ(result.edges.size(), 1u);
  const Point& end = result.edges[0].points.back();
  // Only the end's distance to each of the four border lines is checked, not whether it lies
  // within that side's span.
  bool on_border = std::abs(end.x - box.x) < kTol || std::abs(end.x - box.x - box.width) < kTol ||
                   std::abs(end.y - box.y) < kTol || std::abs(end.y - box.y - box.height) < kTol;
  EXPECT_TRUE(on_border) << end.x << "," << end.y;
}

TEST(LayoutDiagram, EdgeToAnEmptySubgraphEndsAtTheProxy) {
  Diagram d = diagram_of({"B"}, {{"B", "S"}});
  d.subgraphs = {Subgraph{.id = "S"}};
  auto result = layout_diagram(d, measure());
  ASSERT_TRUE(result.nodes.contains("S"));
  // An empty subgraph has a proxy node but no box, so the edge ends at the proxy's top.
  EXPECT_FALSE(result.subgraphs->contains("S"));
  const auto& proxy = result.nodes.at("S");
  EXPECT_NEAR(result.edges[0].points.back().y, proxy.y, kTol);
}

TEST(LayoutDiagram, EdgeFromASubgraphToItsOwnMemberMovesTheMemberBelow) {
  Diagram d = diagram_of({"A"}, {{"S", "A"}});
  d.subgraphs = {Subgraph{.id = "S", .node_ids = {"A"}}};
  auto result = layout_diagram(d, measure());
  const auto& proxy = result.nodes.at("S");
  const auto& a = result.nodes.at("A");
  // A member targeted from its own subgraph is pushed 30 below the proxy, while the box still
  // encloses it.
  EXPECT_NEAR(a.y, proxy.y + proxy.height + 30, kTol);
  const auto& box = result.subgraphs->at("S");
  EXPECT_LE(box.y, a.y);
  EXPECT_GE(box.y + box.height, a.y + a.height);
}

TEST(LayoutDiagram, UnknownEdgeEndIsRejected) {
  Diagram d = diagram_of({"A"}, {{"A", "nowhere"}});
  EXPECT_THROW(layout_diagram(d, measure()), std::invalid_argument);
}

TEST(LayoutDiagram, EveryCoordinateIsAtLeastZeroAndTheSameEveryRun) {
  // Mixes RL, a cycle, a loop and a TB subgraph to check non-negative coordinates and identical
  // results across runs.
  Diagram d = diagram_of({"A", "B", "C", "D"}, {{"A", "B"}, {"B", "C"}, {"C", "A"}, {"D", "D"}, {"C", "D"}},
                         Direction::RL);
  d.subgraphs = {Subgraph{.id = "S", .direction = Direction::TB, .node_ids = {"B", "C"}}};
  auto first = layout_diagram(d, measure());
  EXPECT_EQ(first, layout_diagram(d, measure()));
  for (const auto& [id, box] : first.nodes) {
    EXPECT_GE(box.x, -kTol) << id;
    EXPECT_GE(box.y, -kTol) << id;
  }
  for (const auto& edge : first.edges) {
    for (const auto& p : edge.points) {
      EXPECT_GE(p.x, -kTol);
      EXPECT_GE(p.y, -kTol);
    }
  }
}

// Relations repeated between two boxes are drawn as lines of their own,
// bowed apart across their common route: where that route passes a layer,
// it keeps room beside the layer's boxes for the further lines.
TEST(LayoutDiagram, RepeatedRelationsKeepRoomForTheirLinesInTheLayersTheyPass) {
  Diagram d = diagram_of({"A", "B", "C"}, {{"A", "B"}, {"B", "C"}, {"A", "C"}, {"C", "A"}, {"A", "C"}});
  // Lays the diagram out with the given room and returns the horizontal distance from the first
  // A–C route point lying inside B's vertical span to B's nearer side; -1 means no such point.
  auto gap_beside_b = [&](double room) {
    LayoutConfig config;
    config.pair_line_room = room;
    LayoutResult result = layout_diagram(d, measure(), config);
    const NodeLayout& b = *result.nodes.find("B");
    for (const auto& edge : result.edges) {
      // Comparing sorted pairs accepts A–C lines in either direction.
      if (std::minmax(edge.source, edge.target) != std::minmax(std::string("A"), std::string("C"))) continue;
      for (const Point& p : edge.points) {
        if (p.y > b.y && p.y < b.y + b.height) return std::min(std::abs(p.x - b.x), std::abs(p.x - b.x - b.width));
      }
    }
    return -1.0;
  };
  double without = gap_beside_b(0.0);
  double with = gap_beside_b(32.0);
  // Without extra room a route must still pass beside B, so the baseline gap is positive.
  ASSERT_GT(without, 0.0);
  // Three relations: two further lines, half of their room on each side.
  EXPECT_GE(with, without + 32.0 - kTol) << without << " " << with;
}

}  // namespace
}  // namespace skedra
