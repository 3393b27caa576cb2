#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "skedra/render/box_index.h"

namespace skedra {
namespace {

struct Lcg {
  std::uint64_t state = 99;
  double next(double bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>((state >> 33) % 1000000) / 1000000.0 * bound;
  }
};

std::optional<std::size_t> brute_force(const std::vector<Box>& boxes, const Box& box,
                                       std::optional<std::size_t> after) {
  for (std::size_t i = after ? *after + 1 : 0; i < boxes.size(); ++i) {
    if (rects_overlap(box, boxes[i])) return i;
  }
  return std::nullopt;
}

// The index must answer exactly what a scan in index order answers, while
// boxes move, so that label placement keeps its results.
TEST(BoxIndex, AgreesWithAScanWhileBoxesMove) {
  Lcg random;
  std::vector<Box> boxes;
  for (int i = 0; i < 300; ++i) {
    // Mostly label-sized boxes, a few huge ones (kept in the index's list of
    // large boxes), some of zero width like vertical edge segments.
    double w = i % 50 == 0 ? 5000 : i % 17 == 0 ? 0 : 20 + random.next(60);
    double h = i % 50 == 0 ? 3000 : 16 + random.next(40);
    boxes.push_back({random.next(1500) - 200, random.next(900) - 100, w, h});
  }
  BoxIndex index(boxes, BoxIndex::suggested_cell(boxes));
  for (int step = 0; step < 3000; ++step) {
    Box query{random.next(1600) - 250, random.next(1000) - 150, random.next(step % 100 == 0 ? 6000 : 90),
              random.next(60)};
    std::optional<std::size_t> after;
    if (step % 3 != 0) after = static_cast<std::size_t>(random.next(300));
    ASSERT_EQ(index.first_overlap(query, after), brute_force(boxes, query, after)) << step;
    std::size_t moved = static_cast<std::size_t>(random.next(300));
    boxes[moved].x += random.next(400) - 200;
    boxes[moved].y += random.next(400) - 200;
    index.update(moved, boxes[moved]);
  }
}

TEST(BoxIndex, TouchingIsNoOverlap) {
  std::vector<Box> boxes{{0, 0, 10, 10}, {10, 0, 10, 10}, {5, 5, 10, 10}};
  BoxIndex index(boxes, 16);
  EXPECT_EQ(index.first_overlap({0, 0, 10, 10}, 0), std::optional<std::size_t>(2));
  EXPECT_EQ(index.first_overlap({20, 10, 5, 5}, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace skedra
