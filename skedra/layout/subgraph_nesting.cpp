#include "skedra/layout/subgraph_nesting.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "skedra/layout/spatial_index.h"
#include "skedra/layout/subgraph_layout.h"

namespace skedra {
namespace {

// Boxes closer than this count as touching and are moved apart too, so that
// rounding in the writers cannot turn two boxes that just meet into two that
// overlap.
constexpr double kTouching = 1.0;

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


// The placed items of one scope by the grid cells their spans cover, so that
// finding the items near one costs about the items nearby rather than all
// of a scope that may hold thousands.
class Grid {
 public:
  Grid(double cell, std::size_t) : index_(cell) {}

  void insert(std::size_t item, const Span& span) {
    index_.add_box(span.u0, span.v0, span.u1, span.v1);
    placed_.push_back(item);
  }

  // Calls visit(item) once for every placed item filed near `span`.
  template <typename Visit>
  void near(const Span& span, Visit visit) {
    index_.near(span.u0, span.v0, span.u1, span.v1, [&](std::size_t k) { visit(placed_[k]); });
  }

 private:
  SpatialIndex index_;
  std::vector<std::size_t> placed_;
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
  bool frame = false;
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
         double gap, bool across_only)
      : positions_(positions),
        sizes_(sizes),
        drawn_sizes_(drawn_sizes),
        direction_(direction),
        gap_(std::max(gap, kTouching)),
        across_only_(across_only) {}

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
    return Item{sides, sides, content, first, nodes_.size(), true};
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
      const bool keep_layer = across_only_ && !items[i].frame;
      const double length = keep_layer ? across : std::min(along, across);
      if (best && length >= best_length) return;
      best_length = length;
      best = along <= across && !keep_layer ? offset_of(along, 0.0, direction_) : offset_of(0.0, across, direction_);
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
  bool across_only_;
  std::vector<Point*> nodes_;
  std::unordered_set<std::string_view> taken_;
};

// Where one subgraph's frame needs room along the flow: before the centres
// of its first members (`from`) and past those of its last (`past`).
struct Band {
  double from = 0.0;
  double past = 0.0;
};

// The range of member centres along the flow, for `subgraph` and every
// subgraph in it, appended to `bands` (inner ones first); none when it holds
// no placed node.
std::optional<Band> collect_bands(const Positions& positions, const Subgraph& subgraph, Direction direction,
                                  std::vector<Band>& bands) {
  std::optional<Band> range;
  auto extend = [&](const Band& inner) {
    if (!range) range = inner;
    range->from = std::min(range->from, inner.from);
    range->past = std::max(range->past, inner.past);
  };
  for (const auto& id : subgraph.node_ids) {
    if (const Point* centre = positions.find(id)) {
      const double u = span_of({centre->x, centre->y, centre->x, centre->y}, direction).u0;
      extend({u, u});
    }
  }
  for (const auto& child : subgraph.subgraphs) {
    if (auto inner = collect_bands(positions, child, direction, bands)) extend(*inner);
  }
  if (range) bands.push_back(*range);
  return range;
}

// The subgraph tree in depth-first order: the frames inside frame i are
// i + 1 .. i + size[i] - 1, so walking it backwards meets inner frames
// before the frames that hold them.
struct FrameTree {
  std::vector<const Subgraph*> frames;
  std::vector<int> parent;
  std::vector<int> depth;
  std::vector<int> size;

  explicit FrameTree(const std::vector<const Subgraph*>& subgraphs) {
    std::vector<std::pair<const Subgraph*, int>> pending;
    for (auto it = subgraphs.rbegin(); it != subgraphs.rend(); ++it) pending.push_back({*it, -1});
    while (!pending.empty()) {
      auto [subgraph, holder] = pending.back();
      pending.pop_back();
      frames.push_back(subgraph);
      parent.push_back(holder);
      depth.push_back(holder < 0 ? 1 : depth[static_cast<std::size_t>(holder)] + 1);
      const int index = static_cast<int>(frames.size()) - 1;
      for (auto it = subgraph->subgraphs.rbegin(); it != subgraph->subgraphs.rend(); ++it) pending.push_back({&*it, index});
    }
    size.assign(frames.size(), 1);
    for (std::size_t i = frames.size(); i-- > 0;) {
      if (parent[i] >= 0) size[static_cast<std::size_t>(parent[i])] += size[i];
    }
  }

  // Whether frame `outer` is `inner` or holds it (-1 stands for no frame).
  bool holds(int outer, int inner) const {
    return inner >= 0 && outer <= inner && inner < outer + size[static_cast<std::size_t>(outer)];
  }
  int depth_of(int frame) const { return frame < 0 ? 0 : depth[static_cast<std::size_t>(frame)]; }
  int common(int a, int b) const {
    while (a != b) {
      if (depth_of(a) >= depth_of(b)) a = parent[static_cast<std::size_t>(a)];
      else b = parent[static_cast<std::size_t>(b)];
    }
    return a;
  }
  // How many frames round a vertex held by `holder` leave out `frame`.
  int frames_around_apart_from(int holder, int frame) const {
    int count = 0;
    for (; holder >= 0 && !holds(holder, frame); holder = parent[static_cast<std::size_t>(holder)]) ++count;
    return count;
  }
};

// Shifts added to runs of one layer's vertices (by their place in it) and
// read back for one vertex, each in log time: a frame's neighbours move
// with everything beyond them.
class LayerShifts {
 public:
  explicit LayerShifts(std::size_t count) : tree_(count + 1, 0.0) {}
  // Adds `by` to the vertices from `first` on.
  void add_from(std::size_t first, double by) {
    for (std::size_t i = first + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += by;
  }
  double at(std::size_t place) const {
    double sum = 0.0;
    for (std::size_t i = place + 1; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

 private:
  std::vector<double> tree_;
};

class FrameClearance {
 public:
  FrameClearance(const LayerLists& layers, const Positions& positions, const Sizes& sizes, const DummyMap& dummies,
                 const FrameTree& tree, const FrameGap& gap)
      : layers_(layers), tree_(tree), gap_(gap), held_(tree.frames.size()) {
    for (std::size_t f = 0; f < tree.frames.size(); ++f) {
      for (const auto& id : tree.frames[f]->node_ids) holder_of_.emplace(id, static_cast<int>(f));
    }
    for (std::size_t k = 0; k < layers.size(); ++k) {
      shifts_.emplace_back(layers[k].size());
      layer_starts_.push_back(vertices_.size());
      // Places in a layer go by where the vertices stand: the channels of
      // lines turned round may stand out of the layer's order.
      std::vector<const std::string*> by_x;
      for (const auto& id : layers[k]) by_x.push_back(&id);
      auto x_at = [&](const std::string* id) {
        const Point* centre = positions.find(*id);
        return centre == nullptr ? 0.0 : centre->x;
      };
      std::stable_sort(by_x.begin(), by_x.end(), [&](auto* a, auto* b) { return x_at(a) < x_at(b); });
      for (std::size_t place = 0; place < by_x.size(); ++place) {
        const std::string& id = *by_x[place];
        const EdgeTriple* edge = dummies.find(id);
        const TextSize* box = sizes.find(id);
        Vertex vertex{&id, k, place, x_at(&id), box == nullptr ? 0.0 : box->width / 2, -1, edge != nullptr};
        // A line's dummy lies in the frames that hold both its ends.
        vertex.holder = edge != nullptr ? tree.common(holder(edge->source), holder(edge->target)) : holder(id);
        if (vertex.holder >= 0) held_[static_cast<std::size_t>(vertex.holder)].push_back(vertices_.size());
        vertices_.push_back(vertex);
      }
    }
  }

  // One sweep over the frames, inner ones first; whether anything moved.
  bool sweep() {
    bool moved = false;
    for (std::size_t f = tree_.frames.size(); f-- > 0;) moved = clear(static_cast<int>(f)) || moved;
    return moved;
  }

  void write(Positions& positions) const {
    for (const auto& vertex : vertices_) {
      if (Point* centre = positions.find(*vertex.id)) centre->x = x_of(vertex);
    }
  }

 private:
  struct Vertex {
    const std::string* id;
    std::size_t layer;
    std::size_t place;
    double x;
    double half_width;
    int holder;
    bool dummy;
  };
  struct Block {
    std::size_t first;
    std::size_t last;
  };

  double x_of(const Vertex& vertex) const { return vertex.x + shifts_[vertex.layer].at(vertex.place); }

  bool clear(int frame) {
    const double padding = kSubgraphPadding;
    double left = INFINITY;
    double right = -INFINITY;
    std::size_t top = SIZE_MAX;
    std::size_t bottom = 0;
    // The frame's own vertices in each layer: its states, and the dummies
    // standing next to them (or, in a layer without its states, all of its
    // dummies); a dummy past a neighbour moves out with it.
    std::unordered_map<std::size_t, Block> blocks;
    std::unordered_map<std::size_t, Block> dummy_blocks;
    const auto first = static_cast<std::size_t>(frame);
    for (std::size_t f = first; f < first + static_cast<std::size_t>(tree_.size[first]); ++f) {
      for (std::size_t v : held_[f]) {
        const Vertex& vertex = vertices_[v];
        auto& in = vertex.dummy ? dummy_blocks : blocks;
        auto [block, fresh] = in.try_emplace(vertex.layer, Block{vertex.place, vertex.place});
        if (!fresh) block->second = {std::min(block->second.first, vertex.place), std::max(block->second.last, vertex.place)};
        if (vertex.dummy) continue;
        // Frames inside this one bring their own padding.
        const double nested = padding * (tree_.depth[f] - tree_.depth[first]);
        left = std::min(left, x_of(vertex) - vertex.half_width - nested);
        right = std::max(right, x_of(vertex) + vertex.half_width + nested);
        top = std::min(top, vertex.layer);
        bottom = std::max(bottom, vertex.layer);
      }
    }
    if (top > bottom) return false;
    const Subgraph& subgraph = *tree_.frames[first];
    const std::string& title = subgraph.title && !subgraph.title->empty() ? *subgraph.title : subgraph.id;
    const double middle = (left + right) / 2;
    const double half = std::max((right - left) / 2 + padding, subgraph_title_width(title) / 2);
    left = middle - half;
    right = middle + half;
    bool moved = false;
    for (std::size_t k = top; k <= bottom; ++k) {
      const auto& layer = layers_[k];
      if (layer.empty()) continue;
      std::size_t before = 0;  // the places left of the frame are [0, before)
      std::size_t after = 0;   // and [after, size)
      if (auto found = blocks.find(k); found != blocks.end()) {
        before = found->second.first;
        after = found->second.last + 1;
        while (before > 0 && tree_.holds(frame, vertex_at(k, before - 1).holder)) --before;
        while (after < layer.size() && tree_.holds(frame, vertex_at(k, after).holder)) ++after;
      } else if (auto dummies = dummy_blocks.find(k); dummies != dummy_blocks.end()) {
        before = dummies->second.first;
        after = dummies->second.last + 1;
      } else {
        before = after = split_at(k, middle);
      }
      if (before > 0) {
        const Vertex& neighbour = vertex_at(k, before - 1);
        const double reach = x_of(neighbour) + neighbour.half_width + outer_padding(neighbour, frame);
        const double excess = reach - (left - gap_to(neighbour, frame));
        if (excess > kTouching) {
          shifts_[k].add_from(0, -excess);
          shifts_[k].add_from(before, excess);
          moved = true;
        }
      }
      if (after < layer.size()) {
        const Vertex& neighbour = vertex_at(k, after);
        const double reach = x_of(neighbour) - neighbour.half_width - outer_padding(neighbour, frame);
        const double excess = right + gap_to(neighbour, frame) - reach;
        if (excess > kTouching) {
          shifts_[k].add_from(after, excess);
          moved = true;
        }
      }
    }
    return moved;
  }

  int holder(const std::string& id) const {
    auto found = holder_of_.find(id);
    return found == holder_of_.end() ? -1 : found->second;
  }

  double gap_to(const Vertex& neighbour, int frame) const {
    if (neighbour.dummy || gap_.per_line <= 0.0 || gap_.lines_at == nullptr) return gap_.gap;
    auto found = gap_.lines_at->find(*neighbour.id);
    if (found == gap_.lines_at->end()) return gap_.gap;
    std::size_t lines = 0;
    for (const auto& other : found->second) lines += tree_.holds(frame, holder(other)) ? 1 : 0;
    return gap_.gap + gap_.per_line * static_cast<double>(lines > 1 ? lines - 1 : 0);
  }

  double outer_padding(const Vertex& vertex, int frame) const {
    return kSubgraphPadding * tree_.frames_around_apart_from(vertex.holder, frame);
  }

  // The first place of layer `k` whose vertex stands right of `x`.
  std::size_t split_at(std::size_t k, double x) const {
    std::size_t low = 0;
    std::size_t high = layers_[k].size();
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      if (x_of(vertex_at(k, mid)) < x) low = mid + 1;
      else high = mid;
    }
    return low;
  }

  const Vertex& vertex_at(std::size_t layer, std::size_t place) const { return vertices_[layer_starts_[layer] + place]; }

  const LayerLists& layers_;
  const FrameTree& tree_;
  FrameGap gap_;
  std::unordered_map<std::string_view, int> holder_of_;
  std::vector<Vertex> vertices_;
  std::vector<std::vector<std::size_t>> held_;
  std::vector<LayerShifts> shifts_;
  std::vector<std::size_t> layer_starts_;
};

}  // namespace

Positions clear_frames_in_layers(const Positions& positions, const LayerLists& layers, const Sizes& sizes,
                                 const DummyMap& dummies, const std::vector<const Subgraph*>& subgraphs,
                                 const FrameGap& gap) {
  Positions result = positions;
  if (subgraphs.empty()) return result;
  const FrameTree tree(subgraphs);
  FrameClearance clearance(layers, positions, sizes, dummies, tree, gap);
  // Clearing one frame can widen another that shares a layer with it; a few
  // sweeps settle what real diagrams hold, the nesting after the layout
  // takes what is left.
  constexpr int kSweeps = 3;
  int sweeps = 0;
  while (sweeps++ < kSweeps && clearance.sweep()) continue;
  clearance.write(result);
  return result;
}

Positions open_frame_bands(const Positions& positions, const std::vector<Subgraph>& subgraphs, Direction direction) {
  Positions result = positions;
  std::vector<Band> bands;
  for (const auto& subgraph : subgraphs) collect_bands(positions, subgraph, direction, bands);
  if (bands.empty()) return result;
  // The title band lies on top of a frame, which is before the flow's first
  // members going down and past its last going up.
  const bool down = direction == Direction::TB || direction == Direction::TD;
  const double before = kSubgraphPadding + (down ? kSubgraphTitleHeight : 0.0);
  const double after = kSubgraphPadding + (direction == Direction::BT ? kSubgraphTitleHeight : 0.0);
  // Centres of one layer may differ by rounding; a layer is never that thin.
  constexpr double kSameLayer = 0.5;
  std::vector<double> starts;
  std::vector<double> ends;
  for (const auto& band : bands) {
    starts.push_back(band.from - kSameLayer);
    ends.push_back(band.past + kSameLayer);
  }
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  for (const auto& entry : positions) {
    Point& centre = *result.find(entry.first);
    const double u = span_of({centre.x, centre.y, centre.x, centre.y}, direction).u0;
    const auto opened = std::upper_bound(starts.begin(), starts.end(), u) - starts.begin();
    const auto closed = std::lower_bound(ends.begin(), ends.end(), u) - ends.begin();
    const Point by = offset_of(before * static_cast<double>(opened) + after * static_cast<double>(closed), 0.0, direction);
    centre.x += by.x;
    centre.y += by.y;
  }
  return result;
}

Positions nest_subgraph_boxes(const Positions& positions, const Sizes& sizes, const Sizes& drawn_sizes,
                              const std::vector<Subgraph>& subgraphs, const std::vector<std::string>& loose,
                              Direction direction, double gap, bool across_only) {
  Positions result = positions;
  if (subgraphs.empty()) return result;
  Nester nester(result, sizes, drawn_sizes, direction, gap, across_only);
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
