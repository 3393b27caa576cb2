#include "skedra/render/occupancy_grid.h"

#include <algorithm>
#include <cmath>

#include "skedra/budget/work_budget.h"

namespace skedra {
namespace {

// Cells are as small as they may be, or larger where the lines and boxes
// spread so far that the grid would hold more than so many cells.
constexpr double kMaxCells = 1 << 20;
// A grid costs by its area: it is made only where the lines pass at least
// one of every so many of its cells, so that it costs by their length.
constexpr double kCellsPerLineCell = 4.0;
// The grid reaches this many cells past everything it holds.
constexpr double kMarginCells = 2.0;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

OccupancyGrid::OccupancyGrid(const std::vector<const std::vector<Point>*>& lines, const std::vector<Box>& boxes,
                             TextSize smallest) {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  auto include = [&](double x, double y) {
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
  };
  for (const auto* line : lines) {
    for (const Point& point : *line) {
      if (finite(point)) include(point.x, point.y);
    }
  }
  for (const Box& box : boxes) {
    if (std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height)) {
      include(box.x, box.y);
      include(box.x + box.width, box.y + box.height);
    }
  }
  if (!(min_x <= max_x && min_y <= max_y)) return;
  double width = max_x - min_x;
  double height = max_y - min_y;
  cell_ = std::max(kSmallestCell, std::sqrt((width + 1.0) * (height + 1.0) / kMaxCells));
  double length = 0.0;
  for (const auto* line : lines) {
    for (std::size_t i = 1; i < line->size(); ++i) {
      double dx = (*line)[i].x - (*line)[i - 1].x;
      double dy = (*line)[i].y - (*line)[i - 1].y;
      if (std::isfinite(dx) && std::isfinite(dy)) length += std::sqrt(dx * dx + dy * dy);
    }
  }
  double area_cells = (width / cell_ + 2 * kMarginCells + 1) * (height / cell_ + 2 * kMarginCells + 1);
  if (area_cells > kCellsPerLineCell * (length / cell_ + static_cast<double>(boxes.size()))) return;
  // A box wholly covers one cell fewer than fit in its side, wherever it
  // lies on the grid.
  window_columns_ = static_cast<std::int64_t>(std::floor(smallest.width / cell_)) - 1;
  window_rows_ = static_cast<std::int64_t>(std::floor(smallest.height / cell_)) - 1;
  if (window_columns_ < 1 || window_rows_ < 1) return;
  left_ = min_x - kMarginCells * cell_;
  top_ = min_y - kMarginCells * cell_;
  columns_ = static_cast<std::int64_t>(std::ceil(width / cell_ + 2 * kMarginCells)) + 1;
  rows_ = static_cast<std::int64_t>(std::ceil(height / cell_ + 2 * kMarginCells)) + 1;
  auto count = static_cast<std::size_t>(columns_ * rows_);
  spend_bytes(3 * sizeof(std::uint32_t) * count);
  cells_.assign(count, kEmpty);
  for (std::uint32_t number = 0; number < lines.size(); ++number) {
    const std::vector<Point>& line = *lines[number];
    if (line.size() == 1 && finite(line[0])) mark_segment(line[0], line[0], number);
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (finite(line[i - 1]) && finite(line[i])) mark_segment(line[i - 1], line[i], number);
    }
  }
  for (const Box& box : boxes) {
    CellRange range = inside(box);
    for (std::int64_t y = range.y0; y < range.y1; ++y) {
      for (std::int64_t x = range.x0; x < range.x1; ++x) cells_[y * columns_ + x] = kTaken;
    }
  }
  settle_windows();
}

OccupancyGrid::CellRange OccupancyGrid::inside(const Box& box) const {
  auto clamp = [](double value, std::int64_t last) {
    if (!(value > 0.0)) return std::int64_t{0};
    if (!(value < static_cast<double>(last))) return last;
    return static_cast<std::int64_t>(value);
  };
  // Cell x spans [left + x * cell, left + (x + 1) * cell]: it lies wholly
  // inside from the first x at or right of the box's left side up to the
  // last whose right side is at or left of the box's right side.
  CellRange range;
  range.x0 = clamp(std::ceil((box.x - left_) / cell_), columns_);
  range.x1 = clamp(std::floor((box.x + box.width - left_) / cell_), columns_);
  range.y0 = clamp(std::ceil((box.y - top_) / cell_), rows_);
  range.y1 = clamp(std::floor((box.y + box.height - top_) / cell_), rows_);
  range.x1 = std::max(range.x1, range.x0);
  range.y1 = std::max(range.y1, range.y0);
  return range;
}

inline void OccupancyGrid::mark_cell(std::int64_t x, std::int64_t y, std::uint32_t value) {
  if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return;
  std::uint32_t& cell = cells_[y * columns_ + x];
  cell = merged(cell, value);
}

// Every cell the segment passes through, walked boundary by boundary.
void OccupancyGrid::mark_segment(Point a, Point b, std::uint32_t line) {
  auto cell_x = [&](double x) { return static_cast<std::int64_t>(std::floor((x - left_) / cell_)); };
  auto cell_y = [&](double y) { return static_cast<std::int64_t>(std::floor((y - top_) / cell_)); };
  std::int64_t x = cell_x(a.x);
  std::int64_t y = cell_y(a.y);
  std::int64_t last_x = cell_x(b.x);
  std::int64_t last_y = cell_y(b.y);
  double dx = b.x - a.x;
  double dy = b.y - a.y;
  std::int64_t step_x = dx > 0.0 ? 1 : -1;
  std::int64_t step_y = dy > 0.0 ? 1 : -1;
  // The share of the segment at which it next crosses a column's and a
  // row's boundary, and how much of it one cell takes.
  double next_x = INFINITY;
  double next_y = INFINITY;
  double across_x = INFINITY;
  double across_y = INFINITY;
  if (dx != 0.0) {
    double boundary = left_ + static_cast<double>(x + (step_x > 0 ? 1 : 0)) * cell_;
    next_x = (boundary - a.x) / dx;
    across_x = cell_ / std::abs(dx);
  }
  if (dy != 0.0) {
    double boundary = top_ + static_cast<double>(y + (step_y > 0 ? 1 : 0)) * cell_;
    next_y = (boundary - a.y) / dy;
    across_y = cell_ / std::abs(dy);
  }
  mark_cell(x, y, line);
  // A segment passes at most this many cells; rounding never walks it on.
  std::int64_t steps = std::abs(last_x - x) + std::abs(last_y - y);
  for (std::int64_t k = 0; k < steps; ++k) {
    if (next_x < next_y) {
      x += step_x;
      next_x += across_x;
    } else {
      y += step_y;
      next_y += across_y;
    }
    mark_cell(x, y, line);
  }
}

void OccupancyGrid::settle_windows() {
  // Along each row first, then down the columns of those.
  std::vector<std::uint32_t> along(cells_.size(), kEmpty);
  for (std::int64_t y = 0; y < rows_; ++y) {
    for (std::int64_t x = 0; x + window_columns_ <= columns_; ++x) {
      std::uint32_t held = kEmpty;
      for (std::int64_t k = 0; k < window_columns_; ++k) held = merged(held, cells_[y * columns_ + x + k]);
      along[y * columns_ + x] = held;
    }
  }
  windows_.assign(cells_.size(), kEmpty);
  for (std::int64_t y = 0; y + window_rows_ <= rows_; ++y) {
    for (std::int64_t x = 0; x < columns_; ++x) {
      std::uint32_t held = kEmpty;
      for (std::int64_t k = 0; k < window_rows_; ++k) held = merged(held, along[(y + k) * columns_ + x]);
      windows_[y * columns_ + x] = held;
    }
  }
}

bool OccupancyGrid::may_be_clear(std::size_t line, const Box& box) const {
  if (windows_.empty()) return true;
  CellRange range = inside(box);
  if (range.x1 - range.x0 < window_columns_ || range.y1 - range.y0 < window_rows_) return true;
  // Windows side by side and one under the other, the last of each row and
  // column against the range's end: together they cover every cell in it.
  for (std::int64_t y = range.y0;; y += window_rows_) {
    std::int64_t top = std::min(y, range.y1 - window_rows_);
    for (std::int64_t x = range.x0;; x += window_columns_) {
      std::int64_t left = std::min(x, range.x1 - window_columns_);
      std::uint32_t held = windows_[top * columns_ + left];
      if (held != kEmpty && held != line) return false;
      if (left == range.x1 - window_columns_) break;
    }
    if (top == range.y1 - window_rows_) break;
  }
  return true;
}

void OccupancyGrid::add_box(const Box& box) {
  if (windows_.empty()) return;
  CellRange range = inside(box);
  if (range.x1 <= range.x0 || range.y1 <= range.y0) return;
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    for (std::int64_t x = range.x0; x < range.x1; ++x) cells_[y * columns_ + x] = kTaken;
  }
  // Every window holding one of those cells holds a box now.
  std::int64_t first_x = std::max<std::int64_t>(0, range.x0 - window_columns_ + 1);
  std::int64_t first_y = std::max<std::int64_t>(0, range.y0 - window_rows_ + 1);
  for (std::int64_t y = first_y; y < range.y1; ++y) {
    for (std::int64_t x = first_x; x < range.x1; ++x) windows_[y * columns_ + x] = kTaken;
  }
}

}  // namespace skedra
