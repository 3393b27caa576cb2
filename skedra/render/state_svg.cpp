#include "skedra/render/state_svg.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "pytext/utf8.h"
#include "skedra/layout/state_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/render/box_index.h"
#include "skedra/render/diagram_svg_kit.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/label_clearance.h"
#include "skedra/render/number_format.h"

namespace skedra {

namespace {

constexpr double kPadding = 20.0;
constexpr double kNoteHeight = 30.0;
constexpr double kNoteGap = 15.0;
constexpr double kNoteCharWidth = 8.0;
constexpr double kNoteMinWidth = 60.0;
constexpr double kStateCornerRadius = 10.0;
constexpr double kBarCornerRadius = 3.0;
constexpr double kTitleOffsetX = 10.0;
constexpr double kTitleOffsetY = 16.0;
constexpr double kEndInnerRadius = 0.6;
constexpr double kLabelFontSize = 16.0;
constexpr double kLabelWrapWidth = 200.0;
// As long as render_edge shortens a line for its arrowhead.
constexpr double kArrowHeadLength = 8.0;
// How much of a transition's line stays in sight beside its ends.
constexpr double kLineStub = 6.0;

std::string build_state_css(const Theme& theme) {
  return css_rule(".state rect, .state polygon, .state circle, .state line",
              {{"fill", theme.node_fill},
               {"stroke", theme.node_stroke},
               {"stroke-width", theme.node_stroke_width}}) +
         css_rule(".state text", {{"fill", theme.node_text_color},
                              {"font-family", theme.font_family},
                              {"font-size", theme.node_font_size}}) +
         css_rule(".edge path", {{"fill", "none"},
                             {"stroke", theme.edge_stroke},
                             {"stroke-width", theme.edge_stroke_width}}) +
         css_rule(".edge text", {{"fill", theme.text_color},
                             {"font-family", theme.font_family},
                             {"font-size", theme.edge_label_font_size}}) +
         css_rule(".composite rect", {{"fill", theme.subgraph_fill},
                                  {"stroke", theme.subgraph_stroke},
                                  {"stroke-width", theme.subgraph_stroke_width},
                                  {"opacity", "0.5"}}) +
         css_rule(".composite text", {{"fill", theme.text_color},
                                  {"font-family", theme.font_family},
                                  {"font-size", theme.subgraph_title_font_size},
                                  {"font-weight", "bold"}}) +
         css_rule(".note rect", {{"fill", "#ffa"}, {"stroke", "#aa3"}, {"stroke-width", "1"}}) +
         css_rule(".note text", {{"fill", theme.text_color},
                             {"font-family", theme.font_family},
                             {"font-size", "12px"}});
}

SvgElement& set_box(SvgElement& element, double x, double y, double width, double height) {
  return element.set("x", round_coord(x))
      .set("y", round_coord(y))
      .set("width", round_coord(width))
      .set("height", round_coord(height));
}

// The engine sized the box for the label broken at "<br/>" and wrapped at
// 200 px; the text is broken the same way.
void append_state_label(SvgElement& group, const std::string& label, double cx, double cy,
                        const Theme& theme) {
  std::vector<std::string> lines;
  for (auto& piece : split_label_lines(label)) {
    if (line_width(piece, kLabelFontSize) > kLabelWrapWidth) {
      for (auto& wrapped : wrap_line(piece, kLabelFontSize, kLabelWrapWidth)) lines.push_back(wrapped);
    } else {
      lines.push_back(std::move(piece));
    }
  }
  auto& text = group.append("text");
  double line_height = kLineHeightFactor * kLabelFontSize;
  double first_y = cy - line_height * static_cast<double>(lines.size() - 1) / 2;
  text.set("x", round_coord(cx))
      .set("y", round_coord(lines.size() == 1 ? cy : first_y))
      .set("text-anchor", "middle")
      .set("dominant-baseline", "central")
      .set("font-family", theme.font_family);
  if (lines.size() == 1) {
    text.set_text(lines[0]);
    return;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text.append("tspan")
        .set("x", round_coord(cx))
        .set("y", round_coord(first_y + static_cast<double>(i) * line_height))
        .set_text(lines[i]);
  }
}

void render_state_node(SvgElement& root, const State& state, const NodeLayout& box,
                       const Theme& theme) {
  double cx = box.x + box.width / 2;
  double cy = box.y + box.height / 2;
  double r = std::min(box.width, box.height) / 2;
  auto& group = root.append("g");
  switch (state.state_type) {
    case StateType::START:
      group.set("class", "state start");
      group.append("circle")
          .set("cx", round_coord(cx))
          .set("cy", round_coord(cy))
          .set("r", round_coord(r))
          .set("style", "fill: black; stroke: black");
      return;
    case StateType::END:
      group.set("class", "state end");
      group.append("circle")
          .set("cx", round_coord(cx))
          .set("cy", round_coord(cy))
          .set("r", round_coord(r))
          .set("style", "fill: none; stroke: black; stroke-width: 2");
      group.append("circle")
          .set("cx", round_coord(cx))
          .set("cy", round_coord(cy))
          .set("r", round_coord(kEndInnerRadius * r))
          .set("style", "fill: black; stroke: black");
      return;
    case StateType::FORK:
    case StateType::JOIN:
      group.set("class", "state fork-join");
      set_box(group.append("rect"), box.x, box.y, box.width, box.height)
          .set("rx", round_coord(kBarCornerRadius))
          .set("fill", "black")
          .set("stroke", "black")
          // The style sheet's state fill would beat the attributes.
          .set("style", "fill: black; stroke: black");
      return;
    case StateType::CHOICE: {
      group.set("class", "state choice");
      auto point = [](double x, double y) { return round_coord(x) + "," + round_coord(y); };
      group.append("polygon")
          .set("points", point(cx, box.y) + " " + point(box.x + box.width, cy) + " " +
                             point(cx, box.y + box.height) + " " + point(box.x, cy));
      return;
    }
    case StateType::NORMAL:
      break;
  }
  group.set("class", "state").set("data-state-id", state.id);
  set_box(group.append("rect"), box.x, box.y, box.width, box.height)
      .set("rx", round_coord(kStateCornerRadius))
      .set("ry", round_coord(kStateCornerRadius));
  append_state_label(group, state.label, cx, cy, theme);
}

struct NoteBox {
  const StateNote* note;
  double x, y, width;
};

std::vector<NoteBox> place_notes(const StateDiagram& diagram, const LayoutResult& layout) {
  std::vector<NoteBox> boxes;
  for (const auto& note : diagram.notes) {
    // A note on a composite state sits beside the composite's box.
    NodeLayout box;
    if (const NodeLayout* node = layout.nodes.find(note.state_id)) {
      box = *node;
    } else if (const SubgraphLayout* group =
                   layout.subgraphs ? layout.subgraphs->find(note.state_id) : nullptr) {
      box = {group->x, group->y, group->width, group->height};
    } else {
      continue;
    }
    double characters = static_cast<double>(pytext::utf8_decode(note.text).size());
    double width = std::max(kNoteCharWidth * characters, kNoteMinWidth);
    double x = note.position == "left" ? box.x - width - kNoteGap : box.x + box.width + kNoteGap;
    double y = box.y + (box.height - kNoteHeight) / 2;
    boxes.push_back({&note, x, y, width});
  }
  return boxes;
}

void render_note(SvgElement& root, const NoteBox& note, const Theme& theme) {
  auto& group = root.append("g");
  group.set("class", "note");
  set_box(group.append("rect"), note.x, note.y, note.width, kNoteHeight)
      .set("rx", round_coord(kBarCornerRadius));
  group.append("text")
      .set("x", round_coord(note.x + note.width / 2))
      .set("y", round_coord(note.y + kNoteHeight / 2))
      .set("text-anchor", "middle")
      .set("dominant-baseline", "central")
      .set("font-family", theme.font_family)
      .set_text(note.note->text);
}

// Composite boxes, outer ones first so that inner boxes lie on top.
void render_composites(SvgElement& root, const StateDiagram& diagram, const LayoutResult& layout,
                       const Theme& theme) {
  if (!layout.subgraphs) return;
  std::vector<const State*> pending;
  for (auto it = diagram.states.rbegin(); it != diagram.states.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const State* state = pending.back();
    pending.pop_back();
    if (state->children.empty()) continue;
    for (auto it = state->children.rbegin(); it != state->children.rend(); ++it) {
      pending.push_back(&*it);
    }
    const SubgraphLayout* box = layout.subgraphs->find(state->id);
    if (box == nullptr) continue;
    auto& group = root.append("g");
    group.set("class", "composite").set("data-state-id", state->id);
    set_box(group.append("rect"), box->x, box->y, box->width, box->height)
        .set("rx", round_coord(kStateCornerRadius))
        .set("ry", round_coord(kStateCornerRadius));
    group.append("text")
        .set("x", round_coord(box->x + kTitleOffsetX))
        .set("y", round_coord(box->y + kTitleOffsetY))
        .set("font-family", theme.font_family)
        .set_text(state->label);
  }
}

// The transitions as drawn: edges shifted apart where two run both ways,
// and the labels each edge carries, in source order, with their centres.
struct TransitionPlan {
  std::vector<EdgeLayout> edges;
  std::map<EdgeKey, std::vector<std::string>> labels;
  std::map<EdgeKey, std::vector<Point>> positions;
};

// What labels keep clear of: every edge's ends (with the arrowhead) and
// every state drawn as a box or a figure.
LabelRoom label_room(const TransitionPlan& plan, const StateDiagram& diagram, const LayoutResult& layout) {
  std::vector<Box> ends;
  for (const auto& edge : plan.edges) {
    const auto& points = edge.points;
    ends.push_back(route_end_zone(points, false, kLineStub));
    ends.push_back(route_end_zone(points, true, kArrowHeadLength + kLineStub));
    // A last leg too short to give up its length to the arrowhead keeps it,
    // and the head is drawn on past the route's end.
    if (points.size() >= 2) {
      Point end = points.back();
      Point before = points[points.size() - 2];
      double length = std::hypot(end.x - before.x, end.y - before.y);
      if (length > 0.0 && length <= kArrowHeadLength) {
        Point tip{end.x + (end.x - before.x) / length * kArrowHeadLength,
                  end.y + (end.y - before.y) / length * kArrowHeadLength};
        ends.push_back(route_end_zone({end, tip}, true, kArrowHeadLength));
      }
    }
  }
  auto states = index_states(diagram);
  std::vector<Box> shapes;
  for (const auto& [id, box] : layout.nodes) {
    auto found = states.find(id);
    if (found != states.end() && !found->second->children.empty()) continue;
    shapes.push_back({box.x, box.y, box.width, box.height});
  }
  std::vector<const std::vector<Point>*> lines;
  for (const auto& edge : plan.edges) lines.push_back(&edge.points);
  return LabelRoom(ends, shapes, {}, lines);
}

// A label on the middle of a short transition covers all of it, arrowhead
// included: such labels move to where they leave every edge's ends and
// every state free, and keep off the labels placed before them. The labels
// of transitions between the same two states stand one under the other.
void place_transition_labels(TransitionPlan& plan, const std::map<EdgeKey, Point>& starts,
                             const StateDiagram& diagram, const LayoutResult& layout) {
  LabelRoom room = label_room(plan, diagram, layout);
  for (std::size_t i = 0; i < plan.edges.size(); ++i) {
    const EdgeLayout& edge = plan.edges[i];
    EdgeKey key{edge.source, edge.target};
    auto start = starts.find(key);
    if (start == starts.end() || plan.positions.count(key) != 0) continue;
    std::vector<TextSize> sizes;
    for (const auto& label : plan.labels.at(key)) {
      Box box = label_bbox(label, Point{});
      sizes.push_back({box.width, box.height});
    }
    plan.positions[key] = place_label_stack(room, i, edge.points, start->second, Point{}, sizes);
  }
}

TransitionPlan plan_transitions(const StateDiagram& diagram, const LayoutResult& layout) {
  TransitionPlan plan;
  StateGraph graph = state_diagram_to_flowchart(diagram);
  for (const auto& transition : diagram.transitions) {
    if (transition.label.empty()) continue;
    EdgeKey written{transition.source, transition.target};
    EdgeKey carried{graph.exit_state(transition.source), graph.entry_state(transition.target)};
    plan.labels[written].push_back(transition.label);
    if (carried != written) plan.labels[carried].push_back(transition.label);
  }
  // The layout gives every self-loop its own copy of one route: the loop is
  // drawn once, with all its labels.
  std::set<EdgeKey> routed;
  for (auto& edge : apply_bidi_offsets(layout.edges)) {
    if (routed.insert({edge.source, edge.target}).second) plan.edges.push_back(std::move(edge));
  }
  // Where the shared placement would put each edge's labels as one block.
  std::vector<std::pair<EdgeLayout, Edge>> labelled;
  for (const auto& edge : plan.edges) {
    auto found = plan.labels.find({edge.source, edge.target});
    if (found == plan.labels.end()) continue;
    std::string block;
    for (const auto& label : found->second) block += (block.empty() ? "" : "\n") + label;
    labelled.push_back({edge, Edge{.source = edge.source, .target = edge.target, .label = block}});
  }
  place_transition_labels(plan, resolve_label_positions(labelled), diagram, layout);
  return plan;
}

void render_transitions(SvgElement& root, const TransitionPlan& plan, const Theme& theme) {
  for (const auto& edge : plan.edges) {
    EdgeKey key{edge.source, edge.target};
    auto labels = plan.labels.find(key);
    auto positions = plan.positions.find(key);
    if (labels == plan.labels.end() || positions == plan.positions.end()) {
      render_edge(root, edge, nullptr, true, theme.edge_label_bg);
      continue;
    }
    const auto& texts = labels->second;
    const auto& centres = positions->second;
    Edge carried{.source = edge.source, .target = edge.target, .label = texts.front()};
    render_edge(root, edge, &carried, true, theme.edge_label_bg, centres.front());
    // Further labels go into the edge's group, where the style sheet's edge
    // text rule reaches them.
    SvgElement& group = root.children().back();
    for (std::size_t i = 1; i < texts.size(); ++i) {
      render_label_group(group, edge, texts[i], theme.edge_label_bg, centres[i]);
    }
  }
}

}  // namespace

std::string render_state_svg(const StateDiagram& diagram, const LayoutResult& layout,
                             const Theme* theme_or_null) {
  const Theme& theme = theme_or_null != nullptr ? *theme_or_null : DEFAULT_THEME;
  std::vector<NoteBox> notes = place_notes(diagram, layout);
  TransitionPlan transitions = plan_transitions(diagram, layout);
  // Notes and labels may reach past the layout; the view box takes them in.
  double left = 0.0;
  double top = 0.0;
  double right = layout.width;
  double bottom = layout.height;
  auto include = [&](double x, double y, double width, double height) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + width);
    bottom = std::max(bottom, y + height);
  };
  for (const auto& note : notes) include(note.x, note.y, note.width, kNoteHeight);
  for (const auto& [key, centres] : transitions.positions) {
    const auto& texts = transitions.labels.at(key);
    for (std::size_t i = 0; i < centres.size(); ++i) {
      Box box = label_bbox(texts[i], centres[i]);
      include(box.x, box.y, box.width, box.height);
    }
  }
  double width = std::max(right - left + 2 * kPadding, 1.0);
  double height = std::max(bottom - top + 2 * kPadding, 1.0);
  SvgElement root = make_svg_root(round_coord(left - kPadding) + " " + round_coord(top - kPadding),
                                  width, height, theme.background_color);
  make_edge_defs(root.append("defs"), theme.edge_stroke);
  root.append("style").set_text(build_state_css(theme));
  render_composites(root, diagram, layout, theme);
  render_transitions(root, transitions, theme);

  auto states = index_states(diagram);
  for (const auto& [id, box] : layout.nodes) {
    auto found = states.find(id);
    if (found != states.end() && !found->second->children.empty()) continue;
    State stand_in{id, id};
    render_state_node(root, found != states.end() ? *found->second : stand_in, box, theme);
  }
  for (const auto& note : notes) render_note(root, note, theme);
  // Numbers the shared edge functions write at full precision are rounded
  // here; text the user wrote is left as it is.
  return write_svg_tree(root, {.trim_numbers = true});
}

}  // namespace skedra
