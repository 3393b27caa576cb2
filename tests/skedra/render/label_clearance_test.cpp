#include <gtest/gtest.h>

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

}  // namespace
}  // namespace skedra
