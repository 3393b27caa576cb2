#pragma once

// Which cells of a square grid hold a point of a line or lie inside a box.
// A label that reads as its own line's has no point of another line within
// a pixel of it, and a label kept clear of lines none within a few; neither
// overlaps a box. Where some cell wholly inside the label (grown by that
// much) holds another line or lies in a box, the label is neither, and the
// boxes and lines near it need not be measured. A cell is marked only where
// something surely lies, so the grid never turns away a label the exact
// tests would take.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "skedra/layout/layout_types.h"
#include "skedra/render/edge_renderer.h"

namespace skedra {

class OccupancyGrid {
 public:
  // Cells are never smaller: a cell wholly inside a label grown by less
  // than this shares some of the label's own area.
  static constexpr double kSmallestCell = 4.0;

  // `lines` are numbered by their place in the list. `smallest` is the
  // smallest box that will be asked about: the grid keeps, for every
  // window of cells that such a box always wholly covers, what the window
  // holds. Boxes smaller than that are never turned away.
  OccupancyGrid(const std::vector<const std::vector<Point>*>& lines, const std::vector<Box>& boxes,
                TextSize smallest);

  // Whether the grid has anything to say: none is kept where the lines
  // pass too few of its cells, or its cells are too large for the boxes.
  bool answers() const { return !windows_.empty(); }

  // Whether `box` may hold no point of a line other than line `line` and
  // overlap no box: false where a cell wholly inside it holds one.
  bool may_be_clear(std::size_t line, const Box& box) const;

  // A box placed later: the cells wholly inside it are taken.
  void add_box(const Box& box);

 private:
  // A cell or window that holds nothing, points of one line only (that
  // line's number), or more.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::uint32_t kTaken = 0xFFFFFFFEu;
  static std::uint32_t merged(std::uint32_t a, std::uint32_t b) {
    if (a == kEmpty) return b;
    if (b == kEmpty || a == b) return a;
    return kTaken;
  }

  // The cells wholly inside `box`, from the first to past the last.
  struct CellRange {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  CellRange inside(const Box& box) const;
  void mark_segment(Point a, Point b, std::uint32_t line);
  void mark_cell(std::int64_t x, std::int64_t y, std::uint32_t value);
  void settle_windows();

  double left_ = 0.0;
  double top_ = 0.0;
  double cell_ = 0.0;
  std::int64_t columns_ = 0;
  std::int64_t rows_ = 0;
  // Cells across and down that every box asked about wholly covers; none
  // where the cells are too large for that.
  std::int64_t window_columns_ = 0;
  std::int64_t window_rows_ = 0;
  std::vector<std::uint32_t> cells_;
  // What the window whose first cell is at each place holds.
  std::vector<std::uint32_t> windows_;
};

}  // namespace skedra
