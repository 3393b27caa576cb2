#include "skedra/render/occupancy_grid.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace skedra {
namespace {

std::vector<const std::vector<Point>*> pointers(const std::vector<std::vector<Point>>& lines) {
  std::vector<const std::vector<Point>*> result;
  for (const auto& line : lines) result.push_back(&line);
  return result;
}

// What the grid turns away holds a point of another line or overlaps a box
// (one placed from the start or later): random boxes among random lines.
TEST(OccupancyGrid, TurnsAwayOnlyBoxesHoldingAnotherLineOrABox) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> coord(0.0, 100.0);
  std::uniform_real_distribution<double> side(12.0, 40.0);
  std::vector<std::vector<Point>> lines;
  for (int i = 0; i < 30; ++i) {
    lines.push_back({{coord(random), coord(random)}, {coord(random), coord(random)}, {coord(random), coord(random)}});
  }
  std::vector<Box> boxes;
  for (int i = 0; i < 6; ++i) boxes.push_back({coord(random), coord(random), side(random), side(random)});
  OccupancyGrid grid(pointers(lines), boxes, {12.0, 16.0});
  ASSERT_TRUE(grid.answers());
  std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
  std::size_t turned_away = 0;
  for (int i = 0; i < 40'000; ++i) {
    if (i % 10'000 == 0) {
      boxes.push_back({coord(random), coord(random), side(random), side(random)});
      grid.add_box(boxes.back());
    }
    Box box{coord(random) - 20.0, coord(random) - 20.0, side(random), side(random)};
    std::size_t own = pick(random);
    if (grid.may_be_clear(own, box)) continue;
    ++turned_away;
    bool holds = false;
    for (std::size_t k = 0; k < lines.size() && !holds; ++k) {
      if (k == own) continue;
      for (std::size_t p = 1; p < lines[k].size() && !holds; ++p) {
        holds = segment_meets_box(lines[k][p - 1], lines[k][p], box);
      }
    }
    for (const Box& other : boxes) holds = holds || rects_overlap(box, other);
    EXPECT_TRUE(holds) << "line " << own << " box " << box.x << ", " << box.y << " " << box.width << "x" << box.height;
  }
  EXPECT_GT(turned_away, 10'000u);
}

// A line's own points never turn a box away for it, and turn it away for
// any other line; a box smaller than the grid answers for is never turned
// away.
TEST(OccupancyGrid, ALinesOwnCellsAreFreeForIt) {
  std::vector<std::vector<Point>> lines;
  for (int i = 0; i < 12; ++i) lines.push_back({{0.0, 10.0 * i}, {100.0, 10.0 * i}});
  OccupancyGrid grid(pointers(lines), {}, {12.0, 16.0});
  Box across_fifth{40.0, 43.0, 20.0, 14.0};
  EXPECT_TRUE(grid.may_be_clear(5, across_fifth));
  EXPECT_FALSE(grid.may_be_clear(4, across_fifth));
  EXPECT_TRUE(grid.may_be_clear(4, {45.0, 47.0, 6.0, 6.0}));
  EXPECT_FALSE(grid.may_be_clear(4, {40.0, 35.0, 20.0, 30.0}));
}

// Lines that pass few of the cells round them (a sparse chart) get no
// grid: it would cost by the area they span, not by their length.
TEST(OccupancyGrid, SparseLinesGetNoGrid) {
  std::vector<std::vector<Point>> lines{{{0.0, 0.0}, {1000.0, 0.0}}, {{0.0, 1000.0}, {0.0, 990.0}}};
  OccupancyGrid grid(pointers(lines), {}, {12.0, 16.0});
  EXPECT_FALSE(grid.answers());
  EXPECT_TRUE(grid.may_be_clear(1, {490.0, -10.0, 20.0, 20.0}));
}

}  // namespace
}  // namespace skedra
