#include "skedra/render/label_settling.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "skedra/render/box_index.h"

namespace skedra {

namespace {

// Clear space kept around what a label must not touch.
constexpr double kNodeClearance = 3.0;
constexpr double kMarkerClearance = 2.0;
constexpr double kLabelClearance = 4.0;
// A label in the way first slides this far along its line, step by step.
constexpr double kSlideStep = 4.0;
constexpr int kSlideSteps = 3;
// Searches for a free place: labels that may search, hops one search may
// take, and hops in all. Labels on one line search on from where the one
// before them ended, so these are reached only by labels of many lines
// that start in one pile.
constexpr std::size_t kSearchedLabels = 1000;
constexpr std::size_t kHopsPerSearch = 4096;
constexpr std::size_t kHopBudget = 400'000;
constexpr double kColumnGap = 10.0;
// Past an obstacle by this much, so that rounding never brings it back.
constexpr double kBeyond = 0.01;

// Across the line, pointing right or, for a level line, down.
Point normal_of(Point along) {
  double length = std::hypot(along.x, along.y);
  if (!(length > 0)) return {1.0, 0.0};
  Point n{along.y / length, -along.x / length};
  if (n.x < 0 || (n.x == 0 && n.y < 0)) n = {-n.x, -n.y};
  return n;
}

class Settler {
 public:
  Settler(const std::vector<SettlingLabel>& labels, const std::vector<Box>& node_boxes,
          const std::vector<Box>& marker_boxes, const Box& content)
      : labels_(labels), content_(content), fixed_(obstacles(node_boxes, marker_boxes), cell_for(labels)),
        placed_({}, cell_for(labels)) {}

  std::vector<Point> run() {
    result_.assign(labels_.size(), {});
    deferred_.assign(labels_.size(), false);
    std::vector<std::size_t> column;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      if (!settle(i)) {
        deferred_[i] = true;
        column.push_back(i);
      }
    }
    stack_in_column(column);
    return result_;
  }

 private:
  static std::vector<Box> obstacles(const std::vector<Box>& nodes, const std::vector<Box>& markers) {
    std::vector<Box> out;
    out.reserve(nodes.size() + markers.size());
    for (const auto& box : nodes) out.push_back(grown(box, kNodeClearance));
    for (const auto& box : markers) out.push_back(grown(box, kMarkerClearance));
    return out;
  }

  static double cell_for(const std::vector<SettlingLabel>& labels) {
    std::vector<Box> boxes;
    boxes.reserve(labels.size());
    for (const auto& label : labels) boxes.push_back(box_around(label.centre, label.width, label.height));
    return BoxIndex::suggested_cell(boxes);
  }

  // What `box` runs into, or nothing when it is free.
  const Box* blocking(const Box& box) const {
    if (auto k = fixed_.first_overlap(box, std::nullopt)) return &fixed_.box(*k);
    if (auto k = placed_.first_overlap(box, std::nullopt)) return &placed_.box(*k);
    return nullptr;
  }

  void place(std::size_t i, Point centre) {
    result_[i] = centre;
    placed_.add(grown(box_around(centre, labels_[i].width, labels_[i].height), kLabelClearance));
  }

  bool settle(std::size_t i) {
    const SettlingLabel& label = labels_[i];
    if (!label.follows && !blocking(box_around(label.centre, label.width, label.height))) {
      place(i, label.centre);
      return true;
    }
    if (label.follows && deferred_[*label.follows]) return false;
    if (searched_ >= kSearchedLabels || hops_ >= kHopBudget) return false;
    ++searched_;
    Point anchor = label.follows ? result_[*label.follows] : label.centre;
    if (!label.follows) {
      for (int step = 1; step <= kSlideSteps; ++step) {
        for (double sign : {-1.0, 1.0}) {
          double a = sign * kSlideStep * step;
          Point centre{anchor.x + label.along.x * a, anchor.y + label.along.y * a};
          if (!blocking(box_around(centre, label.width, label.height))) {
            place(i, centre);
            return true;
          }
        }
      }
    }
    Point n = normal_of(label.along);
    auto& frontier = frontiers_[label.follows.value_or(i)];
    auto right = search_side(anchor, n, label, frontier.first, 1.0);
    auto left = search_side(anchor, n, label, frontier.second, -1.0);
    double b = 0.0;
    if (right && (!left || *right <= -*left)) {
      b = frontier.first = *right;
    } else if (left) {
      b = frontier.second = *left;
    } else {
      return false;
    }
    place(i, {anchor.x + n.x * b, anchor.y + n.y * b});
    return true;
  }

  // The first free offset across the line on one side, from `start` on:
  // each obstacle met is jumped over whole.
  std::optional<double> search_side(Point anchor, Point n, const SettlingLabel& label, double start,
                                    double side) {
    double reach = (std::abs(n.x) * label.width + std::abs(n.y) * label.height) / 2;
    double b = start;
    for (std::size_t hop = 0; hop < kHopsPerSearch && hops_ < kHopBudget; ++hop, ++hops_) {
      Point centre{anchor.x + n.x * b, anchor.y + n.y * b};
      const Box* in_way = blocking(box_around(centre, label.width, label.height));
      if (in_way == nullptr) return b;
      double middle = (in_way->x + in_way->width / 2 - anchor.x) * n.x + (in_way->y + in_way->height / 2 - anchor.y) * n.y;
      double extent = (std::abs(n.x) * in_way->width + std::abs(n.y) * in_way->height) / 2;
      double next = middle + side * (extent + reach + kBeyond);
      b = side > 0 ? std::max(next, b + 1) : std::min(next, b - 1);
    }
    return std::nullopt;
  }

  // The labels left over, one under the other right of everything drawn.
  void stack_in_column(const std::vector<std::size_t>& column) {
    if (column.empty()) return;
    double right = content_.x + content_.width;
    double top = content_.y;
    auto include = [&](const Box& box) {
      right = std::max(right, box.x + box.width);
      top = std::min(top, box.y);
    };
    for (std::size_t k = 0; k < fixed_.size(); ++k) include(fixed_.box(k));
    for (std::size_t k = 0; k < placed_.size(); ++k) include(placed_.box(k));
    double x = right + kColumnGap;
    double y = top;
    for (std::size_t i : column) {
      const SettlingLabel& label = labels_[i];
      result_[i] = {x + label.width / 2, y + label.height / 2};
      y += label.height + kColumnGap;
    }
  }

  const std::vector<SettlingLabel>& labels_;
  Box content_;
  BoxIndex fixed_;
  BoxIndex placed_;
  std::vector<Point> result_;
  std::vector<bool> deferred_;
  std::unordered_map<std::size_t, std::pair<double, double>> frontiers_;
  std::size_t searched_ = 0;
  std::size_t hops_ = 0;
};

}  // namespace

std::vector<Point> settle_labels(const std::vector<SettlingLabel>& labels, const std::vector<Box>& node_boxes,
                                 const std::vector<Box>& marker_boxes, const Box& content) {
  return Settler(labels, node_boxes, marker_boxes, content).run();
}

}  // namespace skedra
