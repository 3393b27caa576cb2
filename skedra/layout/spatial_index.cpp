/*
 * Files line pieces and boxes under the cells of a square grid, keyed by a mix of the two cell
 * numbers. Each add first appends a stamp slot, so an item's number is the stamp list's length
 * before the add. A piece is walked from end to end, and a box fills its rectangle of cells. Items
 * too long or too large go to the long list, which every query reads. Each filing charges its
 * bytes to the work budget.
 */
#include "skedra/layout/spatial_index.h"

#include <algorithm>
#include <cmath>

#include "skedra/budget/work_budget.h"

namespace skedra {
namespace {

constexpr double kSmallestCell = 16.0;
// Cell numbers are clamped so that far-away items cannot overflow them.
constexpr double kCellLimit = 1e12;
// A box covering more cells than this goes to the list every query reads.
constexpr double kMostCellsOfABox = 64.0;

}  // namespace

// Non-finite or small sizes become 16, so cell_of never divides by zero or NaN; SpatialIndex(5.0)
// uses 16.
SpatialIndex::SpatialIndex(double cell) : cell_(std::isfinite(cell) ? std::max(cell, kSmallestCell) : kSmallestCell) {}

double SpatialIndex::suggested_cell(double total_length, std::size_t count) {
  // The negated test also sends a NaN length to the smallest cell.
  if (count == 0 || !(total_length > 0.0)) return kSmallestCell;
  return std::max(kSmallestCell, total_length / static_cast<double>(count));
}

double SpatialIndex::cell_for_rows(double total_length, std::size_t count, double row, double most_cells) {
  const double mean = suggested_cell(total_length, count);
  // With mean 200, row 30 and most_cells 4, this gives max(30, 50) = 50.
  return std::max(std::min(mean, row), mean / most_cells);
}

std::int64_t SpatialIndex::cell_of(double value) const {
  const double c = std::floor(value / cell_);
  // A NaN fails both tests and lands on the low limit.
  if (!(c > -kCellLimit)) return static_cast<std::int64_t>(-kCellLimit);
  if (!(c < kCellLimit)) return static_cast<std::int64_t>(kCellLimit);
  return static_cast<std::int64_t>(c);
}

std::uint64_t SpatialIndex::key(std::int64_t x, std::int64_t y) {
  // Distinct cells can share a key and so a list, which only adds candidates.
  return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(y);
}

void SpatialIndex::file(std::int64_t x, std::int64_t y, std::size_t item) {
  auto& list = cells_[key(x, y)];
  // Only the last entry is checked: a walk files the same cell several times in a row.
  if (list.empty() || list.back() != item) {
    list.push_back(item);
    spend_bytes(sizeof(std::size_t));
  }
}

std::size_t SpatialIndex::add_piece(Point a, Point b) {
  const std::size_t item = stamps_.size();
  stamps_.push_back(0);
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  // Pieces of infinite length, or so long that a walk would take too many steps, go to the long
  // list.
  if (!std::isfinite(length) || length / cell_ > kCellLimit) {
    long_list_.push_back(item);
    return item;
  }
  // Walked in steps of half a cell, every cell it passes noted, with the
  // cells beside a step that cuts a corner.
  const auto steps = static_cast<std::size_t>(std::ceil(2.0 * length / cell_)) + 1;
  std::int64_t last_x = cell_of(a.x), last_y = cell_of(a.y);
  file(last_x, last_y, item);
  for (std::size_t s = 1; s <= steps; ++s) {
    const double t = static_cast<double>(s) / static_cast<double>(steps);
    const std::int64_t x = cell_of(a.x + (b.x - a.x) * t), y = cell_of(a.y + (b.y - a.y) * t);
    if (x == last_x && y == last_y) continue;
    // A diagonal step also files both side cells, so a corner the line clips is not missed. With
    // length 40 and cell 16, the walk takes ceil(5) + 1 = 6 steps.
    if (x != last_x && y != last_y) {
      file(x, last_y, item);
      file(last_x, y, item);
    }
    file(x, y, item);
    last_x = x;
    last_y = y;
  }
  return item;
}

std::size_t SpatialIndex::add_box(double left, double top, double right, double bottom) {
  const std::size_t item = stamps_.size();
  stamps_.push_back(0);
  const std::int64_t x0 = cell_of(left), x1 = cell_of(right), y0 = cell_of(top), y1 = cell_of(bottom);
  // The product is taken in doubles so wide clamped spans cannot overflow. An 8 by 8 box is filed,
  // while 9 by 8 goes to the long list.
  if (static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) > kMostCellsOfABox) {
    long_list_.push_back(item);
    return item;
  }
  for (std::int64_t x = x0; x <= x1; ++x) {
    for (std::int64_t y = y0; y <= y1; ++y) file(x, y, item);
  }
  return item;
}

}  // namespace skedra
