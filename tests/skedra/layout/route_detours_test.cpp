/*
 * Tests detour_round_boxes, which reroutes a line between A and B around boxes it does not join.
 * The route's ends stay fixed, the given room is kept clear around each box, and some cases must
 * leave the route unchanged. passes_through clips each leg of a route against a box by the
 * parametric slab method, with the box shrunk by 1 on each side so that touching a border does not
 * count.
 */
#include "skedra/layout/route_detours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skedra {
namespace {

// Whether a leg of the route passes through the inside of the box.
bool passes_through(const std::vector<Point>& points, const NodeLayout& box) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    Point a = points[i - 1];
    Point b = points[i];
    double t0 = 0.0;
    double t1 = 1.0;
    // Each pair of p and q bounds the leg's parameter t in [0, 1] against one side of the box.
    const double p[4] = {-(b.x - a.x), b.x - a.x, -(b.y - a.y), b.y - a.y};
    // Each side moves 1 inward, so a leg that only touches the border is not counted.
    const double q[4] = {a.x - box.x - 1, box.x + box.width - 1 - a.x, a.y - box.y - 1, box.y + box.height - 1 - a.y};
    bool meets = true;
    for (int k = 0; k < 4 && meets; ++k) {
      // A leg parallel to a side misses the box unless it starts inside that side's slab.
      if (p[k] == 0.0) {
        meets = q[k] >= 0.0;
        continue;
      }
      double t = q[k] / p[k];
      // Sides the leg enters raise t0 and sides it leaves lower t1; once t0 exceeds t1 the leg
      // misses.
      if (p[k] < 0.0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      meets = t0 <= t1;
    }
    if (meets) return true;
  }
  return false;
}

// A line from A above to B below, and boxes between them.
struct Case {
  const char* name;
  std::vector<Point> route;
  std::vector<NodeLayout> between;  // named M0, M1, ...
  // The clearance the callback returns for the edge.
  double room;
  // Whether the route is expected to change.
  bool moves;
};

TEST(RouteDetours, LinesGoRoundTheBoxesTheyDoNotJoin) {
  const NodeLayout a{0, 0, 70, 40};
  const NodeLayout b{0, 400, 70, 40};
  // Grazing: the box starts 0.2 right of the line. Beside with room: the box is 10 away and the
  // room is 16, yet the route stays. In the wall, the 95-wide boxes stand 100 apart, leaving
  // 5-wide gaps.
  const Case cases[] = {
      {"straight through one box", {{35, 40}, {35, 400}}, {{0, 180, 70, 40}}, 0.0, true},
      {"through two boxes one above the other", {{35, 40}, {35, 400}}, {{10, 100, 50, 40}, {-20, 260, 70, 40}}, 0.0,
       true},
      {"a bend standing in a box", {{35, 40}, {40, 200}, {35, 400}}, {{0, 180, 70, 40}}, 0.0, true},
      {"passing beside a box", {{35, 40}, {35, 400}}, {{80, 180, 70, 40}}, 0.0, false},
      {"grazing a box's side", {{35, 40}, {35, 400}}, {{35.2, 180, 70, 40}}, 0.0, false},
      {"beside a box, with room for bowed lines", {{35, 40}, {35, 400}}, {{45, 180, 70, 40}}, 16.0, false},
      {"through a box, keeping room for bowed lines", {{35, 40}, {35, 400}}, {{20, 180, 30, 40}}, 16.0, true},
      // Each way round one box of the wall leads into the next.
      {"a wall no detour clears",
       {{35, 40}, {35, 400}},
       {{-200, 200, 95, 40}, {-100, 200, 95, 40}, {0, 200, 95, 40}, {100, 200, 95, 40}, {200, 200, 95, 40}},
       0.0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedMap<std::string, NodeLayout> boxes;
    boxes.set("A", a);
    boxes.set("B", b);
    for (std::size_t i = 0; i < c.between.size(); ++i) boxes.set("M" + std::to_string(i), c.between[i]);
    std::vector<EdgeLayout> edges{{c.route, "A", "B"}};
    // Every edge gets the same room from the callback.
    detour_round_boxes(edges, boxes, [&](const EdgeLayout&) { return c.room; });
    const auto& points = edges[0].points;
    EXPECT_EQ(points != c.route, c.moves);
    if (!c.moves) continue;
    EXPECT_EQ(points.front(), c.route.front());
    EXPECT_EQ(points.back(), c.route.back());
    for (const auto& box : c.between) {
      // Each box grown by the room on every side must be clear of the new route.
      const NodeLayout grown{box.x - c.room, box.y - c.room, box.width + 2 * c.room, box.height + 2 * c.room};
      EXPECT_FALSE(passes_through(points, grown));
    }
  }
}

// A loop stays round its own corner, whatever stands near it.
TEST(RouteDetours, LoopsStayAsTheyAre) {
  OrderedMap<std::string, NodeLayout> boxes;
  boxes.set("A", {0, 0, 70, 40});
  // B sits across the top of the loop's path, where the loop rises to y -18.
  boxes.set("B", {60, -30, 40, 20});
  boxes.set("C", {0, 200, 70, 40});
  std::vector<Point> loop{{50, 0}, {50, -18}, {88, -18}, {88, 20}, {70, 20}};
  std::vector<EdgeLayout> edges{{loop, "A", "A"}};
  // The loop runs A to A, and the default clearance is used.
  detour_round_boxes(edges, boxes);
  EXPECT_EQ(edges[0].points, loop);
}

}  // namespace
}  // namespace skedra
