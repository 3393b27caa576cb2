#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "skedra/render/label_clearance.h"

namespace skedra {
namespace {

// Short lines far apart, so that building the room spends no box tests.
std::vector<std::vector<Point>> far_apart_lines(std::size_t count) {
  std::vector<std::vector<Point>> lines;
  for (std::size_t i = 0; i < count; ++i) {
    double y = 100.0 * static_cast<double>(i);
    lines.push_back({{0.0, y}, {10.0, y}});
  }
  return lines;
}

std::vector<const std::vector<Point>*> pointers(const std::vector<std::vector<Point>>& lines) {
  std::vector<const std::vector<Point>*> result;
  for (const auto& line : lines) result.push_back(&line);
  return result;
}

// Labels crowding between two nodes get the budget's fixed part only: what
// the searches spent past it is spent for them, and their search stops
// there, while the other labels still search with the part every line adds.
TEST(LabelRoom, CrowdedLabelsSearchWithTheFixedPartOfTheBudgetOnly) {
  auto lines = far_apart_lines(10'000);
  LabelRoom room({}, {}, {}, pointers(lines));
  room.spend(6'000'000);
  EXPECT_FALSE(room.spent());
  EXPECT_FALSE(room.cut_short());

  room.search_crowded(true);
  EXPECT_TRUE(room.spent());
  EXPECT_TRUE(room.cut_short());

  room.search_crowded(false);
  EXPECT_FALSE(room.spent());
  EXPECT_FALSE(room.cut_short());
}

// A crowded label's search ends once the budget is out, even in the middle
// of a search: it takes its fixed spot beside its line.
TEST(LabelRoom, CrowdedLabelPastTheBudgetTakesItsFixedSpot) {
  auto lines = far_apart_lines(10'000);
  LabelRoom room({}, {}, {}, pointers(lines));
  room.spend(6'000'000);
  room.search_crowded(true);
  const std::vector<Point>& own = lines[0];
  auto centres = place_label_stack(room, 0, own, {5.0, 0.0}, {}, {0.0, -1.0}, {{8.0, 8.0}}, 0.5, true, true);
  ASSERT_EQ(centres.size(), 1u);
  // Beside the line's middle on the side asked for, not on the line where
  // the free room would have let the search put it.
  EXPECT_NEAR(centres[0].x, 5.0, 1e-9);
  EXPECT_LT(centres[0].y, 0.0);
}

// A bowed line from (0, 0) to (200, 0), its middle `bow` off the straight,
// its ends moved by `spread` across, and all of it moved by `shift`.
std::vector<Point> bowed_line(double bow, double shift, double spread) {
  std::vector<Point> line;
  for (int i = 0; i <= 24; ++i) {
    double t = i / 24.0;
    double ends = spread * (std::abs(1.0 - 2.0 * t) > 0.9 ? 1.0 : 0.0);
    line.push_back({200.0 * t, bow * 4.0 * t * (1.0 - t) + shift + ends});
  }
  return line;
}

// A line with a twin half a pixel off it all along is shadowed end to end;
// one with its ends spread wider is open at its ends only; a line alone, or
// only crossed, is open end to end.
TEST(LabelRoom, OpenStretchesAreWhereNoOtherLineShadowsTheLine) {
  std::vector<std::vector<Point>> lines = {bowed_line(40.0, 0.0, 0.0), bowed_line(40.0, 0.5, 0.0),
                                           bowed_line(-40.0, 0.0, 0.0), bowed_line(-40.0, 0.5, 6.0),
                                           {{100.0, -200.0}, {100.0, -100.0}},
                                           {{300.0, 0.0}, {500.0, 0.0}}, {{400.0, -50.0}, {400.0, 50.0}}};
  LabelRoom room({}, {}, {}, pointers(lines));

  LabelRoom::OpenStretches twin = room.open_stretches(0, lines[0]);
  EXPECT_FALSE(twin.whole);
  EXPECT_TRUE(twin.boxes.empty());

  LabelRoom::OpenStretches spread = room.open_stretches(2, lines[2]);
  EXPECT_FALSE(spread.whole);
  ASSERT_FALSE(spread.boxes.empty());
  for (const Box& box : spread.boxes) {
    EXPECT_TRUE(box.x + box.width <= 20.0 || box.x >= 180.0) << box.x << " " << box.width;
  }

  EXPECT_TRUE(room.open_stretches(4, lines[4]).whole);
  EXPECT_TRUE(room.open_stretches(5, lines[5]).whole);
}

// What the stretches turn away is never a spot by the line's own line:
// labels of many sizes all round lines with twins near and far, spread ends
// and crossings.
TEST(LabelRoom, NoLabelByItsOwnLineIsTurnedAwayByTheOpenStretches) {
  std::vector<std::vector<Point>> lines;
  for (double shift : {0.0, 0.3, 0.9, 0.99, 1.2, 3.0}) {
    for (double spread : {0.0, 0.8, 1.1, 4.0}) lines.push_back(bowed_line(30.0, shift, spread));
  }
  lines.push_back({{60.0, -40.0}, {140.0, 60.0}});
  LabelRoom room({}, {}, {}, pointers(lines));
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(-30.0, 230.0);
  std::uniform_real_distribution<double> y(-40.0, 70.0);
  std::uniform_real_distribution<double> size(6.0, 40.0);
  std::size_t held = 0;
  for (std::size_t route = 0; route < lines.size(); ++route) {
    LabelRoom::OpenStretches open = room.open_stretches(route, lines[route]);
    for (int i = 0; i < 3'000; ++i) {
      Box label{x(random), y(random), size(random), size(random)};
      if (!room.by_own_line(label, route, lines[route])) continue;
      ++held;
      std::size_t tests = 0;
      EXPECT_TRUE(open.may_hold(label, lines[route], tests))
          << "route " << route << " at " << label.x << ", " << label.y << " " << label.width << "x" << label.height;
    }
  }
  EXPECT_GT(held, 100u);
}

// The grid of what lies where turns away no label that reads as its own
// line's, kept clear of the other lines or only nearer its own than them:
// labels of many sizes close by the lines of a tangle, among line ends,
// boxes and labels placed before. It turns away most of the others.
TEST(LabelRoom, NoLabelByItsOwnLineIsTurnedAwayByTheGrid) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coord(0.0, 160.0);
  std::vector<std::vector<Point>> lines;
  for (int i = 0; i < 60; ++i) {
    lines.push_back({{coord(random), coord(random)}, {coord(random), coord(random)}, {coord(random), coord(random)}});
  }
  std::vector<Box> ends;
  std::vector<Box> shapes;
  for (int i = 0; i < 12; ++i) {
    ends.push_back({coord(random), coord(random), 6.0, 6.0});
    shapes.push_back({coord(random), coord(random), 24.0, 14.0});
  }
  LabelRoom room(ends, shapes, {}, pointers(lines));
  // The grid is made once the searches have spent that much.
  EXPECT_FALSE(room.grid_ready());
  room.spend(1'000'000);
  ASSERT_TRUE(room.grid_ready());
  std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
  std::uniform_real_distribution<double> along(0.0, 1.0);
  std::uniform_real_distribution<double> off(-1.0, 1.0);
  std::uniform_real_distribution<double> side(12.0, 40.0);
  std::size_t clear = 0;
  std::size_t near = 0;
  std::size_t turned_away = 0;
  for (int i = 0; i < 60'000; ++i) {
    if (i % 6'000 == 0) room.take({coord(random), coord(random), 15.0, 24.0});
    std::size_t route = pick(random);
    const std::vector<Point>& line = lines[route];
    Point a = line[i % 2];
    Point b = line[i % 2 + 1];
    double t = along(random);
    Box label{0.0, 0.0, side(random), side(random)};
    label.x = a.x + (b.x - a.x) * t - label.width / 2 + off(random) * label.height;
    label.y = a.y + (b.y - a.y) * t - label.height / 2 + off(random) * label.height;
    bool by_own = room.by_own_line(label, route, line);
    bool clear_of_lines = by_own && !room.blocked(label, route);
    bool nearer_own = by_own && !room.covers_end_text_or_box(label);
    clear += clear_of_lines ? 1 : 0;
    near += nearer_own ? 1 : 0;
    bool may_clear = room.may_be_by_own_line(label, route, true);
    bool may_near = room.may_be_by_own_line(label, route, false);
    if (clear_of_lines) EXPECT_TRUE(may_clear) << "route " << route << " at " << label.x << ", " << label.y;
    if (nearer_own) EXPECT_TRUE(may_near) << "route " << route << " at " << label.x << ", " << label.y;
    if (!by_own && !may_near) ++turned_away;
  }
  EXPECT_GT(clear, 100u);
  EXPECT_GT(near, clear);
  EXPECT_GT(turned_away, 30'000u);
}

}  // namespace
}  // namespace skedra
