#include "skedra/render/state_svg.h"

#include <algorithm>
#include <cmath>
#include <map>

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
// and each label with its place.
struct TransitionPlan {
  std::vector<EdgeLayout> edges;
  std::map<EdgeKey, std::string> labels;
  std::map<EdgeKey, Point> positions;
};

// A label on the middle of a short transition covers all of it, arrowhead
// included: such a label moves to where it leaves every edge's ends free,
// and keeps off the other labels.
void keep_labels_off_edge_ends(TransitionPlan& plan) {
  std::vector<Box> ends;
  std::map<EdgeKey, const EdgeLayout*> routes;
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
    routes.emplace(EdgeKey{edge.source, edge.target}, &edge);
  }
  BoxIndex end_index(ends, BoxIndex::suggested_cell(ends));
  std::vector<Point*> centres;
  std::vector<const std::string*> texts;
  std::vector<Box> boxes;
  std::vector<const EdgeLayout*> owners;
  for (auto& [key, centre] : plan.positions) {
    auto route = routes.find(key);
    if (route == routes.end()) continue;
    centres.push_back(&centre);
    texts.push_back(&plan.labels.at(key));
    boxes.push_back(label_bbox(*texts.back(), centre));
    owners.push_back(route->second);
  }
  BoxIndex label_index(boxes, BoxIndex::suggested_cell(boxes));
  for (std::size_t i = 0; i < centres.size(); ++i) {
    auto blocked = [&](const Box& box) {
      if (end_index.first_overlap(box, std::nullopt)) return true;
      for (auto k = label_index.first_overlap(box, std::nullopt); k; k = label_index.first_overlap(box, k)) {
        if (*k != i) return true;
      }
      return false;
    };
    Point centre =
        clear_label_centre(owners[i]->points, *centres[i], Point{}, boxes[i].width, boxes[i].height, blocked);
    if (centre == *centres[i]) continue;
    *centres[i] = centre;
    boxes[i] = label_bbox(*texts[i], centre);
    label_index.update(i, boxes[i]);
  }
}

TransitionPlan plan_transitions(const StateDiagram& diagram, const LayoutResult& layout) {
  TransitionPlan plan;
  StateGraph graph = state_diagram_to_flowchart(diagram);
  for (const auto& transition : diagram.transitions) {
    if (transition.label.empty()) continue;
    plan.labels[{transition.source, transition.target}] = transition.label;
    EdgeKey carried{graph.exit_state(transition.source), graph.entry_state(transition.target)};
    plan.labels[carried] = transition.label;
  }
  plan.edges = apply_bidi_offsets(layout.edges);
  std::vector<std::pair<EdgeLayout, Edge>> labelled;
  for (const auto& edge : plan.edges) {
    auto found = plan.labels.find({edge.source, edge.target});
    if (found == plan.labels.end()) continue;
    labelled.push_back(
        {edge, Edge{.source = edge.source, .target = edge.target, .label = found->second}});
  }
  plan.positions = resolve_label_positions(labelled);
  keep_labels_off_edge_ends(plan);
  return plan;
}

void render_transitions(SvgElement& root, const TransitionPlan& plan, const Theme& theme) {
  for (const auto& edge : plan.edges) {
    EdgeKey key{edge.source, edge.target};
    std::optional<Point> position;
    if (auto found = plan.positions.find(key); found != plan.positions.end()) position = found->second;
    auto label = plan.labels.find(key);
    if (label == plan.labels.end()) {
      render_edge(root, edge, nullptr, true, theme.edge_label_bg, position);
    } else {
      Edge carried{.source = edge.source, .target = edge.target, .label = label->second};
      render_edge(root, edge, &carried, true, theme.edge_label_bg, position);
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
  for (const auto& [key, centre] : transitions.positions) {
    Box box = label_bbox(transitions.labels.at(key), centre);
    include(box.x, box.y, box.width, box.height);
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
