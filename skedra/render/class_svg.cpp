#include "skedra/render/class_svg.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "skedra/layout/class_layout.h"
#include "skedra/measure/text_measurer.h"
#include "skedra/render/diagram_svg_kit.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/label_clearance.h"
#include "skedra/render/number_format.h"

namespace skedra {

namespace {

constexpr double kPadding = 20.0;
constexpr double kSmallFontSize = 12.0;
constexpr double kNameBaseline = 20.0;
constexpr double kAnnotationBaseline = 14.0;
constexpr double kLabelLift = 8.0;
constexpr double kCardinalityAlong = 15.0;
constexpr double kCardinalityAcross = 12.0;
// How much of a relation line stays in sight beside the box it leaves.
constexpr double kLineStub = 6.0;

const char* marker_url(RelationType type) {
  switch (type) {
    case RelationType::INHERITANCE: return "url(#inherit-arrow)";
    case RelationType::COMPOSITION: return "url(#composition-arrow)";
    case RelationType::AGGREGATION: return "url(#aggregation-arrow)";
    case RelationType::ASSOCIATION: return "url(#association-arrow)";
    case RelationType::DEPENDENCY: return "url(#dependency-arrow)";
    case RelationType::REALIZATION: return "url(#realization-arrow)";
  }
  return "url(#association-arrow)";
}

bool is_dashed(RelationType type) {
  return type == RelationType::DEPENDENCY || type == RelationType::REALIZATION;
}

void add_marker_path(SvgElement& marker, const char* d, const std::string& fill,
                     const std::string& stroke, const char* width) {
  marker.append("path").set("d", d).set("fill", fill).set("stroke", stroke).set("stroke-width", width);
}

void make_class_defs(SvgElement& defs, const std::string& stroke) {
  constexpr const char* kTriangle = "M0,0 L10,5 L0,10 Z";
  constexpr const char* kDiamond = "M0,5 L8,0 L16,5 L8,10 Z";
  constexpr const char* kOpenArrow = "M0,0 L10,3.5 L0,7";
  auto triangle = [&](const char* id) {
    add_marker_path(append_marker(defs, id, "0 0 10 10", "10", "10", "10", "5", "auto"), kTriangle,
                    "white", stroke, "1");
  };
  auto diamond = [&](const char* id, const std::string& fill) {
    add_marker_path(append_marker(defs, id, "0 0 16 10", "16", "10", "16", "5", "auto"), kDiamond,
                    fill, stroke, "1");
  };
  auto open_arrow = [&](const char* id) {
    add_marker_path(append_marker(defs, id, "0 0 10 7", "10", "7", "10", "3.5", "auto"), kOpenArrow,
                    "none", stroke, "1.5");
  };
  triangle("inherit-arrow");
  diamond("composition-arrow", stroke);
  diamond("aggregation-arrow", "white");
  open_arrow("association-arrow");
  open_arrow("dependency-arrow");
  triangle("realization-arrow");
}

void append_small_text(SvgElement& parent, double x, double y, const Theme& theme,
                       const std::string& fill, const std::string& text) {
  parent.append("text")
      .set("x", two_decimals(x))
      .set("y", two_decimals(y))
      .set("text-anchor", "middle")
      .set("font-family", theme.font_family)
      .set("font-size", font_px(kSmallFontSize))
      .set("fill", fill)
      .set_text(text);
}

// The baseline of a 12 px text sits this far below the middle of its box
// (cap height over the baseline, descenders below it).
constexpr double kTextAscent = 0.8 * kSmallFontSize;
constexpr double kTextDescent = 0.2 * kSmallFontSize;
constexpr double kBaselineBelowCentre = (kTextAscent - kTextDescent) / 2;

// How far back from its tip the marker at the target end reaches.
double marker_length(RelationType type) {
  return type == RelationType::COMPOSITION || type == RelationType::AGGREGATION ? 16.0 : 10.0;
}

// The box of a one-line 12 px text anchored in its middle at (x, baseline).
Box small_text_box(double x, double baseline, const std::string& text) {
  double width = line_width(text, kSmallFontSize);
  return {x - width / 2, baseline - kTextAscent, width, kTextAscent + kTextDescent};
}

// 15 along the line from its end and 12 across it: the text's anchor.
Point cardinality_anchor(Point end, Point away) {
  double dx = away.x - end.x;
  double dy = away.y - end.y;
  double length = std::max(std::sqrt(dx * dx + dy * dy), 1.0);
  double ux = dx / length;
  double uy = dy / length;
  return {end.x + kCardinalityAlong * ux - kCardinalityAcross * uy,
          end.y + kCardinalityAlong * uy + kCardinalityAcross * ux};
}

// A relation as drawn: its route from source to target and where its texts go.
struct DrawnRelation {
  const ClassRelation* relation = nullptr;
  const EdgeLayout* route = nullptr;  // shared by every relation between the same two classes
  std::vector<Point> points;
  std::optional<Point> source_cardinality;
  std::optional<Point> target_cardinality;
  std::optional<Point> label_centre;
};

DrawnRelation drawn_relation(const ClassRelation& relation, const EdgeLayout* route,
                             std::vector<Point> points) {
  DrawnRelation drawn{&relation, route, std::move(points), std::nullopt, std::nullopt, std::nullopt};
  const auto& p = drawn.points;
  if (p.empty()) return drawn;
  if (!relation.source_cardinality.empty()) {
    drawn.source_cardinality = cardinality_anchor(p.front(), p.size() > 1 ? p[1] : p.front());
  }
  if (!relation.target_cardinality.empty()) {
    drawn.target_cardinality = cardinality_anchor(p.back(), p.size() > 1 ? p[p.size() - 2] : p.back());
  }
  return drawn;
}

// What a relation label must leave free: every line's ends with its marker,
// every multiplicity and every class box.
LabelRoom label_room(const std::vector<DrawnRelation>& drawn, const LayoutResult& layout) {
  std::vector<Box> ends;
  std::vector<Box> multiplicities;
  for (const auto& d : drawn) {
    if (d.points.empty()) continue;
    ends.push_back(route_end_zone(d.points, false, kLineStub));
    ends.push_back(route_end_zone(d.points, true, marker_length(d.relation->rel_type)));
    if (d.source_cardinality) {
      multiplicities.push_back(
          small_text_box(d.source_cardinality->x, d.source_cardinality->y, d.relation->source_cardinality));
    }
    if (d.target_cardinality) {
      multiplicities.push_back(
          small_text_box(d.target_cardinality->x, d.target_cardinality->y, d.relation->target_cardinality));
    }
  }
  std::vector<Box> classes;
  for (const auto& [id, box] : layout.nodes) classes.push_back({box.x, box.y, box.width, box.height});
  std::vector<const std::vector<Point>*> lines;
  for (const auto& edge : layout.edges) lines.push_back(&edge.points);
  return LabelRoom(ends, classes, multiplicities, lines);
}

// Labels of relations that share a route stand one under the other, in
// the order the relations were written; every label keeps clear of line
// ends, multiplicities, boxes, other lines and the labels placed before it.
void place_relation_labels(std::vector<DrawnRelation>& drawn, const LayoutResult& layout) {
  LabelRoom room = label_room(drawn, layout);
  std::map<const EdgeLayout*, std::vector<DrawnRelation*>> by_route;
  std::vector<const EdgeLayout*> route_order;
  for (auto& d : drawn) {
    if (d.points.empty() || d.relation->label.empty()) continue;
    auto& sharing = by_route[d.route];
    if (sharing.empty()) route_order.push_back(d.route);
    sharing.push_back(&d);
  }
  for (const EdgeLayout* route : route_order) {
    const auto& sharing = by_route[route];
    const std::vector<Point>& points = sharing.front()->points;
    std::vector<TextSize> sizes;
    for (const DrawnRelation* d : sharing) {
      Box text = small_text_box(0.0, 0.0, d->relation->label);
      sizes.push_back({text.width, text.height});
    }
    // The label has no background: wherever it goes, it keeps its lift off
    // the line.
    Point mid = edge_midpoint(points);
    Point lift{0.0, -kLabelLift - kBaselineBelowCentre};
    auto number = static_cast<std::size_t>(route - layout.edges.data());
    auto centres = place_label_stack(room, number, points, {mid.x + lift.x, mid.y + lift.y}, lift, sizes);
    for (std::size_t i = 0; i < sharing.size(); ++i) sharing[i]->label_centre = centres[i];
  }
}

void render_class_edge(SvgElement& root, const DrawnRelation& drawn, const Theme& theme) {
  const ClassRelation& relation = *drawn.relation;
  const std::vector<Point>& points = drawn.points;
  auto& group = root.append("g");
  group.set("class", "class-edge")
      .set("data-edge-source", relation.source)
      .set("data-edge-target", relation.target);
  append_relation_path(group, points, theme, is_dashed(relation.rel_type))
      .set("marker-end", marker_url(relation.rel_type));
  if (points.empty()) return;
  if (drawn.source_cardinality) {
    append_small_text(group, drawn.source_cardinality->x, drawn.source_cardinality->y, theme,
                      theme.text_color, relation.source_cardinality);
  }
  if (drawn.target_cardinality) {
    append_small_text(group, drawn.target_cardinality->x, drawn.target_cardinality->y, theme,
                      theme.text_color, relation.target_cardinality);
  }
  if (drawn.label_centre) {
    append_small_text(group, drawn.label_centre->x, drawn.label_centre->y + kBaselineBelowCentre, theme,
                      theme.text_color, relation.label);
  }
}

SvgElement& append_line(SvgElement& parent, double x1, double y, double x2, const Theme& theme) {
  auto& line = parent.append("line");
  line.set("x1", two_decimals(x1))
      .set("y1", two_decimals(y))
      .set("x2", two_decimals(x2))
      .set("y2", two_decimals(y))
      .set("stroke", theme.node_stroke)
      .set("stroke-width", "1");
  return line;
}

void append_member_text(SvgElement& group, double x, double y, const std::string& text,
                        const Theme& theme) {
  group.append("text")
      .set("x", two_decimals(x))
      .set("y", two_decimals(y))
      .set("dominant-baseline", "central")
      .set("font-family", theme.font_family)
      .set("font-size", font_px(kSmallFontSize))
      .set("fill", theme.node_text_color)
      .set_text(text);
}

void render_class_node(SvgElement& root, const ClassNode& node, const NodeLayout& box,
                       const Theme& theme) {
  auto& group = root.append("g");
  group.set("class", "class-node").set("data-node-id", node.id);
  append_box_rect(group, box, theme);
  double centre_x = box.x + box.width / 2;
  if (node.annotation) {
    group.append("text")
        .set("x", two_decimals(centre_x))
        .set("y", two_decimals(box.y + kAnnotationBaseline))
        .set("text-anchor", "middle")
        .set("font-family", theme.font_family)
        .set("font-size", font_px(kSmallFontSize))
        .set("font-style", "italic")
        .set("fill", theme.node_text_color)
        .set_text(*node.annotation);
  }
  double header = class_header_height(node);
  group.append("text")
      .set("x", two_decimals(centre_x))
      .set("y", two_decimals(box.y + header - kClassHeaderHeight + kNameBaseline))
      .set("text-anchor", "middle")
      .set("font-family", theme.font_family)
      .set("font-size", font_px(kClassNameFontSize))
      .set("font-weight", "bold")
      .set("fill", theme.node_text_color)
      .set_text(node.label);
  double divider = box.y + header;
  append_line(group, box.x, divider, box.x + box.width, theme);
  double fields = 0;
  for (const auto& member : node.members) {
    if (member.is_method) continue;
    append_member_text(group, box.x + kClassBoxPaddingH,
                       divider + (fields + 0.5) * kClassMemberLineHeight,
                       class_member_display(member), theme);
    fields += 1;
  }
  double second = divider + std::max(kClassMemberLineHeight * fields, kClassMemberLineHeight);
  append_line(group, box.x, second, box.x + box.width, theme);
  double methods = 0;
  for (const auto& member : node.members) {
    if (!member.is_method) continue;
    append_member_text(group, box.x + kClassBoxPaddingH,
                       second + (methods + 0.5) * kClassMemberLineHeight,
                       class_member_display(member), theme);
    methods += 1;
  }
}

// The route of a relation: its own direction first; else the reverse pair,
// turned round for inheritance and realization, which the layout runs from
// parent to child.
const EdgeLayout* find_route(const RouteIndex& routes, const ClassRelation& relation,
                             bool& reverse) {
  reverse = false;
  if (const EdgeLayout* edge = routes.find(relation.source, relation.target)) return edge;
  const EdgeLayout* edge = routes.find(relation.target, relation.source);
  reverse = edge != nullptr && (relation.rel_type == RelationType::INHERITANCE ||
                                relation.rel_type == RelationType::REALIZATION);
  return edge;
}

}  // namespace

std::string render_class_diagram(const ClassDiagram& diagram, const LayoutResult& layout,
                                 const Theme* theme_or_null) {
  const Theme& theme = theme_or_null != nullptr ? *theme_or_null : DEFAULT_THEME;
  RouteIndex routes(layout.edges);
  std::vector<DrawnRelation> drawn;
  for (const auto& relation : diagram.relations) {
    bool reverse = false;
    const EdgeLayout* route = find_route(routes, relation, reverse);
    if (route == nullptr) continue;
    std::vector<Point> points = route->points;
    if (reverse) std::reverse(points.begin(), points.end());
    drawn.push_back(drawn_relation(relation, route, std::move(points)));
  }
  place_relation_labels(drawn, layout);

  // A label moved beside its line may reach past the layout; the view box
  // takes it in.
  double left = 0.0;
  double top = 0.0;
  double right = layout.width;
  double bottom = layout.height;
  for (const auto& d : drawn) {
    if (!d.label_centre) continue;
    Box box = small_text_box(d.label_centre->x, d.label_centre->y + kBaselineBelowCentre, d.relation->label);
    left = std::min(left, box.x);
    top = std::min(top, box.y);
    right = std::max(right, box.x + box.width);
    bottom = std::max(bottom, box.y + box.height);
  }
  double width = std::max(right - left + 2 * kPadding, 1.0);
  double height = std::max(bottom - top + 2 * kPadding, 1.0);
  std::string origin = left == 0.0 && top == 0.0
                           ? std::string("-20 -20")
                           : two_decimals(left - kPadding) + " " + two_decimals(top - kPadding);
  SvgElement root = make_svg_root(origin, width, height, theme.background_color);
  make_class_defs(root.append("defs"), theme.edge_stroke);
  root.append("style").set_text(box_diagram_css(theme, "class-node", "class-edge"));
  for (const auto& relation : drawn) render_class_edge(root, relation, theme);

  std::unordered_map<std::string, const ClassNode*> classes;
  for (const auto& node : diagram.classes) classes.emplace(node.id, &node);
  for (const auto& [id, box] : layout.nodes) {
    auto found = classes.find(id);
    ClassNode stand_in{id, id, std::nullopt, {}};
    render_class_node(root, found != classes.end() ? *found->second : stand_in, box, theme);
  }
  return write_svg_tree(root);
}

}  // namespace skedra
