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

}  // namespace
}  // namespace skedra
