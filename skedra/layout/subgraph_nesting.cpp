#include "skedra/layout/subgraph_nesting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "skedra/layout/subgraph_layout.h"

namespace skedra {
namespace {

// Boxes closer than this count as touching and are moved apart too, so that
// rounding in the writers cannot turn two boxes that just meet into two that
// overlap.
constexpr double kTouching = 1.0;
// An item whose box covers more grid cells than this is looked at by every
// query instead of being filed under each cell.
constexpr std::int64_t kMaxCellsPerItem = 256;
// Cell numbers are clamped so that far-away boxes cannot overflow them.
constexpr double kCellLimit = 1e12;

struct Box {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// A box seen along the flow: u grows in the flow's direction, v across it,
// to the right of a vertical flow and downward of a horizontal one.
struct Span {
  double u0 = 0.0;
  double u1 = 0.0;
  double v0 = 0.0;
  double v1 = 0.0;
};

Span span_of(const Box& b, Direction direction) {
  switch (direction) {
    case Direction::BT: return {-b.bottom, -b.top, b.left, b.right};
    case Direction::LR: return {b.left, b.right, b.top, b.bottom};
    case Direction::RL: return {-b.right, -b.left, b.top, b.bottom};
    case Direction::TB:
    case Direction::TD: break;
  }
  return {b.top, b.bottom, b.left, b.right};
}

Point offset_of(double along, double across, Direction direction) {
  switch (direction) {
    case Direction::BT: return {across, -along};
    case Direction::LR: return {along, across};
    case Direction::RL: return {-along, across};
    case Direction::TB:
    case Direction::TD: break;
  }
  return {across, along};
}

bool too_close(const Span& a, const Span& b) {
  return a.u0 < b.u1 + kTouching && b.u0 < a.u1 + kTouching && a.v0 < b.v1 + kTouching &&
         b.v0 < a.v1 + kTouching;
}

std::int64_t cell_of(double value, double cell) {
  const double c = std::floor(value / cell);
  if (!(c > -kCellLimit)) return static_cast<std::int64_t>(-kCellLimit);
  if (!(c < kCellLimit)) return static_cast<std::int64_t>(kCellLimit);
  return static_cast<std::int64_t>(c);
}

// The placed items of one scope by the grid cells their spans cover, so that
// finding the items near one costs about the items nearby rather than all
// of a scope that may hold thousands.
class Grid {
 public:
  Grid(double cell, std::size_t items) : cell_(cell), stamps_(items, 0) {}

  void insert(std::size_t item, const Span& span) {
    placed_.push_back(item);
    if (!cells(span, [&](std::uint64_t key) { cells_[key].push_back(item); })) large_.push_back(item);
  }

  // Calls visit(item) once for every placed item filed near `span`.
  template <typename Visit>
  void near(const Span& span, Visit visit) {
    ++stamp_;
    auto once = [&](std::size_t item) {
      if (stamps_[item] == stamp_) return;
      stamps_[item] = stamp_;
      visit(item);
    };
    bool filed = cells(span, [&](std::uint64_t key) {
      auto found = cells_.find(key);
      if (found == cells_.end()) return;
      for (std::size_t item : found->second) once(item);
    });
    for (std::size_t item : filed ? large_ : placed_) once(item);
  }

 private:
  // Calls each(key) for the cells `span` covers, unless they are too many.
  template <typename Each>
  bool cells(const Span& span, Each each) const {
    const std::int64_t u0 = cell_of(span.u0, cell_), u1 = cell_of(span.u1, cell_);
    const std::int64_t v0 = cell_of(span.v0, cell_), v1 = cell_of(span.v1, cell_);
    if ((u1 - u0 + 1) * (v1 - v0 + 1) > kMaxCellsPerItem) return false;
    for (std::int64_t u = u0; u <= u1; ++u) {
      for (std::int64_t v = v0; v <= v1; ++v) {
        each(static_cast<std::uint64_t>(u) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(v));
      }
    }
    return true;
  }

  double cell_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
  std::vector<std::size_t> large_;
  std::vector<std::size_t> placed_;
  std::vector<std::size_t> stamps_;
  std::size_t stamp_ = 0;
};

// A node, or a subgraph with everything in it, and the nodes that move with
// it: entries [first, last) of the nester's node list. `box` is what must
// keep clear of other items, `held` what the enclosing subgraph's box must
// hold; they differ for a node drawn smaller or larger than its layout box.
// `content` is where the item's nodes lie, without a subgraph's padding and
// title band: items meet the flow in that order.
struct Item {
  Box box;
  Box held;
  Box content;
  std::size_t first = 0;
  std::size_t last = 0;
};

Box around(const Point& centre, const TextSize& size) {
  // The same arithmetic as the final node boxes, so that both agree.
  const double left = centre.x - size.width / 2;
  const double top = centre.y - size.height / 2;
  return {left, top, left + size.width, top + size.height};
}

class Nester {
 public:
  Nester(Positions& positions, const Sizes& sizes, const Sizes& drawn_sizes, Direction direction,
         double gap)
      : positions_(positions),
        sizes_(sizes),
        drawn_sizes_(drawn_sizes),
        direction_(direction),
        gap_(std::max(gap, kTouching)) {}

  std::optional<Item> node(const std::string& id) {
    Point* centre = positions_.find(id);
    const TextSize* size = sizes_.find(id);
    if (centre == nullptr || size == nullptr || !taken_.insert(id).second) return std::nullopt;
    nodes_.push_back(centre);
    const TextSize* drawn = drawn_sizes_.find(id);
    const Box layout_box = around(*centre, *size);
    return Item{around(*centre, drawn != nullptr ? *drawn : *size), layout_box, layout_box, nodes_.size() - 1,
                nodes_.size()};
  }

  std::optional<Item> subgraph(const Subgraph& subgraph) {
    const std::size_t first = nodes_.size();
    std::vector<Item> items;
    for (const auto& id : subgraph.node_ids) {
      if (auto item = node(id)) items.push_back(*item);
    }
    for (const auto& child : subgraph.subgraphs) {
      if (auto item = this->subgraph(child)) items.push_back(*item);
    }
    if (items.empty()) return std::nullopt;
    separate(items);
    Box content = items.front().held;
    for (const auto& item : items) {
      content = {std::min(content.left, item.held.left), std::min(content.top, item.held.top),
                 std::max(content.right, item.held.right), std::max(content.bottom, item.held.bottom)};
    }
    SubgraphLayout box = box_around_content(subgraph, content.left, content.top, content.right, content.bottom);
    const Box sides{box.x, box.y, box.x + box.width, box.y + box.height};
    return Item{sides, sides, content, first, nodes_.size()};
  }

  // Places the items one after another in the order their content meets the
  // flow (a subgraph's title band reaches back over the layer before it, and
  // must not put it first); each one moves on until it keeps clear of every
  // item placed before it.
  // An item only ever moves along the flow or across it to the right (or
  // downward), so once clear of a placed item it stays clear of it, and at
  // worst it passes each placed item once.
  void separate(std::vector<Item>& items) {
    if (items.size() < 2) return;
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return span_of(items[a].content, direction_).u0 < span_of(items[b].content, direction_).u0;
    });
    Grid grid(cell_size(items), items.size());
    for (std::size_t i : order) {
      while (auto step = way_out(items, i, grid)) move(items[i], *step);
      grid.insert(i, span_of(items[i].box, direction_));
    }
  }

 private:
  // Twice the mean larger side of the items.
  static double cell_size(const std::vector<Item>& items) {
    double sum = 0.0;
    for (const auto& item : items) {
      sum += std::max(item.box.right - item.box.left, item.box.bottom - item.box.top);
    }
    return std::max(16.0, 2.0 * sum / static_cast<double>(items.size()));
  }

  // The shortest move along or across the flow that clears one of the placed
  // items that `items[i]` comes too close to; none when it is clear of all.
  std::optional<Point> way_out(const std::vector<Item>& items, std::size_t i, Grid& grid) const {
    const Span span = span_of(items[i].box, direction_);
    Span reach{span.u0 - kTouching, span.u1 + kTouching, span.v0 - kTouching, span.v1 + kTouching};
    std::optional<Point> best;
    double best_length = 0.0;
    grid.near(reach, [&](std::size_t j) {
      const Span placed = span_of(items[j].box, direction_);
      if (!too_close(span, placed)) return;
      const double along = placed.u1 + gap_ - span.u0;
      const double across = placed.v1 + gap_ - span.v0;
      const double length = std::min(along, across);
      if (best && length >= best_length) return;
      best_length = length;
      best = along <= across ? offset_of(along, 0.0, direction_) : offset_of(0.0, across, direction_);
    });
    return best;
  }

  void move(Item& item, const Point& by) {
    for (std::size_t k = item.first; k < item.last; ++k) {
      nodes_[k]->x += by.x;
      nodes_[k]->y += by.y;
    }
    for (Box* box : {&item.box, &item.held, &item.content}) {
      *box = {box->left + by.x, box->top + by.y, box->right + by.x, box->bottom + by.y};
    }
  }

  Positions& positions_;
  const Sizes& sizes_;
  const Sizes& drawn_sizes_;
  Direction direction_;
  double gap_;
  std::vector<Point*> nodes_;
  std::unordered_set<std::string_view> taken_;
};

}  // namespace

Positions nest_subgraph_boxes(const Positions& positions, const Sizes& sizes, const Sizes& drawn_sizes,
                              const std::vector<Subgraph>& subgraphs, const std::vector<std::string>& loose,
                              Direction direction, double gap) {
  Positions result = positions;
  if (subgraphs.empty()) return result;
  Nester nester(result, sizes, drawn_sizes, direction, gap);
  std::vector<Item> top;
  for (const auto& id : loose) {
    if (auto item = nester.node(id)) top.push_back(*item);
  }
  for (const auto& subgraph : subgraphs) {
    if (auto item = nester.subgraph(subgraph)) top.push_back(*item);
  }
  nester.separate(top);
  return result;
}

}  // namespace skedra
