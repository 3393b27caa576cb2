/*
 * Checks how group boxes and their helpers place things: boxes grown around member node rectangles
 * by margins and a title band, member positions turned when a group's direction differs from the
 * diagram's, sibling groups pushed apart, line ends clipped to a rectangle's border, and ids
 * gathered through nesting. Node rectangles go in as x, y, width and height. Every input is built
 * by hand, so each expected number can be traced from the inputs by arithmetic.
 */
#include "skedra/layout/subgraph_layout.h"

#include <gtest/gtest.h>

#include "skedra/measure/text_measurer.h"

namespace skedra {
namespace {

// Checks all four sides within 1e-6 and tags any failure with the box id, since one result can
// hold several boxes.
void expect_box(const SubgraphLayout& box, double x, double y, double w, double h) {
  EXPECT_NEAR(box.x, x, 1e-6) << box.id;
  EXPECT_NEAR(box.y, y, 1e-6) << box.id;
  EXPECT_NEAR(box.width, w, 1e-6) << box.id;
  EXPECT_NEAR(box.height, h, 1e-6) << box.id;
}

// A at x 20, y 44, 70 by 42 gives a 110 by 106 box at the origin: 20 to the left and right, 20
// below (86 + 20 = 106) and 44 above. A group with no title leaves the title unset.
TEST(SubgraphBoxes, PaddingAndTitleBandAroundTheMembers) {
  OrderedMap<std::string, NodeLayout> nodes;
  nodes.set("A", {20, 44, 70, 42});
  auto boxes = compute_subgraph_layouts({Subgraph{.id = "S", .node_ids = {"A"}}}, nodes);
  ASSERT_EQ(boxes.size(), 1u);
  expect_box(boxes.at("S"), 0, 0, 110, 106);
  EXPECT_FALSE(boxes.at("S").title.has_value());
}

// T grows from A as in the test above, shifted by 20 and 44. S then wraps T with the same margins:
// 110 + 40 = 150 wide and 106 + 44 + 20 = 170 tall. Inner boxes are listed before the boxes that
// hold them.
TEST(SubgraphBoxes, NestingAddsPaddingOnEverySideAndTheTitleBandOnTop) {
  OrderedMap<std::string, NodeLayout> nodes;
  nodes.set("A", {40, 88, 70, 42});
  Subgraph t{.id = "T", .node_ids = {"A"}};
  Subgraph s{.id = "S", .title = "Outer", .subgraphs = {t}};
  auto boxes = compute_subgraph_layouts({s}, nodes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes.entries()[0].first, "T");  // nested box first
  expect_box(boxes.at("T"), 20, 44, 110, 106);
  expect_box(boxes.at("S"), 0, 0, 150, 170);
  EXPECT_EQ(boxes.at("S").title, "Outer");
}

TEST(SubgraphBoxes, WideTitleWidensTheBoxCentredOnTheContent) {
  OrderedMap<std::string, NodeLayout> nodes;
  nodes.set("A", {20, 44, 70, 42});
  std::string title = "A rather long title for a box";
  double title_width = bold_line_width(title, 12) + 24;  // the title is drawn bold
  // Makes sure the title is wider than the 110 the member alone would give, so the widening is
  // really exercised.
  ASSERT_GT(title_width, 110);
  auto boxes = compute_subgraph_layouts({Subgraph{.id = "S", .title = title, .node_ids = {"A"}}}, nodes);
  // The box takes the bold title width at size 12 plus 24 and keeps its centre at 55, the middle
  // of A (20 + 70 / 2).
  expect_box(boxes.at("S"), 55 - title_width / 2, 0, title_width, 106);
  // An empty title measures the id instead.
  auto by_id = compute_subgraph_layouts({Subgraph{.id = "S", .title = "", .node_ids = {"A"}}}, nodes);
  // The one-letter id measures narrower than 110, so the member-based width stays.
  EXPECT_NEAR(by_id.at("S").width, 110, 1e-9);
}

TEST(SubgraphBoxes, SubgraphWithoutMembersGetsNoBox) {
  OrderedMap<std::string, NodeLayout> nodes;
  // Members are looked up in the node map, and a group whose only id is missing from it gets no
  // entry at all.
  auto boxes = compute_subgraph_layouts({Subgraph{.id = "S", .node_ids = {"Z"}}}, nodes);
  EXPECT_TRUE(boxes.empty());
}

TEST(SubgraphDirections, LeftToRightGroupInsideTopDownDiagram) {
  Positions positions{{"A", {35, 21}}, {"B", {35, 103}}};
  Subgraph s{.id = "S", .direction = Direction::LR, .node_ids = {"A", "B"}};
  auto turned = apply_subgraph_directions(positions, {s}, Direction::TB);
  // A and B sit 82 apart vertically around the centre (35, 62). Turned left to right, they lie the
  // same 82 apart horizontally around that centre, at 35 - 41 and 35 + 41.
  EXPECT_NEAR(turned["A"].x, -6, 1e-9);
  EXPECT_NEAR(turned["A"].y, 62, 1e-9);
  EXPECT_NEAR(turned["B"].x, 76, 1e-9);
  EXPECT_NEAR(turned["B"].y, 62, 1e-9);
  // Same direction as the diagram, or a single member: untouched.
  EXPECT_EQ(apply_subgraph_directions(positions, {Subgraph{.id = "S", .direction = Direction::TD, .node_ids = {"A", "B"}}}, Direction::TB), positions);
  // A single member has nothing to turn around, so its position comes back as given. The check
  // before it shows TD counts the same as TB.
  EXPECT_EQ(apply_subgraph_directions(positions, {Subgraph{.id = "S", .direction = Direction::LR, .node_ids = {"A"}}}, Direction::TB), positions);
}

TEST(SubgraphDirections, TurnTablesForEveryPair) {
  Positions positions{{"A", {0, 0}}, {"B", {0, 100}}};
  struct Case {
    Direction own;
    Direction diagram;
    Point a;
    Point b;
  } cases[] = {
      {Direction::BT, Direction::TB, {0, 100}, {0, 0}},
      {Direction::RL, Direction::TB, {50, 50}, {-50, 50}},
      {Direction::TB, Direction::LR, {-50, 50}, {50, 50}},
      {Direction::TB, Direction::RL, {-50, 50}, {50, 50}},
  };
  // A at (0, 0) and B at (0, 100) share the centre (0, 50). Each expected point is that centre
  // with the 100 spread laid along the group's own direction: reversed for BT, right to left for
  // RL, and left to right for a top-down group in either horizontal diagram.
  for (const auto& c : cases) {
    auto turned = apply_subgraph_directions(
        positions, {Subgraph{.id = "S", .direction = c.own, .node_ids = {"A", "B"}}}, c.diagram);
    EXPECT_NEAR(turned["A"].x, c.a.x, 1e-9) << to_string(c.own) << to_string(c.diagram);
    EXPECT_NEAR(turned["A"].y, c.a.y, 1e-9) << to_string(c.own) << to_string(c.diagram);
    EXPECT_NEAR(turned["B"].x, c.b.x, 1e-9) << to_string(c.own) << to_string(c.diagram);
    EXPECT_NEAR(turned["B"].y, c.b.y, 1e-9) << to_string(c.own) << to_string(c.diagram);
  }
}

TEST(SubgraphSeparation, SiblingsStackThirtyApartInTopDown) {
  Positions positions{{"A", {35, 21}}, {"B", {135, 21}}};
  Sizes sizes{{"A", {70, 42}}, {"B", {70, 42}}};
  std::vector<Subgraph> subgraphs{{.id = "S1", .node_ids = {"A"}}, {.id = "S2", .node_ids = {"B"}}};
  // Both groups get 110 by 106 boxes. S2 is pushed down by 106 + 30 so that its box starts 30
  // below S1's, and the first group stays where it was.
  auto moved = separate_subgraphs(positions, sizes, subgraphs);
  EXPECT_EQ(moved["A"], (Point{35, 21}));
  EXPECT_EQ(moved["B"], (Point{135, 157}));  // down by 136
}

TEST(SubgraphSeparation, HorizontalVariantLinesSiblingsUpSideBySide) {
  // The LR example after the direction transform: S2 stands below S1.
  Positions positions{{"A", {35, 21}}, {"B", {35, 157}}};
  Sizes sizes{{"A", {70, 42}}, {"B", {70, 42}}};
  std::vector<Subgraph> subgraphs{{.id = "S1", .node_ids = {"A"}}, {.id = "S2", .node_ids = {"B"}}};
  // With LR the siblings end level. B's centre lands 110 + 30 to the right of A's, one box width
  // plus the 30 gap.
  auto moved = separate_subgraphs(positions, sizes, subgraphs, 20, 24, 30, Direction::LR);
  EXPECT_NEAR(moved["A"].y, moved["B"].y, 1e-9);
  // Boxes 110 wide and 30 apart.
  EXPECT_NEAR(moved["B"].x - moved["A"].x, 140, 1e-9);
}

TEST(ClipToRect, CrossingOfTheLineFromTheCentreWithTheBorder) {
  struct Case {
    Point inside, outside;
    double x, y;
  } cases[] = {
      {{50, 50}, {50, 200}, 50, 100},
      {{50, 50}, {200, 50}, 100, 50},
      {{50, 50}, {-100, 50}, 0, 50},
      {{50, 50}, {150, 100}, 100, 75},
      {{50, 50}, {60, 0}, 60, 0},
      // A line thousands of times longer than the box leaves through the
      // side it heads for, not the one a share of its length behind it.
      {{1, 50}, {100001, 40}, 100, 49.9901},
  };
  // Each case clips the line from a point inside the 100 by 100 square toward a point outside it.
  // For example, (50, 50) to (150, 100) has slope 1/2 and meets x = 100 at y 75. In the last case
  // the slope is -10/100000, so by x = 100 the line has dropped 99 × 0.0001, to 49.9901.
  for (const auto& c : cases) {
    auto p = clip_to_rect_boundary(c.inside, c.outside, 0, 0, 100, 100);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->x, c.x, 1e-4);
    EXPECT_NEAR(p->y, c.y, 1e-4);
  }
  // Equal points give no direction, and so no crossing.
  EXPECT_FALSE(clip_to_rect_boundary({5, 5}, {5, 5}, 0, 0, 10, 10).has_value());
  // Parallel segments never meet.
  EXPECT_FALSE(line_segment_intersect({0, 0}, {1, 0}, {0, 1}, {5, 1}).has_value());
  // The lines y = x and y = 0 meet at the origin, but the origin is outside the second segment, so
  // a crossing must lie on both segments.
  EXPECT_FALSE(line_segment_intersect({0, 0}, {1, 1}, {5, 0}, {6, 0}).has_value());
}

TEST(SubgraphIds, CollectedAtEveryDepth) {
  Subgraph inner{.id = "T", .node_ids = {"B"}};
  Subgraph outer{.id = "S", .node_ids = {"A"}, .subgraphs = {inner}};
  // Group ids come out depth first: a parent, then its children, then the next top-level group.
  // Node ids likewise list the parent's own members before nested ones.
  EXPECT_EQ(collect_all_subgraph_ids({outer, Subgraph{.id = "U"}}),
            (std::vector<std::string>{"S", "T", "U"}));
  EXPECT_EQ(collect_all_subgraph_node_ids(outer), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace skedra
