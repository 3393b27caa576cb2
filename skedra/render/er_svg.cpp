/*
 * Turns an ER diagram and its finished layout into SVG text. render_er_diagram gives each
 * relationship its own line from the layout's routes (drawn_relationships), then places every
 * label by its line (place_relationship_labels). Only after that can it size the view box, because
 * lines and labels may reach past the layout. It then writes the cardinality end markers and
 * style, draws all relationships, then all entity boxes so the boxes paint over the line ends, and
 * serializes the tree. marker_url, make_er_defs and marker_reach must stay in step: each marker id
 * and each figure's reach is written in two places.
 */
#include "skedra/render/er_svg.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "skedra/layout/er_layout.h"
#include "skedra/render/diagram_svg_kit.h"
#include "skedra/render/edge_renderer.h"
#include "skedra/render/label_clearance.h"
#include "skedra/render/number_format.h"
#include "skedra/render/relation_routes.h"

namespace skedra {

namespace {

// Margin added on every side of the layout in the view box.
constexpr double kPadding = 10.0;
constexpr double kSmallFontSize = 10.0;
constexpr double kLabelLift = 8.0;
// Label box height: the small font plus the relationship label inset above and below.
constexpr double kLabelBoxHeight = kSmallFontSize + 2 * kRelationshipLabelInset;
constexpr double kNameBaseline = 15.0;
constexpr const char* kMarkerStrokeWidth = "1.5";
// A label beside a line's drop keeps this far above the end figure.
constexpr double kEndFigureMargin = 5.0;

// Names the marker ids make_er_defs defines; a value outside the four cases falls back to
// exactly-one.
const char* marker_url(ERCardinality cardinality) {
  switch (cardinality) {
    case ERCardinality::EXACTLY_ONE: return "url(#er-exactly-one)";
    case ERCardinality::ZERO_OR_ONE: return "url(#er-zero-or-one)";
    case ERCardinality::ONE_OR_MORE: return "url(#er-one-or-more)";
    case ERCardinality::ZERO_OR_MORE: return "url(#er-zero-or-more)";
  }
  return "url(#er-exactly-one)";
}

// Draws into one marker whose figure is 12 units high, centred on y = 6. It holds references, so
// the marker element and stroke string must outlive the pen.
struct MarkerPen {
  SvgElement& marker;
  const std::string& stroke;

  // A vertical bar from y 2 to 10 at the given x.
  void bar(const char* x) {
    marker.append("line").set("x1", x).set("y1", "2").set("x2", x).set("y2", "10")
        .set("stroke", stroke).set("stroke-width", kMarkerStrokeWidth);
  }
  void circle(const char* cx, const char* r) {
    marker.append("circle").set("cx", cx).set("cy", "6").set("r", r).set("fill", "white")
        .set("stroke", stroke).set("stroke-width", kMarkerStrokeWidth);
  }
  void crow_foot(const char* d) {
    marker.append("path").set("d", d).set("fill", "none").set("stroke", stroke)
        .set("stroke-width", kMarkerStrokeWidth);
  }
};

// Each figure's reference point is on the line's end, at the box side; the
// figure reaches back along the line, and at a line's start it is turned
// round so both ends point at their boxes.
void make_er_defs(SvgElement& defs, const std::string& stroke) {
  // With this orient, a figure used as marker-start is turned round, so one definition serves both
  // ends.
  constexpr const char* kOrient = "auto-start-reverse";
  // The fifth text argument of each marker (9, 15, 15, 19) matches what marker_reach returns for
  // that cardinality; changing a figure means changing both.
  MarkerPen exactly_one{append_marker(defs, "er-exactly-one", "0 0 12 12", "12", "12", "9", "6", kOrient), stroke};
  exactly_one.bar("9");
  MarkerPen zero_or_one{append_marker(defs, "er-zero-or-one", "0 0 18 12", "18", "12", "15", "6", kOrient), stroke};
  zero_or_one.circle("6", "4");
  zero_or_one.bar("15");
  MarkerPen one_or_more{append_marker(defs, "er-one-or-more", "0 0 18 12", "18", "12", "15", "6", kOrient), stroke};
  // Three strokes fan from the tip at (15,6) back to x = 3, and a bar stands at the tip.
  one_or_more.crow_foot("M15,6 L3,2 M15,6 L3,10 M15,6 L3,6");
  one_or_more.bar("15");
  MarkerPen zero_or_more{append_marker(defs, "er-zero-or-more", "0 0 22 12", "22", "12", "19", "6", kOrient), stroke};
  zero_or_more.crow_foot("M19,6 L7,2 M19,6 L7,10 M19,6 L7,6");
  // Zero-or-more has a crow's foot and a small circle behind it, with no bar.
  zero_or_more.circle("4", "3");
}

// How far back from the line's end each end figure reaches.
double marker_reach(ERCardinality cardinality) {
  // Used only for label placement: it sizes the zone kept clear at each end and the gap kept above
  // an end figure.
  switch (cardinality) {
    case ERCardinality::EXACTLY_ONE: return 9.0;
    case ERCardinality::ZERO_OR_ONE:
    case ERCardinality::ONE_OR_MORE: return 15.0;
    case ERCardinality::ZERO_OR_MORE: return 19.0;
  }
  return 19.0;
}

// Source cardinality goes on marker-start and target on marker-end. The label rect is appended
// before its text so the text paints over it. Both are centred on label_centre, and the rect's
// width comes from er_label_box_width.
void render_relationship(SvgElement& root, const ERRelationship& relationship,
                         const std::vector<Point>& points, std::optional<Point> label_centre,
                         const Theme& theme) {
  auto& group = root.append("g");
  group.set("class", "er-relationship")
      .set("data-edge-source", relationship.source)
      .set("data-edge-target", relationship.target);
  append_relation_path(group, points, theme, relationship.line_style == ERLineStyle::DASHED)
      .set("marker-start", marker_url(relationship.source_cardinality))
      .set("marker-end", marker_url(relationship.target_cardinality));
  if (!label_centre) return;
  double lx = label_centre->x;
  double ly = label_centre->y;
  double box_width = er_label_box_width(relationship.label);
  group.append("rect")
      .set("x", two_decimals(lx - box_width / 2))
      .set("y", two_decimals(ly - kLabelBoxHeight / 2))
      .set("width", two_decimals(box_width))
      .set("height", two_decimals(kLabelBoxHeight))
      .set("fill", theme.edge_label_bg)
      .set("stroke", "none");
  group.append("text")
      .set("x", two_decimals(lx))
      .set("y", two_decimals(ly))
      .set("text-anchor", "middle")
      .set("dominant-baseline", "central")
      .set("font-family", theme.font_family)
      .set("font-size", font_px(kSmallFontSize))
      .set("fill", theme.text_color)
      .set_text(relationship.label);
}

// Returns the new text element so callers can chain the rest of its attributes.
SvgElement& append_row_text(SvgElement& group, double x, double y) {
  auto& text = group.append("text");
  text.set("x", two_decimals(x)).set("y", two_decimals(y));
  return text;
}

void render_entity(SvgElement& root, const EREntity& entity, const NodeLayout& box,
                   const Theme& theme) {
  auto& group = root.append("g");
  group.set("class", "er-entity").set("data-entity-id", entity.id);
  append_box_rect(group, box, theme);
  // With no attributes, the name is centred in the box: box y 100 and height 40 give 120.
  // Otherwise it sits 15 below the top, inside the header.
  double name_y = entity.attributes.empty() ? box.y + box.height / 2 : box.y + kNameBaseline;
  append_row_text(group, box.x + box.width / 2, name_y)
      .set("text-anchor", "middle")
      .set("dominant-baseline", "central")
      .set("font-family", theme.font_family)
      .set("font-size", font_px(kEntityNameFontSize))
      .set("font-weight", "bold")
      .set("fill", theme.node_text_color)
      .set_text(entity.id);
  if (entity.attributes.empty()) return;
  // The header ends at the divider; attribute rows start below it.
  double divider = box.y + kEntityHeaderHeight;
  group.append("line")
      .set("x1", two_decimals(box.x))
      .set("y1", two_decimals(divider))
      .set("x2", two_decimals(box.x + box.width))
      .set("y2", two_decimals(divider))
      .set("stroke", theme.node_stroke)
      .set("stroke-width", "1");
  for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
    const ERAttribute& attribute = entity.attributes[i];
    // Centre of row i, so row 0 sits half a line below the divider and each next row one line
    // further down.
    double row = divider + (static_cast<double>(i) + 0.5) * kEntityAttrLineHeight;
    append_row_text(group, box.x + kEntityBoxPaddingH, row)
        .set("dominant-baseline", "central")
        .set("font-family", theme.font_family)
        .set("font-size", font_px(kSmallFontSize))
        .set("fill", theme.node_text_color)
        .set_text(attribute.type_str + " " + attribute.name);
    // An attribute with a key also gets its key, right-aligned at the box's inner right edge.
    if (attribute.key == ERAttributeKey::NONE) continue;
    append_row_text(group, box.x + box.width - kEntityBoxPaddingH, row)
        .set("text-anchor", "end")
        .set("dominant-baseline", "central")
        .set("font-family", theme.font_family)
        .set("font-size", font_px(kSmallFontSize))
        .set("font-weight", "bold")
        .set("font-style", "italic")
        .set("fill", theme.node_text_color)
        .set_text(std::string(to_string(attribute.key)));
  }
}

// A relationship as drawn: its own line from source to target, the
// relationship whose line it is (itself, unless a pair has more than it can
// bow), the side the line was bowed to, and where its label goes.
struct DrawnRelationship {
  // Points into diagram.relationships, which must outlive this value.
  const ERRelationship* relationship = nullptr;
  std::vector<Point> points;
  // Index into the drawn list of the relationship whose line this is.
  std::size_t line = 0;
  Point bowed{};
  // Left empty by drawn_relationships and filled by place_relationship_labels.
  std::optional<Point> label_centre;
  DropEnd drop = DropEnd::none;
};

// A relationship found in the layout only as target→source is claimed with the reversed flag. One
// found in neither direction is skipped, so the result can be shorter than diagram.relationships.
// found and claims grow together, so own[i] belongs to found[i].
std::vector<DrawnRelationship> drawn_relationships(const ERDiagram& diagram, const LayoutResult& layout) {
  RouteIndex routes(layout.edges);
  std::vector<const ERRelationship*> found;
  std::vector<RouteClaim> claims;
  for (const auto& relationship : diagram.relationships) {
    TextSize label{er_label_box_width(relationship.label), kLabelBoxHeight};
    if (const EdgeLayout* edge = routes.find(relationship.source, relationship.target)) {
      claims.push_back({edge, false, label});
    } else if (const EdgeLayout* edge = routes.find(relationship.target, relationship.source)) {
      claims.push_back({edge, true, label});
    } else {
      continue;
    }
    found.push_back(&relationship);
  }
  // The line's end is put on the box outline toward the moved point; the middle point is unused,
  // and an id with no node box gives nothing.
  auto outline = [&](const std::string& id, Point, Point moved) -> std::optional<Point> {
    const NodeLayout* box = layout.nodes.find(id);
    return box != nullptr ? box_outline_point(*box, moved) : std::nullopt;
  };
  std::vector<OwnRoute> own = own_routes(claims, layout.nodes, outline);
  std::vector<std::pair<std::string, std::string>> ends;
  for (const ERRelationship* relationship : found) ends.push_back({relationship->source, relationship->target});
  spread_ends_on_sides(own, ends, layout.nodes);
  std::vector<DrawnRelationship> drawn;
  for (std::size_t i = 0; i < found.size(); ++i) {
    drawn.push_back({found[i], std::move(own[i].points), own[i].line, own[i].bowed, std::nullopt, own[i].drop});
  }
  return drawn;
}

// Every label by its own line, clear of the end figures, the entity boxes,
// other lines and the labels placed before it; labels of relationships
// that share a line stand one under the other, in the order written.
void place_relationship_labels(std::vector<DrawnRelationship>& drawn, const LayoutResult& layout) {
  // lines holds one entry per owning line (d.line == i), and number_of_line maps that drawn index
  // to its position in lines, which is how LabelRoom knows a line. The pointers point into drawn,
  // so drawn must not grow while room is in use.
  std::vector<Box> ends;
  std::vector<const std::vector<Point>*> lines;
  std::map<std::size_t, std::size_t> number_of_line;
  std::map<std::size_t, std::vector<DrawnRelationship*>> by_line;
  std::vector<std::size_t> line_order;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    auto& d = drawn[i];
    if (d.line == i) {
      number_of_line[i] = lines.size();
      lines.push_back(&d.points);
    }
    // A relationship with no points adds no end zones and no label, though its line ownership is
    // already recorded.
    if (d.points.empty()) continue;
    ends.push_back(route_end_zone(d.points, false, marker_reach(d.relationship->source_cardinality)));
    ends.push_back(route_end_zone(d.points, true, marker_reach(d.relationship->target_cardinality)));
    // Unlabelled lines still add end zones, which every label must avoid.
    if (d.relationship->label.empty()) continue;
    auto& sharing = by_line[d.line];
    // line_order keeps lines in first-seen order, so stacks are placed in written order and later
    // stacks avoid earlier ones.
    if (sharing.empty()) line_order.push_back(d.line);
    sharing.push_back(&d);
  }
  std::vector<Box> entities;
  for (const auto& [id, box] : layout.nodes) entities.push_back({box.x, box.y, box.width, box.height});
  LabelRoom room(ends, entities, {}, lines);
  // Counts line ends at each entity; a relationship from an entity to itself counts twice there.
  // settle_fraction takes the counts at both ends.
  std::unordered_map<std::string, std::size_t> lines_at;
  for (const auto& d : drawn) {
    ++lines_at[d.relationship->source];
    ++lines_at[d.relationship->target];
  }
  for (std::size_t line : line_order) {
    const auto& sharing = by_line[line];
    const DrawnRelationship& owner = drawn[line];
    std::vector<TextSize> sizes;
    for (const DrawnRelationship* d : sharing) sizes.push_back({er_label_box_width(d->relationship->label), kLabelBoxHeight});
    Point mid = edge_midpoint(owner.points);
    // Start just above the midpoint: a midpoint at (120, 60) gives (120, 52).
    Point preferred{round_two_decimals(mid.x), round_two_decimals(mid.y - kLabelLift)};
    double settle_at =
        settle_fraction(lines_at[owner.relationship->source], lines_at[owner.relationship->target]);
    std::vector<Point> centres;
    // A line ending in a drop first tries a label beside the drop, kept clear of the end figure.
    // For a zero-or-more target that clearance is 19 + 5 = 24. If that returns no centres, the
    // normal stack below is used.
    if (owner.drop != DropEnd::none) {
      bool at_end = owner.drop == DropEnd::end;
      double end_room = marker_reach(at_end ? owner.relationship->target_cardinality
                                            : owner.relationship->source_cardinality) + kEndFigureMargin;
      centres = place_label_by_drop(room, number_of_line.at(line), owner.points, at_end, owner.points, owner.bowed,
                                    sizes, end_room);
    }
    if (centres.empty()) {
      centres = place_label_stack(room, number_of_line.at(line), owner.points, preferred, {0.0, -kLabelLift},
                                  owner.bowed, sizes, settle_at);
    }
    // The i-th centre goes to the i-th label sharing the line, in written order.
    for (std::size_t i = 0; i < sharing.size(); ++i) sharing[i]->label_centre = centres[i];
  }
}

}  // namespace

std::string render_er_diagram(const ERDiagram& diagram, const LayoutResult& layout,
                              const Theme* theme_or_null) {
  // Without a theme, DEFAULT_THEME is used.
  const Theme& theme = theme_or_null != nullptr ? *theme_or_null : DEFAULT_THEME;
  std::vector<DrawnRelationship> drawn = drawn_relationships(diagram, layout);
  place_relationship_labels(drawn, layout);

  // Labels may reach past the layout; the view box takes them in.
  double extra_left = 0.0;
  double extra_right = 0.0;
  double extra_top = 0.0;
  double extra_bottom = 0.0;
  // Each extra is the furthest any line point or label box reaches past 0 or the layout's width or
  // height. A label centred at x 20 with width 60 reaches 10 past the left edge.
  for (const auto& d : drawn) {
    // Lines bowed apart may pass beside the outermost boxes.
    for (const auto& p : d.points) {
      extra_left = std::max(extra_left, -p.x);
      extra_right = std::max(extra_right, p.x - layout.width);
      extra_top = std::max(extra_top, -p.y);
      extra_bottom = std::max(extra_bottom, p.y - layout.height);
    }
    if (!d.label_centre) continue;
    double half = er_label_box_width(d.relationship->label) / 2;
    extra_left = std::max(extra_left, half - d.label_centre->x);
    extra_right = std::max(extra_right, d.label_centre->x + half - layout.width);
    extra_top = std::max(extra_top, kLabelBoxHeight / 2 - d.label_centre->y);
    extra_bottom = std::max(extra_bottom, d.label_centre->y + kLabelBoxHeight / 2 - layout.height);
  }
  // The view box starts padding plus any overreach before the layout's origin.
  double min_x = -kPadding - extra_left;
  double min_y = -kPadding - extra_top;
  // Width and height are at least 1.
  double width = std::max(layout.width + 2 * kPadding + extra_left + extra_right, 1.0);
  double height = std::max(layout.height + 2 * kPadding + extra_top + extra_bottom, 1.0);
  // With no overreach at the top, the y of the origin is written as " -10", the same value as
  // -kPadding.
  std::string origin = format_float(min_x) + (extra_top > 0.0 ? " " + format_float(min_y) : std::string(" -10"));
  SvgElement root = make_svg_root(origin, width, height, theme.background_color);
  // Markers are defined before any path refers to them.
  make_er_defs(root.append("defs"), theme.edge_stroke);
  root.append("style").set_text(box_diagram_css(theme, "er-entity", "er-relationship"));

  // Relationships come first in the tree, so entity boxes drawn later paint over them.
  for (const auto& d : drawn) render_relationship(root, *d.relationship, d.points, d.label_centre, theme);
  std::unordered_map<std::string, const EREntity*> entities;
  for (const auto& entity : diagram.entities) entities.emplace(entity.id, &entity);
  for (const auto& [id, box] : layout.nodes) {
    auto found = entities.find(id);
    EREntity stand_in{id, {}};
    render_entity(root, found != entities.end() ? *found->second : stand_in, box, theme);
  }
  return write_svg_tree(root);
}

}  // namespace skedra
