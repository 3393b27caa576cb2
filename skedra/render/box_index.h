#pragma once

// A uniform grid over boxes that may move, answering "the first box after
// index k that overlaps this one". Label placement asks that once per push
// instead of testing every pair of labels, which made thousands of labels
// cost millions of tests per round.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "skedra/render/edge_renderer.h"

namespace skedra {

class BoxIndex {
 public:
  // `cell` is the grid's cell size; boxes covering more than a few hundred
  // cells are kept in a list that every query scans.
  BoxIndex(std::vector<Box> boxes, double cell);

  // Moves box `i`; the index keeps its own copy.
  void update(std::size_t i, const Box& box);

  // Adds a box after the others and gives its index.
  std::size_t add(const Box& box);

  std::size_t size() const { return boxes_.size(); }

  // The box at index `i`, as the index holds it.
  const Box& box(std::size_t i) const { return boxes_[i]; }

  // The smallest index above `after` (or from 0 when absent) whose box
  // overlaps `box` as rects_overlap decides.
  std::optional<std::size_t> first_overlap(const Box& box, std::optional<std::size_t> after) const;

  // Whether some box overlaps `box`: first_overlap(box, nullopt) has a
  // value, at the same count of tests, found without looking further.
  bool overlaps_any(const Box& box) const;

  // Whether some box overlapping `box` is accepted by `accept(index)`, each
  // candidate looked at about once.
  template <typename Accept>
  bool any_overlap(const Box& box, Accept&& accept) const {
    auto consider = [&](std::size_t i) {
      count_test();
      return rects_overlap(box, boxes_[i]) && accept(i);
    };
    for (std::size_t i : large_) {
      if (consider(i)) return true;
    }
    Span span = span_of(box);
    if (span.large) {
      for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (!spans_[i].large && consider(i)) return true;
      }
      return false;
    }
    for (std::int64_t x = span.x0; x <= span.x1; ++x) {
      for (std::int64_t y = span.y0; y <= span.y1; ++y) {
        const std::vector<std::uint32_t>* cell = cell_at(x, y);
        if (cell == nullptr) continue;
        for (std::size_t i : *cell) {
          if (consider(i)) return true;
        }
      }
    }
    return false;
  }

  // A cell size that suits these boxes: twice their mean larger side.
  static double suggested_cell(const std::vector<Box>& boxes);

  // Boxes that queries of every index on this thread have looked at so far; a
  // caller spends a budget of them, and tests compare them across sizes.
  static std::size_t tests_on_this_thread() { return tests_; }

 private:
  struct Span {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool large = false;
  };
  // Tests count against the render's budget a thousand at a time: charging
  // each one would cost more than the test.
  static constexpr std::size_t kTestsPerCharge = 1024;
  static void count_test() {
    if (++tests_ % kTestsPerCharge == 0) charge_tests();
  }
  static void charge_tests();
  inline static thread_local std::size_t tests_ = 0;

  Span span_of(const Box& box) const;
  const std::vector<std::uint32_t>* cell_at(std::int64_t x, std::int64_t y) const;
  void insert(std::size_t i);
  void erase(std::size_t i);
  static std::uint64_t key(std::int64_t x, std::int64_t y);

  double cell_;
  std::vector<Box> boxes_;
  std::vector<Span> spans_;
  // Each cell's boxes by index, in the order added; 32 bits hold any index
  // a render's memory budget lets in, at half the room.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
  std::vector<std::size_t> large_;
};


}  // namespace skedra
