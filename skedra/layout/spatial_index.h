#pragma once

// Pieces of lines and boxes filed under the cells of a uniform grid, so that
// finding what lies near a rectangle costs about what lies near it however
// large the drawing. A piece is filed under the cells it passes through,
// its length in cells, never the area of its bounding box; a box under the
// cells it covers, or, covering very many, in a list every query reads. The
// caller keeps the geometry and tests the candidates itself.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "skedra/budget/work_budget.h"
#include "skedra/layout/layout_graph.h"

namespace skedra {

class SpatialIndex {
 public:
  // `cell` is the grid's cell size; suggested_cell gives one that suits
  // what will be filed.
  explicit SpatialIndex(double cell);

  // A cell size for items of this total length (pieces' lengths, boxes'
  // larger sides) and count: about their mean, at least 16 pixels, so that
  // an item passes a few cells on average.
  static double suggested_cell(double total_length, std::size_t count);

  // A cell size for finding the items that cross narrow rows about `row`
  // wide (frames' title rows): no wider than the row where the items are
  // longer, so that a row does not read every item of a cell far wider
  // than itself; yet wide enough that an item passes `most_cells` cells at
  // most on average, so that the index costs by the items, not by their
  // lengths.
  static double cell_for_rows(double total_length, std::size_t count, double row, double most_cells);

  // Files an item and gives its number (numbers count up from 0 in the
  // order items were added, pieces and boxes alike).
  std::size_t add_piece(Point a, Point b);
  std::size_t add_box(double left, double top, double right, double bottom);

  std::size_t size() const { return stamps_.size(); }

  // Calls visit(item) once for every item filed in a cell the rectangle
  // meets (and every item of the long list).
  template <typename Visit>
  void near(double left, double top, double right, double bottom, Visit visit) const {
    ++stamp_;
    auto once = [&](std::size_t item) {
      // Charged a thousand at a time: charging each would cost more than
      // the visit.
      if ((++visits_ & 1023u) == 0) spend_steps(1024);
      if (stamps_[item] == stamp_) return;
      stamps_[item] = stamp_;
      visit(item);
    };
    const std::int64_t x0 = cell_of(left), x1 = cell_of(right), y0 = cell_of(top), y1 = cell_of(bottom);
    // A query wider than the items it could find reads them all instead.
    if (static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) > static_cast<double>(4 * size() + 16)) {
      for (std::size_t item = 0; item < size(); ++item) once(item);
      return;
    }
    for (std::int64_t x = x0; x <= x1; ++x) {
      for (std::int64_t y = y0; y <= y1; ++y) {
        auto found = cells_.find(key(x, y));
        if (found == cells_.end()) continue;
        for (std::size_t item : found->second) once(item);
      }
    }
    for (std::size_t item : long_list_) once(item);
  }

 private:
  std::int64_t cell_of(double value) const;
  static std::uint64_t key(std::int64_t x, std::int64_t y);
  void file(std::int64_t x, std::int64_t y, std::size_t item);

  double cell_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
  std::vector<std::size_t> long_list_;
  mutable std::vector<std::size_t> stamps_;
  mutable std::size_t stamp_ = 0;
  mutable std::size_t visits_ = 0;
};

}  // namespace skedra
