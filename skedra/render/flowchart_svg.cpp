#include "skedra/render/flowchart_svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "pytext/utf8.h"
#include "skedra/icons/icon_registry.h"
#include "skedra/layout/box_layout.h"
#include "skedra/layout/spatial_index.h"
#include "skedra/layout/subgraph_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/render/box_index.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/label_clearance.h"
#include "skedra/render/node_shapes.h"
#include "skedra/render/number_format.h"
#include "skedra/render/relation_routes.h"
#include "skedra/render/svg_element.h"

namespace skedra {

namespace {

constexpr double kCanvasPadding = 8.0;
constexpr double kLabelWrapWidth = 200.0;
constexpr double kFallbackFontSize = 16.0;
constexpr double kSubgraphTitleX = 8.0;
constexpr double kSubgraphTitleY = 18.0;
// A title whose row the lines leave no free stretch of may stand lower in
// the room above its frame's nodes: so many rows, this far apart.
constexpr int kLowerTitleRows = 4;
constexpr double kTitleRowStep = 5.0;
// The lower rows are tried while the pieces of lines looked at for them
// stay under this many per piece drawn: under a wide fan every row of
// every frame is crossed, and trying them all would cost the frames times
// the lines.
constexpr std::size_t kLowerRowLooksPerPiece = 2;
constexpr const char* kShapeSelectors =
    ".node rect, .node polygon, .node circle, .node > path, .node line";
constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";
// A label keeps this far from a line end's marker.
constexpr double kEndMargin = 3.0;
// A label beside a drop keeps this far above the line's end: the
// arrowhead and a few pixels.
constexpr double kArrowRoom = 8.0 + 6.0;
// Labels with no free spot by their lines stand in a column this far right
// of the picture and this far apart; the cells that find what they meet
// are so large at least.
constexpr double kColumnGap = 8.0;
constexpr double kColumnCell = 64.0;
// Of the spacing of a pair's bowed lines, what a line coming back from a
// node keeps from the others.
constexpr double kComingBackApart = 0.5;
// A curve this near the straight piece between two of its points runs
// along it.
constexpr double kCurveOnItsPiece = 0.5;
// A loop keeps this far from the nodes it does not belong to, and reaches
// this far out of its own where a neighbour stands too near for the usual
// reach (longest first).
constexpr double kLoopClearance = 2.0;
constexpr double kShorterLoopReaches[] = {12.0, 8.0};
// The box tests spent on whether lines meet nodes: so many, and so many
// more for every line.
constexpr std::size_t kNodeTestBudget = 100000;
constexpr std::size_t kNodeTestsPerLine = 200;
// Labelled lines between the same two nodes whose labels may still search
// with the whole budget, at most: as many as get lines of their own. Past
// them, lines are shared, and each label is nearer another line than its
// own nearly all along it.
constexpr std::size_t kFewLabelsBetweenTwo = kMaxOwnRoutes;
// After this many of a crowd's labels in a row found no spot by their own
// line (one for each line drawn between two nodes), the rest look for none;
// after as many found no free spot at all, the rest look for nothing.
constexpr std::size_t kHopelessCrowd = kMaxOwnRoutes;
// After this many other labels in a row found no spot by their own line,
// the chart's lines leave none (a cross product of labelled lines): the
// rest look for none, nor for spots clear of every other line, until one
// lands by its own line all the same. Ordinary charts have a few such
// labels in a row at most.
constexpr std::size_t kHopelessChart = 6;

// Edge layouts do not say which model edge they draw; pairs of ends do.
// The layout keeps one route per pair of ends and one loop per model loop:
// every model edge gets a drawing of its own, in the order of the routes,
// each with its own style, ends and label; the edges sharing a route are
// bowed apart when drawn. An edge written again in the very same way (same
// ends, line, markers and label) adds nothing and is drawn once. Where a
// layout holds fewer loops of a node than the model (a hand-made layout),
// the first carries every edge of its ends.
struct EdgeDrawing {
  const Edge* edge = nullptr;
  std::size_t route = 0;
  std::vector<std::string> labels;
};

std::vector<EdgeDrawing> match_edges(const Diagram& diagram, const std::vector<EdgeLayout>& layouts) {
  // How an edge looks, kept once for each pair of ends: tens of thousands
  // of labelled edges may join one pair.
  struct Look {
    std::string_view label;
    EdgeType type;
    ArrowType source_arrow;
    ArrowType target_arrow;
    bool operator==(const Look&) const = default;
  };
  struct LookHash {
    std::size_t operator()(const Look& look) const {
      std::size_t kinds = (static_cast<std::size_t>(look.type) << 16) ^
                          (static_cast<std::size_t>(look.source_arrow) << 8) ^
                          static_cast<std::size_t>(look.target_arrow);
      return std::hash<std::string_view>{}(look.label) ^ (kinds * 0x9e3779b97f4a7c15ULL);
    }
  };
  std::map<EdgeKey, std::vector<const Edge*>> model_by_key;
  std::map<EdgeKey, std::unordered_set<Look, LookHash>> looks;
  for (const auto& edge : diagram.edges) {
    EdgeKey key{edge.source, edge.target};
    Look look{edge.label ? std::string_view(*edge.label) : std::string_view(), edge.edge_type, edge.source_arrow,
              edge.target_arrow};
    if (edge.source != edge.target && !looks[key].insert(look).second) continue;
    model_by_key[key].push_back(&edge);
  }
  std::map<EdgeKey, std::size_t> layout_count;
  for (const auto& layout : layouts) ++layout_count[{layout.source, layout.target}];

  std::map<EdgeKey, std::size_t> seen;
  std::vector<EdgeDrawing> drawings;
  drawings.reserve(layouts.size());
  auto add = [&](const Edge* model, std::size_t route) {
    EdgeDrawing drawing{model, route, {}};
    if (model != nullptr && model->label && !model->label->empty()) drawing.labels.push_back(*model->label);
    drawings.push_back(std::move(drawing));
  };
  for (std::size_t r = 0; r < layouts.size(); ++r) {
    const auto& layout = layouts[r];
    EdgeKey key{layout.source, layout.target};
    std::size_t k = seen[key]++;
    auto found = model_by_key.find(key);
    if (found == model_by_key.end()) {
      add(nullptr, r);
      continue;
    }
    const auto& models = found->second;
    if (layout_count[key] == models.size()) {
      add(models[k], r);
    } else if (k == 0) {
      for (const Edge* model : models) add(model, r);
    } else {
      drawings.push_back({models.front(), r, {}});
    }
  }
  return drawings;
}

double font_size_of(const std::string& css_size) {
  std::string number = css_size;
  if (auto pos = number.find("px"); pos != std::string::npos) number.erase(pos, 2);
  auto begin = number.find_first_not_of(" \t");
  auto end = number.find_last_not_of(" \t");
  if (begin == std::string::npos) return kFallbackFontSize;
  number = number.substr(begin, end - begin + 1);
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || ptr != number.data() + number.size()) return kFallbackFontSize;
  return value;
}

std::string css_escape_code_point(char32_t code_point) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\%x ", static_cast<unsigned>(code_point));
  return buffer;
}

std::string css_escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '{' || c == '}' || c == ';' || c == '\\') {
      out += css_escape_code_point(static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string make_rule(std::string_view selector,
                      const std::vector<std::pair<std::string, std::string>>& declarations) {
  std::string out(selector);
  out += " { ";
  for (const auto& [name, value] : declarations) out += name + ": " + value + "; ";
  out += "}";
  return out;
}

std::string build_classdef_css(const Diagram& diagram) {
  std::vector<std::string> rules;
  for (const auto& [name, properties] : diagram.classes) {
    std::string base = name == "default" ? ".node" : "." + css_escape_identifier(name);
    std::string shape_props;
    std::string text_props;
    for (const auto& [key, value] : properties) {
      std::string declaration = css_escape_value(key) + ":" + css_escape_value(value);
      if (key == "color") {
        if (!text_props.empty()) text_props += ";";
        text_props += "fill:" + css_escape_value(value);
      } else {
        if (!shape_props.empty()) shape_props += ";";
        shape_props += declaration;
      }
    }
    if (!shape_props.empty()) {
      std::string selector;
      for (const char* child : {"rect", "polygon", "circle", "> path", "line"}) {
        if (!selector.empty()) selector += ", ";
        selector += base + " " + child;
      }
      rules.push_back(selector + " { " + shape_props + "; }");
    }
    if (!text_props.empty()) rules.push_back(base + " text { " + text_props + "; }");
  }
  std::string out;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += "\n";
    out += rules[i];
  }
  if (!out.empty()) out += "\n";
  return out;
}

struct Bounds {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  void include(const Box& box) {
    min_x = std::min(min_x, box.x);
    min_y = std::min(min_y, box.y);
    max_x = std::max(max_x, box.x + box.width);
    max_y = std::max(max_y, box.y + box.height);
  }
};

// Past the label search's budget (thousands of crowded labels) a label
// takes its fixed spot by its line unchecked; one that would land there on
// a text or a node goes to a column right of the picture instead, one
// under the other, so that no two texts ever share a spot.
class LabelColumn {
 public:
  LabelColumn(const std::vector<Box>& nodes, double right)
      : placed_(nodes, std::max(kColumnCell, BoxIndex::suggested_cell(nodes))), x_(right + kColumnGap) {}

  // The centres of a group of labels (one, or a stack), moved as one into
  // the column where their box lies on a node or a label settled before.
  std::vector<Point> settle(std::vector<Point> group, const std::vector<TextSize>& sizes, LabelRoom& room) {
    Box box = bounds(group, sizes);
    while (placed_.overlaps_any(box)) {
      double dx = x_ - box.x;
      double dy = y_ - box.y;
      for (auto& centre : group) centre = {centre.x + dx, centre.y + dy};
      y_ += box.height + kColumnGap;
      box = bounds(group, sizes);
      room.take(box);
    }
    placed_.add(box);
    return group;
  }

 private:
  static Box bounds(const std::vector<Point>& group, const std::vector<TextSize>& sizes) {
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (std::size_t k = 0; k < group.size(); ++k) {
      left = std::min(left, group[k].x - sizes[k].width / 2);
      top = std::min(top, group[k].y - sizes[k].height / 2);
      right = std::max(right, group[k].x + sizes[k].width / 2);
      bottom = std::max(bottom, group[k].y + sizes[k].height / 2);
    }
    return {left, top, right - left, bottom - top};
  }

  BoxIndex placed_;
  double x_;
  double y_ = 0.0;
};

double point_segment_distance(Point p, Point a, Point b) {
  double vx = b.x - a.x;
  double vy = b.y - a.y;
  double length = vx * vx + vy * vy;
  double t = length > 0.0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / length, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * vx, p.y - a.y - t * vy);
}

// One label to draw: the edge layout it belongs to and its text.
struct LabelRef {
  std::size_t edge = 0;
  std::string text;
};

class FlowchartWriter {
 public:
  FlowchartWriter(const Diagram& diagram, const LayoutResult& layout, const Theme& theme)
      : diagram_(diagram), layout_(layout), theme_(theme) {
    for (const auto& node : diagram.nodes) nodes_by_id_.emplace(node.id, &node);
    for (const auto& style : diagram.styles) styles_[style.target_id] = &style.properties;
    for (const auto& id : collect_all_subgraph_ids(diagram.subgraphs)) subgraph_ids_.insert(id);
  }

  std::string write() {
    auto drawings = match_edges(diagram_, layout_.edges);
    node_tests_at_start_ = BoxIndex::tests_on_this_thread();
    node_test_budget_ = kNodeTestBudget + kNodeTestsPerLine * drawings.size();
    std::vector<Point> sides(drawings.size());
    auto edges = pairs_apart(drawings, sides);
    keep_loops_off_neighbours(edges);
    for (auto& edge : edges) put_loop_ends_on_outline(edge);
    smooth_ = curves_clear_of_nodes(edges, curves_);
    place_subgraph_titles(edges, drawings);
    // Lines bowed apart may be pushed across a node the route passed close
    // by; a wider layout gives them room.
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (sides[i] == Point{} || edges[i].source == edges[i].target) continue;
      if (meets_another_node(edges[i].points, edges[i].source, edges[i].target)) ++lines_through_nodes_;
    }

    std::vector<LabelRef> refs;
    auto centres = place_edge_labels(edges, drawings, sides, refs);
    curves_.clear();
    labels_ = refs.size();

    Bounds bounds{0, 0, layout_.width, layout_.height};
    // Curves through crowded routes swing past the layout's extent.
    for (std::size_t i = 0; i < edges.size(); ++i) bounds.include(drawn_edge_bbox(edges[i], smooth_[i]));
    for (std::size_t i = 0; i < refs.size(); ++i) {
      bounds.include(label_bbox(refs[i].text, centres[i]));
    }
    double vb_x = bounds.min_x - kCanvasPadding;
    double vb_y = bounds.min_y - kCanvasPadding;
    double vb_w = std::max(1.0, bounds.max_x - bounds.min_x + 2 * kCanvasPadding);
    double vb_h = std::max(1.0, bounds.max_y - bounds.min_y + 2 * kCanvasPadding);

    SvgElement root("svg");
    root.set("xmlns", kSvgNamespace);
    root.set("viewBox", format_float(vb_x) + " " + format_float(vb_y) + " " + round_coord(vb_w) +
                            " " + round_coord(vb_h));
    root.set("width", round_coord(vb_w));
    root.set("height", round_coord(vb_h));
    root.set("style", "background-color: " + theme_.background_color);
    make_edge_defs(root.append("defs"), theme_.edge_stroke);
    root.append("style").set_text(build_style_css(theme_, diagram_));

    // The root holds a child for every frame, line, node and label: made
    // room for at once, not grown through a chain of copies.
    root.children().reserve(root.children().size() + diagram_.subgraphs.size() + edges.size() +
                            layout_.nodes.size() + refs.size());
    for (const auto& subgraph : diagram_.subgraphs) render_subgraph(root, subgraph);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      render_edge(root, edges[i], drawings[i].edge, smooth_[i], theme_.edge_label_bg, std::nullopt,
                  /*skip_label=*/true, PathNumbers::trimmed);
    }
    for (const auto& [id, box] : layout_.nodes) {
      if (subgraph_ids_.count(id) != 0) continue;
      render_node(root, id, box);
    }
    for (std::size_t i = 0; i < refs.size(); ++i) {
      render_label_group(root, edges[refs[i].edge], refs[i].text, theme_.edge_label_bg,
                         centres[i]);
    }
    return write_svg_tree(root, {.trim_numbers = true});
  }

  std::size_t labels() const { return labels_; }
  std::size_t labels_astray() const { return labels_astray_; }
  std::size_t crowd_labels_astray() const { return crowd_labels_astray_; }
  std::size_t lines_through_nodes() const { return lines_through_nodes_; }
  bool search_spent() const { return search_spent_; }
  double search_share() const { return search_share_; }

 private:
  // Centres of every label, one per entry appended to `refs`: each by its
  // own line, where it keeps clear of the nodes, of every line's ends (with
  // their markers) and of other lines and texts.
  std::vector<Point> place_edge_labels(const std::vector<EdgeLayout>& edges,
                                       const std::vector<EdgeDrawing>& drawings, const std::vector<Point>& sides,
                                       std::vector<LabelRef>& refs) {
    if (std::all_of(drawings.begin(), drawings.end(), [](const EdgeDrawing& d) { return d.labels.empty(); })) {
      return {};
    }
    std::vector<std::vector<Point>> drawn;
    drawn.reserve(edges.size());
    std::vector<const std::vector<Point>*> lines;
    std::vector<Box> ends;
    std::unordered_map<std::string, std::size_t> lines_at;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      drawn.push_back(drawn_line(edges, drawings, i, true));
      ends.push_back(route_end_zone(edges[i].points, false, 0.0));
      ends.push_back(route_end_zone(edges[i].points, true, 0.0));
      for (const auto& marker : marker_boxes(edges[i], drawings[i].edge)) ends.push_back(grown(marker, kEndMargin));
      ++lines_at[edges[i].source];
      ++lines_at[edges[i].target];
    }
    for (const auto& line : drawn) lines.push_back(&line);
    std::vector<Box> shapes;
    for (const auto& [id, box] : layout_.nodes) {
      if (subgraph_ids_.count(id) == 0) shapes.push_back({box.x, box.y, box.width, box.height});
    }
    LabelRoom room(ends, shapes, subgraph_titles(), lines);
    LabelColumn column(shapes, layout_.width);
    auto labelled = labelled_between(edges, drawings);
    // Crowded labels in a row, by pair of nodes, that found no spot by
    // their own line, and that found no free spot at all (and went to the
    // column).
    struct CrowdRun {
      std::size_t astray = 0;
      std::size_t unplaced = 0;
    };
    std::map<EdgeKey, CrowdRun> crowd_runs;
    // Labels in a row, not a crowd's, that searched along their line (not
    // by a drop only) and found no spot by it.
    std::size_t astray_in_a_row = 0;
    std::vector<Point> centres;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      const auto& labels = drawings[i].labels;
      if (labels.empty()) continue;
      EdgeKey pair = std::minmax(edges[i].source, edges[i].target);
      bool crowded = labelled[pair] > kFewLabelsBetweenTwo;
      room.search_crowded(crowded);
      CrowdRun* run = crowded ? &crowd_runs[pair] : nullptr;
      bool hopeless = run == nullptr && astray_in_a_row >= kHopelessChart;
      room.look_by_own_line(run == nullptr ? !hopeless : run->astray < kHopelessCrowd);
      room.look_clear_of_lines(!hopeless);
      room.give_up_crowd(run != nullptr && run->unplaced >= kHopelessCrowd);
      std::vector<TextSize> sizes;
      for (const auto& label : labels) {
        Box size = label_bbox(label, {0, 0});
        sizes.push_back({size.width, size.height});
        refs.push_back({i, label});
      }
      Point preferred = first_choice(edges[i]);
      double settle_at = settle_fraction(lines_at[edges[i].source], lines_at[edges[i].target]);
      if (!edges[i].dropped_onto.empty() && !hopeless) {
        bool at_end = edges[i].dropped_onto == edges[i].target;
        bool unsearched = room.cut_short();
        std::vector<Point> by_drop = place_label_by_drop(room, i, edges[i].points, at_end, drawn[i], sides[i], sizes,
                                                         kArrowRoom + kEndMargin);
        if (!by_drop.empty()) {
          by_drop = column.settle(std::move(by_drop), sizes, room);
          for (std::size_t k = 0; k < sizes.size(); ++k) {
            note_if_astray(room, i, drawn[i], by_drop[k], sizes[k], unsearched, crowded);
          }
          centres.insert(centres.end(), by_drop.begin(), by_drop.end());
          continue;
        }
      }
      // A crowd's lines fan across every spot of the wide search's grid
      // round them: the budget it spent there left the chart's other labels
      // unsearched, and crowded labels in the column.
      for (const auto& size : sizes) {
        bool unsearched = room.cut_short();
        Point found = place_label_stack(room, i, drawn[i], preferred, Point{}, sides[i], {size}, settle_at,
                                        /*backed=*/true, /*search_widely=*/!crowded)
                          .front();
        centres.push_back(column.settle({found}, {size}, room).front());
        bool astray = note_if_astray(room, i, drawn[i], centres.back(), size, unsearched, crowded);
        if (run == nullptr) astray_in_a_row = astray ? astray_in_a_row + 1 : 0;
        if (run != nullptr) {
          run->astray = astray ? run->astray + 1 : 0;
          run->unplaced = centres.back() != found ? run->unplaced + 1 : 0;
        }
      }
    }
    room.search_crowded(false);
    room.look_by_own_line(true);
    room.look_clear_of_lines(true);
    room.give_up_crowd(false);
    search_spent_ = room.spent();
    search_share_ = room.share_spent();
    return centres;
  }

  // The labelled lines between each two nodes, whichever way they run.
  static std::map<EdgeKey, std::size_t> labelled_between(const std::vector<EdgeLayout>& edges,
                                                         const std::vector<EdgeDrawing>& drawings) {
    std::map<EdgeKey, std::size_t> labelled;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (!drawings[i].labels.empty()) ++labelled[std::minmax(edges[i].source, edges[i].target)];
    }
    return labelled;
  }

  // A crowded label placed after its search was cut short took its fixed
  // spot unlooked-for and counts as astray untested: testing each of
  // thousands of them looks at every line of their crowd again.
  bool note_if_astray(const LabelRoom& room, std::size_t route, const std::vector<Point>& drawn, Point centre,
                      TextSize size, bool unsearched, bool crowded) {
    Box box{centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height};
    bool astray = unsearched || !room.by_own_line(box, route, drawn);
    if (astray) ++labels_astray_;
    if (astray && crowded) ++crowd_labels_astray_;
    return astray;
  }

  // The lines as drawn, one per drawing. Edges between the same two nodes
  // (repeated ones, or one each way where either carries a label) each get
  // a line of their own, bowed apart far enough for a label by each, the
  // side each went to in `sides` (its label's side); two unlabelled lines
  // one each way run a few pixels apart.
  std::vector<EdgeLayout> pairs_apart(const std::vector<EdgeDrawing>& drawings, std::vector<Point>& sides) const {
    std::vector<EdgeLayout> routes;
    routes.reserve(drawings.size());
    for (const auto& drawing : drawings) routes.push_back(layout_.edges[drawing.route]);
    auto pairs = find_bidirectional_pairs(layout_.edges);
    std::map<EdgeKey, std::size_t> drawn_on_route;
    for (const auto& drawing : drawings) {
      const auto& route = layout_.edges[drawing.route];
      if (route.source != route.target) ++drawn_on_route[{route.source, route.target}];
    }
    std::set<EdgeKey> apart;
    std::set<std::string> bowed_at;
    for (std::size_t i = 0; i < drawings.size(); ++i) {
      const auto& route = routes[i];
      if (route.source == route.target) continue;
      bool repeated = drawn_on_route[{route.source, route.target}] > 1;
      bool labelled_pair = !drawings[i].labels.empty() && pairs.count({route.source, route.target}) != 0;
      if (!repeated && !labelled_pair) continue;
      apart.insert(std::minmax(route.source, route.target));
      bowed_at.insert(route.source);
      bowed_at.insert(route.target);
    }
    auto edges = apply_bidi_offsets(routes);
    keep_offset_lines_off_nodes(edges, routes);
    if (apart.empty()) return edges;
    // Every other line is a claim too, so that a pair bows away from the
    // lines beside it; those keep their routes. The loops of a node that
    // lines bow apart at go round the corners those lines leave free.
    std::vector<std::size_t> claimed;
    std::vector<RouteClaim> claims;
    for (std::size_t i = 0; i < drawings.size(); ++i) {
      const auto& route = layout_.edges[drawings[i].route];
      if (route.source == route.target) {
        if (bowed_at.count(route.source) == 0 || subgraph_ids_.count(route.source) != 0) continue;
        apart.insert({route.source, route.target});
      }
      TextSize largest;
      for (const auto& label : drawings[i].labels) {
        Box box = label_bbox(label, {0, 0});
        largest = {std::max(largest.width, box.width), std::max(largest.height, box.height)};
      }
      claimed.push_back(i);
      claims.push_back({&route, false, largest});
    }
    // A line to a subgraph ends on its frame, not on the box the layout
    // keeps for it.
    std::unordered_map<std::string, const Subgraph*> subgraphs;
    for (const Subgraph* subgraph : all_subgraphs()) subgraphs.emplace(subgraph->id, subgraph);
    OrderedMap<std::string, NodeLayout> boxes;
    for (const auto& [id, box] : layout_.nodes) {
      std::optional<Box> frame;
      if (auto found = subgraphs.find(id); found != subgraphs.end()) frame = subgraph_box(*found->second);
      boxes.set(id, frame ? NodeLayout{frame->x, frame->y, frame->width, frame->height} : box);
    }
    auto outline = [&](const std::string& id, Point, Point moved) -> std::optional<Point> {
      const NodeLayout* box = boxes.find(id);
      if (box == nullptr) return moved;
      auto node = nodes_by_id_.find(id);
      if (node == nodes_by_id_.end()) return box_outline_point(*box, moved);
      Point centre{box->x + box->width / 2, box->y + box->height / 2};
      if (std::abs(moved.x - centre.x) < 1e-9 && std::abs(moved.y - centre.y) < 1e-9) return std::nullopt;
      ShapePoint on = get_shape_renderer(node->second->shape)
                          .connection_point(box->x, box->y, box->width, box->height,
                                            std::atan2(moved.y - centre.y, moved.x - centre.x));
      return Point{on.x, on.y};
    };
    // A line coming back from a node stops where a label still fits
    // between it and the next line of its pair; a pair bows away from the
    // lines of the pairs bowed before it as they are drawn.
    std::vector<OwnRoute> own = own_routes(claims, boxes, outline, {kComingBackApart, true});
    // Lines bowed apart leave and meet a node's side at points of their own.
    std::vector<std::pair<std::string, std::string>> ends;
    for (const auto& claim : claims) ends.push_back({claim.route->source, claim.route->target});
    spread_ends_on_sides(own, ends, boxes);
    for (std::size_t k = 0; k < claimed.size(); ++k) {
      const auto& edge = routes[claimed[k]];
      if (apart.count(std::minmax(edge.source, edge.target)) == 0) continue;
      edges[claimed[k]].points = std::move(own[k].points);
      if (edge.source != edge.target) sides[claimed[k]] = own[k].bowed;
    }
    return edges;
  }

  // The points of line `i` as drawn: the curve looked at for nodes where it
  // is the same (taken out of curves_ with `take`), else drawn afresh.
  std::vector<Point> drawn_line(const std::vector<EdgeLayout>& edges, const std::vector<EdgeDrawing>& drawings,
                                std::size_t i, bool take) {
    if (smooth_[i] && i < curves_.size() && !curves_[i].empty() && drawn_alike(drawings[i].edge, nullptr)) {
      return take ? std::move(curves_[i]) : curves_[i];
    }
    return drawn_edge_points(edges[i], drawings[i].edge, smooth_[i]);
  }

  // The nodes drawn (not the boxes kept for subgraphs), indexed when first
  // asked for; node_ids_ names them in the index's order.
  const BoxIndex& drawn_nodes() const {
    if (!node_index_) {
      std::vector<Box> boxes;
      for (const auto& [id, node] : layout_.nodes) {
        if (subgraph_ids_.count(id) != 0) continue;
        boxes.push_back({node.x, node.y, node.width, node.height});
        node_ids_.push_back(&id);
      }
      node_index_.emplace(boxes, BoxIndex::suggested_cell(boxes));
    }
    return *node_index_;
  }

  // Whether the line through `points` meets a node other than `source`
  // and `target` grown by `clearance`. Long lines past many nodes (a wide
  // hub's) cost a test per node they pass: past a budget of tests, a fixed
  // part and a part for every line, lines are taken as clear, so that the
  // checks stay linear.
  bool meets_another_node(const std::vector<Point>& points, const std::string& source, const std::string& target,
                          double clearance = 0.0) const {
    if (BoxIndex::tests_on_this_thread() - node_tests_at_start_ > node_test_budget_) return false;
    for (std::size_t k = 1; k < points.size(); ++k) {
      Point a = points[k - 1];
      Point b = points[k];
      Box around{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
      bool meets = drawn_nodes().any_overlap(grown(around, clearance), [&](std::size_t n) {
        const std::string& id = *node_ids_[n];
        return id != source && id != target && segment_meets_box(a, b, grown(drawn_nodes().box(n), clearance));
      });
      if (meets) return true;
    }
    return false;
  }

  // Two lines one each way between two nodes run a few pixels either side
  // of their common route, which keeps clear of the nodes it passes but may
  // graze one: a line that the offset would take through a node keeps to
  // the route itself.
  void keep_offset_lines_off_nodes(std::vector<EdgeLayout>& edges, const std::vector<EdgeLayout>& routes) const {
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (edges[i].points == routes[i].points || edges[i].source == edges[i].target) continue;
      const EdgeLayout& route = routes[i];
      if (meets_another_node(edges[i].points, route.source, route.target) &&
          !meets_another_node(route.points, route.source, route.target)) {
        edges[i].points = route.points;
      }
    }
  }

  // A loop goes round a corner of its node, as far out as the gaps
  // between nodes usually leave; where the layout put a neighbour nearer
  // (it lines a chain up at half the gap) and every corner was taken or
  // faced one, the loop at that corner keeps shorter, clear of it.
  void keep_loops_off_neighbours(std::vector<EdgeLayout>& edges) const {
    for (auto& edge : edges) {
      if (edge.source != edge.target || edge.points.size() < 2 || edge.points.size() >= 13) continue;
      const NodeLayout* box = layout_.nodes.find(edge.source);
      if (box == nullptr || subgraph_ids_.count(edge.source) != 0) continue;
      if (!meets_another_node(edge.points, edge.source, edge.source, kLoopClearance)) continue;
      // The corner the loop went round: the way its farthest point lies
      // from the node's centre (the first loop stands above the right-hand
      // corner, below it where layers run upwards).
      Point centre{box->x + box->width / 2, box->y + box->height / 2};
      Point far = edge.points.front();
      for (const auto& p : edge.points) {
        if (std::hypot(p.x - centre.x, p.y - centre.y) > std::hypot(far.x - centre.x, far.y - centre.y)) far = p;
      }
      bool upwards = diagram_.direction == Direction::BT;
      std::size_t corner = (far.x < centre.x ? 1 : 0) + ((upwards ? far.y < centre.y : far.y > centre.y) ? 2 : 0);
      for (double reach : kShorterLoopReaches) {
        std::vector<Point> shorter = cornered_loop(corner_loop(*box, diagram_.direction, reach), *box, corner);
        Point first = edge.points.front();
        if (std::hypot(first.x - shorter.back().x, first.y - shorter.back().y) <
            std::hypot(first.x - shorter.front().x, first.y - shorter.front().y)) {
          std::reverse(shorter.begin(), shorter.end());
        }
        if (meets_another_node(shorter, edge.source, edge.source, kLoopClearance)) continue;
        edge.points = std::move(shorter);
        break;
      }
    }
  }

  // Which lines are drawn as curves through their points. A line ending in
  // a drop is drawn straight: a curve through the drop's top would swing
  // far off it. So is a line whose curve would swing through a node it
  // does not join (bowed apart from others, or bent close round a node):
  // its points keep clear of the nodes, its curve need not. Only where the
  // curve strays off the straight piece between two points can it meet a
  // node the piece does not: the rest (all of a straight line, however
  // long) is not looked at.
  // The curves looked at are kept in `curves` (empty where none was).
  std::vector<bool> curves_clear_of_nodes(const std::vector<EdgeLayout>& edges,
                                          std::vector<std::vector<Point>>& curves) const {
    std::vector<bool> smooth(edges.size());
    curves.assign(edges.size(), {});
    for (std::size_t i = 0; i < edges.size(); ++i) {
      smooth[i] = edges[i].dropped_onto.empty();
      const auto& points = edges[i].points;
      if (!smooth[i] || edges[i].source == edges[i].target || points.size() < 3) continue;
      std::vector<Point>& curve = curves[i] = drawn_edge_points(edges[i], nullptr, true);
      // The curve runs one piece from each point to the next, in as many
      // steps each.
      std::size_t steps = (curve.size() - 1) / (points.size() - 1);
      for (std::size_t piece = 0; piece + 1 < points.size() && smooth[i]; ++piece) {
        auto first = curve.begin() + static_cast<std::ptrdiff_t>(piece * steps);
        auto last = first + static_cast<std::ptrdiff_t>(steps) + 1;
        Point a = points[piece];
        Point b = points[piece + 1];
        bool strays = std::any_of(first, last, [&](Point p) { return point_segment_distance(p, a, b) > kCurveOnItsPiece; });
        if (!strays) continue;
        double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        for (auto p = first; p != last; ++p) {
          left = std::min(left, p->x);
          top = std::min(top, p->y);
          right = std::max(right, p->x);
          bottom = std::max(bottom, p->y);
        }
        smooth[i] = !drawn_nodes().any_overlap({left, top, right - left, bottom - top}, [&](std::size_t n) {
          const std::string& id = *node_ids_[n];
          if (id == edges[i].source || id == edges[i].target) return false;
          for (auto p = first + 1; p != last; ++p) {
            if (segment_meets_box(*(p - 1), *p, drawn_nodes().box(n))) return true;
          }
          return false;
        });
      }
    }
    return smooth;
  }

  // Where a label goes first: the middle of its line, or nearer the end
  // away from a decision (a diamond's corners leave little room).
  Point first_choice(const EdgeLayout& edge) const {
    auto diamond = [&](const std::string& id) {
      auto found = nodes_by_id_.find(id);
      return found != nodes_by_id_.end() && found->second->shape == NodeShape::diamond;
    };
    bool from_diamond = diamond(edge.source);
    bool to_diamond = diamond(edge.target);
    if (from_diamond && !to_diamond) return point_along_polyline(edge.points, 0.65);
    if (to_diamond && !from_diamond) return point_along_polyline(edge.points, 0.35);
    return edge_midpoint(edge.points);
  }

  // A loop leaves and meets its node's box near a corner, where a diamond,
  // a circle or a slanted side leaves the box empty: its ends move along
  // the rays from the node's centre onto the drawn outline.
  void put_loop_ends_on_outline(EdgeLayout& edge) const {
    if (edge.source != edge.target || edge.points.size() < 2 || edge.points.size() >= 13) return;
    const NodeLayout* box = layout_.nodes.find(edge.source);
    auto node = nodes_by_id_.find(edge.source);
    if (box == nullptr || node == nodes_by_id_.end()) return;
    const ShapeRenderer& shape = get_shape_renderer(node->second->shape);
    Point centre{box->x + box->width / 2, box->y + box->height / 2};
    for (Point* end : {&edge.points.front(), &edge.points.back()}) {
      ShapePoint on = shape.connection_point(box->x, box->y, box->width, box->height,
                                             std::atan2(end->y - centre.y, end->x - centre.x));
      *end = {on.x, on.y};
    }
  }

  // Every subgraph, nested ones too.
  std::vector<const Subgraph*> all_subgraphs() const {
    std::vector<const Subgraph*> out;
    std::vector<const Subgraph*> pending;
    for (const auto& subgraph : diagram_.subgraphs) pending.push_back(&subgraph);
    while (!pending.empty()) {
      const Subgraph* subgraph = pending.back();
      pending.pop_back();
      out.push_back(subgraph);
      for (const auto& child : subgraph->subgraphs) pending.push_back(&child);
    }
    return out;
  }

  // The boxes of the subgraphs' titles, which labels keep off.
  // Where each frame's title starts: at the frame's left unless a line
  // other than the frame's own crosses its band there, else at the first
  // stretch of the band the lines leave free. Where they leave none (lines
  // slanting past a narrow frame), the title stands a few rows lower, in
  // the room between the frame's top and its nodes, where a free stretch
  // clear of the nodes and inner frames is; failing that, in its own row
  // where the fewest lines cross it (left where none is). A line through
  // the title reads as struck out, and the title as the line's.
  void place_subgraph_titles(const std::vector<EdgeLayout>& edges, const std::vector<EdgeDrawing>& drawings) {
    constexpr double kTitleClearance = 3.0;
    if (diagram_.subgraphs.empty()) return;
    // The drawn pieces of every line filed along the cells they pass, so
    // that each band looks only at the pieces near it however many frames
    // and lines the diagram holds.
    std::vector<std::vector<Point>> drawn;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    double total = 0.0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      drawn.push_back(drawn_line(edges, drawings, i, false));
      const auto& line = drawn.back();
      for (std::size_t k = 1; k < line.size(); ++k) {
        pieces.push_back({i, k});
        total += std::hypot(line[k].x - line[k - 1].x, line[k].y - line[k - 1].y);
      }
    }
    SpatialIndex index(SpatialIndex::cell_for_rows(total, pieces.size(), kTitleRowCell, kTitleRowCellsPerPiece));
    for (auto [i, k] : pieces) index.add_piece(drawn[i][k - 1], drawn[i][k]);
    std::size_t lower_looks = 0;
    const std::size_t most_lower_looks = kLowerRowLooksPerPiece * pieces.size();
    for (const Subgraph* subgraph : all_subgraphs()) {
      std::optional<Box> box = subgraph_box(*subgraph);
      if (!box) continue;
      const std::string& title = subgraph->title && !subgraph->title->empty() ? *subgraph->title : subgraph->id;
      double font = font_size_of(theme_.subgraph_title_font_size);
      double width = line_width(title, font);
      double left = box->x + kSubgraphTitleX;
      double last = box->x + box->width - kSubgraphTitleX - width;
      // The stretches of the band from `top` to `bottom` that the lines
      // take, and below the title's own row the nodes and inner frames too.
      using Stretches = std::vector<std::pair<double, double>>;
      auto take = [&](double top, double bottom, bool lower, Stretches& taken) {
        taken.clear();
        std::vector<std::pair<std::size_t, std::size_t>> near;
        index.near(box->x, top, box->x + box->width, bottom, [&](std::size_t piece) { near.push_back(pieces[piece]); });
        if (lower) lower_looks += near.size();
        for (auto [i, k] : near) {
          if (edges[i].source == subgraph->id || edges[i].target == subgraph->id) continue;
          Point a = drawn[i][k - 1], c = drawn[i][k];
          if (std::max(a.y, c.y) < top || std::min(a.y, c.y) > bottom) continue;
          double from = std::min(a.x, c.x), to = std::max(a.x, c.x);
          if (std::abs(c.y - a.y) > 1e-9) {
            double t0 = std::clamp((top - a.y) / (c.y - a.y), 0.0, 1.0);
            double t1 = std::clamp((bottom - a.y) / (c.y - a.y), 0.0, 1.0);
            double x0 = a.x + (c.x - a.x) * t0, x1 = a.x + (c.x - a.x) * t1;
            from = std::min(x0, x1);
            to = std::max(x0, x1);
          }
          taken.push_back({from - kTitleClearance, to + kTitleClearance});
        }
        if (lower) {
          Box row = grown({box->x, top, box->width, bottom - top}, kTitleClearance);
          drawn_nodes().any_overlap(row, [&](std::size_t n) {
            const Box& node = drawn_nodes().box(n);
            taken.push_back({node.x - kTitleClearance, node.x + node.width + kTitleClearance});
            return false;
          });
          for (const auto& inner : subgraph->subgraphs) {
            std::optional<Box> frame = subgraph_box(inner);
            if (frame && rects_overlap(*frame, row)) {
              taken.push_back({frame->x - kTitleClearance, frame->x + frame->width + kTitleClearance});
            }
          }
        }
        std::sort(taken.begin(), taken.end());
      };
      // The first free stretch's left, past `last` where none is.
      auto first_free = [&](const Stretches& taken) {
        double x = left;
        for (const auto& [from, to] : taken) {
          if (from >= x + width) break;
          x = std::max(x, to);
        }
        return x;
      };
      double top = box->y + kSubgraphTitleY - font;
      double bottom = top + font * 1.2;
      Stretches taken;
      take(top, bottom, false, taken);
      if (taken.empty()) continue;
      double x = first_free(taken);
      if (x <= last) {
        if (x != left) title_x_[subgraph->id] = x;
        continue;
      }
      bool lowered = false;
      Stretches lower_row;
      for (int row = 1; row <= kLowerTitleRows && !lowered && lower_looks <= most_lower_looks; ++row) {
        double down = kTitleRowStep * row;
        if (bottom + down + kTitleClearance > box->y + box->height) break;
        take(top + down, bottom + down, true, lower_row);
        x = first_free(lower_row);
        if (x > last) continue;
        title_x_[subgraph->id] = x;
        title_down_[subgraph->id] = down;
        lowered = true;
      }
      if (lowered) continue;
      // No stretch of the band is free: the title stands where the fewest
      // lines cross it, at the band's left or just past one of them.
      auto crossing = [&](double at) {
        return std::count_if(taken.begin(), taken.end(),
                             [&](const auto& stretch) { return stretch.first < at + width && at < stretch.second; });
      };
      double best = left;
      auto fewest = crossing(left);
      for (const auto& stretch : taken) {
        if (stretch.second > last || stretch.second < left) continue;
        if (auto count = crossing(stretch.second); count < fewest) {
          fewest = count;
          best = stretch.second;
        }
      }
      if (best != left) title_x_[subgraph->id] = best;
    }
  }

  double title_x(const Subgraph& subgraph, const Box& box) const {
    auto found = title_x_.find(subgraph.id);
    return found == title_x_.end() ? box.x + kSubgraphTitleX : found->second;
  }

  // The title's baseline.
  double title_y(const Subgraph& subgraph, const Box& box) const {
    auto found = title_down_.find(subgraph.id);
    return box.y + kSubgraphTitleY + (found == title_down_.end() ? 0.0 : found->second);
  }

  std::vector<Box> subgraph_titles() const {
    std::vector<Box> out;
    for (const Subgraph* subgraph : all_subgraphs()) {
      std::optional<Box> box = subgraph_box(*subgraph);
      if (!box) continue;
      const std::string& title = subgraph->title && !subgraph->title->empty() ? *subgraph->title : subgraph->id;
      double font = font_size_of(theme_.subgraph_title_font_size);
      double baseline = title_y(*subgraph, *box);
      out.push_back({title_x(*subgraph, *box), baseline - font, line_width(title, font), font * 1.2});
    }
    return out;
  }

  void render_subgraph(SvgElement& root, const Subgraph& subgraph) {
    std::optional<Box> box = subgraph_box(subgraph);
    if (box) {
      auto& group = root.append("g");
      group.set("class", "subgraph").set("data-subgraph-id", subgraph.id);
      group.append("rect")
          .set("x", round_coord(box->x))
          .set("y", round_coord(box->y))
          .set("width", round_coord(box->width))
          .set("height", round_coord(box->height))
          .set("rx", round_coord(theme_.node_border_radius));
      const std::string& title =
          subgraph.title && !subgraph.title->empty() ? *subgraph.title : subgraph.id;
      group.append("text")
          .set("x", round_coord(title_x(subgraph, *box)))
          .set("y", round_coord(title_y(subgraph, *box)))
          .set("font-family", theme_.font_family)
          .set_text(title);
    }
    for (const auto& child : subgraph.subgraphs) render_subgraph(root, child);
  }

  std::optional<Box> subgraph_box(const Subgraph& subgraph) const {
    if (layout_.subgraphs) {
      if (const SubgraphLayout* box = layout_.subgraphs->find(subgraph.id)) {
        return Box{box->x, box->y, box->width, box->height};
      }
    }
    bool any = false;
    Bounds members{};
    for (const auto& id : collect_all_subgraph_node_ids(subgraph)) {
      const NodeLayout* node = layout_.nodes.find(id);
      if (node == nullptr) continue;
      if (!any) {
        members = {node->x, node->y, node->x + node->width, node->y + node->height};
        any = true;
      } else {
        members.include({node->x, node->y, node->width, node->height});
      }
    }
    if (!any) return std::nullopt;
    const std::string& title =
        subgraph.title && !subgraph.title->empty() ? *subgraph.title : subgraph.id;
    double width = members.max_x - members.min_x + 2 * kSubgraphPadding;
    width = std::max(width, subgraph_title_width(title));
    double x = (members.min_x + members.max_x) / 2 - width / 2;
    double y = members.min_y - kSubgraphPadding - kSubgraphTitleHeight;
    double height = members.max_y - members.min_y + 2 * kSubgraphPadding + kSubgraphTitleHeight;
    return Box{x, y, width, height};
  }

  void render_node(SvgElement& root, const std::string& id, const NodeLayout& box) {
    auto found = nodes_by_id_.find(id);
    const Node* node = found == nodes_by_id_.end() ? nullptr : found->second;
    std::string css_class = "node";
    if (node != nullptr) {
      for (const auto& name : node->css_classes) css_class += " " + name;
    }
    auto& group = root.append("g");
    group.set("class", css_class).set("data-node-id", id);
    NodeShape shape = node != nullptr ? node->shape : NodeShape::rect;
    const std::string& label = node != nullptr ? node->label : id;
    auto style = styles_.find(id);
    const PropertyMap* properties = style == styles_.end() ? nullptr : style->second;
    for (auto& element :
         get_shape_renderer(shape).render(box.x, box.y, box.width, box.height, label, properties)) {
      group.append(std::move(element));
    }
    double cx = box.x + box.width / 2;
    double cy = box.y + box.height / 2;
    double font_size = font_size_of(theme_.node_font_size);
    if (has_icons(label)) {
      render_lines_with_icons(group, label_lines(label, font_size), cx, cy, font_size);
    } else {
      render_text(group, label, cx, cy, font_size);
    }
  }

  // The label cut at its breaks, each piece wider than the wrap width
  // wrapped: the lines the layout sized the node for.
  static std::vector<std::string> label_lines(const std::string& label, double font_size) {
    std::vector<std::string> lines;
    for (auto& piece : split_label_lines(label)) {
      if (line_width(piece, font_size) > kLabelWrapWidth) {
        for (auto& wrapped : wrap_line(piece, font_size, kLabelWrapWidth)) {
          lines.push_back(std::move(wrapped));
        }
      } else {
        lines.push_back(std::move(piece));
      }
    }
    return lines;
  }

  // A label with icons is drawn line by line as the layout wrapped it, each
  // line a row of icons and texts centred on the node; as one row it ran far
  // out of a node sized for the wrapped lines.
  void render_lines_with_icons(SvgElement& group, const std::vector<std::string>& lines, double cx, double cy,
                               double font_size) {
    double line_height = kLineHeightFactor * font_size;
    double first_y = cy - line_height * static_cast<double>(lines.size() - 1) / 2;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      double y = lines.size() == 1 ? cy : first_y + static_cast<double>(i) * line_height;
      render_text_with_icons(group, lines[i], cx, y, font_size);
    }
  }

  void render_text(SvgElement& group, const std::string& label, double cx, double cy,
                   double font_size) {
    std::vector<std::string> lines = label_lines(label, font_size);
    auto& text = group.append("text");
    double line_height = kLineHeightFactor * font_size;
    double first_y = cy - line_height * static_cast<double>(lines.size() - 1) / 2;
    text.set("x", round_coord(cx)).set("y", round_coord(lines.size() == 1 ? cy : first_y));
    text.set("text-anchor", "middle")
        .set("dominant-baseline", "central")
        .set("font-family", theme_.font_family);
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

  void render_text_with_icons(SvgElement& group, const std::string& label, double cx, double cy,
                              double font_size) {
    struct Piece {
      LabelSegment segment;
      std::optional<IconPath> icon;
      double width = 0.0;
    };
    std::vector<Piece> pieces;
    double total = 0.0;
    for (auto& segment : parse_label(label)) {
      Piece piece{segment, std::nullopt, 0.0};
      if (segment.kind == LabelSegment::Kind::icon) piece.icon = get_icon_path(segment.value);
      if (piece.icon) {
        piece.width = 1.5 * font_size + 5;
      } else {
        piece.width = static_cast<double>(pytext::utf8_decode(segment.value).size()) * font_size * 0.6;
      }
      total += piece.width;
      pieces.push_back(std::move(piece));
    }
    double x = cx - total / 2;
    for (const auto& piece : pieces) {
      if (piece.icon) {
        double scale = 1.5 * font_size / static_cast<double>(piece.icon->height);
        auto& icon = group.append("g");
        icon.set("class", "fa-icon");
        icon.set("transform", "translate(" + format_float(x) + "," +
                                  format_float(cy - 1.5 * font_size / 2) + ") scale(" +
                                  format_float(scale) + ")");
        icon.append("path").set("d", piece.icon->path_data).set("fill", theme_.node_text_color);
      } else if (!piece.segment.value.empty()) {
        group.append("text")
            .set("x", round_coord(x + piece.width / 2))
            .set("y", round_coord(cy))
            .set("text-anchor", "middle")
            .set("dominant-baseline", "central")
            .set("font-family", theme_.font_family)
            .set_text(piece.segment.value);
      }
      x += piece.width;
    }
  }

  const Diagram& diagram_;
  const LayoutResult& layout_;
  const Theme& theme_;
  std::unordered_map<std::string, const Node*> nodes_by_id_;
  std::unordered_map<std::string, const PropertyMap*> styles_;
  std::unordered_set<std::string> subgraph_ids_;
  // Titles moved off the lines crossing their frame's left, by subgraph.
  std::unordered_map<std::string, double> title_x_;
  std::unordered_map<std::string, double> title_down_;  // below the title's usual row
  // Per drawn line, whether it is drawn as a curve through its points.
  std::vector<bool> smooth_;
  // The curves curves_clear_of_nodes looked at, until the labels are placed.
  std::vector<std::vector<Point>> curves_;
  mutable std::optional<BoxIndex> node_index_;
  mutable std::vector<const std::string*> node_ids_;
  std::size_t node_tests_at_start_ = 0;
  std::size_t node_test_budget_ = 0;
  // Lines bowed apart that the bowing took through a node.
  std::size_t lines_through_nodes_ = 0;
  // Labels placed where they do not read as their own line's, and whether
  // the label search ran out of its budget.
  std::size_t labels_ = 0;
  std::size_t labels_astray_ = 0;
  std::size_t crowd_labels_astray_ = 0;
  bool search_spent_ = false;
  double search_share_ = 0.0;
};

}  // namespace

std::string css_escape_identifier(std::string_view text) {
  std::string out;
  auto code_points = pytext::utf8_decode(text);
  for (std::size_t i = 0; i < code_points.size(); ++i) {
    char32_t c = code_points[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_';
    if (i == 0 && c >= '0' && c <= '9') plain = false;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += css_escape_code_point(c);
    }
  }
  return out;
}

std::string build_style_css(const Theme& theme, const Diagram& diagram) {
  std::string out;
  out += make_rule(kShapeSelectors, {{"fill", theme.node_fill},
                                     {"stroke", theme.node_stroke},
                                     {"stroke-width", theme.node_stroke_width}}) + "\n";
  out += make_rule(".node text", {{"fill", theme.node_text_color},
                                  {"font-family", theme.font_family},
                                  {"font-size", theme.node_font_size}}) + "\n";
  out += make_rule(".edge path", {{"fill", "none"}, {"stroke", theme.edge_stroke}}) + "\n";
  out += make_rule(".edge text", {{"fill", theme.text_color},
                                  {"font-family", theme.font_family},
                                  {"font-size", theme.edge_label_font_size}}) + "\n";
  out += make_rule(".subgraph rect", {{"fill", theme.subgraph_fill},
                                      {"stroke", theme.subgraph_stroke},
                                      {"stroke-width", theme.subgraph_stroke_width},
                                      {"opacity", "0.5"}}) + "\n";
  out += make_rule(".subgraph text", {{"fill", theme.text_color},
                                      {"font-family", theme.font_family},
                                      {"font-size", theme.subgraph_title_font_size},
                                      {"font-weight", "bold"}}) + "\n";
  out += build_classdef_css(diagram);
  return out;
}

std::string render_svg(const Diagram& diagram, const LayoutResult& layout, const Theme* theme) {
  return draw_flowchart(diagram, layout, theme).svg;
}

FlowchartDrawing draw_flowchart(const Diagram& diagram, const LayoutResult& layout, const Theme* theme) {
  FlowchartWriter writer(diagram, layout, theme != nullptr ? *theme : DEFAULT_THEME);
  FlowchartDrawing drawing;
  drawing.svg = writer.write();
  drawing.labels = writer.labels();
  drawing.labels_astray = writer.labels_astray();
  drawing.crowd_labels_astray = writer.crowd_labels_astray();
  drawing.lines_through_nodes = writer.lines_through_nodes();
  drawing.search_spent = writer.search_spent();
  drawing.search_share = writer.search_share();
  return drawing;
}

}  // namespace skedra
