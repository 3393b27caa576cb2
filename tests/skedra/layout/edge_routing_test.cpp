/*
 * Tests the edge-routing helpers. boundary_point clips a ray from a node centre at a rect, circle
 * or diamond outline, and route_edge_on_boundary does this at both ends. self_loop_points gives a
 * fixed 13-point loop for each direction. route_edges joins unit edges through dummies into one
 * edge per original pair and gives reversed edges back in source-to-target order. It also spreads
 * several reversed ends at one target and appends loops after the edges.
 */
#include "skedra/layout/edge_routing.h"

#include <gtest/gtest.h>

namespace skedra {
namespace {

void expect_points(const std::vector<Point>& actual, const std::vector<Point>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-6) << "point " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-6) << "point " << i;
  }
}

// For a 70 by 42 rect and direction (100, 50), the ray meets the side at scale min(35/100, 21/50)
// = 0.35, giving (35, 17.5). The diamond solves 100t/35 + 50t/21 = 1, so t is about 0.1909, giving
// about (19.09, 9.55).
TEST(BoundaryPoint, RectAndDiamondBorders) {
  struct Case {
    NodeShape shape;
    double dx, dy, x, y;
  } cases[] = {
      {NodeShape::rect, 100, 50, 35, 17.5},
      {NodeShape::diamond, 100, 50, 19.0909090909, 9.5454545454},
      {NodeShape::rect, 0, 10, 0, 21},
      {NodeShape::rect, 0, -10, 0, -21},
      {NodeShape::rect, -10, 0, -35, 0},
      {NodeShape::circle, 100, 50, 35, 17.5},  // circles clip at their bounding box
      {NodeShape::diamond, 0, 10, 0, 21},
      {NodeShape::diamond, -10, 0, -35, 0},
  };
  for (const auto& c : cases) {
    Point p = boundary_point(0, 0, 70, 42, c.dx, c.dy, c.shape);
    EXPECT_NEAR(p.x, c.x, 1e-6) << to_string(c.shape) << " " << c.dx << "," << c.dy;
    EXPECT_NEAR(p.y, c.y, 1e-6) << to_string(c.shape) << " " << c.dx << "," << c.dy;
  }
}

// Equal centres give no direction, so the source end goes to its bottom middle (10, 10 + 21) and
// the target end to its top middle (10, 10 - 10).
TEST(BoundaryPoint, CoincidentCentresRunBottomToTop) {
  auto [s, t] = route_edge_on_boundary({10, 10}, {70, 42}, {10, 10}, {40, 20});
  EXPECT_EQ(s, (Point{10, 31}));
  EXPECT_EQ(t, (Point{10, 0}));
}

// The TB loop leaves a quarter across the bottom (17.5) and returns three quarters across (52.5).
// LR and BT are the same loop turned or mirrored. RL mirrors LR about the box: it starts at the
// left side, 200 - 35 = 165, and reaches 129.5 further left, just as LR reaches 199.5, which is
// 129.5 past its right side at 70.
TEST(SelfLoop, ThirteenPointsPerDirection) {
  expect_points(self_loop_points(35, 21, 70, 42, Direction::TB),
                {{17.5, 42}, {3.5, 49.77}, {0, 65.31}, {0, 80.85}, {0, 96.39}, {29.75, 119.7},
                 {35, 119.7}, {40.25, 119.7}, {70, 96.39}, {70, 80.85}, {70, 65.31},
                 {66.5, 49.77}, {52.5, 42}});
  expect_points(self_loop_points(35, 21, 70, 42, Direction::LR),
                {{70, 10.5}, {82.95, 2.1}, {108.85, 0}, {134.75, 0}, {160.65, 0}, {199.5, 17.85},
                 {199.5, 21}, {199.5, 24.15}, {160.65, 42}, {134.75, 42}, {108.85, 42},
                 {82.95, 39.9}, {70, 31.5}});
  expect_points(self_loop_points(35, 100, 70, 42, Direction::BT),
                {{17.5, 79}, {3.5, 71.23}, {0, 55.69}, {0, 40.15}, {0, 24.61}, {29.75, 1.3},
                 {35, 1.3}, {40.25, 1.3}, {70, 24.61}, {70, 40.15}, {70, 55.69}, {66.5, 71.23},
                 {52.5, 79}});
  auto rl = self_loop_points(200, 21, 70, 42, Direction::RL);
  EXPECT_NEAR(rl[0].x, 165, 1e-9);
  EXPECT_NEAR(rl[6].x, 165 - 129.5, 1e-9);
  EXPECT_NEAR(rl[12].y, 31.5, 1e-9);
}

TEST(RouteEdges, ChainThroughDummiesFromBorderToBorder) {
  Positions positions{{"A", {35, 21}}, {"d1", {35, 100}}, {"d2", {35, 180}}, {"B", {35, 259}}};
  Sizes sizes{{"A", {70, 42}}, {"d1", {1, 1}}, {"d2", {1, 1}}, {"B", {70, 42}}};
  // All three unit edges carry index 0 and join into one edge A -> B taken from pairs. Its ends
  // clip to A's bottom (21 + 21 = 42) and B's top (259 - 21 = 238), with the dummy centres as
  // bends.
  std::vector<EdgeTriple> unit{{"A", "d1", 0}, {"d1", "d2", 0}, {"d2", "B", 0}};
  auto edges = route_edges(unit, {}, positions, sizes, {}, {{"A", "B"}});
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].source, "A");
  EXPECT_EQ(edges[0].target, "B");
  expect_points(edges[0].points, {{35, 42}, {35, 100}, {35, 180}, {35, 238}});
}

TEST(RouteEdges, ReversedEdgesRunSourceToTargetAndFanAtTheirCommonTarget) {
  // Edges 4 (C -> A) and 7 (D -> A) were reversed: their unit edges run A -> C, A -> D.
  Positions positions{{"A", {100, 21}}, {"C", {35, 103}}, {"D", {165, 103}}, {"E", {300, 21}}};
  Sizes sizes{{"A", {70, 42}}, {"C", {70, 42}}, {"D", {70, 42}}, {"E", {70, 42}}};
  std::vector<std::pair<std::string, std::string>> pairs(8, {"X", "Y"});
  pairs[4] = {"C", "A"};
  pairs[7] = {"D", "A"};
  pairs[1] = {"E", "A"};
  std::vector<EdgeTriple> unit{{"A", "C", 4}, {"A", "D", 7}};
  // Both reversed edges come back as C -> A and D -> A, and their starts stay at the plain clipped
  // points. At A, C's end moves 6 left and D's end moves 6 right. E -> A has no unit edge, so it
  // is not routed.
  auto edges = route_edges(unit, {4, 7}, positions, sizes, {}, pairs);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].source, "C");
  EXPECT_EQ(edges[0].target, "A");
  auto plain = route_edge_on_boundary(positions["C"], sizes["C"], positions["A"], sizes["A"]);
  EXPECT_NEAR(edges[0].points.back().x, plain.second.x - 6, 1e-9);
  EXPECT_NEAR(edges[0].points.front().x, plain.first.x, 1e-9);
  auto plain_d = route_edge_on_boundary(positions["D"], sizes["D"], positions["A"], sizes["A"]);
  EXPECT_NEAR(edges[1].points.back().x, plain_d.second.x + 6, 1e-9);

  // A single reversed edge into its target is not shifted.
  auto single = route_edges({{"A", "C", 4}}, {4}, positions, sizes, {}, pairs);
  EXPECT_NEAR(single[0].points.back().x, plain.second.x, 1e-9);
}

TEST(RouteEdges, ThreeReversedEdgesFanAtMinusTwelveZeroPlusTwelve) {
  Positions positions{{"A", {100, 21}}, {"B", {0, 103}}, {"C", {100, 103}}, {"D", {200, 103}}};
  Sizes sizes{{"A", {70, 42}}, {"B", {70, 42}}, {"C", {70, 42}}, {"D", {70, 42}}};
  std::vector<std::pair<std::string, std::string>> pairs{{"B", "A"}, {"C", "A"}, {"D", "A"}};
  auto edges = route_edges({{"A", "B", 0}, {"A", "C", 1}, {"A", "D", 2}}, {0, 1, 2}, positions,
                           sizes, {}, pairs);
  // Three reversed ends into one target are spread 12 apart around the plain point, just as two
  // ends sit at -6 and +6.
  double offsets[3] = {-12, 0, 12};
  for (int i = 0; i < 3; ++i) {
    auto plain = route_edge_on_boundary(positions[pairs[i].first], {70, 42}, positions["A"], {70, 42});
    EXPECT_NEAR(edges[i].points.back().x - plain.second.x, offsets[i], 1e-9);
  }
}

TEST(RouteEdges, LoopsComeAfterEdgesAndRepeatIdentically) {
  Positions positions{{"A", {35, 21}}};
  Sizes sizes{{"A", {70, 42}}};
  // Loops come only from the loop list and follow the unit edges. Two loops on the same box get
  // identical 13-point paths.
  auto edges = route_edges({}, {}, positions, sizes, {{"A", "A", 0}, {"A", "A", 1}},
                           {{"A", "A"}, {"A", "A"}});
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].points.size(), 13u);
  EXPECT_EQ(edges[0], edges[1]);
  EXPECT_EQ(edges[0].source, "A");
  EXPECT_EQ(edges[0].target, "A");
}

TEST(RouteEdges, DiamondEndsClipAtTheOutline) {
  Positions positions{{"A", {0, 0}}, {"B", {100, 50}}};
  Sizes sizes{{"A", {70, 42}}, {"B", {70, 42}}};
  ShapeMap shapes{{"A", NodeShape::diamond}};
  // Only A is a diamond, so its start clips at the outline near (19.09, 9.55). B keeps rect
  // clipping, 35 and 17.5 back from (100, 50), at (65, 32.5).
  auto edges = route_edges({{"A", "B", 0}}, {}, positions, sizes, {}, {{"A", "B"}}, Direction::TB,
                           &shapes);
  EXPECT_NEAR(edges[0].points[0].x, 19.0909090909, 1e-6);
  EXPECT_NEAR(edges[0].points[0].y, 9.5454545454, 1e-6);
  EXPECT_NEAR(edges[0].points[1].x, 65, 1e-6);
  EXPECT_NEAR(edges[0].points[1].y, 32.5, 1e-6);
}

}  // namespace
}  // namespace skedra
