#include "skedra/layout/spatial_index.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace skedra {
namespace {

std::set<std::size_t> found_near(const SpatialIndex& index, double left, double top, double right, double bottom) {
  std::set<std::size_t> found;
  index.near(left, top, right, bottom, [&](std::size_t item) { EXPECT_TRUE(found.insert(item).second); });
  return found;
}

// A long slanted piece is filed along the cells it passes: a query anywhere
// on it finds it, one in the empty corners of its bounding box does not
// (filed by that box, it would fill a million cells).
TEST(SpatialIndex, APieceIsFiledAlongItsLengthNotOverItsBox) {
  SpatialIndex index(32.0);
  std::size_t slant = index.add_piece({0, 0}, {100000, 100000});
  std::size_t level = index.add_piece({0, 500}, {300, 500});
  for (double t : {0.0, 0.25, 0.5, 0.999}) {
    double at = 100000 * t;
    EXPECT_EQ(found_near(index, at - 1, at - 1, at + 1, at + 1).count(slant), 1u) << t;
  }
  EXPECT_EQ(found_near(index, 0, 99000, 10, 99010), std::set<std::size_t>{});
  EXPECT_EQ(found_near(index, 99000, 0, 99010, 10), std::set<std::size_t>{});
  EXPECT_EQ(found_near(index, 100, 490, 110, 510), std::set<std::size_t>{level});
}

// Boxes are found wherever a query meets them, a huge one through the list
// every query reads; items are numbered in the order they were added.
TEST(SpatialIndex, BoxesAreFoundWhereQueriesMeetThem) {
  SpatialIndex index(SpatialIndex::suggested_cell(3 * 50.0, 3));
  std::vector<std::size_t> items = {index.add_box(0, 0, 50, 30), index.add_box(200, 0, 250, 30),
                                    index.add_box(-1e6, -1e6, 1e6, 1e6)};
  EXPECT_EQ(items, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(found_near(index, 10, 10, 20, 20), (std::set<std::size_t>{0, 2}));
  EXPECT_EQ(found_near(index, 210, 10, 220, 20), (std::set<std::size_t>{1, 2}));
  EXPECT_EQ(found_near(index, 5000, 5000, 5001, 5001), std::set<std::size_t>{2});
  // A query wider than everything filed finds every item once.
  EXPECT_EQ(found_near(index, -1e9, -1e9, 1e9, 1e9), (std::set<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace skedra
