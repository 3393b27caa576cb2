#pragma once

// Gives every edge label a place where it can be read: clear of node boxes,
// of line-end markers and of the other labels. Runs after the pairwise
// placement, which only pushes labels apart and off upward lines, and
// keeps each label that is already clear where that placement put it.

#include <cstddef>
#include <optional>
#include <vector>

#include "skedra/render/edge_renderer.h"

namespace skedra {

struct SettlingLabel {
  Point centre;          // where the placement put it
  double width = 0.0;    // of its box
  double height = 0.0;
  Point along{0.0, 1.0};  // unit direction of its line where it sits
  // An earlier label on the same line (repeated edges drawn as one): this
  // one is set beside that one's final place, in a row across the line.
  std::optional<std::size_t> follows;
};

// Final centres, one per label in the given order. A label in the way is
// moved along its line a little, else across it to the nearest free place
// on either side. Past a budget of such searches the remaining labels in
// the way are stacked in one column right of `content` and everything
// placed, so thousands of labels on one line cost linear time.
std::vector<Point> settle_labels(const std::vector<SettlingLabel>& labels, const std::vector<Box>& node_boxes,
                                 const std::vector<Box>& marker_boxes, const Box& content);

}  // namespace skedra
