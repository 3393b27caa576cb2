#include "skedra/layout/state_layout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "pytext/utf8.h"
#include "skedra/layout/box_layout.h"
#include "skedra/layout/layout_diagram.h"
#include "skedra/layout/route_detours.h"
#include "skedra/layout/spatial_index.h"
#include "skedra/layout/subgraph_layout.h"
#include "skedra/measure/text_measurer.h"

namespace skedra {

namespace {

constexpr double kTiny = 1e-6;
// Between the labels of neighbouring lines.
constexpr double kLabelGap = 12.0;
// An arrowhead (8) with the stub of line before it (6) and a label's margin.
constexpr double kArrowRoom = 8.0 + 6.0 + 3.0;

NodeShape shape_of(StateType type) {
  switch (type) {
    case StateType::START:
    case StateType::END: return NodeShape::circle;
    case StateType::CHOICE: return NodeShape::diamond;
    case StateType::FORK:
    case StateType::JOIN: return NodeShape::rect;
    case StateType::NORMAL: break;
  }
  return NodeShape::rounded;
}

bool is_composite(const State& state) { return !state.children.empty(); }

std::string choose_entry(const std::vector<State>& children) {
  for (const auto& child : children) {
    if (child.state_type == StateType::START || child.state_type == StateType::FORK) return child.id;
  }
  return children.front().id;
}

std::string choose_exit(const std::vector<State>& children) {
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (it->state_type == StateType::JOIN || it->state_type == StateType::END) return it->id;
  }
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (it->state_type != StateType::START && it->state_type != StateType::FORK) return it->id;
  }
  return children.back().id;
}

class Converter {
 public:
  explicit Converter(const StateDiagram& diagram) : diagram_(diagram) {}

  StateGraph run() {
    out_.graph.type = DiagramType::state;
    out_.graph.direction = Direction::TB;
    collect_composite_ids(diagram_.states);
    for (const auto& state : diagram_.states) visit(state, nullptr);
    for (const auto& transition : diagram_.transitions) {
      // A composite's transition to itself is a loop on its frame, not an
      // arrow from its exit state to its entry state.
      if (transition.source == transition.target && composite_ids_.count(transition.source) != 0) {
        if (looped_composites_.insert(transition.source).second) out_.composite_loops.push_back(transition.source);
        continue;
      }
      // A composite's transition to (from) a state inside it neither enters
      // nor leaves it: carried by its entry or exit state it would become
      // an arrow between two inner states that the source never wrote.
      if (holds(transition.source, transition.target) || holds(transition.target, transition.source)) {
        bool inner_is_source = holds(transition.target, transition.source);
        bool known = composite_ids_.count(inner_is_source ? transition.source : transition.target) != 0 ||
                     emitted_.count(inner_is_source ? transition.source : transition.target) != 0;
        if (known && linked_.insert({transition.source, transition.target}).second) {
          add_frame_link(transition, inner_is_source);
        }
        continue;
      }
      std::string source = out_.exit_state(transition.source);
      std::string target = out_.entry_state(transition.target);
      // A transition whose end has no node of its own (an id that only
      // repeats another scope's composite) is left out rather than failing
      // the whole layout.
      if (emitted_.count(source) == 0 || emitted_.count(target) == 0) continue;
      if (source == transition.source) out_.plain_starts.insert({source, target});
      if (target == transition.target) out_.plain_ends.insert({source, target});
      Edge edge{.source = source, .target = target};
      if (!transition.label.empty()) edge.label = transition.label;
      out_.graph.edges.push_back(std::move(edge));
    }
    return std::move(out_);
  }

 private:
  void collect_composite_ids(const std::vector<State>& states) {
    std::vector<const std::vector<State>*> pending{&states};
    while (!pending.empty()) {
      const auto* level = pending.back();
      pending.pop_back();
      for (const auto& state : *level) {
        if (!is_composite(state)) continue;
        composite_ids_.insert(state.id);
        pending.push_back(&state.children);
      }
    }
  }

  // Appends the state's node, or its group with everything inside, to the
  // group `into` (the top level when null).
  void visit(const State& state, Subgraph* into) {
    if (is_composite(state)) {
      if (!placed_composites_.insert(state.id).second) {
        for (const auto& child : state.children) visit(child, into);
        return;
      }
      if (into != nullptr) out_.parent[state.id] = into->id;
      out_.composites.push_back(state.id);
      out_.composite_entry[state.id] = choose_entry(state.children);
      out_.composite_exit[state.id] = choose_exit(state.children);
      Subgraph group{.id = state.id, .title = state.label};
      for (const auto& child : state.children) visit(child, &group);
      auto& siblings = into != nullptr ? into->subgraphs : out_.graph.subgraphs;
      siblings.push_back(std::move(group));
      return;
    }
    if (composite_ids_.count(state.id) != 0 || !emitted_.insert(state.id).second) return;
    out_.graph.nodes.push_back({state.id, state.label, shape_of(state.state_type)});
    if (into != nullptr) {
      into->node_ids.push_back(state.id);
      out_.parent[state.id] = into->id;
    }
  }

  void add_frame_link(const Transition& transition, bool inner_is_source) {
    const std::string& inner = inner_is_source ? transition.source : transition.target;
    const std::string& outer = inner_is_source ? transition.target : transition.source;
    std::string anchor;
    do {
      anchor = "__frame_link_" + std::to_string(anchors_++);
    } while (emitted_.count(anchor) != 0 || composite_ids_.count(anchor) != 0);
    Subgraph* frame = find_group(outer);
    if (frame == nullptr) return;
    frame->node_ids.push_back(anchor);
    out_.parent[anchor] = outer;
    out_.graph.nodes.push_back({anchor, "", NodeShape::rect});
    Edge edge{.source = out_.exit_state(inner), .target = anchor};
    if (!transition.label.empty()) edge.label = transition.label;
    out_.graph.edges.push_back(std::move(edge));
    out_.frame_links.push_back({transition.source, transition.target, inner_is_source, std::move(anchor)});
  }

  Subgraph* find_group(const std::string& id) {
    std::vector<std::vector<Subgraph>*> pending{&out_.graph.subgraphs};
    while (!pending.empty()) {
      auto* level = pending.back();
      pending.pop_back();
      for (auto& group : *level) {
        if (group.id == id) return &group;
        pending.push_back(&group.subgraphs);
      }
    }
    return nullptr;
  }

  // Whether composite `outer` holds `inner` at any depth.
  bool holds(const std::string& outer, const std::string& inner) const {
    return composite_ids_.count(outer) != 0 && out_.holders_of(inner).count(outer) != 0;
  }

  const StateDiagram& diagram_;
  StateGraph out_;
  std::set<std::pair<std::string, std::string>> linked_;
  std::size_t anchors_ = 0;
  std::set<std::string> composite_ids_;
  std::set<std::string> placed_composites_;
  std::set<std::string> emitted_;
  std::set<std::string> looped_composites_;
};

Point circle_boundary_point(Point centre, double radius, Point towards) {
  double dx = towards.x - centre.x;
  double dy = towards.y - centre.y;
  double distance = std::hypot(dx, dy);
  if (distance < kTiny) return {centre.x, centre.y + radius};
  return {centre.x + radius * dx / distance, centre.y + radius * dy / distance};
}

Point rect_boundary_point(double x, double y, double width, double height, Point towards) {
  Point centre{x + width / 2, y + height / 2};
  double dx = towards.x - centre.x;
  double dy = towards.y - centre.y;
  if (std::fabs(dx) < kTiny && std::fabs(dy) < kTiny) return {centre.x, y + height};
  double t = INFINITY;
  if (std::fabs(dx) > kTiny) t = std::min(t, width / 2 / std::fabs(dx));
  if (std::fabs(dy) > kTiny) t = std::min(t, height / 2 / std::fabs(dy));
  return {centre.x + dx * t, centre.y + dy * t};
}

Point outline_point(const NodeLayout& box, StateType type, Point towards) {
  if (type == StateType::START || type == StateType::END) {
    return circle_boundary_point({box.x + box.width / 2, box.y + box.height / 2}, box.width / 2,
                                 towards);
  }
  return rect_boundary_point(box.x, box.y, box.width, box.height, towards);
}

std::optional<TextSize> pseudo_state_size(StateType type) {
  switch (type) {
    case StateType::START:
    case StateType::END: return TextSize{kStartEndSize, kStartEndSize};
    case StateType::FORK:
    case StateType::JOIN: return TextSize{kForkJoinWidth, kForkJoinHeight};
    case StateType::CHOICE: return TextSize{kChoiceSize, kChoiceSize};
    case StateType::NORMAL: break;
  }
  return std::nullopt;
}

// The composites with a box whose transitions in (out) a state carries, by
// that state, outer composites first.
using CarriedBy = std::unordered_map<std::string, std::vector<const SubgraphLayout*>>;

bool inside_box(const SubgraphLayout& box, Point p) {
  return p.x > box.x && p.x < box.x + box.width && p.y > box.y && p.y < box.y + box.height;
}


// The outermost composite the line enters (leaves) is where it ends
// (starts), where the route crosses its border, so that the line neither
// stops short of the frame nor ends beside its own course. A line that a
// transition naming the carrying state itself also takes keeps that end on
// the state. Each composite's carrying
// state is found once, not once per edge: nested composites make those
// chains long.
void clip_at_composite_borders(const StateGraph& graph,
                               const OrderedMap<std::string, SubgraphLayout>& boxes,
                               std::vector<EdgeLayout>& edges) {
  CarriedBy entered;
  CarriedBy left;
  for (const auto& composite : graph.composites) {
    const SubgraphLayout* box = boxes.find(composite);
    if (box == nullptr) continue;
    entered[graph.entry_state(composite)].push_back(box);
    left[graph.exit_state(composite)].push_back(box);
  }
  auto outermost_not_holding = [&](const CarriedBy& carried, const std::string& end,
                                   const std::string& other) -> const SubgraphLayout* {
    auto found = carried.find(end);
    if (found == carried.end()) return nullptr;
    auto holders = graph.holders_of(other);
    for (const SubgraphLayout* box : found->second) {
      if (holders.count(box->id) == 0) return box;
    }
    return nullptr;
  };
  for (auto& edge : edges) {
    auto& points = edge.points;
    if (points.size() < 2) continue;
    const std::pair<std::string, std::string> key{edge.source, edge.target};
    if (graph.plain_ends.count(key) == 0) {
      if (const SubgraphLayout* box = outermost_not_holding(entered, edge.target, edge.source)) {
        cut_at_frame(points, *box, true);
      }
    }
    if (graph.plain_starts.count(key) == 0) {
      if (const SubgraphLayout* box = outermost_not_holding(left, edge.source, edge.target)) {
        cut_at_frame(points, *box, false);
      }
    }
  }
}

// The unseen anchors of the lines to composite frames, and their edges, have
// held their room in the layout and are not drawn.
// Gives the anchors' boxes by their ids.
std::unordered_map<std::string, NodeLayout> drop_link_anchors(const StateGraph& graph, LayoutResult& result) {
  std::unordered_map<std::string, NodeLayout> anchors;
  for (const auto& link : graph.frame_links) anchors.emplace(link.anchor, NodeLayout{});
  OrderedMap<std::string, NodeLayout> nodes;
  for (const auto& [id, box] : result.nodes) {
    if (auto found = anchors.find(id); found != anchors.end()) found->second = box;
    else nodes.set(id, box);
  }
  result.nodes = std::move(nodes);
  std::erase_if(result.edges, [&](const EdgeLayout& edge) { return anchors.count(edge.target) != 0; });
  return anchors;
}

// The line of a transition between a composite and a box it holds: from
// the middle of the inner box's side to the frame's side straight across:
// down through the room its anchor held, where that way passes no other
// state; else down to the anchor's room and from there across to the
// nearer side of the frame the way across passes no state on; else
// straight to the nearest of left and right (the title band is on top)
// whose way passes none, else to the nearest side. Lines sharing a side of
// one box stand apart along it.
std::vector<EdgeLayout> frame_link_routes(const StateGraph& graph, const LayoutResult& layout,
                                          const std::unordered_map<std::string, NodeLayout>& anchors,
                                          const std::function<StateType(const std::string&)>& type_of) {
  constexpr double kLinkSpacing = 14.0;
  enum Side { left, right, below, anchor_left, anchor_right };
  struct Way {
    const StateGraph::FrameLink* link;
    NodeLayout inner;
    const SubgraphLayout* frame;
    Side side;
    Point anchor;
  };
  auto box_of = [&](const std::string& id) -> std::optional<NodeLayout> {
    if (const NodeLayout* node = layout.nodes.find(id)) return *node;
    if (layout.subgraphs) {
      if (const SubgraphLayout* frame = layout.subgraphs->find(id)) {
        return NodeLayout{frame->x, frame->y, frame->width, frame->height};
      }
    }
    return std::nullopt;
  };
  // The states by the cells they cover: each link asks about a few ways
  // across its frame, and a chain of composites holds thousands of states.
  std::vector<std::pair<const std::string*, const NodeLayout*>> states;
  double sides = 0.0;
  for (const auto& [id, box] : layout.nodes) {
    states.push_back({&id, &box});
    sides += std::max(box.width, box.height);
  }
  SpatialIndex state_index(SpatialIndex::suggested_cell(sides, states.size()));
  for (const auto& [id, box] : states) state_index.add_box(box->x, box->y, box->x + box->width, box->y + box->height);
  auto passes_a_state = [&](const std::string& inner, double left_x, double top_y, double right_x, double bottom_y) {
    bool passes = false;
    state_index.near(left_x, top_y, right_x, bottom_y, [&](std::size_t k) {
      const NodeLayout& box = *states[k].second;
      if (passes || *states[k].first == inner) return;
      passes = box.x < right_x && box.x + box.width > left_x && box.y < bottom_y && box.y + box.height > top_y;
    });
    return passes;
  };
  std::vector<Way> ways;
  std::map<std::pair<std::string, int>, std::size_t> sharing;
  for (const auto& link : graph.frame_links) {
    const std::string& inner_id = link.inner_is_source ? link.source : link.target;
    const std::string& outer_id = link.inner_is_source ? link.target : link.source;
    auto inner = box_of(inner_id);
    const SubgraphLayout* frame = layout.subgraphs ? layout.subgraphs->find(outer_id) : nullptr;
    if (!inner || frame == nullptr) continue;
    const double cx = inner->x + inner->width / 2;
    const double cy = inner->y + inner->height / 2;
    // Where the anchor stood below the inner box, nothing else did.
    std::optional<Point> anchor;
    if (auto found = anchors.find(link.anchor); found != anchors.end() && found->second.y > inner->y) {
      anchor = Point{found->second.x + found->second.width / 2, found->second.y + found->second.height / 2};
    }
    const double far_right = frame->x + frame->width;
    struct Option {
      Side side;
      double length;
      bool clear;
    } options[] = {
        {below, frame->y + frame->height - inner->y - inner->height,
         !passes_a_state(inner_id, cx - 1, inner->y + inner->height, cx + 1, frame->y + frame->height)},
        {anchor_left, anchor ? anchor->x - frame->x : 0.0,
         anchor && !passes_a_state(inner_id, frame->x, anchor->y - 1, anchor->x, anchor->y + 1)},
        {anchor_right, anchor ? far_right - anchor->x : 0.0,
         anchor && !passes_a_state(inner_id, anchor->x, anchor->y - 1, far_right, anchor->y + 1)},
        {left, inner->x - frame->x, !passes_a_state(inner_id, frame->x, cy - 1, inner->x, cy + 1)},
        {right, far_right - inner->x - inner->width,
         !passes_a_state(inner_id, inner->x + inner->width, cy - 1, far_right, cy + 1)},
    };
    // The options stand in the order of preference, in pairs of left and
    // right; the last resort is the nearest straight way.
    auto shorter = [](const Option& a, const Option& b) { return a.length <= b.length ? &a : &b; };
    const Option* best = nullptr;
    if (options[0].clear) best = &options[0];
    for (std::size_t pair = 1; best == nullptr && pair + 1 < std::size(options); pair += 2) {
      const Option& a = options[pair];
      const Option& b = options[pair + 1];
      if (a.clear || b.clear) best = a.clear && b.clear ? shorter(a, b) : a.clear ? &a : &b;
    }
    if (best == nullptr) best = shorter(options[0], *shorter(options[3], options[4]));
    ways.push_back({&link, *inner, frame, best->side, anchor.value_or(Point{})});
    ++sharing[{inner_id, best->side}];
  }
  std::map<std::pair<std::string, int>, std::size_t> placed;
  std::vector<EdgeLayout> routes;
  for (const auto& way : ways) {
    const std::string& inner_id = way.link->inner_is_source ? way.link->source : way.link->target;
    const std::size_t count = sharing[{inner_id, way.side}];
    const std::size_t index = placed[{inner_id, way.side}]++;
    const double offset = (static_cast<double>(index) - static_cast<double>(count - 1) / 2) * kLinkSpacing;
    const NodeLayout& box = way.inner;
    const SubgraphLayout& frame = *way.frame;
    Point on_frame;
    Point towards;
    std::vector<Point> between;
    if (way.side == anchor_left || way.side == anchor_right) {
      const double x = std::clamp(box.x + box.width / 2 + offset, box.x, box.x + box.width);
      towards = {x, box.y + box.height};
      on_frame = {way.side == anchor_left ? frame.x : frame.x + frame.width, way.anchor.y};
      between.push_back(way.anchor);
    } else if (way.side == below) {
      const double x = std::clamp(box.x + box.width / 2 + offset, box.x, box.x + box.width);
      on_frame = {x, frame.y + frame.height};
      towards = {x, box.y + box.height};
    } else {
      const double y = std::clamp(box.y + box.height / 2 + offset, box.y, box.y + box.height);
      on_frame = {way.side == left ? frame.x : frame.x + frame.width, y};
      towards = {way.side == left ? box.x : box.x + box.width, y};
    }
    // A pseudo-state's line ends on its drawn figure.
    Point on_inner = layout.nodes.find(inner_id) != nullptr && type_of(inner_id) != StateType::NORMAL
                         ? outline_point(box, type_of(inner_id), on_frame)
                         : towards;
    std::vector<Point> points{on_inner};
    points.insert(points.end(), between.begin(), between.end());
    points.push_back(on_frame);
    if (!way.link->inner_is_source) std::reverse(points.begin(), points.end());
    routes.push_back({std::move(points), way.link->source, way.link->target});
  }
  return routes;
}

// A composite's loop round the first corner of its frame (top right, top
// left, bottom right, bottom left) where it passes no state standing
// outside the frame; the first where every corner has one.
std::vector<Point> frame_loop(const NodeLayout& frame, const OrderedMap<std::string, NodeLayout>& states,
                              Direction direction) {
  const std::vector<Point> first = corner_loop(frame, direction);
  auto inside_frame = [&](const NodeLayout& box) {
    return box.x >= frame.x && box.y >= frame.y && box.x + box.width <= frame.x + frame.width &&
           box.y + box.height <= frame.y + frame.height;
  };
  std::vector<const NodeLayout*> outside;
  for (const auto& [id, box] : states) {
    if (!inside_frame(box)) outside.push_back(&box);
  }
  for (int corner = 0; corner < 4; ++corner) {
    std::vector<Point> loop = cornered_loop(first, frame, static_cast<std::size_t>(corner));
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const auto& p : loop) {
      left = std::min(left, p.x);
      top = std::min(top, p.y);
      right = std::max(right, p.x);
      bottom = std::max(bottom, p.y);
    }
    bool clear = std::none_of(outside.begin(), outside.end(), [&](const NodeLayout* box) {
      return box->x < right && box->x + box->width > left && box->y < bottom && box->y + box->height > top;
    });
    if (clear) return loop;
  }
  return first;
}

// The widest and the tallest transition label as the writer boxes them: 7 a
// character and 16 a line, and 8 around; zero without labels.
TextSize largest_label(const StateDiagram& diagram) {
  constexpr double kLabelCharWidth = 7.0;
  constexpr double kLabelLineHeight = 16.0;
  constexpr double kLabelPadding = 8.0;
  TextSize largest;
  for (const auto& transition : diagram.transitions) {
    if (transition.label.empty()) continue;
    std::size_t longest = 0;
    auto lines = split_label_lines(transition.label);
    for (const auto& line : lines) longest = std::max(longest, pytext::utf8_decode(line).size());
    largest.width = std::max(largest.width, kLabelCharWidth * static_cast<double>(longest) + kLabelPadding);
    largest.height =
        std::max(largest.height, kLabelLineHeight * static_cast<double>(lines.size()) + kLabelPadding);
  }
  return largest;
}

// How many rows of labels the gap between two layers should hold, as for
// other boxes (transitions without a label count too).
std::size_t label_rows(const StateDiagram& diagram) {
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  lines.reserve(diagram.transitions.size());
  for (const auto& transition : diagram.transitions) lines.emplace_back(transition.source, transition.target);
  return label_rows_between_layers(lines);
}

}  // namespace

std::unordered_map<std::string, const State*> index_states(const StateDiagram& diagram) {
  std::unordered_map<std::string, const State*> index;
  // Depth first, in order, without recursion.
  std::vector<std::pair<const std::vector<State>*, std::size_t>> stack{{&diagram.states, 0}};
  while (!stack.empty()) {
    auto& [level, next] = stack.back();
    if (next == level->size()) {
      stack.pop_back();
      continue;
    }
    const State& state = (*level)[next++];
    index.emplace(state.id, &state);
    if (!state.children.empty()) stack.push_back({&state.children, 0});
  }
  return index;
}

void cut_at_frame(std::vector<Point>& points, const SubgraphLayout& box, bool at_end) {
  if (at_end) std::reverse(points.begin(), points.end());
  std::size_t outside = 1;
  while (outside < points.size() && inside_box(box, points[outside])) ++outside;
  if (outside < points.size()) {
    const Point in = points[outside - 1];
    const Point out = points[outside];
    if (auto hit = clip_to_rect_boundary(in, out, box.x, box.y, box.width, box.height)) {
      points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(outside - 1));
      points.front() = *hit;
    }
  }
  if (at_end) std::reverse(points.begin(), points.end());
}

std::string StateGraph::entry_state(const std::string& id) const {
  std::string current = id;
  for (std::size_t steps = 0; steps <= composites.size(); ++steps) {
    auto found = composite_entry.find(current);
    if (found == composite_entry.end()) break;
    current = found->second;
  }
  return current;
}

std::string StateGraph::exit_state(const std::string& id) const {
  std::string current = id;
  for (std::size_t steps = 0; steps <= composites.size(); ++steps) {
    auto found = composite_exit.find(current);
    if (found == composite_exit.end()) break;
    current = found->second;
  }
  return current;
}

std::unordered_set<std::string_view> StateGraph::holders_of(const std::string& id) const {
  std::unordered_set<std::string_view> holders;
  const std::string* current = &id;
  for (std::size_t steps = 0; steps <= composites.size(); ++steps) {
    auto found = parent.find(*current);
    if (found == parent.end()) break;
    holders.insert(found->second);
    current = &found->second;
  }
  return holders;
}

StateGraph state_diagram_to_flowchart(const StateDiagram& diagram) {
  return Converter(diagram).run();
}

LayoutResult layout_state_diagram(const StateDiagram& diagram, const MeasureFn& measure_fn,
                                  const std::optional<LayoutConfig>& config) {
  StateGraph converted = state_diagram_to_flowchart(diagram);
  auto states = index_states(diagram);
  auto type_of = [&](const std::string& id) {
    auto found = states.find(id);
    return found == states.end() ? StateType::NORMAL : found->second->state_type;
  };
  LayoutConfig settings = config.value_or(LayoutConfig{});
  DropRoom drop_room;
  // A label between two layers must clear the arrowhead and the line's start,
  // and labels of neighbouring lines stand side by side between the layers:
  // the default gaps leave no room for them.
  if (!config) {
    TextSize largest = largest_label(diagram);
    settings.rank_sep += largest.height * static_cast<double>(label_rows(diagram));
    settings.node_sep = std::max(settings.node_sep, largest.width + kLabelGap);
    settings.pair_line_room = kPairLineRoom;
    // A drop is a label's height longer than its label needs, so that the
    // label can slide along it: with room for one spot only, a line of
    // another pair passing by the drop's top (one leaving the hub beside
    // the pair's lines) left the label no spot by its drop.
    drop_room = {largest, kArrowRoom + largest.height, most_lines_between_two(converted.graph)};
  }
  // A composite is a state of its own: its box must not reach over another
  // state, as the states are drawn.
  settings.nest_subgraphs = true;
  for (const auto& node : converted.graph.nodes) {
    if (auto size = pseudo_state_size(type_of(node.id))) settings.drawn_sizes.set(node.id, *size);
  }
  LayoutResult result = layout_diagram(converted.graph, measure_fn, settings);
  std::unordered_map<std::string, NodeLayout> link_anchors;
  if (!converted.frame_links.empty()) link_anchors = drop_link_anchors(converted, result);

  OrderedMap<std::string, NodeLayout> nodes;
  std::set<std::string> resized;
  for (const auto& [id, box] : result.nodes) {
    auto size = pseudo_state_size(type_of(id));
    if (!size) {
      nodes.set(id, box);
      continue;
    }
    double cx = box.x + box.width / 2;
    double cy = box.y + box.height / 2;
    nodes.set(id, {cx - size->width / 2, cy - size->height / 2, size->width, size->height});
    resized.insert(id);
  }
  result.nodes = std::move(nodes);

  bool looped = false;
  for (auto& edge : result.edges) {
    auto& points = edge.points;
    if (points.size() < 2) continue;
    // The engine's loop hangs far below its state, over the next layer.
    if (edge.source == edge.target) {
      if (const NodeLayout* box = result.nodes.find(edge.source)) {
        points = corner_loop(*box, settings.direction);
        looped = true;
      }
      continue;
    }
    if (resized.count(edge.source) != 0) {
      points.front() = outline_point(result.nodes.at(edge.source), type_of(edge.source), points[1]);
    }
    if (resized.count(edge.target) != 0) {
      points.back() = outline_point(result.nodes.at(edge.target), type_of(edge.target),
                                    points[points.size() - 2]);
    }
  }

  // Routes go round the states they do not join, pseudo-states at their
  // drawn sizes; composite frames are no obstacle.
  keep_routes_clear(result.edges, result.nodes, settings.direction);
  drop_fan_ends(result, settings.direction, drop_room);
  // Nesting moved states and frames along the flow after the layering, so
  // a line between neighbouring layers may now run across states standing
  // in bands between its ends. The lines of one pair of states are drawn
  // bowed apart beside their route and keep part of the room the layers
  // give them (the bows come back towards the route near states).
  if (!converted.composites.empty()) {
    std::map<std::pair<std::string, std::string>, std::size_t> lines_of_pair;
    for (const auto& edge : converted.graph.edges) ++lines_of_pair[std::minmax(edge.source, edge.target)];
    detour_round_boxes(result.edges, result.nodes, [&](const EdgeLayout& route) {
      auto found = lines_of_pair.find(std::minmax(route.source, route.target));
      std::size_t lines = found == lines_of_pair.end() ? 1 : std::min(found->second, kMaxOwnRoutes);
      return settings.pair_line_room * static_cast<double>(lines - 1) / 4;
    });
  }
  if (!converted.composites.empty() && result.subgraphs) {
    clip_at_composite_borders(converted, *result.subgraphs, result.edges);
    for (auto& route : frame_link_routes(converted, result, link_anchors, type_of)) result.edges.push_back(std::move(route));
    for (const auto& id : converted.composite_loops) {
      const SubgraphLayout* frame = result.subgraphs->find(id);
      if (frame == nullptr) continue;
      NodeLayout box{frame->x, frame->y, frame->width, frame->height};
      result.edges.push_back({frame_loop(box, result.nodes, settings.direction), id, id});
      looped = true;
    }
  }
  // The engine's extent holds its own loops, which hang far below their
  // states; the loops drawn instead may reach above the top.
  if (looped) fit_layout_to_origin(result);
  return result;
}

}  // namespace skedra
