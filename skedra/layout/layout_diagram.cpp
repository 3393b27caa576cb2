/*
 * Lays out a diagram of nodes, edges and subgraphs as a layered drawing. LayeredLayout::run
 * measures every vertex, separates loops and repeated edges, and splits the vertices into
 * connected components. Each component then goes through cycle removal, layering, dummy insertion,
 * crossing minimization, coordinate assignment and frame handling, writing into shared sizes and
 * positions. Components are set side by side, after which whole-diagram steps move the positions
 * further. Edges are routed per component, boxes are built from the final positions, and
 * everything is shifted clear of negative coordinates. Edge ends that name a subgraph become proxy
 * vertices, placed past that subgraph's box and clipped to its border.
 */
#include "skedra/layout/layout_diagram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "skedra/layout/coordinates.h"
#include "skedra/layout/cycle_removal.h"
#include "skedra/layout/edge_routing.h"
#include "skedra/layout/frame_columns.h"
#include "skedra/layout/layering.h"
#include "skedra/layout/ordering.h"
#include "skedra/layout/subgraph_layout.h"
#include "skedra/layout/subgraph_nesting.h"
#include "skedra/measure/text_measurer.h"

namespace skedra {

namespace {

constexpr double kDoubleCircleGap = 5.0;
// Skewed shapes widen their text by 1 / 0.8 = 1.25 so that it stays clear of the slanted sides.
constexpr double kSkewFactor = 0.8;
constexpr double kFlagExtra = 20.0;

// A diagram node or, with proxy set, a subgraph named as an edge end; a proxy's label is its id.
struct Vertex {
  std::string id;
  std::string label;
  NodeShape shape = NodeShape::rect;
  bool proxy = false;
};

// What one connected component carries from layering through to routing. At the end of
// lay_out_component, vertices is replaced by every layer entry, dummies included.
struct Component {
  std::vector<std::string> vertices;
  EdgeList edges;
  EdgeList loops;
  EdgeList acyclic;
  ReversedSet reversed;
  EdgeList unit_edges;
  DummyMap dummies;
  LayerLists layers;
  double width = 0.0;
  double height = 0.0;
  // Where its leftmost box or line begins: moving boxes under their parents
  // and back edges into their channels may leave it right of zero.
  double left = 0.0;
};

// Starts inverted, with infinite minima and negative-infinite maxima, so empty() holds until the
// first include.
struct Extent {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  bool empty() const { return min_x > max_x; }
  void include(double left, double top, double right, double bottom) {
    min_x = std::min(min_x, left);
    min_y = std::min(min_y, top);
    max_x = std::max(max_x, right);
    max_y = std::max(max_y, bottom);
  }
  void include(const Point& p) { include(p.x, p.y, p.x, p.y); }
};

// The sides and the middle of a placed box, taken from the form the box is
// held in (corner and size, or centre and size): converting one form into the
// other first would round differently.
struct Sides {
  double left;
  double right;
  double top;
  double bottom;
  double middle_x;
  double middle_y;
};

Sides sides_of(const SubgraphLayout& box) {
  return {box.x, box.x + box.width, box.y, box.y + box.height, box.x + box.width / 2,
          box.y + box.height / 2};
}

Sides sides_around(const Point& centre, const TextSize& size) {
  return {centre.x - size.width / 2, centre.x + size.width / 2, centre.y - size.height / 2,
          centre.y + size.height / 2, centre.x, centre.y};
}

// Centre of a box of `size` put `gap` past the side of `anchor` that the flow
// runs towards, lined up with the anchor's middle.
Point place_past(Direction direction, const Sides& anchor, const TextSize& size, double gap) {
  // LR and RL put the box beside the anchor, BT above it, and TB and TD fall through to below it.
  // For example, an anchor bottom of 100, a box height of 40 and a gap of 10 give a centre y of
  // 130.
  switch (direction) {
    case Direction::LR:
      return {anchor.right + size.width / 2 + gap, anchor.middle_y};
    case Direction::RL:
      return {anchor.left - size.width / 2 - gap, anchor.middle_y};
    case Direction::BT:
      return {anchor.middle_x, anchor.top - size.height / 2 - gap};
    case Direction::TB:
    case Direction::TD:
      break;
  }
  return {anchor.middle_x, anchor.bottom + size.height / 2 + gap};
}

// Ids with no position are skipped; sizes must hold an entry for every id that has one.
Extent vertex_extent(const std::vector<std::string>& vertices, const Positions& positions,
                     const Sizes& sizes) {
  Extent extent;
  for (const auto& id : vertices) {
    const Point* p = positions.find(id);
    if (p == nullptr) continue;
    const TextSize& s = sizes.at(id);
    extent.include(p->x - s.width / 2, p->y - s.height / 2, p->x + s.width / 2,
                   p->y + s.height / 2);
  }
  return extent;
}

TextSize measure_label(const std::string& label, const MeasureFn& measure_fn) {
  // A single line wider than kMaxTextWidth and without a break tag is wrapped, then measured line
  // by line with line_width. Its height is one line height per wrapped line. Every other label is
  // measured by the given function.
  double one_line = line_width(label, kNodeFontSize);
  if (one_line > kMaxTextWidth && !has_break_tag(label)) {
    auto lines = wrap_line(label, kNodeFontSize, kMaxTextWidth);
    double width = 0.0;
    for (const auto& line : lines) width = std::max(width, line_width(line, kNodeFontSize));
    return {width, kNodeFontSize * kLineHeightFactor * static_cast<double>(lines.size())};
  }
  return measure_fn(label, kNodeFontSize);
}

// The comparisons are strict, so boxes that only touch along an edge do not overlap.
bool overlaps(const NodeLayout& a, const SubgraphLayout& b) {
  return a.x < b.x + b.width && a.x + a.width > b.x && a.y < b.y + b.height &&
         a.y + a.height > b.y;
}

class LayeredLayout {
 public:
  LayeredLayout(const Diagram& diagram, const MeasureFn& measure_fn, const LayoutConfig& config)
      : diagram_(diagram), measure_fn_(measure_fn), config_(config) {}

  // The order of steps matters. Sizes and shapes must exist before any component is laid out,
  // positions must be final before routing, and subgraph boxes are built from the final node boxes
  // before proxy ends are clipped to them.
  LayoutResult run() {
    collect_vertices();
    for (const auto& vertex : vertices_) {
      // A proxy is measured as a rectangle labelled with its subgraph id.
      sizes_.set(vertex.id, node_size(vertex.label, vertex.shape, measure_fn_));
      shapes_[vertex.id] = vertex.shape;
    }
    // Every diagram edge in order, loops and repeats included; the edge indices of later steps
    // point into this list.
    for (const auto& edge : diagram_.edges) pairs_.emplace_back(edge.source, edge.target);
    auto preprocessed = preprocess_edges(pairs_);
    // A diagram with no nodes and no edge ends yields an empty result.
    if (vertices_.empty()) return {};

    EdgeList all_edges = preprocessed.edges;
    all_edges.insert(all_edges.end(), preprocessed.loops.begin(), preprocessed.loops.end());
    std::vector<std::string> ids;
    for (const auto& vertex : vertices_) ids.push_back(vertex.id);
    membership_ = build_node_to_subgraph_map(diagram_.subgraphs);

    // One dummy id source serves every component and is given all real ids as taken.
    std::unordered_set<std::string> taken(ids.begin(), ids.end());
    DummyIdSource dummy_ids(std::move(taken));
    // A composite's members are placed as one, whether or not lines join
    // them: components laid out apart would put its frame over each other.
    EdgeList joining = all_edges;
    if (config_.nest_subgraphs) {
      for (const auto& subgraph : diagram_.subgraphs) {
        auto held = collect_all_subgraph_node_ids(subgraph);
        if (held.empty()) continue;
        // These links chain each held node to the first and serve only to find components;
        // split_by_component takes edges from preprocessed, so they are never laid out.
        for (std::size_t i = 1; i < held.size(); ++i) joining.push_back({held.front(), held[i], 0});
        // The first held node anchors the frame; lay_out_component finds the frame through that
        // node.
        frame_anchors_.emplace(held.front(), &subgraph);
      }
    }
    auto members = find_components(ids, joining);
    auto [edges, loops] = split_by_component(members, preprocessed);
    for (std::size_t c = 0; c < members.size(); ++c) {
      components_.push_back(
          lay_out_component(std::move(members[c]), std::move(edges[c]), std::move(loops[c]), dummy_ids));
    }
    place_components();
    apply_whole_diagram_steps();

    LayoutResult result;
    for (const auto& component : components_) {
      // Routing runs per component after every position has moved, so lines follow the final
      // boxes.
      auto routed = route_edges(component.unit_edges, component.reversed, positions_, sizes_,
                                component.loops, pairs_, direction(), &shapes_);
      result.edges.insert(result.edges.end(), routed.begin(), routed.end());
    }
    for (const auto& vertex : vertices_) {
      const Point* p = positions_.find(vertex.id);
      if (p == nullptr) continue;
      const TextSize& s = sizes_.at(vertex.id);
      // Boxes are stored by their corner: the centre minus half the size.
      result.nodes.set(vertex.id, {p->x - s.width / 2, p->y - s.height / 2, s.width, s.height});
    }
    result.subgraphs = compute_subgraph_layouts(diagram_.subgraphs, result.nodes);
    // Needs the subgraph boxes just computed.
    clip_proxy_ends(result);
    // Runs last, so one shift covers nodes, lines and frames together.
    fit_layout_to_origin(result);
    return result;
  }

 private:
  Direction direction() const { return config_.direction; }

  // How large the stand-in of a line in a layer is: a point, or with room
  // across the layer for the further relations between the same two boxes,
  // whose lines bow apart across it (at most as many as get lines of their
  // own).
  TextSize line_size(const EdgeTriple& edge) {
    // Example: a pair_line_room of 10 and three relations between A and B give across = 1 + 10 × 2
    // = 21. A pair with 12 relations is capped at 8, giving 71.
    constexpr std::size_t kMostLinesOfAPair = 8;
    if (config_.pair_line_room <= 0.0) return {1.0, 1.0};
    // Counted once, on first need, from every non-loop pair; A→B and B→A count toward the same
    // unordered pair.
    if (relations_per_pair_.empty()) {
      for (const auto& [source, target] : pairs_) {
        if (source != target) ++relations_per_pair_[std::minmax(source, target)];
      }
    }
    auto found = relations_per_pair_.find(std::minmax(edge.source, edge.target));
    // An edge whose pair has no count takes one line, giving a 1×1 size.
    std::size_t lines = found == relations_per_pair_.end() ? 1 : std::min(found->second, kMostLinesOfAPair);
    double across = 1.0 + config_.pair_line_room * static_cast<double>(lines - 1);
    // Across the layers means y in horizontal flows and x otherwise.
    return is_horizontal(direction()) ? TextSize{1.0, across} : TextSize{across, 1.0};
  }

  // Nodes come first in diagram order, then one proxy for each distinct edge end that is a
  // subgraph id and not a node id. A node id therefore shadows a subgraph of the same id. An end
  // that names neither throws std::invalid_argument.
  void collect_vertices() {
    std::unordered_set<std::string> node_ids;
    for (const auto& node : diagram_.nodes) {
      vertices_.push_back({node.id, node.label, node.shape, false});
      node_ids.insert(node.id);
    }
    auto subgraph_ids = collect_all_subgraph_ids(diagram_.subgraphs);
    std::unordered_set<std::string> subgraphs(subgraph_ids.begin(), subgraph_ids.end());
    std::unordered_set<std::string> proxies;
    for (const auto& edge : diagram_.edges) {
      for (const std::string* end : {&edge.source, &edge.target}) {
        if (node_ids.count(*end) != 0 || proxies.count(*end) != 0) continue;
        if (subgraphs.count(*end) == 0) {
          throw std::invalid_argument("Edge end '" + *end + "' names no node or subgraph");
        }
        proxies.insert(*end);
        vertices_.push_back({*end, *end, NodeShape::rect, true});
      }
    }
  }

  // Each component's edges and loops, in their order among all edges: handed
  // out once rather than searched per component, since thousands of
  // unconnected nodes each make a component of their own.
  static std::pair<std::vector<EdgeList>, std::vector<EdgeList>> split_by_component(
      const std::vector<std::vector<std::string>>& members, const PreprocessedEdges& preprocessed) {
    std::unordered_map<std::string, std::size_t> component_of;
    for (std::size_t c = 0; c < members.size(); ++c) {
      // emplace keeps the first component for an id listed twice.
      for (const auto& id : members[c]) component_of.emplace(id, c);
    }
    std::vector<EdgeList> edges(members.size());
    std::vector<EdgeList> loops(members.size());
    for (const auto& edge : preprocessed.edges) {
      auto source = component_of.find(edge.source);
      auto target = component_of.find(edge.target);
      // An edge is kept only when both of its ends are in the same component.
      if (source != component_of.end() && target != component_of.end() && source->second == target->second) {
        edges[source->second].push_back(edge);
      }
    }
    for (const auto& loop : preprocessed.loops) {
      if (auto found = component_of.find(loop.source); found != component_of.end()) {
        loops[found->second].push_back(loop);
      }
    }
    return {std::move(edges), std::move(loops)};
  }

  Component lay_out_component(std::vector<std::string> members, EdgeList edges, EdgeList loops,
                              DummyIdSource& dummy_ids) {
    Component component;
    component.vertices = std::move(members);
    component.edges = std::move(edges);
    component.loops = std::move(loops);
    auto acyclic = remove_cycles(component.vertices, component.edges);
    component.acyclic = std::move(acyclic.edges);
    component.reversed = std::move(acyclic.reversed);
    auto layers = longest_path_layering(component.vertices, component.acyclic);
    auto expansion = insert_dummy_nodes(layers, component.acyclic, dummy_ids);
    component.unit_edges = std::move(expansion.unit_edges);
    component.dummies = std::move(expansion.dummies);
    // Dummy sizes must be set before crossing minimization and coordinate assignment read sizes_.
    for (const auto& [dummy, edge] : component.dummies) sizes_.set(dummy, line_size(edge));
    component.layers = crossing_minimization(build_layer_lists(expansion.layers),
                                             component.unit_edges);
    if (!membership_.empty()) {
      // A line between two states of one composite runs inside its frame:
      // its dummies stand with the composite's states, not among the states
      // beside it, which the frame would push onto the lines below.
      SubgraphMembership inner_dummies;
      for (const auto& [dummy, edge] : component.dummies) {
        // With nesting off, no dummy joins a frame, and grouping receives an empty map.
        if (!config_.nest_subgraphs) break;
        const std::string* from = membership_.find(edge.source);
        const std::string* to = membership_.find(edge.target);
        // Only a line whose two ends share one subgraph places its dummies there; lines between
        // frames keep their dummies loose.
        if (from != nullptr && to != nullptr && *from == *to) inner_dummies.set(dummy, *from);
      }
      component.layers = group_subgraph_nodes_in_layers(component.layers, membership_, &inner_dummies);
    }
    auto positions = assign_coordinates(component.layers, sizes_, config_.rank_sep,
                                        config_.node_sep, is_horizontal(direction()));
    // Chains line up before the back edges take their channels: a channel
    // follows the right edge of each layer, and a box moved under its
    // parent afterwards would stand in it.
    positions = align_parent_child_chains(positions, component.layers, component.acyclic,
                                          component.dummies, sizes_, config_.node_sep / 2);
    // Back-edge offsets run only when cycle removal reversed some edge.
    if (!component.reversed.empty()) {
      positions = offset_back_edge_dummies(positions, sizes_, component.layers,
                                           component.dummies, component.reversed);
    }
    // Across the layers, where the component's frames reach past its
    // vertices: the component beside it starts past them, else nesting
    // would step the frames apart along the flow, off their lines.
    Extent frames_reach;
    if (!frame_anchors_.empty()) {
      std::vector<const Subgraph*> frames;
      for (const auto& id : component.vertices) {
        if (auto found = frame_anchors_.find(id); found != frame_anchors_.end()) frames.push_back(found->second);
      }
      if (!frames.empty()) {
        // Built once, on first need, from every non-loop pair in both directions; repeated pairs
        // stay listed.
        if (lines_at_.empty()) {
          for (const auto& [source, target] : pairs_) {
            if (source == target) continue;
            lines_at_[source].push_back(target);
            lines_at_[target].push_back(source);
          }
        }
        if (config_.frame_columns) {
          // Works from the layer lists alone, so it may run before the frame columns move the
          // positions.
          note_lone_frame(component, frames);
          PlacedFrameColumns placed = place_frame_columns(positions, component.layers, sizes_, component.dummies,
                                                          frames, {config_.node_sep, direction()});
          positions = std::move(placed.positions);
          // Only the x reach matters; the y of 0 merely makes the extent non-empty.
          frames_reach.include(placed.left, 0.0, placed.right, 0.0);
        } else {
          // Without frame columns, frames are instead kept clear within their layers, with room
          // for the lines recorded in lines_at_.
          positions = clear_frames_in_layers(positions, component.layers, sizes_, component.dummies, frames,
                                             {config_.node_sep, config_.pair_line_room, &lines_at_});
        }
      }
    }
    std::vector<std::string> all;
    for (const auto& layer : component.layers) all.insert(all.end(), layer.begin(), layer.end());
    // The component's positions go into the shared map before its extent is measured from there.
    for (const auto& [id, point] : positions) positions_.set(id, point);
    Extent extent = vertex_extent(all, positions_, sizes_);
    // The frame reach widens an extent only when it has vertices, and then only across x; height
    // is never touched.
    if (!extent.empty() && !frames_reach.empty()) {
      extent.min_x = std::min(extent.min_x, frames_reach.min_x);
      extent.max_x = std::max(extent.max_x, frames_reach.max_x);
    }
    // A component with no positioned vertex keeps left, width and height at 0.
    if (!extent.empty()) {
      component.left = extent.min_x;
      component.width = extent.max_x - extent.min_x;
      component.height = extent.max_y - extent.min_y;
    }
    component.vertices = std::move(all);
    return component;
  }

  // A component that holds one frame and nothing beside it: the frame with
  // the component's dummies among its members, so that stepping it apart
  // from others like it moves its lines too.
  void note_lone_frame(const Component& component, const std::vector<const Subgraph*>& frames) {
    // Only a component with exactly one frame qualifies. Any vertex that is neither a member nor a
    // dummy means something stands beside the frame, and nothing is noted.
    if (frames.size() != 1) return;
    auto held = collect_all_subgraph_node_ids(*frames.front());
    std::unordered_set<std::string_view> members(held.begin(), held.end());
    // A copy, so dummies join its node list while the diagram's subgraph stays as it was.
    Subgraph frame = *frames.front();
    for (const auto& layer : component.layers) {
      for (const auto& id : layer) {
        if (members.count(id) != 0) continue;
        if (!component.dummies.contains(id)) return;
        frame.node_ids.push_back(id);
      }
    }
    lone_frames_.push_back(std::move(frame));
  }

  // dy centres each component on the tallest: heights of 200 and 120 give the shorter one dy 40.
  // With node_sep 30, a first component at left 0 and width 100 ends at 100. A second one with
  // left 15 then moves by 100 + 30 − 15 = 115 and begins at 130.
  void place_components() {
    double tallest = 0.0;
    for (const auto& component : components_) tallest = std::max(tallest, component.height);
    // Each component begins past the right end of the one before: the first
    // stays where it is, the others move by where they begin.
    std::optional<double> right_end;
    for (const auto& component : components_) {
      double dy = (tallest - component.height) / 2;
      double dx = right_end ? *right_end + config_.node_sep - component.left : 0.0;
      for (const auto& id : component.vertices) {
        if (Point* p = positions_.find(id)) {
          p->x += dx;
          p->y += dy;
        }
      }
      right_end = component.left + dx + component.width;
    }
  }

  std::vector<std::string> all_vertices() const {
    std::vector<std::string> out;
    for (const auto& component : components_) {
      out.insert(out.end(), component.vertices.begin(), component.vertices.end());
    }
    return out;
  }

  // The steps run in this order. Subgraph directions and separation work in top-down coordinates.
  // Then comes rotation to the flow direction, separation again in that direction, and a shift to
  // the origin. Nesting follows, and proxies come last because they stand past the frames' final
  // boxes.
  void apply_whole_diagram_steps() {
    const auto& subgraphs = diagram_.subgraphs;
    // Frames laid out as columns already keep apart; stepping siblings apart
    // again would move their members off the layers their lines run in.
    // Components that are one frame each still step apart as siblings do,
    // lines and all.
    const bool separate = !subgraphs.empty() && !config_.frame_columns;
    // Lone frames step apart only when there are at least two of them.
    const bool lone = config_.frame_columns && lone_frames_.size() > 1;
    const std::vector<Subgraph>& siblings = separate ? subgraphs : lone_frames_;
    if (!subgraphs.empty()) positions_ = apply_subgraph_directions(positions_, subgraphs, direction());
    if (separate || lone) positions_ = separate_subgraphs(positions_, sizes_, siblings, kSubgraphPadding,
                                                         kSubgraphTitleHeight, kSubgraphGap, Direction::TB, separate);
    if (!is_top_down(direction())) {
      positions_ = apply_direction(positions_, direction());
      if (separate || lone) {
        positions_ = separate_subgraphs(positions_, sizes_, siblings, kSubgraphPadding, kSubgraphTitleHeight,
                                        kSubgraphGap, direction(), separate);
      }
      Extent extent = vertex_extent(all_vertices(), positions_, sizes_);
      // Shifts the vertices' bounding box to begin at 0,0, skipped when it already does.
      if (!extent.empty() && !(extent.min_x == 0.0 && extent.min_y == 0.0)) {
        for (auto& entry : positions_) {
          Point* p = positions_.find(entry.first);
          p->x -= extent.min_x;
          p->y -= extent.min_y;
        }
      }
    }
    if (config_.nest_subgraphs && !subgraphs.empty()) {
      // Loose vertices are real nodes in no subgraph; proxies are left out.
      std::vector<std::string> loose;
      for (const auto& vertex : vertices_) {
        if (!vertex.proxy && !membership_.contains(vertex.id)) loose.push_back(vertex.id);
      }
      if (config_.open_frame_bands) positions_ = open_frame_bands(positions_, subgraphs, direction());
      positions_ = nest_subgraph_boxes(positions_, sizes_, config_.drawn_sizes, subgraphs, loose, direction(),
                                       kNestingGap, config_.nest_across_only);
    }
    place_proxies();
  }

  // Subgraph boxes are built from the real nodes only, because the proxies do not stand where they
  // belong yet.
  void place_proxies() {
    bool any_proxy = std::any_of(vertices_.begin(), vertices_.end(),
                                 [](const Vertex& v) { return v.proxy; });
    if (!any_proxy) return;
    OrderedMap<std::string, NodeLayout> boxes;
    for (const auto& vertex : vertices_) {
      if (vertex.proxy) continue;
      const Point* p = positions_.find(vertex.id);
      if (p == nullptr) continue;
      const TextSize& s = sizes_.at(vertex.id);
      boxes.set(vertex.id, {p->x - s.width / 2, p->y - s.height / 2, s.width, s.height});
    }
    auto subgraph_boxes = compute_subgraph_layouts(diagram_.subgraphs, boxes);
    std::unordered_set<std::string> proxy_ids;
    for (const auto& vertex : vertices_) {
      if (vertex.proxy) proxy_ids.insert(vertex.id);
    }
    // Each end's edges in diagram order, found once instead of searching
    // every edge per proxy.
    std::unordered_map<std::string, std::vector<std::size_t>> edges_at;
    for (std::size_t i = 0; i < diagram_.edges.size(); ++i) {
      const auto& edge = diagram_.edges[i];
      if (proxy_ids.count(edge.source) != 0) edges_at[edge.source].push_back(i);
      // A loop on a proxy is listed only once.
      if (edge.target != edge.source && proxy_ids.count(edge.target) != 0) edges_at[edge.target].push_back(i);
    }
    // Handled in vertex-list order, so that where two proxies move one
    // neighbour the result is the same on every run.
    for (const auto& vertex : vertices_) {
      if (!vertex.proxy) continue;
      const SubgraphLayout* box = subgraph_boxes.find(vertex.id);
      Point* proxy = positions_.find(vertex.id);
      // The proxy of a subgraph that has no box stays where layering put it.
      if (box == nullptr || proxy == nullptr) continue;
      const TextSize proxy_size = sizes_.at(vertex.id);
      *proxy = place_past(direction(), sides_of(*box), proxy_size, kProxyGap);
      const Sides proxy_sides = sides_around(*proxy, proxy_size);
      auto touching = edges_at.find(vertex.id);
      if (touching == edges_at.end()) continue;
      for (std::size_t i : touching->second) {
        const auto& edge = diagram_.edges[i];
        const std::string* neighbour = nullptr;
        // A line between two proxies moves neither of them.
        if (edge.source == vertex.id && proxy_ids.count(edge.target) == 0) neighbour = &edge.target;
        if (edge.target == vertex.id && proxy_ids.count(edge.source) == 0) neighbour = &edge.source;
        if (neighbour == nullptr) continue;
        Point* n = positions_.find(*neighbour);
        if (n == nullptr) continue;
        const TextSize& ns = sizes_.at(*neighbour);
        NodeLayout current{n->x - ns.width / 2, n->y - ns.height / 2, ns.width, ns.height};
        // A neighbour clear of the frame stays put; one overlapping it is moved past the proxy by
        // node_sep.
        if (!overlaps(current, *box)) continue;
        *n = place_past(direction(), proxy_sides, ns, config_.node_sep);
      }
    }
  }

  // Each proxy end moves from the centre of its subgraph box to where the line toward the next
  // point crosses the box border. Ends with no box, or with no crossing found, keep their point.
  void clip_proxy_ends(LayoutResult& result) const {
    std::unordered_set<std::string> proxy_ids;
    for (const auto& vertex : vertices_) {
      if (vertex.proxy) proxy_ids.insert(vertex.id);
    }
    if (proxy_ids.empty()) return;
    for (auto& edge : result.edges) {
      // A line of fewer than two points has no next point to aim at.
      if (edge.points.size() < 2) continue;
      auto clip = [&](const std::string& end, Point& point, const Point& towards) {
        if (proxy_ids.count(end) == 0) return;
        const SubgraphLayout* box = result.subgraphs->find(end);
        if (box == nullptr) return;
        Point centre{box->x + box->width / 2, box->y + box->height / 2};
        if (auto hit = clip_to_rect_boundary(centre, towards, box->x, box->y, box->width,
                                             box->height)) {
          point = *hit;
        }
      };
      clip(edge.source, edge.points.front(), edge.points[1]);
      clip(edge.target, edge.points.back(), edge.points[edge.points.size() - 2]);
    }
  }

  // Held by reference, so the diagram and the measuring function must outlive the layout.
  const Diagram& diagram_;
  const MeasureFn& measure_fn_;
  LayoutConfig config_;
  std::vector<Vertex> vertices_;
  Sizes sizes_;
  ShapeMap shapes_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  // Keyed by the ordered pair, smaller id first; empty means not built yet.
  std::map<std::pair<std::string, std::string>, std::size_t> relations_per_pair_;
  SubgraphMembership membership_;
  // The first node of each top-level subgraph whose frame is kept clear in
  // its layers (composite states), by that node.
  std::unordered_map<std::string, const Subgraph*> frame_anchors_;
  // Each node's lines by their other ends, for the room beside frames.
  std::unordered_map<std::string, std::vector<std::string>> lines_at_;
  std::vector<Component> components_;
  // Copies of lone frames with their dummies added; gathered by note_lone_frame and stepped apart
  // in apply_whole_diagram_steps.
  std::vector<Subgraph> lone_frames_;
  // Centres of every vertex, dummies included, shared by all components.
  Positions positions_;
};

}  // namespace

// Example: a circle with 30×40 text has r = hypot(30, 40) / 2 + kCirclePad = 25 + kCirclePad, and
// its diameter is twice that. Diamond and hexagon double the text width; a diamond also doubles
// the height.
TextSize node_size(const std::string& label, NodeShape shape, const MeasureFn& measure_fn) {
  TextSize text = measure_label(label, measure_fn);
  double tw = text.width;
  double th = text.height;
  auto at_least = [](double value, double minimum) { return std::max(value, minimum); };
  switch (shape) {
    case NodeShape::circle: {
      double r = std::hypot(tw, th) / 2 + kCirclePad;
      return {2 * r, 2 * r};
    }
    case NodeShape::double_circle: {
      double r = std::hypot(tw, th) / 2 + kCirclePad + kDoubleCircleGap;
      return {2 * r, 2 * r};
    }
    case NodeShape::diamond:
      return {at_least(2 * tw + kNodePaddingH, kNodeMinWidth),
              at_least(2 * th + kNodePaddingV, kNodeMinHeight)};
    case NodeShape::cylinder:
      return {at_least(tw + kNodePaddingH, kNodeMinWidth),
              at_least(th + kNodePaddingV + 4 * kCylinderRy, kNodeMinHeight + 2 * kCylinderRy)};
    case NodeShape::hexagon:
      return {at_least(2 * tw + kNodePaddingH, kNodeMinWidth),
              at_least(th + kNodePaddingV, kNodeMinHeight)};
    case NodeShape::parallelogram:
    case NodeShape::parallelogram_alt:
    case NodeShape::trapezoid:
    case NodeShape::trapezoid_alt:
      return {at_least(tw / kSkewFactor + kNodePaddingH, kNodeMinWidth),
              at_least(th + kNodePaddingV, kNodeMinHeight)};
    case NodeShape::asymmetric:
    case NodeShape::stadium:
      return {at_least(tw + kNodePaddingH + kFlagExtra, kNodeMinWidth),
              at_least(th + kNodePaddingV, kNodeMinHeight)};
    case NodeShape::rect:
    case NodeShape::rounded:
    case NodeShape::subroutine:
      break;
  }
  return {at_least(tw + kNodePaddingH, kNodeMinWidth), at_least(th + kNodePaddingV, kNodeMinHeight)};
}

// Every loop is kept with its index. A repeated source-target pair keeps only its first edge, so
// A→B twice gives one edge carrying the first index, while B→A stays distinct.
PreprocessedEdges preprocess_edges(const std::vector<std::pair<std::string, std::string>>& pairs) {
  PreprocessedEdges out;
  std::set<std::pair<std::string, std::string>> seen;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [source, target] = pairs[i];
    if (source == target) {
      out.loops.push_back({source, target, i});
    } else if (seen.insert(pairs[i]).second) {
      out.edges.push_back({source, target, i});
    }
  }
  return out;
}

// Union-find with path halving. Components come out in the order of their first vertex, with
// members in vertex order. Edge ends not found among the vertices are skipped.
std::vector<std::vector<std::string>> find_components(const std::vector<std::string>& vertices,
                                                      const EdgeList& edges) {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < vertices.size(); ++i) index.emplace(vertices[i], i);
  std::vector<std::size_t> parent(vertices.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto find = [&](std::size_t v) {
    while (parent[v] != v) {
      parent[v] = parent[parent[v]];
      v = parent[v];
    }
    return v;
  };
  for (const auto& edge : edges) {
    auto s = index.find(edge.source);
    auto t = index.find(edge.target);
    if (s == index.end() || t == index.end()) continue;
    std::size_t rs = find(s->second);
    std::size_t rt = find(t->second);
    if (rs != rt) parent[rs] = rt;
  }
  std::vector<std::vector<std::string>> components;
  std::unordered_map<std::size_t, std::size_t> component_of_root;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    std::size_t root = find(i);
    auto [it, inserted] = component_of_root.emplace(root, components.size());
    if (inserted) components.emplace_back();
    components[it->second].push_back(vertices[i]);
  }
  return components;
}

LayoutResult layout_diagram(const Diagram& diagram, const MeasureFn& measure_fn,
                            const std::optional<LayoutConfig>& config) {
  // Without a config, the defaults 40 and 30 are used with the diagram's own direction.
  LayoutConfig settings = config.value_or(LayoutConfig{40.0, 30.0, diagram.direction});
  return LayeredLayout(diagram, measure_fn, settings).run();
}

// Shifts only away from negative coordinates. A layout whose least x is 15 keeps that margin,
// while one at −15 moves right by 15. Width and height are the far edges after the shift, so any
// positive margin counts toward them.
void fit_layout_to_origin(LayoutResult& result) {
  Extent extent;
  for (const auto& [id, box] : result.nodes) {
    extent.include(box.x, box.y, box.x + box.width, box.y + box.height);
  }
  for (const auto& edge : result.edges) {
    for (const auto& p : edge.points) extent.include(p);
  }
  if (result.subgraphs) {
    for (const auto& [id, box] : *result.subgraphs) extent.include(box.x, box.y, box.x + box.width, box.y + box.height);
  }
  if (extent.empty()) return;
  double dx = extent.min_x < 0 ? -extent.min_x : 0.0;
  double dy = extent.min_y < 0 ? -extent.min_y : 0.0;
  if (dx != 0.0 || dy != 0.0) {
    // Rebuilt with the entries in their original order rather than edited in place.
    OrderedMap<std::string, NodeLayout> nodes;
    for (const auto& [id, box] : result.nodes) {
      nodes.set(id, {box.x + dx, box.y + dy, box.width, box.height});
    }
    result.nodes = std::move(nodes);
    for (auto& edge : result.edges) {
      for (auto& p : edge.points) p = {p.x + dx, p.y + dy};
    }
    if (result.subgraphs) {
      OrderedMap<std::string, SubgraphLayout> subgraphs;
      for (const auto& [id, box] : *result.subgraphs) {
        SubgraphLayout moved = box;
        moved.x += dx;
        moved.y += dy;
        subgraphs.set(id, std::move(moved));
      }
      result.subgraphs = std::move(subgraphs);
    }
  }
  result.width = extent.max_x + dx;
  result.height = extent.max_y + dy;
}

}  // namespace skedra
