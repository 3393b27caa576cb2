#include "skedra/layout/frame_columns.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "skedra/budget/work_budget.h"
#include "skedra/layout/subgraph_layout.h"

namespace skedra {
namespace {

constexpr int kNoFrame = -1;
// What a frame's band keeps from the boxes of the layer beyond it, so that
// rounding in the writers cannot make the two touch.
constexpr double kBandClearance = 10.0;

struct Vertex {
  const std::string* id = nullptr;
  std::size_t layer = 0;
  double centre = 0.0;  // across the layers, where the coordinates put it
  double width = 0.0;   // across the layers
  int holder = kNoFrame;
  double left = 0.0;  // placed, within its holder
};

struct Frame {
  const Subgraph* subgraph = nullptr;
  int parent = kNoFrame;
  std::vector<int> children;
  std::vector<std::size_t> vertices;  // held directly
  std::size_t top = std::numeric_limits<std::size_t>::max();
  std::size_t bottom = 0;
  // Over every vertex it holds at any depth: how many, the sum of their
  // centres as placed by the coordinates, and the sum of their centres
  // within the frame once it is laid out.
  std::size_t count = 0;
  double centre_sum = 0.0;
  double inner_sum = 0.0;
  double width = 0.0;
  double left = 0.0;  // placed, within its parent
  bool empty() const { return count == 0; }
  double key() const { return centre_sum / static_cast<double>(count); }
};

// One thing to place in a scope (the whole component, or a frame): a
// vertex, or a frame nested in it standing over its layers as one block.
struct Item {
  double key = 0.0;
  bool block = false;
  std::size_t index = 0;
  double width = 0.0;
  double desired = 0.0;
  double x = 0.0;
  std::size_t first_layer = 0;
  std::size_t last_layer = 0;
};

bool before(const Item& a, const Item& b) {
  if (a.key != b.key) return a.key < b.key;
  if (a.block != b.block) return !a.block;
  return a.index < b.index;
}

class FrameColumns {
 public:
  FrameColumns(const Positions& positions, const LayerLists& layers, const Sizes& sizes, const DummyMap& dummies,
               const std::vector<const Subgraph*>& subgraphs, const FrameColumnSettings& settings)
      : layers_(layers), settings_(settings) {
    horizontal_ = settings.direction == Direction::LR || settings.direction == Direction::RL;
    collect_frames(subgraphs);
    depth_of_.assign(layers.size(), 0.0);
    std::unordered_map<std::string_view, int> holder_of;
    // A node listed by a frame and by one nested in it belongs to the inner.
    for (std::size_t f = 0; f < frames_.size(); ++f) {
      for (const auto& id : frames_[f].subgraph->node_ids) holder_of[id] = static_cast<int>(f);
    }
    auto holder = [&](const std::string& id) {
      auto found = holder_of.find(id);
      return found == holder_of.end() ? kNoFrame : found->second;
    };
    for (std::size_t k = 0; k < layers.size(); ++k) {
      for (const auto& id : layers[k]) {
        const Point* centre = positions.find(id);
        const TextSize* size = sizes.find(id);
        if (centre == nullptr || size == nullptr) continue;
        Vertex vertex{&id, k, centre->x, horizontal_ ? size->height : size->width};
        const EdgeTriple* edge = dummies.find(id);
        vertex.holder = edge != nullptr ? common(holder(edge->source), holder(edge->target)) : holder(id);
        depth_of_[k] = std::max(depth_of_[k], horizontal_ ? size->width : size->height);
        if (vertex.holder != kNoFrame) frames_[static_cast<std::size_t>(vertex.holder)].vertices.push_back(vertices_.size());
        vertices_.push_back(vertex);
      }
    }
    // Inner frames come after the frames holding them: backwards, every
    // frame's sums are whole before its parent takes them in.
    for (std::size_t f = frames_.size(); f-- > 0;) {
      Frame& frame = frames_[f];
      for (std::size_t v : frame.vertices) {
        frame.top = std::min(frame.top, vertices_[v].layer);
        frame.bottom = std::max(frame.bottom, vertices_[v].layer);
        frame.centre_sum += vertices_[v].centre;
        ++frame.count;
      }
      if (frame.parent == kNoFrame || frame.empty()) continue;
      Frame& parent = frames_[static_cast<std::size_t>(frame.parent)];
      parent.top = std::min(parent.top, frame.top);
      parent.bottom = std::max(parent.bottom, frame.bottom);
      parent.centre_sum += frame.centre_sum;
      parent.count += frame.count;
    }
  }

  PlacedFrameColumns place(const Positions& positions) {
    for (std::size_t f = frames_.size(); f-- > 0;) {
      if (!frames_[f].empty()) lay_out_frame(static_cast<int>(f));
    }
    lay_out_component();
    PlacedFrameColumns placed{positions};
    Positions& result = placed.positions;
    std::vector<double> offsets(frames_.size(), 0.0);
    for (std::size_t f = 0; f < frames_.size(); ++f) {
      const Frame& frame = frames_[f];
      offsets[f] = frame.left + (frame.parent == kNoFrame ? 0.0 : offsets[static_cast<std::size_t>(frame.parent)]);
      if (frame.parent == kNoFrame && !frame.empty()) {
        placed.left = std::min(placed.left, frame.left);
        placed.right = std::max(placed.right, frame.left + frame.width);
      }
    }
    for (const auto& vertex : vertices_) {
      double base = vertex.holder == kNoFrame ? 0.0 : offsets[static_cast<std::size_t>(vertex.holder)];
      if (Point* centre = result.find(*vertex.id)) centre->x = base + vertex.left + vertex.width / 2;
    }
    open_bands(result);
    return placed;
  }

 private:
  void collect_frames(const std::vector<const Subgraph*>& subgraphs) {
    std::vector<std::pair<const Subgraph*, int>> pending;
    for (auto it = subgraphs.rbegin(); it != subgraphs.rend(); ++it) pending.push_back({*it, kNoFrame});
    while (!pending.empty()) {
      auto [subgraph, parent] = pending.back();
      pending.pop_back();
      const int index = static_cast<int>(frames_.size());
      Frame frame;
      frame.subgraph = subgraph;
      frame.parent = parent;
      frames_.push_back(std::move(frame));
      depth_.push_back(parent == kNoFrame ? 0 : depth_[static_cast<std::size_t>(parent)] + 1);
      if (parent != kNoFrame) frames_[static_cast<std::size_t>(parent)].children.push_back(index);
      for (auto it = subgraph->subgraphs.rbegin(); it != subgraph->subgraphs.rend(); ++it) pending.push_back({&*it, index});
    }
  }

  int common(int a, int b) const {
    while (a != b) {
      if (a == kNoFrame || b == kNoFrame) return kNoFrame;
      if (depth_[static_cast<std::size_t>(a)] >= depth_[static_cast<std::size_t>(b)]) {
        a = frames_[static_cast<std::size_t>(a)].parent;
      } else {
        b = frames_[static_cast<std::size_t>(b)].parent;
      }
    }
    return a;
  }

  // The items a scope places: the vertices it holds and its inner frames.
  std::vector<Item> items_of(const std::vector<std::size_t>& vertices, const std::vector<int>& children) const {
    std::vector<Item> items;
    for (std::size_t v : vertices) {
      const Vertex& vertex = vertices_[v];
      items.push_back({vertex.centre, false, v, vertex.width, vertex.centre - vertex.width / 2, 0.0, vertex.layer,
                       vertex.layer});
    }
    for (int c : children) {
      const Frame& child = frames_[static_cast<std::size_t>(c)];
      if (child.empty()) continue;
      items.push_back({child.key(), true, static_cast<std::size_t>(c), child.width, 0.0, 0.0, child.top, child.bottom});
    }
    std::sort(items.begin(), items.end(), before);
    return items;
  }

  // Left to right, each item where it wants to stand or just past what
  // stands before it in any of its layers: every layer's items are in the
  // same order as the whole list, so the last placed in a layer is the
  // item's neighbour there.
  void pack(std::vector<Item>& items) const {
    std::unordered_map<std::size_t, double> row_end;
    for (auto& item : items) {
      double x = item.desired;
      spend_steps(item.last_layer - item.first_layer + 1);
      for (std::size_t k = item.first_layer; k <= item.last_layer; ++k) {
        if (auto found = row_end.find(k); found != row_end.end()) x = std::max(x, found->second + settings_.node_sep);
      }
      item.x = x;
      for (std::size_t k = item.first_layer; k <= item.last_layer; ++k) row_end[k] = x + item.width;
    }
  }

  // Inside a frame the layers are packed close round the frame's middle:
  // where its members stand in far layers, the frame is as wide as its
  // widest layer, not as wide as the span of their places in the layout.
  void lay_out_frame(int f) {
    Frame& frame = frames_[static_cast<std::size_t>(f)];
    std::vector<Item> items = items_of(frame.vertices, frame.children);
    std::unordered_map<std::size_t, std::vector<Item*>> rows;
    for (auto& item : items) {
      for (std::size_t k = item.first_layer; k <= item.last_layer; ++k) rows[k].push_back(&item);
    }
    std::unordered_map<std::size_t, std::pair<double, std::size_t>> block_places;
    const double middle = frame.key();
    for (auto& [layer, row] : rows) {
      double total = settings_.node_sep * static_cast<double>(row.size() - 1);
      for (const Item* item : row) total += item->width;
      double x = middle - total / 2;
      for (Item* item : row) {
        if (item->block) {
          auto& place = block_places[item->index];
          place.first += x;
          ++place.second;
        } else {
          item->desired = x;
        }
        x += item->width + settings_.node_sep;
      }
    }
    for (auto& item : items) {
      if (!item.block) continue;
      const auto& place = block_places[item.index];
      item.desired = place.first / static_cast<double>(place.second);
    }
    pack(items);
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    for (const auto& item : items) {
      left = std::min(left, item.x);
      right = std::max(right, item.x + item.width);
    }
    const double content = right - left;
    double offset = kSubgraphPadding;
    if (horizontal_) {
      // Across a flow that runs sideways the title band stands on top.
      frame.width = content + 2 * kSubgraphPadding + kSubgraphTitleHeight;
      offset += kSubgraphTitleHeight;
    } else {
      const Subgraph& subgraph = *frame.subgraph;
      const std::string& title = subgraph.title && !subgraph.title->empty() ? *subgraph.title : subgraph.id;
      frame.width = std::max(content + 2 * kSubgraphPadding, subgraph_title_width(title));
      offset = (frame.width - content) / 2;
    }
    frame.inner_sum = 0.0;
    for (const auto& item : items) {
      const double at = item.x - left + offset;
      if (item.block) {
        Frame& child = frames_[item.index];
        child.left = at;
        frame.inner_sum += child.inner_sum + at * static_cast<double>(child.count);
      } else {
        Vertex& vertex = vertices_[item.index];
        vertex.left = at;
        frame.inner_sum += at + vertex.width / 2;
      }
    }
  }

  // The component keeps the places the coordinates gave, a frame standing
  // where its members stand on average.
  void lay_out_component() {
    std::vector<std::size_t> loose;
    for (std::size_t v = 0; v < vertices_.size(); ++v) {
      if (vertices_[v].holder == kNoFrame) loose.push_back(v);
    }
    std::vector<int> top;
    for (std::size_t f = 0; f < frames_.size(); ++f) {
      if (frames_[f].parent == kNoFrame) top.push_back(static_cast<int>(f));
    }
    std::vector<Item> items = items_of(loose, top);
    for (auto& item : items) {
      if (!item.block) continue;
      const Frame& frame = frames_[item.index];
      item.desired = (frame.centre_sum - frame.inner_sum) / static_cast<double>(frame.count);
    }
    pack(items);
    for (const auto& item : items) {
      if (item.block) frames_[item.index].left = item.x;
      else vertices_[item.index].left = item.x;
    }
  }

  // Along the flow, a frame reaches its padding and (on the side of its
  // title) its title band beyond the layers it spans, frames nested in it
  // that begin or end in the same layer further: the gap there widens to
  // hold them and a little clearance.
  void open_bands(Positions& result) const {
    if (layers_.size() < 2) return;
    const bool title_first = settings_.direction == Direction::TB || settings_.direction == Direction::TD;
    const bool title_last = settings_.direction == Direction::BT;
    const double opening = kSubgraphPadding + (title_first ? kSubgraphTitleHeight : 0.0);
    const double closing = kSubgraphPadding + (title_last ? kSubgraphTitleHeight : 0.0);
    std::vector<double> before(layers_.size(), 0.0);
    std::vector<double> after(layers_.size(), 0.0);
    for (std::size_t f = 0; f < frames_.size(); ++f) {
      const Frame& frame = frames_[f];
      if (frame.empty()) continue;
      int opens = 0;
      int closes = 0;
      for (int g = static_cast<int>(f); g != kNoFrame; g = frames_[static_cast<std::size_t>(g)].parent) {
        opens += frames_[static_cast<std::size_t>(g)].top == frame.top ? 1 : 0;
        closes += frames_[static_cast<std::size_t>(g)].bottom == frame.bottom ? 1 : 0;
      }
      before[frame.top] = std::max(before[frame.top], opening * opens);
      after[frame.bottom] = std::max(after[frame.bottom], closing * closes);
    }
    std::vector<double> middle(layers_.size(), 0.0);
    std::vector<bool> seen(layers_.size(), false);
    for (const auto& vertex : vertices_) {
      const Point* centre = result.find(*vertex.id);
      middle[vertex.layer] = centre->y;
      seen[vertex.layer] = true;
    }
    std::vector<double> shift(layers_.size(), 0.0);
    double moved = 0.0;
    for (std::size_t k = 1; k < layers_.size(); ++k) {
      if (seen[k] && seen[k - 1]) {
        const double needed = after[k - 1] + before[k];
        if (needed > 0.0) {
          const double gap = (middle[k] - depth_of_[k] / 2) - (middle[k - 1] + depth_of_[k - 1] / 2);
          moved += std::max(0.0, needed + kBandClearance - gap);
        }
      }
      shift[k] = moved;
    }
    if (moved == 0.0) return;
    for (const auto& vertex : vertices_) {
      if (Point* centre = result.find(*vertex.id)) centre->y += shift[vertex.layer];
    }
  }

  const LayerLists& layers_;
  FrameColumnSettings settings_;
  bool horizontal_ = false;
  std::vector<Frame> frames_;
  std::vector<int> depth_;
  std::vector<Vertex> vertices_;
  std::vector<double> depth_of_;  // each layer's, along the flow
};

}  // namespace

PlacedFrameColumns place_frame_columns(const Positions& positions, const LayerLists& layers, const Sizes& sizes,
                                       const DummyMap& dummies, const std::vector<const Subgraph*>& subgraphs,
                                       const FrameColumnSettings& settings) {
  if (subgraphs.empty()) return {positions};
  return FrameColumns(positions, layers, sizes, dummies, subgraphs, settings).place(positions);
}

}  // namespace skedra
