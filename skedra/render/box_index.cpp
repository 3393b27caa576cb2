/*
 * Files boxes in square grid cells keyed by hashed cell coordinates, so an overlap query tests
 * only the boxes sharing a cell with the query box. It also tests those in large_, which span more
 * than kMaxCellsPerBox cells and are scanned by every query. Each box's span is kept from
 * insertion, so erase finds its old cells after a move. Queries tally the boxes they look at per
 * thread and charge the work budget in batches.
 */
#include "skedra/render/box_index.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "skedra/budget/work_budget.h"

namespace skedra {
namespace {

constexpr std::int64_t kMaxCellsPerBox = 256;
// Coordinates are clamped to this many cells either side of the origin, so
// that a far-away box cannot overflow the cell arithmetic (or a span's
// 32-bit cells).
constexpr double kCellLimit = 1e9;

// Floors to a cell index; the negated comparisons also send NaN to the low limit. With cell 64,
// 130 gives 2 and -1 gives -1.
std::int32_t cell_of(double value, double cell) {
  double c = std::floor(value / cell);
  if (!(c > -kCellLimit)) return static_cast<std::int32_t>(-kCellLimit);
  if (!(c < kCellLimit)) return static_cast<std::int32_t>(kCellLimit);
  return static_cast<std::int32_t>(c);
}

}  // namespace

BoxIndex::BoxIndex(std::vector<Box> boxes, double cell)
    : cell_(cell > 0 && std::isfinite(cell) ? cell : 64.0), boxes_(std::move(boxes)), spans_(boxes_.size()) {
  for (std::size_t i = 0; i < boxes_.size(); ++i) insert(i);
}

double BoxIndex::suggested_cell(const std::vector<Box>& boxes) {
  if (boxes.empty()) return 64.0;
  double sum = 0.0;
  for (const auto& box : boxes) sum += std::max(box.width, box.height);
  // Example: larger sides 10 and 30 give 2 × 20 = 40, never below 16.
  return std::max(16.0, 2.0 * sum / static_cast<double>(boxes.size()));
}

std::uint64_t BoxIndex::key(std::int64_t x, std::int64_t y) {
  return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(y);
}

BoxIndex::Span BoxIndex::span_of(const Box& box) const {
  Span span{cell_of(box.x, cell_), cell_of(box.y, cell_), cell_of(box.x + box.width, cell_),
            cell_of(box.y + box.height, cell_)};
  // Counted in double since x1 - x0 can overflow 32 bits at the clamp limits. With cell 64, a box
  // at x 60 of width 10 spans cells 0 to 1; 17 by 16 cells (272) is large.
  double cells = (static_cast<double>(span.x1) - span.x0 + 1) * (static_cast<double>(span.y1) - span.y0 + 1);
  span.large = cells > static_cast<double>(kMaxCellsPerBox);
  return span;
}

void BoxIndex::insert(std::size_t i) {
  Span span = span_of(boxes_[i]);
  spans_[i] = span;
  if (span.large) {
    large_.push_back(i);
    return;
  }
  for (std::int64_t x = span.x0; x <= span.x1; ++x) {
    for (std::int64_t y = span.y0; y <= span.y1; ++y) cells_[key(x, y)].push_back(static_cast<std::uint32_t>(i));
    spend_bytes(sizeof(std::uint32_t) * static_cast<std::size_t>(span.y1 - span.y0 + 1));
  }
}

void BoxIndex::erase(std::size_t i) {
  const Span& span = spans_[i];
  // Swaps in the last entry and pops, so a cell list does not keep its order after an erase.
  auto remove_from = [i](auto& list) {
    auto found = std::find(list.begin(), list.end(), i);
    if (found != list.end()) {
      *found = list.back();
      list.pop_back();
    }
  };
  if (span.large) {
    remove_from(large_);
    return;
  }
  for (std::int64_t x = span.x0; x <= span.x1; ++x) {
    for (std::int64_t y = span.y0; y <= span.y1; ++y) {
      auto found = cells_.find(key(x, y));
      if (found != cells_.end()) remove_from(found->second);
    }
  }
}

void BoxIndex::update(std::size_t i, const Box& box) {
  Span span = span_of(box);
  // Same small span: only the copy changes. Otherwise erase runs while spans_[i] still holds the
  // old span, and insert then records the new one.
  if (!span.large && !spans_[i].large && span.x0 == spans_[i].x0 && span.y0 == spans_[i].y0 &&
      span.x1 == spans_[i].x1 && span.y1 == spans_[i].y1) {
    boxes_[i] = box;
    return;
  }
  erase(i);
  boxes_[i] = box;
  insert(i);
}

std::size_t BoxIndex::add(const Box& box) {
  boxes_.push_back(box);
  spans_.emplace_back();
  insert(boxes_.size() - 1);
  return boxes_.size() - 1;
}

bool BoxIndex::overlaps_any(const Box& box) const {
  Span span = span_of(box);
  if (span.large) return first_overlap(box, std::nullopt).has_value();
  // The candidates first_overlap would look at, counted as it counts them;
  // the looking stops at the first that overlaps.
  std::size_t candidates = large_.size();
  // A small span covers at most kMaxCellsPerBox cells, so every one fits.
  std::array<const std::vector<std::uint32_t>*, kMaxCellsPerBox> cells;
  std::size_t filled = 0;
  for (std::int64_t x = span.x0; x <= span.x1; ++x) {
    for (std::int64_t y = span.y0; y <= span.y1; ++y) {
      if (const std::vector<std::uint32_t>* cell = cell_at(x, y)) {
        candidates += cell->size();
        cells[filled++] = cell;
      }
    }
  }
  // Makes one charge per multiple of kTestsPerCharge crossed, as count_test would for each
  // candidate: from 1000 with 50 candidates, 1024 is crossed once.
  for (std::size_t charged = tests_ / kTestsPerCharge, after = (tests_ + candidates) / kTestsPerCharge;
       charged < after; ++charged) {
    charge_tests();
  }
  tests_ += candidates;
  for (std::size_t i : large_) {
    if (rects_overlap(box, boxes_[i])) return true;
  }
  for (std::size_t k = 0; k < filled; ++k) {
    for (std::size_t i : *cells[k]) {
      if (rects_overlap(box, boxes_[i])) return true;
    }
  }
  return false;
}

std::optional<std::size_t> BoxIndex::first_overlap(const Box& box,
                                                   std::optional<std::size_t> after) const {
  std::optional<std::size_t> best;
  auto consider = [&](std::size_t i) {
    // Every candidate counts, even a skipped one. A box filed in several cells comes up once per
    // cell, and the best check drops repeats. With after 3 and overlaps at 2, 5 and 7, this gives
    // 5.
    count_test();
    if (after && i <= *after) return;
    if (best && i >= *best) return;
    if (rects_overlap(box, boxes_[i])) best = i;
  };
  for (std::size_t i : large_) consider(i);
  Span span = span_of(box);
  // A large query box would cover too many cells, so all small boxes are scanned instead.
  if (span.large) {
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      if (!spans_[i].large) consider(i);
    }
    return best;
  }
  for (std::int64_t x = span.x0; x <= span.x1; ++x) {
    for (std::int64_t y = span.y0; y <= span.y1; ++y) {
      auto found = cells_.find(key(x, y));
      if (found == cells_.end()) continue;
      for (std::size_t i : found->second) consider(i);
    }
  }
  return best;
}

void BoxIndex::charge_tests() { spend_steps(kTestsPerCharge); }

const std::vector<std::uint32_t>* BoxIndex::cell_at(std::int64_t x, std::int64_t y) const {
  auto found = cells_.find(key(x, y));
  return found == cells_.end() ? nullptr : &found->second;
}

}  // namespace skedra
