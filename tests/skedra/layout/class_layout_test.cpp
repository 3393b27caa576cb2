#include "skedra/layout/class_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "skedra/layout/box_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/parser/class_parser.h"

namespace skedra {
namespace {

constexpr double kTol = 1e-6;

LayoutResult lay_out(const std::string& body) {
  return layout_class_diagram(parse_class_diagram("classDiagram\n" + body),
                              TextMeasurer().measure_fn());
}

bool overlap(const NodeLayout& a, const NodeLayout& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(ClassLayout, BoxSizes) {
  struct Case {
    const char* body;
    double width;
    double height;
  } cases[] = {
      {"class Shape", 100, 70},
      {"class AbstractForm", bold_line_width("AbstractForm", 14) + 20, 70},  // the name is drawn bold
      {"class Color { <<enumeration>> }", 140, 86},
      {"class P { +x int; +y int; +z int }", 100, 110},
      {"class P { +x int; +run() void }", 8 * 11 + 20, 70},
      {"class P { -veryLongFieldName: String }", 8 * 26 + 20, 70},
      {"class Ünïcödé", 100, 70},
      {"class P { +a(); +b(); +c(); +d int }", 100, 30 + 20 + 60},
  };
  for (const auto& c : cases) {
    ClassDiagram diagram = parse_class_diagram(std::string("classDiagram\n") + c.body);
    TextSize size = measure_class_box(diagram.classes.at(0));
    EXPECT_EQ(size.width, c.width) << c.body;
    EXPECT_EQ(size.height, c.height) << c.body;
  }
}

TEST(ClassLayout, MemberDisplayTexts) {
  EXPECT_EQ(class_member_display({"run", "void", Visibility::PUBLIC, true}), "+run() void");
  EXPECT_EQ(class_member_display({"stop", "", Visibility::PROTECTED, true}), "#stop()");
  EXPECT_EQ(class_member_display({"age", "int", Visibility::PRIVATE, false}), "-age: int");
  EXPECT_EQ(class_member_display({"id", "", Visibility::PACKAGE, false}), "~id");
}

TEST(ClassLayout, ParentsAboveAndWholesBelow) {
  struct Case {
    const char* body;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"A <|-- B", "A", "B"}, {"B --|> A", "A", "B"}, {"A <|.. B", "A", "B"},
      {"A --> B", "A", "B"},  {"A *-- B", "B", "A"},  {"A o-- B", "B", "A"},
  };
  for (const auto& c : cases) {
    LayoutResult result = lay_out(c.body);
    EXPECT_LT(result.nodes.at(c.upper).y, result.nodes.at(c.lower).y) << c.body;
    ASSERT_EQ(result.edges.size(), 1u);
    EXPECT_EQ(result.edges[0].source, c.upper) << c.body;
  }
}

TEST(ClassLayout, LinesEndOnSideMidpoints) {
  LayoutResult result = lay_out("class A { +x int; +y int; +z int }\nA --> B");
  const NodeLayout& a = result.nodes.at("A");
  const NodeLayout& b = result.nodes.at("B");
  EXPECT_EQ(a.height, 110);
  ASSERT_EQ(result.edges.size(), 1u);
  const auto& points = result.edges[0].points;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].x, a.x + a.width / 2, kTol);
  EXPECT_NEAR(points[0].y, a.y + a.height, kTol);
  EXPECT_NEAR(points[1].x, b.x + b.width / 2, kTol);
  EXPECT_NEAR(points[1].y, b.y, kTol);
}

TEST(ClassLayout, SharedRoutesAndSelfLoops) {
  LayoutResult shared = lay_out("A <|-- B\nA --> B\nB --> A");
  ASSERT_EQ(shared.edges.size(), 2u);
  EXPECT_EQ(shared.edges[0].source, "A");
  EXPECT_EQ(shared.edges[1].source, "B");

  // A loop goes round the top-right corner, clear of the next layer and of
  // the side middles: out of the top side 16 from the corner, 18 out, back
  // into the right side 16 below the corner.
  LayoutResult loop = lay_out("A --> A\nA --> B");
  ASSERT_EQ(loop.edges.size(), 2u);
  const NodeLayout& a = loop.nodes.at("A");
  double right = a.x + a.width;
  std::vector<Point> round_the_corner{
      {right - 16, a.y}, {right - 16, a.y - 18}, {right + 18, a.y - 18}, {right + 18, a.y + 16}, {right, a.y + 16}};
  auto self = std::find_if(loop.edges.begin(), loop.edges.end(), [](const EdgeLayout& e) { return e.source == e.target; });
  ASSERT_NE(self, loop.edges.end());
  EXPECT_EQ(self->points, round_the_corner);
}

TEST(ClassLayout, EmptyDiagram) {
  LayoutResult result = lay_out("");
  EXPECT_TRUE(result.nodes.empty());
  EXPECT_TRUE(result.edges.empty());
  EXPECT_EQ(result.width, 0);
  EXPECT_EQ(result.height, 0);
}

// The engine sizes a label wider than 200 px itself; a class box must still
// get a slot of its own size.
TEST(ClassLayout, LongNamesGetSlotsTheirSize) {
  LayoutResult result = lay_out(
      "Root <|-- AVeryLongClassNameForTheFactory\nRoot <|-- AnotherQuiteLongClassNameHere\n"
      "Root <|-- Short\nclass AVeryLongClassNameForTheFactory { +build(spec: Spec) ProductInstance }");
  ASSERT_EQ(result.nodes.size(), 4u);
  const NodeLayout& long_box = result.nodes.at("AVeryLongClassNameForTheFactory");
  EXPECT_EQ(long_box.width, bold_line_width("AVeryLongClassNameForTheFactory", 14) + 20);
  std::vector<NodeLayout> boxes;
  for (const auto& [id, box] : result.nodes) boxes.push_back(box);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_GE(boxes[i].x, 0);
    EXPECT_LE(boxes[i].x + boxes[i].width, result.width + kTol);
    for (std::size_t j = i + 1; j < boxes.size(); ++j) EXPECT_FALSE(overlap(boxes[i], boxes[j])) << i << j;
  }
}

// Five relations leave the bottom of A, three with a multiplicity at A:
// the side gives every two ends the widest text's width and its margin,
// beside the corners' margins; a box whose side holds no text, or texts
// enough apart, keeps its size.
TEST(ClassLayout, BoxesWidenForTheMultiplicitiesAtTheirSides) {
  std::string pairs = "A \"0..1\" --> B : one\nA \"1..*\" --> B : two\nA --> B : three\nA \"0..1\" --> C : four\n"
                      "A --> C : five\nB \"1\" --> D\n";
  LayoutResult crowded = lay_out(pairs);
  double text = line_width("0..1", 12.0);
  EXPECT_GE(crowded.nodes.at("A").width, 4 * (text + kTextBetweenEnds) + 2 * kFreeCornerMargin);
  EXPECT_EQ(crowded.nodes.at("B").width, kClassMinBoxWidth);
  LayoutResult plain = lay_out("A --> B : one\nA --> B : two\nA --> B : three\nA --> C : four\nA --> C : five\n");
  EXPECT_EQ(plain.nodes.at("A").width, kClassMinBoxWidth);
  LayoutResult few = lay_out("A \"0..1\" --> B\nA --> C\n");
  EXPECT_EQ(few.nodes.at("A").width, kClassMinBoxWidth);
}

// Whether the segment from a to b passes through the inside of the box.
bool cuts(Point a, Point b, const NodeLayout& box) {
  double t0 = 0.0, t1 = 1.0, dx = b.x - a.x, dy = b.y - a.y;
  for (auto [p, q] : {std::pair{-dx, a.x - box.x}, {dx, box.x + box.width - a.x}, {-dy, a.y - box.y},
                      {dy, box.y + box.height - a.y}}) {
    if (p == 0.0) {
      if (q <= 0.0) return false;
      continue;
    }
    (p < 0.0 ? t0 : t1) = p < 0.0 ? std::max(t0, q / p) : std::min(t1, q / p);
  }
  return t0 < t1;
}

// Three bends in three layers, each beside a box: the last bend's leg
// cuts its neighbour, so it becomes a run through its layer; the leg into
// it from the middle bend then cuts that bend's neighbour, and so on up.
// Each bend was judged by the next one's place before it moved, and the
// first leg was left through the corner of the box beside the first bend.
TEST(RouteClearing, BendsBecomeRunsUntilNoLegCutsABox) {
  OrderedMap<std::string, NodeLayout> boxes;
  boxes.set("S", {95.5, 380, 100, 70});
  boxes.set("X", {159, 570, 100, 70});
  boxes.set("Y", {213, 760, 100, 70});
  boxes.set("Z", {265, 950, 100, 70});
  boxes.set("E", {290.5, 1140, 100, 70});
  std::vector<EdgeLayout> edges{{{{145.5, 450}, {148.5, 605}, {201.7, 795}, {257, 985}, {340.5, 1140}}, "S", "E", {}}};
  keep_routes_clear(edges, boxes, Direction::TB);
  const auto& points = edges[0].points;
  for (std::size_t i = 1; i < points.size(); ++i) {
    for (const char* id : {"X", "Y", "Z"}) {
      EXPECT_FALSE(cuts(points[i - 1], points[i], boxes.at(id)))
          << "leg " << i << " (" << points[i - 1].x << "," << points[i - 1].y << ")-(" << points[i].x << ","
          << points[i].y << ") cuts " << id;
    }
  }
}

TEST(SideSnapping, ChoosesTheFacingSide) {
  NodeLayout box{0, 0, 100, 50};
  struct Case {
    Point interior;
    Point expected;
  } cases[] = {
      {{50, 200}, {50, 50}},   {{50, -200}, {50, 0}},  {{300, 25}, {100, 25}},
      {{-300, 25}, {0, 25}},   {{150, 75}, {50, 50}},  {{150, 70}, {100, 25}},
      {{50.005, 25}, {7, 7}},
  };
  for (const auto& c : cases) {
    Point snapped = snap_to_side_midpoint({7, 7}, box, c.interior);
    EXPECT_EQ(snapped, c.expected) << c.interior.x << "," << c.interior.y;
  }
}

}  // namespace
}  // namespace skedra
