#include "skedra/render/state_svg.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "pytext/utf8.h"
#include "skedra/layout/route_detours.h"
#include "skedra/layout/state_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/render/box_index.h"
#include "skedra/render/diagram_svg_kit.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/label_clearance.h"
#include "skedra/render/number_format.h"
#include "skedra/render/relation_routes.h"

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
// A label beside a line's drop keeps this far above the arrowhead.
constexpr double kEndMargin = 5.0;
// How much of a transition's line stays in sight beside its ends.
constexpr double kLineStub = 6.0;
// A curve is checked against the states in steps of about this length: a
// curve laid over a long way swings out between the drawing's own steps.
constexpr double kCurveCheckStep = 8.0;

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

// A transition as drawn: its own line (with the ids of the states it
// joins), the transition whose line it is (itself, unless a pair has more
// than it can bow), the side it was bowed to and where its label goes.
struct DrawnTransition {
  const Transition* transition = nullptr;
  EdgeLayout route;
  std::size_t line = 0;
  Point bowed{};
  std::optional<Point> label_centre;
  // The line as render_edge draws it, which its label is placed by.
  std::vector<Point> drawn;
  // A line that drops onto a state at the far end of a wide fan is drawn
  // straight, as a curve through the drop's top would swing far off it.
  DropEnd drop = DropEnd::none;
  // Drawn straight too where the curve through its bends would cut a state
  // the bends keep clear of.
  bool straight = false;
  bool smooth() const { return drop == DropEnd::none && !straight; }
};

// The states lines must not pass through, each a little inside its border
// (a line grazing one does not count), for asking whether a curve cuts one.
// The box tests it spends grow with the transitions and with the pieces of
// the lines asked about (a curve laid over a long way is followed in many
// short pieces); past them curves are left as they are.
class StateObstacles {
 public:
  StateObstacles(const LayoutResult& layout, const std::unordered_map<std::string, const State*>& states,
                 std::size_t transitions)
      : index_({}, 1.0), budget_(BoxIndex::tests_on_this_thread() + kTestsPerTransition * transitions) {
    constexpr double kGraze = 0.5;
    std::vector<Box> boxes;
    for (const auto& [id, box] : layout.nodes) {
      auto found = states.find(id);
      if (found != states.end() && !found->second->children.empty()) continue;
      if (box.width <= 2 * kGraze || box.height <= 2 * kGraze) continue;
      boxes.push_back({box.x + kGraze, box.y + kGraze, box.width - 2 * kGraze, box.height - 2 * kGraze});
      ids_.push_back(&id);
    }
    index_ = BoxIndex(boxes, BoxIndex::suggested_cell(boxes));
  }

  // Whether `line` passes through a state other than the ends of `route`.
  // Short pieces in a row (a curve followed in small steps) are asked about
  // together, a run up to kRunLength long at a time.
  bool cut_by(const std::vector<Point>& line, const EdgeLayout& route) {
    budget_ += kTestsPerPiece * line.size();
    auto length = [&](std::size_t i) { return std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y); };
    for (std::size_t from = 1; from < line.size();) {
      if (BoxIndex::tests_on_this_thread() > budget_) return false;
      double left = std::min(line[from - 1].x, line[from].x), right = std::max(line[from - 1].x, line[from].x);
      double top = std::min(line[from - 1].y, line[from].y), bottom = std::max(line[from - 1].y, line[from].y);
      double run = length(from);
      std::size_t to = from + 1;
      for (; to < line.size(); ++to) {
        double step = length(to);
        if (!(run + step <= kRunLength)) break;
        run += step;
        left = std::min(left, line[to].x), right = std::max(right, line[to].x);
        top = std::min(top, line[to].y), bottom = std::max(bottom, line[to].y);
      }
      bool cut = index_.any_overlap({left, top, right - left, bottom - top}, [&](std::size_t k) {
        const std::string& id = *ids_[k];
        if (id == route.source || id == route.target) return false;
        for (std::size_t i = from; i < to; ++i) {
          if (segment_box_distance(line[i - 1], line[i], index_.box(k)) == 0.0) return true;
        }
        return false;
      });
      if (cut) return true;
      from = to;
    }
    return false;
  }

 private:
  static constexpr std::size_t kTestsPerTransition = 32;
  static constexpr std::size_t kTestsPerPiece = 2;
  static constexpr double kRunLength = 64.0;
  BoxIndex index_;
  std::vector<const std::string*> ids_;
  std::size_t budget_;
};

// The lines in `cut`, whose curve and straight pieces both pass through a
// state they do not join, go round those states as the layout's routes do:
// a line bowed apart from a route that passes close by a state, or joined
// at a frame to its part inside, may come to run through one. A line the
// detours do not clear stays as it was.
void go_round_states(std::vector<DrawnTransition>& drawn, const std::vector<std::size_t>& cut,
                     const LayoutResult& layout, const std::unordered_map<std::string, const State*>& states,
                     StateObstacles& obstacles) {
  OrderedMap<std::string, NodeLayout> plain_states;
  for (const auto& [id, box] : layout.nodes) {
    auto found = states.find(id);
    if (found == states.end() || found->second->children.empty()) plain_states.set(id, box);
  }
  std::vector<EdgeLayout> routes;
  for (std::size_t i : cut) routes.push_back(drawn[i].route);
  detour_round_boxes(routes, plain_states);
  for (std::size_t k = 0; k < cut.size(); ++k) {
    DrawnTransition& d = drawn[cut[k]];
    EdgeLayout& route = routes[k];
    if (route.points == d.route.points) continue;
    bool smooth = !obstacles.cut_by(drawn_edge_points(route, nullptr, true, kCurveCheckStep), route);
    if (!smooth && obstacles.cut_by(drawn_edge_points(route, nullptr, false), route)) continue;
    d.route.points = std::move(route.points);
    d.straight = !smooth;
    d.drawn = drawn_edge_points(d.route, nullptr, smooth);
  }
}

// What labels keep clear of: every line's ends (with the arrowhead) and
// every state drawn as a box or a figure.
LabelRoom label_room(const std::vector<DrawnTransition>& drawn, const StateDiagram& diagram,
                     const LayoutResult& layout, const std::vector<const std::vector<Point>*>& lines) {
  std::vector<Box> ends;
  for (const auto& d : drawn) {
    const auto& points = d.route.points;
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
  return LabelRoom(ends, shapes, {}, lines);
}

// A label on the middle of a short transition covers all of it, arrowhead
// included: every label goes by its own line where it leaves every line's
// ends and every state free, and keeps off the labels placed before it.
void place_transition_labels(std::vector<DrawnTransition>& drawn, const StateDiagram& diagram,
                             const LayoutResult& layout) {
  std::vector<const std::vector<Point>*> lines;
  std::map<std::size_t, std::size_t> number_of_line;
  std::map<std::size_t, std::vector<DrawnTransition*>> by_line;
  std::vector<std::size_t> line_order;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i].line == i) {
      number_of_line[i] = lines.size();
      lines.push_back(&drawn[i].drawn);
    }
    if (drawn[i].transition->label.empty() || drawn[i].route.points.empty()) continue;
    auto& sharing = by_line[drawn[i].line];
    if (sharing.empty()) line_order.push_back(drawn[i].line);
    sharing.push_back(&drawn[i]);
  }
  LabelRoom room = label_room(drawn, diagram, layout, lines);
  std::unordered_map<std::string, std::size_t> lines_at;
  for (const auto& d : drawn) {
    ++lines_at[d.route.source];
    ++lines_at[d.route.target];
  }
  for (std::size_t line : line_order) {
    const auto& sharing = by_line[line];
    const DrawnTransition& owner = drawn[line];
    std::vector<TextSize> sizes;
    for (const DrawnTransition* d : sharing) {
      Box box = label_bbox(d->transition->label, Point{});
      sizes.push_back({box.width, box.height});
    }
    double settle_at = settle_fraction(lines_at[owner.route.source], lines_at[owner.route.target]);
    std::vector<Point> centres;
    if (owner.drop != DropEnd::none) {
      bool at_end = owner.drop == DropEnd::end;
      double end_room = (at_end ? kArrowHeadLength + kLineStub : kLineStub) + kEndMargin;
      centres = place_label_by_drop(room, number_of_line.at(line), owner.route.points, at_end, owner.drawn,
                                    owner.bowed, sizes, end_room);
    }
    if (centres.empty()) {
      centres = place_label_stack(room, number_of_line.at(line), owner.drawn, point_along_polyline(owner.drawn, 0.5),
                                  Point{}, owner.bowed, sizes, settle_at, true, true);
    }
    for (std::size_t i = 0; i < sharing.size(); ++i) sharing[i]->label_centre = centres[i];
  }
}

bool on_outline(const NodeLayout& box, StateType type, Point p) {
  constexpr double kOn = 0.5;
  if (type == StateType::START || type == StateType::END) {
    double r = box.width / 2;
    return std::abs(std::hypot(p.x - box.x - r, p.y - box.y - box.height / 2) - r) <= kOn;
  }
  bool inside_x = p.x >= box.x - kOn && p.x <= box.x + box.width + kOn;
  bool inside_y = p.y >= box.y - kOn && p.y <= box.y + box.height + kOn;
  return (inside_x && (std::abs(p.y - box.y) <= kOn || std::abs(p.y - box.y - box.height) <= kOn)) ||
         (inside_y && (std::abs(p.x - box.x) <= kOn || std::abs(p.x - box.x - box.width) <= kOn));
}

// A composite's loops share the layout's one loop round its frame's top
// right corner; every further one goes round another corner (top left,
// bottom right, bottom left, then round again), mirrored across the frame.
void turn_further_frame_loops(std::vector<OwnRoute>& own, const std::vector<const Transition*>& found,
                              const LayoutResult& layout) {
  if (!layout.subgraphs) return;
  std::map<std::string, std::size_t> seen;
  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Transition& transition = *found[i];
    if (transition.source != transition.target) continue;
    const SubgraphLayout* frame = layout.subgraphs->find(transition.source);
    if (frame == nullptr || layout.nodes.find(transition.source) != nullptr) continue;
    const std::size_t k = seen[transition.source]++;
    if (k == 0) {
      first[transition.source] = i;
      continue;
    }
    constexpr std::size_t kCorners = 4;
    const std::size_t corner = k % kCorners;
    const Point centre{frame->x + frame->width / 2, frame->y + frame->height / 2};
    std::vector<Point> points = own[first[transition.source]].points;
    for (auto& p : points) {
      if (corner == 1 || corner == 3) p.x = 2 * centre.x - p.x;
      if (corner == 2 || corner == 3) p.y = 2 * centre.y - p.y;
    }
    own[i].points = std::move(points);
    own[i].line = corner == 0 ? own[first[transition.source]].line : i;
    Point bowed = own[first[transition.source]].bowed;
    own[i].bowed = {corner == 1 || corner == 3 ? -bowed.x : bowed.x, corner == 2 || corner == 3 ? -bowed.y : bowed.y};
  }
}

// Where a composite's line is cut at the composite's frame, at its start
// and at its end.
struct FrameCuts {
  bool start = false;
  bool end = false;
};

// Every transition on a line of its own: the layout's route for the states
// that carry it, bowed apart from the other transitions between the same
// two states. A composite's transition to itself is the layout's loop on
// its frame.
std::vector<DrawnTransition> plan_transitions(const StateDiagram& diagram, const LayoutResult& layout) {
  StateGraph graph = state_diagram_to_flowchart(diagram);
  auto states = index_states(diagram);
  RouteIndex routes(layout.edges);
  std::vector<const Transition*> found;
  std::vector<RouteClaim> claims;
  std::vector<FrameCuts> cuts;
  for (const auto& transition : diagram.transitions) {
    // A composite's loop and its lines to what it holds are keyed by the
    // transition's own ends.
    const EdgeLayout* route = routes.find(transition.source, transition.target);
    bool reversed = false;
    FrameCuts cut;
    if (route == nullptr) {
      const std::string source = graph.exit_state(transition.source);
      const std::string target = graph.entry_state(transition.target);
      route = routes.find(source, target);
      // A composite's line to another state runs as the line of the states
      // that carry it; where the layout kept that line's end on the carrying
      // state (its own transitions end there), the composite's line is cut
      // at its frame once bowed apart from theirs.
      auto whole = [&](const std::string& from, const std::string& to, bool from_composite, bool to_composite) {
        return (!from_composite || graph.plain_starts.count({from, to}) != 0) &&
               (!to_composite || graph.plain_ends.count({from, to}) != 0);
      };
      bool from_composite = source != transition.source;
      bool to_composite = target != transition.target;
      if (layout.subgraphs && (from_composite || to_composite)) {
        const EdgeLayout* back = routes.find(target, source);
        if (route != nullptr && whole(source, target, from_composite, to_composite)) {
          cut = {from_composite, to_composite};
        } else if (back != nullptr && whole(target, source, to_composite, from_composite)) {
          route = back;
          reversed = true;
          cut = {from_composite, to_composite};
        }
      }
    }
    if (route == nullptr) continue;
    Box label = transition.label.empty() ? Box{} : label_bbox(transition.label, Point{});
    found.push_back(&transition);
    claims.push_back({route, reversed, {label.width, label.height}});
    cuts.push_back(cut);
  }
  // Where a line is cut at a composite's frame round the state carrying its
  // route, every line of that route bows apart along the part outside the
  // frame, its ends parting along the frame: bowed apart at the state
  // inside, the lines lost their parting (a drop onto a narrow state) or
  // were held in by the state itself, and outside the frame ran on one
  // another. The state's own lines then go on inside to the state.
  struct Framing {
    std::string state;
    std::string composite;
    bool ok = true;
  };
  auto pair_key = [](const EdgeLayout& route) {
    auto [first, second] = std::minmax(route.source, route.target);
    return std::pair{first, second};
  };
  std::map<std::pair<std::string, std::string>, Framing> framing;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    for (bool at_end : {false, true}) {
      if (!(at_end ? cuts[i].end : cuts[i].start)) continue;
      const EdgeLayout& route = *claims[i].route;
      bool route_end = at_end != claims[i].reversed;
      Framing wanted{route_end ? route.target : route.source, at_end ? found[i]->target : found[i]->source};
      auto [it, fresh] = framing.try_emplace(pair_key(route), wanted);
      if (!fresh && (it->second.state != wanted.state || it->second.composite != wanted.composite)) {
        it->second.ok = false;
      }
    }
  }
  // The framed copy of each route, and the part of it inside the frame,
  // from the frame on to the state.
  struct Framed {
    EdgeLayout route;
    std::vector<Point> inside;
    bool at_end = false;
  };
  // Left as they are: a route that drops onto the state (its lines part at
  // the drop, see below), and the routes of two states of one composite to
  // one state outside, which framed would merge into one pair.
  std::map<std::pair<std::string, std::string>, std::size_t> renamed;
  for (auto& [key, wanted] : framing) {
    const std::string& other = key.first == wanted.state ? key.second : key.first;
    ++renamed[std::minmax(other, wanted.composite)];
  }
  for (const auto& claim : claims) {
    auto it = framing.find(pair_key(*claim.route));
    if (it == framing.end()) continue;
    const std::string& other = it->first.first == it->second.state ? it->first.second : it->first.first;
    if (!claim.route->dropped_onto.empty() || renamed[std::minmax(other, it->second.composite)] > 1) {
      it->second.ok = false;
    }
  }
  std::map<const EdgeLayout*, Framed> framed;
  std::set<std::string> framed_frames;
  for (const auto& claim : claims) {
    const EdgeLayout& route = *claim.route;
    auto it = framing.find(pair_key(route));
    if (it == framing.end() || !it->second.ok || framed.count(&route) != 0) continue;
    const SubgraphLayout* frame = layout.subgraphs ? layout.subgraphs->find(it->second.composite) : nullptr;
    bool at_end = route.target == it->second.state;
    Framed copy{route, {}, at_end};
    if (frame != nullptr) cut_at_frame(copy.route.points, *frame, at_end);
    if (frame == nullptr || copy.route.points.size() < 2 ||
        (at_end ? copy.route.points.back() : copy.route.points.front()) ==
            (at_end ? route.points.back() : route.points.front())) {
      it->second.ok = false;
      continue;
    }
    std::vector<Point> points = route.points;
    if (!at_end) std::reverse(points.begin(), points.end());
    std::size_t kept = copy.route.points.size() - 1;
    copy.inside.assign(points.begin() + static_cast<std::ptrdiff_t>(std::min(kept, points.size())), points.end());
    (at_end ? copy.route.target : copy.route.source) = it->second.composite;
    framed_frames.insert(it->second.composite);
    if (copy.route.dropped_onto == it->second.state) copy.route.dropped_onto.clear();
    framed.emplace(&route, std::move(copy));
  }
  std::vector<const EdgeLayout*> carried;
  std::vector<const Framed*> framed_of(claims.size(), nullptr);
  for (std::size_t i = 0; i < claims.size(); ++i) {
    carried.push_back(claims[i].route);
    auto it = framed.find(claims[i].route);
    if (it == framed.end() || !framing.at(pair_key(*claims[i].route)).ok) continue;
    framed_of[i] = &it->second;
    claims[i].route = &it->second.route;
    bool at_end = it->second.at_end != claims[i].reversed;
    (at_end ? cuts[i].end : cuts[i].start) = false;
  }
  // A line cut at a frame where its route drops onto the state inside
  // loses its drop, and the drops' parting with it: the lines of that route
  // (the state's own too) bow apart along the whole route instead, so that
  // they stay apart where they run outside the frame.
  std::deque<EdgeLayout> undropped;
  std::map<const EdgeLayout*, const EdgeLayout*> undropped_of;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    const EdgeLayout& route = *claims[i].route;
    if (route.dropped_onto.empty() || undropped_of.count(&route) != 0) continue;
    bool at_route_end = route.dropped_onto == route.target;
    bool at_claim_end = at_route_end != claims[i].reversed;
    if (!(at_claim_end ? cuts[i].end : cuts[i].start)) continue;
    undropped.push_back(route);
    undropped.back().dropped_onto.clear();
    undropped_of[&route] = &undropped.back();
  }
  for (auto& claim : claims) {
    if (auto it = undropped_of.find(claim.route); it != undropped_of.end()) claim.route = it->second;
  }
  auto outline = [&](const std::string& id, Point end, Point moved) -> std::optional<Point> {
    const NodeLayout* box = layout.nodes.find(id);
    // A framed route's end on a composite's frame moves along the frame.
    std::optional<NodeLayout> frame_box;
    const SubgraphLayout* frame = framed_frames.count(id) != 0 ? layout.subgraphs->find(id) : nullptr;
    if (frame != nullptr) {
      frame_box = NodeLayout{frame->x, frame->y, frame->width, frame->height};
      box = &*frame_box;
    }
    if (box == nullptr) return moved;
    auto state = states.find(id);
    StateType type = state == states.end() ? StateType::NORMAL : state->second->state_type;
    // An end on a composite's frame moves along with the line.
    if (!on_outline(*box, type, end)) return moved;
    Point centre{box->x + box->width / 2, box->y + box->height / 2};
    if (type == StateType::START || type == StateType::END) {
      double dx = moved.x - centre.x;
      double dy = moved.y - centre.y;
      double length = std::hypot(dx, dy);
      if (length < 1e-9) return std::nullopt;
      return Point{centre.x + dx / length * box->width / 2, centre.y + dy / length * box->width / 2};
    }
    return box_outline_point(*box, moved);
  };
  std::vector<OwnRoute> own = own_routes(claims, layout.nodes, outline);
  turn_further_frame_loops(own, found, layout);
  for (std::size_t i = 0; i < claims.size(); ++i) {
    if (framed_of[i] == nullptr) continue;
    const Framed& copy = *framed_of[i];
    bool at_end = copy.at_end != claims[i].reversed;
    const std::string& composite = at_end ? found[i]->target : found[i]->source;
    if (composite != (copy.at_end ? copy.route.target : copy.route.source)) {
      auto& points = own[i].points;
      if (at_end) {
        points.insert(points.end(), copy.inside.begin(), copy.inside.end());
      } else {
        points.insert(points.begin(), copy.inside.rbegin(), copy.inside.rend());
      }
    }
    claims[i].route = carried[i];
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (bool at_end : {false, true}) {
      if (!(at_end ? cuts[i].end : cuts[i].start)) continue;
      const SubgraphLayout* frame = layout.subgraphs->find(at_end ? found[i]->target : found[i]->source);
      if (frame == nullptr) continue;
      cut_at_frame(own[i].points, *frame, at_end);
      // The drop was the part inside.
      if (own[i].drop == (at_end ? DropEnd::end : DropEnd::start)) own[i].drop = DropEnd::none;
    }
  }
  std::vector<std::pair<std::string, std::string>> ends;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    const EdgeLayout& route = *claims[i].route;
    ends.push_back(claims[i].reversed ? std::pair{route.target, route.source} : std::pair{route.source, route.target});
  }
  spread_ends_on_sides(own, ends, layout.nodes);
  std::vector<DrawnTransition> drawn;
  StateObstacles obstacles(layout, states, found.size());
  std::vector<std::size_t> still_cut;
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto [source, target] = ends[i];
    EdgeLayout route{std::move(own[i].points), source, target};
    bool smooth = own[i].drop == DropEnd::none;
    std::vector<Point> line = drawn_edge_points(route, nullptr, smooth);
    bool straight = false;
    if (smooth && route.points.size() > 2 &&
        obstacles.cut_by(drawn_edge_points(route, nullptr, true, kCurveCheckStep), route)) {
      std::vector<Point> plain = drawn_edge_points(route, nullptr, false);
      if (!obstacles.cut_by(plain, route)) {
        line = std::move(plain);
        straight = true;
      } else {
        still_cut.push_back(i);
      }
    }
    drawn.push_back({found[i], std::move(route), own[i].line, own[i].bowed, std::nullopt, std::move(line),
                     own[i].drop, straight});
  }
  if (!still_cut.empty()) go_round_states(drawn, still_cut, layout, states, obstacles);
  place_transition_labels(drawn, diagram, layout);
  return drawn;
}

void render_transitions(SvgElement& root, const std::vector<DrawnTransition>& drawn, const Theme& theme) {
  for (const auto& d : drawn) {
    bool smooth = d.smooth();
    if (!d.label_centre) {
      render_edge(root, d.route, nullptr, smooth, theme.edge_label_bg, std::nullopt, false, PathNumbers::trimmed);
      continue;
    }
    Edge carried{.source = d.route.source, .target = d.route.target, .label = d.transition->label};
    render_edge(root, d.route, &carried, smooth, theme.edge_label_bg, d.label_centre, false, PathNumbers::trimmed);
  }
}

}  // namespace

std::string render_state_svg(const StateDiagram& diagram, const LayoutResult& layout,
                             const Theme* theme_or_null) {
  const Theme& theme = theme_or_null != nullptr ? *theme_or_null : DEFAULT_THEME;
  std::vector<NoteBox> notes = place_notes(diagram, layout);
  std::vector<DrawnTransition> transitions = plan_transitions(diagram, layout);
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
  for (const auto& d : transitions) {
    // Lines bowed apart may pass beside the outermost states, and a curve
    // swings past the points it runs through.
    Box drawn = drawn_edge_bbox(d.route, d.smooth());
    include(drawn.x, drawn.y, drawn.width, drawn.height);
    if (!d.label_centre) continue;
    Box box = label_bbox(d.transition->label, *d.label_centre);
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
