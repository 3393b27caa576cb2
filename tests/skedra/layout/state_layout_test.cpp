#include "skedra/layout/state_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "skedra/measure/text_measurer.h"
#include "skedra/parser/state_parser.h"

namespace skedra {
namespace {

constexpr double kTol = 1e-6;

StateDiagram parse(const std::string& body) { return parse_state_diagram("stateDiagram-v2\n" + body); }

LayoutResult lay_out(const std::string& body) {
  return layout_state_diagram(parse(body), TextMeasurer().measure_fn());
}

Point centre(const NodeLayout& box) { return {box.x + box.width / 2, box.y + box.height / 2}; }

const EdgeLayout& edge(const LayoutResult& result, const std::string& source, const std::string& target) {
  for (const auto& e : result.edges) {
    if (e.source == source && e.target == target) return e;
  }
  throw std::runtime_error("no edge " + source + " -> " + target);
}

// How far `p` lies from the outline of the box, 0 when on it.
double off_outline(Point p, double x, double y, double width, double height) {
  double dx = std::fabs(p.x - (x + width / 2)) - width / 2;
  double dy = std::fabs(p.y - (y + height / 2)) - height / 2;
  return std::fabs(std::max(dx, dy));
}

double off_box(Point p, const NodeLayout& b) { return off_outline(p, b.x, b.y, b.width, b.height); }
double off_group(Point p, const SubgraphLayout& b) { return off_outline(p, b.x, b.y, b.width, b.height); }

TEST(StateLayout, EmptyDiagram) {
  LayoutResult result = lay_out("");
  EXPECT_TRUE(result.nodes.empty());
  EXPECT_TRUE(result.edges.empty());
  EXPECT_EQ(result.width, 0);
  EXPECT_EQ(result.height, 0);
  EXPECT_FALSE(result.subgraphs.has_value());
}

TEST(StateLayout, StartAndEndShrinkToSmallCircles) {
  LayoutResult result = lay_out("[*] --> A\nA --> [*]");
  const NodeLayout& start = result.nodes.at("__start_0");
  const NodeLayout& end = result.nodes.at("__end_0");
  EXPECT_EQ(start.width, 20);
  EXPECT_EQ(start.height, 20);
  EXPECT_EQ(end.width, 20);
  // Centred where the engine put its larger circle: at the middle of the
  // widest node, the 70 px box of A.
  EXPECT_NEAR(centre(start).x, 35, kTol);
  EXPECT_NEAR(centre(end).x, 35, kTol);
  const auto& out = edge(result, "__start_0", "A").points;
  const auto& in = edge(result, "A", "__end_0").points;
  EXPECT_NEAR(std::hypot(out.front().x - centre(start).x, out.front().y - centre(start).y), 10, kTol);
  EXPECT_NEAR(std::hypot(in.back().x - centre(end).x, in.back().y - centre(end).y), 10, kTol);
}

TEST(StateLayout, BarsAndChoicesHaveFixedSizes) {
  LayoutResult result = lay_out(
      "state F <<fork>>\nstate \"A much longer label for the bar\" as J\nstate J <<join>>\n"
      "state C <<choice>>\nF --> A\nF --> B\nA --> J\nB --> J\nJ --> C\nC --> D : yes\nC --> E : no");
  for (const char* bar : {"F", "J"}) {
    EXPECT_EQ(result.nodes.at(bar).width, 80) << bar;
    EXPECT_EQ(result.nodes.at(bar).height, 8) << bar;
  }
  const NodeLayout& choice = result.nodes.at("C");
  EXPECT_EQ(choice.width, 30);
  EXPECT_EQ(choice.height, 30);
  // Edges end on the 30 x 30 square around the choice, not on a diamond.
  EXPECT_NEAR(off_box(edge(result, "J", "C").points.back(), choice), 0, kTol);
  EXPECT_NEAR(off_box(edge(result, "C", "D").points.front(), choice), 0, kTol);
  EXPECT_NEAR(off_box(edge(result, "F", "A").points.front(), result.nodes.at("F")), 0, kTol);
}

TEST(StateLayout, TransitionsIntoAndOutOfCompositesEndOnTheirBorder) {
  LayoutResult result = lay_out(
      "X --> C\nstate C {\n[*] --> A\nA --> B\nB --> [*]\n}\nC --> Y");
  ASSERT_TRUE(result.subgraphs.has_value());
  const SubgraphLayout& box = result.subgraphs->at("C");
  EXPECT_FALSE(result.nodes.contains("C"));
  // Carried by the start and end states inside, ended on C's box.
  const auto& in = edge(result, "X", "__start_C_0").points;
  EXPECT_NEAR(off_group(in.back(), box), 0, kTol);
  const auto& out = edge(result, "__end_C_0", "Y").points;
  EXPECT_NEAR(off_group(out.front(), box), 0, kTol);
  // Inside the composite the lines keep to the children.
  const auto& inner = edge(result, "__start_C_0", "A").points;
  EXPECT_NEAR(std::hypot(inner.front().x - centre(result.nodes.at("__start_C_0")).x,
                         inner.front().y - centre(result.nodes.at("__start_C_0")).y),
              10, kTol);
  EXPECT_NEAR(off_box(inner.back(), result.nodes.at("A")), 0, 1e-3);
}

TEST(StateLayout, EntryAndExitChildren) {
  struct Case {
    const char* body;
    const char* entry;
    const char* exit;
  } cases[] = {
      {"state C {\n[*] --> A\nA --> [*]\n}", "__start_C_0", "__end_C_0"},
      {"state C {\n[*] --> A\n[*] --> B\nA --> [*]\nB --> [*]\n}", "__fork_C", "__join_C"},
      {"state C {\nA --> B\nB --> A\n}", "A", "B"},
      {"state C {\nA --> B\n[*] --> A\n}", "__start_C_0", "B"},
      {"state C {\n[*] --> A\n}", "__start_C_0", "A"},
  };
  for (const auto& c : cases) {
    StateGraph graph = state_diagram_to_flowchart(parse(c.body));
    EXPECT_EQ(graph.composite_entry.at("C"), c.entry) << c.body;
    EXPECT_EQ(graph.composite_exit.at("C"), c.exit) << c.body;
  }
}

TEST(StateLayout, EmptyCompositeIsAPlainState) {
  StateGraph graph = state_diagram_to_flowchart(parse("state X {\n}\nX --> Y"));
  EXPECT_TRUE(graph.graph.subgraphs.empty());
  ASSERT_EQ(graph.graph.nodes.size(), 2u);
  EXPECT_EQ(graph.graph.nodes[0].shape, NodeShape::rounded);
}

TEST(StateLayout, NestedCompositesNestTheirBoxes) {
  LayoutResult result = lay_out(
      "X --> P\nstate P {\n  state Q {\n    [*] --> R\n    R --> [*]\n  }\n  Q --> S\n}\nP --> Z");
  const SubgraphLayout& p = result.subgraphs->at("P");
  const SubgraphLayout& q = result.subgraphs->at("Q");
  EXPECT_TRUE(p.x < q.x && p.y < q.y && q.x + q.width < p.x + p.width && q.y + q.height < p.y + p.height);
  const NodeLayout& r = result.nodes.at("R");
  EXPECT_TRUE(q.x < r.x && r.x + r.width < q.x + q.width);
  // X enters P through Q down to Q's start; the line ends on P's border.
  EXPECT_NEAR(off_group(edge(result, "X", "__start_Q_0").points.back(), p), 0, kTol);
  // Q --> S leaves from Q's border and stays inside P.
  EXPECT_NEAR(off_group(edge(result, "__end_Q_0", "S").points.front(), q), 0, kTol);
  EXPECT_NEAR(off_group(edge(result, "S", "Z").points.front(), p), 0, kTol);
}

// Every state box and composite box of the drawing, by id.
std::vector<std::pair<std::string, NodeLayout>> drawn_boxes(const LayoutResult& result) {
  std::vector<std::pair<std::string, NodeLayout>> boxes(result.nodes.begin(), result.nodes.end());
  if (result.subgraphs) {
    for (const auto& [id, box] : *result.subgraphs) boxes.push_back({id, {box.x, box.y, box.width, box.height}});
  }
  return boxes;
}

bool holds(const NodeLayout& outer, const NodeLayout& inner) {
  return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool apart(const NodeLayout& a, const NodeLayout& b) {
  return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
}

TEST(StateLayout, BoxesAreApartOrNestedAtEveryDepth) {
  const char* bodies[] = {
      // A state beside a composite one level down: the composite's title
      // band used to reach over it.
      "state First {\n  state Second {\n    second --> Third\n    state Third {\n      [*] --> inner\n"
      "      inner --> [*]\n    }\n  }\n}",
      "X --> P\nstate P {\n  a --> Q\n  state Q {\n    state R {\n      [*] --> r\n      r --> [*]\n    }\n"
      "    q --> R\n  }\n  Q --> b\n}\nP --> Z",
      // Siblings at the top and inside a composite, one with a long title.
      "A --> B\nA --> C\nstate B {\n  [*] --> b1\n}\nstate \"A composite with a much longer title\" as C {\n"
      "  c1 --> c2\n}\nB --> D\nC --> D",
      "state P {\n  x --> S1\n  x --> S2\n  x --> y\n  state S1 {\n    [*] --> s1\n  }\n  state S2 {\n"
      "    state S3 {\n      [*] --> s3\n    }\n  }\n}",
      // Transitions that jump between depths.
      "state A {\n  state B {\n    b1 --> b2\n  }\n  a1 --> a2\n}\nstate C {\n  c1\n}\nb1 --> c1\na2 --> C\nc1 --> b2",
  };
  for (const char* body : bodies) {
    // State diagrams run top to bottom; a caller's config may turn them.
    for (Direction direction : {Direction::TB, Direction::LR, Direction::BT, Direction::RL}) {
      const LayoutResult result = layout_state_diagram(parse(body), TextMeasurer().measure_fn(),
                                                       LayoutConfig{.direction = direction});
      const auto boxes = drawn_boxes(result);
      ASSERT_GT(boxes.size(), 3u) << body;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
          const auto& [a, box_a] = boxes[i];
          const auto& [b, box_b] = boxes[j];
          EXPECT_TRUE(apart(box_a, box_b) || holds(box_a, box_b) || holds(box_b, box_a))
              << a << " and " << b << " overlap in " << to_string(direction) << ":\n" << body;
        }
      }
    }
  }
}

// Whatever the nesting and however ids repeat across scopes, every edge
// joins two placed states, or is a composite's loop on its own frame, or
// joins a composite's frame and a box it holds.
TEST(StateLayout, OddTreesStillLayOut) {
  for (const char* body : {
           "A --> C\nstate C {\n  A --> B\n}",
           "state C {\n  state D {\n    state E {\n      x --> y\n    }\n  }\n}\nC --> C",
           "state C {\n  state C {\n    a --> b\n  }\n}\nZ --> C",
           "state P {\n  state Q {\n  }\n  Q --> R\n}\nP --> Q",
           "[*] --> C\nstate C {\n  state D {\n    [*] --> d\n  }\n}\nC --> [*]",
       }) {
    LayoutResult result;
    ASSERT_NO_THROW(result = lay_out(body)) << body;
    auto frame = [&](const std::string& id) { return result.subgraphs && result.subgraphs->contains(id); };
    for (const auto& e : result.edges) {
      if (e.source == e.target && frame(e.source)) continue;
      EXPECT_TRUE(result.nodes.contains(e.source) || frame(e.source)) << body << ": " << e.source;
      EXPECT_TRUE(result.nodes.contains(e.target) || frame(e.target)) << body << ": " << e.target;
      EXPECT_TRUE(result.nodes.contains(e.source) || result.nodes.contains(e.target) || e.source == e.target)
          << body << ": " << e.source << " -> " << e.target;
    }
  }
}

// A composite's transition to itself is a loop round its frame's corner,
// never an arrow from its exit state to its entry state.
TEST(StateLayout, CompositeLoopGoesRoundItsFrame) {
  for (const char* body : {"state P {\n  A --> B\n}\nP --> P : loop", "state P {\n  A\n}\nP --> P : loop"}) {
    LayoutResult result = lay_out(body);
    ASSERT_TRUE(result.subgraphs) << body;
    const SubgraphLayout& frame = *result.subgraphs->find("P");
    const EdgeLayout* loop = nullptr;
    for (const auto& e : result.edges) {
      EXPECT_FALSE(e.source == "B" && e.target == "A") << body << ": an arrow B -> A was never written";
      if (e.source == "P" && e.target == "P") loop = &e;
    }
    ASSERT_NE(loop, nullptr) << body;
    // Both ends on the frame, the rest outside it.
    auto on_frame = [&](Point p) {
      return std::abs(p.y - frame.y) < 0.01 || std::abs(p.x - frame.x - frame.width) < 0.01;
    };
    EXPECT_TRUE(on_frame(loop->points.front())) << body;
    EXPECT_TRUE(on_frame(loop->points.back())) << body;
    for (std::size_t i = 1; i + 1 < loop->points.size(); ++i) {
      Point p = loop->points[i];
      EXPECT_TRUE(p.x >= frame.x + frame.width - 0.01 || p.y <= frame.y + 0.01) << body;
    }
  }
}

// A composite's transitions out (in) are carried by its exit (entry)
// state and start (end) on its frame; the carrying state's own transitions
// start (end) on the state, not on the frame.
TEST(StateLayout, TransitionsOfTheStateCarryingACompositesLinesKeepTheirEndOnIt) {
  LayoutResult result = lay_out("state C {\n  A --> B\n}\nB --> X : own\nC --> Y : whole\nW --> A : own in\nV --> C : whole in");
  ASSERT_TRUE(result.subgraphs);
  const SubgraphLayout& frame = *result.subgraphs->find("C");
  auto on_frame = [&](Point p) {
    return std::abs(p.x - frame.x) < 0.01 || std::abs(p.x - frame.x - frame.width) < 0.01 ||
           std::abs(p.y - frame.y) < 0.01 || std::abs(p.y - frame.y - frame.height) < 0.01;
  };
  auto on_box = [&](const std::string& id, Point p) {
    const NodeLayout& box = result.nodes.at(id);
    return p.x >= box.x - 0.01 && p.x <= box.x + box.width + 0.01 && p.y >= box.y - 0.01 &&
           p.y <= box.y + box.height + 0.01;
  };
  for (const auto& e : result.edges) {
    if (e.source == "B" && e.target == "X") {
      EXPECT_TRUE(on_box("B", e.points.front()));
    }
    if (e.source == "B" && e.target == "Y") {
      EXPECT_TRUE(on_frame(e.points.front()));
    }
    if (e.source == "W" && e.target == "A") {
      EXPECT_TRUE(on_box("A", e.points.back()));
    }
    if (e.source == "V" && e.target == "A") {
      EXPECT_TRUE(on_frame(e.points.back()));
    }
  }
}

// A transition between a composite and a state inside it neither enters
// nor leaves the composite: it is a line between the state and the frame,
// never an arrow between the states that carry the composite's other
// transitions (nor a loop on one of them).
TEST(StateLayout, TransitionsBetweenACompositeAndWhatItHoldsEndOnItsFrame) {
  struct Case {
    const char* body;
    const char* source;
    const char* target;
  } cases[] = {
      {"state P {\n  A --> B\n}\nP --> A : in", "P", "A"},
      {"state P {\n  A --> B\n}\nB --> P : out", "B", "P"},
      {"state P {\n  A --> B\n}\nP --> B : to last", "P", "B"},
      {"state P {\n  A\n}\nA --> P", "A", "P"},
      {"state P {\n  state Q {\n    x --> y\n  }\n}\nQ --> P : up", "Q", "P"},
  };
  for (const auto& c : cases) {
    LayoutResult result = lay_out(c.body);
    ASSERT_TRUE(result.subgraphs) << c.body;
    const SubgraphLayout& frame = *result.subgraphs->find("P");
    const EdgeLayout* line = nullptr;
    for (const auto& e : result.edges) {
      if (e.source == c.source && e.target == c.target) line = &e;
      EXPECT_FALSE(e.source == "B" && e.target == "A") << c.body;
      EXPECT_FALSE(e.source == "A" && e.target == "A") << c.body;
      EXPECT_FALSE(e.source == "B" && e.target == "B") << c.body;
    }
    ASSERT_NE(line, nullptr) << c.body;
    ASSERT_EQ(line->points.size(), 2u) << c.body;
    Point on_frame = std::string(c.source) == "P" ? line->points.front() : line->points.back();
    bool on_side = std::abs(on_frame.x - frame.x) < 0.01 || std::abs(on_frame.x - frame.x - frame.width) < 0.01 ||
                   std::abs(on_frame.y - frame.y - frame.height) < 0.01;
    EXPECT_TRUE(on_side) << c.body << ": ends at " << on_frame.x << "," << on_frame.y;
    // Nothing else is drawn for the unseen room the line was given.
    for (const auto& [id, box] : result.nodes) EXPECT_EQ(id.rfind("__frame_link", 0), std::string::npos) << c.body;
  }
}

}  // namespace
}  // namespace skedra
